// Letters through a real SMTP server with implicit TLS on loopback.
#include "platform/net/Smtp.h"
#include "support/SmtpTestServer.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// Turns a UTF-8 literal into a QString, so the Cyrillic literals below keep their letters instead
// of being read as Latin-1.
QString u(const char* s) { return QString::fromUtf8(s); }

class Smtp : public ::testing::Test {
protected:
    // All tests of the suite share one set of certificates issued for "localhost", created once
    // here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { certs_ = new TestCertificates({QStringLiteral("localhost")}); }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }

    net::SmtpAccount account(const SmtpTestServer& server) const
    {
        net::SmtpAccount a;
        a.host = QStringLiteral("localhost");
        a.port = server.port();
        a.user = QStringLiteral("sender@site.test");
        a.password = QStringLiteral("s3cret-Пароль");
        a.caFile = certs_->caFile();
        a.connectTimeoutMs = 5000;
        a.transferTimeoutMs = 5000;
        return a;
    }
    // The body uses bare "\n" line ends and Cyrillic text, so a test can check both the CRLF
    // conversion and the charset on arrival.
    net::MailMessage message() const
    {
        net::MailMessage m;
        m.fromAddress = QStringLiteral("sender@site.test");
        m.fromName = QStringLiteral("Korvanto5");
        m.to = {QStringLiteral("boss@site.test"), QStringLiteral("clerk@site.test")};
        m.subject = u("Тест - 14.03.2025 09:30:15");
        m.body = u("Ввоз продукции: Щебень\n \nНетто: 12.345 т");
        m.mailer = QStringLiteral("Korvanto5");
        return m;
    }
    // The server accepts the same user and password that account() gives; the other options are
    // left at their defaults, so the server behaves normally.
    SmtpTestServer::Options login() const { return {QStringLiteral("sender@site.test"), u("s3cret-Пароль"), {}, false, {}}; }

    // Null outside the suite's lifetime; tests use it only between SetUpTestSuite and
    // TearDownTestSuite.
    static TestCertificates* certs_;
};
TestCertificates* Smtp::certs_ = nullptr;

} // namespace

TEST_F(Smtp, LetterArrivesInWindows1251WithAttachmentsAndTheLoginStaysOutOfTheLog)
{
    // Later checks depend on TLS, so the test stops here if the certificates could not be made.
    ASSERT_TRUE(certs_->ok());
    SmtpTestServer server(*certs_, login());
    QTemporaryDir dir;
    const QByteArray photo1("\xff\xd8\xff\xe0 first photo", 17), photo2("\xff\xd8\xff\xe0 second", 12);
    for (const auto& [name, bytes] : {std::pair{"250314093015123.jpg", photo1}, std::pair{"250314093016000.jpg", photo2}}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    net::MailMessage m = message();
    m.attachments = {dir.filePath("250314093015123.jpg"), dir.filePath("250314093016000.jpg")};
    QStringList log;
    int idles = 0;
    // The first callback gets each line of the protocol log; the second is called while the send
    // waits.
    const net::SendResult r = net::SendMail(account(server), m, [&log](const QString& l) { log << l; },
                                            [&idles] { ++idles; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_GT(idles, 0);

    ASSERT_EQ(server.letters().size(), 1u);
    const ReceivedLetter l = server.letters()[0];
    EXPECT_EQ(l.authUser, "sender@site.test");
    EXPECT_EQ(l.mailFrom, "sender@site.test");
    // Both recipients appear in separate RCPT commands in the same order as m.to.
    EXPECT_EQ(l.rcptTo, QList<QByteArray>({"boss@site.test", "clerk@site.test"}));
    EXPECT_EQ(l.header("Subject"), u("Тест - 14.03.2025 09:30:15"));
    EXPECT_EQ(l.header("From"), u("\"Korvanto5\" <sender@site.test>"));
    EXPECT_EQ(l.header("To"), u("boss@site.test, clerk@site.test"));
    EXPECT_EQ(l.header("X-Mailer"), u("Korvanto5"));
    EXPECT_FALSE(l.header("Date").isEmpty());
    EXPECT_EQ(l.textCharset(), "windows-1251");
    // The bare "\n" of the body arrives as "\r\n", the line end that SMTP requires.
    EXPECT_EQ(l.text(), u("Ввоз продукции: Щебень\r\n \r\nНетто: 12.345 т"));
    const auto files = l.attachments();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].fileName, "250314093015123.jpg");
    EXPECT_TRUE(files[0].contentType.startsWith("image/jpeg"));
    EXPECT_EQ(files[0].bytes, photo1);
    EXPECT_EQ(files[1].fileName, "250314093016000.jpg");
    EXPECT_EQ(files[1].bytes, photo2);

    // the server did see the login; the client's log never shows it
    const QByteArray plain = QByteArray("\0sender@site.test\0", 18) + u("s3cret-Пароль").toUtf8();
    // The password is looked for raw, as the base64 PLAIN credential and as the base64 password
    // alone, so no form of the login leaks into the log.
    QStringList secrets{u("s3cret-Пароль"), QString::fromLatin1(plain.toBase64()),
                        QString::fromLatin1(u("s3cret-Пароль").toUtf8().toBase64())};
    const QString all = log.join(u'\n');
    for (const QString& s : secrets)
        EXPECT_FALSE(all.contains(s)) << all.toStdString();
    // The AUTH command and its 235 success reply are logged, but without their arguments.
    EXPECT_TRUE(all.contains(QStringLiteral("> AUTH"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("< 235"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("> MAIL FROM:<sender@site.test>"))) << all.toStdString();
}

// The Date header as a strict RFC 5322 reader (Python's) takes it, under a
// zone east of Greenwich, Greenwich itself and a zone west of it (POSIX TZ
// rules, no zone files needed). The sign once came out as "43" or "45".
TEST_F(Smtp, DateHeaderReadsBackUnderEveryZoneOffset)
{
    // The Date header is checked by an outside parser, so the test needs python3 to be found on
    // PATH.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty());
    // Whether TZ existed and its old value are saved so that the end of the test puts the
    // environment back as it was.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const QByteArray oldTz = qgetenv("TZ");
    const struct {
        const char* tz;
        int offsetMinutes;
    } zones[] = {{"<+0530>-5:30", 330}, {"UTC0", 0}, {"<-0330>3:30", -210}};
    SmtpTestServer server(*certs_, login());
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        qputenv("TZ", z.tz);
        // tzset makes the C library read the new TZ, because localtime does not notice a changed
        // variable otherwise.
        tzset();
        // The instant parsed from the header must fall between these two readings, which shows
        // that the time and its offset agree.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const net::SendResult r = net::SendMail(account(server), message());
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // letters() keeps every delivered letter, so back() is the one just sent under this zone.
        const QString date = server.letters().back().header("Date");
        QProcess p;
        // The script asserts the exact RFC 5322 layout, then prints the offset in minutes and the
        // epoch seconds, separated by a space.
        p.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import re, sys, email.utils\n"
                                        "s = sys.argv[1]\n"
                                        "assert re.fullmatch(r'(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                        "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}', s), s\n"
                                        "d = email.utils.parsedate_to_datetime(s)\n"
                                        "print(int(d.utcoffset().total_seconds()) // 60, int(d.timestamp()))\n"),
                         date});
        // Finishing within 60 s and exiting with 0 mean the layout assertion and the parse both
        // passed.
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << date.toStdString() << ": " << p.readAllStandardError().toStdString();
        const QStringList got = QString::fromLatin1(p.readAllStandardOutput()).split(u' ');
        ASSERT_EQ(got.size(), 2) << date.toStdString();
        EXPECT_EQ(got[0].toInt(), z.offsetMinutes) << date.toStdString();
        EXPECT_GE(got[1].toLongLong(), before) << date.toStdString();
        EXPECT_LE(got[1].toLongLong(), after) << date.toStdString();
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    // tzset is called again after TZ is restored, so later tests see the old zone.
    tzset();
}

TEST_F(Smtp, HeaderValuesCannotAddHeaders)
{
    SmtpTestServer server(*certs_, login());
    net::MailMessage m = message();
    // CR and LF in every header value could start new header lines; each of these three fields
    // tries to add a header of its own.
    m.subject = QStringLiteral("Hello\r\nBcc: spy@evil.test");
    m.fromName = QStringLiteral("Korvanto5\r\nX-Injected: 1");
    m.to = {QStringLiteral("boss@site.test\r\nBcc: spy@evil.test")};
    const net::SendResult r = net::SendMail(account(server), m);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(server.letters().size(), 1u);
    const ReceivedLetter l = server.letters()[0];
    EXPECT_TRUE(l.header("Bcc").isEmpty());
    EXPECT_TRUE(l.header("X-Injected").isEmpty());
    EXPECT_EQ(l.header("Subject"), "HelloBcc: spy@evil.test");
    EXPECT_EQ(l.rcptTo, QList<QByteArray>({"boss@site.testBcc:spy@evil.test"}));
}

// Each failure opens with a Russian sentence on what happened and what to
// check; libcurl's words and the server's refusal follow in parentheses. Its
// kind tells whether the server answered at all.
TEST_F(Smtp, EveryFailureIsReportedInTheUsersWordsAndNothingIsSent)
{
    using F = net::MailFailure;
    // A separate CA that did not sign the server's certificate, for the "unknown CA" case.
    TestCertificates otherCa;
    // a computer whose clock is two days behind the server's certificate
    TestCertificates notYetValid({QStringLiteral("localhost")}, 2 * 24 * 3600);
    const int closedPort = ClosedLoopbackPort();
    struct Case {
        const char* name;
        SmtpTestServer::Options server;
        std::function<void(net::SmtpAccount&, net::MailMessage&)> change;
        const char* error; // a pattern of the whole text
        net::MailFailure failure;
        const TestCertificates* certs = nullptr; // the server's; null: the suite's
    };
    // Each variant starts from the normal login and changes one behaviour, so only that behaviour
    // can cause the failure.
    SmtpTestServer::Options refusesClerk = login(), refusesSender = login(), hangsUp = login(), mute = login();
    mute.silentAfterHandshake = true;
    refusesClerk.refusedRecipients = {QStringLiteral("clerk@site.test")};
    refusesSender.refusedSenders = {QStringLiteral("sender@site.test")};
    hangsUp.dropsAfterGreeting = true;
    // the computer's date (the next one too, for a run across midnight)
    const QString today = QStringLiteral("(%1|%2)").arg(QDate::currentDate().toString(QStringLiteral("dd\\.MM\\.yyyy")),
                                                        QDate::currentDate().addDays(1).toString(QStringLiteral("dd\\.MM\\.yyyy")));
    // The pattern is kept as UTF-8 bytes in a variable that lives through the loop, because the
    // case table holds only its constData() pointer.
    const QByteArray clockBehind =
        (u("^Сертификат сервера localhost ещё не действует по часам этого компьютера: на них сейчас ") + today +
         u(" \\d\\d:\\d\\d\\. Часы компьютера, видимо, отстают: проверьте на нём дату и время\\. "
           "\\(SSL certificate problem: certificate is not yet valid\\)$"))
            .toUtf8();
    // Each case sets a server behaviour and one change to the account or the letter, then names
    // the expected text and the kind of failure.
    const Case cases[] = {
        {"wrong password", login(), [](net::SmtpAccount& a, net::MailMessage&) { a.password = "wrong"; },
         "^Сервер localhost не принял логин или пароль\\. Проверьте E-Mail и пароль отправителя\\. "
         "\\(.*535 5\\.7\\.8 Authentication credentials invalid\\)$",
         F::Refused},
        {"sender refused", refusesSender, [](net::SmtpAccount&, net::MailMessage&) {},
         "^Сервер localhost отклонил адрес отправителя \"sender@site\\.test\"\\. Проверьте E-Mail отправителя\\. "
         "\\(MAIL failed: 553 5\\.7\\.1 <sender@site\\.test>: Sender address rejected: not owned by user\\)$",
         F::Refused},
        {"recipient refused", refusesClerk, [](net::SmtpAccount&, net::MailMessage&) {},
         "^Сервер localhost отклонил адрес получателя \"clerk@site\\.test\"\\. Проверьте адреса получателей\\. "
         "\\(.*550 5\\.1\\.1 <clerk@site\\.test>: Recipient address rejected: User unknown\\)$",
         F::Refused},
        {"server hangs up after its greeting", hangsUp, [](net::SmtpAccount&, net::MailMessage&) {},
         "^Соединение с сервером localhost прервано\\. Повторите попытку и проверьте сеть\\.", F::Broken},
        // the connection was made: libcurl's clock, which also waits for the
        // greeting, runs out long before the no-traffic one
        {"server falls silent once the secure connection is made", mute,
         [](net::SmtpAccount& a, net::MailMessage&) {
             a.connectTimeoutMs = 3000;
             a.transferTimeoutMs = 60000;
         },
         "^Тайм-аут: соединение с сервером localhost \\(порт \\d+\\) установлено, но сервер перестал отвечать: за 3 с "
         "ответа от него нет\\. Повторите попытку позже или проверьте, работает ли сервер\\.",
         F::Broken},
        {"host name not in the certificate", login(),
         [](net::SmtpAccount& a, net::MailMessage&) { a.host = QStringLiteral("127.0.0.1"); },
         "^Сертификат сервера выдан не на имя \"127\\.0\\.0\\.1\"\\. Укажите имя сервера так, как оно записано в его "
         "сертификате\\. \\(.+\\)$",
         F::NoConnection},
        {"server signed by an unknown CA", login(),
         [&otherCa](net::SmtpAccount& a, net::MailMessage&) { a.caFile = otherCa.caFile(); },
         "^Сертификат сервера localhost не признан: .* \\(.*certificate.*\\)$", F::NoConnection},
        {"no extra CA: the system store alone", login(),
         [](net::SmtpAccount& a, net::MailMessage&) { a.caFile.clear(); }, "^Сертификат сервера localhost не признан: ",
         F::NoConnection},
        {"certificate not yet valid: the computer's clock is behind", login(),
         [&notYetValid](net::SmtpAccount& a, net::MailMessage&) { a.caFile = notYetValid.caFile(); },
         clockBehind.constData(), F::NoConnection, &notYetValid},
        {"server that never speaks", {{}, {}, {}, true, {}},
         [](net::SmtpAccount& a, net::MailMessage&) { a.connectTimeoutMs = 300; a.transferTimeoutMs = 300; },
         // ours or libcurl's, whichever clock runs out first
         "^Тайм-аут: (сервер localhost не отвечает, за|соединение с сервером localhost \\(порт \\d+\\) не установлено за) "
         "300 мс",
         F::NoConnection},
        {"nobody listening", login(), [closedPort](net::SmtpAccount& a, net::MailMessage&) { a.port = closedPort; },
         "^Сервер localhost не принимает соединения на порту \\d+\\. Проверьте адрес и порт .*\\(.+\\)$",
         F::NoConnection},
        {"unknown host", login(), [](net::SmtpAccount& a, net::MailMessage&) {
             a.host = QStringLiteral("mail.invalid");
             a.connectTimeoutMs = 20000; // a slow resolver still says the host is unknown
         },
         "^Сервер \"mail\\.invalid\" не найден: .* \\(Could not resolve host: mail\\.invalid\\)$", F::NoConnection},
        {"missing attachment", login(),
         [](net::SmtpAccount&, net::MailMessage& m) { m.attachments = {QStringLiteral("/nonexistent/1.jpg")}; },
         "^Не удаётся прочитать вложение /nonexistent/1\\.jpg\\. Проверьте, есть ли этот файл .*\\(.+\\)$", F::Letter},
        {"bad server name", login(), [](net::SmtpAccount& a, net::MailMessage&) { a.host = QStringLiteral("x/y@z"); },
         "^Недопустимое имя SMTP-сервера: \"x/y@z\"$", F::NoConnection},
        {"no recipients", login(), [](net::SmtpAccount&, net::MailMessage& m) { m.to.clear(); },
         "^Не указан ни один получатель$", F::Letter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case keeps the letters and options of one case out of the next; cases
        // with their own certificates pass them here.
        SmtpTestServer server(c.certs ? *c.certs : *certs_, c.server);
        net::SmtpAccount a = account(server);
        net::MailMessage m = message();
        // The change is applied to copies, so the defaults from account() and message() stay the
        // same for the next case.
        c.change(a, m);
        QStringList log;
        const net::SendResult r = net::SendMail(a, m, [&log](const QString& line) { log << line; });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_TRUE(r.error.contains(QRegularExpression(QString::fromUtf8(c.error)))) << r.error.toStdString();
        // a.password is read after the change, so the "wrong password" case checks for the wrong
        // password, which is the one that was sent.
        EXPECT_FALSE(r.error.contains(a.password)) << "the password never shows";
        // No case may deliver a letter, not even the ones where only one recipient is refused.
        EXPECT_TRUE(server.letters().empty());
        // the log says the connection was made only when the server greeted
        const bool told = !log.filter(QRegularExpression(u("^Соединение установлено"))).isEmpty();
        // Refused failures come from replies to commands, so a greeting was received; Broken ones
        // were greeted too, except for the server that goes silent after the TLS handshake.
        const bool greeted = c.failure == F::Refused || (c.failure == F::Broken && !c.server.silentAfterHandshake);
        EXPECT_EQ(told, greeted) << log.join('\n').toStdString();
    }

    // the opening of a failure box follows the failure's kind
    EXPECT_EQ(net::FailureHeading(F::Refused), u("SMTP-сервер сообщил об ошибке"));
    EXPECT_EQ(net::FailureHeading(F::NoConnection), u("Соединение с SMTP-сервером не установлено"));
    EXPECT_EQ(net::FailureHeading(F::Broken), u("Соединение с SMTP-сервером прервано"));
    EXPECT_EQ(net::FailureHeading(F::Letter), u("Письмо не удалось составить"));
}

TEST(SmtpAddresses, ListsAsTyped)
{
    const struct {
        const char* text;
        QStringList want;
    } cases[] = {
        {"a@x.ru", {"a@x.ru"}},
        {" a@x.ru , b@y.ru;c@z.ru ", {"a@x.ru", "b@y.ru", "c@z.ru"}},
        {"Бухгалтерия <buh@x.ru>, boss@x.ru", {"buh@x.ru", "boss@x.ru"}},
        {",, ;", {}},
    };
    // Commas and semicolons both separate addresses, spaces around each are trimmed, a display
    // name keeps only the address inside its angle brackets, and empty entries are dropped, so ",,
    // ;" gives an empty list.
    for (const auto& c : cases)
        EXPECT_EQ(net::ParseAddressList(QString::fromUtf8(c.text)), c.want) << c.text;
}
