// KVFolioSession: a program's session with the library, one per thread. The
// first thread's session starts the library (and usually the platform) with
// Init and stops it with Term; each further thread makes its own session and
// calls InitThread and TermThread on it. The session lists the objects it
// hands out (database and message-queue bodies, objects given to
// AddObjectToList) and deletes or closes them at Term or TermThread.
//
// A session is made with its own operator new from ordinary process memory,
// never from the library heap, so it is never in an object list and the final
// heap sweep never meets it. Constructing a session makes it the current
// session of the constructing thread (KVGetSession); destroying it, or Term,
// clears that when it still names this session.
//
// The session's services (environment, names, servers, add-in, message
// queues) check first that the session is initialized (by Init or
// InitThread); a failed check gives KVERR_SESSION_NOT_INITIALIZED, thrown by
// the members that return a value and returned through KVReturnError by the
// ones that return a status, unless a member says otherwise. Text crosses the
// platform interface as OMBCS.
//
// Thread rule: a session is used only by the thread that created it.
#ifndef KVSESSION_H
#define KVSESSION_H

#include <cstddef>
#include <cstdint>

#include "folio/global.h"
#include "folio/ns.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/objlist.h"

struct KVRTPARSERERRORDATA;
class KVDatabase;
class KVDocument;
class KVDatetime;
class KVInternational;
class KVMessageQueue;
class KVServerAddin;
class KVText;

// The platform's longest path, NUL included: the room ConstructNetPathname
// needs in its output buffer.
constexpr uint32_t KVMAXPATH = MAXPATH;

// Database open flags (GetDatabaseOpenFlags): the platform's open options
// and delay commit; a non-zero value must hold at least one of these bits.
constexpr uint32_t KVDBOPEN_ACCEPTED_FLAGS = 0x103BF;

// Bytes of a replication file list: the names, each followed by its NUL.
constexpr uint32_t KVREPLFILELIST_SIZE = 128;

// The view and folder entry cache size when the environment does not set one.
constexpr uint32_t KVVIEWCACHE_DEFAULT_SIZE = 100;

// Called by the rich-text parser when a record cannot be read: 0 keeps the
// tree read so far, any other value is the status the load ends with.
typedef uint32_t (*KVRTPARSERERRORHANDLER)(const KVRTPARSERERRORDATA &data);

class KVFolioSession : public KVFolioClass {
public:
    // Takes the global throw-all setting, then becomes the current session of
    // this thread (throws KVERR_CANNOT_GET_TLS when no thread key can be had).
    KVFolioSession();
    // Term(0) when started by Init, else TermThread when started by
    // InitThread; results are dropped.
    ~KVFolioSession() override;
    KVFolioSession(const KVFolioSession &) = delete;
    KVFolioSession &operator=(const KVFolioSession &) = delete;

    // Ordinary process memory; KVERR_NO_MEMORY is thrown when none is left.
    static void *operator new(size_t size);
    static void operator delete(void *p);

    KVCLASSID GetClassID() const override { return KVCLASSID_FolioSession; }

    // Starts the library; with initPlatform 0 the platform (already running
    // this program) is left alone.
    KVSTATUS Init(int initPlatform);
    // Starts the library and the platform with the program's arguments.
    KVSTATUS Init(int argc, char **argv);
    // Per-thread start, once some session has started the library.
    KVSTATUS InitThread();
    // Deletes every listed object, stops the library and, when this session
    // started it, the platform. With reportLeaks 0 the leak warning
    // KVWARN_MEMORY_LEAK is answered as 0. KVERR_SESSION_NOT_INITIALIZED is
    // returned (never thrown) for a session not started by Init.
    KVSTATUS Term(int reportLeaks);
    KVSTATUS TermThread();
    int IsInitialized() const { return (stateFlags_ & (kInitialized | kThreadInitialized)) != 0; }
    int IsThreadInitialized() const { return (stateFlags_ & kThreadInitialized) != 0; }

    // Lists obj so that Term or TermThread deletes it at the latest.
    KVSTATUS AddObjectToList(KVFolioClass *obj);

    // The session's own throw-all setting; it holds until the next change of
    // the global setting, which the session then follows.
    void SetThrowAllErrors(int on);
    int GetThrowAllErrors();

    // --- Environment (the variables of the platform's ini file) ---
    // The variable's value; the empty string when it is not set.
    KVString GetEnvironmentString(const KVString &name);
    // The value read as a decimal integer (0 when absent or not a number).
    int32_t GetEnvironmentValue(const KVString &name);
    // Set the variable for the whole process and in the ini file. An empty
    // name answers KVERR_NULL_STRING_PARAMETER, a name or value with a NUL
    // byte KVERR_INVALID_PARAMETER; a value the platform refuses (a value
    // over 255 bytes, a name with "=", a line break) answers its status.
    KVSTATUS SetEnvironmentString(const KVString &name, const KVString &value);
    KVSTATUS SetEnvironmentValue(const KVString &name, int32_t value);
    // The platform's data directory, asked once and kept until Term.
    KVString GetDataDirectory();
    // The platform's current date and time.
    KVDatetime GetCurrentDatetime();

    // --- Location, mail and ports (sessloc.cpp) ---
    // The current location's document of the local address book (view
    // "($Locations)", by user or "*", then location name), unopened; it
    // closes the address book with itself. KVWARN_NOT_FOUND when there is
    // none or the lookup fails.
    KVSTATUS GetLocationDocument(KVDocument *document);
    // The mail server of the location (empty for local mail), else the ini
    // variable "MailServer".
    KVString GetMailServer();
    // A handle (not opened) on the mail database of the location, else the
    // one the ini variables name; KVERR_NO_MAIL_DATABASE when none is named.
    KVSTATUS GetMailDatabase(KVDatabase *database);
    // The ini variable "MailSystem", read once per session.
    uint32_t GetMailProgram();
    // The enabled ports: the ini "Ports" lines less the location's
    // "DisabledPorts". Failures are thrown.
    KVText GetPorts();
    // The port for server paths: empty, or one of GetPorts (else 2597).
    KVSTATUS SetPortName(const KVString &name);
    KVSTATUS SetPort(const KVString &name) { return SetPortName(name); }
    KVString GetPort() const { return portName_; }

    // --- Identity and names ---
    // The user's (or, on a server, the server's) canonical name as the
    // platform's identity stands now: the name the ID file that
    // "KeyFileName" names carries while one is named, else "UserName".
    // Asked anew on every call, so it follows a change of either; empty
    // while the platform gives none (an ID file it cannot read, say).
    KVString GetUserNameText();
    KVString GetUserName();
    // The abbreviated or canonical form of a hierarchical name into *out.
    // KVERR_NULL_STRING_PARAMETER for an empty name,
    // KVERR_NULL_POINTER_PARAMETER for a null out, else the platform's status.
    KVSTATUS AbbreviateName(const KVString &name, KVString *out);
    KVSTATUS CanonicalizeName(const KVString &name, KVString *out);

    // --- Servers ---
    // The known servers (through the session's port, or all ports) as a text list.
    KVSTATUS GetServerNames(KVText *out);
    // 1 when the server answers; an unreachable server (or a name the
    // platform cannot make canonical) is 0. An empty name throws
    // KVERR_INVALID_PARAMETER.
    int IsServerAvailable(const KVString &server);
    // The platform's build version, of this machine (an empty server: asked
    // once per session) or of a server, read from the data directory opened
    // as a database.
    KVSTATUS GetFolioVersion(uint16_t *version, const KVString &server);
    // The network path of the database path on server (a local path for an
    // empty server) into out, which must hold KVMAXPATH bytes; the platform
    // never writes more. A null out fails the assertion "buffer"; an empty
    // path, or a path or server with a NUL byte, answers
    // KVERR_INVALID_DATABASE_NAME through KVReturnError; the
    // platform's status is returned as it is (never thrown).
    KVSTATUS ConstructNetPathname(const KVString &path, const KVString &server, char *out);
    // Runs a console command on server; *response gets the reply, or the
    // empty string when the command fails. KVERR_NULL_POINTER_PARAMETER for
    // a null response, KVERR_INVALID_PARAMETER for an empty server or command.
    KVSTATUS ExecuteServer(const KVString &server, const KVString &command, KVString *response);

    // The platform's current international settings; throws
    // KVERR_SESSION_NOT_INITIALIZED before Init or InitThread.
    KVInternational GetInternational() const;

    // --- Session settings ---
    // The flags that database opens asking for the session's flags use.
    uint32_t GetDatabaseOpenFlags() const;
    // 0, or a value with at least one bit of KVDBOPEN_ACCEPTED_FLAGS (other
    // bits are kept); anything else answers KVERR_INVALID_PARAMETER.
    KVSTATUS SetDatabaseOpenFlags(uint32_t flags);
    // The view and folder entry cache size: the environment variable
    // "$KVOBJAPI_MAX_CACHE_ENTRIES" read as a number and truncated towards
    // zero (its low 32 bits), or KVVIEWCACHE_DEFAULT_SIZE when unset.
    uint32_t GetViewFolderCacheSize();
    // Stores size (KVVIEWCACHE_DEFAULT_SIZE for 0); any failure is thrown.
    KVSTATUS SetViewFolderCacheSize(uint32_t size);

    // --- Server add-in and message queues ---
    // Attaches addin (not owned) to this session and makes its default
    // status line. KVERR_ADDIN_ALREADY_INITIALIZED when the session has an
    // add-in already, KVERR_NULL_POINTER_PARAMETER for a null addin.
    KVSTATUS GetServerAddin(const KVString &taskName, const KVString &text, KVServerAddin *addin);
    // Creates the platform queue `name` (holding at most quota messages; the
    // platform's limit for 0) and opens it into *queue, whose body the
    // session lists. With a null queue the queue is created and nothing
    // stays open.
    KVSTATUS CreateMessageQueue(const KVString &name, uint32_t quota, KVMessageQueue *queue);
    KVSTATUS CreateMessageQueue(const KVString &name, KVMessageQueue *queue);
    // A listed body for the existing queue `name`, not opened: the program
    // calls Open on the handle.
    KVSTATUS GetMessageQueue(const KVString &name, KVMessageQueue *queue);

    // --- Log entries (sources/logentry.cpp) ---
    // Opens a new platform log entry called name into *entry. An entry that
    // is open already answers KVERR_INVALID_LOGENTRY; a null entry
    // KVERR_NULL_POINTER_PARAMETER; the platform's refusal (an empty name,
    // say) its status. All through KVReturnError.
    KVSTATUS CreateLogEntry(class KVLogEntry *entry, const KVString &name);
    // Writes the entry into the log database; on success the entry is no
    // longer open. A failure leaves it open (it may be completed again or
    // discarded). KVERR_INVALID_LOGENTRY when no entry is open.
    KVSTATUS CompleteLogEntry(class KVLogEntry *entry);
    // Drops the entry without writing it. Before Init or InitThread this
    // throws KVERR_SESSION_NOT_INITIALIZED; KVERR_INVALID_LOGENTRY when no
    // entry is open.
    KVSTATUS DiscardLogEntry(class KVLogEntry *entry);
    // --- end of log entries ---

    // --- Databases ---
    // Gives *database a new body for path on server (empty: this machine),
    // listed by the session and not opened: the program calls Open on the
    // handle, whose Open reports a database that is not there. An empty path
    // answers KVERR_INVALID_DATABASE_NAME, a path that does not fit the
    // platform's path room KVERR_STRING_TOO_LONG; either leaves the handle
    // as it was. KVERR_NULL_POINTER_PARAMETER for a null database.
    KVSTATUS GetDatabase(const KVString &path, KVDatabase *database, const KVString &server);
    // The same with the path as native text.
    KVSTATUS GetDatabase(const char *path, KVDatabase *database, const KVString &server);
    // The same on this machine.
    KVSTATUS GetDatabase(const KVString &path, KVDatabase *database);
    KVSTATUS GetDatabase(const char *path, KVDatabase *database);
    // Gives *database an open body around the platform database hDb, which
    // the body owns from then on (on failure the caller keeps it). A zero
    // hDb answers KVERR_INVALID_PARAMETER (before database is looked at).
    KVSTATUS GetDatabase(DHANDLE hDb, KVDatabase *database);

    // ---- Databases by replica ID, listings, deletion, compaction (sessdb.cpp)
    // Gives *database a closed body for the database of that replica ID in
    // the data directory of server (empty: this machine) or below it; the
    // platform's status when there is none.
    KVSTATUS GetDatabase(const tagTIMEDATE &replicaID, KVDatabase *database, const KVString &server);
    // The databases of directory (empty: the data directory) on server as
    // *array: kinds holds KVDBARRAY_DATABASES and/or KVDBARRAY_TEMPLATES,
    // optionally KVDBARRAY_SUBDIRECTORIES (anything else:
    // KVERR_INVALID_PARAMETER). KVWARN_NOT_FOUND (never thrown) with a
    // valid, empty array when there is none.
    KVSTATUS GetDatabases(class KVDatabaseArray *array, const KVString &server, const KVString &directory,
                          uint16_t kinds);
    // The address books of server as *array; KVWARN_NOT_FOUND as above.
    KVSTATUS GetAddressBooks(class KVDatabaseArray *array, const KVString &server);
    // Deletes the database file; the platform refuses a database open in
    // this process. The handle form closes the database first and, once the
    // file is gone, leaves the handle null; when the platform refuses, the
    // handle keeps its closed body.
    KVSTATUS DeleteDatabase(const KVString &path, const KVString &server);
    KVSTATUS DeleteDatabase(KVDatabase *database);
    // Compacts a closed local database. *after receives the file's size
    // after compaction and *before its size before (either may be null).
    // An empty path answers KVERR_NULL_STRING_PARAMETER; a database open
    // through the handle the platform's ERR_COMPACT_OPEN, a remote one
    // ERR_COMPACT_REMOTE.
    KVSTATUS CompactDatabase(const KVString &path, uint32_t *after, uint32_t *before) const;
    KVSTATUS CompactDatabase(const KVDatabase &database, uint32_t *after, uint32_t *before) const;
    // ---- end of databases by replica ID ...

    // ---- Replication (sessrepl.cpp) ----------------------------------------
    // Replicates the local databases with server, with the default options.
    // The platform's status comes back as it is and is never thrown (a
    // server other than this machine answers "server not reachable").
    KVSTATUS Replicate(const KVString &server) const;
    // The same with options: their port, option word and file list (the
    // names with their NULs in KVREPLFILELIST_SIZE bytes, else
    // KVERR_FILELIST_TOO_LONG); a platform failure through KVReturnError.
    // On success *stats (may be null) receives the run's counts.
    KVSTATUS Replicate(const KVString &server, const class KVReplicationOptions &options,
                       class KVReplicationStatistics *stats) const;
    // ---- end of replication ------------------------------------------------

    // --- Database creation (sources/createdb.cpp) ---
    // Creates an empty database at path on server (empty: this machine),
    // then gives it a fresh access control list (the default entry at
    // Designer level, the server groups "LocalDomainServers" and
    // "OtherDomainServers" at Manager level). With database given it
    // receives the new database open, its body listed by the session; with
    // null the database is closed again. An empty path answers
    // KVERR_INVALID_DATABASE_NAME; a list that cannot be made, filled or
    // stored KVERR_CANNOT_CREATE_ACL; the platform's refusals their status
    // (an existing file without the overwrite option: ERR_FILE_EXISTS, the
    // file left as it is). Options asking for a full-text index build it for
    // a local database. A database whose access control list cannot be set
    // up is deleted again.
    KVSTATUS CreateDatabase(const KVString &path, const KVString &server,
                            const class KVCreateDatabaseOptions &options, KVDatabase *database);
    // The same with default options.
    KVSTATUS CreateDatabase(const KVString &path, const KVString &server, KVDatabase *database);

    // Copies and replicas of the source database (path and server, or an
    // open or closed handle: KVERR_UNINITIALIZED_OBJECT_PARAMETER for a null
    // one) at the new path on the new server. The copy holds every note (the
    // design only with the options' design-only choice), the private notes
    // included; a replica keeps the source's replica ID. Without the
    // overwrite option an existing target answers
    // KVERR_DATABASE_ALREADY_EXISTS and neither file changes. With database
    // the new database is handed out open, its body listed by the session;
    // without, it is closed again. A copy that fails after it was made is
    // deleted again.
    KVSTATUS CreateDatabaseCopyOrReplica(const KVString &sourcePath, const KVString &sourceServer,
                                         const KVString &path, const KVString &server,
                                         const class KVCreateDatabaseOptions &options, KVDatabase *database,
                                         int replica);
    KVSTATUS CreateDatabaseCopyOrReplica(const KVDatabase &source, const KVString &path,
                                         const KVString &server, const class KVCreateDatabaseOptions &options,
                                         KVDatabase *database, int replica);
    KVSTATUS CreateDatabaseCopy(const KVString &sourcePath, const KVString &sourceServer,
                                const KVString &path, const KVString &server,
                                const class KVCreateDatabaseOptions &options, KVDatabase *database);
    KVSTATUS CreateDatabaseCopy(const KVString &sourcePath, const KVString &sourceServer,
                                const KVString &path, const KVString &server, KVDatabase *database);
    KVSTATUS CreateDatabaseCopy(const KVDatabase &source, const KVString &path, const KVString &server,
                                const class KVCreateDatabaseOptions &options, KVDatabase *database);
    KVSTATUS CreateDatabaseCopy(const KVDatabase &source, const KVString &path, const KVString &server,
                                KVDatabase *database);
    KVSTATUS CreateDatabaseReplica(const KVString &sourcePath, const KVString &sourceServer,
                                   const KVString &path, const KVString &server,
                                   const class KVCreateDatabaseOptions &options, KVDatabase *database);
    KVSTATUS CreateDatabaseReplica(const KVString &sourcePath, const KVString &sourceServer,
                                   const KVString &path, const KVString &server, KVDatabase *database);
    KVSTATUS CreateDatabaseReplica(const KVDatabase &source, const KVString &path, const KVString &server,
                                   const class KVCreateDatabaseOptions &options, KVDatabase *database);
    KVSTATUS CreateDatabaseReplica(const KVDatabase &source, const KVString &path, const KVString &server,
                                   KVDatabase *database);
    // A copy of the template (all notes, its access control list) whose
    // inherits-from name is the template's name when the options inherit
    // the design (a template without a name then answers
    // KVERR_NOT_TEMPLATE_DATABASE and nothing is made), else empty.
    KVSTATUS CreateDatabaseFromTemplate(const KVString &templatePath, const KVString &templateServer,
                                        const KVString &path, const KVString &server,
                                        const class KVCreateDatabaseOptions &options, KVDatabase *database);
    KVSTATUS CreateDatabaseFromTemplate(const KVString &templatePath, const KVString &templateServer,
                                        const KVString &path, const KVString &server, KVDatabase *database);
    KVSTATUS CreateDatabaseFromTemplate(const KVDatabase &templateDb, const KVString &path,
                                        const KVString &server, const class KVCreateDatabaseOptions &options,
                                        KVDatabase *database);
    KVSTATUS CreateDatabaseFromTemplate(const KVDatabase &templateDb, const KVString &path,
                                        const KVString &server, KVDatabase *database);
    // --- end of database creation ---

    // Both throw KVERR_SESSION_NOT_INITIALIZED before Init or InitThread.
    KVRTPARSERERRORHANDLER GetRTParserErrorHandler() const;
    // Installs handler (null removes it) and returns the one it replaces.
    KVRTPARSERERRORHANDLER SetRTParserErrorHandler(KVRTPARSERERRORHANDLER handler);

    // --- Certifiers and ID files ---
    // Opens the certifier ID file with the password (empty: none) and hands
    // the context to *certifier, whose certificates then expire at
    // expiration. text is passed to the platform unchanged.
    KVSTATUS GetCertifier(const KVString &path, const KVDatetime &expiration, class KVCertifier *certifier,
                          const KVString &password, const KVString &text);
    KVSTATUS GetCertifier(const class KVIDFile &idFile, const KVDatetime &expiration,
                          class KVCertifier *certifier, const KVString &password, const KVString &text);
    // Creates a new organisation certifier ID file named by nameText (with
    // the options' country) and opens it into *certifier.
    KVSTATUS CreateCertifier(const KVString &path, const class KVRegistrationOptions &options,
                             const KVString &nameText, const KVDatetime &expiration,
                             class KVCertifier *certifier, const KVString &text);
    KVSTATUS CreateCertifier(const class KVIDFile &idFile, const class KVRegistrationOptions &options,
                             const KVString &nameText, const KVDatetime &expiration,
                             class KVCertifier *certifier, const KVString &text);
    // Checks that path names a readable ID file and fills *idFile.
    KVSTATUS GetIDFile(const KVString &path, class KVIDFile *idFile) const;
    // --- end of certifiers and ID files ---

    // --- Administration, mail, calendars and free time ---
    // Hands out the administration process of server (empty:
    // KVERR_INVALID_PARAMETER), with its requests database open; a failure
    // to find or open that database is returned and *process is unchanged.
    KVSTATUS CreateAdministrationProcess(const KVString &server, class KVAdministrationProcess *process);
    // A new memo (form "Memo", empty "Body") in the user's mail database.
    KVSTATUS CreateMailMessage(class KVMailMessage *message);
    // The database at path on server (empty path: the user's mail database)
    // opened as a calendar whose owner is owner (empty: the user).
    KVSTATUS GetCalendar(class KVCalendar *calendar, const KVString &server, const KVString &path,
                         const KVString &owner);
    // Appends to *result the free intervals of at least duration minutes
    // that every one of names has within each range of ranges.
    KVSTATUS FreeTimeSearch(const class KVDatetimes &ranges, unsigned long duration, class KVDatetimes *result,
                            KVText &names) const;
    KVSTATUS FreeTimeSearch(const class KVDatetimes &ranges, unsigned long duration, class KVDatetimes *result,
                            const KVString &name) const;
    KVSTATUS FreeTimeSearch(const class KVDatetimes &ranges, unsigned long duration, class KVDatetimes *result);
    KVSTATUS FreeTimeSearch(const class KVDatetimeRange &range, unsigned long duration,
                            class KVDatetimes *result, KVText &names) const;
    KVSTATUS FreeTimeSearch(const class KVDatetimeRange &range, unsigned long duration,
                            class KVDatetimes *result, const KVString &name) const;
    KVSTATUS FreeTimeSearch(const class KVDatetimeRange &range, unsigned long duration,
                            class KVDatetimes *result);
    // --- end of administration, mail, calendars and free time ---

    // ---- Link look-ups (sessdb.cpp)
    // The database a rich-text link names by replica ID, as GetDatabase
    // (replicaID, database, server) gives it, except that on this machine
    // (server null) the body handed out here last for that replica ID is
    // shared again while it is open as the session's user with its default
    // open flags: links into one database then follow it without locating
    // and opening it once a link. Otherwise the database is located afresh,
    // since its file may have gone or changed.
    KVSTATUS GetLinkTargetDatabase(const tagTIMEDATE &replicaID, KVDatabase *database,
                                   const KVString &server);
    // A database of that replica ID on this machine that the program holds
    // open through this session as the session's own user with its default
    // open flags, shared; KVWARN_NOT_FOUND (never thrown) when there is
    // none. A link look-up finds its note there rather than opening the
    // link's database for the look-up.
    KVSTATUS GetOpenLinkTarget(const tagTIMEDATE &replicaID, KVDatabase *database);
    // The link look-ups remember the bodies of at most this many replica
    // IDs, forgetting the least recently asked first. They keep no
    // database alive or open: a body the program lets go or closes is no
    // longer found. What they remember goes at Term and TermThread.
    static constexpr uint32_t kLinkTargetsKept = 16;
    // --- end of link look-ups ---

private:
    // Lists a new array body and hands it to *array (GetDatabases,
    // GetAddressBooks); a status other than 0 or KVWARN_NOT_FOUND deletes it.
    KVSTATUS HandOutArray(class KVDatabaseArrayBody *body, KVSTATUS status, class KVDatabaseArray *array);

    friend struct KVFolioSessionTestAccess; // test hook: the library's own tests only
    friend class KVServerAddin;

    enum : uint16_t {
        kInitialized = 0x0001,       // by Init
        kThreadInitialized = 0x0002, // by InitThread
        kStartedPlatform = 0x0004,   // this session started the platform and stops it in Term
    };
    static constexpr uint32_t kMailProgramUnknown = 9999;

    KVSTATUS Initialize(uint32_t version, int argc, char **argv, int initPlatform, const char *iniPath);
    void ThrowUnlessInitialized() const;
    void ForgetCaches();
    void StopBeingCurrent() const;
    // Called by the add-in's Close: the session forgets addin when it is the
    // one attached.
    void DetachServerAddin(const KVServerAddin *addin);
    // AbbreviateName and CanonicalizeName, with the platform's converter.
    typedef STATUS (*NameConverter)(DWORD, const char *, const char *, char *, WORD, WORD *);
    KVSTATUS ConvertName(NameConverter convert, const KVString &name, KVString *out);

    uint32_t dbOpenFlags_ = 0;
    char *dataDirectory_ = nullptr; // cached data directory, OMBCS (new[]), or null
    uint16_t stateFlags_ = 0;
    uint32_t apiVersion_ = KVAPIVERSION;
    uint32_t mailProgram_ = kMailProgramUnknown;
    uint16_t platformVersion_ = 0; // 0 = not yet read
    KVString portName_;            // no body until Initialize makes it the empty string
    KVObjectList objects_;
    KVRTPARSERERRORHANDLER parserErrorHandler_ = nullptr;
    KVServerAddin *serverAddin_ = nullptr; // the attached add-in; not owned
    uint32_t throwAll_ = 0;
    uint32_t throwAllSequence_ = 0; // global sequence number when throwAll_ was last taken

    // Link look-ups: the remembered database bodies (sessdb.cpp), or null.
    struct LinkTargets;
    LinkTargets *linkTargets_ = nullptr;
    void ForgetLinkTargets();
    // TRUE when body is still listed by this session under path and open
    // on this machine as a link look-up would open it.
    bool IsHeldLinkTarget(const class KVDatabaseBody *body, const char *path) const;
};

#endif
