// Container handle: building through a free-standing body, stream
// operators and object search.
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvrtbcnt.h"

namespace {
// A null handle gets a new free-standing container body first.
KVRTContainerBody *BodyFor(KVRTContainer *handle) {
    // Assigning to the caller's handle makes the new body stay with it, so a chain of Append calls
    // on a null handle fills one container. A handle that already has a body keeps it, whatever
    // its kind.
    if (handle->GetRTObjectBody() == nullptr)
        *handle = KVRTContainer(new KVRTContainerBody(0));
    return handle->GetRTContainerBody();
}
} // namespace

KVRTContainerBody *KVRTContainer::GetRTContainerBody() const {
    // The cast gives null both for a null handle and for a body that is no KVRTContainerBody. The
    // Append methods have already filled a null handle through BodyFor, so for them null means the
    // wrong kind of body.
    return dynamic_cast<KVRTContainerBody *>(GetRTObjectBody());
}

KVSTATUS KVRTContainer::Append(const KVString &text, int paragraphs) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(text, paragraphs);
}

KVSTATUS KVRTContainer::Append(const KVRichText &richText) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(richText);
}

KVSTATUS KVRTContainer::Append(const KVRTObject &object, KVRTObject *inserted) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(object, inserted);
}

KVSTATUS KVRTContainer::SetValue(const KVString &text, int paragraphs) {
    KVRTContainerBody *body = GetRTContainerBody();
    if (body == nullptr)
        return Append(text, paragraphs);
    // Checked before anything is removed, so a refused call leaves the old contents in place.
    if (!body->IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The contents go, the highest PAB ID stays: IDs are never reused.
    body->RemoveAllChildren();
    // Set before the new text goes in: the container counts as changed even when the Append below
    // fails and leaves it empty.
    body->SetDirty(1);
    return body->Append(text, paragraphs);
}

// The operator returns the handle for chaining and has no status to give back, so a failure goes
// to KVRTThrowIfFailed.
KVRTContainer &KVRTContainer::operator<<(const KVString &text) {
    KVRTThrowIfFailed(Append(text, 0));
    return *this;
}

KVRTContainer &KVRTContainer::operator<<(const KVRichText &richText) {
    KVRTThrowIfFailed(Append(richText));
    return *this;
}

KVRTContainer &KVRTContainer::operator<<(const KVRTObject &object) {
    KVRTThrowIfFailed(Append(object, nullptr));
    return *this;
}

KVSTATUS KVRTContainer::FindFirst(KVRTTYPE type, KVRTObject *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Unlike Append, a search creates no body: a null handle is an error here.
    // GetRTBaseContainerBody throws when the body cannot hold children.
    KVRTBaseContainerBody *body = GetRTBaseContainerBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->FindFirst(type, *result);
}

KVSTATUS KVRTContainer::FindLast(KVRTTYPE type, KVRTObject *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTBaseContainerBody *body = GetRTBaseContainerBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->FindLast(type, *result);
}
