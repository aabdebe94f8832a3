// Cursors: KVRTCursorBody, a position in a rich-text tree (before or after
// an element or a character of a text run, optionally within a scope
// container, with the options of text searches), and KVRTCursor, its
// handle.
//
// A position lies before or after an element: an object of rich-text type 2
// or below (raw records and the other leaf elements), or a character of a
// text run. The position after E is kept only where it is a boundary (E is
// the last element of the bound, the next element has another container,
// or a new-paragraph record lies between); elsewhere it is normalised to the
// position before the next element. Movement and tests stay inside the
// bound: the scope when one is set, else the outermost container of the
// element's tree.
//
// Unlike other handles a cursor copies: copy construction, assignment from
// a cursor and Copy give the target its own body, so moving one cursor
// never moves another. A cursor never owns the tree it stands in; a cursor
// on a character is listed by that character's run, which keeps its offset
// current while the text changes. Thread rule: a tree belongs to one thread.
#ifndef KVRTCRSR_H
#define KVRTCRSR_H
#include <cstdint>

#include "kvapi/richtext/model/kvrtchar.h"

class KVFontStyle;
class KVParagraphStyle;
class KVString;
class KVStylizedTextBody;

// Options of text searches: accents count, case counts (0: neither).
constexpr uint32_t KVRTSEARCH_ACCENT_SENSITIVE = 0x0001;
constexpr uint32_t KVRTSEARCH_CASE_SENSITIVE = 0x0002;

class KVRTCursor;
class KVRTCursorBody;

// Handle of a cursor (value semantics: copies have their own bodies).
class KVRTCursor : public KVSmartPtr {
public:
    KVRTCursor() = default;
    KVRTCursor(const KVRTCursor &other);
    // Before (after 0) or after the element; an invalid element throws
    // KVERR_INVALID_PARAMETER.
    KVRTCursor(const KVRTElement &element, int after);
    // Before or after character offset of the run; a null or closed run or
    // offset 0 throws KVERR_INVALID_PARAMETER.
    KVRTCursor(KVStylizedTextBody *run, uint32_t offset, int after);
    KVRTCursor &operator=(const KVRTCursor &other);
    // Shares the body.
    KVRTCursor &operator=(KVRTCursorBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_RTCursor; }
    KVRTCursorBody *GetRTCursorBody() const;

    // Takes the other's position, scope and options (into this body when
    // there is one); KVERR_OBJECT_NOT_INITIALIZED when the other is empty.
    KVSTATUS Copy(const KVRTCursor &other);
    KVSTATUS Assign(KVStylizedTextBody *run, uint32_t offset, int after);

    KVRTCursor &operator++();
    KVRTCursor &operator++(int);
    KVRTCursor &operator--();
    KVRTCursor &operator--(int);
    KVRTCursor &operator+=(uint32_t steps);
    KVRTCursor &operator-=(uint32_t steps);
    KVRTCursor operator+(uint32_t steps) const;
    KVRTCursor operator-(uint32_t steps) const;
    // Steps from other to this cursor (negative when this one lies before).
    int32_t operator-(const KVRTCursor &other) const;

    int operator<(const KVRTCursor &other) const;
    int operator==(const KVRTCursor &other) const;
    int operator<=(const KVRTCursor &other) const { return *this == other || *this < other; }
    int operator>(const KVRTCursor &other) const { return other < *this; }
    int operator>=(const KVRTCursor &other) const { return other <= *this; }
    int operator!=(const KVRTCursor &other) const { return !(*this == other); }

    // Throws KVERR_OBJECT_NOT_INITIALIZED on an empty handle.
    uint32_t GetOffset() const;
    int IsAfterElement() const;
    // 0 for an empty handle.
    int IsValid() const;
    int IsValid(const KVRTBaseContainerBody *container) const;
    int IsValid(const KVRTObject &container) const;
    // Throw KVERR_INVALID_CURSOR on an empty or invalid cursor.
    int IsAtStart() const;
    int IsAtEnd() const;

    KVSTATUS GetRTElement(KVRTChar *out) const;
    KVSTATUS GetFontStyle(KVFontStyle *style) const;
    KVSTATUS GetParagraphStyle(KVParagraphStyle *style) const;
    // The object at the position (GetObject is the same).
    KVSTATUS GetRTObject(KVRTObject *out) const;
    KVSTATUS GetObject(KVRTObject *out) const;
    KVSTATUS GetNextObject(KVRTObject *out) const;
    KVSTATUS GetPreviousObject(KVRTObject *out) const;
    KVSTATUS SetScope(const KVRTContainer &scope);
    KVSTATUS RemoveScope();
    KVSTATUS SetSearchOptions(uint32_t options);

    // An empty handle gets a new body placed on the object (answer 0).
    KVSTATUS GotoObject(const KVRTObject &object);
    KVSTATUS GotoFirst(KVRTTYPE type, KVRTObject *out = nullptr);
    KVSTATUS GotoLast(KVRTTYPE type, KVRTObject *out = nullptr);
    KVSTATUS GotoNext(KVRTTYPE type, KVRTObject *out = nullptr);
    KVSTATUS GotoPrevious(KVRTTYPE type, KVRTObject *out = nullptr);
    // An empty handle first gets a body on the container.
    KVSTATUS GotoStart(const KVRTContainer &container);
    KVSTATUS GotoEnd(const KVRTContainer &container);
    KVSTATUS GotoStart(KVRTTYPE type);
    KVSTATUS GotoEnd(KVRTTYPE type);
    KVSTATUS GetParentContainer(KVRTTYPE type, KVRTContainer *out) const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED on an empty handle.
    int IsInsertablePosition(KVRTTYPE type) const;
    KVSTATUS GotoFirst(const KVString &text);
    KVSTATUS GotoLast(const KVString &text);
    KVSTATUS GotoNext(const KVString &text);
    KVSTATUS GotoPrevious(const KVString &text);
    KVSTATUS GotoFirst(char character);
    KVSTATUS GotoLast(char character);
    KVSTATUS GotoNext(char character);
    KVSTATUS GotoPrevious(char character);

private:
    KVRTCursorBody *Need() const; // throws KVERR_OBJECT_NOT_INITIALIZED
};

// ==== Library internal (not for programs) ====
// The body behind KVRTCursor; it stays here because the rich-text families
// move cursors through it; programs never name it.

// Library internal.
class KVRTCursorBody : public KVBody {
public:
    // Copies position, scope and options; an invalid source throws
    // KVERR_INVALID_CURSOR.
    KVRTCursorBody(const KVRTCursorBody &other);
    // Placed on the object (GotoObject); a null object throws
    // KVERR_OBJECT_CORRUPTED, a failed placement its status.
    explicit KVRTCursorBody(const KVRTObject &object);
    // Before (after 0) or after the element or character handle; a null
    // handle throws KVERR_OBJECT_CORRUPTED.
    KVRTCursorBody(const KVRTChar &element, int after);
    // Character offset (1-based) of the run; offset 0 throws
    // KVERR_INVALID_PARAMETER.
    KVRTCursorBody(KVStylizedTextBody *run, uint32_t offset, int after);
    ~KVRTCursorBody() override;
    KVRTCursorBody &operator=(const KVRTCursorBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTCursorBody; }
    KVSTATUS Close() override;

    KVSTATUS Copy(const KVRTCursorBody *other);
    KVSTATUS Assign(KVStylizedTextBody *run, uint32_t offset, int after);
    KVSTATUS SetScope(const KVRTContainer &scope);
    KVSTATUS RemoveScope();
    KVSTATUS SetSearchOptions(uint32_t options);
    uint32_t GetSearchOptions() const { return options_; }
    void SetAfterElement(int after);
    int IsAfterElement() const { return element_.IsNull() ? 0 : element_.IsAfterElement(); }
    // A copy of the element handle (body, offset, after flag).
    KVSTATUS GetRTElement(KVRTChar *out) const;
    const KVRTChar &GetElement() const { return element_; }
    // The normalized offset of the element: the character just after the
    // position; 0 when not on a character.
    uint32_t GetOffset() const { return element_.GetNormalizedOffset(); }

    int IsValid() const;
    // Valid and inside the container (a null body adds no test).
    int IsValid(const KVRTBaseContainerBody *container) const;
    // The same for a container handle (an empty one adds no test); an object
    // that is no base container throws KVERR_INVALID_CONVERSION.
    int IsValid(const KVRTObject &container) const;
    // The scope (KVWARN_NOT_FOUND) or the outermost container (0).
    KVSTATUS FindBound(KVRTContainer *bound) const;
    KVSTATUS Normalize();

    // One position forward or back; failures thrown.
    KVRTCursorBody &operator++();
    KVRTCursorBody &operator--();
    // Both cursors normalised; failures thrown.
    int IsLess(const KVRTCursorBody &other);
    int IsEqual(const KVRTCursorBody &other);
    int IsAtStart();
    int IsAtEnd();

    // The object at, after and before the position (a text run for a
    // character); KVWARN_NOT_FOUND when none. Before the first element of
    // the bound the object before is the record before it, if any: the
    // range operations tell a reversed range by it.
    KVSTATUS GetObject(KVRTObject *out);
    KVSTATUS GetNextObject(KVRTObject *out);
    KVSTATUS GetPreviousObject(KVRTObject *out) const;

    // The font in force: a character's run's font, else the font of the
    // nearest run before the element, else the defaults. With a scope set
    // away from text: KVWARN_NOT_FOUND, the style unchanged.
    KVSTATUS GetFontStyle(KVFontStyle *style) const;
    // The paragraph style in force at the element (KVFindParagraphStyle).
    // KVERR_INVALID_PARAMETER for a null style; with a scope set
    // KVWARN_NOT_FOUND, the style unchanged.
    KVSTATUS GetParagraphStyle(KVParagraphStyle *style) const;

    // Places the cursor at an object of a container (a container: its first
    // element; a record: next to the nearest element).
    KVSTATUS Goto(const KVRTObjectBody *container, KVRTChar *object);
    KVSTATUS GotoObject(const KVRTObject &object);
    // To the first, last, next or previous object of the type; nothing
    // found: KVWARN_NOT_FOUND, the cursor where it stood and out emptied.
    KVSTATUS GotoFirst(KVRTTYPE type, KVRTObject *out);
    KVSTATUS GotoLast(KVRTTYPE type, KVRTObject *out);
    KVSTATUS GotoNext(KVRTTYPE type, KVRTObject *out);
    KVSTATUS GotoPrevious(KVRTTYPE type, KVRTObject *out);
    KVSTATUS GotoStart(const KVRTContainer &container);
    KVSTATUS GotoEnd(const KVRTContainer &container);
    // Before the first or after the last element of the nearest enclosing
    // object of the type (the element itself when it is of the type; its
    // run's ends for type 7 on a character).
    KVSTATUS GotoStart(KVRTTYPE type);
    KVSTATUS GotoEnd(KVRTTYPE type);
    // The nearest container of the type holding the element (a character's
    // run counts); KVWARN_NOT_FOUND when none.
    KVSTATUS GetParentContainer(KVRTTYPE type, KVRTObject *out) const;
    // 1 at the ends of the bound; else 0 right after a rich-text subform.
    int IsInsertablePosition(KVRTTYPE type);
    // To the first character of an occurrence of the text in the bound's
    // runs (a match may span runs), by the search options.
    KVSTATUS GotoFirst(const KVString &text);
    KVSTATUS GotoLast(const KVString &text);
    KVSTATUS GotoNext(const KVString &text);
    KVSTATUS GotoPrevious(const KVString &text);

private:
    KVRTCursorBody() = default;
    // The bound's body; throws KVERR_INVALID_CONVERSION when the tree has no
    // container.
    const KVRTObjectBody *Bound() const;
    void CheckValid() const;
    KVSTATUS GotoText(const KVString &text, int direction);
    // The element (or, for KVRTTYPE_OBJECT, any object) after (dir 1) or
    // before (dir -1) the position.
    KVSTATUS ObjectBeside(KVRTObject *out, KVRTTYPE type, int dir) const;
    // First (dir 1) or last (dir -1) object of the type in the bound.
    KVSTATUS GotoEdge(KVRTTYPE type, int dir, KVRTObject *out);
    // Before the first or after the last element of the container.
    KVSTATUS PlaceAtEdge(const KVRTContainer &container, int dir);
    KVSTATUS PlaceAtTypeEdge(KVRTTYPE type, int dir);
    // Next to the nearest element of the bound: after the element before
    // the object, else before the one after it (before the one after a new
    // paragraph first). KVWARN_NOT_FOUND when the bound holds none.
    KVSTATUS PlaceBeside(const KVRTObjectBody *bound, const KVRTObjectBody *object);
    // Places the cursor on what a move by type found and remembers it.
    KVSTATUS PlaceFound(const KVRTObjectBody *bound, const KVRTChar &found, KVRTObject *out);
    // Whether the cursor still stands where the last move by type left it,
    // with what that move found still in the bound.
    bool Resumes() const;
    // The next or previous object of the type from the position, or from
    // the record or container the last move by type found when it resumes.
    bool Step(const KVRTObjectBody *bound, int dir, KVRTTYPE type, bool resume, KVRTChar *out) const;
    void Forget();

    KVRTChar element_;
    KVRTContainer scope_;
    uint32_t options_ = 0;
    // What the last move by type found, and the element, offset and after
    // flag it left the cursor on. A record or container found puts the
    // cursor beside or inside it, so the next move by type goes on from
    // the object itself (its contents first, going forward) while the
    // cursor has not moved since: walks visit each object once and end.
    KVRTObject found_;
    KVRTObject foundAt_;
    uint32_t foundOffset_ = 0;
    int foundAfter_ = 0;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVRTCursorBody *KVRTCursor::GetRTCursorBody() const {
    return static_cast<KVRTCursorBody *>(GetBody());
}

#endif
