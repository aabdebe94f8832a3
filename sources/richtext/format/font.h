// Fonts: the 32-bit font ID (FONTID) that rich text, style names, buttons,
// fields and view titles carry, the font style built on it (KVFontStyle over
// KVFontStyleBody), and the note's font table, the composite item "$Fonts"
// (KVFontTable over KVFontTableBody), with KVCompositeItemBody, the item body
// of composite items that keeps its value in one memory block.
//
// FONTID: byte 0 face ID (0..4 standard faces, 3 not valid; 5..255 entries
// of the note's font table), byte 1 attribute byte, byte 2 palette colour
// index, byte 3 point size.
//
// KVFontStyle is a value: copying a handle copies the style into a body of
// its own; only construction or assignment from a body pointer shares one.
// A style may have an owner (the rich-text object whose record carries the
// FONTID): every change marks the owner modified. KVFontTable handles share
// their body; the note's item cache holds the body of a note's table.
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVFONT_H
#define KVFONT_H

#include <cstdint>

#include "folio/cdfont.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvmblock.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/model/kvrtobj.h"

class KVFontTable;
class KVFontTableBody;
class KVNoteBody;
class KVRichTextBody;
class KVFontStyleBody;
class KVCompositeItemBody;

// Attribute word bits and the masks of SetFontID / SetFontStyle.
constexpr uint32_t KVSETFONTSTYLEFLAGS_BOLD = 0x0001;
constexpr uint32_t KVSETFONTSTYLEFLAGS_ITALIC = 0x0002;
constexpr uint32_t KVSETFONTSTYLEFLAGS_UNDERLINE = 0x0004;
constexpr uint32_t KVSETFONTSTYLEFLAGS_STRIKETHROUGH = 0x0008;
constexpr uint32_t KVSETFONTSTYLEFLAGS_SUPERSCRIPT = 0x0010;
constexpr uint32_t KVSETFONTSTYLEFLAGS_SUBSCRIPT = 0x0020;
constexpr uint32_t KVSETFONTSTYLEFLAGS_SHADOW = 0x0080;
constexpr uint32_t KVSETFONTSTYLEFLAGS_EMBOSS = 0x0100;
constexpr uint32_t KVSETFONTSTYLEFLAGS_EXTRUDE = 0x0200;
constexpr uint32_t KVSETFONTSTYLEFLAGS_ALL_ATTRIBUTES = 0xFFFF;
constexpr uint32_t KVSETFONTSTYLEFLAGS_COLOR = 0x10000;
constexpr uint32_t KVSETFONTSTYLEFLAGS_FACE = 0x20000;
constexpr uint32_t KVSETFONTSTYLEFLAGS_SIZE = 0x40000;
constexpr uint32_t KVSETFONTSTYLEFLAGS_ALL = 0xFFFFFFFF;
constexpr uint32_t KVFONTIDFLAGS_ALL = 0xFFFFFFFF;
constexpr uint32_t KVFONTATTRIBUTEFLAGS_SIMPLE = 0x000F;
constexpr uint8_t KVFONTIDSTYLEFLAGS_ISSIMPLE = 0x0F;
constexpr uint8_t KVFONTFAMILYMASK = 0xF0;
constexpr uint8_t KVFONTPITCHMASK = 0x02;

// Face 1 ("Default Sans Serif"), no attributes, black, 10 points.
constexpr uint32_t KVDEFAULTFONTID = 0x0A000001;
// Lowest face ID of a font-table entry; 0..4 are the standard faces.
constexpr uint8_t KVFIRSTTABLEFACE = 5;
// Most entries of one font table.
constexpr uint32_t KVMAXFONTFACES = 255;

class KVFontStyle : public KVSmartPtr {
public:
    KVFontStyle() = default;
    explicit KVFontStyle(KVFontStyleBody *body);
    // An independent copy of other's style (none when other has none).
    KVFontStyle(const KVFontStyle &other);
    KVFontStyle(uint32_t fontID, const KVFontTable *table);
    KVFontStyle(uint32_t fontID, KVNoteBody *note);
    KVFontStyle(uint8_t pitch, uint8_t family, const KVString &faceName, int trueType, int monospace);

    KVFontStyle &operator=(const KVFontStyle &other);
    KVFontStyle &operator=(KVFontStyleBody *body);
    int operator==(const KVFontStyle &other) const;
    int operator!=(const KVFontStyle &other) const { return !(*this == other); }

    KVCLASSID GetClassID() const override { return KVCLASSID_FontStyle; }

    KVSTATUS Assign(uint32_t fontID, const KVFontTable *table);
    KVSTATUS Assign(uint32_t fontID, KVNoteBody *note);
    KVSTATUS Copy(const KVFontStyle &other);

    // Getters throw KVERR_OBJECT_NOT_INITIALIZED on an empty handle.
    uint16_t GetAttributes() const;
    KVColor GetColor() const;
    uint8_t GetFaceID() const;
    KVString GetFaceName() const;
    uint8_t GetFamily() const;
    uint8_t GetPitch() const;
    uint32_t GetFontID() const;
    uint32_t GetPointSize() const;
    uint32_t GetShadowOffset() const;
    int IsMonospaced() const;
    int IsTrueType() const;
    KVSTATUS GetCDFace(CDFACE *face) const;
    KVSTATUS GetFontTable(KVFontTable *table) const;
    KVFontStyleBody *GetFontStyleBody() const;

    // Setters give an empty handle a default body first.
    KVSTATUS SetAttributes(uint16_t word);
    KVSTATUS SetCDFace(const CDFACE &face);
    KVSTATUS SetColor(const KVColor &color);
    KVSTATUS SetDefaults();
    KVSTATUS SetFaceID(uint8_t face);
    KVSTATUS SetFontID(uint32_t fontID, uint32_t mask);
    // Takes the parts of other's style that the mask selects; the colour
    // (value and index) only with KVSETFONTSTYLEFLAGS_COLOR.
    KVSTATUS SetFontStyle(const KVFontStyle &other, uint32_t mask);
    KVSTATUS SetPointSize(uint32_t size);

private:
    KVFontStyleBody *Body() const;
    KVFontStyleBody *MakeBody();
};

class KVFontTable : public KVItem {
public:
    KVFontTable() = default;
    KVFontTable(const KVFontTable &other) : KVItem(other) {}
    explicit KVFontTable(KVFontTableBody *body);
    // The item's body must be a font table (else KVERR_INVALID_CONVERSION
    // is thrown); an item without a body gives an empty handle.
    explicit KVFontTable(const KVItem &item);
    KVFontTable &operator=(const KVFontTable &other);
    KVFontTable &operator=(const KVItem &item);
    KVFontTable &operator=(KVFontTableBody *body);
    int operator==(const KVFontTable &other) const { return GetBody() == other.GetBody(); }
    int operator!=(const KVFontTable &other) const { return GetBody() != other.GetBody(); }

    KVCLASSID GetClassID() const override { return KVCLASSID_FontTable; }

    // 0 for an empty handle.
    uint32_t GetCount() const;
    KVSTATUS GetCDFaceByFaceID(uint8_t faceID, CDFACE *face) const;
    KVSTATUS GetCDFaceByName(const KVString &name, CDFACE *face) const;
    KVSTATUS GetCDFaceByPosition(uint32_t position, CDFACE *face) const;
    KVSTATUS GetFaceByFaceID(uint8_t faceID, uint8_t *pitch, uint8_t *family, KVString *name, int *trueType,
                             int *monospace) const;
    KVSTATUS GetFaceByName(const KVString &name, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                           int *trueType, int *monospace) const;
    KVSTATUS GetFaceByPosition(uint32_t position, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                               KVString *name, int *trueType, int *monospace) const;
    // The entry at a position; failures are thrown.
    CDFACE operator[](uint32_t position) const;

    // Empty handles get a new body first.
    KVSTATUS AddFace(uint8_t family, const char *name, uint8_t *faceID);
    // An empty handle gets a new body built from the face, which throws
    // KVERR_INVALID_PARAMETER for a face ID below 5.
    KVSTATUS Append(const CDFACE &face);
    KVFontTable &operator<<(const CDFACE &face);
    KVSTATUS Append(uint8_t family, const KVString &name, uint8_t *faceID);
    KVSTATUS Append(uint8_t pitch, uint8_t family, const KVString &name, int trueType, int monospace,
                    uint8_t *faceID);
    // Empty handles get a new body only for position 0.
    KVSTATUS Insert(uint32_t position, const CDFACE &face);
    KVSTATUS Insert(uint32_t position, uint8_t family, const KVString &name, uint8_t *faceID);
    KVSTATUS Insert(uint32_t position, uint8_t pitch, uint8_t family, const KVString &name, int trueType,
                    int monospace, uint8_t *faceID);
    KVSTATUS DeleteByFaceID(uint8_t faceID);
    KVSTATUS DeleteByName(const KVString &name);
    KVSTATUS DeleteByPosition(uint32_t position, uint32_t count);
    KVSTATUS Merge(const KVFontTable &other);
    virtual KVSTATUS Update();

    KVFontTableBody *GetFontTableBody() const;

private:
    KVFontTableBody *Table() const;
    KVFontTableBody *MakeTable();
    // A new body for an empty handle when allowed, else the status.
    KVSTATUS TableFor(int create, KVFontTableBody **body);
};

// ==== Library internal (not for programs) ====
// The bodies behind the font handles and the rich-text body's access to its
// note's font table. They stay in this header because the handles' inline
// members and the other rich-text families need them; programs never name
// them.

// Library internal: programs use KVFontStyle.
class KVFontStyleBody : public KVBody {
public:
    // Refused: a style needs a FONTID (throws KVERR_ILLEGAL_OPERATION).
    KVFontStyleBody();
    // Assign(fontID, table, null); a failing Assign is thrown.
    KVFontStyleBody(uint32_t fontID, const KVFontTable *table);
    // For the rich-text objects that own a style: the FONTID is read from
    // record when given (an extended font record), the owner kept.
    KVFontStyleBody(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *owner, KVRTObjectBody *record);
    KVFontStyleBody(uint32_t fontID, KVNoteBody *note);
    // FONTID and colour copied; the face entry only for a table face; no owner.
    KVFontStyleBody(const KVFontStyleBody &other);
    // From a face name: the standard and older names give their faces
    // (older names must come with their pitch and family, else
    // KVERR_INCONSISTENT_STANDARD_FONT); any other name gives the
    // provisional face 5 with an entry of that name. A name over 31 bytes
    // throws KVERR_STRING_TOO_LONG.
    KVFontStyleBody(uint8_t pitch, uint8_t family, const KVString &faceName, int trueType, int monospace);
    ~KVFontStyleBody() override;
    KVFontStyleBody &operator=(const KVFontStyleBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_FontStyleBody; }
    // Zeroes the FONTID and the entry, drops the owner, palette colour 0.
    KVSTATUS Close() override;

    // Takes the FONTID (from the extended font record when record is
    // given), its colour index, and the face entry from the table for a
    // table face (a face the table lacks reads as "MS_SERIF"). Without a
    // table a new style falls back to face 1.
    virtual KVSTATUS Assign(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *record);
    // The same, then a different owner is taken and marked modified.
    virtual KVSTATUS Assign(uint32_t fontID, const KVFontTable *table, KVRTObjectBody *owner,
                            KVRTObjectBody *record);
    // With the note's font table.
    virtual KVSTATUS Assign(uint32_t fontID, KVNoteBody *note);
    // At most one of the effects (superscript, subscript, shadow, emboss,
    // extrude) in a word or an attribute byte.
    virtual int IsValidAttributes(uint8_t byte) const;
    virtual int IsValidAttributes(uint16_t word) const;

    KVSTATUS ComputeNewFontID(uint32_t oldID, uint32_t newID, uint32_t mask, uint32_t *result) const;
    uint8_t ConvertAttributesToFontID(uint16_t word) const;
    uint16_t ConvertFontIDToAttributes(uint8_t byte) const;
    // A standard face, or a table face whose entry carries the same ID.
    int IsValid() const;
    // Null: KVERR_INVALID_PARAMETER; the owner stays.
    KVSTATUS Copy(KVFontStyleBody *other);
    int operator==(KVFontStyleBody *other) const;

    const KVRTObject &GetRTObject() const { return owner_; }
    void SetRTObject(KVRTObjectBody *owner) { owner_ = owner; }
    // The text run that holds this style as its own, named without a count
    // (the run holds the style; Close forgets it). A style with a holder
    // and no owner asks the holder for its rich text, so that a new face
    // enters the note's font table as it does for an owner; the run marks
    // itself modified.
    void SetHolder(KVRTObjectBody *holder) { holder_ = holder; }

    uint16_t GetAttributes() const { return ConvertFontIDToAttributes(Byte(1)); }
    const KVColor &GetColor() const { return color_; }
    // Throws KVERR_OBJECT_CORRUPTED when the entry disagrees with the FONTID.
    uint8_t GetFaceID() const;
    // Face 3 throws KVERR_INVALID_PARAMETER (also GetFamily, GetPitch).
    KVString GetFaceName() const;
    uint8_t GetFamily() const;
    uint8_t GetPitch() const;
    uint32_t GetFontID() const { return fontID_; }
    uint32_t GetPointSize() const { return Byte(3); }
    uint32_t GetShadowOffset() const;
    int IsMonospaced() const { return (face_.Family & FACE_MONOSPACED) != 0; }
    int IsTrueType() const { return (face_.Family & FACE_TRUETYPE) != 0; }
    KVSTATUS GetCDFace(CDFACE *face) const;
    // A style holds no table: KVERR_NOT_IMPLEMENTED, the handle emptied.
    KVSTATUS GetFontTable(KVFontTable *table) const;

    KVSTATUS SetAttributes(uint16_t word);
    KVSTATUS SetCDFace(const CDFACE &face);
    KVSTATUS SetColor(const KVColor &color);
    KVSTATUS SetDefaults();
    KVSTATUS SetFaceID(uint8_t face);
    KVSTATUS SetFontID(uint32_t fontID, uint32_t mask);
    KVSTATUS SetFontStyle(KVFontStyleBody *other, uint32_t mask);
    KVSTATUS SetPointSize(uint32_t size);

    // The standard face's entry {face, family | pitch, name}; face 3 and
    // faces above 4 give KVERR_INVALID_PARAMETER.
    static KVSTATUS GetStandardFace(uint8_t face, CDFACE *entry);

private:
    uint8_t Byte(int n) const { return static_cast<uint8_t>(fontID_ >> (8 * n)); }
    void SetByte(int n, uint8_t value);
    void MarkOwnerDirty();
    void AssertValid() const;
    // The rich-text item of the owner when it lies in one (null otherwise).
    KVSTATUS GetOwnerRichText(KVRichTextBody **body);

    uint32_t fontID_ = 0;
    CDFACE face_{};    // the table entry of a table face; face ID 0 for a standard face
    KVRTObject owner_; // the object whose record carries this FONTID, or null
    KVRTObjectBody *holder_ = nullptr; // not counted: see SetHolder
    KVColor color_;    // full colour; palette index = byte 2 after SetColor/Assign
};

// Library internal: the item body of a composite item (data type 1) whose
// value is kept in one memory block, the first block, that the derived
// bodies fill in Update. Save replaces the note's item by a new one.
class KVCompositeItemBody : public KVItemBody {
public:
    // Free-standing, data type 1, empty first block.
    KVCompositeItemBody();
    // An item of a note; the first block refers to its value (not owned).
    KVCompositeItemBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                        uint32_t size);
    // Free-standing with a new owned value block of size bytes.
    KVCompositeItemBody(void *value, uint32_t type, uint32_t size);
    // Free-standing over an existing value block (not owned).
    KVCompositeItemBody(BLOCKID value, uint32_t type, uint32_t size);
    ~KVCompositeItemBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeItemBody; }
    KVSTATUS Close() override;
    // A composite value is replaced whole (Swap): the byte edits are refused
    // with KVERR_UNANTICIPATED_FUNCTION_CALLED, Expand and Shorten do nothing.
    KVSTATUS Expand(uint32_t offset, uint32_t length) override;
    KVSTATUS Shorten(uint32_t offset, uint32_t length) override;
    KVSTATUS Write(uint32_t offset, uint32_t length, void *buffer) override;
    KVSTATUS WriteODS(uint32_t offset, uint16_t odstype, void *record) override;
    // Update, then for a note item a new item holding the first block's
    // value replaces the old one (name: the given one, else the item's own).
    KVSTATUS Save(const char *name) override;
    void UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                        uint32_t size) override;

    // Writes the body's content into the first block.
    virtual KVSTATUS Update() = 0;

    // Exchanges the first block with block and points the value at it.
    KVSTATUS Swap(KVMemoryBlock *block);
    const KVMemoryBlock &GetFirstBlock() const { return firstBlock_; }
    uint32_t GetFirstBlockUsed() const { return firstBlockUsed_; }
    void SetFirstBlockUsed(uint32_t used) { firstBlockUsed_ = used; }

protected:
    KVMemoryBlock firstBlock_;
    uint32_t firstBlockUsed_ = 0; // bytes of the first block in use, type word included
};

// Library internal: programs use KVFontTable.
class KVFontTableBody : public KVCompositeItemBody {
public:
    // An empty free-standing table.
    KVFontTableBody();
    // A free-standing table holding one face (face ID 5 or more, else
    // KVERR_INVALID_PARAMETER is thrown).
    explicit KVFontTableBody(const CDFACE &face);
    // The "$Fonts" item of a note, read on first use.
    KVFontTableBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                    uint32_t size);
    ~KVFontTableBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_FontTableBody; }
    KVSTATUS Close() override;
    // Faces in the table; a read failure is thrown.
    uint32_t GetCount() const override;
    // Builds a new value from the faces (the note stores it when it saves).
    KVSTATUS Update() override;
    // Reads the table of the note's "$Fonts" item again.
    virtual KVSTATUS Refresh();
    // Forgets what was read: the next use reads the value again.
    virtual KVSTATUS Reset();
    void UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                        uint32_t size) override;

    // Reads the table from the value when not read yet.
    KVSTATUS Initialize() const;

    // The face ID of the face of that name, adding the face when missing.
    KVSTATUS AddFace(uint8_t family, const KVString &name, uint8_t *faceID);
    KVSTATUS Append(const CDFACE &face);
    KVSTATUS Append(uint8_t family, const KVString &name, uint8_t *faceID);
    KVSTATUS Append(uint8_t pitch, uint8_t family, const KVString &name, int trueType, int monospace,
                    uint8_t *faceID);
    KVSTATUS Insert(uint32_t position, const CDFACE &face);
    KVSTATUS Insert(uint32_t position, uint8_t family, const KVString &name, uint8_t *faceID);
    KVSTATUS Insert(uint32_t position, uint8_t pitch, uint8_t family, const KVString &name, int trueType,
                    int monospace, uint8_t *faceID);
    // The one way faces are added: face ID 0 asks for a new ID.
    KVSTATUS InsertFace(uint32_t position, uint8_t faceID, uint8_t family, const KVString &name,
                        uint8_t *newFaceID);
    KVSTATUS DeleteByFaceID(uint8_t faceID);
    KVSTATUS DeleteByName(const KVString &name);
    KVSTATUS DeleteByPosition(uint32_t position, uint32_t count);
    KVSTATUS GetCDFaceByFaceID(uint8_t faceID, CDFACE *face) const;
    KVSTATUS GetCDFaceByName(const KVString &name, CDFACE *face) const;
    KVSTATUS GetCDFaceByPosition(uint32_t position, CDFACE *face) const;
    KVSTATUS GetFaceByFaceID(uint8_t faceID, uint8_t *pitch, uint8_t *family, KVString *name, int *trueType,
                             int *monospace) const;
    KVSTATUS GetFaceByName(const KVString &name, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                           int *trueType, int *monospace) const;
    KVSTATUS GetFaceByPosition(uint32_t position, uint8_t *faceID, uint8_t *pitch, uint8_t *family,
                               KVString *name, int *trueType, int *monospace) const;
    // AddFace of every face of other, in order.
    KVSTATUS Merge(KVFontTableBody *other);

    uint8_t GetHighestFace() const { return highestFace_; }

private:
    KVSTATUS CheckReadOpen() const;
    // Index of the first entry with the face ID or exact name bytes; -1.
    int32_t FindFaceID(uint8_t faceID) const;
    int32_t FindName(const char *name, uint32_t length) const;
    void RecomputeHighestFace() const;

    mutable CDFONTTABLE header_{};
    mutable CDFACE faces_[KVMAXFONTFACES + 1]{};
    mutable uint8_t highestFace_ = 0; // highest face ID, at least 4; 0 = not read yet
};

// --- Font table of a rich-text item ----------------------------------------------------------
// The rich-text body's access to its note's font table (kvrtbdy2.cpp).

// The note's font table: KVERR_OBJECT_CLOSED for a closed body,
// KVERR_INVALID_PARAMETER for a null table, KVWARN_NOT_FOUND (handle empty)
// for a free-standing rich text or a note without "$Fonts".
KVSTATUS KVRTGetFontTable(const KVRichTextBody *body, KVFontTable *table);
// The output takes the source's values; with the face bit in mask and an
// item of a note, a table face is registered in the note's "$Fonts" and the
// output re-pointed at the note's face ID. source and output may be one.
KVSTATUS KVRTAddCDFaceToFontTable(KVRichTextBody *body, const KVFontStyle &source, KVFontStyle *output,
                                  uint32_t mask);
// The font table the records of the item name their faces by while its
// tree is read: the source table it is being built against
// (KVRichTextBody::Initialize with source tables), else the note's
// (KVRTGetFontTable). KVWARN_NOT_FOUND and an empty handle when none.
KVSTATUS KVRTGetLoadFontTable(const KVRichTextBody *body, KVFontTable *table);
// Re-bases rich text taken from another note, before its tree is built, on
// this note's tables. A note without a font table (links table) takes a
// copy of the source's whole, and the IDs of the rich text stay valid;
// otherwise the tree is built against the source tables, every font enters
// its face in this note's "$Fonts" (ResetFonts) and every link gets an entry
// of this note's links table (ConvertLinks). Unless skipEmbeddedObjects,
// the objects the rich text embeds are copied from the source note. Rich
// text holding form fields or subforms from a note of a database may go
// only into a shared field (KVERR_NOT_FORM_NOTE for a document,
// KVERR_CANNOT_INSERT_INTO_PAGE for a page; in a form or subform the
// note's field list is brought in step with the rich text).
// KVERR_OBJECT_CLOSED for a closed body, KVERR_UNANTICIPATED_FUNCTION_CALLED
// once the tree is built or for a free-standing rich text. A failure
// leaves the steps done so far in place.
KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVFontTableBody *sourceFonts, KVItemBody *sourceLinks,
                             KVNoteBody *sourceNote, int skipEmbeddedObjects);
// The same with the tables and note of the source rich text.
KVSTATUS KVRTFixupReferences(KVRichTextBody *body, KVRichTextBody *source);
// Another name of the same fix-up.
inline KVSTATUS KVRTResetFonts(KVRichTextBody *body, KVRichTextBody *source) {
    return KVRTFixupReferences(body, source);
}

// ---- Inline members of the handles above that need the bodies ----

inline KVFontStyle::KVFontStyle(KVFontStyleBody *body) : KVSmartPtr(body) {}

inline KVFontStyleBody *KVFontStyle::GetFontStyleBody() const {
    return static_cast<KVFontStyleBody *>(GetBody());
}

inline KVFontTableBody *KVFontTable::GetFontTableBody() const {
    return static_cast<KVFontTableBody *>(GetBody());
}

#endif
