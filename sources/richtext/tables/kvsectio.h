// Sections: KVSectionBody (a collapsible container with a title bar) and
// its handle KVSection.
//
// A section's own record is a hotspot begin record of type 12 (13 when
// access-controlled). Its title bar is held outside its children: the bar
// record (flags, title font, bar colour word and the title text or compiled
// formula) with the section colour record, bracketed by begin and end
// records naming the bar; then the title text run, the content (children)
// and the hotspot end record, all bracketed by the section's own begin and
// end records.
//
// An access-controlled section also has an access field: a text field
// (field record flag 0x0020, values a text list) whose value formula
// computes who may edit the section. It is the first of the section's
// children, followed by an empty text run, and the body keeps it as its
// access field as well.
//
// KVSectionBody is library internal; programs use KVSection. Thread rule:
// a tree belongs to one thread.
#ifndef KVSECTIO_H
#define KVSECTIO_H

#include "folio/cdtable.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtelem.h"

// The note whose form or subform lists the access field of a section in
// the object's rich text: null for rich text of no note. The note of any
// other design element answers KVERR_UNANTICIPATED_FUNCTION_CALLED, a
// failure to find the rich text its own status (both through KVReturnError).
KVSTATUS KVRTAccessFieldNote(const KVRTObjectBody *within, KVNoteBody **note);

class KVSectionBody;

constexpr uint16_t KVHOTSPOT_TYPE_SECTION = 12;
constexpr uint16_t KVHOTSPOT_TYPE_CONTROLLED_SECTION = 13;
constexpr uint32_t KVSECTION_HOTSPOT_FLAGS = 0x10000009;

// Flags of the section bar record.
constexpr uint32_t KVSECTION_FLAG_EXPANDED = 0x00000002;
constexpr uint32_t KVSECTION_FLAG_PREVIEW_ONLY = 0x00000004;
constexpr uint32_t KVSECTION_FLAG_FORMULA = 0x00002000;
constexpr uint32_t KVSECTION_FLAG_HIDE_TITLE = 0x00004000;
constexpr uint32_t KVSECTION_FLAG_BARCOLOR = 0x04000000;
constexpr uint32_t KVSECTION_BORDER_SHIFT = 28;
constexpr uint32_t KVSECTION_BORDER_MASK = 0x70000000;
// The editing rule bits of the second rule set, cleared when a section
// stops being access-controlled.
constexpr uint32_t KVSECTION_FLAGS_EDIT_RULES_2 = 0x00440000;
// Expand rules: each display mode has a pair of bits (rule 1, and rule 2
// four bits above it) in each of two rule sets (the second set twelve bits
// above the first). The rule-1 bit of each mode in the first set:
constexpr uint32_t KVSECTION_EXPAND_READING = 0x10;
constexpr uint32_t KVSECTION_EXPAND_PREVIEWING = 0x20;
constexpr uint32_t KVSECTION_EXPAND_EDITING = 0x40;
constexpr uint32_t KVSECTION_EXPAND_PRINTING = 0x80;
// The field record flag that marks a section's access field, and the data
// type of its values (a text list).
constexpr uint16_t KVFIELD_FLAG_SECTION_ACCESS = 0x0020;
constexpr uint16_t KVSECTION_ACCESS_DATATYPE = 0x0501;

typedef uint32_t KVSECTIONBORDERSTYLE;
// An expand rule of a display mode: 0 none, 1 the pair's rule-1 bit, 2 its
// rule-2 bit.
typedef uint32_t KVSECTIONEXPANDRULE;

// Handle of a section (type 33).
class KVSection : public KVRTContainer {
public:
    KVSection() = default;
    // Throws KVERR_SESSION_NOT_INITIALIZED before the library is
    // initialized, KVERR_OBJECT_NOT_INITIALIZED for a null object.
    explicit KVSection(const KVRTObject &object);
    KVSection(const KVSection &other) : KVRTContainer(other) {}
    explicit KVSection(KVSectionBody *body);
    KVSection &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVSection &operator=(const KVSection &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested: a body that is not a section throws
    // KVERR_INVALID_CONVERSION.
    KVSection &operator=(KVSectionBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_Section; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // The body, null for an empty handle (no test is made).
    KVSectionBody *GetSectionBody() const;
    // Value members throw KVERR_OBJECT_NOT_INITIALIZED for an empty handle
    // (the boolean getters too: an empty handle is no section at all).
    int IsControlled() const;
    int IsTitleFormula() const;
    int IsTitleText() const;
    KVString GetTitleText() const;
    KVFormula GetTitleFormula() const;
    int GetIsExpanded() const;
    void SetIsExpanded(int expanded);
    int GetHideTitleWhenExpanded() const;
    void SetHideTitleWhenExpanded(int hide);
    KVSECTIONBORDERSTYLE GetBorderStyle() const;
    KVColor GetBorderColor() const;
    KVFontStyle GetTitleFontStyle() const;
    int GetShowInPreviewOnly() const;
    void SetShowInPreviewOnly(int previewOnly);
    // set 0 chooses the first rule set, any other value the second.
    KVSECTIONEXPANDRULE GetExpandRuleWhenReading(int set) const;
    KVSECTIONEXPANDRULE GetExpandRuleWhenPreviewing(int set) const;
    KVSECTIONEXPANDRULE GetExpandRuleWhenEditing(int set) const;
    KVSECTIONEXPANDRULE GetExpandRuleWhenPrinting(int set) const;
    // Status members answer KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
    KVSTATUS SetTitleFontStyle(const KVFontStyle &style);
    KVSTATUS SetExpandRuleWhenReading(KVSECTIONEXPANDRULE rule, int set);
    KVSTATUS SetExpandRuleWhenPreviewing(KVSECTIONEXPANDRULE rule, int set);
    KVSTATUS SetExpandRuleWhenEditing(KVSECTIONEXPANDRULE rule, int set);
    KVSTATUS SetExpandRuleWhenPrinting(KVSECTIONEXPANDRULE rule, int set);
    KVSTATUS SetTitleText(const KVString &title);
    KVSTATUS SetTitleFormula(const KVFormula &title);
    KVSTATUS SetBorderStyle(KVSECTIONBORDERSTYLE style);
    KVSTATUS SetBorderColor(const KVColor &color);
    KVSTATUS GetGradientColor(KVColor *color) const;
    // Access control (see the body).
    KVSTATUS GetAccessFormula(KVFormula *formula) const;
    KVSTATUS SetAccessFormula(const KVFormula &formula, KVString &fieldName);
    KVSTATUS GetAccessComputeOption(KVCOMPUTEOPTION *option) const;
    KVSTATUS SetAccessComputeOption(KVCOMPUTEOPTION option);
    KVSTATUS GetAccessFieldName(KVString *name) const;
    KVSTATUS SetAccessFieldName(const KVString &name);
    KVSTATUS ClearAccessFormula();

private:
    // The body; an empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVSectionBody *Body() const;
};

// ==== Library internal (not for programs) ====
// The body behind KVSection and the reader's factory. They stay in this
// header because the handles' inline members and the library's own sources
// need them; programs never name them.

// Library internal.
class KVSectionBody : public KVRTContainerBody {
public:
    // An empty section that receives a copy: a new paragraph and a
    // reference to PAB ID 1 as its first children, no records.
    explicit KVSectionBody(uint16_t signature);
    // Over a hotspot begin record read from an item; the reader hands it
    // its other records.
    KVSectionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new section titled by the text, or computed by the formula (a null
    // formula throws KVERR_INVALID_PARAMETER). Failures are thrown. With
    // controlled, the section is access-controlled: its access field is
    // named by the title (which must then be a valid field name).
    explicit KVSectionBody(const KVString &title, int controlled = 0);
    explicit KVSectionBody(const KVFormula &title);
    ~KVSectionBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_SectionBody; }
    KVSTATUS Close() override;

    // --- Title ---
    // Whether the section is access-controlled: it has an access field.
    int IsControlled() const { return !accessField_.IsNull(); }
    int IsTitleFormula() const;
    int IsTitleText() const { return !IsTitleFormula(); }
    // The title text ("" for a formula title); a bar record too short for
    // its fixed part, colour word and NUL throws KVERR_OBJECT_CORRUPTED.
    KVString GetTitleText() const;
    KVSTATUS SetTitleText(const KVString &title);
    // The compiled title formula (a null formula for a text title).
    KVFormula GetTitleFormula() const;
    KVSTATUS SetTitleFormula(const KVFormula &title);

    // --- Bar properties ---
    int GetIsExpanded() const { return (GetBarFlags() & KVSECTION_FLAG_EXPANDED) != 0; }
    void SetIsExpanded(int expanded);
    int GetHideTitleWhenExpanded() const { return (GetBarFlags() & KVSECTION_FLAG_HIDE_TITLE) != 0; }
    void SetHideTitleWhenExpanded(int hide);
    // 0 to 5; 6 and 7 stored throw KVERR_BORDERTYPE_UNKNOWN.
    KVSECTIONBORDERSTYLE GetBorderStyle() const;
    // Above 5: KVERR_INVALID_PARAMETER.
    KVSTATUS SetBorderStyle(KVSECTIONBORDERSTYLE style);
    // The section colour record's colour, else the bar colour word's
    // palette colour (13 when the word is not in force).
    KVColor GetBorderColor() const;
    // A new section colour record (in the bar group) in place of any other.
    KVSTATUS SetBorderColor(const KVColor &color);
    // The gradient of the section colour record; KVWARN_NOT_FOUND without.
    KVSTATUS GetGradientColor(KVColor *color) const;
    // The title font, from its font ID alone (no font table). A null style:
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER; the same font ID writes nothing.
    KVFontStyle GetTitleFontStyle() const;
    KVSTATUS SetTitleFontStyle(const KVFontStyle &style);
    // Any value but 0 sets the flag; the bar is written only on a change.
    int GetShowInPreviewOnly() const { return (GetBarFlags() & KVSECTION_FLAG_PREVIEW_ONLY) != 0; }
    void SetShowInPreviewOnly(int previewOnly);
    // The rule of the mode (a KVSECTION_EXPAND_ bit) in the chosen set: 1
    // when its rule-1 bit is set (both bits set read as 1), else 2 when
    // its rule-2 bit is, else 0.
    KVSECTIONEXPANDRULE GetExpandRule(uint32_t mode, int set) const;
    // Rule 0 clears the pair, 1 and 2 set their bit and clear the other;
    // any other rule: KVERR_INVALID_PARAMETER and nothing is written.
    KVSTATUS SetExpandRule(uint32_t mode, KVSECTIONEXPANDRULE rule, int set);

    // --- Access control ---
    // The access field's body; null when the section is not
    // access-controlled.
    KVFormFieldBody *GetAccessFieldBody() const;
    // Without an access field these answer
    // KVERR_UNANTICIPATED_FUNCTION_CALLED; a null result pointer is
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS GetAccessFormula(KVFormula *formula) const;
    KVSTATUS GetAccessComputeOption(KVCOMPUTEOPTION *option) const;
    KVSTATUS GetAccessFieldName(KVString *name) const;
    KVSTATUS SetAccessComputeOption(KVCOMPUTEOPTION option);
    // Names the access field (and its help description).
    KVSTATUS SetAccessFieldName(const KVString &name);
    // Sets the access formula, making the section access-controlled first
    // when it is not: a section titled by a formula, or one in a note other
    // than a form or subform, is refused with
    // KVERR_UNANTICIPATED_FUNCTION_CALLED and left as it was. The new
    // access field, named fieldName, goes onto the field list of a form or
    // subform (a name another field has: KVERR_FIELD_ALREADY_IN_FORM, and
    // the section stays as it was) and first among the children. A section
    // that has its field keeps its name.
    KVSTATUS SetAccessFormula(const KVFormula &formula, KVString &fieldName);
    // The section is no longer access-controlled: the hotspot type goes
    // back to 12, the editing rules of the second rule set are cleared, the
    // empty run after the field and the field itself are deleted. 0 when it
    // was not access-controlled.
    KVSTATUS ClearAccessFormula();

    // --- Records ---
    // Writes the hotspot begin record as the section's own (type 13 when
    // controlled, else 12) and gives the section a hotspot end record when
    // it has none. A section that has its begin record keeps it as it
    // stands but for the type.
    KVSTATUS AddHotspotBeginEndRecords(int controlled);
    // Makes a new access field named name (an invalid field name is
    // refused by the field) and puts it, followed by an empty text run,
    // in front of the children.
    KVSTATUS AddAccessField(const KVString &name);
    // The bar: a composite container (begin, bar record, colour record,
    // end) or, as read without brackets, the bar record alone.
    KVRTObjectBody *GetBar() const { return bar_; }
    KVRTObjectBody *GetTitleRun() const { return title_; }
    KVRTObjectBody *GetHotspotEnd() const { return hotspotEnd_; }
    // The reader's hotspot end record: the bar and the title run the
    // section read as its first children become its own.
    KVSTATUS TakeHotspotEnd(KVRTObjectBody *record);
    // The reader's access field (a field read inside the section whose
    // record has flag 0x0020); a null pointer is
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS SetAccessField(KVFormField *field);
    // Completes a section whose records ended before its hotspot end record
    // or before the end record of the group it took.
    KVSTATUS Fixup();

    // A new paragraph before the section unless one precedes it (paragraph
    // records passed over), a definition under a new PAB ID with its
    // reference and an empty run just before it, an empty run after it.
    KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor) override;

    // Begin, hotspot begin, bar, title run, children, hotspot end, end.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    // A copy of a section with its children names its own copy of the
    // source's access field.
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

private:
    KVSectionBody();
    void BuildRecords(int controlled);
    // Replaces the bar record by fixed part, colour word and title bytes.
    KVSTATUS WriteBar(uint32_t flags, const void *title, uint32_t titleSize);
    // The record object holding the bar record (bar_ itself).
    CDSECTION ReadBar() const;
    uint32_t GetBarFlags() const { return ReadBar().Flags; }
    KVSTATUS SetBarFlag(uint32_t flag, int on);
    // Reads the bar's fixed part, lets change edit it (FALSE: nothing to
    // write) and writes it back over the record's own length; the section
    // is then marked changed. Failures are returned through KVReturnError.
    template <class Change> KVSTATUS ChangeBar(Change change);
    KVRTObjectBody *FindColorRecord() const;
    // A new access field of the name, not yet placed; and the field placed
    // in front of the children with an empty run behind it.
    KVSTATUS NewAccessField(const KVString &name, KVFormField *field);
    KVSTATUS PlaceAccessField(const KVFormField &field);
    // Deletes the access field and the empty run that follows it.
    KVSTATUS RemoveAccessField();
    // Makes the access field this section's counterpart of the source's
    // (none when the copy has no field in that place).
    void LinkCopiedAccessField(const KVSectionBody *source);
    // The bar, title and hotspot end become copies of the source's (none
    // where the source has none). Failures are thrown.
    void CopyPartsFrom(const KVSectionBody &source);
    KVRTObjectBody *bar_ = nullptr;
    KVRTObjectBody *title_ = nullptr;
    KVRTObjectBody *hotspotEnd_ = nullptr;
    KVFormField accessField_;
};

// For the reader: a section over a hotspot begin record of type 12 or 13,
// or null for any other record.
KVRTObjectBody *KVNewSectionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline int KVSection::IsControlled() const {
    return Body()->IsControlled();
}

inline int KVSection::IsTitleFormula() const {
    return Body()->IsTitleFormula();
}

inline int KVSection::IsTitleText() const {
    return Body()->IsTitleText();
}

inline KVString KVSection::GetTitleText() const {
    return Body()->GetTitleText();
}

inline KVFormula KVSection::GetTitleFormula() const {
    return Body()->GetTitleFormula();
}

inline int KVSection::GetIsExpanded() const {
    return Body()->GetIsExpanded();
}

inline void KVSection::SetIsExpanded(int expanded) {
    Body()->SetIsExpanded(expanded);
}

inline int KVSection::GetHideTitleWhenExpanded() const {
    return Body()->GetHideTitleWhenExpanded();
}

inline void KVSection::SetHideTitleWhenExpanded(int hide) {
    Body()->SetHideTitleWhenExpanded(hide);
}

inline KVSECTIONBORDERSTYLE KVSection::GetBorderStyle() const {
    return Body()->GetBorderStyle();
}

inline KVColor KVSection::GetBorderColor() const {
    return Body()->GetBorderColor();
}

#endif
