// Text runs: KVStylizedTextBody, the body of a stretch of text in one font
// (rich-text type 7), and KVStylizedText, its handle.
//
// On disk a run is its text record (0xFF85: font ID and OMBCS text, a NUL
// for each line break), preceded by an extended-font record (0xFFC3) when
// bit 15 of the font ID is set and, when the text has an RGB colour, with a
// colour record (0xD2) after it, text and colour then bracketed by begin and
// end records (folio/cdtext.h). The body keeps the text record as its own
// record, the extended-font record as its only child, and the colour record
// beside them; Update writes the group back in that order. A run read from
// rich text writes its records as read until it changes (a font ID with bit
// 15 but no extended-font record stays so).
//
// The body lists the character handles that point into it (KVRTCharArray)
// and moves or releases them as its text changes, so that cursors standing
// on characters stay on the same text.
//
// Ownership: handles and the enclosing container hold counted references on
// the body. Thread rule: a tree belongs to one thread.
#ifndef KVRTTEXT_H
#define KVRTTEXT_H
#include <cstdint>
#include <string>

#include "folio/cdtext.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtchar.h"

class KVRTCursor;
class KVRichText;
class KVStylizedTextBody;

// Largest text record a run may hold, pad byte included: the most one
// saved segment takes after its type word, so that every run can be saved.
// Every path that fills runs keeps to it (a run's own edits, the
// containers' appends and inserts, the reader's cut of long records).
constexpr uint32_t KVRT_TEXT_RECORD_LIMIT = CD_MAX_SEGMENT_SIZE - 2;
// The most text bytes one run carries (the record's fixed part is 8 bytes).
constexpr uint32_t KVRT_MAX_RUN_TEXT = KVRT_TEXT_RECORD_LIMIT - 8;
// The size above which a warning says the platform may not open the
// document.
constexpr uint32_t KVRT_TEXT_RECORD_WARNING = 20480;

// Handle of a text run.
class KVStylizedText : public KVRTContainer {
public:
    KVStylizedText() = default;
    // A new run holding the text; throws KVERR_SESSION_NOT_INITIALIZED
    // before the library starts, and the body's failures.
    explicit KVStylizedText(const KVString &text);
    explicit KVStylizedText(const KVRTObject &object) : KVRTContainer(object) { ValidateRTType(object); }
    KVStylizedText(const KVStylizedText &other) : KVRTContainer(other) {}
    explicit KVStylizedText(KVStylizedTextBody *body);
    // Refuses (KVERR_INVALID_CONVERSION) a non-null object not of type 7.
    KVStylizedText &operator=(const KVRTObject &other);
    KVStylizedText &operator=(const KVStylizedText &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_StylizedText; }
    void ValidateRTType(const KVRTObject &other) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVStylizedTextBody *GetStylizedTextBody() const;
    // A null handle with text gets a new body; with newParagraphs a newline
    // is refused (KVERR_CANNOT_CONVERT_NULLS).
    KVSTATUS Append(const KVString &text, int newParagraphs = 0) override;
    // Runs hold only text: KVERR_NOT_INSERTABLE_TYPE.
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted) override;
    KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int newParagraphs = 0);
    KVSTATUS SetValue(const KVString &text, int newParagraphs = 0);
    KVSTATUS GetText(KVString *out) const;
    using KVRTContainer::GetText;
    KVSTATUS GetCursor(KVRTCursor *out) const;
    KVSTATUS GetEndCursor(KVRTCursor *out) const;
    // Throw KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    uint32_t GetByteCount() const;
    uint32_t GetCharacterCount() const;
    uint32_t GetFontID() const;
    KVSTATUS SplitText(uint32_t offset);
    KVSTATUS GetFontStyle(KVFontStyle *out) const;
    KVSTATUS SetFontStyle(const KVFontStyle &style);
};

// ==== Library internal (not for programs) ====
// The text run body and the reader's factories; they stay here because the
// library's own sources build and walk runs through them; programs never
// name them.

// Library internal.
class KVStylizedTextBody : public KVRTContainerBody {
public:
    // A new run with no record content yet (size 0).
    explicit KVStylizedTextBody(uint16_t signature);
    // A new run holding the text (newlines stored as NUL bytes). Throws
    // every status but 0 and the 20 KB warning.
    explicit KVStylizedTextBody(const KVString &text);
    // A run over the text record at offset of a loaded value (the reader's
    // form); extendedFont, the 0xFFC3 record read just before, completes the
    // font ID and becomes the run's child. A signature other than 0xFF85 or
    // a record shorter than its fixed part throws
    // KVERR_UNEXPECTED_RICHTEXT_TYPE.
    KVStylizedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                       KVRTObjectBody *extendedFont, const KVFontTable *fontTable = nullptr);
    ~KVStylizedTextBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_StylizedTextBody; }
    // Releases the character handles and the child; KVWARN_NOT_OPEN when
    // already closed.
    KVSTATUS Close() override;

    // --- Text ---
    // Text bytes (record length minus the fixed part); 0 without content.
    // A record that is not a text record throws
    // KVERR_UNEXPECTED_RICHTEXT_TYPE; a count that fails throws
    // KVERR_CANNOT_GET_STRING_SIZE.
    uint32_t GetByteCount() const;
    // Counted once and kept until the run changes (cursors ask it at every
    // step).
    uint32_t GetCharacterCount() const {
        return countKept_ != kNotCounted && countedHeld_ == GetHeldSize() ? countKept_ : CountCharacters();
    }
    // Every change of the run's bytes marks it dirty: the kept character
    // count is dropped with it.
    KVSTATUS SetDirty(int dirty) override;
    // The font ID field of the text record as stored (the default for a
    // run without content).
    uint32_t GetFontID() const;
    // The whole text (NUL bytes back as newlines); KVERR_INVALID_PARAMETER
    // for a null out.
    KVSTATUS GetText(KVString *out) const override;
    // The part of the text between two cursors.
    KVSTATUS GetText(const KVRTCursor &c1, const KVRTCursor &c2, KVString *out) const override;
    // Inserts the text after offset characters (newlines stored as NUL).
    // KVERR_TEXT_TOO_BIG when the record would pass KVRT_TEXT_RECORD_LIMIT
    // (nothing changes), else KVWARN_TEXT_TOO_BIG_FOR_FOLIO above 20,480
    // bytes (returned, not raised).
    KVSTATUS InsertText(uint32_t offset, const KVString &text);
    // Inserts at a cursor of this run and places the cursor behind the new
    // text. With newParagraphs a newline is refused
    // (KVERR_CANNOT_CONVERT_NULLS).
    KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int newParagraphs) override;
    using KVRTContainerBody::Insert;
    KVSTATUS Append(const KVString &text, int newParagraphs) override;
    // A run holds only text: KVERR_NOT_INSERTABLE_TYPE.
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *result) override;
    // Replaces the text (bytes as given); handles beyond the new text are
    // released. The size limits of InsertText apply.
    KVSTATUS SetValue(const KVString &text, int newParagraphs) override;
    // Cuts the run before character offset: the rest goes to a new run
    // linked in as the next sibling (an empty one when offset is 1 or beyond
    // the text). KVERR_INVALID_PARAMETER for a run without text.
    KVSTATUS SplitText(uint32_t offset);

    // Makes this run a copy of the source run: its font and colour record,
    // its records and, by the options, its extended-font record; this run's
    // character handles are released. KVERR_INVALID_PARAMETER for a null
    // source or this run, KVERR_OBJECT_CLOSED when either is closed,
    // KVERR_ILLEGAL_OPERATION for a source that is no text run.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // This run being a fresh copy of copiedFrom, a run that the selection
    // touches: cuts the copy's text to the characters the selection covers
    // (from its first position when it starts in the run, to its last
    // character when it ends there), then takes copiedFrom's children when
    // the copy has none. KVERR_INVALID_PARAMETER when before is given,
    // KVERR_OBJECT_CORRUPTED when a copy without text must be cut.
    KVSTATUS CopyAndPasteSelection(const KVRTSelection &selection, const KVRTObject &copiedFrom,
                                   KVRTObject *before) override;

    // --- Characters and cursors ---
    // A cursor before character 1, or after the last (after 1 when empty).
    KVSTATUS GetCursor(KVRTCursor *out) const override;
    KVSTATUS GetEndCursor(KVRTCursor *out) const override;
    // This run for its own types (7, 6, 73); a character (first or last)
    // for 1, 2 and 5; else KVWARN_NOT_FOUND.
    using KVRTContainerBody::FindFirst; // the finds of any object stay reachable
    using KVRTContainerBody::FindLast;
    KVSTATUS FindFirst(KVRTTYPE type, KVRTChar *out) const;
    KVSTATUS FindLast(KVRTTYPE type, KVRTChar *out) const;
    void AddRTCharToList(KVRTChar *handle) { chars_.Add(handle); }
    void RemoveRTCharFromList(KVRTChar *handle) { chars_.Remove(handle); }
    const KVRTCharArray &GetCharArray() const { return chars_; }
    // Only rich-text types 7 and below are insertable.
    int IsInsertableType(KVRTTYPE type) const override;
    // The one child a run holds is its extended-font record (type 74): any
    // other is KVERR_CANNOT_ACCESS_RTCHAR.
    KVSTATUS CheckNewChild(const KVRTObjectBody *child) const override;
    // Whether only the run's own parts and one handle refer to it.
    int IsIsland() const override;

    // --- Font and colour ---
    // A copy of the run's style values (not its style body);
    // KVERR_INVALID_PARAMETER for a null out.
    KVSTATUS GetFontStyle(KVFontStyle *out) const;
    // The whole run takes every part of the style; its colour record
    // follows the style's colour.
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    // The text from the cursor (on this run, else
    // KVERR_PARAMETER_OUT_OF_RANGE) to the run's end takes the style,
    // splitting the run at the cursor.
    KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) override;
    // The run's text between the cursors takes the parts of the style the
    // mask selects (KVSETFONTSTYLEFLAGS_*), the run cut in up to three runs;
    // without the colour bit the text keeps its colour and colour record.
    KVSTATUS SetFontStyle(const KVRTCursor &c1, const KVRTCursor &c2, const KVFontStyle &style,
                          uint32_t mask) override;
    // Enters the run's face in the target's note font table and takes the
    // face ID found there (nothing for a target outside a note).
    KVSTATUS ResetFonts(const KVRichText &target) override;
    // The run's full font ID (extended-font record included).
    uint32_t GetStyleFontID() const {
        return style_.IsNull() && !IsClosed() ? plainFontID_ : style_.GetFontID();
    }
    const KVFontStyle &GetStyle() const { return Style(); }

    // The colour record (0xD2): present while the font's colour is RGB, no
    // colour or the system colour; begin and end records come and go with
    // it.
    int HasCDColorRecord() const { return !color_.IsNull(); }
    // KVERR_NULL_POINTER_PARAMETER for a null out; KVERR_OBJECT_NOT_INITIALIZED
    // without a colour record.
    KVSTATUS GetCDColorRecord(KVRTObject *out) const;
    // The record's colour; throws KVERR_ILLEGAL_OPERATION without one.
    KVColor GetCDColorData() const;
    // A new record for the colour (written as RGB); the font takes it.
    KVSTATUS SetCDColorRecord(const KVColor &color);
    // Takes a record read from rich text; the font takes its colour.
    KVSTATUS SetCDColorRecord(KVRTObject *record);
    // Drops record, begin and end records; the font's colour loses its RGB
    // flag.
    KVSTATUS RemoveCDColorRecord();
    // The record the colour needs (or none); failures are thrown.
    KVSTATUS FixupCDColorRecords(const KVColor &color);
    // The record the source run has (or none); failures are thrown.
    KVSTATUS FixupCDColorRecords(const KVStylizedTextBody *source);

    // --- Output ---
    // Extended-font record, begin record, text record, colour record, end
    // record (each only when present).
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

private:
    struct Header {
        uint16_t signature;
        uint16_t length;
        uint32_t fontID;
    };
    // Fixed part of the record; a new one when the run has no content.
    KVSTATUS ReadHeader(Header *header) const;
    // The same, throwing its failures and KVERR_UNEXPECTED_RICHTEXT_TYPE
    // for a record that is not a text record.
    Header TextHeader() const;
    int HasContent() const { return GetHeldSize() != 0; }
    // Text bytes as stored (NUL for newlines).
    std::string StoredText() const;
    // Replaces the record by header + text (length field set, pad zero).
    KVSTATUS WriteRecord(uint32_t fontID, const std::string &text);
    // Releases handles whose normalized offset is above limit (last first).
    void ReleaseCharsBeyond(uint32_t limit);
    // Checks a text of the size; 0, the warning or KVERR_TEXT_TOO_BIG.
    static KVSTATUS CheckSize(uint64_t textBytes);

    // The style, made when first used. A run whose font ID alone gives its
    // style (a standard face, or no font table to name a table face, and no
    // extended-font record) keeps only that font ID until then: most runs
    // read are never asked for their style. A closed run has none.
    KVFontStyle &Style() const;
    mutable KVFontStyle style_;
    uint32_t plainFontID_ = KVDEFAULTFONTID; // the style's font ID while style_ is not made
    KVRTCharArray chars_;
    KVRTObject color_;
    // Counts the characters and keeps the count.
    uint32_t CountCharacters() const;
    // The character count kept, with the size of the storage it was counted
    // over (a change of storage size counts again even without a mark).
    static constexpr uint32_t kNotCounted = ~0u;
    mutable uint32_t countKept_ = kNotCounted;
    mutable uint32_t countedHeld_ = 0;
};

// Builds the run of a text record for the reader (record dispatch): the
// text record at offset of value, the extended-font record met just before
// it (or null) and the font table of the item's note (or null: faces of the
// table then read as face 1). Throws like the record constructor.
KVRTObjectBody *KVNewStylizedTextBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                      uint32_t length, KVRTObjectBody *extendedFont,
                                      const KVFontTable *fontTable = nullptr);

// An empty text run (a text record without text in the default font), for
// the reader to place after a paragraph reference that no run follows.
KVRTObjectBody *KVNewEmptyStylizedTextBody();

// A colour record (0xD2) body over a record of a loaded value, for the
// reader to hand to KVStylizedTextBody::SetCDColorRecord.
KVRTObjectBody *KVNewCDColorRecordBody(const KVRTValueRef &value, uint32_t offset, uint32_t length);

// An extended-font record (0xFFC3, type 74) body over a loaded value.
KVRTObjectBody *KVNewCDExtFontBody(const KVRTValueRef &value, uint32_t offset, uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline KVStylizedTextBody *KVStylizedText::GetStylizedTextBody() const {
    return static_cast<KVStylizedTextBody *>(GetRTObjectBody());
}

#endif
