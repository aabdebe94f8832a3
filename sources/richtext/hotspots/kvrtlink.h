// Links in rich text: a record that points at a database, at a view of a
// database, at a document shown in a view, or at a named anchor inside such
// a document. A link is stored in one of two forms:
//  - the in-item record (0xFF91): a link ID, the index of a NOTELINK in the
//    links table of the note that holds the rich text;
//  - the export record (0xFF92): the whole NOTELINK, for rich text that has
//    no links table (free, or on its way between notes).
// Both end in the same text part: description, server hint and anchor text,
// each followed by a NUL.
//
// KVRTLinkBody is library internal; KVDatabaseLink, KVViewLink and
// KVDocumentLink (and KVAnchorLink, kvanchor.h) are its handles, each
// accepting its own rich-text type and those below it. Ownership: a link
// body holds counted handles on the database, view and document it resolved
// (released by Close). Thread rule: a tree belongs to one thread.
#ifndef KVRTLINK_H
#define KVRTLINK_H

#include <cstdint>
#include <functional>

#include "folio/cdrec.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/views/vdesign.h"

class KVFolioSession;
class KVLinks;
class KVAnchorLocation;
class KVRTLinkBody;

// Rich-text types of links, each the parent of the next; the anchor
// location is an element of its own.
constexpr KVRTTYPE KVRTTYPE_LINK = 38;
constexpr KVRTTYPE KVRTTYPE_DATABASE_LINK = 39;
constexpr KVRTTYPE KVRTTYPE_VIEW_LINK = 40;
constexpr KVRTTYPE KVRTTYPE_DOCUMENT_LINK = 41;
constexpr KVRTTYPE KVRTTYPE_ANCHOR_LINK = 42;
constexpr KVRTTYPE KVRTTYPE_ANCHOR_LOCATION = 43;

// Signatures of the two record forms.
constexpr uint16_t KVSIG_CD_LINK = 0xFF91;
constexpr uint16_t KVSIG_CD_LINKEXPORT = 0xFF92;

// Handle of any link (types 38 to 42); another type:
// KVERR_INVALID_CONVERSION.
class KVDatabaseLink : public KVRTElement {
public:
    KVDatabaseLink() = default;
    KVDatabaseLink(const KVDatabaseLink &other) : KVRTElement(other) {}
    // Shares the body of an object of the handle's kind, else throws
    // KVERR_INVALID_CONVERSION.
    explicit KVDatabaseLink(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    // A new export-form link to the database (its title the description).
    explicit KVDatabaseLink(const KVDatabase &db);
    KVDatabaseLink(tagTIMEDATE replicaID, const KVString &description, const KVFolioSession *session);
    KVDatabaseLink &operator=(const KVDatabaseLink &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVDatabaseLink &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_DatabaseLink; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    KVRTLinkBody *GetRTLinkBody() const;
    // A null handle: the status operations answer
    // KVERR_OBJECT_NOT_INITIALIZED, the value operations throw it.
    KVString GetDescription() const;
    KVSTATUS SetDescription(const KVString &description);
    KVSTATUS GetLinkedServerHint(KVString *hint) const;
    tagTIMEDATE GetLinkedDatabaseReplicaID() const;
    KVSTATUS GetLinkedDatabase(KVDatabase *database) const;
    uint32_t GetLinkID() const;
    KVSTATUS SetLinkID(uint32_t id);
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVSTATUS GetTargetFrame(KVString *frame) const;
    KVSTATUS SetTargetFrame(const KVString &frame);
    [[noreturn]] void ValidateLink() const;

protected:
    // The body; a null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVRTLinkBody *Body() const;
};

// Handle of a view, document or anchor link (types 40 to 42); another
// type: KVERR_INVALID_CONVERSION.
class KVViewLink : public KVDatabaseLink {
public:
    KVViewLink() = default;
    KVViewLink(const KVViewLink &other) : KVDatabaseLink(other) {}
    explicit KVViewLink(const KVRTObject &object) : KVDatabaseLink(object) { ValidateRTType(object); }
    KVViewLink(const KVDatabase &db, const KVViewFolder &view);
    // An all-zero view ID: KVERR_INVALID_PARAMETER (thrown).
    KVViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
               const KVFolioSession *session);
    KVViewLink &operator=(const KVViewLink &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVViewLink &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_ViewLink; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVSTATUS GetLinkedView(KVViewFolder *view) const;
    UNIVERSALNOTEID GetLinkedViewUniversalID() const;
};

// Handle of a document or anchor link (types 41 and 42); another type:
// KVERR_INVALID_CONVERSION.
class KVDocumentLink : public KVViewLink {
public:
    KVDocumentLink() = default;
    KVDocumentLink(const KVDocumentLink &other) : KVViewLink(other) {}
    explicit KVDocumentLink(const KVRTObject &object) : KVViewLink(object) { ValidateRTType(object); }
    // The database comes from the document.
    KVDocumentLink(const KVViewFolder &view, const KVDocument &doc);
    // An all-zero note ID: KVERR_INVALID_PARAMETER (the view ID may be 0).
    KVDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const UNIVERSALNOTEID *noteID,
                   const KVString &description, const KVFolioSession *session);
    KVDocumentLink &operator=(const KVDocumentLink &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVDocumentLink &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_DocumentLink; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVSTATUS GetLinkedDocument(KVDocument *document) const;
    UNIVERSALNOTEID GetLinkedDocumentUniversalID() const;
};

// ==== Library internal (not for programs) ====
// The link body and the reader's factory. They stay in this header because
// the handles' inline members and the library's own sources need them;
// programs never name them.

// Library internal.
class KVRTLinkBody : public KVRTElementBody {
public:
    // An empty link of the type: zero target, an in-item record of link ID
    // 0 without text part, begin and end records naming 0xFF91.
    explicit KVRTLinkBody(KVRTTYPE type);
    // Over a stored record (the reader's form). An in-item record takes its
    // target from the table (a null table handle: the note has none, the
    // target is zero); a null links pointer: KVERR_OBJECT_CORRUPTED; an ID
    // past the table: KVERR_INVALID_PARAMETER; another signature:
    // KVERR_UNEXPECTED_RICHTEXT_TYPE; a null session:
    // KVERR_INVALID_PARAMETER. The type follows the target (39, 40 or 41)
    // and becomes 42 with an anchor text. Failures are thrown.
    KVRTLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                 const KVLinks *links, const KVFolioSession *session);
    // The reader's form with the target already looked up.
    KVRTLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                 const NOTELINK &target, const KVFolioSession *session);
    // An export record of the IDs and texts. A zero replica ID or a null
    // session: KVERR_INVALID_PARAMETER; texts that do not fit a record:
    // KVERR_STRING_TOO_LONG. Thrown.
    KVRTLinkBody(KVRTTYPE type, tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                 const UNIVERSALNOTEID *noteID, const KVString &description, const KVString &serverHint,
                 const KVString &anchorText, const KVFolioSession *session);
    // An export record pointing at the objects; see the handles. Thrown.
    KVRTLinkBody(KVRTTYPE type, const KVDatabase &db, const KVViewFolder &view, const KVDocument &doc,
                 const KVAnchorLocation &anchor);
    ~KVRTLinkBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTLinkBody; }
    KVSTATUS Close() override;
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

    // --- Texts (failures of the value getters are thrown) ---
    KVString GetDescription() const;
    KVSTATUS SetDescription(const KVString &description);
    // KVWARN_NOT_FOUND (as is) and an empty hint when the link names no
    // server.
    KVSTATUS GetLinkedServerHint(KVString *hint) const;
    KVString GetAnchorText() const;
    KVSTATUS SetAnchorText(const KVString &text);

    // --- Form and link ID ---
    int IsExported() const;
    // The in-item record's ID; 0 for an export record.
    uint32_t GetLinkID() const;
    // Stores the low 16 bits (nothing written when unchanged); an export
    // record: KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS SetLinkID(uint32_t id);
    // After entries of the links table went or came: in-item IDs at or
    // above first move by delta. A delta of 0 fails an assertion; an
    // export record in an item takes an entry of that item's table.
    KVSTATUS ResetLinkIDs(uint32_t first, int32_t delta);
    // The record rewritten in export form from the table (its entry must be
    // the stored target), or in in-item form with a new entry of the table
    // of the note that holds richText.
    KVSTATUS ConvertLinkToExport(const KVLinks &links);
    KVSTATUS ConvertExportToLink(const KVRichText &richText);

    // --- Target ---
    const tagTIMEDATE &GetLinkedDatabaseReplicaID() const { return target_.File; }
    const UNIVERSALNOTEID &GetLinkedViewUniversalID() const { return target_.View; }
    const UNIVERSALNOTEID &GetLinkedDocumentUniversalID() const { return target_.Note; }
    const NOTELINK &GetTarget() const { return target_; }
    // The target database, looked up once through the session (by replica
    // ID on this machine; another server answers the platform's "server not
    // reachable" status); not opened.
    KVSTATUS GetLinkedDatabase(KVDatabase *database) const;
    // The target view or document; KVWARN_NOTE_DELETED when it is gone.
    // The database is opened for the look-up when it is not open, and
    // closed again afterwards.
    KVSTATUS GetLinkedView(KVViewFolder *view);
    KVSTATUS GetLinkedDocument(KVDocument *document);
    // The anchor location of an anchor link in the target document's rich
    // text; KVWARN_NOT_FOUND when no anchor has the link's text. A link made
    // from a document open at the time searches that document as it is.
    // Otherwise the search opens the document, and its database when the
    // program holds that closed, and closes again what it opened, nothing
    // else: the location then comes back as a copy of its own, since the
    // rich text it was found in goes with the document.
    KVSTATUS GetAnchorLocation(KVAnchorLocation *location);
    // Never returns: KVERR_NOT_IMPLEMENTED is thrown.
    [[noreturn]] void ValidateLink() const;
    // The link hotspot that holds the link as its record (null otherwise).
    KVRTObject &GetLinkHotspot() { return hotspot_; }
    KVSTATUS GetRichTextItem(KVRichText *item) const override;

    const KVFolioSession *GetSession() const override { return session_; }

private:
    struct Empty {};
    explicit KVRTLinkBody(Empty);
    // The fixed part's size of the record's form.
    uint32_t FixedSize() const;
    // The record's text part as stored (empty when it has none).
    KVSTATUS ReadTextPart(std::string *text) const;
    // Rewrites the record: the form's fixed part (link ID or the target),
    // then the text part; begin and end records name the form.
    KVSTATUS WriteRecord(uint16_t signature, uint16_t id, const NOTELINK &link, const std::string &text);
    // Looks the target view or document up (view tells which), opening the
    // database for the purpose when the program holds none open and closing
    // it again afterwards. When the note is found (and not deleted),
    // whileOpen runs on it before that database is closed; it must not
    // throw.
    KVSTATUS LookUp(bool view, KVNote *result, const std::function<void(KVNote &)> &whileOpen = nullptr);

    NOTELINK target_ = {};
    const KVFolioSession *session_ = nullptr;
    mutable KVDatabase database_;
    KVViewFolder view_;
    KVDocument document_;
    KVRTObject hotspot_;
};

// For the reader: a link body over a stored 0xFF91 or 0xFF92 record of the
// rich text (body may be null: a free rich text has no links table); null
// when the record cannot stand as a link (it then stays a raw record).
KVRTObjectBody *KVNewRTLinkBody(const KVRichTextBody *body, uint16_t signature, const KVRTValueRef &value,
                                uint32_t offset, uint32_t length);

// ---- Inline members of the handles above that need the bodies ----

inline KVRTLinkBody *KVDatabaseLink::GetRTLinkBody() const {
    return static_cast<KVRTLinkBody *>(GetRTObjectBody());
}

#endif
