// URL links: a stretch of rich text (its children: text runs, graphics)
// whose click opens a URL, given as text or as a formula that computes it. A
// KVHotspot over a KVResourceLinkBody of rich-text type 27.
//
// Thread rule: a tree belongs to one thread.
#ifndef KVURLLNK_H
#define KVURLLNK_H

#include "kvapi/richtext/hotspots/kvrsclnk.h"

class KVGraphic;

class KVURLLink : public KVHotspot {
public:
    KVURLLink() = default;
    KVURLLink(const KVURLLink &other) : KVHotspot(other) {}
    // Shares the body of an object of the handle's kind, else throws
    // KVERR_INVALID_CONVERSION.
    explicit KVURLLink(const KVRTObject &object) : KVHotspot(object) { ValidateRTType(object); }
    explicit KVURLLink(KVResourceLinkBody *body);
    // A new URL link of the URL or formula; failures are thrown.
    explicit KVURLLink(const KVString &url);
    explicit KVURLLink(KVFormula &formula);
    // The same showing a bold underlined run of the text, or a copy of the
    // graphic. Before the library is started: KVERR_SESSION_NOT_INITIALIZED.
    KVURLLink(const KVString &url, const KVString &text);
    KVURLLink(const KVString &url, const KVGraphic &graphic);
    KVURLLink &operator=(const KVURLLink &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null or a URL link, else KVERR_INVALID_CONVERSION.
    KVURLLink &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Null or a URL link, else KVERR_INVALID_CONVERSION.
    KVURLLink &operator=(KVResourceLinkBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_URLLink; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVResourceLinkBody *GetResourceLinkBody() const {
        return static_cast<KVResourceLinkBody *>(GetRTObjectBody());
    }

    // A null handle: GetURL and IsURLFormula throw
    // KVERR_OBJECT_NOT_INITIALIZED, the others answer it.
    KVString GetURL() const;
    KVSTATUS GetURLFormula(KVFormula *formula) const;
    int IsURLFormula() const;
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetURLFormula(const KVFormula &formula);
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetTargetFrame(KVString *frame) const;
    KVSTATUS SetTargetFrame(const KVString &frame);
};

#endif
