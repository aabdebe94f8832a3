// Entries of a view's collection: the record, the counts, the document and
// the column values.
#include "kvapi/views/ventbody.h"

#include <cstring>

#include "folio/idtable.h"
#include "folio/os.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/ventry.h"
#include "kvapi/views/vnavbody.h"

namespace {

// Decodes one packed entry record into a row of a view and works out, on request, what that row
// shows in a given column. The constructor takes over the memory block, reads its fixed part under
// a lock and derives the row type from the note ID. The summary stays in the block and is parsed
// again for each column taken from it, so closing the body ends column access. Counts are fetched
// through the navigator on first demand and kept, and the translation of constant text uses them
// too. Value getters throw a KVSTATUS on failure, while GetDocument and GetViewFolder return one.
const char kSourceName[] = "sources/views/ventbody.cpp";

// A total row carries both of these bits in its note ID, so the category bit alone does not tell
// the two kinds of row apart.
constexpr uint32_t kCategory = 0x80000000u;
constexpr uint32_t kTotal = 0x40000000u;
// Selects the reply that UpdateCounts unpacks: three 32-bit counts and a 16-bit indicator, 14
// bytes together.
constexpr uint32_t kCountsMask = 0x0438;
constexpr uint16_t kFlagFullText = 0x1;
constexpr uint16_t kFlagUnread = 0x2;
constexpr uint16_t kFlagCounts = 0x4;

// Copies byte by byte because words in a packed record or summary may sit at odd addresses, where
// a direct WORD access is not allowed on all processors.
WORD ReadWord(const unsigned char *p) {
    WORD w;
    std::memcpy(&w, p, sizeof(w));
    return w;
}

DWORD ReadDword(const unsigned char *p) {
    DWORD d;
    std::memcpy(&d, p, sizeof(d));
    return d;
}

// Locks a platform block for the life of the object.
class BlockLock {
public:
    // The object must go out of scope before its block is freed; UpdateCounts opens an inner scope
    // for this. Copying is disabled because a second destructor would unlock the block twice.
    explicit BlockLock(DHANDLE block) : block_(block) {
        bytes_ = static_cast<const unsigned char *>(OSLockObject(block));
    }
    ~BlockLock() { OSUnlockObject(block_); }
    BlockLock(const BlockLock &) = delete;
    BlockLock &operator=(const BlockLock &) = delete;
    const unsigned char *Get() const { return bytes_; }

private:
    DHANDLE block_;
    const unsigned char *bytes_;
};

} // namespace

// The base class is built before the first assertion runs, which is why the navigator is tested
// for null in the initializer. The block belongs to the body from the assignment of block_ on,
// even when *status reports a failure, so a caller must then delete the body and not free the
// block itself.
KVVFEntryBody::KVVFEntryBody(KVVFEntryNavigator *navigator, const KVVFPosition *position, DHANDLE buffer,
                             uint32_t size, KVSTATUS *status)
    : KVBody(navigator ? navigator->GetNavigatorSession() : nullptr) {
    KVAssert(navigator != nullptr && position != nullptr && buffer != 0 && size != 0,
             "navigator && position && buffer != NULLHANDLE && bufsize", kSourceName, __LINE__);
    KVAssert(status != nullptr, "error", kSourceName, __LINE__);
    navigator_ = navigator;
    // Paired with the release in the destructor; without it the navigator could go away while the
    // entry still calls it for counts and columns.
    navigator_->AddEntryReference();
    unreadList_ = navigator->GetUnreadList();
    position_ = *position;
    block_ = buffer;
    blockSize_ = size;
    BlockLock lock(block_);
    const unsigned char *record = lock.Get();
    // The two record layouts agree up to the indent word at offset 6. A full-text record then has
    // the score at 8, the unread word at 10 and its summary at 12; an ordinary one has the unread
    // word at 8 and its summary at 10.
    if (navigator->IsFTSearch()) {
        KVAssert(size >= VFFTENTRYDATA_SIZE, "bufsize >= VFFTENTRYDATA_SIZE", kSourceName, __LINE__);
        entryFlags_ |= kFlagFullText;
        summaryOffset_ = VFFTENTRYDATA_SIZE;
        noteID_ = ReadDword(record);
        indentLevels_ = ReadWord(record + 6);
        siblingCount_ = navigator->GetEntryCount();
        // Marks the counts as known, so UpdateCounts asks the platform nothing for a full-text
        // entry: its siblings are the navigator's entries, and its child and descendant counts
        // stay 0.
        entryFlags_ |= kFlagCounts;
        if (navigator->IsFTScoreValid())
            ftScore_ = ReadWord(record + 8);
        // The unread word counts only when there is an unread list; IsUnread throws without one.
        if (unreadList_ != 0 && ReadWord(record + 10) != 0)
            entryFlags_ |= kFlagUnread;
    } else {
        KVAssert(size >= VFENTRYDATA_SIZE, "bufsize >= VFENTRYDATA_SIZE", kSourceName, __LINE__);
        summaryOffset_ = VFENTRYDATA_SIZE;
        noteID_ = ReadDword(record);
        indentLevels_ = ReadWord(record + 6);
        if (unreadList_ != 0 && ReadWord(record + 8) != 0)
            entryFlags_ |= kFlagUnread;
    }
    // The summary's own length must fit the block (outside data: a short
    // block is refused, never read past).
    uint32_t summaryLength = size >= summaryOffset_ + 2u ? ReadWord(record + summaryOffset_) : 0xFFFFFFFFu;
    // The summary starts with its own length, which includes that word. With a summary at offset
    // 10 and a length of 50, a block of 60 bytes passes and one of 59 is refused. The marker
    // 0xFFFFFFFF cannot clash with a real length, which has 16 bits.
    if (summaryLength == 0xFFFFFFFFu || size < summaryOffset_ + summaryLength) {
        *status = KVERR_CANNOT_CREATE_VFENTRY;
        return;
    }
    *status = KVNOERROR;
    // The total test comes first because a total also has the category bit: 0xC0000000 gives a
    // total, 0x80000000 a category. For other rows an indent of 0 means a main topic and a larger
    // one a response.
    if ((noteID_ & kCategory) && (noteID_ & kTotal))
        type_ = KVVFENTRY_TOTAL;
    else if (noteID_ & kCategory)
        type_ = KVVFENTRY_CATEGORY;
    else
        type_ = indentLevels_ == 0 ? KVVFENTRY_MAIN_TOPIC : KVVFENTRY_RESPONSE;
    TimeStampCopy(navigator->GetTimeStamp(), &timeStamp_);
}

KVVFNavigatorBody *KVVFEntryBody::GetVFNavigatorBody() const {
    return dynamic_cast<KVVFNavigatorBody *>(navigator_);
}

// Frees the block first, then gives up the hold on the navigator, which may be the last thing
// keeping it alive.
KVVFEntryBody::~KVVFEntryBody() {
    Close();
    if (navigator_ != nullptr)
        navigator_->ReleaseEntryReference();
}

// Clearing the handle makes a second call do nothing, so an explicit Close followed by the
// destructor frees the block once. Counts can still be read afterwards, since they need just the
// position and the navigator.
KVSTATUS KVVFEntryBody::Close() {
    if (block_ != 0) {
        OSMemFree(block_);
        block_ = 0;
        blockSize_ = 0;
    }
    return KVNOERROR;
}

int KVVFEntryBody::IsUnread() const {
    if (unreadList_ == 0)
        throw KVSTATUS(KVERR_UNREAD_NOT_SUPPORTED);
    return (entryFlags_ & kFlagUnread) != 0;
}

uint32_t KVVFEntryBody::GetChildCount() {
    UpdateCounts();
    return childCount_;
}

uint32_t KVVFEntryBody::GetDescendantCount() {
    UpdateCounts();
    return descendantCount_;
}

uint32_t KVVFEntryBody::GetSiblingCount() {
    UpdateCounts();
    return siblingCount_;
}

// Works in two steps: one read of the entry itself gives the platform's counts, then, for a
// restricted or categorized navigator, a skip over the descendants replaces the descendant count.
// A failure in the first step leaves the flag unset, so the next call tries again.
void KVVFEntryBody::UpdateCounts() {
    if (entryFlags_ & kFlagCounts)
        return;
    HCOLLECTION collection = 0;
    KVSTATUS status = navigator_->GetCollectionHandle(&collection);
    if (status != KVNOERROR)
        throw status;
    KVVFPosition at(position_);
    DHANDLE buffer = 0;
    uint16_t length = 0;
    status = navigator_->ReadEntries(at.GetCollectionPosition(), 0, 0, NAVIGATE_CURRENT, 1, kCountsMask,
                                     &buffer, &length, nullptr, nullptr, nullptr);
    // The entry was read from this position before, so finding nothing here is raised as a read
    // error and not passed on as a mere warning.
    if (status == KVWARN_NOT_FOUND)
        throw KVSTATUS(KVERR_VIXREADENTRIES);
    if (status != KVNOERROR)
        throw status;
    // The four values take 4 + 4 + 4 + 2 = 14 bytes. A shorter reply is freed before the throw,
    // because no object owns the buffer yet.
    if (length < 14) {
        OSMemFree(buffer);
        throw KVSTATUS(KVERR_VIXREADENTRIES);
    }
    {
        BlockLock lock(buffer);
        siblingCount_ = ReadDword(lock.Get());
        childCount_ = ReadDword(lock.Get() + 4);
        descendantCount_ = ReadDword(lock.Get() + 8);
        unreadIndicator_ = ReadWord(lock.Get() + 12);
    }
    OSMemFree(buffer);
    // Set before the second read: if that one fails, the error is thrown once and later calls
    // answer with a descendant count of 0.
    entryFlags_ |= kFlagCounts;
    uint16_t navigation = 0;
    if (navigator_->IsRestricted()) {
        BYTE maxLevel = navigator_->GetNavigatorPosition()->MaxLevel;
        // An entry on the deepest level the navigator covers has no children within it, whatever
        // the platform counted. With a deepest level of 2, an entry at level 2 gets 0 for both
        // counts.
        if (position_.GetCollectionPosition()->Level >= maxLevel) {
            childCount_ = 0;
            descendantCount_ = 0;
            return;
        }
        if (maxLevel <= 30) {
            KVAssert(maxLevel != 0, "maxlvl", kSourceName, __LINE__);
            at.GetCollectionPosition()->MaxLevel = maxLevel;
            navigation = NAVIGATE_MAXLEVEL | NAVIGATE_ALL_DESCENDANTS;
        } else {
            navigation = NAVIGATE_ALL_DESCENDANTS;
        }
    } else if (navigator_->IsCategorized()) {
        navigation = NAVIGATE_ALL_DESCENDANTS;
    } else {
        return;
    }
    at = position_;
    uint32_t skipped = 0;
    // Skips as far as the platform can go and asks for no entries back; the number skipped is the
    // descendant count. Since nothing was to be returned, a not-found warning is a normal outcome
    // here.
    status = navigator_->ReadEntries(at.GetCollectionPosition(), navigation, 0xFFFFFFFFu, 0, 0, 0, nullptr,
                                     nullptr, &skipped, nullptr, nullptr);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        descendantCount_ = 0;
        throw status;
    }
    descendantCount_ = skipped;
}

KVSTATUS KVVFEntryBody::GetDocument(KVDocument *document) const {
    if (document == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Category and total rows stand for no document, so their note ID must not reach Assign.
    if (type_ == KVVFENTRY_CATEGORY || type_ == KVVFENTRY_TOTAL)
        return KVReturnError(KVERR_CANNOT_GET_CATEGORY);
    document->Assign(navigator_->GetEntryDatabaseBody(), noteID_);
    // The score is 0 unless the entry came from a full-text search with valid scores.
    document->SetFTSearchScore(ftScore_);
    return KVNOERROR;
}

KVSTATUS KVVFEntryBody::GetViewFolder(KVViewFolder *view) const {
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVViewFolderBody *body = navigator_->GetViewFolderBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    *view = body;
    return KVNOERROR;
}

// A value is a type word followed by its data, so 2 bytes or fewer hold no data and give an empty
// item.
KVItem KVVFEntryBody::MakeItem(const unsigned char *value, uint32_t length) {
    if (length <= 2)
        return KVItem();
    WORD type = ReadWord(value);
    void *data = const_cast<unsigned char *>(value + 2);
    uint16_t size = static_cast<uint16_t>(length - 2);
    KVItemBody *body = nullptr;
    // Both type words of a pair lead to the same class, which gets the word itself to tell them
    // apart. An unlisted type gives an empty item and not an error.
    switch (type) {
    case 0x0300:
    case 0x0301:
        body = new KVNumbersBody(data, type, size);
        break;
    case 0x0400:
    case 0x0401:
        body = new KVDatetimesBody(data, type, size);
        break;
    case 0x0500:
    case 0x0501:
        body = new KVTextBody(data, type, size);
        break;
    default:
        return KVItem();
    }
    return KVItem(nullptr, body);
}

// Rebuilds a constant value with the platform's translation applied to its text, or to each text
// of a list. Expects a value of more than 2 bytes whose type is 0x0500 or 0x0501, which
// GetColumnItem checks beforehand.
KVItem KVVFEntryBody::TranslateSpecial(const unsigned char *value, uint32_t length) {
    UpdateCounts();
    // The same layout in which UpdateCounts received the values: siblings at 0, children at 4,
    // descendants at 8, the indicator at 12.
    unsigned char counts[14];
    std::memcpy(counts, &siblingCount_, 4);
    std::memcpy(counts + 4, &childCount_, 4);
    std::memcpy(counts + 8, &descendantCount_, 4);
    std::memcpy(counts + 12, &unreadIndicator_, 2);
    // Translation can lengthen a text, so the output gets four times the input and at least 128
    // bytes: 20 bytes get 128, 100 get 400. The cap is needed because the platform call takes its
    // sizes as 16-bit words.
    uint32_t workSize = length <= 31 ? 128 : length * 4;
    if (workSize > 0xFFFF)
        workSize = 0xFFFF;
    KVBuffer work(workSize);
    unsigned char *out = work.GetBufferPtr();
    WORD type = ReadWord(value);
    std::memcpy(out, &type, 2);
    DHANDLE collapsed = 0;
    // An empty table serves as the collapsed list and, when the view has no unread list, as the
    // unread list too. It has to be destroyed before the errors below are thrown.
    STATUS error = IDCreateTable(4, &collapsed);
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
    KVViewFolderBody *view = navigator_->GetViewFolderBody();
    KVDatabaseBody *database = navigator_->GetEntryDatabaseBody();
    KVString dbTitle = database != nullptr ? database->GetTitle() : KVString();
    KVString viewTitle = view != nullptr ? view->GetName() : KVString();
    DHANDLE unread = unreadList_ != 0 ? unreadList_ : collapsed;
    const char *text = reinterpret_cast<const char *>(value + 2);
    uint32_t result = 0;
    if (type == 0x0500) {
        WORD written = 0;
        error =
            VDBTranslateSpecial(text, static_cast<WORD>(length - 2), reinterpret_cast<char *>(out + 2),
                                static_cast<WORD>(workSize - 2), noteID_, position_.GetCollectionPosition(),
                                counts, unread, collapsed, dbTitle.GetBuf(), viewTitle.GetBuf(), &written);
        result = 2u + written;
    } else {
        // A text list: the count, one length per entry, the texts.
        WORD count = length >= 4 ? ReadWord(value + 2) : 0;
        // Type word, count word and one length word per text: three texts make a header of 4 + 6 =
        // 10 bytes, and the first text starts there.
        uint32_t header = 4 + 2u * count;
        if (header > length || header > workSize) {
            IDDestroyTable(collapsed);
            throw KVSTATUS(KVERR_CANNOT_TRANSLATE_SPECIAL_VALUE);
        }
        std::memcpy(out + 2, &count, 2);
        uint32_t in = header, written = header;
        for (WORD i = 0; i < count && error == NOERROR; ++i) {
            WORD entryLength = ReadWord(value + 4 + 2 * i);
            // The lengths come from the stored value, so each is checked before its text is handed
            // on. Leaving by break and not by throw lets the table be destroyed in one place.
            if (in + entryLength > length) {
                error = ERR_VIX_SPECIAL_TOO_BIG;
                break;
            }
            WORD outLength = 0;
            error = VDBTranslateSpecial(reinterpret_cast<const char *>(value + in), entryLength,
                                        reinterpret_cast<char *>(out + written),
                                        static_cast<WORD>(workSize - written), noteID_,
                                        position_.GetCollectionPosition(), counts, unread, collapsed,
                                        dbTitle.GetBuf(), viewTitle.GetBuf(), &outLength);
            // Fills the length slot reserved in the header with the translated length, which may
            // differ from the original one.
            std::memcpy(out + 4 + 2 * i, &outLength, 2);
            in += entryLength;
            written += outLength;
        }
        result = written;
    }
    IDDestroyTable(collapsed);
    if (error != NOERROR)
        throw KVSTATUS(KVERR_CANNOT_TRANSLATE_SPECIAL_VALUE);
    return MakeItem(out, result);
}

// Tries three sources in turn: the entry's own summary, the column's constant value, the column's
// formula. Before that, the row type and column flags decide whether this row shows anything in
// the column.
KVItem KVVFEntryBody::GetColumnItem(uint32_t number, int includeHidden) {
    KVViewFolderBody *view = navigator_->GetViewFolderBody();
    KVAssert(view != nullptr, "viewbody", kSourceName, __LINE__);
    if (number >= view->GetColumnCount())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    KVVFColumnBody *column = view->GetColumnBody(number);
    KVAssert(column != nullptr, "col", kSourceName, __LINE__);
    const COLUMN_RECORD &record = column->GetColumnRecord();
    int categorized = (record.Flags1 & COLUMN_FLAG_CATEGORY) != 0;
    int responsesOnly = (record.Flags1 & COLUMN_FLAG_RESPONSE) != 0;
    // Category rows take values from category columns alone, and other rows, totals included, from
    // the remaining ones. Both sides are 0 or 1, so they can be compared directly.
    if (IsCategory() != categorized)
        return KVItem();
    if (!IsResponse() && responsesOnly)
        return KVItem();
    uint32_t firstResponse = view->GetFirstResponseColumn();
    // A response row shows nothing to the right of the first response column: if that is column 2,
    // columns from 3 on are empty.
    if (IsResponse() && firstResponse != 0xFFFFFFFFu && number > firstResponse)
        return KVItem();
    if (!includeHidden && (record.Flags1 & COLUMN_FLAG_HIDDEN))
        return KVItem();
    if (block_ == 0)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    {
        BlockLock lock(block_);
        const unsigned char *summary = lock.Get() + summaryOffset_;
        uint32_t summarySize = blockSize_ - summaryOffset_;
        const ITEM_TABLE *table = reinterpret_cast<const ITEM_TABLE *>(summary);
        // The view's index from columns to summary items is built from the first entry that needs
        // it, and must exist before the column is asked for its place.
        if (!view->IsSummaryIndexInitialized())
            view->InitializeSummaryIndex(table, summarySize, !IsCategory());
        uint16_t index = column->GetSummaryIndex();
        if (index != NOVFSUMMARYINDEX) {
            WORD items = ReadWord(summary + 2);
            // The constructor checked just the summary's total length, so the item count must
            // still be tested before the length pairs are followed.
            if (index >= items || 4u + 4u * items > summarySize)
                return KVItem();
            // Names and values follow the table of length pairs, each name directly before its
            // value. With two items of lengths (0, 6) and (0, 10), item 1 starts at 4 + 8 + 6 = 18
            // and has 10 bytes.
            uint32_t offset = 4u + 4u * items;
            for (WORD k = 0; k < index; ++k)
                offset += ReadWord(summary + 4 + 4 * k) + ReadWord(summary + 6 + 4 * k);
            offset += ReadWord(summary + 4 + 4 * index);
            uint32_t valueLength = ReadWord(summary + 6 + 4 * index);
            // Lengths that run past the summary are damaged data: no value.
            if (offset + valueLength > summarySize)
                return KVItem();
            return MakeItem(summary + offset, valueLength);
        }
    }
    if (column->GetConstantValueSize() != 0) {
        const unsigned char *value = column->GetConstantValuePtr();
        uint32_t length = column->GetConstantValueSize();
        WORD type = length >= 2 ? ReadWord(value) : 0;
        // Text without the byte 0x7F has nothing to translate and skips the work, including the
        // possible read of the counts.
        if ((type == 0x0500 || type == 0x0501) && length > 2 &&
            std::memchr(value + 2, 0x7F, length - 2) != nullptr)
            return TranslateSpecial(value, length);
        return MakeItem(value, length);
    }
    const KVFormula &formula = column->GetFormulaRef();
    if (!formula.IsNull()) {
        KVItem result;
        if (formula.Evaluate(&result) != KVNOERROR)
            throw KVSTATUS(KVERR_CANNOT_EVALUATE_COLUMN_FORMULA);
        return result;
    }
    return KVItem();
}

// Turns the title into a column number and leaves the row and column rules to the other overload.
KVItem KVVFEntryBody::GetColumnItem(const KVString *title, int includeHidden) {
    KVViewFolderBody *view = navigator_->GetViewFolderBody();
    KVAssert(view != nullptr, "viewbody", kSourceName, __LINE__);
    uint32_t number = 0;
    KVSTATUS status = view->MapColumnTitle(title, &number);
    if (status != KVNOERROR)
        throw status;
    return GetColumnItem(number, includeHidden);
}

// --- The handle -----------------------------------------------------------------------------

KVVFEntryBody *KVVFEntry::Body() const {
    KVVFEntryBody *body = GetVFEntryBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}

// Returns an error for an empty handle, where the inline getters throw through Body.
KVSTATUS KVVFEntry::GetDocument(KVDocument *document) const {
    KVVFEntryBody *body = GetVFEntryBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->GetDocument(document);
}

KVSTATUS KVVFEntry::GetPosition(KVVFPosition *position) const {
    // The handle is tested before the pointer, so an empty handle is what gets reported when both
    // are missing.
    KVVFEntryBody *body = GetVFEntryBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (position == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *position = body->GetPosition();
    return KVNOERROR;
}

KVSTATUS KVVFEntry::GetViewFolder(KVViewFolder *view) const {
    KVVFEntryBody *body = GetVFEntryBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->GetViewFolder(view);
}
