// Computed text: a hotspot whose shown text a formula computes when the
// document is displayed (rich-text type 29). Its records: the hotspot begin
// record (0xFFAD, or 0xFFA9 as read) holding the compiled formula as its
// data, what the hotspot holds (children), and the hotspot end record
// (0xAE, or 0xAA); a group's begin and end records bracket all of them.
//
// KVComputedTextBody is library internal; KVComputedText is its handle.
// Ownership: the body holds its hotspot end record (counted), as a
// container holds its children. Thread rule: a tree belongs to one thread.
#ifndef KVCMPTXT_H
#define KVCMPTXT_H

#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVRTHotspotContainerBody;
class KVComputedTextBody;

// Hotspot type and flags of a computed text's begin record.
constexpr uint16_t KVHOTSPOT_TYPE_POPUP = 1;
constexpr uint16_t KVHOTSPOT_TYPE_POPUP22 = 22;
constexpr uint32_t KVHOTSPOT_FLAG_FORMULA = 0x00000010;
constexpr uint32_t KVHOTSPOT_FLAG_COMPUTED = 0x00040000;
constexpr uint32_t KVCOMPUTEDTEXT_FLAGS = 0x00050018;

// Handle of a computed text.
class KVComputedText : public KVRTContainer {
public:
    KVComputedText() = default;
    KVComputedText(const KVComputedText &other) : KVRTContainer(other) {}
    explicit KVComputedText(const KVRTObject &object) : KVRTContainer(object) {}
    explicit KVComputedText(KVComputedTextBody *body);
    // A new free-standing computed text of the formula. Before the library
    // is started: KVERR_SESSION_NOT_INITIALIZED; failures are thrown.
    explicit KVComputedText(const KVFormula &formula);
    KVComputedText &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVComputedText &operator=(const KVComputedText &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_ComputedText; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVComputedTextBody *GetComputedTextBody() const;
    // Null handle: KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetFormula(KVFormula *formula) const;
    // A null handle first gets a new computed text.
    KVSTATUS SetFormula(const KVFormula &formula);
    // The body's font of the text shown (null handle:
    // KVERR_OBJECT_NOT_INITIALIZED); the container's forms stay.
    using KVRTContainer::GetFontStyle;
    using KVRTContainer::SetFontStyle;
    KVSTATUS GetFontStyle(KVFontStyle *style);
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    // The ID-name record (HTML attributes) of the computed text: cleared
    // tags when it has none; null tags remove it (null handle:
    // KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
};

// ==== Library internal (not for programs) ====
// The hotspot bodies. They stay in this header because the hotspot families'
// bodies derive from them; programs never name them.

// Library internal: the body of a hotspot (computed text here; links,
// pop-ups and the other hotspots in hotspots/), which holds its hotspot end
// record (counted) apart from its children. The reader places the record
// where it stood among the children read; anything else writes it after
// every child.
class KVRTHotspotContainerBody : public KVRTContainerBody {
public:
    using KVRTContainerBody::KVRTContainerBody;
    ~KVRTHotspotContainerBody() override;
    KVSTATUS Close() override;

    KVRTObjectBody *GetHotspotEnd() const { return hotspotEnd_; }
    // Holds the record (counted) as the hotspot end record, written after
    // every child.
    void SetHotspotEnd(KVRTObjectBody *record);
    // The same for the reader: the record is written after the children
    // held now, before any appended later (the records a group keeps between
    // the hotspot end record and its own end record keep their place).
    void SetHotspotEndAfterChildren(KVRTObjectBody *record);

    // Begin, target-frame and ID-name records, the hotspot begin record, the
    // children with the hotspot end record among them, the end record.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;

protected:
    // A copy of the hotspot end record (and, for a copy of the same
    // children, its place) into a clone or copy.
    void CopyHotspotEndInto(KVRTHotspotContainerBody *other, bool sameChildren) const;

private:
    KVRTObjectBody *hotspotEnd_ = nullptr;
    uint32_t endAfter_ = UINT32_MAX; // children written before the hotspot end record
};

// Library internal.
class KVComputedTextBody : public KVRTHotspotContainerBody {
public:
    // Over a hotspot begin record of a loaded value (the reader's form).
    KVComputedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new begin record of the signature (0xFFAD or 0xFFA9), hotspot type
    // 1, flags 0x50018, no formula, and its hotspot end record.
    explicit KVComputedTextBody(uint16_t signature);
    // The same with signature 0xFFAD and the formula; a failure is thrown.
    explicit KVComputedTextBody(const KVFormula &formula);

    KVCLASSID GetClassID() const override { return KVCLASSID_ComputedTextBody; }

    // The compiled formula of the begin record. Null out pointer:
    // KVERR_NULL_POINTER_PARAMETER; a record that is no hotspot begin:
    // KVERR_INVALID_CONVERSION; a data length past the record:
    // KVERR_OBJECT_CORRUPTED.
    KVSTATUS GetFormula(KVFormula *formula) const;
    // Rewrites the begin record with the formula's code as its data, growing
    // or shrinking it.
    KVSTATUS SetFormula(const KVFormula &formula);
    // The font of the text shown: that of the first text run inside (the
    // style in force at the start; KVWARN_NOT_FOUND for a computed text that
    // holds no element). Set from the start on.
    KVSTATUS GetFontStyle(KVFontStyle *style);
    KVSTATUS SetFontStyle(const KVFontStyle &style);

    KVRTObjectBody *Clone() const override;
    // Another computed text only (KVERR_ILLEGAL_OPERATION otherwise); the
    // hotspot end record is copied with the records.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

private:
    struct Empty {};
    explicit KVComputedTextBody(Empty);
};

// For the reader: the computed text of a hotspot begin record (0xFFAD or
// 0xFFA9 of hotspot type 1 or 22 with flags 0x10 and 0x40000), or null for
// any other hotspot (kept raw) and for a record too short for its fixed part.
KVRTObjectBody *KVNewComputedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline KVComputedText::KVComputedText(KVComputedTextBody *body) : KVRTContainer(KVRTObject(body)) {}

inline KVComputedTextBody *KVComputedText::GetComputedTextBody() const {
    return static_cast<KVComputedTextBody *>(GetRTObjectBody());
}

#endif
