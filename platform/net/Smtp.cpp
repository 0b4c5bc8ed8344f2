/*
 * Composes a MIME letter in windows-1251 and sends it over SMTPS through a CurlSession. SendMail
 * checks the host, builds the whole message in memory with BuildMessage, and then sets TLS, login,
 * envelope and the upload callback before one perform. During the transfer SmtpTrace reads
 * libcurl's debug stream, writes progress to the MailLog and remembers the last refusal and the
 * command it answered. failureText and the failure classification read that record afterwards. The
 * remaining helpers encode headers, base64 text, line ends, dates and MIME types.
 */
#include "platform/net/Smtp.h"

#include "platform/net/CurlSession.h"
#include "platform/text/Win1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

namespace net {
namespace {

QString oneLine(QString s)
{
    // Without CR and LF a value cannot start a header line of its own.
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// RFC 2047 words of at most 75 characters, folded onto continuation lines.
QByteArray encodedWords(const QString& text)
{
    // 42 bytes give 56 base64 characters; with the 17-character prefix and "?=" that is 75. A
    // multiple of 3 means no padding inside the text, and one byte per character in windows-1251
    // means no character is split. Example: 100 bytes give three words of 42, 42 and 16 bytes.
    const QByteArray bytes = win1251::fromUnicode(text);
    const QByteArray prefix = "=?windows-1251?B?";
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); i += 42) {
        // CRLF followed by a space folds the header onto a continuation line.
        if (!out.isEmpty())
            out += "\r\n ";
        out += prefix + bytes.mid(i, 42).toBase64() + "?=";
    }
    return out;
}

QByteArray headerText(const QString& value)
{
    const QString v = oneLine(value);
    // ASCII text goes out as is, so toLatin1 loses nothing.
    return isAscii(v) ? v.toLatin1() : encodedWords(v);
}

QByteArray quotedName(const QString& name)
{
    const QString n = oneLine(name);
    // Encoded words may not stand inside quotes, so a non-ASCII name goes out unquoted.
    if (!isAscii(n))
        return encodedWords(n);
    QString q = n;
    // Backslash first, so that the backslashes added for quotes are not doubled. Example: Ivan "V"
    // becomes "Ivan \"V\"".
    q.replace(u'\\', QStringLiteral("\\\\"));
    q.replace(u'"', QStringLiteral("\\\""));
    return '"' + q.toLatin1() + '"';
}

// An address as it may stand between "<" and ">".
QString bareAddress(const QString& a)
{
    QString s = oneLine(a).trimmed();
    s.remove(u'<');
    s.remove(u'>');
    s.remove(u' ');
    return s;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    // Reserves 2 bytes per full line plus 2 for the last. Example: 100 bytes give 136 characters,
    // written as lines of 76 and 60, 140 bytes in all.
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QByteArray crlf(const QString& text)
{
    QString t = text;
    // CRLF is made LF first so it is not doubled; then a lone CR becomes LF, and every LF becomes
    // CRLF. Example: "a\r\nb\rc\nd" becomes "a\r\nb\r\nc\r\nd".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    t.replace(u'\n', QStringLiteral("\r\n"));
    return win1251::fromUnicode(t);
}

QByteArray rfc5322Date(const QDateTime& dt)
{
    // Offset in minutes: +10800 s gives 180 and "+0300"; -5400 s gives -90 and "-0130".
    const int offset = dt.offsetFromUtc() / 60;
    // a QChar: a bare char16_t would take arg()'s integer overload ("43")
    const QChar sign = offset < 0 ? u'-' : u'+';
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(sign)
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps the day and month names in English whatever the system language.
    return (QLocale::c().toString(dt, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

QByteArray mimeType(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("txt"))
        return "text/plain";
    // Any suffix not listed is sent as generic binary.
    return "application/octet-stream";
}

QByteArray textPartHeaders()
{
    // The text part is always windows-1251 in base64, so no line length or 8-bit issue arises.
    return "Content-Type: text/plain; charset=\"windows-1251\"\r\n"
           "Content-Transfer-Encoding: base64\r\n";
}

bool validHost(const QString& host)
{
    // Either a bracketed address literal or a name of letters, digits, "_", "." and "-". This
    // keeps characters such as "/", "@" or "?" out of the URL that SendMail builds; an empty host
    // fails.
    static const QRegularExpression re(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9_.-]+)$"));
    return re.match(host).hasMatch();
}

// The session's progress for the user: a Russian line at each step
// (connecting, the secure connection, the login, the letter), with the
// library's own lines and the SMTP exchange indented under it. Keeps the
// login out of the log: from "AUTH" until the server's verdict, only the
// mechanism and the verdict are shown.
class SmtpTrace {
public:
    // Holds the MailLog by reference, so the log must outlive the trace.
    SmtpTrace(const MailLog& log, const QString& user) : log_(log), user_(user) {}

    void connecting(const QString& host, int port)
    {
        step(QStringLiteral("Подключение к SMTP-серверу %1, порт %2...").arg(host).arg(port));
    }

    void operator()(curl_infotype type, const QByteArray& data)
    {
        // Encrypted records carry no readable text; only the first outgoing one is used, as the
        // sign that the TLS handshake began.
        if (type == CURLINFO_SSL_DATA_OUT || type == CURLINFO_SSL_DATA_IN) {
            // the first record of the handshake leaves once the server took the connection
            // (the port is open; whether a server is there, only its answer tells)
            if (type == CURLINFO_SSL_DATA_OUT && !tlsStarted_) {
                tlsStarted_ = true;
                step(QStringLiteral("Порт открыт. Установка защищённого соединения (TLS)..."));
            }
            return;
        }
        // One event may carry several lines, such as a multi-line EHLO reply.
        const QList<QByteArray> lines = data.split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            if (type == CURLINFO_HEADER_IN)
                in(line);
            else if (type == CURLINFO_HEADER_OUT)
                out(line);
            else if (type == CURLINFO_TEXT)
                library(QString::fromLocal8Bit(line));
        }
    }

    void failed(const QString& error) { step(QStringLiteral("Письмо не отправлено. ") + error); }

    // The server greeted: the session was made.
    bool greeted() const { return greeted_; }
    // The last refusal (4xx or 5xx) and the command it answered ("MAIL
    // FROM:<...>", "RCPT TO:<...>", "DATA", "AUTH").
    const QByteArray& lastReply() const { return lastReply_; }
    const QByteArray& lastCommand() const { return lastCommand_; }

private:
    void in(const QByteArray& line)
    {
        // The 334 challenge is hidden, and the reply that follows it is also kept out of the log
        // by out().
        if (inAuth_ && line.startsWith("334"))
            return; // a challenge: what follows from us is the login itself
        inAuth_ = false;
        // The first reply of the session is the greeting.
        if (!greeted_) {
            greeted_ = true;
            step(tlsStarted_ ? QStringLiteral("Соединение установлено (TLS), сервер на связи.")
                             : QStringLiteral("Соединение установлено, сервер на связи."));
        }
        const bool ok = line.startsWith('2');
        // Only refusals are kept, so a later success leaves the last refusal in place.
        if (line.size() >= 3 && (line[0] == '4' || line[0] == '5')) {
            lastReply_ = line;
            lastCommand_ = command_;
        }
        // A 2xx after AUTH is the login verdict; after DATA it is the acceptance of the letter.
        if (ok && command_ == "AUTH")
            step(QStringLiteral("Вход выполнен."));
        else if (ok && command_ == "DATA")
            step(QStringLiteral("Письмо принято сервером."));
        library(QStringLiteral("< ") + QString::fromLatin1(line));
    }

    void out(const QByteArray& line)
    {
        // Everything we send after AUTH until the verdict is login data and never reaches the log.
        if (inAuth_)
            return;
        command_ = line;
        const QByteArray upper = line.toUpper();
        if (upper.startsWith("AUTH")) {
            inAuth_ = true;
            command_ = "AUTH";
            step(QStringLiteral("Вход на сервер с логином %1...").arg(user_));
            const QList<QByteArray> words = line.split(' ');
            // Only the mechanism is shown. Example: "AUTH PLAIN dXNl..." is logged as "> AUTH
            // PLAIN".
            library(QStringLiteral("> AUTH ") + QString::fromLatin1(words.value(1)));
            return;
        }
        if (upper.startsWith("MAIL FROM"))
            step(QStringLiteral("Отправка письма..."));
        else if (upper == "DATA")
            step(QStringLiteral("Передача текста письма и вложений..."));
        library(QStringLiteral("> ") + QString::fromLatin1(line));
    }

    void step(const QString& line) { emitLine(line); }
    void library(const QString& line) { emitLine(QStringLiteral("    ") + line); }

    // An empty MailLog makes the trace silent; the recorded state is still kept.
    void emitLine(const QString& line)
    {
        if (log_)
            log_(line);
    }

    const MailLog& log_;
    QString user_;
    bool tlsStarted_ = false;
    bool greeted_ = false;
    bool inAuth_ = false;
    QByteArray command_;
    QByteArray lastReply_, lastCommand_;
};

// What went wrong, for the user: the server's refusals by the command they
// answered, everything else as the session tells it.
QString failureText(const detail::CurlSession& s, CURLcode res, const SmtpTrace& trace, const QString& sender)
{
    const QString reply = QString::fromLatin1(trace.lastReply());
    const QString own = s.ownWords(res, reply);
    const QString server = s.serverWords();
    const QByteArray command = trace.lastCommand().toUpper();
    // The first three characters of the reply; with no refusal the code is 0.
    const int code = reply.left(3).toInt();
    QString sentence;
    // A login refusal wins whatever command it answered; otherwise the command picks the sentence.
    if (res == CURLE_LOGIN_DENIED || code == 530 || code == 535) {
        sentence = QStringLiteral("Сервер%1 не принял логин или пароль. Проверьте E-Mail и пароль отправителя.").arg(server);
    } else if (command.startsWith("MAIL")) {
        sentence = QStringLiteral("Сервер%1 отклонил адрес отправителя \"%2\". Проверьте E-Mail отправителя.")
                       .arg(server, sender);
    } else if (command.startsWith("RCPT")) {
        const QByteArray& line = trace.lastCommand();
        const qsizetype lt = line.indexOf('<');
        const qsizetype gt = line.lastIndexOf('>');
        const QString to = QString::fromUtf8(lt >= 0 && gt > lt ? line.mid(lt + 1, gt - lt - 1) : line.mid(8).trimmed());
        sentence = QStringLiteral("Сервер%1 отклонил адрес получателя \"%2\". Проверьте адреса получателей.")
                       .arg(server, to);
    } else if (command.startsWith("DATA")) {
        sentence = QStringLiteral("Сервер%1 не принял письмо. Проверьте размер вложений и адреса.").arg(server);
    } else {
        // Any other failure gets the session's own text with the refusal appended.
        return s.failureText(res, reply);
    }
    return detail::WithOwnWords(sentence, own);
}

struct Upload {
    QByteArray data;
    // Number of bytes already handed to libcurl.
    qsizetype pos = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* p)
{
    auto* u = static_cast<Upload*>(p);
    // Example: 100 bytes with a 64-byte buffer give 64, then 36, then 0, and the 0 ends the
    // upload.
    const qsizetype n = qMin<qsizetype>(qsizetype(size * count), u->data.size() - u->pos);
    memcpy(buffer, u->data.constData() + u->pos, size_t(n));
    u->pos += n;
    return size_t(n);
}

} // namespace

QStringList ParseAddressList(const QString& text)
{
    QStringList out;
    static const QRegularExpression sep(QStringLiteral("[,;]"));
    // Both "," and ";" separate addresses; empty pieces are skipped.
    for (const QString& part : text.split(sep, Qt::SkipEmptyParts)) {
        QString p = oneLine(part).trimmed();
        const int lt = p.lastIndexOf(u'<');
        const int gt = p.lastIndexOf(u'>');
        if (lt >= 0 && gt > lt)
            p = p.mid(lt + 1, gt - lt - 1);
        p = bareAddress(p);
        if (!p.isEmpty())
            out << p;
    }
    return out;
}

QByteArray BuildMessage(const MailMessage& m, QString* error)
{
    struct Attached {
        QString name;
        QByteArray data;
    };
    QList<Attached> files;
    // Every attachment is read whole before anything is built; one that cannot be read gives an
    // empty result, which callers take as failure.
    for (const QString& path : m.attachments) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("Не удаётся прочитать вложение %1. Проверьте, есть ли этот файл и можно ли его "
                                        "читать. (%2)")
                             .arg(QDir::toNativeSeparators(path), f.errorString());
            return {};
        }
        files.push_back({QFileInfo(path).fileName(), f.readAll()});
    }

    const QDateTime date = m.date.isValid() ? m.date : QDateTime::currentDateTime();
    QStringList to;
    for (const QString& a : m.to)
        to << bareAddress(a);
    const QString from = bareAddress(m.fromAddress);
    // The text after the last "@" of the sender, or "localhost", forms the right side of the
    // Message-ID.
    const QString domain = from.contains(u'@') ? from.section(u'@', -1) : QStringLiteral("localhost");

    QByteArray h;
    h += "Date: " + rfc5322Date(date) + "\r\n";
    h += "From: " + (m.fromName.isEmpty() ? QByteArray() : quotedName(m.fromName) + ' ') + '<' + from.toLatin1() +
         ">\r\n";
    h += "To: " + to.join(QStringLiteral(", ")).toLatin1() + "\r\n";
    h += "Subject: " + headerText(m.subject) + "\r\n";
    h += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toLatin1() +
         ">\r\n";
    if (!m.mailer.isEmpty())
        h += "X-Mailer: " + headerText(m.mailer) + "\r\n";
    h += "MIME-Version: 1.0\r\n";

    const QByteArray text = base64Lines(crlf(m.body));
    // Without attachments the letter is a single text part: the headers, a blank line, then the
    // body.
    if (files.isEmpty())
        return h + textPartHeaders() + "\r\n" + text;

    // "=_" plus 32 hex digits. "_" is not in the base64 alphabet, so no line of any part can
    // contain the boundary.
    const QByteArray boundary = "=_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    // The blank line ends the top-level headers.
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    h += "This is a multi-part message in MIME format.\r\n";
    h += "--" + boundary + "\r\n" + textPartHeaders() + "\r\n" + text;
    for (const Attached& a : files) {
        const QByteArray name = headerText(a.name);
        h += "--" + boundary + "\r\n";
        h += "Content-Type: " + mimeType(a.name) + "; name=\"" + name + "\"\r\n";
        h += "Content-Transfer-Encoding: base64\r\n";
        h += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        h += base64Lines(a.data);
    }
    // The closing delimiter, with the trailing "--".
    h += "--" + boundary + "--\r\n";
    return h;
}

QString FailureHeading(MailFailure failure)
{
    switch (failure) {
    case MailFailure::None:
        return {};
    case MailFailure::Letter:
        return QStringLiteral("Письмо не удалось составить");
    case MailFailure::NoConnection:
        return QStringLiteral("Соединение с SMTP-сервером не установлено");
    case MailFailure::Refused:
        return QStringLiteral("SMTP-сервер сообщил об ошибке");
    case MailFailure::Broken:
        return QStringLiteral("Соединение с SMTP-сервером прервано");
    }
    // Reached only for a value outside the enum.
    return {};
}

SendResult SendMail(const SmtpAccount& account, const MailMessage& message, const MailLog& log, const IdleCallback& idle)
{
    SendResult r;
    const QString host = oneLine(account.host).trimmed();
    // The host is checked before it becomes part of the URL.
    if (!validHost(host)) {
        r.failure = MailFailure::NoConnection;
        r.error = QStringLiteral("Недопустимое имя SMTP-сервера: \"%1\"").arg(host);
        return r;
    }
    Upload upload;
    // The letter is built before any connection, so an unreadable attachment fails as Letter
    // without touching the network.
    upload.data = BuildMessage(message, &r.error);
    if (upload.data.isEmpty()) {
        r.failure = MailFailure::Letter;
        return r;
    }

    detail::CurlSession s;
    if (!s.valid()) {
        r.failure = MailFailure::NoConnection;
        r.error = QStringLiteral("Не удаётся начать сеанс связи (libcurl)");
        return r;
    }
    CURL* c = s.handle();
    const QByteArray url = QStringLiteral("smtps://%1:%2").arg(host).arg(account.port).toUtf8();
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray from = '<' + bareAddress(message.fromAddress).toUtf8() + '>';
    const QByteArray caFile = QFile::encodeName(account.caFile);
    curl_slist* rcpt = nullptr;
    for (const QString& to : message.to)
        rcpt = curl_slist_append(rcpt, ('<' + bareAddress(to).toUtf8() + '>').constData());

    s.setUrl(url);
    s.setProtocols("smtps");
    // Requiring TLS for everything makes the transfer fail instead of going on in plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account.caFile.isEmpty()) {
        // the extra file beside the system's hashed store, not instead of it
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        if (QFileInfo(QStringLiteral("/etc/ssl/certs")).isDir())
            curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    // No login is attempted when the user is empty.
    if (!account.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    // The upload size is the whole prepared message; readUpload hands it out in pieces.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    s.setConnectTimeout(account.connectTimeoutMs);
    // The transfer time-out is the session's no-traffic time-out.
    s.setIdleTimeout(account.transferTimeoutMs);
    s.setIdle(idle);
    SmtpTrace trace(log, account.user);
    // The lambda captures the trace by reference; it is only called inside perform, while trace is
    // still alive.
    s.setTrace([&trace](curl_infotype t, const QByteArray& d) { trace(t, d); });

    // Checked after setup but before perform, so no connection is made for a letter without
    // recipients.
    if (message.to.isEmpty()) {
        r.failure = MailFailure::Letter;
        r.error = QStringLiteral("Не указан ни один получатель");
    } else {
        trace.connecting(host, account.port);
        if (const CURLcode res = s.perform(); res == CURLE_OK) {
            r.ok = true;
        } else {
            // a connection made (TLS done) is a session under way, greeted or not
            r.failure = res == CURLE_LOGIN_DENIED || !trace.lastReply().isEmpty() ? MailFailure::Refused
                        : trace.greeted() || s.connectionMade()                  ? MailFailure::Broken
                                                                                 : MailFailure::NoConnection;
            // The sender address without the angle brackets.
            r.error = failureText(s, res, trace, QString::fromUtf8(from.mid(1, from.size() - 2)));
            trace.failed(r.error);
        }
    }
    // Freed on every path that reaches here, including the no-recipient one.
    curl_slist_free_all(rcpt);
    return r;
}

} // namespace net
