// The handle of one entry of a view's collection (KVVFEntry): shares an entry
// body, forwards every operation to it, and answers
// KVERR_OBJECT_NOT_INITIALIZED while it has none.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVENTRY_H
#define KVVENTRY_H

#include <cstdint>

#include "kvapi/views/ventbody.h"

class KVVFEntry : public KVSmartPtr {
public:
    KVVFEntry() = default;
    KVVFEntry(const KVVFEntry &other) : KVSmartPtr(other) {}
    KVVFEntry &operator=(const KVVFEntry &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVVFEntry &operator=(KVVFEntryBody *body) {
        KVSmartPtr::operator=(body);
        return *this;
    }

    KVCLASSID GetClassID() const override { return KVCLASSID_VFEntry; }
    KVVFEntryBody *GetVFEntryBody() const { return static_cast<KVVFEntryBody *>(body_); }

    uint32_t GetChildCount() const { return Body()->GetChildCount(); }
    uint32_t GetDescendantCount() const { return Body()->GetDescendantCount(); }
    uint32_t GetSiblingCount() const { return Body()->GetSiblingCount(); }
    KVItem GetColumnItem(uint32_t column, int includeHidden) const {
        return Body()->GetColumnItem(column, includeHidden);
    }
    KVItem GetColumnItem(const KVString &title, int includeHidden) const {
        return Body()->GetColumnItem(&title, includeHidden);
    }
    uint32_t GetDocLevel() const { return Body()->GetDocLevel(); }
    KVSTATUS GetDocument(KVDocument *document) const;
    uint32_t GetFTSearchScore() const { return Body()->GetFTSearchScore(); }
    uint32_t GetIndentLevels() const { return Body()->GetIndentLevels(); }
    uint32_t GetNoteID() const { return Body()->GetNoteID(); }
    // The entry's position copied into *position; KVERR_NULL_POINTER_PARAMETER
    // for a null pointer.
    KVSTATUS GetPosition(KVVFPosition *position) const;
    KVVFENTRYTYPE GetType() const { return Body()->GetType(); }
    KVSTATUS GetViewFolder(KVViewFolder *view) const;
    int IsCategory() const { return Body()->IsCategory(); }
    int IsMainTopic() const { return Body()->IsMainTopic(); }
    int IsResponse() const { return Body()->IsResponse(); }
    int IsTotal() const { return Body()->IsTotal(); }
    int IsUnread() const { return Body()->IsUnread(); }

private:
    // The body; throws KVERR_OBJECT_NOT_INITIALIZED without one.
    KVVFEntryBody *Body() const;
};

// Copies a platform time stamp.
inline void TimeStampCopy(const TIMEDATE *from, TIMEDATE *to) {
    *to = *from;
}

#endif
