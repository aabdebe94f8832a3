// One entry of a view's or folder's collection as a navigator read it
// (KVVFEntryBody): a document, a category or a total row, with its position,
// its counts (read on first demand) and its summary, from which it gives the
// value of any column of the view as an item.
//
// The entry owns the platform memory block holding its record (fixed part,
// then the summary) and keeps the navigator that read it alive through the
// navigator's entry references. The navigator side is reached only through
// KVVFEntryNavigator, the queries an entry makes of its navigator.
//
// Library internal: programs reach entries through KVVFEntry.
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVENTBODY_H
#define KVVENTBODY_H

#include <cstdint>

#include "folio/vix.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/views/viewpos.h"

class KVDatabaseBody;
class KVDocument;
class KVViewFolder;
class KVViewFolderBody;
class KVVFNavigatorBody;

// Fixed parts of entry records read with the navigator read masks.
constexpr uint32_t VFENTRYDATA_SIZE = 10;
constexpr uint32_t VFFTENTRYDATA_SIZE = 12;
constexpr uint32_t VFNAV_READFLAGS = 0x8485;
constexpr uint32_t VFNAV_FTREADFLAGS = 0x8685;

// What an entry asks of the navigator that read it.
class KVVFEntryNavigator {
public:
    virtual ~KVVFEntryNavigator() = default;
    virtual const KVFolioSession *GetNavigatorSession() const = 0;
    // The unread ID table, 0 when the view was opened without one.
    virtual DHANDLE GetUnreadList() const = 0;
    virtual int IsFTSearch() const = 0;
    virtual int IsFTScoreValid() const = 0;
    virtual uint32_t GetEntryCount() = 0;
    // The time stamp of the collection (the navigator keeps it).
    virtual const TIMEDATE *GetTimeStamp() const = 0;
    virtual KVDatabaseBody *GetEntryDatabaseBody() const = 0;
    // Covers only part of the collection; its own position then carries the
    // deepest level in MaxLevel.
    virtual int IsRestricted() const = 0;
    virtual const COLLECTIONPOSITION *GetNavigatorPosition() const = 0;
    virtual int IsCategorized() const = 0;
    virtual KVSTATUS GetCollectionHandle(HCOLLECTION *collection) const = 0;
    // VIXReadEntries on the navigator's collection; KVWARN_NOT_FOUND when no
    // entry came back.
    virtual KVSTATUS ReadEntries(COLLECTIONPOSITION *position, uint16_t skipNavigator, uint32_t skipCount,
                                 uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask,
                                 DHANDLE *buffer, uint16_t *bufferLength, uint32_t *skipped,
                                 uint32_t *returned, uint16_t *signalFlags) const = 0;
    // The view or folder whose collection the navigator reads (its design
    // loaded).
    virtual KVViewFolderBody *GetViewFolderBody() const = 0;
    // The entry's hold on the navigator.
    virtual void AddEntryReference() = 0;
    virtual void ReleaseEntryReference() = 0;
};

enum KVVFENTRYTYPE : uint32_t {
    KVVFENTRY_CATEGORY = 0,
    KVVFENTRY_MAIN_TOPIC = 1,
    KVVFENTRY_RESPONSE = 2,
    KVVFENTRY_TOTAL = 3
};

class KVVFEntryBody : public KVBody {
public:
    // Takes over buffer (size bytes: fixed part and summary) read at position
    // by navigator (all asserted). *status: 0 or KVERR_CANNOT_CREATE_VFENTRY
    // for a block shorter than its fixed part and summary.
    KVVFEntryBody(KVVFEntryNavigator *navigator, const KVVFPosition *position, DHANDLE buffer, uint32_t size,
                  KVSTATUS *status);
    ~KVVFEntryBody() override;
    KVVFEntryBody(const KVVFEntryBody &) = delete;
    KVVFEntryBody &operator=(const KVVFEntryBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFEntryBody; }
    // Frees the entry block.
    KVSTATUS Close() override;

    uint32_t GetNoteID() const { return noteID_; }
    uint32_t GetIndentLevels() const { return indentLevels_; }
    uint32_t GetFTSearchScore() const { return ftScore_; }
    KVVFENTRYTYPE GetType() const { return type_; }
    const KVVFPosition &GetPosition() const { return position_; }
    KVVFEntryNavigator *GetNavigator() const { return navigator_; }
    // The navigator body the entry was read from, or null when it came from
    // another kind of navigator.
    KVVFNavigatorBody *GetVFNavigatorBody() const;
    int IsUnreadValid() const { return unreadList_ != 0; }
    int IsCategory() const { return type_ == KVVFENTRY_CATEGORY; }
    int IsMainTopic() const { return type_ == KVVFENTRY_MAIN_TOPIC; }
    int IsResponse() const { return type_ == KVVFENTRY_RESPONSE; }
    int IsTotal() const { return type_ == KVVFENTRY_TOTAL; }
    uint32_t GetDocLevel() const { return position_.GetDocLevel(); }
    // Throws KVERR_UNREAD_NOT_SUPPORTED without an unread list.
    int IsUnread() const;
    uint32_t GetChildCount();
    uint32_t GetDescendantCount();
    uint32_t GetSiblingCount();
    // Reads the counts once; failures are thrown.
    void UpdateCounts();
    KVSTATUS GetDocument(KVDocument *document) const;
    KVSTATUS GetViewFolder(KVViewFolder *view) const;
    // The value of a column as an item of no note; an empty item when the
    // entry has no value there (and, with includeHidden 0, for a hidden
    // column).
    KVItem GetColumnItem(uint32_t column, int includeHidden);
    KVItem GetColumnItem(const KVString *title, int includeHidden);

private:
    // The item over a value (type word first, length bytes in all).
    static KVItem MakeItem(const unsigned char *value, uint32_t length);
    // A constant text value with its special codes translated.
    KVItem TranslateSpecial(const unsigned char *value, uint32_t length);

    uint32_t childCount_ = 0;
    uint32_t descendantCount_ = 0;
    DHANDLE block_ = 0; // the entry record, owned
    uint32_t blockSize_ = 0;
    uint16_t entryFlags_ = 0; // 0x1 full-text entry, 0x2 unread, 0x4 counts read
    uint16_t indentLevels_ = 0;
    KVVFEntryNavigator *navigator_ = nullptr; // one entry reference
    uint32_t noteID_ = 0;
    KVVFPosition position_;
    uint16_t ftScore_ = 0;
    uint32_t siblingCount_ = 0;
    uint16_t summaryOffset_ = VFENTRYDATA_SIZE;
    TIMEDATE timeStamp_ = {};
    KVVFENTRYTYPE type_ = KVVFENTRY_MAIN_TOPIC;
    uint16_t unreadIndicator_ = 0;
    DHANDLE unreadList_ = 0;
};

#endif
