// Reading and writing the record stream of a rich-text item.
//
// KVReadCDHeader reads one record header within the bytes that remain.
// KVRTObjectStack is the reader's stack of open objects. KVRTInputParser
// turns records, fed one at a time with one record of look-ahead, into an
// object tree under the item's top container: a begin record opens a
// composite container, the record right after it becomes the container's
// own record, an end record closes the innermost open group, and every other
// record becomes a raw record (type 3) of the innermost open object.
// KVRTOutputStream collects the records the tree writes into item values
// ("segments") of at most 40,960 bytes, each starting with type word 1; a
// record never spans two segments.
//
// All of these live for one load or one save, on the caller's thread.
#ifndef KVRTINIT_H
#define KVRTINIT_H
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "folio/global.h"
#include "kvapi/richtext/model/kvrtelem.h"

// ==== Library internal (not for programs) ====
// Everything below serves the library's own rich-text sources; programs
// never name it.

class KVRichText;
class KVRichTextBody;
class KVGraphicBody;
class KVResourceLinkBody;

// What the session's rich-text parser error handler is given.
struct KVRTPARSERERRORDATA {
    KVRichText *RichText; // valid for the call only
    uint32_t Offset;      // running offset of the failing record (sum of lengths before it)
    uint16_t Signature;
    uint32_t Length;
    KVSTATUS Status;
};

// Reads the record header at p with avail bytes left. Answers FALSE when the
// header does not fit, its length is below its header size or above
// CD_MAX_RECORD_LENGTH, or the record runs past avail; otherwise stores the
// signature, the length (a length field of 0 reads as the header size) and
// the header size.
int KVReadCDHeader(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *length, uint32_t *header);
// What a header that KVReadCDHeader refuses holds, for reporting it: the
// signature once the bytes tell its form, the length once its field is
// there (a field of 0 reads as the header size); 0 for what is missing.
void KVPeekCDHeader(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *length);

// Most objects the reader keeps open one inside another. Deeper rich text
// is refused (KVERR_RTPARSER_STACK_OVERFLOW through the session's handler):
// the records read into the innermost open object, and a text run's
// extended-font record inside it, then still lie within KVRT_MAX_NESTING
// levels of the tree.
constexpr uint32_t KVRT_MAX_OPEN_OBJECTS = KVRT_MAX_NESTING - 2;

class KVRTObjectStack {
public:
    // Marks the reader keeps with an object for as long as it is open.
    enum : uint32_t {
        kOwnsBracket = 1,      // it took a begin record: the group's end record closes it
        kAttachmentClosed = 2, // an attachment whose hotspot end record is placed
        kKindKnown = 4,        // the two marks below are set
        kLinkHotspot = 8,      // a link hotspot: takes the records naming its target
        kButton = 16,          // a button: takes its own records
    };
    // Throws the status of Reallocate.
    explicit KVRTObjectStack(uint32_t capacity);
    ~KVRTObjectStack();
    KVRTObjectStack(const KVRTObjectStack &) = delete;
    KVRTObjectStack &operator=(const KVRTObjectStack &) = delete;
    // KVERR_RTPARSER_INVALID_STACK for a capacity below the count.
    KVSTATUS Reallocate(uint32_t capacity);
    // Grows by 10 slots when full (by half from 100 slots on);
    // KVERR_RTPARSER_STACK_OVERFLOW once it holds KVRT_MAX_OPEN_OBJECTS
    // objects.
    KVSTATUS Push(const KVRTObject &object, uint32_t marks = 0);
    // KVERR_RTPARSER_STACK_EMPTY when empty; a null pointer discards.
    KVSTATUS Pop(KVRTObject *object);
    // Throw KVERR_RTPARSER_STACK_EMPTY / _INVALID_STACK.
    KVRTObject &Top();
    KVRTObject &operator[](uint32_t depth);
    // The marks of the object depth levels below the top; throw as
    // operator[] does.
    uint32_t GetMarks(uint32_t depth);
    void AddMarks(uint32_t depth, uint32_t marks);
    int IsEmpty() const { return count_ == 0; }
    uint32_t GetCount() const { return count_; }

private:
    struct Slot {
        KVRTObject object;
        uint32_t marks = 0;
    };
    Slot &At(uint32_t depth);
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    Slot *slots_ = nullptr;
};

// One record as the reader hands it to the factory of its family.
struct KVRTRecordArgs {
    KVRichTextBody *RichText; // the item being read
    KVRTValueRef Value;       // the loaded value that holds the record
    uint32_t Offset;          // the record's offset in the value
    uint32_t Length;          // its length, header included, pad byte excluded
    uint16_t Signature;
    KVRTObjectBody *ExtendedFont; // a text run's pending extended font record, or null
    bool InSection = false;       // a section is open (the value's end closes what it holds)
};

// Builds the object of one record (its body, record in place, type set);
// throws a status on failure. A factory may answer null for a record it
// does not serve (another kind of the family's signature): it stays raw.
typedef KVRTObjectBody *(*KVRTRECORDFACTORY)(const KVRTRecordArgs &record);

// How the reader places the object of a family.
enum class KVRTPlacement {
    kAppend,       // appended to the open container
    kParagraph,    // a paragraph record: appended
    kReference,    // a paragraph reference: appended; a text run must follow
    kTextRun,      // a text run: takes a pending group and extended font record
    kExtendedFont, // held back for the text run that follows
    kColor,        // given to the text run on top, else kept raw
    kHotspot,      // a hotspot: takes a pending group, appended and opened
    kHotspotEnd,   // closes the hotspot on top, else kept raw
    // Links (hotspots family).
    kTakesGroup, // takes a pending group (open until the group's end record), else appended
    // Tables, sections and horizontal rules: kPreTable and every kind after
    // it are placed by the table reader.
    kPreTable,    // a pre-table begin record: the group the next table takes
    kTable,       // a table begin record: the table takes the group before it, opened
    kTableCell,   // a cell record: closes the open cell, opens the next
    kTableEnd,    // closes the open cell and the table
    kTableRecord, // row-height and timer records: the table's, else kept raw
    kCellRecord,  // a cell's own records: the open cell's, else kept raw
    kRule,        // a horizontal rule: takes a pending group
    // Form fields (design family).
    kFormField, // a field's records, read whole: takes a pending group
};

// The records the reader builds objects for, by signature.
struct KVRTRecordFamily {
    uint16_t Signature;
    KVRTTYPE Type;
    KVRTRECORDFACTORY Factory; // null: the family's class is not built, records stay raw
    KVRTPlacement Placement;
};

// The family of a signature; null for records kept raw (every signature
// without a family, and the begin and end records, which the reader handles
// itself).
const KVRTRecordFamily *KVFindRTRecordFamily(uint16_t signature);

// A record object: a plain body over the record, given the family's type.
KVRTObjectBody *KVNewRTRecordObject(const KVRTRecordArgs &record);

class KVRTInputParser {
public:
    explicit KVRTInputParser(KVRichTextBody *body);
    ~KVRTInputParser();
    KVRTInputParser(const KVRTInputParser &) = delete;
    KVRTInputParser &operator=(const KVRTInputParser &) = delete;

    // The value whose records follow.
    KVSTATUS FeedValue(const KVRTValueRef &value);
    // One record: offset within the current value, signature, length (the
    // caller has checked that it lies within the value), the look-ahead
    // signature (0 when none) and the running offset.
    KVSTATUS FeedCDRECORD(uint32_t offset, uint16_t signature, uint32_t length, uint16_t nextSignature,
                          uint32_t runningOffset);
    // Closes what is still open; KVERR_RT_ITEM_TRUNCATED (through the
    // session's handler) when a group is left open.
    KVSTATUS Term(uint32_t endOffset);
    // Closes the open objects that can be closed; stops at the first that
    // cannot (it stays open and Term reports it).
    KVSTATUS FixupStackObjects();
    // The bar group of a section (a group bracketing 0xFFAC right above
    // the section on the stack) that its end record never closed.
    bool IsOpenBarGroup(const KVRTObjectBody *top);
    // The fields read so far whose field record marks them as references to
    // a shared field, in the order read: those placed in the tree, each
    // once. They are this load's own: the caller resolves them once the
    // item is read.
    const std::vector<KVRTObject> &GetSharedReferences() const { return references_; }

private:
    KVRTObject &Target();
    // The record kept unparsed: the pending group's own record, or a raw
    // record (type 3) of the open container.
    KVSTATUS AddCompositeData(uint32_t offset, uint16_t signature, uint32_t length);
    // Appends to the open container (throws KVERR_INVALID_CONVERSION when
    // the top holds no children).
    KVSTATUS AddObject(KVRTObjectBody *object);
    KVSTATUS BeginRecord(uint32_t offset, uint16_t signature, uint32_t length);
    KVSTATUS EndRecord(uint32_t offset, uint16_t signature, uint32_t length);
    KVSTATUS Place(const KVRTRecordFamily &family, uint32_t offset, uint32_t length);
    // A planned text run: takes the pending group and the extended font
    // record on top, and stays open when it took a group.
    KVSTATUS PlaceTextRun(uint32_t offset, uint32_t length);
    // A planned colour record goes to the run on top.
    KVSTATUS PlaceColor(uint32_t offset, uint32_t length);
    KVSTATUS PlaceHotspotEnd(const KVRTRecordArgs &record);
    // An ID-name record (the HTML attributes) right before the hotspot end
    // record of the hotspot on top is that hotspot's own, and so is one
    // right after the record of a rule open in its group; anywhere else it
    // stays raw (buttons, action hotspots, fields, pictures and tables find
    // theirs themselves).
    KVSTATUS PlaceIDName(uint32_t offset, uint32_t length);
    // The records of tables, sections and horizontal rules.
    KVSTATUS PlaceTableFamily(const KVRTRecordFamily &family, uint32_t offset, uint32_t length);
    // A link open in a table cell when the next cell record comes: ends it
    // in its cell and gives a copy of its records to reopen in the next one
    // (null when none is open).
    KVSTATUS EndLinkWithCell(KVRTObject *reopened);
    // The number of hotspots open on top of the stack right above a
    // table's open cell (*inCell set) or a table; 0 when they are not.
    uint32_t HotspotsOpenInTable(bool *inCell);
    // Takes the open hotspots on top (as many as HotspotsOpenInTable
    // counts) off the stack. A link among them gets its end record, and so
    // does every hotspot above it: read again, the link's end record would
    // end the innermost hotspot still open instead.
    KVSTATUS EndHotspotsOpenInTable(uint32_t open);
    // Whether a link still open that carries an ID-name record lies above
    // the object that took the group's begin record, among the hotspots
    // open right above a table's cell.
    bool LinkWithIDNameOpenInCell();
    // A hotspot the reader has just given its end record is read again from
    // the records a save writes for it, by a reader of its own into a free
    // container, as the next load of that save reads them: where they read
    // as one object of another kind (an attachment, an active object, a
    // subform, any kind the factories read only with its end record), that
    // object takes the hotspot's place. Any other hotspot stays as it is.
    KVSTATUS ReadClosedHotspotAgain(KVRTObjectBody *hotspot);
    // Whether a section is open at any depth.
    bool IsInSection();
    // Closes what the value's end leaves open, pass after pass while a pass
    // closes something; a group left open stays on top.
    KVSTATUS CloseOpenObjects();
    KVSTATUS CloseOpenObjectsOnce();
    // The link EndLinkWithCell would end at a cell record, or null.
    KVResourceLinkBody *LinkOpenInCell();
    // An OLE element whose records start at offset, read whole when it
    // writes them back exactly; KVWARN_NOT_FOUND when it is not (the
    // records are then read one by one and stay raw).
    KVSTATUS PlaceOLEObject(uint32_t offset, uint16_t signature);
    // A graphic or an active object read whole (the records it covers are
    // skipped after it); KVWARN_NOT_FOUND when the records there stay as
    // they are.
    KVSTATUS PlaceGraphic(uint32_t offset, uint16_t signature);
    // A picture whose parts do not match its headers: the record at the
    // running offset (signature, length), a part of a bitmap or metafile of
    // the type, is reported to the session's rich-text parser error handler
    // as KVERR_RTPARSER_BAD_GRAPHIC; its answer is returned (0: the load
    // goes on, the error bits stay set for FixupGraphic). Damage anywhere
    // else: KVERR_RTPARSER_BAD_GRAPHIC without asking.
    KVSTATUS GraphicErrorHandler(uint32_t offset, uint16_t signature, uint32_t length, KVRTTYPE type);
    // Repairs a damaged graphic: a segment count that does not match is
    // rewritten to the segments held, which clears that error bit. Bits
    // left set mean the graphic cannot stay.
    KVSTATUS FixupGraphic(KVGraphicBody *graphic);
    // The sum of the lengths (pad bytes not counted) of the records of the
    // value from offset from up to offset to.
    static uint32_t RunningLength(const std::vector<uint8_t> &value, uint32_t from, uint32_t to);
    // A form field read whole from its first record (and the pending
    // group's begin record); KVWARN_NOT_FOUND when the records there stay
    // as they are.
    KVSTATUS PlaceFormField(uint32_t offset);
    // Pops the pending placeholder (when one waits) and takes it out of the
    // tree; its begin record is then the owner's to take.
    KVSTATUS TakePendingGroup(KVRTObject *placeholder);
    // The new object takes the placeholder's begin record (when there is
    // one); the caller marks it kOwnsBracket where it opens it, so that the
    // group's end record closes it.
    void GiveGroup(const KVRTObject &placeholder, const KVRTObject &owner);
    // A placeholder waits for the record after its begin record.
    int IsCompositeContainerPending();
    // The pre-table group read last in the open container (without begin
    // and end records of its own), which the records describing the table
    // join until the table begins; null when there is none.
    KVCompositeContainerBody *OpenPreTableGroup();
    // A paragraph reference still needs a text run: an empty one goes in
    // before the next object of the flow that is not a run.
    KVSTATUS NormalizeFixText();
    // The open object depth levels below the top took the bracket from the
    // input: the end record closes it.
    bool OwnsBracket(uint32_t depth) { return (stack_.GetMarks(depth) & KVRTObjectStack::kOwnsBracket) != 0; }
    // The object on top is an attachment element whose hotspot end record
    // is still to come.
    bool IsOpenAttachment();
    // A text record the run classes cannot hold as it stands: one in the
    // long form, or one too long for a saved segment.
    bool IsLongRun(uint32_t offset, uint16_t signature, uint32_t length) const;
    // Reads such a record as runs of its font that each fit a segment, its
    // text cut where the containers cut long text. When an extended-font
    // record was kept raw just before (extended), each run takes a copy of
    // it and the raw one leaves the tree.
    KVSTATUS PlaceLongRun(uint32_t offset, uint16_t signature, uint32_t length, const KVRTObject &extended);
    // Whether such a record at offset takes the extended-font record of the
    // bytes given (read just before it): only one that each of its runs
    // writes back as read with the record.
    bool LongRunTakesExtendedFont(const uint8_t *extended, uint32_t extendedLength, uint32_t offset,
                                  uint32_t length) const;

    // A text run's group: the extended font record (0xFFC3) before it, the
    // begin record (0xDD) around it with its colour record (0xD2) and end
    // record (0xDE). The group is planned at its first record, by the
    // offsets of its records in the value (0: a record it lacks), and only
    // when a run holding those records writes them back exactly as read;
    // any other arrangement keeps the records raw as they stand.
    struct RunPlan {
        uint32_t ext = 0, begin = 0, text = 0, color = 0, end = 0;
        bool active = false;
    };
    // Plans the group whose first record lies at offset; else no plan.
    void PlanRun(uint32_t offset);
    // Whether the record at offset belongs to the planned group.
    bool IsPlanned(uint32_t offset) const;
    // Whether a run built over the planned records writes back the bytes
    // from start to end of the value.
    bool WritesRunBack(const RunPlan &plan, uint32_t start, uint32_t end) const;

    KVRichTextBody *body_;
    KVRTValueRef value_;
    RunPlan plan_;
    KVRTObjectStack stack_;
    int compositePending_ = 0;
    int needText_ = 0;
    // The running offset of the record being fed.
    uint32_t runningOffset_ = 0;
    // What is wrong with the graphic being read (KVGraphicDamage bits).
    uint16_t graphicErrors_ = 0;
    // The extended-font record last kept as a raw record, while the records
    // after it may still be its run's (null otherwise).
    KVRTObject lastExtendedFont_;
    // An OLE element read whole: the offset in the current value after its
    // records, which are then fed past it (0: none).
    uint32_t oleEnd_ = 0;
    // See GetSharedReferences.
    std::vector<KVRTObject> references_;
    // A reader of ReadClosedHotspotAgain: it reads closed hotspots as they
    // are and asks the session's handler nothing (its failures keep the
    // hotspot as the load read it).
    bool rereading_ = false;
    // The scratch output in which objects read whole are written back to
    // be compared with their records: one block for the whole load.
    KVRTOutputStream *Scratch() const;
    mutable std::unique_ptr<KVRTOutputStream> scratch_;
};

// Reads the records of one value (type word first) into the tree of a
// rich-text body, as loading does, and closes what is left open. Used for
// scratch rich texts that no note holds.
KVSTATUS KVParseRecords(KVRichTextBody *body, const KVRTValueRef &value);

// Converts one structure of the type at offset of the item's record stream
// (type words not counted) into record: the rich-text item's ReadODS. Fewer
// bytes there than the structure needs: the read's KVWARN_END_OF_DATA and
// nothing converted; a type without a stored size: KVERR_INVALID_PARAMETER.
KVSTATUS KVReadStreamODS(KVRichTextBody *body, uint32_t offset, uint16_t type, void *record);

// Calls the handler of the session that owns the item (when there is one)
// and answers its result, else the status.
KVSTATUS KVCallRTParserErrorHandler(KVRichTextBody *body, uint32_t offset, uint16_t signature,
                                    uint32_t length, KVSTATUS status);

class KVRTOutputStream {
public:
    // total: the size of the records to be written (sizes the segments);
    // kTotalUnknown opens every segment at the full size, the last one
    // shrunk by Finish. keepMarks: a scratch write that leaves dirty marks
    // alone.
    static constexpr uint32_t kTotalUnknown = 0xFFFFFFFFu;
    KVRTOutputStream(uint32_t total, int keepMarks);
    ~KVRTOutputStream();
    KVRTOutputStream(const KVRTOutputStream &) = delete;
    KVRTOutputStream &operator=(const KVRTOutputStream &) = delete;

    int KeepsMarks() const { return keepMarks_; }
    // The size of the records the stream was made (or restarted) for: the
    // whole tree's when an item is saved; kTotalUnknown when not given.
    uint32_t GetSize() const { return total_; }
    // Takes each segment the stream leaves for a new one, shrunk to its
    // bytes: answering KVNOERROR it takes the block over (the stream then
    // no longer holds it); a failure leaves the block to the stream and
    // ends the write with that status. Segments a sink took are no longer
    // counted among the stream's segments.
    typedef std::function<KVSTATUS(DHANDLE segment, uint32_t used)> Sink;
    void SetSink(Sink sink) { sink_ = std::move(sink); }
    // Hands every segment still held to the sink, first to last (after
    // Finish); stops at the sink's first failure, the segments from that
    // one on still the stream's.
    KVSTATUS HandOverAll();
    // Appends one record (size bytes, odd sizes padded with a 0 byte),
    // opening a new segment when it does not fit. A record that cannot fit
    // in any segment: KVERR_OBJECT_CORRUPTED.
    KVSTATUS WriteRecord(const uint8_t *bytes, uint32_t size);
    // As WriteRecord, for a record the caller fills: fill gets the size
    // bytes of room in the segment (the pad byte is the stream's) and
    // answers its status; on a failure the room is not taken.
    KVSTATUS WriteRecordFrom(uint32_t size, const std::function<KVSTATUS(uint8_t *room)> &fill);
    // Opens a new segment when the next size bytes of records do not fit in
    // the current one but fit in an empty one: a run's records (its
    // extended-font record, text, colour and their brackets) then stay in
    // one item value, where the reader finds them together.
    KVSTATUS KeepTogether(uint32_t size);
    // Writes a whole tree.
    KVSTATUS UpdateCDRECORDS(KVRTObjectBody *top);
    // Starts again for records of total bytes, as a new stream would, and
    // keeps the first segment's block for them: a scratch stream written
    // many times allocates once.
    KVSTATUS Restart(uint32_t total);
    // Shrinks every segment to its bytes in use. Segments are platform
    // memory blocks (offset 0); an empty stream yields one segment holding
    // the type word alone.
    KVSTATUS Finish();
    uint32_t GetSegmentCount() const { return static_cast<uint32_t>(segments_.size()); }
    DHANDLE GetSegment(uint32_t index) const { return segments_[index].handle; }
    uint32_t GetSegmentUsed(uint32_t index) const { return segments_[index].used; }
    // Hands the segments over (they are no longer freed by this object).
    void Release() {
        UnlockSegment();
        segments_.clear();
    }

private:
    struct Segment {
        DHANDLE handle;
        uint32_t size;
        uint32_t used;
    };
    KVSTATUS OpenSegment();
    // The last segment stays locked while records go into it (one lock per
    // segment, not per record); it is unlocked before it is resized, handed
    // over or left, and when a write of a tree ends.
    void UnlockSegment();
    // The size a segment opened now takes: the records still to come and
    // the type word, at most a full segment.
    uint32_t NextSegmentSize() const;
    // The full segment the stream leaves, handed to the sink (when there
    // is one).
    KVSTATUS HandOver();
    uint32_t total_;
    uint32_t placed_ = 0; // record bytes written so far
    int keepMarks_;
    std::vector<Segment> segments_;
    uint8_t *locked_ = nullptr; // the last segment's bytes while it is locked
    Sink sink_;
};

#endif
