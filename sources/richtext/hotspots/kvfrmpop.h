// Formula pop-ups: pop-up hotspots (rich-text type 30) whose pop-up is
// computed by a formula. The hotspot begin record (popup type, the formula
// flag 0x10 without 0x00040000) carries the compiled formula as its data;
// the contents (text, a graphic, anything else) sit between it and the
// hotspot end record.
//
// Thread rule: a tree belongs to one thread.
#ifndef KVFRMPOP_H
#define KVFRMPOP_H

#include <cstdint>

#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"

class KVFormulaPopupBody;
class KVGraphic;

constexpr KVRTTYPE KVRTTYPE_FORMULA_POPUP = 30;
// The begin record's flags of a new formula pop-up.
constexpr uint32_t KVHOTSPOT_FLAGS_FORMULA_POPUP = 0x00010015;

class KVFormulaPopup : public KVHotspot {
public:
    KVFormulaPopup() = default;
    KVFormulaPopup(const KVFormulaPopup &other) : KVHotspot(other) {}
    // Null, or of type 30, else KVERR_INVALID_CONVERSION is thrown.
    explicit KVFormulaPopup(const KVRTObject &object);
    explicit KVFormulaPopup(KVFormulaPopupBody *body);
    // A new pop-up of the formula (a null formula throws
    // KVERR_OBJECT_NOT_INITIALIZED); with a text or graphic, holding a run
    // of the text or a copy of the graphic. Before the library is started
    // those two throw KVERR_SESSION_NOT_INITIALIZED.
    explicit KVFormulaPopup(const KVFormula &formula);
    KVFormulaPopup(const KVFormula &formula, const KVString &text);
    KVFormulaPopup(const KVFormula &formula, const KVGraphic &graphic);
    KVFormulaPopup &operator=(const KVFormulaPopup &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVFormulaPopup &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVFormulaPopup &operator=(KVFormulaPopupBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_FormulaPopup; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVFormulaPopupBody *GetFormulaPopupBody() const;
    // Without a body KVERR_OBJECT_NOT_INITIALIZED; a pop-up of an older
    // begin record KVERR_INVALID_CONVERSION.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);
};

// ==== Library internal (not for programs) ====

class KVFormulaPopupBody : public KVHotspotBody {
public:
    // Over a stored hotspot begin record met by the reader.
    KVFormulaPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new pop-up of the begin signature, without a formula yet.
    explicit KVFormulaPopupBody(uint16_t signature);
    // A new pop-up (signature 0xFFAD) of the formula; failures are thrown.
    explicit KVFormulaPopupBody(const KVFormula &formula);
    ~KVFormulaPopupBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_FormulaPopupBody; }
    KVRTObjectBody *Clone() const override;
    // Another formula pop-up only: KVERR_ILLEGAL_OPERATION.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

    // KVERR_INVALID_CONVERSION for a begin record other than 0xFFAD; a
    // record without code answers KVERR_INVALID_PARAMETER.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);

private:
    explicit KVFormulaPopupBody(Empty e) : KVHotspotBody(e) {}
};

// For the reader: a formula pop-up for a stored popup-type begin record
// that carries the formula flag, else null.
KVRTObjectBody *KVNewFormulaPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline KVFormulaPopupBody *KVFormulaPopup::GetFormulaPopupBody() const {
    return static_cast<KVFormulaPopupBody *>(GetRTObjectBody());
}

#endif
