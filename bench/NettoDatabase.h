/*
 * Builds a Firebird database of generated net weighings for the report benchmarks once, and reuses
 * it on later runs. makeNettoDatabase returns at once when the file already exists. Otherwise it
 * runs tools/create-db on a .partial.fdb name and fills that file through the server with
 * fillNetto. Only then does it rename the file to its final name, so an interrupted build never
 * leaves a file a later run would take as finished. fillNetto inserts the fixed reference rows one
 * by one with execNetto, then the weighings in server-side batches, and finally recomputes the
 * date index's statistics.
 */
#pragma once
// The database of net weighings that the report benchmarks read: made once
// through the project's server and kept in build/bench/. Net weighings
// every so many seconds over a period, each with its tare and gross, over a
// few vehicles, products and organisations.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <cstdio>

inline QSqlDatabase openNettoDatabase(const QString& name, const QString& connection, const QString& password)
{
    // Each call registers a connection under `name`. The caller must remove it with
    // QSqlDatabase::removeDatabase once every handle to it is gone, as fillNetto does.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setDatabaseName(connection);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    // A failed open is only reported. The handle is returned anyway, and the caller checks isOpen.
    if (!db.open())
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(connection), qPrintable(db.lastError().text()));
    return db;
}

// Runs one statement without parameters. A failure prints the server's error and yields false, and
// the caller decides whether to go on.
inline bool execNetto(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
    return false;
}

// `weighings` net weighings spread over the `seconds` after `begin`.
inline bool fillNetto(const QString& connection, const QString& password, int weighings, const QDateTime& begin,
                      qint64 seconds)
{
    bool ok = true;
    {
        // The braces end before removeDatabase so that db, the last handle on the "fill"
        // connection, is destroyed before the connection is removed.
        QSqlDatabase db = openNettoDatabase(QStringLiteral("fill"), connection, password);
        ok = db.isOpen();
        const char* rows[] = {
            "INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (1, 'BENCH', 'Весовщик Иванов')",
            "INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION) "
            "VALUES (1, 1, 0, 'BENCH', 'Bench')",
            "INSERT INTO CARGO (ID, NAME) VALUES (1, 'Щебень гранитный')",
            "INSERT INTO CARGO (ID, NAME) VALUES (2, 'Песок строительный')",
            "INSERT INTO CARGO (ID, NAME) VALUES (3, 'Цемент М500')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (1, 'ООО \"Карьер\"')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (2, 'АО \"Стройбетон\"')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (3, 'ИП Петров')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (1, 'А123ВС77')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (2, 'К456МН50')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (3, 'Т789РО99')",
        };
        // `ok &&` short-circuits, so after the first failing insert the remaining rows are not
        // sent.
        for (const char* sql : rows)
            ok = ok && execNetto(db, QString::fromUtf8(sql));
        const QString start = begin.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Batches of 100000 weighings, each in its own transaction. For example, 250000 weighings
        // run as 0–100000, 100000–200000 and 200000–250000, the last bound clipped by std::min.
        for (int from = 0; ok && from < weighings; from += 100000) {
            db.transaction();
            ok = execNetto(db, QStringLiteral(
                              "EXECUTE BLOCK AS DECLARE I INTEGER = %1; DECLARE T TIMESTAMP; BEGIN "
                              "WHILE (I < %2) DO BEGIN "
                              "T = DATEADD(MOD(:I * 31, %3) SECOND TO TIMESTAMP '%4'); "
                              "INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, "
                              "COUNT_WEIGHT) VALUES (:I + 1, 1, 1, 1 + MOD(:I, 3), 10 + MOD(:I, 50) / 10.0, "
                              "DATEADD(-20 MINUTE TO :T), 1); "
                              "INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, "
                              "DIRECTION, DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, "
                              "ORGANIZATION_OTPRAVITEL_ID, ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, "
                              "DRIVER_ID, PAYMENT_ID) VALUES (:I + 1, 1, 1, 1 + MOD(:I, 3), 1 + MOD(:I, 3), "
                              "30 + MOD(:I, 90) / 10.0, MOD(:I, 2), DATEADD(-10 MINUTE TO :T), 1, 1 + MOD(:I, 3), "
                              "1 + MOD(:I + 1, 3), 1, 1, -1, 0); "
                              "INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, "
                              "EVENT_TARA_ID, EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) VALUES (:I + 1, :T, "
                              "20 + MOD(:I, 40) / 10.0, 20 + MOD(:I, 40) / 10.0, 1000, 1, :I + 1, :I + 1, 1, 0); "
                              "I = I + 1; END END")
                              .arg(from)
                              .arg(std::min(from + 100000, weighings))
                              .arg(seconds)
                              .arg(start));
            // Committed after every batch. The loop condition stops further batches once ok is
            // false.
            db.commit();
            // The carriage return keeps the progress count on one line of stderr.
            std::fprintf(stderr, "\r%d weighings", std::min(from + 100000, weighings));
        }
        std::fprintf(stderr, "\n");
        // Recomputes the selectivity of the date index after the bulk load, so the optimizer sees
        // the filled table.
        ok = ok && execNetto(db, QStringLiteral("SET STATISTICS INDEX IX_EVENT_NETTO_DT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// The database `file` of build/bench/, made the first time (a few minutes a
// million weighings); false when it cannot be.
inline bool makeNettoDatabase(const QString& dir, const QString& file, const QString& port, const QString& password,
                              int weighings, const QDateTime& begin, qint64 seconds)
{
    // mkpath also succeeds when the folder already exists, so every call can make it.
    QDir().mkpath(dir);
    const QString database = dir + u'/' + file;
    // An existing file is taken as finished, with no check of its contents. The final name only
    // ever comes from the rename at the end.
    if (QFile::exists(database))
        return true;
    std::fprintf(stderr, "making %s once\n", qPrintable(database));
    // For example, netto.fdb becomes netto.partial.fdb. replace changes every ".fdb" in the whole
    // path.
    const QString partial = QString(database).replace(QStringLiteral(".fdb"), QStringLiteral(".partial.fdb"));
    // A leftover from an interrupted build is removed so that create-db starts from nothing.
    QFile::remove(partial);
    // The three steps run in order, each only if the one before succeeded. An exit status of 0
    // from create-db counts as success. The partial file is reached through the server as
    // localhost/<port>:<path>.
    return QProcess::execute(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {partial}) == 0
        && fillNetto(QStringLiteral("localhost/") + port + u':' + partial, password, weighings, begin, seconds)
        && QFile::rename(partial, database);
}
