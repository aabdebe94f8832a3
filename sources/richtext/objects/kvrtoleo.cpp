// OLE object elements: the begin record and its data strings, the end
// record, the element's members, reading, writing, copying, deleting, the
// containers' OLE creation and the default picture of new elements.
#include "kvapi/richtext/objects/kvrtoleo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvpicrec.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// These two type numbers are what the bodies pass to SetRTType and what the type tests of the
// handles and of CopyRTObject compare with; a body that skipped SetRTType would be refused by
// them.
constexpr KVRTTYPE kOLEType = 57;
constexpr KVRTTYPE kOLEEndType = 87;
// The largest value a 16-bit length field can hold. WriteDataStrings tests each string and the
// whole record against it before narrowing them to WORD, so no length loses its upper bits.
constexpr uint32_t kMaxWord = 0xFFFF;

// The stored length of the fixed part, asked of the ODS layer rather than taken with sizeof,
// because the structure in memory may be padded differently. It is also the offset at which the
// first data string starts.
uint32_t FixedSize() {
    return ODSLength(ODS_CDOLEBEGIN);
}

// Copies by byte count, not up to a terminator, so zero bytes inside the text survive. A null
// handle gives an empty string.
std::string Bytes(const KVString &text) {
    return text.IsNull() ? std::string() : std::string(text.GetTextPtr(), text.GetByteCount());
}

// The count passed is in bytes, although the pointer is cast to const int *, which selects the
// KVString constructor. Empty input takes the plain text constructor, so the counted one does not
// get a length of zero.
KVString FromBytes(const std::string &bytes) {
    if (bytes.empty())
        return KVString("");
    return KVString(reinterpret_cast<const int *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// Accepts 1 to 4 and 9; 0, 5 to 8 and everything from 10 up are refused. Creation and
// SetOLEClipboardFormat share this test.
bool IsAcceptedFormat(KVOLECLIPBOARDFORMAT format) {
    return (format >= 1 && format <= 4) || format == 9;
}

} // namespace

// --- End record --------------------------------------------------------------------------------

KVRTOLEObjectEndBody::KVRTOLEObjectEndBody() : KVRTObjectBody(SIG_CD_OLEEND) {
    SetRTType(kOLEEndType);
}

KVRTOLEObjectEndBody::KVRTOLEObjectEndBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                           uint32_t length)
    : KVRTObjectBody(signature, value, offset, length) {
    SetRTType(kOLEEndType);
}

// The end record is a bare header with no data behind it. A failed write is thrown, because the
// caller is a constructor and has no status to return.
void KVRTOLEObjectEndBody::CreateOLEObjectEndBody() {
    CDOLEEND end = {};
    end.Header.Signature = SIG_CD_OLEEND;
    end.Header.Length = static_cast<WORD>(ODSLength(ODS_CDOLEEND));
    KVSTATUS status = WriteODS(ODS_CDOLEEND, &end, 0, end.Header.Length, 1);
    if (status != KVNOERROR)
        throw status;
}

// The unique_ptr owns the copy until the last line, so a throw from CopyRecordInto frees it. The
// caller takes over the returned body.
KVRTObjectBody *KVRTOLEObjectEndBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVRTOLEObjectEndBody> copy(new KVRTOLEObjectEndBody());
    CopyRecordInto(copy.get());
    return copy.release();
}

// A null source counts as a mismatch, and the kind is tested before the closed state, so a wrong
// source gives KVERR_OBJECT_MISMATCH even on a closed body.
KVSTATUS KVRTOLEObjectEndBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || !source->IsType(kOLEEndType))
        return KVReturnError(KVERR_OBJECT_MISMATCH);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    return KVRTObjectBody::CopyRTObject(source, options);
}

// Zero leaves the handle null. With any other value a new body is built and its record written at
// once, and a failure is thrown.
KVRTOLEObjectEnd::KVRTOLEObjectEnd(int create) {
    if (create == 0)
        return;
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // A handle takes the body before the record is written, so that a throw from the write
    // releases it.
    KVRTObject hold(new KVRTOLEObjectEndBody());
    static_cast<KVRTOLEObjectEndBody *>(hold.GetRTObjectBody())->CreateOLEObjectEndBody();
    KVRTObject::operator=(hold);
}

void KVRTOLEObjectEnd::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVRTOLEObjectEnd::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, kOLEEndType, KVCLASSID_RTOLEObjectEndBody);
}

// The cast is unchecked: it rests on ValidateRTType keeping bodies of other kinds out of this
// handle.
KVRTOLEObjectEndBody *KVRTOLEObjectEnd::GetOLEObjectEndBody() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVRTOLEObjectEndBody *>(GetRTObjectBody());
}

// --- Element body: construction ----------------------------------------------------------------

KVRTOLEObjectBody::KVRTOLEObjectBody(Empty) : KVRTElementBody(SIG_CD_OLEBEGIN) {
    // Sets nothing but the type: no texts, picture, end record or stored fixed part. Clone and the
    // two constructors that delegate here fill in the rest.
    SetRTType(kOLEType);
}

// Builds the members of a complete element, but not its own record, which CreateOLEObjectBody
// writes later. Since the delegated constructor has finished by then, a throw from this body still
// runs the destructor, and the handles made so far are released.
KVRTOLEObjectBody::KVRTOLEObjectBody() : KVRTOLEObjectBody(Empty()) {
    // Both texts must exist even when they hold nothing, because Update refuses a null text before
    // or after the picture.
    before_ = KVStylizedText(KVRTObject(KVNewEmptyStylizedTextBody()));
    after_ = KVStylizedText(KVRTObject(KVNewEmptyStylizedTextBody()));
    end_ = KVRTOLEObjectEnd(1);
    CreateDefaultGraphic(); // a failure leaves the element without a picture
    // The state tells how far the members are filled: 0 nothing, 1 the text before, 2 the picture,
    // 3 the text after. At 3 StoreMemberText takes no more runs.
    state_ = 3;
    KVSTATUS status = SetBeginRecord(SIG_CD_OLEBEGIN);
    if (status == KVNOERROR)
        status = SetEndRecord(SIG_CD_OLEBEGIN);
    if (status != KVNOERROR)
        throw status;
}

// Wraps a stored begin record and gives the element fresh bracket records. ReadElement then puts
// the stored brackets, or null ones, in their place and fills the members record by record.
KVRTOLEObjectBody::KVRTOLEObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                     uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    SetRTType(kOLEType);
    KVSTATUS status = SetBeginRecord(signature);
    if (status == KVNOERROR)
        status = SetEndRecord(signature);
    if (status != KVNOERROR)
        throw status;
}

// Makes an element for another object that looks like the source. Texts and picture are taken over
// by handle assignment, not cloned as in CopyMembersFrom, while the end record is new. The
// generated name goes back through newName, and the caller must create the note's object under
// exactly that name.
KVRTOLEObjectBody::KVRTOLEObjectBody(const KVNote &note, KVRTOLEObjectBody *source, KVString *newName)
    : KVRTOLEObjectBody(Empty()) {
    end_ = KVRTOLEObjectEnd(1);
    if (source == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    before_ = source->before_;
    picture_ = source->picture_;
    after_ = source->after_;
    // The class name and the clipboard format are carried over. The third string and the flags are
    // not: WriteNewRecord stores an empty string and flags of 1.
    std::string className;
    KVSTATUS status = source->ReadDataStrings(nullptr, &className, nullptr);
    if (status != KVNOERROR)
        throw status;
    state_ = 3;
    if (newName == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    status = GetNewAttachmentName(note, newName);
    if (status != KVNOERROR)
        throw status;
    WriteNewRecord(source->GetOLEClipboardFormat(), Bytes(*newName), className);
    status = SetBeginRecord(SIG_CD_OLEBEGIN);
    if (status == KVNOERROR)
        status = SetEndRecord(SIG_CD_OLEBEGIN);
    if (status != KVNOERROR)
        throw status;
}

KVRTOLEObjectBody::~KVRTOLEObjectBody() {
    copySource_ = KVOLEObject();
    end_ = KVRTOLEObjectEnd();
    after_ = KVStylizedText();
    picture_ = KVGraphic();
    before_ = KVStylizedText();
    noteObject_ = KVOLEObject();
}

// A second call answers KVWARN_NOT_OPEN and changes nothing. The member handles are dropped before
// the base closes, in the same order as in the destructor.
KVSTATUS KVRTOLEObjectBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    copySource_ = KVOLEObject();
    end_ = KVRTOLEObjectEnd();
    after_ = KVStylizedText();
    picture_ = KVGraphic();
    before_ = KVStylizedText();
    noteObject_ = KVOLEObject();
    return KVRTElementBody::Close();
}

// Writes the whole begin record of a new element in two steps. Flags of 1 make GetOLEObjectType
// answer KVOLEOBJECTTYPE_1.
void KVRTOLEObjectBody::WriteNewRecord(KVOLECLIPBOARDFORMAT format, const std::string &attachment,
                                       const std::string &className) {
    CDOLEBEGIN fixed = {};
    fixed.Header.Signature = SIG_CD_OLEBEGIN;
    fixed.Header.Length = static_cast<WORD>(FixedSize());
    fixed.Version = 2;
    fixed.Flags = 1;
    fixed.ClipFormat = static_cast<WORD>(format);
    // The fixed part has to be stored first, because WriteDataStrings reads it back and checks its
    // lengths. The three string lengths are still zero here, from the initializer, and agree with
    // a header length of just the fixed part.
    KVSTATUS status = WriteODS(ODS_CDOLEBEGIN, &fixed, 0, fixed.Header.Length, 1);
    if (status == KVNOERROR)
        status = WriteDataStrings(attachment, className, std::string());
    if (status != KVNOERROR)
        throw status;
}

// attachmentName works both ways: a null or empty name is replaced by a generated one that the
// caller reads back, and any other name is used unchanged. The container method that takes an
// existing KVOLEObject relies on the second case, since it passes the name of an object that is
// already there.
void KVRTOLEObjectBody::CreateOLEObjectBody(const KVNote &note, KVOLECLIPBOARDFORMAT format,
                                            const KVString &className, KVString *attachmentName) {
    if (!IsAcceptedFormat(format))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (attachmentName == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    if (attachmentName->IsNull() || attachmentName->GetByteCount() == 0) {
        KVSTATUS status = GetNewAttachmentName(note, attachmentName);
        if (status != KVNOERROR)
            throw status;
    }
    // A new element always carries the format of new objects.
    WriteNewRecord(KVRTOLE_NEW_FORMAT, Bytes(*attachmentName), Bytes(className));
}

// Draws random names until the note has no OLE object of that name. Nothing is reserved, so the
// caller should create the object before asking for another name.
KVSTATUS KVRTOLEObjectBody::GetNewAttachmentName(const KVNote &note, KVString *name) const {
    if (name == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    for (;;) {
        char candidate[32];
        // The width of five is a minimum: a drawn 42 gives EXT00042, a drawn 1234567 gives
        // EXT1234567. Even ten digits fit the buffer with room to spare.
        std::snprintf(candidate, sizeof candidate, "EXT%05u", static_cast<unsigned>(std::rand()));
        // The test's failures (a closed note) are thrown by it.
        if (!note.HasOLEObject(KVString(candidate))) {
            *name = KVString(candidate);
            return KVNOERROR;
        }
    }
}

// --- Begin record ------------------------------------------------------------------------------

KVSTATUS KVRTOLEObjectBody::ReadFixed(CDOLEBEGIN *fixed) const {
    // A record shorter than the fixed part is refused before it is decoded. The status is returned
    // plain, so that the caller can choose between KVReturnError and throwing it.
    if (GetRecordSize() < FixedSize())
        return KVERR_INVALID_RICHTEXT;
    return ReadODS(ODS_CDOLEBEGIN, fixed, 0, 1);
}

// Pass a fixed part obtained from ReadFixed with its length fields untouched: they describe the
// strings that lie behind it. A change of a string's length has to go through WriteDataStrings.
KVSTATUS KVRTOLEObjectBody::WriteFixed(const CDOLEBEGIN &fixed) {
    return WriteODS(ODS_CDOLEBEGIN, &fixed, 0, fixed.Header.Length, 1);
}

// The strings lie end to end behind the fixed part, without terminators: attachment name, class
// name, third string. With a fixed part of F bytes and lengths 8, 5 and 0 they start at F, F + 8
// and F + 13. A null output means the caller does not want that string; the lengths are checked
// all the same.
KVSTATUS KVRTOLEObjectBody::ReadDataStrings(std::string *attachment, std::string *className,
                                            std::string *third) const {
    std::string *outputs[3] = {attachment, className, third};
    for (std::string *out : outputs)
        if (out != nullptr)
            out->clear();
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint32_t lengths[3] = {fixed.AttachNameLength, fixed.ClassNameLength, fixed.TemplateNameLength};
    // The stored lengths must lie within the record.
    const uint64_t needed = uint64_t(FixedSize()) + lengths[0] + lengths[1] + lengths[2];
    // The sum is formed in 64 bits and cannot wrap. It must fit both the length the header claims
    // and the size of the record actually held, as the two may differ in a damaged record.
    if (fixed.Header.Length < FixedSize() || needed > fixed.Header.Length || needed > GetRecordSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    uint32_t position = FixedSize();
    for (int i = 0; i < 3; ++i) {
        if (outputs[i] != nullptr && lengths[i] != 0) {
            outputs[i]->resize(lengths[i]);
            status = Read(lengths[i], &(*outputs[i])[0], position);
            if (status != KVNOERROR)
                return status;
        }
        // The position moves on even for a string that was not asked for or is empty; otherwise
        // the class name would be read from the wrong place whenever the attachment output is
        // null.
        position += lengths[i];
    }
    return KVNOERROR;
}

// Replaces the three strings together and keeps whatever bytes follow them. A caller that wants to
// change one string must read the others first and pass them back, as SetOLEClassName does.
KVSTATUS KVRTOLEObjectBody::WriteDataStrings(const std::string &attachment, const std::string &className,
                                             const std::string &third) {
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The offset at which the old strings end and the tail begins. With lengths 8, 5 and 0 and a
    // header length of F + 15, the tail is the last 2 bytes.
    const uint64_t old =
        uint64_t(FixedSize()) + fixed.AttachNameLength + fixed.ClassNameLength + fixed.TemplateNameLength;
    if (fixed.Header.Length < FixedSize() || old > fixed.Header.Length ||
        fixed.Header.Length > GetRecordSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The subtraction cannot go below zero, because an old end beyond the header length was
    // refused just above.
    std::string tail(fixed.Header.Length - old, '\0');
    if (!tail.empty()) {
        status = Read(static_cast<uint32_t>(tail.size()), &tail[0], static_cast<uint32_t>(old));
        if (status != KVNOERROR)
            return status;
    }
    // Every length is a 16-bit word: longer strings or records are refused
    // before anything changes.
    const uint64_t total =
        uint64_t(FixedSize()) + attachment.size() + className.size() + third.size() + tail.size();
    if (attachment.size() > kMaxWord || className.size() > kMaxWord || third.size() > kMaxWord ||
        total > kMaxWord)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    fixed.AttachNameLength = static_cast<WORD>(attachment.size());
    fixed.ClassNameLength = static_cast<WORD>(className.size());
    fixed.TemplateNameLength = static_cast<WORD>(third.size());
    fixed.Header.Length = static_cast<WORD>(total);
    std::string rest = attachment + className + third + tail;
    // The record is rebuilt at its new length: fixed part, strings, tail.
    std::vector<uint8_t> record(total);
    // ODSWriteMemory gets the address of the pointer and may advance it, so it works on a separate
    // variable. The strings are then placed from record.data() and not from p.
    void *p = record.data();
    ODSWriteMemory(&p, ODS_CDOLEBEGIN, &fixed, 1);
    if (!rest.empty())
        std::memcpy(record.data() + FixedSize(), rest.data(), rest.size());
    // Lets go of the record held so far, so that the rebuilt one is written from offset 0 as a
    // whole. The strings and tail that are kept had to be copied out before this point.
    SetRecordInPlace(nullptr, 0, 0);
    status = Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0);
    // Marks the element as changed. Update takes the mark away after a successful write, unless
    // the stream keeps marks.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// The return value is the name itself, so a damaged record is reported by throwing the status.
// Callers that return statuses, such as LookUpOLEObject, call this inside a try block.
KVString KVRTOLEObjectBody::GetAttachmentName() const {
    std::string name;
    KVSTATUS status = ReadDataStrings(&name, nullptr, nullptr);
    if (status != KVNOERROR)
        throw status;
    return FromBytes(name);
}

KVString KVRTOLEObjectBody::GetOLEClassName() const {
    std::string name;
    KVSTATUS status = ReadDataStrings(nullptr, &name, nullptr);
    if (status != KVNOERROR)
        throw status;
    return FromBytes(name);
}

// A class name of another length moves the third string, so the whole set is read and written
// again rather than patched in place.
KVSTATUS KVRTOLEObjectBody::SetOLEClassName(const KVString &className) {
    std::string attachment, third;
    KVSTATUS status = ReadDataStrings(&attachment, nullptr, &third);
    if (status != KVNOERROR)
        return status;
    return WriteDataStrings(attachment, Bytes(className), third);
}

uint32_t KVRTOLEObjectBody::GetFlags() const {
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        throw status;
    return fixed.Flags;
}

KVOLECLIPBOARDFORMAT KVRTOLEObjectBody::GetOLEClipboardFormat() const {
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        throw status;
    return static_cast<KVOLECLIPBOARDFORMAT>(fixed.ClipFormat);
}

KVSTATUS KVRTOLEObjectBody::SetOLEClipboardFormat(KVOLECLIPBOARDFORMAT format) {
    if (!IsAcceptedFormat(format))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    fixed.ClipFormat = static_cast<WORD>(format);
    return WriteFixed(fixed);
}

// Bit 0x01 decides on its own; otherwise 0x02 needs 0x04 or 0x08 beside it. So 0x7 gives type 1,
// 0x6 type 2, 0xA type 3, and a lone 0x2 gives none.
KVOLEOBJECTTYPE KVRTOLEObjectBody::GetOLEObjectType() const {
    const uint32_t flags = GetFlags();
    if (flags & 0x01)
        return KVOLEOBJECTTYPE_1;
    if (flags & 0x02) {
        if (flags & 0x04)
            return KVOLEOBJECTTYPE_2;
        if (flags & 0x08)
            return KVOLEOBJECTTYPE_3;
    }
    return KVOLEOBJECTTYPE_NONE;
}

KVSTATUS KVRTOLEObjectBody::SetOLEObjectType(KVOLEOBJECTTYPE type) {
    // The reverse of GetOLEObjectType, indexed by type. Entry 0 just fills the place of the type
    // that the range test below refuses.
    static const uint32_t kBits[] = {0, 0x1, 0x6, 0xA};
    if (type < 1 || type > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The low four bits are replaced as a group, so no bit of the old type remains, and the higher
    // flags stay. Setting type 3 on 0x31 gives 0x30 | 0xA = 0x3A.
    fixed.Flags = (fixed.Flags & ~0xFu) | kBits[type];
    return WriteFixed(fixed);
}

// A nonzero second argument sets the bit, zero clears it, and the other flags stay. Bits 0x1 to
// 0x8 also decide the object type, so changing one of them here changes what GetOLEObjectType
// answers.
KVSTATUS KVRTOLEObjectBody::SetFlag(uint32_t bit, int on) {
    CDOLEBEGIN fixed;
    KVSTATUS status = ReadFixed(&fixed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    fixed.Flags = on ? (fixed.Flags | bit) : (fixed.Flags & ~bit);
    return WriteFixed(fixed);
}

// --- Members -----------------------------------------------------------------------------------

KVSTATUS KVRTOLEObjectBody::GetGraphic(KVGraphic *graphic) const {
    // An element without a picture is no error: the caller then gets a null handle and KVNOERROR.
    if (graphic == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *graphic = picture_;
    return KVNOERROR;
}

KVSTATUS KVRTOLEObjectBody::SetGraphic(const KVGraphic &graphic, int copy) {
    // A null picture could not take its index values.
    if (graphic.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The new picture is prepared in a separate handle, so a failed copy leaves the element's
    // present picture in place.
    KVGraphic held;
    if (copy) {
        KVSTATUS status = held.Copy(graphic);
        if (status != KVNOERROR)
            return status;
    } else {
        held = graphic;
    }
    picture_ = held;
    // The picture gets the lowest start index and the highest end index, whatever values it had.
    // Both calls go straight to its body, which is why a null picture was refused at the top.
    picture_.GetRTObjectBody()->SetIndexValue(KVRT_MIN_INDEX_VALUE);
    picture_.GetRTBaseContainerBody()->SetEndIndexValue(KVRT_MAX_INDEX_VALUE);
    // The state moves forward but not back: replacing the picture of a complete element leaves it
    // at 3. From 2 on, the next stored run counts as the text after the picture, even if none came
    // before it.
    if (state_ < 2)
        state_ = 2;
    return KVNOERROR;
}

KVSTATUS KVRTOLEObjectBody::SetTextBeforeGraphic(const KVStylizedText &text) {
    before_ = text;
    if (state_ == 0)
        state_ = 1;
    return KVNOERROR;
}

KVSTATUS KVRTOLEObjectBody::SetTextAfterGraphic(const KVStylizedText &text) {
    after_ = text;
    if (state_ < 3)
        state_ = 3;
    return KVNOERROR;
}

// Sorts the runs the reader meets by the current state. Text, picture, text takes it from 0 to 1,
// 2 and 3; a picture first takes it from 0 to 2, and the next run becomes the text after. Once the
// state is 3, further runs change nothing and still answer KVNOERROR.
KVSTATUS KVRTOLEObjectBody::StoreMemberText(const KVStylizedText &text) {
    if (state_ == 0)
        return SetTextBeforeGraphic(text);
    if (state_ < 3)
        return SetTextAfterGraphic(text);
    return KVNOERROR;
}

KVSTATUS KVRTOLEObjectBody::SetRTOLEObjectEnd(const KVRTOLEObjectEnd &end) {
    end_ = end;
    return KVNOERROR;
}

// --- The note's object -------------------------------------------------------------------------

KVSTATUS KVRTOLEObjectBody::LookUpOLEObject(KVOLEObject *object) {
    if (object == nullptr)
        return KVERR_ARGUMENT_CANNOT_BE_NULL;
    // The object is looked up in the note once and kept; later calls answer from noteObject_
    // without needing the rich-text item.
    if (!noteObject_.IsNull()) {
        *object = noteObject_;
        return KVNOERROR;
    }
    KVRichText item;
    KVSTATUS status = GetRichTextItem(&item);
    if (status != KVNOERROR || item.IsNull())
        return KVWARN_NOT_FOUND;
    // GetNote and GetAttachmentName report by throwing. The status is caught and returned plain,
    // without KVReturnError, because CopyRTObject treats several of these failures as normal.
    try {
        KVNote note = item.GetNote();
        KVOLEObject found;
        status = note.GetOLEObject(GetAttachmentName(), &found);
        if (status != KVNOERROR)
            return status;
        noteObject_ = found;
        *object = found;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    return KVNOERROR;
}

// The reporting form of LookUpOLEObject. KVWARN_NOT_FOUND is passed on as an answer, while other
// failures go through KVReturnError.
KVSTATUS KVRTOLEObjectBody::GetOLEObject(KVOLEObject *object) {
    KVSTATUS status = LookUpOLEObject(object);
    return status == KVNOERROR || status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
}

// Lets the container methods hand over the object they have just created, so that the first lookup
// does not have to search the note.
KVSTATUS KVRTOLEObjectBody::SetOLEObject(const KVOLEObject &object) {
    noteObject_ = object;
    return KVNOERROR;
}

// The unnamed second parameter has no effect. Without a note object the lookup's status is
// returned and nothing is detached.
KVSTATUS KVRTOLEObjectBody::Detach(const KVString &path, int) {
    KVOLEObject object;
    KVSTATUS status = GetOLEObject(&object);
    if (status != KVNOERROR)
        return status;
    return object.Detach(path);
}

// Deletes the note's object first and the element second. If the note refuses the deletion, the
// element stays and still names an object that exists.
KVSTATUS KVRTOLEObjectBody::DeleteThis() {
    KVRTObject hold(this); // the container may hold the last reference
    KVOLEObject object;
    // Without its note object the element stays where it is: an element in
    // no rich text answers KVWARN_NOT_FOUND, one whose note lacks the
    // object the note's KVERR_NOT_FOUND.
    KVSTATUS status = GetOLEObject(&object);
    if (status != KVNOERROR)
        return status;
    // The item is fetched here again, since GetOLEObject may have answered from its kept object
    // without touching the item.
    KVRichText item;
    status = GetRichTextItem(&item);
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    try {
        KVNote note = item.GetNote();
        status = note.DeleteOLEObject(&object, 0);
    } catch (KVSTATUS thrown) {
        status = KVReturnError(thrown);
    }
    if (status != KVNOERROR)
        return status;
    // The kept handle stands for an object the note no longer has, so it is dropped before the
    // element leaves its container.
    noteObject_ = KVOLEObject();
    return RemoveThis();
}

// --- Writing -----------------------------------------------------------------------------------

KVSTATUS KVRTOLEObjectBody::FindFirst(KVRTTYPE, KVRTObject &result) const {
    // The texts, the picture and the end record are members and not children of the element, so a
    // search for elements inside it finds nothing, whatever type is asked for.
    return KVRTFindNothing(result);
}

KVSTATUS KVRTOLEObjectBody::FindLast(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

// Counts the same parts that Update writes: with raw CD records the base size is enough, otherwise
// the members that exist are added. The 64-bit sum lets a total above 32 bits be noticed and
// thrown instead of wrapping to a small number.
uint32_t KVRTOLEObjectBody::GetSize() const {
    uint64_t size = KVRTElementBody::GetSize();
    if (!GetUseCDRecords()) {
        for (const KVRTObject *part :
             {static_cast<const KVRTObject *>(&before_), static_cast<const KVRTObject *>(&picture_),
              static_cast<const KVRTObject *>(&after_), static_cast<const KVRTObject *>(&end_)})
            if (!part->IsNull())
                size += part->GetRTObjectBody()->GetSize();
    }
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVRTOLEObjectBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // When the element works from raw CD records, the base writes them, and the members below are
    // left out, as they are in GetSize.
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    // Writes one member. A missing text or end record is an error, because ReadElement needs that
    // structure again; a missing picture is allowed, since building the default picture may have
    // failed.
    auto write = [&](const KVRTObject &part, bool optional) -> KVSTATUS {
        if (part.IsNull())
            return optional ? KVNOERROR : KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        return part.GetRTObjectBody()->Update(out);
    };
    // From here on the order is the stored format: begin bracket, own record, text, picture, text,
    // OLE end, end bracket. ReadElement sorts the runs by their place around the picture, so a
    // changed order would read back as a different element. A null begin bracket is skipped, which
    // keeps an element read without brackets free of them.
    KVSTATUS status = GetBeginRecord() ? GetBeginRecord()->Update(out) : KVNOERROR;
    // A target frame and HTML attributes go ahead of the own record, as
    // for every container.
    if (status == KVNOERROR && GetTargetRecord() != nullptr)
        status = GetTargetRecord()->Update(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    if (status == KVNOERROR)
        status = write(before_, false);
    if (status == KVNOERROR)
        status = write(picture_, true);
    if (status == KVNOERROR)
        status = write(after_, false);
    if (status == KVNOERROR)
        status = write(end_, false);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    // The changed mark goes only when every part was written and the stream does not ask for marks
    // to be kept; after a failure the element still counts as changed.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

// --- Copying -----------------------------------------------------------------------------------

void KVRTOLEObjectBody::CopyMembersFrom(const KVRTOLEObjectBody *source) {
    // Clones a member that exists and turns a null member into a null handle, so that no Clone is
    // called without a body.
    auto clone = [](const KVRTObject &part) {
        return part.IsNull() ? KVRTObject() : KVRTObject(part.GetRTObjectBody()->Clone());
    };
    before_ = KVStylizedText(clone(source->before_));
    KVRTObject picture = clone(source->picture_);
    // The picture handle is emptied first and assigned only a clone that exists, so a source
    // without a picture leaves the copy without one too. The end record is treated the same way.
    picture_ = KVGraphic();
    if (!picture.IsNull())
        picture_ = picture;
    after_ = KVStylizedText(clone(source->after_));
    KVRTObject end = clone(source->end_);
    end_ = KVRTOLEObjectEnd();
    if (!end.IsNull())
        end_ = end;
    // The state goes along with the members, so the copy accepts or ignores further runs just as
    // the source would.
    state_ = source->state_;
}

// The copy's record still carries the source's attachment name, and its noteObject_ stays unset.
// CopyEmbeddedObjects later gives the copy a name and an object of its own.
KVRTObjectBody *KVRTOLEObjectBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVRTOLEObjectBody> copy(new KVRTOLEObjectBody(Empty()));
    CopyContentInto(copy.get());
    copy->CopyMembersFrom(this);
    // The copy names the source's attachment: its object is the one to copy.
    copy->copySource_ = noteObject_;
    return copy.release();
}

KVSTATUS KVRTOLEObjectBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The class is tested as well as the type, because the static_cast below needs exactly this
    // body class.
    if (!source->IsType(kOLEType) || source->GetClassID() != KVCLASSID_RTOLEObjectBody)
        return KVReturnError(KVERR_OBJECT_MISMATCH);
    // The const is cast away because the lookup keeps the object it finds in the source body; the
    // source's content is not changed.
    KVRTOLEObjectBody *from = const_cast<KVRTOLEObjectBody *>(static_cast<const KVRTOLEObjectBody *>(source));
    // A source outside a note, or whose note lacks its object, still gives
    // a whole copy of its records; there is just no object to copy along.
    KVOLEObject object;
    KVSTATUS status = from->LookUpOLEObject(&object);
    if (status == KVNOERROR)
        copySource_ = object;
    else if (status != KVWARN_NOT_FOUND && status != KVERR_NOT_FOUND &&
             status != KVERR_OBJECT_NOT_INITIALIZED)
        return KVReturnError(status);
    // Clone reports by throwing, while this method returns a status, so both a thrown status and a
    // lack of memory are converted. The base copies the element's own record last, after the
    // members.
    try {
        CopyMembersFrom(from);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVRTElementBody::CopyRTObject(source, options);
}

// Gives a copied element its own object in the receiving note: find the source object, choose a
// free name there, put the name in the record, create the object. The search must come first,
// because it uses the old name that the rewrite replaces.
KVSTATUS KVRTOLEObjectBody::CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    try {
        // An object remembered by Clone or CopyRTObject has priority; the source note is searched
        // only when there is none.
        if (copySource_.IsNull() && source != nullptr) {
            KVOLEObject found;
            KVSTATUS status = source->GetOLEObject(GetAttachmentName(), &found);
            if (status != KVNOERROR)
                return status;
            copySource_ = found;
        }
        // With no object to copy, this succeeds and leaves the record and its attachment name as
        // they were.
        if (copySource_.IsNull())
            return KVNOERROR;
        KVNote note = to.GetNote();
        KVString name;
        KVSTATUS status = GetNewAttachmentName(note, &name);
        if (status != KVNOERROR)
            return status;
        // WriteDataStrings replaces the three strings together, so the class name and the third
        // string are read first and written back beside the new name.
        std::string className, third;
        status = ReadDataStrings(nullptr, &className, &third);
        if (status == KVNOERROR)
            status = WriteDataStrings(Bytes(name), className, third);
        if (status != KVNOERROR)
            return status;
        if (note.GetNoteBody() == nullptr)
            return KVReturnError(KVERR_OLE_OBJECT_MUST_HAVE_NOTE);
        KVOLEObject copy;
        // The old object belongs to the previous name and is dropped before the new one is
        // created, so a failed creation does not leave the element pointing at it.
        noteObject_ = KVOLEObject();
        status = note.GetNoteBody()->CreateOLEObject(copySource_, to.GetName(), name, &copy);
        if (status != KVNOERROR)
            return status;
        noteObject_ = copy;
        // The source has served its purpose. If the element is copied on, the next call looks up
        // its object by the name it has now.
        copySource_ = KVOLEObject();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// --- Handle ------------------------------------------------------------------------------------

KVRTOLEObject::KVRTOLEObject(const KVNote &note, KVOLECLIPBOARDFORMAT format, const KVString &className,
                             KVString *attachmentName) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // The format is checked before anything is built.
    if (!IsAcceptedFormat(format))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The new body has its members but no record of its own until CreateOLEObjectBody writes it.
    // This handle takes it only after that, so a throw leaves no half-built element behind.
    KVRTObject hold(new KVRTOLEObjectBody());
    static_cast<KVRTOLEObjectBody *>(hold.GetRTObjectBody())
        ->CreateOLEObjectBody(note, format, className, attachmentName);
    KVRTObject::operator=(hold);
}

void KVRTOLEObject::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVRTOLEObject::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, kOLEType, KVCLASSID_RTOLEObjectBody);
}

KVRTOLEObjectBody *KVRTOLEObject::GetRTOLEObjectBody() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVRTOLEObjectBody *>(GetRTObjectBody());
}

// --- Default picture ---------------------------------------------------------------------------
//
// A picture of an icon over the caption "OLE Object", drawn here: a
// metafile in a window of 110 by 62 units and a 256-colour bitmap of 110 by
// 62 pixels. Only the sizes and counts in the headers are fixed; the bytes
// are this library's own.

namespace {
// A byte writer for records of a fixed size, with calls that can be chained. The position is not
// tested against N, so each builder below must write no more than its array holds; bytes it does
// not reach stay zero.
template <size_t N> struct Record {
    std::array<uint8_t, N> bytes{};
    size_t at = 0;
    Record &W8(uint32_t v) {
        bytes[at++] = static_cast<uint8_t>(v);
        return *this;
    }
    // The low byte goes first, whatever the machine's own order: W16(0x0300) stores 00 03, and
    // W32(0x00010002) stores 02 00 01 00.
    Record &W16(uint32_t v) { return W8(v & 0xFF).W8(v >> 8); }
    Record &W32(uint32_t v) { return W16(v & 0xFFFF).W16(v >> 16); }
    // The six-byte head of a long record. The length passed counts the head too, as in the 28
    // given for the 28-byte graphic record.
    Record &Long(uint16_t signature, uint32_t length) { return W16(signature).W32(length); }
};

// The size of the metafile itself: the 3760 bytes of its segment less the 10 of the segment's
// head. The metafile header and the segment both state it, so they must be changed together. It
// has to stay even, because metafile sizes are counted in 16-bit words.
constexpr uint16_t kMetaBytes = 3750;
// The two segments share the 62 lines of the bitmap, 50 and 12.
constexpr uint16_t kLinesFirst = 50, kLinesSecond = 12;
constexpr uint16_t kDataFirst = 1107, kDataSecond = 60;

std::array<uint8_t, 28> MakeGraphic() {
    Record<28> r;
    // 1650 by 930 is 15 times the 110 by 62 of the drawing; the metafile header repeats the pair,
    // so keep the two in step.
    r.Long(SIG_CD_GRAPHIC, 28).W16(1650).W16(930);
    for (int i = 0; i < 6; ++i)
        r.W16(0);
    r.W16(0).W8(1).W8(0).W16(0);
    return r.bytes;
}

std::array<uint8_t, 22> MakeMetaHeader() {
    Record<22> r;
    r.Long(SIG_CD_WINMETAHEADER, 22).W16(8).W16(2910).W16(1640).W16(1650).W16(930).W32(kMetaBytes).W16(1);
    return r.bytes;
}

// The metafile: its header, the window, a framed icon, the caption and the
// closing record; a comment record fills the space left.
std::array<uint8_t, 3760> MakeMetaSegment() {
    // The space is fixed at 3760 bytes: 10 for the segment's head and 3750 for the metafile. Sizes
    // inside the metafile are counted from start, after the head.
    Record<3760> r;
    r.Long(SIG_CD_WINMETASEG, 3760).W16(kMetaBytes).W16(kMetaBytes);
    const size_t start = r.at;
    r.W16(1).W16(9).W16(0x0300).W32(kMetaBytes / 2).W16(2).W32(1024).W16(0); // header
    r.W32(5).W16(0x020B).W16(0).W16(0);                                      // window origin
    r.W32(5).W16(0x020C).W16(62).W16(110);                                   // window extent
    // Metafile parameters are stored last one first, so a rectangle reads bottom, right, top,
    // left. The frame runs from (39, 0) to (71, 32) and the face inside it from (45, 6) to (65,
    // 26).
    r.W32(7).W16(0x041B).W16(32).W16(71).W16(0).W16(39);                     // icon frame
    r.W32(7).W16(0x041B).W16(26).W16(65).W16(6).W16(45);                     // icon face
    r.W32(4).W16(0x0102).W16(1);                                             // transparent background
    r.W32(5).W16(0x0209).W32(0);                                             // black text
    r.W32(5).W16(0x012E).W16(6);                                             // centred text
    const char caption[] = "OLE Object";
    // The size in words: 3 for size and function, 1 for the text length, 5 for the ten characters
    // and 2 for the position, together 11. Another caption changes the 5 and both tens, and needs
    // a padding byte if its length is odd.
    r.W32(3 + 1 + 5 + 2).W16(0x0521).W16(10);
    for (size_t i = 0; i < 10; ++i)
        r.W8(static_cast<uint8_t>(caption[i]));
    // The position is stored as y, then x. With centred text, 55 is the middle of the 110-unit
    // window and also of the icon, which spans 39 to 71.
    r.W16(36).W16(55);
    // A comment record up to the closing record (3 words).
    const size_t used = r.at - start;
    // The 114 bytes used so far leave 3636, or 1818 words. Three are kept for the closing record,
    // so the comment takes 1815 words. A longer drawing shrinks it by itself.
    const size_t commentWords = (kMetaBytes - used) / 2 - 3;
    // The last field is the number of data bytes: 1815 words are 3630 bytes, less the 10 of the
    // comment's own head, which gives 3620.
    r.W32(static_cast<uint32_t>(commentWords))
        .W16(0x0626)
        .W16(15)
        .W16(static_cast<uint32_t>(commentWords * 2 - 10));
    // The bytes are zero already; the loop is there to move the position to the last 6 bytes,
    // where the closing record goes.
    while (r.at < start + kMetaBytes - 6)
        r.W8(0);
    r.W32(3).W16(0);
    return r.bytes;
}

std::array<uint8_t, 38> MakeBitmapHeader() {
    Record<38> r;
    r.Long(SIG_CD_BITMAPHEADER, 38).W16(0).W16(0).W16(0).W16(0).W16(0).W16(0).W32(0);
    // The closing values 2, 256 and 4 agree with what follows the header: two segments, 256
    // colours and four patterns. Change them together with those builders.
    r.W16(110).W16(62).W16(8).W16(1).W16(8).W16(2).W16(256).W16(4);
    return r.bytes;
}

// Scan lines packed as runs of (count, colour) pairs: a light field with a
// dark frame where the icon stands.
template <size_t N>
std::array<uint8_t, N> MakeSegment(uint16_t lines, uint16_t dataSize, uint16_t firstLine) {
    Record<N> r;
    // The 18 bytes are the segment's head: 6 for signature and length, 8 of zeros, 2 for the line
    // count and 2 for the data size.
    r.Long(SIG_CD_BITMAPSEGMENT, 18u + dataSize).W32(0).W32(0).W16(lines).W16(dataSize);
    const size_t end = r.at + dataSize;
    for (uint16_t line = 0; line < lines && r.at + 2 <= end; ++line) {
        // The line is counted from the top of the bitmap, which is why the second segment passes
        // 50 as its first line and draws no frame. The limit of 32 matches the height of the
        // metafile's icon.
        const bool icon = firstLine + line < 32;
        // The runs must add up to a full line: 39 + 32 + 39 = 110 pixels. In the colour table 255
        // is 0xFFFFFF and 248 is 0x808080. The first segment needs 32 × 6 + 18 × 2 = 228 of its
        // 1107 bytes, and zeros fill the rest.
        if (icon && r.at + 6 <= end)
            r.W8(39).W8(255).W8(32).W8(248).W8(39).W8(255);
        else
            r.W8(110).W8(255);
    }
    while (r.at < end)
        r.W8(0);
    return r.bytes;
}

std::array<uint8_t, 774> MakeColorTable() {
    static const uint32_t kLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                      0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static const uint32_t kHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                       0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    Record<774> r;
    r.Long(SIG_CD_COLORTABLE, 774);
    // The first and last ten entries come from the lists; the 236 between are computed. Entry 100
    // has red (100 % 8) × 0x20 = 0x80, green (12 % 8) × 0x20 = 0x80 and blue (100 / 64) × 0x40 =
    // 0x40, so it is 0x808040.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t rgb;
        if (i < 10)
            rgb = kLow[i];
        else if (i >= 246)
            rgb = kHigh[i - 246];
        else
            rgb = ((i % 8) * 0x20) << 16 | (((i / 8) % 8) * 0x20) << 8 | (i / 64) * 0x40;
        // The bytes of an entry are stored red, green, blue, so 256 entries and the 6-byte head
        // fill the 774 bytes exactly.
        r.W8(rgb >> 16).W8((rgb >> 8) & 0xFF).W8(rgb & 0xFF);
    }
    return r.bytes;
}

std::array<uint8_t, 102> MakePatternTable() {
    Record<102> r;
    r.Long(SIG_CD_PATTERNTABLE, 102);
    // Pattern 0 is solid 0xFF. The others put 0xAA at every second, third or fourth byte and 0x55
    // between, so pattern 1 begins AA 55 AA 55. Four patterns of 24 bytes and the head make 102.
    for (uint32_t pattern = 0; pattern < 4; ++pattern)
        for (uint32_t i = 0; i < 24; ++i)
            r.W8(pattern == 0 ? 0xFF : (i % (pattern + 1) == 0 ? 0xAA : 0x55));
    return r.bytes;
}
} // namespace

const std::array<uint8_t, 28> KVRTOLEObjectGraphic = MakeGraphic();
const std::array<uint8_t, 22> KVRTOLEObjectWinMetaHeader = MakeMetaHeader();
const std::array<uint8_t, 3760> KVRTOLEObjectWinMetaSegment = MakeMetaSegment();
const std::array<uint8_t, 38> KVRTOLEObjectBitmapHeader = MakeBitmapHeader();
// 18 bytes of head and 1107 of data make 1125; the one extra zero byte keeps the next record at an
// even offset when the arrays are laid end to end. The second segment, 18 + 60 = 78, needs none.
const std::array<uint8_t, 1126> KVRTOLEObjectBitmapSegment1 = MakeSegment<1126>(kLinesFirst, kDataFirst, 0);
const std::array<uint8_t, 78> KVRTOLEObjectBitmapSegment2 =
    MakeSegment<78>(kLinesSecond, kDataSecond, kLinesFirst);
const std::array<uint8_t, 774> KVRTOLEObjectColorTable = MakeColorTable();
const std::array<uint8_t, 102> KVRTOLEObjectPatternTable = MakePatternTable();

namespace {
// The stored records of the data objects laid end to end.
void Add(std::vector<uint8_t> *) {}
// Appends the first array and calls itself for the rest, so the order of the arguments is the
// order of the stored records. The version without arrays ends the recursion and must be declared
// first, or the template would not find it.
template <size_t N, class... More>
void Add(std::vector<uint8_t> *records, const std::array<uint8_t, N> &bytes, const More &...more) {
    records->insert(records->end(), bytes.begin(), bytes.end());
    Add(records, more...);
}
} // namespace

// Failures come back as a status, exceptions included, because the default constructor ignores
// them and goes on without a picture.
KVSTATUS KVRTOLEObjectBody::CreateDefaultGraphic() {
    try {
        // The graphic record, the metafile with its segment, then the
        // bitmap with its segments and tables: read as the reader reads a
        // stored picture, so the new element shows the objects it shows
        // once saved and read back.
        std::vector<uint8_t> records;
        Add(&records, KVRTOLEObjectGraphic, KVRTOLEObjectWinMetaHeader, KVRTOLEObjectWinMetaSegment,
            KVRTOLEObjectBitmapHeader, KVRTOLEObjectBitmapSegment1, KVRTOLEObjectBitmapSegment2,
            KVRTOLEObjectColorTable, KVRTOLEObjectPatternTable);
        KVRTObject graphic;
        KVSTATUS status = KVNewGraphicFromStored(std::move(records), &graphic);
        if (status != KVNOERROR)
            return KVReturnError(status); // the picture stays as it was
        // The picture is set directly and the state left alone: the constructor sets it to 3 right
        // after this call.
        picture_ = KVGraphic(static_cast<KVGraphicBody *>(graphic.GetRTObjectBody()));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// --- Reading -----------------------------------------------------------------------------------

namespace {
using StoredRecord = KVStoredRecord;

// Wraps a stored begin or end bracket record in a plain body of the given type. The caller takes
// ownership of the returned body.
KVRTObjectBody *StoredBracket(const KVRTValueRef &value, const StoredRecord &record, KVRTTYPE type) {
    std::unique_ptr<KVRTObjectBody> body(
        new KVRTObjectBody(record.signature, value, record.offset, record.length));
    body->SetRTType(type);
    return body.release();
}

// Tells which records after a graphic belong to its picture: anything but a text run, another
// graphic, a bracket or an OLE begin or end record. Those signatures stop the collecting loop in
// ReadElement.
bool IsPictureRecord(uint16_t signature) {
    return signature != SIG_CD_TEXT && signature != SIG_CD_OLEEND && signature != SIG_CD_GRAPHIC &&
           signature != SIG_CD_BEGIN && signature != SIG_CD_END && signature != SIG_CD_OLEBEGIN;
}

// Builds the element; false (nothing built) for any other arrangement. The
// runs of a text record no single run holds are its text (see
// KVStoredRunsRewrite).
bool ReadElement(const KVRTValueRef &value, uint32_t offset, const KVFontTable *fonts, KVRTObject *element,
                 uint32_t *end, std::vector<uint8_t> *written) {
    // Accepts an optional begin bracket, the OLE begin record, text runs with at most one graphic
    // among them, the OLE end record and, if there was a begin bracket, its end. The element and
    // end outputs are set only on success, while the rewritten bytes may be touched earlier; the
    // caller clears them on failure.
    const std::vector<uint8_t> &bytes = *value;
    KVStoredRunsRewrite rewrite(bytes, offset, written);
    StoredRecord record, begin;
    if (!KVStoredRecordAt(bytes, offset, &record))
        return false;
    if (record.signature == SIG_CD_BEGIN) {
        if (KVStoredBracket(bytes, record) != SIG_CD_OLEBEGIN)
            return false;
        // The length of begin later tells whether there was a bracket, so it must stay zero when
        // the element starts directly with its OLE begin record.
        begin = record;
        if (!KVStoredRecordAt(bytes, record.next, &record))
            return false;
    }
    if (record.signature != SIG_CD_OLEBEGIN || record.length < ODSLength(ODS_CDOLEBEGIN))
        return false;
    KVRTObject hold(new KVRTOLEObjectBody(record.signature, value, record.offset, record.length));
    KVRTOLEObjectBody *body = static_cast<KVRTOLEObjectBody *>(hold.GetRTObjectBody());
    // The constructor supplied new brackets. They are replaced by the stored one or by null, so
    // that an element stored without brackets is also written back without them.
    if (begin.length != 0)
        body->SetBeginRecord(StoredBracket(value, begin, KVRTTYPE_BEGINRECORD));
    else
        body->SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
    body->SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
    uint32_t at = record.next;
    bool closed = false, pictured = false;
    while (!closed) {
        if (!KVStoredRecordAt(bytes, at, &record))
            return false;
        // Tested ahead of the plain text case, because such a record gives several runs. Each is
        // stored in turn, so the first may become the text before the picture and the second the
        // text after.
        if (rewrite.IsLongText(record)) {
            std::vector<KVRTObject> runs;
            if (!rewrite.Runs(record, fonts, &runs))
                return false;
            for (const KVRTObject &run : runs)
                body->StoreMemberText(KVStylizedText(run));
            at = record.next;
        } else if (record.signature == SIG_CD_TEXT) {
            if (record.length < ODSLength(ODS_CDTEXT))
                return false;
            KVRTObject run(
                KVNewStylizedTextBody(record.signature, value, record.offset, record.length, nullptr, fonts));
            body->StoreMemberText(KVStylizedText(run));
            at = record.next;
        } else if (record.signature == SIG_CD_GRAPHIC && !pictured) {
            const uint32_t from = record.offset;
            KVRTObject graphic(new KVGraphicBody(record.signature, value, record.offset, record.length));
            at = record.next;
            // What the graphic holds: the records up to the next text run (in
            // any form) or the end record.
            std::vector<KVStoredRecord> held;
            // The record variable is overwritten even by the record that ends the loop, but the
            // position is not moved past it, so the main loop reads that record again and handles
            // it.
            while (KVStoredRecordAt(bytes, at, &record) && IsPictureRecord(record.signature) &&
                   !rewrite.IsLongText(record)) {
                held.push_back(record);
                at = record.next;
            }
            // Read as a picture anywhere else is read (its bitmap or metafile
            // with their parts) when that takes exactly these records, else
            // they stay raw records of the graphic.
            uint32_t pictureEnd = 0;
            KVGraphicDamage damage;
            KVRTObject picture(KVNewGraphicFromRecords(value, from, &pictureEnd, &damage));
            // A picture that stops short, runs on or reports errors is not used. The graphic built
            // above then keeps the collected records as raw children, so none of them is lost.
            if (!picture.IsNull() && pictureEnd == at && damage.Errors == 0) {
                graphic = picture;
            } else {
                for (const KVStoredRecord &part : held) {
                    KVRTObject child(new KVRTElementBody(part.signature, value, part.offset, part.length));
                    child.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
                    if (graphic.GetRTBaseContainerBody()->AppendChild(child.GetRTObjectBody()) != KVNOERROR)
                        return false;
                }
            }
            // No copy is needed, as the graphic was just built here. This also moves the state on,
            // so the next run is stored as the text after the picture.
            if (body->SetGraphic(KVGraphic(static_cast<KVGraphicBody *>(graphic.GetRTObjectBody())), 0) !=
                KVNOERROR)
                return false;
            // A second graphic no longer matches the branch above and ends in the final else,
            // which refuses the whole element.
            pictured = true;
        } else if (record.signature == SIG_CD_OLEEND) {
            KVRTObject close(new KVRTOLEObjectEndBody(record.signature, value, record.offset, record.length));
            body->SetRTOLEObjectEnd(KVRTOLEObjectEnd(close));
            at = record.next;
            closed = true;
        } else {
            return false;
        }
    }
    // An element that began with a bracket must be closed by the matching end bracket directly
    // after its OLE end record.
    if (begin.length != 0) {
        if (!KVStoredRecordAt(bytes, at, &record) || record.signature != SIG_CD_END ||
            KVStoredBracket(bytes, record) != SIG_CD_OLEBEGIN)
            return false;
        body->SetEndRecord(StoredBracket(value, record, KVRTTYPE_ENDRECORD));
        at = record.next;
    }
    rewrite.Finish(at);
    *element = hold;
    *end = at;
    return true;
}
} // namespace

KVRTObjectBody *KVNewRTOLEObjectFromRecords(const KVRTValueRef &value, uint32_t offset,
                                            const KVFontTable *fonts, uint32_t *end, std::vector<uint8_t> *written) {
    if (value == nullptr || end == nullptr || written == nullptr)
        return nullptr;
    // Any refusal inside the callback gives a null element, and the rewritten bytes are then
    // cleared so that the caller does not use part of them.
    KVRTObjectBody *element = KVBuildFromRecords([&](KVRTObject *object) {
        uint32_t after = 0;
        if (!ReadElement(value, offset, fonts, object, &after, written))
            return false;
        // The lengths of its begin record must fit the record.
        std::string check;
        KVRTOLEObjectBody *body = static_cast<KVRTOLEObjectBody *>(object->GetRTObjectBody());
        // State 3 means a text after the picture, or a second run, was read, so an arrangement
        // with fewer parts is refused. Reading one data string checks the lengths of the three
        // together, so a damaged record is turned away here instead of failing in a later getter.
        if (body->GetReadingState() != 3 || body->ReadDataStrings(nullptr, nullptr, &check) != KVNOERROR)
            return false;
        *end = std::min<uint32_t>(after, static_cast<uint32_t>(value->size()));
        return true;
    });
    if (element == nullptr)
        written->clear();
    return element;
}

// --- Creation in containers --------------------------------------------------------------------

namespace {
// The rich-text item and note of the container, for the OLE operations.
KVSTATUS OLEStart(KVRTContainerBody *container, KVRTCursor *cursor, KVRichText *item, KVNote *note) {
    // The cursor is checked before the item is looked up. No item, a null item and a null note end
    // in the same KVERR_OLE_OBJECT_MUST_HAVE_NOTE, since the object has to be kept in a note.
    // Statuses are returned plain, because Guarded reports them.
    if (cursor == nullptr || cursor->IsNull())
        return KVERR_INVALID_CURSOR;
    KVSTATUS status = container->GetRichTextItem(item);
    if (status == KVWARN_NOT_FOUND || (status == KVNOERROR && item->IsNull()))
        return KVERR_OLE_OBJECT_MUST_HAVE_NOTE;
    if (status != KVNOERROR)
        return status;
    *note = item->GetNote();
    if (note->IsNull() || note->GetNoteBody() == nullptr)
        return KVERR_OLE_OBJECT_MUST_HAVE_NOTE;
    return KVNOERROR;
}

// Gives the creation methods one way out: thrown statuses and lack of memory become returned
// statuses, and failures go through KVReturnError once. KVWARN_NOT_FOUND passes as an answer.
template <class Call> KVSTATUS Guarded(Call call) {
    try {
        KVSTATUS status = call();
        return status == KVNOERROR || status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}
} // namespace

// Builds the element, creates the note's object from the path and inserts the element last, so
// nothing enters the rich text when the object cannot be made. The unnamed format parameter is not
// used: element and object both get KVRTOLE_NEW_FORMAT.
KVSTATUS KVRTContainerBody::CreateOLEObject(const KVString &path, const KVOLEGUID &classID,
                                            KVOLECLIPBOARDFORMAT, const KVString &className,
                                            const KVString &name2, KVRTCursor *cursor,
                                            const KVString &attachmentName, KVRTOLEObject *result) {
    return Guarded([&]() -> KVSTATUS {
        KVRichText item;
        KVNote note;
        KVSTATUS status = OLEStart(this, cursor, &item, &note);
        if (status != KVNOERROR)
            return status;
        // A copy of the name is passed, because the element's constructor fills it in when it is
        // empty. The object is then created under that same name, which is how the record finds
        // it.
        KVString name = attachmentName;
        KVRTOLEObject element(note, KVRTOLE_NEW_FORMAT, className, &name);
        KVOLEObject object;
        status = note.GetNoteBody()->CreateOLEObject(path, classID, KVRTOLE_NEW_FORMAT, item.GetName(), name2,
                                                     1, name, &object);
        if (status != KVNOERROR)
            return status;
        KVRTObject inserted;
        status = this->Insert(element, cursor, &inserted);
        if (status != KVNOERROR)
            return status;
        // The object is set on the inserted element, the one that stands in the rich text, and
        // that handle is what the caller gets.
        KVRTOLEObject shown(inserted);
        shown.SetOLEObject(object);
        if (result != nullptr)
            *result = shown;
        return KVNOERROR;
    });
}

KVSTATUS KVRTContainerBody::CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor,
                                            KVRTOLEObject *result) {
    return Guarded([&]() -> KVSTATUS {
        KVRichText item;
        KVNote note;
        KVSTATUS status = OLEStart(this, cursor, &item, &note);
        if (status != KVNOERROR)
            return status;
        KVString name;
        // The body generates a free name and returns it in name; the object is copied under it
        // below. A null source handle throws in GetRTOLEObjectBody, and Guarded turns that into a
        // returned status.
        KVRTObject copy(new KVRTOLEObjectBody(note, source.GetRTOLEObjectBody(), &name));
        KVOLEObject from;
        // The source must have its own note object. If it lies in no rich text and holds none,
        // KVWARN_NOT_FOUND comes back and nothing is inserted.
        status = source.GetRTOLEObjectBody()->GetOLEObject(&from);
        if (status != KVNOERROR)
            return status;
        KVOLEObject object;
        status = note.GetNoteBody()->CreateOLEObject(from, item.GetName(), name, &object);
        if (status != KVNOERROR)
            return status;
        KVRTObject inserted;
        status = this->Insert(copy, cursor, &inserted);
        if (status != KVNOERROR)
            return status;
        KVRTOLEObject shown(inserted);
        shown.SetOLEObject(object);
        if (result != nullptr)
            *result = shown;
        return KVNOERROR;
    });
}

KVSTATUS KVRTContainerBody::CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT,
                                            const KVString &className, KVRTCursor *cursor,
                                            KVRTOLEObject *result) {
    // This test stands outside Guarded, so a null object reaches the caller as a thrown status and
    // not as a returned one.
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVString name = object.GetAttachmentName();
    return Guarded([&]() -> KVSTATUS {
        KVRichText item;
        KVNote note;
        KVSTATUS status = OLEStart(this, cursor, &item, &note);
        if (status != KVNOERROR)
            return status;
        // The element gets the name of the object passed in and no new object is created. The
        // inserted element finds its object by that name at the first lookup.
        KVRTOLEObject element(note, KVRTOLE_NEW_FORMAT, className, &name);
        KVRTObject inserted;
        status = this->Insert(element, cursor, &inserted);
        if (status == KVNOERROR && result != nullptr)
            *result = KVRTOLEObject(inserted);
        return status;
    });
}

// A null container handle is answered with a status; the body does the work. The two overloads
// below do the same.
KVSTATUS KVRTContainer::CreateOLEObject(const KVString &path, const KVOLEGUID &classID,
                                        KVOLECLIPBOARDFORMAT format, const KVString &className,
                                        const KVString &name2, KVRTCursor *cursor,
                                        const KVString &attachmentName, KVRTOLEObject *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateOLEObject(path, classID, format, className, name2, cursor,
                                                   attachmentName, result);
}

KVSTATUS KVRTContainer::CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor,
                                        KVRTOLEObject *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateOLEObject(source, cursor, result);
}

// A null container handle returns a status here, but a null object is thrown by the body, so
// callers have to expect both.
KVSTATUS KVRTContainer::CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                                        const KVString &className, KVRTCursor *cursor,
                                        KVRTOLEObject *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateOLEObject(object, format, className, cursor, result);
}
