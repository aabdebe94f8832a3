// The hotspot and button forms of the container handle and of the rich-text
// item: each passes its call to the container it stands for.
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

// Passes calls that create or clear hotspots, links and buttons down to the container body that
// does the work. An item handle goes to its item body, the item body to its top container through
// OnTop, and a container handle straight to its own body. A handle without a body answers
// KVERR_OBJECT_NOT_INITIALIZED at once. The creating calls hand on their arguments as they came,
// so bad cursors and ranges are judged by the container body, and a null result pointer just means
// that the caller wants no handle back.
template <class Call> KVSTATUS OnContainer(const KVRTContainer &handle, Call call) {
    KVRTContainerBody *body = KVRTHandleBody(handle);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}

// Takes the body pointer and not the handle, since the item handle's getter already gives the type
// the callbacks need.
template <class Call> KVSTATUS OnItemBody(KVRichTextBody *body, Call call) {
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}

// The hotspot's body as the container to unwrap (null for a handle without
// one, which the container refuses).
KVRTBaseContainerBody *Unwrapped(const KVHotspot &hotspot) {
    // The handle is tested before it is asked for its container form. The null passed on in its
    // place comes back from ClearHotspotContainer as KVERR_NULL_POINTER_PARAMETER.
    return hotspot.GetRTObjectBody() == nullptr ? nullptr : hotspot.GetRTBaseContainerBody();
}

} // namespace

// --- Container handle --------------------------------------------------------------------------

KVSTATUS KVRTContainer::ClearHotspot(KVHotspot *hotspot) {
    // Tested before the container is looked up, because the callback dereferences the pointer. A
    // null hotspot on an empty handle therefore answers KVERR_NULL_POINTER_PARAMETER, not
    // KVERR_OBJECT_NOT_INITIALIZED.
    if (hotspot == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The hotspot alone goes; its contents move up into the place where it stood.
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->ClearHotspotContainer(Unwrapped(*hotspot)); });
}

// The objects between the two cursors become the contents of the new pop-up, while the text given
// here is stored in its begin record.
KVSTATUS KVRTContainer::CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end,
                                        KVTextPopup *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateTextPopup(text, start, end, result); });
}

// Besides wrapping the range, the container body makes its text bold and underlined.
KVSTATUS KVRTContainer::CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end,
                                      KVURLLink *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateURLLink(url, start, end, result); });
}

KVSTATUS KVRTContainer::CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                             KVURLLink *result) {
    return OnContainer(
        *this, [&](KVRTContainerBody *b) { return b->CreateURLLinkFormula(formula, start, end, result); });
}

// The container body converts a copy of the link for its own links table, so the caller's link
// stays as it was.
KVSTATUS KVRTContainer::CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                                          KVLinkHotspot *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateLinkHotspot(link, start, end, result); });
}

// Unlike the database link form, this one converts no link before it wraps the range.
KVSTATUS KVRTContainer::CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start, KVRTCursor *end,
                                          KVLinkHotspot *result) {
    return OnContainer(
        *this, [&](KVRTContainerBody *b) { return b->CreateLinkHotspot(element, start, end, result); });
}

// A button takes one cursor where the hotspots take two: it is inserted as a new object and wraps
// nothing that is already there.
KVSTATUS KVRTContainer::CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                                     KVButton *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateButton(label, formula, cursor, result); });
}

// The four button forms differ in the KVButton constructor that the second argument selects in the
// container body; the insertion is the same for them.
KVSTATUS KVRTContainer::CreateButton(const KVString &label, const KVSimpleAction &action, KVRTCursor *cursor,
                                     KVButton *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateButton(label, action, cursor, result); });
}

KVSTATUS KVRTContainer::CreateButton(const KVString &label, const KVSimpleActions &actions,
                                     KVRTCursor *cursor, KVButton *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateButton(label, actions, cursor, result); });
}

KVSTATUS KVRTContainer::CreateButton(const KVString &label, const KVOrielScript &script, KVRTCursor *cursor,
                                     KVButton *result) {
    return OnContainer(*this,
                       [&](KVRTContainerBody *b) { return b->CreateButton(label, script, cursor, result); });
}

// --- Rich-text item ----------------------------------------------------------------------------

KVSTATUS KVRichTextBody::ClearHotspot(KVHotspot *hotspot) {
    // This call passes false to OnTop where the creating calls below pass true; keep that
    // difference when adding a call.
    return OnTop(false, [&](KVRTContainerBody *top) {
        // The test sits inside the callback, so it runs only when OnTop has a container to offer.
        // Whatever OnTop answers without one comes before this error.
        if (hotspot == nullptr)
            return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
        return top->ClearHotspotContainer(Unwrapped(*hotspot));
    });
}

KVSTATUS KVRichTextBody::CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end,
                                         KVTextPopup *result) {
    // The cursors go to the top container unchanged, so they must belong to this item's own tree.
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateTextPopup(text, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end,
                                       KVURLLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateURLLink(url, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                              KVURLLink *result) {
    // The formula is handed on by reference; the container body makes its own copy before it
    // builds the link.
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateURLLinkFormula(formula, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                                           KVLinkHotspot *result) {
    // The top container looks up the item it belongs to again, to convert the link for that item's
    // links table.
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateLinkHotspot(link, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start, KVRTCursor *end,
                                           KVLinkHotspot *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateLinkHotspot(element, start, end, result); });
}

KVSTATUS KVRichTextBody::CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                                      KVButton *result) {
    // A failure to construct the button is turned into a status by the container body, so it comes
    // back through here as an ordinary answer.
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateButton(label, formula, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateButton(const KVString &label, const KVSimpleAction &action, KVRTCursor *cursor,
                                      KVButton *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateButton(label, action, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateButton(const KVString &label, const KVSimpleActions &actions,
                                      KVRTCursor *cursor, KVButton *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateButton(label, actions, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateButton(const KVString &label, const KVOrielScript &script, KVRTCursor *cursor,
                                      KVButton *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateButton(label, script, cursor, result); });
}

// An empty item handle is answered before the hotspot pointer is looked at, the reverse of the
// order in KVRTContainer::ClearHotspot.
KVSTATUS KVRichText::ClearHotspot(KVHotspot *hotspot) {
    return OnItemBody(GetRichTextBody(), [&](KVRichTextBody *b) { return b->ClearHotspot(hotspot); });
}

// A call on the item takes one step more than a call on a container: from this handle to the item
// body, and from there to the top container.
KVSTATUS KVRichText::CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end,
                                     KVTextPopup *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateTextPopup(text, start, end, result); });
}

KVSTATUS KVRichText::CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end,
                                   KVURLLink *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateURLLink(url, start, end, result); });
}

KVSTATUS KVRichText::CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                          KVURLLink *result) {
    return OnItemBody(GetRichTextBody(), [&](KVRichTextBody *b) {
        return b->CreateURLLinkFormula(formula, start, end, result);
    });
}

// On failure the result handle is left as it was, because the container body sets it only after
// the range has been wrapped.
KVSTATUS KVRichText::CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                                       KVLinkHotspot *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateLinkHotspot(link, start, end, result); });
}

KVSTATUS KVRichText::CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start, KVRTCursor *end,
                                       KVLinkHotspot *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateLinkHotspot(element, start, end, result); });
}

// On success the result refers to the button that stands in the rich text, so later changes
// through it show there.
KVSTATUS KVRichText::CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                                  KVButton *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateButton(label, formula, cursor, result); });
}

KVSTATUS KVRichText::CreateButton(const KVString &label, const KVSimpleAction &action, KVRTCursor *cursor,
                                  KVButton *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateButton(label, action, cursor, result); });
}

KVSTATUS KVRichText::CreateButton(const KVString &label, const KVSimpleActions &actions, KVRTCursor *cursor,
                                  KVButton *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateButton(label, actions, cursor, result); });
}

// The script form follows the same path as the formula and action forms, down to the insertion at
// the cursor.
KVSTATUS KVRichText::CreateButton(const KVString &label, const KVOrielScript &script, KVRTCursor *cursor,
                                  KVButton *result) {
    return OnItemBody(GetRichTextBody(),
                      [&](KVRichTextBody *b) { return b->CreateButton(label, script, cursor, result); });
}
