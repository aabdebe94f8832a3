// Hide-when records, paragraph references, new paragraphs and paragraph
// styles.
#include "kvapi/richtext/format/kvparagr.h"

#include <cstring>
#include <vector>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/model/kvrtelem.h"

namespace {

// Builds, reads and rewrites the rich text records behind paragraph attributes, with handle
// classes that work on a KVRTObjectBody through its ODS reads and writes. A hide-when record is a
// fixed part followed by formula code, and its length field covers both. Reference handles switch
// between a plain and a formula layout depending on whether their two IDs agree. A paragraph style
// pairs a definition with an optional hide-when record, whose PAB ID and flag must stay in step
// with the definition. Constructors, comparisons and getters that return a bare ID throw KVSTATUS,
// while methods that return a status hand the error back.
constexpr KVRTTYPE kTypeNewParagraph = 34;
constexpr KVRTTYPE kTypeTable = 36;
constexpr KVRTTYPE kTypeTableCell = 37;
constexpr KVRTTYPE kTypeContainer = 6;
constexpr KVRTTYPE kTypeHotspot = 24;
constexpr KVRTTYPE kTypePABReference = 62;
constexpr KVRTTYPE kTypePABFormulaReference = 63;
constexpr KVRTTYPE kTypePABHide = 65;
constexpr KVRTTYPE kTypeRaw = 3;

// A null body passes, so an empty handle is accepted by the ValidateRTType methods built on this;
// a body of another kind throws.
void RefuseOtherType(const KVRTObjectBody *body, KVRTTYPE type) {
    if (body != nullptr && !body->IsType(type))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

void RequireStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

// The length of the fixed part as stored in the record, which struct padding can make differ from
// sizeof(CDPABHIDE). It is also the offset at which the formula code starts.
uint16_t HideFixedLength() {
    return ODSLength(ODS_CDPABHIDE);
}

// The fixed part of a hide-when record; a length field shorter than the fixed
// part is a damaged record.
KVSTATUS ReadHide(const KVRTObjectBody *body, CDPABHIDE *hide) {
    KVSTATUS status = body->ReadODS(ODS_CDPABHIDE, hide, 0, 1);
    // ReadHideFormula subtracts the fixed length into an unsigned 32-bit value, so a shorter
    // length let through here would turn into a code size of nearly 4 GB.
    if (status == KVNOERROR && hide->Header.Length < HideFixedLength())
        status = KVERR_OBJECT_CORRUPTED;
    return status;
}

// The code of a hide-when record, decompiled into formula.
KVSTATUS ReadHideFormula(const KVRTObjectBody *body, const CDPABHIDE &hide, KVFormula *formula) {
    // Expects a header that ReadHide has accepted. If the fixed part took 10 bytes and the header
    // said 34, the code would be the 24 bytes from offset 10 on.
    uint32_t length = hide.Header.Length - HideFixedLength();
    if (length == 0) {
        *formula = KVFormula();
        return KVNOERROR;
    }
    std::vector<char> code(length);
    KVSTATUS status = body->Read(length, code.data(), HideFixedLength());
    if (status == KVNOERROR)
        status = formula->SetCode(code.data(), length, 0);
    return status;
}

// Writes the fixed part with the formula's length and then the code.
KVSTATUS WriteHide(KVRTObjectBody *body, CDPABHIDE *hide, const KVFormula &formula) {
    // The longest code that fits is 0xFFFF less the fixed part: with a fixed part of 10 bytes,
    // 65525 bytes pass and 65526 are refused before the body is touched.
    uint32_t length = formula.GetCodeLength();
    // The length field has 16 bits: a longer code would wrap it.
    if (length > 0xFFFFu - HideFixedLength())
        return KVERR_INVALID_PARAMETER;
    // The constructor hands in a zeroed record with just the PAB ID filled in, so signature and
    // length have to be set here. SetHideIfFormula hands in the record it has read, which keeps
    // the ID and the other fields.
    hide->Header.Signature = SIG_CD_PABHIDE;
    hide->Header.Length = static_cast<WORD>(HideFixedLength() + length);
    // The header is written with the total length, code included, and the code then goes in right
    // behind the fixed part. ReadHideFormula relies on exactly this layout.
    KVSTATUS status = body->WriteODS(ODS_CDPABHIDE, hide, 0, hide->Header.Length, 1);
    if (status == KVNOERROR && length != 0)
        status = body->Write(length, formula.GetCode(), HideFixedLength(), 0);
    return status;
}

// --- Document order within a tree ---

// The objects of the tree under root in document order (containers before
// their children; raw records are not entered).
void Preorder(const KVRTObjectBody *body, std::vector<const KVRTObjectBody *> *out) {
    // The body goes in before its children, so an ancestor has a smaller index than what it
    // contains. FindPreviousMatch has to filter ancestors out for that reason.
    out->push_back(body);
    // The container test also guards the static_cast below, which does no check of its own.
    if (!body->IsBaseContainer() || body->IsType(kTypeRaw))
        return;
    auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        Preorder(container->GetChild(i), out);
}

// A body does not count as its own ancestor, since the walk starts at its parent.
int IsAncestor(const KVRTObjectBody *ancestor, const KVRTObjectBody *body) {
    for (const KVRTObjectBody *p = body->GetParentBody(); p != nullptr; p = p->GetParentBody())
        if (p == ancestor)
            return 1;
    return 0;
}

// Position in order of the nearest object before at (its ancestors
// excepted) that matches, or -1.
template <class Match>
int FindPreviousMatch(const std::vector<const KVRTObjectBody *> &order, int at, Match match,
                      int inclusive = 0) {
    // Walks backwards, so the first hit is the nearest one. An ancestor also stands earlier in the
    // order, but it encloses the object rather than preceding it, and is skipped.
    for (int i = inclusive ? at : at - 1; i >= 0; --i)
        if (match(order[i]) && !IsAncestor(order[i], order[at]))
            return i;
    return -1;
}

// The same among the objects of at's own level of tables: what lies inside
// a table that does not hold at (a table before it, with its cells) is
// passed over, the table itself is not.
int FindPrevious(const std::vector<const KVRTObjectBody *> &order, int at, KVRTTYPE type) {
    const KVRTObjectBody *self = order[at];
    return FindPreviousMatch(order, at, [type, self](const KVRTObjectBody *body) {
        if (!body->IsType(type))
            return false;
        // Looks at the tables around the candidate. For an object after a table, a reference in
        // one of that table's cells is rejected; for an object in a later cell of the same table
        // it is accepted, because the table is then an ancestor of both. A candidate that is
        // itself a table is judged by its parents alone, so it can still be found.
        for (const KVRTObjectBody *p = body->GetParentBody(); p != nullptr; p = p->GetParentBody())
            if (p->IsType(kTypeTable) && !IsAncestor(p, self))
                return false;
        return true;
    });
}

// The outermost container above body (null when there is none).
const KVRTObjectBody *OutermostContainer(const KVRTObjectBody *body) {
    const KVRTObjectBody *top = nullptr;
    // The walk goes on to the root and overwrites top at each match, which leaves the outermost
    // one. The body itself is not considered, even if it is a container.
    for (const KVRTObjectBody *p = body->GetParentBody(); p != nullptr; p = p->GetParentBody())
        if (p->IsType(kTypeContainer))
            top = p;
    return top;
}

// The document order of the tree under top and body's position in it (-1
// when body is not in it).
int OrderOf(const KVRTObjectBody *top, const KVRTObjectBody *body,
            std::vector<const KVRTObjectBody *> *order) {
    // Preorder appends, so the caller must pass an empty vector for the returned index to be the
    // position in the tree.
    Preorder(top, order);
    for (size_t i = 0; i < order->size(); ++i)
        if ((*order)[i] == body)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// --- Hide-when ---------------------------------------------------------------------------------

KVPABHide::KVPABHide(uint16_t pabid, const KVFormula &formula) {
    // Checked before a body is allocated; a constructor has no status to return, so failures leave
    // it as thrown KVSTATUS values.
    RequireStarted();
    auto *body = new KVRTObjectBody(SIG_CD_PABHIDE);
    body->SetRTType(kTypePABHide);
    KVRTObject::operator=(body);
    // Zeroed so that fields set neither here nor in WriteHide go into the record as zero.
    CDPABHIDE hide = {};
    hide.PABID = pabid;
    KVSTATUS status = WriteHide(body, &hide, formula);
    if (status != KVNOERROR)
        throw status;
}

void KVPABHide::ValidateRTType(const KVRTObject &object) const {
    RefuseOtherType(object.GetRTObjectBody(), kTypePABHide);
}

void KVPABHide::ValidateRTType(const KVRTObjectBody *body) const {
    RefuseOtherType(body, kTypePABHide);
}

// Two empty handles are equal, an empty and a filled one are not, and an object of another kind is
// unequal rather than an error. A record that can't be read throws, since the result has no room
// for a status.
int KVPABHide::operator==(const KVRTObject &other) const {
    const KVRTObjectBody *that = other.GetRTObjectBody();
    if (that == nullptr)
        return GetBody() == nullptr;
    if (!that->IsType(kTypePABHide) || GetBody() == nullptr)
        return 0;
    if (that == GetRTObjectBody())
        return 1;
    CDPABHIDE mine, theirs;
    KVSTATUS status = ReadHide(GetRTObjectBody(), &mine);
    if (status == KVNOERROR)
        status = ReadHide(that, &theirs);
    if (status != KVNOERROR)
        throw status;
    if (mine.PABID != theirs.PABID || mine.Header.Length != theirs.Header.Length)
        return 0;
    // Codes are compared as the texts they decompile to.
    KVFormula a, b;
    status = ReadHideFormula(GetRTObjectBody(), mine, &a);
    if (status == KVNOERROR)
        status = ReadHideFormula(that, theirs, &b);
    if (status != KVNOERROR)
        throw status;
    return KVStringCompare(a.GetText(), b.GetText(), 0) == 0;
}

KVSTATUS KVPABHide::GetHideIfFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    CDPABHIDE hide;
    KVSTATUS status = ReadHide(GetRTObjectBody(), &hide);
    if (status == KVNOERROR)
        status = ReadHideFormula(GetRTObjectBody(), hide, formula);
    return KVReturnError(status);
}

KVSTATUS KVPABHide::SetHideIfFormula(const KVFormula &formula) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The old record is read first so that its PAB ID survives; WriteHide then replaces the length
    // and the code.
    CDPABHIDE hide;
    KVSTATUS status = ReadHide(GetRTObjectBody(), &hide);
    if (status == KVNOERROR)
        status = WriteHide(GetRTObjectBody(), &hide, formula);
    return KVReturnError(status);
}

uint16_t KVPABHide::GetPABID() const {
    CheckBody();
    CDPABHIDE hide;
    KVSTATUS status = ReadHide(GetRTObjectBody(), &hide);
    if (status != KVNOERROR)
        throw status;
    return hide.PABID;
}

KVSTATUS KVPABHide::SetPABID(uint16_t pabid) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    CDPABHIDE hide;
    KVSTATUS status = ReadHide(GetRTObjectBody(), &hide);
    // An unchanged ID ends here without a write, with the success status of the read.
    if (status != KVNOERROR || hide.PABID == pabid)
        return KVReturnError(status);
    hide.PABID = pabid;
    // The length just read goes back unchanged: it still counts the formula code behind the fixed
    // part, and cutting it to the fixed length would lose the formula.
    return KVReturnError(GetRTObjectBody()->WriteODS(ODS_CDPABHIDE, &hide, 0, hide.Header.Length, 1));
}

// --- References --------------------------------------------------------------------------------

KVPABReference::KVPABReference(uint16_t pabid) {
    RequireStarted();
    KVSTATUS status = WriteReference(kTypePABReference, pabid, pabid);
    if (status != KVNOERROR)
        throw status;
}

// Creates the record when the handle is empty and otherwise converts the existing body in place to
// the given type and layout. For a plain reference sourcePABID is not used.
KVSTATUS KVPABReference::WriteReference(KVRTTYPE type, uint16_t pabid, uint16_t sourcePABID) {
    if (GetBody() == nullptr) {
        // The record's kind follows the IDs, not the handle's class, as it
        // does for a handle that holds a body already: a formula handle
        // whose two IDs become equal holds a plain reference.
        auto *created = new KVRTObjectBody(0);
        created->SetRTType(type);
        KVSmartPtr::operator=(created);
    }
    KVRTObjectBody *body = GetRTObjectBody();
    body->SetRTType(type);
    if (type == kTypePABFormulaReference) {
        // The source ID comes before pabid here, the reverse of the parameter order. Both are
        // uint16_t, so a swap would compile without complaint and exchange what GetPABID and
        // GetSourcePABID return.
        CDPABFORMULAREF record = {
            {SIG_CD_PABFORMULAREF & 0xFF, static_cast<BYTE>(ODSLength(ODS_CDPABFORMULAREF))},
            sourcePABID,
            pabid};
        return body->WriteODS(ODS_CDPABFORMULAREF, &record, 0, record.Header.Length, 1);
    }
    CDPABREFERENCE record = {SIG_CD_PABREFERENCE, static_cast<BYTE>(ODSLength(ODS_CDPABREFERENCE)), pabid};
    return body->WriteODS(ODS_CDPABREFERENCE, &record, 0, record.Length, 1);
}

void KVPABReference::ValidateRTType(const KVRTObject &object) const {
    RefuseOtherType(object.GetRTObjectBody(), kTypePABReference);
}

void KVPABReference::ValidateRTType(const KVRTObjectBody *body) const {
    RefuseOtherType(body, kTypePABReference);
}

uint16_t KVPABReference::GetPABID() const {
    CheckBody();
    CDPABREFERENCE record;
    KVSTATUS status = GetRTObjectBody()->ReadODS(ODS_CDPABREFERENCE, &record, 0, 1);
    if (status != KVNOERROR)
        throw status;
    return record.PABID;
}

KVSTATUS KVPABReference::SetPABID(uint16_t pabid) {
    // An empty handle becomes a plain reference to pabid instead of reporting an error, unlike
    // KVPABHide::SetPABID.
    if (GetBody() == nullptr)
        return KVReturnError(WriteReference(kTypePABReference, pabid, pabid));
    KVRTObjectBody *body = GetRTObjectBody();
    CDPABREFERENCE record;
    KVSTATUS status = body->ReadODS(ODS_CDPABREFERENCE, &record, 0, 1);
    if (status == KVNOERROR) {
        record.PABID = pabid;
        status = body->WriteODS(ODS_CDPABREFERENCE, &record, 0, record.Length, 1);
    }
    return KVReturnError(status);
}

// ResetPABIDs(5, 5) sets a plain reference to 5. ResetPABIDs(5, 3) rewrites the body as a formula
// reference with destination 5 and source 3, so the kind of record under this handle changes.
KVSTATUS KVPABReference::ResetPABIDs(uint16_t pabid, uint16_t sourcePABID) {
    if (pabid == sourcePABID)
        return KVReturnError(SetPABID(pabid));
    return KVReturnError(WriteReference(kTypePABFormulaReference, pabid, sourcePABID));
}

// Tells from the surroundings whether the reference can go. It must stay if no earlier reference
// is found, if it is the first in its table cell, or if no new paragraph precedes it since the
// last table. With a container at 0, paragraph 1, reference 2, text 3, paragraph 4 and this
// reference at 5, previous is 2, paragraph is 4, there is no table, and the result is 1.
int KVPABReference::IsRemovable() const {
    const KVRTObjectBody *self = GetRTObjectBody();
    if (self == nullptr)
        return 1;
    const KVRTObjectBody *top = OutermostContainer(self);
    if (top == nullptr)
        return 1;
    std::vector<const KVRTObjectBody *> order;
    int at = OrderOf(top, self, &order);
    if (at < 0)
        return 1;
    // Inside a hotspot no earlier reference is sought.
    int previous = -1;
    if (!top->IsType(kTypeHotspot)) {
        previous = FindPrevious(order, at, kTypePABReference);
        if (previous < 0)
            return 0;
    }
    // The first reference of a table cell starts the cell's first paragraph.
    for (const KVRTObjectBody *p = self->GetParentBody(); p != nullptr; p = p->GetParentBody()) {
        if (p->IsType(kTypeTableCell)) {
            // The cell gets its own order, in which the first reference decides and the search
            // stops. The outer loop stops as well, so just the innermost cell around the reference
            // matters.
            std::vector<const KVRTObjectBody *> cell;
            Preorder(p, &cell);
            for (const KVRTObjectBody *body : cell)
                if (body->IsType(kTypePABReference)) {
                    if (body == self)
                        return 0;
                    break;
                }
            break;
        }
    }
    // A table between the previous reference and this one makes this one necessary: with the
    // previous at 2, a table at 3 and this at 6, 2 < 3 gives 0. In the hotspot case previous is
    // still -1, and the test for previous >= 0 skips this check.
    int table = FindPrevious(order, at, kTypeTable);
    if (table >= 0 && previous >= 0 && previous < table)
        return 0;
    // A new paragraph has to come before the reference, and after the nearest table if there is
    // one: a paragraph at 2 with a table at 3 gives 0, a paragraph at 4 goes on to 1.
    int paragraph = FindPrevious(order, at, kTypeNewParagraph);
    if (paragraph < 0)
        return 0;
    if (table >= 0 && paragraph < table)
        return 0;
    return 1;
}

KVPABFormulaReference::KVPABFormulaReference(uint16_t pabid, uint16_t sourcePABID) {
    RequireStarted();
    KVSTATUS status = WriteReference(kTypePABFormulaReference, pabid, sourcePABID);
    if (status != KVNOERROR)
        throw status;
}

void KVPABFormulaReference::ValidateRTType(const KVRTObject &object) const {
    RefuseOtherType(object.GetRTObjectBody(), kTypePABFormulaReference);
}

void KVPABFormulaReference::ValidateRTType(const KVRTObjectBody *body) const {
    RefuseOtherType(body, kTypePABFormulaReference);
}

uint16_t KVPABFormulaReference::GetPABID() const {
    CheckBody();
    CDPABFORMULAREF record;
    KVSTATUS status = GetRTObjectBody()->ReadODS(ODS_CDPABFORMULAREF, &record, 0, 1);
    if (status != KVNOERROR)
        throw status;
    return record.DestPABID;
}

uint16_t KVPABFormulaReference::GetSourcePABID() const {
    CheckBody();
    CDPABFORMULAREF record;
    KVSTATUS status = GetRTObjectBody()->ReadODS(ODS_CDPABFORMULAREF, &record, 0, 1);
    if (status != KVNOERROR)
        throw status;
    return record.SourcePABID;
}

// Changes one of the two IDs and keeps the other: the source if source is nonzero, else the
// destination. On an empty handle there is no other ID to keep, so both start as pabid.
KVSTATUS KVPABFormulaReference::SetWord(uint16_t pabid, int source) {
    if (GetBody() == nullptr)
        return KVReturnError(WriteReference(kTypePABFormulaReference, pabid, pabid));
    KVRTObjectBody *body = GetRTObjectBody();
    CDPABFORMULAREF record;
    KVSTATUS status = body->ReadODS(ODS_CDPABFORMULAREF, &record, 0, 1);
    if (status == KVNOERROR) {
        (source ? record.SourcePABID : record.DestPABID) = pabid;
        status = body->WriteODS(ODS_CDPABFORMULAREF, &record, 0, record.Header.Length, 1);
    }
    return KVReturnError(status);
}

KVSTATUS KVPABFormulaReference::SetPABID(uint16_t pabid) {
    return SetWord(pabid, 0);
}

KVSTATUS KVPABFormulaReference::SetSourcePABID(uint16_t pabid) {
    return SetWord(pabid, 1);
}

// Equal IDs turn the body into a plain reference. Different IDs are set one after the other, which
// works from an empty handle too: for (5, 3) the first call creates destination 5 and source 5,
// the second changes the source to 3.
KVSTATUS KVPABFormulaReference::ResetPABIDs(uint16_t pabid, uint16_t sourcePABID) {
    if (pabid == sourcePABID)
        return KVReturnError(WriteReference(kTypePABReference, pabid, pabid));
    KVSTATUS status = SetPABID(pabid);
    if (status == KVNOERROR)
        status = SetSourcePABID(sourcePABID);
    return KVReturnError(status);
}

void KVNewParagraph::ValidateRTType(const KVRTObject &object) const {
    RefuseOtherType(object.GetRTObjectBody(), kTypeNewParagraph);
}

void KVNewParagraph::ValidateRTType(const KVRTObjectBody *body) const {
    RefuseOtherType(body, kTypeNewParagraph);
}

KVSTATUS KVNewParagraph::SetDefaults() {
    if (GetBody() == nullptr) {
        auto *body = new KVRTObjectBody(SIG_CD_PARAGRAPH);
        body->SetRTType(kTypeNewParagraph);
        KVRTObject::operator=(body);
    }
    // The record is just a header, signature and length, so setting defaults means writing it
    // afresh, whether the body is new or existed before.
    CDPARAGRAPH record = {SIG_CD_PARAGRAPH, static_cast<BYTE>(ODSLength(ODS_CDPARAGRAPH))};
    return KVReturnError(GetRTObjectBody()->WriteODS(ODS_CDPARAGRAPH, &record, 0, record.Length, 1));
}

// --- Paragraph style body ----------------------------------------------------------------------

KVParagraphStyleBody::KVParagraphStyleBody(KVPABDefinition *definition, KVPABHide *hide) {
    if (definition == nullptr || definition->IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    definition_ = *definition;
    // A null pointer and an empty handle both mean that there is no hide-when record.
    bool hasHide = hide != nullptr && !hide->IsNull();
    if (hasHide)
        hide_ = *hide;
    // The flag in the definition must tell whether hide_ holds a record; SetHideIfFormula keeps
    // the two paired in the same way.
    definition_.GetPABDefinitionBody()->SetHideIfFormulaFlag(hasHide);
}

KVParagraphStyleBody::KVParagraphStyleBody(uint16_t pabid, KVUNITS units) {
    definition_ = KVPABDefinition(pabid, units, PABFLAG_HIDE_UNLINK);
}

KVParagraphStyleBody::~KVParagraphStyleBody() {
    // Qualified because virtual dispatch would not reach a derived override from a destructor
    // anyway: the derived part is already gone.
    KVParagraphStyleBody::Close();
}

KVSTATUS KVParagraphStyleBody::Close() {
    hide_ = KVPABHide();
    definition_ = KVPABDefinition();
    return KVNOERROR;
}

KVSTATUS KVParagraphStyleBody::Copy(KVParagraphStyleBody *other) {
    if (other == nullptr || other == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Copied into a local handle first, so that a failure here leaves both members as they were.
    KVPABDefinition definition;
    KVSTATUS status = definition.Copy(other->definition_);
    if (status != KVNOERROR)
        return KVReturnError(status);
    definition_ = definition;
    // Without a hide-when record in the source, the one held here must go too, or the old
    // condition would outlive the copied definition.
    if (other->hide_.IsNull()) {
        hide_ = KVPABHide();
        return KVNOERROR;
    }
    KVPABHide hide;
    if ((status = hide.Copy(other->hide_)) != KVNOERROR)
        return KVReturnError(status);
    hide_ = hide;
    return KVNOERROR;
}

KVSTATUS KVParagraphStyleBody::GetPABDefinition(KVPABDefinition *definition) const {
    if (definition == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *definition = definition_;
    return KVNOERROR;
}

KVSTATUS KVParagraphStyleBody::GetPABHide(KVPABHide *hide) const {
    if (hide == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *hide = hide_;
    // The output is assigned in either case, so on KVWARN_NOT_FOUND the caller holds an empty
    // handle. The missing record is a warning and bypasses KVReturnError.
    return hide_.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// A style of this class has no name: the output, if given, is cleared and the answer is a warning.
// A null pointer is accepted here, unlike in the getters around it.
KVSTATUS KVParagraphStyleBody::GetPABStyleName(KVPABStyleName *name) const {
    if (name != nullptr)
        *name = KVPABStyleName();
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVParagraphStyleBody::GetHideIfFormula(KVFormula *formula) const {
    if (formula == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *formula = KVFormula();
    if (hide_.IsNull())
        return KVWARN_NOT_FOUND;
    return hide_.GetHideIfFormula(formula);
}

// A null formula removes the condition, flag and record together. Otherwise an existing record is
// rewritten, or a new one is created with the definition's PAB ID.
KVSTATUS KVParagraphStyleBody::SetHideIfFormula(const KVFormula &formula) {
    KVPABDefinitionBody *definition = definition_.GetPABDefinitionBody();
    if (formula.IsNull()) {
        definition->SetHideIfFormulaFlag(0);
        hide_ = KVPABHide();
        return KVNOERROR;
    }
    definition->SetHideIfFormulaFlag(1);
    if (hide_.IsNull()) {
        // The KVPABHide constructor reports failure by throwing, while this method promises a
        // status, so the exception is converted here.
        try {
            hide_ = KVPABHide(definition->GetPABID(), formula);
        } catch (KVSTATUS status) {
            return KVReturnError(status);
        }
        return KVNOERROR;
    }
    return hide_.SetHideIfFormula(formula);
}

// Both records carry the ID, so the hide-when record is renumbered along with the definition;
// otherwise it would refer to another paragraph definition.
KVSTATUS KVParagraphStyleBody::SetPABID(uint16_t pabid) {
    KVSTATUS status = definition_.SetPABID(pabid);
    if (status == KVNOERROR && !hide_.IsNull())
        status = hide_.SetPABID(pabid);
    return status;
}

KVSTATUS KVParagraphStyleBody::SetDefaults() {
    KVSTATUS status = definition_.GetPABDefinitionBody()->SetDefaults(0);
    if (status != KVNOERROR)
        return status;
    // Dropped after the definition has been reset successfully, so a failed reset keeps the
    // condition.
    hide_ = KVPABHide();
    return KVNOERROR;
}

namespace {
// Compares mine with theirs as if mine had theirs' PAB ID: directly when the
// IDs agree, else through a scratch copy renumbered.
template <class Handle> int EqualButPABID(const Handle &mine, const Handle &theirs) {
    if (mine.GetPABID() == theirs.GetPABID())
        return mine == theirs;
    // With mine under ID 3 and theirs under 7, the copy is renumbered to 7 and compared, so
    // records that differ in nothing but the ID are equal. Mine keeps its 3.
    Handle scratch;
    KVSTATUS status = scratch.Copy(mine);
    if (status == KVNOERROR)
        status = scratch.SetPABID(theirs.GetPABID());
    if (status != KVNOERROR)
        throw status;
    return scratch == theirs;
}
} // namespace

int KVParagraphStyleBody::IsEqual(const KVPABDefinition &definition, const KVPABHide &hide) const {
    if (!EqualButPABID(definition_, definition))
        return 0;
    // Settled before EqualButPABID, which reads an ID from both handles and so needs a record in
    // each. Two absent records are equal, one absent record is a difference.
    if (hide.IsNull() || hide_.IsNull())
        return hide.IsNull() && hide_.IsNull();
    return EqualButPABID(hide_, hide);
}

int KVParagraphStyleBody::operator==(KVParagraphStyleBody *other) const {
    if (other == nullptr || other->IsNamed())
        return 0;
    return IsEqual(other->definition_, other->hide_);
}

// --- Paragraph style handle --------------------------------------------------------------------

void KVParagraphStyle::MakeBodyLike(const KVParagraphStyle &other) {
    // Creates a body of the matching class whose contents are placeholders; both callers go on to
    // overwrite them with the body's Copy.
    if (other.IsNamed())
        KVSmartPtr::operator=(new KVNamedStyleBody(KVString("nonsense")));
    else
        KVSmartPtr::operator=(new KVParagraphStyleBody(uint16_t(0), KVUNITS(0)));
}

// Makes a separate body instead of sharing the other handle's, so a later change to one style does
// not show in the other. Copying an empty handle gives an empty handle.
KVParagraphStyle::KVParagraphStyle(const KVParagraphStyle &other) : KVSmartPtr() {
    if (other.GetBody() == nullptr)
        return;
    MakeBodyLike(other);
    KVSTATUS status = GetParagraphStyleBody()->Copy(other.GetParagraphStyleBody());
    if (status != KVNOERROR)
        throw status;
}

KVParagraphStyle &KVParagraphStyle::operator=(const KVParagraphStyle &other) {
    if (this == &other)
        return *this;
    // Assigning an empty style empties this one, whereas Copy treats an empty source as an error;
    // that is why the case is handled before the call.
    if (other.GetBody() == nullptr) {
        DeleteBody();
        return *this;
    }
    KVSTATUS status = Copy(other);
    if (status != KVNOERROR)
        throw status;
    return *this;
}

KVSTATUS KVParagraphStyle::Copy(const KVParagraphStyle &other) {
    if (other.GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Handles on the same body have nothing to copy, and the body's own Copy would refuse itself
    // as an invalid parameter.
    if (other.GetBody() == GetBody())
        return KVNOERROR;
    try {
        // A handle that already has a body keeps it, and with it its class; the class follows the
        // source when the body is created here.
        if (GetBody() == nullptr)
            MakeBodyLike(other);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return GetParagraphStyleBody()->Copy(other.GetParagraphStyleBody());
}

KVSTATUS KVParagraphStyle::SetDefaults() {
    if (GetBody() == nullptr) {
        MakeDef();
        return KVNOERROR;
    }
    return KVReturnError(GetParagraphStyleBody()->SetDefaults());
}

// Empty handles equal each other, and a shared body is equal without comparing contents. A named
// and an unnamed style are unequal even if their definitions agree.
int KVParagraphStyle::operator==(const KVParagraphStyle &other) const {
    if (other.GetBody() == nullptr)
        return GetBody() == nullptr;
    if (other.GetBody() == GetBody())
        return 1;
    if (GetBody() == nullptr)
        return 0;
    if (IsNamed()) {
        if (!other.IsNamed())
            return 0;
        KVNamedStyle named(other);
        // IsNamed has established the class of this body, which the static_cast depends on.
        return *static_cast<KVNamedStyleBody *>(GetParagraphStyleBody()) == named.GetNamedStyleBody();
    }
    if (other.IsNamed())
        return 0;
    return *GetParagraphStyleBody() == other.GetParagraphStyleBody();
}

int KVParagraphStyle::IsEqual(const KVPABDefinition &definition, const KVPABHide &hide) const {
    CheckBody();
    return GetParagraphStyleBody()->IsEqual(definition, hide);
}

int KVParagraphStyle::IsNamed() const {
    CheckBody();
    return GetParagraphStyleBody()->IsNamed();
}

KVPABDefinitionBody *KVParagraphStyle::Def() const {
    CheckBody();
    return GetParagraphStyleBody()->GetPABDefinitionBody();
}

// Gives the setters a definition to work on, creating a default body on an empty handle; Def, by
// contrast, does not create one.
KVPABDefinitionBody *KVParagraphStyle::MakeDef() {
    if (GetBody() == nullptr)
        KVSmartPtr::operator=(new KVParagraphStyleBody(uint16_t(0), KVUNITS(3)));
    return GetParagraphStyleBody()->GetPABDefinitionBody();
}

KVSTATUS KVParagraphStyle::GetTabs(KVTabs *tabs) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetParagraphStyleBody()->Definition().GetTabs(tabs);
}

KVSTATUS KVParagraphStyle::GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetParagraphStyleBody()->GetPABDefinitionBody()->GetCDPABDefinition(record, extension);
}

KVSTATUS KVParagraphStyle::GetHideIfFormula(KVFormula *formula) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetParagraphStyleBody()->GetHideIfFormula(formula);
}

KVSTATUS KVParagraphStyle::SetHideIfFormula(const KVFormula &formula) {
    // Creates the body if needed, so setting a formula on an empty handle works; even a null
    // formula leaves the handle with a body.
    MakeDef();
    return GetParagraphStyleBody()->SetHideIfFormula(formula);
}

// --- Paragraph style in force ------------------------------------------------------------------

KVSTATUS KVFindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style) {
    const KVRTObjectBody *self = object.GetRTObjectBody();
    if (self == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The records in force are looked for through the whole tree: the
    // outermost container answers.
    const KVRTContainerBody *top = dynamic_cast<const KVRTContainerBody *>(self);
    // Starts from the object itself if it is a container and replaces it with each container
    // higher up, so the last one found is the outermost.
    for (const KVRTObjectBody *up = self->GetParentBody(); up != nullptr; up = up->GetParentBody())
        if (const auto *container = dynamic_cast<const KVRTContainerBody *>(up))
            top = container;
    if (top != nullptr)
        return top->FindParagraphStyle(object, style);
    // Outside any container no paragraph records are in force: the
    // defaults, which a named style cannot take.
    style = static_cast<KVParagraphStyleBody *>(nullptr);
    if (style.GetClassID() == KVCLASSID_NamedStyle)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = style.SetDefaults();
    return status == KVNOERROR ? status : KVReturnError(status);
}
