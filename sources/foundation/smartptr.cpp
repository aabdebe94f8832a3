// The handle base: one counted pointer to a shared body.
#include "kvapi/foundation/kvcommon.h"

KVSmartPtr::KVSmartPtr(KVBody *body) : body_(body) {
    if (body_ != nullptr)
        body_->IncRef();
}

KVSmartPtr::KVSmartPtr(const KVSmartPtr &other) : body_(other.body_) {
    if (body_ != nullptr)
        body_->IncRef();
}

KVSmartPtr &KVSmartPtr::operator=(const KVSmartPtr &other) {
    if (this != &other)
        *this = other.body_;
    return *this;
}

KVSmartPtr &KVSmartPtr::operator=(KVBody *body) {
    // Count the new body before the old one is released, so that assigning
    // a handle its own body keeps the body alive.
    KVBody *old = body_;
    body_ = body;
    if (body_ != nullptr)
        body_->IncRef();
    if (old != nullptr && old->DecRef() == 0)
        delete old;
    return *this;
}

void KVSmartPtr::DeleteBody() {
    KVBody *body = body_;
    if (body == nullptr)
        return;
    body_ = nullptr;
    if (body->DecRef() == 0)
        delete body;
}

void KVSmartPtr::CheckBody() const {
    if (body_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

KVSTATUS KVSmartPtr::CheckBodyStatus() const {
    if (body_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // A body made under a session may outlive its Term; it then answers the
    // status instead of reaching a session and platform that have stopped.
    if (body_->GetSession() != nullptr && !KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    return KVNOERROR;
}
