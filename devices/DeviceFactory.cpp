/*
 * Builds and starts the devices of one workstation. LoadCOM reads all its COMM rows inside a
 * transaction and sizes BlockControl's slots for the scale kinds. For each row it then looks up
 * the kind in the registry, creates the driver with that kind's creator, starts it by the kind's
 * start method and shows the matching buttons. Creators also store each new device in its class's
 * global pointer, which ZeroTcpIndicators reads. The first failure shows a message and ends the
 * loop, and devices already started stay in the list.
 */
#include "devices/DeviceFactory.h"

#include "common/SharedRecords.h"
#include "devices/CommHardA12ET.h"
#include "devices/CommHardA12ETcpT.h"
#include "devices/CommHardA9T.h"
#include "devices/CommHardBU7150MxT.h"
#include "devices/CommHardCasCIT.h"
#include "devices/CommHardCasTcpT.h"
#include "devices/CommHardDraloT.h"
#include "devices/CommHardFlintecT.h"
#include "devices/CommHardMicrosimT.h"
#include "devices/CommHardP4ACT.h"
#include "devices/CommHardRiceLakeT.h"
#include "devices/CommHardVortagT.h"
#include "devices/CommHardWE2110T.h"
#include "devices/ComTabloLEDsiT.h"
#include "devices/MyTabloLedComT.h"
#include "devices/MyTabloLedTcpT.h"
#include "common/SettingsText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/AppTitle.h"

#include <QAction>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace {

// A creator that keeps the device in its unit global as well.
template <class T, T*& Global>
TDeviceCreator serial()
{
    // Serial scales receive the slot index, the port byte and the settings. The raw pointer goes
    // into the global before ownership moves to the caller.
    return [](int index, quint8 port, const QStringList& settings) {
        auto d = std::make_unique<T>(index, port, settings);
        Global = d.get();
        return std::unique_ptr<TDevice>(std::move(d));
    };
}

template <class T, T*& Global>
TDeviceCreator network()
{
    // Network scales ignore the port byte and take their address from the settings.
    return [](int index, quint8, const QStringList& settings) {
        auto d = std::make_unique<T>(index, settings);
        Global = d.get();
        return std::unique_ptr<TDevice>(std::move(d));
    };
}

// The defaults suit a serial scale: started by StartComm, port number appended to the message, and
// no zero-button key.
TDeviceKind scale(TDeviceCreator create, const char* message, TStartMethod start = TStartMethod::StartComm,
                  bool appendPort = true, const char* zeroCommandKey = nullptr)
{
    return {std::move(create), true, start, QString::fromUtf8(message), appendPort,
            zeroCommandKey ? QString::fromLatin1(zeroCommandKey) : QString()};
}

// The display boards take no scale slot.
template <class T, T*& Global>
TDeviceCreator serialBoard()
{
    // Boards ignore the slot index, which is -1 for them.
    return [](int, quint8 port, const QStringList& settings) {
        auto d = std::make_unique<T>(port, settings);
        Global = d.get();
        return std::unique_ptr<TDevice>(std::move(d));
    };
}

template <class T, T*& Global>
TDeviceCreator networkBoard()
{
    return [](int, quint8, const QStringList& settings) {
        auto d = std::make_unique<T>(settings);
        Global = d.get();
        return std::unique_ptr<TDevice>(std::move(d));
    };
}

TDeviceKind board(TDeviceCreator create, const char* message, bool appendPort)
{
    // With isScale false a board takes no slot, and a successful start shows the board buttons.
    return {std::move(create), false, TStartMethod::StartComm, QString::fromUtf8(message), appendPort, {}};
}

// Keys are HARDWARE_TYPE values. LoadCOM skips any type missing from this map instead of refusing
// it.
std::map<int, TDeviceKind> systemKinds()
{
    std::map<int, TDeviceKind> k;
    k[0] = scale(serial<TCommHardBU7150MxThread, CommHardBU7150MxThread>(), "БУ-7150М(1,2,3): Ошибка инициализации COM");
    k[1] = scale(serial<TCommHardWE2110Thread, CommHardWE2110Thread>(), "WE-2110: Ошибка инициализации COM");
    k[2] = scale(serial<TCommHardCasCIThread, CommHardCasCIThread>(), "CAS CI: Ошибка инициализации COM");
    k[3] = scale(serial<TCommHardMicrosimThread, CommHardMicrosimThread>(), "Микросим 0601: Ошибка инициализации COM");
    k[4] = scale(serial<TCommHardDraloThread, CommHardDraloThread>(), "Драло-Измеритель БУ-7150: Ошибка инициализации COM");
    k[5] = scale(serial<TCommHardFlintecThread, CommHardFlintecThread>(), "Flintec FT-XX: Ошибка инициализации COM");
    k[6] = scale(serial<TCommHardRiceLakeThread, CommHardRiceLakeThread>(), "RiceLake 520-XX: Ошибка инициализации COM");
    k[7] = scale(serial<TCommHardA12EThread, CommHardA12EThread>(), "A12E: Ошибка инициализации COM");
    k[8] = scale(serial<TCommHardP4ACThread, CommHardP4ACThread>(), "Риневес Р4 АС: Ошибка инициализации COM");
    k[9] = scale(serial<TCommHardA9Thread, CommHardA9Thread>(), "А9: Ошибка инициализации COM");
    // Type 10 starts through StartTCP and has no port number in its message.
    k[10] = scale(network<TCommHardVortagThread, CommHardVortagThread>(), "Сервер Vortag: Ошибка инициализации TCP клиента",
                  TStartMethod::StartTCP, false);
    k[11] = board(serialBoard<TComTabloLEDsiThread, ComTabloLEDsiThread>(), "Tablo LedSi: Ошибка инициализации COM", true);
    k[12] = board(serialBoard<TMyTabloLedComThread, MyTabloLedComThread>(), "Tablo Led Controller 2.0: Ошибка инициализации COM", true);
    // Types 13 and 14 name a settings key that decides whether the zero button shows.
    k[13] = scale(network<TCommHardCasTcpThread, CommHardCasTcpThread>(), "CAS CI: Ошибка инициализации TCP",
                  TStartMethod::StartComm, false, "CAS_CI_TCP_CMD");
    k[14] = scale(network<TCommHardA12ETcpThread, CommHardA12ETcpThread>(), "A12E: Ошибка инициализации TCP",
                  TStartMethod::StartComm, false, "A12E_TCP_CMD");
    k[15] = board(networkBoard<TMyTabloLedTcpThread, MyTabloLedTcpThread>(), "Tablo Led Controller 2.0: Ошибка инициализации TCP", false);
    return k;
}

void setShown(QObject* control, bool visible)
{
    // A control that is neither an action nor a widget, or that is null, is left unchanged.
    if (auto* action = qobject_cast<QAction*>(control))
        action->setVisible(visible);
    else if (auto* widget = qobject_cast<QWidget*>(control))
        widget->setVisible(visible);
}

void showBoardButtons(const TDeviceButtons& b, bool visible)
{
    setShown(b.tbsTablo, visible);
    setShown(b.tbTabloAllwaysRed, visible);
    setShown(b.tbTabloAllwaysGreen, visible);
    setShown(b.tbTabloAutomaticMode, visible);
}

void showError(const QString& text)
{
    ui::showMessage(text, ui::applicationTitle(), ui::Icon::Error);
}

struct CommRow {
    int hardwareType = 0;
    int comm = 0;
    QString config;
};

} // namespace

std::map<int, TDeviceKind>& DeviceRegistry()
{
    // Built on first use, and tests may edit the returned map in place.
    static std::map<int, TDeviceKind> registry = systemKinds();
    return registry;
}

// Replaces every entry, including those tests added, with a fresh system table.
void ResetDeviceRegistry() { DeviceRegistry() = systemKinds(); }

bool LoadCOM(QSqlDatabase& db, int progId, TDeviceList& ComThreadList, const TDeviceButtons& buttons)
{
    // Every board button and the zero button start hidden, and successful starts show them again.
    showBoardButtons(buttons, false);
    setShown(buttons.tbZerro, false);

    // All rows first: the slots are sized for every scale before any device
    // thread runs, so that no slot array moves under a running writer.
    std::vector<CommRow> rows;
    {
        // The transaction covers only the read. It is committed once all rows are in memory, or
        // rolled back on any query error.
        db.transaction();
        QSqlQuery qLoadCOM(db);
        qLoadCOM.setForwardOnly(true);
        bool ok = qLoadCOM.prepare(QStringLiteral(
            "SELECT * FROM COMM WHERE PROGRAM_ID = :PROGRAM_ID ORDER BY COMM"));
        if (ok) {
            qLoadCOM.bindValue(QStringLiteral(":PROGRAM_ID"), progId);
            ok = qLoadCOM.exec();
        }
        if (ok) {
            const QSqlRecord rec = qLoadCOM.record();
            const int iType = rec.indexOf(QStringLiteral("HARDWARE_TYPE"));
            const int iComm = rec.indexOf(QStringLiteral("COMM"));
            const int iConfig = rec.indexOf(QStringLiteral("CONFIG"));
            while (qLoadCOM.next())
                rows.push_back({qLoadCOM.value(iType).toInt(), qLoadCOM.value(iComm).toInt(),
                                qLoadCOM.value(iConfig).toString()});
            // A fetch that stopped on an error, not at the end of the rows, counts as a failure.
            ok = !qLoadCOM.lastError().isValid();
        }
        if (!ok) {
            qLoadCOM.finish();
            db.rollback();
            showError(QStringLiteral("Ошибка загрузки СОМ-портов из базы данных."));
            return false;
        }
        qLoadCOM.finish();
        db.commit();
    }

    const auto& registry = DeviceRegistry();
    auto kindOf = [&](int type) -> const TDeviceKind* {
        const auto it = registry.find(type);
        return it == registry.end() ? nullptr : &it->second;
    };

    // Only kinds that have a driver take a slot.
    int scales = 0;
    // This is the same test the loop applies before handing out a slot, so nextSlot never goes
    // past scales.
    for (const CommRow& row : rows)
        if (const TDeviceKind* kind = kindOf(row.hardwareType); kind && kind->isScale && kind->create)
            ++scales;
    BlockControl.resizeSlots(scales);

    bool result = false;
    bool failed = false;
    int nextSlot = 0;
    for (const CommRow& row : rows) {
        const TDeviceKind* kind = kindOf(row.hardwareType);
        if (!kind)
            continue;
        const QStringList settings = SplitSettingsText(row.config);
        // Example: COMM 257 gives port 1, because only the low 8 bits are kept.
        const auto port = static_cast<quint8>(row.comm & 0xFF);
        const QString message =
            kind->appendPort ? kind->failureMessage + QString::number(port) : kind->failureMessage;
        if (!kind->create) {
            // a kind this system cannot drive yet is refused like a failed start
            showError(message);
            failed = true;
            result = false;
            break;
        }
        // Example: rows of a scale, a board and a scale get slots 0, -1 and 1.
        const int slot = kind->isScale ? nextSlot++ : -1;
        TDevice* device = nullptr;
        // A creator that throws or returns null is treated as a failed start with no cause text.
        try {
            if (std::unique_ptr<TDevice> created = kind->create(slot, port, settings))
                device = ComThreadList.add(std::move(created));
        } catch (...) {
            device = nullptr;
        }
        bool started = false;
        if (device) {
            try {
                started = kind->start == TStartMethod::StartTCP ? device->StartTCP() : device->StartComm();
            } catch (...) {
                started = false;
            }
        }
        // Devices that already started stay in ComThreadList, which owns them and stops them.
        if (!started) {
            // the family's own line, then what the device knows of the cause
            const QString cause = device ? device->failureCause() : QString();
            showError(cause.isEmpty() ? message : message + QStringLiteral("\n\n") + cause);
            failed = true;
            result = false;
            break;
        }
        result = true;
        if (!kind->isScale)
            showBoardButtons(buttons, true);
        // When several rows carry such a key, the last one processed decides the zero button.
        if (!kind->zeroCommandKey.isEmpty())
            setShown(buttons.tbZerro, SettingsValue(settings, kind->zeroCommandKey) != QLatin1String("1"));
    }

    // Also reached when every row had an unregistered type: nothing failed, but nothing runs.
    if (ComThreadList.empty() && !failed) {
        showError(QStringLiteral("В базе данных не обнаружено ни одного запрограммированного СОМ-порта."));
        result = false;
    }
    return result;
}

void ZeroTcpIndicators()
{
    // Each global holds the latest device its creator made, so with two rows of one type only the
    // later device is asked to zero.
    if (CommHardCasTcpThread)
        CommHardCasTcpThread->RequestZero();
    if (CommHardA12ETcpThread)
        CommHardA12ETcpThread->RequestZero();
}
