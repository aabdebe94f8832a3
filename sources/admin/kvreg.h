// Registration: KVRegistrationOptions (the values of a registration other
// than the name), KVIDFile (facts read from an ID file by its path) and
// KVCertifier (an open certifier context that registers users, servers and
// certifiers, cross-certifies and recertifies ID files).
//
// Ownership: each is a plain object owned by whoever made it; none is in an
// object list. A certifier owns its platform context and frees it when a new
// one is assigned and when it is destroyed; certifiers are not copied.
// Thread rule: as every library object, one session's thread only.
#ifndef KVREG_H
#define KVREG_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvstring.h"

// Client type of a registration (two bits of the options' flags) and of an
// ID file.
enum KVCLIENTTYPE : uint32_t {
    KVCLIENTTYPE_FULL = 0,    // flag 0x0100
    KVCLIENTTYPE_DEFAULT = 1, // neither flag
    KVCLIENTTYPE_LIMITED = 2, // flag 0x0080
};

// ID type of a new user or server (values 2 and 3 are the certifier kinds,
// which the certifier calls pass themselves).
enum KVIDTYPE : uint32_t {
    KVIDTYPE_FLAT = 0,
    KVIDTYPE_HIERARCHICAL_NO_PARENT = 1,
    KVIDTYPE_HIERARCHICAL = 4,
};

// Mail program of a new user.
enum KVMAILPROGRAM : uint32_t {
    KVMAILPROGRAM_FOLIO = 0,
    KVMAILPROGRAM_POP = 1,
    KVMAILPROGRAM_IMAP = 2,
    KVMAILPROGRAM_OTHER = 99,
};

class KVRegistrationOptions : public KVFolioClass {
public:
    KVRegistrationOptions();
    KVRegistrationOptions(const KVRegistrationOptions &other);
    KVRegistrationOptions &operator=(const KVRegistrationOptions &other);
    ~KVRegistrationOptions() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RegistrationOptions; }

    KVString GetAdministrator() const { return administrator_; }
    KVString GetComment() const { return comment_; }
    KVString GetCountry() const { return country_; }
    KVString GetForwardingAddress() const { return forwardingAddress_; }
    KVString GetLocalAdministrator() const { return localAdministrator_; }
    KVString GetLocation() const { return location_; }
    KVString GetMailFilepath() const { return mailFilepath_; }
    KVString GetMailServer() const { return mailServer_; }
    KVString GetNetworkName() const { return networkName_; }
    KVString GetOrganizationUnit() const { return organizationUnit_; }
    KVString GetPassword() const { return password_; }
    KVString GetProfileNames() const { return profileNames_; }
    KVString GetRegistrationServer() const { return registrationServer_; }
    KVString GetTitle() const { return title_; }

    uint16_t GetFlags() const { return flags_; }
    KVIDTYPE GetIDType() const { return static_cast<KVIDTYPE>(idType_); }
    KVMAILPROGRAM GetMailProgram() const { return static_cast<KVMAILPROGRAM>(mailProgram_); }
    uint16_t GetMinPasswordLength() const { return minPasswordLength_; }
    // 2 when flag 0x0080 is set, else 0 when flag 0x0100 is set, else 1.
    KVCLIENTTYPE GetClientType() const;

    // Each checks its value (KVERR_INVALID_PARAMETER through KVReturnError
    // for one outside the accepted set, which changes nothing).
    KVSTATUS SetClientType(KVCLIENTTYPE type);
    KVSTATUS SetIDType(KVIDTYPE type);
    KVSTATUS SetMailProgram(KVMAILPROGRAM program);
    KVSTATUS SetMinPasswordLength(uint32_t length);

    // The text options and the flags word, stored as given.
    void SetAdministrator(const KVString &text) { administrator_ = text; }
    void SetComment(const KVString &text) { comment_ = text; }
    void SetCountry(const KVString &text) { country_ = text; }
    void SetFlags(uint16_t flags) { flags_ = flags; }
    void SetForwardingAddress(const KVString &text) { forwardingAddress_ = text; }
    void SetLocalAdministrator(const KVString &text) { localAdministrator_ = text; }
    void SetLocation(const KVString &text) { location_ = text; }
    void SetMailFilepath(const KVString &text) { mailFilepath_ = text; }
    void SetMailServer(const KVString &text) { mailServer_ = text; }
    void SetNetworkName(const KVString &text) { networkName_ = text; }
    void SetOrganizationUnit(const KVString &text) { organizationUnit_ = text; }
    void SetPassword(const KVString &text) { password_ = text; }
    void SetProfileNames(const KVString &text) { profileNames_ = text; }
    void SetRegistrationServer(const KVString &text) { registrationServer_ = text; }
    void SetTitle(const KVString &text) { title_ = text; }

protected:
    // Copies the 18 fields in declaration order.
    void CopyData(const KVRegistrationOptions &other);

private:
    KVString administrator_;
    KVString comment_;
    KVString country_;
    uint16_t flags_ = 0;
    KVString forwardingAddress_;
    uint16_t idType_ = KVIDTYPE_HIERARCHICAL;
    KVString localAdministrator_;
    KVString location_;
    KVString mailFilepath_;
    uint16_t mailProgram_ = KVMAILPROGRAM_FOLIO;
    KVString mailServer_;
    uint16_t minPasswordLength_ = 0;
    KVString networkName_;
    KVString organizationUnit_;
    KVString password_;
    KVString profileNames_;
    KVString registrationServer_;
    KVString title_;
};

class KVIDFile : public KVFolioClass {
public:
    // An ID file object naming no file (every query refuses), for the
    // session's GetIDFile to fill.
    KVIDFile() = default;
    KVIDFile(const KVFolioSession *session, const KVString &path);
    KVIDFile(const KVIDFile &other);
    KVIDFile &operator=(const KVIDFile &other);
    ~KVIDFile() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_IDFile; }

    KVString GetFilepath() const { return path_; }
    // The canonical name the file carries.
    KVSTATUS GetUserName(KVString *name) const;
    // These throw their failures (KVERR_OBJECT_NOT_INITIALIZED for an empty
    // path, else the platform's status).
    KVCLIENTTYPE GetClientType() const;
    int IsCertifier() const;
    int IsHierarchical() const;
    int IsNorthAmerican() const;
    int IsSafe() const;

private:
    int ReadFact(uint16_t code) const;

    KVString path_;
};

class KVCertifier : public KVFolioClass {
public:
    KVCertifier() = default;
    KVCertifier(const KVCertifier &) = delete;
    KVCertifier &operator=(const KVCertifier &) = delete;
    ~KVCertifier() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_Certifier; }

    // Takes over an opened context and its facts (the session's way of
    // handing one over); a context held before is freed first. name is
    // NUL-terminated platform text.
    void Assign(const KVFolioSession *session, DHANDLE context, const tagTIMEDATE *expiration,
                int hierarchical, const int *name, unsigned short version);
    DHANDLE GetCertifierContext() const { return context_; }
    // These throw KVERR_OBJECT_NOT_INITIALIZED without a context.
    KVDatetime GetExpirationDate() const;
    KVString GetName() const;
    unsigned short GetVersion() const;
    int IsHierarchical() const;

    KVSTATUS RegisterUser(const KVString &idFilePath, const KVRegistrationOptions &options,
                          const KVString &name1, const KVString &name2, const KVString &name3);
    KVSTATUS RegisterUser(const KVIDFile &idFile, const KVRegistrationOptions &options, const KVString &name1,
                          const KVString &name2, const KVString &name3);
    KVSTATUS RegisterServer(const KVString &idFilePath, const KVRegistrationOptions &options,
                            const KVString &serverName, const KVString &text2);
    KVSTATUS RegisterServer(const KVIDFile &idFile, const KVRegistrationOptions &options,
                            const KVString &serverName, const KVString &text2);
    KVSTATUS RegisterCertifier(const KVString &idFilePath, const KVRegistrationOptions &options,
                               const KVString &certifierName);
    KVSTATUS RegisterCertifier(const KVIDFile &idFile, const KVRegistrationOptions &options,
                               const KVString &certifierName);
    KVSTATUS CrossCertify(const KVString &idFilePath, const KVString &text1, const KVString &text2);
    KVSTATUS CrossCertify(const KVIDFile &idFile, const KVString &text1, const KVString &text2);
    KVSTATUS Recertify(const KVString &idFilePath, const KVDatetime &expiration, const KVString &text1,
                       const KVString &text2);
    KVSTATUS Recertify(const KVIDFile &idFile, const KVDatetime &expiration, const KVString &text1,
                       const KVString &text2);

private:
    void ThrowUnlessAssigned() const;

    DHANDLE context_ = 0;
    tagTIMEDATE expiration_{};
    int hierarchical_ = 0;
    KVString name_;
    unsigned short version_ = 0;
};

#endif
