// Cursors: positions in a rich-text tree, stepping, comparison,
// normalisation, placement and searches by type and by text.
#include "kvapi/richtext/model/kvrtcrsr.h"

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/model/kvrttlst.h"

// The condition is handed over as 1 or 0 together with its own source text and the line of use, so
// a failed check can be traced to the expression that was written.
#define KVRTCRSR_ASSERT(condition) KVAssert((condition) ? 1 : 0, #condition, "sources/kvrtcrsr", __LINE__)

namespace {

// Compared with GetType(), not IsType(), when the walks look for a mark, so only a record whose
// own type is this value separates paragraphs.
constexpr KVRTTYPE kNewParagraph = 34;
constexpr KVRTTYPE kAttachment = 23;

// CharCount and Take cast to KVStylizedTextBody without a check of their own and rest on this
// test, so nothing may pass it that is not such a body.
bool IsRun(const KVRTObjectBody *body) {
    return body->GetType() == KVRTTYPE_STYLIZEDTEXT || body->IsType(KVRTTYPE_STYLIZEDTEXT);
}

// A container whose children take part in the document flow (a text run's
// child is its font record, an element's children are its own records).
bool IsFlowContainer(const KVRTObjectBody *body) {
    // All three tests are needed: Enter casts to KVRTBaseContainerBody on the strength of this
    // answer, and a run let through would have its font record walked as if it were content.
    return body->IsBaseContainer() && body->IsType(KVRTTYPE_CONTAINER) && !IsRun(body);
}

// This is what a cursor can stand on. Goto, PlaceBeside, PlaceFound and PlaceAtEdge pass it as the
// match when they need a place rather than an object of a type.
bool IsElementOrRun(const KVRTObjectBody *body) {
    return body->IsType(KVRTTYPE_ELEMENT) || IsRun(body);
}

// Whether characters answer a search for the type.
bool CharsMatch(KVRTTYPE type) {
    return type == KVRTTYPE_OBJECT || ISRTTYPE(KVRTTYPE_CHAR, type);
}

// What answers a search for the type: any object for KVRTTYPE_OBJECT, else
// an object of the type, and a run when characters answer.
struct TypeMatch {
    // The character test depends on the wanted type alone, so it is worked out once here and not
    // again for each body the walk visits.
    explicit TypeMatch(KVRTTYPE wanted) : type(wanted), chars(CharsMatch(wanted)) {}
    bool operator()(const KVRTObjectBody *body) const {
        return type == KVRTTYPE_OBJECT || body->IsType(type) || (chars && IsRun(body));
    }
    KVRTTYPE type;
    bool chars;
};

// The body must already have passed IsRun. The result is at least 1, so offsets 1 to CharCount are
// a range that is not empty even for a run without text.
uint32_t CharCount(const KVRTObjectBody *run) {
    uint32_t count = static_cast<const KVStylizedTextBody *>(run)->GetCharacterCount();
    return count == 0 ? 1 : count; // a run without text still has its character 1
}

// Places out on what was found: a character (first or last) of a run when
// characters are wanted, else the object itself.
void Take(const KVRTObjectBody *found, bool last, bool wantChars, KVRTChar *out) {
    // For a run of 5 characters, last gives offset 5 and otherwise 1. Callers pass dir < 0 as
    // last, so that a walk going back enters a run at its end. Without wantChars the run is placed
    // as a plain object.
    if (IsRun(found) && wantChars) {
        auto *run = const_cast<KVStylizedTextBody *>(static_cast<const KVStylizedTextBody *>(found));
        out->SetRTChar(run, last ? CharCount(found) : 1);
    } else {
        out->SetElement(KVRTObject(const_cast<KVRTObjectBody *>(found)));
    }
}

// Document order inside body (body included): forward pre-order, backward
// the reverse.
template <class Match> const KVRTObjectBody *Enter(const KVRTObjectBody *body, int dir, const Match &match) {
    // Going forward a container is tested before its contents, so a search that the container
    // itself answers does not reach its children.
    if (dir > 0 && match(body))
        return body;
    if (IsFlowContainer(body)) {
        auto *container = static_cast<const KVRTBaseContainerBody *>(body);
        uint32_t n = container->GetChildCount();
        for (uint32_t k = 0; k < n; ++k) {
            // With three children the order is 0, 1, 2 going forward and 2, 1, 0 going back.
            const KVRTObjectBody *child = container->GetChild(dir > 0 ? k : n - 1 - k);
            if (const KVRTObjectBody *found = Enter(child, dir, match))
                return found;
        }
    }
    // Going back the container comes after its contents, which makes this order the exact mirror
    // of the forward one.
    if (dir < 0 && match(body))
        return body;
    return nullptr;
}

// The first object matching after (dir > 0) or before (dir < 0) node in the
// bound, climbing out of containers up to the bound.
template <class Match>
const KVRTObjectBody *Beyond(const KVRTObjectBody *node, const KVRTObjectBody *bound, int dir,
                             const Match &match) {
    // The bound is neither matched nor left: a walk that starts at the bound finds nothing, and
    // one that climbs to it ends there.
    while (node != bound) {
        const KVRTBaseContainerBody *parent = node->GetParentBody();
        if (parent == nullptr)
            break;
        int32_t at = parent->FindChild(node);
        int32_t n = static_cast<int32_t>(parent->GetChildCount());
        // The index is signed so that going back from child 0 gives k = -1 and ends the loop,
        // after which the walk climbs to the parent.
        for (int32_t k = at + dir; k >= 0 && k < n; k += dir)
            if (const KVRTObjectBody *found = Enter(parent->GetChild(static_cast<uint32_t>(k)), dir, match))
                return found;
        // A parent stands before its children in document order, so going back it is met once the
        // earlier siblings are done. Going forward it was already passed and is not tested.
        if (dir < 0 && parent != bound && match(parent))
            return parent;
        node = parent;
    }
    return nullptr;
}

// The next or previous object of the type after the element (characters of
// one run first).
bool StepFrom(const KVRTChar &from, const KVRTObjectBody *bound, int dir, KVRTTYPE type, KVRTChar *out) {
    // The after flag of from is not looked at here: the step goes from the element itself. Callers
    // for which before and after differ, such as Step, ObjectBeside and operator--, settle that
    // first.
    if (from.HasOffset() && CharsMatch(type)) {
        uint32_t raw = from.GetRawOffset();
        uint32_t count = CharCount(from.GetRTObjectBody());
        // In a run of 5 characters, offset 3 steps to 4 or 2. Offset 5 going forward and offset 1
        // going back leave the run and fall through to the walk over the tree.
        if ((dir > 0 && raw < count) || (dir < 0 && raw > 1)) {
            out->SetRTChar(from.GetStylizedTextBody(), dir > 0 ? raw + 1 : raw - 1);
            return true;
        }
    }
    const KVRTObjectBody *found = Beyond(from.GetRTObjectBody(), bound, dir, TypeMatch(type));
    if (found == nullptr)
        return false;
    Take(found, dir < 0, CharsMatch(type), out);
    return true;
}

// The next (dir 1) or previous (dir -1) object of the type from an object
// a move by type found: going forward, a container's contents come first.
bool StepFromObject(const KVRTObjectBody *from, const KVRTObjectBody *bound, int dir, KVRTTYPE type,
                    KVRTChar *out) {
    const TypeMatch match(type);
    const KVRTObjectBody *found = nullptr;
    // Beyond starts with the siblings of from and would pass over its children, so they are
    // searched first. Going back they were already met before the container and must not be found
    // again.
    if (dir > 0 && IsFlowContainer(from)) {
        auto *container = static_cast<const KVRTBaseContainerBody *>(from);
        for (uint32_t k = 0; found == nullptr && k < container->GetChildCount(); ++k)
            found = Enter(container->GetChild(k), 1, match);
    }
    if (found == nullptr)
        found = Beyond(from, bound, dir, match);
    if (found == nullptr)
        return false;
    Take(found, dir < 0, CharsMatch(type), out);
    return true;
}

// After a character that another of its run follows, a step forward
// normalises to that character and puts the cursor after it: only the offset
// changes (the handle stays listed by the same run). FALSE elsewhere.
bool StepWithinRun(KVRTChar &element) {
    // Offset 0 means there is no character, and testing it first keeps CharCount away from bodies
    // that are not runs. In a run of 5, after character 2 becomes after 3, while after 5 returns
    // false with nothing changed, so the caller can go on to the full step.
    const uint32_t raw = element.GetRawOffset();
    if (raw == 0 || !element.IsAfterElement() || raw >= CharCount(element.GetRTObjectBody()))
        return false;
    element.MoveTo(raw + 1);
    return true;
}

bool NextElement(const KVRTChar &from, const KVRTObjectBody *bound, int dir, KVRTChar *out) {
    return StepFrom(from, bound, dir, KVRTTYPE_ELEMENT, out);
}

// The container of the element: a run's parent for a character; a body
// without parent stands for itself when it is a run.
const KVRTObjectBody *Container(const KVRTChar &element) {
    const KVRTObjectBody *body = element.GetRTObjectBody();
    if (body->GetParentBody() != nullptr)
        return body->GetParentBody();
    if (IsRun(body))
        return body;
    // This exception passes through Normalize, operator++ and operator--, which do not catch it.
    // Methods that report by status turn it into one in their own catch blocks.
    throw KVSTATUS(KVERR_INVALID_CURSOR);
}

// Document order of two elements (characters of one run by offset).
bool ElementBefore(const KVRTChar &a, const KVRTChar &b) {
    if (a.GetBody() == b.GetBody())
        return a.GetNormalizedOffset() < b.GetNormalizedOffset();
    return a.GetRTObjectBody()->IsLeftOf(KVRTObject(b.GetRTObjectBody())) != 0;
}

// Whether a new-paragraph record lies between two elements in document
// order (from before to).
bool ParagraphBetween(const KVRTChar &from, const KVRTChar &to, const KVRTObjectBody *bound) {
    // Characters of one run have no record between them, so the tree need not be walked for them.
    if (from.GetBody() == to.GetBody())
        return false;
    const KVRTObjectBody *mark = Beyond(from.GetRTObjectBody(), bound, 1, [](const KVRTObjectBody *body) {
        return body->GetType() == kNewParagraph;
    });
    // One search is enough: if the first mark after from does not lie left of to, no later mark
    // can.
    return mark != nullptr && mark->IsLeftOf(KVRTObject(to.GetRTObjectBody()));
}

// The element after from in the bound, and whether the position after from
// is a boundary before it (the next element has another container, or a
// new-paragraph record lies between): one walk answers both. FALSE at the
// end of the bound.
bool NextAcross(const KVRTChar &from, const KVRTObjectBody *bound, KVRTChar *out, bool *boundary) {
    bool paragraph = false;
    // Inside a run neither the container changes nor can a mark intervene, so the boundary comes
    // out false below without a walk.
    if (from.HasOffset() && from.GetRawOffset() < CharCount(from.GetRTObjectBody())) {
        out->SetRTChar(from.GetStylizedTextBody(), from.GetRawOffset() + 1);
    } else {
        const TypeMatch element(KVRTTYPE_ELEMENT);
        // The match also takes notes: it records a mark and returns false to let the walk go on.
        // As Beyond goes in document order and stops at the element found, a mark behind that
        // element cannot set the flag.
        const KVRTObjectBody *found =
            Beyond(from.GetRTObjectBody(), bound, 1, [&](const KVRTObjectBody *body) {
                if (element(body))
                    return true;
                if (body->GetType() == kNewParagraph)
                    paragraph = true;
                return false;
            });
        // Neither out nor boundary has been written at this point, so a caller must test the
        // result before it uses them.
        if (found == nullptr)
            return false;
        Take(found, false, element.chars, out);
    }
    *boundary = Container(from) != Container(*out) || paragraph;
    return true;
}

// A container counts as containing itself. The climb follows parent links, so the cost grows with
// the depth of the body and not with the size of the container.
bool Contains(const KVRTObjectBody *container, const KVRTObjectBody *body) {
    for (const KVRTObjectBody *up = body; up != nullptr; up = up->GetParentBody())
        if (up == container)
            return true;
    return false;
}

} // namespace

// --- Body: construction ------------------------------------------------------------------------

KVRTCursorBody::KVRTCursorBody(const KVRTCursorBody &other) : KVBody(nullptr) {
    if (!other.IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    // The status needs no test here: Copy refuses null and the cursor itself, and other is
    // neither.
    Copy(&other);
}

KVRTCursorBody::KVRTCursorBody(const KVRTObject &object) : KVBody(nullptr) {
    if (object.IsNull())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // The cursor is still empty, so GotoObject does not compare trees. Its warning is thrown as
    // well: a container without an element or run gives KVWARN_NOT_FOUND and no cursor is made.
    KVSTATUS status = GotoObject(object);
    if (status != KVNOERROR)
        throw status;
    KVRTCRSR_ASSERT(!element_.IsNull());
}

KVRTCursorBody::KVRTCursorBody(const KVRTChar &element, int after) : KVBody(nullptr) {
    if (element.IsNull())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    element_.CopyFrom(element);
    // Set after the copy, so the argument decides the side of the element, whatever the handle
    // carried.
    element_.SetAfterElement(after);
}

// Offsets count characters from 1, which is why 0 is refused along with a null run.
KVRTCursorBody::KVRTCursorBody(KVStylizedTextBody *run, uint32_t offset, int after) : KVBody(nullptr) {
    if (offset == 0 || run == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    element_.SetRTChar(run, offset);
    element_.SetAfterElement(after);
}

KVRTCursorBody::~KVRTCursorBody() {
    Close();
}

KVSTATUS KVRTCursorBody::Close() {
    // With the element emptied, IsValid() answers 0 until the cursor is placed again.
    scope_ = KVRTContainer();
    element_ = static_cast<KVRTElementBody *>(nullptr);
    options_ = 0;
    Forget();
    return KVNOERROR;
}

// Drops the note that PlaceFound keeps for Resumes. Explicit placements call this. The steps and
// the text searches do not; there Resumes notices the change by comparing positions.
void KVRTCursorBody::Forget() {
    found_ = KVRTObject();
    foundAt_ = KVRTObject();
    foundOffset_ = 0;
    foundAfter_ = 0;
}

KVSTATUS KVRTCursorBody::Copy(const KVRTCursorBody *other) {
    // A copy onto itself is an error at this level. KVRTCursor::Copy tests for a shared body first
    // and reports success instead.
    if (other == nullptr || other == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    element_.CopyFrom(other->element_);
    scope_ = other->scope_;
    options_ = other->options_;
    // A copy goes on with the walk where the other would.
    found_ = other->found_;
    foundAt_ = other->foundAt_;
    foundOffset_ = other->foundOffset_;
    foundAfter_ = other->foundAfter_;
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::Assign(KVStylizedTextBody *run, uint32_t offset, int after) {
    if (run == nullptr || offset == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Scope and options stay in force. A run outside the scope is taken without an error here, but
    // IsValid() then answers 0.
    Forget();
    element_.SetRTChar(run, offset);
    element_.SetAfterElement(after);
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::SetScope(const KVRTContainer &scope) {
    if (!IsValid() || !scope.IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    // Together with the same test in IsValid() this holds the rule that the element lies in the
    // scope, on which the walks bounded by it depend. A refused scope leaves the former one in
    // place.
    if (!Contains(scope.GetRTObjectBody(), element_.GetRTObjectBody()))
        return KVReturnError(KVERR_RTOBJECT_NOT_IN_CONTAINER);
    scope_ = scope;
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::RemoveScope() {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    scope_ = KVRTContainer();
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::SetSearchOptions(uint32_t options) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    // The options are used by the text searches alone, both for the search and for mapping
    // offsets; moves by type take no notice of them.
    options_ = options;
    return KVNOERROR;
}

void KVRTCursorBody::SetAfterElement(int after) {
    if (!element_.IsNull())
        element_.SetAfterElement(after);
}

KVSTATUS KVRTCursorBody::GetRTElement(KVRTChar *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    out->CopyFrom(element_);
    return KVNOERROR;
}

// --- Validity and bound ------------------------------------------------------------------------

int KVRTCursorBody::IsValid() const {
    // A cursor is valid when its element is and, with a scope set, when the scope is still valid
    // and still holds the element. Moving the element out of the scope therefore invalidates the
    // cursor although the element itself is sound.
    if (element_.IsNull() || !element_.IsValid())
        return 0;
    if (!scope_.IsNull() &&
        (!scope_.IsValid() || !Contains(scope_.GetRTObjectBody(), element_.GetRTObjectBody())))
        return 0;
    return 1;
}

int KVRTCursorBody::IsValid(const KVRTBaseContainerBody *container) const {
    if (!IsValid())
        return 0;
    // A null container sets no further limit, so the answer is then that of the plain test.
    return container == nullptr || Contains(container, element_.GetRTObjectBody());
}

int KVRTCursorBody::IsValid(const KVRTObject &container) const {
    // A handle on an object that holds no children is refused
    // (KVERR_INVALID_CONVERSION, thrown).
    return IsValid(container.GetRTBaseContainerBody());
}

void KVRTCursorBody::CheckValid() const {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
}

const KVRTObjectBody *KVRTCursorBody::Bound() const {
    // A scope replaces the search for the top, so every walk that starts from Bound() stays inside
    // the scope without testing for it again.
    if (!scope_.IsNull())
        return scope_.GetRTObjectBody();
    const KVRTObjectBody *top = nullptr;
    // The climb goes on to the root and overwrites top at each container it meets, so the
    // outermost one wins. A body that is not a container, lying between, does not stop it.
    for (const KVRTObjectBody *up = element_.GetRTObjectBody(); up != nullptr; up = up->GetParentBody())
        if (up->IsType(KVRTTYPE_CONTAINER))
            top = up;
    if (top == nullptr)
        throw KVSTATUS(KVERR_INVALID_CONVERSION); // an element of a tree without a container
    return top;
}

KVSTATUS KVRTCursorBody::FindBound(KVRTContainer *bound) const {
    if (bound == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The container is filled in on both paths; the status tells where it came from.
    // KVWARN_NOT_FOUND here means that the scope was returned, not that bound is empty.
    if (!scope_.IsNull()) {
        *bound = scope_;
        return KVWARN_NOT_FOUND;
    }
    *bound = KVRTObject(const_cast<KVRTObjectBody *>(Bound()));
    return KVNOERROR;
}

// --- Normal form and stepping ------------------------------------------------------------------

KVSTATUS KVRTCursorBody::Normalize() {
    // Turns "after this element" into "before the next one", so that two ways of naming one place
    // compare equal. In a run, after character 2 becomes before character 3. After the last
    // character of a paragraph stays as it is, because before the next paragraph is another place.
    // Bound() and NextAcross may throw through this method.
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    if (!element_.IsAfterElement())
        return KVNOERROR;
    KVRTChar next;
    bool boundary = false;
    // The end of the bound and a boundary both count as success: the position is already in normal
    // form.
    if (!NextAcross(element_, Bound(), &next, &boundary) || boundary)
        return KVNOERROR;
    element_ = static_cast<KVRTElementBody *>(nullptr);
    element_.SetElement(next);
    element_.SetAfterElement(0);
    return KVNOERROR;
}

KVRTCursorBody &KVRTCursorBody::operator++() {
    // On an open run without a scope the validity test is the run's own.
    if (scope_.IsNull() && element_.HasOffset()) {
        const KVRTObjectBody *run = element_.GetRTObjectBody();
        // This skips the scope test and its climb through the parents. StepWithinRun changes
        // nothing when it refuses, so falling through to the full step is sound.
        if (run != nullptr && run->IsValid() && IsRun(run) && StepWithinRun(element_))
            return *this;
    }
    // The other steps apart, so that the step within a run stays small.
    [this]() __attribute__((noinline)) {
        CheckValid();
        // Tried again for cursors that did not qualify above, such as those with a scope.
        if (StepWithinRun(element_))
            return;
        KVRTChar next;
        if (element_.IsAfterElement()) {
            // Normalised first: before the next element unless the position
            // is a boundary, from which the step goes before the next element.
            bool boundary = false;
            // At the end the cursor stays where it is and no error is raised, so a loop of steps
            // must ask IsAtEnd() to know when to stop.
            if (!NextAcross(element_, Bound(), &next, &boundary))
                return; // at the end of the bound
            element_ = static_cast<KVRTElementBody *>(nullptr);
            element_.SetElement(next);
            element_.SetAfterElement(0);
            // Crossing a boundary is a step of its own. With a paragraph mark between b and c,
            // after b goes to before c and the next step to after c. If b and c are merely in
            // neighbouring runs, before c is the same place as after b, and one step leads on to
            // after c.
            if (boundary)
                return;
        }
        // Any element but an attachment is passed by moving to its far side. An attachment is
        // passed by going before the element that follows it, whether or not a boundary lies
        // between.
        if (element_.GetType() != kAttachment) {
            element_.SetAfterElement(1);
            return;
        }
        // With nothing behind the attachment, after it is the one position left.
        if (!NextElement(element_, Bound(), 1, &next)) {
            element_.SetAfterElement(1);
            return;
        }
        element_.SetElement(next);
        element_.SetAfterElement(0);
    }
    ();
    return *this;
}

KVRTCursorBody &KVRTCursorBody::operator--() {
    CheckValid();
    // Going back from after an element to before it needs no look at the neighbours, so boundaries
    // matter only in the part below.
    if (element_.IsAfterElement()) {
        element_.SetAfterElement(0);
        return *this;
    }
    const KVRTObjectBody *bound = Bound();
    KVRTChar previous;
    // At the start of the bound the cursor stays put without an error, as operator++ does at the
    // end.
    if (!NextElement(element_, bound, -1, &previous))
        return *this;
    // Worked out before the element is replaced, as both ends are needed. Across a boundary the
    // step ends after the previous element; otherwise that would be the place just left, so it
    // ends before it. From before c it goes to after b with a mark between, and to before b
    // without one.
    int boundary = Container(previous) != Container(element_) || ParagraphBetween(previous, element_, bound);
    element_.SetElement(previous);
    element_.SetAfterElement(boundary);
    return *this;
}

int KVRTCursorBody::IsEqual(const KVRTCursorBody &other) {
    CheckValid();
    other.CheckValid();
    // Both cursors are rewritten to normal form, the const one too: after b and before c can be
    // one place and would otherwise differ in flag and offset. The place in the document does not
    // change, only how it is stored.
    Normalize();
    const_cast<KVRTCursorBody &>(other).Normalize();
    return element_.IsAfterElement() == other.element_.IsAfterElement() &&
           element_.GetBody() == other.element_.GetBody() &&
           element_.GetRawOffset() == other.element_.GetRawOffset();
}

int KVRTCursorBody::IsLess(const KVRTCursorBody &other) {
    CheckValid();
    other.CheckValid();
    Normalize();
    const_cast<KVRTCursorBody &>(other).Normalize();
    const KVRTChar &a = element_;
    const KVRTChar &b = other.element_;
    // On the same character the sides decide: before it is less than after it, and equal sides
    // give 0.
    if (a.GetBody() == b.GetBody() && a.GetRawOffset() == b.GetRawOffset())
        return !a.IsAfterElement() && b.IsAfterElement();
    if (a.GetBody() == b.GetBody())
        return a.GetRawOffset() < b.GetRawOffset();
    // Reached only with different bodies, so the order in the tree decides and the after flags
    // play no part.
    return ElementBefore(a, b);
}

int KVRTCursorBody::IsAtEnd() {
    CheckValid();
    Normalize();
    KVRTChar next;
    // After Normalize() a flag still set means a boundary or the end. Looking for a further
    // element tells the two apart.
    return element_.IsAfterElement() && !NextElement(element_, Bound(), 1, &next);
}

int KVRTCursorBody::IsAtStart() {
    CheckValid();
    Normalize();
    KVRTChar previous;
    // A position after an element cannot be the start, since at least that element lies before it.
    return !element_.IsAfterElement() && !NextElement(element_, Bound(), -1, &previous);
}

// --- Objects around the position ---------------------------------------------------------------

KVSTATUS KVRTCursorBody::ObjectBeside(KVRTObject *out, KVRTTYPE type, int dir) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *out = static_cast<KVRTObjectBody *>(nullptr);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        // Normalising first lets most positions after an element answer with the element they
        // stand before. It is the reason for the cast, and the stored form of the cursor can
        // change although the method is const.
        if (dir > 0)
            const_cast<KVRTCursorBody *>(this)->Normalize();
        // Before E looking forward, or after E looking back: E itself.
        if ((element_.IsAfterElement() != 0) == (dir < 0)) {
            *out = element_.GetRTObjectBody();
            return KVNOERROR;
        }
        KVRTChar beside;
        // Reached looking back from before an element, or forward from a boundary or the end.
        // Before character 3 the step back gives character 2, so the object returned is the run
        // they share.
        if (!StepFrom(element_, Bound(), dir, type, &beside))
            return KVWARN_NOT_FOUND;
        *out = beside.GetRTObjectBody();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::GetObject(KVRTObject *out) {
    // The type matters when the cursor stands at a boundary. There this looks for the next
    // element, while GetNextObject takes whatever object comes first, a record or a container
    // included.
    return ObjectBeside(out, KVRTTYPE_ELEMENT, 1);
}

KVSTATUS KVRTCursorBody::GetNextObject(KVRTObject *out) {
    return ObjectBeside(out, KVRTTYPE_OBJECT, 1);
}

KVSTATUS KVRTCursorBody::GetPreviousObject(KVRTObject *out) const {
    return ObjectBeside(out, KVRTTYPE_OBJECT, -1);
}

KVSTATUS KVRTCursorBody::GetFontStyle(KVFontStyle *style) const {
    if (style == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    // On text the run itself has the answer, with or without a scope.
    if (element_.HasOffset())
        return element_.GetStylizedTextBody()->GetFontStyle(style);
    // Off text the style would have to be looked for among neighbouring runs, which is not done
    // within a scope. The caller's style is left untouched.
    if (!scope_.IsNull())
        return KVWARN_NOT_FOUND;
    try {
        // An element that is not text takes the style of the nearest run before it in document
        // order; with no such run the defaults apply.
        const KVRTObjectBody *run = Beyond(element_.GetRTObjectBody(), Bound(), -1, IsRun);
        if (run == nullptr)
            return style->SetDefaults();
        return static_cast<const KVStylizedTextBody *>(run)->GetFontStyle(style);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::GetParagraphStyle(KVParagraphStyle *style) const {
    if (style == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    if (!scope_.IsNull())
        return KVWARN_NOT_FOUND;
    try {
        Bound(); // a tree without a container has no bound
        // For a character the run stands for the position.
        return KVFindParagraphStyle(KVRTObject(element_.GetRTObjectBody()), *style);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// --- Placement ---------------------------------------------------------------------------------

KVSTATUS KVRTCursorBody::Goto(const KVRTObjectBody *container, KVRTChar *object) {
    // On success the caller's handle is replaced by the element or run the cursor came to, which
    // need not be the object asked for. On a warning or an error the handle is left as it was.
    if (object == nullptr || object->IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVRTObjectBody *body = object->GetRTObjectBody();
    if (object->HasOffset() || body->IsType(KVRTTYPE_ELEMENT)) {
        element_.CopyFrom(*object);
    } else if (body->IsType(KVRTTYPE_CONTAINER)) {
        const KVRTObjectBody *first = Enter(body, 1, IsElementOrRun);
        // Emptied before the test, so a container without an element or run leaves the cursor
        // without a position. PlaceFound looks inside the container first and does not come here
        // in that case.
        element_ = static_cast<KVRTElementBody *>(nullptr);
        if (first == nullptr)
            return KVWARN_NOT_FOUND;
        Take(first, false, true, &element_);
    } else {
        // A record cannot hold the cursor, so a neighbour must. Without a given container the
        // search stays among the contents of the record's parent.
        const KVRTObjectBody *bound = container != nullptr ? container : body->GetParentBody();
        if (bound == nullptr)
            return KVReturnError(KVERR_RTOBJECT_NOT_IN_CONTAINER);
        KVSTATUS status = PlaceBeside(bound, body);
        if (status != KVNOERROR)
            return status;
    }
    *object = static_cast<KVRTElementBody *>(nullptr);
    object->SetElement(KVRTObject(element_.GetRTObjectBody()));
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::PlaceBeside(const KVRTObjectBody *bound, const KVRTObjectBody *object) {
    // Beside the nearest element, after the one before the object unless
    // the object starts a paragraph.
    int first = object->GetType() == kNewParagraph ? 1 : -1;
    // For a record between b and c the look back finds b and the cursor goes after it. For a
    // paragraph mark there the look forward finds c and the cursor goes before it.
    const KVRTObjectBody *found = Beyond(object, bound, first, IsElementOrRun);
    int after = first < 0;
    if (found == nullptr) {
        found = Beyond(object, bound, -first, IsElementOrRun);
        // The direction was turned round, and the side turns with it. A mark at the very end finds
        // nothing ahead and puts the cursor after the last element before it.
        after = !after;
    }
    if (found == nullptr)
        return KVWARN_NOT_FOUND;
    // The position is given up only once a neighbour is known, so a search without result leaves
    // the cursor in place.
    element_ = static_cast<KVRTElementBody *>(nullptr);
    // Being placed after means the neighbour lies before the object, so the last character of a
    // run is taken; being placed before takes the first.
    Take(found, after != 0, true, &element_);
    element_.SetAfterElement(after);
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::GotoObject(const KVRTObject &object) {
    if (!object.IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    Forget();
    KVRTChar target;
    target.SetElement(object);
    target.SetAfterElement(object.IsAfterElement());
    const KVRTObjectBody *container = object.GetRTObjectBody()->GetParentBody();
    // A cursor already placed stays in its own tree: an object with another root gives a warning
    // and the cursor does not move. The bound then becomes the root rather than the object's
    // parent. An empty cursor takes on the object's tree.
    if (!element_.IsNull()) {
        if (element_.GetRTObjectBody()->GetRoot() != object.GetRTObjectBody()->GetRoot())
            return KVWARN_NOT_FOUND;
        container = element_.GetRTObjectBody()->GetRoot();
    }
    try {
        return Goto(container, &target);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::PlaceFound(const KVRTObjectBody *bound, const KVRTChar &found, KVRTObject *out) {
    const KVRTObjectBody *body = found.GetRTObjectBody();
    Forget();
    KVSTATUS status;
    // Goto empties the cursor on a container that holds no element or run, so such containers are
    // sorted out here and treated like records.
    if (found.HasOffset() || IsElementOrRun(body) || Enter(body, 1, IsElementOrRun) != nullptr) {
        KVRTChar place(found);
        status = Goto(bound, &place);
    } else {
        // A record, or a container without elements: beside it.
        status = PlaceBeside(bound, body);
    }
    // The caller gets the object that was found, not the element the cursor was put on, and gets
    // it even when no place for the cursor was found.
    if (out != nullptr)
        *out = const_cast<KVRTObjectBody *>(body);
    if (status == KVNOERROR) {
        // Notes what was found and where the cursor ended up. For a paragraph mark between b and c
        // the cursor stands before c, and from that place alone the next move could not tell that
        // the mark has already been reported.
        found_ = KVRTObject(const_cast<KVRTObjectBody *>(body));
        foundAt_ = KVRTObject(element_.GetRTObjectBody());
        foundOffset_ = element_.GetRawOffset();
        foundAfter_ = element_.IsAfterElement();
    }
    return status;
}

bool KVRTCursorBody::Resumes() const {
    // The note holds only while body, offset and side are still those PlaceFound left behind. Any
    // other position means the cursor has moved since, and the search then starts from where it
    // stands.
    if (found_.IsNull() || foundAt_.GetBody() != element_.GetBody() || foundOffset_ != element_.GetRawOffset() ||
        (foundAfter_ != 0) != (element_.IsAfterElement() != 0))
        return false;
    const KVRTObjectBody *found = found_.GetRTObjectBody();
    // The object may have been removed or a new scope set since it was found, so its validity and
    // its place in the bound are checked again.
    return found->IsValid() && Contains(Bound(), found);
}

bool KVRTCursorBody::Step(const KVRTObjectBody *bound, int dir, KVRTTYPE type, bool resume,
                          KVRTChar *out) const {
    // An element, character or run found is where the cursor stands; a
    // record or other container is gone on from.
    const KVRTObjectBody *from = resume ? found_.GetRTObjectBody() : nullptr;
    if (from != nullptr && !IsElementOrRun(from))
        return StepFromObject(from, bound, dir, type, out);
    // StepFrom ignores the after flag and would answer 2 for a cursor after character 3, passing
    // over character 3.
    if (dir < 0 && element_.IsAfterElement() && element_.HasOffset() && CharsMatch(type)) {
        // After character n the previous character is n itself.
        out->SetRTChar(element_.GetStylizedTextBody(), element_.GetRawOffset());
        return true;
    }
    return StepFrom(element_, bound, dir, type, out);
}

namespace {
// A move by type that finds nothing leaves the cursor where it stood and
// the caller's object empty.
KVSTATUS NotFound(KVRTObject *out) {
    if (out != nullptr)
        *out = static_cast<KVRTObjectBody *>(nullptr);
    return KVWARN_NOT_FOUND;
}
} // namespace

KVSTATUS KVRTCursorBody::GotoEdge(KVRTTYPE type, int dir, KVRTObject *out) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        const KVRTObjectBody *bound = Bound();
        // The bound itself takes part in this search, first going forward and last going back,
        // unlike in the steps made by Beyond.
        const KVRTObjectBody *found = Enter(bound, dir, TypeMatch(type));
        if (found == nullptr)
            return NotFound(out);
        KVRTChar at;
        Take(found, dir < 0, CharsMatch(type), &at);
        return PlaceFound(bound, at, out);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Asked for any object, a forward search would stop at once at the bound itself, since that
// matches too; the element type leads to its contents instead.
KVSTATUS KVRTCursorBody::GotoFirst(KVRTTYPE type, KVRTObject *out) {
    // The first new paragraph is taken to be the first element.
    return GotoEdge(type == kNewParagraph || type == KVRTTYPE_OBJECT ? KVRTTYPE_ELEMENT : type, 1, out);
}

// No change of type is needed here, because going back the bound is met after its contents.
KVSTATUS KVRTCursorBody::GotoLast(KVRTTYPE type, KVRTObject *out) {
    return GotoEdge(type, -1, out);
}

KVSTATUS KVRTCursorBody::GotoNext(KVRTTYPE type, KVRTObject *out) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        const KVRTObjectBody *bound = Bound();
        // Asked before Normalize(), which may rewrite the very position that the note is compared
        // with. A search that resumes leaves the position as it is.
        const bool resume = Resumes();
        if (!resume)
            Normalize();
        KVRTChar at;
        if (!Step(bound, 1, type, resume, &at))
            return NotFound(out);
        return PlaceFound(bound, at, out);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::GotoPrevious(KVRTTYPE type, KVRTObject *out) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        const KVRTObjectBody *bound = Bound();
        const bool resume = Resumes();
        // PlaceFound overwrites the position, so the starting place is saved for the comparison
        // below.
        const KVRTObject startBody(element_.GetRTObjectBody());
        const uint32_t startOffset = element_.GetRawOffset();
        const int startAfter = element_.IsAfterElement();
        KVRTChar at;
        if (!Step(bound, -1, type, resume, &at))
            return NotFound(out);
        KVSTATUS status = PlaceFound(bound, at, out);
        // A paragraph mark (or any object) found just before a cursor that
        // no move by type placed can lead back to where the cursor stood:
        // the search then goes one further.
        if (status == KVNOERROR && !resume && (type == kNewParagraph || type == KVRTTYPE_OBJECT) &&
            element_.GetBody() == startBody.GetBody() && element_.GetRawOffset() == startOffset &&
            element_.IsAfterElement() == startAfter && !IsElementOrRun(found_.GetRTObjectBody())) {
            // PlaceFound has just noted the mark, so resume can be passed as true and the search
            // goes on from the mark itself. If nothing lies before it, the move ends at the first
            // element.
            if (!Step(bound, -1, type, true, &at))
                return GotoFirst(KVRTTYPE_ELEMENT, out);
            status = PlaceFound(bound, at, out);
        }
        return status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::PlaceAtEdge(const KVRTContainer &container, int dir) {
    if (!container.IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    Forget();
    try {
        const KVRTObjectBody *body = container.GetRTObjectBody();
        // A cursor already placed may go only to containers within its scope or its tree. An empty
        // one has no bound to compare with and accepts the container as it is.
        if (!element_.IsNull() && !Contains(Bound(), body))
            return KVReturnError(KVERR_RTOBJECT_NOT_IN_CONTAINER);
        const KVRTObjectBody *edge = Enter(body, dir, IsElementOrRun);
        if (edge == nullptr)
            return KVWARN_NOT_FOUND;
        KVRTChar at;
        Take(edge, dir < 0, true, &at);
        KVSTATUS status = Goto(body, &at);
        // Set after Goto, which replaces the element. The end is the far side of the last element,
        // the start the near side of the first.
        if (status == KVNOERROR && dir < 0)
            element_.SetAfterElement(1);
        return status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::GotoStart(const KVRTContainer &container) {
    return PlaceAtEdge(container, 1);
}

KVSTATUS KVRTCursorBody::GotoEnd(const KVRTContainer &container) {
    return PlaceAtEdge(container, -1);
}

KVSTATUS KVRTCursorBody::PlaceAtTypeEdge(KVRTTYPE type, int dir) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    Forget();
    try {
        // The cursor already stands on something of the type, so its edges are the two sides of
        // that element and only the flag changes.
        if (element_.GetType() == type ||
            (!element_.HasOffset() && element_.GetRTObjectBody()->IsType(type))) {
            element_.SetAfterElement(dir < 0);
            return KVNOERROR;
        }
        // For a character the run is the nearest holder of this type, but the climb below starts
        // at the run's parent and would miss it. In a run of 5 the edges are before character 1
        // and after character 5.
        if (type == KVRTTYPE_STYLIZEDTEXT && element_.HasOffset()) {
            const KVRTObjectBody *run = element_.GetRTObjectBody();
            element_.SetRTChar(element_.GetStylizedTextBody(), dir > 0 ? 1 : CharCount(run));
            element_.SetAfterElement(dir < 0);
            return KVNOERROR;
        }
        const KVRTObjectBody *holder = element_.GetRTObjectBody()->GetParentBody();
        // The innermost holder of the type wins, so in nested containers of one type the edge is
        // that of the closest.
        while (holder != nullptr && !holder->IsType(type))
            holder = holder->GetParentBody();
        if (holder == nullptr)
            return KVWARN_NOT_FOUND;
        // The climb itself does not stop at the scope, so a holder that lies outside it or
        // encloses it is refused here, before the cursor moves.
        if (!scope_.IsNull() && !Contains(scope_.GetRTObjectBody(), holder))
            return KVReturnError(KVERR_RTOBJECT_NOT_IN_CONTAINER);
        const KVRTObjectBody *edge = Enter(holder, dir, IsElementOrRun);
        if (edge == nullptr)
            return KVWARN_NOT_FOUND;
        KVRTChar at;
        Take(edge, dir < 0, true, &at);
        KVSTATUS status = Goto(holder, &at);
        if (status == KVNOERROR && dir < 0)
            element_.SetAfterElement(1);
        return status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTCursorBody::GotoStart(KVRTTYPE type) {
    return PlaceAtTypeEdge(type, 1);
}

KVSTATUS KVRTCursorBody::GotoEnd(KVRTTYPE type) {
    return PlaceAtTypeEdge(type, -1);
}

KVSTATUS KVRTCursorBody::GetParentContainer(KVRTTYPE type, KVRTObject *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *out = static_cast<KVRTObjectBody *>(nullptr);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    const KVRTObjectBody *body = element_.GetRTObjectBody();
    // For a character the body is its run, which may itself be the answer, so the climb starts
    // there. For another element it starts one level up, since an element is not its own
    // container.
    if (!element_.HasOffset())
        body = body->GetParentBody();
    while (body != nullptr && !body->IsType(type))
        body = body->GetParentBody();
    if (body == nullptr)
        return KVWARN_NOT_FOUND;
    *out = const_cast<KVRTObjectBody *>(body);
    return KVNOERROR;
}

int KVRTCursorBody::IsInsertablePosition(KVRTTYPE) {
    // The type asked about has no bearing on the answer. Both ends of the bound accept an
    // insertion whatever stands beside them, and both tests throw on an invalid cursor.
    if (IsAtStart() || IsAtEnd())
        return 1;
    KVRTObject previous;
    KVSTATUS status = GetPreviousObject(&previous);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw status;
    constexpr KVRTTYPE kRichTextSubform = 55;
    // Away from the ends, a position is refused only directly after an object of this one type.
    // Having no previous object is not an error and counts as insertable.
    return previous.IsNull() || previous.GetType() != kRichTextSubform;
}

// --- Moves by text -----------------------------------------------------------------------------

KVSTATUS KVRTCursorBody::GotoText(const KVString &text, int direction) {
    // The direction is 0 for the first match, 2 for the last, 1 for the next and -1 for the
    // previous. Overloads by text differ in nothing but this value.
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        if (direction == 1)
            Normalize();
        // The bound's container searches; positions in the runs' texts
        // converted by the options map to and from the runs' characters.
        const auto *container = dynamic_cast<const KVRTContainerBody *>(Bound());
        // A bound that is not such a container body cannot search, which is reported as nothing
        // found. With a scope the bound is the scope, so matches are looked for inside it.
        if (container == nullptr)
            return KVWARN_NOT_FOUND;
        KVRTObject run;
        uint32_t offset = 0;
        // For the first and last match run stays empty and offset 0, so the search has no starting
        // place.
        if (direction == 1 || direction == -1) {
            // After the cursor's own character going forward, before it going
            // back; off text, from the run after (all of the run before).
            KVRTChar anchor(element_);
            // A cursor on an element without text borrows the nearest character in the direction
            // of the search, as the container searches from a run and an offset.
            if (!anchor.HasOffset()) {
                KVRTChar near;
                if (!StepFrom(element_, Bound(), direction, KVRTTYPE_CHAR, &near))
                    return KVWARN_NOT_FOUND;
                anchor.CopyFrom(near);
                anchor.SetAfterElement(direction == -1 ? 1 : 0);
            }
            run = KVRTObject(anchor.GetRTObjectBody());
            offset = KVRTMapSearchOffset(anchor.GetRTObjectBody(), options_, anchor.GetNormalizedOffset(), 1);
            // The borrowed character has not been passed yet. Keeping its offset would start the
            // search behind it and miss a match at the beginning of that run.
            if (direction == 1 && !element_.HasOffset())
                offset = 0; // the run's first character counts
        }
        KVSTATUS status = direction == 0   ? container->FindFirstStr(text, options_, run, offset)
                          : direction == 2 ? container->FindLastStr(text, options_, run, offset)
                          : direction == 1 ? container->FindNextStr(text, options_, run, offset)
                                           : container->FindPreviousStr(text, options_, run, offset);
        // A match in a run the cursor cannot stand in (a raw text record) is
        // passed over.
        while (status == KVNOERROR && !run.IsNull() && !IsRun(run.GetRTObjectBody()))
            status = direction == 0 || direction == 1
                         ? container->FindNextStr(text, options_, run, offset)
                         : container->FindPreviousStr(text, options_, run, offset);
        if (status == KVNOERROR && run.IsNull())
            status = KVWARN_NOT_FOUND;
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        auto *body = static_cast<KVStylizedTextBody *>(run.GetRTObjectBody());
        // The cursor is changed only now, with a match in hand, so a failed search leaves it at
        // its place.
        element_ = static_cast<KVRTElementBody *>(nullptr);
        // The match is an offset in the text as converted by the options. The last argument 0 maps
        // it back to a character of the run; above, 1 maps the other way.
        element_.SetRTChar(body, KVRTMapSearchOffset(body, options_, offset, 0));
        element_.SetAfterElement(0);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVRTCursorBody::GotoFirst(const KVString &text) {
    return GotoText(text, 0);
}

KVSTATUS KVRTCursorBody::GotoLast(const KVString &text) {
    return GotoText(text, 2);
}

KVSTATUS KVRTCursorBody::GotoNext(const KVString &text) {
    return GotoText(text, 1);
}

KVSTATUS KVRTCursorBody::GotoPrevious(const KVString &text) {
    return GotoText(text, -1);
}

// --- Handle ------------------------------------------------------------------------------------

KVRTCursor::KVRTCursor(const KVRTCursor &other) : KVSmartPtr() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // A new body is made instead of sharing the other's, so moving one cursor leaves the other in
    // place. A copy of an empty cursor is empty; a body that is not valid makes the constructor
    // throw.
    if (other.GetRTCursorBody() != nullptr)
        KVSmartPtr::operator=(new KVRTCursorBody(*other.GetRTCursorBody()));
}

KVRTCursor::KVRTCursor(const KVRTElement &element, int after) : KVSmartPtr() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (!element.IsValid())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVRTChar handle;
    handle.SetElement(element);
    handle.SetAfterElement(element.IsAfterElement());
    // The argument after has the last word: the body sets it over the flag taken from the element.
    KVSmartPtr::operator=(new KVRTCursorBody(handle, after));
}

KVRTCursor::KVRTCursor(KVStylizedTextBody *run, uint32_t offset, int after) : KVSmartPtr() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // Null is tested before the run is asked for its validity. The body's constructor repeats only
    // the tests for null and 0, so an invalid run has to be stopped here.
    if (run == nullptr || offset == 0 || !run->IsValid())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVSmartPtr::operator=(new KVRTCursorBody(run, offset, after));
}

KVRTCursor &KVRTCursor::operator=(const KVRTCursor &other) {
    if (this == &other)
        return *this;
    // State is copied, so the two cursors stay independent. An empty cursor on the right gives an
    // error from Copy, which is thrown here.
    KVSTATUS status = Copy(other);
    if (status != KVNOERROR)
        throw status;
    return *this;
}

// Unlike assignment from a cursor, this takes the body itself and copies nothing.
KVRTCursor &KVRTCursor::operator=(KVRTCursorBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

KVRTCursorBody *KVRTCursor::Need() const {
    CheckBody();
    return GetRTCursorBody();
}

KVSTATUS KVRTCursor::Copy(const KVRTCursor &other) {
    if (other.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (GetRTCursorBody() != nullptr) {
        // Both handles on one body are equal already. The body's own Copy would refuse this as an
        // error.
        if (GetRTCursorBody() == other.GetRTCursorBody())
            return KVNOERROR;
        // The present body is overwritten rather than replaced.
        return GetRTCursorBody()->Copy(other.GetRTCursorBody());
    }
    KVSmartPtr::operator=(new KVRTCursorBody(*other.GetRTCursorBody()));
    return KVNOERROR;
}

KVSTATUS KVRTCursor::Assign(KVStylizedTextBody *run, uint32_t offset, int after) {
    // A null run or offset 0 is reported by status, whereas an invalid run is thrown.
    if (run == nullptr || offset == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!run->IsValid())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (IsNull()) {
        KVSmartPtr::operator=(new KVRTCursorBody(run, offset, after));
        return KVNOERROR;
    }
    return GetRTCursorBody()->Assign(run, offset, after);
}

KVRTCursor &KVRTCursor::operator++() {
    KVRTCursorBody *body = GetRTCursorBody(); // stepping is hot: the test of Need inline
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    ++*body;
    return *this;
}

// The postfix forms move first and return the cursor itself, so the caller does not get the former
// position. The same holds for the decrement.
KVRTCursor &KVRTCursor::operator++(int) {
    return ++*this;
}

KVRTCursor &KVRTCursor::operator--() {
    --*Need();
    return *this;
}

KVRTCursor &KVRTCursor::operator--(int) {
    return --*this;
}

KVRTCursor &KVRTCursor::operator+=(uint32_t steps) {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    // Stops quietly at the end of the bound: 10 steps with 4 left make 4. Without the test the
    // remaining rounds would run through with nothing to do.
    while (steps-- > 0 && !GetRTCursorBody()->IsAtEnd())
        ++*GetRTCursorBody();
    return *this;
}

KVRTCursor &KVRTCursor::operator-=(uint32_t steps) {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    while (steps-- > 0 && !GetRTCursorBody()->IsAtStart())
        --*GetRTCursorBody();
    return *this;
}

KVRTCursor KVRTCursor::operator+(uint32_t steps) const {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    // The copy has its own body, so the steps do not move this cursor.
    KVRTCursor moved(*this);
    moved += steps;
    return moved;
}

KVRTCursor KVRTCursor::operator-(uint32_t steps) const {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    KVRTCursor moved(*this);
    moved -= steps;
    return moved;
}

// Counts the steps from other to this cursor: 3 when this one lies three steps behind it in the
// document, -3 when it lies three steps before. Crossing a boundary counts as a step.
int32_t KVRTCursor::operator-(const KVRTCursor &other) const {
    if (!IsValid() || !other.IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    KVRTCursor walker(*this);
    if (walker == other)
        return 0;
    // The direction is settled once, before the walk; the walker then moves towards other and the
    // sign follows from it.
    const bool after = walker > other;
    int32_t count = 0;
    // Cursors that never meet (another tree, outside the scope) end the
    // count where the walker stops moving.
    while (walker != other) {
        // Tested before each step, since a step at either end does nothing and the loop would not
        // finish.
        if (after ? walker.IsAtStart() : walker.IsAtEnd())
            throw KVSTATUS(KVERR_INVALID_CURSOR);
        if (after)
            --walker;
        else
            ++walker;
        count += after ? 1 : -1;
    }
    return count;
}

int KVRTCursor::operator<(const KVRTCursor &other) const {
    // The comparison normalises both bodies, so either cursor may be stored differently
    // afterwards.
    return Need()->IsLess(*other.Need());
}

int KVRTCursor::operator==(const KVRTCursor &other) const {
    return Need()->IsEqual(*other.Need());
}

uint32_t KVRTCursor::GetOffset() const {
    return Need()->GetOffset();
}

int KVRTCursor::IsAfterElement() const {
    // An empty cursor answers 0 here and in the validity tests, while GetOffset and the
    // comparisons go through Need().
    return IsNull() ? 0 : GetRTCursorBody()->IsAfterElement();
}

int KVRTCursor::IsValid() const {
    return IsNull() ? 0 : GetRTCursorBody()->IsValid();
}

int KVRTCursor::IsValid(const KVRTBaseContainerBody *container) const {
    return IsNull() ? 0 : GetRTCursorBody()->IsValid(container);
}

int KVRTCursor::IsValid(const KVRTObject &container) const {
    return IsNull() ? 0 : GetRTCursorBody()->IsValid(container);
}

int KVRTCursor::IsAtStart() const {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    return GetRTCursorBody()->IsAtStart();
}

int KVRTCursor::IsAtEnd() const {
    if (!IsValid())
        throw KVSTATUS(KVERR_INVALID_CURSOR);
    return GetRTCursorBody()->IsAtEnd();
}

// Expands to two statements, the last a return, so it has to be the whole rest of a method that
// returns KVSTATUS.
#define KVRTCURSOR_FORWARD(call)                                                                             \
    if (IsNull())                                                                                            \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return GetRTCursorBody()->call

KVSTATUS KVRTCursor::GetRTElement(KVRTChar *out) const {
    KVRTCURSOR_FORWARD(GetRTElement(out));
}
KVSTATUS KVRTCursor::GetFontStyle(KVFontStyle *style) const {
    KVRTCURSOR_FORWARD(GetFontStyle(style));
}
KVSTATUS KVRTCursor::GetParagraphStyle(KVParagraphStyle *style) const {
    KVRTCURSOR_FORWARD(GetParagraphStyle(style));
}
KVSTATUS KVRTCursor::GetRTObject(KVRTObject *out) const {
    KVRTCURSOR_FORWARD(GetObject(out));
}
KVSTATUS KVRTCursor::GetObject(KVRTObject *out) const {
    return GetRTObject(out);
}
KVSTATUS KVRTCursor::GetNextObject(KVRTObject *out) const {
    KVRTCURSOR_FORWARD(GetNextObject(out));
}
KVSTATUS KVRTCursor::GetPreviousObject(KVRTObject *out) const {
    KVRTCURSOR_FORWARD(GetPreviousObject(out));
}
KVSTATUS KVRTCursor::SetScope(const KVRTContainer &scope) {
    KVRTCURSOR_FORWARD(SetScope(scope));
}
KVSTATUS KVRTCursor::RemoveScope() {
    KVRTCURSOR_FORWARD(RemoveScope());
}
KVSTATUS KVRTCursor::SetSearchOptions(uint32_t options) {
    KVRTCURSOR_FORWARD(SetSearchOptions(options));
}
KVSTATUS KVRTCursor::GotoFirst(KVRTTYPE type, KVRTObject *out) {
    KVRTCURSOR_FORWARD(GotoFirst(type, out));
}
KVSTATUS KVRTCursor::GotoLast(KVRTTYPE type, KVRTObject *out) {
    KVRTCURSOR_FORWARD(GotoLast(type, out));
}
KVSTATUS KVRTCursor::GotoNext(KVRTTYPE type, KVRTObject *out) {
    KVRTCURSOR_FORWARD(GotoNext(type, out));
}
KVSTATUS KVRTCursor::GotoPrevious(KVRTTYPE type, KVRTObject *out) {
    KVRTCURSOR_FORWARD(GotoPrevious(type, out));
}
KVSTATUS KVRTCursor::GotoFirst(const KVString &text) {
    KVRTCURSOR_FORWARD(GotoFirst(text));
}
KVSTATUS KVRTCursor::GotoLast(const KVString &text) {
    KVRTCURSOR_FORWARD(GotoLast(text));
}
KVSTATUS KVRTCursor::GotoNext(const KVString &text) {
    KVRTCURSOR_FORWARD(GotoNext(text));
}
KVSTATUS KVRTCursor::GotoPrevious(const KVString &text) {
    KVRTCURSOR_FORWARD(GotoPrevious(text));
}
KVSTATUS KVRTCursor::GotoFirst(char character) {
    // A character is searched for as a text of length one. The character 0 ends the C string at
    // once and so gives an empty text.
    return GotoFirst(KVString(std::string(1, character).c_str()));
}
KVSTATUS KVRTCursor::GotoLast(char character) {
    return GotoLast(KVString(std::string(1, character).c_str()));
}
KVSTATUS KVRTCursor::GotoNext(char character) {
    return GotoNext(KVString(std::string(1, character).c_str()));
}
KVSTATUS KVRTCursor::GotoPrevious(char character) {
    return GotoPrevious(KVString(std::string(1, character).c_str()));
}

KVSTATUS KVRTCursor::GotoStart(KVRTTYPE type) {
    KVRTCURSOR_FORWARD(GotoStart(type));
}
KVSTATUS KVRTCursor::GotoEnd(KVRTTYPE type) {
    KVRTCURSOR_FORWARD(GotoEnd(type));
}
KVSTATUS KVRTCursor::GetParentContainer(KVRTTYPE type, KVRTContainer *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVRTObject found;
    KVSTATUS status = GetRTCursorBody()->GetParentContainer(type, &found);
    // The caller's container is written on success alone, though the body's method clears the
    // object given to it first.
    if (status == KVNOERROR)
        *out = found;
    return status;
}
int KVRTCursor::IsInsertablePosition(KVRTTYPE type) const {
    return Need()->IsInsertablePosition(type);
}

KVSTATUS KVRTCursor::GotoObject(const KVRTObject &object) {
    if (IsNull()) {
        // On an empty cursor failures arrive as exceptions from the constructor; on one already
        // placed the same failures come back as a status.
        KVSmartPtr::operator=(new KVRTCursorBody(object));
        return KVNOERROR;
    }
    return GetRTCursorBody()->GotoObject(object);
}

KVSTATUS KVRTCursor::GotoStart(const KVRTContainer &container) {
    // The new body is placed by the constructor, which throws when the container holds no element
    // or run. The call below then sets the position in the container as for an existing cursor.
    if (IsNull())
        KVSmartPtr::operator=(new KVRTCursorBody(static_cast<const KVRTObject &>(container)));
    return GetRTCursorBody()->GotoStart(container);
}

KVSTATUS KVRTCursor::GotoEnd(const KVRTContainer &container) {
    // The constructor puts the cursor at the first element, so the call below is still needed to
    // bring it to the end.
    if (IsNull())
        KVSmartPtr::operator=(new KVRTCursorBody(static_cast<const KVRTObject &>(container)));
    return GetRTCursorBody()->GotoEnd(container);
}

#undef KVRTCURSOR_FORWARD
