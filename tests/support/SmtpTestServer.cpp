/*
 * Receives mail over implicit TLS for tests and takes received letters apart again. serve handles
 * one accepted connection: TLS accept, then TlsLines splits the stream into lines, and the SMTP
 * dialogue fills one ReceivedLetter, a copy of which is appended to letters_ at each completed
 * DATA. Every client line outside the message goes to commands_; both lists are guarded by
 * lettersMutex_, so letters() and commands() hand out copies taken under the lock. The
 * ReceivedLetter accessors reparse data on each call: parseEntity splits headers from body, parts
 * walks a multipart body by its boundary, decodeBody undoes the transfer encoding and decodeWords
 * undoes encoded words.
 */
#include "support/SmtpTestServer.h"

#include "platform/text/Win1251.h"

#include <QRegularExpression>
#include <QtTest/QTest>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

// Keeps the OpenSSL context out of the header, which declares Ctx only by name.
struct SmtpTestServer::Ctx {
    SSL_CTX* ssl = nullptr;
};

namespace {

// Line reader and writer over one TLS connection.
class TlsLines {
public:
    explicit TlsLines(SSL* ssl) : ssl_(ssl) {}
    // Returns one line with its line end still attached, reading 4096-byte chunks until a newline
    // is buffered; bytes after the newline stay in buffer_ for the next call. False when the
    // connection ends or fails before a newline arrives, and an unfinished last line is then not
    // returned.
    bool readLine(QByteArray* line)
    {
        for (;;) {
            const qsizetype nl = buffer_.indexOf('\n');
            if (nl >= 0) {
                *line = buffer_.left(nl + 1);
                buffer_.remove(0, nl + 1);
                return true;
            }
            char chunk[4096];
            const int n = SSL_read(ssl_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, n);
        }
    }
    // Adds CR LF; true only when one SSL_write took the whole line.
    bool write(const QByteArray& text)
    {
        const QByteArray line = text + "\r\n";
        return SSL_write(ssl_, line.constData(), int(line.size())) == line.size();
    }

private:
    SSL* ssl_;
    QByteArray buffer_;
};

// Replaces each encoded word with its text and keeps the rest as Latin-1. A windows-1251 charset
// goes through win1251::toUnicode, any other charset is read as UTF-8. Example: "=?utf-8?Q?a_b?="
// gives "a b".
QString decodeWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    QString v = QString::fromLatin1(value);
    // blanks between two encoded words belong to neither
    v.replace(QRegularExpression(QStringLiteral("\\?=\\s+=\\?")), QStringLiteral("?==?"));
    QString out;
    qsizetype pos = 0;
    auto it = word.globalMatch(v);
    while (it.hasNext()) {
        const auto m = it.next();
        out += v.mid(pos, m.capturedStart() - pos);
        QByteArray bytes;
        // B is base64; Q first turns underscores into spaces, then undoes the =XX escapes by
        // percent-decoding with '=' as the escape character.
        if (m.captured(2).toUpper() == QLatin1String("B"))
            bytes = QByteArray::fromBase64(m.captured(3).toLatin1());
        else
            bytes = QByteArray::fromPercentEncoding(m.captured(3).toLatin1().replace('_', ' '), '=');
        out += m.captured(1).toLower() == QLatin1String("windows-1251") ? win1251::toUnicode(bytes)
                                                                      : QString::fromUtf8(bytes);
        pos = m.capturedEnd();
    }
    return out + v.mid(pos);
}

// One MIME entity. header() returns the first header of that name, which must be lower-case as
// stored, and an empty array when it is absent.
struct Entity {
    QList<QPair<QByteArray, QByteArray>> headers; // lower-case name, unfolded raw value
    QByteArray body;
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

// The head ends at the first blank line (CR LF CR LF); without one the whole input is head and the
// body is empty. A line starting with a blank or a tab continues the previous header and is joined
// with one space; a line with no colon after its first character is dropped.
Entity parseEntity(const QByteArray& data)
{
    Entity e;
    qsizetype split = data.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? data : data.left(split);
    e.body = split < 0 ? QByteArray() : data.mid(split + 4);
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if ((l.startsWith(' ') || l.startsWith('\t')) && !e.headers.isEmpty()) {
            e.headers.last().second += ' ' + l.trimmed();
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        if (colon > 0)
            e.headers.push_back({l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed()});
    }
    return e;
}

// Example: 'text/plain; charset="windows-1251"' with name charset gives windows-1251. The quotes
// are optional, the value ends at a quote or a semicolon, the name matches in any case, and an
// absent parameter gives an empty array.
QByteArray param(const QByteArray& value, const QByteArray& name)
{
    const QRegularExpression re(QStringLiteral("%1=\"?([^\";]*)\"?").arg(QString::fromLatin1(name)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(QString::fromLatin1(value)).captured(1).toLatin1();
}

// Quoted-printable soft line breaks ("=" at a line end) are removed before the =XX escapes are
// undone. Any other encoding, or none, returns the body unchanged.
QByteArray decodeBody(const Entity& e)
{
    const QByteArray enc = e.header("content-transfer-encoding").toLower();
    if (enc == "base64")
        return QByteArray::fromBase64(e.body);
    if (enc == "quoted-printable") {
        QByteArray b = e.body;
        b.replace("=\r\n", "");
        return QByteArray::fromPercentEncoding(b, '=');
    }
    return e.body;
}

// A letter that is not multipart is its own single part, so text() and attachments() work on it
// too. A nested multipart comes back as one entity and is not walked into.
QList<Entity> parts(const QByteArray& data)
{
    const Entity top = parseEntity(data);
    const QByteArray type = top.header("content-type");
    if (!type.toLower().startsWith("multipart/"))
        return {top};
    const QByteArray boundary = "--" + param(type, "boundary");
    QList<Entity> out;
    const QList<QByteArray> pieces = [&] {
        QList<QByteArray> p;
        // Each piece runs from the line after a delimiter to the CR LF before the next one; the
        // walk ends at the closing delimiter (boundary then "--") or when no delimiter follows.
        // Example with boundary b: body "--b\r\nA\r\n--b--" gives pos 0, start 5, next 6, piece
        // "A"; then pos 8 sees "--" after the boundary and stops.
        qsizetype pos = top.body.indexOf(boundary);
        while (pos >= 0) {
            const qsizetype start = top.body.indexOf("\r\n", pos) + 2;
            const qsizetype next = top.body.indexOf("\r\n" + boundary, start);
            if (next < 0 || top.body.mid(pos + boundary.size(), 2) == "--")
                break;
            p << top.body.mid(start, next - start);
            pos = next + 2;
        }
        return p;
    }();
    for (const QByteArray& p : pieces)
        out << parseEntity(p);
    return out;
}

} // namespace

// Only top-level headers are searched; the name is lower-cased, so any case may be asked for.
QString ReceivedLetter::header(const QByteArray& name) const
{
    return decodeWords(parseEntity(data).header(name.toLower()));
}

// The charset of the first text/plain part, lower-cased. Unlike text(), this does not pass over a
// text/plain attachment.
QByteArray ReceivedLetter::textCharset() const
{
    for (const Entity& e : parts(data))
        if (e.header("content-type").toLower().startsWith("text/plain"))
            return param(e.header("content-type"), "charset").toLower();
    return {};
}

// The first text/plain part not marked as an attachment. windows-1251 is decoded through win1251,
// any other or a missing charset as UTF-8, and the result is empty when there is no such part.
QString ReceivedLetter::text() const
{
    for (const Entity& e : parts(data))
        if (e.header("content-type").toLower().startsWith("text/plain") &&
            !e.header("content-disposition").toLower().startsWith("attachment")) {
            const QByteArray bytes = decodeBody(e);
            return param(e.header("content-type"), "charset").toLower() == "windows-1251" ? win1251::toUnicode(bytes)
                                                                                         : QString::fromUtf8(bytes);
        }
    return {};
}

// Every part whose disposition is attachment, in letter order. The filename parameter may itself
// be an encoded word, so it is decoded.
QList<ReceivedLetter::Part> ReceivedLetter::attachments() const
{
    QList<Part> out;
    for (const Entity& e : parts(data)) {
        const QByteArray disposition = e.header("content-disposition");
        if (!disposition.toLower().startsWith("attachment"))
            continue;
        out.push_back({e.header("content-type"), decodeWords(param(disposition, "filename")), decodeBody(e)});
    }
    return out;
}

// Default Options: no login asked for, nobody refused, and the server talks.
SmtpTestServer::SmtpTestServer(const TestCertificates& certs) : SmtpTestServer(certs, Options()) {}

// Loads the server certificate and key from PEM in memory; when either fails to parse, the context
// is left without them. The context keeps its own references, so the local copies are freed here.
// start() comes last, once the context is ready.
SmtpTestServer::SmtpTestServer(const TestCertificates& certs, Options options)
    : ctx_(new Ctx), options_(std::move(options))
{
    ctx_->ssl = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(certs.serverCertPem().constData(), int(certs.serverCertPem().size()));
    BIO* kb = BIO_new_mem_buf(certs.serverKeyPem().constData(), int(certs.serverKeyPem().size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    if (cert && key) {
        SSL_CTX_use_certificate(ctx_->ssl, cert);
        SSL_CTX_use_PrivateKey(ctx_->ssl, key);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cb);
    BIO_free(kb);
    start();
}

// serve uses ctx_->ssl, so stop() comes before the context is freed.
SmtpTestServer::~SmtpTestServer()
{
    stop();
    SSL_CTX_free(ctx_->ssl);
    delete ctx_;
}

std::vector<ReceivedLetter> SmtpTestServer::letters() const
{
    std::lock_guard<std::mutex> lock(lettersMutex_);
    return letters_;
}

QList<QByteArray> SmtpTestServer::commands() const
{
    std::lock_guard<std::mutex> lock(lettersMutex_);
    return commands_;
}

// qWaitFor keeps processing Qt events while it polls; true as soon as count letters are there,
// false at the timeout.
bool SmtpTestServer::waitForLetters(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return int(letters().size()) >= count; }, timeoutMs);
}

void SmtpTestServer::serve(int fd)
{
    // Silent: TLS never starts, and the connection is held until pause returns true.
    if (options_.silent) {
        while (!pause(60000)) {
        }
        return;
    }
    SSL* ssl = SSL_new(ctx_->ssl);
    SSL_set_fd(ssl, fd);
    // A failed handshake ends the connection without a greeting and without anything recorded.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    if (options_.silentAfterHandshake) {
        while (!pause(60000)) {
        }
        SSL_free(ssl);
        return;
    }
    TlsLines io(ssl);
    // Records each client line, trimmed, AUTH replies included; the message lines read during DATA
    // are not recorded.
    const auto record = [this](const QByteArray& line) {
        std::lock_guard<std::mutex> lock(lettersMutex_);
        commands_ << line.trimmed();
    };
    io.write("220 localhost ESMTP weighbridge test server");
    // With no user set, the client counts as logged in from the start.
    bool authed = options_.user.isEmpty();
    ReceivedLetter letter;
    QByteArray line;
    // Compares the bytes with the UTF-8 of the configured user and password. On success authUser
    // is set on the letter being built, and it stays for later letters on this connection.
    const auto checkLogin = [&](const QByteArray& user, const QByteArray& pass) {
        if (user == options_.user.toUtf8() && pass == options_.password.toUtf8()) {
            authed = true;
            letter.authUser = QString::fromUtf8(user);
            return io.write("235 2.7.0 Authentication successful");
        }
        return io.write("535 5.7.8 Authentication credentials invalid");
    };
    while (io.readLine(&line)) {
        record(line);
        // The first command is recorded but never answered.
        if (options_.dropsAfterGreeting)
            break;
        const QByteArray cmd = line.trimmed();
        // The verb is upper-cased, so "ehlo" matches as well as "EHLO".
        const QByteArray verb = cmd.split(' ').value(0).toUpper();
        if (verb == "EHLO" || verb == "HELO") {
            io.write("250-localhost");
            io.write("250-AUTH PLAIN LOGIN");
            io.write("250 8BITMIME");
        } else if (verb == "AUTH") {
            const QList<QByteArray> w = cmd.split(' ');
            const QByteArray mech = w.value(1).toUpper();
            if (mech == "PLAIN") {
                QByteArray payload = w.value(2);
                // PLAIN without an initial response: an empty 334 challenge, and the next line
                // carries the payload.
                if (payload.isEmpty()) {
                    io.write("334 ");
                    if (!io.readLine(&payload))
                        break;
                    record(payload);
                }
                // The PLAIN payload is authzid NUL user NUL password, so fields 1 and 2 are
                // compared. Example: "\0u\0p" splits into "", "u", "p".
                const QList<QByteArray> f = QByteArray::fromBase64(payload.trimmed()).split('\0');
                checkLogin(f.value(1), f.value(2));
            } else if (mech == "LOGIN") {
                QByteArray u, p;
                // LOGIN asks with two fixed base64 prompts, each answered by one base64 line.
                io.write("334 VXNlcm5hbWU6");
                if (!io.readLine(&u))
                    break;
                record(u);
                io.write("334 UGFzc3dvcmQ6");
                if (!io.readLine(&p))
                    break;
                record(p);
                checkLogin(QByteArray::fromBase64(u.trimmed()), QByteArray::fromBase64(p.trimmed()));
            } else {
                io.write("504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "MAIL") {
            // A refused MAIL changes nothing else and the dialogue goes on.
            if (!authed) {
                io.write("530 5.7.0 Authentication required");
                continue;
            }
            // The address is what follows the first colon, with angle brackets removed. Example:
            // "MAIL FROM:<a@b>" gives "a@b".
            letter.mailFrom = cmd.mid(cmd.indexOf(':') + 1).trimmed();
            letter.mailFrom.replace('<', "").replace('>', "");
            if (options_.refusedSenders.contains(QString::fromUtf8(letter.mailFrom), Qt::CaseInsensitive)) {
                io.write("553 5.7.1 <" + letter.mailFrom + ">: Sender address rejected: not owned by user");
                continue;
            }
            // An accepted MAIL starts a new transaction with no recipients.
            letter.rcptTo.clear();
            io.write("250 2.1.0 Ok");
        } else if (verb == "RCPT") {
            QByteArray to = cmd.mid(cmd.indexOf(':') + 1).trimmed();
            to.replace('<', "").replace('>', "");
            if (options_.refusedRecipients.contains(QString::fromUtf8(to), Qt::CaseInsensitive)) {
                io.write("550 5.1.1 <" + to + ">: Recipient address rejected: User unknown");
                continue;
            }
            letter.rcptTo << to;
            io.write("250 2.1.5 Ok");
        } else if (verb == "DATA") {
            // DATA needs at least one accepted recipient.
            if (letter.rcptTo.isEmpty()) {
                io.write("554 5.5.1 No valid recipients");
                continue;
            }
            io.write("354 End data with <CR><LF>.<CR><LF>");
            QByteArray data;
            bool complete = false;
            // Reads up to a line holding only a dot. A leading dot is dropped from every other
            // line (dot-unstuffing), so "..x" becomes ".x"; lines keep their own line ends.
            while (io.readLine(&line)) {
                if (line == ".\r\n" || line == ".\n") {
                    complete = true;
                    break;
                }
                data += line.startsWith('.') ? line.mid(1) : line;
            }
            // A connection that ends inside the message stores nothing and is dropped.
            if (!complete)
                break;
            // The letter stays filled after the copy, so a later DATA on this connection reuses
            // its sender, recipients and authUser until MAIL or RSET clears the recipients.
            letter.data = data;
            {
                std::lock_guard<std::mutex> lock(lettersMutex_);
                letters_.push_back(letter);
            }
            io.write("250 2.0.0 Ok: queued");
        } else if (verb == "RSET") {
            // RSET clears only the recipients; the sender and the login stay.
            letter.rcptTo.clear();
            io.write("250 2.0.0 Ok");
        } else if (verb == "NOOP") {
            io.write("250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            io.write("221 2.0.0 Bye");
            break;
        } else {
            io.write("502 5.5.2 Error: command not recognized");
        }
    }
    // Reached after QUIT, a dropped connection or a broken AUTH exchange alike.
    SSL_shutdown(ssl);
    SSL_free(ssl);
}
