// KVACLRoleArray: the role names of a whole list (read from the list's
// privilege slots when asked) or of one entry (kept, marks included).
#include <cstring>
#include <string>

#include "folio/acl.h"
#include "folio/status.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/foundation/kverrors.h"

namespace {

constexpr uint8_t kListKind = 0x01;
constexpr uint8_t kEntryKind = 0x02;

bool Enclosed(const char *text) {
    return text[0] == '[' || text[0] == '(';
}

// Reads the slots' texts in order (only the slots whose bit is set in held,
// when given) and hands each enclosed name, marks included, to take; the
// reading ends at the last slot. 0, or the first failing read's status.
template <typename Take> unsigned long WalkSlots(DHANDLE acl, const ACL_PRIVILEGES *held, Take take) {
    for (WORD slot = 0; slot < MAX_NUM_OF_ROLES; ++slot) {
        if (held != nullptr && !(held->BitMask[slot / 8] & (1u << (slot % 8))))
            continue;
        char text[ACL_MAX_NAME + 1] = "";
        const STATUS read = ACLGetPrivName(acl, slot, text);
        if (ERR(read) == ERR_ACL_ENTRY_NOT_FOUND)
            break;
        if (read != NOERROR)
            return KVMakeKVSTATUS(ERR(read));
        if (Enclosed(text))
            take(text);
    }
    return KVNOERROR;
}

} // namespace

KVACLRoleArray::KVACLRoleArray(DHANDLE acl, unsigned long *status) {
    KVAssert(status != nullptr, "kvstat", "sources/kvrolear", 94);
    kind_ = kListKind;
    if (acl == NULLHANDLE) {
        *status = KVERR_ACL_CLOSED;
        return;
    }
    acl_ = acl;
    mark_ = kvacl::OpenMark(acl);
    *status = WalkSlots(acl, nullptr, [&](const char *) { ++count_; });
}

KVACLRoleArray::KVACLRoleArray(DHANDLE acl, ACL_PRIVILEGES *privileges, unsigned long *status) {
    KVAssert(status != nullptr, "kvstat", "sources/kvrolear", 161);
    if (acl == NULLHANDLE) {
        *status = KVERR_ACL_CLOSED;
        return;
    }
    kind_ = kEntryKind;
    acl_ = acl;
    mark_ = kvacl::OpenMark(acl);
    *status = WalkSlots(acl, privileges, [&](const char *text) {
        joined_ += KVString(reinterpret_cast<const int *>(text));
        ++count_;
    });
}

KVACLRoleArray &KVACLRoleArray::operator=(const KVACLRoleArray &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        CopyRoleArray(other);
    }
    return *this;
}

void KVACLRoleArray::CopyRoleArray(const KVACLRoleArray &other) {
    acl_ = other.acl_;
    mark_ = other.mark_;
    modified_ = other.modified_;
    count_ = other.count_;
    kind_ = other.kind_;
    joined_ = other.joined_;
}

KVString KVACLRoleArray::operator[](unsigned long index) {
    if (index >= count_)
        throw KVERR_SUBSCRIPT_OUT_OF_RANGE;
    if (kind_ == kEntryKind && !joined_.IsNull()) {
        // The joined text is "[A][B]...": the name after the index-th mark.
        const char *text = joined_.GetBuf();
        const char *at = text;
        for (unsigned long i = 0; i <= index; ++i) {
            at = std::strpbrk(at, "[(");
            if (at == nullptr)
                throw KVERR_OBJECT_CORRUPTED;
            ++at;
        }
        const char *end = std::strpbrk(at, "])");
        if (end == nullptr)
            throw KVERR_OBJECT_CORRUPTED;
        return KVString(reinterpret_cast<const int *>(std::string(at, size_t(end - at)).c_str()));
    }
    if (!kvacl::IsOpen(acl_, mark_))
        throw KVERR_ACL_CLOSED;
    unsigned long position = 0;
    for (WORD slot = 0; slot < MAX_NUM_OF_ROLES; ++slot) {
        // The platform's slot names fit this buffer with their marks.
        char text[ACL_MAX_PRIVNAME + 3] = "";
        const STATUS read = ACLGetPrivName(acl_, slot, text);
        if (ERR(read) == ERR_ACL_ENTRY_NOT_FOUND)
            throw KVERR_SUBSCRIPT_OUT_OF_RANGE;
        if (read != NOERROR)
            throw KVMakeKVSTATUS(read);
        if (text[0] == '\0')
            continue;
        const size_t length = std::strlen(text);
        if (length < 2 ||
            !((text[0] == '[' && text[length - 1] == ']') || (text[0] == '(' && text[length - 1] == ')')))
            throw KVERR_OBJECT_CORRUPTED;
        if (position++ == index)
            return KVString(reinterpret_cast<const int *>(std::string(text + 1, length - 2).c_str()));
    }
    throw KVERR_SUBSCRIPT_OUT_OF_RANGE;
}
