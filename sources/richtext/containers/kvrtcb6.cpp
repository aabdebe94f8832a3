// Action hotspots, formula pop-ups and computed text made by a container:
// the hotspots wrap a range as the other hotspots do, the computed text
// stands at one cursor as a button does.
#include <new>

#include "kvapi/agents/kvacthot.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtelem.h"

namespace {
// Wraps the range in the new hotspot; result, when given, shares it only
// once the hotspot stands in the tree.
template <class Handle>
KVSTATUS WrapRange(KVRTContainerBody *container, Handle hotspot, KVRTCursor *start, KVRTCursor *end,
                   Handle *result) {
    KVSTATUS status = container->CreateHotspotContainer(&hotspot, start, end);
    if (status == KVNOERROR && result != nullptr)
        *result = hotspot;
    return status;
}
} // namespace

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                                KVActionHotspot *result) {
    return WrapRange(this, KVActionHotspot(formula), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return WrapRange(this, KVActionHotspot(script), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return WrapRange(this, KVActionHotspot(action), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return WrapRange(this, KVActionHotspot(actions), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                               KVFormulaPopup *result) {
    return WrapRange(this, KVFormulaPopup(formula), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateComputedText(const KVFormula &formula, KVRTCursor *cursor,
                                               KVComputedText *result) {
    KVComputedText made(formula);
    // The caller keeps the computed text even when the insertion refuses
    // it, so that it can be placed elsewhere.
    if (result != nullptr)
        *result = made;
    return InsertObject(made, 1, 0, 1, cursor, nullptr);
}
