// Objects that hold other objects: the base-container body (children in
// order, begin and end records), element bodies (a leaf of the document
// flow is a base container, so it can carry records of its own), container
// bodies, composite containers (a group of records bracketed by a begin
// record 0xDD and an end record 0xDE, kept as read) and the top container of
// a rich-text item; with their handles.
//
// Ownership: a container holds one counted reference on each child and on
// its begin and end records. Library internal bodies; programs use the
// handles. Thread rule: a tree belongs to one thread.
#ifndef KVRTELEM_H
#define KVRTELEM_H
#include <memory>
#include <utility>
#include <vector>

#include "folio/global.h"
#include "kvapi/richtext/model/kvrtobj.h"

class KVRichText;
class KVRichTextBody;
class KVChar;
class KVString;
class KVRTContainer;
class KVParagraphStyle;
class KVPABDefinition;
class KVPABStyleName;
class KVPABHide;
class KVPABReference;
class KVFontStyle;
class KVRTCursor;
class KVHTMLTags;
class KVRTAttachment;
class KVRTOLEObject;
class KVOLEObject;
class KVRTJavaApplet;
class KVRTSubform;
class KVSubform;
class KVImageResource;
class KVRTComputedSubform;
class KVSharedField;
class KVFormField;
class KVText;
class KVFormula;
struct KVOLEGUID;
enum KVOLECLIPBOARDFORMAT : uint32_t;
class KVAttachment;
class KVTable;
class KVSection;
class KVHorizontalRule;
class KVFormula;
// Links (hotspots family).
class KVDatabase;
class KVDatabaseBody;
class KVViewFolder;
class KVDocument;
class KVFolioSession;
class KVDatabaseLink;
class KVViewLink;
class KVDocumentLink;
class KVAnchorLink;
class KVAnchorLocation;
class KVHotspot;
class KVTextPopup;
class KVRTElementBody;
class KVRTContainerBody;
class KVCompositeContainerBody;
class KVRTTopContainerBody;
// Link hotspots, URL links and buttons (hotspots family).
class KVURLLink;
class KVLinkHotspot;
class KVNamedElement;
class KVButton;
class KVSimpleAction;
class KVSimpleActions;
class KVOrielScript;
// Action hotspots, formula pop-ups and computed text (hotspot creation forms).
class KVActionHotspot;
class KVFormulaPopup;
class KVComputedText;

// A validated range of a tree: its first and last object (either may be a
// character position), their closest common ancestor and the object just
// after the range (null at the end).
struct KVRTSelection {
    KVRTObject First;
    KVRTObject Last;
    KVRTObject CommonAncestor;
    KVRTObject Following;
};

// Search option bits of the text searches.
constexpr uint32_t KVRTSEARCHFLAGS_ACCENT_SENSITIVE = 0x0001;
constexpr uint32_t KVRTSEARCHFLAGS_CASE_SENSITIVE = 0x0002;
// Converts a string in place for searching: lower-cased unless the case
// flag is set, accents removed unless the accent flag is set.
void ConvertString(KVString &text, uint32_t options);

// Handle of an element (type 2 or below).
class KVRTElement : public KVRTObject {
public:
    KVRTElement() = default;
    // Any object of a tree: the generic handle a cursor is placed by, before
    // or after a record as before an element. No member reads the body as
    // an element's, so no kind is checked here (assignment checks it).
    explicit KVRTElement(const KVRTObject &object) : KVRTObject(object) {}
    KVRTElement(const KVRTElement &other) : KVRTObject(other) {}
    explicit KVRTElement(KVRTElementBody *body);
    KVRTElement &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTElement &operator=(const KVRTElement &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested (a body that is not an element throws
    // KVERR_INVALID_CONVERSION and the handle stays as it was).
    KVRTElement &operator=(KVRTElementBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTElement; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // A cursor standing before the element (before the character, for a
    // handle standing for one). A null cursor pointer:
    // KVERR_INVALID_PARAMETER; a null handle: KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetCursor(KVRTCursor *cursor) const;
};

// Handle of a container (type 6 or below).
class KVRTContainer : public KVRTObject {
public:
    KVRTContainer() = default;
    explicit KVRTContainer(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    // Shares the body; before the library is started it throws
    // KVERR_SESSION_NOT_INITIALIZED.
    KVRTContainer(const KVRTContainer &other);
    explicit KVRTContainer(KVRTContainerBody *body);
    KVRTContainer &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTContainer &operator=(const KVRTContainer &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested as the handle assignments are.
    KVRTContainer &operator=(KVRTContainerBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTContainer; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // The body (null for a null handle).
    KVRTContainerBody *GetRTContainerBody() const;

    // --- Building (kvrtcont.cpp): a null handle gets a free container ---
    virtual KVSTATUS Append(const KVString &text, int paragraphs);
    virtual KVSTATUS Append(const KVRichText &richText);
    virtual KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted);
    // The same; with siblings, paragraph records the copy lands beside are
    // kept apart with empty text runs.
    KVSTATUS Append(const KVRTObject &object, int siblings, KVRTObject *inserted);
    // Without a body the same as Append (KVERR_OBJECT_NOT_INITIALIZED when
    // that leaves the handle empty); with a body the body's SetValue (the
    // contents replaced by the text).
    KVSTATUS SetValue(const KVString &text, int paragraphs);
    // Throw every non-zero status of their Append, warnings included.
    KVRTContainer &operator<<(const KVString &text);
    KVRTContainer &operator<<(const KVRichText &richText);
    KVRTContainer &operator<<(const KVRTObject &object);
    // Cursors at the start and end of the container; a null handle first
    // gets a free container holding an empty text run (a failure to make
    // it answers KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS GetCursor(KVRTCursor *cursor) const;
    KVSTATUS GetEndCursor(KVRTCursor *cursor) const;
    // Insertion at a cursor; without a cursor the virtual Append (a null
    // handle then gets a body), with a cursor and no body
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int paragraphs);
    KVSTATUS Insert(const KVRichText &richText, KVRTCursor *cursor);
    KVSTATUS Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted);
    // The body's StartNewParagraph; no body: KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS StartNewParagraph(KVRTCursor *cursor);
    KVSTATUS MergeNextParagraph(KVRTCursor *cursor);
    KVSTATUS MergePreviousParagraph(KVRTCursor *cursor);
    KVSTATUS MergeParagraphs(KVRTCursor *first, KVRTCursor *second);
    // Object search in the subtree (null handle: KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject *result) const;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject *result) const;

    // --- Forwarded to the body (kvrtcont.cpp); a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED ---
    // The first (last) child, assigned through the out handle's own type
    // test; KVWARN_NOT_FOUND and a null handle when there is none.
    // KVERR_NULL_POINTER_PARAMETER for a null out pointer.
    KVSTATUS GetFirstChild(KVRTObject *child) const;
    KVSTATUS GetLastChild(KVRTObject *child) const;
    // The font and paragraph styles in force at the cursor.
    KVSTATUS GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const;
    KVSTATUS GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const;
    // The parts of the style the mask selects over the range; the whole
    // style from the cursor on.
    KVSTATUS SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                          uint32_t mask);
    KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style);

    // Number of children; 0 for a null handle.
    uint32_t GetChildCount() const;
    // The child at index: KVERR_PARAMETER_OUT_OF_RANGE past the end,
    // KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    KVSTATUS GetChild(uint32_t index, KVRTObject *child) const;
    // Appends an object that sits in no container (a new raw record, or one
    // removed from elsewhere); a null handle first gets a free container.
    KVSTATUS AppendChild(const KVRTObject &child);
    // The same for an object given by address; a null address:
    // KVERR_INVALID_PARAMETER.
    KVSTATUS AppendChild(KVRTObject *child);
    KVSTATUS InsertChild(uint32_t index, const KVRTObject &child);
    // Makes this container the top container of the rich-text item body:
    // a null handle gets a new top container bound to the item; a top
    // container bound to no item is bound to it. A null item:
    // KVERR_INVALID_PARAMETER; a container that is not a top container, or
    // is the top container of another item: KVERR_ILLEGAL_OPERATION.
    KVSTATUS SetTopContainer(KVRichTextBody *body);
    // Re-bases the links of the contents from one rich-text item's links
    // table to the other's (KVRTObjectBody::ConvertLinks); a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS ConvertLinks(const KVRichText &from, const KVRichText &to);

    // --- Paragraph styles (kvrtcb4.cpp): forwarded to the body; a null
    // handle answers KVERR_OBJECT_NOT_INITIALIZED (GetNewPABID throws it) ---
    uint16_t GetNewPABID();
    KVSTATUS FindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style) const;
    KVSTATUS FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                    KVPABStyleName *name, KVPABHide *hide) const;
    KVSTATUS AdjustParagraphStyle(const KVParagraphStyle &style, KVParagraphStyle *adjusted) const;
    KVSTATUS ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                uint16_t sourcePABID);
    KVSTATUS SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end, const KVParagraphStyle &style);
    KVSTATUS SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style);

    // The body's selection checks (KVRTContainerBody::IsSelectionValid),
    // answered unchanged: 1 valid, 0 not. A null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED whatever the throw-all-errors setting.
    virtual int IsSelectionValid(const KVRTCursor &start, const KVRTCursor &end, int split,
                                 KVRTSelection *selection) const;
    virtual int IsSelectionValid(const KVRTCursor &start, uint32_t count, int split,
                                 KVRTSelection *selection) const;
    virtual int IsSelectionValid(const KVRTCursor &cursor, KVRTTYPE type, KVRTSelection *selection) const;
    virtual int IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const;

    // The body's copies out as rich text (kvrtcb5.cpp); a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED.
    virtual KVSTATUS GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result) const;
    virtual KVSTATUS GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) const;
    virtual KVSTATUS GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) const;
    virtual KVSTATUS GetRichText(const KVRTObject &object, KVRichText *result) const;

    // The body's deletions (kvrtcb3.cpp); a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    virtual KVSTATUS Delete(KVRTCursor *start, KVRTCursor *end);
    virtual KVSTATUS Delete(KVRTCursor *start, uint32_t count);
    virtual KVSTATUS Delete(KVRTObject *object);

    // --- Attachment elements: the body's operations; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (kvrthots.cpp) ---
    KVSTATUS GetAttachment(const KVString &name, KVRTAttachment *result) const;
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name, int compress,
                              KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor, KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor, KVRTAttachment *result);
    // The body's OLE creation forms (kvrtoleo.cpp); a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS CreateOLEObject(const KVString &path, const KVOLEGUID &classID, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, const KVString &name2, KVRTCursor *cursor,
                             const KVString &attachmentName, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, KVRTCursor *cursor, KVRTOLEObject *result);
    // The body's picture and applet forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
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
    // --- Tables, sections and rules: the body's creation forms; a null
    // handle answers KVERR_OBJECT_NOT_INITIALIZED (kvrtcont.cpp) ---
    KVSTATUS CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result);
    KVSTATUS CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                  KVHorizontalRule *result);
    KVSTATUS CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end);
    KVSTATUS CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end, KVSection *result,
                                 int accessControlled = 0);
    KVSTATUS CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                  KVSection *result);
    // CreateStringSection with an empty title, not access controlled.
    KVSTATUS CreateSection(KVRTCursor *start, KVRTCursor *end, KVSection *result);
    // --- Hotspots and buttons: the body's forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (hotspots/kvhotfwd.cpp) ---
    // Unwraps the hotspot; a null pointer: KVERR_NULL_POINTER_PARAMETER.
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
    // --- Subforms: the body's forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (objects/kvrtsbfm.cpp) ---
    KVSTATUS CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                     KVRTComputedSubform *result);
    KVSTATUS GetRTSubform(const KVString &name, KVRTSubform *result) const;
    KVSTATUS DeleteRTSubform(const KVString &name);
    // --- Form fields: the body's forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (containers/kvrtcbf.cpp) ---
    KVSTATUS CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                             KVFormField *field);
    KVSTATUS GetFormField(const KVString &name, KVFormField *field) const;
    KVSTATUS DeleteFormField(const KVString &name);
    // --- References to design elements: the body's forms; a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED (containers/kvrtcref.cpp) ---
    KVSTATUS InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    // --- Shared fields: the body's forms; a null handle answers
    // KVERR_OBJECT_NOT_INITIALIZED (design/shared/kvshared.cpp) ---
    KVSTATUS InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor, KVFormField *result);
    KVSTATUS InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result);
    // --- Action hotspots, formula pop-ups, computed text, links and anchors:
    // the body's forms; a null handle answers KVERR_OBJECT_NOT_INITIALIZED
    // (kvrtcont.cpp) ---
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
    KVSTATUS CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                            KVViewLink *result);
    KVSTATUS CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
                            const KVFolioSession *session, KVRTCursor *cursor, KVViewLink *result);
    KVSTATUS CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc, KVRTCursor *cursor,
                                KVDocumentLink *result);
    // The view-folder form with a null view folder.
    KVSTATUS CreateDocumentLink(const KVDocument &doc, KVRTCursor *cursor, KVDocumentLink *result);
    KVSTATUS CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                const UNIVERSALNOTEID *noteID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDocumentLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc, const KVString &anchorText,
                              KVRTCursor *cursor, KVAnchorLink *result);
    // The view-folder forms with a null view folder.
    KVSTATUS CreateAnchorLink(const KVAnchorLocation &location, KVRTCursor *cursor, KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(const KVDocument &doc, const KVString &anchorText, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                              const UNIVERSALNOTEID *noteID, const KVString &description,
                              const KVString &anchorText, const KVFolioSession *session, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor, KVAnchorLocation *result);
};

// Handle of a composite container (type 4 or below).
class KVCompositeContainer : public KVRTContainer {
public:
    KVCompositeContainer() = default;
    explicit KVCompositeContainer(const KVRTObject &object) : KVRTContainer(object) {
        ValidateRTType(object);
    }
    KVCompositeContainer(const KVCompositeContainer &other) : KVRTContainer(other) {}
    // Shares the body; no type test until assignment.
    explicit KVCompositeContainer(KVRTContainerBody *body) : KVRTContainer(body) {}
    KVCompositeContainer &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCompositeContainer &operator=(const KVCompositeContainer &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested: a body that is not a composite container throws
    // KVERR_INVALID_CONVERSION.
    KVCompositeContainer &operator=(KVRTContainerBody *body);
    // The body (null for a null handle).
    KVCompositeContainerBody *GetCompositeContainerBody() const;
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeContainer; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // The signature of the records the begin record brackets; 0 without one.
    uint16_t GetBracketedSignature() const;

    // --- The container's own record, as raw bytes (kvrtelem.cpp) ---
    // Its signature (0 without one); a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    uint16_t GetCDSignature() const;
    // Everything the container writes; 0 for a null handle.
    uint32_t GetSize() const;
    // Bytes, or one structure of the platform type, of the own record at
    // offset (a null handle: KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS Read(uint32_t length, void *buffer, uint32_t offset) const;
    KVSTATUS ReadODS(uint16_t type, void *buffer, uint32_t offset) const;
    // Writes into the own record; a null handle first gets a new composite
    // container. A null buffer, or (Write) an offset beyond GetSize:
    // KVERR_INVALID_PARAMETER. A record that another class owns (a hotspot
    // begin, style name, table or text run record) is written, and
    // KVWARN_UNEXPECTED_CDRECORD answered: Write when it wrote the header at
    // offset 0, WriteODS for the structure types of those records.
    KVSTATUS Write(uint32_t length, const void *buffer, uint32_t offset);
    KVSTATUS WriteODS(uint16_t type, const void *buffer, uint32_t offset);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above and the helpers the library's
// rich-text sources share. They stay in this header because every family's
// bodies derive from them; programs never name them.

// Library internal.
class KVRTBaseContainerBody : public KVRTObjectBody {
public:
    explicit KVRTBaseContainerBody(uint16_t signature);
    KVRTBaseContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVRTBaseContainerBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTBaseContainerBody; }
    int IsBaseContainer() const override { return 1; }
    // Lets go of the children and of the begin and end records.
    KVSTATUS Close() override;

    // --- Children ---
    uint32_t GetChildCount() const { return static_cast<uint32_t>(children_.size()); }
    KVRTObjectBody *GetChild(uint32_t index) const { return children_[index]; }
    // Appends (or inserts before index) a child that belongs to no
    // container: KVERR_RTOBJECT_ALREADY_IN_CONTAINER otherwise,
    // KVERR_INVALID_PARAMETER for a null or closed child or for this body or
    // one of its ancestors, KVERR_CANNOT_ADD_CHILD_TO_ELEMENT when the child
    // or one of its descendants would lie more than KVRT_MAX_NESTING levels
    // below the root. On any failure the tree is as it was. Marks this
    // container modified.
    KVSTATUS AppendChild(KVRTObjectBody *child);
    KVSTATUS InsertChild(uint32_t index, KVRTObjectBody *child);
    // Whether a child may be linked in by AppendChild or InsertChild (the
    // reader's forms do not ask): 0, or the status that refuses it. A
    // container takes any child; a text run only its extended-font record.
    virtual KVSTATUS CheckNewChild(const KVRTObjectBody *child) const;
    // Unlinks a child; KVWARN_NOT_FOUND when it is not a child of this body.
    KVSTATUS RemoveChild(KVRTObjectBody *child);
    // The reader's forms of AppendChild and RemoveChild: the same checks,
    // but nothing is marked modified (a tree read from an item counts as
    // unchanged), so that placing a record costs the same at any depth.
    KVSTATUS AppendChildAsRead(KVRTObjectBody *child);
    KVSTATUS RemoveChildAsRead(KVRTObjectBody *child);
    // Position of a child, or -1. The search goes outwards from where the
    // child last stood, so it costs the insertions and removals made before
    // the child since, whatever the number of children.
    int32_t FindChild(const KVRTObjectBody *child) const;
    // Lets go of every child: each is freed, or stays free-standing where
    // something else holds it. A container that had children is marked
    // modified (the SetDirty status is the answer); an empty one answers 0.
    KVSTATUS RemoveAllChildren();
    // Takes every child out in one step, as RemoveChild would one by one:
    // each becomes the root of its own tree, held by whoever holds it (a
    // child nobody else holds is freed).
    void DetachChildren();
    // Room for children yet to come (a container read from an item knows
    // about how many it will hold): no reallocation while they are linked.
    void ReserveChildren(size_t count);

    // --- Bracketing records (null when absent) ---
    KVRTObjectBody *GetBeginRecord() const { return begin_; }
    KVRTObjectBody *GetEndRecord() const { return end_; }
    void SetBeginRecord(KVRTObjectBody *record) { Hold(&begin_, record); }
    void SetEndRecord(KVRTObjectBody *record) { Hold(&end_, record); }
    // Builds a new begin or end record bracketing records of the signature.
    KVSTATUS SetBeginRecord(uint16_t bracketed);
    KVSTATUS SetEndRecord(uint16_t bracketed);

    // --- Index values ---
    uint32_t GetEndIndexValue() const override { return endIndex_; }
    void SetEndIndexValue(uint32_t end) { endIndex_ = end; }
    // 2 (begin and end) plus the children's counts.
    uint32_t GetIndexIntervalCount() const override;
    // Spreads the children (and their descendants) evenly over this
    // container's range. An empty container is left alone (0); a range too
    // narrow for the objects answers KVERR_OBJECT_CORRUPTED, nothing changed.
    KVSTATUS IndexAllChildren();
    // Brings the index values of the tree this container is the root of up
    // to date after a change (a root that was never placed takes the whole
    // number line).
    void EnsureIndexed();
    // Marks the index values of the root's tree out of date. Whenever a
    // container of a tree is marked, so is its root: the walk up stops at
    // the first container already marked.
    void InvalidateIndexes();

    // With 0 the children's marks are cleared too, every level down; any
    // other value marks this container and those above it.
    KVSTATUS SetDirty(int dirty) override;

    // Begin record, own record, children, end record.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

    // Copies the record, begin, end and deep copies of the children into
    // other (an empty body); throws on failure.
    void CopyContentInto(KVRTBaseContainerBody *other) const;

    // --- Handle getters: KVWARN_NOT_FOUND and a null result when absent ---
    int HasChildren() const { return !children_.empty(); }
    KVSTATUS GetFirstChild(KVRTObject *child) const;
    KVSTATUS GetLastChild(KVRTObject *child) const;
    // Puts a free object before the first child (or appends it).
    KVSTATUS PrependChild(KVRTObjectBody *child);

    // --- Search (kvrtbcnt.cpp) ---
    // First (last) object of the type in the subtree: the container itself
    // when it is of the type (never for type 1), else its descendants in
    // document order. Raw records are found but never searched inside.
    // KVWARN_NOT_FOUND (returned as is) with a null result when none.
    // Elements whose insides no search may reach override these.
    virtual KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const;
    virtual KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const;
    // The next (previous) object of the type after (before) start, which
    // lies inside this container; the walk climbs out of nested containers
    // but never out of this one. A character position steps through the
    // characters of its text run first.
    KVSTATUS FindNext(const KVRTObject &start, KVRTTYPE type, KVRTObject &result) const;
    KVSTATUS FindPrevious(const KVRTObject &start, KVRTTYPE type, KVRTObject &result) const;
    // TRUE when the object is this container or lies inside it.
    int Contains(const KVRTObject &object) const;

    // --- Copy and paste (kvrtbcnt.cpp) ---
    // Makes this container a copy of another base container by option: the
    // object copy takes the source's own records without children and
    // leaves the tree, the records-only copy keeps this container's
    // children and place, the deep copy takes copies of the source's
    // children too. The target frame follows the source's; begin and end
    // records only when the source has them. KVERR_INVALID_PARAMETER for a
    // null source or this body itself, KVERR_OBJECT_CLOSED when either is
    // closed, KVERR_ILLEGAL_OPERATION for a source that is not a base
    // container.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;
    // Copies the children of source that the selection covers (each alone,
    // containers recursively with their covered part) before `before` (a
    // child of this container) or at the end.
    virtual KVSTATUS CopyAndPasteSelection(const KVRTSelection &selection, const KVRTObject &source,
                                           KVRTObject *before);
    // --- Re-basing on another note (kvrtbdy2.cpp) ---
    // The container's own record first (a bracketed link record is a
    // group's own record), then each child in order; the first failure is
    // returned. Nothing to do when both rich texts are null.
    KVSTATUS ConvertLinks(const KVRichText &from, const KVRichText &to) override;
    KVSTATUS CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) override;
    // Nothing to do for a null rich text or one outside a note; else the
    // own record (a text record kept raw) and each child in order.
    KVSTATUS ResetFonts(const KVRichText &to) override;

    // --- Target-frame record (signature 0xFFF2, type 82) ---
    KVRTObjectBody *GetTargetRecord() const { return target_; }
    void SetTargetRecord(KVRTObjectBody *record) { Hold(&target_, record); }
    // The frame name; "" without a record. KVERR_NULL_POINTER_PARAMETER for
    // a null string.
    KVSTATUS GetTargetFrame(KVString *name) const;
    // An empty name drops the record; otherwise the record is made or
    // rewritten (its flags kept).
    KVSTATUS SetTargetFrame(const KVString &name);

    // --- ID-name record (HTML attributes; type 81) (kvrtcb5.cpp) ---
    KVRTObjectBody *GetIDNameRecord() const { return idName_; }
    void SetIDNameRecord(KVRTObjectBody *record) { Hold(&idName_, record); }
    // The attributes of the record; cleared when there is none.
    // KVERR_NULL_POINTER_PARAMETER for a null pointer.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    // Null attributes drop the record; otherwise a new record holding them
    // with the given signature replaces it. Marks the container modified.
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags, uint16_t signature);
    // The widest minimum display width of the children (0 without any).
    virtual uint32_t GetMinimumDisplayWidth() const;

    // Closes every object below this container, the deepest first; the
    // container itself stays open and holds them until it lets them go.
    void CloseBelow();

    // --- Sibling records of inserted objects (kvrtelem.cpp) ---
    // An empty text run before the object (before set) unless a text run
    // precedes it, and one after it (after set) unless a text run follows,
    // a given cursor then at the end of that run. A raw record, a text run
    // and a table cell add nothing; paragraph records keep the record rule.
    KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor) override;

protected:
    // Begin record, own record, children, end record; the target-frame and
    // ID-name records before the own record, or (companionsLast) the
    // ID-name and target-frame records after the children.
    KVSTATUS WriteRecords(KVRTOutputStream &out, bool companionsLast);

private:
    static void Hold(KVRTObjectBody **slot, KVRTObjectBody *record);
    // RemoveAllChildren's work without the mark, for a body going away.
    void ReleaseChildren();
    // IndexAllChildren's work, its failure answered as it is.
    KVSTATUS SpreadIndexValues();
    KVSTATUS Link(uint32_t index, KVRTObjectBody *child, bool mark);
    // Gives a child just linked at index its index values inside the gap
    // its neighbours leave, so that the tree's order stays known without
    // renumbering it; FALSE (nothing done) when the tree's values are out
    // of date or the gap is too narrow.
    bool PlaceInGap(uint32_t index, KVRTObjectBody *child);
    KVSTATUS Unlink(KVRTObjectBody *child, bool mark);
    // Lets go of objects taken out of their container: each becomes a root,
    // or is freed when that was its last reference. A container that goes
    // lets go of its children first, bottom up in one loop, so that its
    // destructor finds none: freeing a deep tree never nests one destructor
    // in another.
    static void Release(std::vector<KVRTObjectBody *> *objects);
    std::vector<KVRTObjectBody *> children_;
    uint32_t endIndex_ = KVRTINDEX_UNPLACED;
    bool indexStale_ = true; // used on the root of a tree
    KVRTObjectBody *begin_ = nullptr;
    KVRTObjectBody *end_ = nullptr;
    KVRTObjectBody *target_ = nullptr; // target-frame record
    KVRTObjectBody *idName_ = nullptr; // ID-name record
};

// Library internal. An element; with type 3 a raw record kept as bytes.
class KVRTElementBody : public KVRTBaseContainerBody {
public:
    explicit KVRTElementBody(uint16_t signature);
    KVRTElementBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTElementBody; }
    // A copy of a raw text record carries the face its font ID names.
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;
    // A cursor standing before the element; a null cursor pointer:
    // KVERR_INVALID_PARAMETER.
    KVSTATUS GetCursor(KVRTCursor *cursor) const override;

    // --- Face carried by copies of raw text records (kvrtelem.cpp, kvrtbdy2.cpp) ---
    // A copy taken out of its tree no longer reaches the font table its
    // font ID names: it carries that face (ID and table) until it is
    // re-based on a receiving note. Null when the ID is the tree's own.
    const std::shared_ptr<KVFontStyle> &GetCarriedFace() const { return face_; }
    void SetCarriedFace(std::shared_ptr<KVFontStyle> face) { face_ = std::move(face); }

private:
    // Takes the face the source's record names (the one it carries, else
    // the one of its tree).
    void CarryFaceOf(const KVRTObjectBody *source);
    std::shared_ptr<KVFontStyle> face_;
};

// Links an empty text run in right after the object (which lies in a
// container) and puts a given cursor at the end of that run.
KVSTATUS KVRTInsertEmptyRunAfter(KVRTObjectBody *object, KVRTCursor *cursor);

// The most text one text call gathers, in bytes of the platform character
// set.
constexpr uint32_t KVRT_MAX_TEXT = 65533;
// Where text gathered from container stopped: the item's registered text
// cursor goes to the object (nothing for a container in no item).
void KVRTRecordTextStop(const KVRTBaseContainerBody *container, const KVRTObjectBody *object);

// The face a raw text record's font ID names in the font table of the tree
// it lies in (kvrtbdy2.cpp); null for any other record, an ID that names no
// table face, or a record outside a note's rich text.
std::shared_ptr<KVFontStyle> KVRTRecordFace(const KVRTObjectBody *record);

// Library internal. A container (type 6): the body of the top container,
// hotspots, sections, tables, cells and composite containers; it carries the
// highest paragraph-definition (PAB) ID used in it and the editing
// operations of the container handle.
class KVRTContainerBody : public KVRTBaseContainerBody {
public:
    explicit KVRTContainerBody(uint16_t signature);
    KVRTContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTContainerBody; }
    KVRTObjectBody *Clone() const override;

    // --- Class frame (kvrtcb0.cpp) ---
    // Each forwards to one Append and throws its status when it is not 0
    // (warnings included), whatever the throw-all-errors setting.
    KVRTContainerBody &operator<<(const KVString &text);
    KVRTContainerBody &operator<<(const KVRichText &richText);
    KVRTContainerBody &operator<<(const KVRTObject &object);
    // Raises this container's (and its enclosing containers') highest PAB
    // ID to the source's, then copies as the base container does.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;

    // --- Paragraph-definition IDs (kvrtcb0.cpp) ---
    // This container's own value (no propagation).
    uint16_t GetOwnHighestPABID() const {
        CountParagraphs();
        return highestPAB_;
    }
    void SetHighestPABID(uint16_t id) { highestPAB_ = id; }
    // The largest value of this container and its enclosing containers.
    uint16_t GetHighestPABID() const;
    // One above the outermost container's highest PAB ID, which it becomes.
    // KVERR_PARAMETER_OUT_OF_RANGE (thrown) when all 65,535 are used.
    uint16_t GetNewPABID();
    // Raises this container's value and every enclosing container's to id
    // where it is higher; this container's value then also covers the
    // values above it. Answers this container's value.
    uint16_t SetRTContainerPABID(uint16_t id);
    // Raises the highest PAB ID to cover one paragraph record (62 to 66,
    // typed or kept raw); KVERR_UNEXPECTED_RICHTEXT_TYPE for anything else.
    KVSTATUS AddParagraphsToList(KVRTObject *object);
    // The paragraph records below this container (a tree just read) are
    // counted into its highest PAB ID when an ID is first asked for, not
    // in a walk of their own after the read.
    void CountParagraphsWhenAsked() { paragraphsUncounted_ = true; }

    // --- Paragraph search (kvrtcb0.cpp) ---
    // This container when it is of the type, else the nearest enclosing
    // container of the type; KVWARN_NOT_FOUND and a null result when none.
    KVSTATUS FindContainer(KVRTTYPE type, KVRTObject *result) const override;
    // The nearest paragraph record of the type (61 to 66) after (before)
    // from whose IDs match: definitions and style names by id1, hide
    // records and references by id1 or id2, formula references by their ID
    // against id1 or their source ID against id2.
    KVSTATUS FindNextPAB(const KVRTObject &from, KVRTTYPE type, uint16_t id1, KVRTObject &found,
                         uint16_t id2) const;
    KVSTATUS FindPreviousPAB(const KVRTObject &from, KVRTTYPE type, uint16_t id1, KVRTObject &found,
                             uint16_t id2) const;
    // The paragraph style in force at the object: the nearest paragraph
    // reference at or before it in the whole item, the definition before
    // that reference with its ID, and the hide-when record (when the
    // definition hides by formula) or else the style name with the
    // companion ID; a style name makes it a named style. Without reference
    // or definition the default style. Asked into a KVNamedStyle, a
    // paragraph without a style name answers KVERR_INVALID_PARAMETER.
    KVSTATUS FindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style) const;
    // The style in force at the container's first element;
    // KVERR_OBJECT_CORRUPTED when it holds none.
    KVSTATUS FindParagraphStyle(KVParagraphStyle &style) const;

    // --- Paragraph styles over ranges (kvrtcb4.cpp) ---
    // The style as this container applies it: an independent copy here
    // (table cells adapt margins and alignment). KVERR_INVALID_PARAMETER
    // for a null out style.
    virtual KVSTATUS AdjustParagraphStyle(const KVParagraphStyle &style, KVParagraphStyle *adjusted) const;
    // The first paragraph definition of this container (outside tables)
    // equal to the style, PAB IDs not counting, with its style-name or
    // hide-when companion; for a named style a definition of the same name
    // is brought up to date in place. KVWARN_NOT_FOUND when none,
    // KVERR_INVALID_PARAMETER for a null definition pointer.
    virtual KVSTATUS FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                            KVPABStyleName *name, KVPABHide *hide) const;
    // Points the paragraph references from start to end (those inside
    // tables between them excepted) at the ID and source ID; a reference
    // naming two different IDs becomes a formula reference.
    // KVERR_INVALID_PARAMETER, nothing changed, when either reference lies
    // in another tree.
    virtual KVSTATUS ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                        uint16_t sourcePABID);
    // Gives the paragraphs between two cursors the style: an equal
    // definition of the container is reused (moved before the first
    // paragraph when it stood after it), else the style's records go in
    // before the first paragraph under a new PAB ID; the references of the
    // range then use that ID. A named style with a font gives that font to
    // the text of those paragraphs. KVERR_INVALID_PARAMETER for null
    // arguments, a reversed range or cursors in different containers;
    // KVERR_RTOBJECT_NOT_IN_CONTAINER when no reference is in force.
    virtual KVSTATUS SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end,
                                       const KVParagraphStyle &style);
    // The range form with the cursor at both ends.
    virtual KVSTATUS SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style);

    // --- Appending (kvrtcb1.cpp) ---
    // Appends text as text runs; paragraphs non-zero makes every line feed
    // start a new paragraph. Into an empty top container the opening
    // paragraph records come first. Long text is split over several runs so
    // that every record can be saved.
    virtual KVSTATUS Append(const KVString &text, int paragraphs);
    // Appends copies of another rich text's top-level objects.
    virtual KVSTATUS Append(const KVRichText &richText);
    // Appends a copy of the object; result (may be null) gets the copy.
    virtual KVSTATUS Append(const KVRTObject &object, KVRTObject *result);
    // Appends a copy of a validated selection of another container: as
    // plain children when it lies at the top of an item, else wrapped in a
    // copy of the container that holds it.
    KVSTATUS AppendSelection(KVRTSelection *selection);

    // --- Common insertion path (kvrtcont.cpp) ---
    // Inserts the object (whole set) or the children of the container
    // object (whole 0) at the cursor, or after the last child without one:
    // a fitted copy with copy set, else the object's own body, which must
    // lie in no container. With siblings set the inserted material gets its
    // sibling records, and an empty top container first gets its opening
    // paragraph records (new paragraph in a form-class note, a reference to
    // PAB ID 1, an empty text run: each left out for an object of that
    // type). The cursor ends at the end of the receiving container when
    // nothing follows, at the end of the object before a new paragraph that
    // follows, else after the inserted material. result (may be null) gets
    // the inserted object (whole 0: the emptied container).
    // KVERR_INVALID_PARAMETER for a null object, KVERR_INVALID_RICHTEXT for
    // an invalid container or object, KVERR_INVALID_CURSOR for a cursor not
    // in this container, KVERR_NOT_INSERTABLE_TYPE for a type or position
    // that does not take the object.
    virtual KVSTATUS InsertObject(const KVRTObject &object, int whole, int copy, int siblings,
                                  KVRTCursor *cursor, KVRTObject *result);
    // Whether objects of the type may be inserted into this container: 1
    // for every type here; kinds that take less answer for themselves.
    virtual int IsInsertableType(KVRTTYPE type) const;

    // --- Copying out as rich text (kvrtcb5.cpp) ---
    // The range between two cursors, from a cursor for count positions, the
    // nearest container of the type around a cursor, or one object, copied
    // into a new free-standing rich text that replaces what result held.
    // The source is not changed. The copy carries the paragraph definitions
    // its references need and its links' targets, and leaves attachments
    // and OLE objects out. KVERR_INVALID_PARAMETER for a null result,
    // KVERR_INVALID_RICHTEXT for an invalid container or object,
    // KVERR_INVALID_CURSOR for a cursor not in this container,
    // KVERR_INVALID_SELECTION for a range that is no selection. Equal
    // cursors (or a count of 0) give a rich text holding the empty string.
    virtual KVSTATUS GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result) const;
    virtual KVSTATUS GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) const;
    virtual KVSTATUS GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) const;
    virtual KVSTATUS GetRichText(const KVRTObject &object, KVRichText *result) const;
    // A selection validated before.
    virtual KVSTATUS GetRichText(KVRTSelection &selection, KVRichText *result) const;

    // --- Deleting (kvrtcb3.cpp) ---
    // The rich text from start up to end; both cursors then stand at the
    // deletion point (emptied when nothing is left to stand on). Runs cut
    // at the cursors keep their outer parts; paragraph definitions still
    // used after the range move out of it first; containers the deletion
    // empties go too, the top-level container excepted, and one left
    // without any element gets a paragraph reference and an empty run.
    // KVERR_INVALID_RICHTEXT for an invalid container, KVERR_INVALID_CURSOR
    // for a cursor not in this container, KVERR_INVALID_SELECTION for an
    // empty or backward range or one that is no selection.
    virtual KVSTATUS Delete(KVRTCursor *start, KVRTCursor *end);
    // count positions from the cursor on; fewer left before the end:
    // KVERR_PARAMETER_OUT_OF_RANGE.
    virtual KVSTATUS Delete(KVRTCursor *start, uint32_t count);
    // One object of this container, which then empties the caller's handle;
    // attachments and OLE objects take their note data with them.
    // KVERR_RTOBJECT_NOT_IN_CONTAINER for an object outside it,
    // KVERR_INVALID_SELECTION for one that cannot be selected (a table cell).
    virtual KVSTATUS Delete(KVRTObject *object);
    // Deletes the objects of a validated selection and releases its first
    // and last handles (KVERR_OBJECT_CLOSED for a closed container).
    virtual KVSTATUS DeleteSelection(KVRTSelection *selection);
    // Moves the paragraph definitions of a selection about to be deleted
    // that references after it still use (with their hide-when or style-name
    // record) in front of the first such reference; First and Last are
    // moved off a group that leaves the ends of the selection (kvrtcb4.cpp).
    KVSTATUS MovePABsOver(KVRTSelection *selection);

    // --- Text search (kvrtcb2.cpp) ---
    // Where a string occurs in the text runs of this container and the
    // containers in it: the run where the match begins and the 1-based
    // character offset in it. Options: KVRTSEARCHFLAGS_*. The Next and
    // Previous forms start from the run and offset given (the current
    // position) and search after (before) it. KVWARN_NOT_FOUND, returned as
    // is, when there is no match; KVERR_INVALID_PARAMETER for an empty
    // pattern or (Next, Previous) a null run. A match may span runs.
    KVSTATUS FindFirstStr(const KVString &pattern, uint32_t options, KVRTObject &run, uint32_t &offset) const;
    KVSTATUS FindNextStr(const KVString &pattern, uint32_t options, KVRTObject &run, uint32_t &offset) const;
    KVSTATUS FindLastStr(const KVString &pattern, uint32_t options, KVRTObject &run, uint32_t &offset) const;
    KVSTATUS FindPreviousStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                             uint32_t &offset) const;
    // Where a character occurs in the converted texts of the runs: the run,
    // its converted text and the 1-based offset of the character in it. The
    // character is compared as given (callers pass one converted by the
    // same options). Forward from the first run, or from the given run at
    // the character after the given offset; backward from the last run, or
    // from the given run at the character before the given offset. Runs
    // without text are passed over. KVWARN_NOT_FOUND when there is none;
    // KVERR_INVALID_PARAMETER for a null character or (Next, Previous) a
    // null run.
    KVSTATUS FindFirstChar(const KVChar &character, uint32_t options, KVRTObject &run, KVString &text,
                           uint32_t &offset) const;
    KVSTATUS FindNextChar(const KVChar &character, uint32_t options, KVRTObject &run, KVString &text,
                          uint32_t &offset) const;
    KVSTATUS FindLastChar(const KVChar &character, uint32_t options, KVRTObject &run, KVString &text,
                          uint32_t &offset) const;
    KVSTATUS FindPreviousChar(const KVChar &character, uint32_t options, KVRTObject &run, KVString &text,
                              uint32_t &offset) const;

    // --- Selection checks (kvrtcb2.cpp) ---
    // Each answers 1 when the range (or object) may be taken as a selection
    // of this container, with its first and last object, their closest
    // common ancestor and the object after it written into selection, and
    // 0 when a rule of the check is broken; failures are thrown. Two
    // cursors: the range from start to end (a closed body:
    // KVERR_OBJECT_CLOSED; a null selection: KVERR_INVALID_PARAMETER); a
    // range may enter or leave a table only by covering whole tables and
    // holds no raw record unless it runs from start to end of the item or
    // is that one record. With split non-zero the text runs at both ends are
    // cut so that the range is made of whole runs.
    virtual int IsSelectionValid(const KVRTCursor &start, const KVRTCursor &end, int split,
                                 KVRTSelection *selection) const;
    // The range from the cursor to the cursor moved by count positions.
    virtual int IsSelectionValid(const KVRTCursor &start, uint32_t count, int split,
                                 KVRTSelection *selection) const;
    // The nearest container of the type around the cursor, as one object.
    virtual int IsSelectionValid(const KVRTCursor &cursor, KVRTTYPE type, KVRTSelection *selection) const;
    // The whole object: a text run from its first to its last character, a
    // table from the new paragraph before it to the run after it, another
    // container with children from its first to its last descendant. A
    // table cell is never a selection (0).
    int IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const override;

    // --- Cursors, plain text, insertion and fonts at cursors (kvrtcont.cpp) ---
    // A cursor before the first element (after the last one) of this
    // container, a text run counting by its first (last) character; no
    // scope. KVERR_INVALID_PARAMETER for a null cursor pointer,
    // KVERR_INVALID_RICHTEXT for an invalid body; KVWARN_NOT_FOUND (as is)
    // and a null cursor when the container holds no element.
    KVSTATUS GetCursor(KVRTCursor *cursor) const override;
    virtual KVSTATUS GetEndCursor(KVRTCursor *cursor) const;
    // The text of the container (runs, a line feed for each new-paragraph
    // record, nothing for other objects), at most 65,533 bytes: where the
    // next piece would pass that, the text so far is given with
    // KVWARN_TOO_MUCH_TEXT (as is) and the item's registered text cursor
    // stands where the next call goes on: at that piece's object, or at the
    // end of the text before it when the piece is neither text nor an
    // element.
    KVSTATUS GetText(KVString *text) const override;
    // The same for the part between two cursors.
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const override;
    // Text, a copy of a rich text's objects or a copy of an object at a
    // cursor inside this container (text and rich text at the end cursor
    // without one: KVWARN_NOT_FOUND, nothing inserted, for a container
    // without elements); the cursor then stands after what was inserted. Text inside a run joins it;
    // elsewhere a run is cut at the cursor and the new objects go between.
    virtual KVSTATUS Insert(const KVString &text, KVRTCursor *cursor, int paragraphs);
    virtual KVSTATUS Insert(const KVRichText &richText, KVRTCursor *cursor);
    virtual KVSTATUS Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted);
    // 1 when the container holds nothing but paragraph records and new
    // paragraphs followed only by text runs without text (or nothing).
    int IsEmpty() const;
    // The contents replaced by the text (the highest PAB ID stays);
    // KVWARN_NOT_FOUND, nothing changed, for a container holding paragraph
    // records but no element or text run. Kinds
    // that take no text, or take it their own way, override it so that a
    // refusal comes before anything is taken out.
    virtual KVSTATUS SetValue(const KVString &text, int paragraphs);
    // Breaks the paragraph at the cursor: a new paragraph referring to the
    // definition in force (ID 1 when none is) goes on with what follows;
    // the cursor then stands in it. KVERR_INVALID_PARAMETER for a null
    // cursor.
    KVSTATUS StartNewParagraph(KVRTCursor *cursor);
    // Join the paragraph after the cursor's to it, the cursor's paragraph
    // to the one before, or every paragraph from the first cursor's to the
    // second's (second after first, else KVERR_INVALID_PARAMETER), by taking
    // out the paragraph breaks between them. KVWARN_NOT_FOUND (as is) when
    // no break could be taken out. An empty run left beside another run at
    // a cursor goes, the cursor staying where it stood (at the end of the
    // run before).
    KVSTATUS MergeNextParagraph(KVRTCursor *cursor);
    KVSTATUS MergePreviousParagraph(KVRTCursor *cursor);
    KVSTATUS MergeParagraphs(KVRTCursor *first, KVRTCursor *second);
    // Takes out the break a paragraph reference starts (the new-paragraph
    // record before it and the reference); a definition it was the first
    // user of moves before the next reference of its ID, or goes.
    // KVWARN_NOT_FOUND when the break may not be removed.
    KVSTATUS RemoveParagraph(KVRTObject *reference);
    // Removes the empty run after the cursor when a run precedes it; the
    // cursor then stands at the end of that run, where it stood before.
    KVSTATUS RemoveEmptyText(KVRTCursor *cursor);
    // The text between two cursors (each inside this container) takes the
    // parts of the style the mask selects (KVSETFONTSTYLEFLAGS_*), runs cut
    // at the cursors; form fields wholly inside the range take them too.
    // KVERR_INVALID_PARAMETER for cursors in the wrong order or outside the
    // container.
    virtual KVSTATUS SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                                  uint32_t mask);
    // The text run (from the cursor to its end) or the form field at the
    // cursor takes the whole style; KVERR_INVALID_CURSOR at anything else.
    virtual KVSTATUS SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style);
    // What the cursor's own GetFontStyle and GetParagraphStyle answer.
    KVSTATUS GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const;
    KVSTATUS GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const;

    // --- Attachment elements (kvrthots.cpp) ---
    // The first attachment element of the name in the whole tree this
    // container lies in, in document order; KVWARN_NOT_FOUND when none,
    // KVERR_INVALID_PARAMETER for an empty name or a null result.
    KVSTATUS GetAttachment(const KVString &name, KVRTAttachment *result) const;
    // Attaches the file at the path to the note of this container's rich
    // text and inserts an element showing it at the cursor (the first form:
    // no name, compressed).
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result);
    KVSTATUS CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name, int compress,
                              KVRTAttachment *result);
    // Inserts a copy of the element (it brings its file from another note).
    KVSTATUS CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor, KVRTAttachment *result);
    // Inserts an element showing the note attachment.
    KVSTATUS CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor, KVRTAttachment *result);

    // --- OLE elements (kvrtoleo.cpp) ---
    // For a container of a rich-text item of a note: from a class ID (no OLE
    // here: KVERR_UNANTICIPATED_FUNCTION_CALLED from the note), as a copy of
    // an element (the storage copy fails the same way) and for an OLE object
    // the note holds (inserted at the cursor).
    KVSTATUS CreateOLEObject(const KVString &path, const KVOLEGUID &classID, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, const KVString &name2, KVRTCursor *cursor,
                             const KVString &attachmentName, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor, KVRTOLEObject *result);
    KVSTATUS CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                             const KVString &className, KVRTCursor *cursor, KVRTOLEObject *result);

    // --- Pictures and applets (kvgrphic.cpp, kvrtjava.cpp) ---
    // A graphic naming the image resource (by name, with its size in
    // pixels; or by a formula), inserted itself at the cursor (null: at
    // the end), no records added beside it; result (may be null) gets it.
    KVSTATUS InsertImageResource(const KVImageResource &image, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                 KVRTCursor *cursor, KVRTObject *result);
    KVSTATUS InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor, KVRTObject *result);
    // An applet of the base class name inserted at the cursor, then the
    // file or files imported from the directory into the note.
    KVSTATUS CreateJavaApplet(const KVString &baseClass, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVString &file,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    KVSTATUS CreateJavaApplet(const KVString &baseClass, const KVString &alternateText, const KVText &files,
                              const KVString &directory, KVRTCursor *cursor, KVRTJavaApplet *result);
    // --- Tables, sections and horizontal rules (kvrtcb1.cpp) ---
    // A new table of rows x columns, or a new rule (width in percent,
    // height in the locale's units), inserted at the cursor (appended
    // without one) with its paragraph records; result (may be null) gets
    // it. The constructors' failures are thrown; InsertObject's returned.
    virtual KVSTATUS CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result);
    virtual KVSTATUS CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                          KVHorizontalRule *result);
    // Wraps the range between the cursors in the free-standing section:
    // KVERR_INVALID_SELECTION for a range that is no selection. A range
    // that starts a paragraph takes the paragraph break with it; else the
    // section opens with its own paragraph records.
    virtual KVSTATUS CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end);
    // A new section titled by the text (or computed by the formula) around
    // the range; result (may be null) gets it. An access-controlled section
    // (text title only) carries its access field, which also goes on the
    // field list of the form or subform that holds the rich text.
    virtual KVSTATUS CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                         KVSection *result, int accessControlled);
    virtual KVSTATUS CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                          KVSection *result);
    // --- Links and anchors (hotspots/kvrtlink.cpp) ---
    // Each builds the link or anchor location from the values (the
    // constructor's failures are thrown, whatever the throw-all-errors
    // setting) and inserts it at the cursor with its sibling records; in a
    // note's rich text the link then takes an entry of the links table.
    KVSTATUS CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDatabaseLink *result);
    KVSTATUS CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                            KVViewLink *result);
    KVSTATUS CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
                            const KVFolioSession *session, KVRTCursor *cursor, KVViewLink *result);
    KVSTATUS CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc, KVRTCursor *cursor,
                                KVDocumentLink *result);
    KVSTATUS CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                const UNIVERSALNOTEID *noteID, const KVString &description,
                                const KVFolioSession *session, KVRTCursor *cursor, KVDocumentLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc, const KVString &anchorText,
                              KVRTCursor *cursor, KVAnchorLink *result);
    KVSTATUS CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                              const UNIVERSALNOTEID *noteID, const KVString &description,
                              const KVString &anchorText, const KVFolioSession *session, KVRTCursor *cursor,
                              KVAnchorLink *result);
    KVSTATUS CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor, KVAnchorLocation *result);
    // Removes every link of the tree below this container.
    KVSTATUS DeleteAllLinks();
    // Removes the in-item links whose IDs are listed (strictly ascending;
    // an empty or null list fails an assertion) and lowers the IDs of the
    // others by the number of listed IDs below them.
    KVSTATUS DeleteLinks(uint32_t count, const uint32_t *ids);
    // After links of the listed IDs left this tree: the entries that no
    // link of the note's rich text still names leave the links table (the
    // whole item when none is left) and every rich-text item of the note is
    // renumbered. Nothing to do outside a note or without a table.
    KVSTATUS DeleteOtherLinks(uint32_t count, const uint32_t *ids);
    // The IDs of the in-item links inside the selection, ascending and each
    // once, as a new array the caller frees with delete[] (null for none).
    KVSTATUS GetLinksInSelection(const KVRTSelection &selection, uint32_t *count, uint32_t **ids) const;
    // In-item link IDs at or above first move by delta in the whole tree
    // below this container.
    KVSTATUS ResetLinkIDs(uint32_t first, int32_t delta);

    // --- Hotspots around ranges (hotspots/kvhotspt.cpp) ---
    // TRUE when the selection lies in no hotspot or button and holds no
    // hotspot, button, table, cell, section or stored hotspot record.
    int IsSelectionValidHotRegion(const KVRTSelection &selection) const;
    // Wraps the range between the cursors in the free-standing hotspot:
    // KVERR_INVALID_SELECTION for no range, KVERR_INVALID_HOT_REGION for a
    // range a hotspot may not hold.
    KVSTATUS CreateHotspotContainer(KVHotspot *hotspot, KVRTCursor *start, KVRTCursor *end);
    KVSTATUS CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end, KVTextPopup *result);
    // Unwraps a hotspot wherever it lies: its children take its place, and
    // empty text runs it left beside text runs go.
    KVSTATUS ClearHotspotContainer(KVRTBaseContainerBody *hotspot);
    // Link hotspots and URL links around the range (a URL link's range made
    // bold and underlined; a link copied into this rich text's links table
    // first), and buttons at the cursor (hotspots/kvhotspt.cpp).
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
    // --- Subforms (objects/kvrtsbfm.cpp) ---
    // A subform element naming the subform (or computing its name by the
    // formula) inserted at the cursor (null: at the end) in a paragraph of
    // its own; result (may be null) gets it.
    KVSTATUS CreateRTSubform(const KVString &name, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    KVSTATUS CreateRTComputedSubform(const KVFormula &formula, KVRTCursor *cursor,
                                     KVRTComputedSubform *result);
    // The named subform element of that name in this container's subtree:
    // KVERR_NULL_STRING_PARAMETER for an empty name, KVWARN_NOT_FOUND when
    // none (result may be null).
    KVSTATUS GetRTSubform(const KVString &name, KVRTSubform *result) const;
    // Deletes that element (with its own DeleteThis).
    KVSTATUS DeleteRTSubform(const KVString &name);
    // --- Form fields (containers/kvrtcbf.cpp) ---
    // A new form field of the name and field type (44 to 54) inserted at
    // the cursor (null: at the end) and registered with the form, subform
    // or shared field the rich text belongs to; field (may be null) gets
    // it. KVERR_NULL_STRING_PARAMETER for a null name; the field's
    // constructor throws its refusals; then InsertObject's statuses.
    KVSTATUS CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                             KVFormField *field);
    // The first form field of that name in this container's subtree:
    // KVERR_NULL_STRING_PARAMETER for an empty name, KVWARN_NOT_FOUND (as
    // is, field emptied) when none. field may be null.
    KVSTATUS GetFormField(const KVString &name, KVFormField *field) const;
    // Deletes that field as one object (its note data goes with it).
    KVSTATUS DeleteFormField(const KVString &name);
    // Registers the fields and named subforms of the object, about to enter
    // this container (or this container's own tree), with the form,
    // subform or shared field the rich text belongs to; the database is not
    // consulted. The refusals of the registration: KVERR_CANNOT_INSERT_INTO_PAGE,
    // KVERR_NOT_FORM_NOTE, KVERR_FIELD_ALREADY_IN_FORM, ...
    KVSTATUS AddFieldsToForm(KVDatabaseBody *database, const KVRTObject &object);
    // Takes this container's fields off the field list of the form,
    // subform or page its rich text belongs to; the fields stay. 0 for a
    // rich text of no note, KVERR_NOT_FORM_NOTE for a note of another class.
    KVSTATUS RemoveFieldsFromForm();
    // Every shared-field reference in this container's subtree becomes an
    // ordinary field holding a copy of the shared definition.
    virtual KVSTATUS ConvertFieldsAndSubforms();
    // --- References to design elements (containers/kvrtcref.cpp) ---
    // A subform element naming the subform design note inserted whole at
    // the cursor (null: at the end) in a paragraph of its own; result (may
    // be null) gets it. The note is opened for the reading of its name when
    // closed, and closed again. A subform without a name is named " | " and
    // its alias, which the element's look-up finds again by the alias.
    KVSTATUS InsertSubform(const KVSubform &subform, KVRTCursor *cursor, KVRTSubform *result);
    // --- Shared fields (design/shared/kvshared.cpp) ---
    // A reference to the shared field inserted at the cursor (null: at the
    // end); a shared field of another database than this container's note
    // is KVERR_SHARED_FIELD_WRONG_DB. By name: a field of the name marked
    // as a reference, without looking the name up. result (may be null)
    // gets the inserted field.
    KVSTATUS InsertSharedField(const KVSharedField &sharedField, KVRTCursor *cursor, KVFormField *result);
    KVSTATUS InsertSharedField(const KVString &name, KVRTCursor *cursor, KVFormField *result);
    // --- Action hotspots, formula pop-ups and computed text
    // (containers/kvrtcb6.cpp) ---
    // A new action hotspot running the code, or a pop-up whose text the
    // formula computes, around the range (as CreateTextPopup); result (may
    // be null) gets it. The constructors' failures are thrown.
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
    // A new computed text of the formula at the cursor (null: at the end)
    // with its sibling records. result (may be null) shares it before it is
    // inserted, so after a refused insertion it holds the free one.
    KVSTATUS CreateComputedText(const KVFormula &formula, KVRTCursor *cursor, KVComputedText *result);

private:
    // Insert of text; a paragraph break without a reference in force refers
    // to defaultPABID (0: a new ID of the item).
    KVSTATUS InsertText(const KVString &text, KVRTCursor *cursor, int paragraphs, uint16_t defaultPABID);
    mutable uint16_t highestPAB_ = 0;
    mutable bool paragraphsUncounted_ = false;
    void CountParagraphs() const;
};

// Library internal: deep copies of objects about to enter container's tree
// from another rich text (source: the rich text they lie in, null when
// none), readied for it. Paragraph definitions whose IDs the receiving tree
// already uses take new IDs of it, their hide-when records, style names and
// references following them; the tree's highest PAB ID then covers every
// ID the copies carry. When source and container belong to different
// notes, or one of them to none, the copies' fonts enter their faces in the
// receiving note's font table (ResetFonts) and their links leave the
// source's links table for the receiving item's (ConvertLinks), and the
// files they show are copied from the source note into the receiving one
// (CopyEmbeddedObjects: KVERR_ATTACHMENT_MUST_HAVE_NOTE when the receiving
// rich text has no note). The copies are linked in nowhere yet.
KVSTATUS KVRTFittedCopies(KVRTContainerBody *container, const std::vector<KVRTObject> &objects,
                          const KVRichText &source, std::vector<KVRTObject> *copies);

// The same readying for objects that enter the tree themselves (no copy).
KVSTATUS KVRTFitObjects(KVRTContainerBody *container, const std::vector<KVRTObjectBody *> &objects,
                        const KVRichText &source);

// Library internal: whether a hotspot may not hold the object: a hotspot,
// button, table, cell or section, or a record of one kept raw.
bool KVRTHotspotMayNotHold(const KVRTObjectBody *body);

// Library internal: fits material about to enter a table cell to the cell
// (cell): its references naming no definition of the material (the objects
// taken together, in their order) refer to the cell's first paragraph
// style, its hide-when records go, and its definitions hide by no formula
// and take the cell's margins and alignment. KVERR_OBJECT_CORRUPTED for a
// cell without a paragraph reference.
KVSTATUS KVRTFitToCell(KVRTContainerBody *cell, const std::vector<KVRTObjectBody *> &objects);

// The children of another rich text's top container (its tree built
// first) inserted as copies at the cursor, or appended without one.
// KVERR_INVALID_PARAMETER for an empty handle.
KVSTATUS KVRTInsertRichText(KVRTContainerBody *container, const KVRichText &richText, KVRTCursor *cursor);

// The rich-text item an object lies in; a null handle when none.
KVSTATUS KVRTSourceItem(const KVRTObjectBody *object, KVRichText *item);

// The 1-based offset, in a run's text converted for searching by the
// options, where the run's character at offset begins (toConverted), or,
// the other way, the run's character whose converted form holds the
// converted offset. Offsets past the end map past the end.
uint32_t KVRTMapSearchOffset(const KVRTObjectBody *run, uint32_t options, uint32_t offset, int toConverted);

// Library internal. A bracketed group of records (type 4, or 106 for a
// pre-table group), written back as read.
class KVCompositeContainerBody : public KVRTContainerBody {
public:
    // A group without a record of its own, type 4.
    KVCompositeContainerBody();
    // A group whose own record is length bytes at offset of a loaded value,
    // type 4.
    KVCompositeContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeContainerBody; }
    // Takes the record over which the container was built as its own (the
    // reader opens a group at its begin record, before the record after it
    // arrives).
    void SetOwnRecord(const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVRTObjectBody *Clone() const override;
    // Writes the group: begin record, own record, children, then the
    // ID-name and target-frame records, then the end record.
    KVSTATUS Update(KVRTOutputStream &out) override;
    // The signature the begin (end) record brackets; 0 without one.
    uint16_t GetBeginCDSignature() const;
    uint16_t GetEndCDSignature() const;
};

// Library internal. The root of a rich-text item's tree (type 35): index
// value 1, end index 4,000,000,000, and a link to its item body.
class KVRTTopContainerBody : public KVRTContainerBody {
public:
    explicit KVRTTopContainerBody(KVRichTextBody *item);
    KVRichTextBody *GetRichTextBody() const { return item_; }
    void DetachItem() { item_ = nullptr; }
    void AttachItem(KVRichTextBody *item) { item_ = item; }
    KVSTATUS GetRichTextItem(KVRichText *item) const override;

private:
    KVRichTextBody *item_;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVRTElement::KVRTElement(KVRTElementBody *body) : KVRTObject(body) {}

inline KVRTContainer::KVRTContainer(KVRTContainerBody *body) : KVRTObject(body) {}

#endif
