// Certifier contexts, registration, cross-certification and recertification,
// and the facts of ID files (see folio/security.h).
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "core/config.h"
#include "core/statustext.h"
#include "folio/names.h"
#include "folio/security.h"
#include "folio/status.h"
#include "security/addrbook.h"
#include "security/context.h"
#include "security/crypto.h"
#include "security/idfile.h"
#include "security/timeconv.h"
#include "storage/api.h"

namespace folio::security {

namespace {

// Validity periods are in seconds and count every year as 365 days, so a root gets 10 * 365 *
// 86400 = 315360000 seconds, with leap days ignored.
constexpr time_t kRootValidity = 10 * 365 * 86400L;
constexpr time_t kDefaultValidity = 365 * 86400L;

// A certifier opened by SECKFMGetCertifierCtx and found again through its handle. The ID stays
// unlocked here because its private key signs each certificate issued through the context.
struct Context {
    IdFile certifier; // unlocked
    // End of validity, in Unix seconds, for new identities and cross-certificates made with this
    // context. Recertification takes its own date instead.
    time_t expiration = 0;
};

// Guards gContexts and gNextContext. It is held only for the lookup, insertion or removal itself,
// not while keys are generated or files written.
std::mutex gContextMutex;
// Never destroyed: contexts left open at exit must not free their keys after
// the cryptographic library has cleaned up.
std::map<DHANDLE, std::shared_ptr<Context>> &gContexts = *new std::map<DHANDLE, std::shared_ptr<Context>>;
// Handles count upwards and a freed number is not given out again until the counter wraps, so a
// stale handle is reported as ERR_BAD_CONTEXT rather than reaching a newer context.
DHANDLE gNextContext = 0x5EC00001;

// Runs the body of an exported function and turns exceptions into status codes, since none may
// cross the C interface. Failed allocation becomes ERR_MEMORY and anything else thrown becomes
// ERR_CRYPTO. The status detail is cleared first, so that text left by an earlier call is not
// taken for this one's.
template <typename Fn> STATUS Guard(Fn fn) {
    ClearStatusDetail();
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_CRYPTO;
    }
}

// Hands out a shared reference taken under the lock, so the Context object stays allocated for the
// caller even if its handle is removed from the map meanwhile.
STATUS FindContext(DHANDLE handle, std::shared_ptr<Context> *context) {
    std::lock_guard<std::mutex> lock(gContextMutex);
    auto found = gContexts.find(handle);
    if (found == gContexts.end())
        return ERR_BAD_CONTEXT;
    *context = found->second;
    return NOERROR;
}

// Maps a null C string to an empty string, because constructing std::string from a null pointer is
// undefined.
std::string Text(const char *text) {
    return text ? std::string(text) : std::string();
}

// A component of a name: no separators, no keys, not empty.
bool GoodComponent(const std::string &part) {
    // The empty test has to come first, since front() and back() are undefined on an empty string.
    // A part may have at most 127 bytes; "West Sales" passes, while "West/Sales", "OU=West" and "
    // West" do not.
    return !part.empty() && part.size() < 128 && part.find_first_of("/=\n\r") == std::string::npos &&
           part.front() != ' ' && part.back() != ' ';
}

// The registration server must be this machine.
STATUS CheckServer(const char *server) {
    // An empty or null server name skips the check. Otherwise the address book's path on that
    // server is resolved and only the status is used; the resolved path is dropped.
    std::string name = Text(server);
    if (name.empty())
        return NOERROR;
    storage::ResolvedPath resolved;
    std::string probe = name + "!!" + kAddressBook;
    return storage::ResolvePath(probe.c_str(), &resolved);
}

// Lengths are counted in bytes, and a null password counts as empty, so it passes only when
// minLength is 0. A minimum above 31 is refused as a bad parameter: "abc" with 8 is too short, but
// with 32 the parameter itself is wrong.
STATUS CheckPassword(const char *password, WORD minLength) {
    if (minLength > 31)
        return ERR_BAD_PARAMETER;
    return Text(password).size() < minLength ? ERR_PASSWORD_TOO_SHORT : NOERROR;
}

// A new identity certified by the context (or by itself, for a root).
STATUS NewIdentity(const Context *issuer, uint8_t kind, const std::string &name, uint32_t flags,
                   time_t notAfter, const char *password, IdFile *id) {
    Key key;
    STATUS status = GenerateRsaKey(&key);
    if (status != NOERROR)
        return status;
    // These fields go in before sealing, which is the last step and works on the completed ID.
    id->kind = kind;
    id->name = name;
    id->flags = flags;
    id->version = 1;
    if ((status = PublicKeyDer(key.get(), &id->publicKeyDer)) != NOERROR)
        return status;
    std::string cert;
    bool certifier = kind == kIdCertifier;
    // With an issuer, the certificate names the issuer and is signed with its private key. Without
    // one, subject and issuer are the same name and the new key signs itself, always as a
    // certifier.
    if (issuer)
        status = MakeCertificate(name, key.get(), issuer->certifier.name, issuer->certifier.privateKey.get(),
                                 certifier, notAfter, &cert);
    else
        status = MakeCertificate(name, key.get(), name, key.get(), true, notAfter, &cert);
    if (status != NOERROR)
        return status;
    // The chain runs from the ID's own certificate up to the root. A root has one entry, a unit
    // below it two, and a user registered by that unit three: user, unit, root. IssuedBy and
    // REGReCertifyID rely on the own certificate being at index 0.
    id->chain.assign(1, cert);
    if (issuer)
        id->chain.insert(id->chain.end(), issuer->certifier.chain.begin(), issuer->certifier.chain.end());
    // The key moves only now because the certificate calls above still use it through key.get().
    // Sealing must follow the move, or the ID would be sealed without its private key.
    id->privateKey = std::move(key);
    Secret prepared = PreparePassword(Text(password));
    return SealIdFile(id, prepared);
}

// Every new ID is marked hierarchical and North American. If both client type flags are given,
// type 2 wins and type 0 is ignored.
uint32_t IdFlags(WORD flags) {
    uint32_t out = kIdHierarchical | kIdNorthAmerican;
    if (flags & REG_FLAG_CLIENT_TYPE_2)
        out |= kIdClientType2;
    else if (flags & REG_FLAG_CLIENT_TYPE_0)
        out |= kIdClientType0;
    return out;
}

// Writes the new ID and its address-book document; no ID is left behind
// when the document cannot be written.
STATUS Register(const char *server, const char *idPath, const IdFile &id, const AddressEntry *entry) {
    // The file is written before the address-book document, and is removed again if the document
    // fails. With a null entry, as for certifiers, writing the file is the whole job. New files
    // pass true to WriteIdFile, whereas functions that rewrite an existing ID pass false.
    std::string path = ResolveIdPath(Text(idPath));
    STATUS status = WriteIdFile(path, id, true);
    if (status != NOERROR || !entry)
        return status;
    status = AddAddressEntry(Text(server), *entry);
    if (status != NOERROR)
        unlink(path.c_str());
    return status;
}

// Common path for registering both people and servers; kind tells them apart. The parameter checks
// come before NewIdentity, so bad input is refused before a key is generated or a file written.
// The entry is taken by value because the full name and certificates are filled in here.
STATUS RegisterPerson(DHANDLE context, uint8_t kind, const char *server, const char *orgUnit,
                      const std::string &commonName, const char *password, const char *idPath, WORD flags,
                      WORD minLength, AddressEntry entry) {
    std::shared_ptr<Context> ctx;
    STATUS status = FindContext(context, &ctx);
    if (status != NOERROR)
        return status;
    if (!idPath || !*idPath)
        return FailWithDetail(ERR_BAD_PARAMETER, "an ID file path is required");
    if ((status = CheckPassword(password, minLength)) != NOERROR || (status = CheckServer(server)) != NOERROR)
        return status;
    // The name is built from the leaf outwards and ends with the certifier's whole name: common
    // name "Ann Lee", unit "Sales" and certifier "O=Acme" give "CN=Ann Lee/OU=Sales/O=Acme". A
    // null or empty unit adds no component.
    std::string name = "CN=" + commonName;
    if (orgUnit && *orgUnit) {
        if (!GoodComponent(orgUnit))
            return ERR_CERT_NAME;
        name += "/OU=" + std::string(orgUnit);
    }
    name += "/" + ctx->certifier.name;
    // The common name is checked only after it has been joined in, but before the name is used for
    // anything. The length test covers the full name and leaves room for a terminating zero within
    // MAXUSERNAME.
    if (!GoodComponent(commonName) || name.size() >= MAXUSERNAME)
        return ERR_CERT_NAME;
    IdFile id;
    if ((status = NewIdentity(ctx.get(), kind, name, IdFlags(flags), ctx->expiration, password, &id)) !=
        NOERROR)
        return status;
    entry.fullName = name;
    // The certificates are joined without separators, own certificate first. DER encodes its own
    // length, so a reader can still tell where each one ends.
    for (const std::string &der : id.chain)
        entry.certificates += der;
    return Register(server, idPath, id, &entry);
}

// The ID at the path, and which of its certificates the context issued:
// index into chain (0) or cross (1 + i); -1 for none.
int IssuedBy(const IdFile &id, const Context &ctx) {
    // The result is found by trying the ID's own certificate first and then the cross-certificates
    // in order. If the second cross-certificate matches, the result is 2 and callers replace
    // cross[1].
    std::vector<Cert> chain, cross;
    if (LoadChain(id, &chain, &cross) != NOERROR)
        return -1;
    Cert issuer;
    if (LoadCertificate(ctx.certifier.chain[0], &issuer) != NOERROR)
        return -1;
    // Both tests are needed. The name alone would also match a different certifier that happens to
    // have the same name, so the signature must verify against this certifier's own certificate as
    // well.
    if (IssuerOf(chain[0].get()) == ctx.certifier.name && SignedBy(chain[0].get(), issuer.get()))
        return 0;
    for (size_t i = 0; i < cross.size(); ++i)
        if (IssuerOf(cross[i].get()) == ctx.certifier.name && SignedBy(cross[i].get(), issuer.get()))
            return static_cast<int>(i + 1);
    // No match gives -2, while certificates that cannot be loaded give -1. The callers compare the
    // result only with zero, so both mean that there is nothing to replace.
    return -2;
}

// Certifies the public key already stored in the ID, under its existing name. The ID's private key
// is not needed, so its password isn't either. The certificate is only returned in der; the caller
// decides whether it belongs in the chain or among the cross-certificates.
STATUS Reissue(const Context &ctx, IdFile *id, time_t notAfter, std::string *der) {
    Key key;
    STATUS status = LoadPublicKey(id->publicKeyDer, &key);
    if (status != NOERROR)
        return status;
    return MakeCertificate(id->name, key.get(), ctx.certifier.name, ctx.certifier.privateKey.get(),
                           id->kind == kIdCertifier, notAfter, der);
}

// The context and the ID file a certification works on.
STATUS OpenForCertifying(DHANDLE context, const char *server, const char *idPath,
                         std::shared_ptr<Context> *ctx, std::string *path, IdFile *id) {
    // The handle and the server are checked before the file is read. The ID is left locked, and
    // the resolved path is returned so that the caller writes back to the same file it read.
    STATUS status = FindContext(context, ctx);
    if (status == NOERROR)
        status = CheckServer(server);
    if (status != NOERROR)
        return status;
    *path = ResolveIdPath(idPath);
    return ReadIdFile(*path, id);
}

// The ID file opened with the prepared password.
STATUS ReadUnlocked(const std::string &path, const Secret &prepared, IdFile *id) {
    STATUS status = ReadIdFile(path, id);
    return status != NOERROR ? status : UnlockIdFile(id, prepared);
}

} // namespace

// Tells other parts of the library whether a handle is open. The reference is dropped on return,
// so the answer holds only for the moment of the call.
STATUS CheckCertifierContext(DHANDLE context) {
    std::shared_ptr<Context> ctx;
    return FindContext(context, &ctx);
}

} // namespace folio::security

using namespace folio::security;

extern "C" {

FOLIO_API STATUS REGGetIDInfo(const char *path, WORD code, void *buffer, WORD size, WORD *retLength) {
    // Cleared before any check, so the length is 0 after every failure.
    if (retLength)
        *retLength = 0;
    return Guard([&]() -> STATUS {
        if (!path || !*path || !buffer)
            return ERR_BAD_PARAMETER;
        if (!folio::PlatformStarted())
            return ERR_NOT_STARTED;
        // The facts are read without unlocking the ID, so no password is asked for.
        IdFile id;
        STATUS status = ReadIdFile(ResolveIdPath(path), &id);
        if (status != NOERROR)
            return status;
        if (code == REGIDGET_USERNAME) {
            // The name is copied without a terminating zero, so a name of exactly size bytes fits
            // and the caller must use retLength to find its end. As the length cannot exceed size,
            // the cast to WORD loses nothing.
            if (id.name.size() > size)
                return ERR_BUFFER_TOO_SMALL;
            memcpy(buffer, id.name.data(), id.name.size());
            if (retLength)
                *retLength = static_cast<WORD>(id.name.size());
            return NOERROR;
        }
        // All other codes return a DWORD. This test precedes the switch, so an unknown code with
        // too small a buffer reports the buffer, not the code.
        if (size < sizeof(DWORD))
            return ERR_BUFFER_TOO_SMALL;
        DWORD value = 0;
        switch (code) {
        case REGIDGET_NORTH_AMERICAN:
            value = (id.flags & kIdNorthAmerican) != 0;
            break;
        case REGIDGET_HIERARCHICAL:
            value = (id.flags & kIdHierarchical) != 0;
            break;
        case REGIDGET_SAFE_COPY:
            value = id.Safe();
            break;
        case REGIDGET_CERTIFIER:
            value = id.kind == kIdCertifier;
            break;
        case REGIDGET_CLIENT_TYPE_2:
            value = (id.flags & kIdClientType2) != 0;
            break;
        case REGIDGET_CLIENT_TYPE_0:
            value = (id.flags & kIdClientType0) != 0;
            break;
        default:
            return ERR_BAD_PARAMETER;
        }
        // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
        memcpy(buffer, &value, sizeof value);
        if (retLength)
            *retLength = sizeof value;
        return NOERROR;
    });
}

// Stores the prepared form of the password, not its text, so that callers can keep a record and
// reuse it. Prepared is set last and is what the other functions test before they use Digest.
FOLIO_API STATUS SECKFMCreatePassword(const char *password, SECKFMPASSWORD *record) {
    return Guard([&]() -> STATUS {
        if (!password || !record)
            return ERR_BAD_PARAMETER;
        Secret prepared = PreparePassword(password);
        memcpy(record->Digest, prepared.data(), sizeof record->Digest);
        record->Prepared = 1;
        return NOERROR;
    });
}

FOLIO_API void SECKFMWipePassword(SECKFMPASSWORD *record) {
    // OPENSSL_cleanse is used because a plain memset on memory that is not read again may be
    // optimized away. The whole record is zeroed, Prepared included, so a wiped record is refused
    // as a bad parameter if used again.
    if (record)
        OPENSSL_cleanse(record, sizeof *record);
}

// Opens a certifier ID and registers it as a context. A null password means the empty password,
// and a null expiration means 365 days from now. The name, hierarchical and version results are
// optional, but retContext is required. The handle must be released with SECKFMFreeCertifierCtx.
FOLIO_API STATUS SECKFMGetCertifierCtx(const char *path, const SECKFMPASSWORD *password, const char *reserved,
                                       const TIMEDATE *expiration, char *name, DHANDLE *retContext,
                                       DWORD *retHierarchical, WORD *retVersion) {
    (void)reserved;
    // Outputs are reset before the checks, so a failed call leaves a null handle and an empty name
    // instead of old values.
    if (retContext)
        *retContext = NULLHANDLE;
    if (name)
        name[0] = '\0';
    return Guard([&]() -> STATUS {
        if (!path || !*path || !retContext || (password && !password->Prepared))
            return ERR_BAD_PARAMETER;
        if (!folio::PlatformStarted())
            return ERR_NOT_STARTED;
        auto ctx = std::make_shared<Context>();
        time_t until = time(nullptr) + kDefaultValidity;
        if (expiration && !StampToUnix(*expiration, &until))
            return ERR_BAD_PARAMETER;
        ctx->expiration = until;
        STATUS status = ReadIdFile(ResolveIdPath(path), &ctx->certifier);
        if (status != NOERROR)
            return status;
        // The kind is checked before unlocking, so a user or server ID is refused whatever its
        // password.
        if (ctx->certifier.kind != kIdCertifier)
            return ERR_NOT_CERTIFIER;
        Secret prepared = password ? Secret(password->Digest, sizeof password->Digest) : PreparePassword("");
        if ((status = UnlockIdFile(&ctx->certifier, prepared)) != NOERROR)
            return status;
        // strncpy returns its destination, which is then indexed to set the last byte; strncpy
        // itself adds no zero when the name fills the space. The caller's buffer must have
        // MAXUSERNAME bytes, as strncpy also pads a short name with zeros.
        if (name)
            strncpy(name, ctx->certifier.name.c_str(), MAXUSERNAME - 1)[MAXUSERNAME - 1] = '\0';
        if (retHierarchical)
            *retHierarchical = (ctx->certifier.flags & kIdHierarchical) != 0;
        if (retVersion)
            *retVersion = ctx->certifier.version;
        // The context enters the map only after it has been read and unlocked, so no failure above
        // leaves a handle behind.
        std::lock_guard<std::mutex> lock(gContextMutex);
        DHANDLE handle = gNextContext++;
        gContexts[handle] = ctx;
        *retContext = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS SECKFMSetCertifierExpiration(DHANDLE context, const TIMEDATE *expiration) {
    return Guard([&]() -> STATUS {
        std::shared_ptr<Context> ctx;
        STATUS status = FindContext(context, &ctx);
        if (status != NOERROR)
            return status;
        // The date is converted into a local first, so a missing or invalid one leaves the
        // context's expiration as it was. Certificates already issued are not affected.
        time_t until = 0;
        if (!expiration || !StampToUnix(*expiration, &until))
            return ERR_BAD_PARAMETER;
        ctx->expiration = until;
        return NOERROR;
    });
}

FOLIO_API STATUS SECKFMFreeCertifierCtx(DHANDLE context) {
    return Guard([&]() -> STATUS {
        // Freeing the null handle succeeds and does nothing, but freeing a handle a second time
        // gives ERR_BAD_CONTEXT.
        if (context == NULLHANDLE)
            return NOERROR;
        // Declared outside the locked block, so that clearing the keys and dropping this reference
        // happen after the mutex is released.
        std::shared_ptr<Context> ctx;
        {
            std::lock_guard<std::mutex> lock(gContextMutex);
            auto found = gContexts.find(context);
            if (found == gContexts.end())
                return ERR_BAD_CONTEXT;
            ctx = found->second;
            gContexts.erase(found);
        }
        // The key and the secret keys are wiped as the context goes.
        ctx->certifier.privateKey.reset();
        ctx->certifier.secretKeys.clear();
        return NOERROR;
    });
}

FOLIO_API STATUS REGNewWorkstationExtended(DHANDLE context, WORD idType, const char *registrationServer,
                                           const char *orgUnit, const char *name1, const char *name2,
                                           const char *name3, const char *password, const char *idPath,
                                           const char *location, const char *comment, WORD mailProgram,
                                           const char *mailServer, const char *mailFile,
                                           const char *forwardingAddress, const char *profileNames,
                                           const char *localAdministrator, WORD flags, WORD minPasswordLength,
                                           void *reserved1, void *reserved2) {
    return Guard([&]() -> STATUS {
        // Reserved pointers must be null, and name1, the last name, is the only name part
        // required. The mail program must be 0, 1, 2 or 99.
        if (reserved1 || reserved2 || !name1 || !*name1 || (idType != 0 && idType != 1 && idType != 4) ||
            (mailProgram > 2 && mailProgram != 99))
            return ERR_BAD_PARAMETER;
        std::string common;
        // The order is first name, middle initial, last name, with empty parts skipped so that no
        // double or leading space appears: "Ann", null and "Lee" give "Ann Lee". GoodComponent
        // would refuse a leading space.
        for (const char *part : {name2, name3, name1})
            if (part && *part)
                common += (common.empty() ? "" : " ") + std::string(part);
        AddressEntry entry;
        entry.form = kPersonForm;
        // Optional strings that are null are stored as empty texts. The full name and the
        // certificates are added by RegisterPerson.
        entry.texts = {{"LastName", Text(name1)},
                       {"FirstName", Text(name2)},
                       {"MiddleInitial", Text(name3)},
                       {"Location", Text(location)},
                       {"Comment", Text(comment)},
                       {"MailServer", Text(mailServer)},
                       {"MailFile", Text(mailFile)},
                       {"MailAddress", Text(forwardingAddress)},
                       {"Profiles", Text(profileNames)},
                       {"LocalAdmin", Text(localAdministrator)},
                       {"MailSystem", std::to_string(mailProgram)}};
        return RegisterPerson(context, kIdUser, registrationServer, orgUnit, common, password, idPath, flags,
                              minPasswordLength, entry);
    });
}

FOLIO_API STATUS REGNewServerExtended(DHANDLE context, WORD idType, const char *registrationServer,
                                      const char *orgUnit, const char *serverName, const char *password,
                                      const char *idPath, const char *location, const char *comment,
                                      const char *text2, const char *networkName, const char *administrator,
                                      const char *title, const char *localAdministrator, WORD flags,
                                      WORD minPasswordLength, void *reserved1, void *reserved2) {
    return Guard([&]() -> STATUS {
        // Besides the server name, text2 is required; it is stored as the Domain text.
        if (reserved1 || reserved2 || !serverName || !*serverName || !text2 || !*text2 ||
            (idType != 0 && idType != 1 && idType != 4))
            return ERR_BAD_PARAMETER;
        AddressEntry entry;
        entry.form = "Server";
        entry.texts = {{"ServerName", Text(serverName)},   {"Domain", Text(text2)},
                       {"Location", Text(location)},       {"Comment", Text(comment)},
                       {"NetworkName", Text(networkName)}, {"Administrator", Text(administrator)},
                       {"ServerTitle", Text(title)},       {"LocalAdmin", Text(localAdministrator)}};
        // The server name serves unchanged as the common name, so it must meet the rules of
        // GoodComponent.
        return RegisterPerson(context, kIdServer, registrationServer, orgUnit, serverName, password, idPath,
                              flags, minPasswordLength, entry);
    });
}

// Creates a certifier ID, either a self-signed root or a unit below an open context. Only the ID
// file is written; no address-book document is made, so the descriptive texts are not used.
FOLIO_API STATUS REGNewCertifier(DHANDLE context, WORD kind, const char *registrationServer,
                                 const char *country, const char *orgName, const char *unitName,
                                 const char *password, const char *idPath, const char *location,
                                 const char *comment, const char *mailServer, const char *mailFile,
                                 const char *forwardingAddress, WORD flags, WORD reserved0,
                                 WORD minPasswordLength, void *reserved1, void *reserved2) {
    (void)location, (void)comment, (void)mailServer, (void)mailFile, (void)forwardingAddress;
    return Guard([&]() -> STATUS {
        if (reserved0 || reserved1 || reserved2 || !idPath || !*idPath)
            return ERR_BAD_PARAMETER;
        if (!folio::PlatformStarted())
            return ERR_NOT_STARTED;
        STATUS status = CheckPassword(password, minPasswordLength);
        if (status == NOERROR)
            status = CheckServer(registrationServer);
        if (status != NOERROR)
            return status;
        IdFile id;
        if (kind == REG_CERTIFIER_ROOT) {
            // A root has no issuer, so a context handle is refused here, whereas a unit needs one.
            if (context != NULLHANDLE || !orgName || !GoodComponent(orgName))
                return orgName && *orgName ? ERR_CERT_NAME : ERR_BAD_PARAMETER;
            std::string name = "O=" + std::string(orgName);
            if (country && *country) {
                std::string c = country;
                // The country must be exactly two letters, so "US" gives "O=Acme/C=US" and "USA"
                // is refused. The casts are needed because isalpha is undefined for negative char
                // values.
                if (c.size() != 2 || !isalpha(static_cast<unsigned char>(c[0])) ||
                    !isalpha(static_cast<unsigned char>(c[1])))
                    return ERR_CERT_NAME;
                name += "/C=" + c;
            }
            // The null issuer makes NewIdentity sign the certificate with the new key itself. A
            // root runs for ten years from now, as there is no context to take a date from.
            status = NewIdentity(nullptr, kIdCertifier, name, IdFlags(flags), time(nullptr) + kRootValidity,
                                 password, &id);
        } else if (kind == REG_CERTIFIER_UNIT) {
            std::shared_ptr<Context> ctx;
            if ((status = FindContext(context, &ctx)) != NOERROR)
                return status;
            if (!unitName || !GoodComponent(unitName))
                return ERR_CERT_NAME;
            // The unit goes in front of the parent's full name: "Sales" under "O=Acme" becomes
            // "OU=Sales/O=Acme". Its certificate expires when the context says.
            std::string name = "OU=" + std::string(unitName) + "/" + ctx->certifier.name;
            if (name.size() >= MAXUSERNAME)
                return ERR_CERT_NAME;
            status =
                NewIdentity(ctx.get(), kIdCertifier, name, IdFlags(flags), ctx->expiration, password, &id);
        } else {
            return ERR_BAD_PARAMETER;
        }
        if (status != NOERROR)
            return status;
        return Register(registrationServer, idPath, id, nullptr);
    });
}

// Adds a certificate from this context to an ID that may belong to another hierarchy. The ID's own
// chain and key stay as they are, and its password is not needed.
FOLIO_API STATUS REGCrossCertifyID(DHANDLE context, WORD flags, const char *registrationServer,
                                   const char *idPath, void *reserved0, const char *comment, void *reserved1,
                                   void *reserved2, void *reserved3, void *reserved4) {
    (void)comment;
    return Guard([&]() -> STATUS {
        if (flags || reserved0 || reserved1 || reserved2 || reserved3 || reserved4 || !idPath || !*idPath)
            return ERR_BAD_PARAMETER;
        std::shared_ptr<Context> ctx;
        std::string path;
        IdFile id;
        STATUS status = OpenForCertifying(context, registrationServer, idPath, &ctx, &path, &id);
        if (status != NOERROR)
            return status;
        std::string der;
        if ((status = Reissue(*ctx, &id, ctx->expiration, &der)) != NOERROR)
            return status;
        // An earlier cross-certificate from the same certifier is replaced, so repeated calls do
        // not pile up copies: a result of 1 overwrites cross[0]. Zero or a negative result means
        // there is none among the cross-certificates, so the new one is appended.
        int issued = IssuedBy(id, *ctx);
        if (issued > 0)
            id.cross[static_cast<size_t>(issued - 1)] = der;
        else
            id.cross.push_back(der);
        return WriteIdFile(path, id, false);
    });
}

// Renews a certificate that this context issued earlier, with the expiration given here and not
// the context's. The key and name remain the same.
FOLIO_API STATUS REGReCertifyID(DHANDLE context, WORD flags, const char *registrationServer,
                                const char *comment, const char *idPath, const TIMEDATE *expiration,
                                void *reserved0, void *reserved1, void *reserved2, void *reserved3) {
    (void)comment;
    return Guard([&]() -> STATUS {
        if (flags || reserved0 || reserved1 || reserved2 || reserved3 || !idPath || !*idPath || !expiration)
            return ERR_BAD_PARAMETER;
        time_t until = 0;
        if (!StampToUnix(*expiration, &until))
            return ERR_BAD_PARAMETER;
        std::shared_ptr<Context> ctx;
        std::string path;
        IdFile id;
        STATUS status = OpenForCertifying(context, registrationServer, idPath, &ctx, &path, &id);
        if (status != NOERROR)
            return status;
        int issued = IssuedBy(id, *ctx);
        // Only an existing certificate can be renewed. An ID that this certifier has not certified
        // is refused before anything is changed.
        if (issued < 0)
            return ERR_CERT_UNTRUSTED;
        std::string der;
        if ((status = Reissue(*ctx, &id, until, &der)) != NOERROR)
            return status;
        if (issued == 0) {
            // The whole chain is rebuilt, not just its first entry, so the ID also picks up the
            // certifier's current certificates if those have been renewed since.
            id.chain.assign(1, der);
            id.chain.insert(id.chain.end(), ctx->certifier.chain.begin(), ctx->certifier.chain.end());
        } else {
            id.cross[static_cast<size_t>(issued - 1)] = der;
        }
        return WriteIdFile(path, id, false);
    });
}

FOLIO_API STATUS SECIDCreateSecretKey(const char *idPath, const SECKFMPASSWORD *password,
                                      const char *keyName) {
    return Guard([&]() -> STATUS {
        if (!idPath || !*idPath || !password || !password->Prepared || !keyName || !*keyName ||
            strlen(keyName) > 255)
            return ERR_BAD_PARAMETER;
        std::string path = ResolveIdPath(idPath);
        IdFile id;
        Secret prepared(password->Digest, sizeof password->Digest);
        // The ID has to be unlocked first, because its secret keys are examined and the whole ID
        // is sealed again below.
        STATUS status = ReadUnlocked(path, prepared, &id);
        if (status != NOERROR)
            return status;
        // An existing key is not replaced, since data encrypted with it could then no longer be
        // read.
        if (id.secretKeys.count(keyName))
            return ERR_FILE_EXISTS;
        std::string key;
        if ((status = RandomBytes(kBulkKeySize, &key)) != NOERROR)
            return status;
        id.secretKeys[keyName] = Secret(key.data(), key.size());
        // The plain bytes in the temporary string are wiped as soon as the Secret holds the key;
        // the string's destructor would free them without clearing.
        OPENSSL_cleanse(&key[0], key.size());
        // Sealing with the same prepared password keeps the ID's password unchanged. It must come
        // before the write, so that the new key is part of what is stored.
        if ((status = SealIdFile(&id, prepared)) != NOERROR)
            return status;
        return WriteIdFile(path, id, false);
    });
}

FOLIO_API STATUS SECIDCopySecretKey(const char *fromPath, const SECKFMPASSWORD *fromPassword,
                                    const char *toPath, const SECKFMPASSWORD *toPassword,
                                    const char *keyName) {
    return Guard([&]() -> STATUS {
        if (!fromPath || !toPath || !fromPassword || !toPassword || !fromPassword->Prepared ||
            !toPassword->Prepared || !keyName || !*keyName)
            return ERR_BAD_PARAMETER;
        IdFile from, to;
        Secret fromPrepared(fromPassword->Digest, sizeof fromPassword->Digest);
        Secret toPrepared(toPassword->Digest, sizeof toPassword->Digest);
        // Resolved once and kept, because the target is both read and written. The source is only
        // read.
        std::string target = ResolveIdPath(toPath);
        // Both IDs must open with their own passwords before anything changes, so a wrong password
        // for either leaves both files untouched.
        STATUS status = ReadUnlocked(ResolveIdPath(fromPath), fromPrepared, &from);
        if (status == NOERROR)
            status = ReadUnlocked(target, toPrepared, &to);
        if (status != NOERROR)
            return status;
        auto found = from.secretKeys.find(keyName);
        if (found == from.secretKeys.end())
            return ERR_ENCRYPT_KEY_NOT_FOUND;
        // A key of the same name in the target is overwritten, unlike in SECIDCreateSecretKey,
        // which refuses duplicates. The target is then sealed with its own password, not the
        // source's.
        to.secretKeys[keyName] = found->second;
        if ((status = SealIdFile(&to, toPrepared)) != NOERROR)
            return status;
        return WriteIdFile(target, to, false);
    });
}

} // extern "C"
