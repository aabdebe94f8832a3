// Rich-text items: KVRichTextBody, the body of one composite item whose
// value is a stream of records (possibly stored as several items of one
// name: the item and its continuation items, one segment each), and
// KVRichText, its handle.
//
// The object tree is built on first use by feeding every record of every
// segment to the reader (KVRTInputParser); Save writes the tree back through
// the output stream as new items (segments of at most 40,960 bytes), then
// deletes the old ones. A tree loaded and saved unchanged writes the same
// records.
//
// Ownership: the note's item cache holds the body of a note item; the body
// owns its tree (top container) and its continuation table. Thread rule: a
// body belongs to its note's session thread.
#ifndef KVRT_H
#define KVRT_H
#include <vector>

#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/kvrtelem.h"

// One continuation item: the item in the note (zero for a free value), its
// value and the value's length (type word included).
struct RichTextExtension {
    BLOCKID Item;
    BLOCKID Value;
    uint32_t Length;
};

// Library internal.
class KVRichTextBody : public KVItemBody {
public:
    // Free-standing: no value, no note; an empty rich text.
    KVRichTextBody();
    // An item of the note (its first segment).
    KVRichTextBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                   uint32_t size);
    ~KVRichTextBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RichTextBody; }
    KVSTATUS Close() override;
    int IsBlockID(BLOCKID item) const override;
    int IsDirty() const override;
    // Writes the tree as the item (new items first, then the old ones go).
    KVSTATUS Save(const char *name) override;

    // --- Continuation items ---
    KVSTATUS AddItemInfo(BLOCKID item, BLOCKID value, uint32_t length);
    uint32_t GetBlockIDCount() const { return static_cast<uint32_t>(extensions_.size()); }
    const RichTextExtension &GetBlockID(uint32_t index) const;
    // Every item of the rich text: the first, then the continuation items.
    std::vector<BLOCKID> GetAllItemBlockIDs() const;
    // The note moved or renamed the items: the new first item and
    // continuation items (same number of values).
    void SetAllItemBlockIDs(BLOCKID first, const std::vector<RichTextExtension> &rest);

    // --- Tree ---
    int IsInitialized() const { return state_ != kNotBuilt; }
    // Builds the tree when not built yet; on failure nothing is kept.
    KVSTATUS Initialize();
    // The top container; throws the build's status.
    KVRTContainer &GetRTContainer();
    // No content: only paragraph records, then only text runs without text.
    // A record the reader kept raw counts by its signature. Throws the
    // build's status.
    int IsEmpty();
    // Only paragraph records, new paragraphs and text runs at the top.
    int IsPlainText();
    // Writes the tree into new segments without touching the note: the
    // stream is handed to the caller. Keeps the dirty state (F3 of the
    // design notes: only Save makes the item clean).
    KVSTATUS Update(KVRTOutputStream **out);
    // Copies length bytes of the record stream at offset (type words not
    // counted): from the tree when built, else from the stored values.
    // KVWARN_END_OF_DATA when fewer bytes were there.
    KVSTATUS ReadStream(uint32_t offset, uint32_t length, void *buffer, uint32_t *copied);

private:
    enum State { kNotBuilt = 0, kBuilding = 1, kBuilt = 2 };
    // The stored values in order, copied out of the note.
    KVSTATUS SnapshotValues(std::vector<KVRTValueRef> *values) const;
    KVSTATUS Feed(const std::vector<KVRTValueRef> &values);
    KVSTATUS SaveNoteItem(const char *name, KVRTOutputStream &out);
    void Reset();
    // Frees the continuation values a free body wrote itself.
    void FreeOwnedExtensions();

    KVRTContainer top_;
    State state_ = kNotBuilt;
    std::vector<RichTextExtension> extensions_;
    bool ownsExtensions_ = false; // a free body's own segments after a save
};

// The records of an empty rich text (after the value's type word): a
// paragraph definition with its defaults and ID 1, a reference to it, and an
// empty text run in the default font. An empty composite item holds these.
const std::vector<uint8_t> &KVEmptyRichTextRecords();

// Handle of a rich-text item.
class KVRichText : public KVItem {
public:
    // An empty handle; a free-standing body is made on first use.
    KVRichText() = default;
    KVRichText(const KVRichText &other) : KVItem(other) {}
    // Shares the item's body; an item that is not rich text throws
    // KVERR_ITEM_MISMATCH.
    explicit KVRichText(const KVItem &item);
    explicit KVRichText(KVRichTextBody *body);
    KVRichText &operator=(const KVRichText &other) {
        KVItem::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RichText; }

    KVRichTextBody *GetRichTextBody() const { return static_cast<KVRichTextBody *>(GetItemBody()); }
    // The top container of the tree (built on first use).
    KVSTATUS GetRTContainer(KVRTContainer *top);
    // No content: only paragraph records, then only text runs without text.
    // A record the reader kept raw counts by its signature. Throws the
    // build's status.
    int IsEmpty();
    // Only paragraph records, new paragraphs and text runs at the top.
    int IsPlainText();
    // Saves the item (under its own name when name is null).
    KVSTATUS Save(const char *name = nullptr);

private:
    KVRichTextBody *Body();
};

#endif
