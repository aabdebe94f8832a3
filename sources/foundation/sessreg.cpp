// The session's certifier and ID-file operations.
#include "folio/names.h"
#include "folio/security.h"
#include "kvapi/admin/kvreg.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Opens, creates and checks ID files through the platform's C calls. The central path is
// GetCertifier with a file path: it prepares the password, opens a context and hands it to the
// certifier object. CreateCertifier registers a new ID and then takes that same path, and the
// overloads taking a KVIDFile just pass on its file path. TextOrNull turns a null string into a
// null pointer, so that optional arguments can reach the platform as absent.
const char *TextOrNull(const KVString &text) {
    return text.IsNull() ? nullptr : text.GetTextPtr();
}

} // namespace

KVSTATUS KVFolioSession::GetCertifier(const KVString &path, const KVDatetime &expiration,
                                      KVCertifier *certifier, const KVString &password,
                                      const KVString &text) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (path.IsNull() || !expiration.IsDateDefined() || certifier == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // A private copy, because the calls below take a non-const pointer while the caller's date is
    // const.
    tagTIMEDATE stamp = *expiration.GetTIMEDATE();
    // Zeroed, so the wipe below has a defined record to work on even when no password was given.
    SECKFMPASSWORD record{};
    STATUS status = NOERROR;
    if (!password.IsNull())
        status = SECKFMCreatePassword(password.GetTextPtr(), &record);
    char name[MAXUSERNAME] = {};
    DHANDLE context = 0;
    DWORD hierarchical = 0;
    WORD version = 0;
    // Skipped if preparing the password failed; that status then travels unchanged to the final
    // check, and the wipe still runs.
    if (status == NOERROR)
        status = SECKFMGetCertifierCtx(path.GetTextPtr(), password.IsNull() ? nullptr : &record,
                                       TextOrNull(text), &stamp, name, &context, &hierarchical, &version);
    // The prepared password is not kept beyond the opening.
    SECKFMWipePassword(&record);
    if (status == NOERROR) {
        status = SECKFMSetCertifierExpiration(context, &stamp);
        // A context that cannot be completed is freed, not leaked.
        if (status != NOERROR)
            SECKFMFreeCertifierCtx(context);
    }
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // From here the context is in the certifier's hands; this method frees it only on the failing
    // path above.
    certifier->Assign(this, context, &stamp, static_cast<int>(hierarchical),
                      reinterpret_cast<const int *>(name), version);
    return KVNOERROR;
}

KVSTATUS KVFolioSession::GetCertifier(const KVIDFile &idFile, const KVDatetime &expiration,
                                      KVCertifier *certifier, const KVString &password,
                                      const KVString &text) {
    return GetCertifier(idFile.GetFilepath(), expiration, certifier, password, text);
}

KVSTATUS KVFolioSession::CreateCertifier(const KVString &path, const KVRegistrationOptions &options,
                                         const KVString &nameText, const KVDatetime &expiration,
                                         KVCertifier *certifier, const KVString &text) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (path.IsNull() || nameText.IsNull() || !expiration.IsDateDefined() || certifier == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Held in named objects so that the text pointers given to REGNewCertifier stay valid for the
    // whole call.
    const KVString server = options.GetRegistrationServer(), country = options.GetCountry(),
                   password = options.GetPassword(), location = options.GetLocation(),
                   comment = options.GetComment(), mailServer = options.GetMailServer(),
                   mailFile = options.GetMailFilepath(), forwarding = options.GetForwardingAddress();
    STATUS status = REGNewCertifier(0, REG_CERTIFIER_ROOT, server.GetTextPtr(), TextOrNull(country),
                                    nameText.GetTextPtr(), nullptr, TextOrNull(password), path.GetTextPtr(),
                                    TextOrNull(location), TextOrNull(comment), TextOrNull(mailServer),
                                    TextOrNull(mailFile), TextOrNull(forwarding), options.GetFlags(), 0,
                                    options.GetMinPasswordLength(), nullptr, nullptr);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // The ID has been registered by now, so a failure in this step returns an error without
    // undoing that. The password from the options is passed on because the new file was created
    // with it.
    return GetCertifier(path, expiration, certifier, password, text);
}

KVSTATUS KVFolioSession::CreateCertifier(const KVIDFile &idFile, const KVRegistrationOptions &options,
                                         const KVString &nameText, const KVDatetime &expiration,
                                         KVCertifier *certifier, const KVString &text) {
    return CreateCertifier(idFile.GetFilepath(), options, nameText, expiration, certifier, text);
}

KVSTATUS KVFolioSession::GetIDFile(const KVString &path, KVIDFile *idFile) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (path.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (idFile == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DWORD value = 0;
    // Serves as a probe: the value read is discarded and only the status counts. idFile is
    // assigned after success, so a failed call leaves it unchanged.
    STATUS status = REGGetIDInfo(path.GetTextPtr(), REGIDGET_NORTH_AMERICAN, &value, sizeof value, nullptr);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *idFile = KVIDFile(this, path);
    return KVNOERROR;
}
