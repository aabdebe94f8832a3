// Framesets: the tree of framesets and frames, its stored records, and the
// frameset design element.
#include "kvapi/design/framesets/kvfrmst.h"

#include <cstring>
#include <memory>

#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/model/kvcdrec.h"

namespace {

constexpr uint16_t kHeaderSignature = SIG_CD_FRAMESETHEADER;
constexpr uint16_t kFramesetSignature = SIG_CD_FRAMESET;
constexpr uint16_t kFrameSignature = SIG_CD_FRAME;
// The records that may follow a frame record: its content, then its
// ID-name record (also the only record a frameset may carry).
constexpr uint16_t kContentSignatures[] = {0xFFF6, 0xFF78};
constexpr uint16_t kIDNameSignatures[] = {0xFF7A, 0xFF7B};
// The type word with which the tree's value begins. CheckTreeItem demands it of an item body,
// KVFramesets::Update writes it first, and KVFramesetBody::Sync hands it to CreateItem as the type
// of "$FrameSet".
constexpr uint16_t kCompositeType = 0x0001;
constexpr uint16_t kLinksType = 0x0007;
// Units of a size entry, held in its low word. A basic split gives the direction being split two
// percent entries, and the other direction a single relative entry of 1.
constexpr uint16_t kSizePercent = 2;
constexpr uint16_t kSizeRelative = 3;
constexpr uint16_t kFormulaType = 0x0600;

// Rounds an odd length up to the next even number, so 7 becomes 8 and 8 stays 8. Stored lengths do
// not count the pad byte, so code that steps over a record has to apply this first.
uint32_t Even(uint32_t n) {
    return n + (n & 1u);
}

// Packs one row or column size: the unit in the low 16 bits, the value in the high 16. A size of
// 20 percent is unit 2 and value 20, which gives 0x00140002.
uint32_t SizeEntry(uint16_t unit, uint16_t value) {
    return uint32_t(unit) | uint32_t(value) << 16;
}

KVFrameColor Grey(uint16_t flags) {
    return KVFrameColor{flags, 0xC0, 0xC0, 0xC0, 0x00};
}

// Copies the fixed part of a record out of the value, which also avoids reading through a
// misaligned pointer. The offset is not moved: callers advance it themselves once they have
// checked the stored length. The subtraction is unsigned, so offset must not be greater than size
// on entry.
template <class Record> bool ReadRecord(KVFrameReader *reader, Record *record) {
    if (reader->size - reader->offset < sizeof(Record))
        return false;
    std::memcpy(record, reader->data + reader->offset, sizeof(Record));
    return true;
}

// The signature word at the reader's offset, 0 when no word is left.
uint16_t PeekSignature(const KVFrameReader *reader) {
    // Two bytes are needed for a signature. The 0 given when they are missing matches none of the
    // signatures the callers look for, so the end of the value is handled like an unknown record.
    if (reader->size - reader->offset < 2)
        return 0;
    uint16_t signature = 0;
    std::memcpy(&signature, reader->data + reader->offset, 2);
    return signature;
}

// A word-form record of one of the signatures at the offset, taken whole
// with its pad byte; empty when another record (or none) is there. A record
// whose length does not fit the value is corrupted.
template <size_t N>
KVSTATUS TakeRecord(KVFrameReader *reader, const uint16_t (&signatures)[N], std::string *out) {
    // Cleared first, so a body that is loaded again does not keep an optional record from its
    // earlier load when the new value has none.
    out->clear();
    const uint16_t signature = PeekSignature(reader);
    bool wanted = false;
    for (uint16_t s : signatures)
        wanted = wanted || s == signature;
    if (!wanted)
        return KVNOERROR;
    if (reader->size - reader->offset < 4)
        return KVERR_OBJECT_CORRUPTED;
    uint16_t length = 0;
    std::memcpy(&length, reader->data + reader->offset + 2, 2);
    // The pad byte is kept with the record. A length of 7 takes 8 bytes, and Update can later
    // append the stored string as it is without breaking the even alignment. A length below 4
    // could not even cover the signature and length words.
    const uint32_t stored = Even(length);
    if (length < 4 || stored > reader->size - reader->offset)
        return KVERR_OBJECT_CORRUPTED;
    out->assign(reinterpret_cast<const char *>(reader->data) + reader->offset, stored);
    reader->offset += stored;
    return KVNOERROR;
}

// The early return matters: an empty vector or string may give a null pointer, and memcpy must not
// be called with one even for zero bytes.
void Append(std::vector<uint8_t> *value, const void *bytes, size_t size) {
    if (size == 0)
        return;
    const size_t at = value->size();
    value->resize(at + size);
    std::memcpy(value->data() + at, bytes, size);
}

// Looks only at the number of bytes in the vector, so the vector has to start at an even position
// of the final value. KVFramesetBaseBody::Update adds a leading byte for odd offsets to keep that
// true.
void PadEven(std::vector<uint8_t> *value) {
    if (value->size() & 1u)
        value->push_back(0);
}

// Gives back one counted reference and deletes the body when none is left. A frame still held by a
// handle outlives its tree, which is why callers clear its parent and owner before they release
// it.
void Release(KVFramesetBaseBody *body) {
    if (body != nullptr && body->DecRef() == 0)
        delete body;
}

// The tree is read from and written to free item bodies of composite data.
KVSTATUS CheckTreeItem(const KVItemBody *item) {
    if (item == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (item->GetClassID() != KVCLASSID_ItemBody || item->GetVDBType() != kCompositeType)
        return KVERR_INVALID_PARAMETER;
    return KVNOERROR;
}

// Runs read over the item body's value, locked for the while.
KVSTATUS ReadTreeItem(KVItemBody *item, uint32_t offset, uint32_t *next,
                      const std::function<KVSTATUS(KVFrameReader *)> &read) {
    KVSTATUS status = CheckTreeItem(item);
    if (status != KVNOERROR)
        return status;
    const uint32_t size = item->GetValueSize();
    // An offset equal to the size is allowed. The reader then finds nothing left, and it is up to
    // the read function to refuse that. The check also keeps the unsigned subtractions in the
    // reading helpers from wrapping.
    if (offset > size)
        return KVERR_OFFSET_OUT_OF_RANGE;
    KVFrameReader reader{static_cast<const uint8_t *>(item->LockValuePtr()), size, offset};
    try {
        status = read(&reader);
    } catch (...) {
        // The lock has to be given back on this way out too, since the read functions allocate
        // memory and build strings and may throw.
        item->UnlockValuePtr(0);
        throw;
    }
    item->UnlockValuePtr(0);
    // The end offset is given for a failed read as well, where it tells how far the reader got. It
    // is left untouched only when the item or the offset was refused.
    if (next != nullptr)
        *next = reader.offset;
    return status;
}

// Writes the bytes at offset of the item body's value, which must hold them.
KVSTATUS WriteTreeItem(KVItemBody *item, uint32_t offset, std::vector<uint8_t> *bytes, uint32_t *next) {
    KVSTATUS status = CheckTreeItem(item);
    if (status != KVNOERROR)
        return status;
    // An empty body writes nothing and gives the starting offset back as the next one.
    if (!bytes->empty()) {
        status = item->Write(offset, static_cast<uint32_t>(bytes->size()), bytes->data());
        if (status != KVNOERROR)
            return status;
    }
    if (next != nullptr)
        *next = offset + static_cast<uint32_t>(bytes->size());
    return KVNOERROR;
}

} // namespace

// ---- Either body in an item body's value ----------------------------------------------

KVSTATUS KVFramesetBaseBody::Load(KVItemBody *item, uint32_t offset, uint32_t *next) {
    return ReadTreeItem(item, offset, next, [this](KVFrameReader *reader) { return Load(reader); });
}

KVSTATUS KVFramesetBaseBody::Update(KVItemBody *item, uint32_t offset, uint32_t *next) const {
    // Records start at even offsets; a body written at an odd one pads as
    // it would there.
    std::vector<uint8_t> bytes(offset & 1u);
    // With offset 5 the vector starts with one extra byte, so its size has the same parity as the
    // position in the item and PadEven pads where it should. The extra byte is taken off again
    // before writing.
    Update(&bytes);
    bytes.erase(bytes.begin(), bytes.begin() + (offset & 1u));
    return WriteTreeItem(item, offset, &bytes, next);
}

// ---- Frames -------------------------------------------------------------------------------

KVFrameBody::KVFrameBody() {
    SetFrameDefaults();
}

KVFrameBody::KVFrameBody(KVItemBody *item, uint32_t offset, uint32_t *next, KVSTATUS *status) {
    SetFrameDefaults();
    *status = Load(item, offset, next);
}

// Sets the record to a frame with a border, default scrolling and no name, target or content.
// Length covers only the fixed part, which agrees with the empty name, target and kept bytes.
// SetName and SetTarget rely on that, because they adjust Length by differences.
void KVFrameBody::SetFrameDefaults() {
    record = {};
    record.Signature = kFrameSignature;
    record.Length = sizeof(KVFrameRecord);
    record.Border = 1;
    record.ScrollType = KVFRAMESCROLLTYPE_DEFAULT;
    record.Margins[0] = 1;
    record.Margins[1] = 1;
    record.BorderColor = Grey(0x0001);
    name = KVString();
    target = KVString();
    kept.clear();
}

void KVFrameBody::SetName(const KVString &text) {
    // Length is changed by the difference, so the target and the kept bytes stay counted. With
    // Length 60 and an old name of 4 bytes, a new name of 10 bytes gives 66. The old NameLength is
    // needed here, so it may be overwritten only afterwards.
    record.Length = static_cast<uint16_t>(record.Length - record.NameLength + text.GetByteCount());
    record.NameLength = static_cast<uint16_t>(text.GetByteCount());
    name = text;
    Touch();
}

void KVFrameBody::SetTarget(const KVString &text) {
    record.Length = static_cast<uint16_t>(record.Length - record.TargetLength + text.GetByteCount());
    record.TargetLength = static_cast<uint16_t>(text.GetByteCount());
    target = text;
    Touch();
}

// Must agree with what Update appends: the record with its name, target and kept bytes padded to
// even, then the content and ID-name records, which already include their own pad byte.
uint32_t KVFrameBody::GetSize() const {
    return Even(record.Length) + static_cast<uint32_t>(content.size() + idName.size());
}

// Reads the fixed record, then name and target from the bytes behind it, then the optional records
// that may follow. Whatever the record holds beyond the target goes to kept unread, so that Update
// can write it back unchanged.
KVSTATUS KVFrameBody::Load(KVFrameReader *reader) {
    const uint32_t start = reader->offset;
    if (!ReadRecord(reader, &record) || record.Signature != kFrameSignature)
        return KVERR_OBJECT_CORRUPTED;
    // A record too short for its own name and target is refused rather than
    // read with a negative count of kept bytes.
    const uint32_t fixed = sizeof(KVFrameRecord);
    const uint32_t named = fixed + record.NameLength + record.TargetLength;
    if (record.Length < named || record.Length > reader->size - start)
        return KVERR_OBJECT_CORRUPTED;
    const char *bytes = reinterpret_cast<const char *>(reader->data) + start;
    name = record.NameLength ? KVString(reinterpret_cast<const int *>(bytes + fixed), record.NameLength)
                             : KVString();
    target = record.TargetLength ? KVString(reinterpret_cast<const int *>(bytes + fixed + record.NameLength),
                                            record.TargetLength)
                                 : KVString();
    // For a record whose Length is 10 bytes more than the fixed part, with a name of 4 bytes and a
    // target of 2, the last 4 bytes are kept.
    kept.assign(bytes + named, record.Length - named);
    reader->offset = start + record.Length;
    // A record of odd length may be the last thing in the value with no pad byte behind it, so the
    // pad is skipped only when a byte is there.
    if ((reader->offset & 1u) && reader->offset < reader->size)
        ++reader->offset;
    KVSTATUS status = TakeRecord(reader, kContentSignatures, &content);
    // The order is fixed: content first, then the ID-name record. Each is optional, and TakeRecord
    // leaves the offset alone when the next record is another one, so a frame without content can
    // still have its ID-name record read.
    if (status == KVNOERROR)
        status = TakeRecord(reader, kIDNameSignatures, &idName);
    return status;
}

// Writes the parts in the order in which Load reads them. The lengths come from the record and not
// from the strings, so they have to be kept in step by SetName and SetTarget.
void KVFrameBody::Update(std::vector<uint8_t> *value) const {
    Append(value, &record, sizeof record);
    Append(value, name.GetBuf(), record.NameLength);
    Append(value, target.GetBuf(), record.TargetLength);
    Append(value, kept.data(), kept.size());
    PadEven(value);
    Append(value, content.data(), content.size());
    Append(value, idName.data(), idName.size());
}

// Tells the holder that the stored form no longer matches the tree, which makes
// KVFramesetBody::Sync write it again. A frame without a holder, such as one already removed or
// still being built, has nobody to tell.
void KVFrameBody::Touch() {
    if (owner != nullptr)
        owner->inStep = 0;
}

// ---- Framesets ----------------------------------------------------------------------------

KVFramesetTreeBody::KVFramesetTreeBody() {
    SetFramesetDefaults();
    // Slot 0 of children is the frameset itself, without a counted reference. The real children
    // therefore start at 1, which is why the loops over them do too, and position is a direct
    // index into this vector.
    children.push_back(this);
}

KVFramesetTreeBody::KVFramesetTreeBody(const KVFrameSplitOptions &options, KVFrameBody *first,
                                       KVFrameBody *second)
    : KVFramesetTreeBody() {
    InitBasicFrameset(options, first, second);
}

KVFramesetTreeBody::~KVFramesetTreeBody() {
    Clear();
}

void KVFramesetTreeBody::SetFramesetLengthDefaults() {
    // Entries run rows first, then columns. This is one row of relative size 1 and two columns of
    // 20 and 80 percent, matching the 1 row and 2 columns of SetFramesetDefaults. The record
    // length grows by 4 bytes for each of the three entries.
    sizes = {SizeEntry(kSizeRelative, 1), SizeEntry(kSizePercent, 20), SizeEntry(kSizePercent, 80)};
    record.Length = static_cast<uint16_t>(sizeof(KVFramesetRecord) + 4 * sizes.size());
}

void KVFramesetTreeBody::SetFramesDefault() {
    for (int i = 0; i < 2; ++i)
        Insert(static_cast<uint32_t>(children.size()), new KVFrameBody());
}

// Sets Rows and Columns to 1 and 2, but Length covers only the fixed part because no size entries
// exist yet. Until a caller sets sizes and Length together, GetSize throws KVERR_OBJECT_CORRUPTED,
// as it expects 3 entries, or 12 bytes, more.
void KVFramesetTreeBody::SetFramesetDefaults() {
    record = {};
    record.Signature = kFramesetSignature;
    record.Length = sizeof(KVFramesetRecord);
    record.Border = 1;
    record.Reserved1[2] = 7;
    record.BorderColor = Grey(0x0005);
    record.SpacingColor = Grey(0x0005);
    record.Rows = 1;
    record.Columns = 2;
    record.BackgroundColor = Grey(0x0005);
}

// Drops the children but keeps the record. Nested framesets that lose their last reference here
// clear their own children through the destructor, so the whole tree below goes.
void KVFramesetTreeBody::Clear() {
    sizes.clear();
    for (size_t i = 1; i < children.size(); ++i) {
        // A handle may keep this child alive. With the links cleared, its later calls find no
        // parent or owner and do not reach into a frameset that may be gone.
        children[i]->parent = nullptr;
        children[i]->owner = nullptr;
        Release(children[i]);
    }
    children.assign(1, this);
}

// Takes a reference on the child and places it at index, which must lie between 1 and the current
// size of children, slot 0 being the frameset itself. The child takes over the frameset's own
// owner, so the owner should be set before children are added. Record, size entries and the
// holder's RecordCount are left to the caller.
void KVFramesetTreeBody::Insert(uint32_t index, KVFramesetBaseBody *child) {
    child->IncRef();
    child->parent = this;
    child->owner = owner;
    children.insert(children.begin() + index, child);
    Renumber();
}

// Restores the rule that children[i]->position equals i. Split and RemoveThis use position as an
// index into children and derive the size entry from it, so this must follow each insertion or
// removal.
void KVFramesetTreeBody::Renumber() {
    for (size_t i = 1; i < children.size(); ++i)
        children[i]->position = static_cast<uint32_t>(i);
}

void KVFramesetTreeBody::InitBasicFrameset(const KVFrameSplitOptions &options, KVFrameBody *first,
                                           KVFrameBody *second) {
    const uint32_t size = options.GetFirstFrameSize();
    // Checked before Clear, so a refused size leaves the present children in place. It also keeps
    // 100 - size from going below zero.
    if (size > 100)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    Clear();
    SetFramesetDefaults();
    // For a vertical split at 30 the entries become relative 1, 30 percent and 70 percent, with 1
    // row and 2 columns. A horizontal split at 30 gives 30 percent, 70 percent and relative 1,
    // with 2 rows and 1 column, as row entries come first.
    const uint16_t firstSize = static_cast<uint16_t>(size);
    const uint16_t rest = static_cast<uint16_t>(100 - size);
    if (options.GetVertical()) {
        sizes = {SizeEntry(kSizeRelative, 1), SizeEntry(kSizePercent, firstSize),
                 SizeEntry(kSizePercent, rest)};
    } else {
        record.Rows = 2;
        record.Columns = 1;
        sizes = {SizeEntry(kSizePercent, firstSize), SizeEntry(kSizePercent, rest),
                 SizeEntry(kSizeRelative, 1)};
    }
    record.Length = static_cast<uint16_t>(sizeof(KVFramesetRecord) + 4 * sizes.size());
    // A frame passed in is placed as it is, with its content, and only its name is replaced. Split
    // uses this to move an existing frame into a nested frameset, where a null second frame
    // becomes a new empty one.
    KVFrameBody *frames[2] = {first != nullptr ? first : new KVFrameBody(),
                              second != nullptr ? second : new KVFrameBody()};
    for (uint32_t i = 0; i < 2; ++i) {
        Insert(i + 1, frames[i]);
        frames[i]->SetName(i == 0 ? options.GetFirstFrameName() : options.GetSecondFrameName());
    }
}

uint32_t KVFramesetTreeBody::GetSize() const {
    // The size is worked out from Length, while Update writes the sizes vector. A record whose
    // Length disagrees with its rows and columns is therefore refused here and not given a wrong
    // size.
    if (record.Length != sizeof(KVFramesetRecord) + 4u * (record.Rows + record.Columns))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    uint32_t size = Even(record.Length) + static_cast<uint32_t>(idName.size());
    for (size_t i = 1; i < children.size(); ++i)
        size += children[i]->GetSize();
    return size;
}

// Reads one frameset and, through its children, everything below it. The record says how many
// children follow, and each child reads its own records from the shared reader, so that its end is
// where the next one starts. A failure leaves the part read so far in place, for the caller to
// drop.
KVSTATUS KVFramesetTreeBody::Load(KVFrameReader *reader) {
    Clear();
    record = {};
    const uint32_t start = reader->offset;
    if (!ReadRecord(reader, &record) || record.Signature != kFramesetSignature)
        return KVERR_OBJECT_CORRUPTED;
    // Widened before adding, so that two large 16-bit counts cannot wrap. Length has to match the
    // entries exactly, which also guarantees that the copy below stays within the record.
    const uint32_t entries = uint32_t(record.Rows) + record.Columns;
    if (record.Length != sizeof(KVFramesetRecord) + 4 * entries || record.Length > reader->size - start)
        return KVERR_OBJECT_CORRUPTED;
    sizes.resize(entries);
    if (entries != 0)
        std::memcpy(sizes.data(), reader->data + start + sizeof(KVFramesetRecord), 4 * entries);
    reader->offset = start + Even(record.Length);
    if (reader->offset > reader->size)
        return KVERR_OBJECT_CORRUPTED;
    KVSTATUS status = TakeRecord(reader, kIDNameSignatures, &idName);
    if (status != KVNOERROR)
        return status;
    // One child for each cell, so 2 rows and 3 columns need 6. A count larger than the value can
    // hold does no harm: the loop ends at the first place where no frame or frameset record is
    // found.
    const uint32_t count = uint32_t(record.Rows) * record.Columns;
    for (uint32_t i = 1; i <= count; ++i) {
        const uint16_t signature = PeekSignature(reader);
        KVFramesetBaseBody *child = nullptr;
        if (signature == kFrameSignature)
            child = new KVFrameBody();
        else if (signature == kFramesetSignature)
            child = new KVFramesetTreeBody();
        else
            return KVERR_OBJECT_CORRUPTED;
        // Inserted before it is loaded, so that a nested frameset already has its owner when it
        // inserts its own children. A child that then fails to read already belongs to the tree
        // and is freed with it.
        Insert(i, child);
        status = child->Load(reader);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Writes depth first: this frameset's record, entries and ID-name record, then each child with all
// that lies below it. Load depends on this order, as the stored form has no end marks.
void KVFramesetTreeBody::Update(std::vector<uint8_t> *value) const {
    Append(value, &record, sizeof record);
    Append(value, sizes.data(), 4 * sizes.size());
    PadEven(value);
    Append(value, idName.data(), idName.size());
    for (size_t i = 1; i < children.size(); ++i)
        children[i]->Update(value);
}

// Counts the frames at all depths. Framesets themselves are not counted.
uint32_t KVFramesetTreeBody::GetFrameCount() const {
    uint32_t count = 0;
    for (size_t i = 1; i < children.size(); ++i)
        count += children[i]->IsFrame() ? 1 : static_cast<KVFramesetTreeBody *>(children[i])->GetFrameCount();
    return count;
}

// Numbers the frames depth first. For a frame, a nested frameset with two frames and another
// frame, index 2 passes the first frame and becomes 1, which is less than the 2 inside the nested
// one, so its second frame is returned.
KVFrameBody *KVFramesetTreeBody::operator[](uint32_t index) const {
    if (index >= GetFrameCount())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    for (size_t i = 1; i < children.size(); ++i) {
        if (children[i]->IsFrame()) {
            if (index == 0)
                return static_cast<KVFrameBody *>(children[i]);
            --index;
            continue;
        }
        const KVFramesetTreeBody *nested = static_cast<KVFramesetTreeBody *>(children[i]);
        const uint32_t inside = nested->GetFrameCount();
        if (index < inside)
            return (*nested)[index];
        index -= inside;
    }
    throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
}

// Returns the first frame of the name in the same order as operator[]. Names need not be unique,
// so a later frame with the same name can be reached only by index. The pointer carries no
// reference for the caller.
KVFrameBody *KVFramesetTreeBody::GetFrame(const KVString &wanted) const {
    for (size_t i = 1; i < children.size(); ++i) {
        if (!children[i]->IsFrame()) {
            if (KVFrameBody *found = static_cast<KVFramesetTreeBody *>(children[i])->GetFrame(wanted))
                return found;
        } else if (static_cast<KVFrameBody *>(children[i])->name == wanted) {
            return static_cast<KVFrameBody *>(children[i]);
        }
    }
    return nullptr;
}

// ---- The tree's holder --------------------------------------------------------------------

KVFramesets::KVFramesets() {
    SetFramesetHeaderDefaults();
}

KVFramesets::KVFramesets(KVItemBody *item, KVSTATUS *status) : KVFramesets() {
    *status = Load(item);
    // A tree that fails to read is not kept half read.
    if (*status != KVNOERROR)
        SetRoot(nullptr);
}

KVFramesets::KVFramesets(const KVFrameSplitOptions &options) : KVFramesets() {
    Layout(options);
}

KVFramesets::~KVFramesets() {
    SetRoot(nullptr);
}

// RecordCount starts at 3 for the basic layout: one frameset and two frames. From there Split adds
// 1 or 2 and RemoveThis takes away 1 or 2.
void KVFramesets::SetFramesetHeaderDefaults() {
    header = {};
    header.Signature = kHeaderSignature;
    header.Length = sizeof(KVFramesetHeaderRecord);
    header.Version = 1;
    header.RecordCount = 3;
}

// Makes the given tree the holder's tree and drops the one before; null only drops. The root is
// its own parent and has position 0, so frames directly below it have a usable parent like any
// others.
void KVFramesets::SetRoot(KVFramesetTreeBody *root) {
    if (root != nullptr) {
        root->IncRef();
        root->owner = this;
        root->parent = root;
        root->position = 0;
    }
    if (root_ != nullptr) {
        // Cleared explicitly and not left to the destructor, so that the old frames lose their
        // owner even if something else still holds a reference to the root.
        root_->Clear();
        Release(root_);
    }
    root_ = root;
}

void KVFramesets::Layout(const KVFrameSplitOptions &options) {
    // A first size above 100 throws before anything changes.
    KVFramesetTreeBody *root = new KVFramesetTreeBody(options);
    SetFramesetHeaderDefaults();
    SetRoot(root);
    // The frames were placed before the tree had its holder.
    for (size_t i = 1; i < root->children.size(); ++i)
        root->children[i]->owner = this;
    inStep = 0;
}

KVSTATUS KVFramesets::Load(const uint8_t *value, uint32_t size) {
    // Reading starts behind the 2-byte type word, whose value is not looked at here. The size test
    // has to come first, as ReadRecord subtracts this offset from the size.
    KVFrameReader reader{value, size, 2};
    if (size < 2 || !ReadRecord(&reader, &header) || header.Signature != kHeaderSignature)
        return KVERR_OBJECT_CORRUPTED;
    reader.offset = 2 + Even(sizeof(KVFramesetHeaderRecord));
    // The new root is attached before it is read, so that the owner passes down to each child as
    // it is inserted. The previous tree is gone from here on, even when reading fails.
    SetRoot(new KVFramesetTreeBody());
    KVSTATUS status = root_->Load(&reader);
    // Only a tree that was read completely counts as equal to its stored form.
    if (status == KVNOERROR)
        inStep = 1;
    return status;
}

KVSTATUS KVFramesets::Load(KVItemBody *item) {
    return ReadTreeItem(item, 0, nullptr,
                        [this](KVFrameReader *reader) { return Load(reader->data, reader->size); });
}

KVSTATUS KVFramesets::Update(KVItemBody *item) {
    KVSTATUS status = CheckTreeItem(item);
    if (status != KVNOERROR)
        return status;
    // The whole value is built in memory first, since its size is known only then. The item is
    // resized only when that size differs, because WriteTreeItem needs a value that already holds
    // the bytes.
    std::vector<uint8_t> value;
    status = Update(&value);
    if (status == KVNOERROR && item->GetValueSize() != value.size())
        status = item->ResizeValue(static_cast<uint32_t>(value.size()));
    if (status == KVNOERROR)
        status = WriteTreeItem(item, 0, &value, nullptr);
    return status;
}

uint32_t KVFramesets::GetSize() const {
    if (root_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // The type word, the padded header and the tree: the same parts in the same order as Update
    // writes them.
    return 2 + Even(sizeof(KVFramesetHeaderRecord)) + root_->GetSize();
}

KVSTATUS KVFramesets::Update(std::vector<uint8_t> *value) {
    if (root_ == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    value->clear();
    uint16_t type = kCompositeType;
    Append(value, &type, 2);
    Append(value, &header, sizeof header);
    PadEven(value);
    root_->Update(value);
    inStep = 1;
    return KVNOERROR;
}

// ---- Frame handles ------------------------------------------------------------------------

KVFrame::KVFrame(KVFrameBody *body) : KVSmartPtr(body) {}

KVFrameBody *KVFrame::GetFrameBody() const {
    return static_cast<KVFrameBody *>(body_);
}

// The forwarding members of KVFrame go through here, so the handle is checked before its body is
// used.
KVFrameBody *KVFrame::Checked() const {
    CheckBody();
    return GetFrameBody();
}

int KVFrameBody::GetAllowResizing() const {
    return record.NoResize == 0;
}

int KVFrameBody::GetBorderEnabled() const {
    return record.Border != 0;
}

KVFRAMESCROLLTYPE KVFrameBody::GetScrollType() const {
    return static_cast<KVFRAMESCROLLTYPE>(record.ScrollType);
}

KVString KVFrameBody::GetFrameName() const {
    return name;
}

KVString KVFrameBody::GetDefaultTargetName() const {
    return target;
}

int KVFrameBody::HasContent() const {
    return !content.empty();
}

void KVFrameBody::SetAllowResizing(int allow) {
    KVFrameBody *body = this;
    // Only the value 1 allows resizing. Another non-zero value, such as 2, forbids it just as 0
    // does. SetBorderEnabled reads its argument in the same strict way.
    body->record.NoResize = allow == 1 ? 0 : 1;
    body->Touch();
}

void KVFrameBody::SetBorderEnabled(int enabled) {
    KVFrameBody *body = this;
    body->record.Border = enabled == 1 ? 1 : 0;
    // The border value and flag bit 0x0001 are changed together: set for 1, cleared for anything
    // else. The other flag bits are kept.
    body->record.Flags = enabled == 1 ? (body->record.Flags | 0x0001u) : (body->record.Flags & ~0x0001u);
    body->Touch();
}

KVSTATUS KVFrameBody::SetScrollType(KVFRAMESCROLLTYPE type) {
    KVFrameBody *body = this;
    body->record.ScrollType = static_cast<uint16_t>(type);
    // Bit 0x0010 is set for an explicit scroll type and cleared for the default one, so record and
    // flags tell the same story.
    body->record.Flags =
        type == KVFRAMESCROLLTYPE_DEFAULT ? (body->record.Flags & ~0x0010u) : (body->record.Flags | 0x0010u);
    body->Touch();
    return KVNOERROR;
}

KVSTATUS KVFrameBody::SetFrameName(const KVString &name) {
    SetName(name);
    return KVNOERROR;
}

KVSTATUS KVFrameBody::SetDefaultTargetName(const KVString &name) {
    SetTarget(name);
    return KVNOERROR;
}

namespace {

// The frame's content as a resource; a frame without content gives a
// cleared one (type 0).
KVResource ContentOf(const KVFrameBody *body) {
    KVResource resource;
    if (!body->content.empty()) {
        // The resource loads through a pointer to writable characters that it is free to move, so
        // it is given a copy and the frame's stored bytes stay as they are.
        std::vector<char> bytes(body->content.begin(), body->content.end());
        char *at = bytes.data();
        if (KVSTATUS status = resource.Load(&at))
            throw status;
    }
    return resource;
}

// Answers a reader's status; the content is read first, so a stored record
// that cannot be read answers its failure the same way.
KVSTATUS ReadContent(const KVFrameBody *body, const std::function<KVSTATUS(const KVResource &)> &read) {
    try {
        return read(ContentOf(body));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// The links-table entry that link content names; the failures are thrown.
NOTELINK LinkedEntry(const KVFrameBody *body, const KVResource &content) {
    // Link content does not hold its target, only an index into the holder's links table. A frame
    // that was taken out of its tree has no holder, so its link can no longer be resolved.
    const uint32_t index = content.GetLinkIndex();
    if (body->owner == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= body->owner->links.size())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return body->owner->links[index];
}

// Compares raw bytes with a zeroed value, so it suits only plain structures such as the parts of a
// link entry.
template <class T> bool IsZero(const T &value) {
    const T zero = {};
    return std::memcmp(&value, &zero, sizeof value) == 0;
}

// The kind of link content: a view, a document, or an anchor in a document.
KVFRAMECONTENTTYPE LinkKind(const KVFrameBody *body, const KVResource &content) {
    const NOTELINK link = LinkedEntry(body, content);
    // The parts narrow the target step by step. An entry with no view is refused as a database
    // link, one with a view but no note is a view link, and one with all three is a document link.
    // An anchor name is accepted only for the last and turns it into an anchor link.
    if (IsZero(link.File))
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (IsZero(link.View))
        throw KVSTATUS(KVERR_DATABASE_LINKS_NOT_SUPPORTED);
    const KVFRAMECONTENTTYPE kind =
        IsZero(link.Note) ? KVFRAMECONTENTTYPE_VIEW_LINK : KVFRAMECONTENTTYPE_DOCUMENT_LINK;
    if (content.GetLinkAnchorName().GetByteCount() == 0)
        return kind;
    if (kind != KVFRAMECONTENTTYPE_DOCUMENT_LINK)
        throw KVSTATUS(KVERR_INVALID_ANCHOR_LINK);
    return KVFRAMECONTENTTYPE_ANCHOR_LINK;
}

// A named-element reader: content of another kind is refused first.
KVSTATUS ReadNamed(const KVFrameBody *frame, KVFRAMECONTENTTYPE kind,
                   const std::function<KVSTATUS(const KVResource &)> &read) {
    if (frame->GetContentType() != kind)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return ReadContent(frame, read);
}

} // namespace

uint32_t KVFrameBody::GetLinkIndex() const {
    return ContentOf(this).GetLinkIndex();
}

// Derives the kind from the resource type, refined by the formula and special flags. Failures are
// thrown, not returned. A frame without content has resource type 0 and ends in the default case,
// so HasContent is the question to ask first.
KVFRAMECONTENTTYPE KVFrameBody::GetContentType() const {
    const KVResource content = ContentOf(this);
    const int formula = (content.GetResourceFlags() & KVRESOURCE_FORMULA) != 0;
    switch (content.GetResourceType()) {
    case KVRESOURCE_URL:
        return formula ? KVFRAMECONTENTTYPE_URL_FORMULA : KVFRAMECONTENTTYPE_URL;
    case KVRESOURCE_NAMEDELEMENT:
        if (content.GetResourceFlags() & KVRESOURCE_SPECIAL)
            return formula ? KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL_FORMULA
                           : KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL;
        return formula ? KVFRAMECONTENTTYPE_NAMED_ELEMENT_FORMULA : KVFRAMECONTENTTYPE_NAMED_ELEMENT;
    case KVRESOURCE_LINK:
        return LinkKind(this, content);
    default:
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    }
}

KVString KVFrameBody::GetURL() const {
    KVString url;
    if (KVSTATUS status = ContentOf(this).GetURL(&url))
        throw status;
    return url;
}

KVSTATUS KVFrameBody::GetURLFormula(KVFormula *formula) const {
    return ReadContent(this, [&](const KVResource &content) { return content.GetURLFormula(formula); });
}

KVSTATUS KVFrameBody::GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const {
    return ReadNamed(this, KVFRAMECONTENTTYPE_NAMED_ELEMENT, [&](const KVResource &content) {
        return content.GetNamedElement(name, kind, replicaID);
    });
}

KVSTATUS KVFrameBody::GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind,
                                             KVNAMEDELEMENTDB *database) const {
    return ReadNamed(this, KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL, [&](const KVResource &content) {
        return content.GetNamedElementSpecial(name, kind, database);
    });
}

KVSTATUS KVFrameBody::GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                             TIMEDATE *replicaID) const {
    return ReadNamed(this, KVFRAMECONTENTTYPE_NAMED_ELEMENT_FORMULA, [&](const KVResource &content) {
        return content.GetNamedElementFormula(formula, kind, replicaID);
    });
}

KVSTATUS KVFrameBody::GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                                    KVNAMEDELEMENTDB *database) const {
    return ReadNamed(this, KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL_FORMULA, [&](const KVResource &content) {
        return content.GetNamedElementSpecialFormula(formula, kind, database);
    });
}

// The common path of the URL and named-element setters. It loads the present content, lets the
// callback change it and stores the new bytes. The frame's content is assigned only after
// everything has succeeded, so a failure leaves both the frame and inStep as they were.
KVSTATUS KVFrameBody::ChangeContent(uint16_t type, const std::function<KVSTATUS(KVResource *)> &change) {
    KVFrameBody *body = this;
    try {
        KVResource content = ContentOf(body);
        // Content of another kind is replaced, not reshaped: its parts sit
        // where the new kind's parts would be.
        if (content.GetResourceType() != type) {
            // The server and file hints are saved over the Clear and so survive a change of kind.
            // An entry that former link content used in the links table also stays, as other
            // frames refer to entries by index and removing one would shift the rest.
            const KVString server = content.GetServerHint();
            const KVString file = content.GetFileHint();
            content.Clear();
            content.SetServerHint(server);
            content.SetFileHint(file);
        }
        if (KVSTATUS status = change(&content))
            return status;
        std::string bytes(content.GetSize(), '\0');
        char *at = &bytes[0];
        if (KVSTATUS status = content.Update(&at))
            return KVReturnError(status);
        body->content = bytes;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    body->Touch();
    return KVNOERROR;
}

KVSTATUS KVFrameBody::SetURL(const KVString &url) {
    return ChangeContent(KVRESOURCE_URL, [&](KVResource *content) { return content->SetURL(url); });
}

KVSTATUS KVFrameBody::SetURLFormula(const KVFormula &formula) {
    return ChangeContent(KVRESOURCE_URL,
                         [&](KVResource *content) { return content->SetURLFormula(formula); });
}

KVSTATUS KVFrameBody::SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, TIMEDATE replicaID) {
    return ChangeContent(KVRESOURCE_NAMEDELEMENT, [&](KVResource *content) {
        return content->SetNamedElement(name, kind, &replicaID);
    });
}

KVSTATUS KVFrameBody::SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                             TIMEDATE replicaID) {
    return ChangeContent(KVRESOURCE_NAMEDELEMENT, [&](KVResource *content) {
        return content->SetNamedElementFormula(formula, kind, &replicaID);
    });
}

KVSTATUS KVFrameBody::SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind,
                                             KVNAMEDELEMENTDB database) {
    return ChangeContent(KVRESOURCE_NAMEDELEMENT, [&](KVResource *content) {
        return content->SetNamedElementSpecial(name, kind, database);
    });
}

KVSTATUS KVFrameBody::SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                                    KVNAMEDELEMENTDB database) {
    return ChangeContent(KVRESOURCE_NAMEDELEMENT, [&](KVResource *content) {
        return content->SetNamedElementSpecialFormula(formula, kind, database);
    });
}

KVSTATUS KVFrameBody::GetLink(KVViewLink *link) const {
    if (link == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const KVFrameBody *body = this;
    // The links made below need a session, which is reached through the frameset note behind the
    // tree. A frame in a tree that was loaded on its own, without a note, therefore cannot give
    // its link.
    if (body->owner == nullptr || body->owner->note == nullptr || body->owner->note->GetSession() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const KVFolioSession *session = body->owner->note->GetSession();
    try {
        // Asked first, because working out the kind also checks the table entry; a bad one is
        // answered before the caller's link is changed.
        const KVFRAMECONTENTTYPE kind = GetContentType();
        const KVResource content = ContentOf(body);
        const NOTELINK target = LinkedEntry(body, content);
        switch (kind) {
        case KVFRAMECONTENTTYPE_VIEW_LINK:
            *link = KVViewLink(target.File, &target.View, KVString(), session);
            break;
        case KVFRAMECONTENTTYPE_DOCUMENT_LINK:
            *link = KVDocumentLink(target.File, &target.View, &target.Note, KVString(), session);
            break;
        case KVFRAMECONTENTTYPE_ANCHOR_LINK:
            *link = KVAnchorLink(target.File, &target.View, &target.Note, KVString(),
                                 content.GetLinkAnchorName(), session);
            break;
        default:
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVFrameBody::SetLink(const KVViewLink &link) {
    KVFrameBody *body = this;
    const KVRTObjectBody *linkBody = link.GetRTObjectBody();
    if (link.IsNull() || linkBody == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body->owner == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The link's kind is looked at before anything changes, so that a
    // refused link costs the frame nothing.
    uint16_t resourceClass = 0;
    if (linkBody->IsType(KVRTTYPE_DOCUMENT_LINK))
        resourceClass = 1;
    else if (linkBody->IsType(KVRTTYPE_VIEW_LINK))
        resourceClass = 2;
    else
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVRTLinkBody *source = link.GetRTLinkBody();
    try {
        KVResource content;
        content.SetResourceType(KVRESOURCE_LINK);
        content.SetResourceClass(resourceClass);
        // The index that the new entry will get when it is appended below: with 2 entries in the
        // table it is 2. Nothing may be added to the table in between. Existing entries are not
        // searched, so setting the same link twice adds two.
        content.SetLinkIndex(static_cast<uint32_t>(body->owner->links.size()));
        KVString server;
        // The hint is optional: if it cannot be had, the link is stored without it.
        if (source->GetLinkedServerHint(&server) == KVNOERROR)
            content.SetServerHint(server);
        // A database that cannot be reached here still has its link; only
        // the file hint is then left out.
        try {
            KVDatabase database;
            if (source->GetLinkedDatabase(&database) == KVNOERROR && !database.IsNull())
                content.SetFileHint(database.GetFilepath());
        } catch (KVSTATUS) {
        }
        // Only the anchor text tells an anchor link from a document link when the content is read
        // again, as LinkKind shows.
        const KVString anchor = source->GetAnchorText();
        if (anchor.GetByteCount() > 0)
            content.SetLinkAnchorName(anchor);
        std::string bytes(content.GetSize(), '\0');
        char *at = &bytes[0];
        if (KVSTATUS status = content.Update(&at))
            return KVReturnError(status);
        // Table and content change only after the record was written to its buffer, so a failed
        // update leaves no entry without a frame using it, and the index stored above stays right.
        body->owner->links.push_back(source->GetTarget());
        body->content = bytes;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    body->Touch();
    return KVNOERROR;
}

KVSTATUS KVFrameBody::RemoveFrameContents() {
    KVFrameBody *body = this;
    body->content.clear();
    // The ID-name record goes together with the content. The frame itself stays in the tree with
    // its name, target and size, and a links entry it used stays in the table.
    body->idName.clear();
    body->Touch();
    return KVNOERROR;
}

KVSTATUS KVFrameBody::RemoveThis() {
    KVFrameBody *frame = this;
    KVFramesetTreeBody *parent = frame->parent;
    KVFramesets *owner = frame->owner;
    if (parent == nullptr || owner == nullptr || owner->GetRoot() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Counted over the whole tree, so the last frame cannot be removed however deeply it is
    // nested.
    if (owner->GetRoot()->GetFrameCount() < 2)
        return KVReturnError(KVERR_LAST_FRAME);
    KVFramesetRecord &shape = parent->record;
    // A frameset split both ways cannot give up one cell without leaving a gap in its grid, so
    // only a single row or a single column is handled.
    if (shape.Rows > 1 && shape.Columns > 1)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    const uint32_t position = frame->position;
    // Row entries come before column entries. With one row, entry 0 is the row and the column of
    // position 2 is entry 2; with one column, the row of position 2 is entry 1.
    const uint32_t entry = shape.Rows == 1 ? position : position - 1;
    // Record count, row or column count, record length, size entry and child all change together.
    // Load and GetSize check Length against the counts, so leaving one of these out would make the
    // stored tree unreadable.
    --owner->header.RecordCount;
    if (shape.Rows == 1)
        --shape.Columns;
    else
        --shape.Rows;
    shape.Length = static_cast<uint16_t>(shape.Length - 4);
    parent->sizes.erase(parent->sizes.begin() + entry);
    parent->children.erase(parent->children.begin() + position);
    parent->Renumber();
    // Unlinked but not yet released: this method still runs on the frame, so the tree's reference
    // is given back only at the very end.
    frame->parent = nullptr;
    frame->owner = nullptr;
    // A nested frameset left with one child gives its place to that child;
    // the grandparent's entry for the place stays as it was.
    if (shape.Rows == 1 && shape.Columns == 1 && parent != owner->GetRoot()) {
        KVFramesetTreeBody *grandparent = parent->parent;
        KVFramesetBaseBody *remaining = parent->children[1];
        const uint32_t place = parent->position;
        --owner->header.RecordCount;
        // The remaining child gets a reference for the grandparent before the old parent gives up
        // its own, so its count never reaches zero in between. The parent's list is then emptied
        // by hand, because Clear would cut the child's links and release it.
        remaining->IncRef();
        parent->children.assign(1, parent);
        grandparent->children[place] = remaining;
        remaining->parent = grandparent;
        remaining->position = place;
        parent->parent = nullptr;
        parent->owner = nullptr;
        Release(remaining); // the collapsed parent's reference
        // Gives back the grandparent's reference to the collapsed frameset, which may delete it.
        // The shape reference points into that frameset and must not be used after this.
        Release(parent);
    }
    owner->inStep = 0;
    // May delete the frame this method was called on when no handle holds it, so no member may be
    // touched afterwards.
    Release(frame);
    return KVNOERROR;
}

KVSTATUS KVFrameBody::Split(const KVFrameSplitOptions &options, KVFrame *newFrame) {
    KVFrameBody *frame = this;
    KVFramesetTreeBody *parent = frame->parent;
    KVFramesets *owner = frame->owner;
    if (parent == nullptr || owner == nullptr || newFrame == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Thrown, unlike the failures above, which are returned. It comes before anything in the tree
    // or the holder changes.
    if (options.GetFirstFrameSize() > 100)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    KVFramesetRecord &shape = parent->record;
    const bool vertical = options.GetVertical() != 0;
    const uint16_t firstSize = static_cast<uint16_t>(options.GetFirstFrameSize());
    const uint32_t position = frame->position;
    // Splitting along the direction the frameset already runs in needs no new level. Three columns
    // result from splitting one of two vertically, while splitting one of two columns horizontally
    // takes the nested way below.
    if ((vertical && shape.Rows == 1) || (!vertical && shape.Columns == 1)) {
        // In place: the frameset gains a column (a row) behind the frame.
        // Entries run rows first, so a frame's column entry is at its
        // position and its row entry one before.
        const uint32_t entry = vertical ? position : position - 1;
        ++owner->header.RecordCount;
        if (vertical)
            ++shape.Columns;
        else
            ++shape.Rows;
        shape.Length = static_cast<uint16_t>(shape.Length + 4);
        // For a vertical split of the frame at position 2, entry 2 takes the first size and a new
        // entry 3 the rest. The new frame goes to position 3, so entries and children keep
        // matching.
        parent->sizes[entry] = SizeEntry(kSizePercent, firstSize);
        parent->sizes.insert(parent->sizes.begin() + entry + 1,
                             SizeEntry(kSizePercent, uint16_t(100 - firstSize)));
        // The split frame stays the first one and keeps its content; only its name changes. The
        // caller's new frame is empty.
        frame->SetName(options.GetFirstFrameName());
        KVFrameBody *added = new KVFrameBody();
        parent->Insert(position + 1, added);
        added->SetName(options.GetSecondFrameName());
        *newFrame = KVFrame(added);
    } else if ((vertical && shape.Columns == 1) || (!vertical && shape.Rows == 1)) {
        // Nested: a frameset split the other way takes the frame's place.
        owner->header.RecordCount = static_cast<uint16_t>(owner->header.RecordCount + 2);
        KVFramesetTreeBody *nested = new KVFramesetTreeBody();
        // This reference belongs to the parent, whose child slot the nested frameset takes over.
        // The slot is assigned directly and not through Insert, because the number of children
        // does not change.
        nested->IncRef();
        nested->parent = parent;
        // Set before InitBasicFrameset, so that the two frames inserted there take over the
        // holder.
        nested->owner = owner;
        nested->position = position;
        parent->children[position] = nested;
        // RecordCount rose by 2 for the nested frameset and its second frame; the split frame is
        // only moved. Its insertion takes a second reference, which keeps it alive when the
        // parent's old one is released next.
        nested->InitBasicFrameset(options, frame, nullptr);
        Release(frame); // the parent's reference moved to the nested frameset
        *newFrame = KVFrame(static_cast<KVFrameBody *>(nested->children[2]));
    } else {
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    owner->inStep = 0;
    return KVNOERROR;
}

// ---- Frame handles: the body does the work ------------------------------------------

int KVFrame::GetAllowResizing() const {
    return Checked()->GetAllowResizing();
}

int KVFrame::GetBorderEnabled() const {
    return Checked()->GetBorderEnabled();
}

KVFRAMESCROLLTYPE KVFrame::GetScrollType() const {
    return Checked()->GetScrollType();
}

KVString KVFrame::GetFrameName() const {
    return Checked()->GetFrameName();
}

KVString KVFrame::GetDefaultTargetName() const {
    return Checked()->GetDefaultTargetName();
}

int KVFrame::HasContent() const {
    return Checked()->HasContent();
}

void KVFrame::SetAllowResizing(int allow) {
    Checked()->SetAllowResizing(allow);
}

void KVFrame::SetBorderEnabled(int enabled) {
    Checked()->SetBorderEnabled(enabled);
}

KVSTATUS KVFrame::SetScrollType(KVFRAMESCROLLTYPE type) {
    return Checked()->SetScrollType(type);
}

KVSTATUS KVFrame::SetFrameName(const KVString &name) {
    return Checked()->SetFrameName(name);
}

KVSTATUS KVFrame::SetDefaultTargetName(const KVString &name) {
    return Checked()->SetDefaultTargetName(name);
}

KVFRAMECONTENTTYPE KVFrame::GetContentType() const {
    return Checked()->GetContentType();
}

KVString KVFrame::GetURL() const {
    return Checked()->GetURL();
}

KVSTATUS KVFrame::GetURLFormula(KVFormula *formula) const {
    return Checked()->GetURLFormula(formula);
}

KVSTATUS KVFrame::GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const {
    return Checked()->GetNamedElement(name, kind, replicaID);
}

KVSTATUS KVFrame::GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind,
                                         KVNAMEDELEMENTDB *database) const {
    return Checked()->GetNamedElementSpecial(name, kind, database);
}

KVSTATUS KVFrame::GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                         TIMEDATE *replicaID) const {
    return Checked()->GetNamedElementFormula(formula, kind, replicaID);
}

KVSTATUS KVFrame::GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                                KVNAMEDELEMENTDB *database) const {
    return Checked()->GetNamedElementSpecialFormula(formula, kind, database);
}

KVSTATUS KVFrame::SetURL(const KVString &url) {
    return Checked()->SetURL(url);
}

KVSTATUS KVFrame::SetURLFormula(const KVFormula &formula) {
    return Checked()->SetURLFormula(formula);
}

KVSTATUS KVFrame::SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, TIMEDATE replicaID) {
    return Checked()->SetNamedElement(name, kind, replicaID);
}

KVSTATUS KVFrame::SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind, TIMEDATE replicaID) {
    return Checked()->SetNamedElementFormula(formula, kind, replicaID);
}

KVSTATUS KVFrame::SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind,
                                         KVNAMEDELEMENTDB database) {
    return Checked()->SetNamedElementSpecial(name, kind, database);
}

KVSTATUS KVFrame::SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                                KVNAMEDELEMENTDB database) {
    return Checked()->SetNamedElementSpecialFormula(formula, kind, database);
}

KVSTATUS KVFrame::GetLink(KVViewLink *link) const {
    return Checked()->GetLink(link);
}

KVSTATUS KVFrame::SetLink(const KVViewLink &link) {
    return Checked()->SetLink(link);
}

KVSTATUS KVFrame::RemoveFrameContents() {
    return Checked()->RemoveFrameContents();
}

KVSTATUS KVFrame::RemoveThis() {
    return Checked()->RemoveThis();
}

KVSTATUS KVFrame::Split(const KVFrameSplitOptions &options, KVFrame *newFrame) {
    return Checked()->Split(options, newFrame);
}

// ---- The frameset design element ----------------------------------------------------------

KVFramesetBody::KVFramesetBody(KVDatabaseBody *db, const KVString &name, const KVFrameSplitOptions &options,
                               KVSTATUS *status)
    : KVNamedDesignBody(db, name, KVNOTETYPE_FRAMESET, status) {
    KVAssert(db != nullptr && status != nullptr, "db && kverror", "sources/kvfrmst", __LINE__);
    if (*status != KVNOERROR)
        return;
    // A first size above 100 is thrown.
    tree.Layout(options);
    // Frames reach the session through this pointer when GetLink builds a link.
    tree.note = this;
    FinishNew(db, status, "C#O34", "sources/kvfrmst", __LINE__);
    // The new tree has not been stored yet, so the first Sync has to write "$FrameSet".
    treeChanged_ = 1;
}

KVFramesetBody::KVFramesetBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNamedDesignBody(db, noteHandle, status) {
    tree.note = this;
    FinishExisting(KVNOTETYPEEXT_FRAMESET, status);
    if (*status == KVNOERROR)
        *status = Load();
}

// Marks the title and the tree as changed or as stored, using the lowest bit of mark. Load and
// Sync pass 0, when the members match the note's items.
void KVFramesetBody::InitializeFlags(int mark) {
    KVNamedDesignBody::InitializeFlags(mark);
    titleChanged_ = mark & 1;
    treeChanged_ = mark & 1;
}

KVSTATUS KVFramesetBody::Open(uint32_t openFlags) {
    if (IsDesignOpen() && IsOpen())
        return KVWARN_ALREADY_OPEN;
    KVSTATUS status = KVNamedDesignBody::Open(openFlags);
    // A save reopens the note it just wrote from this tree: the tree, and
    // the frame handles on it, stay.
    if (status != KVNOERROR || saving_)
        return status;
    return KVReturnError(Load());
}

KVSTATUS KVFramesetBody::Load() {
    KVSTATUS loaded = KVNamedDesignBody::Load();
    if (loaded != KVNOERROR)
        return loaded;
    try {
        // A note without the item is not an error here: the tree is then left as it is.
        if (HasItem(KVString("$FrameSet"))) {
            KVItem item;
            KVSTATUS status = GetItem(KVString("$FrameSet"), &item);
            if (status != KVNOERROR)
                return status;
            // A composite item reads as its record stream, without the type
            // word that the records follow in the value.
            const bool stream =
                item.GetItemBody() != nullptr && item.GetItemBody()->GetClassID() == KVCLASSID_RichTextBody;
            const uint32_t skip = stream ? 2 : 0;
            // For a stream the first 2 bytes stay zero in place of the missing type word. This
            // puts the records at offset 2, where the tree expects them, and the type word itself
            // is not examined.
            std::vector<uint8_t> value(item.GetValueSize() + skip, 0);
            if (value.size() > skip &&
                item.Read(0, static_cast<uint32_t>(value.size() - skip), value.data() + skip) != KVNOERROR)
                return KVERR_OBJECT_CORRUPTED;
            // The value is parsed as records whatever its stored type, from
            // a free copy of composite data type.
            if (value.size() > 0xFFFF)
                return KVERR_OBJECT_CORRUPTED;
            std::unique_ptr<KVItemBody> copy(new KVItemBody(
                value.data(), static_cast<uint16_t>(kCompositeType), static_cast<uint16_t>(value.size())));
            status = tree.Load(copy.get());
            if (status != KVNOERROR)
                return status;
        }
        // The table is rebuilt from the item. Link content in the frames refers to it by index, so
        // the order of the entries has to be kept.
        tree.links.clear();
        if (HasItem(KVString("$FormLinks"))) {
            KVItem item;
            KVSTATUS status = GetItem(KVString("$FormLinks"), &item);
            if (status != KVNOERROR)
                return status;
            // Type word, count, entries: a count larger than the value
            // holds takes only the whole entries there.
            const uint32_t size = item.GetValueSize();
            uint16_t count = 0;
            if (size >= 4 && item.Read(2, 2, &count) != KVNOERROR)
                return KVERR_OBJECT_CORRUPTED;
            // With a count of 5 but room for only 3 whole entries, 3 are taken. A value shorter
            // than 4 bytes has no count and gives an empty table. Frames whose index lies beyond
            // the table are refused later by LinkedEntry.
            const uint32_t whole = size >= 4 ? (size - 4) / sizeof(NOTELINK) : 0;
            tree.links.resize(count < whole ? count : whole);
            if (!tree.links.empty() &&
                item.Read(4, static_cast<uint32_t>(tree.links.size() * sizeof(NOTELINK)),
                          tree.links.data()) != KVNOERROR)
                return KVERR_OBJECT_CORRUPTED;
        }
        windowTitle_ = KVFormula();
        if (HasItem(KVString("$WindowTitle"))) {
            KVItem item;
            KVSTATUS status = GetItem(KVString("$WindowTitle"), &item);
            if (status != KVNOERROR)
                return status;
            const uint32_t size = item.GetValueSize();
            // The first 2 bytes are the type word, so a value of 2 bytes or fewer holds no code
            // and the title stays null.
            if (size > 2) {
                std::vector<char> code(size - 2);
                if (item.Read(2, size - 2, code.data()) != KVNOERROR)
                    return KVERR_OBJECT_CORRUPTED;
                windowTitle_ = KVFormula(code.data(), size - 2, 0);
            }
        }
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    InitializeFlags(0);
    return KVNOERROR;
}

KVSTATUS KVFramesetBody::Sync() {
    KVSTATUS status = KVNamedDesignBody::Sync();
    if (status != KVNOERROR)
        return status;
    // Two signs of change are looked at. Frames clear inStep on the holder through Touch, while
    // the frameset body sets treeChanged_ for a new layout or new tags.
    if (treeChanged_ || !tree.inStep) {
        try {
            // The tree writes itself into a free value holding the type word.
            uint16_t type = kCompositeType;
            std::unique_ptr<KVItemBody> value(new KVItemBody(&type, type, static_cast<uint16_t>(2)));
            status = tree.Update(value.get());
            if (status == KVNOERROR) {
                const char *bytes = static_cast<const char *>(value->LockValuePtr());
                // CreateItem is given the type separately, so the 2-byte type word at the front of
                // the value is left out.
                status = CreateItem(KVString("$FrameSet"), kCompositeType, bytes + 2,
                                    value->GetValueSize() - 2, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
                value->UnlockValuePtr(0);
            }
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        // The links table is written along with the tree, because the two belong together: the
        // frame contents hold indexes into it. A tree without links writes no table.
        if (status == KVNOERROR && !tree.links.empty()) {
            if (tree.links.size() > 0xFFFF)
                return KVERR_SIZE_LIMIT_EXCEEDED;
            // Two bytes for the count, then the entries. Load finds the count at offset 2 and the
            // entries at 4, because there the value also has its type word in front.
            std::vector<uint8_t> table(2);
            const uint16_t count = static_cast<uint16_t>(tree.links.size());
            std::memcpy(table.data(), &count, 2);
            Append(&table, tree.links.data(), tree.links.size() * sizeof(NOTELINK));
            status =
                CreateItem(KVString("$FormLinks"), kLinksType, table.data(),
                           static_cast<uint32_t>(table.size()), 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        }
        if (status != KVNOERROR)
            return status;
    }
    if (titleChanged_) {
        // A null formula removes the stored one rather than leaving it.
        if (windowTitle_.IsNull()) {
            status = DeleteItem(KVString("$WindowTitle"), 1);
            // A title that was never stored is already gone, so this is not a failure.
            if (status == KVWARN_NOT_FOUND)
                status = KVNOERROR;
        } else {
            status =
                CreateItem(KVString("$WindowTitle"), kFormulaType, windowTitle_.GetCode(),
                           windowTitle_.GetCodeLength(), 0x0001, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        }
        if (status != KVNOERROR)
            return status;
    }
    // Reached only when all items were written. After a failure the flags stay set, and the next
    // Sync tries again.
    InitializeFlags(0);
    tree.inStep = 1;
    return KVNOERROR;
}

KVSTATUS KVFramesetBody::Save(uint16_t updateFlags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // The items have to be in the note before the base class saves it. If writing them fails, the
    // note is not saved.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Cleared on every way out, a thrown status included.
    struct Saving {
        int &flag;
        explicit Saving(int &f) : flag(f) { flag = 1; }
        ~Saving() { flag = 0; }
    } saving(saving_);
    return KVNamedDesignBody::Save(updateFlags);
}

KVSTATUS KVFramesetBody::GetFrame(const KVString &name, KVFrame *frame) const {
    if (frame == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (tree.GetRoot() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // When no frame has the name, the caller's handle is emptied, so it does not go on naming an
    // earlier frame, and the answer is the warning KVWARN_NOT_FOUND.
    KVFrameBody *found = tree.GetRoot()->GetFrame(name);
    *frame = found != nullptr ? KVFrame(found) : KVFrame();
    return found != nullptr ? KVNOERROR : KVWARN_NOT_FOUND;
}

uint32_t KVFramesetBody::GetFrameCount() const {
    if (tree.GetRoot() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return tree.GetRoot()->GetFrameCount();
}

KVFrame KVFramesetBody::operator[](uint32_t index) const {
    if (tree.GetRoot() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return KVFrame((*tree.GetRoot())[index]);
}

KVSTATUS KVFramesetBody::DeleteFrame(const KVString &name) {
    KVFrame frame;
    KVSTATUS status = GetFrame(name, &frame);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The local handle keeps the frame alive while it is taken out of the tree; the frame is freed
    // when the handle goes, unless the caller has one too.
    return frame.RemoveThis();
}

KVSTATUS KVFramesetBody::DeleteFrame(KVFrame *frame) {
    if (frame == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return frame->RemoveThis();
}

KVSTATUS KVFramesetBody::GetWindowTitleFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = windowTitle_;
    return KVNOERROR;
}

KVSTATUS KVFramesetBody::SetWindowTitleFormula(const KVFormula &formula) {
    windowTitle_ = formula;
    // Only noted here. The item is written or, for a null formula, deleted by the next Sync.
    titleChanged_ = 1;
    return KVNOERROR;
}

// ---- Frameset handles ---------------------------------------------------------------------

KVSTATUS KVFrameset::GetFrame(const KVString &name, KVFrame *frame) const {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->GetFrame(name, frame);
}

KVSTATUS KVFrameset::DeleteFrame(const KVString &name) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->DeleteFrame(name);
}

KVSTATUS KVFrameset::DeleteFrame(KVFrame *frame) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->DeleteFrame(frame);
}

KVSTATUS KVFrameset::SetWindowTitleFormula(const KVFormula &formula) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->SetWindowTitleFormula(formula);
}

KVSTATUS KVFrameset::GetWindowTitleFormula(KVFormula *formula) const {
    // Without an open body there is no title to give: thrown, for a handle
    // naming no note as for one not open.
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetBody()->GetWindowTitleFormula(formula);
}

KVSTATUS KVFrameset::GetHTMLTags(KVHTMLTags *tags) const {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->GetHTMLTags(tags);
}

KVSTATUS KVFrameset::SetHTMLTags(const KVHTMLTags &tags) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->SetHTMLTags(tags);
}

uint32_t KVFrameset::GetFrameCount() const {
    // Called for its check of the handle; the result is not needed, since GetBody gives the body
    // in its own type.
    DesignBody();
    return GetBody()->GetFrameCount();
}

KVFrame KVFrameset::operator[](uint32_t index) const {
    DesignBody();
    return (*GetBody())[index];
}

// ---- Database -----------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateFrameset(const KVString &name, const KVFrameSplitOptions &options,
                                        KVFrameset *frameset) {
    return KVNamedDesignNote::CreateIn(
        this, name,
        [&options](KVDatabaseBody *db, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
            return new KVFramesetBody(db, text, options, status);
        },
        frameset);
}

KVSTATUS KVDatabaseBody::CreateFrameset(KVFrameset &source, KVFrameset *frameset) {
    if (source.IsOpen() && source.GetBody() != nullptr &&
        source.GetBody()->GetClassID() == KVCLASSID_FramesetBody) {
        // Changes to the source's tree or title live only in its members until they are synced.
        // Writing them into the source note first lets the copy include them. The source is not
        // saved by this.
        if (KVSTATUS status = source.GetBody()->Sync())
            return KVReturnError(status);
    }
    return KVNamedDesignNote::CopyIn(this, source, KVCLASSID_FramesetBody, frameset);
}

// ---- ID-name value of the whole frameset -----------------------------------------------

KVHTMLTags KVFramesets::GetHTMLTags() const {
    KVHTMLTags tags;
    // No ID-name record, or less than its signature and length words, gives empty tags and not a
    // failure.
    if (root_ == nullptr || root_->idName.size() < 4)
        return tags;
    const std::string &stored = root_->idName;
    uint16_t signature = 0, length = 0;
    std::memcpy(&signature, stored.data(), 2);
    // The record's own length is passed on, as the stored string may be one byte longer because of
    // its pad byte.
    std::memcpy(&length, stored.data() + 2, 2);
    auto value = std::make_shared<const std::vector<uint8_t>>(stored.begin(), stored.end());
    KVRTObject record(new KVRTObjectBody(signature, value, 0, length));
    KVSTATUS status = tags.Load(record);
    if (status != KVNOERROR)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return tags;
}

// Replaces the root's ID-name record, null tags removing it. This does not clear inStep, so the
// caller has to mark the tree as changed, as KVFramesetBody::SetHTMLTags does with treeChanged_.
void KVFramesets::SetHTMLTags(const KVHTMLTags &tags) {
    if (root_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (tags.IsNull()) {
        root_->idName.clear();
        return;
    }
    KVRTObject record;
    KVSTATUS status = tags.Update(&record);
    if (status != KVNOERROR)
        throw status;
    const KVRTObjectBody *body = record.GetRTObjectBody();
    root_->idName.assign(reinterpret_cast<const char *>(body->GetBytes()), body->GetRecordSize());
}

KVSTATUS KVFramesetBody::GetHTMLTags(KVHTMLTags *tags) const {
    if (tags == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        *tags = tree.GetHTMLTags();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVFramesetBody::SetHTMLTags(const KVHTMLTags &tags) {
    try {
        tree.SetHTMLTags(tags);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Set only after the tags were accepted; a refused change leaves nothing new to write.
    treeChanged_ = 1;
    return KVNOERROR;
}
