// The root class of library objects and the reference-counted body.
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/objlist.h"

// Governs how library objects end: a destroyed object leaves its element's list, and the two
// deletion functions free a counted body only once its count is zero.
KVFolioClass::~KVFolioClass() {
    KVElement *element = element_;
    if (element == nullptr || element->ObjectList == nullptr)
        return;
    try {
        element->ObjectList->RemoveObject(this);
    } catch (...) {
        // The list keeps an element that no longer names an object.
        element->object = nullptr;
        element_ = nullptr;
    }
}

uint32_t KVBody::DecRef() {
    KVAssert(refCount_ > 0, "RefCount > 0", "sources/kvcommon", 509);
    return --refCount_;
}

void DelObj(KVFolioClass *object) {
    if (object == nullptr)
        return;
    if (object->IsBody() && static_cast<KVBody *>(object)->GetRefCount() != 0)
        return;
    delete object;
}

int KVCloseOrDeleteObject(KVFolioClass *object) {
    if (!object->IsBody() || static_cast<KVBody *>(object)->GetRefCount() == 0) {
        delete object;
        return 0;
    }
    auto *body = static_cast<KVBody *>(object);
    // This extra reference keeps the body alive while Close runs. With a count of 2 it becomes 3;
    // if Close lets both holders go, DecRef reaches 0 and the body is deleted here.
    body->IncRef();
    try {
        body->Close();
    } catch (...) {
        if (body->DecRef() == 0)
            delete body;
        throw;
    }
    if (body->DecRef() == 0) {
        delete body;
        return 0;
    }
    return 1;
}
