// Hotspots: a stretch of rich text marked as one region with a behaviour (a
// pop-up, an action, a link). Stored as a hotspot begin record (0xFFAD,
// 0xFFA9 or 0xFF7E: hotspot type, flags and data), the records it holds and
// a hotspot end record (174, 170 or 127); the library brackets the pair with
// begin and end records of its own.
//
// KVHotspotBody (rich-text type 24) is the body of hotspots, KVTextPopupBody
// (type 28) that of text pop-ups, whose pop-up text is the begin record's
// data; KVHotspot and KVTextPopup are their handles. The hotspot end record
// object (type 68) is a plain record body; KVHotspotEnd is its handle, and
// embedded objects keep it as their last child.
//
// Ownership: a hotspot body holds its hotspot end record (counted) as a
// container holds its children. Thread rule: a tree belongs to one thread.
#ifndef KVHOTSPT_H
#define KVHOTSPT_H

#include <cstdint>
#include <functional>
#include <string>

#include "folio/cdrec.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVHotspotBody;
class KVTextPopupBody;
class KVGraphic;

// Rich-text type of a hotspot end record, and of a hotspot.
constexpr KVRTTYPE KVRTTYPE_HOTSPOT_END = 68;
constexpr KVRTTYPE KVRTTYPE_HOTSPOT = 24;
constexpr KVRTTYPE KVRTTYPE_TEXT_POPUP = 28;
// Hotspot type and flags of a text pop-up the library makes; the flag bits
// of the border (0x4 shown, 0x8 hidden).
constexpr uint16_t KVHOTSPOT_TYPE_TEXT_POPUP = 1;
constexpr uint32_t KVHOTSPOT_FLAGS_TEXT_POPUP = 0x00010005;
constexpr uint32_t KVHOTSPOT_FLAG_BORDER = 0x00000004;
constexpr uint32_t KVHOTSPOT_FLAG_NO_BORDER = 0x00000008;

class KVHotspotEnd : public KVRTObject {
public:
    KVHotspotEnd() = default;
    // A new end record of the signature: 127, 170 or 174, else
    // KVERR_INVALID_PARAMETER is thrown; a failure to write it is thrown.
    explicit KVHotspotEnd(uint16_t endSignature);
    KVHotspotEnd(const KVHotspotEnd &other) : KVRTObject(other) {}
    // Shares the object's body; no type test.
    explicit KVHotspotEnd(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVHotspotEnd &operator=(const KVHotspotEnd &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Validated: null, or of type 24 or 68 (or below them), else
    // KVERR_INVALID_CONVERSION is thrown.
    KVHotspotEnd &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_HotspotEnd; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
};

class KVHotspot : public KVRTContainer {
public:
    KVHotspot() = default;
    KVHotspot(const KVHotspot &other) : KVRTContainer(other) {}
    explicit KVHotspot(const KVRTObject &object) : KVRTContainer(object) { ValidateRTType(object); }
    explicit KVHotspot(KVHotspotBody *body);
    KVHotspot &operator=(const KVHotspot &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Validated as the assignment of an object.
    KVHotspot &operator=(KVHotspotBody *body);
    // Null, or of type 24 (or below) with a hotspot body, else
    // KVERR_INVALID_CONVERSION.
    KVHotspot &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Hotspot; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVHotspotBody *GetHotspotBody() const;
    // A null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    int GetShowBorder() const;
    KVSTATUS SetShowBorder(int show);
    // Unlike a plain container handle, a null hotspot gets no free-standing
    // body: these answer KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Append(const KVString &text, int paragraphs) override;
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted) override;
    using KVRTContainer::Append;
    KVSTATUS SetValue(const KVString &text, int flag);
    // The contents replaced by a copy of the graphic (the caller's stays).
    KVSTATUS SetValue(const KVGraphic &graphic);
    // The contents as rich text, without the hotspot.
    KVSTATUS GetRichText(KVRichText *result) const;
    using KVRTContainer::GetRichText;
};

class KVTextPopup : public KVHotspot {
public:
    KVTextPopup() = default;
    KVTextPopup(const KVTextPopup &other) : KVHotspot(other) {}
    explicit KVTextPopup(const KVRTObject &object) : KVHotspot(object) { ValidateRTType(object); }
    explicit KVTextPopup(KVTextPopupBody *body);
    // A new pop-up of the text without contents, or holding a run of the
    // hotspot text. Before the library is started (second form):
    // KVERR_SESSION_NOT_INITIALIZED; failures are thrown.
    explicit KVTextPopup(const KVString &text);
    KVTextPopup(const KVString &text, const KVString &hotspotText);
    // A new pop-up whose contents are a copy of the graphic.
    KVTextPopup(const KVString &text, const KVGraphic &graphic);
    KVTextPopup &operator=(const KVTextPopup &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVTextPopup &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null, or of type 28, else KVERR_INVALID_CONVERSION.
    KVTextPopup &operator=(KVTextPopupBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_TextPopup; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVTextPopupBody *GetTextPopupBody() const;
    // A null handle: the getter throws, the setter answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVString GetPopupText() const;
    KVSTATUS SetPopupText(const KVString &text);
};

// ==== Library internal (not for programs) ====
// The hotspot bodies and the reader's factory. They stay in this header
// because the handles' inline members and the library's own sources need
// them; programs never name them.

// Library internal: the body of a hotspot (this header's, computed text,
// links, pop-ups and the other hotspot kinds), which holds its hotspot end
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
    // The same, sharing the handle's body; a null pointer:
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS SetHotspotEnd(KVHotspotEnd *end);
    // The same for the reader: the record is written after the children
    // held now, before any appended later (the records a group keeps between
    // the hotspot end record and its own end record keep their place).
    void SetHotspotEndAfterChildren(KVRTObjectBody *record);
    // Children written before the hotspot end record (UINT32_MAX or the
    // child count or more: after every child).
    uint32_t GetHotspotEndPlace() const { return endAfter_; }

    // Begin and target-frame records, the hotspot begin record, the
    // children with the ID-name and hotspot end records among them, the end
    // record.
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

// The last records of a hotspot that keeps its hotspot end record apart:
// the children with the hotspot end record after endPlace of them (past the
// count: after every child), the record given as beforeEnd (the ID-name
// record) right before the hotspot end record, then the bracketing end
// record. The first failure is returned.
KVSTATUS KVRTWriteHotspotTail(const KVRTBaseContainerBody &body, KVRTObjectBody *hotspotEnd,
                              uint32_t endPlace, KVRTObjectBody *beforeEnd, KVRTOutputStream &out);

// Library internal.
class KVHotspotBody : public KVRTHotspotContainerBody {
public:
    // A new hotspot: begin and end records, the hotspot begin record of the
    // signature (0xFFAD, 0xFFA9 or 0xFF7E, else KVERR_INVALID_PARAMETER),
    // type and flags without data, and its hotspot end record. Thrown.
    KVHotspotBody(uint16_t signature, uint16_t type, uint32_t flags);
    // Over a stored hotspot begin record (the reader's form): no records of
    // its own are made; the reader gives it those it meets.
    KVHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);

    KVCLASSID GetClassID() const override { return KVCLASSID_HotspotBody; }

    // The fixed part of the begin record; KVERR_INVALID_RICHTEXT when the
    // record is too short for it or its lengths run past it.
    KVSTATUS ReadBegin(CDHOTSPOTBEGIN *begin) const;
    // Failures are thrown (a closed body: KVERR_OBJECT_CLOSED).
    uint16_t GetHotspotType() const;
    uint32_t GetHotspotFlags() const;
    int GetShowBorder() const;
    KVSTATUS SetShowBorder(int show);
    // The contents replaced by the text (flag: line feeds make paragraphs);
    // the null (empty) string: KVERR_NULL_POINTER_PARAMETER, nothing changes.
    KVSTATUS SetValue(const KVString &text, int flag) override;
    // The contents replaced by a free-standing copy of the graphic.
    KVSTATUS SetValue(const KVGraphic &graphic);
    // The contents as rich text with the hotspot itself unwrapped: a null
    // result gives KVERR_NULL_POINTER_PARAMETER, a hotspot without contents
    // KVERR_OBJECT_CORRUPTED.
    KVSTATUS GetRichText(KVRichText *result) const;
    using KVRTHotspotContainerBody::GetRichText;

    KVRTObjectBody *Clone() const override;
    // Another hotspot (type 24 or below) only: KVERR_ILLEGAL_OPERATION.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

protected:
    struct Empty {};
    explicit KVHotspotBody(Empty);
    // A body of the begin signature with no records yet, for the kinds
    // that write their own.
    KVHotspotBody(Empty, uint16_t signature);
    // Copies what this class holds beyond the container into a clone.
    void CopyHotspotInto(KVHotspotBody *other) const;
    // Rewrites the begin record with the data (type and flags kept).
    KVSTATUS SetBeginData(const std::string &data);
};

// Library internal.
class KVTextPopupBody : public KVHotspotBody {
public:
    // A new pop-up of the text, in the 0xFFAD form.
    explicit KVTextPopupBody(const KVString &text);
    // A new pop-up of the begin record's signature (0xFFAD, 0xFFA9 or
    // 0xFF7E, else KVERR_INVALID_PARAMETER) with no pop-up text: the data
    // is empty. A copy fills it from another pop-up. Failures are thrown.
    explicit KVTextPopupBody(uint16_t signature);
    KVTextPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_TextPopupBody; }
    KVRTObjectBody *Clone() const override;
    // Another text pop-up (type 28) only: KVERR_ILLEGAL_OPERATION.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // A record of another signature than 0xFFAD: KVERR_INVALID_CONVERSION
    // (thrown by the getter); a text too long for the record's 16-bit
    // lengths: KVERR_STRING_TOO_LONG.
    KVString GetPopupText() const;
    KVSTATUS SetPopupText(const KVString &text);

private:
    explicit KVTextPopupBody(Empty e) : KVHotspotBody(e) {}
};

// For the reader: the hotspot of a stored hotspot begin record (a text
// pop-up for type 1 or 22 without the formula flag, else a plain hotspot),
// or null for a record too short for its fixed part.
KVRTObjectBody *KVNewHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length);

// Moves the hotspot's contents out in front of it and takes the hotspot
// out of its container; its link, when it has one, goes with it and the
// links table is left to the caller.
KVSTATUS KVRTUnwrapHotspot(KVRTBaseContainerBody *hotspot);

// The code that hotspots running an action (action hotspots, buttons) write
// to their records; failures are thrown.
class KVSimpleActions;
class KVJavaScript;
// A begin record's data for simple actions: the word 16, then the actions'
// records.
std::string KVHotspotSimpleActionsData(const KVSimpleActions &actions);
// The script's events that such a hotspot runs (0 to 11 and 19) into *kept;
// KVWARN_UNSUPPORTED_EVENT when another event holds a script (left out).
KVSTATUS KVHotspotJavaScriptEvents(const KVJavaScript &script, KVJavaScript *kept);
// The same for an element that runs events 0 to lastEvent and 19.
KVSTATUS KVKeepJavaScriptEvents(const KVJavaScript &script, uint32_t lastEvent, KVJavaScript *kept);
// Each record the script is stored as, in order: its signature and its
// bytes.
void KVForEachJavaScriptRecord(const KVJavaScript &script,
                               const std::function<void(uint16_t, const std::string &)> &take);

// ---- Inline members of the handles above that need the bodies ----

inline KVHotspotBody *KVHotspot::GetHotspotBody() const {
    return static_cast<KVHotspotBody *>(GetRTObjectBody());
}

inline KVHotspot::KVHotspot(KVHotspotBody *body) : KVRTContainer(body) {}

inline KVHotspot &KVHotspot::operator=(KVHotspotBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

inline KVTextPopup::KVTextPopup(KVTextPopupBody *body) : KVHotspot(body) {}

inline KVTextPopup &KVTextPopup::operator=(KVTextPopupBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

inline KVTextPopupBody *KVTextPopup::GetTextPopupBody() const {
    return static_cast<KVTextPopupBody *>(GetRTObjectBody());
}

// Computed text is a hotspot too: programs that name hotspots see it.
#include "kvapi/richtext/model/kvcmptxt.h"

#endif
