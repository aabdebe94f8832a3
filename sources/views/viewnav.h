// The handle of a navigator (KVVFNavigator): shares a navigator body and
// carries its own current position and index, so that several handles on
// one body walk independently. Without a body it answers its null-body
// status (KVERR_OBJECT_NOT_INITIALIZED unless set).
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVIEWNAV_H
#define KVVIEWNAV_H

#include <cstdint>

#include "kvapi/views/ventry.h"
#include "kvapi/views/vnavbody.h"

class KVDatabase;

// Methods that move hand position_ to the body, which changes it in place; the handle then brings
// currentIndex_ into line. Code that changes one of the two has to take care of the other. Where a
// method returns a status, a missing body is usually reported through it; the methods built on
// Checked() throw.
class KVVFNavigator final : public KVSmartPtr {
public:
    KVVFNavigator() = default;
    KVVFNavigator(const KVVFNavigator &other);
    KVVFNavigator &operator=(const KVVFNavigator &other);
    KVVFNavigator &operator=(KVVFNavigatorBody *body);
    ~KVVFNavigator() = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFNavigator; }
    // An unchecked cast: it relies on body_ having been attached through the operator= that takes
    // a KVVFNavigatorBody, or copied from another navigator.
    KVVFNavigatorBody *GetVFNavigatorBody() const { return static_cast<KVVFNavigatorBody *>(body_); }
    // Holds until a body, null included, is assigned, which restores the default. Copying a handle
    // copies this status.
    void SetNullBodyError(KVSTATUS status) { nullBodyError_ = status; }

    KVVFEntry operator[](uint32_t index);
    KVSTATUS Close();
    KVSTATUS DeleteAllEntries() const;
    KVSTATUS DeleteEntries(KVVFEntry *entry, int descendants) const;
    KVSTATUS DeleteEntries(const KVVFPosition &position, int descendants) const;
    // For these overloads entry, count and result may each be null when the caller does not need
    // them. Without options the body applies default flags.
    KVSTATUS Find(const KVString &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result);
    KVSTATUS Find(const KVDatetime &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result);
    KVSTATUS Find(const double &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result);
    KVSTATUS Find(const KVString &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVSTATUS Find(const KVDatetime &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVSTATUS Find(const double &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVSTATUS Find(const KVVFFindKeys &keys, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result);
    KVSTATUS Find(const KVVFFindKeys &keys, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVSTATUS Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVDatabase GetEntryDatabase() const;
    KVSTATUS GetEntry(KVVFEntry *entry);
    KVSTATUS GetEntry(KVVFEntry *entry, const KVVFPosition &position);
    uint32_t GetEntryCount() const;
    // The navigator's own table (it stays the navigator's).
    KVSTATUS GetIDTable(DHANDLE *table) const;
    KVSTATUS GetPosition(KVVFPosition *position) const;
    KVSTATUS GetViewFolder(KVViewFolder *view) const;
    KVSTATUS Goto(KVNAVIGATION how, KVVFEntry *entry);
    int IsCategorized() const;
    int IsFTSearch() const;
    KVSTATUS Refresh();
    KVSTATUS ResetPosition();
    KVSTATUS SetPosition(const KVVFPosition &position);

private:
    KVVFNavigatorBody *Checked() const; // throws the null-body status
    // Returns a failed append status without searching; otherwise runs the pointer form of Find().
    KVSTATUS FindWith(KVVFFindKeys *keys, KVSTATUS appended, const KVVFFindOptions *options, KVVFEntry *entry,
                      uint32_t *count, KVVFNavigator *result);

    // Zero-based index of position_ as last reached by operator[]. It is also 0 when the index is
    // unknown, which is harmless because a direct read from 0 starts over at the body's start
    // position.
    uint32_t currentIndex_ = 0;
    // A private copy, so moving this handle leaves other handles on the body where they are.
    KVVFPosition position_;
    KVSTATUS nullBodyError_ = KVERR_OBJECT_NOT_INITIALIZED;
};

#endif
