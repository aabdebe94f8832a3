// The link hotspot handle.
#include "kvapi/richtext/hotspots/kvhotlnk.h"

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvnamed.h"

namespace {

// Builds link hotspots from a database link or a named element and passes reads and changes on to
// the resource link body. The constructors with a text or graphic first delegate to the one that
// takes the target alone, then append what is shown; failures are thrown. Calls on a handle
// without a body answer a status through OnBody, while the two target setters build a new hotspot
// through NewShowing instead. URL links share the body class, so the type tests have to tell them
// apart.
template <class Source> KVResourceLinkBody *NewBody(const Source &source) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    return new KVResourceLinkBody(source);
}

// The object appended to the body as what the hotspot shows.
void Show(KVResourceLinkBody *body, const KVRTObject &shown) {
    // Callers pass temporary handles here, so the tree must hold the body by itself once it is
    // appended.
    KVThrowOnError(body->AppendChild(shown.GetRTObjectBody()));
}

// An object stands in one tree, so the hotspot gets a copy and the caller's graphic stays where it
// is.
KVRTObject CopyOf(const KVGraphic &graphic) {
    KVGraphic copy;
    KVThrowOnError(copy.Copy(graphic));
    return copy;
}

// A null handle's body: KVERR_OBJECT_NOT_INITIALIZED.
template <class Fn> KVSTATUS OnBody(const KVLinkHotspot &handle, Fn fn) {
    KVResourceLinkBody *body = handle.GetResourceLinkBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : fn(body);
}

} // namespace

// A URL link is not refused here: while the base is being constructed, virtual calls cannot reach
// this class's own type tests.
KVLinkHotspot::KVLinkHotspot(KVResourceLinkBody *body) : KVHotspot(KVRTObject(body)) {}

KVLinkHotspot &KVLinkHotspot::operator=(KVResourceLinkBody *body) {
    // The test of an object: a URL link is refused here too.
    if (body != nullptr && body->IsType(KVRTTYPE_URL_LINK))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    // The explicit test above is needed because the pointer form of ValidateRTType lets URL links
    // through.
    KVRTObject::operator=(body);
    return *this;
}

KVLinkHotspot::KVLinkHotspot(const KVDatabaseLink &link) : KVHotspot(KVRTObject(NewBody(link))) {}

KVLinkHotspot::KVLinkHotspot(const KVNamedElement &element) : KVHotspot(KVRTObject(NewBody(element))) {}

// The delegated constructor has completed the object by the time the text is appended, so a
// failure there still runs the destructor.
KVLinkHotspot::KVLinkHotspot(const KVDatabaseLink &link, const KVString &text) : KVLinkHotspot(link) {
    Show(GetResourceLinkBody(), KVStylizedText(text));
}

KVLinkHotspot::KVLinkHotspot(const KVNamedElement &element, const KVString &text) : KVLinkHotspot(element) {
    Show(GetResourceLinkBody(), KVStylizedText(text));
}

KVLinkHotspot::KVLinkHotspot(const KVDatabaseLink &link, const KVGraphic &graphic) : KVLinkHotspot(link) {
    Show(GetResourceLinkBody(), CopyOf(graphic));
}

KVLinkHotspot::KVLinkHotspot(const KVNamedElement &element, const KVGraphic &graphic)
    : KVLinkHotspot(element) {
    Show(GetResourceLinkBody(), CopyOf(graphic));
}

void KVLinkHotspot::ValidateRTType(const KVRTObject &object) const {
    const KVRTObjectBody *body = object.GetRTObjectBody();
    // A URL link also counts as a link hotspot and must be excluded by its own type. The cast
    // proves the class, which the type number alone does not, and GetResourceLinkBody relies on
    // it.
    if (body != nullptr && (body->IsType(KVRTTYPE_URL_LINK) || !body->IsType(KVRTTYPE_LINK_HOTSPOT) ||
                            dynamic_cast<const KVResourceLinkBody *>(body) == nullptr))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

void KVLinkHotspot::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr &&
        (!body->IsType(KVRTTYPE_LINK_HOTSPOT) || dynamic_cast<const KVResourceLinkBody *>(body) == nullptr))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVSTATUS KVLinkHotspot::GetLink(KVDatabaseLink *link) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetLink(link); });
}

namespace {
// A null handle gets a new hotspot of the target showing "link hotspot".
template <class Target> KVSTATUS NewShowing(KVLinkHotspot *handle, const Target &target) {
    // The constructors throw, but the setters that call this answer a status, so a thrown one is
    // caught and returned.
    try {
        KVRTObject body(new KVResourceLinkBody(target));
        KVStylizedText run(KVString("link hotspot"));
        KVSTATUS status = body.GetRTBaseContainerBody()->AppendChild(run.GetRTObjectBody());
        *handle = KVLinkHotspot(static_cast<KVResourceLinkBody *>(body.GetRTObjectBody()));
        return status;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}
} // namespace

KVSTATUS KVLinkHotspot::SetLink(const KVDatabaseLink &link) {
    if (GetRTObjectBody() == nullptr)
        return NewShowing(this, link);
    return GetResourceLinkBody()->SetLink(link);
}

KVSTATUS KVLinkHotspot::GetNamedElement(KVNamedElement *element) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetNamedElement(element); });
}

KVSTATUS KVLinkHotspot::SetNamedElement(const KVNamedElement &element) {
    if (GetRTObjectBody() == nullptr)
        return NewShowing(this, element);
    return GetResourceLinkBody()->SetNamedElement(element);
}

int KVLinkHotspot::IsNamedElement() const {
    // The answer is a plain int with no room for a status, so a missing body has to be thrown.
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetResourceLinkBody()->IsNamedElement();
}

KVSTATUS KVLinkHotspot::GetHTMLTags(KVHTMLTags *tags) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetHTMLTags(tags); });
}

KVSTATUS KVLinkHotspot::SetHTMLTags(const KVHTMLTags &tags) {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetHTMLTags(tags, 0xFF7A); });
}

KVSTATUS KVLinkHotspot::GetTargetFrame(KVString *frame) const {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->GetTargetFrame(frame); });
}

KVSTATUS KVLinkHotspot::SetTargetFrame(const KVString &frame) {
    return OnBody(*this, [&](KVResourceLinkBody *b) { return b->SetTargetFrame(frame); });
}
