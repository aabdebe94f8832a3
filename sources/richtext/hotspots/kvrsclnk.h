// The body of the hotspots whose click follows a link: link hotspots (a link
// to a database, view, document or anchor, or a named design element) and
// URL links (a URL as text or computed by a formula). A hotspot body with up
// to four companion records that say where the link goes:
//  - a text run kept apart from the children (the text record);
//  - the link record (0xFF91 or 0xFF92) of a link hotspot;
//  - the resource record (0xFFF6): URL, note link or named element;
//  - a secondary hotspot begin record (0xFFAD, hotspot type 11) holding a
//    URL given as text, or the description of a note link.
// Two stored forms: the older one carries a URL as the data of its own
// hotspot begin record (0xFFAD, type 11, hotspot end 174); the resource form
// (0xFF7E, type 32, hotspot end 127, or 174 with a secondary record) names
// the target in the resource record. New bodies are made in the resource
// form, and a change of URL always leaves a body in it.
//
// Rich-text types: 25 link hotspot, 26 document-link hotspot, 27 URL link
// (26 and 27 descend from 25).
//
// Ownership: the body holds its companions (counted) apart from its
// children; none of them has a parent. Thread rule: a tree belongs to one
// thread.
#ifndef KVRSCLNK_H
#define KVRSCLNK_H

#include <cstdint>
#include <new>
#include <vector>

#include "kvapi/richtext/hotspots/kvhotspt.h"

class KVDatabaseLink;
class KVNamedElement;
class KVResource;
class KVStylizedText;
class KVFormula;

constexpr KVRTTYPE KVRTTYPE_LINK_HOTSPOT = 25;
constexpr KVRTTYPE KVRTTYPE_DOCUMENT_LINK_HOTSPOT = 26;
constexpr KVRTTYPE KVRTTYPE_URL_LINK = 27;

// ==== Library internal (not for programs) ====

// Signature of a link hotspot's begin record in the resource form, and the
// record types of its companions.
constexpr uint16_t KVSIG_CD_RESOURCE_HOTSPOTBEGIN = 0xFF7E;
// Its hotspot end record (without a secondary begin record).
constexpr uint16_t KVSIG_CD_RESOURCE_HOTSPOTEND = 0x7F;
constexpr uint16_t KVHOTSPOT_TYPE_LINK = 11;
constexpr uint16_t KVHOTSPOT_TYPE_RESOURCE_LINK = 32;
constexpr uint32_t KVHOTSPOT_FLAGS_LINK = 0x5;
constexpr uint32_t KVHOTSPOT_FLAGS_URL = 0x10011009;
constexpr uint32_t KVHOTSPOT_FLAG_URL = 0x1000;
constexpr KVRTTYPE KVRTTYPE_RESOURCE_RECORD = 83;
constexpr KVRTTYPE KVRTTYPE_SECONDARY_HOTSPOT = 88;

class KVResourceLinkBody : public KVHotspotBody {
public:
    // Over a stored hotspot begin record (the reader's form): type 25, no
    // companions; the reader hands them over (TakeAsRead).
    KVResourceLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new link hotspot in the resource form, an empty text run as its
    // text record, naming the link (a deep copy) or the element. Thrown.
    explicit KVResourceLinkBody(const KVDatabaseLink &link);
    explicit KVResourceLinkBody(const KVNamedElement &element);
    // A new URL link (type 27) in the resource form. Thrown.
    explicit KVResourceLinkBody(const KVString &url);
    explicit KVResourceLinkBody(const KVFormula &formula);
    ~KVResourceLinkBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ResourceLinkBody; }
    KVSTATUS Close() override;
    KVRTObjectBody *Clone() const override;
    // Another link hotspot (type 25 or below) only: KVERR_ILLEGAL_OPERATION.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // No handle outside the object's own structure holds it.
    int IsIsland() const override;
    // The companions' records as well; the link record and resource record
    // first, then the children.
    KVSTATUS ConvertLinks(const KVRichText &from, const KVRichText &to) override;
    // The link record's in-item ID moves (the resource record's index kept
    // in step with it).
    KVSTATUS ResetLinkIDs(uint32_t first, int32_t delta);
    // Makes the bracketing records of a body that has an ID-name or
    // target-frame record but none of them.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;

    // --- Companions ---
    KVSTATUS GetResource(KVRTObject *out) const;
    KVSTATUS SetResource(const KVRTObject &record);
    KVSTATUS SetHotspotBegin(const KVRTObject *record);
    KVSTATUS SetTextRecord(const KVStylizedText *text);
    // The link record (shared); its description goes into the secondary
    // record (resource form) or the own record, and in the resource form the
    // resource record names it and its ID name moves to the hotspot.
    KVSTATUS SetLinkRecord(const KVDatabaseLink *link);
    const KVRTObject &GetTextRecord() const { return text_; }
    const KVRTObject &GetLinkRecord() const { return link_; }
    const KVRTObject &GetSecondaryRecord() const { return secondary_; }
    // The reader: takes the object as a companion when it is one (the
    // first resource record, secondary record, text run or link record in
    // their places, a target-frame or ID-name record); KVWARN_NOT_FOUND
    // when it belongs among the children.
    KVSTATUS TakeAsRead(KVRTObjectBody *object);

    // --- Resource record ---
    // Without resource record: KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetResourceData(KVResource *out) const;
    // Writes the resource over the record (made when missing).
    KVSTATUS SetResource(const KVResource &resource);
    KVSTATUS CreateResourceRecord(uint16_t resourceType);
    KVSTATUS CreateSecondaryHotspotBegin(uint16_t signature);

    // --- Links and named elements (type 25 or below, else
    // KVERR_INVALID_CONVERSION) ---
    KVSTATUS SetLink(const KVDatabaseLink &link);
    // A deep copy of the link record carrying the hotspot's ID name;
    // KVWARN_NOT_FOUND and a null link without link record.
    KVSTATUS GetLink(KVDatabaseLink *out) const;
    KVSTATUS SetLinkDescription(const KVString &text);
    KVSTATUS SetNamedElement(const KVNamedElement &element);
    KVSTATUS GetNamedElement(KVNamedElement *out) const;
    // Thrown failures (KVERR_OBJECT_NOT_INITIALIZED without resource record).
    int IsNamedElement() const;
    KVSTATUS UpdateResourceData(const KVDatabaseLink *link);

    // --- URL (type 27, else KVERR_INVALID_CONVERSION) ---
    KVString GetURL() const;
    KVSTATUS GetURLFormula(KVFormula *out) const;
    int IsURLFormula() const;
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetURLFormula(const KVFormula &formula);
    KVSTATUS UpdateResourceData(const KVString &url);
    KVSTATUS UpdateResourceFormula(const KVFormula &formula);

private:
    explicit KVResourceLinkBody(Empty e);
    // A new body: begin and end records, own record of the signature, type
    // and flags, hotspot end; rich-text type 25.
    KVResourceLinkBody(uint16_t signature, uint16_t type, uint32_t flags);
    bool IsResourceForm() const;
    // The older form's conversion: bracketing records, own record as 0xFF7E
    // type 32 without data, and a URL resource record of the flags.
    KVSTATUS ConvertToResourceForm(uint32_t resourceFlags);
    // Writes the text (and a NUL) as the data of a hotspot begin record
    // (the secondary record or this body's own); flags cleared of clear.
    KVSTATUS WriteBeginText(KVRTObjectBody *record, const KVString &text, uint32_t clear);
    void CopyLinkInto(KVResourceLinkBody *other) const;
    // A note-link resource record made to name the link record's target
    // (its entry, or its whole note link).
    KVSTATUS FollowLinkRecord();

    KVRTObject text_;
    KVRTObject link_;
    KVRTObject resource_;
    KVRTObject secondary_;
};

// Runs steps whose failures are thrown, answering their status (through
// KVReturnError).
template <class Fn> KVSTATUS KVRTGuarded(Fn fn) {
    try {
        return fn();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// For the reader: whether a hotspot begin record met in the open object top
// is one of top's own records (a link's secondary record, a button's
// fallback hotspot record) rather than a hotspot of its own.
bool KVIsCompanionBeginRecord(const KVRTObjectBody *top, const KVRTObjectBody *record);

// Library internal: the link hotspots below a container (and the container
// itself) that hold a link record.
std::vector<KVResourceLinkBody *> KVResourceLinksBelow(const KVRTBaseContainerBody *container);

#endif
