// Container body: class frame, paragraph-definition IDs and paragraph search.
#include <memory>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"

namespace {
// The enclosing container body of a body, or null.
KVRTContainerBody *EnclosingContainer(const KVRTObjectBody *body) {
    // The walk starts at the parent, so a body is never its own answer. Base containers that are
    // not KVRTContainerBody are stepped over, because only that class keeps a highest paragraph
    // ID.
    for (KVRTBaseContainerBody *up = body->GetParentBody(); up != nullptr; up = up->GetParentBody())
        if (KVRTContainerBody *container = dynamic_cast<KVRTContainerBody *>(up))
            return container;
    return nullptr;
}
} // namespace

// --- Stream operators and copy -----------------------------------------------------------------

KVRTContainerBody &KVRTContainerBody::operator<<(const KVString &text) {
    // Passing 0 turns off the split into paragraphs: a line feed in the text stays a line break
    // inside the run. A failed append is thrown as its status, since the result is taken up by the
    // chained reference.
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
    // The ID word read below exists only in KVRTContainerBody, so a source that passed the type
    // check must also be of this class.
    const KVRTContainerBody *from = dynamic_cast<const KVRTContainerBody *>(source);
    if (from == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // The source's highest ID is taken over before the base class copies the children, and it also
    // rises in the containers above. IDs handed out later thus lie above those the copied records
    // bring. If the copy then fails, the raised value stays and only leaves a gap in the numbers.
    SetRTContainerPABID(from->GetHighestPABID());
    return KVRTBaseContainerBody::CopyRTObject(source, option);
}

// --- Paragraph-definition IDs ------------------------------------------------------------------

namespace {
// Walks the whole subtree by recursion and reads the IDs from the records themselves, not from the
// words nested containers hold. The value is only raised, so the caller's starting value acts as a
// lower limit.
void RaiseToParagraphs(const KVRTBaseContainerBody *container, uint16_t *highest) {
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        const KVRTObjectBody *child = container->GetChild(i);
        uint16_t id = 0, source = 0;
        if (KVRTGetPABIDs(child, &id, &source)) {
            // Only a formula reference has a source ID that can differ from its own; both count as
            // taken.
            if (KVRTGetParagraphKind(child) == KVRTTYPE_PAB_FORMULA_REFERENCE && source > *highest)
                *highest = source;
            if (id > *highest)
                *highest = id;
        } else if (child->IsBaseContainer()) {
            RaiseToParagraphs(static_cast<const KVRTBaseContainerBody *>(child), highest);
        }
    }
}
} // namespace

// The walk is put off until an ID is first needed and then runs once. It is const because it only
// fills in cached values, so the methods that read or raise highestPAB_ through it must call it
// before they look at the word.
void KVRTContainerBody::CountParagraphs() const {
    if (!paragraphsUncounted_)
        return;
    // Only ever raised: a record since removed may keep its ID taken, and
    // one since added raised the value when it came.
    paragraphsUncounted_ = false;
    RaiseToParagraphs(this, &highestPAB_);
}

// Answers the largest word of this container and those around it, without storing it here. With 3
// here, 7 in the parent and 5 at the top, the answer is 7.
uint16_t KVRTContainerBody::GetHighestPABID() const {
    CountParagraphs();
    uint16_t highest = highestPAB_;
    for (const KVRTContainerBody *up = EnclosingContainer(this); up != nullptr; up = EnclosingContainer(up)) {
        up->CountParagraphs();
        if (up->highestPAB_ > highest)
            highest = up->highestPAB_;
    }
    return highest;
}

// New IDs come from the outermost container, so two nested containers of one tree cannot hand out
// the same one. Inner words are not updated, which is why GetHighestPABID looks up the chain. With
// 4 as the highest, the call stores and returns 5.
uint16_t KVRTContainerBody::GetNewPABID() {
    KVRTContainerBody *outermost = this;
    while (KVRTContainerBody *up = EnclosingContainer(outermost))
        outermost = up;
    outermost->CountParagraphs();
    // 0xFFFF can still be handed out, when the word stands at 0xFFFE; the call after that throws
    // and leaves the word unchanged.
    if (outermost->highestPAB_ == 0xFFFF)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE); // the ID would wrap to 0
    return ++outermost->highestPAB_;
}

uint16_t KVRTContainerBody::SetRTContainerPABID(uint16_t id) {
    CountParagraphs();
    if (id > highestPAB_)
        highestPAB_ = id;
    // Every container up the chain holds at least this word, and this one
    // takes the largest word above it.
    if (KVRTContainerBody *up = EnclosingContainer(this)) {
        // The recursion carries the value to the top and brings the largest word back down. With 2
        // here, 9 in the parent and id 5, this word becomes 5, the parent keeps 9 and returns it,
        // and this word ends at 9. With id 12 both end at 12.
        const uint16_t above = up->SetRTContainerPABID(highestPAB_);
        if (above > highestPAB_)
            highestPAB_ = above;
    }
    return highestPAB_;
}

// No list is kept: the record is neither stored nor moved, and its IDs only raise the highest
// known one. An object that carries no paragraph ID is refused.
KVSTATUS KVRTContainerBody::AddParagraphsToList(KVRTObject *object) {
    KVRTObjectBody *body = object ? object->GetRTObjectBody() : nullptr;
    uint16_t id = 0, source = 0;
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
    // The search begins with this container itself, so the nearest match wins and may be this one.
    for (const KVRTObjectBody *at = this; at != nullptr; at = EnclosingContainer(at)) {
        if (at->IsType(type)) {
            *result = KVRTObject(const_cast<KVRTObjectBody *>(at));
            return KVNOERROR;
        }
    }
    *result = KVRTObject();
    return KVWARN_NOT_FOUND;
}

namespace {
// Whether a paragraph record found by a PAB search matches its IDs;
// KVERR_UNANTICIPATED_FUNCTION_CALLED for an object of no paragraph kind.
KVSTATUS MatchPAB(const KVRTObjectBody *body, uint16_t id1, uint16_t id2, bool *match) {
    uint16_t id = 0, source = 0;
    if (!KVRTGetPABIDs(body, &id, &source))
        return KVERR_UNANTICIPATED_FUNCTION_CALLED;
    // Which of the two wanted IDs counts depends on the kind of record. Definitions and style
    // names look at id1 alone and ignore id2.
    switch (KVRTGetParagraphKind(body)) {
    case KVRTTYPE_PAB_DEFINITION:
    case KVRTTYPE_PAB_STYLE_NAME:
        *match = id == id1;
        break;
    // The record's own ID is compared with id1 and its source ID with id2, and one hit is enough.
    // A record with own ID 7 and source 3 matches the pair 7 and 9 as well as the pair 5 and 3.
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
    // A new-paragraph record has a kind but no PAB ID. Let through in a search for KVRTTYPE_PAB,
    // it would make MatchPAB fail and end the search with an error.
    if (kind == 0 || kind == KVRTTYPE_NEWPARAGRAPH)
        return false;
    // The branch type takes every kind that carries an ID, and a search for references also takes
    // formula references.
    return type == KVRTTYPE_PAB || kind == type ||
           (type == KVRTTYPE_PAB_REFERENCE && kind == KVRTTYPE_PAB_FORMULA_REFERENCE);
}

template <class Step>
KVSTATUS FindPAB(const KVRTBaseContainerBody *self, const KVRTObject &from, KVRTTYPE type, uint16_t id1,
                 KVRTObject &found, uint16_t id2, Step step) {
    if (type < KVRTTYPE_PAB || type > KVRTTYPE_PAB_STYLE_NAME)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject at = from;
    for (;;) {
        // Raw records carry type 3, so every object is walked and tested.
        KVRTObject next;
        // The step comes before the test, so the starting object itself is never a match. The walk
        // stays inside self, and found is written only on a match, so it keeps its old value
        // otherwise.
        KVSTATUS status = step(self, at, next);
        if (status == KVWARN_NOT_FOUND)
            return KVWARN_NOT_FOUND;
        if (status != KVNOERROR)
            return KVReturnError(status);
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
    return FindPAB(this, from, type, id1, found, id2, KVRTStepBackward);
}

// --- Paragraph style in force ------------------------------------------------------------------

namespace {
bool IsReference(const KVRTObjectBody *body) {
    const KVRTTYPE kind = KVRTGetParagraphKind(body);
    return kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE;
}

// The record bytes of a body as a loaded value, for the record classes'
// reading constructors.
KVRTValueRef BytesOf(const KVRTObjectBody *body) {
    // The bytes are copied into a vector of their own, so the value does not depend on the body it
    // was read from.
    return std::make_shared<const std::vector<uint8_t>>(body->GetBytes(),
                                                        body->GetBytes() + body->GetHeldSize());
}

// Free-standing typed copies of the records found: the reader may have kept
// definitions and style names raw.
KVPABDefinition DefinitionCopy(const KVRTObjectBody *body) {
    if (dynamic_cast<const KVPABDefinitionBody *>(body) != nullptr)
        return KVPABDefinition(static_cast<KVPABDefinitionBody *>(body->Clone()));
    return KVPABDefinition(
        new KVPABDefinitionBody(KVRTSIG_PAB_DEFINITION, BytesOf(body), 0, body->GetHeldSize()));
}

KVPABStyleName StyleNameCopy(const KVRTObjectBody *body) {
    if (dynamic_cast<const KVPABStyleNameBody *>(body) != nullptr)
        return KVPABStyleName(static_cast<KVPABStyleNameBody *>(body->Clone()));
    return KVPABStyleName(
        new KVPABStyleNameBody(KVRTSIG_PAB_STYLE_NAME, BytesOf(body), 0, body->GetHeldSize(), KVFontTable()));
}

KVPABHide HideCopy(const KVRTObjectBody *body) {
    // Unlike the two copies above, a raw record is not rebuilt as a typed body here: the clone
    // keeps its class and only its type is set.
    KVRTObjectBody *copy = body->Clone();
    copy->SetRTType(KVRTTYPE_PAB_HIDE);
    return KVPABHide(KVRTObject(copy));
}

// The answer when no definition is in force.
KVSTATUS DefaultStyle(KVParagraphStyle &style) {
    // A caller may pass a named-style handle, for which a plain default style is no valid answer,
    // so this is refused before any defaults are set.
    if (style.GetClassID() == KVCLASSID_NamedStyle)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = style.SetDefaults();
    return status == KVNOERROR ? status : KVReturnError(status);
}
} // namespace

// Works backwards in three searches: to the nearest paragraph reference, from there to the
// definition it names, and from there again to the hide record or style name that goes with it.
// The style is built on copies, so changing it leaves the records alone.
KVSTATUS KVRTContainerBody::FindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style) const {
    // Emptied first, so that an early failure does not leave the caller with the style of a
    // previous call.
    style = static_cast<KVParagraphStyleBody *>(nullptr);
    const KVRTObjectBody *at = object.GetRTObjectBody();
    if (at == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The search spans the whole item, not only this container.
    const KVRTContainerBody *top = this;
    while (const KVRTContainerBody *up = EnclosingContainer(top))
        top = up;
    KVRTObject reference = object;
    // The object itself is tested first: a reference is governed by its own IDs, not by those of
    // the reference before it.
    while (!IsReference(reference.GetRTObjectBody())) {
        KVRTObject previous;
        KVSTATUS status = KVRTStepBackward(top, reference, previous);
        if (status == KVWARN_NOT_FOUND)
            return DefaultStyle(style);
        if (status != KVNOERROR)
            return KVReturnError(status);
        reference = previous;
    }
    uint16_t definitionID = 0, companionID = 0;
    // A formula reference with own ID 7 and source 3 leads to definition 7 and companion record 3.
    // A plain reference to 7 uses 7 for both.
    KVRTGetPABIDs(reference.GetRTObjectBody(), &definitionID, &companionID);
    if (KVRTGetParagraphKind(reference.GetRTObjectBody()) == KVRTTYPE_PAB_REFERENCE)
        companionID = definitionID;
    KVRTObject definition;
    // Starting at the reference, not at the object, leaves out definitions that come after the
    // reference. Among earlier ones with the same ID the nearest wins.
    KVSTATUS status = top->FindPreviousPAB(reference, KVRTTYPE_PAB_DEFINITION, definitionID, definition, 0);
    if (status == KVWARN_NOT_FOUND)
        return DefaultStyle(style);
    if (status != KVNOERROR)
        return status;
    try {
        KVPABDefinition copy = DefinitionCopy(definition.GetRTObjectBody());
        const bool hides = copy.GetPABDefinitionBody()->GetHideIfFormulaFlag() != 0;
        KVRTObject companion;
        // The definition's hide flag decides which kind of companion is looked for. Finding none
        // is no failure: the style is then built from the definition alone.
        status = top->FindPreviousPAB(reference, hides ? KVRTTYPE_PAB_HIDE : KVRTTYPE_PAB_STYLE_NAME,
                                      companionID, companion, 0);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        const bool found = status == KVNOERROR;
        if (found && !hides) {
            KVPABStyleName name = StyleNameCopy(companion.GetRTObjectBody());
            style = new KVNamedStyleBody(&copy, &name);
            return KVNOERROR;
        }
        // From here on the result is a plain style, which a named-style handle cannot take.
        if (style.GetClassID() == KVCLASSID_NamedStyle)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        KVPABHide hide;
        if (found)
            hide = HideCopy(companion.GetRTObjectBody());
        style = new KVParagraphStyleBody(&copy, found ? &hide : nullptr);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::FindParagraphStyle(KVParagraphStyle &style) const {
    KVRTObject first;
    KVSTATUS status = FindFirst(KVRTTYPE_ELEMENT, first);
    // A container without any element counts as corrupted. This return comes before the other
    // overload empties style, so style keeps what it held.
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The search runs backwards from this element through the whole item, so the reference it
    // finds may stand in front of this container.
    return FindParagraphStyle(first, style);
}
