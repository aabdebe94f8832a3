// KVCreateDatabaseOptions: what a program chooses when it creates a
// database (KVFolioSession::CreateDatabase): overwriting an existing file,
// local encryption, a size limit, a full-text index. The object only holds
// the words in the form the platform's creation and copy functions take
// them; the session's creation members read them through the getters. It
// owns nothing and may live anywhere (stack, member, library heap).
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVCRDBOPT_H
#define KVCRDBOPT_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

// Local encryption levels of a new database.
enum KVLOCALENCRYPTION : uint32_t {
    KVLOCALENCRYPTION_NONE = 0,
    KVLOCALENCRYPTION_SIMPLE = 1,
    KVLOCALENCRYPTION_MEDIUM = 2,
    KVLOCALENCRYPTION_STRONG = 3,
};

// Copy flags (GetCopyFlags).
constexpr uint32_t KVCOPYDB_NO_ACL = 0x0010;                 // the access control list is not copied
constexpr uint32_t KVCOPYDB_NO_FTINDEX = 0x0020;             // no full-text index is created
constexpr uint32_t KVCOPYDB_ENCRYPT_SIMPLE = 0x0040;         // local encryption level 1
constexpr uint32_t KVCOPYDB_ENCRYPT_MEDIUM = 0x0080;         // local encryption level 2
constexpr uint32_t KVCOPYDB_ENCRYPT_STRONG = 0x0100;         // local encryption level 3
constexpr uint32_t KVCOPYDB_PRESERVE_MODIFIED_TIME = 0x0200; // note modification times are kept
// Create flags (GetCreateFlags).
constexpr uint16_t KVCREATEDB_LOCAL_ENCRYPTION = 0x0001; // local encryption requested
constexpr uint16_t KVCREATEDB_SIZE_LIMIT = 0x0004;       // a size limit is given
// The largest size limit in megabytes.
constexpr uint32_t KVCREATEDB_MAX_SIZE_MB = 4096;

class KVCreateDatabaseOptions : public KVFolioClass {
public:
    // No ACL flag, no full-text index, inherit the design, nothing else.
    KVCreateDatabaseOptions() = default;
    KVCreateDatabaseOptions(const KVCreateDatabaseOptions &other);
    // Copies the five words; assignment to itself does nothing.
    KVCreateDatabaseOptions &operator=(const KVCreateDatabaseOptions &other);
    ~KVCreateDatabaseOptions() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_CreateDatabaseOptions; }

    void Copy(const KVCreateDatabaseOptions &other);

    void SetCopyACL(int copy);
    int GetCopyACL() const { return (copyFlags_ & KVCOPYDB_NO_ACL) == 0; }
    void SetCreateFTIndex(int create);
    int GetCreateFTIndex() const { return (copyFlags_ & KVCOPYDB_NO_FTINDEX) == 0; }
    void SetPreserveNoteModifiedTime(int preserve);
    void SetOverwriteExistingFile(int overwrite) { SetOption(kOverwrite, overwrite); }
    int GetOverwriteExistingFile() const { return (options_ & kOverwrite) != 0; }
    void SetCopyDesignOnly(int designOnly) { SetOption(kDesignOnly, designOnly); }
    int GetCopyDesignOnly() const { return (options_ & kDesignOnly) != 0; }
    void SetInheritDesign(int inherit) { SetOption(kInheritDesign, inherit); }
    int GetInheritDesign() const { return (options_ & kInheritDesign) != 0; }

    // Levels 0 to 3; any other value answers KVERR_INVALID_PARAMETER
    // (through KVReturnError) and changes nothing.
    KVSTATUS SetLocalEncryption(KVLOCALENCRYPTION level);
    // 0 (no limit) to KVCREATEDB_MAX_SIZE_MB; more answers
    // KVERR_PARAMETER_OUT_OF_RANGE (through KVReturnError) and changes
    // nothing.
    KVSTATUS SetSizeLimitInMB(uint32_t megabytes);
    uint32_t GetSizeLimitInMB() const { return sizeLimit_; }
    // The limit in bytes; the largest limit, 4096 MB, does not fit 32 bits
    // and answers 0xFFFFFFFF.
    uint32_t GetSizeLimitInBytes() const;
    uint8_t GetEncryptionByte() const { return encryption_; }
    uint32_t GetCreateFlags() const { return createFlags_; }
    uint32_t GetCopyFlags() const { return copyFlags_; }

private:
    enum : uint16_t {
        kOverwrite = 0x0001,     // overwrite an existing file
        kDesignOnly = 0x0002,    // copy the design only
        kInheritDesign = 0x0004, // inherit the design from the template
    };
    void SetOption(uint16_t bit, int on);

    uint32_t copyFlags_ = KVCOPYDB_NO_FTINDEX; // KVCOPYDB_* bits
    uint16_t createFlags_ = 0;                 // KVCREATEDB_* bits
    uint16_t options_ = kInheritDesign;        // k* bits above
    uint8_t encryption_ = 0;                   // local encryption level, 0 to 3
    uint32_t sizeLimit_ = 0;                   // megabytes; 0 = no limit
};

#endif
