// The root of the rich-text object model: KVRTObject, the handle of any
// object of a rich-text tree, and KVRTObjectBody, the counted body that holds
// one record (signature, length, packed structure) and the object's place in
// its tree.
//
// Record storage: a body made by the reader refers to its record inside a
// loaded item value (a shared, read-only snapshot of that value, so the body
// stays valid whatever later happens to the note's items); the first write
// gives the body a private copy. The data segments of a large picture keep
// their records in a record file (a temporary file) instead, read back when
// somebody reads them. Every stored size is even: a record of odd length
// keeps its pad byte.
//
// Ownership: a container holds a counted reference on each child; a child
// knows its parent by a plain pointer that the parent clears when it lets
// go. Handles share bodies. Thread rule: a tree belongs to one thread.
#ifndef KVRTOBJ_H
#define KVRTOBJ_H
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrttype.h"

class KVRTObject;
class KVRTObjectBody;
class KVRTBaseContainerBody;
class KVRTOutputStream;
class KVRichText;
class KVString;
class KVCompositeDataArrayBody;
class KVCompositeDataArray;
class KVRTContainer;
class KVRTCursor;
class KVStylizedTextBody;
class KVMemoryBlock;
struct KVRTSelection;
struct BLOCKID;
class KVNoteBody;

// Depth of a copy: the object alone (no parent, siblings or children), its
// records only (the target keeps its links and children), or the object
// with all its descendants.
typedef uint32_t KVRTCOPYOPTIONS;
constexpr KVRTCOPYOPTIONS KVRTCOPY_OBJECT = 0;
constexpr KVRTCOPYOPTIONS KVRTCOPY_RECORDS = 1;
constexpr KVRTCOPYOPTIONS KVRTCOPY_DEEP = 2;

// Length units: inches, centimetres, twips (1440 to the inch), the
// locale's default. The conversions below take every value other than
// inches and twips as centimetres.
typedef uint32_t KVUNITS;
constexpr KVUNITS KVUNITS_INCHES = 0;
constexpr KVUNITS KVUNITS_CENTIMETERS = 1;
constexpr KVUNITS KVUNITS_TWIPS = 2;
constexpr KVUNITS KVUNITS_DEFAULT = 3;
double kvconvert_to_units(double twips, KVUNITS units);
double kvconvert_to_twips(double value, KVUNITS units);

// A loaded item value: its bytes, shared by every body built over a record
// in it.
typedef std::shared_ptr<const std::vector<uint8_t>> KVRTValueRef;

// Rich text of at least this many stored bytes, and a picture imported of at
// least this many bytes, keep the records of their data segments (image,
// bitmap and metafile segments of this many bytes or more: the second
// constant) in a record file rather than in memory.
constexpr uint32_t KVRT_RECORD_FILE_FROM = 1u << 20;
constexpr uint32_t KVRT_RECORD_FILE_LEAST = 1024;

// Record bytes kept out of memory: an unnamed temporary file (in $TMPDIR,
// else /tmp, readable by its owner only) that records are appended to and
// read back from. Shared by every body whose record lies in it; when the
// last one lets go the file is kept open for the process's next Create (a
// few such spares, each cut down to 128 MB; a file whose write failed is
// closed), which writes over the old bytes and never reads them. Calls may
// come from any thread. Appends are gathered and written a chunk at a time, and reads
// are served from a chunk read ahead, so a picture's segments cost a
// system call per chunk, not per segment.
class KVRTRecordFile {
public:
    // A new, empty file; null when none can be made.
    static std::shared_ptr<KVRTRecordFile> Create();
    ~KVRTRecordFile();
    KVRTRecordFile(const KVRTRecordFile &) = delete;
    KVRTRecordFile &operator=(const KVRTRecordFile &) = delete;
    // Appends the bytes and sets *offset to where they lie; false when the
    // file takes no more (a write failed: nothing then refers to them).
    bool Append(const uint8_t *bytes, uint32_t length, uint64_t *offset);
    // Reads length bytes at offset; false on a failed or short read.
    bool ReadAt(uint64_t offset, uint32_t length, void *buffer);
    // How many files let go are kept for the next Create.
    static size_t SpareCount();

private:
    KVRTRecordFile(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}
    // Writes the gathered appends; false (they stay gathered) on failure.
    bool WritePendingLocked();
    // Copies bytes on the disk through the read-ahead chunk.
    bool ReadWrittenLocked(uint64_t offset, uint32_t length, uint8_t *buffer);
    const int fd_;
    std::string folder_;           // where it was made
    std::mutex mutex_;             // guards everything below
    uint64_t written_ = 0;         // bytes on the disk
    std::vector<uint8_t> pending_; // appended after them, not yet written
    bool failed_ = false;          // a write failed: what is pending stays, nothing more is taken
    std::vector<uint8_t> ahead_;   // bytes read ahead, from aheadAt_
    uint64_t aheadAt_ = 0;
};

// While a rich-text item is read value by value: collects the bodies built
// over the data segments of the value being read, and moves their records
// into a record file once the value is read, so that the value's bytes go
// with the reading. Made on the reading's thread for one reading; a reading
// inside it (another item) has its own.
class KVRTRecordSpill {
public:
    // Off: collects nothing (an item below KVRT_RECORD_FILE_FROM).
    explicit KVRTRecordSpill(bool on);
    ~KVRTRecordSpill();
    KVRTRecordSpill(const KVRTRecordSpill &) = delete;
    KVRTRecordSpill &operator=(const KVRTRecordSpill &) = delete;
    // Moves the record of each body collected that still lies in value into
    // the file, and starts collecting afresh. A file that cannot be made or
    // written leaves the records where they are, and the reading collects
    // no more.
    void Flush(const std::vector<uint8_t> *value);
    // Called by a body placed over a record in place (collected when it is
    // a data segment of the size) and by a body going away.
    static void Consider(KVRTObjectBody *body);
    static void Forget(const KVRTObjectBody *body);

private:
    bool on_;
    KVRTRecordSpill *outer_;
    std::vector<KVRTObjectBody *> bodies_;
    std::shared_ptr<KVRTRecordFile> file_;
};

// Index values: every object of a tree has one, and every object that holds
// children an end index value too, on one number line per tree; a child's
// range lies inside its parent's and siblings follow one another.
constexpr uint32_t KVRT_MIN_INDEX_VALUE = 1;
constexpr uint32_t KVRT_MAX_INDEX_VALUE = 4000000000u;
// Index value of an object not placed in a tree.
constexpr uint32_t KVRTINDEX_UNPLACED = 4000000001u;

// Most levels below the root of a tree (the root's children are on level
// 1). The walks over a tree (writing, copying, searching, text) go down one
// call per level, so a tree may not grow deeper than this: inserting an
// object that would end up deeper is refused, and so is reading stored rich
// text that nests deeper. Real rich text nests a few dozen levels at most;
// a thousand levels take well under a megabyte of stack in every walk.
constexpr uint32_t KVRT_MAX_NESTING = 1000;

// The handle of any rich-text object: a body and a position word. The
// position word is 0 except where the handle stands for a character of a
// text run (the position objects of character handles and cursors): bits
// 0-30 the 1-based character offset in the run, bit 31 the after flag.
class KVRTObject : public KVSmartPtr {
public:
    KVRTObject() = default;
    explicit KVRTObject(KVRTObjectBody *body);
    // A position in a text run: the run and a 1-based character offset,
    // after flag clear. A run with offset 0 fails the assertion. The handle
    // is a plain position word; KVRTChar is the character handle the run
    // keeps up to date when its text changes.
    KVRTObject(KVStylizedTextBody *run, uint32_t offset);
    // Shares the other's body and position word; before the library is
    // started throws KVERR_SESSION_NOT_INITIALIZED.
    KVRTObject(const KVRTObject &other) : KVSmartPtr(StartedOrThrow(other)), position_(other.position_) {}
    ~KVRTObject() = default;
    KVRTObject &operator=(const KVRTObject &other);
    KVRTObject &operator=(KVRTObjectBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_RTObject; }
    // Refuse (throw KVERR_INVALID_CONVERSION) an object the handle's class
    // does not accept; the root class accepts everything.
    virtual void ValidateRTType(const KVRTObject &) const {}
    virtual void ValidateRTType(const KVRTObjectBody *) const {}

    KVRTObjectBody *GetRTObjectBody() const;
    // Null for an empty handle; a body that is not a base container throws
    // KVERR_INVALID_CONVERSION.
    KVRTBaseContainerBody *GetRTBaseContainerBody() const;

    uint32_t GetRawOffset() const { return position_ & 0x7FFFFFFFu; }
    int HasOffset() const { return GetRawOffset() != 0; }
    // The raw offset plus the after flag for a character handle, else 0.
    uint32_t GetNormalizedOffset() const {
        return HasOffset() ? GetRawOffset() + (IsAfterElement() ? 1 : 0) : 0;
    }
    // Replaces the offset bits by the low 31 bits of offset; the after flag stays.
    void SetOffset(uint32_t offset) { position_ = (position_ & 0x80000000u) | (offset & 0x7FFFFFFFu); }
    int IsAfterElement() const { return (position_ & 0x80000000u) != 0; }
    void SetAfterElement(int after) {
        position_ = after ? (position_ | 0x80000000u) : (position_ & 0x7FFFFFFFu);
    }
    // Makes the handle a position on the character at the 1-based offset of
    // the run (a plain position, as the constructor makes; KVRTChar is the
    // handle the run keeps up to date), or, for a null run, a null handle.
    // A run with offset 0 throws KVERR_OBJECT_CORRUPTED. The after flag
    // stays; no type test is made.
    virtual void SetRTChar(KVStylizedTextBody *run, uint32_t offset);

    // The body's type (a character handle: KVRTTYPE_CHAR); a null handle
    // throws KVERR_OBJECT_NOT_INITIALIZED.
    KVRTTYPE GetType() const;
    int IsType(KVRTTYPE type) const;
    // FALSE for a null handle or an invalid body; a character handle also
    // needs a text run.
    int IsValid() const;
    int operator==(const KVRTObject &other) const {
        return GetBody() == other.GetBody() && GetNormalizedOffset() == other.GetNormalizedOffset();
    }
    int operator!=(const KVRTObject &other) const { return !(*this == other); }

    // Null out pointer: KVERR_INVALID_PARAMETER; empty handle:
    // KVERR_OBJECT_NOT_INITIALIZED; none: KVWARN_NOT_FOUND.
    KVSTATUS GetParentContainer(KVRTObject *result) const;
    KVSTATUS GetPreviousSibling(KVRTObject *result) const;
    KVSTATUS GetNextSibling(KVRTObject *result) const;
    // Null handle: KVERR_OBJECT_NOT_INITIALIZED; the body's answer otherwise.
    KVSTATUS FindContainer(KVRTTYPE type, KVRTObject *result) const;
    // The nearest enclosing container of the type as a container handle.
    KVSTATUS GetParentContainer(KVRTTYPE type, KVRTContainer *result) const;
    // The object's records as raw records (KVGetCDRecords).
    KVSTATUS GetCDRecords(KVCompositeDataArray *records) const;
    KVSTATUS GetTopParentContainer(KVRTObject *result, int baseContainersToo) const;
    KVSTATUS GetClosestCommonAncestor(const KVRTObject &other, KVRTObject *result) const;
    KVSTATUS InsertNextSibling(KVRTObject *object);
    KVSTATUS InsertPreviousSibling(KVRTObject *object);
    KVSTATUS GetText(KVString *text) const;
    // The text between the cursors; a character handle:
    // KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    int IsDirty() const;
    // Makes this handle refer to a copy of the source: a handle with a body
    // lets that body copy itself (its own checks apply); an empty handle
    // first gets a new body of the class that serves the source's type.
    // The handle's class refuses a source of another type (its thrown
    // status returned); a null source empties the handle; an abstract type
    // with no body class: KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS CopyRTObject(const KVRTObject &source, KVRTCOPYOPTIONS options);
    // Document order (the body's test); a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    int IsLeftOf(const KVRTObject &other) const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    uint32_t GetSize() const;
    void SetDirty(int dirty);
    KVSTATUS RemoveThis();
    // The same; with keepChildren 0 a container's children go first, else
    // they stay in it. KVERR_ILLEGAL_OPERATION for a character handle,
    // KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVSTATUS RemoveThis(int keepChildren);
    // Replaces this handle's object by a deep copy of the source
    // (CopyRTObject with the deep option); refuses
    // KVERR_RTOBJECT_ALREADY_IN_CONTAINER when this object sits in a
    // container.
    KVSTATUS Copy(const KVRTObject &source);
    // Writes the object's records to the stream, which keeps the running
    // position and the segments: in raw-record mode its raw records, else
    // what its class writes. A null handle: KVERR_OBJECT_NOT_INITIALIZED; a
    // character: KVERR_ILLEGAL_OPERATION, nothing written.
    virtual KVSTATUS Update(KVRTOutputStream &out);

private:
    // The other handle, once the library is started (else throws
    // KVERR_SESSION_NOT_INITIALIZED).
    static const KVRTObject &StartedOrThrow(const KVRTObject &other);
    uint32_t position_ = 0;
};

// The kind test every handle class makes of an object it is made from or
// assigned (its ValidateRTType): throws KVERR_INVALID_CONVERSION unless the
// body is null, or of the type (or one below it) and, where a body class is
// named, of that class, so that no member reads a body of another kind as
// its own.
void KVRTRefuseOtherKind(const KVRTObjectBody *body, KVRTTYPE type, KVCLASSID bodyClass = KVCLASSID_NONE);

// ==== Library internal (not for programs) ====
// The body behind KVRTObject. It stays in this header only because the
// bodies of every rich-text family derive from it; programs never name it.

// Library internal: programs reach bodies through KVRTObject and its
// derived handles.
class KVRTObjectBody : public KVBody {
public:
    // A body for a new record of the signature, no bytes yet; type 1. Both
    // constructors throw KVERR_SESSION_NOT_INITIALIZED before the library
    // is started.
    explicit KVRTObjectBody(uint16_t signature);
    // A body over length bytes at offset of a loaded value (the reader's
    // form); the stored size is the length rounded up to even, at most the
    // bytes left in the value.
    KVRTObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVRTObjectBody() override;
    KVRTObjectBody(const KVRTObjectBody &) = delete;
    KVRTObjectBody &operator=(const KVRTObjectBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTObjectBody; }

    // --- Type ---
    KVRTTYPE GetType() const { return type_; }
    // 0 to 106; anything else throws KVERR_PARAMETER_OUT_OF_RANGE.
    void SetRTType(KVRTTYPE type) {
        if (type > KVRTTYPE_LAST)
            throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
        type_ = type;
    }
    int IsType(KVRTTYPE type) const { return ISRTTYPE(type_, type); }
    // TRUE when the body is a KVRTBaseContainerBody (the classes that can
    // hold children): decided by class, never by the type number alone.
    virtual int IsBaseContainer() const { return 0; }
    // FALSE for a container whose children are its own display records (an
    // attachment's icon, text and end record): searches of the containers
    // around it find it but never look inside it.
    virtual int IsSearchedInside() const { return IsBaseContainer(); }

    // --- State ---
    int IsClosed() const { return closed_; }
    void SetClosedFlag(int closed) { closed_ = closed != 0; }
    int IsValid() const { return !closed_; }
    // Open and held by at most one handle (or container): children know
    // their parent by a plain pointer, so they hold no count on it. Bodies
    // whose own parts hold counts on them say so.
    virtual int IsIsland() const { return !closed_ && GetRefCount() <= 1; }
    // Drops the record and the links; KVWARN_NOT_OPEN when already closed.
    KVSTATUS Close() override;
    int IsDirty() const { return dirty_; }
    // Marks the body and every container above it modified, or clears the
    // body's own mark (a container clears its children's marks too).
    // Answers KVNOERROR.
    virtual KVSTATUS SetDirty(int dirty);

    // --- Record ---
    // The signature from the record's header (whole word for the long and
    // word forms, low byte for the byte form); 0 without bytes. A closed body
    // throws KVERR_OBJECT_CLOSED.
    uint16_t GetCDSignature() const;
    // The signature and, when length is given, the header's length (0 and 0
    // without bytes). A closed body throws KVERR_OBJECT_CLOSED.
    uint16_t GetCDSignatureAndLength(uint32_t *length) const;
    // The header as KVReadCDHeader reads it from the bytes held (signature
    // and length field); FALSE, nothing set, when none fits them. A record
    // kept in a record file is not read for it. A closed body throws
    // KVERR_OBJECT_CLOSED.
    bool ReadCDHeader(uint16_t *signature, uint32_t *length) const;
    // For a begin (0xDD) or end (0xDE) record: the signature of the records
    // it brackets. A record too short for one throws KVERR_INVALID_RICHTEXT.
    uint16_t GetBeginEndCDSignature() const;
    // TRUE when the header's length, raised to even, lies within the bytes
    // held (an empty body is valid).
    virtual int IsSizeValid() const;
    // The record's stored size: the header's length rounded up to even, at
    // most the bytes held. A closed body throws KVERR_OBJECT_CLOSED.
    uint32_t GetRecordSize() const;
    // Everything the object writes: its record, and for containers what they
    // hold; in raw-record mode the total of its raw records. A closed body
    // throws KVERR_OBJECT_CLOSED.
    virtual uint32_t GetSize() const;

    // --- Raw-record mode ---
    // The object as an array of raw records (made by KVGetCDRecords): while
    // the mode is on the object is sized and written as those records.
    int GetUseCDRecords() const { return useRawRecords_; }
    KVSTATUS SetUseCDRecords(int on) {
        useRawRecords_ = on != 0 && rawRecords_ != nullptr;
        return KVNOERROR;
    }
    KVCompositeDataArrayBody *GetRawRecords() const { return rawRecords_; }
    // Holds the array body (counted) as the object's raw records; the body's
    // owner becomes this object. Null lets go and leaves the mode.
    void SetRawRecords(KVCompositeDataArrayBody *records);
    // Bytes held (the stored size of the record as read or written).
    uint32_t GetHeldSize() const { return private_ ? static_cast<uint32_t>(copy_.size()) : held_; }
    // Read-only address of the bytes held (null when none).
    const uint8_t *GetBytes() const;
    // Copies length bytes at offset into buffer. Closed: KVERR_OBJECT_CLOSED;
    // null buffer or zero length: KVERR_INVALID_PARAMETER; past the bytes
    // held: KVERR_INVALID_RICHTEXT. Through KVReturnError.
    KVSTATUS Read(uint32_t length, void *buffer, uint32_t offset) const;
    // Converts count stored structures of the type at offset; the same
    // checks, measured with ODSLength.
    KVSTATUS ReadODS(uint16_t type, void *buffer, uint32_t offset, uint32_t count) const;
    // Copies length bytes to offset, making the storage a private copy of at
    // least max(held, offset + length, minimum) bytes rounded up to even;
    // new bytes are zero (a length of 0 still makes that copy, and marks the
    // object modified). Closed: KVERR_OBJECT_CLOSED; null buffer or an
    // offset beyond the bytes held: KVERR_INVALID_PARAMETER.
    KVSTATUS Write(uint32_t length, const void *buffer, uint32_t offset, uint32_t minimum);
    // Stores count structures of the type at offset (any offset; the gap is
    // zero-filled).
    KVSTATUS WriteODS(uint16_t type, const void *buffer, uint32_t offset, uint32_t minimum, uint32_t count);
    // Moves count bytes at offset by distance (negative: to the left) in a
    // private copy grown, when needed, to offset + count + distance rounded
    // up to even. Closed: KVERR_OBJECT_CLOSED; distance 0:
    // KVERR_PARAMETER_OUT_OF_RANGE; bytes moved from outside the record or
    // to before its start: KVERR_INVALID_PARAMETER. Vacated bytes keep
    // their old contents.
    KVSTATUS ShiftToRight(uint32_t count, int32_t distance, uint32_t offset);

    // Points the record storage at length bytes at offset of a loaded value
    // (the reader's form), dropping what was held.
    void SetRecordInPlace(const KVRTValueRef &value, uint32_t offset, uint32_t length);

    // --- The record kept in a record file ---
    // Moves the record as read (not a private copy, not locked) into the
    // file, with its bytes read back when somebody asks for them: Read,
    // ReadODS and writing the object to a stream read them from the file,
    // the header's signature, length and size are kept, and GetBytes, Lock,
    // writes and GetBlockID take the bytes back into memory for good
    // (KVERR_FILE_READ thrown when the file fails them). FALSE, nothing
    // changed, for a record that cannot move or bytes the file refuses.
    bool MoveRecordTo(const std::shared_ptr<KVRTRecordFile> &file);
    int IsRecordInFile() const { return inFile_ != nullptr; }

    // --- Bytes kept as read ---
    // TRUE while the object is unchanged since it was read: its record
    // storage still holds the bytes it was read from, and a class that
    // otherwise writes its records from its fields writes those bytes as
    // they are, so that loading and saving never alters an item. Marking
    // the object modified (every change does) drops them for good; a copy
    // keeps them.
    int KeepsReadBytes() const { return keepsRead_; }
    // Called by the classes that write their records from their fields,
    // once an object is built over a record read in place.
    void KeepReadBytes() { keepsRead_ = !private_ && held_ != 0; }
    void DropReadBytes() { keepsRead_ = false; }

    // --- The record where it lies ---
    // TRUE while the body holds a private copy of its record (after a write).
    int UseValueBlock() const { return private_; }
    // Writes the private copy back over the record where it was read (the
    // loaded value) and drops the copy. A closed body, or one without a
    // private copy, fails an assertion. A copy larger than the room the
    // record was read in, or a record never read in place, would overwrite
    // what follows it: KVERR_INVALID_PARAMETER, nothing changes.
    KVSTATUS UpdateCDRecord();
    // The address of offset in the record, read-only, until Unlock. A closed
    // body throws KVERR_OBJECT_CLOSED; an offset past the bytes held
    // KVERR_INVALID_PARAMETER; locking twice fails an assertion. Null for a
    // body without bytes.
    const void *Lock(uint32_t offset) const;
    void Unlock() const { locked_ = false; }
    int IsLocked() const { return locked_; }
    // The record's platform address: the current record is copied into a
    // platform block the body owns (freed with the body), whose BLOCKID is
    // answered; a body without bytes answers the null BLOCKID. A null
    // argument fails an assertion; a closed body gives KVERR_OBJECT_CLOSED.
    KVSTATUS GetBlockID(BLOCKID *blockid) const;

    // --- Selection ---
    // The selection made of one object: First, Last and CommonAncestor
    // become the object, Following stays; answers 1. Container bodies
    // override it.
    virtual int IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const;

    // --- Tree ---
    KVRTBaseContainerBody *GetParentBody() const { return parent_; }
    void SetParentBody(KVRTBaseContainerBody *parent) { parent_ = parent; }
    // Sets the parent link alone (the parent's children are not touched):
    // a null object clears it. An object that cannot hold children throws
    // KVERR_INVALID_CONVERSION and the link stays.
    void SetParent(const KVRTObject &parent);
    // A cursor on the object. A plain record has no place a cursor can
    // stand: KVWARN_NOT_FOUND, the cursor left alone. Elements and
    // containers override it.
    virtual KVSTATUS GetCursor(KVRTCursor *cursor) const;
    // Levels above the object (0 for a root); kept by the containers as
    // objects enter and leave them.
    uint32_t GetNestingLevel() const { return level_; }
    void SetNestingLevel(uint32_t level) { level_ = level; }
    uint32_t GetIndexValue() const { return index_; }
    void SetIndexValue(uint32_t index) { index_ = index; }
    virtual uint32_t GetEndIndexValue() const { return index_; }
    // Number of index values the object needs (1; containers more).
    virtual uint32_t GetIndexIntervalCount() const { return 1; }
    // Where the object stood among its parent's children when last placed
    // or found there: a hint the parent checks before use, so that finding
    // a child costs the changes made before it since, not its position.
    uint32_t GetChildPosition() const { return childPosition_; }
    void SetChildPosition(uint32_t position) const { childPosition_ = position; }
    // Document order: TRUE when this object ends before the other begins
    // (or the other is null). The tree's index values are brought up to
    // date first; an object never placed (a free object) fails an assertion
    // (KVERR_ASSERT_FAILED, thrown), placed objects of different trees give
    // KVERR_INVALID_PARAMETER (thrown). Objects in one row of free-standing
    // siblings compare by the row. A closed body throws KVERR_OBJECT_CLOSED.
    int IsLeftOf(const KVRTObject &other) const;
    // Places a free object just after or before this one: in its container,
    // or, for an object in none, in the row of free-standing siblings it
    // heads or belongs to (a free run split in two). An object that has a
    // container or siblings already: KVERR_RTOBJECT_ALREADY_IN_CONTAINER.
    KVSTATUS InsertNextSibling(KVRTObject *object);
    KVSTATUS InsertPreviousSibling(KVRTObject *object);
    // Removes the object from its container and closes it.
    virtual KVSTATUS DeleteThis();
    // Keeps paragraph records apart with empty text runs: with before, a
    // paragraph reference or definition right after a reference gets a run
    // before it; with after, a reference with nothing, a reference or a
    // definition after it gets a run after it, and the cursor (when given)
    // goes to that run's end.
    virtual KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor);
    // The parent container, previous and next sibling; KVWARN_NOT_FOUND and
    // a null result when there is none.
    KVSTATUS GetParentContainer(KVRTObject *result) const;
    KVSTATUS GetPreviousSibling(KVRTObject *result) const;
    KVSTATUS GetNextSibling(KVRTObject *result) const;
    // The root of the tree (this body when it has no parent).
    const KVRTObjectBody *GetRoot() const;
    // Removes the object from its container, which is marked modified; an
    // object in none is left as it is (0), a closed one answers
    // KVWARN_NOT_FOUND.
    KVSTATUS RemoveThis();
    // The same; with keepChildren 0 a container's children go first.
    KVSTATUS RemoveThis(int keepChildren);
    // The rich-text item the tree belongs to; KVWARN_NOT_FOUND when none.
    virtual KVSTATUS GetRichTextItem(KVRichText *item) const;
    // The root of the tree when it is a container (or, with
    // baseContainersToo, any base container); else a null result and
    // KVWARN_NOT_FOUND.
    KVSTATUS GetTopParentContainer(KVRTObject *result, int baseContainersToo) const;
    // The nearest enclosing container of the type (this body's ancestors,
    // parent first); a null result and KVWARN_NOT_FOUND when none.
    virtual KVSTATUS FindContainer(KVRTTYPE type, KVRTObject *result) const;
    // TRUE when the two objects lie in one tree (one is the other, or their
    // paths to the root meet). A closed body throws KVERR_OBJECT_CLOSED; a
    // null other is FALSE.
    int HasCommonAncestor(const KVRTObject &other) const;
    // The innermost container above this object that is the other or holds
    // it (never this object itself, unless the other is this object);
    // KVWARN_NOT_FOUND with a null result for objects of different trees.
    KVSTATUS GetClosestCommonAncestor(const KVRTObject &other, KVRTObject *result) const;
    // The text the object contributes: a line break for a new-paragraph
    // record (0x81), else nothing. Null text: KVERR_INVALID_PARAMETER.
    virtual KVSTATUS GetText(KVString *text) const;
    // The text the object contributes between two cursors: a line break
    // for a new-paragraph record that lies in the range, else nothing.
    // Cursors in the wrong order: KVERR_INVALID_PARAMETER; a cursor with no
    // object on its side: KVERR_OBJECT_CORRUPTED.
    virtual KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const;

    // --- Output ---
    // Writes the object's records to the stream and, unless the stream
    // keeps marks (a scratch write), clears the dirty mark.
    virtual KVSTATUS Update(KVRTOutputStream &out);

    // A deep copy: the records and, for containers, all descendants; the
    // copy belongs to no tree. Throws on failure.
    virtual KVRTObjectBody *Clone() const;
    // Replaces this body's record by a copy of the source's (a null source
    // or this body: KVERR_INVALID_PARAMETER; closed source:
    // KVERR_OBJECT_CLOSED; a source not of this body's type:
    // KVERR_ILLEGAL_OPERATION). Options other than records-only also
    // detach the body from its tree and reopen it. A base container takes
    // the source's begin and end records too, keeps its children for the
    // records-only copy, drops them for the object copy, and takes deep
    // copies of the source's children for the deep copy.
    virtual KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options);

    // --- Re-basing on another note (kvrtbdy2.cpp) ---
    // Rich text moved from the item from into the item to (either may be
    // null or outside any note): a link record leaves from's links table
    // (it then carries its whole note link) and, when to is an item of a
    // note, takes a new entry of that note's links table. Plain records
    // answer 0; containers pass the call to each child in order and stop at
    // the first failure.
    virtual KVSTATUS ConvertLinks(const KVRichText &from, const KVRichText &to);
    // Copies the note items the object embeds (attachments) from the source
    // note into the note of to. Plain records answer 0.
    virtual KVSTATUS CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to);
    // Enters the faces the object's fonts use in the font table of to's
    // note and re-points the fonts at them. Plain records answer 0.
    virtual KVSTATUS ResetFonts(const KVRichText &to);

protected:
    // The objects after the start cursor and before the end cursor, for the
    // text between them: a missing one is KVERR_OBJECT_CORRUPTED; other
    // failures are the cursors' own.
    static KVSTATUS RangeObjects(const KVRTCursor &start, const KVRTCursor &end, KVRTObject *first,
                                 KVRTObject *last);
    // Writes the record bytes alone.
    KVSTATUS WriteOwnRecord(KVRTOutputStream &out) const;
    // Writes the raw records, in array order.
    KVSTATUS WriteRawRecords(KVRTOutputStream &out) const;
    // Copies record storage and type into other.
    void CopyRecordInto(KVRTObjectBody *other) const;
    // Makes the storage a private copy of at least size bytes (even).
    void MakePrivate(uint32_t size);
    // Takes copies of the source's raw records (none when it has none); the
    // raw-record mode stays this body's.
    KVSTATUS CopyRawRecordsOf(const KVRTObjectBody *source);

private:
    friend class KVRTRecordSpill;
    // A record kept in a record file: where, and what its header says.
    struct InFile {
        std::shared_ptr<KVRTRecordFile> file;
        uint64_t offset;
        uint16_t signature; // GetCDSignature
        bool hasHeader;     // ReadCDHeader
        uint16_t headerSignature;
        uint32_t headerLength;
    };
    // Reads a record kept in a file back into a value of its own and drops
    // the file form; the bytes' address. Throws KVERR_FILE_READ.
    const uint8_t *TakeBackFromFile() const;

    mutable KVRTValueRef value_;             // loaded value holding the record, until the first write
    mutable uint32_t offset_ = 0;            // record's offset in value_
    mutable std::unique_ptr<InFile> inFile_; // the record in a record file instead
    uint32_t held_ = 0;                      // bytes of value_ that belong to the record
    std::vector<uint8_t> copy_;              // private copy after the first write
    bool private_ = false;
    bool keepsRead_ = false; // see KeepsReadBytes
    bool closed_ = false;
    bool dirty_ = false;
    KVRTTYPE type_ = KVRTTYPE_OBJECT;
    uint32_t index_ = KVRTINDEX_UNPLACED;
    KVRTBaseContainerBody *parent_ = nullptr;
    uint32_t level_ = 0;
    mutable uint32_t childPosition_ = 0;
    KVCompositeDataArrayBody *rawRecords_ = nullptr; // counted; its owner is this body
    bool useRawRecords_ = false;
    mutable bool locked_ = false;
    mutable std::unique_ptr<KVMemoryBlock> platform_; // GetBlockID's copy of the record

    // Siblings of an object that stands in no container. The next sibling is
    // held (a row is kept alive by its first object); the previous one is a
    // back link that a dying or leaving object clears.
    struct FreeSiblings {
        KVRTObjectBody *next = nullptr; // counted, null when last
        KVRTObjectBody *previous = nullptr;
    };
    std::unique_ptr<FreeSiblings> free_;

public:
    // TRUE when the object stands in a row of free-standing siblings.
    bool HasFreeSiblings() const { return free_ != nullptr; }
    // Takes the object out of its row of free-standing siblings (if any),
    // joining its neighbours.
    void LeaveFreeSiblings();
    // Document order of two objects of one row of free-standing siblings (or
    // inside them): -1 when a lies before b, 1 when after, 0 when they share
    // no row.
    static int CompareFreeRoots(const KVRTObjectBody *a, const KVRTObjectBody *b);
    // Links a free object into this free object's row, after or before it.
    KVSTATUS LinkFreeSibling(KVRTObjectBody *body, bool after);
};

// ---- Inline members of the handles above that need the bodies ----

inline KVRTObject::KVRTObject(KVRTObjectBody *body) : KVSmartPtr(body) {}

inline KVRTObjectBody *KVRTObject::GetRTObjectBody() const {
    return static_cast<KVRTObjectBody *>(GetBody());
}

#endif
