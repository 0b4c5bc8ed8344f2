/*
 * Drives the archiver window's SQL-script runner on a connected database. fnSQLAfterDialog shows a
 * chosen script in the log, and btRunSQLClick asks first, then runs the file named in fnSQL. A
 * statement that fails is undone alone, the rest stay committed, and the log names its line. An
 * empty path, a missing file or a script of comments only is refused with a single error box.
 */
#include "ArchiverFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>


class ScriptTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        SetUpConnected();
    }
    // Always writes update.sql in the fixture's folder and replaces what an earlier call wrote, so
    // a later run of the same path reads the new text.
    QString writeScript(const QByteArray& text)
    {
        const QString path = dir.filePath("update.sql");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
};

TEST_F(ScriptTest, AFailingStatementIsUndoneAloneAndLogged)
{
    const QString path = writeScript(
        "CREATE TABLE NOTES (ID INTEGER, TXT VARCHAR(20));\n"
        "INSERT INTO NOTES VALUES (1, 'first');\n"
        "\n"
        "INSERT INTO NOTES VALUES (2, 'second', 'one too many');\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE ADD_NOTE (N INTEGER) AS\n"
        "BEGIN\n"
        "  INSERT INTO NOTES VALUES (:N, 'third');\n"
        "END^\n"
        "SET TERM ; ^\n"
        "EXECUTE PROCEDURE ADD_NOTE (3);\n");
    window->fnSQLAfterDialog(path);
    EXPECT_TRUE(window->mmSqlLog->toPlainText().contains("CREATE PROCEDURE ADD_NOTE")) << "the script is shown";

    window->btRunSQLClick();
    ASSERT_FALSE(boxes->empty());
    EXPECT_EQ(boxes->last().text, u("Выполнить cкрипт для базы данных?"));
    // Row 2 is missing because its INSERT gives three values for two columns. Row 3 comes from the
    // procedure, so the statements after the failure still ran.
    EXPECT_EQ(rows("NOTES"), QStringList({"1|first", "3|third"}));
    const QString text = log(window->mmSqlLog);
    EXPECT_TRUE(text.startsWith(u("Выполнение скрипта...\n\nОшибка в строке номер: 4\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("Скрипт выполнен некорректно."))) << text.toStdString();
    EXPECT_TRUE(window->ScriptError);

    // a clean run ends with OK on the first line
    writeScript("INSERT INTO NOTES VALUES (4, 'fourth');\n");
    // fnSQL still names update.sql, so this runs the rewritten one-line script.
    window->btRunSQLClick();
    EXPECT_EQ(log(window->mmSqlLog), u("Выполнение скрипта... OK."));
    EXPECT_EQ(rows("NOTES").size(), 3);
}

TEST_F(ScriptTest, NoFileOrAnEmptyScriptIsRefused)
{
    struct Case {
        const char* name;
        QString file;
        const char* message;
    } cases[] = {
        {"no file chosen", "", "Не могу открыть файл скрипта для базы данных (*.sql)."},
        {"a missing file", dir.filePath("none.sql"), "Не могу открыть файл скрипта для базы данных (*.sql)."},
        {"comments only", writeScript("-- nothing\n/* at all */\n"), "Скрипт действий для базы данных пустой."},
    };
    for (const Case& c : cases) {
        // Cleared per case, so the count below holds only this case's boxes; one box means no
        // confirmation came before the refusal.
        boxes->clear();
        window->fnSQL->setText(c.file);
        window->btRunSQLClick();
        ASSERT_EQ(boxes->calls().size(), 1u) << c.name;
        EXPECT_EQ(boxes->last().text, u(c.message)) << c.name;
        EXPECT_EQ(boxes->last().icon, ui::Icon::Error) << c.name;
    }
}
