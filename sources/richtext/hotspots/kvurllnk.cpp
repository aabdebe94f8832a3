// The URL link handle.
#include "kvapi/richtext/hotspots/kvurllnk.h"

#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"

namespace {

// Face 1 at 10 point, colour 0.
constexpr uint32_t kLinkFontID = 0x0A000001;
// Bold and underline.
constexpr uint16_t kLinkAttributes = 5;

// Calls fn at once on the handle's body and passes its status on. A null handle never reaches fn:
// KVERR_OBJECT_NOT_INITIALIZED goes back through KVReturnError instead.
template <class Fn> KVSTATUS OnBody(const KVURLLink &handle, Fn fn) {
    KVResourceLinkBody *body = handle.GetResourceLinkBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : fn(body);
}

// The throwing counterpart of OnBody, for members whose return type has no room for a status.
KVResourceLinkBody *BodyOf(const KVURLLink &handle) {
    KVResourceLinkBody *body = handle.GetResourceLinkBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}

void NeedLibrary() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

} // namespace

KVURLLink::KVURLLink(KVResourceLinkBody *body) : KVHotspot(KVRTObject(body)) {}

KVURLLink &KVURLLink::operator=(KVResourceLinkBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVURLLink::KVURLLink(const KVString &url) : KVHotspot(KVRTObject(new KVResourceLinkBody(url))) {}

KVURLLink::KVURLLink(KVFormula &formula) : KVHotspot(KVRTObject(new KVResourceLinkBody(formula))) {}

// The base starts as a null handle, so NeedLibrary can throw before any body is allocated.
KVURLLink::KVURLLink(const KVString &url, const KVString &text) {
    NeedLibrary();
    // The handle takes the body before the steps that can throw; if one does, the base's
    // destructor still runs on it.
    KVRTObject::operator=(new KVResourceLinkBody(url));
    KVStylizedText run(text);
    // The cast gives the null a type, which picks the font-table overload. The ID's low byte is
    // face 1 and its top byte 0x0A is 10 point; bold and underline (1 + 4 = 5) are added next.
    KVFontStyle style(kLinkFontID, static_cast<const KVFontTable *>(nullptr));
    KVThrowOnError(style.SetAttributes(kLinkAttributes));
    KVThrowOnError(run.SetFontStyle(style));
    KVThrowOnError(GetResourceLinkBody()->AppendChild(run.GetRTObjectBody()));
}

KVURLLink::KVURLLink(const KVString &url, const KVGraphic &graphic) {
    NeedLibrary();
    KVRTObject::operator=(new KVResourceLinkBody(url));
    // The link's child is a copy, so the caller's graphic is not itself appended.
    KVGraphic copy;
    KVThrowOnError(copy.Copy(graphic));
    KVThrowOnError(GetResourceLinkBody()->AppendChild(copy.GetRTObjectBody()));
}

void KVURLLink::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVURLLink::ValidateRTType(const KVRTObjectBody *body) const {
    // Null passes, so a handle may be empty. Otherwise both the type code and the C++ class must
    // match, because GetResourceLinkBody casts statically, with no check of its own.
    if (body != nullptr &&
        (!body->IsType(KVRTTYPE_URL_LINK) || dynamic_cast<const KVResourceLinkBody *>(body) == nullptr))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVString KVURLLink::GetURL() const {
    return BodyOf(*this)->GetURL();
}

KVSTATUS KVURLLink::GetURLFormula(KVFormula *formula) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetURLFormula(formula); });
}

// Throws on a null handle, since a 0 would read as "the URL is plain text".
int KVURLLink::IsURLFormula() const {
    return BodyOf(*this)->IsURLFormula();
}

KVSTATUS KVURLLink::SetURL(const KVString &url) {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetURL(url); });
}

KVSTATUS KVURLLink::SetURLFormula(const KVFormula &formula) {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetURLFormula(formula); });
}

KVSTATUS KVURLLink::GetHTMLTags(KVHTMLTags *tags) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetHTMLTags(tags); });
}

KVSTATUS KVURLLink::SetHTMLTags(const KVHTMLTags &tags) {
    // The mask 0xFF7A is 0xFFFF without bits 0, 2 and 7 (0x85).
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetHTMLTags(tags, 0xFF7A); });
}

KVSTATUS KVURLLink::GetTargetFrame(KVString *frame) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetTargetFrame(frame); });
}

KVSTATUS KVURLLink::SetTargetFrame(const KVString &frame) {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetTargetFrame(frame); });
}
