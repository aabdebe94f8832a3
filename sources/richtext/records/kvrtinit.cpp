// The record reader (header, object stack, parser) and the output stream.
#include "kvapi/richtext/records/kvrtinit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "folio/cdrec.h"
#include "folio/cdtable.h"
#include "folio/cdtext.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvactobj.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvpicrec.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvsectio.h"
// Action hotspots (agents family).
#include "kvapi/agents/hotspot/kvacthot.h"

namespace {
// The stored sizes of the three header forms, asked of the platform once:
// every record of every load reads a header.
struct HeaderSizes {
    uint32_t byteForm, wordForm, longForm;
};

const HeaderSizes &StoredHeaderSizes() {
    static const HeaderSizes sizes = {ODSLength(ODS_BSIG), ODSLength(ODS_WSIG), ODSLength(ODS_LSIG)};
    return sizes;
}

// The fields of the header at p as far as the avail bytes hold them: the
// signature once the form can be told (from the second byte on), the
// length field once it is all there (0 otherwise, and when it is stored as
// 0). Answers the header size of the form, or 0 when not even the signature
// could be read.
uint32_t ReadHeaderFields(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *field) {
    *signature = 0;
    *field = 0;
    if (p == nullptr || avail < 2)
        return 0;
    const HeaderSizes &sizes = StoredHeaderSizes();
    // The stored headers are little-endian words (the long form's length a
    // double word) after the signature: read in place, as every record of
    // every load and every step of a search reads one.
    const auto word = [p](uint32_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); };
    switch (p[1]) {
    case 0x00:
    case 0xFF:
        *signature = word(0);
        if (avail >= (p[1] == 0x00 ? sizes.longForm : sizes.wordForm))
            *field = p[1] == 0x00 ? uint32_t(word(2)) | (uint32_t(word(4)) << 16) : word(2);
        break;
    default:
        *signature = p[0];
        *field = p[1];
        return sizes.byteForm;
    }
    return p[1] == 0x00 ? sizes.longForm : sizes.wordForm;
}
} // namespace

int KVReadCDHeader(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *length,
                   uint32_t *header) {
    uint16_t sig;
    uint32_t field;
    const uint32_t size = ReadHeaderFields(p, avail, &sig, &field);
    if (size == 0 || avail < size)
        return 0;
    if (field == 0)
        field = size;
    if (field < size || field > CD_MAX_RECORD_LENGTH || field > avail)
        return 0;
    *signature = sig;
    *length = field;
    *header = size;
    return 1;
}

void KVPeekCDHeader(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *length) {
    const uint32_t size = ReadHeaderFields(p, avail, signature, length);
    if (size != 0 && avail >= size && *length == 0)
        *length = size;
}

// --- Object stack ------------------------------------------------------------------------------

KVRTObjectStack::KVRTObjectStack(uint32_t capacity) {
    KVSTATUS status = Reallocate(capacity);
    if (status != KVNOERROR)
        throw status;
}

KVRTObjectStack::~KVRTObjectStack() {
    delete[] slots_;
}

KVSTATUS KVRTObjectStack::Reallocate(uint32_t capacity) {
    if (capacity < count_)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    Slot *slots = new (std::nothrow) Slot[capacity == 0 ? 1 : capacity];
    if (slots == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    for (uint32_t i = 0; i < count_; ++i)
        slots[i] = slots_[i];
    delete[] slots_;
    slots_ = slots;
    capacity_ = capacity;
    return KVNOERROR;
}

KVSTATUS KVRTObjectStack::Push(const KVRTObject &object, uint32_t marks) {
    if (slots_ == nullptr)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    if (count_ >= KVRT_MAX_OPEN_OBJECTS)
        return KVReturnError(KVERR_RTPARSER_STACK_OVERFLOW);
    if (count_ >= capacity_) {
        // Ten more slots suit the few levels of real rich text; deeper, the
        // stack grows by half, so that the handles copied on growing stay in
        // proportion to the objects pushed.
        const uint32_t grown = count_ < 100 ? (count_ / 10) * 10 + 10 : count_ + count_ / 2;
        KVSTATUS status = Reallocate(std::min(grown, KVRT_MAX_OPEN_OBJECTS));
        if (status != KVNOERROR)
            return status;
        if (count_ >= capacity_)
            return KVReturnError(KVERR_RTPARSER_STACK_OVERFLOW);
    }
    slots_[count_].object = object;
    slots_[count_].marks = marks;
    ++count_;
    return KVNOERROR;
}

namespace {
// A change the reader makes to what it read (the object at and what is
// above it): it counts as no change, so the item stays as stored until a
// program changes it. A thrown status is returned.
template <class Change> KVSTATUS KVRTChangeAsRead(KVRTObjectBody *at, Change change) {
    std::vector<KVRTObjectBody *> clean;
    for (KVRTObjectBody *body = at; body != nullptr; body = body->GetParentBody())
        if (!body->IsDirty())
            clean.push_back(body);
    KVSTATUS status = KVNOERROR;
    try {
        status = change();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    for (KVRTObjectBody *body : clean)
        body->KVRTObjectBody::SetDirty(0);
    return status;
}

// Puts element in the place of what the reader read as object, as a change
// of the reader's own.
KVSTATUS ReplaceAsRead(KVRTObjectBody *object, KVRTObject *element) {
    KVRTObject hold(object);
    return KVRTChangeAsRead(object->GetParentBody(), [&] {
        KVSTATUS placed = object->InsertPreviousSibling(element);
        return placed == KVNOERROR ? object->RemoveThis() : placed;
    });
}
} // namespace

KVSTATUS KVRTObjectStack::Pop(KVRTObject *object) {
    if (slots_ == nullptr)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    if (count_ == 0)
        return KVReturnError(KVERR_RTPARSER_STACK_EMPTY);
    --count_;
    KVRTObjectBody *closed = slots_[count_].object.GetRTObjectBody();
    if (object != nullptr)
        *object = slots_[count_].object;
    // An action hotspot read whole takes the records of its own read among
    // its contents now, as its first use or write would: the tree a load
    // builds is the one its save writes and the load of that save builds.
    if (closed != nullptr && closed->GetClassID() == KVCLASSID_ActionHotspotBody) {
        KVSTATUS status = KVRTChangeAsRead(closed, [closed] {
            static_cast<KVActionHotspotBody *>(closed)->TakeStoredRecords();
            return KVNOERROR;
        });
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

KVRTObject &KVRTObjectStack::Top() {
    if (slots_ == nullptr)
        throw KVSTATUS(KVERR_RTPARSER_INVALID_STACK);
    if (count_ == 0)
        throw KVSTATUS(KVERR_RTPARSER_STACK_EMPTY);
    return slots_[count_ - 1].object;
}

KVRTObject &KVRTObjectStack::operator[](uint32_t depth) {
    return At(depth).object;
}

uint32_t KVRTObjectStack::GetMarks(uint32_t depth) {
    return At(depth).marks;
}

void KVRTObjectStack::AddMarks(uint32_t depth, uint32_t marks) {
    At(depth).marks |= marks;
}

KVRTObjectStack::Slot &KVRTObjectStack::At(uint32_t depth) {
    if (slots_ == nullptr)
        throw KVSTATUS(KVERR_RTPARSER_INVALID_STACK);
    // Callers check the count first; a depth past the bottom is a fault of
    // the caller, refused rather than read out of the array.
    if (depth >= count_)
        throw KVSTATUS(KVERR_RTPARSER_STACK_EMPTY);
    return slots_[count_ - 1 - depth];
}

// --- Parser ------------------------------------------------------------------------------------

KVRTInputParser::KVRTInputParser(KVRichTextBody *body) : body_(body), stack_(10) {}

KVRTInputParser::~KVRTInputParser() {
    body_ = nullptr;
}

KVRTOutputStream *KVRTInputParser::Scratch() const {
    if (scratch_ == nullptr)
        scratch_ = std::make_unique<KVRTOutputStream>(0, 1);
    return scratch_.get();
}

KVSTATUS KVRTInputParser::FeedValue(const KVRTValueRef &value) {
    value_ = value;
    // A value of odd length lacks its last record's pad byte. The objects
    // read over it get one of their own, so that the record's size is the
    // size it is written at (every write pads it), whatever comes after it.
    if (value != nullptr && (value->size() & 1) != 0) {
        try {
            auto padded = std::make_shared<std::vector<uint8_t>>();
            padded->reserve(value->size() + 1);
            padded->assign(value->begin(), value->end());
            padded->push_back(0);
            value_ = std::move(padded);
        } catch (const std::bad_alloc &) {
            return KVReturnError(KVERR_NO_MEMORY);
        }
    }
    plan_ = RunPlan(); // a plan's offsets named records of the value before
    oleEnd_ = 0;
    return KVNOERROR;
}

KVRTObject &KVRTInputParser::Target() {
    return stack_.IsEmpty() ? body_->GetRTContainer() : stack_.Top();
}

// --- Record families ---------------------------------------------------------------------------

KVRTObjectBody *KVNewRTRecordObject(const KVRTRecordArgs &record) {
    const KVRTRecordFamily *family = KVFindRTRecordFamily(record.Signature);
    std::unique_ptr<KVRTObjectBody> body(
        new KVRTObjectBody(record.Signature, record.Value, record.Offset, record.Length));
    body->SetRTType(family != nullptr ? family->Type : KVRTTYPE_OBJECT);
    return body.release();
}

namespace {
// An element over the record (an anchor location): an object of the flow
// that may carry records of its own.
KVRTObjectBody *NewRTElement(const KVRTRecordArgs &record) {
    std::unique_ptr<KVRTObjectBody> body(
        new KVRTElementBody(record.Signature, record.Value, record.Offset, record.Length));
    body->SetRTType(KVFindRTRecordFamily(record.Signature)->Type);
    return body.release();
}

// Whether the object writes back exactly the size bytes at offset of the
// value (its whole output, nothing more). The records are written into
// scratch when one is given (the reader's, reused for each check), else
// into a stream of their own. The span may end one byte past the value:
// the pad byte of a value's last record, which a value of odd length
// lacks and every write adds; the object may leave it out or write a pad.
bool WritesBackSpan(KVRTObjectBody *object, const std::vector<uint8_t> &value, uint32_t offset, uint32_t size,
                    KVRTOutputStream *scratch = nullptr) {
    try {
        if (offset > value.size() || size > value.size() - offset + 1)
            return false;
        const uint32_t stored =
            offset + std::min<uint32_t>(size, static_cast<uint32_t>(value.size()) - offset);
        const uint32_t missing = offset + size - stored; // 0, or the last record's pad
        if (object->GetSize() != size && object->GetSize() + missing != size)
            return false;
        std::unique_ptr<KVRTOutputStream> own;
        KVRTOutputStream *out = scratch;
        if (out == nullptr) {
            own = std::make_unique<KVRTOutputStream>(size, 1);
            out = own.get();
        } else if (out->Restart(size) != KVNOERROR) {
            return false;
        }
        if (out->UpdateCDRECORDS(object) != KVNOERROR)
            return false;
        // Each segment's records (after its type word) against the value
        // from where the last one ended.
        uint32_t at = offset;
        const uint32_t end = offset + size;
        for (uint32_t i = 0; i < out->GetSegmentCount(); ++i) {
            const uint32_t used = out->GetSegmentUsed(i) - 2;
            if (used > end - at)
                return false;
            const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(out->GetSegment(i)));
            const uint32_t read = std::min(used, stored - std::min(stored, at));
            const bool same = std::memcmp(p + 2, value.data() + at, read) == 0 &&
                              (read == used || (used - read == 1 && p[2 + read] == 0));
            OSUnlockObject(out->GetSegment(i));
            if (!same)
                return false;
            at += used;
        }
        return at == end || (missing != 0 && at == stored);
    } catch (KVSTATUS) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Whether an object read whole writes back the records it covers, from
// offset to end of the value; when it read a text record no single run
// holds, the records a save writes for them instead (written, see
// KVStoredRunsRewrite), which the next load reads it from.
bool WritesBackRead(KVRTObjectBody *object, const std::vector<uint8_t> &value, uint32_t offset, uint32_t end,
                    const std::vector<uint8_t> &written, KVRTOutputStream *scratch) {
    if (end <= offset)
        return false;
    return written.empty() ? WritesBackSpan(object, value, offset, end - offset, scratch)
                           : WritesBackSpan(object, written, 0, static_cast<uint32_t>(written.size()), scratch);
}

// An object built over a record of a class that rewrites its record when
// saved and does not keep the bytes it was read from (style names,
// attachments) is kept only when it writes back exactly the record read: a
// stored record those classes would change stays raw, so loading and saving
// never alters an item. The record last in a value of odd length may lack
// its pad byte, which the save adds.
bool WritesBack(KVRTObjectBody *object, const KVRTRecordArgs &record) {
    return WritesBackSpan(object, *record.Value, record.Offset, (record.Length + 1) & ~1u);
}

// Builds an object with make; a record its class refuses (thrown) stays
// raw. Classes that keep the bytes they were read from (text runs,
// paragraph definitions) write any record they take back as read.
template <class Make> KVRTObjectBody *Built(Make make) {
    try {
        return make();
    } catch (KVSTATUS) {
        return nullptr;
    }
}

// Builds an object with make and keeps it when it writes its record back
// unchanged; a record its class refuses (thrown) or would change stays raw.
template <class Make> KVRTObjectBody *Checked(const KVRTRecordArgs &record, Make make) {
    KVRTObject object(Built(make));
    if (object.IsNull() || !WritesBack(object.GetRTObjectBody(), record))
        return nullptr;
    KVRTObjectBody *body = object.GetRTObjectBody();
    body->IncRef(); // handed over: the handle lets go without freeing it
    object = static_cast<KVRTObjectBody *>(nullptr);
    body->DecRef();
    return body;
}

// The note's font table, or none for a free rich text.
struct Fonts {
    // A record built outside any item (body null) has no note table.
    explicit Fonts(const KVRichTextBody *body) {
        found = body != nullptr && KVRTGetLoadFontTable(body, &table) == KVNOERROR;
    }
    const KVFontTable *Get() const { return found ? &table : nullptr; }
    KVFontTable table;
    bool found = false;
};

// The font ID of the text record at offset, or false when the record is
// too short for one or lies outside the value.
bool TextFontID(const std::vector<uint8_t> &value, uint32_t offset, uint32_t length, uint32_t *fontID) {
    if (length < ODSLength(ODS_CDTEXT) || offset > value.size() || value.size() - offset < length)
        return false;
    CDTEXT text;
    void *p = const_cast<uint8_t *>(value.data() + offset);
    ODSReadMemory(&p, ODS_CDTEXT, &text, 1);
    *fontID = text.FontID;
    return true;
}

// Whether the text record at offset names a face of the font table (its
// face byte); a record the run cannot be read from answers true, so that
// the run is built as before and refuses it itself.
bool NamesTableFace(const std::vector<uint8_t> &value, uint32_t offset, uint32_t length) {
    uint32_t fontID = 0;
    return !TextFontID(value, offset, length, &fontID) || static_cast<uint8_t>(fontID) >= KVFIRSTTABLEFACE;
}

// A text run (0xFF85). Its extended font record and colour record stay raw
// records beside it, and a run inside a group is the group's child, so the
// records keep their order. A run whose font ID asks for an extended font
// record it does not have is a run all the same, written as read until it
// changes.
KVRTObjectBody *NewTextRun(const KVRTRecordArgs &record) {
    if (record.Signature != SIG_CD_TEXT || record.Length < ODSLength(ODS_CDTEXT))
        return nullptr;
    return Built([&] {
        // Only a table face is looked up in the note's font table: the
        // other runs (most of them) are read without asking for it.
        if (!NamesTableFace(*record.Value, record.Offset, record.Length))
            return KVNewStylizedTextBody(record.Signature, record.Value, record.Offset, record.Length,
                                         nullptr, nullptr);
        Fonts fonts(record.RichText);
        return KVNewStylizedTextBody(record.Signature, record.Value, record.Offset, record.Length, nullptr,
                                     fonts.Get());
    });
}

// Whether the text record at offset has bit 15 of its font ID set (asks
// for the extended-font record before it).
bool AsksForExtendedFont(const std::vector<uint8_t> &value, uint32_t offset, uint32_t length) {
    uint32_t fontID = 0;
    return TextFontID(value, offset, length, &fontID) && (fontID & CD_FONT_ID_EXTENDED) != 0;
}

// A hotspot begin record: an attachment (0xFFA9 of hotspot type 4, held
// with the records up to its hotspot end record), computed text, a text
// pop-up or another hotspot; attachment records that do not hold together
// stay raw.
// Hotspot types that make no object: the begin record stays raw (and so
// does its hotspot end record, which then finds no hotspot open).
bool MakesNoHotspot(const KVRTRecordArgs &record) {
    if (record.Length < ODSLength(ODS_CDHOTSPOTBEGIN) || record.Offset > record.Value->size() ||
        record.Value->size() - record.Offset < ODSLength(ODS_CDHOTSPOTBEGIN))
        return false; // the classes refuse it themselves
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(record.Value->data() + record.Offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    if (record.Signature == 0xFF7E)
        return begin.Type != KVSUBFORM_HOTSPOT_TYPE && begin.Type != KVHOTSPOT_TYPE_RESOURCE_LINK;
    return begin.Type == 0 || (begin.Type >= 5 && begin.Type <= 10) ||
           (begin.Type >= 16 && begin.Type <= 21) || begin.Type > 22;
}

KVRTObjectBody *NewHotspot(const KVRTRecordArgs &record) {
    if (MakesNoHotspot(record))
        return nullptr;
    // A section is a hotspot of its own types.
    if (KVRTObjectBody *section =
            KVNewSectionBody(record.Signature, record.Value, record.Offset, record.Length))
        return section;
    // Inside a section the value's end closes an attachment whose hotspot
    // end record never came: it is given one then, as the section is.
    KVRTObjectBody *attachment =
        KVNewAttachmentBody(record.Signature, record.Value, record.Offset, record.Length, record.InSection);
    if (attachment != nullptr)
        return Checked(record, [&] { return attachment; });
    KVRTObjectBody *computed =
        KVNewComputedTextBody(record.Signature, record.Value, record.Offset, record.Length);
    if (computed != nullptr)
        return computed;
    // Action hotspots (agents family).
    if (KVRTObjectBody *action = Built([&] {
            return KVNewActionHotspotBody(record.Signature, record.Value, record.Offset, record.Length);
        }))
        return action;
    // Formula pop-ups (hotspots family): popups carrying the formula flag.
    if (KVRTObjectBody *popup = Built([&] {
            return KVNewFormulaPopupBody(record.Signature, record.Value, record.Offset, record.Length);
        }))
        return popup;
    // Hotspots (hotspots family).
    return Built(
        [&] { return KVNewHotspotBody(record.Signature, record.Value, record.Offset, record.Length); });
}

// A link record (0xFF91, 0xFF92); one that cannot stand as a link (an ID
// past the links table, a damaged record) stays raw.
KVRTObjectBody *NewLink(const KVRTRecordArgs &record) {
    return KVNewRTLinkBody(record.RichText, record.Signature, record.Value, record.Offset, record.Length);
}

KVRTObjectBody *NewPABDefinition(const KVRTRecordArgs &record) {
    return Built([&] {
        return new KVPABDefinitionBody(record.Signature, record.Value, record.Offset, record.Length);
    });
}

KVRTObjectBody *NewPABStyleName(const KVRTRecordArgs &record) {
    return Checked(record, [&] {
        Fonts fonts(record.RichText);
        return new KVPABStyleNameBody(record.Signature, record.Value, record.Offset, record.Length,
                                      fonts.table);
    });
}

// The extended font record (0xFFC3) of a planned text-run group, held
// back for the run that follows.
KVRTObjectBody *NewExtendedFont(const KVRTRecordArgs &record) {
    return KVNewCDExtFontBody(record.Value, record.Offset, record.Length);
}

// The colour record (0xD2) of a planned group, for the run on top.
KVRTObjectBody *NewColorRecord(const KVRTRecordArgs &record) {
    return KVNewCDColorRecordBody(record.Value, record.Offset, record.Length);
}

// A run never takes a group that it would write back otherwise than read,
// and no empty runs go in after paragraph references: either would change
// stored items on a plain load and save.
const KVRTRECORDFACTORY kNewTextRun = NewTextRun;
const KVRTRECORDFACTORY kNewPABDefinition = NewPABDefinition; // paragraph definition 0xFF82
const KVRTRECORDFACTORY kNewPABStyleName = NewPABStyleName;   // style name 0xA6
// An empty text run for a paragraph reference that no run follows; null:
// nothing is inserted.
KVRTObjectBody *(*const kNewEmptyTextRun)() = nullptr;
// The records of a text-run group other than the run's own: held back for
// the run (extended font) or given to it (colour) when the group is
// planned, else kept raw.
const KVRTRECORDFACTORY kNewExtendedFont = NewExtendedFont;
const KVRTRECORDFACTORY kGiveColorToRun = NewColorRecord;

const KVRTRecordFamily kFamilies[] = {
    {0x81, 34, KVNewRTRecordObject, KVRTPlacement::kAppend},      // new paragraph
    {0x83, 62, KVNewRTRecordObject, KVRTPlacement::kReference},   // paragraph reference
    {0xBC, 63, KVNewRTRecordObject, KVRTPlacement::kParagraph},   // paragraph formula reference
    {0xFFBB, 65, KVNewRTRecordObject, KVRTPlacement::kParagraph}, // paragraph hide-when
    {0xFF82, 64, kNewPABDefinition, KVRTPlacement::kParagraph},   // paragraph definition
    {0xA6, 66, kNewPABStyleName, KVRTPlacement::kParagraph},      // style name
    {0xFF85, 7, kNewTextRun, KVRTPlacement::kAppend},             // text run
    {0xFFE4, 7, nullptr, KVRTPlacement::kTextRun},                // text run of the other form
    {0xFFC3, 74, kNewExtendedFont, KVRTPlacement::kExtendedFont}, // extended font of the next run
    {0xD2, 90, kGiveColorToRun, KVRTPlacement::kColor},           // colour of the run on top
    {0xFFCB, 43, NewRTElement, KVRTPlacement::kAppend},           // anchor location
    {0xFFF6, 83, KVNewRTRecordObject, KVRTPlacement::kAppend},    // resource record
    {0xFFAD, 24, NewHotspot, KVRTPlacement::kHotspot},            // hotspot begin
    {0xFFA9, 24, NewHotspot, KVRTPlacement::kHotspot},            // hotspot begin, older form
    {0xAE, 68, KVNewRTRecordObject, KVRTPlacement::kHotspotEnd},  // hotspot end
    {0xAA, 68, KVNewRTRecordObject, KVRTPlacement::kHotspotEnd},  // hotspot end, older form
    {0x7F, 68, KVNewRTRecordObject, KVRTPlacement::kHotspotEnd},  // hotspot end
    // Tables, sections and horizontal rules: the reader places them itself
    // (PlaceTableFamily); sections are hotspots of their own types.
    {0xFFFB, 91, KVNewRTRecordObject, KVRTPlacement::kPreTable},    // pre-table begin
    {0xA3, 36, KVNewRTRecordObject, KVRTPlacement::kTable},         // table begin
    {0xCF, 36, KVNewRTRecordObject, KVRTPlacement::kTable},         // table begin, nested
    {0xA4, 37, KVNewRTRecordObject, KVRTPlacement::kTableCell},     // table cell
    {0xD0, 37, KVNewRTRecordObject, KVRTPlacement::kTableCell},     // table cell, nested
    {0xA5, 67, KVNewRTRecordObject, KVRTPlacement::kTableEnd},      // table end
    {0xD1, 67, KVNewRTRecordObject, KVRTPlacement::kTableEnd},      // table end, nested
    {0xE2, 93, KVNewRTRecordObject, KVRTPlacement::kTableRecord},   // table row height
    {0xE1, 95, KVNewRTRecordObject, KVRTPlacement::kTableRecord},   // timer info
    {0xFFE3, 94, KVNewRTRecordObject, KVRTPlacement::kCellRecord},  // row or tab label
    {0xFFE8, 96, KVNewRTRecordObject, KVRTPlacement::kCellRecord},  // transition
    {0xD3, 97, KVNewRTRecordObject, KVRTPlacement::kCellRecord},    // cell colour
    {0xFF78, 98, KVNewRTRecordObject, KVRTPlacement::kCellRecord},  // cell image resource
    {0xFFEE, 99, KVNewRTRecordObject, KVRTPlacement::kCellRecord},  // cell background data
    {0xFF7B, 100, KVNewRTRecordObject, KVRTPlacement::kCellRecord}, // cell ID name
    {0xFFC9, 60, KVNewRTRecordObject, KVRTPlacement::kRule},        // horizontal rule
    // Links (hotspots family).
    {0xFF91, 41, NewLink, KVRTPlacement::kTakesGroup}, // link by the note's links table
    {0xFF92, 41, NewLink, KVRTPlacement::kTakesGroup}, // link carrying its note link
    {0xFF7E, 24, NewHotspot, KVRTPlacement::kHotspot}, // hotspot begin of a link hotspot
    // Form fields (design family): read whole from their first record.
    {0xFFF7, 77, KVNewRTRecordObject, KVRTPlacement::kFormField}, // embedded control
    {0xFFFE, 76, KVNewRTRecordObject, KVRTPlacement::kFormField}, // extended-2 field record
    {0xFFB0, 75, KVNewRTRecordObject, KVRTPlacement::kFormField}, // extended field record
    {0xFF8A, 45, KVNewRTRecordObject, KVRTPlacement::kFormField}, // field record
    {0xFF84, 45, KVNewRTRecordObject, KVRTPlacement::kFormField}, // field record, older form
};

// Records before which a paragraph reference's missing text run goes in
// (in ascending order: every record read is looked up).
bool FixesText(uint16_t signature) {
    static const uint16_t kSignatures[] = {
        0x7F,   0x81,   0x99,   0xA4,   0xA5,   0xAA,   0xAE,   0xD0,   0xD1,   0xD3,   0xE1,   0xE2,
        0xFF78, 0xFF7A, 0xFF7B, 0xFF7E, 0xFF84, 0xFF8A, 0xFF91, 0xFF92, 0xFFA7, 0xFFA9, 0xFFAB, 0xFFAC,
        0xFFAD, 0xFFB0, 0xFFB1, 0xFFC9, 0xFFCB, 0xFFE3, 0xFFE8, 0xFFEE, 0xFFF7, 0xFFFE};
    return std::binary_search(std::begin(kSignatures), std::end(kSignatures), signature);
}

// Records that give a paragraph reference its text run (or a table, which
// needs none).
bool FindsText(uint16_t signature) {
    return signature == 0xFF85 || signature == 0xFFE4 || signature == 0xFFFB || signature == 0xA3 ||
           signature == 0xCF;
}

// The type of a record that describes the table after it: table data
// (0xFF5C), table data flags (0x62), border image (0xFF5B), border
// information (0xFFFC) and ID name (0xFF7A); none for any other record.
KVRTTYPE PreTableRecordType(uint16_t signature) {
    switch (signature) {
    case SIG_CD_TABLEDATAEXTENSION:
        return 103;
    case SIG_CD_TABLEDATAFLAGS:
        return 104;
    case SIG_CD_BORDERIMAGE:
        return 105;
    case SIG_CD_BORDERINFO:
        return 92;
    case SIG_CD_IDNAME:
        return KVRTTYPE_IDNAME;
    default:
        return KVRTTYPE_NONE;
    }
}

// Records of a form field still to come: a pending group waits past them.
bool PrecedesField(uint16_t signature) {
    return signature == 0xFFB0 || signature == 0xFFFE || signature == 0xFFF7;
}
} // namespace

namespace {
// Every record read is looked up, most more than once: the families are
// found through a table by the signature's low byte, one half for the
// signatures whose high byte is 0 and one for 0xFF (every family's so
// far); the entry is the family's place in kFamilies plus one, 0 for none.
struct FamilyIndex {
    FamilyIndex() {
        static_assert(std::size(kFamilies) < 256, "a family's place fits the table's entries");
        for (size_t i = 0; i < std::size(kFamilies); ++i) {
            const uint16_t signature = kFamilies[i].Signature;
            if (!Indexed(signature))
                continue; // found by a search instead
            uint8_t &slot = entries[Slot(signature)];
            if (slot == 0) // of two alike, the first is the one found
                slot = static_cast<uint8_t>(i + 1);
        }
    }
    static bool Indexed(uint16_t signature) { return signature >> 8 == 0 || signature >> 8 == 0xFF; }
    static size_t Slot(uint16_t signature) {
        return (signature & 0xFFu) | (signature >> 8 != 0 ? 0x100u : 0u);
    }
    uint8_t entries[512] = {};
};
} // namespace

const KVRTRecordFamily *KVFindRTRecordFamily(uint16_t signature) {
    static const FamilyIndex index;
    if (FamilyIndex::Indexed(signature)) {
        const uint8_t entry = index.entries[FamilyIndex::Slot(signature)];
        return entry != 0 ? &kFamilies[entry - 1] : nullptr;
    }
    for (const KVRTRecordFamily &family : kFamilies)
        if (family.Signature == signature)
            return &family;
    return nullptr;
}

// --- Dispatch ----------------------------------------------------------------------------------

KVSTATUS KVRTInputParser::FeedCDRECORD(uint32_t offset, uint16_t signature, uint32_t length, uint16_t,
                                       uint32_t runningOffset) {
    runningOffset_ = runningOffset;
    // An extended-font record kept raw stays known to the text record right
    // after it, or after the begin record of that record's group.
    const KVRTObject extended = lastExtendedFont_;
    if (signature != SIG_CD_BEGIN)
        lastExtendedFont_ = KVRTObject();
    // The records of an OLE element read whole are in it already.
    if (offset < oleEnd_)
        return KVNOERROR;
    // Pictures: a graphic longer than one item value goes on with the data
    // segments at the start of the next.
    if (KVRTObjectBody *top = Target().GetRTObjectBody(); top != nullptr && top->IsBaseContainer()) {
        auto *target = static_cast<KVRTBaseContainerBody *>(top);
        KVRTObjectBody *last =
            target->GetChildCount() != 0 ? target->GetChild(target->GetChildCount() - 1) : nullptr;
        const KVSTATUS continued = KVContinueGraphic(last, signature, value_, offset, length);
        if (continued != KVWARN_NOT_FOUND) {
            compositePending_ = 0;
            return continued == KVNOERROR ? KVNOERROR : KVReturnError(continued);
        }
    }
    if (signature == SIG_CD_OLEBEGIN || signature == SIG_CD_BEGIN) {
        KVSTATUS placed = PlaceOLEObject(offset, signature);
        if (placed != KVWARN_NOT_FOUND)
            return placed == KVNOERROR ? KVNOERROR : KVReturnError(placed);
    }
    KVSTATUS status = KVNOERROR;
    bool opened = false;
    // An attachment keeps the records it holds as raw records, up to its
    // hotspot end record (and, when it took a group, up to the group's end).
    if (signature != SIG_CD_BEGIN && signature != SIG_CD_END && !stack_.IsEmpty() &&
        stack_.Top().GetRTObjectBody()->GetClassID() == KVCLASSID_RTAttachmentBody) {
        // But its icon is read whole as a graphic, as a new element holds it.
        if (signature == SIG_CD_GRAPHIC) {
            KVSTATUS placed = PlaceGraphic(offset, signature);
            if (placed != KVWARN_NOT_FOUND)
                return placed == KVNOERROR ? KVNOERROR : KVReturnError(placed);
        }
        const KVRTRecordFamily *family = KVFindRTRecordFamily(signature);
        status = family != nullptr && family->Placement == KVRTPlacement::kHotspotEnd && IsOpenAttachment()
                     ? Place(*family, offset, length)
                     : AddCompositeData(offset, signature, length);
        compositePending_ = 0;
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    }
    // Graphics and active objects: read whole with what they hold, where
    // they write back exactly the records they cover.
    if (signature == SIG_CD_GRAPHIC || signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_BEGIN ||
        signature == 0xFF7E) {
        KVSTATUS placed = PlaceGraphic(offset, signature);
        if (placed != KVWARN_NOT_FOUND)
            return placed == KVNOERROR ? KVNOERROR : KVReturnError(placed);
    }
    // A text-run group is planned at its first record: its extended-font
    // record or its begin record (a text record first is a run alone, read
    // as every other run).
    if (!IsPlanned(offset)) {
        plan_ = RunPlan();
        if (signature == SIG_CD_EXTFONT || signature == SIG_CD_BEGIN)
            PlanRun(offset);
    }
    const bool planned = IsPlanned(offset);
    if (FixesText(signature))
        status = NormalizeFixText();
    else if (FindsText(signature))
        needText_ = 0;
    if (status == KVNOERROR) {
        if (signature == SIG_CD_BEGIN) {
            status = BeginRecord(offset, signature, length);
            opened = status == KVNOERROR;
        } else if (signature == SIG_CD_END) {
            status = EndRecord(offset, signature, length);
        } else if (signature == SIG_CD_IDNAME) {
            status = PlaceIDName(offset, length);
        } else {
            const KVRTRecordFamily *family = KVFindRTRecordFamily(signature);
            // The records held back for or given to a run are built only
            // for a planned group.
            const bool forRun = family != nullptr && (family->Placement == KVRTPlacement::kExtendedFont ||
                                                      family->Placement == KVRTPlacement::kColor);
            if (planned && signature == SIG_CD_TEXT)
                status = PlaceTextRun(offset, length);
            else if (IsLongRun(offset, signature, length))
                status = PlaceLongRun(offset, signature, length, extended);
            else if (signature == SIG_CD_TEXT && !extended.IsNull() &&
                     AsksForExtendedFont(*value_, offset, length))
                // Its extended-font record stays raw just before it (no run
                // writes that pair back as read): so does the run, beside it.
                status = AddCompositeData(offset, signature, length);
            else if (family != nullptr && family->Factory != nullptr && (planned || !forRun))
                status = Place(*family, offset, length);
            else
                status = AddCompositeData(offset, signature, length);
        }
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (!opened && !PrecedesField(signature))
        compositePending_ = 0;
    return KVNOERROR;
}

int KVRTInputParser::IsCompositeContainerPending() {
    if (!compositePending_ || stack_.IsEmpty())
        return 0;
    const KVRTObjectBody *top = stack_.Top().GetRTObjectBody();
    // Still empty: a record kept as the group's own (one that precedes a
    // field) ends the wait for an owner.
    return top->GetClassID() == KVCLASSID_CompositeContainerBody && top->GetRecordSize() == 0 &&
           static_cast<const KVRTBaseContainerBody *>(top)->GetChildCount() == 0;
}

KVCompositeContainerBody *KVRTInputParser::OpenPreTableGroup() {
    if (IsCompositeContainerPending())
        return nullptr;
    KVRTBaseContainerBody *container = Target().GetRTBaseContainerBody();
    if (container == nullptr || !container->HasChildren())
        return nullptr;
    KVRTObjectBody *last = container->GetChild(container->GetChildCount() - 1);
    if (last->GetClassID() != KVCLASSID_CompositeContainerBody || last->GetType() != KVRTTYPE_PRETABLE)
        return nullptr;
    auto *group = static_cast<KVCompositeContainerBody *>(last);
    // A group read between its begin and end records holds what lay
    // between them; a record after its end record stays outside it.
    return group->GetBeginRecord() == nullptr && group->GetEndRecord() == nullptr ? group : nullptr;
}

bool KVRTInputParser::IsOpenAttachment() {
    // The reader builds attachment elements without children and places
    // their hotspot end record itself: no need to look through what they
    // hold.
    return !stack_.IsEmpty() && stack_.Top().GetRTObjectBody()->GetClassID() == KVCLASSID_RTAttachmentBody &&
           (stack_.GetMarks(0) & KVRTObjectStack::kAttachmentClosed) == 0;
}

KVSTATUS KVRTInputParser::AddObject(KVRTObjectBody *object) {
    KVRTObject hold(object); // a failed append frees the object
    // The item's own container is never a hotspot: most records go there.
    if (stack_.IsEmpty())
        return body_->GetRTContainer().GetRTBaseContainerBody()->AppendChildAsRead(object);
    // Link hotspots and buttons keep some records apart from their children.
    // What the open object is gets found once, not for every record in it.
    uint32_t marks = stack_.GetMarks(0);
    if ((marks & KVRTObjectStack::kKindKnown) == 0) {
        KVRTObjectBody *top = stack_.Top().GetRTObjectBody();
        marks = KVRTObjectStack::kKindKnown;
        if (dynamic_cast<KVResourceLinkBody *>(top) != nullptr)
            marks |= KVRTObjectStack::kLinkHotspot;
        else if (dynamic_cast<KVButtonBody *>(top) != nullptr)
            marks |= KVRTObjectStack::kButton;
        stack_.AddMarks(0, marks);
    }
    if ((marks & KVRTObjectStack::kLinkHotspot) != 0) {
        const KVSTATUS taken =
            static_cast<KVResourceLinkBody *>(stack_.Top().GetRTObjectBody())->TakeAsRead(object);
        if (taken != KVWARN_NOT_FOUND)
            return taken;
    } else if ((marks & KVRTObjectStack::kButton) != 0) {
        const KVSTATUS taken =
            static_cast<KVButtonBody *>(stack_.Top().GetRTObjectBody())->TakeAsRead(object, body_);
        if (taken != KVWARN_NOT_FOUND)
            return taken;
    }
    return Target().GetRTBaseContainerBody()->AppendChildAsRead(object);
}

namespace {
bool HeaderAt(const std::vector<uint8_t> &value, uint32_t offset, uint16_t *signature, uint32_t *length);
uint32_t Following(uint32_t offset, uint32_t length);
} // namespace

KVSTATUS KVRTInputParser::AddCompositeData(uint32_t offset, uint16_t signature, uint32_t length) {
    // An extended-font record before the long form of a text record is
    // that run's (each piece of it takes a copy), not the group's: the
    // pieces write it before their own text records, where the next load
    // finds it a run's.
    uint16_t next = 0;
    uint32_t nextLength = 0;
    // Only when the run takes it: else, right after a begin record, it is
    // the group's own record, as it is before the word form a save writes.
    const bool forLongRun =
        signature == SIG_CD_EXTFONT && HeaderAt(*value_, Following(offset, length), &next, &nextLength) &&
        IsLongRun(Following(offset, length), next, nextLength) &&
        LongRunTakesExtendedFont(value_->data() + offset, length, Following(offset, length), nextLength);
    if (!forLongRun && IsCompositeContainerPending()) {
        // The record right after a begin record is the group's own record.
        static_cast<KVCompositeContainerBody *>(Target().GetRTObjectBody())
            ->SetOwnRecord(value_, offset, length);
        return KVNOERROR;
    }
    if (KVCompositeContainerBody *group = OpenPreTableGroup(); group != nullptr) {
        // The records that describe a table before it begins go into its
        // pre-table group, in the order read, for the table to take.
        const KVRTTYPE type = PreTableRecordType(signature);
        if (type != KVRTTYPE_NONE) {
            KVRTObject record(new KVRTObjectBody(signature, value_, offset, length));
            record.GetRTObjectBody()->SetRTType(type);
            return group->AppendChildAsRead(record.GetRTObjectBody());
        }
    }
    KVRTElementBody *raw = new KVRTElementBody(signature, value_, offset, length);
    raw->SetRTType(KVRTTYPE_COMPOSITEDATA);
    KVRTObject record(raw);
    KVSTATUS status = AddObject(raw);
    if (status == KVNOERROR && signature == SIG_CD_EXTFONT)
        lastExtendedFont_ = record;
    return status;
}

namespace {
// Drops the records held back for an object that did not come (an
// extended font record without its run): each goes into the container
// below it, so no record is lost.
KVSTATUS PlacePendingRecords(KVRTObjectStack &stack, KVRichTextBody *body) {
    while (!stack.IsEmpty() && !stack.Top().GetRTObjectBody()->IsBaseContainer() &&
           stack.Top().GetRTObjectBody()->GetParentBody() == nullptr) {
        KVRTObject pending;
        KVSTATUS status = stack.Pop(&pending);
        KVRTObject &below = stack.IsEmpty() ? body->GetRTContainer() : stack.Top();
        if (status == KVNOERROR)
            status = below.GetRTBaseContainerBody()->AppendChildAsRead(pending.GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTInputParser::BeginRecord(uint32_t offset, uint16_t signature, uint32_t length) {
    // A group opens a composite container that keeps it as read, unless an
    // object built from the next record takes the group over.
    KVRTObject group(new KVCompositeContainerBody());
    KVRTBaseContainerBody *body = group.GetRTBaseContainerBody();
    KVRTObject begin(new KVRTObjectBody(signature, value_, offset, length));
    begin.GetRTObjectBody()->SetRTType(71);
    body->SetBeginRecord(begin.GetRTObjectBody());
    // An extended font record stays held back for the run inside the group.
    KVRTObject extended;
    if (!stack_.IsEmpty() && stack_.Top().GetRTObjectBody()->IsType(74))
        stack_.Pop(&extended);
    KVSTATUS status = AddObject(body);
    if (!extended.IsNull()) {
        KVSTATUS pushed = stack_.Push(extended);
        if (status == KVNOERROR)
            status = pushed;
    }
    if (status == KVNOERROR)
        status = stack_.Push(group, KVRTObjectStack::kOwnsBracket);
    if (status != KVNOERROR)
        return status;
    compositePending_ = 1;
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::EndRecord(uint32_t offset, uint16_t signature, uint32_t length) {
    // Only an open object that took a bracket from the input (or a
    // pre-table group) can take the end record; without one it is kept
    // unchanged as a raw record and nothing is closed.
    bool owned = false;
    for (uint32_t depth = 0; depth < stack_.GetCount() && !owned; ++depth) {
        owned = OwnsBracket(depth) || stack_[depth].GetRTObjectBody()->IsType(KVRTTYPE_PRETABLE);
    }
    if (!owned)
        return AddCompositeData(offset, signature, length);
    KVRTObject end(new KVRTObjectBody(signature, value_, offset, length));
    end.GetRTObjectBody()->SetRTType(72);
    // Hotspots open right above a table's cell end here with the table, as
    // at its end record: a link gets its end record, which a save writes
    // and the next load reads as the link's.
    bool inCell = false;
    if (const uint32_t open = HotspotsOpenInTable(&inCell))
        if (KVSTATUS status = EndHotspotsOpenInTable(open))
            return status;
    for (;;) {
        KVSTATUS status = PlacePendingRecords(stack_, body_);
        if (status != KVNOERROR)
            return status;
        KVRTObjectBody *top = stack_.Top().GetRTObjectBody();
        if (OwnsBracket(0)) {
            static_cast<KVRTBaseContainerBody *>(top)->SetEndRecord(end.GetRTObjectBody());
            return stack_.Pop(nullptr);
        }
        if (top->IsType(KVRTTYPE_PRETABLE))
            // The group stays open; its end record is kept inside it.
            return AddObject(end.GetRTObjectBody());
        KVRTObject closed(top);
        status = stack_.Pop(nullptr);
        if (status != KVNOERROR)
            return status;
        // A table closed here above a link open in a table's cell, the link
        // carrying an ID name (right beneath the table, or beneath tables
        // the table stood in): a save writes that ID name after the table,
        // where the next load finds the table still open. The table gets
        // its end record, as at the value's end, and once the link is on
        // top the hotspots open in the cell end with the link's end record.
        if (top->GetClassID() == KVCLASSID_TableBody && LinkWithIDNameOpenInCell()) {
            status = static_cast<KVTableBody *>(top)->Fixup();
            if (status == KVNOERROR && HotspotsOpenInTable(&inCell) != 0 && inCell)
                status = EndHotspotsOpenInTable(HotspotsOpenInTable(&inCell));
            if (status != KVNOERROR)
                return status;
        }
    }
}

namespace {
// Whether the records of a field from offset (its embedded-control,
// extended-2 and extended field records) lead to a field record whose data
// type and flags make no field kind: then none of them is a field's.
bool LeadsToFieldOfNoKind(const std::vector<uint8_t> &value, uint32_t offset) {
    uint16_t signature = 0;
    uint32_t length = 0;
    while (
        HeaderAt(value, offset, &signature, &length) &&
        (signature == SIG_CD_EMBEDDEDCTL || signature == SIG_CD_EXT2_FIELD || signature == SIG_CD_EXTFIELD))
        offset = Following(offset, length);
    // The flags word at offset 4 and the data type word at offset 6.
    if (!HeaderAt(value, offset, &signature, &length) ||
        (signature != SIG_CD_FIELD && signature != SIG_CD_FIELD_PRE_36) || length < 8)
        return false;
    const uint8_t *p = value.data() + offset;
    const uint16_t flags = static_cast<uint16_t>(p[4] | p[5] << 8);
    const uint16_t dataType = static_cast<uint16_t>(p[6] | p[7] << 8);
    return KVFormFieldBody::GetRTType(dataType, flags) == KVRTTYPE_COMPOSITEDATA;
}
} // namespace

KVSTATUS KVRTInputParser::Place(const KVRTRecordFamily &family, uint32_t offset, uint32_t length) {
    if (family.Placement >= KVRTPlacement::kPreTable && family.Placement <= KVRTPlacement::kRule)
        return PlaceTableFamily(family, offset, length);
    if (family.Placement == KVRTPlacement::kTextRun)
        return PlaceTextRun(offset, length);
    if (family.Placement == KVRTPlacement::kColor)
        return PlaceColor(offset, length);
    if (family.Placement == KVRTPlacement::kFormField) {
        // Records that make no field stay as they are; an extended field
        // record that no field record claims stands on its own as its
        // record object (types 75 and 76). Inside a group still waiting for
        // its own record, it stays raw and becomes that record, and so does
        // one whose field record has no field kind (that record stays raw).
        KVSTATUS placed = PlaceFormField(offset);
        if (placed != KVWARN_NOT_FOUND)
            return placed;
        if ((family.Type == 75 || family.Type == 76) && !IsCompositeContainerPending() &&
            !LeadsToFieldOfNoKind(*value_, offset)) {
            KVRTRecordArgs args = {body_, value_, offset, length, family.Signature, nullptr};
            KVRTObject stray(family.Factory(args));
            if (!stray.IsNull())
                return AddObject(stray.GetRTObjectBody());
        }
        return AddCompositeData(offset, family.Signature, length);
    }
    KVRTRecordArgs args = {body_, value_, offset, length, family.Signature, nullptr};
    if (family.Placement == KVRTPlacement::kHotspotEnd)
        return PlaceHotspotEnd(args);
    if (family.Placement == KVRTPlacement::kHotspot)
        args.InSection = IsInSection();
    KVRTObject object(family.Factory(args));
    if (object.IsNull())
        return AddCompositeData(offset, family.Signature, length);
    if (family.Placement == KVRTPlacement::kExtendedFont)
        return stack_.Push(object); // held back, not placed yet
    if (family.Placement == KVRTPlacement::kHotspot) {
        // Link hotspots and buttons (hotspots family): a link's secondary
        // begin record, a button's fallback record are records of the open
        // object, not hotspots of their own.
        if (!stack_.IsEmpty() &&
            KVIsCompanionBeginRecord(stack_.Top().GetRTObjectBody(), object.GetRTObjectBody()))
            return AddCompositeData(offset, family.Signature, length);
        // Appended and opened: what follows goes into it until its hotspot
        // end record (or the end record of the group it takes over).
        KVRTObject placeholder;
        KVSTATUS status = TakePendingGroup(&placeholder);
        if (status == KVNOERROR)
            status = AddObject(object.GetRTObjectBody());
        if (status == KVNOERROR)
            status = stack_.Push(object, placeholder.IsNull() ? 0u : uint32_t(KVRTObjectStack::kOwnsBracket));
        if (status == KVNOERROR)
            GiveGroup(placeholder, object);
        return status;
    }
    if (family.Placement == KVRTPlacement::kTakesGroup) {
        // A link that a begin record stands before takes that group's
        // begin and end records and what lies between them.
        KVRTObject placeholder;
        KVSTATUS status = TakePendingGroup(&placeholder);
        if (status == KVNOERROR)
            status = AddObject(object.GetRTObjectBody());
        if (status == KVNOERROR && !placeholder.IsNull())
            status = stack_.Push(object, KVRTObjectStack::kOwnsBracket);
        if (status == KVNOERROR)
            GiveGroup(placeholder, object);
        return status;
    }
    KVSTATUS status = AddObject(object.GetRTObjectBody());
    if (status == KVNOERROR && family.Placement == KVRTPlacement::kReference && kNewEmptyTextRun != nullptr)
        needText_ = 1;
    return status;
}

KVSTATUS KVRTInputParser::PlaceOLEObject(uint32_t offset, uint16_t signature) {
    // An OLE begin record right after a begin record is that group's own.
    if (signature == SIG_CD_OLEBEGIN && IsCompositeContainerPending())
        return KVWARN_NOT_FOUND;
    Fonts fonts(body_);
    uint32_t end = 0;
    std::vector<uint8_t> written;
    KVRTObject element(KVNewRTOLEObjectFromRecords(value_, offset, fonts.Get(), &end, &written));
    // Kept only when it writes back exactly the records it covers; any
    // other arrangement stays raw records.
    if (element.IsNull() || !WritesBackRead(element.GetRTObjectBody(), *value_, offset, end, written, Scratch()))
        return KVWARN_NOT_FOUND;
    KVSTATUS status = AddObject(element.GetRTObjectBody());
    if (status != KVNOERROR)
        return status;
    plan_ = RunPlan();
    compositePending_ = 0;
    needText_ = 0;
    oleEnd_ = end;
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::PlaceGraphic(uint32_t offset, uint16_t signature) {
    // A record right after a begin record is that group's own.
    if (signature != SIG_CD_BEGIN && IsCompositeContainerPending())
        return KVWARN_NOT_FOUND;
    uint32_t end = 0;
    KVGraphicDamage damage;
    std::vector<uint8_t> written; // an active object's, when it is one
    KVRTObject graphic(KVNewGraphicFromRecords(value_, offset, &end, &damage));
    if (graphic.IsNull() && signature != SIG_CD_GRAPHIC) {
        Fonts fonts(body_);
        graphic = KVRTObject(KVNewActiveObjectFromRecords(value_, offset, fonts.Get(), &end, &written));
    }
    // Subforms placed in rich text.
    if (graphic.IsNull() && signature != SIG_CD_GRAPHIC)
        graphic = KVRTObject(KVNewSubformFromRecords(value_, offset, &end));
    if (graphic.IsNull() || !WritesBackRead(graphic.GetRTObjectBody(), *value_, offset, end, written, Scratch()))
        return KVWARN_NOT_FOUND;
    KVSTATUS status = AddObject(graphic.GetRTObjectBody());
    if (status != KVNOERROR)
        return status;
    if (damage.Errors != 0 && graphic.GetRTObjectBody()->GetClassID() == KVCLASSID_GraphicBody) {
        // A damaged picture: the session's handler decides whether the load
        // goes on; when it does, the graphic is repaired, or leaves the tree
        // when it cannot be.
        graphicErrors_ |= damage.Errors;
        status = GraphicErrorHandler(runningOffset_ + RunningLength(*value_, offset, damage.Offset),
                                     damage.Signature, damage.Length, damage.Type);
        if (status == KVNOERROR)
            status = FixupGraphic(static_cast<KVGraphicBody *>(graphic.GetRTObjectBody()));
        if (status == KVNOERROR && graphicErrors_ != 0)
            status = graphic.GetRTObjectBody()->DeleteThis();
        graphicErrors_ = 0;
        if (status != KVNOERROR) {
            graphic.GetRTObjectBody()->RemoveThis();
            return status;
        }
    }
    plan_ = RunPlan();
    compositePending_ = 0;
    needText_ = 0;
    oleEnd_ = end; // the records it holds are in it already
    return KVNOERROR;
}

uint32_t KVRTInputParser::RunningLength(const std::vector<uint8_t> &value, uint32_t from, uint32_t to) {
    uint32_t lengths = 0;
    KVStoredRecord record;
    for (uint32_t at = from; at < to && KVStoredRecordAt(value, at, &record); at = record.next)
        lengths += record.length;
    return lengths;
}

KVSTATUS KVRTInputParser::GraphicErrorHandler(uint32_t offset, uint16_t signature, uint32_t length,
                                              KVRTTYPE type) {
    // Only a part of a bitmap or metafile is reported to the session; any
    // other damage ends the load.
    const bool part = type == KVRTTYPE_BITMAP || type == KVWinMetafileKind.Type ||
                      type == KVPMMetafileKind.Type || type == KVMacMetafileKind.Type;
    KVSTATUS status = KVERR_RTPARSER_BAD_GRAPHIC;
    // A re-read asks no one: the load reported the picture already.
    if (part && !rereading_)
        status = KVCallRTParserErrorHandler(body_, offset, signature, length, status);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTInputParser::FixupGraphic(KVGraphicBody *graphic) {
    if ((graphicErrors_ & KVGraphicDamage::kSegmentCount) != 0) {
        int failed = 1;
        KVSTATUS status = graphic->Fixup(&failed);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (failed == 0)
            graphicErrors_ &= static_cast<uint16_t>(~KVGraphicDamage::kSegmentCount);
    }
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::PlaceFormField(uint32_t offset) {
    // After a begin record the field takes that group's begin record, and
    // its records run to the group's end record.
    KVRTObjectBody *begin = nullptr;
    uint32_t from = offset;
    if (IsCompositeContainerPending()) {
        begin = static_cast<KVRTBaseContainerBody *>(stack_.Top().GetRTObjectBody())->GetBeginRecord();
        const uint8_t *bytes = begin != nullptr ? begin->GetBytes() : nullptr;
        const uint8_t *data = value_->data();
        if (bytes == nullptr || bytes < data || bytes >= data + offset)
            return KVWARN_NOT_FOUND; // a begin record of another value
        from = static_cast<uint32_t>(bytes - data);
    }
    Fonts fonts(body_);
    uint32_t end = 0;
    KVRTObject field(KVNewFormFieldFromRecords(value_, offset, fonts.Get(), begin, &end));
    if (field.IsNull() || end <= offset ||
        !WritesBackSpan(field.GetRTObjectBody(), *value_, from, end - from, Scratch()))
        return KVWARN_NOT_FOUND;
    // A section's access field (flag 0x0020) belongs to the innermost open
    // section. Outside any section it stays an ordinary field: refusing it
    // would leave the whole rich text unreadable.
    auto *fieldBody = static_cast<KVFormFieldBody *>(field.GetRTObjectBody());
    KVSectionBody *section = nullptr;
    bool access = false;
    try {
        access = fieldBody->IsControlledSectionField() != 0;
    } catch (KVSTATUS) {
        // A record whose flags cannot be read marks nothing.
    }
    for (uint32_t depth = 0; access && depth < stack_.GetCount() && section == nullptr; ++depth)
        if (stack_[depth].GetRTObjectBody()->GetClassID() == KVCLASSID_SectionBody)
            section = static_cast<KVSectionBody *>(stack_[depth].GetRTObjectBody());
    KVRTObject placeholder;
    KVSTATUS status = TakePendingGroup(&placeholder);
    if (status == KVNOERROR)
        status = AddObject(field.GetRTObjectBody());
    if (status == KVNOERROR && section != nullptr) {
        KVFormField handle(fieldBody);
        status = section->SetAccessField(&handle);
    }
    if (status != KVNOERROR)
        return status;
    if (static_cast<KVFormFieldBody *>(field.GetRTObjectBody())->IsShared())
        references_.push_back(field);
    plan_ = RunPlan();
    compositePending_ = 0;
    needText_ = 0;
    oleEnd_ = end; // the records it holds are in it already
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::TakePendingGroup(KVRTObject *placeholder) {
    if (!IsCompositeContainerPending())
        return KVNOERROR;
    compositePending_ = 0;
    KVSTATUS status = stack_.Pop(placeholder);
    if (status != KVNOERROR)
        return status;
    KVRTObjectBody *body = placeholder->GetRTObjectBody();
    return body->GetParentBody()->RemoveChildAsRead(body);
}

void KVRTInputParser::GiveGroup(const KVRTObject &placeholder, const KVRTObject &owner) {
    if (placeholder.IsNull())
        return;
    owner.GetRTBaseContainerBody()->SetBeginRecord(placeholder.GetRTBaseContainerBody()->GetBeginRecord());
}

KVSTATUS KVRTInputParser::PlaceHotspotEnd(const KVRTRecordArgs &record) {
    // Only an open hotspot takes it; anywhere else it stays raw, so no
    // hotspot end record is lost.
    KVRTObjectBody *top = stack_.IsEmpty() ? nullptr : stack_.Top().GetRTObjectBody();
    if (IsOpenAttachment()) {
        // An attachment's hotspot end record is its last child.
        KVRTObject end(KVNewRTRecordObject(record));
        KVSTATUS status = AddObject(end.GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
        stack_.AddMarks(0, KVRTObjectStack::kAttachmentClosed);
        if (OwnsBracket(0))
            return status;
        return stack_.Pop(nullptr);
    }
    if (top != nullptr && top->GetClassID() == KVCLASSID_SectionBody) {
        // A section's hotspot end record; a section that took a group stays
        // open until the group's end record.
        KVRTObject end(KVNewRTRecordObject(record));
        KVSTATUS status = static_cast<KVSectionBody *>(top)->TakeHotspotEnd(end.GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
        return OwnsBracket(0) ? KVNOERROR : stack_.Pop(nullptr);
    }
    // The end record closes the hotspot on top (computed text or any other).
    // A hotspot that took a group and its end record already keeps a second
    // one among what it holds, raw: written back in its place, it reads the
    // same way again.
    auto *hotspot = dynamic_cast<KVRTHotspotContainerBody *>(top);
    if (hotspot == nullptr || hotspot->GetHotspotEnd() != nullptr)
        return AddCompositeData(record.Offset, record.Signature, record.Length);
    KVRTObject end(KVNewRTRecordObject(record));
    hotspot->SetHotspotEndAfterChildren(end.GetRTObjectBody());
    // A hotspot that took a group stays open until the group's end record.
    return OwnsBracket(0) ? KVNOERROR : stack_.Pop(nullptr);
}

KVSTATUS KVRTInputParser::PlaceTextRun(uint32_t offset, uint32_t length) {
    needText_ = 0;
    KVRTObject placeholder, extended;
    KVSTATUS status = TakePendingGroup(&placeholder);
    if (status == KVNOERROR && !stack_.IsEmpty() && stack_.Top().GetRTObjectBody()->IsType(74))
        status = stack_.Pop(&extended);
    if (status != KVNOERROR)
        return status;
    // The group was planned because this run writes it back as read.
    Fonts fonts(body_);
    KVRTObject run(
        KVNewStylizedTextBody(SIG_CD_TEXT, value_, offset, length, extended.GetRTObjectBody(), fonts.Get()));
    KVRTBaseContainerBody *body = run.GetRTBaseContainerBody();
    GiveGroup(placeholder, run);
    status = AddObject(body);
    if (status == KVNOERROR && !placeholder.IsNull())
        status = stack_.Push(run, KVRTObjectStack::kOwnsBracket);
    // The run keeps its extended font record as a child (a run class may
    // take it over itself).
    if (status == KVNOERROR && !extended.IsNull() && extended.GetRTObjectBody()->GetParentBody() == nullptr)
        status = body->AppendChildAsRead(extended.GetRTObjectBody());
    return status;
}

bool KVRTInputParser::IsLongRun(uint32_t offset, uint16_t signature, uint32_t length) const {
    return KVRTIsLongTextRecord(value_->data() + offset, static_cast<uint32_t>(value_->size()) - offset, signature,
                                length);
}

bool KVRTInputParser::LongRunTakesExtendedFont(const uint8_t *extended, uint32_t extendedLength,
                                               uint32_t offset, uint32_t length) const {
    // A run writes the record just before its text record, and both must
    // fit one segment.
    const uint32_t extendedSize = ODSLength(ODS_CDEXTFONT);
    uint32_t fontID = 0, left = 0;
    const char *text = nullptr;
    if (extendedLength != extendedSize || !KVRTLongRunParts(value_->data() + offset, length, &fontID, &text, &left))
        return false;
    // Only a pair that the run, written from its style, gives back: the
    // save writes each piece with the record in the word form, where the
    // next load takes the pair as a run only so; else the record stays raw
    // before the run.
    std::vector<uint8_t> pair(extended, extended + extendedSize);
    const std::vector<uint8_t> first =
        KVRTTextRunRecord(text, KVRTCharacterBoundary(text, left, KVRT_MAX_RUN_TEXT - extendedSize), fontID);
    pair.insert(pair.end(), first.begin(), first.end());
    const KVRTValueRef value = std::make_shared<const std::vector<uint8_t>>(std::move(pair));
    try {
        Fonts fonts(body_);
        KVRTObject ext(KVNewCDExtFontBody(value, 0, extendedSize));
        KVRTObject run(KVNewStylizedTextBody(SIG_CD_TEXT, value, extendedSize,
                                             static_cast<uint32_t>(first.size()), ext.GetRTObjectBody(),
                                             fonts.Get()));
        static_cast<KVStylizedTextBody *>(run.GetRTObjectBody())->DropReadBytes();
        return WritesBackSpan(run.GetRTObjectBody(), *value, 0, static_cast<uint32_t>(value->size()),
                              Scratch());
    } catch (KVSTATUS) {
        return false;
    }
}

KVSTATUS KVRTInputParser::PlaceLongRun(uint32_t offset, uint16_t signature, uint32_t length,
                                       const KVRTObject &extended) {
    uint32_t fontID = 0, left = 0;
    const char *text = nullptr;
    if (!KVRTLongRunParts(value_->data() + offset, length, &fontID, &text, &left))
        return AddCompositeData(offset, signature, length); // no font ID: not a run
    // The extended-font record to copy for each run (the text record's own
    // font ID has the bit that asks for one masked).
    KVRTValueRef extendedValue;
    const uint32_t extendedSize = ODSLength(ODS_CDEXTFONT);
    KVRTObjectBody *raw = extended.GetRTObjectBody();
    const bool takesExtended =
        raw != nullptr && raw->GetParentBody() != nullptr &&
        LongRunTakesExtendedFont(raw->GetBytes(), raw->GetRecordSize(), offset, length);
    // An extended-font record right before that the run cannot take stays
    // raw, and a run that asks for one stays raw beside it, as the word form
    // of the record does: written back in that form, the run reads so.
    if (raw != nullptr && !takesExtended && (fontID & CD_FONT_ID_EXTENDED) != 0)
        return AddCompositeData(offset, signature, length);
    if (takesExtended) {
        extendedValue =
            std::make_shared<const std::vector<uint8_t>>(raw->GetBytes(), raw->GetBytes() + extendedSize);
        KVSTATUS status = raw->GetParentBody()->RemoveChildAsRead(raw);
        if (status != KVNOERROR)
            return status;
    }
    const uint32_t limit = KVRT_MAX_RUN_TEXT - (extendedValue != nullptr ? extendedSize : 0);
    Fonts fonts(body_);
    for (const KVRTRunPiece &piece : KVRTLongRunPieces(text, left, fontID, limit)) {
        KVRTObject copy;
        if (extendedValue != nullptr)
            copy = KVRTObject(KVNewCDExtFontBody(extendedValue, 0, extendedSize));
        KVRTObject run(
            KVNewStylizedTextBody(SIG_CD_TEXT, piece.Value, 0, piece.Length, copy.GetRTObjectBody(), fonts.Get()));
        // A piece writes its records as read (its own text record in the
        // word form, the font ID as stored, the extended-font record only
        // when one was stored) until it changes.
        KVSTATUS status = AddObject(run.GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::PlaceColor(uint32_t offset, uint32_t length) {
    // The run that took the group is on top; anywhere else it stays raw.
    KVRTObjectBody *top = stack_.IsEmpty() ? nullptr : stack_.Top().GetRTObjectBody();
    if (top == nullptr || top->GetClassID() != KVCLASSID_StylizedTextBody)
        return AddCompositeData(offset, SIG_CD_TEXTCOLOR, length);
    const KVRTRecordArgs args = {body_, value_, offset, length, SIG_CD_TEXTCOLOR, nullptr};
    KVRTObject record(kGiveColorToRun(args));
    return static_cast<KVStylizedTextBody *>(top)->SetCDColorRecord(&record);
}

namespace {
// The header of the record at offset of the value; false when none fits.
bool HeaderAt(const std::vector<uint8_t> &value, uint32_t offset, uint16_t *signature, uint32_t *length) {
    uint32_t header = 0;
    return offset < value.size() &&
           KVReadCDHeader(value.data() + offset, static_cast<uint32_t>(value.size()) - offset, signature,
                          length, &header);
}

// The signature a begin or end record brackets (0 when it is too short).
uint16_t BracketedAt(const std::vector<uint8_t> &value, uint32_t offset, uint32_t length) {
    if (length < ODSLength(ODS_CDBEGINRECORD))
        return 0;
    CDBEGINRECORD record;
    void *p = const_cast<uint8_t *>(value.data() + offset);
    ODSReadMemory(&p, ODS_CDBEGINRECORD, &record, 1);
    return record.Signature;
}

uint32_t Following(uint32_t offset, uint32_t length) {
    return offset + ((length + 1) & ~1u);
}

// A bracket record object over the value, as the reader makes it.
KVRTObjectBody *BracketRecord(const KVRTValueRef &value, uint32_t offset, uint32_t length, KVRTTYPE type) {
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody((*value)[offset], value, offset, length));
    body->SetRTType(type);
    return body.release();
}
} // namespace

namespace {
// Whether a hotspot takes an ID-name record read right before its end
// record as its own (a button and an action hotspot keep it among their
// contents).
bool TakesIDNameBeforeEnd(const KVRTHotspotContainerBody *hotspot) {
    return hotspot->GetIDNameRecord() == nullptr && hotspot->GetClassID() != KVCLASSID_ButtonBody &&
           hotspot->GetClassID() != KVCLASSID_ActionHotspotBody;
}
} // namespace

KVSTATUS KVRTInputParser::PlaceIDName(uint32_t offset, uint32_t length) {
    KVRTObjectBody *top = stack_.IsEmpty() ? nullptr : stack_.Top().GetRTObjectBody();
    KVRTRecordArgs args = {body_, value_, offset, length, SIG_CD_IDNAME, nullptr};
    // A rule writes its ID name right after its own record, inside its group.
    if (top != nullptr && top->GetClassID() == KVCLASSID_HorizontalRuleBody) {
        auto *rule = static_cast<KVHorizontalRuleBody *>(top);
        if (rule->GetIDNameRecord() != nullptr || rule->GetChildCount() != 0)
            return AddCompositeData(offset, SIG_CD_IDNAME, length);
        KVRTObject record(KVNewRTRecordObject(args));
        record.GetRTObjectBody()->SetRTType(KVRTTYPE_IDNAME);
        rule->SetIDNameRecord(record.GetRTObjectBody());
        return KVNOERROR;
    }
    auto *hotspot = dynamic_cast<KVRTHotspotContainerBody *>(top);
    uint16_t next = 0;
    uint32_t nextLength = 0;
    // A cell record that ends a link open in its cell gives the link its
    // end record right after the ID name, as a save writes it.
    const bool endFollows = HeaderAt(*value_, Following(offset, length), &next, &nextLength) &&
                            (next == SIG_CD_HOTSPOTEND || next == SIG_CD_V4HOTSPOTEND || next == 0x7F ||
                             ((next == SIG_CD_TABLECELL || next == SIG_CD_NESTEDTABLECELL) &&
                              hotspot != nullptr && LinkOpenInCell() == hotspot));
    if (hotspot == nullptr || !endFollows || !TakesIDNameBeforeEnd(hotspot))
        return AddCompositeData(offset, SIG_CD_IDNAME, length);
    KVRTObject record(KVNewRTRecordObject(args));
    record.GetRTObjectBody()->SetRTType(KVRTTYPE_IDNAME);
    hotspot->SetIDNameRecord(record.GetRTObjectBody());
    return KVNOERROR;
}

void KVRTInputParser::PlanRun(uint32_t offset) {
    plan_ = RunPlan();
    const std::vector<uint8_t> &value = *value_;
    RunPlan plan;
    uint16_t signature = 0;
    uint32_t length = 0, at = offset;
    if (!HeaderAt(value, at, &signature, &length))
        return;
    if (signature == SIG_CD_EXTFONT) {
        plan.ext = at;
        at = Following(at, length);
        if (!HeaderAt(value, at, &signature, &length))
            return;
    }
    if (signature == SIG_CD_BEGIN) {
        if (BracketedAt(value, at, length) != SIG_CD_TEXT)
            return;
        plan.begin = at;
        at = Following(at, length);
        if (!HeaderAt(value, at, &signature, &length))
            return;
    }
    if (signature != SIG_CD_TEXT)
        return;
    plan.text = at;
    at = Following(at, length);
    if (plan.begin != 0) {
        // A group around a run holds its colour record and closes after it.
        if (!HeaderAt(value, at, &signature, &length) || signature != SIG_CD_TEXTCOLOR)
            return;
        plan.color = at;
        at = Following(at, length);
        if (!HeaderAt(value, at, &signature, &length) || signature != SIG_CD_END ||
            BracketedAt(value, at, length) != SIG_CD_TEXT)
            return;
        plan.end = at;
        at = Following(at, length);
    }
    // A run alone is read as every other run.
    if (plan.ext == 0 && plan.begin == 0)
        return;
    // The span may end one pad byte past the value (see WritesBackSpan).
    if (!WritesRunBack(plan, offset, std::min<uint32_t>(at, static_cast<uint32_t>(value.size()) + 1)))
        return;
    plan.active = true;
    plan_ = plan;
}

bool KVRTInputParser::IsPlanned(uint32_t offset) const {
    return plan_.active && offset != 0 &&
           (offset == plan_.ext || offset == plan_.begin || offset == plan_.text || offset == plan_.color ||
            offset == plan_.end);
}

bool KVRTInputParser::WritesRunBack(const RunPlan &plan, uint32_t start, uint32_t end) const {
    const std::vector<uint8_t> &value = *value_;
    auto length = [&](uint32_t offset) {
        uint16_t signature = 0;
        uint32_t size = 0;
        HeaderAt(value, offset, &signature, &size);
        return size;
    };
    try {
        KVRTObject ext;
        if (plan.ext != 0)
            ext = KVRTObject(KVNewCDExtFontBody(value_, plan.ext, length(plan.ext)));
        Fonts fonts(body_);
        KVRTObject run(KVNewStylizedTextBody(SIG_CD_TEXT, value_, plan.text, length(plan.text),
                                             ext.GetRTObjectBody(), fonts.Get()));
        KVStylizedTextBody *body = static_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
        if (plan.begin != 0) {
            KVRTObject begin(BracketRecord(value_, plan.begin, length(plan.begin), 71));
            body->SetBeginRecord(begin.GetRTObjectBody());
            KVRTObject color(KVNewCDColorRecordBody(value_, plan.color, length(plan.color)));
            if (body->SetCDColorRecord(&color) != KVNOERROR)
                return false;
            KVRTObject close(BracketRecord(value_, plan.end, length(plan.end), 72));
            body->SetEndRecord(close.GetRTObjectBody());
        }
        // The group is the run's when the run, written from its style, gives
        // it back: the extended-font and colour records then say what the
        // style does.
        body->DropReadBytes();
        return WritesBackSpan(body, value, start, end - start, Scratch());
    } catch (KVSTATUS) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

KVSTATUS KVRTInputParser::NormalizeFixText() {
    if (!needText_ || kNewEmptyTextRun == nullptr)
        return KVNOERROR;
    KVRTObject run(kNewEmptyTextRun());
    // Before a pending group, so that the run stays outside it.
    KVSTATUS status = IsCompositeContainerPending()
                          ? stack_.Top().GetRTObjectBody()->InsertPreviousSibling(&run)
                          : AddObject(run.GetRTObjectBody());
    if (status != KVNOERROR)
        return status;
    run.GetRTObjectBody()->SetDirty(1);
    needText_ = 0;
    return KVNOERROR;
}

bool KVRTInputParser::IsOpenBarGroup(const KVRTObjectBody *top) {
    return top->GetClassID() == KVCLASSID_CompositeContainerBody && stack_.GetCount() > 1 &&
           stack_[1].GetRTObjectBody()->GetClassID() == KVCLASSID_SectionBody &&
           static_cast<const KVCompositeContainerBody *>(top)->GetBeginCDSignature() == SIG_CD_SECTION &&
           static_cast<const KVCompositeContainerBody *>(top)->GetEndRecord() == nullptr;
}

KVSTATUS KVRTInputParser::FixupStackObjects() {
    // Tables (with their open cell) and sections complete themselves; a
    // composite container left open has nothing to close it: stop at once
    // (never loop waiting for a fix-up that cannot happen).
    while (!stack_.IsEmpty()) {
        KVRTObjectBody *top = stack_.Top().GetRTObjectBody();
        KVSTATUS status = KVNOERROR;
        if (top->GetClassID() == KVCLASSID_TableCellBody && stack_.GetCount() > 1 &&
            stack_[1].GetRTObjectBody()->GetClassID() == KVCLASSID_TableBody)
            status = stack_.Pop(nullptr);
        else if (top->GetClassID() == KVCLASSID_TableBody)
            status = static_cast<KVTableBody *>(top)->Fixup();
        else if (IsOpenBarGroup(top))
            // A section's bar group cut short closes with its end record,
            // then the section completes itself.
            status = static_cast<KVCompositeContainerBody *>(top)->SetEndRecord(
                static_cast<uint16_t>(SIG_CD_SECTION));
        else if (top->GetClassID() == KVCLASSID_SectionBody &&
                 (static_cast<KVSectionBody *>(top)->GetHotspotEnd() == nullptr || OwnsBracket(0)))
            status = static_cast<KVSectionBody *>(top)->Fixup();
        else
            return KVNOERROR;
        if (status == KVNOERROR && top->GetClassID() != KVCLASSID_TableCellBody)
            status = stack_.Pop(nullptr);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

namespace {
bool IsClass(const KVRTObjectBody *body, KVCLASSID id) {
    return body != nullptr && body->GetClassID() == id;
}

// Gives a hotspot the end record of its form after what it holds.
void EndHotspotHere(KVRTHotspotContainerBody *hotspot) {
    const uint16_t signature = hotspot->GetCDSignature();
    const KVRTObject end{KVHotspotEnd(signature == SIG_CD_V4HOTSPOTBEGIN ? SIG_CD_V4HOTSPOTEND
                                      : signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN
                                          ? KVSIG_CD_RESOURCE_HOTSPOTEND
                                          : SIG_CD_HOTSPOTEND)};
    hotspot->SetHotspotEndAfterChildren(end.GetRTObjectBody());
}

// The link (the hotspot of a link or URL) still without its end record, or
// null.
KVResourceLinkBody *OpenLink(KVRTObjectBody *object) {
    auto *link = dynamic_cast<KVResourceLinkBody *>(object);
    return link != nullptr && link->IsType(KVRTTYPE_LINK_HOTSPOT) && link->GetHotspotEnd() == nullptr
               ? link
               : nullptr;
}

// A hotspot that the reader gives its end record takes an ID-name record
// last in it as its own ID name, as it would right before its end record: a
// save writes it there, where the next load takes it so. A button or an
// action hotspot keeps it among its contents, as it does when read before
// an end record. Throws a failure.
void TakeLastIDName(KVRTHotspotContainerBody *hotspot) {
    KVRTObjectBody *last = hotspot->HasChildren() ? hotspot->GetChild(hotspot->GetChildCount() - 1) : nullptr;
    if (!TakesIDNameBeforeEnd(hotspot) || last == nullptr || !last->IsType(KVRTTYPE_COMPOSITEDATA) ||
        last->GetCDSignature() != SIG_CD_IDNAME)
        return;
    KVRTObject held(last);
    KVThrowOnError(hotspot->RemoveChildAsRead(last));
    last->SetRTType(KVRTTYPE_IDNAME);
    hotspot->SetIDNameRecord(last);
}

// A link that its table's end ends gets its end record, and takes an
// ID-name record last in it; any other object is left as it is.
KVSTATUS EndOpenLink(KVRTObjectBody *object) {
    KVResourceLinkBody *link = OpenLink(object);
    if (link == nullptr)
        return KVNOERROR;
    return KVRTGuarded([&] {
        TakeLastIDName(link);
        EndHotspotHere(link);
        return KVNOERROR;
    });
}
} // namespace

KVSTATUS KVRTInputParser::EndHotspotsOpenInTable(uint32_t open) {
    // The hotspots from the top down to the lowest link still open.
    uint32_t ending = 0;
    for (uint32_t depth = 0; depth < open; ++depth)
        if (OpenLink(stack_[depth].GetRTObjectBody()) != nullptr)
            ending = depth + 1;
    for (uint32_t depth = 0; depth < open; ++depth) {
        KVRTObjectBody *top = stack_.Top().GetRTObjectBody();
        KVSTATUS status = KVNOERROR;
        auto *hotspot = static_cast<KVRTHotspotContainerBody *>(top);
        if (depth < ending && OpenLink(top) != nullptr)
            status = EndOpenLink(top);
        else if (depth < ending && hotspot->GetHotspotEnd() == nullptr)
            status = KVRTGuarded([&] {
                TakeLastIDName(hotspot);
                EndHotspotHere(hotspot);
                return ReadClosedHotspotAgain(hotspot);
            });
        if (status == KVNOERROR)
            status = stack_.Pop(nullptr);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

bool KVRTInputParser::LinkWithIDNameOpenInCell() {
    for (uint32_t depth = 0; depth < stack_.GetCount() && !OwnsBracket(depth); ++depth) {
        const KVResourceLinkBody *link = OpenLink(stack_[depth].GetRTObjectBody());
        if (link == nullptr || link->GetIDNameRecord() == nullptr)
            continue;
        // The hotspots the link stands among, then the cell and its table.
        uint32_t below = depth + 1;
        while (below < stack_.GetCount() && !OwnsBracket(below) &&
               dynamic_cast<KVHotspotBody *>(stack_[below].GetRTObjectBody()) != nullptr)
            ++below;
        if (below + 1 < stack_.GetCount() && IsClass(stack_[below].GetRTObjectBody(), KVCLASSID_TableCellBody) &&
            IsClass(stack_[below + 1].GetRTObjectBody(), KVCLASSID_TableBody))
            return true;
    }
    return false;
}

namespace {
// Feeds the records of one value (type word first) to the parser, adding
// their lengths to *running; KVERR_OBJECT_CORRUPTED for a header that does
// not fit, or the parser's failure.
KVSTATUS FeedRecords(KVRTInputParser *parser, const KVRTValueRef &value, uint32_t *running);

// Whether object is the body or lies inside it.
bool IsWithin(const KVRTObjectBody *object, const KVRTObjectBody *body) {
    for (; object != nullptr; object = object->GetParentBody())
        if (object == body)
            return true;
    return false;
}
} // namespace

KVSTATUS KVRTInputParser::ReadClosedHotspotAgain(KVRTObjectBody *hotspot) {
    // What a re-read closes is not read again: the records it reads carry
    // the end records the save writes.
    if (rereading_ || hotspot->GetParentBody() == nullptr)
        return KVNOERROR;
    // The records the save writes for it, as one value.
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(2), uint8_t(0));
    (*bytes)[0] = CD_VALUE_TYPE;
    try {
        KVRTOutputStream *out = Scratch();
        // Sized by the write (a record the value's end left without its
        // pad byte gets one).
        if (out->Restart(KVRTOutputStream::kTotalUnknown) != KVNOERROR ||
            out->UpdateCDRECORDS(hotspot) != KVNOERROR)
            return KVNOERROR;
        for (uint32_t i = 0; i < out->GetSegmentCount(); ++i) {
            const auto *p = static_cast<const uint8_t *>(OSLockObject(out->GetSegment(i)));
            bytes->insert(bytes->end(), p + 2, p + out->GetSegmentUsed(i));
            OSUnlockObject(out->GetSegment(i));
        }
    } catch (KVSTATUS) {
        return KVNOERROR;
    } catch (const std::bad_alloc &) {
        return KVNOERROR;
    }
    // Read by a reader of its own into a free container, as a load reads
    // them: the same factories and checks.
    KVRTInputParser again(body_);
    again.rereading_ = true;
    KVRTObject holder(new KVCompositeContainerBody());
    uint32_t running = 0;
    if (again.stack_.Push(holder) != KVNOERROR || FeedRecords(&again, bytes, &running) != KVNOERROR)
        return KVNOERROR;
    // It must read as one object its end record closes, of another kind.
    auto *read = holder.GetRTBaseContainerBody();
    if (again.stack_.GetCount() != 1 || read->GetChildCount() != 1)
        return KVNOERROR;
    KVRTObject element(read->GetChild(0));
    KVRTObjectBody *body = element.GetRTObjectBody();
    if (body->GetClassID() == hotspot->GetClassID() && body->GetType() == hotspot->GetType())
        return KVNOERROR;
    if (read->RemoveChildAsRead(body) != KVNOERROR ||
        !WritesBackSpan(body, *bytes, 2, static_cast<uint32_t>(bytes->size()) - 2, Scratch()))
        return KVNOERROR;
    KVSTATUS status = ReplaceAsRead(hotspot, &element);
    if (status != KVNOERROR)
        return status;
    // The shared-field references are those of the tree.
    references_.erase(
        std::remove_if(references_.begin(), references_.end(),
                       [&](const KVRTObject &field) { return IsWithin(field.GetRTObjectBody(), hotspot); }),
        references_.end());
    references_.insert(references_.end(), again.references_.begin(), again.references_.end());
    return KVNOERROR;
}

uint32_t KVRTInputParser::HotspotsOpenInTable(bool *inCell) {
    uint32_t open = 0;
    while (open < stack_.GetCount() && !OwnsBracket(open) &&
           dynamic_cast<KVHotspotBody *>(stack_[open].GetRTObjectBody()) != nullptr)
        ++open;
    *inCell = open > 0 && open + 1 < stack_.GetCount() &&
              IsClass(stack_[open].GetRTObjectBody(), KVCLASSID_TableCellBody) &&
              IsClass(stack_[open + 1].GetRTObjectBody(), KVCLASSID_TableBody);
    const bool inTable =
        open > 0 && open < stack_.GetCount() && IsClass(stack_[open].GetRTObjectBody(), KVCLASSID_TableBody);
    return *inCell || inTable ? open : 0;
}

bool KVRTInputParser::IsInSection() {
    for (uint32_t depth = 0; depth < stack_.GetCount(); ++depth)
        if (stack_[depth].GetRTObjectBody()->GetClassID() == KVCLASSID_SectionBody)
            return true;
    return false;
}

KVSTATUS KVRTInputParser::Term(uint32_t endOffset) {
    KVSTATUS placed = PlacePendingRecords(stack_, body_);
    if (placed != KVNOERROR)
        return KVReturnError(placed);
    KVSTATUS status = CloseOpenObjects();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (stack_.IsEmpty())
        return KVNOERROR;
    // The innermost group left open is offered to the session's handler;
    // excused, it leaves the tree, and what lies open beneath it (a table, a
    // section, a hotspot) is closed as the value's end closes them, so that
    // the tree kept is the one a save writes and the next load reads. A
    // group beneath stays as read.
    status = KVCallRTParserErrorHandler(body_, endOffset, 0, 0, KVERR_RT_ITEM_TRUNCATED);
    if (status != KVNOERROR)
        return KVReturnError(status);
    stack_.Top().GetRTObjectBody()->RemoveThis();
    stack_.Pop(nullptr);
    status = CloseOpenObjects();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTInputParser::CloseOpenObjects() {
    // A pass ends the hotspots on top, then completes the tables and
    // sections beneath them; a section or table completed inside a hotspot
    // leaves that hotspot on top for the next pass.
    for (uint32_t open = stack_.GetCount(); open != 0; open = stack_.GetCount()) {
        KVSTATUS status = CloseOpenObjectsOnce();
        if (status != KVNOERROR || stack_.GetCount() == open)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::CloseOpenObjectsOnce() {
    // Hotspots (hotspots family): one whose end record never came ends with
    // the value; what it holds is in the tree and written back as read.
    // Inside a section, which is closed below with a hotspot end record,
    // it gets one of its own first: read again, the section's would close
    // it instead.
    const bool inSection = IsInSection();
    // Hotspots open right above a table's cell (or a table) when the value
    // ends: the table is closed below with its end record, and read again
    // that record ends them, giving a link its end record there. A link
    // gets it now.
    bool cell = false;
    const uint32_t openInTable = HotspotsOpenInTable(&cell);
    if (!inSection && openInTable != 0)
        if (KVSTATUS status = EndHotspotsOpenInTable(openInTable))
            return status;
    while (!stack_.IsEmpty() && !OwnsBracket(0)) {
        if (inSection && IsOpenAttachment()) {
            // An attachment the value's end cut short (read as one only
            // inside a section) gets its hotspot end record as its last
            // child, where the next load of what a save writes finds it.
            KVSTATUS status = KVRTGuarded([&] {
                const KVRTObject end{KVHotspotEnd(SIG_CD_V4HOTSPOTEND)};
                return AddObject(end.GetRTObjectBody());
            });
            if (status != KVNOERROR)
                return status;
            stack_.Pop(nullptr);
            continue;
        }
        auto *hotspot = dynamic_cast<KVHotspotBody *>(stack_.Top().GetRTObjectBody());
        if (hotspot == nullptr)
            break;
        if (inSection && hotspot->GetHotspotEnd() == nullptr) {
            const uint16_t endSignature = hotspot->GetCDSignature() == SIG_CD_V4HOTSPOTBEGIN
                                              ? static_cast<uint16_t>(SIG_CD_V4HOTSPOTEND)
                                              : static_cast<uint16_t>(SIG_CD_HOTSPOTEND);
            KVSTATUS status = KVRTGuarded([&] {
                TakeLastIDName(hotspot);
                KVRTObject end{KVHotspotEnd(endSignature)};
                hotspot->SetHotspotEndAfterChildren(end.GetRTObjectBody());
                return ReadClosedHotspotAgain(hotspot);
            });
            if (status != KVNOERROR)
                return status;
        }
        stack_.Pop(nullptr);
    }
    return stack_.IsEmpty() ? KVNOERROR : FixupStackObjects();
}

KVSTATUS KVCallRTParserErrorHandler(KVRichTextBody *body, uint32_t offset, uint16_t signature,
                                    uint32_t length, KVSTATUS status) {
    const KVFolioSession *session = body ? body->GetSession() : nullptr;
    if (session == nullptr)
        session = KVGetSession();
    KVRTPARSERERRORHANDLER handler = session ? session->GetRTParserErrorHandler() : nullptr;
    if (handler == nullptr)
        return status;
    KVRichText handle(body);
    KVRTPARSERERRORDATA data = {};
    data.RichText = &handle;
    data.Offset = offset;
    data.Signature = signature;
    data.Length = length;
    data.Status = status;
    return handler(data);
}

// --- Output stream -----------------------------------------------------------------------------

KVRTOutputStream::KVRTOutputStream(uint32_t total, int keepMarks) : total_(total), keepMarks_(keepMarks) {}

KVRTOutputStream::~KVRTOutputStream() {
    UnlockSegment();
    for (const Segment &segment : segments_)
        OSMemFree(segment.handle);
}

uint32_t KVRTOutputStream::NextSegmentSize() const {
    uint32_t remaining = total_ > placed_ ? total_ - placed_ : 0;
    return remaining <= CD_MAX_SEGMENT_SIZE - 2 ? remaining + 2 : CD_MAX_SEGMENT_SIZE;
}

void KVRTOutputStream::UnlockSegment() {
    if (locked_ == nullptr)
        return;
    OSUnlockObject(segments_.back().handle);
    locked_ = nullptr;
}

KVSTATUS KVRTOutputStream::Restart(uint32_t total) {
    UnlockSegment();
    while (segments_.size() > 1) {
        OSMemFree(segments_.back().handle);
        segments_.pop_back();
    }
    total_ = total;
    placed_ = 0;
    if (segments_.empty())
        return KVNOERROR;
    // The first segment holds its type word already; its block grows when
    // the new records need more, and its size is a new stream's, so that
    // the records fall into segments as they would there.
    Segment &first = segments_.front();
    const uint32_t size = NextSegmentSize();
    DWORD allocated = 0;
    STATUS error = OSMemGetSize(first.handle, &allocated);
    if (error == NOERROR && allocated < size)
        error = OSMemRealloc(first.handle, size);
    if (error != NOERROR) {
        OSMemFree(first.handle);
        segments_.clear();
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    first.size = size;
    first.used = 2;
    return KVNOERROR;
}

KVSTATUS KVRTOutputStream::HandOver() {
    UnlockSegment();
    if (!sink_ || segments_.empty())
        return KVNOERROR;
    Segment &segment = segments_.back();
    if (segment.used != segment.size) {
        STATUS error = OSMemRealloc(segment.handle, segment.used);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        segment.size = segment.used;
    }
    KVSTATUS status = sink_(segment.handle, segment.used);
    if (status != KVNOERROR)
        return status;
    segments_.pop_back();
    return KVNOERROR;
}

KVSTATUS KVRTOutputStream::HandOverAll() {
    UnlockSegment();
    size_t handed = 0;
    KVSTATUS status = KVNOERROR;
    while (sink_ && handed < segments_.size()) {
        status = sink_(segments_[handed].handle, segments_[handed].used);
        if (status != KVNOERROR)
            break;
        ++handed;
    }
    segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(handed));
    return status;
}

KVSTATUS KVRTOutputStream::OpenSegment() {
    UnlockSegment();
    KVSTATUS handed = HandOver();
    if (handed != KVNOERROR)
        return handed;
    const uint32_t size = NextSegmentSize();
    DHANDLE handle = 0;
    STATUS error = OSMemAlloc(0, size, &handle);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    try {
        segments_.push_back(Segment{handle, size, 2});
    } catch (const std::bad_alloc &) {
        OSMemFree(handle);
        return KVReturnError(KVERR_NO_MEMORY);
    }
    void *p = OSLockObject(handle);
    CDVALUEHEAD head = {CD_VALUE_TYPE};
    ODSWriteMemory(&p, ODS_CDVALUEHEAD, &head, 1);
    OSUnlockObject(handle);
    return KVNOERROR;
}

KVSTATUS KVRTOutputStream::WriteRecord(const uint8_t *bytes, uint32_t size) {
    return WriteRecordFrom(size, [&](uint8_t *room) {
        std::memcpy(room, bytes, size);
        return KVSTATUS(KVNOERROR);
    });
}

KVSTATUS KVRTOutputStream::WriteRecordFrom(uint32_t size,
                                           const std::function<KVSTATUS(uint8_t *room)> &fill) {
    uint32_t stored = (size + 1) & ~1u;
    if (stored > CD_MAX_SEGMENT_SIZE - 2)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if (segments_.empty() || segments_.back().used + stored > segments_.back().size) {
        // The segment being left keeps the bytes it holds (shrunk in Finish).
        KVSTATUS status = OpenSegment();
        if (status != KVNOERROR)
            return status;
        if (segments_.back().used + stored > segments_.back().size)
            return KVReturnError(KVERR_OBJECT_CORRUPTED); // more records than the total announced
    }
    Segment &segment = segments_.back();
    if (locked_ == nullptr) {
        locked_ = static_cast<uint8_t *>(OSLockObject(segment.handle));
        if (locked_ == nullptr)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    if (KVSTATUS status = fill(locked_ + segment.used))
        return status;
    if (stored != size)
        locked_[segment.used + size] = 0;
    segment.used += stored;
    placed_ += stored;
    return KVNOERROR;
}

KVSTATUS KVRTOutputStream::KeepTogether(uint32_t size) {
    if (segments_.empty() || size > CD_MAX_SEGMENT_SIZE - 2)
        return KVNOERROR;
    const Segment &segment = segments_.back();
    if (segment.used <= 2 || segment.used + size <= segment.size)
        return KVNOERROR;
    return OpenSegment(); // the segment being left keeps the bytes it holds
}

KVSTATUS KVRTOutputStream::UpdateCDRECORDS(KVRTObjectBody *top) {
    struct Unlock {
        KVRTOutputStream *stream;
        ~Unlock() { stream->UnlockSegment(); }
    } unlock{this};
    return top->Update(*this);
}

KVSTATUS KVRTOutputStream::Finish() {
    UnlockSegment();
    if (segments_.empty()) {
        KVSTATUS status = OpenSegment(); // an empty rich text: the type word alone
        if (status != KVNOERROR)
            return status;
    }
    for (Segment &segment : segments_) {
        if (segment.used == segment.size)
            continue;
        STATUS error = OSMemRealloc(segment.handle, segment.used);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        segment.size = segment.used;
    }
    return KVNOERROR;
}

KVSTATUS KVReadStreamODS(KVRichTextBody *body, uint32_t offset, uint16_t type, void *record) {
    const uint16_t length = ODSLength(type);
    if (body == nullptr || record == nullptr || length == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status = body->Read(offset, length, bytes.data());
    if (status != KVNOERROR)
        return KVReturnError(status); // a short read converts nothing
    void *p = bytes.data();
    ODSReadMemory(&p, type, record, 1);
    return KVNOERROR;
}

namespace {
KVSTATUS FeedRecords(KVRTInputParser *parser, const KVRTValueRef &value, uint32_t *running) {
    parser->FeedValue(value);
    const std::vector<uint8_t> &bytes = *value;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    uint32_t offset = 2;
    while (offset < size) {
        uint16_t signature = 0, nextSignature = 0;
        uint32_t length = 0, header = 0, nextLength = 0, nextHeader = 0;
        if (!KVReadCDHeader(bytes.data() + offset, size - offset, &signature, &length, &header))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        const uint32_t next = offset + ((length + 1) & ~1u);
        if (next < size)
            KVReadCDHeader(bytes.data() + next, size - next, &nextSignature, &nextLength, &nextHeader);
        KVSTATUS status = parser->FeedCDRECORD(offset, signature, length, nextSignature, *running);
        if (status != KVNOERROR)
            return status;
        *running += length;
        offset = next;
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVParseRecords(KVRichTextBody *body, const KVRTValueRef &value) {
    if (body == nullptr || value == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    body->GetRTContainer(); // the tree the records go into
    KVRTInputParser parser(body);
    uint32_t running = 0;
    KVSTATUS status = FeedRecords(&parser, value, &running);
    return status != KVNOERROR ? status : parser.Term(running);
}

// --- Tables, sections and horizontal rules ------------------------------------------------------

namespace {
// The slot of a cell's own record, by signature.
KVTableCellBody::Slot CellSlot(uint16_t signature, const std::vector<uint8_t> &value, uint32_t offset,
                               uint32_t length) {
    switch (signature) {
    case SIG_CD_TABLELABEL: {
        // The label kind tells a tab label (2) from a row label.
        CDTABLELABEL label = {};
        if (length >= ODSLength(ODS_CDTABLELABEL)) {
            void *p = const_cast<uint8_t *>(value.data() + offset);
            ODSReadMemory(&p, ODS_CDTABLELABEL, &label, 1);
        }
        return label.Flags == 2 ? KVTableCellBody::kTabLabel : KVTableCellBody::kRowLabel;
    }
    case SIG_CD_TRANSITION:
        return KVTableCellBody::kTransition;
    case SIG_CD_CELLCOLOR:
        return KVTableCellBody::kColor;
    case SIG_CD_CELLRESOURCE:
        return KVTableCellBody::kResource;
    case SIG_CD_BACKGROUNDDATA:
        return KVTableCellBody::kBackground;
    default:
        return KVTableCellBody::kSlots; // the ID-name record
    }
}

// Whether a record of the slot, met now, is written back where it was read:
// a cell writes its own records after its content, in slot order, then its
// ID-name record. One read in another order stays raw where it stands.
bool TakesInOrder(const KVTableCellBody *cell, KVTableCellBody::Slot slot) {
    if (cell->GetIDNameRecord() != nullptr)
        return false;
    for (uint32_t later = slot; later < KVTableCellBody::kSlots; ++later)
        if (cell->GetExtraRecord(static_cast<KVTableCellBody::Slot>(later)) != nullptr)
            return false;
    return true;
}

// The rank of a record the writer puts after a cell's content, in the order
// it writes them: the first cell's row height, the cell's own records in
// slot order, its ID-name record, the last cell's timer record; -1 for any
// other record.
int TrailerRank(const std::vector<uint8_t> &value, uint32_t offset, uint16_t signature, uint32_t length) {
    if (signature == SIG_CD_TABLEROWHEIGHT)
        return 0;
    if (signature == SIG_CD_TIMERINFO)
        return KVTableCellBody::kSlots + 2;
    const KVRTRecordFamily *family = KVFindRTRecordFamily(signature);
    if (family == nullptr || family->Placement != KVRTPlacement::kCellRecord)
        return -1;
    return 1 + CellSlot(signature, value, offset, length);
}

// Whether a record of a cell's trailer, read at offset, stands where the
// writer writes it: up to the cell's end only trailer records of later rank
// follow it. One that content or an earlier rank follows stays raw where it
// stands, so that a load and a save keep every record in its place.
bool EndsCell(const std::vector<uint8_t> &value, uint32_t offset, uint32_t length, int rank) {
    uint32_t at = Following(offset, length);
    uint16_t signature = 0;
    uint32_t next = 0;
    while (HeaderAt(value, at, &signature, &next) && next > 0) {
        if (signature == SIG_CD_TABLECELL || signature == SIG_CD_NESTEDTABLECELL ||
            signature == SIG_CD_TABLEEND || signature == SIG_CD_NESTEDTABLEEND)
            return true;
        const int later = TrailerRank(value, at, signature, next);
        if (later <= rank)
            return false;
        rank = later;
        at = Following(at, next);
    }
    return true;
}
} // namespace

// A link (the hotspot of a link or URL) open right above the open cell of a
// table when the next cell record comes: kept raw inside the link, the cell
// record would make the rest of the row that cell's content. The link ends
// with its cell, given the end record of its form, and a copy of its own
// records (not its content, nor the text it was read with) comes back for
// the new cell, where it takes what follows up to the link's end record.
// reopened stays null when no such link is open.
KVResourceLinkBody *KVRTInputParser::LinkOpenInCell() {
    if (stack_.GetCount() < 3 || OwnsBracket(0) ||
        !IsClass(stack_[1].GetRTObjectBody(), KVCLASSID_TableCellBody) ||
        !IsClass(stack_[2].GetRTObjectBody(), KVCLASSID_TableBody))
        return nullptr;
    auto *link = dynamic_cast<KVResourceLinkBody *>(stack_.Top().GetRTObjectBody());
    if (link == nullptr || !link->IsType(KVRTTYPE_LINK_HOTSPOT) || link->GetHotspotEnd() != nullptr)
        return nullptr;
    return link;
}

KVSTATUS KVRTInputParser::EndLinkWithCell(KVRTObject *reopened) {
    KVResourceLinkBody *link = LinkOpenInCell();
    if (link == nullptr)
        return KVNOERROR;
    KVRTObject copy;
    KVSTATUS status = copy.CopyRTObject(KVRTObject(link), KVRTCOPY_OBJECT);
    if (status == KVNOERROR)
        status = KVRTGuarded([&] {
            auto *again = static_cast<KVResourceLinkBody *>(copy.GetRTObjectBody());
            const KVStylizedText none;
            KVThrowOnError(again->SetTextRecord(&none));
            again->SetDirty(0);
            EndHotspotHere(link);
            return KVNOERROR;
        });
    if (status == KVNOERROR)
        status = stack_.Pop(nullptr);
    if (status == KVNOERROR)
        *reopened = copy;
    return status;
}

KVSTATUS KVRTInputParser::PlaceTableFamily(const KVRTRecordFamily &family, uint32_t offset, uint32_t length) {
    const uint16_t signature = family.Signature;
    KVRTObjectBody *top = stack_.IsEmpty() ? nullptr : stack_.Top().GetRTObjectBody();
    // The table below the open cell on top, or null.
    KVTableBody *table = nullptr;
    if (IsClass(top, KVCLASSID_TableCellBody) && stack_.GetCount() > 1 &&
        IsClass(stack_[1].GetRTObjectBody(), KVCLASSID_TableBody))
        table = static_cast<KVTableBody *>(stack_[1].GetRTObjectBody());
    auto record = [&](KVRTTYPE type) {
        KVRTObject object(new KVRTObjectBody(signature, value_, offset, length));
        object.GetRTObjectBody()->SetRTType(type);
        return object;
    };
    switch (family.Placement) {
    case KVRTPlacement::kPreTable: {
        // The group a begin record opened becomes a pre-table group; a
        // pre-table begin record without one is a group of its own, which
        // the table that follows takes.
        if (IsCompositeContainerPending()) {
            auto *group = static_cast<KVCompositeContainerBody *>(Target().GetRTObjectBody());
            group->SetOwnRecord(value_, offset, length);
            group->SetRTType(KVRTTYPE_PRETABLE);
            return KVNOERROR;
        }
        KVRTObject group(new KVCompositeContainerBody(signature, value_, offset, length));
        group.GetRTObjectBody()->SetRTType(KVRTTYPE_PRETABLE);
        return AddObject(group.GetRTObjectBody());
    }
    case KVRTPlacement::kTable: {
        if (length < ODSLength(ODS_CDTABLEBEGIN))
            return AddCompositeData(offset, signature, length);
        KVRTObject object;
        try {
            object = new KVTableBody(signature, value_, offset, length);
        } catch (KVSTATUS) {
            return AddCompositeData(offset, signature, length);
        }
        auto *body = static_cast<KVTableBody *>(object.GetRTObjectBody());
        // The pre-table group just before the table is its own.
        KVRTBaseContainerBody *container = Target().GetRTBaseContainerBody();
        if (container->HasChildren()) {
            KVRTObjectBody *last = container->GetChild(container->GetChildCount() - 1);
            if (IsClass(last, KVCLASSID_CompositeContainerBody) && last->IsType(KVRTTYPE_PRETABLE)) {
                KVRTObject group(last);
                KVSTATUS status = container->RemoveChildAsRead(last);
                if (status == KVNOERROR)
                    status = body->SetTablePrefix(static_cast<KVCompositeContainerBody *>(last));
                if (status != KVNOERROR)
                    return status;
            }
        }
        KVSTATUS status = AddObject(body);
        return status == KVNOERROR ? stack_.Push(object) : status;
    }
    case KVRTPlacement::kTableCell: {
        // A link left open in its cell when the next cell record comes ends
        // with that cell and goes on in the new one.
        KVRTObject link;
        if (table == nullptr) {
            KVSTATUS status = EndLinkWithCell(&link);
            if (status != KVNOERROR)
                return status;
            if (!link.IsNull()) {
                top = stack_.Top().GetRTObjectBody();
                table = static_cast<KVTableBody *>(stack_[1].GetRTObjectBody());
            }
        }
        if (table != nullptr) {
            KVSTATUS status = stack_.Pop(nullptr);
            if (status != KVNOERROR)
                return status;
            top = table;
        }
        if (!IsClass(top, KVCLASSID_TableBody))
            return AddCompositeData(offset, signature, length);
        KVRTObject cell;
        try {
            cell = new KVTableCellBody(signature, value_, offset, length);
        } catch (KVSTATUS) {
            return AddCompositeData(offset, signature, length);
        }
        KVSTATUS status = AddObject(cell.GetRTObjectBody());
        if (status == KVNOERROR)
            status = stack_.Push(cell);
        if (status == KVNOERROR && !link.IsNull() &&
            (status = AddObject(link.GetRTObjectBody())) == KVNOERROR)
            status = stack_.Push(link);
        return status;
    }
    case KVRTPlacement::kTableEnd: {
        // Hotspots left open in the current cell (or in a table without
        // cells) end with it: kept raw inside them, the end record would
        // leave the table open, and every load would close it with one more
        // end record.
        if (table == nullptr && top != nullptr) {
            bool inCell = false;
            uint32_t open = HotspotsOpenInTable(&inCell);
            if (open != 0) {
                KVRTObjectBody *below = stack_[inCell ? open + 1 : open].GetRTObjectBody();
                // A link ends here as it would at the next cell: with its
                // end record, so that an ID name it carries (its own, from
                // the cell before) is written where a load takes it as the
                // link's again.
                if (KVSTATUS status = EndHotspotsOpenInTable(open))
                    return status;
                if (inCell)
                    table = static_cast<KVTableBody *>(below);
                else
                    top = below;
            }
        }
        if (table != nullptr) {
            KVSTATUS status = stack_.Pop(nullptr);
            if (status != KVNOERROR)
                return status;
            top = table;
        }
        if (!IsClass(top, KVCLASSID_TableBody))
            return AddCompositeData(offset, signature, length);
        KVRTObject end = record(KVRTTYPE_TABLEEND);
        KVSTATUS status = AddObject(end.GetRTObjectBody());
        if (status == KVNOERROR)
            status = stack_.Pop(nullptr);
        if (status == KVNOERROR)
            static_cast<KVTableBody *>(top)->SetTableInfo();
        return status;
    }
    case KVRTPlacement::kTableRecord: {
        // The row height is written after the first cell's content, the
        // timer record after the last cell's records: read anywhere else,
        // they stay raw where they stand.
        if (table == nullptr)
            return AddCompositeData(offset, signature, length);
        if (signature == SIG_CD_TABLEROWHEIGHT) {
            if (table->GetTableRowHeightRecord() != nullptr || table->GetChild(0) != top ||
                static_cast<KVTableCellBody *>(top)->GetIDNameRecord() != nullptr ||
                !TakesInOrder(static_cast<KVTableCellBody *>(top), KVTableCellBody::kTabLabel) ||
                !EndsCell(*value_, offset, length, 0))
                return AddCompositeData(offset, signature, length);
            return table->SetTableRowHeightRecord(record(KVRTTYPE_TABLEROWHEIGHT).GetRTObjectBody());
        }
        // Last in the value, the timer record is followed by the end record
        // the reader gives the table there (and the save writes).
        uint16_t next = 0;
        uint32_t nextLength = 0;
        const uint32_t after = Following(offset, length);
        const bool endFollows =
            after >= value_->size() || (HeaderAt(*value_, after, &next, &nextLength) &&
                                        (next == SIG_CD_TABLEEND || next == SIG_CD_NESTEDTABLEEND));
        if (table->GetTimerInfoRecord() != nullptr || !endFollows)
            return AddCompositeData(offset, signature, length);
        return table->SetTimerInfoRecord(record(KVRTTYPE_TIMERINFO).GetRTObjectBody());
    }
    case KVRTPlacement::kCellRecord: {
        if (!IsClass(top, KVCLASSID_TableCellBody))
            return AddCompositeData(offset, signature, length);
        auto *cell = static_cast<KVTableCellBody *>(top);
        const KVTableCellBody::Slot slot = CellSlot(signature, *value_, offset, length);
        if (!EndsCell(*value_, offset, length, 1 + slot))
            return AddCompositeData(offset, signature, length);
        if (slot == KVTableCellBody::kSlots) {
            if (cell->GetIDNameRecord() != nullptr)
                return AddCompositeData(offset, signature, length);
            cell->SetIDNameRecord(record(family.Type).GetRTObjectBody());
            return KVNOERROR;
        }
        if (!TakesInOrder(cell, slot))
            return AddCompositeData(offset, signature, length);
        return cell->SetExtraRecord(slot, record(family.Type).GetRTObjectBody());
    }
    case KVRTPlacement::kRule: {
        KVRTObject rule;
        try {
            if (length < ODSLength(ODS_CDHRULE))
                return AddCompositeData(offset, signature, length);
            rule = new KVHorizontalRuleBody(signature, value_, offset, length);
        } catch (KVSTATUS) {
            return AddCompositeData(offset, signature, length);
        }
        // A rule in a group holds the group's other records (its ID name,
        // its colour record) until the group's end record.
        KVRTObject placeholder;
        KVSTATUS status = TakePendingGroup(&placeholder);
        if (status == KVNOERROR)
            status = AddObject(rule.GetRTObjectBody());
        if (status == KVNOERROR && !placeholder.IsNull()) {
            GiveGroup(placeholder, rule);
            status = stack_.Push(rule, KVRTObjectStack::kOwnsBracket);
        }
        return status;
    }
    default:
        return AddCompositeData(offset, signature, length);
    }
}
