// Horizontal rules.
#include "kvapi/richtext/objects/kvhrule.h"

#include <memory>

#include "folio/ods.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// Builds, reads, changes, copies and writes out horizontal rules. The body keeps no decoded
// fields: getters take a fresh copy of the record through Read, and setters change such a copy and
// put it back through Write, which also marks the rule changed. A colour lives in two places, as
// an index in that record and as a value in a separate colour record, so the colour setters update
// both, and HoldColor is where they exchange the second. The handle adds no state; its getters and
// setters here go through Forward, which turns an empty handle into an error answer.
KVUNITS LocaleUnits() {
    return KVInternational().GetUseMetricMeasurements() ? KVUNITS_CENTIMETERS : KVUNITS_INCHES;
}

// Lengths above a word's reach are refused rather than cut short.
KVSTATUS ToWord(double twips, WORD *out) {
    // The negated comparison also refuses NaN, which compares false with everything. The cast
    // below drops the fraction, so the setters add 0.5 first: 1 cm is about 566.93 twips, which
    // becomes 567.43 and is stored as 567 instead of 566.
    if (!(twips >= 0) || twips > 65535.0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    *out = static_cast<WORD>(twips);
    return KVNOERROR;
}
} // namespace

// Leaves units_ at the inches of its initialiser, where the other constructors ask the locale.
// Clone starts from this constructor and sets the units itself afterwards.
KVHorizontalRuleBody::KVHorizontalRuleBody() : KVRTElementBody(SIG_CD_HRULE) {
    SetRTType(KVRTTYPE_HORIZONTALRULE);
}

KVHorizontalRuleBody::KVHorizontalRuleBody(uint16_t signature)
    : KVRTElementBody(signature), units_(LocaleUnits()) {
    SetRTType(KVRTTYPE_HORIZONTALRULE);
}

// The record is not measured against CDHRULE here; one that is too short shows up at the first
// Read.
KVHorizontalRuleBody::KVHorizontalRuleBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                           uint32_t length)
    : KVRTElementBody(signature, value, offset, length), units_(LocaleUnits()) {
    SetRTType(KVRTTYPE_HORIZONTALRULE);
}

KVHorizontalRuleBody::KVHorizontalRuleBody(double widthPercent, double height)
    : KVRTElementBody(SIG_CD_HRULE), units_(LocaleUnits()) {
    SetRTType(KVRTTYPE_HORIZONTALRULE);
    // The begin record, the rule and the end record are made in this order, and the first failure
    // is carried in status past the remaining steps to the throw at the end, since a constructor
    // has no status to return.
    KVSTATUS status = SetBeginRecord(static_cast<uint16_t>(SIG_CD_HRULE));
    CDHRULE rule = {};
    rule.Header.Signature = SIG_CD_HRULE;
    rule.Header.Length = ODSLength(ODS_CDHRULE);
    // GetWidth goes by this flag: without it a width of 100 would be read back as 100 twips.
    rule.Flags = KVHRULE_FLAG_PERCENT;
    // Tested before the cast because a value outside a WORD has no defined result there. 50.9 is
    // stored as 50, and values above 100 pass.
    if (!(widthPercent >= 0) || widthPercent > 65535.0)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    rule.Width = static_cast<WORD>(widthPercent);
    // units_ was set in the initialiser list, so the locale decides what the number means: a
    // height of 1 is one centimetre, or one inch of 1440 twips.
    if (status == KVNOERROR)
        status = ToWord(kvconvert_to_twips(height, units_), &rule.Height);
    if (status == KVNOERROR)
        status = WriteODS(ODS_CDHRULE, &rule, 0, 0, 1);
    if (status == KVNOERROR)
        status = SetEndRecord(static_cast<uint16_t>(SIG_CD_HRULE));
    if (status != KVNOERROR)
        throw status;
}

KVHorizontalRuleBody::~KVHorizontalRuleBody() {
    // The base destructor can no longer reach this class's Close, so the colour record is let go
    // here. For a rule that is already closed the call does nothing more than return the warning.
    KVHorizontalRuleBody::Close();
}

KVSTATUS KVHorizontalRuleBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    // Let go before the base closes the rule: after that, IsClosed turns further calls away before
    // they reach this line.
    KVRTHoldRecord(&color_, nullptr);
    return KVRTElementBody::Close();
}

void KVHorizontalRuleBody::SetUnits(KVUNITS units) {
    // The comparison relies on KVUNITS_DEFAULT being the highest value of the enumeration. The
    // default is resolved at once and not stored, so a later change of locale leaves this rule's
    // units alone.
    if (units > KVUNITS_DEFAULT)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    units_ = units == KVUNITS_DEFAULT ? LocaleUnits() : units;
}

CDHRULE KVHorizontalRuleBody::Read() const {
    CDHRULE rule = {};
    // The size is tested first, so a record without its full fixed part is refused before it is
    // decoded. The failure is thrown because the result is the record itself; the setters catch it
    // and answer with a status.
    if (GetRecordSize() < ODSLength(ODS_CDHRULE) || ReadODS(ODS_CDHRULE, &rule, 0, 1) != KVNOERROR)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return rule;
}

KVSTATUS KVHorizontalRuleBody::Write(const CDHRULE &rule) {
    KVSTATUS status = WriteODS(ODS_CDHRULE, &rule, 0, 0, 1);
    // A failed write leaves the changed mark as it was.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

double KVHorizontalRuleBody::GetWidth() const {
    const CDHRULE rule = Read();
    // The same field holds either unit, so the flag is looked at first: with the flag, 50 comes
    // back as 50 whatever the units; without it, 1440 comes back as 1 in inches.
    return (rule.Flags & KVHRULE_FLAG_PERCENT) ? rule.Width : kvconvert_to_units(rule.Width, units_);
}

double KVHorizontalRuleBody::GetHeight() const {
    return kvconvert_to_units(Read().Height, units_);
}

KVSTATUS KVHorizontalRuleBody::SetWidth(double width) {
    try {
        CDHRULE rule = Read();
        KVSTATUS status = ToWord(kvconvert_to_twips(width, units_) + 0.5, &rule.Width);
        if (status != KVNOERROR)
            return status;
        // The width is now a length, so the flag has to go, or 1440 twips would read back as 1440
        // percent. The work is done on a local copy, so a refused width leaves the stored record
        // unchanged.
        rule.Flags &= ~KVHRULE_FLAG_PERCENT;
        return Write(rule);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetWidthPercent(uint32_t percent) {
    try {
        CDHRULE rule = Read();
        // A larger number would wrap in the 16-bit field: 65636 would be stored as 100.
        if (percent > 0xFFFF)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        rule.Width = static_cast<WORD>(percent);
        rule.Flags |= KVHRULE_FLAG_PERCENT;
        return Write(rule);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetHeight(double height) {
    try {
        CDHRULE rule = Read();
        // The percent flag concerns the width alone; a height is a length in either case, so Flags
        // stay as they are.
        KVSTATUS status = ToWord(kvconvert_to_twips(height, units_) + 0.5, &rule.Height);
        return status == KVNOERROR ? Write(rule) : status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetUse3DShading(int on) {
    try {
        CDHRULE rule = Read();
        // The bit is stored the other way round: set means no shading. A new rule, whose flags
        // hold just the percent bit, therefore has shading on.
        rule.Flags = on ? (rule.Flags & ~KVHRULE_FLAG_NO_SHADOW) : (rule.Flags | KVHRULE_FLAG_NO_SHADOW);
        return Write(rule);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Brings an existing colour record into line with flags the caller is about to store. Callers run
// it before Write, so a failure here keeps the new flags out of the rule record. Where there is no
// colour record, none is made and the answer is success.
KVSTATUS KVHorizontalRuleBody::AdjustColorRecord(uint32_t flags) {
    KVRTObjectBody *current = GetCDColorRecord();
    if (current == nullptr)
        return KVNOERROR;
    // With neither colour in use the colour record has nothing left to give and is dropped.
    if (!(flags & (KVHRULE_FLAG_USE_COLOR | KVHRULE_FLAG_USE_GRADIENT))) {
        KVSTATUS status = HoldColor(nullptr);
        KVRTHoldRecord(&color_, nullptr);
        return status;
    }
    COLOR_VALUE fill = {}, gradient = {};
    KVSTATUS status = KVReadColorRecord(current, &fill, nullptr);
    if (status != KVNOERROR)
        return status;
    // A gradient is optional, so a failed read here just means that the record holds a fill alone.
    // An unreadable fill, above, is an error.
    const bool graded = KVReadColorRecord(current, nullptr, &gradient) == KVNOERROR;
    // The gradient comes after the fill, so an unused fill cannot simply be left out. It becomes
    // white with its RGB bit cleared and its other flag bits kept.
    if (!(flags & KVHRULE_FLAG_USE_COLOR))
        fill = {static_cast<WORD>(fill.Flags & ~COLOR_VALUE_FLAGS_ISRGB), 255, 255, 255, 0};
    KVRTObject record;
    // The record is replaced as a whole, not edited. Flags 0x01 give the old fill without a
    // gradient, 0x02 the white fill followed by the old gradient, and 0x03 carry both over.
    status = KVNewColorRecord(SIG_CD_SECTIONCOLOR, fill,
                              (flags & KVHRULE_FLAG_USE_GRADIENT) && graded ? &gradient : nullptr, &record);
    return status == KVNOERROR ? HoldColor(record.GetRTObjectBody()) : status;
}

KVSTATUS KVHorizontalRuleBody::SetUseFillColor(int on) {
    try {
        CDHRULE rule = Read();
        // Switching off also clears the palette index, so switching on again brings back the flag
        // but not the former colour.
        if (!on)
            rule.Color = 0;
        rule.Flags = on ? (rule.Flags | KVHRULE_FLAG_USE_COLOR) : (rule.Flags & ~KVHRULE_FLAG_USE_COLOR);
        // Takes the new flags as an argument because the stored record still has the old ones at
        // this point.
        KVSTATUS status = AdjustColorRecord(rule.Flags);
        return status == KVNOERROR ? Write(rule) : status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetUseGradientColor(int on) {
    try {
        CDHRULE rule = Read();
        // As with the fill, the index is lost on switching off, and AdjustColorRecord leaves the
        // gradient out of the colour record.
        if (!on)
            rule.GradientColor = 0;
        rule.Flags =
            on ? (rule.Flags | KVHRULE_FLAG_USE_GRADIENT) : (rule.Flags & ~KVHRULE_FLAG_USE_GRADIENT);
        KVSTATUS status = AdjustColorRecord(rule.Flags);
        return status == KVNOERROR ? Write(rule) : status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetFillColor(const KVColor &color) {
    try {
        CDHRULE rule = Read();
        rule.Color = color.GetRelease4Color();
        rule.Flags |= KVHRULE_FLAG_USE_COLOR;
        // The rule record goes first; if it cannot be written, the colour record is not touched.
        KVSTATUS status = Write(rule);
        if (status != KVNOERROR)
            return status;
        COLOR_VALUE gradient = {};
        // The new colour record replaces the old one, so a gradient already there is read now and
        // handed on below.
        const bool graded = GetCDColorRecord() != nullptr &&
                            KVReadColorRecord(GetCDColorRecord(), nullptr, &gradient) == KVNOERROR;
        COLOR_VALUE fill = color.GetColorValue();
        fill.Flags = static_cast<WORD>(fill.Flags | COLOR_VALUE_FLAGS_ISRGB);
        KVRTObject record;
        status = KVNewColorRecord(SIG_CD_SECTIONCOLOR, fill, graded ? &gradient : nullptr, &record);
        return status == KVNOERROR ? HoldColor(record.GetRTObjectBody()) : status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetGradientColor(const KVColor &color) {
    try {
        CDHRULE rule = Read();
        rule.GradientColor = color.GetRelease4Color();
        rule.Flags |= KVHRULE_FLAG_USE_GRADIENT;
        KVSTATUS status = Write(rule);
        if (status != KVNOERROR)
            return status;
        // White serves when there is no colour record yet; otherwise the read below overwrites it
        // with the present fill, and a fill that cannot be read ends the call.
        COLOR_VALUE fill = {COLOR_VALUE_FLAGS_ISRGB, 255, 255, 255, 0};
        if (GetCDColorRecord() != nullptr &&
            (status = KVReadColorRecord(GetCDColorRecord(), &fill, nullptr)) != KVNOERROR)
            return status;
        COLOR_VALUE gradient = color.GetColorValue();
        gradient.Flags = COLOR_VALUE_FLAGS_ISRGB;
        KVRTObject record;
        status = KVNewColorRecord(SIG_CD_SECTIONCOLOR, fill, &gradient, &record);
        return status == KVNOERROR ? HoldColor(record.GetRTObjectBody()) : status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVHorizontalRuleBody::SetCDColorRecord(KVRTObjectBody *record) {
    // Null is refused here although HoldColor accepts it: there it means removal, which
    // AdjustColorRecord uses.
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return HoldColor(record);
}

KVRTObjectBody *KVHorizontalRuleBody::GetCDColorRecord() const {
    // A record set through HoldColor comes before one found among the children; of several
    // children with this signature, the first counts.
    if (color_ != nullptr)
        return color_;
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->GetCDSignature() == SIG_CD_SECTIONCOLOR)
            return GetChild(i);
    return nullptr;
}

KVSTATUS KVHorizontalRuleBody::HoldColor(KVRTObjectBody *record) {
    // While color_ is null the record in force may be a child read from the item. It has to leave
    // the children before another takes its place, since Update writes both the children and
    // color_. If it cannot be removed, color_ stays null.
    KVRTObjectBody *read = color_ == nullptr ? GetCDColorRecord() : nullptr;
    if (read != nullptr && read != record) {
        KVSTATUS status = RemoveChild(read);
        if (status != KVNOERROR)
            return status;
    }
    KVRTHoldRecord(&color_, record);
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVHorizontalRuleBody::GetSize() const {
    uint64_t size = KVRTElementBody::GetSize();
    // color_ is not among the children, so the base does not count it. When the CD records are
    // used as they are, Update leaves the writing to the base too, and nothing is added. The sum
    // is kept in 64 bits so that the test below can see an overflow.
    if (!GetUseCDRecords() && color_ != nullptr)
        size += color_->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVHorizontalRuleBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVSTATUS status = GetBeginRecord() ? GetBeginRecord()->Update(out) : KVNOERROR;
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    // status is part of the loop condition, so the first child that fails stops the output, and
    // the steps after the loop are skipped too.
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    if (status == KVNOERROR && color_ != nullptr)
        status = color_->Update(out);
    if (status == KVNOERROR && GetEndRecord() != nullptr)
        status = GetEndRecord()->Update(out);
    // The changed mark is cleared only after everything has been written, and not for a stream
    // that keeps marks. The qualified call limits this to the object's own SetDirty.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

KVSTATUS KVHorizontalRuleBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    KVSTATUS status = KVRTCheckCopySource(this, source, KVRTTYPE_HORIZONTALRULE);
    if (status != KVNOERROR)
        return status;
    // The cast gives access to color_ and units_, and a body that carries the type without being
    // of this class is refused.
    const auto *from = dynamic_cast<const KVHorizontalRuleBody *>(source);
    if (from == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    try {
        // The source keeps its own colour record; this rule gets a clone. A source without one
        // clears color_, so no colour of the former content remains.
        KVRTObject record(from->color_ != nullptr ? from->color_->Clone() : nullptr);
        KVRTHoldRecord(&color_, record.GetRTObjectBody());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    units_ = from->units_;
    return KVRTElementBody::CopyRTObject(source, options);
}

KVRTObjectBody *KVHorizontalRuleBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // Owned by the pointer until the end, so a throw from one of the later copying steps frees the
    // half-made copy.
    std::unique_ptr<KVHorizontalRuleBody> copy(new KVHorizontalRuleBody());
    CopyContentInto(copy.get());
    copy->units_ = units_;
    if (color_ != nullptr) {
        KVRTObject record(color_->Clone());
        KVRTHoldRecord(&copy->color_, record.GetRTObjectBody());
    }
    return copy.release();
}

// --- Handle --------------------------------------------------------------------------------------

KVHorizontalRule::KVHorizontalRule(const KVRTObject &object) : KVRTElement(object) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // Inside a constructor this resolves to this class's own check, even for an object of a
    // derived class.
    ValidateRTType(object);
}

KVHorizontalRule::KVHorizontalRule(double widthPercent, double height) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVHorizontalRuleBody(widthPercent, height));
}

void KVHorizontalRule::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVHorizontalRule::ValidateRTType(const KVRTObjectBody *body) const {
    // Null passes, so a handle can be emptied; GetHorizontalRuleBody and Forward deal with that
    // case later.
    if (body != nullptr && !body->IsType(KVRTTYPE_HORIZONTALRULE))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVHorizontalRuleBody *KVHorizontalRule::GetHorizontalRuleBody() const {
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // The cast is unchecked and relies on ValidateRTType having kept bodies of other types out of
    // the handle.
    return static_cast<KVHorizontalRuleBody *>(GetRTObjectBody());
}

namespace {
// A null handle answers KVERR_OBJECT_NOT_INITIALIZED through KVReturnError,
// as a value of the body's answer's type when that returns.
template <class Call>
auto Forward(const KVHorizontalRule &rule, Call call) -> decltype(call(rule.GetHorizontalRuleBody())) {
    using Answer = decltype(call(rule.GetHorizontalRuleBody()));
    // Tested before the call because GetHorizontalRuleBody would throw for an empty handle,
    // whatever KVReturnError is set to do.
    if (rule.GetRTObjectBody() == nullptr)
        return static_cast<Answer>(KVReturnError(KVERR_OBJECT_NOT_INITIALIZED));
    return call(rule.GetHorizontalRuleBody());
}
} // namespace

// Forward catches nothing, so KVERR_OBJECT_CORRUPTED thrown by the body's Read passes through
// these getters to the caller.
double KVHorizontalRule::GetWidth() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->GetWidth(); });
}
double KVHorizontalRule::GetHeight() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->GetHeight(); });
}
int KVHorizontalRule::IsWidthPercent() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->IsWidthPercent(); });
}
int KVHorizontalRule::GetUseFillColor() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->GetUseFillColor(); });
}
int KVHorizontalRule::GetUseGradientColor() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->GetUseGradientColor(); });
}
int KVHorizontalRule::GetUse3DShading() const {
    return Forward(*this, [](KVHorizontalRuleBody *b) { return b->GetUse3DShading(); });
}

KVSTATUS KVHorizontalRule::SetWidth(double width) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetWidth(width); });
}
KVSTATUS KVHorizontalRule::SetWidthPercent(uint32_t percent) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetWidthPercent(percent); });
}
KVSTATUS KVHorizontalRule::SetHeight(double height) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetHeight(height); });
}
KVSTATUS KVHorizontalRule::SetFillColor(KVColor color) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetFillColor(color); });
}
KVSTATUS KVHorizontalRule::SetGradientColor(KVColor color) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetGradientColor(color); });
}
KVSTATUS KVHorizontalRule::SetUseFillColor(int on) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetUseFillColor(on); });
}
KVSTATUS KVHorizontalRule::SetUseGradientColor(int on) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetUseGradientColor(on); });
}
KVSTATUS KVHorizontalRule::SetUse3DShading(int on) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->SetUse3DShading(on); });
}
KVSTATUS KVHorizontalRule::GetHTMLTags(KVHTMLTags *tags) const {
    return Forward(*this, [&](KVHorizontalRuleBody *b) { return b->GetHTMLTags(tags); });
}
KVSTATUS KVHorizontalRule::SetHTMLTags(const KVHTMLTags &tags) {
    return Forward(*this, [&](KVHorizontalRuleBody *b) {
        KVSTATUS status = b->SetHTMLTags(tags, SIG_CD_IDNAME);
        // The ID name stays the rule's own on reading only inside the rule's
        // group: a rule read without one gets it.
        if (status == KVNOERROR && b->GetIDNameRecord() != nullptr && b->GetBeginRecord() == nullptr &&
            b->GetEndRecord() == nullptr) {
            status = b->SetBeginRecord(uint16_t(SIG_CD_HRULE));
            if (status == KVNOERROR)
                status = b->SetEndRecord(uint16_t(SIG_CD_HRULE));
        }
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    });
}

KVHorizontalRule &KVHorizontalRule::operator=(KVHorizontalRuleBody *body) {
    // Assigning the body already held is skipped, so the handle does not let go of it in order to
    // take it again.
    if (body != GetRTObjectBody())
        KVRTObject::operator=(static_cast<KVRTObjectBody *>(body));
    return *this;
}
