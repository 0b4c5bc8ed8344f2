/*
 * Issues Digest challenges carrying random nonces and verifies Authorization headers against them.
 * challenge must come first, because check accepts only a nonce it has recorded. check then parses
 * the header with DigestParameters and compares the client's response with DigestResponse's
 * recomputation. The nonce list is shared by both calls under a mutex.
 */
#include "HttpDigest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace {

QByteArray md5Hex(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex(); }

} // namespace

DigestGuard::DigestGuard(QByteArray user, QByteArray password, QByteArray realm)
    : user_(std::move(user)), password_(std::move(password)), realm_(std::move(realm))
{
}

QByteArray DigestGuard::challenge()
{
    QByteArray raw(16, '\0');
    // Four random 32-bit words fill the 16 bytes, which gives a 32-character hex nonce.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 4);
    const QByteArray nonce = raw.toHex();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nonces_.push_back(nonce);
        // Only the 256 newest nonces are kept. An older nonce fails check from then on, while a
        // kept one stays accepted on every use.
        if (nonces_.size() > 256)
            nonces_.pop_front();
    }
    return "Digest realm=\"" + realm_ + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + '"';
}

bool DigestGuard::check(const QByteArray& authorization, const QByteArray& method, const QByteArray& target) const
{
    const QMap<QByteArray, QByteArray> p = DigestParameters(authorization);
    // uri must equal the request target byte for byte. nc and cnonce only need to be present.
    if (p.isEmpty() || p.value("username") != user_ || p.value("realm") != realm_ || p.value("uri") != target ||
        p.value("qop") != "auth" || p.value("nc").isEmpty() || p.value("cnonce").isEmpty())
        return false;
    if (p.contains("algorithm") && p.value("algorithm").toUpper() != "MD5")
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(nonces_.begin(), nonces_.end(), p.value("nonce")) == nonces_.end())
            return false;
    }
    // toHex yields lower case, so the client's hex is lowered before the comparison.
    return p.value("response").toLower() ==
           DigestResponse(user_, realm_, password_, method, target, p.value("nonce"), p.value("nc"), p.value("cnonce"));
}

QMap<QByteArray, QByteArray> DigestParameters(const QByteArray& authorization)
{
    QMap<QByteArray, QByteArray> out;
    const QByteArray h = authorization.trimmed();
    if (!h.toLower().startsWith("digest "))
        return out;
    qsizetype i = 7;
    while (i < h.size()) {
        // Separators between pairs are skipped. Parsing begins after the 7 bytes of "digest ".
        while (i < h.size() && (h[i] == ' ' || h[i] == ','))
            ++i;
        const qsizetype eq = h.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray name = h.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        if (i < h.size() && h[i] == '"') {
            // A backslash makes the next byte literal, so "a\"b" reads as a"b. An unclosed quote
            // takes the rest of the header.
            for (++i; i < h.size() && h[i] != '"'; ++i) {
                if (h[i] == '\\' && i + 1 < h.size())
                    ++i;
                value += h[i];
            }
            ++i; // the closing quote
        } else {
            const qsizetype comma = h.indexOf(',', i);
            value = h.mid(i, comma < 0 ? -1 : comma - i).trimmed();
            i = comma < 0 ? h.size() : comma;
        }
        // A repeated name keeps its last value.
        out.insert(name, value);
    }
    return out;
}

QByteArray DigestResponse(const QByteArray& user, const QByteArray& realm, const QByteArray& password,
                          const QByteArray& method, const QByteArray& uri, const QByteArray& nonce,
                          const QByteArray& nc, const QByteArray& cnonce)
{
    const QByteArray ha1 = md5Hex(user + ':' + realm + ':' + password);
    const QByteArray ha2 = md5Hex(method + ':' + uri);
    // Every hash is lower-case hex. The final one joins ha1, nonce, nc, cnonce, "auth" and ha2
    // with colons.
    return md5Hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
}
