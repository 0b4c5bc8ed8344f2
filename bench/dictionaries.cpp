// The vehicle list over 100 000 vehicles owned by 20 000 organisations (a
// third with a stored tare), on the embedded engine:
//  - from creating the list to its first rows painted;
//  - until every row has arrived (the list stays usable meanwhile);
//  - per keystroke of the search, from the key to the repainted grid, while
//    rows still arrive and once they all have (median and worst);
//  - the organisation list opened with every row, and a search on it.
// Prints its figures; asserts nothing.
//
//   bench_dictionaries [vehicles, default 100000] [organisations, default 20000]
#include "platform/fbservices/PrivateLock.h"
#include "common/DBConnection.h"
#include "common/ProgramSettings.h"
#include "dictionaries/DictContext.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/OrgU.h"
#include "dictionaries/TransportU.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Waits, serving events, until the grid has painted with rows in it.
class PaintWatch : public QObject {
public:
    // Hooks the grid's viewport so every event reaching it passes through eventFilter first; the
    // filter stays installed for the watch's whole life.
    explicit PaintWatch(QWidget* viewport, const TDictModel* model) : model_(model)
    {
        viewport->installEventFilter(this);
    }
    // Set once a paint reaches the viewport while the model holds at least one row; only reset
    // clears it.
    bool painted = false;
    void reset() { painted = false; }

protected:
    // Paints seen while the model is still empty leave the flag down. Returning false lets the
    // viewport handle every event as usual, the paint included.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && model_->recordCount() > 0)
            painted = true;
        return false;
    }

private:
    const TDictModel* model_;
};

// Takes the vector by copy, so sorting leaves the caller's timings in order. For an even count it
// picks the upper middle: {1, 2, 3, 5} gives 3. Empty input gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void fill(QSqlDatabase& db, int vehicles, int organisations)
{
    // All rows go in one transaction, committed at the end.
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO ORGANIZATION (ID, NAME, ADDRESS, INN, DRIVER_ID) VALUES (?, ?, ?, ?, 0)");
    for (int i = 1; i <= organisations; ++i) {
        q.addBindValue(i);
        q.addBindValue(QString::fromUtf8("ООО \"Организация %1\"").arg(i));
        q.addBindValue(QString::fromUtf8("г. Тверь, ул. Заводская, %1").arg(i));
        q.addBindValue(QString::number(6900000000LL + i));
        q.exec();
    }
    q.prepare("INSERT INTO MARKA (ID, NAME) VALUES (?, ?)");
    for (int i = 1; i <= 60; ++i) {
        q.addBindValue(i);
        q.addBindValue(QString::fromUtf8("МАРКА %1").arg(i));
        q.exec();
    }
    q.prepare("INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (?, ?, ?)");
    // One driver per organisation, driver i belonging to organisation i.
    for (int i = 1; i <= organisations; ++i) {
        q.addBindValue(i);
        q.addBindValue(QString::fromUtf8("Водитель %1").arg(i));
        q.addBindValue(i);
        q.exec();
    }
    // The single PROGRAM row with ID 1 that every EVENT_TARA row below refers to.
    q.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'BENCH')");
    const char* letters[] = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    QSqlQuery t(db);
    t.prepare("INSERT INTO EVENT_TARA (ID, PROGRAM_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
              "VALUES (?, 1, ?, ?, CURRENT_TIMESTAMP, 1)");
    q.prepare("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID, "
              "EVENT_TARA_ID) VALUES (?, ?, ?, ?, ?, -1, ?)");
    for (int i = 1; i <= vehicles; ++i) {
        // Spreads vehicles over organisations: with 20 000 of them, vehicle 1 goes to 2 and
        // vehicle 20 000 to 1. The driver is the one with the same ID.
        const int org = 1 + i % organisations;
        // Every third vehicle gets a stored tare. Its EVENT_TARA row takes the vehicle's own ID
        // and a tare between 10.0 and 19.9; vehicle 123 gets 10.0 + 23 / 10.0 = 12.3.
        const bool stored = i % 3 == 0;
        if (stored) {
            t.addBindValue(i);
            t.addBindValue(i);
            t.addBindValue(10.0 + (i % 100) / 10.0);
            t.exec();
        }
        q.addBindValue(i);
        q.addBindValue(org);
        q.addBindValue(org);
        // The plate is a letter, three digits from i % 1000, two more letters, then i / 1000 + 10.
        // Vehicle 1 gives В001АА10.
        q.addBindValue(QString::fromUtf8("%1%2%3%4%5")
                           .arg(QString::fromUtf8(letters[i % 12]))
                           .arg(i % 1000, 3, 10, QChar('0'))
                           .arg(QString::fromUtf8(letters[(i / 12) % 12]))
                           .arg(QString::fromUtf8(letters[(i / 144) % 12]))
                           .arg(i / 1000 + 10));
        q.addBindValue(1 + i % 60);
        // Vehicles without a stored tare get an integer-typed NULL.
        q.addBindValue(stored ? QVariant(i) : QVariant(QMetaType(QMetaType::Int)));
        // A failed vehicle insert prints the database's text and ends the process with 1.
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().databaseText()));
            std::exit(1);
        }
    }
    db.commit();
}

void typeKey(QLineEdit* edit, const QString& ch)
{
    // Key code 0 carrying only the character's text; sendEvent delivers it at once, before
    // returning.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QCoreApplication::sendEvent(edit, &press);
}

// Types text a key at a time; the time of each key until the grid has
// repainted (in ms).
std::vector<double> keystrokes(QLineEdit* edit, PaintWatch& watch, const QString& text)
{
    std::vector<double> out;
    for (const QChar ch : text) {
        QElapsedTimer clock;
        clock.start();
        // Clears the flag so the watch can note a paint brought by this key.
        watch.reset();
        typeKey(edit, QString(ch));
        // the keystroke's work is done when the view has painted its result
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // The time covers sending the key plus one pass of processEvents, which handles the events
        // the key has posted.
        out.push_back(clock.nsecsElapsed() / 1e6);
    }
    // Erases as many characters as were typed, so the next search starts from an empty field.
    for (int i = 0; i < text.size(); ++i) {
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &back);
    }
    QCoreApplication::processEvents();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    // Paints offscreen unless a platform was chosen in the environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Line buffering makes each figure appear as soon as it is printed, even through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int vehicles = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int organisations = argc > 2 ? std::atoi(argv[2]) : 20000;

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.fdb");
    // Copies the built template when there is one; otherwise builds the schema with create-db,
    // allowing up to five minutes.
    if (!QFile::copy(WB_BINARY_DIR "/testdata/template.fdb", path)) {
        QProcess create;
        create.start(WB_SOURCE_DIR "/tools/create-db", {path});
        if (!create.waitForFinished(300000) || create.exitCode() != 0) {
            std::fprintf(stderr, "cannot create the database\n");
            return 1;
        }
    }
    // Makes the copy readable and writable by its owner, whatever permissions the template had.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE");
    ApplyConnectionParams(db, ConnectionParams{path, "x"});
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    // Points the program's settings at a file inside the temporary folder.
    setProgramIniPath(dir.filePath("Arm.ini"));
    // The dictionary forms reach the connection through this callback. It captures the local db by
    // reference, so db must stay open while any form is alive.
    DictContext().Database = [&db] { return db; };

    std::printf("filling %d vehicles and %d organisations...\n", vehicles, organisations);
    std::fflush(stdout);
    fill(db, vehicles, organisations);

    // Three runs, each building and discarding a fresh list.
    for (int run = 1; run <= 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        TfrmTransport list(nullptr);
        // Installed before show so the first paint with rows is caught.
        PaintWatch watch(list.DBGrid->viewport(), list.Data());
        list.show();
        // WaitForMoreEvents blocks until something arrives instead of spinning.
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double firstRows = clock.nsecsElapsed() / 1e6;

        // typed at once, while the rest is still arriving
        const std::vector<double> early = keystrokes(list.edFind, watch, QString::fromUtf8("А12"));
        while (list.Data()->fetching())
            QCoreApplication::processEvents();
        // Counted from the list's creation, so it includes the early keystrokes.
        const double all = clock.nsecsElapsed() / 1e6;
        const std::vector<double> late = keystrokes(list.edFind, watch, QString::fromUtf8("К5Е7"));
        // max_element is given a non-empty vector, since each typed text has at least one
        // character.
        std::printf("vehicle list, run %d: first rows painted %.0f ms; all %d rows %.0f ms; "
                    "keystroke while fetching median %.1f ms, worst %.1f ms; "
                    "keystroke on every row median %.1f ms, worst %.1f ms\n",
                    run, firstRows, list.Data()->recordCount(), all, median(early),
                    *std::max_element(early.begin(), early.end()), median(late),
                    *std::max_element(late.begin(), late.end()));
        list.reject();
    }

    QElapsedTimer clock;
    clock.start();
    TfrmOrg orgs(nullptr);
    // The organisation list is opened with every row before it is shown, so its time covers the
    // whole load.
    orgs.OpenOrganization();
    PaintWatch watch(orgs.DBGrid->viewport(), orgs.Data());
    orgs.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double orgFirst = clock.nsecsElapsed() / 1e6;
    const std::vector<double> orgKeys = keystrokes(orgs.edFind, watch, QString::fromUtf8("1234"));
    std::printf("organisation list: %d rows opened and painted %.0f ms; keystroke median %.1f ms, worst %.1f ms\n",
                orgs.Data()->recordCount(), orgFirst, median(orgKeys),
                *std::max_element(orgKeys.begin(), orgKeys.end()));
    // The model is closed before the connection.
    orgs.Data()->close();
    // the engine lets the database go before its folder does
    const QString name = db.connectionName();
    db.close();
    // Drops the last handle, so removeDatabase finds no open copy of the connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return 0;
}
