// Sections: records, title bar, reading, saving and copying.
#include "kvapi/richtext/tables/kvsectio.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "folio/ods.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// The bytes of the bar record after its fixed part: the bar colour word,
// then the title.
uint32_t TitleOffset() {
    // ODSLength gives the size a structure has in the stored format, which can differ from sizeof
    // because of compiler padding. Offsets into the record must therefore be built from it.
    return ODSLength(ODS_CDSECTION) + ODSLength(ODS_WORD);
}

// A new section colour record: RGB 0x00, 0x80, 0x80.
KVRTObjectBody *NewSectionColor(const COLOR_VALUE &color) {
    // The new body is handed out without a reference of its own. The extra IncRef keeps it alive
    // while the local handle lets go, and the DecRef then takes that count back. The caller should
    // put the result into a KVRTObject at once, as BuildRecords and SetBorderColor do.
    KVRTObject record;
    KVRTThrowIfFailed(KVNewColorRecord(SIG_CD_SECTIONCOLOR, color, nullptr, &record));
    KVRTObjectBody *body = record.GetRTObjectBody();
    body->IncRef();
    record = static_cast<KVRTObjectBody *>(nullptr);
    body->DecRef();
    return body;
}
} // namespace

// --- Construction -------------------------------------------------------------------------------

KVSectionBody::KVSectionBody() : KVRTContainerBody(SIG_CD_HOTSPOTBEGIN) {
    // Only the type is set here: no records, no bar, no title. Clone starts from this form and
    // fills it from the source, so anything created here would have to be reconciled with the
    // copied parts.
    SetRTType(KVRTTYPE_SECTION);
}

// Makes a section that already has content, a default paragraph and a reference to paragraph
// definition 1, plus an empty title run held outside the children. No bar is created, so ReadBar
// throws until one is set.
KVSectionBody::KVSectionBody(uint16_t signature) : KVRTContainerBody(signature) {
    SetRTType(KVRTTYPE_SECTION);
    KVNewParagraph paragraph;
    KVRTThrowIfFailed(paragraph.SetDefaults());
    KVPABReference reference(static_cast<uint16_t>(1));
    KVRTObject run(KVNewEmptyStylizedTextBody());
    KVRTHoldRecord(&title_, run.GetRTObjectBody());
    KVRTThrowIfFailed(AppendChild(paragraph.GetRTObjectBody()));
    KVRTThrowIfFailed(AppendChild(reference.GetRTObjectBody()));
}

// Used when a section is read from stored records. The bar and the title are not known yet: they
// arrive as ordinary children and TakeHotspotEnd moves them into bar_ and title_.
KVSectionBody::KVSectionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_SECTION);
}

KVSectionBody::KVSectionBody(const KVString &title, int controlled) : KVRTContainerBody(SIG_CD_HOTSPOTBEGIN) {
    // C++ does not run a class's destructor when its own constructor throws, so the catch block
    // has to release the held records itself before passing the exception on.
    try {
        BuildRecords(controlled);
        // The copy supplies the terminating NUL that the bar record stores behind a text title. A
        // title of 3 bytes is written as 4, and GetTitleText takes that one byte off again.
        const std::string text(title.GetBuf(), title.GetByteCount());
        KVRTThrowIfFailed(WriteBar(KVSECTION_FLAG_BARCOLOR | (1u << KVSECTION_BORDER_SHIFT), text.c_str(),
                                   static_cast<uint32_t>(text.size() + 1)));
        // A controlled section gets its access field here, with the title serving as the field's
        // name. The records must exist first, because the field is placed among the section's
        // children.
        if (controlled)
            KVRTThrowIfFailed(AddAccessField(title));
    } catch (...) {
        // The records built so far go with the body that was not made.
        KVSectionBody::Close();
        throw;
    }
}

KVSectionBody::KVSectionBody(const KVFormula &title) : KVRTContainerBody(SIG_CD_HOTSPOTBEGIN) {
    // This test stands before the try block because nothing has been built yet that would need
    // releasing.
    if (title.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    try {
        BuildRecords(0);
        // Like a text-titled section it holds nothing yet: the range it
        // wraps brings its paragraph, or the wrapping gives it one (a
        // paragraph opened here as well would stand twice).
        KVRTThrowIfFailed(
            WriteBar(KVSECTION_FLAG_BARCOLOR | KVSECTION_FLAG_FORMULA | (1u << KVSECTION_BORDER_SHIFT),
                     title.GetCode(), title.GetCodeLength()));
    } catch (...) {
        KVSectionBody::Close();
        throw;
    }
}

KVSectionBody::~KVSectionBody() {
    KVSectionBody::Close();
}

// Drops the parts this class holds beside the children, then lets the base close the container.
// The constructors' catch blocks and the destructor name the class explicitly, since virtual
// dispatch would not reach a further derived class at those points anyway.
KVSTATUS KVSectionBody::Close() {
    KVRTHoldRecord(&bar_, nullptr);
    KVRTHoldRecord(&title_, nullptr);
    KVRTHoldRecord(&hotspotEnd_, nullptr);
    accessField_ = KVFormField();
    return KVRTContainerBody::Close();
}

// Builds the skeleton both title constructors share: the outer hotspot brackets, the section's own
// hotspot record, the bar group with its colour record, and an empty title run. The bar record
// itself is still missing afterwards, so WriteBar has to follow before anything reads the bar.
void KVSectionBody::BuildRecords(int controlled) {
    SetRTType(KVRTTYPE_SECTION);
    KVRTThrowIfFailed(SetBeginRecord(static_cast<uint16_t>(SIG_CD_HOTSPOTBEGIN)));
    KVRTThrowIfFailed(SetEndRecord(static_cast<uint16_t>(SIG_CD_HOTSPOTEND)));
    KVRTThrowIfFailed(AddHotspotBeginEndRecords(controlled));
    // The bar group: its brackets, the bar record as its own record (written
    // by WriteBar) and the section colour record.
    KVRTObject group(new KVCompositeContainerBody());
    // The raw pointer is for convenience only; the group handle owns the new container until
    // KVRTHoldRecord stores it in bar_. If a step in between throws, the handle releases the
    // unfinished group.
    auto *bar = static_cast<KVCompositeContainerBody *>(group.GetRTObjectBody());
    KVRTThrowIfFailed(bar->SetBeginRecord(static_cast<uint16_t>(SIG_CD_SECTION)));
    KVRTThrowIfFailed(bar->SetEndRecord(static_cast<uint16_t>(SIG_CD_SECTION)));
    bar->SetRTType(KVRTTYPE_COMPOSITECONTAINER);
    // This is the colour a new section starts with. SetBorderColor later swaps the whole record
    // for another one, and GetBorderColor prefers this record to the colour word in the bar.
    const COLOR_VALUE teal = {COLOR_VALUE_FLAGS_ISRGB, 0x00, 0x80, 0x80, 0};
    KVRTObject color(NewSectionColor(teal));
    KVRTThrowIfFailed(bar->AppendChild(color.GetRTObjectBody()));
    KVRTHoldRecord(&bar_, bar);
    KVRTObject run(KVNewEmptyStylizedTextBody());
    KVRTHoldRecord(&title_, run.GetRTObjectBody());
}

// Decides from the stored bytes whether a hotspot begin record opens a section and returns null if
// it does not. Null is thus an ordinary answer meaning "not a section", and it covers a record too
// short to hold the fixed structure as well.
KVRTObjectBody *KVNewSectionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length) {
    if (signature != SIG_CD_HOTSPOTBEGIN && signature != SIG_CD_V4HOTSPOTBEGIN)
        return nullptr;
    // The order of the tests matters with unsigned numbers: offset is compared with the size
    // before the subtraction. With a size of 10 and an offset of 12, size minus offset would wrap
    // to a huge value and let the length test pass.
    if (length < ODSLength(ODS_CDHOTSPOTBEGIN) || offset > value->size() || value->size() - offset < length)
        return nullptr;
    CDHOTSPOTBEGIN begin = {};
    // ODSReadMemory takes a pointer to a non-const pointer and moves it past what it has read. The
    // cast only satisfies that signature; the shared value is not written to.
    void *p = const_cast<uint8_t *>(value->data() + offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    if (begin.Type != KVHOTSPOT_TYPE_SECTION && begin.Type != KVHOTSPOT_TYPE_CONTROLLED_SECTION)
        return nullptr;
    return new KVSectionBody(signature, value, offset, length);
}

// --- Title bar -----------------------------------------------------------------------------------

CDSECTION KVSectionBody::ReadBar() const {
    // Every failure here is thrown, not returned, because the result is the structure itself.
    // Callers that answer with a status must catch KVSTATUS, as ChangeBar and the title setters
    // do.
    if (bar_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    CDSECTION fixed = {};
    // The size is tested first so that a truncated record is reported as corrupted instead of
    // being read past its end.
    if (bar_->GetRecordSize() < ODSLength(ODS_CDSECTION) ||
        bar_->ReadODS(ODS_CDSECTION, &fixed, 0, 1) != KVNOERROR)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return fixed;
}

// Rebuilds the whole bar record as the fixed part, the colour word and then titleSize bytes of
// title. The title is opaque here: a text must bring its NUL within titleSize, and a formula
// brings its code without one. The flags replace the old ones completely, so callers that want to
// keep flags pass them in again. It can throw through ReadBar as well as return a status.
KVSTATUS KVSectionBody::WriteBar(uint32_t flags, const void *title, uint32_t titleSize) {
    if (bar_ == nullptr)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // These values apply to a bar that has no complete record yet. GetBorderColor falls back to
    // the same colour word, 13, when the bar does not carry the colour flag.
    uint16_t colorWord = 13;
    CDSECTION fixed = {};
    fixed.TitleFont = 0x0A000001;
    if (bar_->GetRecordSize() >= TitleOffset()) {
        // An existing bar keeps its font and colour word.
        fixed = ReadBar();
        bar_->ReadODS(ODS_WORD, &colorWord, ODSLength(ODS_CDSECTION), 1);
    }
    const uint32_t size = TitleOffset() + titleSize;
    // The record's length field is a 16-bit word, so the fixed part, the colour word and the title
    // together may not exceed 65535 bytes. Without this test the cast below would cut the length
    // and the record would no longer match its header.
    if (size > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    fixed.Header.Signature = SIG_CD_SECTION;
    fixed.Header.Length = static_cast<WORD>(size);
    fixed.Flags = flags;
    std::vector<uint8_t> bytes(size);
    void *p = bytes.data();
    // ODSWriteMemory moves p past the bytes it writes, so the second call puts the colour word
    // directly behind the fixed part.
    ODSWriteMemory(&p, ODS_CDSECTION, &fixed, 1);
    ODSWriteMemory(&p, ODS_WORD, &colorWord, 1);
    if (titleSize > 0)
        std::memcpy(bytes.data() + TitleOffset(), title, titleSize);
    // The record is replaced whole: a shorter title shrinks it.
    bar_->SetRecordInPlace(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, size);
    bar_->SetDirty(1);
    // Both marks are needed: the bar is held beside the children and is a body of its own, so the
    // section is marked as changed too.
    SetDirty(1);
    return KVNOERROR;
}

int KVSectionBody::IsTitleFormula() const {
    return (GetBarFlags() & KVSECTION_FLAG_FORMULA) != 0;
}

KVString KVSectionBody::GetTitleText() const {
    // A formula title gives an empty string, not an error, so a caller has to ask IsTitleFormula
    // to tell the two kinds apart. GetTitleFormula mirrors this by answering a text title with an
    // empty formula.
    const CDSECTION fixed = ReadBar();
    if (fixed.Flags & KVSECTION_FLAG_FORMULA)
        return KVString();
    // The stored length must cover the fixed part, the colour word and the
    // title's NUL, and the record must hold what its length says.
    const uint32_t length = fixed.Header.Length;
    // The lower bound also protects the subtraction below. A stored length of exactly
    // TitleOffset() would make the count 0 minus 1, which wraps to about four billion.
    if (length < TitleOffset() + 1 || length > bar_->GetRecordSize())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // The last byte is taken to be the NUL and left out. A record of TitleOffset() + 4 bytes
    // therefore yields a title of 3 bytes.
    const uint32_t count = length - TitleOffset() - 1;
    const char *text = reinterpret_cast<const char *>(bar_->GetBytes() + TitleOffset());
    return KVString(reinterpret_cast<const int *>(text), count);
}

KVFormula KVSectionBody::GetTitleFormula() const {
    const CDSECTION fixed = ReadBar();
    if (!(fixed.Flags & KVSECTION_FLAG_FORMULA))
        return KVFormula();
    const uint32_t length = fixed.Header.Length;
    // Unlike a text title, formula code has no NUL, so a length of exactly TitleOffset() is valid
    // here and means that there is no code.
    if (length < TitleOffset() || length > bar_->GetRecordSize())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    if (length == TitleOffset())
        return KVFormula();
    return KVFormula(reinterpret_cast<const char *>(bar_->GetBytes() + TitleOffset()), length - TitleOffset(),
                     0);
}

KVSTATUS KVSectionBody::SetTitleText(const KVString &title) {
    // A section always shows a title: an empty one is refused.
    if (title.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        // The formula flag is cleared in the same write that stores the text. If only one of the
        // two changed, the title bytes would be read as the wrong kind. All other flags, such as
        // the border style and the expand rules, are carried over.
        const std::string text(title.GetBuf(), title.GetByteCount());
        return WriteBar(GetBarFlags() & ~KVSECTION_FLAG_FORMULA, text.c_str(),
                        static_cast<uint32_t>(text.size() + 1));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVSectionBody::SetTitleFormula(const KVFormula &title) {
    // A formula without a body has no code to ask for (the status its code
    // length answers, returned here like any refusal); one without code
    // is no title.
    if (title.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // A record with the formula flag set but no code would read back as an empty formula, so such
    // a title is turned down before the bar is touched.
    if (title.GetCodeLength() == 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        // A changed title is saved like every other change.
        return WriteBar(GetBarFlags() | KVSECTION_FLAG_FORMULA, title.GetCode(), title.GetCodeLength());
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Sets or clears one or more flag bits in place and leaves the title bytes alone. A missing or
// corrupted bar is thrown by ReadBar, while a failed write is returned, so a caller that answers
// with a status has to deal with both.
KVSTATUS KVSectionBody::SetBarFlag(uint32_t flag, int on) {
    CDSECTION fixed = ReadBar();
    fixed.Flags = on ? (fixed.Flags | flag) : (fixed.Flags & ~flag);
    KVSTATUS status = bar_->WriteODS(ODS_CDSECTION, &fixed, 0, fixed.Header.Length, 1);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// Only the value 1 expands the section; any other value, including other nonzero ones, collapses
// it. SetHideTitleWhenExpanded follows the same rule, whereas SetShowInPreviewOnly accepts any
// nonzero value as on.
void KVSectionBody::SetIsExpanded(int expanded) {
    KVRTThrowIfFailed(SetBarFlag(KVSECTION_FLAG_EXPANDED, expanded == 1));
}

void KVSectionBody::SetHideTitleWhenExpanded(int hide) {
    KVRTThrowIfFailed(SetBarFlag(KVSECTION_FLAG_HIDE_TITLE, hide == 1));
}

// Common path for edits of the bar's fixed part. The change works on a local copy and returns
// false when there is nothing to store; in that case the record is not written and the section is
// not marked as changed. Exceptions from ReadBar are turned into a returned status here.
template <class Change> KVSTATUS KVSectionBody::ChangeBar(Change change) {
    try {
        CDSECTION fixed = ReadBar();
        if (!change(fixed))
            return KVNOERROR;
        KVSTATUS status = bar_->WriteODS(ODS_CDSECTION, &fixed, 0, fixed.Header.Length, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    // Reached only after a successful write, so a failed or needless change does not cause the
    // section to be saved again.
    SetDirty(1);
    return KVNOERROR;
}

void KVSectionBody::SetShowInPreviewOnly(int previewOnly) {
    // The argument is reduced to 0 or 1 first, because the comparison below is with a getter's
    // answer. Setting the state the section already has leaves it unmarked.
    const int on = previewOnly != 0;
    if (GetShowInPreviewOnly() != on)
        KVRTThrowIfFailed(SetBarFlag(KVSECTION_FLAG_PREVIEW_ONLY, on));
}

KVFontStyle KVSectionBody::GetTitleFontStyle() const {
    return KVFontStyle(ReadBar().TitleFont, static_cast<const KVFontTable *>(nullptr));
}

KVSTATUS KVSectionBody::SetTitleFontStyle(const KVFontStyle &style) {
    if (style.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    const uint32_t fontID = style.GetFontID();
    // The lambda captures by reference, which is fine because ChangeBar calls it before returning
    // and does not keep it.
    return ChangeBar([&](CDSECTION &fixed) {
        if (fixed.TitleFont == fontID)
            return false;
        fixed.TitleFont = fontID;
        return true;
    });
}

namespace {
// The rule-1 and rule-2 bits of a mode in a rule set.
uint32_t RuleOneBit(uint32_t mode, int set) {
    // Each rule set keeps its own bits within the same flag word. For a mode bit of 0x1, set 0
    // uses 0x1 for rule 1 and 0x10 for rule 2, while any other set uses 0x1000 and 0x10000.
    return set == 0 ? mode : mode << 12;
}
uint32_t RuleTwoBit(uint32_t mode, int set) {
    return RuleOneBit(mode, set) << 4;
}
} // namespace

// Turns the two bits of a mode into one number: 1 or 2 for the rule whose bit is set, 0 if neither
// is. Should a stored bar have both bits, rule 1 wins.
KVSECTIONEXPANDRULE KVSectionBody::GetExpandRule(uint32_t mode, int set) const {
    const uint32_t flags = GetBarFlags();
    if (flags & RuleOneBit(mode, set))
        return 1;
    return (flags & RuleTwoBit(mode, set)) ? 2 : 0;
}

KVSTATUS KVSectionBody::SetExpandRule(uint32_t mode, KVSECTIONEXPANDRULE rule, int set) {
    // The rule is compared as an unsigned upper bound only; 0, 1 and 2 are accepted, and 0 means
    // that both bits stay clear.
    if (rule > 2)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeBar([&](CDSECTION &fixed) {
        // Both bits are cleared before one is set, so going from rule 1 to rule 2 cannot leave the
        // two standing together. GetExpandRule would otherwise keep answering 1.
        fixed.Flags &= ~(RuleOneBit(mode, set) | RuleTwoBit(mode, set));
        if (rule == 1)
            fixed.Flags |= RuleOneBit(mode, set);
        else if (rule == 2)
            fixed.Flags |= RuleTwoBit(mode, set);
        return true;
    });
}

KVSECTIONBORDERSTYLE KVSectionBody::GetBorderStyle() const {
    // The style is a small number packed into the flag word, not a set of independent bits. A
    // stored value above 5 is thrown as unknown, so a bar that was read can fail here although its
    // record is well formed.
    const uint32_t style = (GetBarFlags() & KVSECTION_BORDER_MASK) >> KVSECTION_BORDER_SHIFT;
    if (style > 5)
        throw KVSTATUS(KVERR_BORDERTYPE_UNKNOWN);
    return style;
}

KVSTATUS KVSectionBody::SetBorderStyle(KVSECTIONBORDERSTYLE style) {
    if (style > 5)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeBar([&](CDSECTION &fixed) {
        // The old style has to be masked out first. Combining style 1 with style 2 by a plain OR
        // would give 3, which is a different style.
        fixed.Flags = (fixed.Flags & ~KVSECTION_BORDER_MASK) | (style << KVSECTION_BORDER_SHIFT);
        return true;
    });
}

KVRTObjectBody *KVSectionBody::FindColorRecord() const {
    // After reading, bar_ may be a lone bar record instead of a group, and such a bar has no
    // children to search. Null therefore covers a missing bar, a bar without a group and a group
    // without a colour record.
    if (bar_ == nullptr || !bar_->IsBaseContainer())
        return nullptr;
    const auto *group = static_cast<const KVRTBaseContainerBody *>(bar_);
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        if (group->GetChild(i)->GetCDSignature() == SIG_CD_SECTIONCOLOR)
            return group->GetChild(i);
    return nullptr;
}

KVColor KVSectionBody::GetBorderColor() const {
    // The colour record takes precedence over the older place for a colour, the word in the bar
    // record. Only a section without such a record gets its answer from the word.
    if (const KVRTObjectBody *record = FindColorRecord()) {
        COLOR_VALUE color = {};
        KVRTThrowIfFailed(KVReadColorRecord(record, &color, nullptr));
        // The gradient is reported separately by GetGradientColor, so its flag is taken off the
        // plain border colour.
        color.Flags = static_cast<WORD>(color.Flags & ~KVCOLOR_FLAG_GRADIENT);
        return KVColor(color);
    }
    const CDSECTION fixed = ReadBar();
    // Stays 13 when the bar's flags do not say that a colour word counts. The word is read only
    // with the flag set, and a failure to read it then means a damaged record.
    uint16_t word = 13;
    if ((fixed.Flags & KVSECTION_FLAG_BARCOLOR) &&
        bar_->ReadODS(ODS_WORD, &word, ODSLength(ODS_CDSECTION), 1) != KVNOERROR)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return KVColor(word);
}

KVSTATUS KVSectionBody::SetBorderColor(const KVColor &color) {
    // The colour is stored as a child of the bar group, so a bar that is a single record has
    // nowhere to put it and is refused.
    if (bar_ == nullptr || !bar_->IsBaseContainer())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    COLOR_VALUE value = color.GetColorValue();
    value.Flags = static_cast<WORD>(value.Flags | COLOR_VALUE_FLAGS_ISRGB);
    try {
        KVRTObject record(NewSectionColor(value));
        auto *group = static_cast<KVRTBaseContainerBody *>(bar_);
        // The old record's position is looked up before the removal, because it cannot be found
        // afterwards. Inserting at the same index keeps the order of the group: a colour record
        // that was child 1 is replaced by the new child 1.
        if (KVRTObjectBody *old = FindColorRecord()) {
            const int32_t at = group->FindChild(old);
            KVRTThrowIfFailed(group->RemoveChild(old));
            KVRTThrowIfFailed(group->InsertChild(static_cast<uint32_t>(at), record.GetRTObjectBody()));
        } else {
            KVRTThrowIfFailed(group->AppendChild(record.GetRTObjectBody()));
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // A new colour is saved like every other change.
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVSectionBody::GetGradientColor(KVColor *color) const {
    if (color == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A section without a colour record is an ordinary case here and gives a warning status. The
    // caller's colour is written only when the read succeeds, so it keeps its former value
    // otherwise.
    const KVRTObjectBody *record = FindColorRecord();
    if (record == nullptr)
        return KVWARN_NOT_FOUND;
    COLOR_VALUE gradient = {};
    KVSTATUS status = KVReadColorRecord(record, nullptr, &gradient);
    if (status == KVNOERROR)
        *color = KVColor(gradient);
    return status;
}

// --- Access control ------------------------------------------------------------------------------

KVSTATUS KVSectionBody::AddHotspotBeginEndRecords(int controlled) {
    const uint32_t fixed = ODSLength(ODS_CDHOTSPOTBEGIN);
    CDHOTSPOTBEGIN begin = {};
    uint32_t minimum = fixed;
    if (GetRecordSize() >= fixed) {
        // The record the section has stays as it stands but for the type.
        KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
        minimum = 0;
    } else {
        begin.Header.Signature = SIG_CD_HOTSPOTBEGIN;
        begin.Header.Length = static_cast<WORD>(fixed);
        begin.Flags = KVSECTION_HOTSPOT_FLAGS;
    }
    begin.Type = controlled ? KVHOTSPOT_TYPE_CONTROLLED_SECTION : KVHOTSPOT_TYPE_SECTION;
    KVSTATUS status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, minimum, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An end that is already held is kept, so switching the type back and forth does not replace
    // it.
    if (hotspotEnd_ == nullptr) {
        try {
            KVHotspotEnd end(static_cast<uint16_t>(SIG_CD_HOTSPOTEND));
            KVRTHoldRecord(&hotspotEnd_, end.GetRTObjectBody());
        } catch (KVSTATUS failure) {
            return KVReturnError(failure);
        }
    }
    return KVNOERROR;
}

// Creates the access field without attaching it to the section. That separation lets
// SetAccessFormula list the field on its form, and stop if the form refuses it, before the content
// of the section changes.
KVSTATUS KVSectionBody::NewAccessField(const KVString &name, KVFormField *field) {
    try {
        *field = KVFormField(name, KVRTTYPE_TEXTFIELD);
        // Help text and separators are the field's to refuse; its defaults
        // then stand.
        auto tolerate = [](auto set) {
            // Swallows just KVSTATUS. Anything else, such as an allocation failure, still leaves
            // the function.
            try {
                set();
            } catch (KVSTATUS) {
            }
        };
        tolerate([&] { field->SetHelpDescription(name); });
        tolerate([&] { field->SetInputValueSeparators(2); });
        tolerate([&] { field->SetDisplayValueSeparator(0); });
        KVFormFieldBody *body = field->GetFormFieldBody();
        if (body == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // The field's record is read, changed and written back, so what the constructor set up is
        // kept apart from the added flag and the data type.
        CDFIELD record = body->ReadField();
        record.Flags = static_cast<WORD>(record.Flags | KVFIELD_FLAG_SECTION_ACCESS);
        record.DataType = KVSECTION_ACCESS_DATATYPE;
        KVSTATUS status = body->WriteField(record);
        if (status == KVNOERROR)
            status = body->SetExtendedField(nullptr);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
}

KVSTATUS KVSectionBody::PlaceAccessField(const KVFormField &field) {
    KVSTATUS status = KVNOERROR;
    try {
        // Both go to the front, so they are added in reverse: first the run, then the field before
        // it. The content then starts with field, empty run, and RemoveAccessField relies on that
        // run being the field's next sibling.
        KVRTObject run(KVNewEmptyStylizedTextBody());
        status = PrependChild(run.GetRTObjectBody());
        if (status == KVNOERROR)
            status = PrependChild(field.GetFormFieldBody());
    } catch (KVSTATUS failure) {
        status = failure;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Kept once it is in place, so that a section never names a field that
    // is not among its content.
    accessField_ = field;
    return KVNOERROR;
}

KVSTATUS KVSectionBody::AddAccessField(const KVString &name) {
    KVFormField field;
    KVSTATUS status = NewAccessField(name, &field);
    return status == KVNOERROR ? PlaceAccessField(field) : status;
}

KVFormFieldBody *KVSectionBody::GetAccessFieldBody() const {
    return accessField_.GetFormFieldBody();
}

// Only records which field controls the access. It neither places the field among the children nor
// changes the section's hotspot type.
KVSTATUS KVSectionBody::SetAccessField(KVFormField *field) {
    if (field == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    accessField_ = *field;
    return KVNOERROR;
}

namespace {
// Runs a query of the access field into a result: without a field
// KVERR_UNANTICIPATED_FUNCTION_CALLED, without a result
// KVERR_NULL_POINTER_PARAMETER; what the field throws is returned.
template <class Result, class Ask>
KVSTATUS AskAccessField(const KVFormField &field, Result *result, Ask ask) {
    if (field.IsNull())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        *result = ask();
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVSectionBody::GetAccessFormula(KVFormula *formula) const {
    return AskAccessField(accessField_, formula, [&] { return accessField_.GetValueFormula(); });
}

KVSTATUS KVSectionBody::GetAccessComputeOption(KVCOMPUTEOPTION *option) const {
    return AskAccessField(accessField_, option, [&] { return accessField_.GetComputeOption(); });
}

KVSTATUS KVSectionBody::GetAccessFieldName(KVString *name) const {
    return AskAccessField(accessField_, name, [&] { return accessField_.GetName(); });
}

KVSTATUS KVSectionBody::SetAccessComputeOption(KVCOMPUTEOPTION option) {
    if (accessField_.IsNull())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return accessField_.SetComputeOption(option);
}

KVSTATUS KVSectionBody::SetAccessFieldName(const KVString &name) {
    if (accessField_.IsNull())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // The help text is kept equal to the name, as NewAccessField sets it up. It goes first, so a
    // refusal leaves the name as it was; unlike at creation, the refusal is returned here.
    KVSTATUS status = accessField_.SetHelpDescription(name);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return accessField_.SetName(name);
}

// Finds the note whose rich text holds the given object. Content that is in no item, or in an item
// without a note, succeeds with a null note, and SetAccessFormula then skips the form's field
// list.
KVSTATUS KVRTAccessFieldNote(const KVRTObjectBody *within, KVNoteBody **note) {
    *note = nullptr;
    KVRichText item;
    KVSTATUS status = within->GetRichTextItem(&item);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    if (status == KVNOERROR && item.GetRichTextBody() != nullptr)
        *note = item.GetRichTextBody()->GetNoteBody();
    if (*note != nullptr) {
        // The design kind sits in the upper 16 bits of the note type: 0x00020001 gives 2, for
        // example. Values 1 and 2 pass; in any other note an access field is refused.
        const uint32_t design = (*note)->GetNoteType() >> 16;
        if (design != 1 && design != 2) {
            *note = nullptr;
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        }
    }
    return KVNOERROR;
}

KVSTATUS KVSectionBody::SetAccessFormula(const KVFormula &formula, KVString &fieldName) {
    // The name is used only when the section has no access field yet. With a field present, this
    // whole block is passed over and just the formula changes.
    if (accessField_.IsNull()) {
        try {
            // Refusals come before any change.
            if (IsTitleFormula())
                return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
            KVNoteBody *note = nullptr;
            KVSTATUS status = KVRTAccessFieldNote(this, &note);
            if (status != KVNOERROR)
                return status;
            // A form or subform lists the field before it enters the rich
            // text; a field it refuses (another field's name:
            // KVERR_FIELD_ALREADY_IN_FORM) never enters.
            KVFormField field;
            if ((status = NewAccessField(fieldName, &field)) != KVNOERROR)
                return status;
            if (note != nullptr && (status = KVAddFieldsToForm(this, field.GetFormFieldBody())) != KVNOERROR)
                return status;
            if ((status = PlaceAccessField(field)) != KVNOERROR)
                return status;
            // The type becomes controlled only after the field is in place, so a refusal in the
            // steps above leaves a plain section plain.
            if ((status = AddHotspotBeginEndRecords(1)) != KVNOERROR)
                return status;
        } catch (KVSTATUS failure) {
            return KVReturnError(failure);
        }
    }
    return accessField_.SetValueFormula(formula);
}

KVSTATUS KVSectionBody::RemoveAccessField() {
    // The empty run that follows the field goes with it; a field that
    // nothing follows has no run to take along.
    KVRTObject next;
    // The sibling is fetched while the field is still in the content, since a field that has been
    // taken out no longer leads to the run behind it.
    accessField_.GetRTObjectBody()->GetNextSibling(&next);
    KVRTObjectBody *run = next.GetRTObjectBody();
    if (run != nullptr && run->GetType() == KVRTTYPE_STYLIZEDTEXT) {
        CDTEXT text = {};
        KVSTATUS status = run->ReadODS(ODS_CDTEXT, &text, 0, 1);
        // A text record as long as its fixed part has no characters after it, which is what makes
        // the run empty. A run with text is the user's content and stays.
        if (status == KVNOERROR && text.Length == ODSLength(ODS_CDTEXT))
            status = run->RemoveThis();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The field takes its items and its place on a field list with it; a
    // field already taken out of the rich text has nothing left to delete.
    KVFormFieldBody *field = GetAccessFieldBody();
    if (field->GetParentBody() != nullptr) {
        KVSTATUS status = field->DeleteThis();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The section must stop naming the field last, because GetAccessFieldBody above still depends
    // on the handle.
    accessField_ = KVFormField();
    return KVNOERROR;
}

KVSTATUS KVSectionBody::ClearAccessFormula() {
    // Nothing to clear counts as success, so the call can be repeated. RemoveAccessField uses the
    // field without a test and depends on this one.
    if (accessField_.IsNull())
        return KVNOERROR;
    KVSTATUS status = AddHotspotBeginEndRecords(0);
    if (status != KVNOERROR)
        return status;
    try {
        // SetBarFlag can both throw and return a failure; the two are brought together in status
        // so that the field is removed only if the bar was changed.
        status = SetBarFlag(KVSECTION_FLAGS_EDIT_RULES_2, 0);
    } catch (KVSTATUS failure) {
        status = failure;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return RemoveAccessField();
}

// --- Reading -------------------------------------------------------------------------------------

KVSTATUS KVSectionBody::TakeHotspotEnd(KVRTObjectBody *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTHoldRecord(&hotspotEnd_, record);
    // The bar (its group, or the bar record alone) and the title run were
    // read as the first children.
    if (bar_ == nullptr && HasChildren()) {
        KVRTObjectBody *first = GetChild(0);
        // The class test comes before the cast to the composite type, which makes the cast valid.
        // Both brackets must carry the section signature for a group to count as a bar.
        const bool group =
            first->IsBaseContainer() && first->GetClassID() == KVCLASSID_CompositeContainerBody &&
            static_cast<KVCompositeContainerBody *>(first)->GetBeginCDSignature() == SIG_CD_SECTION &&
            first->GetCDSignature() == SIG_CD_SECTION;
        if (group || first->GetCDSignature() == SIG_CD_SECTION) {
            // The section takes hold of the body before the child list gives it up, so it stays
            // alive across the removal. The title run below is handled the same way.
            KVRTHoldRecord(&bar_, first);
            KVSTATUS status = RemoveChildAsRead(first);
            if (status != KVNOERROR)
                return status;
            // With the bar gone, child 0 is what used to stand second. A child of another type is
            // content and stays, leaving title_ null for Fixup to fill in.
            if (HasChildren() && GetChild(0)->IsType(KVRTTYPE_STYLIZEDTEXT)) {
                KVRTHoldRecord(&title_, GetChild(0));
                status = RemoveChildAsRead(title_);
                if (status != KVNOERROR)
                    return status;
            }
        }
    }
    return KVNOERROR;
}

// Completes a section whose stored records stopped early: it closes the outer group, supplies a
// hotspot end, fills in a missing title and adds the run behind the section. The steps build on
// one another, since bar_ and title_ are known only after the hotspot end has been taken.
KVSTATUS KVSectionBody::Fixup() {
    // The group the section took from a begin record is closed too: read
    // again, a section whose group stays open would leave the whole item
    // unreadable.
    if (GetBeginRecord() != nullptr && GetEndRecord() == nullptr) {
        KVSTATUS status = SetEndRecord(static_cast<uint16_t>(SIG_CD_HOTSPOTEND));
        if (status != KVNOERROR)
            return status;
    }
    if (hotspotEnd_ == nullptr) {
        KVRTObject end;
        try {
            KVHotspotEnd record(static_cast<uint16_t>(SIG_CD_HOTSPOTEND));
            end = record;
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        }
        // Passing the made-up end through TakeHotspotEnd, not just holding it, also sorts the bar
        // and the title out of the children, as a stored end would have done.
        KVSTATUS status = TakeHotspotEnd(end.GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
    }
    try {
        // A bar without its title gets an empty one and the section a
        // paragraph of its own at its end. (Without a bar there is nothing
        // to carry a title: read again, it would be content.)
        if (bar_ != nullptr && title_ == nullptr) {
            KVRTObject run(KVNewEmptyStylizedTextBody());
            KVRTHoldRecord(&title_, run.GetRTObjectBody());
            KVNewParagraph paragraph;
            KVRTThrowIfFailed(paragraph.SetDefaults());
            KVPABReference reference(static_cast<uint16_t>(1));
            KVRTThrowIfFailed(AppendChild(paragraph.GetRTObjectBody()));
            KVRTThrowIfFailed(AppendChild(reference.GetRTObjectBody()));
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // An empty run behind the section, where it ended the item.
    return InsertSiblingRecords(0, 1, nullptr);
}

// --- Placing -------------------------------------------------------------------------------------

KVSTATUS KVSectionBody::InsertSiblingRecords(int before, int after, KVRTCursor *cursor) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    try {
        if (before) {
            // A new paragraph in front unless one precedes the section, with
            // paragraph records between them.
            KVRTObject at(this), previous;
            // Steps back over paragraph records to see what really precedes the section. The walk
            // ends at the start of the content, at something that is not a paragraph record, or at
            // a new-paragraph record; only the last of these makes another paragraph unnecessary.
            for (;;) {
                previous = KVRTObject();
                at.GetRTObjectBody()->GetPreviousSibling(&previous);
                if (previous.IsNull() || KVRTGetParagraphKind(previous.GetRTObjectBody()) == 0 ||
                    previous.IsType(KVRTTYPE_NEWPARAGRAPH))
                    break;
                at = previous;
            }
            if (previous.IsNull() || !previous.IsType(KVRTTYPE_NEWPARAGRAPH)) {
                KVNewParagraph paragraph;
                KVRTThrowIfFailed(paragraph.SetDefaults());
                KVRTThrowIfFailed(InsertPreviousSibling(&paragraph));
                // What the new paragraph ends, a table or another section
                // for one, gets an empty run to end it.
                KVRTObject ended;
                paragraph.GetRTObjectBody()->GetPreviousSibling(&ended);
                if (!ended.IsNull() && !ended.IsType(KVRTTYPE_ELEMENT) &&
                    !ended.IsType(KVRTTYPE_STYLIZEDTEXT)) {
                    KVRTObject run(KVNewEmptyStylizedTextBody());
                    KVRTThrowIfFailed(paragraph.GetRTObjectBody()->InsertPreviousSibling(&run));
                }
            }
            // The section's paragraph: a new definition with the defaults.
            KVPABDefinition definition;
            KVRTThrowIfFailed(definition.SetDefaults());
            const uint16_t id = GetNewPABID();
            KVRTThrowIfFailed(definition.SetPABID(id));
            KVRTThrowIfFailed(InsertPreviousSibling(&definition));
            KVPABReference reference(id);
            KVRTThrowIfFailed(InsertPreviousSibling(&reference));
            KVRTObject run(KVNewEmptyStylizedTextBody());
            KVRTThrowIfFailed(InsertPreviousSibling(&run));
        }
        // An empty run behind the section, whatever follows it.
        if (after)
            KVRTThrowIfFailed(KVRTInsertEmptyRunAfter(this, cursor));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Saving and copying --------------------------------------------------------------------------

uint32_t KVSectionBody::GetSize() const {
    // The sum is kept in 64 bits so that a total beyond 32 bits is noticed and thrown instead of
    // wrapping to a small size.
    uint64_t size = KVRTContainerBody::GetSize();
    if (GetUseCDRecords())
        return static_cast<uint32_t>(size);
    // These three are held beside the children, so the container's own size does not include them.
    // A part added to Update has to be added here too, or the size and the written bytes will
    // differ.
    for (const KVRTObjectBody *part : {bar_, title_, hotspotEnd_})
        if (part != nullptr)
            size += part->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVSectionBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // In this mode the base writes the object, and GetSize leaves the separately held parts out
    // for the same case. The two tests have to stay in step.
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    // Writes outer begin, own hotspot record, bar, title, children, hotspot end and outer end.
    // This order is what reading expects: TakeHotspotEnd looks for the bar and the title as the
    // first children. After a failure every later step is skipped and the first bad status is
    // returned.
    KVSTATUS status = GetBeginRecord() ? GetBeginRecord()->Update(out) : KVNOERROR;
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    if (status == KVNOERROR && bar_ != nullptr)
        status = bar_->Update(out);
    if (status == KVNOERROR && title_ != nullptr)
        status = title_->Update(out);
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    if (status == KVNOERROR && hotspotEnd_ != nullptr)
        status = hotspotEnd_->Update(out);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    // The mark is cleared only when all was written and the stream does not ask to keep marks. The
    // qualified call bypasses any override and applies to this object.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

KVRTObjectBody *KVSectionBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The unique_ptr deletes the half-made copy if one of the steps below throws. The access field
    // is linked last because it is found among the children copied before.
    std::unique_ptr<KVSectionBody> copy(new KVSectionBody());
    CopyContentInto(copy.get());
    copy->CopyPartsFrom(*this);
    copy->LinkCopiedAccessField(this);
    return copy.release();
}

void KVSectionBody::CopyPartsFrom(const KVSectionBody &source) {
    // A part the source lacks is cleared in the target as well, so after the loop both have the
    // same set. Each clone is owned by a handle until the target member holds it.
    for (auto [from, to] : {std::make_pair(source.bar_, &bar_), std::make_pair(source.title_, &title_),
                            std::make_pair(source.hotspotEnd_, &hotspotEnd_)}) {
        KVRTObject part(from != nullptr ? from->Clone() : nullptr);
        KVRTHoldRecord(to, part.GetRTObjectBody());
    }
}

KVSTATUS KVSectionBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The class is checked by its exact id, which makes the casts to KVSectionBody below valid.
    if (source->GetClassID() != KVCLASSID_SectionBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // The bar with its colour, the title and the hotspot end come first,
    // then the container part.
    try {
        CopyPartsFrom(*static_cast<const KVSectionBody *>(source));
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status = KVRTContainerBody::CopyRTObject(source, options);
    // A copy that took the source's children takes its access field among
    // them; one that kept its own children keeps its own.
    if (status == KVNOERROR && options != KVRTCOPY_RECORDS)
        LinkCopiedAccessField(static_cast<const KVSectionBody *>(source));
    return status;
}

// Points accessField_ at the copy's own field, because the source's handle would name a field in
// another section. The match is by position and not by name. If any step does not fit, the section
// is left without an access field.
void KVSectionBody::LinkCopiedAccessField(const KVSectionBody *source) {
    accessField_ = KVFormField();
    // The path of child positions from the source down to its field, which
    // the copy's children repeat.
    std::vector<uint32_t> path;
    const KVRTObjectBody *at = source != nullptr ? source->GetAccessFieldBody() : nullptr;
    // The path is collected from the field upwards, so it is in reverse. A field that is child 0
    // of a container that is child 2 of the source gives 0, 2, and the loop below walks it
    // backwards: child 2, then child 0.
    while (at != nullptr && at != source && at->GetParentBody() != nullptr) {
        const int32_t position = at->GetParentBody()->FindChild(at);
        if (position < 0)
            return;
        path.push_back(static_cast<uint32_t>(position));
        at = at->GetParentBody();
    }
    // The climb must have ended at the source itself. A field that was taken out of the content,
    // or that sits elsewhere, has no counterpart among the copied children.
    if (at == nullptr || at != source || path.empty())
        return;
    KVRTObjectBody *copied = this;
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        if (!copied->IsBaseContainer())
            return;
        const auto *container = static_cast<const KVRTBaseContainerBody *>(copied);
        if (*step >= container->GetChildCount())
            return;
        copied = container->GetChild(*step);
    }
    // The child counts could agree by chance, so the class is tested before the body is taken as a
    // field.
    if (copied->GetClassID() == KVCLASSID_FormFieldBody)
        accessField_ = static_cast<KVFormFieldBody *>(copied);
}

// --- Handle --------------------------------------------------------------------------------------

KVSection::KVSection(KVSectionBody *body) : KVRTContainer(KVRTObject(body)) {}

// Converts a general handle and throws unless the session is initialised, the object is not empty
// and it is a section. The other constructor takes a section body as it is, without these tests.
KVSection::KVSection(const KVRTObject &object) : KVRTContainer(object) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    ValidateRTType(object);
}

void KVSection::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVSection::ValidateRTType(const KVRTObjectBody *body) const {
    // An empty body passes, so this check alone does not prove that there is a section; the
    // constructor tests for null separately.
    if (body != nullptr && !body->IsType(KVRTTYPE_SECTION))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVSectionBody *KVSection::GetSectionBody() const {
    // The cast is unchecked and relies on the type validation done when the handle was given its
    // object. The result is null for an empty handle.
    return static_cast<KVSectionBody *>(GetRTObjectBody());
}

// For members that return a value or nothing and so have no status to report an empty handle with:
// they throw. Members that return a status go through Forward, which returns the same error.
KVSectionBody *KVSection::Body() const {
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetSectionBody();
}

namespace {
// A status member of the handle: KVERR_OBJECT_NOT_INITIALIZED for an empty
// handle, else the body's answer.
template <class Call> KVSTATUS Forward(const KVSection &section, Call call) {
    // Only the empty handle is dealt with here. An exception thrown by the body passes through, so
    // the body's status members have to turn theirs into a status themselves.
    if (section.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return call(section.GetSectionBody());
}
} // namespace

KVSection &KVSection::operator=(KVSectionBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVFontStyle KVSection::GetTitleFontStyle() const {
    return Body()->GetTitleFontStyle();
}

int KVSection::GetShowInPreviewOnly() const {
    return Body()->GetShowInPreviewOnly();
}

void KVSection::SetShowInPreviewOnly(int previewOnly) {
    Body()->SetShowInPreviewOnly(previewOnly);
}

KVSECTIONEXPANDRULE KVSection::GetExpandRuleWhenReading(int set) const {
    return Body()->GetExpandRule(KVSECTION_EXPAND_READING, set);
}

KVSECTIONEXPANDRULE KVSection::GetExpandRuleWhenPreviewing(int set) const {
    return Body()->GetExpandRule(KVSECTION_EXPAND_PREVIEWING, set);
}

KVSECTIONEXPANDRULE KVSection::GetExpandRuleWhenEditing(int set) const {
    return Body()->GetExpandRule(KVSECTION_EXPAND_EDITING, set);
}

KVSECTIONEXPANDRULE KVSection::GetExpandRuleWhenPrinting(int set) const {
    return Body()->GetExpandRule(KVSECTION_EXPAND_PRINTING, set);
}

KVSTATUS KVSection::SetTitleFontStyle(const KVFontStyle &style) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetTitleFontStyle(style); });
}

KVSTATUS KVSection::SetExpandRuleWhenReading(KVSECTIONEXPANDRULE rule, int set) {
    return Forward(
        *this, [&](KVSectionBody *body) { return body->SetExpandRule(KVSECTION_EXPAND_READING, rule, set); });
}

KVSTATUS KVSection::SetExpandRuleWhenPreviewing(KVSECTIONEXPANDRULE rule, int set) {
    return Forward(*this, [&](KVSectionBody *body) {
        return body->SetExpandRule(KVSECTION_EXPAND_PREVIEWING, rule, set);
    });
}

KVSTATUS KVSection::SetExpandRuleWhenEditing(KVSECTIONEXPANDRULE rule, int set) {
    return Forward(
        *this, [&](KVSectionBody *body) { return body->SetExpandRule(KVSECTION_EXPAND_EDITING, rule, set); });
}

KVSTATUS KVSection::SetExpandRuleWhenPrinting(KVSECTIONEXPANDRULE rule, int set) {
    return Forward(*this, [&](KVSectionBody *body) {
        return body->SetExpandRule(KVSECTION_EXPAND_PRINTING, rule, set);
    });
}

KVSTATUS KVSection::SetTitleText(const KVString &title) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetTitleText(title); });
}

KVSTATUS KVSection::SetTitleFormula(const KVFormula &title) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetTitleFormula(title); });
}

KVSTATUS KVSection::SetBorderStyle(KVSECTIONBORDERSTYLE style) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetBorderStyle(style); });
}

KVSTATUS KVSection::SetBorderColor(const KVColor &color) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetBorderColor(color); });
}

KVSTATUS KVSection::GetGradientColor(KVColor *color) const {
    return Forward(*this, [&](KVSectionBody *body) { return body->GetGradientColor(color); });
}

KVSTATUS KVSection::GetAccessFormula(KVFormula *formula) const {
    return Forward(*this, [&](KVSectionBody *body) { return body->GetAccessFormula(formula); });
}

KVSTATUS KVSection::SetAccessFormula(const KVFormula &formula, KVString &fieldName) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetAccessFormula(formula, fieldName); });
}

KVSTATUS KVSection::GetAccessComputeOption(KVCOMPUTEOPTION *option) const {
    return Forward(*this, [&](KVSectionBody *body) { return body->GetAccessComputeOption(option); });
}

KVSTATUS KVSection::SetAccessComputeOption(KVCOMPUTEOPTION option) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetAccessComputeOption(option); });
}

KVSTATUS KVSection::GetAccessFieldName(KVString *name) const {
    return Forward(*this, [&](KVSectionBody *body) { return body->GetAccessFieldName(name); });
}

KVSTATUS KVSection::SetAccessFieldName(const KVString &name) {
    return Forward(*this, [&](KVSectionBody *body) { return body->SetAccessFieldName(name); });
}

KVSTATUS KVSection::ClearAccessFormula() {
    return Forward(*this, [](KVSectionBody *body) { return body->ClearAccessFormula(); });
}
