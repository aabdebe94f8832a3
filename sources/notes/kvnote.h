// Notes: the note handle (KVNote), the note body with its item cache
// (KVNoteBody), and the note type word that selects a note's body class.
//
// A note is the platform's unit of storage: every document and every design
// element is one. KVNote can name a note without opening it: it keeps the
// database, note ID, class, design type, originator ID and modification time.
// Opening it makes a body of the class the note type word selects (one
// factory, KVNote::MakeNoteBody); the body owns the platform note handle and
// keeps one item body per item of the open note (the item cache), so that
// item handles share an item's state and changes collect in memory until the
// note is saved. Closing drops the body again unless the body keeps itself.
//
// Note type word (unsigned 32 bits): the note class word in the low 16 bits,
// the design type (KVNOTETYPEEXT, read from the note's "$Flags" letters) in
// the high 16 bits. Bit 0x8000 of the class survives only in 0x8004 and
// 0x8008 (the default form and the default view).
//
// Ownership: a note body holds a counted reference to its database body and
// is listed by it, so the database closes the note before itself. The item
// cache holds one reference on every item body; item handles hold their own,
// and every open item body holds one on its note body (KVNoteBody::IsIsland
// says how a body that only these hold is closed).
//
// Thread rule: notes, bodies and item bodies belong to the session of one
// thread; nothing here locks.
#ifndef KVNOTE_H
#define KVNOTE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/objlist.h"

class KVBuffer;
class KVDatabase;
class KVDatabaseBody;
class KVFontStyle;
class KVFontTable;
class KVFontTableBody;
class KVIDTable;
class KVItemArray;
class KVItemArrayBody;
class KVNote;
class KVNoteArray;
class KVActions;
class KVNoteBody;
class KVRichTextBody;
class KVAttachment;
class KVAttachmentArray;
class KVAttachmentBody;
class KVOLEObject;
class KVOLEObjectArray;
class KVOLEObjectBody;
class KVStorageElement;
struct KVOLEGUID;
enum KVATTACHMENTTYPE : uint32_t;
enum KVOLECLIPBOARDFORMAT : uint32_t;
class KVOrielScript;
class KVCompositeDataArray;

// --- Note classes, design types and note type words ---------------------------------

// Note class bits the library tests.
constexpr uint16_t KVNOTECLASS_DOCUMENT = 0x0001;
constexpr uint16_t KVNOTECLASS_INFO = 0x0002;
constexpr uint16_t KVNOTECLASS_FORM = 0x0004;
constexpr uint16_t KVNOTECLASS_VIEW = 0x0008;
constexpr uint16_t KVNOTECLASS_ICON = 0x0010;
constexpr uint16_t KVNOTECLASS_DESIGN = 0x0020;
constexpr uint16_t KVNOTECLASS_ACL = 0x0040;
constexpr uint16_t KVNOTECLASS_HELP_INDEX = 0x0080;
constexpr uint16_t KVNOTECLASS_HELP = 0x0100;
constexpr uint16_t KVNOTECLASS_FILTER = 0x0200;
constexpr uint16_t KVNOTECLASS_FIELD = 0x0400;
constexpr uint16_t KVNOTECLASS_REPLFORMULA = 0x0800;
constexpr uint16_t KVNOTECLASS_PRIVATE = 0x1000;
constexpr uint16_t KVNOTECLASS_DEFAULT = 0x8000;

// Design type: the finer kind of a design note, from its "$Flags" letters.
// Carried as an unsigned 32-bit value; only the low 16 bits enter the note
// type word. 1 to 7 belong to the form class, 8 to 13 to the filter class,
// 14 and 15 to the view class.
enum KVNOTETYPEEXT : uint32_t {
    KVNOTETYPEEXT_NONE = 0,           // a document or other non-design note
    KVNOTETYPEEXT_FORM = 1,           // form class, none of the letters below
    KVNOTETYPEEXT_SUBFORM = 2,        // "U"
    KVNOTETYPEEXT_PAGE = 3,           // "W"
    KVNOTETYPEEXT_FRAMESET = 4,       // "#"
    KVNOTETYPEEXT_IMAGERESOURCE = 5,  // "i"
    KVNOTETYPEEXT_APPLETRESOURCE = 6, // "@"
    KVNOTETYPEEXT_SHAREDACTIONS = 7,  // "y"
    KVNOTETYPEEXT_AGENT = 8,          // filter class, none of the letters below
    KVNOTETYPEEXT_SCRIPTLIBRARY = 9,  // "s"
    KVNOTETYPEEXT_FILTER_T = 10,      // "t" (no body class of its own)
    KVNOTETYPEEXT_FILTER_X = 11,      // "X" (no body class of its own)
    KVNOTETYPEEXT_FILTER_O = 12,      // "O" (no body class of its own)
    KVNOTETYPEEXT_OUTLINE = 13,       // "m"
    KVNOTETYPEEXT_VIEWFOLDER = 14,    // view class without "G"
    KVNOTETYPEEXT_NAVIGATOR = 15,     // "G"
};

// Note type words of the design kinds (class | design type << 16).
constexpr uint32_t KVNOTETYPE_DOCUMENT = 0x00000001;
constexpr uint32_t KVNOTETYPE_FORM = 0x00010004;
constexpr uint32_t KVNOTETYPE_SUBFORM = 0x00020004;
constexpr uint32_t KVNOTETYPE_PAGE = 0x00030004;
constexpr uint32_t KVNOTETYPE_FRAMESET = 0x00040004;
constexpr uint32_t KVNOTETYPE_IMAGERESOURCE = 0x00050004;
constexpr uint32_t KVNOTETYPE_APPLETRESOURCE = 0x00060004;
constexpr uint32_t KVNOTETYPE_SHAREDACTIONS = 0x00070004;
constexpr uint32_t KVNOTETYPE_AGENT = 0x00080200;
constexpr uint32_t KVNOTETYPE_SCRIPTLIBRARY = 0x00090200;
constexpr uint32_t KVNOTETYPE_OUTLINE = 0x000D0200;
constexpr uint32_t KVNOTETYPE_VIEWFOLDER = 0x000E0008;
constexpr uint32_t KVNOTETYPE_NAVIGATOR = 0x000F0008;
constexpr uint32_t KVNOTETYPE_SHAREDFIELD = 0x00000400;
constexpr uint32_t KVNOTETYPE_DEFAULTFORM = 0x00018004;
constexpr uint32_t KVNOTETYPE_DEFAULTVIEW = 0x000E8008;

// Whether the design type fits the class (judged by the first of the bits
// 0x0004, 0x0008, 0x0200 that is set; no such bit: only design type 0).
int KVValidateNoteTypes(KVNOTETYPEEXT designType, uint16_t noteClass);
// The design type for a class and a string of "$Flags" letters (flags may be
// null or empty: the class default).
KVNOTETYPEEXT _GetNoteTypeExt(KVString *flags, uint16_t noteClass);
// The design type of an open platform note from its "$Flags" item. error
// (may be null) receives KVERR_INVALID_PARAMETER for handle 0 and
// KVERR_OBJECT_CORRUPTED for an unreadable "$Flags"; the answer is then 0.
KVNOTETYPEEXT KVGetNoteTypeExt(DHANDLE noteHandle, uint16_t noteClass, KVSTATUS *error);
// The note type word, or 0 when it cannot be built. When designType does
// not fit the class, the design type is read from the note: from noteHandle
// when given, else by opening noteID of dbHandle briefly.
uint32_t KVBuildNoteType(uint16_t noteClass, KVNOTETYPEEXT designType, DHANDLE noteHandle, DHANDLE dbHandle,
                         uint32_t noteID);
// Reads the value (after its type word) of the first item itemName of a note
// that is not open into value, its data type into *dataType.
KVSTATUS KVReadSummaryItem(DHANDLE dbHandle, uint32_t noteID, KVString itemName, uint16_t *dataType,
                           KVBuffer *value);

// --- BLOCKIDs and item content tests ---------------------------------------------------

inline int IsBlockIDEqual(BLOCKID a, BLOCKID b) {
    return a.pool == b.pool && a.block == b.block;
}

// Item flags: 0x0004 is the platform's summary flag; 0x0008 asks the append
// wrappers for a summary item where the platform allows one and never
// reaches the platform. Sign and seal are the platform's ITEM_SIGN and
// ITEM_SEAL: a signature covers the flagged items (every item when none is
// flagged), a seal hides the values of the flagged ones.
constexpr uint16_t KVITEMFLAG_SIGN = 0x0001;
constexpr uint16_t KVITEMFLAG_SEAL = 0x0002;
constexpr uint16_t KVITEMFLAG_SUMMARY = 0x0004;
constexpr uint16_t KVITEMFLAG_SUMMARY_IF_ALLOWED = 0x0008;

// Library item types that are not data types (see KVMapItemType).
constexpr uint32_t KVITEMTYPE_ALL = 0xFFFFFFFFu;
constexpr uint32_t KVITEMTYPE_NOT_FOUND = 0x80000000u;

// --- Item creation, renaming and deletion (kvnotei.cpp) ---------------------------------
// What creating an item does when the note already has an item of the name.
enum KVITEMOPTION : uint32_t {
    KVITEMOPTION_ADD_SAME_NAME = 0x10000,     // another item of the name (never a second rich text)
    KVITEMOPTION_REPLACE_SAME_NAME = 0x20000, // the new item replaces every item of the name
    KVITEMOPTION_REFUSE_SAME_NAME = 0x30000,  // KVERR_ITEM_ALREADY_EXISTS
};
// True for the three options above.
int IsItemOptionValid(KVITEMOPTION option);
// Every 16-bit flags value is accepted.
int IsItemFlagsValid(uint16_t flags);
// --- End of item creation, renaming and deletion ----------------------------------------

// --- Encryption options (KVNoteBody::Encrypt; the values are in kvdb.h) -----------------
enum KVENCRYPTOPTION : uint32_t;
class KVText;
// --- End of encryption options ----------------------------------------------------------

// Tests of an item's value used by the item-body factory and by the check
// that an item fits a handle class. Each reads at most the first one or two
// records after the type word; a value it cannot examine (null block, too
// short, a record running past the value) counts as not matching.
int IsAttachment(uint16_t datatype, BLOCKID value, uint32_t size);
int IsOLEObject(uint16_t datatype, BLOCKID value, uint32_t size);
int IsFormViewActionsObject(uint16_t datatype, BLOCKID value, uint32_t size);
// Whether an item (data type, value, NUL-terminated name) may be bound to a
// handle or body of the class.
int IsItemCompatible(KVCLASSID classID, uint16_t datatype, BLOCKID value, uint32_t size, const char *name);

// --- A counted reference to a database body -------------------------------------------

// Notes hold their database through this handle rather than a KVDatabase so
// that the database's header may include this one. Counting is KVSmartPtr's.
class KVNoteDatabaseRef : public KVSmartPtr {
public:
    KVNoteDatabaseRef() = default;
    KVNoteDatabaseRef(const KVNoteDatabaseRef &other) = default;
    KVNoteDatabaseRef &operator=(const KVNoteDatabaseRef &other) = default;
    KVCLASSID GetClassID() const override { return KVCLASSID_Database; }

    // Shares body (null lets go).
    void Set(KVDatabaseBody *body);
    KVDatabaseBody *Get() const;
    // The body's platform handle; throws KVERR_DATABASE_CLOSED when there is
    // no body or the database is not open.
    DHANDLE GetDbHandle() const;
    int IsOpen() const;
    // 1 when the note is a deletion stub in the database, 0 when it is live;
    // throws KVERR_DATABASE_CLOSED when the database is not open and any
    // other platform status as it stands.
    int IsNoteDeleted(uint32_t noteID) const;
};

// --- Note names, aliases and design properties --------------------------------------------
// The designer version kept in "$DesignerVersion" ("5" to "A"); NONE when the
// item is absent or holds any other text.
enum KVDESIGNERVERSION : uint32_t {
    KVDESIGNERVERSION_5 = 0,
    KVDESIGNERVERSION_6 = 1,
    KVDESIGNERVERSION_7 = 2,
    KVDESIGNERVERSION_8 = 3,
    KVDESIGNERVERSION_9 = 4,
    KVDESIGNERVERSION_A = 5,
    KVDESIGNERVERSION_NONE = 6,
};
// --- End of note names, aliases and design properties -------------------------------------

// --- The note handle ----------------------------------------------------------------------

class KVNote : public KVSmartPtr {
public:
    KVNote() = default;
    // Binds to noteID of db without opening it (no type check): a deleted
    // note becomes a deletion stub; any other platform failure is thrown.
    KVNote(KVDatabaseBody *db, uint32_t noteID);
    // Shares body and database and also the note array's ID table.
    KVNote(const KVNote &other);
    // Virtual: the handles of documents and design elements derive from it.
    virtual ~KVNote();

    // Checks other's kind, shares its body; leaves any note array.
    KVNote &operator=(const KVNote &other);
    // Checks the body's kind and takes its information; null empties. The
    // body is taken over (see KVNoteBody::IsIsland).
    KVNote &operator=(KVNoteBody *body);
    // Lets go of the body; a body that only its own item cache would still
    // hold is closed first (KVNoteBody::IsIsland).
    void DeleteBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_Note; }
    // Names no note (class 0 and not a deletion stub).
    int IsNull() const override;

    // Empty the handle, then bind it to a note of db without opening it. A
    // note of the wrong kind throws KVERR_NOTE_MISMATCH and leaves the handle
    // null; a deleted note gives a deletion stub. A word that names no note
    // of db but an open platform note throws KVERR_INVALID_PARAMETER: an open
    // note is taken over with AssignNoteHandle.
    void Assign(KVDatabaseBody *db, uint32_t noteID);
    void Assign(KVDatabaseBody *db, const UNIVERSALNOTEID *unid);
    // Takes over a platform note that is already open (db asserted): makes
    // its body, which owns the platform handle from then on. The note is
    // handed over by the call itself: when it throws, the note is closed.
    void AssignNoteHandle(KVDatabaseBody *db, DHANDLE noteHandle);

    // Opens the note (a kept body reopens; an open one answers
    // KVWARN_ALREADY_OPEN).
    virtual KVSTATUS Open(uint32_t openFlags = 0);
    // Closes the note; the handle keeps the note's information (a new note
    // never saved, or one deleted on close, leaves the handle null).
    virtual KVSTATUS Close();
    int IsOpen() const;
    // The platform note handle after writing pending changes; with keepOpen
    // 0 the caller takes the note over and the handle is emptied.
    DHANDLE GetNoteHandle(int keepOpen);
    // ValidateNoteType(GetNoteType()) as a status.
    KVSTATUS CheckNoteType();

    // --- Information (from the body when open, else from the handle) ---
    uint32_t GetNoteID() const;
    const UNIVERSALNOTEID *GetUniversalID() const;
    const ORIGINATORID *GetOriginatorID() const;
    KVDatetime GetLastModified() const;
    uint32_t GetNoteType() const;
    KVDatetime GetCreated() const;
    int IsDeleted();
    int IsDeletionStub() const { return (noteID_ & 0x80000000u) != 0; }
    // The body's class while the handle holds one (a save may change it:
    // a private agent's bit), else the class kept in the handle.
    uint16_t GetNoteClass() const;
    KVIDTable *GetIDTable() const { return idTable_; }
    KVNoteBody *GetNoteBody() const;
    KVDatabaseBody *GetDatabaseBody() const;
    KVDatabase GetDatabase() const;

    // --- Forwarded to the open body ---
    // Status-returning: KVERR_OBJECT_NOT_INITIALIZED for class 0,
    // KVERR_NOTE_CLOSED without a body (both through KVReturnError).
    KVSTATUS GetItem(const KVString &name, KVItem *item) const;
    KVSTATUS GetItems(KVItemArray *items, uint32_t type = KVITEMTYPE_ALL) const;
    KVSTATUS RefreshNoteHandleFromObject();
    KVSTATUS RefreshObjectFromNoteHandle();
    KVSTATUS Save(uint16_t updateFlags = 0);
    // Value-returning: the same two statuses are thrown.
    uint32_t GetItemCount() const;
    uint32_t GetItemType(const KVString &name) const;
    int HasItem(const KVString &name) const;
    int IsModified() const;
    int IsSigned() const;
    // --- Item creation, renaming and deletion, forwarded (kvnotei.cpp) ---
    KVSTATUS CreateItem(const KVString &name, KVItem *item, uint16_t flags, KVITEMOPTION option);
    KVSTATUS CreateItem(const KVString &name, uint32_t type, const void *value, uint32_t size, uint16_t flags,
                        KVITEMOPTION option, KVItem *item);
    KVSTATUS CreateItem(const KVItem &source, KVITEMOPTION option, KVItem *item);
    KVSTATUS CreateItem(const KVString &name, const KVItem &source, uint16_t flags, KVITEMOPTION option,
                        KVItem *item);
    // A name the note lacks is the platform's status for a missing item.
    KVSTATUS DeleteItem(const KVString &name);
    KVSTATUS DeleteItem(KVItem *item);
    KVSTATUS DeleteAllItems();
    KVSTATUS RenameItem(const KVString &oldName, const KVString &newName);
    KVSTATUS RenameItem(KVItem &item, const KVString &newName);
    // --- End of item creation, renaming and deletion ---

    // --- File attachments, OLE objects and note size, forwarded (kvnote.cpp) ---
    KVSTATUS CreateAttachment(const KVString &path, KVAttachment *result);
    KVSTATUS CreateAttachment(const KVString &path, const KVString &name, int compress, KVAttachment *result);
    KVSTATUS CreateAttachment(const KVAttachment &source, KVAttachment *result);
    KVSTATUS CreateAttachment(const KVAttachment &source, const KVString &name, KVAttachment *result);
    KVSTATUS CreateOLEObject(const KVOLEObject &source, const KVString &fieldName,
                             const KVString &attachmentName, KVOLEObject *result);
    KVSTATUS DeleteAttachment(const KVString &name, int alsoFromRichText = 0);
    KVSTATUS DeleteAttachment(KVAttachment *attachment, int alsoFromRichText = 0);
    KVSTATUS DeleteOLEObject(const KVString &attachmentName, int alsoFromRichText = 0);
    KVSTATUS DeleteOLEObject(KVOLEObject *object, int alsoFromRichText = 0);
    KVSTATUS Detach(const KVString &name, const KVString &path);
    KVSTATUS GetAttachment(const KVString &name, KVAttachment *result) const;
    KVSTATUS GetAttachments(KVAttachmentArray *result) const;
    KVSTATUS GetOLEObject(const KVString &attachmentName, KVOLEObject *result) const;
    KVSTATUS GetOLEObjects(KVOLEObjectArray *result) const;
    int HasAttachment(const KVString &name) const;
    int HasAttachments() const;
    int HasOLEObject(const KVString &attachmentName) const;
    int HasOLEObjects() const;
    uint32_t GetSize() const;
    // --- End of file attachments, OLE objects and note size ---

    // The single body factory around an open platform note: chooses the body
    // class by the note class and design type and constructs it with
    // (db, noteHandle, status). On failure *status is set and null answered
    // (the platform note is closed by the failed body).
    static KVNoteBody *MakeNoteBody(KVDatabaseBody *db, uint32_t noteClass, KVNOTETYPEEXT designType,
                                    DHANDLE noteHandle, uint32_t viewOpenFlags, int useViewOpenFlags,
                                    KVSTATUS *status);

protected:
    friend class KVNoteArray;
    friend class KVItemArrayBody;
    friend class KVItemBody;

    virtual KVSTATUS CreateNoteBody(uint32_t openFlags);
    virtual KVSTATUS CreateNoteBody(uint32_t openFlags, uint32_t viewOpenFlags, int useViewOpenFlags);
    // Each throws KVERR_NOTE_MISMATCH for a note the handle class does not
    // accept; KVNote accepts everything.
    virtual void ValidateNoteType(const KVNote &other) const;
    virtual void ValidateNoteType(const KVNoteBody *body) const;
    virtual void ValidateNoteType(uint32_t noteType) const;
    // Builds the body around the open platform note and takes it; noteClass
    // may be a whole note type word. On failure the platform note is closed.
    KVSTATUS CreateNoteBody(KVDatabaseBody *db, uint32_t noteClass, DHANDLE noteHandle,
                            uint32_t viewOpenFlags, int useViewOpenFlags);
    // Joins the note array whose ID table this is (counted; null leaves).
    void SetIDTable(KVIDTable *table);
    // Forwarder checks: KVERR_OBJECT_NOT_INITIALIZED for class 0, else
    // KVERR_NOTE_CLOSED without a body, else 0 (not through KVReturnError).
    KVSTATUS CheckForward() const;
    // The open body after CheckForward; throws its status.
    KVNoteBody *Body() const;

private:
    // As operator=(KVNoteBody *), without taking the body over: for library
    // objects that refer to a note (item bodies, item arrays), which may do
    // so while the body is still being built.
    void Share(KVNoteBody *body);
    // The island rule: closes the current body before the handle lets go of
    // it, unless next is the same body.
    void CloseIsland(const KVBody *next);
    // Drops the body, leaves the note array and clears every field.
    void Empty();
    // Binds the handle to noteID of db after its information was read with
    // status: a deleted note becomes a deletion stub, another failure empties
    // the handle and is thrown. With checkType the design type is built and
    // the handle class's type check made (a refusal empties and throws).
    void BindStored(KVDatabaseBody *db, uint32_t noteID, STATUS status, int checkType);
    // Copies the body's identity into the handle.
    void TakeBodyInfo(const KVNoteBody *body);

    KVNoteDatabaseRef database_;   // the note's database
    KVIDTable *idTable_ = nullptr; // ID table of the note array the handle came from; one reference
    uint32_t noteID_ = 0;          // bit 31 set: a deletion stub
    TIMEDATE lastModified_ = {};
    uint16_t noteClass_ = 0; // as read from the platform (may carry 0x8000)
    KVNOTETYPEEXT designType_ = KVNOTETYPEEXT_NONE;
    ORIGINATORID originatorID_ = {}; // first 16 bytes: the universal ID

public:
    // --- Note names, aliases and design properties, forwarded (kvnoteb.cpp) ---
    KVString GetName() const;
    KVString GetAlias() const;
    KVSTATUS GetDesignerVersion(KVDESIGNERVERSION *version) const;
    KVSTATUS SetDesignerVersion(KVDESIGNERVERSION version) const;
    KVSTATUS GetDesignLanguage(KVString *language) const;
    KVSTATUS SetDesignLanguage(const KVString &language) const;
    // --- End of note names, aliases and design properties ---

    // --- Script and links items of a note, forwarded (kvnoteb.cpp) ---
    int HasLinks() const;
    // --- End of script and links items of a note ---

    // --- Signing, encryption and note information, forwarded ---
public:
    KVSTATUS Sign();
    KVSTATUS Unsign();
    KVSTATUS Encrypt(KVENCRYPTOPTION option);
    KVSTATUS Encrypt(const KVString &keyName);
    KVSTATUS Encrypt(const KVText &keyNames);
    KVSTATUS Decrypt();
    int IsEncrypted() const;
    KVString GetSigner() const;
    KVString GetVerifier() const;
    KVString GetAuthor() const;
    KVDatetime GetAddedToFile() const;
    KVDatetime GetLastAccessed() const;
    // --- End of signing, encryption and note information ---
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// --- The note body ------------------------------------------------------------------------

// The bodies a note's name index files under one key, in cache order. Most
// keys of a note of many items file one body: that one is held in place,
// and only a key of several bodies keeps a list of its own.
class KVNamedBodies {
public:
    KVItemBody *const *begin() const { return many_ ? many_->data() : &one_; }
    KVItemBody *const *end() const {
        return many_ ? many_->data() + many_->size() : &one_ + (one_ != nullptr);
    }
    size_t size() const { return static_cast<size_t>(end() - begin()); }
    bool empty() const { return begin() == end(); }
    KVItemBody *operator[](size_t index) const { return begin()[index]; }
    // Appends the body; on failure the list is as it was.
    void PushBack(KVItemBody *body);
    // Removes the body wherever it is filed.
    void Erase(const KVItemBody *body);

private:
    KVItemBody *one_ = nullptr;                       // the only body, while many_ is null
    std::unique_ptr<std::vector<KVItemBody *>> many_; // two or more bodies
};

class KVNoteBody : public KVBody {
public:
    // A new note of the note type word in db, not yet saved. *error receives
    // KVERR_INVALID_PARAMETER for a class outside the accepted bits, else the
    // platform's or the database list's status.
    KVNoteBody(KVDatabaseBody *db, uint32_t noteType, KVSTATUS *error);
    // The body of an already open platform note, which it owns from then on:
    // reads the note information and builds the item cache. *error receives
    // the status.
    KVNoteBody(DHANDLE noteHandle, KVDatabaseBody *db, KVSTATUS *error);
    ~KVNoteBody() override;
    KVNoteBody(const KVNoteBody &) = delete;
    KVNoteBody &operator=(const KVNoteBody &) = delete;

    // Closes the platform note (deleting the note when marked), frees the
    // item cache and the dependent objects; KVWARN_NOT_OPEN (returned) when
    // not open. The body stays registered and can be opened again.
    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_NoteBody; }

    // --- Operations derived bodies may override ---
    virtual int GetKeepBodyOnClose() const { return 0; }
    // A change was made through the body or one of its item bodies.
    virtual int IsModified();
    // Opens the note again (KVWARN_ALREADY_OPEN, returned, when open).
    virtual KVSTATUS Open(uint32_t openFlags);
    // Writes dirty items, compacts or expands lists, stores the note (signing
    // it when asked) and matches the cache to the note again.
    virtual KVSTATUS Save(uint16_t updateFlags);
    // Matches the item cache to the platform note after it changed beneath.
    virtual KVSTATUS RefreshObjectFromNoteHandle();
    // Writes every dirty item body into the platform note.
    virtual KVSTATUS RefreshNoteHandleFromObject();

    // --- State ---
    // Initial state; database := db (null lets go). The font-table body is
    // forgotten without being released.
    void Init(KVDatabaseBody *db);
    // Hands the platform note out: writes pending changes, closes the body
    // without closing the note and forgets note and database.
    void Reset();
    // Empties the dependent objects and the item cache.
    void Free();
    // Builds the item cache of the open note.
    KVSTATUS SetupBody();

    // --- Item cache ---
    // Appends item to the cache with one reference; on failure deletes it.
    KVSTATUS AddItem(KVItemBody *item);
    // Closes item, drops the cache's reference and removes it.
    KVSTATUS RemoveItem(KVItemBody *item);
    // The cache: item bodies in the order they were added.
    KVObjectList *GetItemListPtr() { return &itemList_; }
    KVSTATUS AddObjectToList(KVFolioClass *object);
    KVSTATUS RemoveObjectFromList(KVFolioClass *object);

    // --- Item lookup ---
    // Binds item to the body of the first item of name (making it when it is
    // not cached yet).
    KVSTATUS GetItem(const KVString &name, KVItem *item);
    // Binds item to the cached body of the item block; KVERR_NOT_FOUND
    // (returned, never thrown) when none is cached; a null item only asks.
    KVSTATUS GetItem(BLOCKID itemBlock, KVItem *item);
    // The first cached body of that name, or null.
    KVItemBody *GetItemBody(const char *name, uint32_t length) const;
    // The first cached body of that NUL-terminated name and data type.
    KVItemBody *FindItem(const char *name, uint16_t datatype) const;
    // Forgets the index of the cache by name (rebuilt at the next lookup):
    // a cached body's name changed.
    void DropNameIndex() const;
    // The last item of the name in the platform note.
    KVSTATUS FindLastItem(const char *name, uint32_t length, BLOCKID *item, uint16_t *datatype,
                          BLOCKID *value, uint32_t *size) const;
    // The first item of the platform note, and the one after prev; the bare
    // platform status (0x222 at the end). value may be null: the item's
    // value is then not asked for (nor read, when the note left it unread).
    STATUS GetFirstItemBlock(BLOCKID *item, uint16_t *datatype, uint16_t *flags, BLOCKID *value,
                             uint32_t *size);
    STATUS GetNextItemBlock(BLOCKID prev, uint16_t prevDatatype, BLOCKID *item, uint16_t *datatype,
                            uint16_t *flags, BLOCKID *value, uint32_t *size);
    // Copies the name of an item of the open note into name (KVITEMNAMESIZE
    // + 1 bytes), NUL-terminated; answers its length (0 when it cannot be
    // read). The walk over the note reads each item's name together with
    // its flags and value, so a body made for the item just walked to takes
    // the name from there instead of asking the platform again.
    uint16_t GetItemName(BLOCKID item, char *name) const;
    // The first item of the name that no cached body claims.
    KVSTATUS GetUpdatedItemInfo(const char *name, uint16_t length, BLOCKID *item, uint16_t *datatype,
                                BLOCKID *value, uint32_t *size);
    // Number of bodies in the cache; throws KVERR_NOTE_CLOSED.
    uint32_t GetItemCount();
    // Binds items to a new array of the cached bodies of the library item
    // type (KVITEMTYPE_ALL: every one); KVWARN_NOT_FOUND when it is empty.
    KVSTATUS GetItems(KVItemArray *items, uint32_t type);
    // Library item type of the cached item of that name, or
    // KVITEMTYPE_NOT_FOUND; throws KVERR_NOTE_CLOSED, KVERR_NULL_STRING_PARAMETER.
    uint32_t GetItemType(const KVString &name) const;
    // Whether the platform note has an item of that name; throws as GetItemType.
    int HasItem(const KVString &name);
    // The same for a name given as its bytes (at most MAXITEMNAME of them).
    int HasItem(const char *name, uint32_t length);
    // The library item type and data type belonging to a typed handle class
    // (0 and 0 for any other); null outputs are skipped.
    static void MapClassToType(KVCLASSID classID, uint32_t *type, uint16_t *datatype);

    // --- Item-body factories ---
    // The body of an item that exists in the note, already in the cache.
    KVItemBody *CreateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value, uint32_t size);
    // The body of an item the library has just appended, already in the cache.
    KVItemBody *CreateNewItemBody(uint32_t type, BLOCKID item, uint16_t datatype, uint16_t flags,
                                  BLOCKID value, uint32_t size);
    // The body of a composite item, not yet in the cache.
    KVItemBody *CreateRichTextBody(BLOCKID item, uint16_t flags, BLOCKID value, uint32_t size);
    // Appends the continuation segments of a rich text being copied under
    // name, after its first item; a failure deletes every item of the copy.
    KVSTATUS AppendContinuationItems(KVRichTextBody *from, uint16_t flags, const char *name, WORD length,
                                     BLOCKID first);
    // Data type, value and size of a stored item.
    KVSTATUS QueryStoredItem(BLOCKID item, uint16_t *datatype, BLOCKID *value, uint32_t *size);
    // A rich-text body over the item and the later composite items of its
    // name (its continuation items).
    KVItemBody *CreateJoinedRichTextBody(BLOCKID item, uint16_t flags, BLOCKID value, uint32_t size,
                                         const char *name);
    // The body of a time item, not yet in the cache.
    KVItemBody *CreateDatetimesBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                    uint32_t size);

    // --- Append wrappers (summary-flag rule; flag 0x0008 never reaches the platform) ---
    // value holds the data without its type word.
    static STATUS VDBItemAppend(DHANDLE note, uint16_t flags, const char *name, uint16_t namelength,
                                uint16_t datatype, const void *value, uint32_t size);
    // value is a block starting with the type word; item (may be null)
    // receives the new item's block. On success the platform may have taken
    // the block over (see folio/vdb.h); on failure it stays the caller's.
    static STATUS VDBItemAppendByBLOCKID(DHANDLE note, uint16_t flags, const char *name, uint16_t namelength,
                                         BLOCKID value, uint32_t size, BLOCKID *item);

    // --- Item creation, renaming and deletion (kvnotei.cpp) ---
    // The platform note and the item cache change together; each change
    // marks the body modified; statuses pass through KVReturnError. A
    // creation that replaces items, and a renaming, delete the old items
    // only once the new one is in the note.
    // An empty item of the value class that item's handle class stands for
    // (text, number and time lists, the composite kinds), bound to item.
    KVSTATUS CreateItem(const KVString &name, KVItem *item, uint16_t flags, KVITEMOPTION option);
    // An item of the library item type (its low 16 bits are the data type
    // written) holding size bytes of value without the type word; item, when
    // given, is bound to it and must fit the type.
    KVSTATUS CreateItem(const KVString &name, uint32_t type, const void *value, uint32_t size, uint16_t flags,
                        KVITEMOPTION option, KVItem *item);
    // A copy of source (an item of an open note) under its own name and flags.
    KVSTATUS CreateItem(const KVItem &source, KVITEMOPTION option, KVItem *item);
    // A copy of source (an item of any open note, or a free value) under name.
    KVSTATUS CreateItem(const KVString &name, const KVItem &source, uint16_t flags, KVITEMOPTION option,
                        KVItem *item);
    // Appends an item of the data type with an empty value.
    KVSTATUS CreateNullItem(const KVString &name, uint16_t datatype, uint16_t flags);
    // A new block (offset 0, the caller's) holding size bytes copied from source.
    KVSTATUS CopyValueBlock(const BLOCKID &source, uint32_t size, BLOCKID *copy);
    // Deletes every item of the name; with ignoreMissing a name the note
    // lacks is no error, else the platform's status for a missing item.
    KVSTATUS DeleteItem(const KVString &name, int ignoreMissing);
    // Deletes the item of this note that item names; item is left null. The
    // links table takes the links of every cached rich text with it.
    KVSTATUS DeleteItem(KVItem *item);
    // The same without dropping any link: for an item that a new item of
    // its name replaces.
    KVSTATUS DeleteReplacedItem(KVItem *item);
    KVSTATUS DeleteAllItems();
    // Every item of oldName takes newName; KVWARN_NOT_FOUND when none has it.
    KVSTATUS RenameItem(const KVString &oldName, const KVString &newName);
    // The same for a caller that renames only the items a note has: a note
    // without oldName answers KVWARN_NOT_FOUND before newName is checked,
    // so the old name is looked up once.
    KVSTATUS RenameItemIfPresent(const KVString &oldName, const KVString &newName);
    KVSTATUS RenameItem(KVItem &item, const KVString &newName);
    // The cached body (asserted) takes newName.
    KVSTATUS RenameItem(KVItemBody *body, const KVString &newName);
    // The same without writing the body first: its item takes newName with
    // the value it holds now (for a body, not a rich text, that writes its
    // value when the note is saved).
    KVSTATUS RenameItemAsStored(KVItemBody *body, const KVString &newName);

private:
    // The two renames by name: newNameFirst checks newName before oldName
    // is looked up (RenameItem), else after it is found.
    KVSTATUS RenameItemsOfName(const KVString &oldName, const KVString &newName, bool newNameFirst);

public:
    // --- End of item creation, renaming and deletion ---

    // --- Action-bar items (kvnotei.cpp) ---
    // Appends an empty action-bar item ("$ACTIONS" or "$V5ACTIONS") under
    // the option's name rule and binds out (a KVActions handle) to its body,
    // marked by the note's design type and the item's name. A note of a
    // design type without action bar answers KVERR_NOTE_MISMATCH, another
    // name KVERR_INVALID_PARAMETER, both after the item was appended.
    KVSTATUS CreateActionsItem(const KVString &name, uint16_t flags, KVITEMOPTION option, KVActions *out);
    // The same holding a copy of source; out may be null.
    KVSTATUS CreateActionsItem(const KVString &name, const KVActions &source, uint16_t flags,
                               KVITEMOPTION option, KVActions *out);
    // The body of an action-bar item found in the note.
    KVItemBody *NewActionsBody(const char *name, BLOCKID item, uint16_t flags, BLOCKID value, uint32_t size);
    // --- End of action-bar items ---

    // --- Signing and list forms, used by Open and Save ---
    // Whether the open note is signed (a failed test counts as unsigned);
    // throws KVERR_NOTE_CLOSED.
    int IsSigned();
    KVSTATUS SignNote();
    KVSTATUS CompactOrExpandItems();
    KVSTATUS UpdateAssistVersion();

    // --- Accessors ---
    int IsOpen() const { return noteHandle_ != 0; }
    // Throws KVERR_NOTE_CLOSED when not open.
    DHANDLE GetNoteHandle() const;
    uint32_t GetOpenFlags() const;
    uint32_t GetNoteID() const { return noteID_; }
    uint16_t GetNoteClass() const { return noteClass_; }
    KVNOTETYPEEXT GetDesignType() const { return designType_; }
    uint32_t GetNoteType() const;
    // Writes the class word into the open note (asserted) and keeps both parts.
    void SetNoteType(uint32_t noteType);
    KVDatetime GetLastModified() const;
    // The stored modification stamp itself, without making a KVDatetime.
    const TIMEDATE &GetLastModifiedStamp() const { return lastModified_; }
    // The first "$Created" time of the open note, else (closed) of the stored
    // note; failing both, the creation time kept in the universal ID.
    KVDatetime GetCreated();
    // Whether the note has been deleted from its database; throws
    // KVERR_DATABASE_CLOSED, and platform failures other than a deleted note.
    int IsDeleted() const;
    // The creation time of a note that is not open: its stored "$Created"
    // when db is open and has it, else the time in oid's universal ID.
    static KVDatetime ReadCreated(KVDatabaseBody *db, uint32_t noteID, const ORIGINATORID &oid);
    const ORIGINATORID *GetOriginatorID() const { return &originatorID_; }
    const UNIVERSALNOTEID *GetUniversalID() const {
        return reinterpret_cast<const UNIVERSALNOTEID *>(&originatorID_);
    }
    KVDatabaseBody *GetDatabaseBody() const { return database_.Get(); }
    // Throws KVERR_DATABASE_CLOSED when the database is not open.
    DHANDLE GetDbHandle() const { return database_.GetDbHandle(); }
    // The body serving the note's "$Fonts" item, or null.
    KVItemBody *GetFontTableBody() const { return fontTableBody_; }
    uint32_t GetAttachmentCount() const { return attachmentCount_; }
    uint32_t GetOLEObjectCount() const { return oleObjectCount_; }
    const uint8_t *GetAttachmentDecryptionKey() const { return hasAttachmentKey_ ? attachmentKey_ : nullptr; }
    void SetSignOnSave(int sign) { signOnSave_ = sign; }
    int GetSignOnSave() const { return signOnSave_; }
    void SetDeleteOnClose(int del) { deleteOnClose_ = del; }
    int GetDeleteOnClose() const { return deleteOnClose_; }
    // Marks the body modified (item creation and deletion).
    void SetModified(int modified) { modified_ = modified; }

    // --- Lifetime ---
    // Every item body of the cache holds a counted reference back on its note
    // body, so a body that nothing outside holds any more would stay alive,
    // and its platform note open, until the database closes. As the island
    // rule does for rich text, such a body is closed instead once a note
    // handle has taken it: closing frees the cache and with it those
    // references, and the last one deletes the body. A body is taken by the
    // handle that opens it and by a handle it is assigned to, which is how
    // whoever built it hands it out; never while it is being built.

    // Whether nothing holds the body but `held` references of the caller and
    // item bodies of its own cache that nothing else holds. A body that still
    // lists dependent objects never is: one of them may be on its way out,
    // letting go of the note as it goes, and is left to the database.
    int IsIsland(uint32_t held) const;
    // Closes the body, reporting nothing, when a handle has taken it, it is
    // open and IsIsland(held).
    void CloseIfIsland(uint32_t held);
    // Whether nothing but its cached item bodies can still hold the body (no
    // more references than they are): only then can letting go of one of
    // its items leave it an island. Costs no walk.
    int MayBeIsland() const { return adopted_ && IsOpen() && GetRefCount() <= itemList_.GetCount(); }
    // Marks the body as taken by a note handle.
    void SetAdopted() { adopted_ = 1; }
    // Lets go of one reference the caller took with IncRef: CloseIfIsland(1)
    // first, then deletes the body when that was its last count. Null does
    // nothing.
    static void Release(KVNoteBody *body);

    // --- File attachments, OLE objects and note size (kvnoteb.cpp) ---
    // Attachments are "$FILE" items named by the file-name part of a path;
    // OLE objects are "$OLEOBJINFO" items named by their attachment name.
    // Statuses pass through KVReturnError unless said otherwise.
    // From a disk file: shown-in-rich-text flag, attachment name (empty:
    // the path's), compress flag.
    KVSTATUS CreateAttachment(const KVString &path, int inRichText, const KVString &name, int compress,
                              KVAttachment *result);
    KVSTATUS CreateJavaAttachment(const KVString &path, const KVString &name, KVAttachment *result);
    // A copy of an attachment of any note of any open database, with its
    // bytes in a new object of this database; name null keeps the source's.
    KVSTATUS CreateAttachment(const KVAttachment &source, const KVString *name, KVAttachment *result);
    // For a storage element of this note's database.
    KVSTATUS CreateAttachment(const KVString &name, KVStorageElement &element, KVATTACHMENTTYPE type,
                              int inRichText, int readOnly, int isPrivate, KVAttachment *result);
    // For a new object of size bytes (its contents are the caller's to write).
    KVSTATUS CreateAttachment(const KVString &fileName, uint32_t size, KVATTACHMENTTYPE type,
                              KVAttachment *result, const KVString &name, int inRichText, int readOnly,
                              int isPrivate, uint32_t objectClass, uint32_t privileges);
    // A "$FILE" item for an object that exists in the database.
    KVSTATUS CreateAttachmentItem(const KVString &name, uint32_t objectID, uint32_t fileSize,
                                  KVATTACHMENTTYPE type, int inRichText, int readOnly, int isPrivate,
                                  KVAttachment *result);
    KVAttachmentBody *FindAttachment(const KVString &name) const;
    KVSTATUS GetAttachment(const KVString &name, KVAttachment *result);
    // KVWARN_NOT_FOUND (not through KVReturnError) when the note has none.
    KVSTATUS GetAttachments(KVAttachmentArray *result);
    int HasAttachment(const KVString &name);
    int HasAttachments();
    KVSTATUS DeleteAttachment(const KVString &name, int alsoFromRichText);
    KVSTATUS DeleteAttachment(KVAttachment *attachment, int alsoFromRichText);
    // Writes the attachment (else the OLE object) of the name to path.
    KVSTATUS Detach(const KVString &name, const KVString &path);
    // No OLE here: KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS CreateOLEObject(const KVString &path, const KVOLEGUID &classID, KVOLECLIPBOARDFORMAT format,
                             const KVString &name1, const KVString &name2, int flag, const KVString &name3,
                             KVOLEObject *result);
    // Copies the item, then the storage (which answers
    // KVERR_UNANTICIPATED_FUNCTION_CALLED here); a failure removes the copy.
    KVSTATUS CreateOLEObject(const KVOLEObject &source, const KVString &fieldName,
                             const KVString &attachmentName, KVOLEObject *result);
    KVOLEObjectBody *FindOLEObject(const KVString &attachmentName) const;
    KVSTATUS GetOLEObject(const KVString &attachmentName, KVOLEObject *result);
    KVSTATUS GetOLEObjects(KVOLEObjectArray *result);
    int HasOLEObject(const KVString &attachmentName);
    int HasOLEObjects();
    KVSTATUS DeleteOLEObject(const KVString &attachmentName, int alsoFromRichText);
    KVSTATUS DeleteOLEObject(KVOLEObject *object, int alsoFromRichText);
    // Bytes of every item value (without type words) plus the objects that
    // object items name; throws KVERR_CANNOT_GET_NOTE_SIZE.
    uint32_t GetSize();
    // --- End of file attachments, OLE objects and note size ---

protected:
    // Reads member of the open note into out; the status as a KVSTATUS.
    KVSTATUS GetInfo(uint16_t member, void *out) const;
    // Reads originator ID, class and modification time (and the note ID when
    // readID) of the open note.
    KVSTATUS ReadNoteInfo(int readID);
    // A new item body of the class that serves the library item type (not
    // yet in the cache).
    KVItemBody *NewItemBody(uint32_t type, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                            uint32_t size);
    // Takes a reference on the font-table body when none is set yet.
    void SetFontTableBody(KVItemBody *body);
    void ReleaseFontTableBody();

private:
    // The walk's VDBItemQuery of item: flags, data type, value and size into
    // the outputs, the name into the walked name.
    STATUS QueryWalkedItem(BLOCKID item, uint16_t *datatype, uint16_t *flags, BLOCKID *value, uint32_t *size);
    // Forgets the walked name.
    void EndWalk();
    class WalkScope;

    uint32_t attachmentCount_ = 0;   // attachment bodies (class 34) in the cache
    uint32_t oleObjectCount_ = 0;    // OLE-object bodies (class 180) in the cache
    uint8_t attachmentKey_[20] = {}; // key for decrypting attachments; valid when hasAttachmentKey_
    KVNoteDatabaseRef database_;     // the database; one counted reference
    int deleteOnClose_ = 0;          // delete the note when the body closes
    int modified_ = 0;               // changed through the body since opened or saved
    int handleNotOwned_ = 0;         // Reset handed the platform note out: closing leaves it open
    // The body of the note's "$Fonts" item, also in the cache, with a
    // reference of its own; written after every other item.
    KVItemBody *fontTableBody_ = nullptr;
    KVObjectList itemList_; // the item cache
    // GetItem(BLOCKID)'s index of the cache: item block (pool and block) to
    // the body found there. An entry only points the way: it is taken when
    // its body still answers to the block, else the cache is walked and the
    // entry put right. Removing a body drops the index (rebuilt at the next
    // lookup), so that no entry outlives its body.
    std::unordered_map<uint64_t, KVItemBody *> itemIndex_;
    bool itemIndexBuilt_ = false;
    // Enters the body under its item block (the index once built).
    void IndexItem(KVItemBody *item);
    void DropItemIndex();
    // The index of the cache by name, so that a lookup costs the same
    // whatever the number of items. Names of printable ASCII bytes are
    // entered under a key that every name comparing equal to them shares
    // (their length and their letters and digits in lower case); any other
    // name is entered by its length only, since the collation may find it
    // equal to names of every kind. Each body carries its place in the
    // cache (KVItemBody::GetCachePlace), so that of several candidates the
    // first in the cache is taken. Built at the first lookup by name and
    // kept in step by AddItem and RemoveItem; a body that takes a new name
    // drops it. Regular keys are entered by their hash only, so that a note
    // of many items does not hold every name once more: bodies of other
    // names under the same hash are told apart by HasName, as every
    // candidate is.
    mutable std::unordered_map<uint64_t, KVNamedBodies> namedItems_;
    mutable std::unordered_map<uint32_t, KVNamedBodies> oddlyNamedItems_;
    mutable uint64_t nextItemPlace_ = 0;
    mutable bool nameIndexBuilt_ = false;
    void BuildNameIndex() const;
    void IndexItemName(KVItemBody *item) const;
    void UnindexItemName(KVItemBody *item);
    // Calls visit(body) for every cached body named name (HasName), in cache
    // order, until it answers true.
    template <class Visit> void ForEachItemNamed(const char *name, uint32_t length, Visit visit) const;
    TIMEDATE lastModified_ = {};
    int hasAttachmentKey_ = 0;
    // Decrypt opened the platform note from its seal: Save seals it again
    // for the keys it names.
    int decrypted_ = 0;
    DHANDLE noteHandle_ = 0; // the platform note; 0 while not open
    uint32_t noteID_ = 0;    // 0 for a new note until its first save
    uint16_t noteClass_ = 0;
    KVNOTETYPEEXT designType_ = KVNOTETYPEEXT_NONE;
    KVObjectList objectList_; // objects depending on the open note; deleted on close
    uint32_t openFlags_ = 0;  // platform open flags given to Open
    ORIGINATORID originatorID_ = {};
    int signOnSave_ = 0;
    int adopted_ = 0; // a note handle has taken the body (see IsIsland)
    // The item the running walk read last, and its name (GetItemName); a
    // null item outside a walk.
    BLOCKID walkedItem_ = {0, 0, 0};
    uint16_t walkedNameLength_ = 0;
    char walkedName_[KVITEMNAMESIZE + 1] = {};

public:
    // --- Note names, aliases and design properties (kvnoteb.cpp) ---
    // Name and first alias from "$TITLE" (a document answers both empty);
    // either pointer may be null, not both.
    KVSTATUS GetNameAndAlias(KVString *name, KVString *alias);
    // GetNameAndAlias for one of the two; a failure is thrown.
    virtual KVString GetName();
    virtual KVString GetAlias();
    // Checks a NUL-terminated OMBCS design-element name against the limits
    // of the note class word (levels per part, level and name lengths).
    KVSTATUS DesignValidateName(char *name, uint16_t noteClass) const;
    // "$DesignerVersion": read (NONE without the item); written, or deleted
    // for NONE. Documents refuse the setter.
    KVSTATUS GetDesignerVersion(KVDESIGNERVERSION *version);
    KVSTATUS SetDesignerVersion(KVDESIGNERVERSION version);
    // Maps value to text (toText non-zero) or text to value.
    KVSTATUS MapDesignerVersionStringAndEnum(KVDESIGNERVERSION *version, KVString *text, int toText);
    // "$LANGUAGE": read (empty without the item); written, or deleted for an
    // empty language. Documents refuse the setter.
    KVSTATUS GetDesignLanguage(KVString *language);
    KVSTATUS SetDesignLanguage(const KVString &language);
    // --- End of note names, aliases and design properties ---

    // --- Script and links items of a note (kvnoteb.cpp) ---
    // Reads a script from its source item (a text) and object-code item
    // (data type 20); an empty name skips that part. A missing item clears
    // that part and answers KVWARN_NOT_FOUND; anything else that fails is
    // KVERR_UNABLE_TO_RETRIEVE_ITEM.
    KVSTATUS GetOrielScript(const KVString &sourceName, const KVString &objectName, KVOrielScript *script);
    // Writes the script's source item (signed, kept a single text) and,
    // with writeObjectCode and code present, its object-code item (else
    // that item is removed); a script without source removes both. A
    // failure is KVERR_UNABLE_TO_CREATE_ITEM.
    KVSTATUS SetOrielScript(const KVOrielScript &script, const KVString &sourceName,
                            const KVString &objectName, int writeObjectCode);
    // The records of the composite item name and of its further composite
    // items, in note order, into *records (empty when the note lacks the
    // item): 1 when read; 0, with *records left alone, for an empty name, an
    // item that is not composite, a record that does not fit its value, or
    // any other failure. A null records is thrown.
    int GetCompositeItemRecords(const KVString &name, KVCompositeDataArray *records);
    // The cached body of the note's links table (data type 7), or null.
    KVItemBody *GetLinksBody() const;
    // Whether the note has a links table; throws KVERR_NOTE_CLOSED.
    int HasLinks() const;
    // --- End of script and links items of a note ---

    // --- Font table of a note (kvnotef.cpp) ---
public:
    // Points table at the note's "$Fonts" body: KVWARN_NOT_FOUND (not
    // through KVReturnError) and an empty handle when the note has none;
    // KVERR_INVALID_PARAMETER for a null table.
    KVSTATUS GetFontTable(KVFontTable *table) const;
    // Enters the style's table face (face ID 5 or more) in "$Fonts", making
    // the item when the note has none (the face then gets ID 5), and points
    // the style at the face ID the table gives it. Standard faces need
    // nothing.
    KVSTATUS UpdateFontTable(KVFontStyle *style);
    // Makes body (a free-standing table, or null for none) the note's font
    // table in place of the one it had: a design that keeps its faces in
    // another form builds the table itself.
    void ReplaceFontTable(KVFontTableBody *body);
    // --- End of font table of a note ---

    // --- Signing, encryption and note information ---
public:
    // Marks the note to be signed by the next Save.
    KVSTATUS Sign();
    // Removes the signature (and the cached "$Signature" body).
    KVSTATUS Unsign();
    // Encrypts the note for the keys its "SecretEncryptionKeys" item names
    // (option 1: also for the current user); the body then holds the
    // encrypted copy.
    KVSTATUS Encrypt(KVENCRYPTOPTION option);
    // Writes the names into "SecretEncryptionKeys", then Encrypt(0).
    KVSTATUS Encrypt(const KVString &keyName);
    KVSTATUS Encrypt(const KVText &keyNames);
    // Decrypts the note in place and keeps its attachment key.
    KVSTATUS Decrypt();
    KVSTATUS CompactNote();
    KVSTATUS ExpandNote();
    int ExpandWhenSigning() const;
    // Whether the note is encrypted; a failed test answers 0.
    int IsEncrypted();
    // The signer's and the certifier's names of a verified signature; a
    // signature that does not verify is thrown as its status.
    KVString GetSigner();
    KVString GetVerifier();
    // The author; empty when the note names none.
    KVString GetAuthor();
    KVDatetime GetAddedToFile();
    KVDatetime GetLastAccessed();
    // Bytes of every item value (without their type words) and of the
    // objects that object items refer to.
    uint16_t GetNotePrivileges() const;

private:
    // The name of the signer (signer true) or certifier of the signature.
    KVString VerifiedName(int signer);
    KVDatetime InfoDatetime(uint16_t member);
    // CompactList or ExpandToList on every single text, number or time value
    // flagged for signing.
    KVSTATUS CompactOrExpandSigned(int compact);
    // --- End of signing, encryption and note information ---

    // Asks every cached rich-text body to drop its first element showing an
    // attachment or OLE object (remove(body) answers its status); stops at
    // the first failure other than KVWARN_NOT_FOUND.
    template <class Remove> KVSTATUS RemoveFromRichText(Remove remove);
};

// ---- Inline members of the handles above that need the bodies ----
inline KVNoteBody *KVNote::GetNoteBody() const {
    return static_cast<KVNoteBody *>(body_);
}

inline KVDatabaseBody *KVNote::GetDatabaseBody() const {
    return database_.Get();
}

#endif
