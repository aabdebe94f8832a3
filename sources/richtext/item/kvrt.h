// Rich-text items: KVRichTextBody, the body of one composite item whose
// value is a stream of records (possibly stored as several items of one
// name: the item and its continuation items, one segment each), and
// KVRichText, its handle.
//
// The object tree is built on first use by feeding every record of every
// segment to the reader (KVRTInputParser); Save writes the tree back through
// the output stream as new items (segments of at most 40,960 bytes), then
// deletes the old ones. A tree loaded and saved unchanged writes the same
// records.
//
// Ownership: the note's item cache holds the body of a note item; the body
// owns its tree (top container) and its continuation table. Thread rule: a
// body belongs to its note's session thread.
#ifndef KVRT_H
#define KVRT_H
#include <functional>
#include <memory>
#include <vector>

#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVAttachment;
class KVRTOLEObject;
class KVOLEObject;
struct KVOLEGUID;
class KVRichTextBody;
enum KVOLECLIPBOARDFORMAT : uint32_t;
class KVFontTableBody;
class KVFontStyle;
class KVParagraphStyle;
class KVRTCursor;
class KVRTAttachment;
class KVSubform; // references to design elements
class KVForm;    // rendered documents
class KVImageResource;
class KVSharedField;
class KVFormField;
// Links (hotspots family).
class KVLinks;
struct NOTELINK;
// Hotspots and buttons (hotspots family).
class KVHotspot;
class KVTextPopup;
class KVURLLink;
class KVLinkHotspot;
class KVNamedElement;
class KVDatabaseLink;
class KVButton;
class KVSimpleAction;
class KVSimpleActions;
class KVOrielScript;

// Handle of a rich-text item. An empty handle (no body) gets a new
// free-standing body from the operations that build (Append and the stream
// operators); the others answer KVERR_OBJECT_NOT_INITIALIZED, or a fixed
// value where the rich text is plainly empty.
class KVRichText : public KVItem {
public:
    // An empty handle; a free-standing body is made on first use.
    KVRichText() = default;
    KVRichText(const KVRichText &other) : KVItem(other) {}
    // A free-standing rich text holding the text; the failure of the append
    // is thrown.
    explicit KVRichText(const KVString &text);
    // Shares the item's body; before the library is started it throws
    // KVERR_SESSION_NOT_INITIALIZED, and an item that is not rich text
    // throws KVERR_INVALID_CONVERSION.
    explicit KVRichText(const KVItem &item);
    explicit KVRichText(KVRichTextBody *body);
    KVRichText &operator=(const KVRichText &other) {
        if (this != &other)
            KVItem::operator=(other);
        return *this;
    }
    // An item that is not rich text throws KVERR_INVALID_CONVERSION and
    // leaves this handle as it was.
    KVRichText &operator=(const KVItem &item);
    KVRichText &operator=(KVRichTextBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RichText; }

    KVRichTextBody *GetRichTextBody() const;
    // The top container of the tree (built on first use).
    KVSTATUS GetRTContainer(KVRTContainer *top);
    // The body's own top-container handle; an empty handle throws
    // KVERR_OBJECT_NOT_INITIALIZED, a failed build its status.
    KVRTContainer &GetRTContainer() const;
    // The top container's rich-text type; throws as GetRTContainer.
    KVRTTYPE GetType() const;
    // Bytes of the record stream (the body's GetValueSize); an empty
    // handle throws.
    uint32_t GetValueSize() const;
    // No content: only paragraph records, then only text runs without text.
    // 1 for an empty handle. Throws the build's status.
    int IsEmpty() const;
    // Only paragraph records, new paragraphs and text runs at the top; 1
    // for an empty handle.
    int IsPlainText() const;
    // 0 for an empty handle, else whether the tree builds and is valid.
    int IsValid() const;
    // Whether the rich text holds an attachment (an OLE object); 0 for an
    // empty handle.
    int HasAttachments() const;
    int HasOLEObjects() const;
    // --- OLE objects shown in the rich text: the body's operations; an
    // empty handle answers KVERR_OBJECT_NOT_INITIALIZED ---
    KVSTATUS GetOLEObject(const KVString &name, KVRTOLEObject *result) const;
    KVSTATUS DeleteOLEObject(const KVString &name, int fromNote);
    KVSTATUS DeleteOLEObject(KVRTOLEObject &object, int fromNote);
    KVSTATUS CreateOLEObject(const KVString &path, const KVOLEGUID &classID, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, const KVString &name2, KVRTCursor *cursor,
                             const KVString &attachmentName, KVRTOLEObject *result) const;
    KVSTATUS CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor, KVRTOLEObject *result) const;
    KVSTATUS CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, KVRTCursor *cursor, KVRTOLEObject *result) const;
    // --- End of OLE objects ---
    // The body's DeleteAttachment; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS DeleteAttachment(const KVString &name, int fromNote);
    KVSTATUS DeleteAttachment(const KVAttachment *attachment, int fromNote);
    // --- Attachment elements: the body's operations; an empty handle
    // answers KVERR_OBJECT_NOT_INITIALIZED (kvrthots.cpp) ---
    KVSTATUS GetAttachment(const KVString &name, KVRTAttachment *result) const;
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result) const;
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name, int compress,
                              KVRTAttachment *result) const;
    KVSTATUS CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor,
                              KVRTAttachment *result) const;
    KVSTATUS CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor,
                              KVRTAttachment *result) const;
    // --- Tables, sections and rules: the body's creation forms; an empty
    // handle answers KVERR_OBJECT_NOT_INITIALIZED (kvrtbdy2.cpp) ---
    KVSTATUS CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result);
    KVSTATUS CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                  KVHorizontalRule *result);
    // A section with an empty text title around the range.
    KVSTATUS CreateSection(KVRTCursor *start, KVRTCursor *end, KVSection *result);
    KVSTATUS CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                 KVSection *result);
    // An access-controlled section: its access field is named by the title
    // (which must be a valid field name).
    KVSTATUS CreateControlledSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                     KVSection *result);
    KVSTATUS CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                  KVSection *result);
    // Cursors at the start and end; an empty handle first gets a
    // free-standing rich text holding the empty string.
    KVSTATUS GetCursor(KVRTCursor *cursor) const;
    KVSTATUS GetEndCursor(KVRTCursor *cursor) const;
    // The text (KVWARN_TOO_MUCH_TEXT past 65,533 bytes, stop then standing
    // where it ended). An empty handle gives "" and 0 and stays empty.
    KVSTATUS GetText(KVString *text, KVRTCursor *stop = nullptr) const;
    // The text between two cursors; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED, as do the operations below.
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text,
                     KVRTCursor *stop = nullptr) const;
    KVSTATUS GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const;
    KVSTATUS GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const;
    KVSTATUS SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style);
    KVSTATUS SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end, const KVParagraphStyle &style);
    // Throws KVERR_OBJECT_NOT_INITIALIZED on an empty handle and the
    // body's failures.
    int GetPageBreakBefore(const KVRTCursor &cursor) const;
    KVSTATUS SetPageBreakBefore(const KVRTCursor &cursor, int on);
    KVSTATUS SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                          uint32_t mask);
    KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style);
    KVSTATUS StartNewParagraph(KVRTCursor *cursor);
    KVSTATUS MergeNextParagraph(KVRTCursor *cursor);
    KVSTATUS MergePreviousParagraph(KVRTCursor *cursor);
    KVSTATUS MergeParagraphs(KVRTCursor *first, KVRTCursor *second);
    // Without a cursor Append (an empty handle gets a body); with a cursor
    // an empty handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int paragraphs);
    KVSTATUS Insert(const KVRichText &richText, KVRTCursor *cursor);
    KVSTATUS Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted);
    // Copies of a range, of count positions from a cursor, of the container
    // of a type around a cursor, or of one object, as a new free-standing
    // rich text in result; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result) const;
    KVSTATUS GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) const;
    KVSTATUS GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) const;
    KVSTATUS GetRichText(const KVRTObject &object, KVRichText *result) const;
    // The body's deletions of a range, of count positions from a cursor
    // and of one object (whose handle is then emptied); an empty handle
    // answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Delete(KVRTCursor *start, KVRTCursor *end);
    KVSTATUS Delete(KVRTCursor *start, uint32_t count);
    KVSTATUS Delete(KVRTObject *object);
    // Saves the item (under its own name when name is null); an empty
    // handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Save(const char *name = nullptr);

    // --- Appending (an empty handle gets a free-standing body) ---
    KVSTATUS Append(const KVString &text, int paragraphs);
    KVSTATUS Append(const KVRichText &richText);
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted);
    KVSTATUS Append(const KVRTObject &object, int siblings, KVRTObject *inserted);
    // The first text of a new, empty item of a note: only for an empty
    // handle (KVERR_ILLEGAL_OPERATION otherwise) and a note body
    // (KVERR_UNANTICIPATED_FUNCTION_CALLED without). In a note of the form
    // class a new-paragraph record goes first.
    KVSTATUS Append(const KVString &text, int paragraphs, KVNoteBody *note);
    // Without a body the same as Append; else the contents are replaced.
    KVSTATUS SetValue(const KVString &text, int paragraphs);
    // Throw the failure of their Append whatever the throw-all-errors
    // setting.
    KVRichText &operator<<(const KVString &text);
    KVRichText &operator<<(const KVRichText &richText);
    KVRichText &operator<<(const KVRTObject &object);

    // --- Import and export through files: the body's operations; an empty
    // handle first gets a free-standing body (kvrtfilt.cpp) ---
    KVSTATUS Import(const KVString &path, KVRTCursor *cursor, const KVString &type);
    KVSTATUS Import(const KVString &path, const KVString &library, KVRTCursor *cursor,
                    const KVString &argument);
    KVSTATUS Export(const KVString &path, const KVRTCursor &start, const KVRTCursor &end,
                    const KVString &type);
    KVSTATUS Export(const KVString &path, const KVString &library, const KVRTCursor &start,
                    const KVRTCursor &end, const KVString &argument);
    // --- End of import and export through files ---
    // --- Links and anchors: the body's operations; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (hotspots/kvrtlink.cpp) ---
    int HasLinks() const;
    KVSTATUS CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                            KVViewLink *result);
    KVSTATUS CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc, KVRTCursor *cursor,
                                KVDocumentLink *result);
    KVSTATUS CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                const UNIVERSALNOTEID *noteID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDocumentLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc, const KVString &anchorText,
                              KVRTCursor *cursor, KVAnchorLink *result);
    KVSTATUS CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor, KVAnchorLocation *result);
    // --- Pictures and applets: the body's operations; an empty handle
    // answers KVERR_OBJECT_NOT_INITIALIZED (objects/kvgrphic.cpp,
    // objects/kvrtjava.cpp) ---
    KVSTATUS InsertImageResource(const KVImageResource &image, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVString &file,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVText &files,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    // --- End of pictures and applets ---
    // --- Subforms: the body's forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (objects/kvrtsbfm.cpp) ---
    KVSTATUS CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                     KVRTComputedSubform *result);
    KVSTATUS GetRTSubform(const KVString &name, KVRTSubform *result) const;
    KVSTATUS DeleteRTSubform(const KVString &name);
    // --- Form fields: the body's forms; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (containers/kvrtcbf.cpp) ---
    KVSTATUS CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor, KVFormField *field);
    KVSTATUS GetFormField(const KVString &name, KVFormField *field) const;
    KVSTATUS DeleteFormField(const KVString &name);
    // --- References to design elements: the body's forms; a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED (containers/kvrtcref.cpp) ---
    KVSTATUS InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor, KVFormField *result);
    KVSTATUS InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result);

    // --- Hotspots and buttons: the top container's forms (a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED; hotspots/kvhotfwd.cpp) ---
    KVSTATUS ClearHotspot(KVHotspot *hotspot);
    KVSTATUS CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end, KVTextPopup *result);
    KVSTATUS CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end, KVURLLink *result);
    KVSTATUS CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                  KVURLLink *result);
    KVSTATUS CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                               KVLinkHotspot *result);
    KVSTATUS CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start, KVRTCursor *end,
                               KVLinkHotspot *result);
    KVSTATUS CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVSimpleAction &action, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVSimpleActions &actions, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVOrielScript &script, KVRTCursor *cursor,
                          KVButton *result);
    // --- Action hotspots, formula pop-ups, computed text, and the link and
    // anchor forms from IDs and without a view folder: the body's
    // operations; an empty handle answers KVERR_OBJECT_NOT_INITIALIZED
    // (item/kvrtbdy2.cpp) ---
    KVSTATUS CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                KVFormulaPopup *result);
    KVSTATUS CreateComputedText(const KVFormula &formula, KVRTCursor *cursor, KVComputedText *result);
    KVSTATUS CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
                            const KVFolioSession *session, KVRTCursor *cursor, KVViewLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                              const UNIVERSALNOTEID *noteID, const KVString &description,
                              const KVString &anchorText, const KVFolioSession *session, KVRTCursor *cursor,
                              KVAnchorLink *result);
    // The view-folder forms with a null view folder.
    KVSTATUS CreateAnchorLink(const KVAnchorLocation &location, KVRTCursor *cursor, KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(const KVDocument &doc, const KVString &anchorText, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateDocumentLink(const KVDocument &doc, KVRTCursor *cursor, KVDocumentLink *result);

    // --- A document rendered through a form, appended at the end (an
    // empty handle gets a free-standing body, which answers
    // KVERR_NOT_NOTE_ITEM; kvrtbdy2.cpp) ---
    // Without a form the document's own "Form" item chooses one.
    KVSTATUS AppendRenderedDocument(KVDocument &doc);
    // The form of that name or alias in the document's database; an empty
    // name passes no form.
    KVSTATUS AppendRenderedDocument(KVDocument &doc, const KVString &formName);
    KVSTATUS AppendRenderedDocument(KVDocument &doc, KVForm &form);
    // --- End of rendered documents ---

private:
    KVRichTextBody *Body();
    // The body, or KVERR_OBJECT_NOT_INITIALIZED thrown.
    KVRichTextBody *BodyOrThrow() const;
};

// ==== Library internal (not for programs) ====
// The body behind KVRichText and the helpers the library's sources share.
// They stay in this header because the handles' inline members and the
// library's own sources need them; programs never name them.

// One continuation item: the item in the note (zero for a free value), its
// value and the value's length (type word included). A note item's value is
// null while the body does not hold it (after a save, or once read and let
// go): it is asked of the note when it is read (GetExtensionValue).
struct RichTextExtension {
    BLOCKID Item;
    BLOCKID Value;
    uint32_t Length;
};

// Library internal. A composite item body: its value is only ever replaced
// whole (Save writes the tree anew), so the byte edits of the item interface
// are those of KVCompositeItemBody (Write and WriteODS refused with
// KVERR_UNANTICIPATED_FUNCTION_CALLED, Expand and Shorten doing nothing).
class KVRichTextBody : public KVCompositeItemBody {
public:
    // Free-standing: no value, no note; an empty rich text.
    KVRichTextBody();
    // Free-standing over a copy of a composite value (type word first, size
    // bytes in all), belonging to no note.
    KVRichTextBody(void *value, uint32_t type, uint32_t size);
    // An item of the note (its first segment).
    KVRichTextBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                   uint32_t size);
    ~KVRichTextBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RichTextBody; }
    KVSTATUS Close() override;
    int IsBlockID(BLOCKID item) const override;
    int IsDirty() const override;
    // Held by the releasing handle alone (an open body): the handle closes
    // it before letting go. The tree holds no count on its body, so a
    // count of two is two holders.
    int IsIsland() const override;
    // Closes every object of the tree, the deepest first, so that a handle
    // still holding one answers KVERR_OBJECT_CLOSED rather than keep working
    // on an object cut loose from the item: for a note that is read anew
    // (a save that signs). A tree not built yet has nothing to close.
    void CloseObjects();
    // Bytes of the record stream (type words not counted): the stored
    // values' bytes after their type words, unless the tree was built and
    // changed since (or nothing is stored yet): then the size of the
    // records the tree writes. The first value's own size is
    // KVItemBody::GetValueSize.
    uint32_t GetValueSize() const override;
    // Copies length bytes of the record stream at offset, counted as
    // GetValueSize counts them: the stored values' unless the tree was
    // built and changed since (ReadStream); KVWARN_END_OF_DATA, with what
    // was there copied, when fewer bytes were there.
    KVSTATUS Read(uint32_t offset, uint32_t length, void *buffer) override;
    // Writes the tree as the item (new items first, then the old ones go).
    KVSTATUS Save(const char *name) override;
    // Writes the tree into scratch segments and lets them go: the check that
    // the tree can be written. KVERR_INVALID_RICHTEXT when it is not valid.
    KVSTATUS Update() override;

    // --- Continuation items ---
    KVSTATUS AddItemInfo(BLOCKID item, BLOCKID value, uint32_t length);
    uint32_t GetBlockIDCount() const { return static_cast<uint32_t>(extensions_.size()); }
    const RichTextExtension &GetBlockID(uint32_t index) const;
    // The same into the out-pointers given (each may be null), the value
    // asked of the note when the body does not hold it (a null BLOCKID when
    // the note cannot give it); an index not below the count throws
    // KVERR_PARAMETER_OUT_OF_RANGE.
    void GetBlockID(uint32_t index, BLOCKID *item, BLOCKID *value, uint32_t *length) const;
    // The value of continuation item index: the block the body holds, else
    // the note's, asked for now (a note reads back a value it let go). An
    // index not below the count: KVERR_PARAMETER_OUT_OF_RANGE; the note's
    // failure as is.
    KVSTATUS GetExtensionValue(uint32_t index, BLOCKID *value) const;
    // Done reading continuation item index: the note may drop the value's
    // bytes (read back when next asked for), and the body forgets its
    // BLOCKID. A free value stays.
    void DropExtensionValue(uint32_t index);
    // Reads the stored values in order from value first (0 the item's own,
    // then the continuation values: one the body holds read in place, one
    // of a note copied out of it as it comes, the note taking none up)
    // while visit answers true: visit(bytes, length), the type word first.
    // Values without bytes (no block, a length below 2) are passed over. A
    // value the note cannot give: its status; one whose length is not the
    // one the body knows: KVERR_OBJECT_CORRUPTED.
    KVSTATUS VisitValues(uint32_t first, const std::function<bool(const uint8_t *, uint32_t)> &visit);
    // The same, where visit(bytes, length, own) also learns the block a
    // value copied out of the note was read into (own; null for a value
    // read in place), which it may keep: records built over it refer to
    // it. The block serves the next value too only when nobody kept it.
    KVSTATUS VisitValues(uint32_t first,
                         const std::function<bool(const uint8_t *, uint32_t, const KVRTValueRef *)> &visit);
    // Every item of the rich text: the first, then the continuation items.
    std::vector<BLOCKID> GetAllItemBlockIDs() const;
    // The note moved or renamed the items: the new first item and
    // continuation items (same number of values).
    void SetAllItemBlockIDs(BLOCKID first, const std::vector<RichTextExtension> &rest);

    // --- Tree ---
    int IsInitialized() const { return state_ != kNotBuilt; }
    // Builds the tree when not built yet; on failure nothing is kept. A
    // closed body: KVERR_OBJECT_CORRUPTED.
    KVSTATUS Initialize();
    // Lets the built tree go, with any change not saved in it: the next use
    // reads the item's stored values again.
    void DropTree() { Reset(); }
    // The top container; throws the build's status.
    KVRTContainer &GetRTContainer();
    // No content: only paragraph records, then only text runs without text.
    // A record the reader kept raw counts by its signature. Throws the
    // build's status.
    int IsEmpty();
    // Only paragraph records, new paragraphs and text runs at the top.
    int IsPlainText();
    // Not closed, and a top container that is valid (built on demand; a
    // failed build answers 0).
    int IsValid();

    // --- Item-level operations ---
    // Whether the tree holds an object of the type (or a type below it).
    // Throws KVERR_OBJECT_CLOSED, a failed build's status or another
    // failure of the search, whatever the throw-all-errors setting.
    int HasType(KVRTTYPE type);
    // Attachments shown in the rich text (objects of type 23) and OLE
    // objects (57).
    int HasAttachments();
    int HasOLEObjects() { return HasType(57); }
    // Removes the first attachment element of the name from the rich text
    // (guards closed, build); with fromNote also the note's attachment of
    // that name, whose failure is returned (the rich text is changed
    // already). KVWARN_NOT_FOUND, returned as is, when the rich text shows no
    // attachment of the name.
    KVSTATUS DeleteAttachment(const KVString &name, int fromNote);
    KVSTATUS DeleteAttachment(const KVAttachment *attachment, int fromNote);
    // --- OLE objects shown in the rich text (kvrtbody.cpp) ---
    // The first OLE element of the attachment name, in document order.
    // KVERR_INVALID_PARAMETER for an empty name or a null output;
    // KVWARN_NOT_FOUND (as is, output untouched) when none shows it.
    KVSTATUS GetOLEObject(const KVString &name, KVRTOLEObject *result);
    // Removes the first OLE element of the name from the rich text; with
    // fromNote the note's OLE object of that name too, whose failure is
    // returned (the rich text is changed already). KVWARN_NOT_FOUND, as is,
    // when none shows it.
    KVSTATUS DeleteOLEObject(const KVString &name, int fromNote);
    KVSTATUS DeleteOLEObject(KVRTOLEObject &object, int fromNote);
    // The containers' OLE creation on the top container; the tree is built
    // first when it is not.
    KVSTATUS CreateOLEObject(const KVString &path, const KVOLEGUID &classID, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, const KVString &name2, KVRTCursor *cursor,
                             const KVString &attachmentName, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, KVRTCursor *cursor, KVRTOLEObject *result);
    // --- End of OLE objects ---

    // --- Attachment elements (kvrthots.cpp) ---
    // The first attachment element of the name (guards closed, build,
    // valid); KVWARN_NOT_FOUND when none.
    KVSTATUS GetAttachment(const KVString &name, KVRTAttachment *result);
    // The top container's CreateAttachment forms (guards closed, build,
    // valid): a file path; a path, attachment name and compress flag; a
    // copy of an element; an element showing a note attachment.
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name, int compress,
                              KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor, KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor, KVRTAttachment *result);
    // --- Tables, sections and rules: the top container's creation forms
    // (guards closed, build, valid) (kvrtbdy2.cpp) ---
    KVSTATUS CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result);
    KVSTATUS CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                  KVHorizontalRule *result);
    KVSTATUS CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end);
    KVSTATUS CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end, KVSection *result,
                                 int accessControlled);
    KVSTATUS CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                  KVSection *result);
    // A new paragraph-definition ID of the item. Throws KVERR_OBJECT_CLOSED,
    // or KVERR_UNANTICIPATED_FUNCTION_CALLED when the tree is not built.
    uint16_t GetNewPABID();
    // Appending to the top container: guards closed, build and valid.
    KVSTATUS Append(const KVString &text, int paragraphs);
    KVSTATUS Append(const KVRichText &richText);
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted);
    // The same; with siblings, paragraph records the copy lands beside are
    // kept apart with empty text runs.
    KVSTATUS Append(const KVRTObject &object, int siblings, KVRTObject *inserted);
    // The whole rich text replaced by the text.
    KVSTATUS SetValue(const KVString &text, int paragraphs);

    // --- Cursors, text and styles at cursors (guards closed, build, valid) ---
    // The top container's cursors: before the first element, after the
    // last; KVWARN_NOT_FOUND and a null cursor when it holds none.
    KVSTATUS GetCursor(KVRTCursor *cursor);
    KVSTATUS GetEndCursor(KVRTCursor *cursor);
    // The text of the item (or between two cursors), at most 65,533
    // bytes: beyond that KVWARN_TOO_MUCH_TEXT (as is) and, when stop is
    // given, stop stands where the text ended. KVERR_INVALID_PARAMETER for
    // a null string.
    KVSTATUS GetText(KVString *text, KVRTCursor *stop);
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text, KVRTCursor *stop);
    // Called where a text extraction stops: the registered stop cursor (if
    // any) takes the position. Always 0.
    KVSTATUS SetTextCursor(const KVRTCursor &cursor);
    // Styles in force at a cursor (guards closed, build).
    KVSTATUS GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style);
    KVSTATUS GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style);
    // The paragraph style at the cursor given to its paragraph (to the
    // paragraphs of a range).
    KVSTATUS SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style);
    KVSTATUS SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end, const KVParagraphStyle &style);
    // Raises the item's highest paragraph-definition ID to cover a
    // paragraph record (guards closed and built: the reader calls it while
    // it builds the tree).
    KVSTATUS AddParagraphsToList(KVRTObject *object);
    // Whether the paragraph at the cursor starts a new page; throws
    // KVERR_OBJECT_CLOSED, a failed build's status, KVERR_INVALID_RICHTEXT
    // or the failure to read the style, whatever the throw-all-errors
    // setting.
    int GetPageBreakBefore(const KVRTCursor &cursor);
    KVSTATUS SetPageBreakBefore(const KVRTCursor &cursor, int on);
    // The range takes the parts of the style the mask selects; with the
    // face bit and a note item, the face is entered in the note's font
    // table first. No closed test of its own: a closed body answers from
    // the build (KVERR_OBJECT_CORRUPTED).
    virtual KVSTATUS SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                                  uint32_t mask);
    // The run at the cursor takes the whole style from the cursor on.
    KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style);
    // Breaks the paragraph at the cursor, or joins paragraphs (guards
    // closed, build).
    KVSTATUS StartNewParagraph(KVRTCursor *cursor);
    KVSTATUS MergeNextParagraph(KVRTCursor *cursor);
    KVSTATUS MergePreviousParagraph(KVRTCursor *cursor);
    KVSTATUS MergeParagraphs(KVRTCursor *first, KVRTCursor *second);
    // Insertion at a cursor (at the end without one).
    KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int paragraphs);
    KVSTATUS Insert(const KVRichText &richText, KVRTCursor *cursor);
    KVSTATUS Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted);
    // Copies out as a new free-standing rich text (guards closed, build,
    // valid; kvrtcb5.cpp).
    KVSTATUS GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result);
    KVSTATUS GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result);
    KVSTATUS GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result);
    KVSTATUS GetRichText(const KVRTObject &object, KVRichText *result);
    // The top container's deletions (guards closed, build, valid;
    // kvrtcb3.cpp).
    KVSTATUS Delete(KVRTCursor *start, KVRTCursor *end);
    KVSTATUS Delete(KVRTCursor *start, uint32_t count);
    KVSTATUS Delete(KVRTObject *object);

    // Writes the tree into new segments without touching the note: the
    // stream is handed to the caller. Keeps the dirty state (only Save makes
    // the item clean); Save alone passes keepMarks 0, so that objects clear
    // their marks as they are written.
    KVSTATUS Update(KVRTOutputStream **out, int keepMarks = 1);

    // --- Import and export through files (kvrtfilt.cpp) ---
    // A file into the rich text at the cursor (at the end without one): the
    // type "CD" reads a CD exchange file, any other type (or the file
    // name's extension) chooses an import filter from the EDITIMP settings.
    KVSTATUS Import(const KVString &path, KVRTCursor *cursor, const KVString &type);
    KVSTATUS Import(const KVString &path, const KVString &library, KVRTCursor *cursor,
                    const KVString &argument);
    // Runs the import library, asking for the exchange file cdFile names
    // (empty: "DEFAULT.CD"); cdFile receives the one the library wrote.
    KVSTATUS ImportCD(const KVString &path, const KVString &library, KVString &cdFile,
                      const KVString &argument);
    // Reads a CD exchange file into the rich text at the cursor; with keep
    // 0 the file is deleted once read.
    KVSTATUS ReadCDFile(const KVString &path, KVRTCursor *cursor, int keep);
    // The range between the cursors to a file: the type "CD" writes a CD
    // exchange file, any other type an export filter from the EDITEXP
    // settings converts one.
    KVSTATUS Export(const KVString &path, const KVRTCursor &start, const KVRTCursor &end,
                    const KVString &type);
    KVSTATUS Export(const KVString &path, const KVString &library, const KVRTCursor &start,
                    const KVRTCursor &end, const KVString &argument);
    KVSTATUS WriteCDFile(const KVString &path, const KVRTCursor &start, const KVRTCursor &end);
    // The filter export through an exchange copy of its own.
    KVSTATUS ExportThrough(const KVString &path, const KVString &library, const KVRTCursor &start,
                           const KVRTCursor &end, const KVString &argument, int wholeStatus);
    // --- End of import and export through files ---
    // Copies length bytes of the records the tree writes at offset (type
    // words not counted; the tree built first when it is not yet): what a
    // save stores once the item changed. KVWARN_END_OF_DATA when fewer
    // bytes were there.
    KVSTATUS ReadStream(uint32_t offset, uint32_t length, void *buffer, uint32_t *copied);
    // A structure at offset of the record stream (KVReadStreamODS): the
    // item's value spans segments and the tree may hold edits, so the
    // value bytes alone would not give it.
    KVSTATUS ReadODS(uint32_t offset, uint16_t odstype, void *record) override;

    // --- Building against another note's tables (kvrtbdy2.cpp) ---
    // Rich text taken from another note names faces and links by the IDs of
    // that note's tables. Builds the tree (when not built yet) reading every
    // record against fonts and links (either may be null: that note has
    // none) instead of this note's own tables; sourceValues is how many
    // values are read so: 0 or every value of the item (any other count
    // fails an assertion, thrown before anything is read). A closed body:
    // KVERR_OBJECT_CORRUPTED. The tables stay the tree's until
    // ClearSourceTables, once its IDs are re-based.
    KVSTATUS Initialize(uint32_t sourceValues, KVFontTableBody *fonts, KVItemBody *links);
    int HasSourceTables() const { return sourceTables_; }
    KVFontTableBody *GetSourceFontTable() const;
    // The entries (40-byte note links, as stored) of the links table the
    // tree was built against; FALSE when it was built against none.
    int GetSourceLinkEntries(const std::vector<uint8_t> **entries) const {
        *entries = &sourceLinkEntries_;
        return sourceHasLinks_;
    }
    void ClearSourceTables();

    // --- A document rendered through a form (kvrtbdy2.cpp) ---
    // The platform renders the document (through the form, or without one
    // through the form its "Form" item names) into a temporary item of
    // this note, whose fonts and links are re-based on this note and whose
    // tree is appended here; the temporary item never outlives the call,
    // and the document and form are open afterwards only if they were
    // before. KVERR_OBJECT_CLOSED, KVERR_UNINITIALIZED_OBJECT_PARAMETER (a
    // null document or form handle), KVERR_NOT_NOTE_ITEM, the build's,
    // opens' and platform's failures.
    KVSTATUS AppendRenderedDocument(KVDocument &doc, KVForm *form);
    // An empty name: no form; else the form of that name or alias in the
    // document's database (its lookup failure returned).
    KVSTATUS AppendRenderedDocument(KVDocument &doc, const KVString &formName);
    // --- End of rendered documents ---

    // --- Links table of the note (links, kvrtbdy2.cpp) ---
    // The links table of the note that holds the rich text ("$Links", or
    // "$FormLinks" in form-like design notes); KVWARN_NOT_FOUND (as is)
    // and a null table when the note has none or the item is free;
    // KVERR_OBJECT_CLOSED for a closed body.
    KVSTATUS GetLinkArray(KVLinks *links) const;
    // Appends the link to that table, made when the note has none, and
    // gives the new entry's index. A free item:
    // KVERR_UNANTICIPATED_FUNCTION_CALLED; a full table:
    // KVERR_SIZE_LIMIT_EXCEEDED.
    KVSTATUS AddNoteLinkToLinkArray(const NOTELINK &link, uint32_t *index);
    // The target of a link ID as the reader needs it: from the table the
    // tree is built against (another note's while it is copied in, else
    // the note's own). A zero target when there is no table;
    // KVERR_INVALID_PARAMETER past its end.
    KVSTATUS GetLinkTarget(uint32_t id, NOTELINK *target) const;
    // The top container's link operations (guards closed and build; the
    // creations the valid guard too; hotspots/kvrtlink.cpp).
    KVSTATUS DeleteAllLinks();
    // An empty list fails an assertion.
    KVSTATUS DeleteLinks(uint32_t count, const uint32_t *ids);
    // Whether the item holds a link object or a link hotspot that leads
    // to a database, view or document (hotspots/kvrtlink.cpp); throws as
    // HasType.
    int HasLinks();
    KVSTATUS CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                            KVViewLink *result);
    KVSTATUS CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc, KVRTCursor *cursor,
                                KVDocumentLink *result);
    KVSTATUS CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                const UNIVERSALNOTEID *noteID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDocumentLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc, const KVString &anchorText,
                              KVRTCursor *cursor, KVAnchorLink *result);
    KVSTATUS CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor, KVAnchorLocation *result);
    // --- Pictures and applets: the top container's forms (guards closed,
    // build, valid; objects/kvgrphic.cpp, objects/kvrtjava.cpp) ---
    KVSTATUS InsertImageResource(const KVImageResource &image, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVString &file,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVText &files,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    // --- End of pictures and applets ---
    // --- Subforms: the top container's forms (objects/kvrtsbfm.cpp) ---
    KVSTATUS CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                     KVRTComputedSubform *result);
    KVSTATUS GetRTSubform(const KVString &name, KVRTSubform *result);
    KVSTATUS DeleteRTSubform(const KVString &name);
    // --- Form fields: the top container's forms (guards closed and build;
    // creation and deletion also valid) (containers/kvrtcbf.cpp) ---
    KVSTATUS CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor, KVFormField *field);
    KVSTATUS GetFormField(const KVString &name, KVFormField *field);
    KVSTATUS DeleteFormField(const KVString &name);
    // The field list of the note's form, subform or page brought in step
    // with the fields of the whole rich text, or the fields taken off it.
    KVSTATUS AddFieldsToForm();
    KVSTATUS RemoveFieldsFromForm();
    // --- References to design elements: the top container's forms
    // (guards closed, build, valid; containers/kvrtcref.cpp) ---
    KVSTATUS InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor, KVFormField *result);
    KVSTATUS InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result);

    // --- Hotspots and buttons: the top container's forms (guards closed,
    // build, valid; hotspots/kvhotfwd.cpp) ---
    KVSTATUS ClearHotspot(KVHotspot *hotspot);
    KVSTATUS CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end, KVTextPopup *result);
    KVSTATUS CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end, KVURLLink *result);
    KVSTATUS CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                  KVURLLink *result);
    KVSTATUS CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                               KVLinkHotspot *result);
    KVSTATUS CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start, KVRTCursor *end,
                               KVLinkHotspot *result);
    KVSTATUS CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVSimpleAction &action, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVSimpleActions &actions, KVRTCursor *cursor,
                          KVButton *result);
    KVSTATUS CreateButton(const KVString &label, const KVOrielScript &script, KVRTCursor *cursor,
                          KVButton *result);
    // --- Action hotspots, formula pop-ups, computed text (guards closed,
    // build, valid), the link forms from IDs (the same guards) and the
    // anchor-link forms (guards closed and build): the top container's
    // forms (item/kvrtbdy2.cpp) ---
    KVSTATUS CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start, KVRTCursor *end,
                                 KVActionHotspot *result);
    KVSTATUS CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                KVFormulaPopup *result);
    KVSTATUS CreateComputedText(const KVFormula &formula, KVRTCursor *cursor, KVComputedText *result);
    KVSTATUS CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
                            const KVFolioSession *session, KVRTCursor *cursor, KVViewLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                              const UNIVERSALNOTEID *noteID, const KVString &description,
                              const KVString &anchorText, const KVFolioSession *session, KVRTCursor *cursor,
                              KVAnchorLink *result);

private:
    enum State { kNotBuilt = 0, kBuilding = 1, kBuilt = 2 };
    // Whether the record stream is the stored values' (GetValueSize,
    // ReadStream): no tree built, or one nobody changed over stored values.
    bool AnswersStoredValues() const;
    // Read from the stored values, each after its type word.
    KVSTATUS ReadStoredValues(uint32_t offset, uint32_t length, void *buffer);
    KVItem sourceFonts_;                     // the font table, held while set
    std::vector<uint8_t> sourceLinkEntries_; // a copy: the table item may be replaced meanwhile
    int sourceHasLinks_ = 0;
    int sourceTables_ = 0;
    // Guards closed, build and valid: the top container body, or a status.
    KVSTATUS ReadyTop(KVRTContainerBody **top);
    // Reads the stored values into the tree one at a time, each copied out
    // of the note and let go once read (the data segments of a large item
    // go to a record file); references: the shared-field references the
    // reader placed in it. A value the note cannot give: its status, as
    // returned.
    KVSTATUS Feed(std::vector<KVRTObject> *references);
    // Writes the tree into a new stream (Update's work); with a sink, the
    // stream hands each full segment to it as the write goes on.
    using KVCompositeItemBody::Write; // the value's byte write stays reachable
    KVSTATUS Write(std::unique_ptr<KVRTOutputStream> *out, int keepMarks,
                   std::function<KVSTATUS(DHANDLE, uint32_t)> sink);
    // Save of a note item: the segments become items of the note as they
    // fill, then the old items go.
    KVSTATUS SaveNoteItem(const char *name);
    // The item's own value (value 0) is now value, of size bytes.
    void SetFirstValue(BLOCKID value, uint32_t size);
    void Reset();
    // Frees the continuation values a free body wrote itself.
    void FreeOwnedExtensions();

    // Guards closed and build: the top container body, or a status.
    KVSTATUS BuiltTop(KVRTContainerBody **top);
    // The call on the top container body once the guards pass (closed,
    // build, and with valid the valid guard too).
    template <class Call> KVSTATUS OnTop(bool valid, Call call) {
        KVRTContainerBody *top = nullptr;
        KVSTATUS status = valid ? ReadyTop(&top) : BuiltTop(&top);
        return status != KVNOERROR ? status : call(top);
    }
    // Guards closed and build, and a cursor with a body.
    KVSTATUS BuiltFor(const KVRTCursor &cursor);
    // The caller's stop cursor during a text extraction.
    KVSTATUS ExtractText(const KVRTCursor *start, const KVRTCursor *end, KVString *text, KVRTCursor *stop);
    KVRTCursor *textStop_ = nullptr;
    KVRTContainer top_;
    State state_ = kNotBuilt;
    std::vector<RichTextExtension> extensions_;
    bool ownsExtensions_ = false; // a free body's own segments after a save
};

// The records of an empty rich text (after the value's type word): a
// paragraph definition with its defaults and ID 1, a reference to it, and an
// empty text run in the default font. An empty composite item holds these.
const std::vector<uint8_t> &KVEmptyRichTextRecords();

// Takes the first attachment of the name (any attachment when name is null)
// that the reader kept as raw hotspot records out of the tree: its begin
// record, what it shows and its end record. FALSE when there is none.
int KVRTRemoveRawAttachment(KVRTBaseContainerBody *top, const KVString *name);

// Handles on the top-level objects of a rich text (its tree built first),
// taken before anything is copied, so that a rich text copied into itself
// stays finite. KVERR_INVALID_PARAMETER for an empty handle.
KVSTATUS KVRTTopLevelObjects(const KVRichText &richText, std::vector<KVRTObject> *objects);

// ---- Inline members of the handles above that need the bodies ----

inline KVRichText &KVRichText::operator=(KVRichTextBody *body) {
    KVItem::operator=(body);
    return *this;
}

inline KVRichTextBody *KVRichText::GetRichTextBody() const {
    return static_cast<KVRichTextBody *>(GetItemBody());
}

#endif
