/*
 * Shows the database connection dialog. It fills its fields from section DB the first time it is
 * shown and keeps the server widgets in line with the chosen protocol. On OK, TryAccept validates
 * the fields, normalises them through ResolveDBSettings, puts the normalised values back into the
 * form and writes them to the settings file. The protocol is stored as the combo index, where 0
 * means local, so the order of the combo items fixes the meaning of the stored numbers.
 */
#include "common/PathFormU.h"

#include "common/CryptLib.h"
#include "common/DatabaseName.h"
#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSysInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The settings section that LoadFromSettings reads and TryAccept writes.
const QString kDB = QStringLiteral("DB");

// Computers the chooser offers: this one and those the hosts file names.
QStringList knownComputers()
{
    // This computer's own name comes first, cut at the first dot and uppercased.
    QStringList names{QSysInfo::machineHostName().section(u'.', 0, 0).toUpper()};
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (hosts.open(QIODevice::ReadOnly)) {
        // Text after '#' is dropped. The first token of a line is the address and is skipped, and
        // each following name is cut at its first dot, uppercased and added once. For example, a
        // line "ADDR server.lan server # main" adds SERVER only once.
        for (const QByteArray& raw : hosts.readAll().split('\n')) {
            const QString line = QString::fromLocal8Bit(raw).section(u'#', 0, 0).simplified();
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            for (int i = 1; i < parts.size(); ++i) {
                const QString n = parts[i].section(u'.', 0, 0).toUpper();
                if (!n.isEmpty() && !names.contains(n))
                    names << n;
            }
        }
    }
    return names;
}
} // namespace

TPathForm::TPathForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PathForm"));
    setWindowTitle(QStringLiteral("Подключение к базе данных"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoBanner(QStringLiteral("Введите параметры подключения к базе данных. При нажатии на кнопку Выход, программа завершит свое выполнение.") +
                                 u'\n' +
                                 QStringLiteral("На компьютере с установленным файлом базы данных должен быть также установлен и сервер базы данных FireBird 2.5, на остальных сетевых компьютерах - только клиент базы данных."),
                             this));

    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    grid->addWidget(new QLabel(QStringLiteral("Протокол подключения к базе данных:"), this), 0, 0, 1, 3);
    cbProtocol = new QComboBox(this);
    cbProtocol->setObjectName(QStringLiteral("cbProtocol"));
    cbProtocol->addItems({QStringLiteral("Локальный (база данных на этом компьютере)"),
                          QStringLiteral("TCP (база данных на другом компьютере)"),
                          QStringLiteral("NamedPipe (база данных на другом компьютере)"),
                          QStringLiteral("SPX (база данных на другом компьютере)")});
    cbProtocol->setToolTip(QStringLiteral("Выберите расположение сервера FireBird 2.0"));
    grid->addWidget(cbProtocol, 1, 0, 1, 3);

    lbServerName = new QLabel(QStringLiteral("Имя компьютера :"), this);
    lbServerName->setObjectName(QStringLiteral("lbServerName"));
    grid->addWidget(lbServerName, 2, 0, 1, 3);
    edServerName = new QLineEdit(this);
    edServerName->setObjectName(QStringLiteral("edServerName"));
    edServerName->setToolTip(QStringLiteral("Введите имя компьютера, на котором установлен сервер FireBird 2.0 и размещён файл базы данных"));
    btServerName = new QToolButton(this);
    btServerName->setObjectName(QStringLiteral("btServerName"));
    btServerName->setText(QStringLiteral("..."));
    sePort = new QSpinBox(this);
    sePort->setObjectName(QStringLiteral("sePort"));
    // The range matches the TCP port range, and 3050 is used when nothing is stored.
    sePort->setRange(1, 65535);
    sePort->setValue(3050);
    sePort->setToolTip(QStringLiteral("Порт Firebird 1..65535 (3050 - по умолчанию)"));
    grid->addWidget(edServerName, 3, 0);
    grid->addWidget(btServerName, 3, 1);
    grid->addWidget(sePort, 3, 2);

    grid->addWidget(new QLabel(QStringLiteral("Файл базы данных :"), this), 4, 0, 1, 3);
    edDBFile = new QLineEdit(this);
    edDBFile->setObjectName(QStringLiteral("edDBFile"));
    edDBFile->setToolTip(QStringLiteral("Введите НЕСЕТЕВОЙ путь до базы данных, включая имя файла базы"));
    btDBFile = new QToolButton(this);
    btDBFile->setObjectName(QStringLiteral("btDBFile"));
    btDBFile->setText(QStringLiteral("..."));
    // InstantPopup opens the menu on the button itself, so the button has no action of its own.
    btDBFile->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(btDBFile);
    miFindDBFile = menu->addAction(QStringLiteral("Найти файл базы данных..."));
    miFindDBFile->setObjectName(QStringLiteral("miFindDBFile"));
    miDefaultPath = menu->addAction(QStringLiteral("Вставить путь по умолчанию"));
    miDefaultPath->setObjectName(QStringLiteral("miDefaultPath"));
    btDBFile->setMenu(menu);
    grid->addWidget(edDBFile, 5, 0, 1, 2);
    grid->addWidget(btDBFile, 5, 2, Qt::AlignLeft);

    auto* note = new QLabel(QStringLiteral("Путь до файла базы данных всегда необходимо указывать как несетевой, включая имя файла базы. Например - C:\\Korvanto5\\Base\\Korvanto5.fdb - путь до БД на компьютере, на котором расположен файл БД. На этот путь не влияет расположение установленного сервера БД - удаленное оно или локальное."), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { color: #404040; }"));
    grid->addWidget(note, 6, 0, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Пароль пользователя SYSDBA :"), this), 7, 0, 1, 3);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setMaxLength(16);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setToolTip(QStringLiteral("Пароль к пользователю SYSDBA сервера FireBird (по умолчанию - plumtaxon)"));
    grid->addWidget(edPassword, 8, 0, 1, 3);
    grid->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(QStringLiteral("ОК"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btExit = new QPushButton(QStringLiteral("Выход"), this);
    btExit->setObjectName(QStringLiteral("btExit"));
    buttons->addWidget(btOk);
    buttons->addWidget(btExit);
    layout->addLayout(buttons);

    // Changing the protocol reapplies the rule that enables or clears the server fields.
    connect(cbProtocol, &QComboBox::currentIndexChanged, this, [this] { ApplyProtocolRule(); });
    MakeUpperCaseEdit(edServerName);
    connect(btServerName, &QToolButton::clicked, this, [this] { ChooseComputer(); });
    connect(miFindDBFile, &QAction::triggered, this, [this] { FindDBFile(); });
    connect(miDefaultPath, &QAction::triggered, this,
            [this] { edDBFile->setText(QStringLiteral("C:\\Korvanto5\\Base\\Korvanto5.fdb")); });
    connect(btOk, &QPushButton::clicked, this, [this] {
        if (TryAccept())
            accept();
    });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    // The width is fixed here; the height is fixed on first show, after the loaded values have
    // settled the layout.
    setFixedWidth(520);
    adjustSize();
}

// Settings are loaded only on the first show, so hiding and showing the dialog again keeps what
// the user typed.
void TPathForm::showEvent(QShowEvent* e)
{
    if (!loaded_) {
        loaded_ = true;
        LoadFromSettings();
        setFixedSize(sizeHint());
    }
    QDialog::showEvent(e);
}

void TPathForm::LoadFromSettings()
{
    const IniFile ini = programIni();
    const int protocol = ini.readInteger(kDB, QStringLiteral("Protocol"), 0);
    // A stored index outside the list becomes -1, which ApplyProtocolRule turns into 0 (local).
    // For example, Protocol=7 ends up as local.
    cbProtocol->setCurrentIndex(protocol >= 0 && protocol < cbProtocol->count() ? protocol : -1);
    // This refills the server name after the protocol change may have cleared it. The closing
    // ApplyProtocolRule clears it again when the protocol is local.
    edServerName->setText(ini.readString(kDB, QStringLiteral("ServerName")));
    // A missing Port gives 3050, and a stored value outside 1..65535 is clamped by the spin box.
    sePort->setValue(ini.readInteger(kDB, QStringLiteral("Port"), 3050));
    edDBFile->setText(ini.readString(kDB, QStringLiteral("DBFile")));
    // The SYSDBA password is stored encrypted and shown decrypted in the masked field.
    edPassword->setText(DecryptPassword(ini.readString(kDB, QStringLiteral("Password"))));
    ApplyProtocolRule();
}

void TPathForm::ApplyProtocolRule()
{
    if (cbProtocol->currentIndex() < 0)
        cbProtocol->setCurrentIndex(0); // signals back into this rule
    const bool local = cbProtocol->currentIndex() == 0;
    miFindDBFile->setEnabled(local);
    // A local protocol empties the server name, so a local setting is saved with an empty
    // ServerName.
    if (local)
        edServerName->clear();
    edServerName->setEnabled(!local);
    btServerName->setEnabled(!local);
    lbServerName->setEnabled(!local);
}

// The combo is editable so a computer missing from the list can be typed in. Cancelling or leaving
// it empty keeps the current name, and any chosen name is uppercased.
void TPathForm::ChooseComputer()
{
    QInputDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Выберите компьютер с установленной базой данных"));
    dlg.setLabelText(QStringLiteral("Выберите компьютер с установленной базой данных"));
    dlg.setComboBoxItems(knownComputers());
    dlg.setComboBoxEditable(true);
    if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.textValue().isEmpty())
        edServerName->setText(dlg.textValue().toUpper());
}

// Only an existing file can be chosen, and the first selected path replaces the file field.
void TPathForm::FindDBFile()
{
    QFileDialog dlg(this);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("База данных Firebird (*.fdb)"),
                        QStringLiteral("База данных InterBase (*.gdb)"),
                        QStringLiteral("Все файлы (*.*)")});
    if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        edDBFile->setText(dlg.selectedFiles().first());
}

// Each failed check shows its message, focuses the field concerned and returns false. The server
// check comes before the file check, and the password is checked last, after the settings resolve.
bool TPathForm::TryAccept()
{
    const auto fail = [this](QWidget* field, const QString& text) {
        ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        field->setFocus();
        return false;
    };
    // a computer written in the file field ("SERVER/3050:/path") serves as
    // the server's name
    if (cbProtocol->currentIndex() != 0 && edServerName->text().trimmed().isEmpty() &&
        ParseDatabaseName(edDBFile->text()).host.isEmpty())
        return fail(edServerName, QStringLiteral("Имя компьютера с установленным сервером FireBird не выбрано."));
    if (edDBFile->text().trimmed().isEmpty())
        return fail(edDBFile, QStringLiteral("Путь (включая имя файла) к файлу базы данных не выбран."));
    // The combo index, server, port and file are resolved together. An error names the field it
    // belongs to, either the server or the file.
    const TDBResolved resolved =
        ResolveDBSettings({cbProtocol->currentIndex(), edServerName->text(), sePort->value(), edDBFile->text()});
    if (!resolved.error.isEmpty())
        return fail(resolved.field == TDBField::Server ? edServerName : edDBFile, resolved.error);
    if (edPassword->text().isEmpty())
        return fail(edPassword, QStringLiteral("Пароль пользователя SYSDBA для подключения к базе данных не выбран."));

    // stored taken apart, as every program reads section DB
    const TDBSettings& s = resolved.settings;
    // For a local protocol the server field is left as ApplyProtocolRule emptied it.
    if (cbProtocol->currentIndex() != 0)
        edServerName->setText(s.server);
    // The resolved port and file replace what was typed, so the form shows exactly what is
    // written.
    sePort->setValue(s.port);
    edDBFile->setText(s.file);
    IniFile ini = programIni();
    // The chain stops at the first write that fails and skips the rest, and the dialog then stays
    // open.
    bool ok = ini.writeInteger(kDB, QStringLiteral("Protocol"), cbProtocol->currentIndex());
    ok = ok && ini.writeString(kDB, QStringLiteral("ServerName"), edServerName->text());
    ok = ok && ini.writeInteger(kDB, QStringLiteral("Port"), sePort->value());
    ok = ok && ini.writeString(kDB, QStringLiteral("DBFile"), edDBFile->text());
    ok = ok && ini.writeString(kDB, QStringLiteral("Password"), EncryptPassword(edPassword->text()));
    if (!ok) {
        ui::showMessage(QStringLiteral("Не удалось записать файл настроек ") + ini.fileName(), windowTitle(),
                        ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return false;
    }
    return true;
}
