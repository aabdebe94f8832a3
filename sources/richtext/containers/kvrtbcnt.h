// Record-level helpers shared by the container bodies: recognising text runs
// and paragraph records by type or, for records the reader kept raw, by
// signature; reading a run's text and paragraph IDs out of the record bytes;
// building text-run and paragraph records. The record bytes are the same
// whichever class holds them, so these work on every body of a tree.
//
// Library internal. Plain functions, no state; a tree belongs to one thread.
#ifndef KVRTBCNT_H
#define KVRTBCNT_H
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/model/kvrttext.h" // KVRT_MAX_RUN_TEXT

// ==== Library internal (not for programs) ====
// Everything below serves the library's own rich-text sources; programs
// never name it.

// Record signatures of the text and paragraph records.
constexpr uint16_t KVRTSIG_TEXT = 0xFF85;
constexpr uint16_t KVRTSIG_NEW_PARAGRAPH = 0x81;
constexpr uint16_t KVRTSIG_PAB_DEFINITION = 0xFF82;
constexpr uint16_t KVRTSIG_PAB_REFERENCE = 0x83;
constexpr uint16_t KVRTSIG_PAB_FORMULA_REFERENCE = 0xBC;
constexpr uint16_t KVRTSIG_PAB_HIDE = 0xFFBB;
constexpr uint16_t KVRTSIG_PAB_STYLE_NAME = 0xA6;
constexpr uint16_t KVRTSIG_TARGET_FRAME = 0xFFF2;

// The paragraph-record branch of the type tree (62 to 66 lie below it).
constexpr KVRTTYPE KVRTTYPE_PAB = 61;

// Font of a run made from a string: face 1, plain, colour 0, 10 point.
constexpr uint32_t KVRT_DEFAULT_FONTID = 0x0A000001;

// TRUE for a text run: type 7, or a raw record with the text signature.
int KVRTIsTextRun(const KVRTObjectBody *body);
// The run's text (OMBCS, not terminated) and its byte count; 0 and null for
// a run without text or a body that is not a run.
uint32_t KVRTGetRunText(const KVRTObjectBody *body, const char **text);
// The run's text with its line breaks (stored as NUL bytes) as line feeds.
std::string KVRTGetRunString(const KVRTObjectBody *body);
// Characters of a run's text.
uint32_t KVRTGetRunCharacterCount(const KVRTObjectBody *body);
// A new free text-run record in the font holding the bytes (at most
// KVRT_MAX_RUN_TEXT, else KVERR_TEXT_TOO_BIG thrown); line feeds are stored
// as NUL bytes, as in every run.
KVRTObjectBody *KVRTNewTextRun(const char *text, uint32_t length, uint32_t fontID);
// The stored bytes of a text record (word form) in the font holding the
// bytes as given, pad byte included; length at most KVRT_MAX_RUN_TEXT.
std::vector<uint8_t> KVRTTextRunRecord(const char *text, uint32_t length, uint32_t fontID);
// Whether a stored text record is one no single run holds: the long form
// (signature word 0x0085 and a 32-bit length, which reads as signature 0x85
// as a byte-form record 0x85 does: the form is in the record's second byte)
// or a word-form one longer than a segment holds. record points at its
// bytes, available of them readable; signature and length as read.
bool KVRTIsLongTextRecord(const uint8_t *record, uint32_t available, uint16_t signature, uint32_t length);
// The font ID and text of such a record (length bytes at record); false
// when it is too short to hold a font ID.
bool KVRTLongRunParts(const uint8_t *record, uint32_t length, uint32_t *fontID, const char **text,
                      uint32_t *left);
// One of the runs such a record is read as: its word-form text record (pad
// byte included) as a value of its own, and the record's length.
struct KVRTRunPiece {
    KVRTValueRef Value;
    uint32_t Length;
};
// The runs the text of such a record is read as, and written back as: at
// most limit bytes each, cut on a character boundary; one empty run for a
// record without text.
std::vector<KVRTRunPiece> KVRTLongRunPieces(const char *text, uint32_t left, uint32_t fontID, uint32_t limit);
// The font of a run record (KVRT_DEFAULT_FONTID when unreadable).
uint32_t KVRTGetRunFont(const KVRTObjectBody *body);

// The paragraph kind of a body (62 to 66, or 34 for a new paragraph; 0 for
// anything else) by type, or by signature for a raw record.
KVRTTYPE KVRTGetParagraphKind(const KVRTObjectBody *body);
// The PAB ID a paragraph record carries and, for a formula reference, its
// source PAB ID (else the same ID). FALSE when the body is none of 62 to 66.
int KVRTGetPABIDs(const KVRTObjectBody *body, uint16_t *id, uint16_t *source);
// New free records: a default paragraph definition with the ID, a
// reference to an ID, a new-paragraph record. Throw on failure.
KVRTObjectBody *KVRTNewPABDefinition(uint16_t id);
KVRTObjectBody *KVRTNewPABReference(uint16_t id);
KVRTObjectBody *KVRTNewParagraphRecord();
// Places in front of the object a copy of the paragraph definition in force
// before it (else a default one in the units) under a new ID, then a
// reference to it: the object's own paragraph. Failures are thrown.
void KVRTInsertParagraphInForceBefore(KVRTContainerBody *object, KVUNITS units);
// The refusals of a copy into self: KVERR_INVALID_PARAMETER for a null
// source or self, KVERR_OBJECT_CLOSED when either is closed,
// KVERR_ILLEGAL_OPERATION for a source that is no base container of the type.
KVSTATUS KVRTCheckCopySource(const KVRTObjectBody *self, const KVRTObjectBody *source, KVRTTYPE type);
// The object after (before) at in document order inside self, entering
// containers (a container comes before its contents); KVWARN_NOT_FOUND at
// either end.
KVSTATUS KVRTStepForward(const KVRTBaseContainerBody *self, const KVRTObject &at, KVRTObject &next);
KVSTATUS KVRTStepBackward(const KVRTBaseContainerBody *self, const KVRTObject &at, KVRTObject &next);
// The first object of the type inside self in document order, entering
// every container, also elements that hide their insides from searches;
// KVWARN_NOT_FOUND with a null result when there is none.
KVSTATUS KVRTFindAnywhere(const KVRTBaseContainerBody *self, KVRTTYPE type, KVRTObject &result);
// The FindFirst and FindLast of an element whose insides no search may
// reach from outside: a null result and KVWARN_NOT_FOUND, whatever the
// type. Its own operations search it with the base container's search.
inline KVSTATUS KVRTFindNothing(KVRTObject &result) {
    result = KVRTObject();
    return KVWARN_NOT_FOUND;
}
// Throws a non-zero status (for operations without a status result).
inline void KVRTThrowIfFailed(KVSTATUS status) {
    if (status != KVNOERROR)
        throw status;
}
// A search that found nothing (KVWARN_NOT_FOUND) answers FALSE; any other
// failure is thrown.
inline bool KVRTFound(KVSTATUS status) {
    if (status == KVWARN_NOT_FOUND)
        return false;
    KVRTThrowIfFailed(status);
    return true;
}
// Runs a selection check, whose failures are thrown, as a status: 0 for a
// selection, KVERR_INVALID_SELECTION for none.
template <class Check> KVSTATUS KVRTSelectionStatus(Check check) {
    try {
        return check() ? KVNOERROR : KVERR_INVALID_SELECTION;
    } catch (KVSTATUS thrown) {
        return thrown;
    } catch (const std::bad_alloc &) {
        return KVERR_NO_MEMORY;
    }
}
// The first object of the type in self's subtree, in document order, whose
// name (nameOf of its body) equals name; KVERR_NULL_STRING_PARAMETER for an
// empty name, KVWARN_NOT_FOUND (as is) and a null found when none. found
// may be null.
template <class NameOf>
KVSTATUS KVRTFindNamed(const KVRTBaseContainerBody *self, KVRTTYPE type, const KVString &name, NameOf nameOf,
                       KVRTObject *found) {
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVRTObject at;
    KVSTATUS status = self->FindFirst(type, at);
    try {
        while (status == KVNOERROR) {
            if (KVStringCompare(nameOf(at.GetRTObjectBody()), name, 0) == 0) {
                if (found != nullptr)
                    *found = at;
                return KVNOERROR;
            }
            KVRTObject next;
            status = self->FindNext(at, type, next);
            at = next;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    if (found != nullptr)
        *found = KVRTObject();
    return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
}
// The body of a container handle, which carries no character offset (an
// assertion); null for a null handle.
KVRTContainerBody *KVRTHandleBody(const KVRTContainer &container);

// The length of the longest prefix of text within limit bytes that ends on
// a character boundary (OMBCS: every byte below 0x80 starts a character).
uint32_t KVRTCharacterBoundary(const char *text, uint32_t length, uint32_t limit);

#endif
