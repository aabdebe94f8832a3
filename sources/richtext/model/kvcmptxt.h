// Computed text: a hotspot whose shown text a formula computes when the
// document is displayed (rich-text type 29). Its records: the hotspot begin
// record (0xFFAD, or 0xFFA9 as read) holding the compiled formula as its
// data, what the hotspot holds (children), and the hotspot end record
// (0xAE, or 0xAA); a group's begin and end records bracket all of them.
//
// KVComputedTextBody (a hotspot body) is library internal; KVComputedText,
// a hotspot handle, is its handle.
// Ownership: the body holds its hotspot end record (counted), as a
// container holds its children. Thread rule: a tree belongs to one thread.
#ifndef KVCMPTXT_H
#define KVCMPTXT_H

#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVComputedTextBody;

// Hotspot type and flags of a computed text's begin record.
constexpr uint16_t KVHOTSPOT_TYPE_POPUP = 1;
constexpr uint16_t KVHOTSPOT_TYPE_POPUP22 = 22;
constexpr uint32_t KVHOTSPOT_FLAG_FORMULA = 0x00000010;
constexpr uint32_t KVHOTSPOT_FLAG_COMPUTED = 0x00040000;
constexpr uint32_t KVCOMPUTEDTEXT_FLAGS = 0x00050018;

// Handle of a computed text.
class KVComputedText : public KVHotspot {
public:
    KVComputedText() = default;
    KVComputedText(const KVComputedText &other) : KVHotspot(other) {}
    explicit KVComputedText(const KVRTObject &object) : KVHotspot(object) { ValidateRTType(object); }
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
    // Type-tested: a body that is not computed text throws
    // KVERR_INVALID_CONVERSION.
    KVComputedText &operator=(KVComputedTextBody *body);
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
    using KVHotspot::GetFontStyle;
    using KVHotspot::SetFontStyle;
    KVSTATUS GetFontStyle(KVFontStyle *style);
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    // The ID-name record (HTML attributes) of the computed text: cleared
    // tags when it has none; null tags remove it (null handle:
    // KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
};

// ==== Library internal (not for programs) ====

// Library internal.
class KVComputedTextBody : public KVHotspotBody {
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
    using KVHotspotBody::GetFontStyle;
    using KVHotspotBody::SetFontStyle;
    KVSTATUS GetFontStyle(KVFontStyle *style);
    KVSTATUS SetFontStyle(const KVFontStyle &style);

    KVRTObjectBody *Clone() const override;
    // Another computed text only (KVERR_ILLEGAL_OPERATION otherwise); the
    // hotspot end record is copied with the records.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

private:
    struct Blank {};
    explicit KVComputedTextBody(Blank);
};

// For the reader: the computed text of a hotspot begin record (0xFFAD or
// 0xFFA9 of hotspot type 1 or 22 with flags 0x10 and 0x40000), or null for
// any other hotspot (kept raw) and for a record too short for its fixed part.
KVRTObjectBody *KVNewComputedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline KVComputedText::KVComputedText(KVComputedTextBody *body) : KVHotspot(KVRTObject(body)) {}

inline KVComputedTextBody *KVComputedText::GetComputedTextBody() const {
    return static_cast<KVComputedTextBody *>(GetRTObjectBody());
}

#endif
