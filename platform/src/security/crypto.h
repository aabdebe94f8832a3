// The security family's use of OpenSSL's libcrypto: random bytes, SHA-256,
// RSA-2048 keys with PSS signatures and OAEP wrapping, AES-256-GCM, PBKDF2
// and X.509 certificates. Nothing here is hand-made cryptography; these are
// thin, exception-free wrappers that answer platform statuses.
//
// Secret bytes live in Secret, which wipes itself (OPENSSL_cleanse). Keys are
// EVP_PKEY pointers held by Key. Every function is thread-safe.
#ifndef FOLIO_SECURITY_CRYPTO_H
#define FOLIO_SECURITY_CRYPTO_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "folio/global.h"

namespace folio::security {

// Bytes that must not outlive their use: wiped on destruction.
class Secret {
public:
    Secret() = default;
    explicit Secret(size_t size) : bytes_(size, '\0') {}
    Secret(const void *data, size_t size) : bytes_(static_cast<const char *>(data), size) {}
    Secret(const Secret &other) : bytes_(other.bytes_) {}
    Secret &operator=(const Secret &other);
    ~Secret() { Wipe(); }
    void Wipe();
    std::string &bytes() { return bytes_; }
    const std::string &bytes() const { return bytes_; }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes_.data()); }
    unsigned char *data() { return reinterpret_cast<unsigned char *>(&bytes_[0]); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::string bytes_;
};

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, CertFree>;

constexpr size_t kBulkKeySize = 32;
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;

STATUS RandomBytes(size_t size, std::string *out);
std::string Sha256(const std::string &data);

STATUS GenerateRsaKey(Key *key);
// DER of the public key (SubjectPublicKeyInfo) and of the private key (PKCS#8).
STATUS PublicKeyDer(EVP_PKEY *key, std::string *der);
STATUS PrivateKeyDer(EVP_PKEY *key, Secret *der);
STATUS LoadPublicKey(const std::string &der, Key *key);
STATUS LoadPrivateKey(const Secret &der, Key *key);
// Whether two keys hold the same public key.
bool SamePublicKey(EVP_PKEY *a, EVP_PKEY *b);

// RSA-PSS over SHA-256 (salt length = digest length).
STATUS SignPss(EVP_PKEY *key, const std::string &data, std::string *signature);
bool VerifyPss(EVP_PKEY *key, const std::string &data, const std::string &signature);

// RSA-OAEP (SHA-256) wrapping of a short secret for a public key.
STATUS WrapOaep(EVP_PKEY *key, const Secret &secret, std::string *wrapped);
STATUS UnwrapOaep(EVP_PKEY *key, const std::string &wrapped, Secret *secret);

// AES-256-GCM: out = nonce | ciphertext | tag. Open answers ERR_SEAL_CORRUPT
// (or `failure`) when the tag does not match.
STATUS GcmSeal(const Secret &key, const std::string &aad, const void *plain, size_t size, std::string *out);
// The same appended to what out already holds (out is left as it was on
// failure).
STATUS GcmSealAppend(const Secret &key, const std::string &aad, const void *plain, size_t size,
                     std::string *out);
STATUS GcmOpen(const Secret &key, const std::string &aad, const std::string &sealed, Secret *plain,
               STATUS failure);
// With a caller's nonce (for the chunks of a stream); out = ciphertext | tag.
STATUS GcmSealWithNonce(const Secret &key, const unsigned char nonce[kGcmNonceSize], const std::string &aad,
                        const void *plain, size_t size, std::string *out);
STATUS GcmOpenWithNonce(const Secret &key, const unsigned char nonce[kGcmNonceSize], const std::string &aad,
                        const void *sealed, size_t size, Secret *plain);

// PBKDF2-HMAC-SHA256 of a prepared password into a 256-bit key.
STATUS DeriveKey(const Secret &prepared, const std::string &salt, uint32_t iterations, Secret *key);
// HKDF-SHA256 expansion of a key for one purpose.
STATUS ExpandKey(const Secret &key, const std::string &purpose, size_t size, Secret *out);

// X.509. Names are canonical hierarchical names ("CN=A/OU=B/O=C/C=GB");
// each component becomes one entry of the certificate's name.
STATUS MakeCertificate(const std::string &subject, EVP_PKEY *subjectKey, const std::string &issuer,
                       EVP_PKEY *issuerKey, bool certifier, time_t notAfter, std::string *der);
STATUS LoadCertificate(const std::string &der, Cert *cert);
// Certificates written one after the other.
STATUS LoadCertificates(const std::string &ders, std::vector<Cert> *certs);
std::string SubjectOf(X509 *cert);
std::string IssuerOf(X509 *cert);
// The certificate signed by the issuer's key (signature only, no dates).
bool SignedBy(X509 *cert, X509 *issuer);
// Verifies leaf up to one of the trusted certificates through the
// intermediates, at the present time: 0, ERR_CERT_EXPIRED or
// ERR_CERT_UNTRUSTED. *root (may be null) receives the subject of the
// trusted certificate the chain ended at, *issuer that of the leaf's issuer.
STATUS VerifyChain(X509 *leaf, const std::vector<X509 *> &intermediates, const std::vector<X509 *> &trusted,
                   std::string *issuer);

} // namespace folio::security

#endif
