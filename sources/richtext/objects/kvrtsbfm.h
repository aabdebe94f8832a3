// Subforms placed in rich text: a hotspot of type 14 whose data names the
// subform (KVRTSubform, rich-text type 55) or holds a compiled formula that
// computes the name (KVRTComputedSubform, type 56). Both share one body,
// which holds the hotspot begin record as its own, the hotspot end record
// and the empty text runs written just before and after it.
//
// A named element can be expanded: rebuilt from the subform note itself, it
// then holds copies of the top-level objects of the subform's body as its
// children, so that a program reads the subform's contents (its fields, say)
// through the including rich text. The copies are never written back.
//
// Stored subforms are read whole by the reader (with the begin and end
// records around them) and written back as read; one built here writes an
// empty run, a begin record, the hotspot, its end, an end record and an
// empty run (a computed one has no begin and end records).
//
// Names are stored with one 16-bit length word, so a name or formula too
// long for it is refused before anything is written.
// Thread rule: a tree belongs to one thread.
#ifndef KVRTSBFM_H
#define KVRTSBFM_H

#include <vector>

#include "folio/cdrec.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVRTSubformBody;

constexpr KVRTTYPE KVRTTYPE_SUBFORM = 55;
constexpr KVRTTYPE KVRTTYPE_COMPUTEDSUBFORM = 56;
// Either kind.
constexpr KVRTTYPE KVRTTYPE_ANYSUBFORM = 86;
constexpr uint16_t KVSUBFORM_HOTSPOT_TYPE = 14;
constexpr uint32_t KVSUBFORM_HOTSPOT_FLAGS = 0x09;
// Marks the hotspot's data as a compiled formula.
constexpr uint32_t KVSUBFORM_FLAG_FORMULA = 0x10;

class KVRTSubform : public KVRTElement {
public:
    KVRTSubform() = default;
    KVRTSubform(const KVRTSubform &other) : KVRTElement(other) {}
    // Shares the object's body; another kind of object throws
    // KVERR_INVALID_CONVERSION, as the assignments do.
    KVRTSubform(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    explicit KVRTSubform(KVRTSubformBody *body);
    // A new element naming the subform; failures are thrown.
    explicit KVRTSubform(const KVString &name);
    // A new expanded element built from the subform note (opened for the
    // while when it is not open); failures are thrown.
    explicit KVRTSubform(const KVSubform &subform);
    KVRTSubform &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTSubform &operator=(const KVRTSubform &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTSubform &operator=(KVRTSubformBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTSubform; }
    // Null, or of type 55; else KVERR_INVALID_CONVERSION is thrown.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVRTSubformBody *GetRTSubformBody() const;

    // The name in the hotspot data; a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVString GetName() const;
    // Makes this handle a free-standing expanded element built from the
    // subform the element names; the element in the rich text stays as it
    // was. An expanded element answers 0 at once; KVWARN_NOT_FOUND, the
    // handle unchanged, when the subform cannot be found, opened or read.
    KVSTATUS Expand();
    // The subform the element names, looked up in the database of the note
    // holding the rich text; KVWARN_NOT_FOUND and a null subform when none.
    // A null handle: KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetSubform(KVSubform *subform) const;
    // Gives the element its subform note; a subform of another name is
    // KVERR_INVALID_PARAMETER. The record is never changed.
    KVSTATUS SetSubform(KVSubform *subform);
};

class KVRTComputedSubform : public KVRTElement {
public:
    KVRTComputedSubform() = default;
    KVRTComputedSubform(const KVRTComputedSubform &other) : KVRTElement(other) {}
    KVRTComputedSubform(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    explicit KVRTComputedSubform(KVRTSubformBody *body);
    // A new element computing the name by the formula; a null formula throws
    // KVERR_NULL_POINTER_PARAMETER, one without code KVERR_INVALID_PARAMETER.
    explicit KVRTComputedSubform(const KVFormula &formula);
    KVRTComputedSubform &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTComputedSubform &operator=(const KVRTComputedSubform &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTComputedSubform &operator=(KVRTSubformBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTComputedSubform; }
    // Null, or of type 56; else KVERR_INVALID_CONVERSION is thrown.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVRTSubformBody *GetRTSubformBody() const;

    // A null handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);
};

// Reads a whole subform element from the stored records at offset (a begin
// record bracketing a hotspot begin, or the hotspot record of type 14): the
// hotspot, its end record and the end record. Null when the records there
// are no subform; *end receives the offset after its last record.
KVRTObjectBody *KVNewSubformFromRecords(const KVRTValueRef &value, uint32_t offset, uint32_t *end);

// ==== Library internal (not for programs) ====

class KVRTSubformBody : public KVRTElementBody {
public:
    // Over a hotspot record read from an item: type 56 when its formula bit
    // is set, else 55 (an unreadable record throws).
    KVRTSubformBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A blank body for a copy: type 86, no record.
    explicit KVRTSubformBody(uint16_t signature);
    // A new named element: Flags 9, the name and a 0 byte, begin and end
    // records. A name too long for the record throws KVERR_INVALID_PARAMETER.
    explicit KVRTSubformBody(const KVString &name);
    // A new computed element: Flags 0x19 and the code, no begin or end
    // records.
    explicit KVRTSubformBody(const KVFormula &formula);
    // A new expanded element from the subform note: named as a new named
    // element by the subform's name (" | " and its alias when it has none),
    // holding deep copies of the top-level objects of the subform's body
    // (less a leading new paragraph and the paragraph reference after it).
    // A note not open is opened for the while; failures are thrown.
    explicit KVRTSubformBody(const KVSubform &subform);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTSubformBody; }
    KVSTATUS Close() override;

    // The formula bit of the hotspot record; a closed body throws
    // KVERR_OBJECT_CLOSED, an unreadable record its read failure.
    int IsComputed() const;
    // The name in the data (empty for a computed element); thrown failures.
    KVString GetName() const;
    // A named element: a null formula and KVWARN_NOT_FOUND.
    KVSTATUS GetFormula(KVFormula *formula) const;
    // Replaces the code; bytes stored after the old data stay after the
    // new. A named element: KVERR_OBJECT_MISMATCH.
    KVSTATUS SetFormula(const KVFormula &formula);
    int GetIsExpanded() const { return expanded_; }

    // The subform note the element names. Unless the member holds an open
    // note (or the element is computed) it is looked up by the name's part
    // before "|" (by the alias after it when that part is empty) in db, or
    // without db in the database of the note holding the rich text; none
    // there leaves the member as it was. KVWARN_NOT_FOUND and a null
    // subform when the member is null; a null result pointer is
    // KVERR_ARGUMENT_CANNOT_BE_NULL.
    KVSTATUS GetSubform(KVSubform *subform) { return GetSubform(nullptr, subform); }
    KVSTATUS GetSubform(KVDatabaseBody *db, KVSubform *subform);
    // Takes the subform (shared) when its name equals the element's, else
    // KVERR_INVALID_PARAMETER; a null pointer KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS SetSubform(KVSubform *subform);

    // The records around the hotspot record (the reader and copies set
    // them); a null record: KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS SetHotspotEnd(KVRTObjectBody *end);
    KVSTATUS SetTextBefore(KVRTObjectBody *run);
    KVSTATUS SetTextAfter(KVRTObjectBody *run);
    KVRTObjectBody *GetHotspotEnd() const { return hotspotEnd_.GetRTObjectBody(); }
    KVRTObjectBody *GetTextBefore() const { return textBefore_.GetRTObjectBody(); }
    KVRTObjectBody *GetTextAfter() const { return textAfter_.GetRTObjectBody(); }

    // Sizes exactly what Update writes.
    uint32_t GetSize() const override;
    // Inside a table the hotspot is written as 0xFF7E with end record 127,
    // elsewhere as 0xFFAD with 174; records already so are kept as they are,
    // and a free element writes its records unchanged. After a real write
    // (not a sizing or checking pass) the subform note, when the element has
    // one in the database of the note holding the rich text, is saved too
    // (opened for the while when it is not open).
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    // From another subform element (type 86): its type, records and runs.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Takes the name off the "$SubForms" list of a form-class note that
    // holds the rich text (a list without it, or none, is no failure), then
    // takes the element out and closes it.
    KVSTATUS DeleteThis() override;
    // Gives the element a paragraph of its own.
    KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor) override;
    // Nothing is found in or at a subform element by these two: a null
    // result and KVWARN_NOT_FOUND (the element's own walks use the base
    // container's search).
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const override;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const override;

private:
    // The hotspot record's fixed part and the data length checked against
    // the stored record (KVERR_INVALID_RICHTEXT when it does not fit).
    KVSTATUS ReadHotspot(CDHOTSPOTBEGIN *hotspot) const;
    // Writes the fixed part and data as the whole record.
    void WriteHotspot(uint16_t signature, uint32_t flags, const void *data, uint32_t length,
                      const std::vector<uint8_t> &tail);
    // The table test and record fix-up of Update.
    KVSTATUS FitToPlace();
    // The records of a new named element.
    void WriteName(const KVString &name);
    // The subform note saved by Update.
    KVSTATUS SaveSubform();

    KVRTObject hotspotEnd_;
    KVRTObject textBefore_;
    KVRTObject textAfter_;
    KVSubform subform_;
    int expanded_ = 0;
};

inline KVRTSubform::KVRTSubform(KVRTSubformBody *body) : KVRTElement(KVRTObject(body)) {}
inline KVRTComputedSubform::KVRTComputedSubform(KVRTSubformBody *body) : KVRTElement(KVRTObject(body)) {}

#endif
