// Embedded objects in rich text: an element that shows something kept
// outside the rich text by wrapping the records that display it in a hotspot
// (a hotspot begin record 0xFFA9 whose type, flags and data name the thing,
// the display records as children, a hotspot end record as the last child).
// The one kind built here is the file attachment (type 23): a hotspot of
// type 4 whose data is the attachment name and the file name, each ending in
// a NUL, holding an icon (graphic, bitmap header, segment, colour table and
// pattern table records, kept as raw records) and a line of text naming the
// file. The element holds only the attachment's name: the file is a "$FILE"
// item of the note that holds the rich text.
//
// KVRTEmbeddedObjectBody and KVRTAttachmentBody are library internal;
// KVRTEmbeddedObject and KVRTAttachment are their handles. Ownership: an
// attachment body holds a counted handle on the note attachment it was last
// found to show. Thread rule: a tree belongs to one thread.
#ifndef KVRTHOTS_H
#define KVRTHOTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "folio/cdrec.h"

#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVNote;
class KVNoteBody;
class KVCompositeData;
class KVGraphic;
class KVRTEmbeddedObjectBody;
class KVRTAttachmentBody;

// Rich-text types of embedded objects and attachments.
constexpr KVRTTYPE KVRTTYPE_EMBEDDED_OBJECT = 22;
constexpr KVRTTYPE KVRTTYPE_ATTACHMENT = 23;
// Hotspot type and flags of an attachment the library makes; the flag bit a
// copy into another note clears.
constexpr uint16_t KVHOTSPOT_TYPE_FILE = 4;
constexpr uint32_t KVHOTSPOT_FLAGS_FILE = 9;
constexpr uint32_t KVHOTSPOT_FLAG_NOTE_COPY = 0x00010000;
// Font ID of a new attachment's display text (face 1, 10 point).
constexpr uint32_t KVATTACHMENT_TEXT_FONTID = 0x0A000001;

class KVRTEmbeddedObject : public KVRTElement {
public:
    KVRTEmbeddedObject() = default;
    KVRTEmbeddedObject(const KVRTEmbeddedObject &other) : KVRTElement(other) {}
    // Shares the body of an object of the handle's kind, else throws
    // KVERR_INVALID_CONVERSION.
    explicit KVRTEmbeddedObject(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    KVRTEmbeddedObject &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTEmbeddedObject &operator=(const KVRTEmbeddedObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTEmbeddedObject; }
    // Null, or of type 22 or below (by class too), else
    // KVERR_INVALID_CONVERSION.
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Null handle: KVERR_OBJECT_NOT_INITIALIZED thrown.
    KVRTEmbeddedObjectBody *GetEmbeddedObjectBody() const;
    // The body's GetData: a new array the caller frees with delete[].
    KVSTATUS GetData(uint16_t *size, char **data) const;
    KVSTATUS SetData(uint16_t size, uint16_t dataLength, const char *data);
    uint16_t GetHotspotType() const;
    KVSTATUS SetHotspotType(uint16_t type);
    uint32_t GetHotspotFlags() const;
    KVSTATUS SetHotspotFlags(uint32_t flags);
};

class KVRTAttachment : public KVRTEmbeddedObject {
public:
    KVRTAttachment() = default;
    KVRTAttachment(const KVRTAttachment &other) : KVRTEmbeddedObject(other) {}
    explicit KVRTAttachment(const KVRTObject &object) : KVRTEmbeddedObject(object) { ValidateRTType(object); }
    // A new element for the file at the path under the attachment name;
    // nothing is attached. KVERR_SESSION_NOT_INITIALIZED before the library
    // is started, KVERR_INVALID_PARAMETER for an empty name; thrown.
    KVRTAttachment(const KVString &path, const KVString &name);
    // A new element for the note attachment.
    explicit KVRTAttachment(const KVAttachment &attachment);
    KVRTAttachment &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTAttachment &operator=(const KVRTAttachment &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTAttachment; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Null handle: KVERR_OBJECT_NOT_INITIALIZED thrown.
    KVRTAttachmentBody *GetAttachmentBody() const;

    KVSTATUS Attach(const KVString &path, int compress);
    KVSTATUS Detach(const KVString &path);
    KVSTATUS SetAttachment(const KVAttachment &attachment);
    KVSTATUS GetAttachment(KVAttachment *result) const;
    KVString GetAttachmentName() const;
    KVString GetFilename() const;
    KVString GetFilepath() const;
    KVString GetDisplayText() const;
    KVFontStyle GetDisplayTextFontStyle() const;
    KVSTATUS SetDisplayText(const KVString &text);
    KVSTATUS SetDisplayTextFontStyle(const KVFontStyle &style);
    // A null handle answers KVERR_OBJECT_NOT_INITIALIZED instead of throwing.
    KVSTATUS GetGraphic(KVGraphic *result) const;
    KVSTATUS SetGraphic(const KVGraphic &graphic);
};

// ==== Library internal (not for programs) ====
// The bodies behind the embedded object handles and the reader's factory.
// They stay in this header because the handles' inline members and the
// library's own sources need them; programs never name them.

// The icon of new attachment elements in its stored form (little-endian):
// eight 16-bit part sizes, then the graphic record, the bitmap header, the
// segment's fixed part and its 32 scan lines, the colour table and the
// pattern table.
constexpr uint32_t KVRTATTACHMENT_ICON_SIZE = 1484;
extern const uint8_t KVRTAttachmentIconBuffer[KVRTATTACHMENT_ICON_SIZE];

// Library internal.
class KVRTEmbeddedObjectBody : public KVRTElementBody {
public:
    // A body for a new hotspot begin record (written by CreateHotspotBegin).
    KVRTEmbeddedObjectBody();
    // Over a record of a loaded value (the reader's form).
    KVRTEmbeddedObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);

    KVCLASSID GetClassID() const override { return KVCLASSID_RTEmbeddedObjectBody; }

    // Writes the body's record from the hotspot type, flags and data;
    // failures are thrown.
    void CreateHotspotBegin(uint16_t type, uint32_t flags, const void *data, uint16_t length);
    // Appends a hotspot end record (signature 170) as the last child.
    void CreateHotspotEnd();
    // A new array holding the record's data part (the caller frees it with
    // delete[]) and its size. A record shorter than its fixed part:
    // KVERR_INVALID_RICHTEXT.
    KVSTATUS GetData(uint16_t *size, char **data) const;
    // Replaces the data part: size bytes, and the value of the data-length
    // field.
    KVSTATUS SetData(uint16_t size, uint16_t dataLength, const char *data);
    // The type and flags fields; a failure to read them is thrown.
    uint16_t GetHotspotType() const;
    uint32_t GetHotspotFlags() const;
    KVSTATUS SetHotspotType(uint16_t type);
    // Writes nothing when the flags already have the value.
    KVSTATUS SetHotspotFlags(uint32_t flags);
    // Another embedded object only (KVERR_OBJECT_MISMATCH); a closed target
    // KVERR_OBJECT_CLOSED. The copy takes the source's records (its begin
    // and end records only when it has them) and, by option, its children.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

protected:
    // The fixed part of the record, read; KVERR_INVALID_RICHTEXT when the
    // record is too short for it.
    KVSTATUS ReadFixed(CDHOTSPOTBEGIN *begin) const;
};

// Library internal.
class KVRTAttachmentBody : public KVRTEmbeddedObjectBody {
public:
    // A new element: no records yet, a begin record naming 0xFFAD and an end
    // record naming 174.
    KVRTAttachmentBody();
    // Over a hotspot begin record the reader met; the reader adds the
    // children and gives it the bracket records it read (it gets none of
    // its own, so the item is written back as read).
    KVRTAttachmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVRTAttachmentBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTAttachmentBody; }
    int IsSearchedInside() const override { return 0; }
    KVSTATUS Close() override;
    KVRTObjectBody *Clone() const override;
    // Nothing may be inserted into an attachment.
    int IsInsertableType(KVRTTYPE) const { return 0; }

    // Builds the records: attachment name first, path second, or from a
    // note attachment. Failures are thrown (but for the display text).
    void CreateAttachmentBody(const KVString &name, const KVString &path);
    void CreateAttachmentBody(const KVAttachment &attachment);
    void CreateBody(const KVString &path, const KVString &name);
    void CreateIcon();
    KVSTATUS CreateAttachText(const KVString &path);
    // A free raw record holding a text record of the text in the default
    // font.
    KVSTATUS CreateDisplayText(const KVString &text, KVCompositeData *result) const;

    // The note attachment the element shows, looked up in the note body
    // given, else in the note of the element's rich text. KVWARN_NOT_FOUND
    // when there is none; KVERR_ARGUMENT_CANNOT_BE_NULL for a null result.
    virtual KVSTATUS GetAttachment(KVAttachment *result);
    virtual KVSTATUS GetAttachment(KVNoteBody *note, KVAttachment *result);
    // The first and second text of the hotspot data; a failure is thrown.
    KVString GetAttachmentName() const;
    KVString GetFilename() const;
    // The path stored with the note attachment; every non-zero look-up
    // status is thrown.
    KVString GetFilepath();
    // Shows the note attachment: the hotspot data is rewritten from its name
    // and file name (the icon and display text stay).
    KVSTATUS SetAttachment(const KVAttachment &attachment);
    // Attaches the file to the element's note under the element's name; an
    // attachment the note had of that name is replaced once the new one is
    // stored.
    KVSTATUS Attach(const KVString &path, int compress);
    KVSTATUS Detach(const KVString &path);
    // Deletes the note attachment (unless another attachment element of the
    // note's rich text still shows it), then takes the element out of its
    // container and closes it.
    KVSTATUS DeleteThis() override;
    // A name of the element's name with its end replaced by a counter (1 to
    // 999) that the note does not use; KVWARN_NOT_FOUND when all are taken.
    KVSTATUS GetNewAttachmentName(const KVNote &note, KVString &result);
    static void ConvertToString(uint32_t number, KVString &result);

    KVSTATUS CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Nothing is found in or at an attachment by these two, whatever the
    // type: a null result and KVWARN_NOT_FOUND. The element's own
    // operations search its children with the base container's search.
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const override;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const override;

    // --- Display text: the text records (raw records 0xFF85) among the
    // element's children ---
    // Their texts joined; failures are thrown.
    KVString GetDisplayText() const;
    // The font of the first text record (the default style without one);
    // an element outside rich text throws KVERR_OBJECT_CORRUPTED.
    KVFontStyle GetDisplayTextFontStyle() const;
    // Keeps one text record holding the text (the first after the icon
    // when there is one; a new one, font ID 0x0A000001, goes right after
    // the icon, else before the hotspot end record) and removes the
    // others; an empty text removes them all. KVERR_OBJECT_CORRUPTED when a
    // new record has no hotspot end record to go before.
    KVSTATUS SetDisplayText(const KVString &text);
    // Rewrites the text of one text record, keeping its font.
    KVSTATUS SetDisplayTextValue(const KVString &text, KVCompositeData *record) const;
    // Every text record takes the style's font, its face entered in the
    // note's font table; KVERR_OBJECT_CORRUPTED outside rich text.
    KVSTATUS SetDisplayTextFontStyle(const KVFontStyle &style);
    // --- Icon: the first graphic among the element's children ---
    // KVWARN_NOT_FOUND and a null graphic when there is none.
    KVSTATUS GetGraphic(KVGraphic *result) const;
    // A copy of the graphic becomes the only picture (before the display
    // text); a null graphic removes the icon; the icon's own handle keeps
    // it. Further graphics are removed in every case.
    KVSTATUS SetGraphic(const KVGraphic &graphic);

private:
    struct Empty {};
    explicit KVRTAttachmentBody(Empty);
    // The text records, in order.
    std::vector<KVRTObjectBody *> TextRecords() const;
    // The first text record found after the object; null when none.
    KVRTObjectBody *TextRecordAfter(const KVRTObject &from) const;
    // The hotspot data split into its two texts.
    void ReadNames(std::string *name, std::string *file) const;
    KVAttachment attachment_;
};

// The attachments that rich-text elements show or carry, as they move
// between notes (attachment elements, applets' files):
// the note's attachment of the name; KVWARN_NOT_FOUND for a null note, a
// null name or a name the note does not have.
KVSTATUS KVRTNoteAttachment(KVNoteBody *note, const KVString &name, KVAttachment *result);
// The note of the rich text a copied file goes into;
// KVERR_ATTACHMENT_MUST_HAVE_NOTE when the rich text lies in none.
KVSTATUS KVRTReceivingNote(const KVRichText &to, KVNoteBody **note);

// For the reader: an attachment element over a hotspot begin record 0xFFA9
// of hotspot type 4 whose data holds a NUL-terminated name and that a
// hotspot end record follows in the value (or, when endedByValue is set, the
// value's end, the reader then giving it its end record); null for anything
// else (the records then stay raw).
KVRTObjectBody *KVNewAttachmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                    uint32_t length, bool endedByValue = false);

#endif
