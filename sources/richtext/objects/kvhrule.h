// Horizontal rules: KVHorizontalRuleBody (the rule record 0xFFC9 and its
// colour record) and its handle KVHorizontalRule.
//
// A rule keeps its width (twips, or a percentage) and height (twips) and
// its colours as palette indexes in its own record; a colour record (0xD2)
// after it gives the colours as RGB values, a gradient colour after the
// fill colour. Lengths cross the interface in the rule's units (inches or
// centimetres), which live only in memory.
//
// KVHorizontalRuleBody is library internal; programs use KVHorizontalRule.
// Thread rule: a tree belongs to one thread.
#ifndef KVHRULE_H
#define KVHRULE_H

#include "folio/cdtable.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVHorizontalRuleBody;

constexpr uint32_t KVHRULE_FLAG_USE_COLOR = 0x01;
constexpr uint32_t KVHRULE_FLAG_USE_GRADIENT = 0x02;
constexpr uint32_t KVHRULE_FLAG_PERCENT = 0x04;
constexpr uint32_t KVHRULE_FLAG_NO_SHADOW = 0x08;

// Handle of a horizontal rule (type 60).
class KVHorizontalRule : public KVRTElement {
public:
    KVHorizontalRule() = default;
    // A new rule (see the body); throws.
    KVHorizontalRule(double widthPercent, double height);
    // Throws KVERR_SESSION_NOT_INITIALIZED before the library is
    // initialized, KVERR_OBJECT_NOT_INITIALIZED for a null object.
    explicit KVHorizontalRule(const KVRTObject &object);
    KVHorizontalRule(const KVHorizontalRule &other) : KVRTElement(other) {}
    KVHorizontalRule &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVHorizontalRule &operator=(const KVHorizontalRule &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null, or a body of rich-text type 60, else KVERR_INVALID_CONVERSION.
    KVHorizontalRule &operator=(KVHorizontalRuleBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_HorizontalRule; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Throw KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
    KVHorizontalRuleBody *GetHorizontalRuleBody() const;
    KVUNITS GetUnits() const;
    void SetUnits(KVUNITS units);
    KVColor GetFillColor() const;
    KVColor GetGradientColor() const;
    // An empty handle answers KVERR_OBJECT_NOT_INITIALIZED through
    // KVReturnError (thrown when throw-all-errors is on), as the value.
    double GetWidth() const;
    double GetHeight() const;
    int IsWidthPercent() const;
    int GetUseFillColor() const;
    int GetUseGradientColor() const;
    int GetUse3DShading() const;
    // Status members answer KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
    KVSTATUS SetWidth(double width);
    KVSTATUS SetWidthPercent(uint32_t percent);
    KVSTATUS SetHeight(double height);
    KVSTATUS SetFillColor(KVColor color);
    KVSTATUS SetGradientColor(KVColor color);
    KVSTATUS SetUseFillColor(int on);
    KVSTATUS SetUseGradientColor(int on);
    KVSTATUS SetUse3DShading(int on);
    // The ID-name record's attributes; written with signature 0xFF7A.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
};

// ==== Library internal (not for programs) ====
// The body behind KVHorizontalRule. It stays in this header because the
// handles' inline members and the library's own sources need it; programs
// never name it.

// Library internal.
class KVHorizontalRuleBody : public KVRTElementBody {
public:
    // Over a rule record read from an item.
    KVHorizontalRuleBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new rule: width in percent (truncated), height in the locale's
    // units; bracketed by begin and end records naming the rule. A failure
    // is thrown.
    KVHorizontalRuleBody(double widthPercent, double height);
    // An empty rule (no record yet) of the rule's signature, or of the given
    // one with the locale's units; a program gives it its record.
    KVHorizontalRuleBody();
    explicit KVHorizontalRuleBody(uint16_t signature);
    ~KVHorizontalRuleBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_HorizontalRuleBody; }
    KVSTATUS Close() override;
    // From another rule only (KVERR_ILLEGAL_OPERATION): its colour record
    // (or none) and its units, then the records as every element copies them.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

    // Getters read the record afresh; a record shorter than its fixed part
    // throws KVERR_OBJECT_CORRUPTED.
    double GetWidth() const;
    double GetHeight() const;
    int IsWidthPercent() const { return (Read().Flags & KVHRULE_FLAG_PERCENT) != 0; }
    int GetUseFillColor() const { return (Read().Flags & KVHRULE_FLAG_USE_COLOR) != 0; }
    int GetUseGradientColor() const { return (Read().Flags & KVHRULE_FLAG_USE_GRADIENT) != 0; }
    int GetUse3DShading() const { return (Read().Flags & KVHRULE_FLAG_NO_SHADOW) == 0; }
    KVColor GetFillColor() const { return KVColor(Read().Color); }
    KVColor GetGradientColor() const { return KVColor(Read().GradientColor); }
    KVUNITS GetUnits() const { return units_; }
    // 3 resolves to the locale's units; above 3 KVERR_INVALID_PARAMETER
    // (thrown).
    void SetUnits(KVUNITS units);

    // Setters rewrite the record and mark the rule changed.
    KVSTATUS SetWidth(double width);
    // Any percentage, also above 100.
    KVSTATUS SetWidthPercent(uint32_t percent);
    KVSTATUS SetHeight(double height);
    KVSTATUS SetUse3DShading(int on);
    KVSTATUS SetUseFillColor(int on);
    KVSTATUS SetUseGradientColor(int on);
    // The palette index into the record, the RGB value into the colour
    // record (made when missing; a gradient stays).
    KVSTATUS SetFillColor(const KVColor &color);
    // The palette index into the record, the gradient into the colour
    // record (a new record's fill is white).
    KVSTATUS SetGradientColor(const KVColor &color);

    // The colour record: the rule's own, else one read inside its group.
    KVRTObjectBody *GetCDColorRecord() const;
    // The reader's colour record (null: KVERR_NULL_POINTER_PARAMETER).
    KVSTATUS SetCDColorRecord(KVRTObjectBody *record);

    // Begin, rule record, ID-name, children as read, colour record, end.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

private:
    CDHRULE Read() const;
    KVSTATUS Write(const CDHRULE &rule);
    KVSTATUS AdjustColorRecord(uint32_t flags);
    // Makes record the rule's colour record; one read inside the group
    // leaves the children.
    KVSTATUS HoldColor(KVRTObjectBody *record);
    KVRTObjectBody *color_ = nullptr;
    KVUNITS units_ = KVUNITS_INCHES;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVUNITS KVHorizontalRule::GetUnits() const {
    return GetHorizontalRuleBody()->GetUnits();
}

inline void KVHorizontalRule::SetUnits(KVUNITS units) {
    GetHorizontalRuleBody()->SetUnits(units);
}

inline KVColor KVHorizontalRule::GetFillColor() const {
    return GetHorizontalRuleBody()->GetFillColor();
}

inline KVColor KVHorizontalRule::GetGradientColor() const {
    return GetHorizontalRuleBody()->GetGradientColor();
}

#endif
