// ID files: reading, unlocking, sealing and writing them, and the process's
// own identity (KeyFileName, KeyFilePasswordFile).
//
// Layout (the stand-in's own): the magic "FOLIOID" and a version byte, then
// fields as tag (1 byte), length (4 bytes, little-endian), bytes. The public
// part is kind, name, flags, version, public key (SubjectPublicKeyInfo DER),
// the certificate chain (own certificate first, up to the organisation's
// certifier) and cross-certificates. The private part (PKCS#8 private key,
// named secret keys, and a SHA-256 of the fixed public fields) is sealed
// with AES-256-GCM under a PBKDF2 key of the password with the file's salt,
// so a changed name, kind or key makes the file fail to open as corrupt, and
// a wrong password fails the tag. A last field holds a SHA-256 of all before
// it, so a damaged or cut file is told apart from a wrong password. A safe
// copy has no private part.
#ifndef FOLIO_SECURITY_IDFILE_H
#define FOLIO_SECURITY_IDFILE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folio/global.h"
#include "security/crypto.h"

namespace folio::security {

enum IdKind : uint8_t { kIdUser = 1, kIdServer = 2, kIdCertifier = 3 };

// IdFile::flags
constexpr uint32_t kIdHierarchical = 0x01;
constexpr uint32_t kIdNorthAmerican = 0x02;
constexpr uint32_t kIdClientType0 = 0x04;
constexpr uint32_t kIdClientType2 = 0x08;

constexpr uint32_t kPasswordIterations = 310000;
// The most iterations a file read may ask for (16 times what is written):
// the count is stored in the file, so an edited one must not make each
// opening take minutes or hours; a file beyond is ERR_ID_CORRUPT before any
// key is derived.
constexpr uint32_t kMaxPasswordIterations = 5000000;

struct IdFile {
    uint8_t kind = kIdUser;
    std::string name; // canonical
    uint32_t flags = 0;
    uint16_t version = 1;
    std::string publicKeyDer;
    std::vector<std::string> chain; // DER, own certificate first
    std::vector<std::string> cross; // DER, certificates from other certifiers
    std::string salt;
    uint32_t iterations = 0;
    std::string sealedPrivate; // empty in a safe copy

    // Filled by Unlock (or by registration before Seal), with the public
    // key and certificates parsed once for every later use.
    bool unlocked = false;
    Key privateKey;
    Key publicKey;
    std::vector<Cert> parsedChain, parsedCross;
    std::map<std::string, Secret> secretKeys;

    bool Safe() const { return sealedPrivate.empty(); }
};

// The ID path a caller gives, resolved against the data directory.
std::string ResolveIdPath(const std::string &path);
// The prepared form (SHA-256) of a password text.
Secret PreparePassword(const std::string &password);

// The public part. ERR_ID_NOT_FOUND, ERR_ID_CORRUPT (also for a truncated
// file or a field out of place).
STATUS ReadIdFile(const std::string &path, IdFile *id);
// Opens the private part and checks the file as a whole: the private key
// matches the public key, the own certificate carries the name and key, and
// every certificate of the chain is signed by the next. ERR_ID_WRONG_PASSWORD
// when the password does not open it, ERR_ID_CORRUPT when it opens but does
// not hold together.
STATUS UnlockIdFile(IdFile *id, const Secret &prepared);
// Seals the private part under the password (new salt).
STATUS SealIdFile(IdFile *id, const Secret &prepared);
// Writes the file atomically with mode 0600; with create, ERR_ID_EXISTS
// when a file is already there.
STATUS WriteIdFile(const std::string &path, const IdFile &id, bool create);

// The process's own unlocked identity: the ID file of KeyFileName with the
// password of KeyFilePasswordFile. Kept while the files are unchanged.
STATUS CurrentIdentity(std::shared_ptr<const IdFile> *id);

// The canonical name the ID file (KeyFileName's value) carries, read without
// a password; empty when the file cannot be read. Kept while the file is
// unchanged.
std::string IdentityName(const std::string &keyFile);

// The certificates of an ID, parsed.
STATUS LoadChain(const IdFile &id, std::vector<Cert> *chain, std::vector<Cert> *cross);

} // namespace folio::security

#endif
