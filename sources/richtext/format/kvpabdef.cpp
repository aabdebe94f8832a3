// Paragraph definitions: the record, defaults, flags, list styles, tab stops,
// margins and the table-cell link.
#include "kvapi/richtext/format/kvpabdef.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace {

// Type 64 is set on each definition built here and checked again by the handle class; type 37 is
// what GetTableCell looks for while climbing the parents.
constexpr KVRTTYPE kTypePABDefinition = 64;
constexpr KVRTTYPE kTypeTableCell = 37;
constexpr uint16_t kSignature = SIG_CD_PABDEFINITION;
constexpr uint16_t kDefaultLength = 1440;   // left and first-line margin, twips
constexpr uint16_t kDefaultPercent = 10;    // left and first-line margin, percent
constexpr uint32_t kPageWidth = 12240;      // base of percentages outside a cell
constexpr uint32_t kCellDefaultLength = 15; // margin inside a cell, twips
// The nine bits from 0x0004 to 0x0400: a length, a percent and a default bit for each of the left,
// first-line and right margins. They say which extension words count, so SetCDPABDefinitionFlags2
// keeps them out of a caller's reach.
constexpr uint16_t kMarginBits = 0x07FC;    // Flags2 bits owned by the margin code
constexpr uint16_t kListFlags = PABFLAG_BULLET | PABFLAG_NUMBEREDLIST;
// Shares no bit with kMarginBits, so a change of list style cannot disturb the margins.
constexpr uint16_t kListFlags2 = 0x3802;
// Left and first-line margins in length form, the right margin in percent form, and all three
// default bits set (0x0700 + 0x0080 + 0x0010 + 0x0004). The extension words hold 0 in this state.
constexpr uint16_t kFlags2Default = 0x0794;
// The kState bits live in marginState_ and are not written to the record. This one means the
// first-line margin was given by itself, so it no longer follows the left margin.
constexpr uint16_t kStateFirstLineSet = 0x01;
// Caches that the definition sits in a cell, so that GetInTableCell need not climb the tree again.
constexpr uint16_t kStateInCell = 0x04;
// The record's margin words are measured for a cell. NormalizeMargins compares this with the
// present place to see whether the words must be converted.
constexpr uint16_t kStateCellWords = 0x08;
// The left margin was set on purpose. A margin at its default then becomes 1440 twips or 10
// percent on entering a cell, instead of 15 twips or 0 percent.
constexpr uint16_t kStateLeftSet = 0x20;
constexpr uint32_t kAlignedStops = 16; // stops whose alignment TabTypes can hold

// Shared by all definitions. While it is null no cell has a known geometry, and margins inside
// cells are worked out as if outside.
KVTableCellGeometryReader gCellGeometry = nullptr;

// List style -> (Flags & 0x1400, Flags2 & 0x3802).
const uint16_t kListStyles[11][2] = {
    {0, 0},           {0x0400, 0},      {0x1000, 0},      {0x0400, 0x2000},
    {0x0400, 0x0002}, {0x0400, 0x0800}, {0x0400, 0x1000}, {0x1000, 0x1802},
    {0x1000, 0x1800}, {0x1000, 0x1002}, {0x1000, 0x0802},
};

// Units 0 are inches and 1 centimetres; any other value passes through as twips. One centimetre
// gives 1440 / 2.54, about 566.9 twips, and rounding is left to ConvertToTwips.
double ToTwips(double value, KVUNITS units) {
    switch (units) {
    case 0:
        return value * 1440.0;
    case 1:
        return value * 1440.0 / 2.54;
    default:
        return value;
    }
}

double ToUnits(double twips, KVUNITS units) {
    switch (units) {
    case 0:
        return twips / 1440.0;
    case 1:
        return twips * 2.54 / 1440.0;
    default:
        return twips;
    }
}

uint16_t Length70() {
    return ODSLength(ODS_CDPABDEFINITION);
}
// The extension is six 16-bit words, the 12 bytes added here. A record is either exactly Length70
// long, without extension, or at least this long.
uint16_t Length82() {
    return static_cast<uint16_t>(Length70() + 12);
}

// The highest PAB ID a paragraph record carries: definitions, references
// (both IDs of a formula reference), hide-when records and style names; 0
// for other objects and records that cannot be read.
uint16_t RecordPABID(const KVRTObjectBody *body) {
    // A closed body counts as 0, which cannot raise the maximum SetDefaults is looking for.
    if (body->IsClosed())
        return 0;
    // Takes the ID from the live fields rather than from stored bytes, so an ID changed since the
    // last Update is counted too.
    if (body->GetClassID() == KVCLASSID_PABDefinitionBody)
        return static_cast<const KVPABDefinitionBody *>(body)->GetRecord().PABID;
    uint16_t first = 0, count = 0;
    switch (body->GetType()) {
    // first is an index in 16-bit words, not bytes: word 1 is at byte 2, word 3 at byte 6.
    case 62: // reference: PAB ID at 2
        first = 1, count = 1;
        break;
    case 63: // formula reference: source and PAB ID at 2 and 4
        first = 1, count = 2;
        break;
    case 65: // hide-when: PAB ID at 4
        first = 2, count = 1;
        break;
    case 66: // style name: PAB ID at 6
        first = 3, count = 1;
        break;
    default:
        return 0;
    }
    uint16_t highest = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t word = 0;
        // The word must lie wholly within the held bytes: for a type 63 record the second ID is
        // word 2, at byte 4, and needs 6 bytes. A record too short for it adds nothing to the
        // maximum.
        if (body->GetHeldSize() >= 2u * (first + i + 1u) &&
            body->ReadODS(ODS_WORD, &word, 2u * (first + i), 1) == KVNOERROR)
            highest = std::max(highest, word);
    }
    return highest;
}

} // namespace

// Returns 0 on success and 1 on failure, in which case the output is left alone. Rounds to the
// nearest twip: 1 cm becomes 567.
int ConvertToTwips(double value, KVUNITS units, uint16_t *twips) {
    double result = ToTwips(value, units);
    // Written as a negated comparison so that a NaN is refused along with negative values.
    if (!(result >= 0.0) || result > 65535.0)
        return 1;
    *twips = static_cast<uint16_t>(result + 0.5 > 65535.0 ? 65535.0 : result + 0.5);
    return 0;
}

// Hands back the previous reader so that a caller can put it back later. Passing null turns cell
// geometry off.
KVTableCellGeometryReader KVSetTableCellGeometryReader(KVTableCellGeometryReader reader) {
    KVTableCellGeometryReader previous = gCellGeometry;
    gCellGeometry = reader;
    return previous;
}

// --- Construction ------------------------------------------------------------------------------

KVPABDefinitionBody::KVPABDefinitionBody(uint16_t) : KVRTObjectBody(kSignature) {
    SetRTType(kTypePABDefinition);
    // Must come before any use of the fields: it fills in signature, length and default margins.
    // Units are set apart from it because they are not part of the record.
    InitDefaults();
    units_ = tabUnits_ = ResolveUnits(3);
}

KVPABDefinitionBody::KVPABDefinitionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                         uint32_t length)
    : KVRTObjectBody(signature, value, offset, length) {
    // Reads in steps: the fixed part first, whose Length then decides whether an extension and
    // further bytes follow. Any failure is thrown as a KVSTATUS, so a half-read definition does
    // not come into being.
    SetRTType(kTypePABDefinition);
    units_ = tabUnits_ = ResolveUnits(3);
    KVSTATUS status = ReadODS(ODS_CDPABDEFINITION, &pab_, 0, 1);
    if (status != KVNOERROR)
        throw status;
    // The header's length governs (the bytes given may include a pad byte);
    // a record claiming more bytes than it has is damaged.
    if (pab_.Length > length || pab_.TabCount > MAXTABS)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // From here the record's own length is used, so a pad byte in the given range does not end up
    // in extra_.
    length = pab_.Length;
    UpdateV4Flags();
    // A record stored with this flag already has its margin words measured from the cell. Marking
    // both states keeps NormalizeMargins from adding the cell's left edge a second time.
    if (pab_.Flags & PABFLAG_DISPLAY_RM)
        marginState_ |= kStateInCell | kStateCellWords;
    if (length >= Length82()) {
        if ((status = ReadODS(ODS_WORD, ext_, Length70(), 6)) != KVNOERROR)
            throw status;
        if (length > Length82()) {
            // Bytes beyond the known extension are kept as they are, and Update writes them back
            // behind the extension.
            extra_.resize(length - Length82());
            if ((status = Read(static_cast<uint32_t>(extra_.size()), extra_.data(), Length82())) != KVNOERROR)
                throw status;
        }
    } else if (length == Length70()) {
        // A record without an extension has no words for margin bits to refer to, so every margin
        // is put at its default.
        pab_.Flags2 = kFlags2Default;
    } else {
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    }
    // The fields above are the record as this class understands it (a short
    // record's margin flags, old hide bits completed); an unchanged
    // definition still writes the record as stored.
    KeepReadBytes();
}

KVPABDefinitionBody::KVPABDefinitionBody(uint16_t pabid, KVUNITS units, uint16_t flags)
    : KVPABDefinitionBody(kSignature) {
    // Units 3 ask for the system setting, which the delegated constructor has already resolved to
    // 0 or 1.
    if (units != 3)
        units_ = tabUnits_ = units;
    if (flags & PABFLAG_DISPLAY_RM)
        marginState_ |= kStateInCell;
    KVSTATUS status = NormalizeMargins();
    if (status != KVNOERROR)
        throw status;
    pab_.PABID = pabid;
    // Stored after the margin pass because GetTableCell, which that pass can reach, clears
    // PABFLAG_DISPLAY_RM when it finds no cell. This replaces the default flags altogether,
    // PABFLAG_HIDE_UNLINK included.
    pab_.Flags = flags;
}

KVPABDefinitionBody::~KVPABDefinitionBody() {
    Close();
}

// Resets the record but carries the PAB ID and the tab array across. TabCount becomes 0, so the
// kept positions are not in force. Units are left to the caller, and the dirty mark too.
void KVPABDefinitionBody::InitDefaults() {
    extra_.clear();
    indentation_ = 0;
    marginState_ &= static_cast<uint16_t>(~(kStateInCell | kStateLeftSet | kStateFirstLineSet));
    uint16_t pabid = pab_.PABID;
    short tabs[MAXTABS];
    std::memcpy(tabs, pab_.Tab, sizeof tabs);
    pab_ = CDPABDEFINITION{};
    pab_.PABID = pabid;
    std::memcpy(pab_.Tab, tabs, sizeof tabs);
    pab_.Signature = kSignature;
    pab_.Length = Length82();
    pab_.LeftMargin = kDefaultLength;
    pab_.FirstLineMargin = kDefaultLength;
    pab_.Tab[0] = 720;
    pab_.Flags = PABFLAG_HIDE_UNLINK;
    pab_.Flags2 = kFlags2Default;
    std::memset(ext_, 0, sizeof ext_);
}

KVUNITS KVPABDefinitionBody::ResolveUnits(KVUNITS units) const {
    // Unit 3 stands for the system's measurement setting and becomes 1 for metric or 0 otherwise.
    // Other values are returned unchecked.
    if (units != 3)
        return units;
    return KVInternational().GetUseMetricMeasurements() ? 1 : 0;
}

// For methods that return a plain value and so can report a closed body only by throwing; those
// that return a KVSTATUS test IsClosed themselves.
void KVPABDefinitionBody::CheckOpen() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
}

KVSTATUS KVPABDefinitionBody::SetDefaults(int newPABID) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Resolved first, so that a failure to read the system setting leaves the record untouched.
    try {
        units_ = tabUnits_ = ResolveUnits(3);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // Without a parent there is no tree to search, and the present ID stays even when a new one
    // was asked for.
    if (newPABID && GetParentBody() != nullptr) {
        // A new PAB ID from the outermost container: one above the highest
        // PAB ID any paragraph record of the tree uses.
        uint16_t highest = 0;
        std::vector<const KVRTObjectBody *> stack{GetRoot()};
        // Walks the tree with an explicit stack instead of recursion, so deep nesting does not use
        // up the call stack. This definition is part of the tree and its own ID counts: if 7 is
        // the highest found, the new ID is 8.
        while (!stack.empty()) {
            const KVRTObjectBody *body = stack.back();
            stack.pop_back();
            highest = std::max(highest, RecordPABID(body));
            if (body->IsBaseContainer()) {
                auto *container = static_cast<const KVRTBaseContainerBody *>(body);
                for (uint32_t i = 0; i < container->GetChildCount(); ++i)
                    stack.push_back(container->GetChild(i));
            }
        }
        pab_.PABID = static_cast<uint16_t>(highest + 1);
    }
    // Runs after the new ID is stored, which works because InitDefaults carries the ID over.
    InitDefaults();
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::Close() {
    extra_.clear();
    // Gives up the reference to the cell before the base class closes. The cast picks the pointer
    // assignment of the handle.
    heldCell_ = static_cast<KVRTObjectBody *>(nullptr);
    return KVRTObjectBody::Close();
}

KVRTObjectBody *KVPABDefinitionBody::Clone() const {
    CheckOpen();
    auto *copy = new KVPABDefinitionBody(kSignature);
    // The stored record alone would not be enough: setters change the fields and leave the bytes
    // alone until Update, so the fields are copied on top. The held cell is not passed on; the
    // copy finds its cell from its own parents.
    CopyRecordInto(copy);
    copy->pab_ = pab_;
    std::memcpy(copy->ext_, ext_, sizeof ext_);
    copy->extra_ = extra_;
    copy->indentation_ = indentation_;
    copy->units_ = units_;
    copy->tabUnits_ = tabUnits_;
    copy->marginState_ = marginState_;
    return copy;
}

// Takes over record, extension, units and margin state from the other definition. With keep set
// this definition retains its PAB ID, so that paragraphs referring to it still find it.
KVSTATUS KVPABDefinitionBody::CopyPABDef(const KVPABDefinitionBody &other, int keep) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint16_t pabid = pab_.PABID;
    indentation_ = other.indentation_;
    marginState_ = other.marginState_;
    units_ = other.units_;
    tabUnits_ = other.tabUnits_;
    pab_ = other.pab_;
    std::memcpy(ext_, other.ext_, sizeof ext_);
    // When the source has no extra bytes, those already here stay, but Update writes no more of
    // them than the copied Length has room for.
    if (!other.extra_.empty())
        extra_ = other.extra_;
    if (keep)
        pab_.PABID = pabid;
    if (heldCell_.GetBody() != other.heldCell_.GetBody())
        heldCell_ = other.heldCell_;
    // Both marks must be cleared before GetInTableCell is called, since either one makes it answer
    // 1 without looking at the parents.
    if ((marginState_ & kStateInCell) || (pab_.Flags & PABFLAG_DISPLAY_RM)) {
        // The cell is this definition's own, found from its own position.
        marginState_ &= static_cast<uint16_t>(~kStateInCell);
        pab_.Flags &= static_cast<uint16_t>(~PABFLAG_DISPLAY_RM);
        heldCell_ = static_cast<KVRTObjectBody *>(nullptr);
        GetInTableCell();
    }
    // If the copied margin words were measured for a cell and this definition is in none, they are
    // turned back into page positions here.
    KVSTATUS status = NormalizeMargins();
    if (status != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::CopyRTObject(KVRTObjectBody *other) {
    if (other == nullptr || other->GetClassID() != KVCLASSID_PABDefinitionBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // Passes keep as 0, so the PAB ID is copied as well.
    return CopyPABDef(*static_cast<KVPABDefinitionBody *>(other), 0);
}

KVSTATUS KVPABDefinitionBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // The const is cast away only to reach the other overload, which hands the source on by const
    // reference. The fields go first, and the base class copy runs only if that succeeded.
    KVSTATUS status = CopyRTObject(const_cast<KVRTObjectBody *>(source));
    if (status != KVNOERROR)
        return status;
    return KVRTObjectBody::CopyRTObject(source, options);
}

// Completes hide flags of the older form: without PABFLAG_HIDE_UNLINK, hiding for RO also means
// PV, and hiding for RW also means PVE. Setting PABFLAG_HIDE_UNLINK at the end makes the
// conversion happen once, so PV and PVE can afterwards be changed on their own.
void KVPABDefinitionBody::UpdateV4Flags() {
    if (pab_.Flags & PABFLAG_HIDE_UNLINK)
        return;
    uint16_t hides = pab_.Flags & (PABFLAG_HIDE_RO | PABFLAG_HIDE_RW);
    if (hides == 0)
        return;
    if (hides & PABFLAG_HIDE_RO)
        pab_.Flags |= PABFLAG_HIDE_PV;
    if (hides & PABFLAG_HIDE_RW)
        pab_.Flags |= PABFLAG_HIDE_PVE;
    pab_.Flags |= PABFLAG_HIDE_UNLINK;
}

// Compares what the definition means, not its bytes. The margin words of the record are left out
// because they depend on the cell position, and units, Length and extra bytes are not compared
// either.
int KVPABDefinitionBody::operator==(const KVPABDefinitionBody *other) const {
    CheckOpen();
    if (other == nullptr)
        return 0;
    const CDPABDEFINITION &a = pab_, &b = other->pab_;
    if (a.PABID != b.PABID || a.Alignment != b.Alignment || a.LineSpacing != b.LineSpacing ||
        a.SpacingAbove != b.SpacingAbove || a.SpacingBelow != b.SpacingBelow || a.TabCount != b.TabCount ||
        a.Flags != b.Flags || a.Flags2 != b.Flags2)
        return 0;
    // Each margin bit in force names the extension word that holds the value.
    for (int i = 0; i < 6; ++i)
        if ((a.Flags2 & (PABFLAG2_LM_OFFSET << i)) && ext_[i] != other->ext_[i])
            return 0;
    // Alignments are compared stop by stop rather than through the whole TabTypes word, so bits
    // beyond the last stop in use cannot make two definitions differ.
    for (uint32_t i = 0; i < a.TabCount && i < MAXTABS; ++i)
        if (a.Tab[i] != b.Tab[i] || GetStopAlignment(i) != other->GetStopAlignment(i))
            return 0;
    return 1;
}

uint32_t KVPABDefinitionBody::GetSize() const {
    CheckOpen();
    // In raw-record mode the object is what its records say.
    if (GetUseCDRecords() || KeepsReadBytes())
        return KVRTObjectBody::GetSize();
    // Rounded up to an even size: a length of 83 counts as 84.
    return (WrittenLength() + 1u) & ~1u;
}

uint16_t KVPABDefinitionBody::WrittenLength() const {
    // A short record reads back with every margin at its default, so one
    // whose margin words or second flags were changed takes the length
    // this class writes; else the change would be gone at the next load.
    if (pab_.Length == Length70() && pab_.Flags2 != kFlags2Default)
        return Length82();
    return pab_.Length;
}

KVSTATUS KVPABDefinitionBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // An unchanged definition, or one in raw-record mode, is written from its stored bytes; the
    // fields are not turned into a record at all.
    if (GetUseCDRecords() || KeepsReadBytes())
        return KVRTObjectBody::Update(out);
    // The order matters: hide flags and margins must be final, and margins may change Flags2,
    // before WrittenLength looks at Flags2 to choose the length.
    UpdateV4Flags();
    KVSTATUS status = NormalizeMargins();
    if (status != KVNOERROR)
        return KVReturnError(status);
    pab_.Length = WrittenLength();
    // The record in stored form: the record proper, then the extension and
    // the trailing bytes when the length has room for them.
    std::vector<uint8_t> bytes(std::max<uint32_t>(pab_.Length, Length70()), 0);
    // ODSWriteMemory moves this pointer forward, so the extension lands directly behind the record
    // proper.
    void *p = bytes.data();
    ODSWriteMemory(&p, ODS_CDPABDEFINITION, &pab_, 1);
    if (pab_.Length >= Length82()) {
        ODSWriteMemory(&p, ODS_WORD, ext_, 6);
        // Limits the extra bytes to what Length allows, since the two can disagree after
        // CopyPABDef.
        size_t room = bytes.size() - Length82();
        if (!extra_.empty())
            std::memcpy(bytes.data() + Length82(), extra_.data(), std::min(room, extra_.size()));
    }
    // Only a changed record is written, so saving an unchanged tree leaves
    // it clean.
    const uint8_t *held = GetBytes();
    // Held bytes may be longer than the new record, so the size is checked first; memcmp then
    // reads no further than both sides reach.
    if (held == nullptr || GetHeldSize() < bytes.size() ||
        std::memcmp(held, bytes.data(), bytes.size()) != 0) {
        status =
            Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVRTObjectBody::Update(out);
}

// --- Properties --------------------------------------------------------------------------------

uint16_t KVPABDefinitionBody::GetPABID() const {
    CheckOpen();
    return pab_.PABID;
}

KVSTATUS KVPABDefinitionBody::SetPABID(uint16_t pabid) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (pab_.PABID != pabid) {
        pab_.PABID = pabid;
        SetDirty(1);
    }
    return KVNOERROR;
}

uint16_t KVPABDefinitionBody::GetAlignment() const {
    CheckOpen();
    return pab_.Alignment;
}

KVSTATUS KVPABDefinitionBody::SetAlignment(uint16_t alignment) {
    // Shares the checks with the spacing setters; alignments 0 to 4 are accepted.
    return SetSpacingField(&pab_.Alignment, alignment, 4);
}

// The field must be one of this object's record fields. Nothing is marked dirty unless the value
// really changes.
KVSTATUS KVPABDefinitionBody::SetSpacingField(uint16_t *field, uint16_t value, uint16_t highest) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Tested before the range, so a record read with an out-of-range value accepts that same value
    // again without an error.
    if (*field == value)
        return KVNOERROR;
    if (value > highest)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *field = value;
    SetDirty(1);
    return KVNOERROR;
}

uint16_t KVPABDefinitionBody::GetLineSpacing() const {
    CheckOpen();
    return pab_.LineSpacing;
}
KVSTATUS KVPABDefinitionBody::SetLineSpacing(uint16_t spacing) {
    return SetSpacingField(&pab_.LineSpacing, spacing, 2);
}
uint16_t KVPABDefinitionBody::GetSpacingAbove() const {
    CheckOpen();
    return pab_.SpacingAbove;
}
KVSTATUS KVPABDefinitionBody::SetSpacingAbove(uint16_t spacing) {
    return SetSpacingField(&pab_.SpacingAbove, spacing, 2);
}
uint16_t KVPABDefinitionBody::GetSpacingBelow() const {
    CheckOpen();
    return pab_.SpacingBelow;
}
KVSTATUS KVPABDefinitionBody::SetSpacingBelow(uint16_t spacing) {
    return SetSpacingField(&pab_.SpacingBelow, spacing, 2);
}

KVUNITS KVPABDefinitionBody::GetUnits() const {
    CheckOpen();
    return units_;
}

KVSTATUS KVPABDefinitionBody::SetUnits(KVUNITS units) {
    return StoreUnits(&units_, units);
}

// Units affect how values are converted on the way in and out, not the stored twips. Hence no
// dirty mark and no recalculation of margins or tabs.
KVSTATUS KVPABDefinitionBody::StoreUnits(KVUNITS *field, KVUNITS units) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    try {
        *field = ResolveUnits(units);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVLISTSTYLE KVPABDefinitionBody::GetListStyle() const {
    CheckOpen();
    // The list style is spread over two flag words and both parts must match a row of kListStyles.
    // For example, Flags 0x1000 with Flags2 0x1802 is style 7.
    uint16_t flags = pab_.Flags & kListFlags, flags2 = pab_.Flags2 & kListFlags2;
    if (flags == PABFLAG_BULLET) {
        for (KVLISTSTYLE style : {4u, 5u, 6u, 3u})
            if (flags2 == kListStyles[style][1])
                return style;
        // A bullet whose Flags2 bits match no listed row counts as style 1, the plain bullet;
        // numbered lists fall back to 2 in the same way.
        return 1;
    }
    if (flags == PABFLAG_NUMBEREDLIST) {
        for (KVLISTSTYLE style : {7u, 8u, 9u, 10u})
            if (flags2 == kListStyles[style][1])
                return style;
        return 2;
    }
    // Reached when neither list flag is set, and also when both are, because each test above wants
    // exactly one.
    return 0;
}

KVSTATUS KVPABDefinitionBody::SetListStyle(KVLISTSTYLE style) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (style > 10)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if ((pab_.Flags & kListFlags) != kListStyles[style][0] ||
        (pab_.Flags2 & kListFlags2) != kListStyles[style][1]) {
        // Clears the old style's bits in both words before setting the new ones; otherwise a
        // change from 7 to 4 would leave 0x1800 behind in Flags2.
        pab_.Flags = static_cast<uint16_t>((pab_.Flags & ~kListFlags) | kListStyles[style][0]);
        pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~kListFlags2) | kListStyles[style][1]);
        SetDirty(1);
    }
    return KVNOERROR;
}

uint16_t KVPABDefinitionBody::GetCDPABDefinitionFlags() const {
    CheckOpen();
    return pab_.Flags;
}

void KVPABDefinitionBody::SetCDPABDefinitionFlags(uint16_t flags) {
    CheckOpen();
    // Returns before anything else, so setting the same flags neither completes the old hide bits
    // nor marks the definition dirty.
    if (flags == pab_.Flags)
        return;
    // PABFLAG_DISPLAY_RM doubles as the mark of being in a cell for GetInTableCell. Letting it
    // through outside a cell would make later margin work look for a cell that is not there.
    if (!GetInTableCell())
        flags &= static_cast<uint16_t>(~PABFLAG_DISPLAY_RM);
    pab_.Flags = flags;
    UpdateV4Flags();
    SetDirty(1);
}

uint16_t KVPABDefinitionBody::GetCDPABDefinitionFlags2() const {
    CheckOpen();
    return pab_.Flags2;
}

void KVPABDefinitionBody::SetCDPABDefinitionFlags2(uint16_t flags2) {
    CheckOpen();
    // The margin bits keep their present values because they must agree with the extension words.
    // With Flags2 at 0x0794, a call with 0x0002 gives 0x0796.
    uint16_t value = static_cast<uint16_t>((flags2 & ~kMarginBits) | (pab_.Flags2 & kMarginBits));
    if (value != pab_.Flags2) {
        pab_.Flags2 = value;
        SetDirty(1);
    }
}

KVSTATUS KVPABDefinitionBody::GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *record = pab_;
    if (extension != nullptr) {
        std::memcpy(*extension, ext_, sizeof ext_);
    } else {
        // A caller who takes no extension gets a record that stands by itself: the margin bits
        // that point into the extension are removed and Length is that of the short form.
        record->Flags2 &= 0x7803;
        record->Length = Length70();
    }
    return KVNOERROR;
}

int KVPABDefinitionBody::GetFlag(uint16_t bits) const {
    CheckOpen();
    // With several bits given, one that is set is enough.
    return (pab_.Flags & bits) != 0;
}

void KVPABDefinitionBody::SetFlag(uint16_t bit, int on) {
    SetBit(&pab_.Flags, bit, on);
}

// The word must be Flags or Flags2 of this object. A bit that already has the wanted value causes
// no dirty mark.
void KVPABDefinitionBody::SetBit(uint16_t *word, uint16_t bit, int on) {
    CheckOpen();
    uint16_t value = on ? static_cast<uint16_t>(*word | bit) : static_cast<uint16_t>(*word & ~bit);
    if (value != *word) {
        *word = value;
        SetDirty(1);
    }
}

int KVPABDefinitionBody::GetHideFromBrowsers() const {
    CheckOpen();
    return (pab_.Flags2 & PABFLAG2_HIDE_WEB) != 0;
}

void KVPABDefinitionBody::SetHideFromBrowsers(int on) {
    SetBit(&pab_.Flags2, PABFLAG2_HIDE_WEB, on);
}

// --- Tab stops ---------------------------------------------------------------------------------

KVTABALIGNMENT KVPABDefinitionBody::GetStopAlignment(uint32_t index) const {
    // TabTypes has two bits for each of the first 16 stops only.
    return index < kAlignedStops ? (pab_.TabTypes >> (2 * index)) & KVTABMASK : 0;
}

// Builds the whole word anew, two bits for each stop with the first stop lowest, and zeroes the
// bits of stops not given. Alignments 0, 2, 1 become 0 + (2 << 2) + (1 << 4) = 24.
void KVPABDefinitionBody::SetTabTypes(const KVTABALIGNMENT *alignments, uint32_t count) {
    uint32_t types = 0;
    for (uint32_t i = 0; i < count && i < kAlignedStops; ++i)
        types |= (alignments[i] & KVTABMASK) << (2 * i);
    pab_.TabTypes = types;
}

// Returns the index of the stop or -1, also when the position cannot be converted. Positions are
// read in tabUnits_, not in the units of the margins.
int KVPABDefinitionBody::FindTab(const double &position) const {
    uint16_t twips = 0;
    if (ConvertToTwips(position, tabUnits_, &twips) || twips > KVMAXTABVALUE)
        return -1;
    // A difference of one twip still counts as the same stop, to absorb rounding between units:
    // 720 matches a stop stored from 719 to 721. The sign of a stored stop is ignored.
    for (uint32_t i = 0; i < pab_.TabCount; ++i)
        if (std::abs(std::abs(static_cast<int32_t>(pab_.Tab[i])) - static_cast<int32_t>(twips)) < 2)
            return static_cast<int>(i);
    return -1;
}

KVSTATUS KVPABDefinitionBody::AddTab(const double &position, KVTABALIGNMENT alignment) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint16_t twips = 0;
    if (ConvertToTwips(position, tabUnits_, &twips) || twips > KVMAXTABVALUE || alignment > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t count = pab_.TabCount;
    if (count >= MAXTABS)
        return KVReturnError(KVERR_TOO_MANY_TABSTOPS);
    // Finds the place that keeps the stops in rising order: adding 1000 to 720 and 1440 gives
    // index 1. Without a larger stop the new one goes at the end.
    uint32_t at = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Checked before the comparison below, so a stop one twip above the new position is
        // reported as a duplicate instead of being taken as the place to insert.
        if (std::abs(std::abs(static_cast<int32_t>(pab_.Tab[i])) - static_cast<int32_t>(twips)) < 2)
            return KVWARN_TABSTOP_ALREADY_EXISTS;
        if (pab_.Tab[i] > static_cast<int32_t>(twips)) {
            at = i;
            break;
        }
    }
    // The alignments are taken out before the stops move, as GetStopAlignment goes by index. A
    // stop pushed beyond the sixteenth place has no bits left and reads as alignment 0.
    KVTABALIGNMENT alignments[MAXTABS + 1] = {};
    for (uint32_t i = 0; i < count; ++i)
        alignments[i < at ? i : i + 1] = GetStopAlignment(i);
    alignments[at] = alignment;
    // Runs from the end downwards so that no stop is overwritten before it has been moved.
    for (uint32_t i = count; i > at; --i)
        pab_.Tab[i] = pab_.Tab[i - 1];
    pab_.Tab[at] = static_cast<short>(twips);
    pab_.TabCount = static_cast<uint16_t>(count + 1);
    SetTabTypes(alignments, count + 1);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::RemoveTab(const double &position) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    int found = FindTab(position);
    if (found < 0)
        return KVWARN_NOT_FOUND;
    uint32_t count = pab_.TabCount, at = static_cast<uint32_t>(found);
    // Collects the alignments of the remaining stops at their new indices; the bits must move down
    // together with the positions, or each later stop would take its predecessor's alignment.
    KVTABALIGNMENT alignments[MAXTABS] = {};
    for (uint32_t i = 0; i < count; ++i)
        if (i != at)
            alignments[i < at ? i : i - 1] = GetStopAlignment(i);
    for (uint32_t i = at; i + 1 < count; ++i)
        pab_.Tab[i] = pab_.Tab[i + 1];
    // The slot freed at the end is cleared so that the removed stop's data does not go into the
    // record.
    pab_.Tab[count - 1] = 0;
    pab_.TabCount = static_cast<uint16_t>(count - 1);
    SetTabTypes(alignments, count - 1);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::RemoveAllTabs() {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (pab_.TabCount != 0) {
        for (uint32_t i = 0; i < pab_.TabCount; ++i)
            pab_.Tab[i] = 0;
        pab_.TabCount = 0;
        pab_.TabTypes = 0;
        SetDirty(1);
    }
    return KVNOERROR;
}

double KVPABDefinitionBody::GetNthTab(uint32_t index) const {
    CheckOpen();
    if (index >= pab_.TabCount)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    // Converted from the signed stored value, so a negative stop comes back negative.
    return ToUnits(pab_.Tab[index], tabUnits_);
}

uint16_t KVPABDefinitionBody::GetTabCount() const {
    CheckOpen();
    return pab_.TabCount;
}

KVSTATUS KVPABDefinitionBody::GetTabAlignment(const double &position, KVTABALIGNMENT *alignment) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (alignment == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *alignment = 0;
    int found = FindTab(position);
    if (found < 0)
        return KVWARN_NOT_FOUND;
    *alignment = GetStopAlignment(static_cast<uint32_t>(found));
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetTabAlignment(const double &position, KVTABALIGNMENT alignment) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (alignment > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    int found = FindTab(position);
    if (found < 0)
        return KVWARN_NOT_FOUND;
    uint32_t index = static_cast<uint32_t>(found);
    // Comes before the index test: asking for alignment 0 on a stop beyond the sixteenth succeeds,
    // since that is what it already reads as.
    if (GetStopAlignment(index) == alignment)
        return KVNOERROR;
    if (index >= kAlignedStops) // no bits to hold it
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Changes just the two bits of this stop. For index 2 and alignment 3 the mask is 3 << 4 =
    // 0x30, and so is the new value.
    uint32_t shiftBitmask = KVTABMASK << (2 * index);
    uint32_t shiftAlignment = alignment << (2 * index);
    uint32_t newTabTypes = (pab_.TabTypes & ~shiftBitmask) | shiftAlignment;
    KVAssert(newTabTypes != pab_.TabTypes, "newTabTypes != CDPabDef.TabTypes", "sources/kvpabdef", __LINE__);
    KVAssert((newTabTypes & shiftBitmask) == shiftAlignment, "(newTabTypes & shiftBitmask) == shiftAlignment",
             "sources/kvpabdef", __LINE__);
    pab_.TabTypes = newTabTypes;
    SetDirty(1);
    return KVNOERROR;
}

// Replaces all stops by multiples of the interval, all with one alignment. An interval of 720
// twips gives 720, 1440, 2160 and so on, up to MAXTABS stops or KVMAXTABVALUE, whichever comes
// first.
KVSTATUS KVPABDefinitionBody::SetTabInterval(const double &interval, KVTABALIGNMENT alignment) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint16_t step = 0;
    if (ConvertToTwips(interval, tabUnits_, &step) || step > KVMAXTABVALUE || alignment > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t count = 0;
    for (uint32_t position = step; count < MAXTABS && position <= KVMAXTABVALUE; position += step)
        pab_.Tab[count++] = static_cast<short>(position);
    pab_.TabCount = static_cast<uint16_t>(count);
    KVTABALIGNMENT alignments[MAXTABS];
    for (KVTABALIGNMENT &a : alignments)
        a = alignment;
    SetTabTypes(alignments, count);
    SetDirty(1);
    return KVNOERROR;
}

KVUNITS KVPABDefinitionBody::GetTabUnits() const {
    CheckOpen();
    return tabUnits_;
}

KVSTATUS KVPABDefinitionBody::SetTabUnits(KVUNITS units) {
    return StoreUnits(&tabUnits_, units);
}

// --- Table cell --------------------------------------------------------------------------------

KVRTObjectBody *KVPABDefinitionBody::GetTableCell() const {
    // A cell given through SetInTableCell takes precedence over the parents.
    if (heldCell_.GetBody() != nullptr)
        return heldCell_.GetRTObjectBody();
    // The tree's own links keep the cell alive while this definition sits
    // in it, so the cell found by climbing is not counted here.
    for (KVRTObjectBody *body = GetParentBody(); body != nullptr; body = body->GetParentBody()) {
        // The nearest enclosing cell wins, which matters for nested tables. The state bit and the
        // record flag are set together, so that the result is remembered even though the method is
        // const.
        if (body->IsType(kTypeTableCell)) {
            marginState_ |= kStateInCell;
            pab_.Flags |= PABFLAG_DISPLAY_RM;
            return body;
        }
    }
    // Reaching the root clears both marks, so that an outdated mark does not outlive a move out of
    // the table.
    marginState_ &= static_cast<uint16_t>(~kStateInCell);
    pab_.Flags &= static_cast<uint16_t>(~PABFLAG_DISPLAY_RM);
    return nullptr;
}

void KVPABDefinitionBody::FreeTableCell() {
    heldCell_ = static_cast<KVRTObjectBody *>(nullptr);
}

int KVPABDefinitionBody::GetInTableCell() const {
    // Either mark is believed without a search. TakeGeometry calls GetTableCell afterwards and so
    // corrects marks that no longer hold.
    if ((marginState_ & kStateInCell) || (pab_.Flags & PABFLAG_DISPLAY_RM))
        return 1;
    // A held cell without either mark is out of date. It is dropped so that GetTableCell climbs
    // the parents instead of returning it.
    const_cast<KVPABDefinitionBody *>(this)->FreeTableCell();
    return GetTableCell() != nullptr;
}

// Records the new place without touching the margins. kStateCellWords stays as it was, and that
// difference tells NormalizeMargins, at the next Update, that the words need converting.
void KVPABDefinitionBody::SetInTableCell(int inCell, KVRTObjectBody *cell) {
    DropReadBytes(); // the margins are written for the new place
    if (!inCell) {
        marginState_ &= static_cast<uint16_t>(~kStateInCell);
        pab_.Flags &= static_cast<uint16_t>(~PABFLAG_DISPLAY_RM);
        FreeTableCell();
        return;
    }
    marginState_ |= kStateInCell;
    if (heldCell_.GetBody() != cell)
        heldCell_ = cell;
}

// Fills in the cell's edges and width in twips. Success with inCell at 0 means that margins are to
// be handled as outside a cell; callers must test that field and not GetInTableCell.
KVSTATUS KVPABDefinitionBody::TakeGeometry(Geometry *g) const {
    *g = Geometry();
    if (!GetInTableCell())
        return KVNOERROR;
    KVRTObjectBody *cell = GetTableCell();
    // A cell without a known geometry is laid out as outside a cell.
    if (cell == nullptr || gCellGeometry == nullptr)
        return KVNOERROR;
    uint32_t left = 0, right = 0;
    KVSTATUS status = gCellGeometry(cell, &left, &right);
    // The reader's way to say that it does not know this cell, which is no error.
    if (status == KVWARN_NOT_FOUND)
        return KVNOERROR;
    if (status != KVNOERROR)
        return status;
    // Keeps the unsigned width below from wrapping round to a huge value.
    if (right < left)
        return KVERR_OBJECT_CORRUPTED;
    g->inCell = 1;
    g->left = left;
    g->right = right;
    g->width = right - left;
    return KVNOERROR;
}

// --- Margins -----------------------------------------------------------------------------------

uint32_t KVPABDefinitionBody::LeftLength() const {
    // The default bit outranks the extension word, which holds 0 in that case; reading ext_[0]
    // directly would give a margin of 0 instead of 1440.
    return (pab_.Flags2 & PABFLAG2_LM_DEFAULT) ? kDefaultLength : ext_[0];
}
uint32_t KVPABDefinitionBody::LeftPercent() const {
    return (pab_.Flags2 & PABFLAG2_LM_DEFAULT) ? kDefaultPercent : ext_[1];
}
uint32_t KVPABDefinitionBody::FirstLineLength() const {
    return (pab_.Flags2 & PABFLAG2_FLLM_DEFAULT) ? kDefaultLength : ext_[2];
}
uint32_t KVPABDefinitionBody::FirstLinePercent() const {
    return (pab_.Flags2 & PABFLAG2_FLLM_DEFAULT) ? kDefaultPercent : ext_[3];
}
// The right margin given as a length (or percentage) other than the default.
int KVPABDefinitionBody::RightLengthSet() const {
    return (pab_.Flags2 & (PABFLAG2_RM_OFFSET | PABFLAG2_RM_DEFAULT)) == PABFLAG2_RM_OFFSET;
}
int KVPABDefinitionBody::RightPercentSet() const {
    return (pab_.Flags2 & (PABFLAG2_RM_PERCENT | PABFLAG2_RM_DEFAULT)) == PABFLAG2_RM_PERCENT;
}

uint32_t KVPABDefinitionBody::PercentPosition(const Geometry &g, uint32_t percent) const {
    // Whole-number division, rounding down. In a cell from 2000 to 6000, 25 percent is at 3000;
    // outside a cell 10 percent is 1224.
    return g.inCell ? g.width * percent / 100 + g.left : percent * kPageWidth / 100;
}

// Stores a margin: outside a cell the default value becomes 0 with the
// default bit, inside a cell the record word is measured from the cell.
void KVPABDefinitionBody::StoreLeftLength(const Geometry &g, uint32_t twips) {
    // Clears the length, percent and default bits of the left margin before setting one, so the
    // two forms cannot be in force together. The other form's extension word is left as it is.
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x010C) | PABFLAG2_LM_OFFSET);
    // The record word is an absolute position, the extension word the plain distance. In a cell
    // starting at 2000, a margin of 15 gives 2015 in the record and 15 in ext_[0].
    pab_.LeftMargin = static_cast<uint16_t>(g.inCell ? g.left + twips : twips);
    // Inside a cell 1440 is stored as an explicit length, because there the default bit would not
    // mean 1440 to the cell code.
    bool isDefault = !g.inCell && twips == kDefaultLength;
    ext_[0] = static_cast<uint16_t>(isDefault ? 0 : twips);
    if (isDefault)
        pab_.Flags2 |= PABFLAG2_LM_DEFAULT;
}

// The same scheme as StoreLeftLength, for the first-line bits (0x0230) and ext_[2]. The caller has
// checked the range.
void KVPABDefinitionBody::StoreFirstLength(const Geometry &g, uint32_t twips) {
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x0230) | PABFLAG2_FLLM_OFFSET);
    pab_.FirstLineMargin = static_cast<uint16_t>(g.inCell ? g.left + twips : twips);
    bool isDefault = !g.inCell && twips == kDefaultLength;
    ext_[2] = static_cast<uint16_t>(isDefault ? 0 : twips);
    if (isDefault)
        pab_.Flags2 |= PABFLAG2_FLLM_DEFAULT;
}

void KVPABDefinitionBody::StoreLeftPercent(const Geometry &g, uint32_t percent) {
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x010C) | PABFLAG2_LM_PERCENT);
    // The record word holds the resulting position in twips and ext_[1] the percentage itself, so
    // the position can be worked out again when the cell changes.
    pab_.LeftMargin = static_cast<uint16_t>(PercentPosition(g, percent));
    bool isDefault = !g.inCell && percent == kDefaultPercent;
    ext_[1] = static_cast<uint16_t>(isDefault ? 0 : percent);
    if (isDefault)
        pab_.Flags2 |= PABFLAG2_LM_DEFAULT;
}

void KVPABDefinitionBody::StoreFirstPercent(const Geometry &g, uint32_t percent) {
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x0230) | PABFLAG2_FLLM_PERCENT);
    pab_.FirstLineMargin = static_cast<uint16_t>(PercentPosition(g, percent));
    bool isDefault = !g.inCell && percent == kDefaultPercent;
    ext_[3] = static_cast<uint16_t>(isDefault ? 0 : percent);
    if (isDefault)
        pab_.Flags2 |= PABFLAG2_FLLM_DEFAULT;
}

namespace {
// Must follow each rewriting of the margin words. A wrong bit would make NormalizeMargins convert
// words twice or not at all.
void SetCellWordsState(uint16_t *state, int inCell) {
    *state = inCell ? static_cast<uint16_t>(*state | kStateCellWords)
                    : static_cast<uint16_t>(*state & ~kStateCellWords);
}
} // namespace

KVSTATUS KVPABDefinitionBody::SetLeftMargin(const double &length) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint16_t twips = 0;
    if (ConvertToTwips(length, units_, &twips))
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    KVSTATUS status = SetLMOffset(twips);
    // Marked only after success, and here rather than in SetLMOffset, so the bit stands for a left
    // margin requested through the public setter.
    if (status == KVNOERROR)
        marginState_ |= kStateLeftSet;
    return status;
}

KVSTATUS KVPABDefinitionBody::SetLMOffset(uint32_t twips) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (twips > KVMAXTABVALUE)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    // The state is worked on in local copies and stored at the end, so that a refused margin
    // leaves the indentation and its marks unchanged.
    uint16_t state = marginState_;
    int32_t indentation = indentation_;
    // An indentation kept in percent makes no sense in twips. It is dropped along with the
    // first-line mark, which makes the first-line margin follow the left one and take the length
    // form too.
    if (pab_.Flags2 & PABFLAG2_LM_PERCENT) {
        state &= static_cast<uint16_t>(~kStateFirstLineSet);
        indentation = 0;
    }
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    if (RightLengthSet() && ext_[4] < twips)
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    if (g.inCell && twips > g.right)
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    bool moves = false;
    int64_t first = 0;
    // Without an indentation the first line moves along with the left margin, unless it was set by
    // itself.
    if (indentation == 0) {
        moves = !(state & kStateFirstLineSet);
        first = twips;
    } else {
        // The first line may not end up left of zero: an indentation of -2000 is refused for a
        // left margin of 1440, while -360 gives 1080.
        if (indentation < 0 && -static_cast<int64_t>(indentation) > twips)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        first = static_cast<int64_t>(twips) + indentation;
        if (g.inCell ? g.left + first > g.right : first > KVMAXTABVALUE)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        if (RightLengthSet() && first > ext_[4])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        moves = true;
    }
    // Both margins have been checked by now, so either both are stored or neither is.
    StoreLeftLength(g, twips);
    if (moves)
        StoreFirstLength(g, static_cast<uint32_t>(first));
    SetCellWordsState(&state, g.inCell);
    marginState_ = state;
    indentation_ = indentation;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetLeftMarginPercent(uint32_t percent) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (percent > 100)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    KVSTATUS status = SetLMPercent(percent);
    if (status == KVNOERROR)
        marginState_ |= kStateLeftSet;
    return status;
}

KVSTATUS KVPABDefinitionBody::SetLMPercent(uint32_t percent) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (percent > 100)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    uint16_t state = marginState_;
    int32_t indentation = indentation_;
    // The mirror of the rule in SetLMOffset: on a change from length to percent, an indentation in
    // twips is dropped and the first line follows again.
    if (pab_.Flags2 & PABFLAG2_LM_OFFSET) {
        state &= static_cast<uint16_t>(~kStateFirstLineSet);
        indentation = 0;
    }
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    if (RightPercentSet() && ext_[5] < percent)
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    bool moves = false;
    int64_t first = percent;
    if (indentation == 0) {
        moves = !(state & kStateFirstLineSet);
    } else {
        if (indentation < 0 && -static_cast<int64_t>(indentation) > percent)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        // The indentation is in percentage points here: 10 with an indentation of 3 puts the first
        // line at 13 percent.
        first = static_cast<int64_t>(percent) + indentation;
        if (first > 100)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        uint32_t position = PercentPosition(g, static_cast<uint32_t>(first));
        if (g.inCell ? position > g.right : position > KVMAXTABVALUE)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        if (RightLengthSet() && position > ext_[4])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        moves = true;
    }
    StoreLeftPercent(g, percent);
    if (moves)
        StoreFirstPercent(g, static_cast<uint32_t>(first));
    SetCellWordsState(&state, g.inCell);
    marginState_ = state;
    indentation_ = indentation;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetRightMargin(const double &length) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint16_t twips = 0;
    // A length of 0 asks for the default right margin, which SetRMOffset turns into the default
    // bit.
    if (length != 0.0 && ConvertToTwips(length, units_, &twips))
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    return SetRMOffset(twips);
}

KVSTATUS KVPABDefinitionBody::SetRMOffset(uint32_t twips) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    // Defaults of the left and first-line lengths: 1440 outside, 15 in a cell.
    uint32_t defaultLength = g.inCell ? kCellDefaultLength : kDefaultLength;
    // The right margin is a distance from the left edge, so it must not be smaller than the left
    // or first-line margin. Zero is exempt because it means the default. Margins in percent form
    // are not compared with a length.
    if (twips != 0) {
        uint32_t left = (pab_.Flags2 & PABFLAG2_LM_DEFAULT) ? defaultLength : ext_[0];
        uint32_t first = (pab_.Flags2 & PABFLAG2_FLLM_DEFAULT) ? defaultLength : ext_[2];
        if (((pab_.Flags2 & PABFLAG2_LM_OFFSET) && twips < left) ||
            ((pab_.Flags2 & PABFLAG2_FLLM_OFFSET) && twips < first))
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    }
    if (g.inCell ? twips > g.width : twips > KVMAXTABVALUE)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x04C0) | PABFLAG2_RM_OFFSET);
    // Outside a cell the record word stays 0 and the length is found in ext_[4] alone.
    if (!g.inCell) {
        pab_.RightMargin = 0;
        ext_[4] = static_cast<uint16_t>(twips);
        if (twips == 0)
            pab_.Flags2 |= PABFLAG2_RM_DEFAULT;
    } else if (twips == 0 || twips == g.width) {
        pab_.RightMargin = static_cast<uint16_t>(g.left + g.width);
        ext_[4] = 0;
        pab_.Flags2 |= PABFLAG2_RM_DEFAULT;
    } else {
        pab_.RightMargin = static_cast<uint16_t>(g.left + twips);
        ext_[4] = static_cast<uint16_t>(twips);
    }
    SetCellWordsState(&marginState_, g.inCell);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetRightMarginPercent(uint32_t percent) {
    return SetRMPercent(percent);
}

KVSTATUS KVPABDefinitionBody::SetRMPercent(uint32_t percent) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (percent > 100)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    // Compared only with margins that are themselves percentages; LeftPercent and FirstLinePercent
    // give 10 for a margin at its default.
    if (((pab_.Flags2 & PABFLAG2_LM_PERCENT) && percent < LeftPercent()) ||
        ((pab_.Flags2 & PABFLAG2_FLLM_PERCENT) && percent < FirstLinePercent()))
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x04C0) | PABFLAG2_RM_PERCENT);
    // 100 percent is the default and is stored as 0 with the default bit, the form GetRightMargin
    // turns back into 100.
    ext_[5] = static_cast<uint16_t>(percent == 100 ? 0 : percent);
    if (percent == 100)
        pab_.Flags2 |= PABFLAG2_RM_DEFAULT;
    pab_.RightMargin = static_cast<uint16_t>(g.inCell ? g.width * percent / 100 + g.left : 0);
    SetCellWordsState(&marginState_, g.inCell);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetFirstLineMargin(const double &value) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    bool changed = false;
    // The form of the left margin decides how the value is read: as a length in units_ or as a
    // percentage. This keeps the two margins comparable.
    if (!(pab_.Flags2 & PABFLAG2_LM_PERCENT)) {
        uint16_t twips = 0;
        if (ConvertToTwips(value, units_, &twips))
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        if (RightLengthSet() && twips > ext_[4])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        // Inside a cell the extension word is compared as it is, since margins there are kept as
        // explicit values; outside, a margin at its default counts as 1440.
        uint32_t current = g.inCell ? ext_[2] : FirstLineLength();
        if (twips != current) {
            if (g.inCell ? twips > g.width : twips > KVMAXTABVALUE)
                return KVReturnError(g.inCell ? KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN
                                              : KVERR_INVALID_PARAGRAPH_MARGIN);
            StoreFirstLength(g, twips);
            changed = true;
        }
    } else {
        if (!(value >= 0.0) || value > 100.0)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        // Rounded to a whole percentage: 12.5 becomes 13.
        uint32_t percent = static_cast<uint32_t>(value + 0.5);
        if (RightPercentSet() && percent > ext_[5])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        uint32_t current = g.inCell ? ext_[3] : FirstLinePercent();
        if (percent != current) {
            StoreFirstPercent(g, percent);
            changed = true;
        }
    }
    if (changed)
        SetCellWordsState(&marginState_, g.inCell);
    // Done even when the value is unchanged: from now on the first line stays where it is when the
    // left margin moves, and any indentation is forgotten.
    indentation_ = 0;
    marginState_ |= kStateFirstLineSet;
    if (changed)
        SetDirty(1);
    return KVNOERROR;
}

// Places the first line at the left margin plus a signed indentation, both in the left margin's
// form. With a left margin of 1440, -360 gives 1080. Marking the object dirty and clearing the
// first-line mark are left to the callers.
KVSTATUS KVPABDefinitionBody::UpdateFirstLineMargin(int32_t indentation) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    bool percentForm = (pab_.Flags2 & PABFLAG2_LM_PERCENT) != 0;
    // Inside a cell the raw words are used; outside, a default is replaced by its real value of
    // 1440 twips or 10 percent.
    int64_t left = percentForm ? (g.inCell ? ext_[1] : LeftPercent()) : (g.inCell ? ext_[0] : LeftLength());
    if (indentation < 0 && -static_cast<int64_t>(indentation) > left)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    int64_t first = left + indentation;
    if (!percentForm) {
        if (first > KVMAXTABVALUE || (g.inCell && g.left + first > g.right))
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        if (RightLengthSet() && first > ext_[4])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        StoreFirstLength(g, static_cast<uint32_t>(first));
    } else {
        if (first > 100)
            return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
        if (RightPercentSet() && first > ext_[5])
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        StoreFirstPercent(g, static_cast<uint32_t>(first));
    }
    SetCellWordsState(&marginState_, g.inCell);
    indentation_ = indentation;
    // The fields no longer match the stored bytes, so those may not be written back in their
    // place.
    DropReadBytes();
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetFirstLineIndentation(KVINDENTATION kind) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    bool percentForm = (pab_.Flags2 & PABFLAG2_LM_PERCENT) != 0;
    // The first indentation is 360 twips, a quarter of an inch, or 3 percentage points.
    int32_t step = percentForm ? 3 : 360;
    int32_t next = 0;
    switch (kind) {
    case 1:
        if (indentation_ > 0)
            return KVNOERROR;
        // A change of direction keeps the size: an indentation of -500 becomes 500. The standard
        // step is used only when there was none.
        next = indentation_ != 0 ? -indentation_ : step;
        break;
    case 2:
        if (indentation_ < 0)
            return KVNOERROR;
        next = indentation_ != 0 ? -indentation_ : -step;
        break;
    case 0:
        // Returns without change, so a first-line margin set by itself stays where it is.
        if (indentation_ == 0)
            return KVNOERROR;
        next = 0;
        break;
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    KVSTATUS status = UpdateFirstLineMargin(next);
    if (status != KVNOERROR)
        return status;
    // The first line is now tied to the left margin through the indentation, so it must follow
    // again.
    marginState_ &= static_cast<uint16_t>(~kStateFirstLineSet);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetFirstLineIndentationValue(const double &value) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // This sets the size of an existing indentation and does not create one;
    // SetFirstLineIndentation has to come first.
    if (indentation_ == 0)
        return KVNOERROR;
    double size = std::fabs(value);
    int32_t amount = 0;
    if (size != 0.0) {
        if (!(pab_.Flags2 & PABFLAG2_LM_PERCENT)) {
            uint16_t twips = 0;
            if (ConvertToTwips(size, units_, &twips))
                return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
            amount = twips;
        } else {
            if (size > 100.0)
                return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
            amount = static_cast<int32_t>(size + 0.5);
        }
    }
    // The direction comes from the present indentation and the sign of the value is ignored: with
    // -360 in force, 0.5 inch gives -720. A size of 0 removes the indentation.
    KVSTATUS status = UpdateFirstLineMargin(indentation_ < 0 ? -amount : amount);
    if (status != KVNOERROR)
        return status;
    marginState_ &= static_cast<uint16_t>(~kStateFirstLineSet);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVPABDefinitionBody::SetTableLeftMarginPercent(uint32_t percent) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (percent > 100)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    if (RightPercentSet() && percent > ext_[5])
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    if (!g.inCell) {
        // The default bits go too: a margin left at its default would read
        // as 10 percent, not as the percentage stored here.
        pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x033C) | 0x0028);
        ext_[1] = ext_[3] = static_cast<uint16_t>(percent);
    } else {
        // In a cell the left margin becomes the fixed 15 twips and the percentage places the first
        // line. For a cell from 2000 to 6000 and 20 percent, the words are 2015 and 2800.
        pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x010C) | PABFLAG2_LM_OFFSET);
        pab_.LeftMargin = static_cast<uint16_t>(g.left + kCellDefaultLength);
        ext_[0] = kCellDefaultLength;
        ext_[1] = static_cast<uint16_t>(percent);
        pab_.Flags2 = static_cast<uint16_t>((pab_.Flags2 & ~0x0230) | PABFLAG2_FLLM_PERCENT);
        pab_.FirstLineMargin = static_cast<uint16_t>(g.width * percent / 100 + g.left);
        ext_[2] = kCellDefaultLength;
        ext_[3] = static_cast<uint16_t>(percent);
    }
    SetCellWordsState(&marginState_, g.inCell);
    // Counts as a left margin set on purpose, and the indentation is dropped because the first
    // line has just been placed anew.
    marginState_ |= kStateLeftSet;
    indentation_ = 0;
    SetDirty(1);
    return KVNOERROR;
}

// Recalculates the margin words for cell edges given by the caller instead of asking the geometry
// reader. Left and first line are brought to one form, that of the left margin, and their default
// bits are replaced by explicit values.
KVSTATUS KVPABDefinitionBody::SetTableCellMargins(uint32_t left, uint32_t right) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (left > KVMAXTABVALUE || right > KVMAXTABVALUE)
        return KVReturnError(KVERR_INVALID_PARAGRAPH_MARGIN);
    if (right < left)
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    uint32_t width = right - left;
    int inCell = GetInTableCell();
    // Outside a cell the width still scales the percentages, but positions count from 0.
    uint32_t base = inCell ? left : 0;
    uint16_t flags2 = pab_.Flags2;
    if (!(flags2 & PABFLAG2_LM_OFFSET)) {
        // A default that nobody set counts as 0 percent here; one that was set on purpose keeps
        // its 10 percent.
        uint32_t lp =
            (flags2 & PABFLAG2_LM_DEFAULT) ? ((marginState_ & kStateLeftSet) ? kDefaultPercent : 0) : ext_[1];
        uint32_t fp = (flags2 & PABFLAG2_FLLM_DEFAULT)
                          ? ((marginState_ & kStateFirstLineSet) ? kDefaultPercent : 0)
                          : ext_[3];
        if (RightPercentSet() && (lp > ext_[5] || fp > ext_[5]))
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        pab_.LeftMargin = static_cast<uint16_t>(width * lp / 100 + base);
        pab_.FirstLineMargin = static_cast<uint16_t>(width * fp / 100 + base);
        ext_[1] = static_cast<uint16_t>(lp);
        ext_[3] = static_cast<uint16_t>(fp);
        pab_.Flags2 = static_cast<uint16_t>((flags2 & ~0x033C) | 0x0028);
    } else {
        uint32_t ll = (flags2 & PABFLAG2_LM_DEFAULT)
                          ? ((marginState_ & kStateLeftSet) ? kDefaultLength : kCellDefaultLength)
                          : ext_[0];
        uint32_t fl = ext_[2];
        // Three cases for a first line at its default: set by itself it is 1440; without an
        // indentation it follows a left margin set on purpose; otherwise it takes the 15 twips of
        // a cell.
        if (flags2 & PABFLAG2_FLLM_DEFAULT) {
            if (marginState_ & kStateFirstLineSet)
                fl = kDefaultLength;
            else if (indentation_ == 0 && (marginState_ & kStateLeftSet))
                fl = ll;
            else
                fl = kCellDefaultLength;
        }
        if ((RightLengthSet() && (ll > ext_[4] || fl > ext_[4])) || ll > right || fl > right)
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        pab_.LeftMargin = static_cast<uint16_t>(ll + base);
        pab_.FirstLineMargin = static_cast<uint16_t>(fl + base);
        ext_[0] = static_cast<uint16_t>(ll);
        ext_[2] = static_cast<uint16_t>(fl);
        pab_.Flags2 = static_cast<uint16_t>((flags2 & ~0x033C) | 0x0014);
    }
    if (!(pab_.Flags2 & PABFLAG2_RM_OFFSET) && !(pab_.Flags2 & PABFLAG2_RM_DEFAULT)) {
        // With edges 1000 and 5000 in a cell, 50 percent gives 4000 * 50 / 100 + 1000 = 3000.
        pab_.RightMargin = static_cast<uint16_t>(ext_[5] * width / 100 + base);
    } else if (!(pab_.Flags2 & PABFLAG2_RM_DEFAULT)) {
        // A right margin wider than the cell is cut back to its width, in the extension word too,
        // so the original length is not restored if the cell grows later.
        if (ext_[4] > width) {
            pab_.RightMargin = static_cast<uint16_t>(right);
            ext_[4] = static_cast<uint16_t>(width);
        } else {
            pab_.RightMargin = static_cast<uint16_t>(ext_[4] + base);
        }
    } else {
        pab_.RightMargin = static_cast<uint16_t>(inCell ? right : 0);
        ext_[4] = 0;
    }
    SetCellWordsState(&marginState_, inCell);
    SetDirty(1);
    return KVNOERROR;
}

// Brings the margin words in line with the present place. It acts only on a change between page
// and cell, so repeated calls do nothing more; Update relies on this, as it runs before each write
// of a changed record.
KVSTATUS KVPABDefinitionBody::NormalizeMargins() {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    Geometry g;
    if (!GetInTableCell()) {
        if (!(marginState_ & kStateCellWords))
            return KVNOERROR;
        // Left the cell: the record words become page positions again.
        if (!(pab_.Flags2 & PABFLAG2_LM_PERCENT)) {
            // The geometry is still empty here, so the Store methods write page positions. A
            // margin of 15 kept at 2015 in a cell starting at 2000 becomes 15 again.
            StoreLeftLength(g, LeftLength());
            if (pab_.Flags2 & PABFLAG2_FLLM_PERCENT)
                StoreFirstPercent(g, FirstLinePercent());
            else
                StoreFirstLength(g, FirstLineLength());
        } else {
            StoreLeftPercent(g, LeftPercent());
            if (pab_.Flags2 & PABFLAG2_FLLM_OFFSET)
                StoreFirstLength(g, FirstLineLength());
            else
                StoreFirstPercent(g, FirstLinePercent());
        }
        pab_.RightMargin = 0;
        marginState_ &= static_cast<uint16_t>(~kStateCellWords);
        return KVNOERROR;
    }
    if (marginState_ & kStateCellWords)
        return KVNOERROR;
    if (KVSTATUS status = TakeGeometry(&g))
        return KVReturnError(status);
    if (!g.inCell)
        return KVNOERROR; // a cell without a geometry: the words stay as they are
    // An untouched default shrinks to the cell's 15 twips; a default the caller chose through a
    // setter stays at 1440.
    auto lengthDefault = [&](uint16_t bit) {
        return (marginState_ & bit) ? static_cast<uint32_t>(kDefaultLength) : kCellDefaultLength;
    };
    auto percentDefault = [&](uint16_t bit) {
        return (marginState_ & bit) ? static_cast<uint32_t>(kDefaultPercent) : 0u;
    };
    // Pairs each margin's bits and state mark with its two extension words and its record word, so
    // that one loop handles both margins by the same rules.
    struct Margin {
        uint16_t offsetBit, defaultBit, state;
        int lengthWord, percentWord;
        uint16_t *record;
    } margins[2] = {
        {PABFLAG2_LM_OFFSET, PABFLAG2_LM_DEFAULT, kStateLeftSet, 0, 1, &pab_.LeftMargin},
        {PABFLAG2_FLLM_OFFSET, PABFLAG2_FLLM_DEFAULT, kStateFirstLineSet, 2, 3, &pab_.FirstLineMargin}};
    for (Margin &m : margins) {
        bool atDefault = (pab_.Flags2 & m.defaultBit) != 0;
        if (pab_.Flags2 & m.offsetBit) {
            // In a cell from 2000 to 6000, an untouched default gives 15 in the extension and 2015
            // in the record; one set on purpose gives 1440 and 3440. Too great a length puts the
            // record word at the right edge but stays in the extension word.
            uint32_t length = atDefault ? lengthDefault(m.state) : ext_[m.lengthWord];
            ext_[m.lengthWord] = static_cast<uint16_t>(length);
            *m.record = static_cast<uint16_t>(length > g.width ? g.right : g.left + length);
        } else {
            uint32_t percent = atDefault ? percentDefault(m.state) : ext_[m.percentWord];
            ext_[m.percentWord] = static_cast<uint16_t>(percent);
            *m.record = static_cast<uint16_t>(std::min(g.width * percent / 100 + g.left, g.right));
        }
        // The value is now explicit, so the default bit must go; otherwise LeftLength would return
        // 1440 in place of the cell's value.
        pab_.Flags2 &= static_cast<uint16_t>(~m.defaultBit);
    }
    if (pab_.Flags2 & PABFLAG2_RM_OFFSET) {
        if (pab_.Flags2 & PABFLAG2_RM_DEFAULT) {
            pab_.RightMargin = static_cast<uint16_t>(g.right);
        } else if (ext_[4] > g.width) {
            // Unlike the two margins above, the right margin loses its excess in the extension
            // word as well.
            ext_[4] = static_cast<uint16_t>(g.width);
            pab_.RightMargin = static_cast<uint16_t>(g.right);
        } else {
            pab_.RightMargin = static_cast<uint16_t>(g.left + ext_[4]);
        }
    } else {
        pab_.RightMargin = static_cast<uint16_t>(
            (pab_.Flags2 & PABFLAG2_RM_DEFAULT) ? g.right : g.width * ext_[5] / 100 + g.left);
    }
    marginState_ |= kStateCellWords;
    return KVNOERROR;
}

double KVPABDefinitionBody::GetLeftMargin() const {
    CheckOpen();
    // In percent form the result is the percentage itself and units_ plays no part; callers need
    // IsLeftMarginPercent to tell which they got.
    if (pab_.Flags2 & PABFLAG2_LM_PERCENT)
        return LeftPercent();
    return ToUnits(LeftLength(), units_);
}

double KVPABDefinitionBody::GetFirstLineMargin() const {
    CheckOpen();
    if (pab_.Flags2 & PABFLAG2_FLLM_PERCENT)
        return FirstLinePercent();
    return ToUnits(FirstLineLength(), units_);
}

double KVPABDefinitionBody::GetRightMargin() const {
    CheckOpen();
    if (pab_.Flags2 & PABFLAG2_RM_PERCENT)
        return (pab_.Flags2 & PABFLAG2_RM_DEFAULT) ? 100 : ext_[5];
    if (!(pab_.Flags2 & PABFLAG2_RM_DEFAULT))
        return ToUnits(ext_[4], units_);
    // For a length at its default the result depends on the place: the cell's width inside a cell,
    // 0 outside. A failure to read the geometry is thrown.
    Geometry g;
    if (KVSTATUS status = TakeGeometry(&g))
        throw status;
    return g.inCell ? ToUnits(g.width, units_) : 0.0;
}

KVINDENTATION KVPABDefinitionBody::GetFirstLineIndentation() const {
    CheckOpen();
    bool percentForm = (pab_.Flags2 & PABFLAG2_LM_PERCENT) != 0;
    uint32_t left = percentForm ? LeftPercent() : LeftLength();
    uint32_t first = percentForm ? FirstLinePercent() : FirstLineLength();
    // Worked out from the two margins and not from indentation_, so it also holds for a definition
    // just read. The codes match those of SetFirstLineIndentation: 0 none, 1 to the right of the
    // left margin, 2 to the left of it.
    return first == left ? 0 : first > left ? 1 : 2;
}

double KVPABDefinitionBody::GetFirstLineIndentationValue() const {
    CheckOpen();
    bool percentForm = (pab_.Flags2 & PABFLAG2_LM_PERCENT) != 0;
    int64_t left = percentForm ? LeftPercent() : LeftLength();
    int64_t first = percentForm ? FirstLinePercent() : FirstLineLength();
    // Gives the size without direction; GetFirstLineIndentation supplies the direction.
    double difference = static_cast<double>(first > left ? first - left : left - first);
    return percentForm ? difference : ToUnits(difference, units_);
}

int KVPABDefinitionBody::IsLeftMarginPercent() const {
    CheckOpen();
    return (pab_.Flags2 & PABFLAG2_LM_PERCENT) != 0;
}

int KVPABDefinitionBody::IsRightMarginPercent() const {
    CheckOpen();
    return (pab_.Flags2 & PABFLAG2_RM_PERCENT) != 0;
}

// --- Handles -----------------------------------------------------------------------------------

KVPABDefinition::KVPABDefinition(uint16_t pabid, KVUNITS units, uint16_t flags) {
    // Building a definition reads the system's measurement setting, so the session is checked
    // before the body is made.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVPABDefinitionBody(pabid, units, flags));
}

void KVPABDefinition::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVPABDefinition::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, kTypePABDefinition);
}

int KVPABDefinition::operator==(const KVRTObject &other) const {
    // Two empty handles are equal, and an empty one differs from a filled one.
    if (other.GetBody() == nullptr)
        return GetBody() == nullptr;
    if (!other.GetRTObjectBody()->IsType(kTypePABDefinition))
        return 0;
    if (other.GetBody() == GetBody())
        return 1;
    // The class is checked as well as the type, because the cast below needs a body that really is
    // a KVPABDefinitionBody.
    if (GetBody() == nullptr || other.GetRTObjectBody()->GetClassID() != KVCLASSID_PABDefinitionBody)
        return 0;
    return *GetPABDefinitionBody() == static_cast<const KVPABDefinitionBody *>(other.GetRTObjectBody());
}

KVPABDefinitionBody *KVPABDefinition::Get() const {
    CheckBody();
    return GetPABDefinitionBody();
}

// Gives an empty handle a body with default values; a filled handle keeps the one it has.
KVPABDefinitionBody *KVPABDefinition::Make() {
    if (GetBody() == nullptr)
        KVRTObject::operator=(new KVPABDefinitionBody(kSignature));
    return GetPABDefinitionBody();
}

KVSTATUS KVPABDefinition::GetTabs(KVTabs *tabs) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (tabs == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *tabs = GetPABDefinitionBody();
    return KVNOERROR;
}

KVSTATUS KVPABDefinition::SetPABID(uint16_t pabid) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetPABDefinitionBody()->SetPABID(pabid);
}

KVSTATUS KVPABDefinition::GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetPABDefinitionBody()->GetCDPABDefinition(record, extension);
}

KVSTATUS KVPABDefinition::SetDefaults() {
    // A new body already has the defaults. An existing one is reset with 0, which keeps its PAB
    // ID.
    if (GetBody() == nullptr) {
        Make();
        return KVNOERROR;
    }
    return GetPABDefinitionBody()->SetDefaults(0);
}

KVTabs::KVTabs(KVUNITS units) {
    // Goes through Make, so a KVTabs built this way has a body of its own from the start.
    KVSTATUS status = SetUnits(units);
    if (status != KVNOERROR)
        throw status;
}

KVPABDefinitionBody *KVTabs::Make() {
    if (GetBody() == nullptr)
        KVSmartPtr::operator=(new KVPABDefinitionBody(kSignature));
    return GetPABDefinitionBody();
}

double KVTabs::operator[](uint32_t index) const {
    CheckBody();
    return GetPABDefinitionBody()->GetNthTab(index);
}

uint16_t KVTabs::GetCount() const {
    CheckBody();
    return GetPABDefinitionBody()->GetTabCount();
}

KVUNITS KVTabs::GetUnits() const {
    CheckBody();
    return GetPABDefinitionBody()->GetTabUnits();
}

KVSTATUS KVTabs::GetAlignment(const double &position, KVTABALIGNMENT *alignment) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABDefinitionBody()->GetTabAlignment(position, alignment);
}

KVSTATUS KVTabs::Add(const double &position, KVTABALIGNMENT alignment) {
    // Add and SetUnits create a missing body; the other methods of this class report an empty
    // handle instead.
    return Make()->AddTab(position, alignment);
}

KVSTATUS KVTabs::SetUnits(KVUNITS units) {
    return Make()->SetTabUnits(units);
}

KVSTATUS KVTabs::Remove(const double &position) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABDefinitionBody()->RemoveTab(position);
}

KVSTATUS KVTabs::RemoveAll() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABDefinitionBody()->RemoveAllTabs();
}

KVSTATUS KVTabs::SetAlignment(const double &position, KVTABALIGNMENT alignment) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABDefinitionBody()->SetTabAlignment(position, alignment);
}

KVSTATUS KVTabs::SetInterval(const double &interval, KVTABALIGNMENT alignment) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetPABDefinitionBody()->SetTabInterval(interval, alignment);
}

void KVPABDefinition::SetInTableCell(int inCell, KVTableCellBody *cell) {
    Get()->SetInTableCell(inCell, cell);
}
