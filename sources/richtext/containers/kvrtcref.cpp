// Container body: inserting references to design elements (a subform
// element naming a subform design note); with the forwards of the container
// handle, the rich-text item body and its handle.
#include <new>

#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace {

// The name a subform element gives the subform: its name or, for a subform
// without one, " | " and its alias, as an element built from the subform
// names it (its lookup falls back to the alias). The note is opened for the
// reading when it is closed, and closed again.
KVSTATUS SubformElementName(const KVSubform &subform, KVString *name) {
    KVSubform held(subform);
    if (held.IsNull())
        return KVERR_OBJECT_NOT_INITIALIZED;
    const bool opened = !held.IsOpen();
    if (opened) {
        KVSTATUS status = held.Open(0);
        if (status != KVNOERROR)
            return status;
    }
    KVSTATUS status = KVNOERROR;
    try {
        *name = held.GetName();
        if (name->IsNull() || name->GetByteCount() == 0) {
            *name = KVString(" | ");
            *name += held.GetAlias();
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (opened) {
        KVSTATUS closed = held.Close();
        if (status == KVNOERROR)
            status = closed;
    }
    return status;
}

} // namespace

KVSTATUS KVRTContainerBody::InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    KVRTSubform element;
    try {
        KVString name;
        KVSTATUS status = SubformElementName(subform, &name);
        if (status != KVNOERROR)
            return KVReturnError(status);
        element = KVRTSubform(name);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    // The element built here is itself linked in, in a paragraph of its own.
    KVRTObject inserted;
    KVSTATUS status = InsertObject(element, 1, 0, 1, cursor, &inserted);
    if (status == KVNOERROR && result != nullptr)
        *result = inserted;
    return status;
}

KVSTATUS KVRTContainer::InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSubform(subform, cursor, result);
}

KVSTATUS KVRichTextBody::InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->InsertSubform(subform, cursor, result); });
}

KVSTATUS KVRichText::InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertSubform(subform, cursor, result);
}
