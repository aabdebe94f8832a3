// Container body: class frame, paragraph-definition IDs and paragraph search.
#include <memory>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvrtbcnt.h"

namespace {
// The enclosing container body of a body, or null.
KVRTContainerBody *EnclosingContainer(const KVRTObjectBody *body) {
    // The walk starts at the parent, so a body is not its own enclosing container. Parents that
    // are base containers of another class are stepped over.
    for (KVRTBaseContainerBody *up = body->GetParentBody(); up != nullptr; up = up->GetParentBody())
        if (KVRTContainerBody *container = dynamic_cast<KVRTContainerBody *>(up))
            return container;
    return nullptr;
}
} // namespace

// --- Stream operators and copy -----------------------------------------------------------------

KVRTContainerBody &KVRTContainerBody::operator<<(const KVString &text) {
    // An operator has no status to return, so a failed append is thrown. The 0 keeps line feeds
    // inside the run text instead of starting paragraphs.
    KVRTThrowIfFailed(Append(text, 0));
    return *this;
}

KVRTContainerBody &KVRTContainerBody::operator<<(const KVRichText &richText) {
    KVRTThrowIfFailed(Append(richText));
    return *this;
}

KVRTContainerBody &KVRTContainerBody::operator<<(const KVRTObject &object) {
    KVRTThrowIfFailed(Append(object, nullptr));
    return *this;
}

KVSTATUS KVRTContainerBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) {
    KVSTATUS checked = KVRTCheckCopySource(this, source, KVRTTYPE_CONTAINER);
    if (checked != KVNOERROR)
        return checked;
    const KVRTContainerBody *from = dynamic_cast<const KVRTContainerBody *>(source);
    if (from == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // The source's figure includes the containers around it. Raising this container and its
    // ancestors before the base copy makes IDs handed out later start above those in use at the
    // source.
    SetRTContainerPABID(from->GetHighestPABID());
    return KVRTBaseContainerBody::CopyRTObject(source, option);
}

// --- Paragraph-definition IDs ------------------------------------------------------------------

uint16_t KVRTContainerBody::GetHighestPABID() const {
    // An enclosing container may have counted further: with 3 here and 7 in the outer one, the
    // answer is 7.
    uint16_t highest = highestPAB_;
    for (const KVRTContainerBody *up = EnclosingContainer(this); up != nullptr; up = EnclosingContainer(up))
        if (up->highestPAB_ > highest)
            highest = up->highestPAB_;
    return highest;
}

// New IDs come from the outermost container's counter, so containers nested in the same tree draw
// from one sequence. Only that counter advances, from 4 to 5 for example; this container's own
// highestPAB_ stays behind, which is why GetHighestPABID looks upwards.
uint16_t KVRTContainerBody::GetNewPABID() {
    KVRTContainerBody *outermost = this;
    while (KVRTContainerBody *up = EnclosingContainer(outermost))
        outermost = up;
    // The failure is thrown as a KVSTATUS, so callers that answer with a status must catch it.
    if (outermost->highestPAB_ == 0xFFFF)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE); // the ID would wrap to 0
    return ++outermost->highestPAB_;
}

// Counters on the way up are raised but never lowered: ID 5 against counters 3 and 8 leaves 5 and
// 8.
void KVRTContainerBody::SetRTContainerPABID(uint16_t id) {
    for (KVRTContainerBody *at = this; at != nullptr; at = EnclosingContainer(at))
        if (id > at->highestPAB_)
            at->highestPAB_ = id;
}

KVSTATUS KVRTContainerBody::AddParagraphsToList(KVRTObject *object) {
    KVRTObjectBody *body = object ? object->GetRTObjectBody() : nullptr;
    uint16_t id = 0, source = 0;
    // An object that yields no paragraph IDs is refused before any counter changes.
    if (!KVRTGetPABIDs(body, &id, &source))
        return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    if (KVRTGetParagraphKind(body) == KVRTTYPE_PAB_FORMULA_REFERENCE && source > highestPAB_)
        highestPAB_ = source;
    if (id > highestPAB_)
        SetRTContainerPABID(id);
    return KVNOERROR;
}

// --- Paragraph search --------------------------------------------------------------------------

KVSTATUS KVRTContainerBody::FindContainer(KVRTTYPE type, KVRTObject *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The search begins with this container itself, so it can be its own result.
    for (const KVRTObjectBody *at = this; at != nullptr; at = EnclosingContainer(at)) {
        if (at->IsType(type)) {
            *result = KVRTObject(const_cast<KVRTObjectBody *>(at));
            return KVNOERROR;
        }
    }
    *result = KVRTObject();
    // On a miss the result has been reset to an empty object, so no earlier value survives in it.
    return KVWARN_NOT_FOUND;
}

namespace {
// Whether a paragraph record found by a PAB search matches its IDs;
// KVERR_UNANTICIPATED_FUNCTION_CALLED for an object of no paragraph kind.
KVSTATUS MatchPAB(const KVRTObjectBody *body, uint16_t id1, uint16_t id2, bool *match) {
    uint16_t id = 0, source = 0;
    if (!KVRTGetPABIDs(body, &id, &source))
        return KVERR_UNANTICIPATED_FUNCTION_CALLED;
    // Which ID counts depends on the kind. With id1 5 and id2 9, a definition matches only as 5, a
    // formula reference matches with ID 5 or source 9, and the remaining kinds match when their
    // single ID is 5 or 9.
    switch (KVRTGetParagraphKind(body)) {
    case KVRTTYPE_PAB_DEFINITION:
    case KVRTTYPE_PAB_STYLE_NAME:
        *match = id == id1;
        break;
    case KVRTTYPE_PAB_FORMULA_REFERENCE:
        *match = id == id1 || source == id2;
        break;
    default: // hide records and references
        *match = id == id1 || id == id2;
        break;
    }
    return KVNOERROR;
}

// Paragraph records kept raw are found by kind, typed ones by type.
bool OfParagraphType(const KVRTObjectBody *body, KVRTTYPE type) {
    if (body->IsType(type))
        return true;
    KVRTTYPE kind = KVRTGetParagraphKind(body);
    // Kind 0 marks an object that is no paragraph record. Paragraph breaks are excluded too, so
    // the general type KVRTTYPE_PAB does not pick them up here.
    if (kind == 0 || kind == KVRTTYPE_NEWPARAGRAPH)
        return false;
    // KVRTTYPE_PAB accepts each remaining kind, and a search for references also accepts formula
    // references. By kind, the reverse does not hold.
    return type == KVRTTYPE_PAB || kind == type ||
           (type == KVRTTYPE_PAB_REFERENCE && kind == KVRTTYPE_PAB_FORMULA_REFERENCE);
}

// Shared loop of both searches; step sets the direction. It steps before it tests, so the starting
// object is never the result, and a caller can pass the last hit to get the next one. The output
// found is written only on a match.
template <class Step>
KVSTATUS FindPAB(const KVRTBaseContainerBody *self, const KVRTObject &from, KVRTTYPE type, uint16_t id1,
                 KVRTObject &found, uint16_t id2, Step step) {
    // The range test relies on the paragraph types being numbered consecutively between these two.
    if (type < KVRTTYPE_PAB || type > KVRTTYPE_PAB_STYLE_NAME)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject at = from;
    for (;;) {
        // Raw records carry type 3, so every object is walked and tested.
        KVRTObject next;
        KVSTATUS status = step(self, at, next);
        // Running out of objects is the normal end of a search, so the warning is returned without
        // KVReturnError.
        if (status == KVWARN_NOT_FOUND)
            return KVWARN_NOT_FOUND;
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The position advances before the type test, so that continue resumes from the object
        // just visited.
        at = next;
        const KVRTObjectBody *body = at.GetRTObjectBody();
        if (!OfParagraphType(body, type))
            continue;
        bool match = false;
        status = MatchPAB(body, id1, id2, &match);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (match) {
            found = at;
            return KVNOERROR;
        }
    }
}
} // namespace

KVSTATUS KVRTContainerBody::FindNextPAB(const KVRTObject &from, KVRTTYPE type, uint16_t id1,
                                        KVRTObject &found, uint16_t id2) const {
    return FindPAB(this, from, type, id1, found, id2, KVRTStepForward);
}

KVSTATUS KVRTContainerBody::FindPreviousPAB(const KVRTObject &from, KVRTTYPE type, uint16_t id1,
                                            KVRTObject &found, uint16_t id2) const {
    // Type filter and ID matching are the same as in FindNextPAB; walking backwards yields the
    // nearest match before the starting object.
    return FindPAB(this, from, type, id1, found, id2, KVRTStepBackward);
}
