// Subforms placed in rich text (see kvrtsbfm.h).
#include "kvapi/richtext/objects/kvrtsbfm.h"

#include <cstring>
#include <memory>

#include "folio/ods.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvpicrec.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// Within a table the hotspot's begin and end records carry this pair of signatures instead of the
// ordinary ones. FitToPlace picks the pair by where the element stands, and ReadSubform accepts
// either, so a change to one must be matched in the other.
constexpr uint16_t kTableHotspotSignature = 0xFF7E;
constexpr uint16_t kTableHotspotEnd = 127;
// InsertSiblingRecords accepts an object of this type after a paragraph reference and then adds no
// empty run.
constexpr KVRTTYPE kElement = 2;
// WalkBeside steps over objects of this type, as it does over empty runs, instead of ending its
// search for paragraph records there.
constexpr KVRTTYPE kParagraphAttribute = 61;
const char kSubformsItem[] = "$SubForms";

// The new body goes straight into a handle, so it is released with the handle when a later step of
// the caller throws.
KVRTObject EmptyRun() {
    return KVRTObject(KVNewEmptyStylizedTextBody());
}

// The bytes of a name as stored: the OMBCS text.
uint32_t Bytes(const KVString &text) {
    // A null string counts as zero bytes, which lets WriteName treat null and empty names alike.
    return text.IsNull() ? 0 : text.GetByteCount();
}

// Data too long for the record's 16-bit length word.
bool TooLong(uint32_t dataLength) {
    // The limit is the even number 65,534, so rounding an odd record up to an even size can't pass
    // 16 bits. With a fixed part of 12 bytes, for example, 65,522 data bytes still fit and 65,523
    // do not. The sum is made in 64 bits so that a huge length can't wrap round to a small one.
    return ODSLength(ODS_CDHOTSPOTBEGIN) + uint64_t(dataLength) > 0xFFFEu;
}

bool IsEmptyRun(const KVRTObjectBody *body) {
    // A run holds no characters when its record is no longer than the fixed part of a text record.
    return body->IsType(KVRTTYPE_STYLIZEDTEXT) && body->GetRecordSize() == ODSLength(ODS_CDTEXT);
}
} // namespace

// --- Construction -----------------------------------------------------------------------------

KVRTSubformBody::KVRTSubformBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    // The stored flags decide the kind, so the record must already be in the base class when this
    // runs. IsComputed throws for a record whose lengths do not agree, and the construction then
    // fails.
    SetRTType(IsComputed() ? KVRTTYPE_COMPUTEDSUBFORM : KVRTTYPE_SUBFORM);
}

// Clone starts from this form, which has no hotspot record yet, and fills it through
// CopyContentInto.
KVRTSubformBody::KVRTSubformBody(uint16_t signature) : KVRTElementBody(signature) {
    SetRTType(KVRTTYPE_ANYSUBFORM);
}

// Only the name is stored. The subform itself is looked up when GetSubform is called, so a name
// that matches nothing is accepted here.
KVRTSubformBody::KVRTSubformBody(const KVString &name) : KVRTElementBody(SIG_CD_HOTSPOTBEGIN) {
    WriteName(name);
}

// Gives the element its complete unexpanded form: the hotspot record with the name, its end
// record, two empty runs and the begin and end records around the pair. The constructor from a
// subform note uses it too, before it adds the contents as children.
void KVRTSubformBody::WriteName(const KVString &name) {
    SetRTType(KVRTTYPE_SUBFORM);
    const uint32_t bytes = Bytes(name);
    // One byte is added for the closing 0. The check has to come before WriteHotspot, which cuts
    // the length to 16 bits without looking.
    if (TooLong(bytes + 1))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The buffer starts as zeros, so the closing 0 is there once the name is copied in. "ABC"
    // gives 4 bytes and a data length of 4, from which GetName takes 3; an empty name gives the
    // single 0 byte.
    std::vector<uint8_t> data(bytes + 1, 0);
    if (bytes != 0)
        std::memcpy(data.data(), name.GetTextPtr(), bytes);
    WriteHotspot(SIG_CD_HOTSPOTBEGIN, KVSUBFORM_HOTSPOT_FLAGS, data.data(), bytes + 1, {});
    hotspotEnd_ = KVHotspotEnd(static_cast<uint16_t>(SIG_CD_HOTSPOTEND));
    textBefore_ = EmptyRun();
    textAfter_ = EmptyRun();
    // Once a begin record is set, GetSize and Update leave the children out, so an element made by
    // name or from a subform note stores the reference and not the contents.
    KVRTThrowIfFailed(SetBeginRecord(static_cast<uint16_t>(SIG_CD_HOTSPOTBEGIN)));
    KVRTThrowIfFailed(SetEndRecord(static_cast<uint16_t>(SIG_CD_HOTSPOTEND)));
}

// The data is the compiled formula with no closing 0 byte, and the formula flag tells it from a
// name. No begin and end records are set around the hotspot, so children, if there are any, count
// in GetSize and are written by Update.
KVRTSubformBody::KVRTSubformBody(const KVFormula &formula) : KVRTElementBody(SIG_CD_HOTSPOTBEGIN) {
    if (formula.IsNull())
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    const uint32_t length = formula.GetCodeLength();
    if (length == 0 || TooLong(length))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_COMPUTEDSUBFORM);
    WriteHotspot(SIG_CD_HOTSPOTBEGIN, KVSUBFORM_HOTSPOT_FLAGS | KVSUBFORM_FLAG_FORMULA, formula.GetCode(),
                 length, {});
    hotspotEnd_ = KVHotspotEnd(static_cast<uint16_t>(SIG_CD_HOTSPOTEND));
    textBefore_ = EmptyRun();
    textAfter_ = EmptyRun();
    expanded_ = 1;
}

KVRTSubformBody::KVRTSubformBody(const KVSubform &subform) : KVRTElementBody(SIG_CD_HOTSPOTBEGIN) {
    // This second handle is what gets opened, closed and kept in subform_. The note is left as it
    // was found: it is closed again only if it was opened here.
    KVSubform note(subform);
    const bool opened = !note.IsOpen();
    if (opened)
        KVRTThrowIfFailed(note.Open(0));
    try {
        KVString name = note.GetName();
        if (name.IsNull() || name.GetByteCount() == 0) {
            name = KVString(" | ");
            name += note.GetAlias();
        }
        // The record must be written before children are added, and WriteName also sets the
        // brackets that keep those children out of a save.
        WriteName(name);
        KVRichText body;
        KVRTThrowIfFailed(note.GetSubformBody(&body));
        const KVRTBaseContainerBody *top = body.GetRTContainer().GetRTBaseContainerBody();
        if (top == nullptr)
            throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
        // The subform's opening paragraph belongs to the including text.
        uint32_t first = 0;
        // Each of the two records is skipped only at the very start and only in this order.
        // Children "new paragraph, reference, run" give first = 2, so just the run is copied; a
        // lone leading reference gives 1.
        if (first < top->GetChildCount() && top->GetChild(first)->IsType(KVRTTYPE_NEWPARAGRAPH))
            ++first;
        if (first < top->GetChildCount() && top->GetChild(first)->IsType(KVRTTYPE_PAB_REFERENCE))
            ++first;
        for (uint32_t i = first; i < top->GetChildCount(); ++i) {
            // A clone is appended because the original stays in the subform's own tree. The handle
            // holds it meanwhile, so a failing append does not leak it.
            KVRTObject copy(top->GetChild(i)->Clone());
            KVRTThrowIfFailed(AppendChild(copy.GetRTObjectBody()));
        }
    } catch (...) {
        // The result of closing is dropped here so that the caller receives the failure that ended
        // the copying.
        if (opened)
            note.Close();
        throw;
    }
    if (opened)
        KVRTThrowIfFailed(note.Close());
    // Kept only after the note is back in its earlier state, so the handle may refer to a closed
    // note; GetSubform then looks the subform up again.
    subform_ = note;
    expanded_ = 1;
}

// The members are let go before the base class closes the record. GetSubform and the other methods
// that test IsClosed answer KVERR_OBJECT_CLOSED from then on.
KVSTATUS KVRTSubformBody::Close() {
    subform_ = KVSubform();
    hotspotEnd_ = KVRTObject();
    textBefore_ = KVRTObject();
    textAfter_ = KVRTObject();
    return KVRTElementBody::Close();
}

// --- The hotspot record -----------------------------------------------------------------------

void KVRTSubformBody::WriteHotspot(uint16_t signature, uint32_t flags, const void *data, uint32_t length,
                                   const std::vector<uint8_t> &tail) {
    // Lays out the fixed part, the data and then the tail. Callers must have passed the sum of
    // data and tail through TooLong, since both length words are plain casts to 16 bits here.
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    CDHOTSPOTBEGIN hotspot = {};
    hotspot.Header.Signature = signature;
    hotspot.Header.Length = static_cast<WORD>(fixed + length + tail.size());
    hotspot.Type = KVSUBFORM_HOTSPOT_TYPE;
    hotspot.Flags = flags;
    hotspot.DataLength = static_cast<WORD>(length);
    std::vector<uint8_t> bytes(fixed + length + tail.size());
    // ODSWriteMemory moves the pointer it is given, so it gets a copy and the later steps count
    // from bytes.data().
    void *p = bytes.data();
    ODSWriteMemory(&p, ODS_CDHOTSPOTBEGIN, &hotspot, 1);
    if (length != 0)
        std::memcpy(bytes.data() + fixed, data, length);
    if (!tail.empty())
        std::memcpy(bytes.data() + fixed + length, tail.data(), tail.size());
    // The true length is kept apart from the padded buffer. A fixed part of 12 and 3 data bytes
    // give a record length of 15 in a buffer of 16; with 4 data bytes both are 16.
    const uint32_t recordLength = hotspot.Header.Length;
    bytes.resize((bytes.size() + 1) & ~size_t(1)); // stored records are even
    SetRecordInPlace(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, recordLength);
    SetDirty(1);
}

// Every reader of the hotspot goes through here, so once it succeeds the data pointer and
// DataLength can be used without further checks. It returns plain statuses and leaves reporting or
// throwing to the caller.
KVSTATUS KVRTSubformBody::ReadHotspot(CDHOTSPOTBEGIN *hotspot) const {
    if (IsClosed())
        return KVERR_OBJECT_CLOSED;
    KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, hotspot, 0, 1);
    if (status != KVNOERROR)
        return status;
    // The data must lie inside the record: a stored length word is no proof.
    uint32_t length = 0;
    GetCDSignatureAndLength(&length);
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    // The first test must stay first, as it keeps length - fixed from wrapping below zero. With a
    // fixed part of 12 and a record length of 20, a data length of 8 passes and 9 is refused. The
    // last test makes sure the bytes held really reach as far as the length word says.
    if (length < fixed || hotspot->DataLength > length - fixed || length > GetHeldSize())
        return KVERR_INVALID_RICHTEXT;
    return KVNOERROR;
}

// Throws when the record can't be read, so callers that return a status must catch.
int KVRTSubformBody::IsComputed() const {
    CDHOTSPOTBEGIN hotspot;
    KVRTThrowIfFailed(ReadHotspot(&hotspot));
    return (hotspot.Flags & KVSUBFORM_FLAG_FORMULA) != 0;
}

KVString KVRTSubformBody::GetName() const {
    CDHOTSPOTBEGIN hotspot;
    KVRTThrowIfFailed(ReadHotspot(&hotspot));
    // A computed element has a formula where the name would be, and a data length of 1 is only the
    // closing 0; both answer with an empty string. This also keeps DataLength - 1 from wrapping
    // when the length is 0.
    if ((hotspot.Flags & KVSUBFORM_FLAG_FORMULA) != 0 || hotspot.DataLength <= 1)
        return KVString("");
    // The data less its closing 0 byte.
    const uint8_t *data = GetBytes() + ODSLength(ODS_CDHOTSPOTBEGIN);
    return KVString(reinterpret_cast<const int *>(data), hotspot.DataLength - 1u);
}

KVSTATUS KVRTSubformBody::GetFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    CDHOTSPOTBEGIN hotspot;
    KVSTATUS status = ReadHotspot(&hotspot);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An element with a name, or with no data, clears the output and answers with the warning
    // directly, not through KVReturnError, because a missing formula is no failure.
    if ((hotspot.Flags & KVSUBFORM_FLAG_FORMULA) == 0 || hotspot.DataLength == 0) {
        *formula = KVFormula();
        return KVWARN_NOT_FOUND;
    }
    const char *code = reinterpret_cast<const char *>(GetBytes()) + ODSLength(ODS_CDHOTSPOTBEGIN);
    // Building a formula from stored code can throw; both kinds of exception caught here are
    // turned into a status for the caller.
    try {
        *formula = KVFormula(code, hotspot.DataLength, 0);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTSubformBody::SetFormula(const KVFormula &formula) {
    CDHOTSPOTBEGIN hotspot;
    KVSTATUS status = ReadHotspot(&hotspot);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An element made by name can't be turned into a computed one: its data is a name, and its
    // type was settled when it was built.
    if ((hotspot.Flags & KVSUBFORM_FLAG_FORMULA) == 0)
        return KVReturnError(KVERR_OBJECT_MISMATCH);
    if (formula.IsNull() || formula.GetCodeLength() == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const uint32_t length = formula.GetCodeLength();
    uint32_t recordLength = 0;
    GetCDSignatureAndLength(&recordLength);
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    // What the record holds after the old data stays after the new.
    const uint8_t *bytes = GetBytes();
    // The tail is copied out before WriteHotspot replaces the record that bytes points into.
    // ReadHotspot has shown that the data ends inside the record, so the range is valid: with a
    // fixed part of 12, 8 data bytes and a record of 24, the tail is 4 bytes.
    std::vector<uint8_t> tail(bytes + fixed + hotspot.DataLength, bytes + recordLength);
    // Old tail and new code have to fit together, so a formula that would fit a new element can
    // still be refused here.
    if (TooLong(length + static_cast<uint32_t>(tail.size())))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // The signature and flags read above go back unchanged, so an element stored in its table
        // form keeps that form.
        WriteHotspot(hotspot.Header.Signature, hotspot.Flags, formula.GetCode(), length, tail);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    DropReadBytes();
    return KVNOERROR;
}

// --- The subform note -------------------------------------------------------------------------

namespace {
// The database of the note holding the element's rich text, or null.
KVDatabaseBody *HoldingDatabase(const KVRTObjectBody *element, KVSTATUS *status) {
    KVRichText item;
    *status = element->GetRichTextItem(&item);
    // An element in no rich text is an ordinary case: the answer is null with a good status.
    // Callers must look at the status to tell this from a lookup that failed.
    if (*status == KVWARN_NOT_FOUND)
        *status = KVNOERROR;
    if (*status != KVNOERROR || item.GetRichTextBody() == nullptr)
        return nullptr;
    KVNoteBody *note = item.GetRichTextBody()->GetNoteBody();
    // Only an open note is asked for its database; a closed one counts as having none.
    return note != nullptr && note->IsOpen() ? note->GetDatabaseBody() : nullptr;
}

// The name an element's data seeks, "name | alias": the name; a subform
// built from one without a name is stored as " | alias" and found by it.
KVSTATUS SoughtName(const KVString &data, KVString *name) {
    KVText parts;
    KVSTATUS status = data.Parse(KVString("|"), &parts, 3);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    *name = parts.GetCount() > 0 ? KVString(parts[0]) : KVString("");
    if (name->GetByteCount() == 0 && parts.GetCount() > 1)
        *name = KVString(parts[1]);
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTSubformBody::GetSubform(KVDatabaseBody *db, KVSubform *subform) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (subform == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    try {
        // An open subform already held is used as it is. A computed element is never looked up,
        // since its name comes from a formula that is not run here; it can only answer with a
        // subform it was given.
        if (!subform_.IsOpen() && !IsComputed()) {
            KVSTATUS status = KVNOERROR;
            // A database passed in wins over the one that holds the element, so a caller can look
            // in another database or ask for an element that is in no note yet.
            if (db == nullptr)
                db = HoldingDatabase(this, &status);
            if (status != KVNOERROR)
                return KVReturnError(status);
            if (db != nullptr) {
                KVString name;
                if ((status = SoughtName(GetName(), &name)) != KVNOERROR)
                    return KVReturnError(status);
                KVSubform found;
                // Asking first whether the design note exists turns a missing subform into a null
                // result and a warning, where a failing GetDesignNote is reported as an error.
                if (name.GetByteCount() != 0 && db->DesignNoteExists(name, KVNOTETYPE_SUBFORM, KVString())) {
                    status = db->GetDesignNote(name, KVNOTETYPE_SUBFORM, &found, KVString());
                    if (status != KVNOERROR)
                        return KVReturnError(status);
                }
                // The result is held, found or not, so a closed subform held before is replaced by
                // null when the database has none of that name. Without a database this line is
                // not reached and the old handle stays.
                subform_ = found;
            }
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    *subform = subform_;
    return subform_.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVRTSubformBody::SetSubform(KVSubform *subform) {
    if (subform == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        // The stored name is not changed to suit the subform. One with a different name is
        // refused, so the record and the held note can't come to name different things.
        if (KVStringCompare(GetName(), subform->GetName(), 0) != 0)
            return KVReturnError(KVERR_INVALID_PARAMETER);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    subform_ = *subform;
    return KVNOERROR;
}

// Called at the end of a real write. A subform is saved along with the text only when both are in
// the same database; one from another database is left alone, and that is no failure.
KVSTATUS KVRTSubformBody::SaveSubform() {
    if (subform_.IsNull())
        return KVNOERROR;
    KVSTATUS status = KVNOERROR;
    KVDatabaseBody *holding = HoldingDatabase(this, &status);
    KVDatabaseBody *own = subform_.GetDatabaseBody();
    // Rich text that belongs to no note has no database to compare.
    if (status != KVNOERROR || holding == nullptr || own == nullptr)
        return status;
    const TIMEDATE a = holding->GetDatabaseID(), b = own->GetDatabaseID();
    // The database ID is a time stamp of two words, and both must agree.
    if (a.Innards[0] != b.Innards[0] || a.Innards[1] != b.Innards[1])
        return KVNOERROR;
    const bool opened = !subform_.IsOpen();
    if (opened && (status = subform_.Open(0)) != KVNOERROR)
        return status;
    status = subform_.Save(0);
    if (opened) {
        // The note is closed even after a failed save. The result of closing counts only when the
        // save succeeded, so the first failure is the one returned.
        const KVSTATUS closed = subform_.Close();
        if (status == KVNOERROR)
            status = closed;
    }
    return status;
}

// --- Records around the hotspot ---------------------------------------------------------------

KVSTATUS KVRTSubformBody::SetHotspotEnd(KVRTObjectBody *end) {
    if (end == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The element holds the body it is given, not a copy. FitToPlace replaces it at the next write
    // in a tree if its signature does not suit the place.
    hotspotEnd_ = KVRTObject(end);
    return KVNOERROR;
}

KVSTATUS KVRTSubformBody::SetTextBefore(KVRTObjectBody *run) {
    if (run == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    textBefore_ = KVRTObject(run);
    return KVNOERROR;
}

KVSTATUS KVRTSubformBody::SetTextAfter(KVRTObjectBody *run) {
    if (run == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    textAfter_ = KVRTObject(run);
    return KVNOERROR;
}

// --- Writing ----------------------------------------------------------------------------------

uint32_t KVRTSubformBody::GetSize() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // An element that still uses its stored records is sized, and in Update written, by the base
    // class. Below this point the two methods must count and write the same parts.
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    // Summed in 64 bits so that a total too large for the return type is noticed and thrown
    // instead of wrapping.
    uint64_t size = GetRecordSize();
    for (const KVRTObject *part : {&hotspotEnd_, &textBefore_, &textAfter_})
        if (!part->IsNull())
            size += part->GetRTObjectBody()->GetSize();
    // The same choice as in Update: with a begin record the children are not written, so they must
    // not be counted either.
    if (GetBeginRecord() != nullptr)
        size += GetBeginRecord()->GetSize();
    else
        for (uint32_t i = 0; i < GetChildCount(); ++i)
            size += GetChild(i)->GetSize();
    if (GetEndRecord() != nullptr)
        size += GetEndRecord()->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// Changes only the signatures of the hotspot record and its end record, and only when they do not
// suit the place. The begin and end records around them stay as they are; ReadSubform accepts
// either form there.
KVSTATUS KVRTSubformBody::FitToPlace() {
    KVRTObject table;
    KVSTATUS status = FindContainer(KVRTTYPE_TABLE, &table);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    const bool inTable = !table.IsNull();
    const uint16_t signature = inTable ? kTableHotspotSignature : static_cast<uint16_t>(SIG_CD_HOTSPOTBEGIN);
    const uint16_t endSignature = inTable ? kTableHotspotEnd : static_cast<uint16_t>(SIG_CD_HOTSPOTEND);
    CDHOTSPOTBEGIN hotspot;
    status = ReadHotspot(&hotspot);
    if (status != KVNOERROR)
        return status;
    if (hotspot.Header.Signature != signature) {
        hotspot.Header.Signature = signature;
        // Only the fixed part is written back over itself, with the same lengths, so the name or
        // formula after it is not touched.
        status = WriteODS(ODS_CDHOTSPOTBEGIN, &hotspot, 0, 0, 1);
        if (status != KVNOERROR)
            return status;
        DropReadBytes();
    }
    // A stored end record of the right kind is kept as it is.
    if (hotspotEnd_.IsNull() || hotspotEnd_.GetRTObjectBody()->GetCDSignature() != endSignature) {
        try {
            hotspotEnd_ = KVHotspotEnd(endSignature);
        } catch (KVSTATUS thrown) {
            return thrown;
        }
    }
    return KVNOERROR;
}

// The parts go out as text before, begin record, hotspot, children, hotspot end, end record, text
// after. Every step waits for a good status, so writing stops at the first failure. ReadSubform
// depends on the order from the begin record to the end record; the two texts are outside what it
// reads.
KVSTATUS KVRTSubformBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    // An element in a tree takes the signatures of where it stands at every
    // write, changed or not, so that a save and the load of what it wrote
    // agree. A free element (one not yet placed, or one the reader is
    // checking) has no place to fit: it writes its records as they are.
    KVSTATUS status = GetParentBody() != nullptr ? FitToPlace() : KVNOERROR;
    if (status == KVNOERROR && !textBefore_.IsNull())
        status = textBefore_.GetRTObjectBody()->Update(out);
    if (status == KVNOERROR && GetBeginRecord() != nullptr)
        status = GetBeginRecord()->Update(out);
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    // Children (the contents of an expanded element) are never written with
    // the begin and end records around the hotspot.
    for (uint32_t i = 0; status == KVNOERROR && GetBeginRecord() == nullptr && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    if (status == KVNOERROR && !hotspotEnd_.IsNull())
        status = hotspotEnd_.GetRTObjectBody()->Update(out);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    if (status == KVNOERROR && !textAfter_.IsNull())
        status = textAfter_.GetRTObjectBody()->Update(out);
    // A stream that keeps marks neither saves the subform nor clears the dirty mark. Otherwise the
    // save comes after the records and before the mark is cleared, so an element whose subform
    // could not be saved still counts as changed.
    if (status == KVNOERROR && !out.KeepsMarks())
        status = SaveSubform();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (!out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return KVNOERROR;
}

// --- Copies -----------------------------------------------------------------------------------

KVRTObjectBody *KVRTSubformBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The unique pointer owns the copy until every part is cloned, so a throw on the way frees it.
    std::unique_ptr<KVRTSubformBody> copy(new KVRTSubformBody(static_cast<uint16_t>(SIG_CD_HOTSPOTBEGIN)));
    CopyContentInto(copy.get());
    for (auto [from, to] :
         {std::make_pair(&hotspotEnd_, &copy->hotspotEnd_), std::make_pair(&textBefore_, &copy->textBefore_),
          std::make_pair(&textAfter_, &copy->textAfter_)})
        if (!from->IsNull())
            *to = KVRTObject(from->GetRTObjectBody()->Clone());
    // Only the handle is shared; the hotspot end and the texts were cloned above, because each
    // element must own the records it writes.
    copy->subform_ = subform_;
    // A copy is new where it is placed: it takes the signatures of that
    // place (a table cell's, or those outside tables) when written.
    copy->SetDirty(1);
    return copy.release();
}

KVSTATUS KVRTSubformBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Both tests guard the static_cast below: the type alone does not prove the class of the body.
    if (!source->IsType(KVRTTYPE_ANYSUBFORM) || source->GetClassID() != KVCLASSID_RTSubformBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    auto *from = const_cast<KVRTSubformBody *>(static_cast<const KVRTSubformBody *>(source));
    // The source's subform, looked up as its GetSubform does; none is no
    // failure of the copy.
    KVSubform subform;
    try {
        // This may fill the source's own subform_ with what it finds, which is why the const is
        // cast away. A failing status is ignored just as a thrown one is, and the handle then
        // stays null.
        from->GetSubform(&subform);
    } catch (KVSTATUS) {
    }
    subform_ = subform;
    // All clones are made in local handles first. If one fails, the type, the hotspot end and the
    // two texts of this element are still the old ones.
    KVRTObject parts[3];
    try {
        const KVRTObject *sources[3] = {&from->hotspotEnd_, &from->textBefore_, &from->textAfter_};
        for (int i = 0; i < 3; ++i)
            if (!sources[i]->IsNull())
                parts[i] = KVRTObject(sources[i]->GetRTObjectBody()->Clone());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    SetRTType(from->GetType());
    hotspotEnd_ = parts[0];
    textBefore_ = parts[1];
    textAfter_ = parts[2];
    return KVRTElementBody::CopyRTObject(source, options);
}

// --- Taking the element out -------------------------------------------------------------------

KVSTATUS KVRTSubformBody::DeleteThis() {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVRTObject hold(this); // the container may hold the last reference
    KVSTATUS status = KVNOERROR;
    if (!IsType(KVRTTYPE_COMPUTEDSUBFORM)) {
        // The note is reached through the tree, so its list of subforms must be dealt with before
        // RemoveThis takes the element out. A computed element skips this part because it has no
        // fixed name to list.
        KVRichText item;
        status = GetRichTextItem(&item);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        KVNoteBody *note = status == KVNOERROR && item.GetRichTextBody() != nullptr
                               ? item.GetRichTextBody()->GetNoteBody()
                               : nullptr;
        const KVString list(kSubformsItem);
        KVString name;
        try {
            name = GetName();
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
        // Forms, pages and subforms list the subforms they include; a note
        // without the list does not list this one.
        if (note != nullptr && (note->GetNoteClass() & NOTE_CLASS_FORM) != 0 && note->HasItem(list)) {
            KVText names;
            uint32_t index = 0;
            status = note->GetItem(list, &names);
            if (status == KVNOERROR)
                status = names.FindEntry(name, &index);
            // One entry is taken out. From "A, B", deleting "A" leaves "B"; when the last entry
            // goes, the whole item is deleted instead of staying behind empty.
            if (status == KVNOERROR) {
                status = names.Delete(index, 1);
                if (status == KVNOERROR && names.GetCount() == 0)
                    status = note->DeleteItem(list, 1);
            }
            // A list that lacks the name is accepted. Any other failure returns here, with the
            // element still in its place.
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
        }
    }
    // The warning means that the element was in no container, and it is closed all the same.
    status = RemoveThis();
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    return Close();
}

// --- A paragraph of its own -------------------------------------------------------------------

namespace {
// The PAB ID of the nearest paragraph reference before the object, found by
// the search of the tree's root: earlier siblings (and what searches find
// inside them), then further up; 1 when there is none. A failing search is
// thrown.
uint16_t PABIDInForce(const KVRTObjectBody *object) {
    const KVRTBaseContainerBody *root = object->GetParentBody();
    if (root == nullptr)
        return 1;
    // Climbs to the topmost container so that the search can go back past the start of the
    // element's own container.
    while (root->GetParentBody() != nullptr)
        root = root->GetParentBody();
    KVRTObject at(const_cast<KVRTObjectBody *>(object));
    for (;;) {
        KVRTObject reference;
        if (!KVRTFound(root->FindPrevious(at, KVRTTYPE_PAB_REFERENCE, reference)))
            return 1;
        uint16_t id = 0, source = 0;
        if (KVRTGetPABIDs(reference.GetRTObjectBody(), &id, &source))
            return id;
        // A reference whose IDs can't be read is passed over. Searching on from it moves the loop
        // further back each time, so it ends at a usable reference or at the start of the tree.
        at = reference;
    }
}

// What the walk beside the element met: the nearest new paragraph and
// paragraph reference, and whether it ran out of siblings.
struct ParagraphWalk {
    KVRTObject newParagraph;
    KVRTObject reference;
    bool ranOut = false;
};

// Looks along the siblings in one direction and keeps the nearest record of each kind. Backwards
// from the element in "new paragraph, reference, empty run, element" it meets both and stops with
// ranOut false. Any real content ends the walk at once.
ParagraphWalk WalkBeside(const KVRTObjectBody *element, bool forwards) {
    ParagraphWalk walk;
    KVRTObject at(const_cast<KVRTObjectBody *>(element));
    for (;;) {
        KVRTObject next;
        const KVSTATUS status = forwards ? at.GetRTObjectBody()->GetNextSibling(&next)
                                         : at.GetRTObjectBody()->GetPreviousSibling(&next);
        // A failing step counts as the end of the siblings too.
        if (status != KVNOERROR || next.IsNull()) {
            walk.ranOut = true;
            return walk;
        }
        const KVRTObjectBody *body = next.GetRTObjectBody();
        if (body->IsType(KVRTTYPE_PAB_REFERENCE)) {
            if (walk.reference.IsNull())
                walk.reference = next;
        } else if (body->IsType(KVRTTYPE_NEWPARAGRAPH)) {
            if (walk.newParagraph.IsNull())
                walk.newParagraph = next;
        } else if (!IsEmptyRun(body) && !body->IsType(kParagraphAttribute)) {
            return walk;
        }
        if (!walk.newParagraph.IsNull() && !walk.reference.IsNull())
            return walk;
        at = next;
    }
}
} // namespace

// Whatever type is asked for, searches do not enter the element, so the contents of an expanded
// subform are never found as part of the text around it.
KVSTATUS KVRTSubformBody::FindFirst(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

KVSTATUS KVRTSubformBody::FindLast(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

KVSTATUS KVRTSubformBody::InsertSiblingRecords(int before, int after, KVRTCursor *cursor) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    try {
        // Must be read before anything is inserted. The part below puts a new reference just ahead
        // of the element, and a later search would find that one instead of the paragraph the
        // element stood in.
        const uint16_t inForce = PABIDInForce(this);
        if (before) {
            auto *parent = dynamic_cast<KVRTContainerBody *>(GetParentBody());
            // The paragraph in front gets an ID of its own from the container, so that changing
            // its style does not change the surrounding text; without such a parent it is 1.
            const uint16_t id = parent != nullptr ? parent->GetNewPABID() : 1;
            ParagraphWalk walk = WalkBeside(this, false);
            if (walk.newParagraph.IsNull() || walk.ranOut) {
                KVRTObject paragraph(KVRTNewParagraphRecord());
                KVRTThrowIfFailed(InsertPreviousSibling(&paragraph));
            }
            // The nearest old reference goes first, so that the new one is the only reference
            // between that paragraph and the element.
            if (!walk.reference.IsNull())
                KVRTThrowIfFailed(walk.reference.GetRTObjectBody()->DeleteThis());
            KVRTObject reference(KVRTNewPABReference(id));
            // Each insertion lands directly before the element, so the records are inserted in
            // reading order: new paragraph, then reference.
            KVRTThrowIfFailed(InsertPreviousSibling(&reference));
        }
        if (after) {
            ParagraphWalk walk = WalkBeside(this, true);
            // Here insertion lands directly after the element, so the order of calls is reversed:
            // the reference goes in first and the new paragraph then lands in front of it. The
            // result is element, new paragraph, reference with the ID in force before, so the
            // following text keeps its old style.
            if (walk.newParagraph.IsNull()) {
                walk.reference = KVRTObject(KVRTNewPABReference(inForce));
                KVRTThrowIfFailed(InsertNextSibling(&walk.reference));
                walk.newParagraph = KVRTObject(KVRTNewParagraphRecord());
                KVRTThrowIfFailed(InsertNextSibling(&walk.newParagraph));
            }
            if (walk.reference.IsNull()) {
                walk.reference = KVRTObject(KVRTNewPABReference(inForce));
                KVRTThrowIfFailed(InsertNextSibling(&walk.reference));
            }
            KVRTObject next;
            walk.reference.GetRTObjectBody()->GetNextSibling(&next);
            // Unless a text run or an element already follows the reference, an empty run is put
            // there.
            if (next.IsNull() || !(next.IsType(KVRTTYPE_STYLIZEDTEXT) || next.IsType(kElement))) {
                KVRTObject run(EmptyRun());
                KVRTThrowIfFailed(walk.reference.GetRTObjectBody()->InsertNextSibling(&run));
            }
            // The cursor is moved only when records after the element were asked for; with before
            // alone it stays where it was.
            if (cursor != nullptr)
                KVRTThrowIfFailed(cursor->GotoObject(walk.newParagraph));
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// --- Handles ----------------------------------------------------------------------------------

KVRTSubform::KVRTSubform(const KVString &name) : KVRTElement(KVRTObject(new KVRTSubformBody(name))) {}

KVRTSubform &KVRTSubform::operator=(KVRTSubformBody *body) {
    // Checked before the handle is changed, so a body refused by a throw leaves the handle on its
    // old element.
    ValidateRTType(body);
    KVRTObject::operator=(body);
    return *this;
}

void KVRTSubform::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// Named and computed subforms share one body class, and only the type tells them apart. This check
// keeps a computed element out of this handle although the cast in GetRTSubformBody would fit
// both.
void KVRTSubform::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_SUBFORM);
}

KVRTSubformBody *KVRTSubform::GetRTSubformBody() const {
    return static_cast<KVRTSubformBody *>(GetRTObjectBody());
}

KVString KVRTSubform::GetName() const {
    return KVPictureBody<KVRTSubformBody>(*this)->GetName();
}

KVRTSubform::KVRTSubform(const KVSubform &subform) : KVRTElement(KVRTObject(new KVRTSubformBody(subform))) {}

// Builds a new free-standing element from the subform note and points this handle at it. The
// element the handle named before is not changed, and neither is the tree that holds it.
KVSTATUS KVRTSubform::Expand() {
    if (GetRTSubformBody() != nullptr && GetRTSubformBody()->GetIsExpanded())
        return KVNOERROR;
    // Every failure on the way throws, whatever the caller's setting, and
    // means the same here: no subform to expand.
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    KVSTATUS result = KVNOERROR;
    try {
        KVSubform subform;
        // Every status other than 0 is thrown, including the warning that no subform was found, so
        // all ways of failing meet in the handlers below.
        if (KVSTATUS status = GetSubform(&subform))
            throw status;
        KVRTSubform expanded(subform);
        *this = expanded;
    } catch (KVSTATUS) {
        result = KVWARN_NOT_FOUND;
    } catch (const std::bad_alloc &) {
        result = KVWARN_NOT_FOUND;
    }
    KVSetThrowAllErrors(throwAll);
    return result;
}

KVSTATUS KVRTSubform::GetSubform(KVSubform *subform) const {
    return KVForwardPicture<KVRTSubformBody>(
        *this, [&](KVRTSubformBody *body) { return body->GetSubform(subform); });
}

KVSTATUS KVRTSubform::SetSubform(KVSubform *subform) {
    return KVForwardPicture<KVRTSubformBody>(
        *this, [&](KVRTSubformBody *body) { return body->SetSubform(subform); });
}

KVRTComputedSubform::KVRTComputedSubform(const KVFormula &formula)
    : KVRTElement(KVRTObject(new KVRTSubformBody(formula))) {}

KVRTComputedSubform &KVRTComputedSubform::operator=(KVRTSubformBody *body) {
    ValidateRTType(body);
    KVRTObject::operator=(body);
    return *this;
}

void KVRTComputedSubform::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// The counterpart of the check in KVRTSubform: only the computed kind is accepted, so GetFormula
// and SetFormula are not offered for an element that stores a name.
void KVRTComputedSubform::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_COMPUTEDSUBFORM);
}

KVRTSubformBody *KVRTComputedSubform::GetRTSubformBody() const {
    return static_cast<KVRTSubformBody *>(GetRTObjectBody());
}

KVSTATUS KVRTComputedSubform::GetFormula(KVFormula *formula) const {
    return KVForwardPicture<KVRTSubformBody>(
        *this, [&](KVRTSubformBody *body) { return body->GetFormula(formula); });
}

KVSTATUS KVRTComputedSubform::SetFormula(const KVFormula &formula) {
    return KVForwardPicture<KVRTSubformBody>(
        *this, [&](KVRTSubformBody *body) { return body->SetFormula(formula); });
}

// --- Reading a stored element -----------------------------------------------------------------

namespace {
// Accepts two layouts: hotspot begin and hotspot end alone, or the same pair between a begin and
// an end record. Anything else gives false. The outputs are set only at the very end, so a refused
// element leaves them as they were.
bool ReadSubform(const KVRTValueRef &value, uint32_t offset, KVRTObject *result, uint32_t *end) {
    const std::vector<uint8_t> &bytes = *value;
    KVStoredRecord record, begin;
    if (!KVStoredRecordAt(bytes, offset, &record))
        return false;
    if (record.signature == SIG_CD_BEGIN) {
        const uint16_t bracketed = KVStoredBracket(bytes, record);
        // The bracket may name either hotspot signature, whichever of the two the hotspot record
        // itself carries, because FitToPlace changes the hotspot but not the bracket.
        if (bracketed != SIG_CD_HOTSPOTBEGIN && bracketed != kTableHotspotSignature)
            return false;
        begin = record;
        if (!KVStoredRecordAt(bytes, record.next, &record))
            return false;
    }
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    if ((record.signature != SIG_CD_HOTSPOTBEGIN && record.signature != kTableHotspotSignature) ||
        record.length < fixed)
        return false;
    CDHOTSPOTBEGIN hotspot;
    void *p = const_cast<uint8_t *>(bytes.data() + record.offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &hotspot, 1);
    // The type separates subforms from other hotspots. The length test repeats the one in
    // ReadHotspot before the body is built, as the constructor throws for a record that fails it.
    if (hotspot.Type != KVSUBFORM_HOTSPOT_TYPE || hotspot.DataLength > record.length - fixed)
        return false;
    // The handle owns the new body from here on, so each early return below frees it together with
    // the records it has been given.
    KVRTObject hold(new KVRTSubformBody(record.signature, value, record.offset, record.length));
    auto *body = static_cast<KVRTSubformBody *>(hold.GetRTObjectBody());
    if (begin.length != 0)
        body->SetBeginRecord(new KVRTObjectBody(begin.signature, value, begin.offset, begin.length));
    // Its hotspot end record follows at once.
    if (!KVStoredRecordAt(bytes, record.next, &record) ||
        (record.signature != SIG_CD_HOTSPOTEND && record.signature != kTableHotspotEnd))
        return false;
    KVRTObject hotspotEnd(new KVRTObjectBody(record.signature, value, record.offset, record.length));
    hotspotEnd.GetRTObjectBody()->SetRTType(68);
    body->SetHotspotEnd(hotspotEnd.GetRTObjectBody());
    uint32_t at = record.next;
    // A begin record must be matched by an end record right after the hotspot end. When there is
    // no begin record, an end record found here is left for whatever encloses the element.
    if (begin.length != 0) {
        if (!KVStoredRecordAt(bytes, at, &record) || record.signature != SIG_CD_END)
            return false;
        const uint16_t bracketed = KVStoredBracket(bytes, record);
        if (bracketed != SIG_CD_HOTSPOTEND && bracketed != kTableHotspotEnd)
            return false;
        body->SetEndRecord(new KVRTObjectBody(record.signature, value, record.offset, record.length));
        at = record.next;
    }
    // The setters above were only putting together what is already stored, so the element starts
    // out unchanged.
    body->SetDirty(0);
    *result = hold;
    *end = at;
    return true;
}
} // namespace

KVRTObjectBody *KVNewSubformFromRecords(const KVRTValueRef &value, uint32_t offset, uint32_t *end) {
    if (value == nullptr || end == nullptr)
        return nullptr;
    return KVBuildFromRecords([&](KVRTObject *object) { return ReadSubform(value, offset, object, end); });
}

// --- Container forms --------------------------------------------------------------------------

namespace {
// Shared by the three create calls. The maker runs inside the try block because the constructors
// report failure by throwing, while these methods answer with a status.
template <class Handle, class Make>
KVSTATUS CreateSubform(KVRTContainerBody *container, KVRTCursor *cursor, Handle *result, Make make) {
    Handle element;
    try {
        element = make();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVRTObject inserted;
    KVSTATUS status = container->InsertObject(element, 1, 0, 1, cursor, &inserted);
    // The caller receives the object InsertObject reports, and only on success; after a failure
    // the result is left alone.
    if (status == KVNOERROR && result != nullptr)
        *result = inserted;
    return status;
}
} // namespace

// Placed whatever the name (its subform may come later); in a note of a
// database that holds no subform of that name or alias the answer is the
// warning KVWARN_NOT_FOUND, so that a misspelt name does not pass unseen.
KVSTATUS KVRTContainerBody::CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result) {
    KVRTSubform placed;
    KVSTATUS status = CreateSubform(this, cursor, &placed, [&] { return KVRTSubform(name); });
    if (status != KVNOERROR)
        return status;
    // Handed over before the look-up, so the caller has the placed element even when the answer is
    // the warning.
    if (result != nullptr)
        *result = placed;
    // The element is placed: a look-up that cannot be made leaves that answer.
    try {
        // This works only after the insertion, since the database is reached through the rich text
        // that now holds the element. Text in no note, or in a closed one, gives no database and
        // therefore no warning.
        KVDatabaseBody *db = HoldingDatabase(placed.GetRTSubformBody(), &status);
        KVString sought;
        if (status != KVNOERROR || db == nullptr || SoughtName(placed.GetName(), &sought) != KVNOERROR)
            return KVNOERROR;
        if (sought.GetByteCount() == 0 || !db->DesignNoteExists(sought, KVNOTETYPE_SUBFORM, KVString()))
            return KVWARN_NOT_FOUND;
    } catch (KVSTATUS) {
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor,
                                            KVRTSubform *result) {
    return CreateSubform(this, cursor, result, [&] { return KVRTSubform(subform); });
}

KVSTATUS KVRTContainerBody::CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                                    KVRTComputedSubform *result) {
    return CreateSubform(this, cursor, result, [&] { return KVRTComputedSubform(formula); });
}

// The first subform element whose stored name matches is the result. When there is none, the
// warning comes with a null handle; after any other failure the caller's handle is not touched.
KVSTATUS KVRTContainerBody::GetRTSubform(const KVString &name, KVRTSubform *result) const {
    KVRTObject found;
    KVSTATUS status = KVRTFindNamed(
        this, KVRTTYPE_SUBFORM, name,
        [](const KVRTObjectBody *body) { return static_cast<const KVRTSubformBody *>(body)->GetName(); },
        &found);
    if (result != nullptr && (status == KVNOERROR || status == KVWARN_NOT_FOUND))
        *result = found.IsNull() ? KVRTSubform() : KVRTSubform(found);
    return status;
}

// A warning that nothing was found is returned as it is, and nothing is deleted.
KVSTATUS KVRTContainerBody::DeleteRTSubform(const KVString &name) {
    KVRTSubform found;
    KVSTATUS status = GetRTSubform(name, &found);
    if (status != KVNOERROR)
        return status;
    KVRTObject object(found);
    return Delete(&object);
}

namespace {
// A handle's body answers the call; a null handle KVERR_OBJECT_NOT_INITIALIZED.
template <class Body, class Call> KVSTATUS OnBody(Body *body, Call call) {
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}
} // namespace

// The container handles only add the test for a null handle; the work and the error reporting are
// done in the body.
KVSTATUS KVRTContainer::CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result) {
    return OnBody(GetRTContainerBody(),
                  [&](KVRTContainerBody *b) { return b->CreateRTSubform(name, cursor, result); });
}

KVSTATUS KVRTContainer::CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    return OnBody(GetRTContainerBody(),
                  [&](KVRTContainerBody *b) { return b->CreateRTSubform(subform, cursor, result); });
}

KVSTATUS KVRTContainer::CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                                KVRTComputedSubform *result) {
    return OnBody(GetRTContainerBody(),
                  [&](KVRTContainerBody *b) { return b->CreateRTComputedSubform(formula, cursor, result); });
}

KVSTATUS KVRTContainer::GetRTSubform(const KVString &name, KVRTSubform *result) const {
    return OnBody(GetRTContainerBody(), [&](KVRTContainerBody *b) { return b->GetRTSubform(name, result); });
}

KVSTATUS KVRTContainer::DeleteRTSubform(const KVString &name) {
    return OnBody(GetRTContainerBody(), [&](KVRTContainerBody *b) { return b->DeleteRTSubform(name); });
}

// The item's body passes each call to its top container. The first argument of OnTop is true in
// the calls that change the text and false in GetRTSubform, which only reads; a new call should
// follow the same rule.
KVSTATUS KVRichTextBody::CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateRTSubform(name, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateRTSubform(subform, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                                 KVRTComputedSubform *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateRTComputedSubform(formula, cursor, result); });
}

KVSTATUS KVRichTextBody::GetRTSubform(const KVString &name, KVRTSubform *result) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->GetRTSubform(name, result); });
}

KVSTATUS KVRichTextBody::DeleteRTSubform(const KVString &name) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->DeleteRTSubform(name); });
}

// A call on this handle goes through the item's body to the top container, so its answers,
// including the warning for an unknown name, are those of the container's method.
KVSTATUS KVRichText::CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result) {
    return OnBody(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateRTSubform(name, cursor, result); });
}

KVSTATUS KVRichText::CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    return OnBody(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateRTSubform(subform, cursor, result); });
}

KVSTATUS KVRichText::CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                             KVRTComputedSubform *result) {
    return OnBody(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateRTComputedSubform(formula, cursor, result); });
}

KVSTATUS KVRichText::GetRTSubform(const KVString &name, KVRTSubform *result) const {
    return OnBody(GetRichTextBody(), [&](KVRichTextBody *b) { return b->GetRTSubform(name, result); });
}

KVSTATUS KVRichText::DeleteRTSubform(const KVString &name) {
    return OnBody(GetRichTextBody(), [&](KVRichTextBody *b) { return b->DeleteRTSubform(name); });
}
