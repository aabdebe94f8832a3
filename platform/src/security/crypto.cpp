// OpenSSL wrappers of the security family (see crypto.h).
#include "security/crypto.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "core/nativetext.h"
#include "folio/security.h"
#include "folio/status.h"

namespace folio::security {

namespace {

// Wraps OpenSSL for the security family: RSA keys, PSS signatures, OAEP key wrapping, AES-256-GCM
// sealing, key derivation and X.509 certificates. The sealing and opening functions all end in
// GcmRun and differ in where the nonce comes from and how the output is laid out. Certificates
// take their names through BuildName and give them back through NameText, which convert between
// the platform's text and UTF-8. OpenSSL objects are held by owning pointers, with CtxFree
// choosing the right release call by pointer type, so early returns release them. Failures come
// back as a STATUS, or as false from the yes-or-no checks.
struct CtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX *ctx) const { X509_STORE_CTX_free(ctx); }
    void operator()(X509_NAME *name) const { X509_NAME_free(name); }
    // Frees only the stack, not the certificates on it, which still belong to whoever pushed them.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
template <typename T> using Owned = std::unique_ptr<T, CtxFree>;

const unsigned char *Bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

// The canonical name's components as X.509 entries, most specific first.
// Names are OMBCS inside the platform; certificates hold UTF-8.
STATUS BuildName(const std::string &canonicalOmbcs, X509_NAME **out) {
    const std::string canonical = folio::NativeText(canonicalOmbcs);
    Owned<X509_NAME> name(X509_NAME_new());
    if (!name)
        return ERR_MEMORY;
    size_t start = 0;
    // The comparison is <= so that an empty last component is still looked at: "CN=a/" has size 5,
    // the second pass starts at 5 with an empty part and is refused. "CN=a/O=b" has size 8, yields
    // two parts and ends with start at 9. An empty name fails on its first pass.
    while (start <= canonical.size()) {
        size_t end = canonical.find('/', start);
        if (end == std::string::npos)
            end = canonical.size();
        std::string part = canonical.substr(start, end - start);
        size_t eq = part.find('=');
        // Refuses a component without '=', with an empty key or with an empty value.
        if (eq == std::string::npos || eq == 0 || eq + 1 >= part.size())
            return ERR_CERT_NAME;
        std::string key = part.substr(0, eq);
        std::string value = part.substr(eq + 1);
        // Location -1 appends and set 0 starts a new relative name, so the entries keep the order
        // of the text. A key OpenSSL does not know fails here as well.
        if (!X509_NAME_add_entry_by_txt(name.get(), key.c_str(), MBSTRING_UTF8, Bytes(value),
                                        static_cast<int>(value.size()), -1, 0))
            return ERR_CERT_NAME;
        start = end + 1;
    }
    *out = name.release();
    return NOERROR;
}

// The inverse of BuildName: joins the entries as key=value with '/' in their stored order, then
// converts to the platform's text. A null name or a value that cannot be turned into UTF-8 gives
// an empty string, so callers must not take an empty result for a real name.
std::string NameText(X509_NAME *name) {
    std::string out;
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const char *key = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        unsigned char *utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (length < 0)
            return std::string();
        if (!out.empty())
            out += '/';
        out += key ? key : "?";
        out += '=';
        out.append(reinterpret_cast<char *>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    return folio::PlatformText(out);
}

// One pass of AES-256-GCM in either direction. The result is appended to *out; encryption writes
// the tag to tagOut, decryption checks the one in tagIn. After an early error *out can keep its
// grown size, so a caller that appends to existing data has to cut it back.
STATUS GcmRun(bool encrypt, const Secret &key, const unsigned char *nonce, const std::string &aad,
              const unsigned char *in, size_t size, const unsigned char *tagIn, std::string *out,
              unsigned char *tagOut) {
    // OpenSSL takes lengths as int, so a size above 0x7FFFFFFF would turn negative in the casts
    // below.
    if (key.size() != kBulkKeySize || size > 0x7FFFFFFF)
        return ERR_BAD_PARAMETER;
    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return ERR_MEMORY;
    int length = 0;
    const size_t start = out->size();
    out->resize(start + size);
    // With nothing to process there is no element at start to point to; the update call is skipped
    // for size 0 too, and only the tag is made or checked.
    unsigned char *o = size ? reinterpret_cast<unsigned char *>(&(*out)[start]) : nullptr;
    if ((encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)
                 : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)) != 1)
        return ERR_CRYPTO;
    // A null output buffer tells OpenSSL that these bytes are additional data: covered by the tag
    // but not part of the output. They must go in before the text.
    if (!aad.empty() &&
        (encrypt ? EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), (int)aad.size())
                 : EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), (int)aad.size())) != 1)
        return ERR_CRYPTO;
    if (size && (encrypt ? EVP_EncryptUpdate(ctx.get(), o, &length, in, (int)size)
                         : EVP_DecryptUpdate(ctx.get(), o, &length, in, (int)size)) != 1)
        return ERR_CRYPTO;
    // GCM has no final block to write, but the final calls still want a buffer.
    unsigned char scratch[16];
    if (encrypt) {
        if (EVP_EncryptFinal_ex(ctx.get(), scratch, &length) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tagOut) != 1)
            return ERR_CRYPTO;
        return NOERROR;
    }
    // The expected tag has to be set before EVP_DecryptFinal_ex, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                            const_cast<unsigned char *>(tagIn)) != 1)
        return ERR_CRYPTO;
    if (EVP_DecryptFinal_ex(ctx.get(), scratch, &length) != 1) {
        // By now the decrypted bytes are in *out although the tag did not match, so they are wiped
        // before anyone can use them. This clears the whole string, not just the part from start,
        // so decryption must be given an empty one.
        OPENSSL_cleanse(&(*out)[0], out->size());
        out->clear();
        return ERR_SEAL_CORRUPT;
    }
    return NOERROR;
}

} // namespace

Secret &Secret::operator=(const Secret &other) {
    if (this != &other) {
        // The old bytes are wiped first, because a plain string assignment could release or partly
        // overwrite the buffer and leave them in memory. The self check above keeps an object from
        // wiping its own source.
        Wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

void Secret::Wipe() {
    // Clearing a string only resets its length, so the bytes are overwritten first, with a call
    // the optimiser does not drop.
    if (!bytes_.empty())
        OPENSSL_cleanse(&bytes_[0], bytes_.size());
    bytes_.clear();
}

STATUS RandomBytes(size_t size, std::string *out) {
    out->assign(size, '\0');
    if (size && RAND_bytes(reinterpret_cast<unsigned char *>(&(*out)[0]), static_cast<int>(size)) != 1)
        return ERR_CRYPTO;
    return NOERROR;
}

// Returns the 32 raw digest bytes, not hexadecimal text.
std::string Sha256(const std::string &data) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), length);
}

STATUS GenerateRsaKey(Key *key) {
    EVP_PKEY *made = EVP_RSA_gen(2048);
    if (!made)
        return ERR_CRYPTO;
    key->reset(made);
    return NOERROR;
}

STATUS PublicKeyDer(EVP_PKEY *key, std::string *der) {
    unsigned char *buffer = nullptr;
    // Given a null buffer pointer, the i2d call allocates the memory itself, and it must be
    // released with OPENSSL_free. The encoding is the one LoadPublicKey reads.
    int length = i2d_PUBKEY(key, &buffer);
    if (length <= 0)
        return ERR_CRYPTO;
    der->assign(reinterpret_cast<char *>(buffer), static_cast<size_t>(length));
    OPENSSL_free(buffer);
    return NOERROR;
}

STATUS PrivateKeyDer(EVP_PKEY *key, Secret *der) {
    unsigned char *buffer = nullptr;
    int length = i2d_PrivateKey(key, &buffer);
    if (length <= 0)
        return ERR_CRYPTO;
    *der = Secret(buffer, static_cast<size_t>(length));
    // The buffer holds the private key in the open, so it is wiped as it is freed.
    OPENSSL_clear_free(buffer, static_cast<size_t>(length));
    return NOERROR;
}

STATUS LoadPublicKey(const std::string &der, Key *key) {
    const unsigned char *p = Bytes(der);
    EVP_PKEY *loaded = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (!loaded)
        return ERR_ID_CORRUPT;
    key->reset(loaded);
    return NOERROR;
}

STATUS LoadPrivateKey(const Secret &der, Key *key) {
    const unsigned char *p = der.data();
    // Detects the key type and encoding from the data, so the caller need not name them.
    EVP_PKEY *loaded = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    if (!loaded)
        return ERR_ID_CORRUPT;
    key->reset(loaded);
    return NOERROR;
}

bool SamePublicKey(EVP_PKEY *a, EVP_PKEY *b) {
    // Only the public parts are compared, so a private key equals the public key taken from its
    // certificate. The result can be negative for keys of different types, hence the test for
    // exactly 1.
    return a && b && EVP_PKEY_eq(a, b) == 1;
}

STATUS SignPss(EVP_PKEY *key, const std::string &data, std::string *signature) {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    // Belongs to the digest context and is freed with it, so it must not be freed here.
    EVP_PKEY_CTX *pctx = nullptr;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)
        return ERR_CRYPTO;
    size_t length = 0;
    // Without a buffer the call only reports the room needed, 256 bytes for a 2048-bit key; the
    // second call signs and sets the real length.
    if (EVP_DigestSign(ctx.get(), nullptr, &length, Bytes(data), data.size()) != 1)
        return ERR_CRYPTO;
    signature->assign(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&(*signature)[0]), &length, Bytes(data),
                       data.size()) != 1)
        return ERR_CRYPTO;
    signature->resize(length);
    return NOERROR;
}

// Padding, digest and salt length must match SignPss, or good signatures are refused. A setup
// error also returns false, so callers cannot tell it from a wrong signature.
bool VerifyPss(EVP_PKEY *key, const std::string &data, const std::string &signature) {
    Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(data), data.size()) == 1;
}

// OAEP limits how much fits: with SHA-256 and a 2048-bit key that is 256 - 2 * 32 - 2 = 190 bytes.
// It is therefore meant for short secrets such as keys, and a longer one ends in ERR_CRYPTO.
STATUS WrapOaep(EVP_PKEY *key, const Secret &secret, std::string *wrapped) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1)
        return ERR_CRYPTO;
    size_t length = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, secret.data(), secret.size()) != 1)
        return ERR_CRYPTO;
    wrapped->assign(length, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(&(*wrapped)[0]), &length, secret.data(),
                         secret.size()) != 1)
        return ERR_CRYPTO;
    wrapped->resize(length);
    return NOERROR;
}

STATUS UnwrapOaep(EVP_PKEY *key, const std::string &wrapped, Secret *secret) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1)
        return ERR_CRYPTO;
    size_t length = 0;
    // This first call only gives an upper bound for the secret's size; the second sets the true
    // length, to which the buffer is then cut.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, Bytes(wrapped), wrapped.size()) != 1)
        return ERR_SEAL_CORRUPT;
    Secret out(length);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, Bytes(wrapped), wrapped.size()) != 1)
        return ERR_SEAL_CORRUPT;
    out.bytes().resize(length);
    *secret = out;
    return NOERROR;
}

STATUS GcmSeal(const Secret &key, const std::string &aad, const void *plain, size_t size, std::string *out) {
    // Sealing into a separate string leaves *out untouched on failure and lets plain point into
    // *out.
    std::string sealed;
    STATUS status = GcmSealAppend(key, aad, plain, size, &sealed);
    if (status == NOERROR)
        *out = std::move(sealed);
    return status;
}

// Appends nonce, ciphertext and tag in that order, the layout GcmOpen expects. On failure *out is
// cut back to what it held before. The plain bytes must not lie inside *out, because growing the
// string can move them.
STATUS GcmSealAppend(const Secret &key, const std::string &aad, const void *plain, size_t size,
                     std::string *out) {
    const size_t start = out->size();
    // Reserving the full size up front means the string is not reallocated, and so not copied, at
    // each of the steps that follow.
    out->reserve(start + kGcmNonceSize + size + kGcmTagSize);
    out->resize(start + kGcmNonceSize);
    unsigned char *nonce = reinterpret_cast<unsigned char *>(&(*out)[start]);
    if (RAND_bytes(nonce, static_cast<int>(kGcmNonceSize)) != 1) {
        out->resize(start);
        return ERR_CRYPTO;
    }
    // GcmRun resizes *out, and a pointer into a string is not to be relied on across a resize, so
    // the nonce is passed from a copy.
    unsigned char nonceCopy[kGcmNonceSize];
    std::memcpy(nonceCopy, nonce, kGcmNonceSize);
    unsigned char tag[kGcmTagSize];
    STATUS status =
        GcmRun(true, key, nonceCopy, aad, static_cast<const unsigned char *>(plain), size, nullptr, out, tag);
    if (status != NOERROR) {
        out->resize(start);
        return status;
    }
    out->append(reinterpret_cast<char *>(tag), kGcmTagSize);
    return NOERROR;
}

// The caller picks the status for data that is too short or fails its tag, for example to report a
// wrong password rather than damage. Other errors pass through unchanged.
STATUS GcmOpen(const Secret &key, const std::string &aad, const std::string &sealed, Secret *plain,
               STATUS failure) {
    if (sealed.size() < kGcmNonceSize + kGcmTagSize)
        return failure;
    STATUS status = GcmOpenWithNonce(key, Bytes(sealed), aad, sealed.data() + kGcmNonceSize,
                                     sealed.size() - kGcmNonceSize, plain);
    return status == ERR_SEAL_CORRUPT ? failure : status;
}

// The nonce is not part of the output, so the caller must be able to supply the same one again for
// opening. It must not be used twice with the same key, since that breaks GCM's protection.
STATUS GcmSealWithNonce(const Secret &key, const unsigned char nonce[kGcmNonceSize], const std::string &aad,
                        const void *plain, size_t size, std::string *out) {
    unsigned char tag[kGcmTagSize];
    out->clear();
    STATUS status =
        GcmRun(true, key, nonce, aad, static_cast<const unsigned char *>(plain), size, nullptr, out, tag);
    if (status != NOERROR)
        return status;
    out->append(reinterpret_cast<char *>(tag), kGcmTagSize);
    return NOERROR;
}

STATUS GcmOpenWithNonce(const Secret &key, const unsigned char nonce[kGcmNonceSize], const std::string &aad,
                        const void *sealed, size_t size, Secret *plain) {
    if (size < kGcmTagSize)
        return ERR_SEAL_CORRUPT;
    const unsigned char *in = static_cast<const unsigned char *>(sealed);
    Secret out;
    // The tag is the tail of the sealed bytes, so the ciphertext is what comes before it; the size
    // check above keeps the subtraction from wrapping. The result reaches *plain only after the
    // tag has matched.
    STATUS status = GcmRun(false, key, nonce, aad, in, size - kGcmTagSize, in + size - kGcmTagSize,
                           &out.bytes(), nullptr);
    if (status != NOERROR)
        return status;
    *plain = out;
    return NOERROR;
}

// PBKDF2 with HMAC-SHA256. The same input, salt and iteration count give the same key, so the salt
// and count have to be kept to derive it again.
STATUS DeriveKey(const Secret &prepared, const std::string &salt, uint32_t iterations, Secret *key) {
    Secret out(kBulkKeySize);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(prepared.data()), static_cast<int>(prepared.size()),
                          Bytes(salt), static_cast<int>(salt.size()), static_cast<int>(iterations),
                          EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
        return ERR_CRYPTO;
    *key = out;
    return NOERROR;
}

// HKDF with SHA-256 and no salt. The purpose goes in as the info value, so one key yields
// unrelated keys for different purposes, and changing a purpose text changes its key. HKDF can
// give at most 255 * 32 = 8160 bytes; a larger size fails.
STATUS ExpandKey(const Secret &key, const std::string &purpose, size_t size, Secret *out) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    Secret made(size);
    size_t length = size;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), key.data(), static_cast<int>(key.size())) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), Bytes(purpose), static_cast<int>(purpose.size())) != 1 ||
        EVP_PKEY_derive(ctx.get(), made.data(), &length) != 1)
        return ERR_CRYPTO;
    *out = made;
    return NOERROR;
}

STATUS MakeCertificate(const std::string &subject, EVP_PKEY *subjectKey, const std::string &issuer,
                       EVP_PKEY *issuerKey, bool certifier, time_t notAfter, std::string *der) {
    Cert cert(X509_new());
    if (!cert)
        return ERR_MEMORY;
    X509_NAME *subjectName = nullptr, *issuerName = nullptr;
    STATUS status = BuildName(subject, &subjectName);
    if (status != NOERROR)
        return status;
    // BuildName hands over ownership. The certificate takes its own copy of the name, so this one
    // is still freed here.
    Owned<X509_NAME> ownSubject(subjectName);
    status = BuildName(issuer, &issuerName);
    if (status != NOERROR)
        return status;
    Owned<X509_NAME> ownIssuer(issuerName);
    std::string serial;
    if ((status = RandomBytes(16, &serial)) != NOERROR)
        return status;
    // Clearing the top bit keeps the encoded serial within 16 bytes: DER integers are signed, and
    // a leading bit of 1 would need an extra zero byte in front.
    serial[0] = static_cast<char>(serial[0] & 0x7F);
    BIGNUM *number = BN_bin2bn(Bytes(serial), static_cast<int>(serial.size()), nullptr);
    bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(number);
    time_t now = time(nullptr);
    // A certificate that expires before it is made starts a day earlier, so
    // that it is well formed and simply expired.
    time_t notBefore = notAfter <= now ? notAfter - 86400 : now - 300;
    // Version 2 is how X.509 encodes v3, which extensions require. The time calls use offset 0, so
    // they set exactly the given times.
    ok = ok && X509_set_version(cert.get(), 2) == 1 && X509_set_subject_name(cert.get(), subjectName) == 1 &&
         X509_set_issuer_name(cert.get(), issuerName) == 1 &&
         X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &notBefore) != nullptr &&
         X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, 0, &notAfter) != nullptr &&
         X509_set_pubkey(cert.get(), subjectKey) == 1;
    if (!ok)
        return ERR_CRYPTO;
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    // A certifier may sign other certificates; a person or server may sign data and have keys
    // sealed to it, but not certify. Both extensions are critical, so a verifier that does not
    // understand them must refuse the certificate.
    const char *constraints = certifier ? "critical,CA:TRUE" : "critical,CA:FALSE";
    const char *usage =
        certifier ? "critical,keyCertSign,digitalSignature" : "critical,digitalSignature,keyEncipherment";
    for (auto [nid, value] : {std::pair<int, const char *>{NID_basic_constraints, constraints},
                              std::pair<int, const char *>{NID_key_usage, usage}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (!ext)
            return ERR_CRYPTO;
        int added = X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
        if (added != 1)
            return ERR_CRYPTO;
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. The call returns the signature's size, not 1, on success.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return ERR_CRYPTO;
    unsigned char *buffer = nullptr;
    int length = i2d_X509(cert.get(), &buffer);
    if (length <= 0)
        return ERR_CRYPTO;
    der->assign(reinterpret_cast<char *>(buffer), static_cast<size_t>(length));
    OPENSSL_free(buffer);
    return NOERROR;
}

STATUS LoadCertificate(const std::string &der, Cert *cert) {
    const unsigned char *p = Bytes(der);
    X509 *loaded = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Parsing moves p past the certificate, so a p short of the end means extra bytes followed.
    // Several certificates in a row are therefore refused here and belong in LoadCertificates.
    if (!loaded || p != Bytes(der) + der.size()) {
        X509_free(loaded);
        return ERR_ID_CORRUPT;
    }
    cert->reset(loaded);
    return NOERROR;
}

STATUS LoadCertificates(const std::string &ders, std::vector<Cert> *certs) {
    const unsigned char *p = Bytes(ders);
    const unsigned char *end = p + ders.size();
    while (p < end) {
        // Each call moves p to the start of the next certificate, so the order of the input is
        // kept. If a later one is malformed, those already read stay in *certs although the call
        // fails.
        X509 *loaded = d2i_X509(nullptr, &p, static_cast<long>(end - p));
        if (!loaded)
            return ERR_ID_CORRUPT;
        certs->emplace_back(loaded);
    }
    return certs->empty() ? ERR_ID_CORRUPT : NOERROR;
}

std::string SubjectOf(X509 *cert) {
    return NameText(X509_get_subject_name(cert));
}

std::string IssuerOf(X509 *cert) {
    return NameText(X509_get_issuer_name(cert));
}

// Checks the signature alone; dates, names and the right to certify are left to VerifyChain.
bool SignedBy(X509 *cert, X509 *issuer) {
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    return key && X509_verify(cert, key) == 1;
}

STATUS VerifyChain(X509 *leaf, const std::vector<X509 *> &intermediates, const std::vector<X509 *> &trusted,
                   std::string *issuer) {
    Owned<X509_STORE> store(X509_STORE_new());
    Owned<STACK_OF(X509)> chain(sk_X509_new_null());
    // Declared last so that it is destroyed first, while the store and chain it refers to still
    // exist.
    Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!store || !chain || !ctx)
        return ERR_MEMORY;
    for (X509 *cert : trusted)
        if (X509_STORE_add_cert(store.get(), cert) != 1)
            return ERR_CRYPTO;
    // Intermediates only help to build a path; the path still has to end at a certificate from the
    // trusted list.
    for (X509 *cert : intermediates)
        if (!sk_X509_push(chain.get(), cert))
            return ERR_MEMORY;
    // A trusted certificate is an anchor even when it is not self-signed (a
    // certifier below the organisation's, or a cross-certificate).
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain.get()) != 1)
        return ERR_CRYPTO;
    if (X509_verify_cert(ctx.get()) != 1) {
        int error = X509_STORE_CTX_get_error(ctx.get());
        // Only expiry gets a status of its own. Other reasons, such as a start date still ahead or
        // a missing issuer, come back as ERR_CERT_UNTRUSTED.
        return error == X509_V_ERR_CERT_HAS_EXPIRED ? ERR_CERT_EXPIRED : ERR_CERT_UNTRUSTED;
    }
    // The issuer is optional and written only after the chain has been verified.
    if (issuer)
        *issuer = IssuerOf(leaf);
    return NOERROR;
}

} // namespace folio::security
