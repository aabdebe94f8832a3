// Link hotspots: a stretch of rich text (its children: text runs, graphics)
// whose click follows a link to a database, view, document or anchor, or to
// a named design element. A KVHotspot over a KVResourceLinkBody of rich-text
// type 25 or 26; URL links (type 27) are KVURLLink's.
//
// Ownership: the hotspot holds a copy of the link it is given, never the
// caller's. Thread rule: a tree belongs to one thread.
#ifndef KVHOTLNK_H
#define KVHOTLNK_H

#include "kvapi/richtext/hotspots/kvrsclnk.h"

class KVGraphic;

class KVLinkHotspot : public KVHotspot {
public:
    KVLinkHotspot() = default;
    KVLinkHotspot(const KVLinkHotspot &other) : KVHotspot(other) {}
    // Share the body; no type test.
    explicit KVLinkHotspot(const KVRTObject &object) : KVHotspot(object) {}
    explicit KVLinkHotspot(KVResourceLinkBody *body);
    // A new hotspot naming a copy of the link, or the element; with a text
    // or a copy of a graphic as what it shows. Before the library is
    // started: KVERR_SESSION_NOT_INITIALIZED; failures are thrown.
    explicit KVLinkHotspot(const KVDatabaseLink &link);
    explicit KVLinkHotspot(const KVNamedElement &element);
    KVLinkHotspot(const KVDatabaseLink &link, const KVString &text);
    KVLinkHotspot(const KVNamedElement &element, const KVString &text);
    KVLinkHotspot(const KVDatabaseLink &link, const KVGraphic &graphic);
    KVLinkHotspot(const KVNamedElement &element, const KVGraphic &graphic);
    KVLinkHotspot &operator=(const KVLinkHotspot &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null, or a link hotspot other than a URL link, else
    // KVERR_INVALID_CONVERSION.
    KVLinkHotspot &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null, or a link hotspot other than a URL link, else
    // KVERR_INVALID_CONVERSION (the handle as it was).
    KVLinkHotspot &operator=(KVResourceLinkBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_LinkHotspot; }
    void ValidateRTType(const KVRTObject &object) const override;
    // A body pointer stored in the handle: any link hotspot, URL links too.
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVResourceLinkBody *GetResourceLinkBody() const {
        return static_cast<KVResourceLinkBody *>(GetRTObjectBody());
    }

    // A null handle answers KVERR_OBJECT_NOT_INITIALIZED, except SetLink and
    // SetNamedElement, which give it a new hotspot showing "link hotspot",
    // and IsNamedElement, which throws it.
    KVSTATUS GetLink(KVDatabaseLink *link) const;
    KVSTATUS SetLink(const KVDatabaseLink &link);
    KVSTATUS GetNamedElement(KVNamedElement *element) const;
    KVSTATUS SetNamedElement(const KVNamedElement &element);
    int IsNamedElement() const;
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetTargetFrame(KVString *frame) const;
    KVSTATUS SetTargetFrame(const KVString &frame);
};

#endif
