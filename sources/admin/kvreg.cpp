// Registration options, ID files and certifiers (see kvreg.h).
#include "kvapi/admin/kvreg.h"

#include "folio/names.h"
#include "folio/security.h"
#include "kvapi/foundation/kverrors.h"

namespace {

// Holds the choices for a new registration, reads facts out of an ID file, and uses a certifier to
// register, cross-certify or recertify through the platform's calls. The certifier's methods read
// the options through their getters and pass them on. A certifier is usable only after Assign has
// given it a platform context, which it then owns and frees. Where a method returns a status, a
// missing context or path comes back that way; the ID file and certifier getters that return plain
// values throw it instead.
const char kSourceName[] = "sources/kvreg";

// Two bits of flags_ hold the client type: this one means KVCLIENTTYPE_LIMITED, the next
// KVCLIENTTYPE_FULL, and neither KVCLIENTTYPE_DEFAULT. SetClientType never leaves both set.
constexpr uint16_t kClientType2Flag = 0x0080;
constexpr uint16_t kClientType0Flag = 0x0100;

// The text for the platform: an empty text is passed as an empty text.
const char *Text(const KVString &text) {
    return text.GetTextPtr();
}

// The text for the platform, or null when it is empty.
const char *TextOrNull(const KVString &text) {
    return text.IsNull() ? nullptr : text.GetTextPtr();
}

} // namespace

// --- KVRegistrationOptions ---------------------------------------------------

KVRegistrationOptions::KVRegistrationOptions() = default;

KVRegistrationOptions::KVRegistrationOptions(const KVRegistrationOptions &other) : KVFolioClass(other) {
    CopyData(other);
}

KVRegistrationOptions &KVRegistrationOptions::operator=(const KVRegistrationOptions &other) {
    if (this != &other)
        CopyData(other);
    return *this;
}

KVRegistrationOptions::~KVRegistrationOptions() = default;

// The one list of fields behind both the copy constructor and the assignment operator. A field
// added to the class must be added here too, or copies will not carry its value.
void KVRegistrationOptions::CopyData(const KVRegistrationOptions &other) {
    administrator_ = other.administrator_;
    comment_ = other.comment_;
    country_ = other.country_;
    flags_ = other.flags_;
    forwardingAddress_ = other.forwardingAddress_;
    idType_ = other.idType_;
    localAdministrator_ = other.localAdministrator_;
    location_ = other.location_;
    mailFilepath_ = other.mailFilepath_;
    mailProgram_ = other.mailProgram_;
    mailServer_ = other.mailServer_;
    minPasswordLength_ = other.minPasswordLength_;
    networkName_ = other.networkName_;
    organizationUnit_ = other.organizationUnit_;
    password_ = other.password_;
    profileNames_ = other.profileNames_;
    registrationServer_ = other.registrationServer_;
    title_ = other.title_;
}

KVCLIENTTYPE KVRegistrationOptions::GetClientType() const {
    if (flags_ & kClientType2Flag)
        return KVCLIENTTYPE_LIMITED;
    if (flags_ & kClientType0Flag)
        return KVCLIENTTYPE_FULL;
    return KVCLIENTTYPE_DEFAULT;
}

// Sets one bit and clears the other while leaving the remaining flags alone. For example,
// KVCLIENTTYPE_FULL on 0x0084 gives 0x0184 after the OR and 0x0104 after the mask. A refused type
// changes nothing.
KVSTATUS KVRegistrationOptions::SetClientType(KVCLIENTTYPE type) {
    switch (static_cast<uint32_t>(type)) {
    case KVCLIENTTYPE_FULL:
        flags_ = static_cast<uint16_t>((flags_ | kClientType0Flag) & ~kClientType2Flag);
        return KVNOERROR;
    case KVCLIENTTYPE_DEFAULT:
        flags_ = static_cast<uint16_t>(flags_ & ~(kClientType0Flag | kClientType2Flag));
        return KVNOERROR;
    case KVCLIENTTYPE_LIMITED:
        flags_ = static_cast<uint16_t>((flags_ | kClientType2Flag) & ~kClientType0Flag);
        return KVNOERROR;
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
}

KVSTATUS KVRegistrationOptions::SetIDType(KVIDTYPE type) {
    int32_t value = static_cast<int32_t>(type);
    // Checked before the value is narrowed to 16 bits, since 65537 would otherwise be stored as 1.
    // A refused value leaves idType_ as it was.
    if (value != 0 && value != 1 && value != 4)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    idType_ = static_cast<uint16_t>(value);
    return KVNOERROR;
}

KVSTATUS KVRegistrationOptions::SetMailProgram(KVMAILPROGRAM program) {
    int32_t value = static_cast<int32_t>(program);
    // The accepted values have a gap, so this is a list and not a range: 2 and 99 pass, 3 is
    // refused.
    if (value != 0 && value != 1 && value != 2 && value != 99)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    mailProgram_ = static_cast<uint16_t>(value);
    return KVNOERROR;
}

KVSTATUS KVRegistrationOptions::SetMinPasswordLength(uint32_t length) {
    // Accepts 0 to 31. The test has to come before the cast, which would cut 65536 down to 0.
    if (length > 31)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    minPasswordLength_ = static_cast<uint16_t>(length);
    return KVNOERROR;
}

// --- KVIDFile ----------------------------------------------------------------

KVIDFile::KVIDFile(const KVFolioSession *session, const KVString &path)
    : KVFolioClass(session), path_(path) {}

KVIDFile::KVIDFile(const KVIDFile &other) : KVFolioClass(other), path_(other.path_) {}

KVIDFile &KVIDFile::operator=(const KVIDFile &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        path_ = other.path_;
    }
    return *this;
}

KVIDFile::~KVIDFile() = default;

// Asks the platform for the name stored in the ID file at path_. *name is written only on success,
// so the caller's text survives an error.
KVSTATUS KVIDFile::GetUserName(KVString *name) const {
    if (path_.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (name == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // One byte longer than the size given to REGGetIDInfo, so the terminator fits even when the
    // name fills all MAXUSERNAME bytes.
    char buffer[MAXUSERNAME + 1];
    WORD actuallen = 0;
    STATUS status = REGGetIDInfo(path_.GetTextPtr(), REGIDGET_USERNAME, buffer, MAXUSERNAME, &actuallen);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    KVAssert(actuallen <= MAXUSERNAME, "actuallen<=MAXUSERNAME", kSourceName, __LINE__);
    // The string is built from the pointer alone, without a length, so the terminator has to be in
    // place first.
    buffer[actuallen] = '\0';
    *name = KVString(reinterpret_cast<const int *>(buffer));
    return KVNOERROR;
}

// Reads one numeric fact, selected by code, for the getters below. They have no way to return a
// status, so a missing path or a platform error is thrown as a KVSTATUS.
int KVIDFile::ReadFact(uint16_t code) const {
    if (path_.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // Starts at zero because the call is given no place to report how many bytes it wrote; bytes
    // it leaves alone then read as zero.
    DWORD value = 0;
    STATUS status = REGGetIDInfo(path_.GetTextPtr(), code, &value, sizeof value, nullptr);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    return static_cast<int>(value);
}

// Combines two separate facts. The second is read only when the first is zero, and if both are
// zero the result is KVCLIENTTYPE_DEFAULT.
KVCLIENTTYPE KVIDFile::GetClientType() const {
    if (ReadFact(REGIDGET_CLIENT_TYPE_0) != 0)
        return KVCLIENTTYPE_FULL;
    return ReadFact(REGIDGET_CLIENT_TYPE_2) != 0 ? KVCLIENTTYPE_LIMITED : KVCLIENTTYPE_DEFAULT;
}

// Returns the fact as read, not reduced to 0 or 1, so test the result for nonzero instead of
// comparing it with 1. The three getters that follow work the same way.
int KVIDFile::IsCertifier() const {
    return ReadFact(REGIDGET_CERTIFIER);
}

int KVIDFile::IsHierarchical() const {
    return ReadFact(REGIDGET_HIERARCHICAL);
}

int KVIDFile::IsNorthAmerican() const {
    return ReadFact(REGIDGET_NORTH_AMERICAN);
}

int KVIDFile::IsSafe() const {
    return ReadFact(REGIDGET_SAFE_COPY);
}

// --- KVCertifier -------------------------------------------------------------

KVCertifier::~KVCertifier() {
    if (context_ != 0)
        SECKFMFreeCertifierCtx(context_);
}

// Takes over context and frees it on the next Assign or on destruction, so the caller must not
// free it. It must not be the context already held, because that one is freed before the new value
// is stored.
void KVCertifier::Assign(const KVFolioSession *session, DHANDLE context, const tagTIMEDATE *expiration,
                         int hierarchical, const int *name, unsigned short version) {
    SetSession(session);
    if (context_ != 0)
        SECKFMFreeCertifierCtx(context_);
    context_ = context;
    // A null expiration is stored as an all-zero time, so no date from an earlier assignment
    // remains.
    expiration_ = expiration ? *expiration : tagTIMEDATE{};
    hierarchical_ = hierarchical;
    name_ = KVString(name);
    version_ = version;
}

// Guards the getters below, whose fields mean nothing until Assign has run. The registering and
// certifying methods return the same error as a status instead.
void KVCertifier::ThrowUnlessAssigned() const {
    if (context_ == 0)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

KVDatetime KVCertifier::GetExpirationDate() const {
    ThrowUnlessAssigned();
    return KVDatetime(expiration_);
}

KVString KVCertifier::GetName() const {
    ThrowUnlessAssigned();
    return name_;
}

unsigned short KVCertifier::GetVersion() const {
    ThrowUnlessAssigned();
    return version_;
}

int KVCertifier::IsHierarchical() const {
    ThrowUnlessAssigned();
    return hierarchical_;
}

// Needs an assigned certifier and a non-empty name1. Optional texts that are empty go to the
// platform as null, while an empty registration server goes as an empty text.
KVSTATUS KVCertifier::RegisterUser(const KVString &idFilePath, const KVRegistrationOptions &options,
                                   const KVString &name1, const KVString &name2, const KVString &name3) {
    if (context_ == 0)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (name1.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVString server = options.GetRegistrationServer(), unit = options.GetOrganizationUnit(),
                   password = options.GetPassword(), location = options.GetLocation(),
                   comment = options.GetComment(), mailServer = options.GetMailServer(),
                   mailFile = options.GetMailFilepath(), forwarding = options.GetForwardingAddress(),
                   profiles = options.GetProfileNames(), localAdmin = options.GetLocalAdministrator();
    STATUS status = REGNewWorkstationExtended(
        context_, static_cast<WORD>(options.GetIDType()), Text(server), TextOrNull(unit), Text(name1),
        TextOrNull(name2), TextOrNull(name3), TextOrNull(password), TextOrNull(idFilePath),
        TextOrNull(location), TextOrNull(comment), static_cast<WORD>(options.GetMailProgram()),
        TextOrNull(mailServer), TextOrNull(mailFile), TextOrNull(forwarding), TextOrNull(profiles),
        TextOrNull(localAdmin), options.GetFlags(), options.GetMinPasswordLength(), nullptr, nullptr);
    return KVReturnError(KVMakeKVSTATUS(status));
}

// Uses just the path of the ID file object. An empty path is accepted here and reaches the
// platform as null, whereas RegisterCertifier, CrossCertify and Recertify refuse it.
KVSTATUS KVCertifier::RegisterUser(const KVIDFile &idFile, const KVRegistrationOptions &options,
                                   const KVString &name1, const KVString &name2, const KVString &name3) {
    return RegisterUser(idFile.GetFilepath(), options, name1, name2, name3);
}

// Works like RegisterUser but requires two texts, serverName and text2. It adds the network name,
// administrator and title from the options and does not read the mail settings.
KVSTATUS KVCertifier::RegisterServer(const KVString &idFilePath, const KVRegistrationOptions &options,
                                     const KVString &serverName, const KVString &text2) {
    if (context_ == 0)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (serverName.IsNull() || text2.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVString server = options.GetRegistrationServer(), unit = options.GetOrganizationUnit(),
                   password = options.GetPassword(), location = options.GetLocation(),
                   comment = options.GetComment(), network = options.GetNetworkName(),
                   administrator = options.GetAdministrator(), title = options.GetTitle(),
                   localAdmin = options.GetLocalAdministrator();
    STATUS status = REGNewServerExtended(
        context_, static_cast<WORD>(options.GetIDType()), Text(server), TextOrNull(unit), Text(serverName),
        TextOrNull(password), TextOrNull(idFilePath), TextOrNull(location), TextOrNull(comment), Text(text2),
        TextOrNull(network), TextOrNull(administrator), TextOrNull(title), TextOrNull(localAdmin),
        options.GetFlags(), options.GetMinPasswordLength(), nullptr, nullptr);
    return KVReturnError(KVMakeKVSTATUS(status));
}

KVSTATUS KVCertifier::RegisterServer(const KVIDFile &idFile, const KVRegistrationOptions &options,
                                     const KVString &serverName, const KVString &text2) {
    return RegisterServer(idFile.GetFilepath(), options, serverName, text2);
}

// Unlike the user and server forms, this one requires an ID file path. The ID type, organization
// unit and local administrator in the options have no effect here, because they are not read.
KVSTATUS KVCertifier::RegisterCertifier(const KVString &idFilePath, const KVRegistrationOptions &options,
                                        const KVString &certifierName) {
    if (context_ == 0)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (idFilePath.IsNull() || certifierName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVString server = options.GetRegistrationServer(), password = options.GetPassword(),
                   location = options.GetLocation(), comment = options.GetComment(),
                   mailServer = options.GetMailServer(), mailFile = options.GetMailFilepath(),
                   forwarding = options.GetForwardingAddress();
    STATUS status =
        REGNewCertifier(context_, REG_CERTIFIER_UNIT, Text(server), nullptr, nullptr, Text(certifierName),
                        TextOrNull(password), Text(idFilePath), TextOrNull(location), TextOrNull(comment),
                        TextOrNull(mailServer), TextOrNull(mailFile), TextOrNull(forwarding),
                        options.GetFlags(), 0, options.GetMinPasswordLength(), nullptr, nullptr);
    return KVReturnError(KVMakeKVSTATUS(status));
}

KVSTATUS KVCertifier::RegisterCertifier(const KVIDFile &idFile, const KVRegistrationOptions &options,
                                        const KVString &certifierName) {
    return RegisterCertifier(idFile.GetFilepath(), options, certifierName);
}

// Besides the context, only idFilePath is required. An empty text1 goes to the platform as an
// empty text, an empty text2 as null.
KVSTATUS KVCertifier::CrossCertify(const KVString &idFilePath, const KVString &text1, const KVString &text2) {
    if (context_ == 0)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (idFilePath.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    STATUS status = REGCrossCertifyID(context_, 0, Text(text1), Text(idFilePath), nullptr, TextOrNull(text2),
                                      nullptr, nullptr, nullptr, nullptr);
    return KVReturnError(KVMakeKVSTATUS(status));
}

KVSTATUS KVCertifier::CrossCertify(const KVIDFile &idFile, const KVString &text1, const KVString &text2) {
    return CrossCertify(idFile.GetFilepath(), text1, text2);
}

KVSTATUS KVCertifier::Recertify(const KVString &idFilePath, const KVDatetime &expiration,
                                const KVString &text1, const KVString &text2) {
    if (context_ == 0)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The expiration needs a date part; the check comes before the stamp is copied out of it.
    if (idFilePath.IsNull() || !expiration.IsDateDefined())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The platform call takes a pointer, so it gets a local copy and not the caller's own
    // KVDatetime data.
    tagTIMEDATE stamp = *expiration.GetTIMEDATE();
    STATUS status = REGReCertifyID(context_, 0, Text(text1), TextOrNull(text2), Text(idFilePath), &stamp,
                                   nullptr, nullptr, nullptr, nullptr);
    return KVReturnError(KVMakeKVSTATUS(status));
}

KVSTATUS KVCertifier::Recertify(const KVIDFile &idFile, const KVDatetime &expiration, const KVString &text1,
                                const KVString &text2) {
    return Recertify(idFile.GetFilepath(), expiration, text1, text2);
}
