// Databases: KVDatabase is the handle a program holds, KVDatabaseBody the
// counted body that holds everything the library knows about one database:
// its network path split into port, server and file path, the platform
// database handle while the database is open, the flags it was opened with,
// and the list of the objects obtained from it (note bodies, the ID tables of
// note arrays) that must not outlive it.
//
// The session makes the bodies (GetDatabase) and lists them, so that Term
// closes what the program forgot. A body opens and closes the platform
// database; closing it first closes or deletes every dependent object: an
// object still held by handles (a note the program keeps) is closed and left
// to its handles. A closed body can be opened again. Deleting an open body
// closes it.
//
// Handle rules: a status-returning member of a handle without a body answers
// KVERR_OBJECT_NOT_INITIALIZED through KVReturnError, a value-returning one
// throws it; Close answers KVWARN_NOT_OPEN and IsOpen 0 instead. A value
// read from a closed database (GetDbHandle, GetDelayCommit,
// GetDatabaseOpenFlags, GetAccessLevel) throws KVERR_DATABASE_CLOSED
// whatever the throw-all setting.
//
// Thread rule: a database handle and its body belong to the session of one
// thread; nothing here is locked.
#ifndef KVDB_H
#define KVDB_H

#include <cstdint>

#include "folio/global.h"
#include "folio/ns.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/objlist.h"

// The bodies behind the handles, declared at the end of this header.
class KVDatabaseBody;
class KVACL;

struct DBREPLICAINFO;
class KVCalendarProfileDocument;
class KVDatetime;
class KVDocument;
class KVAgent;
class KVAgentArray;
class KVDocumentArray;
class KVFTIndexStatistics;
class KVFTSearchOptions;
class KVFormula;
class KVIDTable;
class KVNote;
class KVActions; // shared actions
class KVNoteArray;
class KVViewFolderArray;
class KVNoteBody;
class KVProfileDocument;
class KVProfileDocumentArray;
class KVSearchOptions;
class KVViewFolder;
enum KVVFTYPE : uint32_t;
enum KVVFSHARINGOPTION : uint32_t;
// Kinds of script libraries a lookup tells apart by their letters.
enum KVSCRIPTLIBRARYTYPE : uint32_t {
    KVSCRIPTLIBRARYTYPE_ALL = 0,         // every library
    KVSCRIPTLIBRARYTYPE_ORIELSCRIPT = 1, // libraries of scripts
    KVSCRIPTLIBRARYTYPE_JAVA = 2,        // Java libraries
};
class KVStorageElement;
class KVText;

// Database open flags (the 32-bit argument of Open).
constexpr uint32_t KVDBOPEN_DELAY_COMMIT = 0x10000;    // later note writes add update flag 0x0004
constexpr uint32_t KVDBOPEN_SESSION_DEFAULT = 0x20000; // alone: use the session's open flags
constexpr uint16_t KVDB_UPDATE_DELAY_COMMIT = 0x0004;  // platform update flag of a delay-commit write

// How an encrypted copy of a note is encrypted: the value is the flag word
// of the platform's copy-and-encrypt call.
enum KVENCRYPTOPTION : uint32_t {
    KVENCRYPTOPTION_SECRET_KEYS = 0, // with the secret keys the note's "SecretEncryptionKeys" item names
    KVENCRYPTOPTION_PLATFORM_1 = 1,  // the platform's flag 1: also for the current user's own key
};

// ---- Database properties (kvdbprop.cpp) ---------------------------------

// Replication priority: the value of the replica flags' priority field.
enum KVREPLICATIONPRIORITY : uint32_t {
    KVREPLICATIONPRIORITY_MEDIUM = 0,
    KVREPLICATIONPRIORITY_HIGH = 0x4000,
    KVREPLICATIONPRIORITY_LOW = 0xC000,
};

// Selectors of the parts of the database information buffer (SetDbInfo).
constexpr uint16_t KVINFOPARSE_TITLE = 0;
constexpr uint16_t KVINFOPARSE_CATEGORIES = 1;   // catalog categories joined by ","
constexpr uint16_t KVINFOPARSE_CLASS = 2;        // the template name
constexpr uint16_t KVINFOPARSE_DESIGN_CLASS = 3; // the template the design is inherited from
// ---- end of database properties ------------------------------------------

// Design elements created by the database (sources/design).
class KVNavigator;
class KVOutline;
class KVScriptLibrary;
class KVImageResource;
class KVAppletResource;
class KVImageResourceArray;
class KVAppletResourceArray;
enum KVSCRIPTLIBRARYTYPE : uint32_t;
class KVFrameset;
// Forms and pages (sources/design).
class KVForm;
class KVPage;
class KVSubform;
class KVSharedField; // shared fields
class KVFormField;
typedef uint32_t KVRTTYPE;
class KVFrameSplitOptions;
// Arrays of forms, pages and subforms (sources/design).
class KVFormArray;
class KVPageArray;
class KVSubformArray;
class KVFramesetArray;
class KVNavigatorArray;
class KVOutlineArray;
class KVScriptLibraryArray;
class KVSharedFieldArray;

class KVDatabase : public KVSmartPtr {
public:
    KVDatabase() = default;
    KVDatabase(const KVDatabase &other) : KVSmartPtr(other) {}
    KVDatabase &operator=(const KVDatabase &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    // Shares body (counted); null empties the handle.
    KVDatabase &operator=(KVDatabaseBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Database; }
    KVDatabaseBody *GetDatabaseBody() const;

    // Gives the handle a new, closed body for path on server (the previous
    // body is let go). Errors (KVERR_INVALID_DATABASE_NAME for an empty
    // path) leave the handle as it was. The body is not listed anywhere.
    KVSTATUS CreateDatabaseBody(KVFolioSession *session, const KVString &path, const KVString &server);

    // Opens with the session's default flags as the session's user.
    KVSTATUS Open();
    KVSTATUS Open(uint32_t flags, const KVString &user);
    // The handle keeps its (closed) body.
    KVSTATUS Close();
    int IsOpen() const;
    int IsRemote() const;
    uint32_t GetDatabaseOpenFlags() const;
    // The platform database handle. With keep 0 the caller takes it over:
    // the body forgets the database (Reset) and this handle is emptied;
    // other handles of the body then see a closed database.
    DHANDLE GetDatabaseHandle(int keep);
    KVString GetPort() const;
    KVString GetOwnerName() const;
    KVString GetFilepath() const;

    // Bind the handle to a note of this database without opening it; the
    // binding's failures (a note ID or universal ID that no note has) are
    // thrown. A null output or universal ID answers
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS GetNote(uint32_t noteID, KVNote *note);
    KVSTATUS GetNote(const UNIVERSALNOTEID *unid, KVNote *note);
    // Binds the handle to the open platform note hNote, whose body then owns
    // it (a zero hNote answers KVERR_INVALID_PARAMETER before the output is
    // looked at). Named apart from GetNote because a platform note handle
    // and a note ID are both 32-bit words.
    KVSTATUS GetNoteFromHandle(DHANDLE hNote, KVNote *note);

    // Bind the document handle as GetNote does; a note that is no document
    // throws KVERR_NOTE_MISMATCH and leaves the handle null.
    KVSTATUS GetDocument(uint32_t noteID, KVDocument *doc);
    KVSTATUS GetDocument(const UNIVERSALNOTEID *unid, KVDocument *doc);

    // New documents and notes, and copies of notes; see KVDatabaseBody.
    KVSTATUS CreateDocument(KVDocument *doc);
    KVSTATUS CreateDocument(KVDocument *doc, const KVString &form);
    KVSTATUS CreateDocument(KVDocument &source, KVDocument *doc);
    KVSTATUS CreateNote(uint32_t noteClass, KVNote *note);
    KVSTATUS CreateNote(KVNote &source, KVNote *note);
    KVSTATUS CreateEncryptedNote(KVNote &source, KVENCRYPTOPTION option, KVNote *note);
    KVSTATUS CreateEncryptedNote(KVNote &source, const KVString &key, KVNote *note);
    KVSTATUS CreateEncryptedNote(KVNote &source, const KVText &keys, KVNote *note);

    KVSTATUS DeleteNote(KVNote *note);
    KVSTATUS DeleteNote(uint32_t noteID);
    KVSTATUS DeleteDocument(KVDocument *doc);
    KVSTATUS DeleteNotes(const KVNoteArray &notes);
    KVSTATUS GetDocuments(KVDocumentArray *docs);
    KVSTATUS GetNotes(KVNoteArray *notes);

    // Formula search into a note or document array (null options: the
    // defaults); see KVDatabaseBody::Search.
    KVSTATUS Search(const KVFormula &formula, KVNoteArray *notes, KVSearchOptions *options = nullptr);

    // ---- Views and folders: see KVDatabaseBody ----------------------------
    // The view or folder of the name or alias, bound without opening it.
    // All four forms are const, like the other lookups: a note ID given to
    // a database that is not const then picks the lookup by ID and is not
    // taken for a name (KVString converts from a number).
    KVSTATUS GetViewFolder(const KVString &name, KVViewFolder *view) const;
    KVSTATUS GetViewFolder(const char *name, KVViewFolder *view) const {
        return GetViewFolder(KVString(name), view);
    }
    KVSTATUS GetViewFolder(uint32_t noteID, KVViewFolder *view) const;
    KVSTATUS GetViewFolder(const UNIVERSALNOTEID *unid, KVViewFolder *view) const;
    int ViewFolderExists(const KVString &name) const;
    // Deletes the view or folder of the name or alias, or the one the handle
    // names (the handle is emptied).
    KVSTATUS DeleteViewFolder(const KVString &name);
    KVSTATUS DeleteViewFolder(KVViewFolder *view);
    // A new folder (view) of the name: shared and without template, with
    // the sharing option, or with the design of a template view or folder.
    KVSTATUS CreateFolder(const KVString &name, KVViewFolder *folder);
    KVSTATUS CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing, KVViewFolder *folder);
    KVSTATUS CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder &templateView,
                          KVViewFolder *folder);
    KVSTATUS CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder *templateView,
                          KVViewFolder *folder);
    KVSTATUS CreateView(const KVString &name, KVViewFolder *view);
    KVSTATUS CreateView(const KVString &name, KVVFSHARINGOPTION sharing, KVViewFolder *view);
    KVSTATUS CreateView(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder &templateView,
                        KVViewFolder *view);
    KVSTATUS CreateView(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder *templateView,
                        KVViewFolder *view);
    KVSTATUS CreateViewFolder(const KVString &name, KVViewFolder &source, KVViewFolder *copy);
    KVSTATUS GetDefaultViewFolder(KVViewFolder *view) const;
    KVSTATUS MoveFolder(const KVString &folder, const KVString &parent) const;
    KVSTATUS MoveFolder(const KVViewFolder &folder, const KVViewFolder &parent) const;
    int IsValidViewFolderName(const KVString &name, KVVFTYPE kind, KVVFSHARINGOPTION sharing);
    // Every view, every folder, or every view and folder (withPrivate
    // non-zero: private ones too); see KVDatabaseBody::GetDesignNotes.
    KVSTATUS GetViews(KVViewFolderArray *views, int withPrivate);
    KVSTATUS GetFolders(KVViewFolderArray *folders, int withPrivate);
    KVSTATUS GetViewFolders(KVViewFolderArray *viewFolders, int withPrivate);

    // ---- Properties and special documents: see KVDatabaseBody ------------
    int GetDisableReplication() const;
    KVSTATUS SetDisableReplication(int on);
    int GetHideDesign() const;
    KVSTATUS SetHideDesign(int on);
    int GetListInDatabaseCatalog() const;
    KVSTATUS SetListInDatabaseCatalog(int on);
    int GetRemoveOldDocuments() const;
    KVSTATUS SetRemoveOldDocuments(int on);
    int GetNeverReplicate() const;
    KVSTATUS SetNeverReplicate(int on);
    int GetReplicateReceiveSummaries() const;
    KVSTATUS SetReplicateReceiveSummaries(int on);
    int GetShowInOpenDatabaseDialog() const;
    KVSTATUS SetShowInOpenDatabaseDialog(int on);
    int GetDisableBackgroundAgents() const;
    KVSTATUS SetDisableBackgroundAgents(int on);
    int GetReplicateSendDeletions() const;
    KVSTATUS SetReplicateSendDeletions(int on);
    KVREPLICATIONPRIORITY GetReplicationPriority() const;
    KVSTATUS SetReplicationPriority(KVREPLICATIONPRIORITY priority);
    uint32_t GetRemoveOldDocumentsDays() const;
    KVSTATUS SetRemoveOldDocumentsDays(uint32_t days);
    KVDatetime GetReplicationCutoffDatetime() const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a handle without body, like
    // the value getters.
    KVSTATUS SetReplicationCutoffDatetime(const KVDatetime &cutoff);
    tagTIMEDATE GetReplicaID() const;
    KVSTATUS SetReplicaID(const tagTIMEDATE &replicaID);
    KVString GetTitle() const;
    KVSTATUS SetTitle(const KVString &title);
    KVString GetTemplateName() const;
    KVSTATUS SetTemplateName(const KVString &name);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    KVText GetDatabaseCatalogCategories() const;
    KVSTATUS SetDatabaseCatalogCategories(const KVText &categories);
    int GetReplicateSendTitleAndCatalogInfo() const;
    KVSTATUS SetReplicateSendTitleAndCatalogInfo(int on);
    tagTIMEDATE GetDatabaseID() const;
    KVDatetime GetCreated() const;
    KVDatetime GetDataLastModified() const;
    KVDatetime GetDesignLastModified() const;
    KVDatetime GetLastModified() const;
    uint32_t GetSize() const;
    double GetPercentageUsed() const;
    uint32_t GetType() const;
    KVString GetServer() const;
    KVString GetFilename() const;
    KVSTATUS SetOwnerName(const KVString &owner);
    KVSTATUS GetAboutDatabaseDocument(KVDocument *doc);
    KVSTATUS GetUsingDatabaseDocument(KVDocument *doc);
    KVSTATUS GetIcon(KVNote *note);
    KVSTATUS CreateAboutDatabaseDocument(KVDocument *doc);
    KVSTATUS CreateAboutDatabaseDocument(KVDocument &source, KVDocument *doc);
    KVSTATUS CreateUsingDatabaseDocument(KVDocument *doc);
    KVSTATUS CreateUsingDatabaseDocument(KVDocument &source, KVDocument *doc);
    KVSTATUS CreateIcon(KVNote *note);
    KVSTATUS CreateIcon(KVNote &source, KVNote *note);
    // ---- end of properties and special documents ----------------------------

    // ==== Unread and modified notes, profile documents (kvdbunrd.cpp) ====
    // Forwarded to the body (see there); the forms without a user name the
    // session's user.
    KVSTATUS GetModifiedNotes(const KVDatetime &since, KVNoteArray *notes, uint32_t classMask,
                              KVDatetime *until) const;
    KVSTATUS GetUnreadList(KVNoteArray *unread, int create) const;
    KVSTATUS GetUnreadList(KVNoteArray *unread, const KVString &user, int create) const;
    KVSTATUS SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, int flush) const;
    KVSTATUS SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, const KVString &user, int flush) const;
    KVSTATUS UpdateUnreadList(KVNoteArray *unread) const;
    KVSTATUS OpenProfileDocument(const KVString &profile, const KVString &owner, KVProfileDocument *doc);
    KVSTATUS OpenCalendarProfileDocument(const KVString &owner, KVCalendarProfileDocument *doc);
    KVSTATUS DeleteProfileDocument(const KVString &profile, const KVString &owner);
    KVSTATUS DeleteCalendarProfileDocument(const KVString &owner);
    KVSTATUS GetProfileDocuments(const KVString &profile, KVProfileDocumentArray *docs);
    // ==== End of unread and modified notes, profile documents ====

    // The database's access control list (kvacl.h); one at a time.
    KVSTATUS GetACL(KVACL *acl);

    // Full-text index and search; see KVDatabaseBody.
    KVSTATUS CreateFTIndex(uint16_t options, const KVString &stopFile, KVFTIndexStatistics *stats);
    KVSTATUS UpdateFTIndex(KVFTIndexStatistics *stats);
    KVSTATUS DeleteFTIndex();
    int IsFTIndexed() const;
    KVSTATUS GetLastFTIndexed(KVDatetime *last);
    KVSTATUS GetFTIndexFlags(uint16_t *flags);
    KVSTATUS FTSearch(const KVString &query, KVDocumentArray *docs) const;
    KVSTATUS FTSearch(const KVString &query, KVDocumentArray *docs, const KVFTSearchOptions &options) const;
    KVSTATUS FTSearch(const KVString &query, KVDocumentArray *docs, const KVFTSearchOptions &options,
                      const KVNoteArray &refine) const;

    // ==== Shared actions (sources/agents/actions/kvsharedact.cpp) ====
    // Writes the actions into the database's shared-actions note "$ACTIONS",
    // making it when there is none, and numbers them 1 to n. With note the
    // open note is handed over unsaved; without, it is saved and closed.
    KVSTATUS CreateSharedActions(const KVActions &actions, KVNote *note);
    // Takes an open shared-actions note of any database in place of this
    // database's (kept when it is the same note or a replica of it).
    KVSTATUS CreateSharedActions(KVNote &source, KVNote *note);
    // The shared-actions note, bound without opening it.
    KVSTATUS GetSharedActions(KVNote *note);
    // ==== End of shared actions ====
    // --- Navigators, outlines, script libraries and framesets (sources/design) ---
    // From a name: the new element goes to the handle, or without one is
    // saved and closed at once. From an open element: a copy in this
    // database.
    KVSTATUS CreateNavigator(const KVString &name, KVNavigator *navigator);
    KVSTATUS CreateNavigator(KVNavigator &source, KVNavigator *navigator);
    KVSTATUS CreateOutline(const KVString &name, KVOutline *outline);
    KVSTATUS CreateOutline(KVOutline &source, KVOutline *outline);
    KVSTATUS CreateScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind, KVScriptLibrary *library);
    KVSTATUS CreateScriptLibrary(KVScriptLibrary &source, KVScriptLibrary *library);
    // A new frameset laid out by the options.
    KVSTATUS CreateFrameset(const KVString &name, const KVFrameSplitOptions &options, KVFrameset *frameset);
    KVSTATUS CreateFrameset(KVFrameset &source, KVFrameset *frameset);
    // --- End of navigators, outlines, script libraries and framesets ---
    // --- Image and applet resources (design/resources/kvimage.cpp, design/resources/kvapplt.cpp) ---
    // A new image resource, empty or with the picture of the GIF or JPEG
    // file; a new applet resource with the named files of the directory
    // (attached at its first save). The new element goes to the handle, or
    // without one is saved and closed at once.
    KVSTATUS CreateImage(const KVString &name, KVImageResource *image);
    KVSTATUS CreateImage(const KVString &name, const KVString &path, KVImageResource *image);
    KVSTATUS CreateApplet(const KVString &name, const KVString &directory, const KVText &files,
                          KVAppletResource *applet);
    // --- End of image and applet resources ---
    // ==== Agents (sources/agents/agent/kvagent.cpp) ====
    // A new agent ("name" or "name|alias"), private unless shared; its items
    // are written into the new note, which reaches the database at Save.
    KVSTATUS CreateAgent(const KVString &name, int shared, KVAgent *agent);
    // A copy of an open agent in this database, saved like a new agent at
    // its next Save (duplicate-name check, fresh run information); without
    // a copy handle it is stored at once as the source's note holds it.
    KVSTATUS CreateAgent(KVAgent &source, KVAgent *copy);
    // Every shared agent of the database, and with withPrivate non-zero
    // the private ones too, bound without opening them; KVWARN_NOT_FOUND
    // with an empty array when there is none.
    KVSTATUS GetAgents(KVAgentArray *agents, int withPrivate);
    // ==== End of agents ====
    // ==== Forms, pages and subforms (sources/design/forms/kvform.cpp, kvpage.cpp, kvsbform.cpp) ====
    // Lookups bind the note to the handle without opening it; a name may
    // carry its alias after "|".
    int FormExists(const KVString &name) const;
    KVSTATUS GetFormXYZ(const KVString &name, KVForm *form) const;
    KVSTATUS GetFormXYZ(uint32_t noteID, KVForm *form) const;
    KVSTATUS GetFormXYZ(const UNIVERSALNOTEID *unid, KVForm *form) const;
    KVSTATUS GetForm(const KVString &name, KVForm *form) const { return GetFormXYZ(name, form); }
    KVSTATUS DeleteFormXYZ(const KVString &name);
    KVSTATUS DeleteFormXYZ(KVForm *form);
    // A new form goes to the handle, open and unsaved (the handle is
    // required). From an open form: a copy of its note in this database.
    KVSTATUS CreateForm(const KVString &name, KVForm *form);
    KVSTATUS CreateForm(KVForm &source, KVForm *form);
    // KVWARN_NOT_FOUND, the handle unchanged, without a default form.
    KVSTATUS GetDefaultForm(KVForm *form) const;
    int PageExists(const KVString &name) const;
    KVSTATUS GetPage(const KVString &name, KVPage *page) const;
    KVSTATUS GetPage(uint32_t noteID, KVPage *page) const;
    KVSTATUS GetPage(const UNIVERSALNOTEID *unid, KVPage *page) const;
    KVSTATUS DeletePage(const KVString &name);
    KVSTATUS DeletePage(KVPage *page);
    // A new page goes to the handle, or without one is saved and closed.
    // From an open page: its state is written to its note, then copied.
    KVSTATUS CreatePage(const KVString &name, KVPage *page);
    KVSTATUS CreatePage(KVPage &source, KVPage *page);
    int SubformExists(const KVString &name) const;
    KVSTATUS GetSubform(const KVString &name, KVSubform *subform) const;
    KVSTATUS GetSubform(uint32_t noteID, KVSubform *subform) const;
    KVSTATUS GetSubform(const UNIVERSALNOTEID *unid, KVSubform *subform) const;
    KVSTATUS DeleteSubform(const KVString &name);
    KVSTATUS DeleteSubform(KVSubform *subform);
    // A new subform goes to the handle (emptied first), or without one is
    // saved and closed. From an open subform: its state is written to its
    // note, then copied.
    KVSTATUS CreateSubform(const KVString &name, KVSubform *subform);
    KVSTATUS CreateSubform(KVSubform &source, KVSubform *subform);
    // The lookups of the other kinds (sources/design/lookup/kvdblook.cpp); agents
    // are found among the private ones too.
    int AgentExists(const KVString &name) const;
    KVSTATUS GetAgent(const KVString &name, KVAgent *agent) const;
    KVSTATUS GetAgent(uint32_t noteID, KVAgent *agent) const;
    KVSTATUS GetAgent(const UNIVERSALNOTEID *unid, KVAgent *agent) const;
    KVSTATUS DeleteAgent(const KVString &name);
    KVSTATUS DeleteAgent(KVAgent *agent);
    int FramesetExists(const KVString &name) const;
    KVSTATUS GetFrameset(const KVString &name, KVFrameset *frameset) const;
    KVSTATUS GetFrameset(uint32_t noteID, KVFrameset *frameset) const;
    KVSTATUS GetFrameset(const UNIVERSALNOTEID *unid, KVFrameset *frameset) const;
    KVSTATUS DeleteFrameset(const KVString &name);
    KVSTATUS DeleteFrameset(KVFrameset *frameset);
    int NavigatorExists(const KVString &name) const;
    KVSTATUS GetNavigator(const KVString &name, KVNavigator *navigator) const;
    KVSTATUS GetNavigator(uint32_t noteID, KVNavigator *navigator) const;
    KVSTATUS GetNavigator(const UNIVERSALNOTEID *unid, KVNavigator *navigator) const;
    KVSTATUS DeleteNavigator(const KVString &name);
    KVSTATUS DeleteNavigator(KVNavigator *navigator);
    int OutlineExists(const KVString &name) const;
    KVSTATUS GetOutline(const KVString &name, KVOutline *outline) const;
    KVSTATUS GetOutline(uint32_t noteID, KVOutline *outline) const;
    KVSTATUS GetOutline(const UNIVERSALNOTEID *unid, KVOutline *outline) const;
    KVSTATUS DeleteOutline(const KVString &name);
    KVSTATUS DeleteOutline(KVOutline *outline);
    // Script libraries by name look among those of the kind only; a kind
    // other than KVSCRIPTLIBRARYTYPE_* is KVERR_INVALID_PARAMETER before
    // any lookup (ScriptLibraryExists throws it).
    int ScriptLibraryExists(const KVString &name, KVSCRIPTLIBRARYTYPE kind) const;
    KVSTATUS GetScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind, KVScriptLibrary *library) const;
    KVSTATUS GetScriptLibrary(uint32_t noteID, KVScriptLibrary *library) const;
    KVSTATUS GetScriptLibrary(const UNIVERSALNOTEID *unid, KVScriptLibrary *library) const;
    KVSTATUS DeleteScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind);
    KVSTATUS DeleteScriptLibrary(KVScriptLibrary *library);
    // ==== End of forms and pages ====
    // ==== Image and applet resources: lookups and copies (sources/design/resources/kvimage.cpp, kvapplt.cpp)
    // ==== Lookups bind the note to the handle without opening it; a name may carry its alias after "|". The
    // arrays list every resource of the kind.
    int ImageExists(const KVString &name) const;
    KVSTATUS GetImage(const KVString &name, KVImageResource *image) const;
    KVSTATUS GetImage(uint32_t noteID, KVImageResource *image) const;
    KVSTATUS GetImage(const UNIVERSALNOTEID *unid, KVImageResource *image) const;
    KVSTATUS DeleteImage(const KVString &name);
    KVSTATUS DeleteImage(KVImageResource *image);
    KVSTATUS GetImages(KVImageResourceArray *images) const;
    // From an open image resource: its state is written to its note, then
    // copied.
    KVSTATUS CreateImage(KVImageResource &source, KVImageResource *image);
    int AppletExists(const KVString &name) const;
    KVSTATUS GetApplet(const KVString &name, KVAppletResource *applet) const;
    KVSTATUS GetApplet(uint32_t noteID, KVAppletResource *applet) const;
    KVSTATUS GetApplet(const UNIVERSALNOTEID *unid, KVAppletResource *applet) const;
    KVSTATUS DeleteApplet(const KVString &name);
    KVSTATUS DeleteApplet(KVAppletResource *applet);
    KVSTATUS GetApplets(KVAppletResourceArray *applets) const;
    // From an open applet resource: its file changes are applied to its
    // note (files attached and removed), then the note is copied.
    KVSTATUS CreateApplet(KVAppletResource &source, KVAppletResource *applet);
    // ==== End of image and applet resource lookups ====
    // ==== Shared fields (sources/design/shared/kvshared.cpp) ====
    // Lookups bind the note to the handle without opening it.
    int SharedFieldExists(const KVString &name) const;
    KVSTATUS GetSharedField(const KVString &name, KVSharedField *sharedField) const;
    KVSTATUS GetSharedField(uint32_t noteID, KVSharedField *sharedField) const;
    KVSTATUS GetSharedField(const UNIVERSALNOTEID *unid, KVSharedField *sharedField) const;
    KVSTATUS DeleteSharedField(const KVString &name);
    KVSTATUS DeleteSharedField(KVSharedField *sharedField);
    // A new shared field holding a copy of the field goes to the handle
    // (emptied first), open and unsaved, or without one is saved and
    // closed. A field that is a reference copies the shared field it
    // refers to.
    KVSTATUS CreateSharedField(const KVFormField &field, KVSharedField *sharedField);
    // The same with a new field of the name and field type; a type that is
    // no field type throws KVERR_INVALID_PARAMETER.
    KVSTATUS CreateSharedField(const KVString &name, KVRTTYPE type, KVSharedField *sharedField);
    // A copy of an open shared field; without a handle a name taken in
    // this database is KVERR_SHARED_FIELD_ALREADY_EXISTS.
    KVSTATUS CreateSharedField(KVSharedField &source, KVSharedField *copy);
    // ==== End of shared fields ====
    // ==== Form, page and subform arrays (sources/design/lookup/kvdblook.cpp) ====
    // Every element whose design flags make it of the kind, each listed
    // once whatever aliases it carries; KVWARN_NOT_FOUND with an empty
    // array when there is none.
    KVSTATUS GetForms(KVFormArray *forms) const;
    KVSTATUS GetPages(KVPageArray *pages) const;
    KVSTATUS GetSubforms(KVSubformArray *subforms) const;
    KVSTATUS GetFramesets(KVFramesetArray *framesets) const;
    KVSTATUS GetNavigators(KVNavigatorArray *navigators) const;
    KVSTATUS GetOutlines(KVOutlineArray *outlines) const;
    // Those of the kind only; a kind without a pattern fails before the lookup.
    KVSTATUS GetScriptLibraries(KVScriptLibraryArray *libraries, KVSCRIPTLIBRARYTYPE kind) const;
    KVSTATUS GetSharedFields(KVSharedFieldArray *sharedFields) const;
    // ==== End of form, page and subform arrays ====

private:
    // The body, after the value getters' check (throws for a null handle).
    KVDatabaseBody *CheckedBody() const;
    // A status-returning member's forwarding: KVERR_OBJECT_NOT_INITIALIZED
    // (through KVReturnError) for a null handle, else fn(body)'s answer.
    template <typename Fn> KVSTATUS Forward(Fn fn) const {
        if (KVSTATUS status = CheckBodyStatus())
            return status;
        return fn(GetDatabaseBody());
    }
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVDatabaseBody : public KVBody {
public:
    // A closed body for path on server (empty: local). *status receives 0,
    // KVERR_INVALID_DATABASE_NAME for an empty path, KVERR_STRING_TOO_LONG
    // when the network path or one of its parts does not fit its field, or
    // the platform's status. title (OMBCS, or null) is the title known in
    // advance. The body exists in any case; the caller deletes it on error.
    KVDatabaseBody(KVFolioSession *session, const KVString &path, const KVString &server, uint32_t *status,
                   const int *title);
    // A body around the platform database hDb, already open, whose network
    // path is netpath (OMBCS). On success the body owns hDb and closes it;
    // on error it does not take it.
    KVDatabaseBody(KVFolioSession *session, const char *netpath, DHANDLE hDb, uint32_t *status);
    // Close (its result dropped), then the dependent objects still listed.
    ~KVDatabaseBody() override;
    KVDatabaseBody(const KVDatabaseBody &) = delete;
    KVDatabaseBody &operator=(const KVDatabaseBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_DatabaseBody; }

    // Empties the fields (no handle, no paths, no flags); the dependent
    // objects, owner name and title are kept.
    void Init(KVFolioSession *session);
    // Opens the database. flags: KVDBOPEN_SESSION_DEFAULT alone for the
    // session's flags, else bits of KVDBOPEN_ACCEPTED_FLAGS only (platform
    // open options and KVDBOPEN_DELAY_COMMIT; else KVERR_INVALID_PARAMETER).
    // A non-empty user whose canonical name differs from the session's user
    // opens the database as that user. KVWARN_ALREADY_OPEN (never thrown) when open;
    // KVERR_DB_IS_DIRECTORY when the path names a directory.
    KVSTATUS Open(uint32_t flags, const KVString &user);
    // Closes the dependent objects, then the platform database. The body is
    // closed even when the platform's close fails (its status is answered).
    // KVWARN_NOT_OPEN (never thrown) when closed; 0 when called again from
    // inside a running Close.
    KVSTATUS Close() override;
    // Forgets the database without closing the platform handle (whoever
    // took the handle closes it) and empties the fields.
    void Reset();

    int IsOpen() const { return hDb_ != 0; }
    DHANDLE GetDbHandle() const;
    uint32_t GetDatabaseOpenFlags() const;
    int GetDelayCommit() const;
    // The platform's update flags for a note write: KVDB_UPDATE_DELAY_COMMIT
    // when the database was opened with delay commit, else 0.
    uint16_t GetUpdateFlags() const { return GetDelayCommit() ? KVDB_UPDATE_DELAY_COMMIT : 0; }
    // TRUE while open through Open as the session's own user (not around a
    // platform handle, nor for another user): a link look-up may then share it.
    int IsOpenAsSessionUser() const { return hDb_ != 0 && (stateFlags_ & kSessionUser) != 0; }
    // The access level (0 to 6) of the opener; a platform failure is thrown.
    uint32_t GetAccessLevel() const;
    // 0 for a database on this machine (no server, or the server is the
    // session's own identity), else 1. Name failures are thrown.
    int IsRemote() const;
    // Forgets the access control list linked to the body.
    void ClearACL() { acl_ = nullptr; }
    // The access control list linked to the body (null: none), and linking
    // one (KVACL::Assign links the list it reads).
    KVFolioClass *GetLinkedACL() const { return acl_; }
    void LinkACL(KVFolioClass *acl) { acl_ = acl; }
    // Reads the database's list into acl and links it to the body;
    // KVERR_DATABASE_CLOSED while the body is not open,
    // KVERR_ACL_OBJECT_ALREADY_EXISTS while another is linked (both through
    // KVReturnError).
    KVSTATUS GetACL(KVACL *acl);

    // The dependent-object list (see KVObjectList::AddObject and RemoveObject).
    KVSTATUS AddObjectToList(KVFolioClass *obj);
    KVSTATUS RemoveObjectFromList(KVFolioClass *obj);

    void SetSignDesignNotes(int sign) { signDesignNotes_ = sign; }
    int GetSignDesignNotes() const { return signDesignNotes_ != 0; }

    KVString GetPort() const;
    KVString GetOwnerName() const { return ownerName_; }
    // The network path field itself (OMBCS).
    const char *GetNetpath() const { return netPath_; }
    KVString GetFilepath() const;

    // --- Documents and notes ---

    // A new, unsaved document of this database (note class 1, no form) in
    // doc, which must be a KVDocument, KVMailMessage, KVCalendarEntry or
    // KVNote handle (else KVERR_NOTE_MISMATCH). The program saves it.
    KVSTATUS CreateDocument(KVDocument *doc);
    // The same with the item "Form" set to form (an empty form is
    // KVERR_NULL_STRING_PARAMETER); a KVNote handle is refused here. A
    // failure leaves doc as it was.
    KVSTATUS CreateDocument(KVDocument *doc, const KVString &form);
    // CreateNote(source, doc).
    KVSTATUS CreateDocument(KVDocument &source, KVDocument *doc);
    // A new, unsaved note of a special class: 2 (about-database document)
    // and 0x100 (using-database document) as documents, with the default bit
    // 0x8000, in a KVDocument, KVMailMessage or KVNote handle; 0x10 (icon,
    // with the default bit), 0x80, 0x800 and 0x1000 as plain notes in a
    // KVNote handle only. Another handle class is KVERR_NOTE_MISMATCH,
    // another class KVERR_INVALID_PARAMETER.
    KVSTATUS CreateNote(uint32_t noteClass, KVNote *note);
    // Copies source (of this or another open database) into this database
    // as a new note: new note ID and originator ID. With note, the copy is
    // handed to it open and unsaved (KVERR_NOTE_MISMATCH when the handle's
    // class cannot hold it); without, it is saved and closed at once. A
    // closed source is opened for the copy and closed again; an open one
    // has its cached changes written into its platform note first.
    KVSTATUS CreateNote(KVNote &source, KVNote *note);
    // Like CreateNote(source, note), but the copy is encrypted by the
    // platform with option (else KVERR_INVALID_PARAMETER). A source of
    // another database is copied here first into a temporary note, which
    // is discarded again.
    KVSTATUS CreateEncryptedNote(KVNote &source, KVENCRYPTOPTION option, KVNote *note);
    // An encrypted copy with the secret keys named by keys (no entry:
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER; an empty first entry:
    // KVERR_NULL_STRING_PARAMETER). The keys are written into the source's
    // "SecretEncryptionKeys" for the copy; afterwards, whatever the outcome,
    // the item is put back as it was (or removed) and an open source does
    // not count as modified; a source opened here is closed again.
    KVSTATUS CreateEncryptedNote(KVNote &source, const KVText &keys, KVNote *note);
    // The same with the one key (empty: KVERR_NULL_STRING_PARAMETER).
    KVSTATUS CreateEncryptedNote(KVNote &source, const KVString &key, KVNote *note);
    // The body for the open platform note hNote of note type noteType, by
    // the note's class and design type. On failure *status holds the status,
    // the body is gone (with it the platform note) and the result is null.
    KVNoteBody *CreateNoteBody(uint32_t noteType, DHANDLE hNote, uint32_t *status);
    // Whether a note handle of class classID may hold a note of the note type
    // word noteType (bit 0x8000 of the class is ignored): KVNote holds any note,
    // KVDocument and KVMailMessage the data notes (class 0x0001, 0x0002 or
    // 0x0100), KVCalendarEntry documents (0x0001), KVSharedField notes of class
    // bit 0x0400, each design handle its own design type; any other class none.
    static int IsNoteCompatible(KVCLASSID classID, uint32_t noteType);
    // Closes the note and deletes it from the database by its note ID, then
    // empties the handle. KVERR_WRONG_DATABASE for a note of another
    // database (nothing is deleted, the handle is kept).
    KVSTATUS DeleteNote(KVNote *note);
    KVSTATUS DeleteNote(uint32_t noteID);
    // DeleteNote for a document handle.
    KVSTATUS DeleteDocument(KVDocument *doc);
    // Deletes every note of the array in one platform call (all or none).
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER for an array without ID table,
    // KVERR_EMPTY_ARRAY_PARAMETER for an empty one, KVERR_WRONG_DATABASE for
    // an array of another database.
    KVSTATUS DeleteNotes(const KVNoteArray &notes);
    // Every live document (note type 1), or every live note of any class
    // (note type 0), as the array of this database; KVWARN_NOT_FOUND (never
    // thrown) with the array attached to this database and empty when there
    // is none.
    KVSTATUS GetDocuments(KVDocumentArray *docs);
    KVSTATUS GetNotes(KVNoteArray *notes);
    // The live notes whose class has a bit of classMask (1: the documents,
    // NOTE_CLASS_ALL: every note) as an ID table listed with this database,
    // whose Close deletes the table (or closes it while a handle holds it).
    // KVWARN_NOT_FOUND with *table null when there is none.
    KVSTATUS GetNoteTable(uint16_t classMask, KVIDTable **table);

    // --- Formula search ---

    // The notes that formula (a null formula: every note) selects, narrowed
    // by options (null: the defaults), as an ID table listed with this
    // database like those of GetNoteTable. KVWARN_NOT_FOUND with *table null
    // when the search ran through without a match; a search that failed
    // answers its failure, whatever it had collected. The options' completed
    // date receives the end time the platform reports. A search for the
    // default form or view (KVNOTETYPE_DEFAULTFORM, KVNOTETYPE_DEFAULTVIEW)
    // answers at most one note: the first candidate whose exact note type,
    // default bit included, is the one asked for.
    KVSTATUS Search(const KVFormula &formula, KVSearchOptions *options, KVIDTable **table);
    // The same search delivered as a note array of this database with the
    // options' note type: KVWARN_NOT_FOUND (never thrown) leaves the array
    // attached and empty; a failure leaves it as it was.
    KVSTATUS Search(const KVFormula &formula, KVNoteArray *notes, KVSearchOptions *options);

    // ---- Views and folders: lookup, creation, copying, moving (kvdbview.cpp)
    // Binds note (may be null: lookup only) to the design note of the name
    // or alias ("name|alias": the name; "|alias": the alias) and note type,
    // without opening it; an empty pattern is the type's default pattern.
    // KVERR_NOT_FOUND when there is none (views and agents: shared or private).
    KVSTATUS GetDesignNote(const KVString &name, uint32_t noteType, KVNote *note, const KVString &pattern);
    // Whether such a note exists; every failure but "not found" is thrown.
    int DesignNoteExists(const KVString &name, uint32_t noteType, const KVString &pattern);
    KVSTATUS DeleteDesignNote(const KVString &name, uint32_t noteType, const KVString &pattern);
    KVSTATUS DeleteDesignNote(KVNote *note);
    // Every design note of the type passing the pattern (empty: the type's
    // default), into notes: by a scan of the design collection, by a formula
    // search when the collection cannot be had; withPrivate non-zero adds the
    // private agents or views and folders. KVWARN_NOT_FOUND (an empty array
    // bound to this database and the note type) when there is none.
    KVSTATUS GetDesignNotes(uint32_t noteType, KVNoteArray *notes, const KVString &pattern, int withPrivate);
    // The same by a scan of the design collection alone.
    KVSTATUS GetDesignNotes1(uint32_t noteType, KVNoteArray *notes, const KVString &pattern);
    // Every design note of the type passing the pattern, by a formula search.
    KVSTATUS GetDesignNotes2(uint32_t noteType, KVNoteArray *notes, const KVString &pattern);
    KVSTATUS GetDefaultPattern(uint32_t noteType, KVString *pattern) const;
    KVString GetViewFolderPattern(KVVFTYPE kind) const;
    KVSTATUS CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder *templateView,
                          KVViewFolder *folder);
    KVSTATUS CreateView(const KVString &name, KVVFSHARINGOPTION sharing, const KVViewFolder *templateView,
                        KVViewFolder *view);
    KVSTATUS CreateViewFolder(const KVString &name, KVViewFolder &source, KVViewFolder *copy);
    KVSTATUS GetDefaultViewFolder(KVNote *view);
    KVSTATUS MoveFolder(const KVString &folder, const KVString &parent);
    KVSTATUS MoveFolder(const KVViewFolder &folder, const KVViewFolder &parent);
    int IsValidViewFolderName(const KVString &name, KVVFTYPE kind, KVVFSHARINGOPTION sharing);
    // ---- end of views and folders ----

    // ---- Properties and special documents (kvdbprop.cpp) ----------------
    // Each reads or writes the database on every call. Value getters throw
    // KVERR_DATABASE_CLOSED when the database is not open and a platform
    // failure as its status; setters and the document operations answer
    // them through KVReturnError and change nothing on failure.

    // Replica flags; the inverted ones (list in catalog, show in open
    // dialog, send deletions) answer true while their bit is clear.
    int GetDisableReplication() const;
    KVSTATUS SetDisableReplication(int on);
    int GetHideDesign() const;
    KVSTATUS SetHideDesign(int on);
    int GetListInDatabaseCatalog() const;
    KVSTATUS SetListInDatabaseCatalog(int on);
    int GetRemoveOldDocuments() const;
    KVSTATUS SetRemoveOldDocuments(int on);
    int GetNeverReplicate() const;
    KVSTATUS SetNeverReplicate(int on);
    int GetReplicateReceiveSummaries() const;
    KVSTATUS SetReplicateReceiveSummaries(int on);
    int GetShowInOpenDatabaseDialog() const;
    KVSTATUS SetShowInOpenDatabaseDialog(int on);
    int GetDisableBackgroundAgents() const;
    KVSTATUS SetDisableBackgroundAgents(int on);
    int GetReplicateSendDeletions() const;
    KVSTATUS SetReplicateSendDeletions(int on);
    KVREPLICATIONPRIORITY GetReplicationPriority() const;
    KVSTATUS SetReplicationPriority(KVREPLICATIONPRIORITY priority);
    uint32_t GetRemoveOldDocumentsDays() const;
    // Stores the low 16 bits of days.
    KVSTATUS SetRemoveOldDocumentsDays(uint32_t days);
    KVDatetime GetReplicationCutoffDatetime() const;
    KVSTATUS SetReplicationCutoffDatetime(const KVDatetime &cutoff);
    // Read from the database on every call (and kept in the body).
    tagTIMEDATE GetReplicaID();
    KVSTATUS SetReplicaID(const tagTIMEDATE &replicaID);

    // Writes one part (KVINFOPARSE_*) of the information buffer: the
    // OMBCS text replaces the part, the buffer is stored, and an icon note
    // carrying the buffer in "$TITLE" gets the new copy (quietly). Another
    // selector fails the assertion. A text the buffer cannot hold (127
    // bytes for the four parts) answers the platform's status.
    KVSTATUS SetDbInfo(uint16_t selector, const char *text) const;
    // The cached title; read from the database when there is none and the
    // database is open. A closed body answers its cached title (or empty).
    KVString GetTitle();
    KVSTATUS SetTitle(const KVString &title);
    KVString GetTemplateName() const;
    KVSTATUS SetTemplateName(const KVString &name);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    // The categories cut at every "," (entries untrimmed, possibly empty).
    KVText GetDatabaseCatalogCategories() const;
    // The entries joined by ","; more than 127 bytes together answer
    // KVERR_STRING_TOO_LONG and write nothing.
    KVSTATUS SetDatabaseCatalogCategories(const KVText &categories);
    // Whether the icon note carries the information buffer in "$TITLE"
    // (replicas then receive title and categories).
    int GetReplicateSendTitleAndCatalogInfo() const;
    KVSTATUS SetReplicateSendTitleAndCatalogInfo(int on);

    // The database ID, which is its creation stamp.
    tagTIMEDATE GetDatabaseID();
    KVDatetime GetCreated();
    KVDatetime GetDataLastModified() const;
    KVDatetime GetDesignLastModified() const;
    // The later of the two (the data time when they are equal).
    KVDatetime GetLastModified() const;
    // Bytes in use plus bytes free.
    uint32_t GetSize() const;
    // Bytes in use as a percentage of the size; 0 for an empty report.
    double GetPercentageUsed() const;
    // The database class given at creation.
    uint32_t GetType() const;
    // The server part of the path (the open database's own when it was
    // opened with option 0x0080); no open check.
    KVString GetServer() const;
    // The file path after its last "/", "\" or ":"; no open check.
    KVString GetFilename();
    KVSTATUS SetOwnerName(const KVString &owner);

    // The about and using documents and the icon note, bound without being
    // opened. KVWARN_NOT_FOUND (never thrown) when the database has none.
    // GetIcon and CreateIcon take a plain KVNote handle only
    // (KVERR_INVALID_PARAMETER otherwise).
    KVSTATUS GetAboutDatabaseDocument(KVDocument *doc);
    KVSTATUS GetUsingDatabaseDocument(KVDocument *doc);
    KVSTATUS GetIcon(KVNote *note);
    // New special notes: KVERR_NOTE_ALREADY_EXISTS when the database has an
    // about document or icon already; a using document is always made.
    KVSTATUS CreateAboutDatabaseDocument(KVDocument *doc);
    KVSTATUS CreateUsingDatabaseDocument(KVDocument *doc);
    KVSTATUS CreateIcon(KVNote *note);
    // The same as copies of a note of another open database
    // (KVERR_INVALID_PARAMETER for a note of this database or of none).
    KVSTATUS CreateAboutDatabaseDocument(KVDocument &source, KVDocument *doc);
    KVSTATUS CreateUsingDatabaseDocument(KVDocument &source, KVDocument *doc);
    KVSTATUS CreateIcon(KVNote &source, KVNote *note);
    // ---- end of properties and special documents --------------------------
    // ==== Unread and modified notes, storage elements, profile documents ====
    // (kvdbunrd.cpp) Status-returning members pass failures through
    // KVReturnError; a database that is not open answers
    // KVERR_DATABASE_CLOSED, which the storage-element and profile members
    // throw whatever the throw-all setting.

    // The notes whose class has a bit of classMask (low 16 bits) modified
    // after since, into notes (note type classMask), listed with this
    // database; until (may be null) receives the time up to which the list
    // is complete. None: KVWARN_NOT_FOUND (never thrown), notes empty. A
    // null since is KVERR_UNINITIALIZED_OBJECT_PARAMETER.
    KVSTATUS GetModifiedNotes(const KVDatetime &since, KVNoteArray *notes, uint32_t classMask,
                              KVDatetime *until);
    // The unread list of user (canonicalized; null: the session's user)
    // into unread (note type 0), made first when create is set and the user
    // has none. No list, or an empty one: KVWARN_NOT_FOUND (never thrown)
    // with unread empty and bound to this database.
    KVSTATUS GetUnreadList(KVNoteArray *unread, const KVString *user, int create);
    // Stores the user's marks from unread: only the differences from
    // previous when it is given (see VDBDbSetUnreadNoteTable). flush counts
    // only on a database opened with delay commit; otherwise the marks are
    // written through at once. Both arrays must carry a plain ID table
    // (KVERR_UNINITIALIZED_OBJECT_PARAMETER without one,
    // KVERR_INVALID_PARAMETER for another body) of this database
    // (KVERR_WRONG_DATABASE); their tables are read again afterwards.
    KVSTATUS SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, const KVString *user, int flush) const;
    // Brings unread up to date: documents changed since it was read are
    // added, deleted ones removed. The array's rules as for SetUnreadList.
    KVSTATUS UpdateUnreadList(KVNoteArray *unread) const;

    // A new object of size bytes in the database; element (may be null)
    // receives it. Without element the object stays, its ID unknown.
    KVSTATUS CreateStorageElement(uint32_t size, uint32_t objectClass, uint32_t privileges,
                                  KVStorageElement *element);
    // A handle naming the object objectID; the database is not asked.
    KVStorageElement GetStorageElement(uint32_t objectID);
    // Frees the object (by ID, or the one the element names).
    KVSTATUS DeleteStorageElement(uint32_t objectID);
    KVSTATUS DeleteStorageElement(KVStorageElement &element);

    // Opens the profile document of the profile and owner names (the owner
    // may be empty), made by the platform when there is none, into doc. An
    // empty profile name is KVERR_NULL_STRING_PARAMETER, a null doc
    // KVERR_NULL_POINTER_PARAMETER; doc is left as it was on failure.
    KVSTATUS OpenProfileDocument(const KVString &profile, const KVString &owner, KVProfileDocument *doc);
    // The same for the profile "CalendarProfile".
    KVSTATUS OpenCalendarProfileDocument(const KVString &owner, KVCalendarProfileDocument *doc);
    // Deletes the profile document; the platform's status when there is none.
    KVSTATUS DeleteProfileDocument(const KVString &profile, const KVString &owner);
    KVSTATUS DeleteCalendarProfileDocument(const KVString &owner);
    // Every profile document of the profile name (empty: of every name),
    // each open, into docs. A failure of the platform's listing is
    // answered and docs left as it was; a null docs is
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS GetProfileDocuments(const KVString &profile, KVProfileDocumentArray *docs);
    // ==== End of unread and modified notes, storage elements, profiles ====

    // --- Full-text index and search (kvft.cpp) ---
    // Each answers KVERR_DATABASE_CLOSED when the database is not open, and
    // platform failures through KVReturnError.

    // Builds or updates the index with the index option word; stopFile
    // (empty: none) names a stop-word file. On success the option word is
    // kept (GetFTIndexFlags) and stats, when given, receives the counts.
    KVSTATUS CreateFTIndex(uint16_t options, const KVString &stopFile, KVFTIndexStatistics *stats);
    // Updates the index with the default options (the kept word stays).
    KVSTATUS UpdateFTIndex(KVFTIndexStatistics *stats);
    // Removes the index; the kept option word becomes the default again.
    KVSTATUS DeleteFTIndex();
    // Whether the database has an index; other failures are thrown, also
    // KVERR_DATABASE_CLOSED.
    int IsFTIndexed();
    // The time of the last index run (a null output answers
    // KVERR_NULL_POINTER_PARAMETER before the open check).
    KVSTATUS GetLastFTIndexed(KVDatetime *last);
    // The option word kept for the index; the platform's ERR_FT_NO_INDEX
    // when there is no index.
    KVSTATUS GetFTIndexFlags(uint16_t *flags);
    // Runs query over the index into docs (note type 1): options null for
    // the defaults, refine null or an array of this database whose notes
    // alone may be found (KVERR_UNINITIALIZED_OBJECT_PARAMETER without a
    // table, KVERR_INVALID_PARAMETER for a handle of another class,
    // KVERR_WRONG_DATABASE for another database's array). A null query fails
    // the assertion "query", an empty one answers
    // KVERR_NULL_STRING_PARAMETER. Nothing found: KVWARN_NOT_FOUND (never
    // thrown) with docs attached to this database and empty.
    KVSTATUS FTSearch(const KVString *query, KVDocumentArray *docs, const KVFTSearchOptions *options,
                      const KVNoteArray *refine);

    // ---- Design lookup by identity, script-library kinds (kvdbdsgn.cpp) ----
    // Binds note to the note of that note ID or universal ID without opening
    // it or checking its kind (KVERR_NULL_POINTER_PARAMETER for a null
    // handle or universal ID).
    KVSTATUS GetDesignNote(uint32_t noteID, KVNote *note);
    KVSTATUS GetDesignNote(const UNIVERSALNOTEID *unid, KVNote *note);
    // The design-flags pattern of a script-library kind; another kind
    // answers KVERR_INVALID_PARAMETER (through KVReturnError) and the empty
    // text.
    KVString GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE kind) const;

    // ---- New design elements (each beside its kind in sources/design and
    // sources/agents) ----
    // From a name: KVERR_DATABASE_CLOSED when not open; the new element,
    // open and unsaved, goes to the handle, or without one (where the kind
    // allows it) is saved and closed at once. From an open element: its
    // state in memory is written to its note, then the note is copied into
    // this database (CreateNote). See the handles' members for each kind's
    // own checks.
    KVSTATUS CreateAgent(const KVString &name, int shared, KVAgent *agent);
    KVSTATUS CreateAgent(KVAgent &source, KVAgent *copy);
    KVSTATUS CreateApplet(const KVString &name, const KVString &directory, const KVText &files,
                          KVAppletResource *applet);
    KVSTATUS CreateApplet(KVAppletResource &source, KVAppletResource *applet);
    KVSTATUS CreateFrameset(const KVString &name, const KVFrameSplitOptions &options, KVFrameset *frameset);
    KVSTATUS CreateFrameset(KVFrameset &source, KVFrameset *frameset);
    KVSTATUS CreateImage(const KVString &name, KVImageResource *image);
    KVSTATUS CreateImage(const KVString &name, const KVString &path, KVImageResource *image);
    KVSTATUS CreateImage(KVImageResource &source, KVImageResource *image);
    KVSTATUS CreateNavigator(const KVString &name, KVNavigator *navigator);
    KVSTATUS CreateNavigator(KVNavigator &source, KVNavigator *navigator);
    KVSTATUS CreateOutline(const KVString &name, KVOutline *outline);
    KVSTATUS CreateOutline(KVOutline &source, KVOutline *outline);
    KVSTATUS CreatePage(const KVString &name, KVPage *page);
    KVSTATUS CreatePage(KVPage &source, KVPage *page);
    KVSTATUS CreateScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind, KVScriptLibrary *library);
    KVSTATUS CreateScriptLibrary(KVScriptLibrary &source, KVScriptLibrary *library);
    KVSTATUS CreateForm(const KVString &name, KVForm *form);
    KVSTATUS CreateForm(KVForm &source, KVForm *form);
    // Binds the database's default form to the handle (a KVForm or KVNote
    // handle, else KVERR_NOTE_MISMATCH); KVWARN_NOT_FOUND, the handle
    // unchanged, when there is none.
    KVSTATUS GetDefaultForm(KVForm *form);
    KVSTATUS CreateSharedField(const KVFormField &field, KVSharedField *sharedField);
    KVSTATUS CreateSharedField(const KVString &name, KVRTTYPE type, KVSharedField *sharedField);
    KVSTATUS CreateSharedField(KVSharedField &source, KVSharedField *copy);
    KVSTATUS CreateSubform(const KVString &name, KVSubform *subform);
    KVSTATUS CreateSubform(KVSubform &source, KVSubform *subform);
    // ---- End of new design elements ----
    // ==== Shared actions (sources/agents/actions/kvsharedact.cpp) ====
    // See KVDatabase::CreateSharedActions; every status through
    // KVReturnError.
    KVSTATUS CreateSharedActions(const KVActions &actions, KVNote *note);
    KVSTATUS CreateSharedActions(KVNote &source, KVNote *note);
    // ==== End of shared actions ====
    // ==== Database identity (kvdbprop.cpp) ====
    // Whether the two bodies stand for one database: their database IDs
    // are equal. Either body closed throws KVERR_OBJECT_CLOSED, a failed
    // read its status, as GetDatabaseID does.
    bool IsSameDatabase(KVDatabaseBody *other);
    // ==== End of database identity ====

private:
    // ---- Properties (kvdbprop.cpp) ----
    // The replica record: ReplicaInfo throws (closed, platform failure),
    // LoadReplicaInfo and StoreReplicaInfo answer through KVReturnError.
    DBREPLICAINFO ReplicaInfo() const;
    KVSTATUS LoadReplicaInfo(DBREPLICAINFO *record) const;
    KVSTATUS StoreReplicaInfo(const DBREPLICAINFO &record);
    int ReplicaFlag(uint16_t bit) const;
    KVSTATUS SetReplicaFlag(uint16_t bit, int on);
    // One part of the information buffer (throws).
    KVString InfoField(uint16_t selector) const;
    void ModifiedTimes(tagTIMEDATE *data, tagTIMEDATE *design) const;
    void SpaceUsage(uint32_t *allocated, uint32_t *free) const;
    KVSTATUS GetSpecialDocument(uint16_t noteClass, KVNote *note);
    // 0 when the database has no special note of the class yet,
    // KVERR_NOTE_ALREADY_EXISTS when it has, else the lookup's failure.
    KVSTATUS CheckNoSpecialNote(uint16_t noteClass) const;
    // A copy of a note of another database as the special note of the class.
    KVSTATUS CopySpecialNote(uint16_t noteClass, KVNote &source, KVNote *note);
    tagTIMEDATE dbID_ = {};      // the database ID last read
    tagTIMEDATE replicaID_ = {}; // the replica ID last read
    // ---- end of properties ----
    enum : uint16_t {
        kDelayCommit = 0x0001, // opened with KVDBOPEN_DELAY_COMMIT
        kClosing = 0x0002,     // Close is running
        kSessionUser = 0x0004, // opened by Open as the session's own user
    };

    KVFolioSession *Session() const;
    // Throws KVERR_DATABASE_CLOSED when not open.
    void ThrowIfClosed() const;
    // Splits netPath_ into port, server and file path.
    KVSTATUS ParseNetpath();
    // Wraps the platform table in a KVIDTable listed with this database;
    // the platform table is destroyed on failure.
    KVSTATUS ListIDTable(DHANDLE table, KVIDTable **result);
    // Search's re-check of a default form or view search: the first
    // candidate of table (which is consumed) whose exact note type is
    // noteType.
    KVSTATUS FindDefaultNote(DHANDLE table, uint32_t noteType, KVIDTable **result);
    // The body of a new document (and its "Form" when form is given) handed
    // to doc; a failure deletes the body and leaves doc as it was.
    KVSTATUS MakeDocument(KVDocument *doc, const KVString *form);
    // The last steps of every copy into this database: the in-memory copy
    // (of note type noteType) gets a new originator ID, a new note ID on
    // its first save and this database; then it is handed to note, or,
    // without note, saved and closed. The copy is closed on every failure.
    KVSTATUS StoreCopy(uint32_t noteType, DHANDLE copy, KVNote *note);
    // GetDocuments and GetNotes: the notes of classMask into notes, recorded
    // with noteType.
    KVSTATUS GetNoteArray(uint16_t classMask, uint32_t noteType, KVNoteArray *notes);
    // Hands the outcome of a search or note-table lookup to notes: with 0
    // the table, with KVWARN_NOT_FOUND a new empty table; either way with
    // this database and noteType. Any other status is answered as it is and
    // notes keeps what it had.
    KVSTATUS DeliverNotes(KVSTATUS status, KVIDTable *table, uint32_t noteType, KVNoteArray *notes);
    // The design-collection scan of GetDesignNotes1 into a platform table.
    KVSTATUS ScanDesignCollection(uint32_t noteType, const KVString &any, const KVString &none,
                                  const KVString &all, DHANDLE table);

    KVFolioClass *acl_ = nullptr;    // the access control list linked to the body; not owned
    DHANDLE hDb_ = 0;                // the open platform database; 0 exactly while closed
    uint16_t stateFlags_ = 0;        // kDelayCommit, kClosing
    const char *fileName_ = nullptr; // file-name part of filePath_ once computed; null until then
    char filePath_[KVMAXPATH];       // file part of the network path (OMBCS)
    uint16_t ftIndexFlags_ = 0;      // full-text index options last used
    char netPath_[KVMAXPATH];        // the network path the database is opened by (OMBCS)
    KVObjectList objects_;           // dependent objects, closed before the database
    uint32_t openFlags_ = 0;         // flags of the last successful Open (session default resolved)
    KVString ownerName_;             // whose mail or calendar database this is
    char port_[MAXPORTNAME];         // port part of the network path (OMBCS)
    char server_[KVMAXPATH];         // server part of the network path; empty for a local database
    int signDesignNotes_ = 1;        // design notes saved here are signed
    KVString title_;                 // the title known in advance or read; empty: read it again
};

// ---- Inline members of the handles above that need the bodies ----
inline KVDatabaseBody *KVDatabase::GetDatabaseBody() const {
    return static_cast<KVDatabaseBody *>(body_);
}

inline KVDatabase &KVDatabase::operator=(KVDatabaseBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

#endif
