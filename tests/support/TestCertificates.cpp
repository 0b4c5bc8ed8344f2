/*
 * Builds in memory a throwaway CA and a server certificate signed by it, both on P-256 keys, for
 * TLS tests. The CA's PEM is written to test-ca.pem in dir_ for clients to trust, and the server
 * certificate and key are kept as PEM for a server to load. Each OpenSSL object is held by a
 * unique_ptr with its own free function, so every early return releases them.
 */
#include "support/TestCertificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The issuer supplies the authority key identifier; a value OpenSSL cannot parse leaves the
// certificate without that extension.
void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Version value 2 means X.509 v3. Validity starts notBefore seconds from now and lasts 8 days.
// Example: the default -3600 starts an hour back; 86400 gives validity from one day to nine days
// ahead.
Cert newCert(EVP_PKEY* key, const char* cn, long serial, long notBefore = -3600)
{
    Cert c(X509_new(), &X509_free);
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), notBefore + 8 * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Weighbridge tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return c;
}

QByteArray certPem(X509* c)
{
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    QByteArray out(data, n);
    BIO_free(b);
    return out;
}

QByteArray keyPem(EVP_PKEY* k)
{
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    QByteArray out(data, n);
    BIO_free(b);
    return out;
}

} // namespace

TestCertificates::TestCertificates(const QStringList& hostNames, long serverValidFrom)
{
    Key caKey = newKey();
    Key serverKey = newKey();
    // Without keys, every PEM and the CA file name stay empty.
    if (!caKey || !serverKey)
        return;
    Cert ca = newCert(caKey.get(), "Weighbridge Test CA", 1);
    // Self-issued: the CA's issuer is its own subject.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    X509_sign(ca.get(), caKey.get(), EVP_sha256());

    // The common name is the first host name, or localhost when none is given.
    Cert server =
        newCert(serverKey.get(), hostNames.value(0, QStringLiteral("localhost")).toLatin1().constData(), 2, serverValidFrom);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    QStringList alt;
    for (const QString& h : hostNames)
        alt << (h.startsWith(QLatin1String("IP:")) ? h : QStringLiteral("DNS:") + h);
    addExt(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExt(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExt(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExt(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    addExt(server.get(), ca.get(), NID_subject_alt_name, alt.join(u',').toLatin1().constData());
    X509_sign(server.get(), caKey.get(), EVP_sha256());

    caPem_ = certPem(ca.get());
    caFile_ = dir_.filePath(QStringLiteral("test-ca.pem"));
    QFile f(caFile_);
    // If the CA file cannot be written, caPem_ is set but the server's PEMs stay empty.
    if (!f.open(QIODevice::WriteOnly) || f.write(caPem_) != caPem_.size())
        return;
    f.close();
    serverKeyPem_ = keyPem(serverKey.get());
    serverCertPem_ = certPem(server.get());
}
