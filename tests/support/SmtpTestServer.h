#pragma once
// An SMTP server with implicit TLS on loopback that records the letters it
// receives. It speaks EHLO, AUTH PLAIN and LOGIN, MAIL, RCPT, DATA, RSET and
// QUIT; a login is demanded when a user is set.
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// One received letter and its decoded content.
struct ReceivedLetter {
    QString authUser;
    QByteArray mailFrom;     // as given in MAIL FROM, without "<" ">"
    QList<QByteArray> rcptTo;
    QByteArray data;         // the message, dot-unstuffed, CR LF lines

    struct Part {
        QByteArray contentType; // "image/jpeg; name=..."
        QString fileName;       // of an attachment, decoded
        QByteArray bytes;       // decoded from its transfer encoding
    };
    // A header's value, unfolded, with encoded words decoded (empty when absent).
    QString header(const QByteArray& name) const;
    // The text/plain part decoded from its charset.
    QString text() const;
    QByteArray textCharset() const;
    QList<Part> attachments() const;
};

class SmtpTestServer : public LoopbackServer {
public:
    struct Options {
        QString user;     // empty: no login asked for
        QString password;
        QStringList refusedRecipients; // answered 550
        bool silent = false;           // accepts the connection, then says nothing
        QStringList refusedSenders;    // MAIL FROM answered 553
        bool dropsAfterGreeting = false; // greets, then hangs up at the first command
        bool silentAfterHandshake = false; // completes the TLS handshake, then says nothing
    };
    explicit SmtpTestServer(const TestCertificates& certs);
    SmtpTestServer(const TestCertificates& certs, Options options);
    ~SmtpTestServer() override;

    std::vector<ReceivedLetter> letters() const;
    // Waits (serving the Qt event loop) until count letters have arrived.
    bool waitForLetters(int count, int timeoutMs = 20000) const;
    // Every line the clients sent, AUTH payloads included (to prove what a
    // client log must not hold).
    QList<QByteArray> commands() const;

protected:
    void serve(int fd) override;

private:
    struct Ctx;
    Ctx* ctx_;
    Options options_;
    mutable std::mutex lettersMutex_;
    std::vector<ReceivedLetter> letters_;
    QList<QByteArray> commands_;
};
