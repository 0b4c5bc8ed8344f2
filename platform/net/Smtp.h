#pragma once
// E-mail over SMTP with implicit TLS (the session is encrypted from its first
// byte, port 465). The server's certificate and host name are verified
// against the system's CA store and, when given, an extra CA file. The
// password and the AUTH exchange never reach the progress log.
#include "platform/net/Net.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace net {

struct SmtpAccount {
    QString host;
    int port = 465;
    QString user;     // login name
    QString password; // never logged
    // PEM file of CA certificates trusted besides the system's (a site's own
    // mail server); empty: the system store alone.
    QString caFile;
    int connectTimeoutMs = 15000; // TCP, TLS handshake and login
    int transferTimeoutMs = 30000; // no byte moving for this long ends the session
};

struct MailMessage {
    QString fromAddress;
    QString fromName;
    QStringList to; // bare addresses
    QString subject;
    QString body;            // text/plain, sent in windows-1251
    QStringList attachments; // file paths; a file that cannot be read fails the send
    QString mailer;          // X-Mailer
    QDateTime date;          // invalid: the moment of sending
};

// An address list as typed: separated by "," or ";", each either a bare
// address or "Name <address>". Blanks around entries are dropped.
QStringList ParseAddressList(const QString& text);

// The letter as it goes on the wire: CR LF lines, headers in windows-1251
// encoded words, a base64 text part and base64 attachments. CR and LF inside
// header values are dropped. Fails (empty result, error set) when an
// attachment cannot be read.
QByteArray BuildMessage(const MailMessage& message, QString* error = nullptr);

// How far a failed letter got.
enum class MailFailure {
    None,
    Letter,       // it could not be made (an attachment unreadable, no recipient); nothing was sent
    NoConnection, // no connection made: its name, its port, no answer, the TLS handshake
    Refused,      // the server answered with an error (the login, an address, the letter)
    Broken,       // the connection was made and broke off or fell silent (its greeting too)
};

struct SendResult {
    bool ok = false;
    MailFailure failure = MailFailure::None;
    // A Russian sentence on what went wrong and what to check, then libcurl's
    // words and the server's last refusal in parentheses.
    QString error;
};

// What a failure box opens with, by the failure's kind, without a final
// stop: "SMTP-сервер сообщил об ошибке" only when the server said so.
QString FailureHeading(MailFailure failure);

// Progress lines of the session: a Russian line for each step (connecting,
// the secure connection, the login, sending, and why it failed), and under
// each, indented, the library's own lines and the SMTP commands and replies.
using MailLog = std::function<void(const QString& line)>;

// Sends one letter and waits for the end of the session.
SendResult SendMail(const SmtpAccount& account, const MailMessage& message, const MailLog& log = {},
                    const IdleCallback& idle = {});

} // namespace net
