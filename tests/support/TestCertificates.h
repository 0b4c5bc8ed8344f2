#pragma once
// A certificate authority made at test time and a server certificate it
// signed, for the loopback TLS servers. The CA is written to caFile(), which
// a client names as its extra trusted CA; nothing of the system's store is
// touched.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCertificates {
public:
    // hostNames go into the server certificate's subjectAltName (DNS names,
    // or IP addresses written as "IP:127.0.0.1"). The server certificate is
    // valid from serverValidFrom seconds after now (a positive value: not yet
    // valid, as a computer whose clock is behind sees it).
    explicit TestCertificates(const QStringList& hostNames = {QStringLiteral("localhost")},
                              long serverValidFrom = -3600);

    bool ok() const { return !serverCertPem_.isEmpty(); }
    const QString& caFile() const { return caFile_; }
    const QByteArray& caPem() const { return caPem_; }
    const QByteArray& serverCertPem() const { return serverCertPem_; }
    const QByteArray& serverKeyPem() const { return serverKeyPem_; }

private:
    QTemporaryDir dir_;
    QString caFile_;
    QByteArray caPem_, serverCertPem_, serverKeyPem_;
};
