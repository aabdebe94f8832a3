// ID files (see idfile.h).
#include "security/idfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config.h"
#include "core/statustext.h"
#include "folio/names.h"
#include "folio/security.h"
#include "folio/status.h"
#include "security/tlv.h"

namespace folio::security {

namespace {

// The last byte is the format version. ReadIdFile compares all eight bytes, so a file with another
// version byte is ERR_ID_CORRUPT. The same bytes are the additional authenticated data of the
// sealed private part, so a part sealed under one magic does not open under another.
const char kMagic[8] = {'F', 'O', 'L', 'I', 'O', 'I', 'D', '\x01'};

// These numbers are stored in the files, so changing one makes existing files unreadable.
// ReadIdFile demands that public tags never fall in value, so WriteIdFile has to put its fields in
// numeric order. The numbers from 20 up are known only to UnlockIdFile; in the public part they
// are refused as corrupt.
enum Tag : uint8_t {
    kTagKind = 1,
    kTagName = 2,
    kTagFlags = 3,
    kTagVersion = 4,
    kTagPublicKey = 5,
    kTagCertificate = 6,
    kTagCross = 7,
    kTagSalt = 8,
    kTagIterations = 9,
    kTagPrivate = 10,
    kTagDigest = 15, // SHA-256 of everything before it; always last
    // Inside the private part.
    kTagPrivateKey = 20,
    kTagSecretKey = 21,
    kTagBound = 22, // SHA-256 of the fixed public fields
};

constexpr size_t kMaxIdFile = 1 << 20;

// The fixed public fields: what the private part is bound to.
std::string BoundPart(const IdFile &id) {
    // WriteIdFile starts the file with this same string, while SealIdFile and UnlockIdFile hash
    // it. Changing one of these fields after sealing therefore needs a new SealIdFile, or the next
    // unlock answers ERR_ID_CORRUPT. Certificates are left out, so they can be added or replaced
    // without the password.
    std::string out(kMagic, sizeof kMagic);
    PutField(&out, kTagKind, std::string(1, static_cast<char>(id.kind)));
    PutField(&out, kTagName, id.name);
    PutField(&out, kTagFlags, Word32(id.flags));
    PutField(&out, kTagVersion, Word32(id.version));
    PutField(&out, kTagPublicKey, id.publicKeyDer);
    return out;
}

// Hands back errno so that ReadIdFile can tell an absent file (ENOENT) from one that cannot be
// opened for another reason.
bool ReadFile(const std::string &path, std::string *bytes, int *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = errno;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

} // namespace

std::string ResolveIdPath(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return DataDirectory() + "/" + path;
}

Secret PreparePassword(const std::string &password) {
    // Must stay the same computation as in ReadPasswordFile, or an ID sealed with a typed password
    // would not open with the password file. The plain digest string is wiped because it is as
    // good as the password for opening the file.
    std::string digest = Sha256(password);
    Secret prepared(digest.data(), digest.size());
    OPENSSL_cleanse(&digest[0], digest.size());
    return prepared;
}

STATUS ReadIdFile(const std::string &path, IdFile *id) {
    std::string bytes;
    int error = 0;
    if (!ReadFile(path, &bytes, &error))
        return error == ENOENT ? FailWithDetail(ERR_ID_NOT_FOUND, path) : FailWithDetail(ERR_FILE_IO, path);
    if (bytes.size() > kMaxIdFile || bytes.size() < sizeof kMagic ||
        bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0)
        return FailWithDetail(ERR_ID_CORRUPT, path);
    Fields fields;
    // The digest covers everything before the last field, whose header is 5 bytes (tag and length)
    // and whose value is a 32-byte SHA-256. In a 1000-byte file the hash is thus taken over the
    // first 963 bytes.
    if (!SplitFields(bytes, sizeof kMagic, &fields) || fields.empty() || fields.back().first != kTagDigest ||
        fields.back().second != Sha256(bytes.substr(0, bytes.size() - 5 - fields.back().second.size())))
        return FailWithDetail(ERR_ID_CORRUPT, path);
    // The digest has done its work; left in the list it would reach the default case below and be
    // refused.
    fields.pop_back();
    // Filled separately and moved to the caller only at the end, so a failed read leaves *id as it
    // was.
    IdFile made;
    // Fields come in tag order; the fixed ones exactly once.
    uint8_t last = 0;
    // One bit for each fixed field: kind 1, name 2, flags 4, version 8, public key 16. All five
    // give 31; a file without its version gives 23 and is refused.
    int seen = 0;
    for (auto &[tag, value] : fields) {
        bool repeatable = tag == kTagCertificate || tag == kTagCross;
        // Tags 6, 6, 7 pass, since certificates may repeat; 6, 7, 6 fails because the tag falls,
        // and 2, 2 fails because a name may not repeat. Starting from 0 also refuses a tag of 0.
        if (tag < last || (tag == last && !repeatable))
            return FailWithDetail(ERR_ID_CORRUPT, path);
        last = tag;
        switch (tag) {
        case kTagKind:
            if (value.size() != 1 || value[0] < kIdUser || value[0] > kIdCertifier)
                return FailWithDetail(ERR_ID_CORRUPT, path);
            made.kind = static_cast<uint8_t>(value[0]);
            seen |= 1;
            break;
        case kTagName:
            // The length stays below MAXUSERNAME to leave room for a terminator in name buffers of
            // that size, and an embedded NUL would cut the name short wherever it is used as a C
            // string.
            if (value.empty() || value.size() >= MAXUSERNAME || value.find('\0') != std::string::npos)
                return FailWithDetail(ERR_ID_CORRUPT, path);
            made.name = value;
            seen |= 2;
            break;
        case kTagFlags:
            if (value.size() != 4)
                return FailWithDetail(ERR_ID_CORRUPT, path);
            made.flags = ReadWord32(value);
            seen |= 4;
            break;
        case kTagVersion:
            if (value.size() != 4)
                return FailWithDetail(ERR_ID_CORRUPT, path);
            made.version = static_cast<uint16_t>(ReadWord32(value));
            seen |= 8;
            break;
        case kTagPublicKey:
            made.publicKeyDer = value;
            seen |= 16;
            break;
        case kTagCertificate:
            made.chain.push_back(value);
            break;
        case kTagCross:
            made.cross.push_back(value);
            break;
        case kTagSalt:
            made.salt = value;
            break;
        case kTagIterations:
            if (value.size() != 4)
                return FailWithDetail(ERR_ID_CORRUPT, path);
            made.iterations = ReadWord32(value);
            break;
        case kTagPrivate:
            made.sealedPrivate = value;
            break;
        default:
            return FailWithDetail(ERR_ID_CORRUPT, path);
        }
    }
    // An absent field and an empty one count alike as a safe copy, matching IdFile::Safe().
    bool privatePart = !made.sealedPrivate.empty();
    // A private part needs a salt of at least 16 bytes and between 10000 and
    // kMaxPasswordIterations iterations, bounds that SealIdFile's 16 bytes and 310000 meet. A safe
    // copy may carry neither salt nor iterations.
    if (seen != 31 || made.chain.empty() ||
        (privatePart &&
         (made.salt.size() < 16 || made.iterations < 10000 || made.iterations > kMaxPasswordIterations)) ||
        (!privatePart && (!made.salt.empty() || made.iterations)))
        return FailWithDetail(ERR_ID_CORRUPT, path);
    // The certificates must at least parse and the own one name this ID.
    std::vector<Cert> chain, cross;
    if (LoadChain(made, &chain, &cross) != NOERROR || SubjectOf(chain[0].get()) != made.name)
        return FailWithDetail(ERR_ID_CORRUPT, path);
    *id = std::move(made);
    return NOERROR;
}

// Appends to the caller's vectors in file order, so chain[0] is the ID's own certificate. A
// failure can leave some certificates already appended. NOERROR guarantees a non-empty chain,
// which callers rely on when they use chain[0].
STATUS LoadChain(const IdFile &id, std::vector<Cert> *chain, std::vector<Cert> *cross) {
    for (const std::string &der : id.chain) {
        Cert cert;
        STATUS status = LoadCertificate(der, &cert);
        if (status != NOERROR)
            return status;
        chain->push_back(std::move(cert));
    }
    for (const std::string &der : id.cross) {
        Cert cert;
        STATUS status = LoadCertificate(der, &cert);
        if (status != NOERROR)
            return status;
        cross->push_back(std::move(cert));
    }
    return chain->empty() ? ERR_ID_CORRUPT : NOERROR;
}

STATUS UnlockIdFile(IdFile *id, const Secret &prepared) {
    // A safe copy has nothing to open, so no password can be right for it.
    if (id->Safe())
        return ERR_ID_WRONG_PASSWORD;
    Secret key, plain;
    STATUS status = DeriveKey(prepared, id->salt, id->iterations, &key);
    if (status != NOERROR)
        return status;
    // The tag check fails for a wrong key, so a mismatch here is reported as a wrong password.
    // Anything wrong after this point is reported as ERR_ID_CORRUPT.
    status =
        GcmOpen(key, std::string(kMagic, sizeof kMagic), id->sealedPrivate, &plain, ERR_ID_WRONG_PASSWORD);
    if (status != NOERROR)
        return status;
    Fields fields;
    bool split = SplitFields(plain.bytes(), 0, &fields);
    Key privateKey;
    std::map<std::string, Secret> secrets;
    // Stays false when the field is missing, so a private part without its binding is refused as
    // well.
    bool bound = false;
    status = split ? NOERROR : ERR_ID_CORRUPT;
    for (auto &[tag, value] : fields) {
        if (status != NOERROR)
            break;
        if (tag == kTagBound) {
            bound = value == Sha256(BoundPart(*id));
        } else if (tag == kTagPrivateKey && !privateKey) {
            // A second private key field does not match this branch and ends in the last one as
            // corrupt.
            status = LoadPrivateKey(Secret(value.data(), value.size()), &privateKey);
        } else if (tag == kTagSecretKey && value.size() > 2 + kBulkKeySize) {
            // Layout is a two-byte little-endian name length, the name and a 32-byte key. For the
            // name "Sales" the value is 5, 0, the five letters and the key, 39 bytes in all. The
            // size test above demands at least 35, so the name cannot be empty.
            size_t nameLength =
                static_cast<unsigned char>(value[0]) | (static_cast<unsigned char>(value[1]) << 8);
            if (2 + nameLength + kBulkKeySize != value.size())
                status = ERR_ID_CORRUPT;
            else
                secrets[value.substr(2, nameLength)] = Secret(value.data() + 2 + nameLength, kBulkKeySize);
        } else {
            status = ERR_ID_CORRUPT;
        }
    }
    // The split fields are ordinary strings holding copies of the private key and secret keys, so
    // they are wiped before any of the returns below.
    for (auto &field : fields)
        OPENSSL_cleanse(&field.second[0], field.second.size());
    // The private part opened, but the public fields it belongs to changed.
    if (status != NOERROR || !privateKey || !bound)
        return ERR_ID_CORRUPT;
    // The whole file must hold together.
    Key publicKey;
    std::vector<Cert> chain, cross;
    if (LoadPublicKey(id->publicKeyDer, &publicKey) != NOERROR ||
        !SamePublicKey(privateKey.get(), publicKey.get()) || LoadChain(*id, &chain, &cross) != NOERROR ||
        SubjectOf(chain[0].get()) != id->name ||
        !SamePublicKey(X509_get0_pubkey(chain[0].get()), publicKey.get()))
        return ERR_ID_CORRUPT;
    for (size_t i = 0; i < chain.size(); ++i) {
        // The last certificate is checked against itself, so the chain must end in a self-signed
        // one. With user, unit and organisation, the user is checked by the unit, the unit by the
        // organisation and the organisation by its own key. Dates play no part, so an ID with an
        // expired certificate still unlocks.
        X509 *issuer = i + 1 < chain.size() ? chain[i + 1].get() : chain[i].get();
        if (!SignedBy(chain[i].get(), issuer))
            return ERR_ID_CORRUPT;
    }
    for (const Cert &cert : cross)
        if (SubjectOf(cert.get()) != id->name ||
            !SamePublicKey(X509_get0_pubkey(cert.get()), publicKey.get()))
            return ERR_ID_CORRUPT;
    // Nothing in *id changes before this point, so a failed unlock leaves it locked with its
    // earlier contents.
    id->privateKey = std::move(privateKey);
    id->publicKey = std::move(publicKey);
    id->parsedChain = std::move(chain);
    id->parsedCross = std::move(cross);
    id->secretKeys = std::move(secrets);
    id->unlocked = true;
    return NOERROR;
}

// The kind, name, flags, version and public key must be final before this call, because their hash
// goes into the private part. It changes only the IdFile in memory; WriteIdFile puts the result on
// disk.
STATUS SealIdFile(IdFile *id, const Secret &prepared) {
    if (!id->privateKey)
        return ERR_BAD_PARAMETER;
    Secret keyDer;
    STATUS status = PrivateKeyDer(id->privateKey.get(), &keyDer);
    if (status != NOERROR)
        return status;
    Secret plain;
    PutField(&plain.bytes(), kTagPrivateKey, keyDer.bytes());
    PutField(&plain.bytes(), kTagBound, Sha256(BoundPart(*id)));
    for (const auto &[name, secret] : id->secretKeys) {
        std::string field;
        // UnlockIdFile reads this length back and expects exactly kBulkKeySize bytes after the
        // name; a secret key of another size would make the whole ID open as corrupt.
        field.push_back(static_cast<char>(name.size() & 0xFF));
        field.push_back(static_cast<char>((name.size() >> 8) & 0xFF));
        field += name;
        field += secret.bytes();
        PutField(&plain.bytes(), kTagSecretKey, field);
        OPENSSL_cleanse(&field[0], field.size());
    }
    if ((status = RandomBytes(16, &id->salt)) != NOERROR)
        return status;
    id->iterations = kPasswordIterations;
    Secret key;
    if ((status = DeriveKey(prepared, id->salt, id->iterations, &key)) != NOERROR)
        return status;
    return GcmSeal(key, std::string(kMagic, sizeof kMagic), plain.data(), plain.size(), &id->sealedPrivate);
}

STATUS WriteIdFile(const std::string &path, const IdFile &id, bool create) {
    std::string bytes = BoundPart(id);
    for (const std::string &der : id.chain)
        PutField(&bytes, kTagCertificate, der);
    for (const std::string &der : id.cross)
        PutField(&bytes, kTagCross, der);
    if (!id.Safe()) {
        PutField(&bytes, kTagSalt, id.salt);
        PutField(&bytes, kTagIterations, Word32(id.iterations));
        PutField(&bytes, kTagPrivate, id.sealedPrivate);
    }
    PutField(&bytes, kTagDigest, Sha256(bytes));
    std::string nonce;
    STATUS status = RandomBytes(6, &nonce);
    if (status != NOERROR)
        return status;
    // The temporary file lies beside the target, since link and rename work only within one file
    // system. Six random bytes give six hexadecimal digits, and O_EXCL refuses a name already
    // taken.
    std::string temporary = path + ".tmp";
    for (char c : nonce)
        temporary += "0123456789abcdef"[static_cast<unsigned char>(c) & 0x0F];
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return FailWithDetail(ERR_FILE_IO, temporary);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            written += static_cast<size_t>(n);
    }
    // The data is forced to disk before the file gets its real name, so the name does not come to
    // stand for contents still unwritten.
    bool ok = written == bytes.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && create) {
        // link() refuses an existing target, so two registrations never
        // overwrite one another.
        if (link(temporary.c_str(), path.c_str()) != 0) {
            int error = errno;
            unlink(temporary.c_str());
            return error == EEXIST ? FailWithDetail(ERR_ID_EXISTS, path) : FailWithDetail(ERR_FILE_IO, path);
        }
        unlink(temporary.c_str());
        return NOERROR;
    }
    // Also reached when writing failed with create set; the temporary file is then removed and the
    // target stays untouched. Otherwise rename replaces an existing file in one step, so a reader
    // sees the old file or the new one.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return FailWithDetail(ERR_FILE_IO, path);
    }
    return NOERROR;
}

namespace {

struct CachedIdentity {
    uint64_t configVersion = 0; // the configuration the paths were read from
    std::string path, passwordPath;
    struct stat idStat {
    }, passwordStat{};
    std::shared_ptr<const IdFile> id;
};
std::mutex gIdentityMutex;
// Never destroyed: its keys must not be freed after the cryptographic
// library has cleaned up at exit.
CachedIdentity &gIdentity = *new CachedIdentity;

// A file replaced by WriteIdFile normally differs in its inode, one edited in place in size or
// modification time. Owner and permissions are not compared, because changing them leaves all of
// these values alone.
bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The password of the password file: the file's first line. The file must
// be a regular file of the process's user that no one else may read or
// write.
STATUS ReadPasswordFile(const std::string &path, struct stat *info, Secret *prepared) {
    // O_NOFOLLOW refuses a path whose last component is a symbolic link. The checks below use
    // fstat on the open descriptor, so they concern the very file that is read, even if the path
    // is replaced meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return FailWithDetail(ERR_PASSWORD_FILE, path);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FailWithDetail(ERR_PASSWORD_FILE, path);
    }
    // Any permission bit for group or others is refused: 0600 passes, 0640 does not.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return FailWithDetail(ERR_PASSWORD_FILE_UNSAFE, path);
    }
    Secret text(4096);
    ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    if (n < 0)
        return FailWithDetail(ERR_PASSWORD_FILE, path);
    size_t length = static_cast<size_t>(n);
    const char *p = reinterpret_cast<const char *>(text.data());
    size_t end = 0;
    // Stopping at either character lets a file with CR LF line ends give the same password as one
    // with LF. A file without a line end is taken whole, up to the 4096 bytes read.
    while (end < length && p[end] != '\n' && p[end] != '\r')
        ++end;
    Secret line(p, end);
    std::string digest = Sha256(line.bytes());
    *prepared = Secret(digest.data(), digest.size());
    OPENSSL_cleanse(&digest[0], digest.size());
    *info = st;
    return NOERROR;
}

} // namespace

std::string IdentityName(const std::string &keyFile) {
    static std::mutex mutex;
    static std::string cachedPath, cachedName;
    static struct stat cachedStat {};
    std::string path = ResolveIdPath(keyFile);
    struct stat st {};
    // Taken before the file is read: if it is replaced in between, the stored values are the older
    // ones and the next call reads it again.
    if (stat(path.c_str(), &st) != 0)
        return std::string();
    std::lock_guard<std::mutex> lock(mutex);
    // The resolved path contains at least a slash, so the empty path the cache starts with never
    // matches. Failed reads are not stored and leave the earlier entry in place.
    if (path == cachedPath && SameFile(st, cachedStat))
        return cachedName;
    IdFile id;
    if (ReadIdFile(path, &id) != NOERROR)
        return std::string();
    cachedPath = path;
    cachedStat = st;
    cachedName = id.name;
    return cachedName;
}

// The paths of the ID file and its password file the configuration names.
STATUS IdentityPaths(std::string *path, std::string *passwordPath) {
    std::string keyFile, passwordFile;
    if (!ConfigGet("KeyFileName", &keyFile) || keyFile.empty())
        return ERR_NO_KEY_FILE;
    if (!ConfigGet("KeyFilePasswordFile", &passwordFile) || passwordFile.empty())
        return FailWithDetail(ERR_PASSWORD_FILE, "KeyFilePasswordFile is not set");
    *path = ResolveIdPath(keyFile);
    *passwordPath = ResolveIdPath(passwordFile);
    return NOERROR;
}

STATUS CurrentIdentity(std::shared_ptr<const IdFile> *id) {
    // Read before the settings themselves. If the configuration changes during this call, the
    // older version is stored and the next call reads the paths again.
    const uint64_t configVersion = ConfigVersion();
    if (configVersion == 0)
        return ERR_NOT_STARTED;
    // Held through the key derivation too, so threads arriving together wait for one unlock and
    // then find its result instead of each running the slow PBKDF2.
    std::lock_guard<std::mutex> lock(gIdentityMutex);
    // The paths are read from the configuration again only once it has
    // changed; the files themselves are looked at on every call.
    std::string path, passwordPath;
    if (gIdentity.id && gIdentity.configVersion == configVersion) {
        path = gIdentity.path;
        passwordPath = gIdentity.passwordPath;
    } else {
        STATUS status = IdentityPaths(&path, &passwordPath);
        if (status != NOERROR)
            return status;
    }
    struct stat idStat {
    }, passwordStat{};
    if (stat(path.c_str(), &idStat) != 0)
        return FailWithDetail(ERR_ID_NOT_FOUND, path);
    // The permission bits are tested here as well, since a chmod escapes SameFile. A password file
    // opened up to others thus leads to the full read below, which refuses it.
    if (gIdentity.id && gIdentity.path == path && gIdentity.passwordPath == passwordPath &&
        SameFile(gIdentity.idStat, idStat) && stat(passwordPath.c_str(), &passwordStat) == 0 &&
        SameFile(gIdentity.passwordStat, passwordStat) && (passwordStat.st_mode & 077) == 0) {
        // The configuration may have changed without touching these two paths; noting its new
        // version spares later calls from reading them again.
        gIdentity.configVersion = configVersion;
        *id = gIdentity.id;
        return NOERROR;
    }
    // Dropped before the reload, so a failure below leaves no outdated identity to be handed out.
    // Callers still holding the earlier one keep it alive through their shared pointer.
    gIdentity = CachedIdentity();
    Secret prepared;
    STATUS status = ReadPasswordFile(passwordPath, &passwordStat, &prepared);
    if (status != NOERROR)
        return status;
    auto made = std::make_shared<IdFile>();
    if ((status = ReadIdFile(path, made.get())) != NOERROR ||
        (status = UnlockIdFile(made.get(), prepared)) != NOERROR)
        return status;
    gIdentity.configVersion = configVersion;
    gIdentity.path = path;
    gIdentity.passwordPath = passwordPath;
    // This stat was made before the file was read, so a replacement in between shows as a
    // difference on the next call.
    gIdentity.idStat = idStat;
    gIdentity.passwordStat = passwordStat;
    gIdentity.id = made;
    *id = made;
    return NOERROR;
}

} // namespace folio::security
