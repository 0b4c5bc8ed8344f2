#pragma once
// HTTP Digest access authentication (MD5, qop "auth") as a camera demands
// it: the challenge of a 401 answer and the check of the client's answer.
// Used by the camera simulator and the tests' HTTP server.
#include <QByteArray>
#include <QMap>

#include <deque>
#include <mutex>

class DigestGuard {
public:
    DigestGuard(QByteArray user, QByteArray password, QByteArray realm = "camera");

    // The WWW-Authenticate value of a 401 answer, with a fresh nonce.
    QByteArray challenge();
    // The value of an Authorization header answers one of the nonces given
    // out, for this method and request target, with the right password.
    bool check(const QByteArray& authorization, const QByteArray& method, const QByteArray& target) const;

private:
    QByteArray user_, password_, realm_;
    mutable std::mutex mutex_;
    std::deque<QByteArray> nonces_;
};

// The parameters of "Digest name=value, name="quoted value", ..." (names in
// lower case); empty when the header is not Digest.
QMap<QByteArray, QByteArray> DigestParameters(const QByteArray& authorization);

// The response a client computes (RFC 7616, section 3.4.1, MD5, qop "auth").
QByteArray DigestResponse(const QByteArray& user, const QByteArray& realm, const QByteArray& password,
                          const QByteArray& method, const QByteArray& uri, const QByteArray& nonce,
                          const QByteArray& nc, const QByteArray& cnonce);
