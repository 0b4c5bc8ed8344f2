// The e-mail of a net weighing, sent to a real SMTP server with implicit TLS
// on loopback.
#include "DocFixture.h"

#include "arm/SendEMailU.h"
#include "support/LoopbackServer.h"
#include "support/SmtpTestServer.h"
#include "support/TestCertificates.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace doctest;

namespace {

// Mixes ASCII with Cyrillic letters; the failure test checks that neither this text nor the Base64
// of its UTF-8 bytes ever shows in the log window.
const QString kPassword = QString::fromUtf8("s3cret-Пароль");

// Each test starts a loopback SmtpTestServer with the suite's shared certificates, points the
// workstation at it through config, and drives the e-mail window through send, checking what the
// server received and which question boxes appeared.
class SendEMailTest : public DocFixture {
protected:
    // One certificate set for "localhost" is made once for the whole suite and deleted after the
    // last test; every server and the CA file written to Arm.ini come from it.
    static void SetUpTestSuite() { certs_ = new TestCertificates({QStringLiteral("localhost")}); }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }

    // Only the account and kPassword are filled; the fourth field stays false here, while the
    // silent server in the log test sets it to true.
    SmtpTestServer::Options login() const { return {QStringLiteral("weigher@site.test"), kPassword, {}, false, {}}; }

    // The workstation's e-mail settings; the server's port and CA file go to Arm.ini.
    QString config(int port, const QString& password, const QString& more = {}, bool trustCa = true)
    {
        // Port and CA file go to Arm.ini in the program directory, not to the settings text; with
        // trustCa false the CAFile entry is written empty, and the untrusted-certificate cases
        // expect the server's certificate to be rejected then.
        IniFile ini(QDir(programDir()).filePath("Arm.ini"));
        ini.writeInteger("SMTP", "Port", port);
        ini.writeString("SMTP", "CAFile", trustCa ? certs_->caFile() : QString());
        // CRLF-separated KEY=VALUE lines with `more` appended last, so callers add keys such as
        // EMAIL_SEND_FOTO. The password is inserted as given, so callers pass it either enciphered
        // or in clear. EMAIL_TO holds two recipients, one with a display name, which the first
        // test expects as two bare RCPT TO addresses.
        return QStringLiteral("DISCRETE=2\r\nEMAIL_SEND_MSG=1\r\nSMTP_SERVER=localhost\r\n"
                              "SMTP_EMAIL=weigher@site.test\r\nSMTP_PASSWORD=%1\r\n"
                              "EMAIL_TO=boss@site.test, Clerk <clerk@site.test>\r\nDIRECTORY_FOTO=%2\r\n%3")
            .arg(password, photos_.path(), more);
    }

    // With null bytes only the database row is made and no file is written; the missing-photo case
    // relies on that to make the attachment unreadable.
    void photo(const char* table, const char* column, int eventId, const QString& stem, const QByteArray& bytes)
    {
        // Table and column are spliced into the SQL text; only the event ID and the stem are
        // bound. The file written below is the stem plus ".jpg" in the directory DIRECTORY_FOTO
        // names.
        db_.exec(QStringLiteral("INSERT INTO %1 (%2, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, CURRENT_TIMESTAMP, ?, 1)")
                     .arg(QLatin1String(table), QLatin1String(column)),
                 {eventId, stem});
        if (bytes.isNull())
            return;
        QFile f(photos_.filePath(stem + ".jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // What one pass of the e-mail window showed: the question boxes, the body it built and the log
    // window's text.
    struct Run {
        std::vector<ui::MessageCall> questions;
        QStringList logs; // the log window as each question found it
        QStringList body;
        QString finalLog; // the log window as it closed
    };

    // Opens the window for the current net row and lets it send; questions
    // are answered in turn (then No).
    Run send(std::initializer_list<int> answers = {})
    {
        // Answers are queued before the window exists, so each question box it raises takes the
        // next one in order.
        Run run;
        for (int a : answers)
            boxes_->answer(a);
        TfrmSendEMail mail(w_.get());
        // The hook captures run and mail by reference, so it must be removed before both go out of
        // scope at return. Each question also copies the log at that moment, because a retry
        // starts a fresh log and only this copy keeps the earlier attempt.
        boxes_->onMessage([&](const ui::MessageCall& c) {
            run.questions.push_back(c);
            run.logs << mail.mmSMTPLog->toPlainText();
            // With DOC_SHOTS set, the first failure box saves one screenshot of the window, never
            // overwriting an existing file.
            if (const char* shots = std::getenv("DOC_SHOTS"); shots && run.questions.size() == 1)
                if (const QString shot = QString::fromLocal8Bit(shots) + "/mail-failed.png"; !QFile::exists(shot))
                    mail.grab().save(shot);
        });
        mail.LoadData();
        // Body is read after LoadData and before the dialog runs, so it is the text prepared for
        // the current net row.
        run.body = mail.Body();
        DialogDriver driver;
        // The window sends on its own and closes itself; the driver only pumps events for up to 60
        // s and records a failure if it is still visible.
        driver.then([](QDialog& d) {
            const QDeadlineTimer deadline(60000);
            while (d.isVisible() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_FALSE(d.isVisible()) << "the e-mail window did not close";
            return d.result();
        });
        ui::execDialog(mail);
        boxes_->onMessage({});
        run.finalLog = mail.mmSMTPLog->toPlainText();
        // A window that closed without any question is the successful send, saved once as its own
        // screenshot.
        if (const char* shots = std::getenv("DOC_SHOTS"); shots && run.questions.empty())
            if (const QString shot = QString::fromLocal8Bit(shots) + "/mail-sent.png"; !QFile::exists(shot))
                mail.grab().save(shot);
        return run;
    }

    // Photo directory for the fixture's lifetime; config puts its path into DIRECTORY_FOTO.
    QTemporaryDir photos_;
    static TestCertificates* certs_;
};
TestCertificates* SendEMailTest::certs_ = nullptr;

// The failure box's openings: the server's answer, or no connection made.
const char* kRefused =
    "Письмо с результатами взвешивания не отправлено на почтовый адрес. SMTP-сервер сообщил об ошибке: \r\n";
// kNoConnection is the opening when no connection was made; kBroken is for one made and then lost,
// as the log test's mute server shows.
const char* kNoConnection = "Письмо с результатами взвешивания не отправлено на почтовый адрес. Соединение с "
                            "SMTP-сервером не установлено: \r\n";
const char* kBroken = "Письмо с результатами взвешивания не отправлено на почтовый адрес. Соединение с "
                      "SMTP-сервером прервано: \r\n";

} // namespace

TEST_F(SendEMailTest, TheResultGoesWithItsPhotosTareFirst)
{
    // Without certificates no server can start TLS, so the test stops here rather than failing on
    // every later check.
    ASSERT_TRUE(certs_->ok());
    SmtpTestServer server(*certs_, login());
    // the administrator program stores the password enciphered
    start(config(server.port(), EncryptPassword(kPassword), "EMAIL_SEND_FOTO=1"));
    org(5, u("ООО «Карьер Север»"), u("г. Подольск"));
    org(6, u("АО «Бетон-Строй»"), u("г. Москва"));
    org(7, u("ИП Петров"), u("г. Климовск"));
    // Tare 13 and gross 25.345 give the 12.345 t net in the body, and direction 1 gives the
    // shipping line that opens it.
    const int id = netto({.poluchatel = 6, .otpravitel = 5, .platelshik = 6, .transportOrg = 7, .tara = 13,
                          .brutto = 25.345, .direction = 1});
    const QVariant taraId = db_.scalar("SELECT EVENT_TARA_ID FROM EVENT_NETTO WHERE ID = ?", {id});
    const QVariant bruttoId = db_.scalar("SELECT EVENT_BRUTTO_ID FROM EVENT_NETTO WHERE ID = ?", {id});
    // Gross photos are inserted before the tare photo, yet the letter must list the tare first and
    // the two gross photos in stem order.
    photo("BRUTTO_FOTO", "EVENT_BRUTTO_ID", bruttoId.toInt(), "250314093016000", "gross one");
    photo("BRUTTO_FOTO", "EVENT_BRUTTO_ID", bruttoId.toInt(), "250314093016500", "gross two");
    photo("TARA_FOTO", "EVENT_TARA_ID", taraId.toInt(), "250314080000000", "tare");
    standOn(id);

    const Run run = send();
    EXPECT_TRUE(run.questions.empty());
    ASSERT_EQ(server.letters().size(), 1u);
    const ReceivedLetter l = server.letters()[0];
    EXPECT_EQ(l.authUser, "weigher@site.test");
    // The display name in EMAIL_TO is dropped; only bare addresses reach RCPT TO.
    EXPECT_EQ(l.rcptTo, QList<QByteArray>({"boss@site.test", "clerk@site.test"}));
    // The subject is built from the net row's event time in the same day-month-year format.
    const QString when = FormatDateTime("dd.mm.yyyy hh:nn:ss", DM->qNetto->fieldValue("DT_EVENT").toDateTime());
    EXPECT_EQ(l.header("Subject"), u("Взвешивание - ") + when);
    EXPECT_EQ(l.header("From"), u("\"Korvanto5\" <weigher@site.test>"));
    EXPECT_EQ(l.header("X-Mailer"), u("Korvanto5"));
    // The text part must be encoded in windows-1251 and declared as such.
    EXPECT_EQ(l.textCharset(), "windows-1251");
    EXPECT_EQ(l.text(), u("Вывоз продукции: Продукция по умолчанию\r\n \r\nНомер ТС: А123ВС750\r\nМарка ТС: КамАЗ\r\n"
                          "Владелец ТС: ИП Петров\r\n \r\nТара: 13.000 т\r\nБрутто: 25.345 т\r\nНетто: 12.345 т\r\n \r\n"
                          "Грузоотправитель: ООО «Карьер Север»\r\nГрузополучатель: АО «Бетон-Строй»\r\n"
                          "Плательщик: АО «Бетон-Строй»"));
    const auto files = l.attachments();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].fileName, "250314080000000.jpg");
    EXPECT_EQ(files[0].bytes, "tare");
    EXPECT_EQ(files[1].fileName, "250314093016000.jpg");
    EXPECT_EQ(files[2].fileName, "250314093016500.jpg");
}

TEST_F(SendEMailTest, PhotosOnlyWhenSetAndTheBodyByDirection)
{
    SmtpTestServer server(*certs_, login());
    // Each case swaps only the settings text, without restarting, then mails a fresh net row with
    // one tare photo.
    const struct {
        const char* more;
        int direction;
        const char* firstLine;
        int attachments;
    } cases[] = {
        {"EMAIL_SEND_FOTO=1", 0, "Ввоз продукции: Продукция по умолчанию", 1},
        {"EMAIL_SEND_FOTO=0", 1, "Вывоз продукции: Продукция по умолчанию", 0},
        {"", 2, " ", 0}, // no direction line; no photos without the key
        {"EMAIL_SEND_FOTO=yes", 0, "Ввоз продукции: Продукция по умолчанию", 0},
    };
    // A password kept in clear, not passed through EncryptPassword, is still accepted by the
    // login.
    start(config(server.port(), kPassword)); // a password kept in clear still works
    int n = 0;
    for (const auto& c : cases) {
        // EMAIL_SEND_FOTO turns photos on only for "1": "0", "yes" and an absent key all give no
        // attachments.
        ProgramInfo.Config = SplitSettingsText(config(server.port(), kPassword, c.more));
        const int id = netto({.direction = c.direction});
        photo("TARA_FOTO", "EVENT_TARA_ID",
              db_.scalar("SELECT EVENT_TARA_ID FROM EVENT_NETTO WHERE ID = ?", {id}).toInt(),
              QStringLiteral("2503140800%1").arg(n, 5, 10, QChar('0')), "tare");
        standOn(id);
        const Run run = send();
        EXPECT_TRUE(run.questions.empty()) << c.more;
        // Letters accumulate on one server, so the wait is for the running total and the last
        // letter is this case's.
        ASSERT_TRUE(server.waitForLetters(++n));
        const ReceivedLetter l = server.letters().back();
        EXPECT_EQ(l.text().split("\r\n").first(), u(c.firstLine)) << c.more;
        // The body the window built and the letter's first line must agree; direction 2 has no
        // direction line, so both start with the separator " ".
        EXPECT_EQ(run.body.first(), u(c.firstLine));
        EXPECT_EQ(l.attachments().size(), c.attachments) << c.more;
    }
}

TEST_F(SendEMailTest, EveryFailureEndsInTheRetryQuestion)
{
    SmtpTestServer server(*certs_, login());
    // A loopback port the unreachable-host case connects to.
    const int deadPort = ClosedLoopbackPort();
    const struct {
        const char* name;
        int port;
        QString password;
        bool trustCa;
        bool photoFile;
        const char* opening;
        const char* failure; // a pattern of the failure's text on its own line
    } cases[] = {
        {"wrong password", server.port(), "wrong", true, true, kRefused,
         "\r\nСервер localhost не принял логин или пароль\\. Проверьте E-Mail и пароль отправителя\\. \\(.*535 .*\\)\r\n"},
        {"untrusted certificate", server.port(), kPassword, false, true, kNoConnection,
         "\r\nСертификат сервера localhost не признан: .*\\(SSL certificate problem: .*\\)\r\n"},
        {"unreachable host", deadPort, kPassword, true, true, kNoConnection,
         "\r\nСервер localhost не принимает соединения на порту \\d+\\. .*\\(.*onnect.*\\)\r\n"},
        // nothing went to the server: the opening says the letter was not made
        {"missing photo", server.port(), kPassword, true, false,
         "Письмо с результатами взвешивания не отправлено на почтовый адрес. Письмо не удалось составить: \r\n",
         "\r\nНе удаётся прочитать вложение .*250314089999999\\.jpg\\. .*\r\n"},
    };
    start(config(server.port(), kPassword));
    int n = 0;
    for (const auto& c : cases) {
        // The port, password and CA trust vary per case; photos are always on, so the
        // missing-photo case fails while composing, before any connection.
        ProgramInfo.Config = SplitSettingsText(config(c.port, c.password, "EMAIL_SEND_FOTO=1", c.trustCa));
        const int id = netto();
        // Two-digit padding keeps each stem 15 digits long; the missing-photo case uses a stem
        // with no file behind it.
        const QString stem = QStringLiteral("2503140800000%1").arg(n++, 2, 10, QChar('0'));
        photo("TARA_FOTO", "EVENT_TARA_ID", db_.scalar("SELECT EVENT_TARA_ID FROM EVENT_NETTO WHERE ID = ?", {id}).toInt(),
              c.photoFile ? stem : QStringLiteral("250314089999999"), c.photoFile ? QByteArray("tare") : QByteArray());
        standOn(id);
        // one retry, then the letter is dropped
        const Run run = send({ui::Yes, ui::No});
        // Yes retries once and No drops the letter, so exactly two identical failure questions are
        // expected.
        ASSERT_EQ(run.questions.size(), 2u) << c.name;
        for (const auto& q : run.questions) {
            EXPECT_TRUE(q.text.startsWith(u(c.opening))) << c.name << ": " << q.text.toStdString();
            EXPECT_TRUE(q.text.endsWith(u("\r\nОтправить сообщение ещё раз?"))) << c.name;
            EXPECT_TRUE(q.text.contains(QRegularExpression(u(c.failure)))) << c.name << ": " << q.text.toStdString();
            EXPECT_EQ(q.caption, u("Отправка результата взвешивания на почтовый ящик..."));
            EXPECT_EQ(q.icon, ui::Icon::Error);
            EXPECT_EQ(q.buttons, ui::Yes | ui::No);
        }
        // the second attempt is logged from an empty log
        EXPECT_EQ(run.logs[1].count("> EHLO"), run.logs[0].count("> EHLO")) << c.name;
        // At most one EHLO per copied log shows the log does not accumulate across attempts.
        EXPECT_LE(run.logs[1].count("> EHLO"), 1) << c.name;
        EXPECT_FALSE(run.logs.join('\n').contains(kPassword)) << c.name;
        // SMTP AUTH sends credentials in Base64, so the encoded form is checked as well as the
        // clear text.
        EXPECT_FALSE(run.logs.join('\n').contains(QString::fromLatin1(kPassword.toUtf8().toBase64()))) << c.name;
    }
    // No case may deliver a letter, not even on the retry.
    EXPECT_TRUE(server.letters().empty());
}

TEST_F(SendEMailTest, TheMainWindowMailsTheRowItStandsOnOnlyWhenSet)
{
    SmtpTestServer server(*certs_, login());
    start(config(server.port(), kPassword));
    const int first = netto({.brutto = 21});
    const int second = netto({.brutto = 22});
    standOn(first);
    // Unlike send, this waits without asserting visibility, for calls made through the main
    // window.
    const auto letItSend = [](QDialog& d) {
        const QDeadlineTimer deadline(60000);
        while (d.isVisible() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return d.result();
    };
    DialogDriver driver;
    driver.then(letItSend);
    // Without an argument the row the grid stands on is mailed; gross 21 giving net 11 (and 22
    // giving 12) tells the two rows apart.
    w_->SendWeighingMail();
    ASSERT_TRUE(server.waitForLetters(1));
    EXPECT_TRUE(server.letters()[0].text().contains(u("Нетто: 11.000 т")));

    // a saved row the grid does not stand on goes by its ID; one gone meanwhile is told
    driver.then(letItSend);
    w_->SendWeighingMail(second);
    ASSERT_TRUE(server.waitForLetters(2));
    EXPECT_TRUE(server.letters()[1].text().contains(u("Нетто: 12.000 т")));
    // Cleared so that only the not-found message is counted below.
    boxes_->clear();
    w_->SendWeighingMail(999999);
    // Still two dialogs: an ID that is not in the database shows a message box and opens no e-mail
    // window.
    EXPECT_EQ(driver.shown(), 2);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Письмо с результатами взвешивания не отправлено: взвешивание № 999999 не найдено "
                                     "в базе данных."));
    EXPECT_EQ(boxes_->last().caption, w_->windowTitle());
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);

    // With EMAIL_SEND_MSG=0 neither call opens the window or sends, by the grid's row or by ID.
    ProgramInfo.Config = SplitSettingsText(config(server.port(), kPassword).replace("EMAIL_SEND_MSG=1", "EMAIL_SEND_MSG=0"));
    w_->SendWeighingMail();
    w_->SendWeighingMail(second);
    EXPECT_EQ(driver.shown(), 2);
    EXPECT_EQ(server.letters().size(), 2u);
}

// The window says in Russian what is happening, a line a step; the library's
// lines and the SMTP exchange stand indented under them, and a failure ends
// the log with its cause.
TEST_F(SendEMailTest, TheLogTellsEachStepInRussianWithTheLibrarysLinesUnderIt)
{
    SmtpTestServer server(*certs_, login());
    const int deadPort = ClosedLoopbackPort();
    const QString connecting = u("Подключение к SMTP-серверу localhost, порт %1...");
    // the connection is told made once the server greeted, never before
    const QString tls = u("Порт открыт. Установка защищённого соединения (TLS)...");
    const QString secure = u("Соединение установлено (TLS), сервер на связи.");
    // Accepts the connection and never answers; the mute server completes the TLS handshake and
    // then stays silent.
    SmtpTestServer silent(*certs_, {{}, {}, {}, true, {}});
    SmtpTestServer mute(*certs_, {{}, {}, {}, false, {}, false, true});
    const QString login = u("Вход на сервер с логином weigher@site.test...");
    const struct {
        const char* name;
        int port;
        QString password;
        bool trustCa;
        QStringList steps;   // the log's own lines, all of them, in order
        const char* failure; // a pattern of the last line, after the steps
        const char* opening; // of the question that follows
    } cases[] = {
        {"sent", server.port(), kPassword, true,
         {connecting.arg(server.port()), tls, secure, login, u("Вход выполнен."), u("Отправка письма..."),
          u("Передача текста письма и вложений..."), u("Письмо принято сервером.")},
         nullptr, nullptr},
        {"no server on the port", deadPort, kPassword, true, {connecting.arg(deadPort)},
         "^Письмо не отправлено\\. Сервер localhost не принимает соединения на порту \\d+\\.", kNoConnection},
        {"untrusted certificate", server.port(), kPassword, false, {connecting.arg(server.port()), tls},
         "^Письмо не отправлено\\. Сертификат сервера localhost не признан", kNoConnection},
        // takes the connection and never answers (the workstation's 15 s)
        {"silent server", silent.port(), kPassword, true, {connecting.arg(silent.port()), tls},
         "^Письмо не отправлено\\. Тайм-аут: ", kNoConnection},
        // the secure connection is made, then nothing (the workstation's 15 s)
        {"server silent after the handshake", mute.port(), kPassword, true, {connecting.arg(mute.port()), tls},
         "^Письмо не отправлено\\. Тайм-аут: соединение с сервером localhost \\(порт \\d+\\) установлено, но сервер "
         "перестал отвечать: за 15 с ответа от него нет\\.",
         kBroken},
        {"wrong password", server.port(), "wrong", true, {connecting.arg(server.port()), tls, secure, login},
         "^Письмо не отправлено\\. Сервер localhost не принял логин или пароль\\.", kRefused},
    };
    start(config(server.port(), kPassword));
    for (const auto& c : cases) {
        // Every failure here is answered No once, so at most one question is expected.
        SCOPED_TRACE(c.name);
        ProgramInfo.Config = SplitSettingsText(config(c.port, c.password, {}, c.trustCa));
        standOn(netto());
        const Run run = send({ui::No});
        // For failures, the log as the question found it; for the sent case, the log at closing.
        const QString log = c.failure ? run.logs.value(0) : run.finalLog;
        QStringList own, library;
        // Lines indented by four spaces are the library's and the SMTP exchange; all others are
        // the window's own steps.
        for (const QString& line : log.split(u'\n'))
            (line.startsWith(QStringLiteral("    ")) ? library : own) << line;
        EXPECT_FALSE(library.isEmpty());
        if (c.failure) {
            ASSERT_EQ(run.questions.size(), 1u);
            EXPECT_TRUE(run.questions[0].text.startsWith(u(c.opening))) << run.questions[0].text.toStdString();
            ASSERT_FALSE(own.isEmpty());
            // The failure line is taken off the end so that the remaining own lines can be
            // compared with the steps exactly.
            EXPECT_TRUE(own.takeLast().contains(QRegularExpression(u(c.failure)))) << log.toStdString();
        } else {
            EXPECT_TRUE(run.questions.empty());
        }
        EXPECT_EQ(own, c.steps) << log.toStdString();
    }
}
