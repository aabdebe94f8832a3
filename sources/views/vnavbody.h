// The body of a navigator (KVVFNavigatorBody): one open collection of a view
// or folder, walked through its entry cache. A navigator covers all entries,
// the descendants of one entry (restricted), the matches of a find by key or
// the hits of a full-text search.
//
// Counted body shared by KVVFNavigator handles and by the entries read from
// it. A navigator made by a program holds a handle on its view; the view's
// own main navigator points at the view without holding it (the view owns
// it and closes it with itself).
//
// Library internal: programs reach it through KVVFNavigator.
// Thread rule: one session per thread.
#ifndef KVVNAVBODY_H
#define KVVNAVBODY_H

#include <cstdint>

#include "kvapi/views/vdesign.h"
#include "kvapi/views/ventbody.h"
#include "kvapi/views/vfcache.h"
#include "kvapi/views/vfindkey.h"
#include "kvapi/views/vfindopt.h"

class KVDatabase;
class KVFTSearchOptions;
class KVVFNavigator;
class KVNoteArray;

// Flag of the navigator flags: the navigator holds find results.
constexpr uint32_t KVVFNAV_FIND_RESULT = 0x80000u;
// Open flag: the navigators keep the user's unread list.
constexpr uint32_t KVVFOPENFLAGS_NO_CREATE = 0x0004u;
constexpr uint32_t KVVFOPENFLAGS_USE_UNREAD_LIST = 0x10000u;
constexpr uint32_t KVVFOPENFLAGS_DESIGN_ONLY = 0x20000u;
// Internal open flag: the body is made around the note without loading the
// design or opening a collection (a closed body, made on demand).
constexpr uint32_t KVVFOPENFLAGS_UNOPENED = 0x40000u;

class KVVFNavigatorBody : public KVBody, public KVVFEntryNavigator {
public:
    // Opens the collection of view over the documents of entryDb. start null:
    // all entries; else the descendants of the entry there, levels deep (0:
    // all), or, with KVVFNAV_FIND_RESULT, levels matches from start. *status
    // gives the outcome; a failed body is closed and answers it.
    KVVFNavigatorBody(KVViewFolderBody *view, KVSTATUS *status, DBHANDLE entryDb, const KVVFPosition *start,
                      uint32_t levels, uint32_t flags, uint32_t cacheSize, int sizeSet, int holdView = 1);
    ~KVVFNavigatorBody() override;
    KVVFNavigatorBody(const KVVFNavigatorBody &) = delete;
    KVVFNavigatorBody &operator=(const KVVFNavigatorBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFNavigatorBody; }
    KVSTATUS Close() override;
    void ThrowIfClosed() const;
    KVSTATUS GetError() const { return error_; }

    int IsRestricted() const override { return (flags_ & 0x0008) != 0; }
    int IsSearch() const { return (flags_ & 0x0022) != 0; }
    int IsFTSearch() const override { return (flags_ & 0x0002) != 0; }
    int IsCategorized() const override { return (flags_ & 0x0004) != 0; }
    int IsFTScoreValid() const override { return (flags_ & 0x0010) != 0; }
    const KVVFPosition *GetStartPosition() const { return &start_; }
    const TIMEDATE *GetTimeStamp() const override { return &timeStamp_; }
    DHANDLE GetUnreadList() const override { return unreadList_; }
    uint32_t GetCacheSize() const { return cache_.GetCacheSize(); }
    KVSTATUS SetCacheSize(uint32_t size) { return cache_.SetCacheSize(size); }
    KVSTATUS GetCollectionHandle(HCOLLECTION *handle) const override;
    KVSTATUS GetViewFolder(KVViewFolder *view);
    KVViewFolderBody *GetViewFolderBody() const override { return viewBody_; }
    KVDatabaseBody *GetEntryDatabaseBody() const override;
    // The database of the view, without checking the collection.
    KVDatabase GetEntryDatabase() const;
    const KVFolioSession *GetNavigatorSession() const override { return GetSession(); }
    const COLLECTIONPOSITION *GetNavigatorPosition() const override { return start_.GetCollectionPosition(); }
    void AddEntryReference() override { IncRef(); }
    void ReleaseEntryReference() override;

    KVSTATUS ReadEntries(COLLECTIONPOSITION *pos, uint16_t skip, uint32_t skipCount, uint16_t ret,
                         uint32_t retCount, uint32_t mask, DHANDLE *buffer, uint16_t *length,
                         uint32_t *skipped, uint32_t *returned, uint16_t *signal) const override;
    uint32_t CheckEntryCount(uint32_t limit);
    uint32_t GetEntryCount() override;
    int IsPositionInRange(const KVVFPosition *position) const;
    int IsPositionInRange(const COLLECTIONPOSITION *position) const;
    // The move of a find or full-text result worked out on its numbers: pos
    // becomes the entry the move reaches, or, for the unread moves, stays
    // where the read starts, whose skip code and count come back (a skip
    // count of 0: no read needed to know where it lands). KVWARN_NOT_FOUND
    // when the result holds no such entry.
    KVSTATUS PlanSearchMove(KVNAVIGATION how, COLLECTIONPOSITION *pos, uint16_t *skip,
                            uint32_t *skipCount) const;
    KVSTATUS ValidatePosition(const KVVFPosition *position) const;
    KVSTATUS Refresh();
    KVSTATUS GetEntry(const KVVFPosition *position, KVVFEntry *entry, int cacheOnly);
    KVSTATUS GetEntry(uint32_t index, uint32_t at, KVVFPosition *position, KVVFEntry *entry);
    KVSTATUS Goto(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry);

    // --- Finding, full-text search, ID tables, deletion ---
    KVSTATUS Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry,
                  KVVFPosition *position, uint32_t *count, KVVFNavigator *result);
    KVSTATUS FTSearch(const KVString *query, const KVFTSearchOptions *options, KVVFNavigatorBody *refine);
    // The ID table of the notes of every document entry the navigator
    // covers, built on first use and kept: it stays the navigator's (freed by
    // DeleteAllEntries, Refresh and Close), so the caller must not free it.
    KVSTATUS GetIDTable(DHANDLE *table);
    // A new ID table of the document note IDs (categories and totals left
    // out) that reads from pos (moved in place) with the skip, then count
    // entries of the return code (0xFFFFFFFF: all) reach. On failure *table
    // is 0. The caller owns the table. A null pos or table, or a count of 0,
    // fails the assertion.
    KVSTATUS CreateIDTable(COLLECTIONPOSITION *pos, uint16_t skip, uint32_t skipCount, uint16_t ret,
                           uint32_t count, DHANDLE *table) const;
    KVSTATUS DeleteEntries(const KVVFPosition *position, int descendants);
    KVSTATUS DeleteEntries(KVVFEntry *entry, int descendants);
    KVSTATUS DeleteAllEntries();

private:
    // GetEntry by index once its checks passed; a failure may leave the
    // position moved.
    KVSTATUS GetEntryFrom(uint32_t index, uint32_t at, KVVFPosition *position, KVVFEntry *entry);
    void Init();
    // The single-entry read of Goto when the cache cannot answer.
    KVSTATUS GotoDirect(KVNAVIGATION how, KVVFPosition *position, KVVFEntry *entry);
    KVSTATUS MakeEntry(const KVVFPosition *position, DHANDLE buffer, uint16_t length, KVVFEntry *entry);
    KVSTATUS ReadNoteID(COLLECTIONPOSITION *position, uint32_t *noteID) const;

    KVVFCache cache_;
    HCOLLECTION collection_ = 0;
    uint32_t count_ = 0;
    uint32_t flags_ = 0;
    DHANDLE idTable_ = 0;
    KVSTATUS error_ = KVERR_NO_COLLECTION;
    KVVFPosition start_;
    TIMEDATE timeStamp_ = {};
    DHANDLE unreadList_ = 0;
    KVViewFolder view_;                    // held for navigators made by programs
    KVViewFolderBody *viewBody_ = nullptr; // the view read, held or not
};

#endif
