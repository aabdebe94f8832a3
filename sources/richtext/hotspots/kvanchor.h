// Anchors: an anchor location marks a named position in a document's rich
// text (an element, type 43, over the anchor record 0xFFCB: text length,
// a DWORD, the text without NUL, and any further data kept behind it); an
// anchor link (type 42) is a document link that names such a position by
// its text.
//
// Handles over counted bodies: the anchor location's body is a plain
// element body, the anchor link's a link body (kvrtlink.h). Thread rule: a
// tree belongs to one thread.
#ifndef KVANCHOR_H
#define KVANCHOR_H

#include "kvapi/richtext/hotspots/kvrtlink.h"

constexpr uint16_t KVSIG_CD_ANCHOR = 0xFFCB;

// The fixed part of an anchor record, host form.
struct CDANCHOR {
    WSIG Header;
    WORD TextLength; // bytes of the anchor text
    DWORD Reserved;  // 0 in records the library makes; kept as read
};

class KVAnchorLocation : public KVRTElement {
public:
    KVAnchorLocation() = default;
    KVAnchorLocation(const KVAnchorLocation &other) : KVRTElement(other) {}
    // Shares the body of an object of the handle's kind, else throws
    // KVERR_INVALID_CONVERSION.
    explicit KVAnchorLocation(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    // A new free anchor location (a null text is the empty text). Before
    // the library is started: KVERR_SESSION_NOT_INITIALIZED; a text too
    // long for the record's 16-bit length: KVERR_STRING_TOO_LONG (thrown).
    explicit KVAnchorLocation(const KVString &anchorText);
    KVAnchorLocation &operator=(const KVAnchorLocation &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null, or of type 43, else KVERR_INVALID_CONVERSION.
    KVAnchorLocation &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_AnchorLocation; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // The text; a NUL inside it reads as a line feed. Failures thrown (a
    // null handle: KVERR_OBJECT_NOT_INITIALIZED; a record shorter than its
    // lengths say: KVERR_INVALID_RICHTEXT).
    KVString GetAnchorText() const;
    // Replaces the text, keeping further data behind it.
    KVSTATUS SetAnchorText(const KVString &text);
    KVSTATUS GetCDAnchor(CDANCHOR *record) const;
};

class KVAnchorLink : public KVDocumentLink {
public:
    KVAnchorLink() = default;
    KVAnchorLink(const KVAnchorLink &other) : KVDocumentLink(other) {}
    explicit KVAnchorLink(const KVRTObject &object) : KVDocumentLink(object) { ValidateRTType(object); }
    // A link to the anchor location where it lies (the note of its rich
    // text), shown in the view. A null location: KVERR_INVALID_PARAMETER;
    // one in no note's rich text: KVERR_ANCHOR_LOCATION_NOT_IN_RICH_TEXT.
    KVAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location);
    KVAnchorLink(const KVViewFolder &view, const KVDocument &document, const KVString &anchorText);
    KVAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const UNIVERSALNOTEID *noteID,
                 const KVString &description, const KVString &anchorText, const KVFolioSession *session);
    KVAnchorLink &operator=(const KVAnchorLink &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVAnchorLink &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_AnchorLink; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVSTATUS GetAnchorLocation(KVAnchorLocation *location) const;
    KVString GetAnchorText() const;
    KVSTATUS SetAnchorText(const KVString &text);
};

#endif
