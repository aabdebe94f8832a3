// Link bodies and the database, view and document link handles.
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/status.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"

namespace {

// The length comes from ODSLength, that is, of the header in its stored form; the in-memory WSIG
// may be padded differently, so sizeof would give wrong offsets into a record.
uint32_t HeaderSize() {
    return ODSLength(ODS_WSIG);
}

// The bytes before the text part: header and link ID for KVSIG_CD_LINK, header and whole NOTELINK
// otherwise. Any other signature also takes the second branch, so callers that need a real link
// record check the signature themselves.
uint32_t FixedSizeOf(uint16_t signature) {
    return HeaderSize() + (signature == KVSIG_CD_LINK ? ODSLength(ODS_WORD) : ODSLength(ODS_NOTELINK));
}

// A zero ID stands for a missing one in a NOTELINK, so this is how the code asks whether a
// replica, view or note ID was given.
bool IsZero(const void *p, size_t size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// A null string counts as an empty one here, so the record writers below need no null test. The
// byte count is passed on, so the length does not depend on finding a NUL.
std::string Bytes(const KVString &text) {
    return text.IsNull() ? std::string() : std::string(text.GetBuf(), text.GetByteCount());
}

// The cast only fits the constructor's parameter type. The count given is in bytes and leaves out
// the terminating NUL.
KVString Text(const std::string &bytes) {
    return KVString(reinterpret_cast<const int *>(bytes.c_str()), static_cast<uint32_t>(bytes.size()));
}

// The three strings of a text part. The server hint exists only when the
// part is longer than the description and two bytes, the anchor text only
// when it is longer than both strings and two bytes, so a part holding a
// description alone (with one NUL or none) has neither.
struct TextParts {
    std::string description, server, anchor;
    bool hasAnchor = false;
};

// The part "Sales\0Srv1\0Top\0" has 15 bytes: the description ends at 5, 15 > 7 so the server is
// read from offset 6, and 15 > 5 + 4 + 2 so the anchor is read from offset 11, giving "Top". A
// part written by Join with empty server and anchor still passes both tests, so hasAnchor can be
// true with an empty anchor.
TextParts Split(const std::string &part) {
    TextParts parts;
    // A stored part may end without a NUL. The added one makes the strlen and the C-string reads
    // below stop inside this copy.
    const std::string text = part + '\0';
    const size_t d = std::strlen(text.c_str());
    parts.description.assign(text.c_str(), d);
    if (part.size() > d + 2) {
        parts.server = std::string(text.c_str() + d + 1);
        const size_t s = parts.server.size();
        if (part.size() > d + s + 2) {
            parts.anchor = std::string(text.c_str() + d + s + 2);
            parts.hasAnchor = true;
        }
    }
    return parts;
}

// Each string gets its NUL even when empty, so the result is three bytes longer than the strings
// together and Split finds all three positions again.
std::string Join(const std::string &description, const std::string &server, const std::string &anchor) {
    return description + '\0' + server + '\0' + anchor + '\0';
}

// The type a stored target gives: what the IDs name, an anchor link when
// the record names an anchor. A note named without a view is a document
// link still (one made from IDs with no view), not a database link.
KVRTTYPE TypeOf(const NOTELINK &target, const TextParts &parts) {
    // The anchor is tested first because an anchor link names a note as well and would otherwise
    // pass for a document link. The string is tested, not hasAnchor, which is also set for an
    // empty anchor.
    if (!parts.anchor.empty())
        return KVRTTYPE_ANCHOR_LINK;
    // The note goes before the view because a document link may carry both IDs.
    if (!IsZero(&target.Note, sizeof target.Note))
        return KVRTTYPE_DOCUMENT_LINK;
    if (IsZero(&target.View, sizeof target.View))
        return KVRTTYPE_DATABASE_LINK;
    return KVRTTYPE_VIEW_LINK;
}

// Runs fn with throw-all-errors on for this thread, so that a look-up
// that only throws its failure can be told from one that answers it; the
// setting is restored also when fn throws.
template <class Fn> KVSTATUS WithThrowing(Fn fn) {
    // The old value is kept instead of assuming it was off, so a caller that had already turned
    // throwing on finds it on afterwards.
    const int saved = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    KVSTATUS status = KVNOERROR;
    try {
        // A returned status and a thrown KVSTATUS end up in the same variable, so the caller has
        // one result to look at however fn reports its failure.
        status = fn();
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (...) {
        KVSetThrowAllErrors(saved);
        throw;
    }
    KVSetThrowAllErrors(saved);
    return status;
}

} // namespace

// --- Construction ------------------------------------------------------------------------------

KVRTLinkBody::KVRTLinkBody(Empty) : KVRTElementBody(KVSIG_CD_LINK) {}

// Makes a link with link ID 0 and no text part. For KVSIG_CD_LINK the record stores the ID alone,
// so target_ is passed to WriteRecord but not written.
KVRTLinkBody::KVRTLinkBody(KVRTTYPE type) : KVRTElementBody(KVSIG_CD_LINK) {
    SetRTType(type);
    KVSTATUS status = WriteRecord(KVSIG_CD_LINK, 0, target_, std::string());
    if (status != KVNOERROR)
        throw status;
}

// Builds a link from a stored record. For KVSIG_CD_LINK the caller has to supply the target, since
// the record holds just a table index; for KVSIG_CD_LINKEXPORT the target given is overwritten
// with the one in the record. The type is set last because it depends on both the final target and
// the text part.
KVRTLinkBody::KVRTLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                           const NOTELINK &target, const KVFolioSession *session)
    : KVRTElementBody(signature, value, offset, length), target_(target), session_(session) {
    if (session == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (signature != KVSIG_CD_LINK && signature != KVSIG_CD_LINKEXPORT)
        throw KVSTATUS(KVERR_UNEXPECTED_RICHTEXT_TYPE);
    // The fixed part must be there before the NOTELINK behind the header is read from it.
    if (GetRecordSize() < FixedSizeOf(signature))
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    if (signature == KVSIG_CD_LINKEXPORT) {
        KVSTATUS status = ReadODS(ODS_NOTELINK, &target_, HeaderSize(), 1);
        if (status != KVNOERROR)
            throw status;
    }
    std::string text;
    // This also refuses a record whose own length field is below the fixed part or beyond the
    // bytes held, so such a record does not become a link body.
    KVSTATUS status = ReadTextPart(&text);
    if (status != KVNOERROR)
        throw status;
    // A stored link keeps the records around it as read (the reader gives
    // it the begin and end records it met): none are made, so that loading
    // and saving never alters an item.
    SetRTType(TypeOf(target_, Split(text)));
}

namespace {
// The in-item record's target from the table; a null table handle (the
// note has none) gives a zero target.
NOTELINK TargetFromTable(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                         const KVLinks *links) {
    NOTELINK target = {};
    if (signature != KVSIG_CD_LINK)
        return target;
    // A null pointer is an error, whereas a table handle without an item body means that the note
    // has no table and yields the zero target.
    if (links == nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    if (links->GetItemBody() == nullptr)
        return target;
    // Both the length given and the bytes left after the offset must cover header and ID. The
    // offset is compared first because the subtraction is unsigned: an offset beyond the end would
    // wrap to a huge remainder and pass the last test.
    if (value == nullptr || offset > value->size() || length < FixedSizeOf(KVSIG_CD_LINK) ||
        value->size() - offset < FixedSizeOf(KVSIG_CD_LINK))
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    // ODSReadMemory takes a pointer to a non-const pointer, which it moves past what it read; the
    // cast serves that signature and the value itself is just read.
    void *p = const_cast<uint8_t *>(value->data() + offset + HeaderSize());
    WORD id = 0;
    ODSReadMemory(&p, ODS_WORD, &id, 1);
    return (*links)[id];
}
} // namespace

// The target is worked out before the other constructor runs, so a missing table or a short record
// throws before there is any element. A signature that is no link gets a zero target here and is
// refused by the constructor delegated to.
KVRTLinkBody::KVRTLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                           const KVLinks *links, const KVFolioSession *session)
    : KVRTLinkBody(signature, value, offset, length, TargetFromTable(signature, value, offset, length, links),
                   session) {}

// Makes an exported link from IDs alone, without opening anything. A null view or note ID leaves
// that part of the target as it was initialised. No database, view or document handle is kept, so
// the look-ups resolve the target through the session when asked.
KVRTLinkBody::KVRTLinkBody(KVRTTYPE type, tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                           const UNIVERSALNOTEID *noteID, const KVString &description,
                           const KVString &serverHint, const KVString &anchorText,
                           const KVFolioSession *session)
    : KVRTElementBody(KVSIG_CD_LINKEXPORT), session_(session) {
    if (IsZero(&replicaID, sizeof replicaID) || session == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(type);
    target_.File = replicaID;
    if (viewID != nullptr)
        target_.View = *viewID;
    if (noteID != nullptr)
        target_.Note = *noteID;
    KVSTATUS status = WriteRecord(KVSIG_CD_LINKEXPORT, 0, target_,
                                  Join(Bytes(description), Bytes(serverHint), Bytes(anchorText)));
    if (status != KVNOERROR)
        throw status;
}

namespace {
// The two overloads let OpenForBuild be written once: views and documents go through the KVNote
// one, databases through the other.
KVSTATUS OpenHandle(KVDatabase &db) {
    return db.Open();
}
KVSTATUS OpenHandle(KVNote &note) {
    return note.Open(0);
}

// Opens a handle the construction needs open, remembering to close it.
template <class Handle> KVSTATUS OpenForBuild(Handle &handle, bool *opened) {
    *opened = false;
    // A handle that is already open reports opened as false, which is what keeps the constructor
    // from closing something its caller is still using.
    if (handle.IsOpen())
        return KVNOERROR;
    KVSTATUS status = OpenHandle(handle);
    *opened = status == KVNOERROR;
    return status;
}
} // namespace

// Makes an exported link from live handles. It settles which document and database are meant,
// opens what is not open, reads the IDs, title, server and names while everything is open, writes
// the record, and closes again what it opened. Only after all of that does it keep the database
// handle.
KVRTLinkBody::KVRTLinkBody(KVRTTYPE type, const KVDatabase &db, const KVViewFolder &view,
                           const KVDocument &doc, const KVAnchorLocation &anchor)
    : KVRTElementBody(KVSIG_CD_LINKEXPORT) {
    // A view or document handle counts only when it belongs to a database; a note without one has
    // no replica ID that the link could name.
    const bool hasView = !view.IsNull() && !view.GetDatabase().IsNull();
    bool hasDocument = !doc.IsNull() && !doc.GetDatabase().IsNull();
    const bool hasAnchor = !anchor.IsNull();
    // A view alone is not enough: the database must come from db, from the document, or from the
    // document the anchor stands in.
    if (db.IsNull() && !hasDocument && !hasAnchor)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    view_ = view;
    document_ = doc;
    // An anchor given without a document leads to one through the rich-text item it is in. An item
    // that belongs to no note cannot be linked to, hence the IsNoteItem test.
    if (hasAnchor && !hasDocument) {
        KVRichText item;
        KVSTATUS status = anchor.GetRTObjectBody()->GetRichTextItem(&item);
        if (status != KVNOERROR || item.IsNull() || !item.IsNoteItem())
            throw KVSTATUS(KVERR_ANCHOR_LOCATION_NOT_IN_RICH_TEXT);
        document_ = item.GetNote();
        hasDocument = !document_.IsNull() && !document_.GetDatabase().IsNull();
    }
    // The database given wins; the document's is used when there is none, which is the case for
    // document links made from handles.
    KVDatabase database = db;
    if (database.IsNull() && hasDocument)
        database = document_.GetDatabase();
    if (database.IsNull())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    SetRTType(type);
    bool dbOpened = false, viewOpened = false, docOpened = false;
    // The database is opened before the view and the document, and the closing below runs in the
    // opposite order.
    KVSTATUS status = OpenForBuild(database, &dbOpened);
    if (status != KVNOERROR)
        throw status;
    // Whatever goes wrong from here closes what this construction opened.
    auto closeAll = [&](KVSTATUS failure) {
        // Results of the Close calls are dropped here because the failure that led here is the one
        // to report. It is returned so that "throw closeAll(status)" closes first and then throws
        // that status.
        if (docOpened)
            document_.Close();
        if (viewOpened)
            view_.Close();
        if (dbOpened)
            database.Close();
        return failure;
    };
    std::string viewName;
    try {
        const std::string title = Bytes(database.GetTitle());
        const std::string server = Bytes(database.GetServer());
        target_.File = database.GetReplicaID();
        session_ = KVGetSession();
        if (hasView) {
            status = OpenForBuild(view_, &viewOpened);
            if (status != KVNOERROR)
                throw closeAll(status);
            viewName = Bytes(view_.GetName());
            target_.View = *view_.GetUniversalID();
            // The target has one replica ID for database, view and note, so a view from another
            // database would give a link whose view ID cannot be found there.
            if (!view_.GetDatabase().GetDatabaseBody()->IsSameDatabase(database.GetDatabaseBody()))
                throw closeAll(KVERR_INVALID_PARAMETER);
        }
        if (hasDocument) {
            status = OpenForBuild(document_, &docOpened);
            if (status != KVNOERROR)
                throw closeAll(status);
            target_.Note = *document_.GetUniversalID();
        }
        // With title "Sales" and view "Open", a type that ISRTTYPE counts as a view link gets
        // "Database 'Sales', View 'Open'"; any other gets "Sales". The view name is empty when no
        // view was given.
        const std::string description =
            ISRTTYPE(type, KVRTTYPE_VIEW_LINK) ? "Database '" + title + "', View '" + viewName + "'" : title;
        const std::string anchorText = hasAnchor ? Bytes(anchor.GetAnchorText()) : std::string();
        status = WriteRecord(KVSIG_CD_LINKEXPORT, 0, target_, Join(description, server, anchorText));
        if (status != KVNOERROR)
            throw closeAll(status);
    } catch (KVSTATUS thrown) {
        // closeAll ran for the failures above; a getter's failure comes here
        // with the handles still open.
        if (dbOpened && database.IsOpen())
            closeAll(thrown);
        throw;
    }
    // Here a failing Close is thrown, since there is no earlier failure to hide. The document goes
    // first and the database last, the reverse of the opening.
    if (dbOpened || viewOpened || docOpened) {
        KVSTATUS closed = KVNOERROR;
        if (docOpened && (closed = document_.Close()) != KVNOERROR)
            throw closed;
        if (viewOpened && (closed = view_.Close()) != KVNOERROR)
            throw closed;
        if (dbOpened && (closed = database.Close()) != KVNOERROR)
            throw closed;
    }
    // Keeping the handle lets GetLinkedDatabase answer from it, without asking the session to find
    // the database by its replica ID.
    database_ = database;
}

KVRTLinkBody::~KVRTLinkBody() = default;

// The handles go before the base class closes the element, so a closed link no longer holds on to
// a database, view, document or hotspot.
KVSTATUS KVRTLinkBody::Close() {
    database_ = KVDatabase();
    view_ = KVViewFolder();
    document_ = KVDocument();
    hotspot_ = KVRTObject();
    return KVRTElementBody::Close();
}

// CopyContentInto does not know the members of this class, so target, session and cached handles
// are copied one by one. hotspot_ is left out: the copy is not held by the hotspot that holds the
// original. The unique_ptr frees the copy if a step throws; on return the caller owns it.
KVRTObjectBody *KVRTLinkBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVRTLinkBody> copy(new KVRTLinkBody(Empty()));
    CopyContentInto(copy.get());
    copy->target_ = target_;
    copy->session_ = session_;
    copy->database_ = database_;
    copy->view_ = view_;
    copy->document_ = document_;
    return copy.release();
}

KVSTATUS KVRTLinkBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsClosed() || source->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The type alone does not prove the class, as LinksBelow shows by testing both. The class ID
    // is what makes the static_cast below valid.
    if (!source->IsType(KVRTTYPE_LINK) || source->GetClassID() != KVCLASSID_RTLinkBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    const KVRTLinkBody *other = static_cast<const KVRTLinkBody *>(source);
    target_ = other->target_;
    // Two links with different sessions cannot be merged, since cached handles belong to a
    // session. A link that has none yet takes over the source's.
    if (session_ != nullptr && other->session_ != nullptr && session_ != other->session_)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if (session_ == nullptr)
        session_ = other->session_;
    database_ = other->database_;
    view_ = other->view_;
    document_ = other->document_;
    return KVRTElementBody::CopyRTObject(source, options);
}

// --- Record ------------------------------------------------------------------------------------

uint32_t KVRTLinkBody::FixedSize() const {
    return FixedSizeOf(GetCDSignature());
}

// Gives the raw bytes behind the fixed part, NULs included; Split takes them apart. With a fixed
// part of 6 bytes and a record length of 14 it reads 8 bytes from offset 6. The string is emptied
// first, so the early failures leave no old text in it.
KVSTATUS KVRTLinkBody::ReadTextPart(std::string *text) const {
    text->clear();
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint32_t length = 0;
    const uint16_t signature = GetCDSignatureAndLength(&length);
    if (signature != KVSIG_CD_LINK && signature != KVSIG_CD_LINKEXPORT)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    const uint32_t fixed = FixedSizeOf(signature);
    // A length below the fixed part, or past the bytes held, is a damaged
    // record: never read outside it.
    if (length < fixed || length > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // A record that is nothing but its fixed part is valid and has an empty text. Returning here
    // also keeps the address of the first character below from being taken of an empty string.
    if (length == fixed)
        return KVNOERROR;
    text->resize(length - fixed);
    return Read(length - fixed, &(*text)[0], fixed);
}

// Replaces the whole record, and is the one place that lays one out. The signature may differ from
// the present one, which is how the two Convert methods change a link's kind. The id is stored
// just for KVSIG_CD_LINK and the link just for the other kind; target_ is not touched, so a caller
// that changes the target must set it too.
KVSTATUS KVRTLinkBody::WriteRecord(uint16_t signature, uint16_t id, const NOTELINK &link,
                                   const std::string &text) {
    const uint32_t fixed = FixedSizeOf(signature);
    // The record's length is a word, and it must fit in one segment.
    if (fixed + text.size() > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    std::vector<uint8_t> record(fixed + text.size());
    WSIG header;
    header.Signature = signature;
    header.Length = static_cast<WORD>(record.size());
    void *p = record.data();
    // ODSWriteMemory moves p past the bytes it wrote, so the ID or NOTELINK that follows lands
    // directly behind the header.
    ODSWriteMemory(&p, ODS_WSIG, &header, 1);
    if (signature == KVSIG_CD_LINK)
        ODSWriteMemory(&p, ODS_WORD, &id, 1);
    else
        ODSWriteMemory(&p, ODS_NOTELINK, &link, 1);
    if (!text.empty())
        std::memcpy(record.data() + fixed, text.data(), text.size());
    KVSTATUS status = Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0);
    // The begin and end records carry the signature as well and have to follow when the kind
    // changes. Each step runs only if the one before succeeded, and the link is marked dirty only
    // after all of them.
    if (status == KVNOERROR)
        status = SetBeginRecord(signature);
    if (status == KVNOERROR)
        status = SetEndRecord(signature);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// There is no status to return, so a failed read is thrown; the handle class passes that on to its
// caller.
KVString KVRTLinkBody::GetDescription() const {
    std::string text;
    KVThrowOnError(ReadTextPart(&text));
    return Text(Split(text).description);
}

// Setting "New" on "Old\0Srv\0Top\0" takes the tail from offset 3, the NUL included, and gives
// "New\0Srv\0Top\0": server hint and anchor survive byte for byte.
KVSTATUS KVRTLinkBody::SetDescription(const KVString &description) {
    std::string text;
    KVSTATUS status = ReadTextPart(&text);
    if (status != KVNOERROR)
        return status;
    // A record without text part ends with the description alone;
    // otherwise everything behind the old description stays.
    const std::string updated =
        text.empty() ? Bytes(description) : Bytes(description) + text.substr(std::strlen(text.c_str()));
    // For an exported link this is 0, which WriteRecord then ignores; target_ supplies the
    // NOTELINK in that case.
    uint16_t id = static_cast<uint16_t>(GetLinkID());
    return WriteRecord(GetCDSignature(), id, target_, updated);
}

// A missing and an empty hint are answered alike, with an empty string and KVWARN_NOT_FOUND.
// GetLinkedDatabase and HeldTarget both rely on that warning to tell "no server named" from a
// failed read.
KVSTATUS KVRTLinkBody::GetLinkedServerHint(KVString *hint) const {
    if (hint == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *hint = KVString("");
    std::string text;
    KVSTATUS status = ReadTextPart(&text);
    if (status != KVNOERROR)
        return status;
    const TextParts parts = Split(text);
    if (parts.server.empty())
        return KVWARN_NOT_FOUND;
    *hint = Text(parts.server);
    return KVNOERROR;
}

// Empty both when the record has no anchor string and when it has an empty one.
KVString KVRTLinkBody::GetAnchorText() const {
    std::string text;
    KVThrowOnError(ReadTextPart(&text));
    return Text(Split(text).anchor);
}

// Unlike SetDescription, this writes all three strings anew. A record holding just "Doc" becomes
// "Doc\0\0Top\0", with an empty server in the middle so that Split finds the anchor in its place.
KVSTATUS KVRTLinkBody::SetAnchorText(const KVString &anchor) {
    std::string text;
    KVSTATUS status = ReadTextPart(&text);
    if (status != KVNOERROR)
        return status;
    const TextParts parts = Split(text);
    return WriteRecord(GetCDSignature(), static_cast<uint16_t>(GetLinkID()), target_,
                       Join(parts.description, parts.server, Bytes(anchor)));
}

// An exported link carries its whole NOTELINK; the other kind carries an index into the note's
// link table. A record with neither signature is thrown as corrupted, so callers may take 0 to
// mean KVSIG_CD_LINK.
int KVRTLinkBody::IsExported() const {
    const uint16_t signature = GetCDSignature();
    if (signature != KVSIG_CD_LINK && signature != KVSIG_CD_LINKEXPORT)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return signature == KVSIG_CD_LINKEXPORT;
}

// The 0 for an exported link is also a valid table index. Code that goes on to use the ID as an
// index must ask IsExported or InItem first.
uint32_t KVRTLinkBody::GetLinkID() const {
    if (IsExported())
        return 0;
    if (GetRecordSize() < FixedSize())
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    WORD id = 0;
    KVThrowOnError(ReadODS(ODS_WORD, &id, HeaderSize(), 1));
    return id;
}

// An exported link has no ID field to set, so the call is refused. The getters used here throw,
// while this method reports by status, hence the catch.
KVSTATUS KVRTLinkBody::SetLinkID(uint32_t id) {
    try {
        if (IsExported())
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        // Setting the same ID again writes nothing and leaves the link as clean or dirty as it
        // was.
        if (GetLinkID() == id)
            return KVNOERROR;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // The ID is overwritten in place behind the header, so length and text part stay. target_
    // stays too: a new ID means that the entry has moved in the table, not that the link leads
    // elsewhere. IDs are 16 bits wide, so higher bits are cut off.
    const WORD stored = static_cast<WORD>(id);
    KVSTATUS status = WriteODS(ODS_WORD, &stored, HeaderSize(), 0, 1);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// Moves the link along with its table entry: with first 3 and delta 2, ID 3 becomes 5 and ID 2
// stays. An exported link has no ID to move; it is turned into an in-item link instead, which adds
// its target to the item's link table.
KVSTATUS KVRTLinkBody::ResetLinkIDs(uint32_t first, int32_t delta) {
    KVAssert(delta != 0, "delta != 0", "sources/kvrtlink", __LINE__);
    try {
        if (IsExported()) {
            KVRichText item;
            KVSTATUS status = GetRichTextItem(&item);
            // An exported link outside any rich-text item has no table to be entered in.
            if (status == KVWARN_NOT_FOUND)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (status != KVNOERROR)
                return status;
            return ConvertExportToLink(item);
        }
        const uint32_t id = GetLinkID();
        // The sum is unsigned, and a negative delta comes out right by wrapping: 7 with delta -2
        // gives 5.
        return id >= first ? SetLinkID(static_cast<uint16_t>(id + delta)) : KVNOERROR;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// Makes the link independent of the table by writing the entry into the record. The record grows
// from ID to NOTELINK and its text is carried over unchanged. A link already exported is left
// alone and counts as done.
KVSTATUS KVRTLinkBody::ConvertLinkToExport(const KVLinks &links) {
    try {
        if (IsExported())
            return KVNOERROR;
        if (links.GetItemBody() == nullptr)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        const NOTELINK entry = links[GetLinkID()];
        // The entry must match the target the link was built with. A difference means that table
        // and link do not belong together or that the ID is out of step, and exporting would
        // silently change where the link leads.
        if (std::memcmp(&entry, &target_, sizeof entry) != 0)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string text;
        KVSTATUS status = ReadTextPart(&text);
        if (status != KVNOERROR)
            return status;
        return WriteRecord(KVSIG_CD_LINKEXPORT, 0, entry, text);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// The reverse of ConvertLinkToExport: the target goes into the item's link table and the record
// keeps the index. A link that is not exported is an error here, not a quiet success.
KVSTATUS KVRTLinkBody::ConvertExportToLink(const KVRichText &richText) {
    try {
        if (richText.IsNull() || !IsExported())
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        NOTELINK stored;
        KVSTATUS status = ReadODS(ODS_NOTELINK, &stored, HeaderSize(), 1);
        if (status != KVNOERROR)
            return status;
        // target_ mirrors the record. If the two differ it is not clear which is meant, so nothing
        // is entered in the table.
        if (std::memcmp(&stored, &target_, sizeof stored) != 0)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        uint32_t index = 0;
        // The entry comes first because the record needs the index it receives.
        status = richText.GetRichTextBody()->AddNoteLinkToLinkArray(stored, &index);
        if (status != KVNOERROR)
            return status;
        std::string text;
        status = ReadTextPart(&text);
        if (status != KVNOERROR)
            return status;
        return WriteRecord(KVSIG_CD_LINK, static_cast<uint16_t>(index), stored, text);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// --- Target ------------------------------------------------------------------------------------

KVSTATUS KVRTLinkBody::GetLinkedDatabase(KVDatabase *database) const {
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Once found, the database stays cached until Close. The first look-up needs the session, the
    // replica ID and, if the record names one, the server hint; a link without a hint passes a
    // null string.
    if (database_.IsNull()) {
        if (session_ == nullptr)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        KVString hint;
        KVSTATUS status = GetLinkedServerHint(&hint);
        if (status == KVWARN_NOT_FOUND)
            hint = KVString();
        else if (status != KVNOERROR)
            return status;
        // Links into one database share the body the session handed out
        // while it is open, so following many of them opens it once.
        status =
            const_cast<KVFolioSession *>(session_)->GetLinkTargetDatabase(target_.File, &database_, hint);
        if (status != KVNOERROR)
            return status;
        // A look-up that reports success without a database is treated as a failure, so callers
        // may use the handle after KVNOERROR without a null test.
        if (database_.IsNull())
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    *database = database_;
    return KVNOERROR;
}

namespace {
// The database the program holds open through the link's session when the
// link names one on this machine: a look-up there finds what stays usable
// while the program keeps it open, without looking for and opening the
// link's own database.
bool HeldTarget(const KVRTLinkBody &link, const KVFolioSession *session, KVDatabase *held) {
    KVString hint;
    // Anything but KVWARN_NOT_FOUND means that the link names a server or could not be read. Both
    // cases are left to GetLinkedDatabase, which passes the hint on or reports the failure.
    if (session == nullptr || link.GetLinkedServerHint(&hint) != KVWARN_NOT_FOUND)
        return false;
    return const_cast<KVFolioSession *>(session)->GetOpenLinkTarget(link.GetLinkedDatabaseReplicaID(),
                                                                    held) == KVNOERROR;
}
} // namespace

// The shared look-up behind GetLinkedView, GetLinkedDocument and GetAnchorLocation. It settles on
// an open database, fetches the note by its universal ID into view_ or document_, lets whileOpen
// work on it, and closes the database if it opened it. A deleted note is answered with
// KVWARN_NOTE_DELETED, other failures as errors.
KVSTATUS KVRTLinkBody::LookUp(bool view, KVNote *result, const std::function<void(KVNote &)> &whileOpen) {
    KVDatabase database;
    bool opened = false;
    // The order of choice is: the link's own database if it is open, then one the program already
    // holds open, then the link's own, which may have to be opened. HeldTarget is not asked in the
    // first case.
    const bool ownOpen = !database_.IsNull() && database_.IsOpen();
    if (ownOpen || !HeldTarget(*this, session_, &database)) {
        KVSTATUS status = GetLinkedDatabase(&database);
        if (status != KVNOERROR)
            return status;
        if (!database.IsOpen()) {
            status = database.Open();
            if (status != KVNOERROR)
                return status;
            // Remembers that the Close further down is due; a database found open is left open.
            opened = true;
        }
    }
    // A failed look-up closes what it opened too: left open, the database
    // would stay so with no handle of the caller's to close it by.
    const UNIVERSALNOTEID &unid = view ? target_.View : target_.Note;
    KVSTATUS found = WithThrowing([&]() -> KVSTATUS {
        if (view) {
            // A view is fetched as a plain note and then turned into a KVViewFolder, while
            // GetDocument fills document_ directly.
            KVNote note;
            KVSTATUS s = database.GetNote(&unid, &note);
            if (s == KVNOERROR)
                view_ = KVViewFolder(note);
            return s;
        }
        return database.GetDocument(&unid, &document_);
    });
    // A reference to the member through its KVNote base, so that the tests and resets below are
    // written once for both kinds and still change view_ or document_ itself.
    KVNote &cache = view ? static_cast<KVNote &>(view_) : static_cast<KVNote &>(document_);
    // Two cases give the same warning: no note with that ID, where the cache is emptied, and a
    // note that is found but marked deleted, where the handle is kept.
    if (found == KVMakeKVSTATUS(ERR_UNID_NOT_FOUND)) {
        cache = KVNote();
        found = KVWARN_NOTE_DELETED;
    } else if (found == KVNOERROR && !cache.IsNull() && cache.IsDeleted()) {
        found = KVWARN_NOTE_DELETED;
    }
    // This has to come before the database is closed, and it is skipped for deleted or missing
    // notes, so whileOpen can count on a live note.
    if (found == KVNOERROR && !cache.IsNull() && whileOpen)
        whileOpen(cache);
    if (opened) {
        KVSTATUS closed = database.Close();
        // A failing Close is reported only when the look-up itself gave an answer; otherwise the
        // look-up's own failure goes on to the return below.
        if (found == KVNOERROR || found == KVWARN_NOTE_DELETED)
            if (closed != KVNOERROR)
                return closed;
    }
    // The cache is emptied so that a later call looks again instead of finding a half-filled
    // handle.
    if (found != KVNOERROR && found != KVWARN_NOTE_DELETED) {
        cache = KVNote();
        return KVReturnError(found);
    }
    *result = cache;
    return found;
}

KVSTATUS KVRTLinkBody::GetLinkedView(KVViewFolder *view) {
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A cached view is handed out again only while it still belongs to a database; otherwise it is
    // looked up anew.
    if (!view_.IsNull() && !view_.GetDatabase().IsNull()) {
        *view = view_;
        return KVNOERROR;
    }
    KVNote found;
    // The result in found is a plain KVNote and serves just as the argument LookUp needs. The
    // caller gets view_, which LookUp filled and which has the right handle type.
    KVSTATUS status = LookUp(true, &found);
    *view = view_;
    return status;
}

KVSTATUS KVRTLinkBody::GetLinkedDocument(KVDocument *document) {
    if (document == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // As in GetLinkedView: a document from the constructor or an earlier look-up is reused, open
    // or not, as long as it has a database.
    if (!document_.IsNull() && !document_.GetDatabase().IsNull()) {
        *document = document_;
        return KVNOERROR;
    }
    KVNote found;
    KVSTATUS status = LookUp(false, &found);
    *document = document_;
    return status;
}

namespace {

// fn's status, or the status it threw.
template <class Fn> KVSTATUS Caught(Fn fn) {
    // Unlike WithThrowing, this leaves the thread's setting alone and catches nothing but a
    // KVSTATUS; other exceptions pass through.
    try {
        return fn();
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

// The first anchor location of the text in the open document's rich-text
// items, in item order; KVWARN_NOT_FOUND when none has it.
KVSTATUS FindAnchorIn(const KVDocument &document, const KVString &anchor, KVAnchorLocation *location) {
    KVItemArray items;
    KVSTATUS status = document.GetItems(&items, TYPE_COMPOSITE);
    if (status != KVNOERROR)
        return status;
    // Within an item the loop ends at the first match or when FindNext runs out. KVWARN_NOT_FOUND
    // then leads on to the next item, while any other status ends the whole search.
    for (uint32_t i = 0; i < items.GetCount(); ++i) {
        KVRichText richText(items[i]);
        KVRTContainer top;
        status = richText.GetRTContainer(&top);
        if (status != KVNOERROR)
            return status;
        KVRTObject at;
        status = top.GetRTBaseContainerBody()->FindFirst(KVRTTYPE_ANCHOR_LOCATION, at);
        while (status == KVNOERROR) {
            KVAnchorLocation candidate(at);
            if (candidate.GetAnchorText() == anchor) {
                *location = candidate;
                return KVNOERROR;
            }
            status = top.GetRTBaseContainerBody()->FindNext(at, KVRTTYPE_ANCHOR_LOCATION, at);
        }
        if (status != KVWARN_NOT_FOUND)
            return status;
    }
    return KVWARN_NOT_FOUND;
}

// The search in a document the program does not hold open: the document is
// opened for it and closed again, and what was found comes back as a copy
// that outlives the document's rich text. Nothing is thrown.
KVSTATUS FindAnchorOpening(KVDocument &document, const KVString &anchor, KVAnchorLocation *location) {
    KVSTATUS status = Caught([&] { return document.Open(0); });
    if (status != KVNOERROR)
        return status;
    {
        // The inner block makes found go away before the document is closed, so no handle into its
        // rich text is left. By then the location has its own copy.
        KVAnchorLocation found;
        status = Caught([&] { return FindAnchorIn(document, anchor, &found); });
        if (status == KVNOERROR)
            status = Caught([&] { return location->Copy(found); });
    }
    const KVSTATUS closed = Caught([&] { return document.Close(); });
    // A Close failure replaces success and the not-found warning, but not an error the search
    // already had.
    if (closed != KVNOERROR && !KVIsError(status))
        status = closed;
    if (KVIsError(status))
        *location = KVAnchorLocation();
    return status;
}

} // namespace

// Finds the place an anchor link leads to, by comparing the link's anchor text with the anchor
// locations in the target document. KVWARN_NOT_FOUND means that the document was searched without
// a match; KVERR_INVALID_ANCHOR_LINK means that the link has no anchor text or no document to
// search.
KVSTATUS KVRTLinkBody::GetAnchorLocation(KVAnchorLocation *location) {
    if (location == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsType(KVRTTYPE_ANCHOR_LINK))
        return KVReturnError(KVERR_NOT_ANCHOR_LINK);
    *location = KVAnchorLocation();
    KVString anchor;
    try {
        anchor = GetAnchorText();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    if (anchor.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_ANCHOR_LINK);
    // The document the link was made from, while it is open, is searched
    // as it is.
    if (!document_.IsNull() && document_.IsOpen()) {
        const KVSTATUS found = FindAnchorIn(document_, anchor, location);
        // Not finding the anchor is an answer and is returned as it is; the other results go
        // through KVReturnError.
        return found == KVWARN_NOT_FOUND ? found : KVReturnError(found);
    }
    // Otherwise the look-up opens what it needs and closes it again: the
    // database (unless the program holds it open) around the search, the
    // document within it.
    KVSTATUS searched = KVWARN_NOT_FOUND;
    KVNote document;
    // The search result travels in searched, apart from the look-up's own status. The callback
    // uses document_ instead of its argument: both are the same object, but the argument is typed
    // as a plain KVNote. If the callback never runs, searched keeps its initial value.
    KVSTATUS status = LookUp(false, &document, [&](KVNote &) {
        searched = document_.IsOpen() ? Caught([&] { return FindAnchorIn(document_, anchor, location); })
                                      : FindAnchorOpening(document_, anchor, location);
    });
    if (status == KVWARN_NOT_FOUND || (status == KVNOERROR && document.IsNull()))
        return KVReturnError(KVERR_INVALID_ANCHOR_LINK);
    // This includes KVWARN_NOTE_DELETED, so the caller learns that the target document is gone,
    // not just that the anchor was not found.
    if (status != KVNOERROR) {
        *location = KVAnchorLocation();
        return status;
    }
    return searched == KVWARN_NOT_FOUND ? searched : KVReturnError(searched);
}

void KVRTLinkBody::ValidateLink() const {
    throw KVSTATUS(KVERR_NOT_IMPLEMENTED);
}

KVSTATUS KVRTLinkBody::GetRichTextItem(KVRichText *item) const {
    // A link record held by a link hotspot has no parent in the tree, so the base class could not
    // find its item. The hotspot stands in the tree and is asked instead.
    if (GetParentBody() == nullptr && !hotspot_.IsNull())
        return hotspot_.GetRTObjectBody()->GetRichTextItem(item);
    return KVRTElementBody::GetRichTextItem(item);
}

// --- Reader ------------------------------------------------------------------------------------

KVRTObjectBody *KVNewRTLinkBody(const KVRichTextBody *body, uint16_t signature, const KVRTValueRef &value,
                                uint32_t offset, uint32_t length) {
    // The reader takes a null pointer to mean "keep this record raw", so whatever the constructor
    // throws, such as a damaged length or a missing session, becomes null here instead of stopping
    // the loading of the item.
    try {
        // Without a body to ask, the target of an in-item link stays zero; TypeOf then makes it a
        // database link, or an anchor link if its text has an anchor. An exported link's target is
        // read by the constructor.
        NOTELINK target = {};
        if (signature == KVSIG_CD_LINK) {
            if (length < FixedSizeOf(signature) || offset > value->size() ||
                value->size() - offset < FixedSizeOf(signature))
                return nullptr;
            void *p = const_cast<uint8_t *>(value->data() + offset + HeaderSize());
            WORD id = 0;
            ODSReadMemory(&p, ODS_WORD, &id, 1);
            // A link ID past the table, or a table that cannot be read,
            // leaves the record raw: it is written back as read.
            if (body != nullptr && body->GetLinkTarget(id, &target) == KVERR_INVALID_PARAMETER)
                return nullptr;
        }
        return new KVRTLinkBody(signature, value, offset, length, target, KVGetSession());
    } catch (KVSTATUS) {
        return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// --- Handles -----------------------------------------------------------------------------------

namespace {
// A new link body built by make, handed to the caller's handle.
template <class Make> KVRTLinkBody *NewLink(Make make) {
    // Tested before make runs, so no link body is built before the library is initialised.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    return make();
}
} // namespace

// The null view, document and anchor tell the body constructor that the link goes no further than
// the database. A null db leaves it nothing to name and makes it throw.
KVDatabaseLink::KVDatabaseLink(const KVDatabase &db) {
    KVRTObject::operator=(NewLink([&] {
        return new KVRTLinkBody(KVRTTYPE_DATABASE_LINK, db, KVViewFolder(), KVDocument(), KVAnchorLocation());
    }));
}

KVDatabaseLink::KVDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                               const KVFolioSession *session) {
    KVRTObject::operator=(NewLink([&] {
        return new KVRTLinkBody(KVRTTYPE_DATABASE_LINK, replicaID, nullptr, nullptr, description,
                                KVString(""), KVString(""), session);
    }));
}

void KVDatabaseLink::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

// A database link handle accepts any link of this class, since it asks for the general link type;
// the view and document handles ask for their own types.
void KVDatabaseLink::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_LINK, KVCLASSID_RTLinkBody);
}

// For getters that return a value and so have no status to report a null handle with. Those that
// return a status go through Forward instead.
KVRTLinkBody *KVDatabaseLink::Body() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTLinkBody();
}

namespace {
// Forwards a status operation: a null handle answers
// KVERR_OBJECT_NOT_INITIALIZED, a thrown failure is returned.
template <class Fn> KVSTATUS Forward(KVRTLinkBody *body, Fn fn) {
    // The body may be null because GetRTLinkBody is called before this test; fn itself always gets
    // a real body.
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    try {
        return fn(body);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}
} // namespace

KVString KVDatabaseLink::GetDescription() const {
    return Body()->GetDescription();
}

KVSTATUS KVDatabaseLink::SetDescription(const KVString &description) {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->SetDescription(description); });
}

KVSTATUS KVDatabaseLink::GetLinkedServerHint(KVString *hint) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetLinkedServerHint(hint); });
}

tagTIMEDATE KVDatabaseLink::GetLinkedDatabaseReplicaID() const {
    return Body()->GetLinkedDatabaseReplicaID();
}

KVSTATUS KVDatabaseLink::GetLinkedDatabase(KVDatabase *database) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetLinkedDatabase(database); });
}

uint32_t KVDatabaseLink::GetLinkID() const {
    return Body()->GetLinkID();
}

KVSTATUS KVDatabaseLink::SetLinkID(uint32_t id) {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->SetLinkID(id); });
}

KVSTATUS KVDatabaseLink::GetHTMLTags(KVHTMLTags *tags) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetHTMLTags(tags); });
}

KVSTATUS KVDatabaseLink::SetHTMLTags(const KVHTMLTags &tags) {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->SetHTMLTags(tags, 0xFF7A); });
}

KVSTATUS KVDatabaseLink::GetTargetFrame(KVString *frame) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetTargetFrame(frame); });
}

KVSTATUS KVDatabaseLink::SetTargetFrame(const KVString &frame) {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->SetTargetFrame(frame); });
}

void KVDatabaseLink::ValidateLink() const {
    Body()->ValidateLink();
}

KVViewLink::KVViewLink(const KVDatabase &db, const KVViewFolder &view) {
    KVRTObject::operator=(NewLink(
        [&] { return new KVRTLinkBody(KVRTTYPE_VIEW_LINK, db, view, KVDocument(), KVAnchorLocation()); }));
}

KVViewLink::KVViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID, const KVString &description,
                       const KVFolioSession *session) {
    KVRTObject::operator=(NewLink([&] {
        // An all-zero view ID is refused like a null one: it would be stored as "no view", and
        // TypeOf would make the link a database link when it is read back.
        if (viewID == nullptr || IsZero(viewID, sizeof *viewID))
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        return new KVRTLinkBody(KVRTTYPE_VIEW_LINK, replicaID, viewID, nullptr, description, KVString(""),
                                KVString(""), session);
    }));
}

void KVViewLink::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVViewLink::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_VIEW_LINK, KVCLASSID_RTLinkBody);
}

KVSTATUS KVViewLink::GetLinkedView(KVViewFolder *view) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetLinkedView(view); });
}

UNIVERSALNOTEID KVViewLink::GetLinkedViewUniversalID() const {
    return Body()->GetLinkedViewUniversalID();
}

// No database is passed; the body constructor takes it from the document. The view may be null,
// and the link then names the document alone.
KVDocumentLink::KVDocumentLink(const KVViewFolder &view, const KVDocument &doc) {
    KVRTObject::operator=(NewLink([&] {
        return new KVRTLinkBody(KVRTTYPE_DOCUMENT_LINK, KVDatabase(), view, doc, KVAnchorLocation());
    }));
}

KVDocumentLink::KVDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                               const UNIVERSALNOTEID *noteID, const KVString &description,
                               const KVFolioSession *session) {
    KVRTObject::operator=(NewLink([&] {
        // The note ID is required because it is what makes this a document link on reading back.
        // The view ID may be null.
        if (noteID == nullptr || IsZero(noteID, sizeof *noteID))
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        return new KVRTLinkBody(KVRTTYPE_DOCUMENT_LINK, replicaID, viewID, noteID, description, KVString(""),
                                KVString(""), session);
    }));
}

void KVDocumentLink::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVDocumentLink::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_DOCUMENT_LINK, KVCLASSID_RTLinkBody);
}

KVSTATUS KVDocumentLink::GetLinkedDocument(KVDocument *document) const {
    return Forward(GetRTLinkBody(), [&](KVRTLinkBody *b) { return b->GetLinkedDocument(document); });
}

UNIVERSALNOTEID KVDocumentLink::GetLinkedDocumentUniversalID() const {
    return Body()->GetLinkedDocumentUniversalID();
}

// --- Links in containers -----------------------------------------------------------------------

namespace {

// Builds the object with make (its failures are thrown as they are) and
// inserts the object itself at the cursor with its sibling records.
template <class Handle, class Make>
KVSTATUS InsertNew(KVRTContainerBody *self, Make make, KVRTCursor *cursor, Handle *result) {
    // The object is complete before the tree is touched, so a constructor that throws leaves the
    // container as it was.
    Handle made = make();
    KVRTObject inserted;
    // What the caller receives is the object InsertObject hands back, and only on success; result
    // may be null when the caller does not want it.
    KVSTATUS status = self->InsertObject(made, 1, 0, 1, cursor, &inserted);
    if (status == KVNOERROR && result != nullptr)
        *result = inserted;
    return status;
}

// The links of the tree below the container, in document order.
// The links of the tree; with held, those link hotspots hold as well.
std::vector<KVRTLinkBody *> LinksBelow(const KVRTBaseContainerBody *container, bool held = false) {
    // The links are collected before anything is done with them, so callers can remove or rewrite
    // links without upsetting the FindNext walk. With held, the hotspots' links come first, so the
    // order is then not that of the document.
    std::vector<KVRTLinkBody *> links;
    if (held)
        for (KVResourceLinkBody *hotspot : KVResourceLinksBelow(container))
            links.push_back(static_cast<KVRTLinkBody *>(hotspot->GetLinkRecord().GetRTObjectBody()));
    KVRTObject at;
    KVSTATUS status = container->FindFirst(KVRTTYPE_LINK, at);
    while (status == KVNOERROR) {
        // The class is tested besides the type because the cast needs it; objects of another class
        // found under KVRTTYPE_LINK are passed over.
        if (at.GetRTObjectBody()->GetClassID() == KVCLASSID_RTLinkBody)
            links.push_back(static_cast<KVRTLinkBody *>(at.GetRTObjectBody()));
        status = container->FindNext(at, KVRTTYPE_LINK, at);
    }
    if (status != KVWARN_NOT_FOUND)
        throw status;
    return links;
}

// True when the link's ID is an index into the note's link table. Only such links are renumbered
// or count as users of an entry.
bool InItem(const KVRTLinkBody *link) {
    return !link->IsExported();
}

// The rich-text items of the note, their trees built.
std::vector<KVRichText> RichTextsOf(KVNoteBody *note) {
    KVItemArray items;
    KVThrowOnError(note->GetItems(&items, TYPE_COMPOSITE));
    std::vector<KVRichText> texts;
    for (uint32_t i = 0; i < items.GetCount(); ++i) {
        KVItem item = items[i];
        // The font table is composite data too, but no rich text.
        if (item.GetName() == KVString("$Fonts") ||
            dynamic_cast<KVRichTextBody *>(item.GetItemBody()) == nullptr)
            continue;
        texts.emplace_back(item);
    }
    return texts;
}

KVRTContainerBody *TopOf(const KVRichText &text) {
    KVRTContainer top;
    KVThrowOnError(const_cast<KVRichText &>(text).GetRTContainer(&top));
    return static_cast<KVRTContainerBody *>(top.GetRTObjectBody());
}

} // namespace

// This and the Create methods below build the matching handle and insert it through InsertNew. A
// failure while building is thrown, one while inserting comes back as the status.
KVSTATUS KVRTContainerBody::CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor,
                                               KVDatabaseLink *result) {
    return InsertNew(
        this, [&] { return KVDatabaseLink(db); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                               const KVFolioSession *session, KVRTCursor *cursor,
                                               KVDatabaseLink *result) {
    return InsertNew(
        this, [&] { return KVDatabaseLink(replicaID, description, session); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                                           KVViewLink *result) {
    return InsertNew(
        this, [&] { return KVViewLink(db, view); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                           const KVString &description, const KVFolioSession *session,
                                           KVRTCursor *cursor, KVViewLink *result) {
    return InsertNew(
        this, [&] { return KVViewLink(replicaID, viewID, description, session); }, cursor, result);
}

// The database is not asked for because the document handle supplies it.
KVSTATUS KVRTContainerBody::CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc,
                                               KVRTCursor *cursor, KVDocumentLink *result) {
    return InsertNew(
        this, [&] { return KVDocumentLink(view, doc); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                               const UNIVERSALNOTEID *noteID, const KVString &description,
                                               const KVFolioSession *session, KVRTCursor *cursor,
                                               KVDocumentLink *result) {
    return InsertNew(
        this, [&] { return KVDocumentLink(replicaID, viewID, noteID, description, session); }, cursor,
        result);
}

KVSTATUS KVRTContainerBody::CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location,
                                             KVRTCursor *cursor, KVAnchorLink *result) {
    return InsertNew(
        this, [&] { return KVAnchorLink(view, location); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc,
                                             const KVString &anchorText, KVRTCursor *cursor,
                                             KVAnchorLink *result) {
    return InsertNew(
        this, [&] { return KVAnchorLink(view, doc, anchorText); }, cursor, result);
}

KVSTATUS KVRTContainerBody::CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                             const UNIVERSALNOTEID *noteID, const KVString &description,
                                             const KVString &anchorText, const KVFolioSession *session,
                                             KVRTCursor *cursor, KVAnchorLink *result) {
    return InsertNew(
        this, [&] { return KVAnchorLink(replicaID, viewID, noteID, description, anchorText, session); },
        cursor, result);
}

KVSTATUS KVRTContainerBody::CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor,
                                                 KVAnchorLocation *result) {
    return InsertNew(
        this, [&] { return KVAnchorLocation(anchorText); }, cursor, result);
}

namespace {
// A link hotspot loses its link by being cleared: its contents stay where
// they stood, as plain rich text.
void ClearLinkHotspot(KVRTContainerBody *container, KVResourceLinkBody *hotspot) {
    // The handle keeps the hotspot's body in existence while unwrapping takes it out of the tree.
    KVRTObject hold(hotspot);
    KVThrowOnError(KVRTUnwrapHotspot(hotspot));
    container->SetDirty(1);
}
} // namespace

// Works in two passes: link records standing in the tree are removed, then link hotspots are
// unwrapped with their contents kept. It changes the rich text only and leaves the note's link
// table as it is.
KVSTATUS KVRTContainerBody::DeleteAllLinks() {
    return KVRTGuarded([&] {
        for (KVRTLinkBody *link : LinksBelow(this)) {
            // Held by a handle of its own, since RemoveThis takes away the tree's hold on it.
            KVRTObject hold(link);
            KVThrowOnError(hold.RemoveThis());
            SetDirty(1);
        }
        // Link hotspots are told by the link they hold: a new one is of the
        // plain link-hotspot type until it is read back.
        for (KVResourceLinkBody *hotspot : KVResourceLinksBelow(this))
            ClearLinkHotspot(this, hotspot);
        return KVNOERROR;
    });
}

// Removes the links with the listed IDs and closes the gaps in the numbers of the rest, to match a
// table that loses those entries. The list must be ascending and without repeats. With {2, 5}, ID
// 1 stays, ID 2 is removed, ID 3 becomes 2 and ID 7 becomes 5. The table itself is left to the
// caller.
KVSTATUS KVRTContainerBody::DeleteLinks(uint32_t count, const uint32_t *ids) {
    KVAssert(count > 0, "count > 0", "sources/kvrtcb1", __LINE__);
    KVAssert(ids != nullptr, "array", "sources/kvrtcb1", __LINE__);
    return KVRTGuarded([&] {
        for (KVRTLinkBody *link : LinksBelow(this)) {
            // A link carrying its whole note link names no entry.
            if (!InItem(link))
                continue;
            const uint32_t id = link->GetLinkID();
            // Counts the listed IDs smaller than this one, which is both where the ID would stand
            // in the list and how far it has to move down.
            const uint32_t below = static_cast<uint32_t>(std::lower_bound(ids, ids + count, id) - ids);
            if (below < count && ids[below] == id) {
                KVRTObject hold(link);
                KVThrowOnError(hold.RemoveThis());
                SetDirty(1);
            } else if (below > 0) {
                KVThrowOnError(link->SetLinkID(id - below));
            }
        }
        // The link records of link hotspots: a listed one is cleared, the
        // others move down with their resource records.
        for (KVResourceLinkBody *hotspot : KVResourceLinksBelow(this)) {
            auto *link = static_cast<KVRTLinkBody *>(hotspot->GetLinkRecord().GetRTObjectBody());
            if (!InItem(link))
                continue;
            const uint32_t id = link->GetLinkID();
            const uint32_t below = static_cast<uint32_t>(std::lower_bound(ids, ids + count, id) - ids);
            if (below < count && ids[below] == id)
                ClearLinkHotspot(this, hotspot);
            else if (below > 0)
                KVThrowOnError(hotspot->ResetLinkIDs(id, -static_cast<int32_t>(below)));
        }
        return KVNOERROR;
    });
}

// Given the ascending IDs of deleted links, drops the table entries that nothing in the note uses
// any longer. It gathers the IDs still in use over all rich-text items, hotspots included, then
// either deletes the whole table or renumbers the remaining links and deletes the single entries.
KVSTATUS KVRTContainerBody::DeleteOtherLinks(uint32_t count, const uint32_t *ids) {
    if (count == 0)
        return KVNOERROR;
    return KVRTGuarded([&]() -> KVSTATUS {
        KVRichText item;
        KVSTATUS status = GetRichTextItem(&item);
        // Rich text outside an item, or in a note without a link table, has no entries to drop, so
        // both cases count as success.
        if (status == KVWARN_NOT_FOUND || item.IsNull())
            return KVNOERROR;
        KVThrowOnError(status);
        KVLinks table;
        status = item.GetRichTextBody()->GetLinkArray(&table);
        if (status == KVWARN_NOT_FOUND)
            return KVNOERROR;
        KVThrowOnError(status);
        KVNoteBody *note = item.GetRichTextBody()->GetNoteBody();
        KVAssert(note != nullptr, "noteBody", "sources/kvrtcb1", __LINE__);
        // An entry goes only when no link of the note names it any more:
        // a copy of a link within the note shares its entry, and deleting
        // one copy must not cut the other off.
        const std::vector<KVRichText> texts = RichTextsOf(note);
        std::vector<uint32_t> named;
        for (const KVRichText &text : texts)
            for (KVRTLinkBody *link : LinksBelow(TopOf(text), true))
                if (InItem(link))
                    named.push_back(link->GetLinkID());
        // Sorted for the binary search below, as the IDs come from several items and in no set
        // order.
        std::sort(named.begin(), named.end());
        std::vector<uint32_t> gone;
        // Repeats are caught by looking at the last ID taken, which works because the list is
        // ascending. With ids {1, 1, 4}, a table of 4 entries and links using 0 and 2, gone
        // becomes {1}: the second 1 is a repeat and 4 lies past the table.
        for (uint32_t i = 0; i < count; ++i)
            if (ids[i] < table.GetCount() && !std::binary_search(named.begin(), named.end(), ids[i]) &&
                (gone.empty() || gone.back() != ids[i]))
                gone.push_back(ids[i]);
        if (gone.empty())
            return KVNOERROR;
        // When all entries are unused, no in-item link is left to renumber, and the table item
        // goes as a whole.
        if (gone.size() == table.GetCount())
            return note->DeleteItem(table.GetName(), 0);
        // No link names an ID in gone any more, so DeleteLinks removes nothing here and just moves
        // higher IDs down. All items are treated, as they share the one table; its entries are
        // deleted after that.
        for (const KVRichText &text : texts)
            KVThrowOnError(TopOf(text)->DeleteLinks(static_cast<uint32_t>(gone.size()), gone.data()));
        return table.Delete(static_cast<uint32_t>(gone.size()), gone.data());
    });
}

// Gives the table IDs named by links in the selection, ascending and without repeats, which is the
// form DeleteLinks needs. The array is allocated with new[] and is the caller's to delete; with no
// such link it is null and the count 0.
KVSTATUS KVRTContainerBody::GetLinksInSelection(const KVRTSelection &selection, uint32_t *count,
                                                uint32_t **ids) const {
    KVAssert(count != nullptr, "count", "sources/kvrtcb2", __LINE__);
    KVAssert(ids != nullptr, "array", "sources/kvrtcb2", __LINE__);
    *count = 0;
    *ids = nullptr;
    return KVRTGuarded([&] {
        std::vector<uint32_t> found;
        if (selection.First.IsNull())
            return KVNOERROR;
        KVRTObject at = selection.First;
        // FindNext starts behind the object it is given, so a selection that begins on a link has
        // to be taken as the first match itself.
        KVSTATUS status = at.IsType(KVRTTYPE_LINK) ? KVNOERROR : FindNext(at, KVRTTYPE_LINK, at);
        // The last object of the selection still belongs to it; a null Last means on to the end of
        // the container.
        while (status == KVNOERROR && (selection.Last.IsNull() || !selection.Last.IsLeftOf(at))) {
            const KVRTObjectBody *body = at.GetRTObjectBody();
            if (body->GetClassID() == KVCLASSID_RTLinkBody && InItem(static_cast<const KVRTLinkBody *>(body)))
                found.push_back(static_cast<const KVRTLinkBody *>(body)->GetLinkID());
            status = FindNext(at, KVRTTYPE_LINK, at);
        }
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        // The links that link hotspots hold: the hotspot around the
        // selection's start, then every one that starts within it.
        auto heldLink = [](const KVRTObjectBody *body) -> const KVRTLinkBody * {
            // Answers null for anything that is not a link hotspot or holds no link record, so the
            // callers below need one test.
            const auto *hotspot = dynamic_cast<const KVResourceLinkBody *>(body);
            return hotspot == nullptr || hotspot->GetLinkRecord().IsNull()
                       ? nullptr
                       : static_cast<const KVRTLinkBody *>(hotspot->GetLinkRecord().GetRTObjectBody());
        };
        at = KVRTObject();
        // The start may lie inside a hotspot that FindNext would no longer meet, so its parents
        // are searched upwards to this container. The walk begins with the start itself, which may
        // be a hotspot.
        for (KVRTObjectBody *up = selection.First.GetRTObjectBody(); up != nullptr && up != this;
             up = up->GetParentBody())
            if (heldLink(up) != nullptr) {
                at = KVRTObject(up);
                break;
            }
        // Without a hotspot around the start, the walk begins at the next one behind it.
        status = !at.IsNull() ? KVNOERROR : FindNext(selection.First, KVRTTYPE_LINK_HOTSPOT, at);
        while (status == KVNOERROR && (selection.Last.IsNull() || !selection.Last.IsLeftOf(at))) {
            const KVRTLinkBody *link = heldLink(at.GetRTObjectBody());
            if (link != nullptr && InItem(link))
                found.push_back(link->GetLinkID());
            status = FindNext(at, KVRTTYPE_LINK_HOTSPOT, at);
        }
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        // Each ID once: the table loses an entry once however many of the
        // deleted links named it.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (!found.empty()) {
            *ids = new uint32_t[found.size()];
            std::copy(found.begin(), found.end(), *ids);
            *count = static_cast<uint32_t>(found.size());
        }
        return KVNOERROR;
    });
}

// Applies the shift to links in the tree and to those held by hotspots, which the first loop does
// not reach. Exported links in the tree are entered in the table by their own ResetLinkIDs. The
// first status other than KVNOERROR ends the work and is returned.
KVSTATUS KVRTContainerBody::ResetLinkIDs(uint32_t first, int32_t delta) {
    KVAssert(delta != 0, "delta != 0", "sources/kvrtcont", __LINE__);
    return KVRTGuarded([&] {
        for (KVRTLinkBody *link : LinksBelow(this)) {
            KVSTATUS status = link->ResetLinkIDs(first, delta);
            if (status != KVNOERROR)
                return status;
        }
        for (KVResourceLinkBody *hotspot : KVResourceLinksBelow(this)) {
            KVSTATUS status = hotspot->ResetLinkIDs(first, delta);
            if (status != KVNOERROR)
                return status;
        }
        return KVNOERROR;
    });
}

// --- Rich-text item forwards -------------------------------------------------------------------

int KVRichTextBody::HasLinks() {
    if (HasType(KVRTTYPE_LINK))
        return 1;
    // A link hotspot counts by the link it holds: a new one is of the plain
    // link-hotspot type until it is read back, and a hotspot naming a
    // design element holds none.
    return !KVResourceLinksBelow(top_.GetRTBaseContainerBody()).empty();
}

KVSTATUS KVRichTextBody::DeleteAllLinks() {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->DeleteAllLinks(); });
}

KVSTATUS KVRichTextBody::DeleteLinks(uint32_t count, const uint32_t *ids) {
    // The list has to meet the same demands as in the container: ascending, without repeats, not
    // empty.
    KVAssert(count > 0, "count > 0", "sources/kvrtbody", __LINE__);
    return OnTop(false, [&](KVRTContainerBody *top) { return top->DeleteLinks(count, ids); });
}

// The Create methods of the item body all hand over to the top container, which builds and inserts
// the object.
KVSTATUS KVRichTextBody::CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor,
                                            KVDatabaseLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateDatabaseLink(db, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                                        KVViewLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateViewLink(db, view, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc,
                                            KVRTCursor *cursor, KVDocumentLink *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateDocumentLink(view, doc, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                            const UNIVERSALNOTEID *noteID, const KVString &description,
                                            const KVFolioSession *session, KVRTCursor *cursor,
                                            KVDocumentLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateDocumentLink(replicaID, viewID, noteID, description, session, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc,
                                          const KVString &anchorText, KVRTCursor *cursor,
                                          KVAnchorLink *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateAnchorLink(view, doc, anchorText, cursor, result);
    });
}

KVSTATUS KVRichTextBody::CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor,
                                              KVAnchorLocation *result) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateAnchorLocation(anchorText, cursor, result); });
}

namespace {
template <class Fn> KVSTATUS OnItem(const KVRichText &text, Fn fn) {
    // A handle without a body is answered with a status here, so the Create methods of KVRichText
    // need no test of their own.
    KVRichTextBody *body = text.GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : fn(body);
}
} // namespace

int KVRichText::HasLinks() const {
    KVRichTextBody *body = GetRichTextBody();
    // HasLinks returns an int and has no room for a status, so the null handle is thrown, unlike
    // in OnItem.
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body->HasLinks();
}

// The call passes from this handle to the item body, then to its top container and InsertNew.
// Failures in building the link therefore come from the deepest level.
KVSTATUS KVRichText::CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result) {
    return OnItem(*this, [&](KVRichTextBody *b) { return b->CreateDatabaseLink(db, cursor, result); });
}

KVSTATUS KVRichText::CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                                    KVViewLink *result) {
    return OnItem(*this, [&](KVRichTextBody *b) { return b->CreateViewLink(db, view, cursor, result); });
}

KVSTATUS KVRichText::CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc, KVRTCursor *cursor,
                                        KVDocumentLink *result) {
    return OnItem(*this, [&](KVRichTextBody *b) { return b->CreateDocumentLink(view, doc, cursor, result); });
}

KVSTATUS KVRichText::CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                        const UNIVERSALNOTEID *noteID, const KVString &description,
                                        const KVFolioSession *session, KVRTCursor *cursor,
                                        KVDocumentLink *result) {
    return OnItem(*this, [&](KVRichTextBody *b) {
        return b->CreateDocumentLink(replicaID, viewID, noteID, description, session, cursor, result);
    });
}

KVSTATUS KVRichText::CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc,
                                      const KVString &anchorText, KVRTCursor *cursor, KVAnchorLink *result) {
    return OnItem(
        *this, [&](KVRichTextBody *b) { return b->CreateAnchorLink(view, doc, anchorText, cursor, result); });
}

KVSTATUS KVRichText::CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor,
                                          KVAnchorLocation *result) {
    return OnItem(*this,
                  [&](KVRichTextBody *b) { return b->CreateAnchorLocation(anchorText, cursor, result); });
}
