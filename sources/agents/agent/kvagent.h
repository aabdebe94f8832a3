// Agents: design notes that name a trigger, a schedule, the documents they
// work on (search criteria) and an action (a formula, simple actions, a
// script or Java code), and the run of an agent on demand with the run
// information it leaves.
//
// The body keeps every property in memory: loading reads the agent items,
// setters change only the body, and saving writes the items again. A run
// goes to the platform, which reads the stored agent note: save an agent
// before running it.
//
// Saving an agent, like every design note, signs it with the process's ID
// file: the ini must name one (KeyFileName, with KeyFilePasswordFile for its
// password), else Save fails with "No ID file is configured (KeyFileName)".
// A certifier makes one (KVFolioSession::CreateCertifier, then
// KVCertifier::RegisterUser); the README's set-up shows the few lines.
#ifndef KVAPI_AGENTS_KVAGENT_H
#define KVAPI_AGENTS_KVAGENT_H

#include <string>

#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/search/kvsearch.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

struct ODS_ASSISTRUNINFO;

// What a formula agent does with the documents it runs on.
enum KVAGENTFORMULATYPE : uint32_t {
    KVAGENTFORMULATYPE_MODIFY = 0,   // changes each document
    KVAGENTFORMULATYPE_NEW_COPY = 1, // works on a new copy of each
    KVAGENTFORMULATYPE_SELECT = 2,   // selects documents, changes nothing
};

// Which documents an agent runs on (stored; see platform/src/agent/README.md
// for what each means in a run here).
enum KVAGENTDOCUMENTSOPTION : uint32_t {
    KVAGENTDOCUMENTSOPTION_NONE = 0,
    KVAGENTDOCUMENTSOPTION_ALL = 1,
    KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED = 3,
    KVAGENTDOCUMENTSOPTION_SELECTED = 4,
    KVAGENTDOCUMENTSOPTION_UNREAD = 5,
    KVAGENTDOCUMENTSOPTION_IN_VIEW = 6,
    KVAGENTDOCUMENTSOPTION_RUN_ONCE = 8,
};

enum KVAGENTSCHEDULE : uint32_t {
    KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY = 0,
    KVAGENTSCHEDULE_EVERY_30_MINUTES = 1,
    KVAGENTSCHEDULE_EVERY_HOUR = 2,
    KVAGENTSCHEDULE_EVERY_2_HOURS = 3,
    KVAGENTSCHEDULE_EVERY_4_HOURS = 4,
    KVAGENTSCHEDULE_EVERY_8_HOURS = 5,
    KVAGENTSCHEDULE_DAILY = 6,
    KVAGENTSCHEDULE_WEEKLY_SUNDAY = 7,
    KVAGENTSCHEDULE_WEEKLY_MONDAY = 8,
    KVAGENTSCHEDULE_WEEKLY_TUESDAY = 9,
    KVAGENTSCHEDULE_WEEKLY_WEDNESDAY = 10,
    KVAGENTSCHEDULE_WEEKLY_THURSDAY = 11,
    KVAGENTSCHEDULE_WEEKLY_FRIDAY = 12,
    KVAGENTSCHEDULE_WEEKLY_SATURDAY = 13,
    KVAGENTSCHEDULE_MONTHLY = 14,
    KVAGENTSCHEDULE_NEVER = 15,
    KVAGENTSCHEDULE_MANUAL_MENU = 16,
    KVAGENTSCHEDULE_MANUAL_HIDDEN = 17,
    KVAGENTSCHEDULE_SYNCH_NEW_MAIL = 18,
    KVAGENTSCHEDULE_NEW_MAIL = 19,
    KVAGENTSCHEDULE_BACKGROUND = 20,
    KVAGENTSCHEDULE_PASTED = 21,
};

// What a script agent's printed lines become (passed to the platform).
enum KVAGENTOUTPUTOPTION : uint32_t {
    KVAGENTOUTPUTOPTION_NONE = 0,
    KVAGENTOUTPUTOPTION_LOG = 1,
    KVAGENTOUTPUTOPTION_MEMORY = 2,        // replace the kept lines
    KVAGENTOUTPUTOPTION_MEMORY_APPEND = 3, // append to them
};

// The letters of "$AssistFlags", each the letter's character code.
enum KVAGENTFLAGS : uint32_t {
    KVAGENTFLAG_ENABLED = 'E',
    KVAGENTFLAG_HIDDEN = 'H',
    KVAGENTFLAG_NEW_COPY = 'N',
    KVAGENTFLAG_PRIVATE = 'P',
};

// Run options of Execute.
constexpr uint16_t KVAGENTRUN_CHECK_SECURITY = 0x0001;
constexpr uint16_t KVAGENTRUN_NO_SELECTION = 0x0002;

// The Java code set of a Java agent: the base class, the code path, the
// files and the libraries, kept in "$AssistAction".
class KVAgentJava {
public:
    KVAgentJava() = default;
    // Bound to the note body of an agent or script library; nothing read.
    explicit KVAgentJava(KVNoteBody *body) : noteBody_(body) {}
    // An imported code set: the files listed one by one (names as
    // SetFileList takes them; another name throws KVERR_INVALID_PARAMETER).
    // Null libraries: none.
    KVAgentJava(const KVString &baseClass, const KVString &codePath, const KVText &filenames,
                KVNoteBody *body, const KVText *libraries);
    // A code set built from source: up to three archives, listed and
    // attached under their fixed names ("%%source%%.jar", "%%object%%.jar",
    // "%%resource%%.jar"); an empty or null path leaves its archive out.
    KVAgentJava(const KVString &baseClass, const KVString &codePath, const KVString &sourceJar,
                KVNoteBody *body, const KVString *objectJar, const KVString *resourceJar,
                const KVText *libraries);
    // Copies take everything but the archive paths, which stay the
    // target's (empty in a new copy): only ReimportAllFiles reads them.
    KVAgentJava(const KVAgentJava &other);
    KVAgentJava &operator=(const KVAgentJava &other);
    virtual ~KVAgentJava() = default;

    KVString GetBaseClassName() const { return baseClass_; }
    KVString GetCodePath() const { return codePath_; }
    KVText GetFileList() const { return KVMakeText(files_); }
    KVText GetFilenames() const { return GetFileList(); }
    KVText GetLibraryList() const { return KVMakeText(libraries_); }
    KVText GetLibraryNames() const { return GetLibraryList(); }
    // Non-zero: the files were imported one by one; 0: the code is built
    // from source archives (design letter j on an agent).
    int GetIsImportedJava() const { return imported_; }
    KVSTATUS SetBaseClassName(const KVString &name);
    KVSTATUS SetCodePath(const KVString &path);
    KVSTATUS SetFileList(const KVText &files);
    KVSTATUS SetLibraryList(const KVText &libraries);
    // The setters of a bound set: the value is kept, then the description
    // rewritten on the note (SaveJavaCodeInfo), whose status they answer.
    // An empty name or path: KVERR_NULL_STRING_PARAMETER, nothing kept.
    KVSTATUS SetLibraryNames(const KVText &libraries);
    KVSTATUS SetIsImportedJava(int imported);
    int IsEmpty() const { return baseClass_.GetByteCount() == 0 && files_.empty(); }

    // The stored description (Java record, then the names and lists) and back.
    KVSTATUS Write(std::string *out) const;
    KVSTATUS Read(const char *data, uint32_t length);

    // The note body whose attachments hold the code files: an agent's or a
    // script library's. Not owned: the caller keeps the body and its open
    // note alive while the set is bound. Null when unbound.
    KVNoteBody *GetNoteBody() const { return noteBody_; }
    void SetNoteBody(KVNoteBody *body) { noteBody_ = body; }
    // Reads the description from the bound note's "$AssistAction" and
    // writes it there (with an empty "$AssistAction_Ex"), replacing earlier
    // items; an agent's value begins with the action header, a script
    // library's does not. No bound body: KVERR_OBJECT_NOT_INITIALIZED; a
    // body of another kind: KVERR_NOTE_MISMATCH; a note not open:
    // KVERR_NOTE_CLOSED.
    // Loading needs a Java agent (KVERR_INVALID_AGENT_TYPE) or a Java
    // library (KVERR_INVALID_LIBRARY_TYPE); a note without the item leaves
    // the set as it was, an item of another data type is
    // KVERR_JAVA_CODE_IS_MISSING; a value without a Java record is
    // KVERR_INVALID_AGENT_TYPE and one whose lengths reach past its end
    // KVERR_OFFSET_OUT_OF_RANGE, the set unchanged. The imported flag
    // follows design letter j (set: built from source); without "$Flags"
    // the names are read and KVWARN_NOT_FOUND answered.
    // Saving sets or clears letter j at once (an agent's set built from
    // source has it, a library always), and answers KVWARN_NOT_FOUND,
    // letters unchanged, without "$Flags". On an agent it also gives the
    // agent the set, and the Java kind, so that its next save keeps what
    // was written.
    KVSTATUS LoadJavaCodeInfo();
    KVSTATUS SaveJavaCodeInfo() const;
    // Copies the attachment of every listed code file of source's bound
    // note to this set's bound note, in list order. A file the source note
    // lacks: KVERR_JAVA_CODE_IS_MISSING; the files copied before stay.
    KVSTATUS CopyFilesFrom(const KVAgentJava &source) const;
    // Deletes the bound note's attachments of the listed files (names
    // without one are passed over).
    KVSTATUS DeleteFiles() const;

    // --- Code files on disk and on the note ---
    // A null or empty directory means the code path. A file is attached
    // under the last part of its name and read from, or written to, the
    // directory joined with the whole name. Each step stops at the first
    // failure and keeps what was done before it.
    // Import, ImportFiles, RemoveFile, RemoveAllFiles and ReorderFilename
    // belong to agents: on a script library they answer
    // KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS ImportFile(const KVString &filename, const KVString &directory);
    KVSTATUS ImportFiles(const KVText &filenames, const KVString &directory);
    KVSTATUS ReimportFile(const KVString &filename, const KVString &directory);
    // A set built from source attaches its archives again (after deleting
    // every attachment of the note); one without archive paths answers
    // KVWARN_JAVA_FILE_LIST_EMPTY.
    KVSTATUS ReimportAllFiles(const KVString &directory);
    KVSTATUS ExportFile(const KVString &filename, const KVString &directory) const;
    KVSTATUS ExportAllFiles(const KVString &directory) const;
    KVSTATUS RemoveFile(const KVString &filename);
    KVSTATUS RemoveAllFiles();
    // Moves a listed name to the index in memory; the note keeps the old
    // order until the description is next written.
    KVSTATUS ReorderFilename(const KVString &filename, unsigned long position);

private:
    friend class KVAgentBody;
    // The bound body, open, of an agent (and, unless libraries are
    // allowed, not of a script library); else why not.
    KVSTATUS CheckBound(bool librariesToo) const;
    KVString Directory(const KVString &directory) const;
    // The index of the name in the file list, KVWARN_NOT_FOUND when absent.
    KVSTATUS FindFile(const KVString &name, size_t *index) const;
    // CheckBound, then the index of a listed, non-empty name; a name not
    // listed: KVERR_JAVA_FILE_NOT_IN_LIST.
    KVSTATUS FindListed(const KVString &filename, bool librariesToo, size_t *index) const;
    // Attaches the disk file under the name's last part, replacing one there.
    KVSTATUS AttachFile(const KVString &path, const KVString &name) const;
    // The two description items on the bound body, open and of an agent
    // or a script library (not checked here).
    KVSTATUS WriteDescription() const;
    // Whether the description can be written: KVERR_INVALID_PARAMETER
    // without a base class name or code path, KVERR_PARAMETER_OUT_OF_RANGE
    // when it does not fit its item.
    KVSTATUS CheckDescription() const;

    KVString baseClass_, codePath_;
    std::vector<KVString> files_, libraries_;
    KVString sourceJar_, objectJar_, resourceJar_;
    int imported_ = 1;
    KVNoteBody *noteBody_ = nullptr;
};

// Joins a directory and a file name with one "/" between them: a leading
// "/" of the name is dropped after a directory, and an empty directory
// gives the name as it is. A null path: KVERR_NULL_POINTER_PARAMETER; an
// empty name: KVERR_INVALID_PARAMETER (thrown).
KVSTATUS PathConstruct(const KVString &directory, const KVString &filename, KVString *path);

// The information of an agent's last run.
class KVAgentRunData {
public:
    KVAgentRunData() = default;
    // The log is NUL-terminated text (null: no log).
    KVAgentRunData(const ODS_ASSISTRUNINFO &record, const char *log);
    // The log is logLength bytes, cut at a NUL among them.
    KVAgentRunData(const ODS_ASSISTRUNINFO &record, const char *log, uint32_t logLength);
    KVAgentRunData(const KVAgentRunData &) = default;
    KVAgentRunData &operator=(const KVAgentRunData &) = default;
    virtual ~KVAgentRunData() = default;
    virtual KVCLASSID GetClassID() const { return KVCLASSID_AgentRunData; }

    KVDatetime GetLastRunTime() const { return lastRun_; }
    uint32_t GetDocumentsProcessed() const { return processed_; }
    KVDatetime GetModifiedTime() const { return modified_; }
    const uint32_t *GetDatabaseID() const { return databaseID_; }
    KVSTATUS GetExitStatus() const { return exitStatus_; }
    KVString GetRunLog() const { return runLog_; }

private:
    KVDatetime lastRun_;
    uint32_t processed_ = 0;
    KVDatetime modified_;
    uint32_t databaseID_[2] = {0, 0};
    KVSTATUS exitStatus_ = KVNOERROR;
    KVString runLog_;
};

// An agent's action: only the member ActionType names is meaningful.
struct tagKVAGENTACTIONSTRUCT {
    KVACTIONTYPE ActionType = KVACTIONTYPE_NONE;
    // The simple actions as a list; null when the agent has none, or when
    // its stored records cannot be read (the body keeps those as stored).
    KVSimpleActions SimpleActions;
    KVOrielScript OrielScript;
    KVFormula Formula;
    KVAGENTFORMULATYPE FormulaType = KVAGENTFORMULATYPE_MODIFY;
    KVAgentJava JavaCode;
};

class KVAgentBody;
class KVDatabaseBody;

class KVAgent : public KVNote {
public:
    KVAgent() = default;
    KVAgent(const KVAgent &other);
    KVAgent(const KVNote &note);
    KVAgent(KVDatabaseBody *db, unsigned long noteID);
    ~KVAgent() override = default;
    KVAgent &operator=(const KVAgent &other);
    KVAgent &operator=(const KVNote &note);
    KVAgent &operator=(KVAgentBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Agent; }
    KVAgentBody *GetAgentBody() const;
    KVSTATUS Open(uint32_t flags = 0) override;
    virtual KVSTATUS Save(uint16_t updateFlags = 0);

    // --- Running ---
    // Runs the agent over the documents its criteria select. The document
    // overloads give a script agent the documents as its context, one run
    // each; any other agent answers KVERR_INVALID_AGENT_TYPE, nothing run.
    // A document the caller holds open stays open.
    KVSTATUS Execute(unsigned short runOptions = 0, KVAGENTOUTPUTOPTION output = KVAGENTOUTPUTOPTION_NONE,
                     unsigned long timeLimit = 0) const;
    KVSTATUS Execute(const KVDocument &document, unsigned short runOptions, KVAGENTOUTPUTOPTION output,
                     unsigned long timeLimit) const;
    KVSTATUS Execute(const KVDocumentArray &documents, unsigned short runOptions,
                     KVAGENTOUTPUTOPTION output) const;
    KVText GetAgentOutputFromMemory() const;
    KVAgentRunData GetAgentRunData() const;

    // --- Action ---
    KVACTIONTYPE GetActionType() const;
    KVSTATUS GetFormula(KVFormula *formula, KVAGENTFORMULATYPE *type) const;
    KVSTATUS SetFormula(const KVFormula &formula, KVAGENTFORMULATYPE type);
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetJavaCode(KVAgentJava *java) const;
    KVSTATUS CreateJavaCode(const KVAgentJava &java, KVAgentJava *result);
    // From code files imported from the code path, or from source archives
    // (the other archives and the library names may be null): see
    // KVAgentBody::CreateJavaCode.
    KVSTATUS CreateJavaCode(const KVString &baseClass, const KVString &codePath, const KVText &filenames,
                            KVAgentJava *result);
    KVSTATUS CreateJavaCode(const KVString &baseClass, const KVString &codePath, const KVString &sourceJar,
                            KVAgentJava *result, const KVString *objectJar, const KVString *resourceJar,
                            const KVText *libraries);
    // The simple-action records as stored (after the list header).
    KVSTATUS GetSimpleActionRecords(std::string *records) const;
    KVSTATUS SetSimpleActionRecords(const std::string &records);
    // The simple actions as a list of their own: the caller's list is not
    // shared with the agent.
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);

    // --- Search ---
    KVSTATUS GetSearches(KVSearches *searches) const;
    KVSTATUS SetSearches(const KVSearches &searches);

    // --- Schedule and trigger ---
    KVAGENTSCHEDULE GetAgentSchedule() const;
    KVSTATUS SetAgentSchedule(KVAGENTSCHEDULE schedule);
    KVAGENTDOCUMENTSOPTION GetAgentDocumentsOption() const;
    KVSTATUS SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION option);
    KVSTATUS GetHoursAndMinutes(unsigned long *hours, unsigned long *minutes) const;
    KVSTATUS SetHoursAndMinutes(unsigned long hours, unsigned long minutes);
    unsigned long GetStartHour() const;
    KVSTATUS SetStartHour(unsigned long hour);
    unsigned long GetEndHour() const;
    KVSTATUS SetEndHour(unsigned long hour);
    unsigned long GetDayOfMonth() const;
    KVSTATUS SetDayOfMonth(unsigned long day);
    KVDatetime GetStartDate() const;
    KVSTATUS SetStartDate(const KVDatetime &date);
    KVDatetime GetEndDate() const;
    KVSTATUS SetEndDate(const KVDatetime &date);
    int GetRunOnWeekends() const;
    KVSTATUS SetRunOnWeekends(int on);
    int GetChooseServerWhenEnabled() const;
    KVSTATUS SetChooseServerWhenEnabled(int on);

    // --- Names, flags and properties ---
    // The one-bit setters turn their property on only for exactly 1 and off
    // for any other value; SetAllowDesignRefreshToModify forbids the refresh
    // only for 0, SetRunOnWeekends stops weekend runs only for 0, and
    // SetAllowPublicAccessUsers takes the low bit.
    // "name", or "name|alias": see KVAgentBody::SetName.
    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    int GetIsEnabled() const;
    KVSTATUS SetIsEnabled(int on);
    int GetIsShared() const;
    KVString GetServerName() const;
    KVSTATUS SetServerName(const KVString &name);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    int GetAllowDesignRefreshToModify() const;
    KVSTATUS SetAllowDesignRefreshToModify(int on);
    int GetAllowPublicAccessUsers() const;
    KVSTATUS SetAllowPublicAccessUsers(int on);
    int GetHideFromBrowsers() const;
    KVSTATUS SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    KVSTATUS SetHideFromClients(int on);
    int GetHideFromR4Clients() const;
    KVSTATUS SetHideFromR4Clients(int on);
    int GetRunAsWebUser() const;
    KVSTATUS SetRunAsWebUser(int on);
    int GetShowSearchInSearchBarMenu() const;
    KVSTATUS SetShowSearchInSearchBarMenu(int on);
    int GetStoreHighlightsInDocuments() const;
    KVSTATUS SetStoreHighlightsInDocuments(int on);
    int GetPropagateAllowDesignChange();
    KVSTATUS SetPropagateAllowDesignChange(int on);
    int IsR3Macro() const;
    // The next save writes an old-style macro in the newer form.
    KVSTATUS ConvertR3MacroToAgent();

    // Throw KVERR_NOTE_MISMATCH for a handle other than an agent's or a
    // plain note's, a body other than an agent's, or a note type that is
    // not an agent's.
    void ValidateNoteType(const KVNote &other) const override;
    void ValidateNoteType(const KVNoteBody *body) const override;
    void ValidateNoteType(uint32_t noteType) const override;

private:
    // The open body, or the status of a null handle / closed note.
    KVAgentBody *Checked(KVSTATUS *status) const;
    KVAgentBody *Thrown() const;
};

// A note array whose elements are agents (KVDatabase::GetAgents).
class KVAgentArray : public KVNoteArray {
public:
    KVAgentArray() = default;
    KVAgentArray(const KVAgentArray &other) = default;
    KVAgentArray &operator=(const KVAgentArray &other) = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_AgentArray; }
    // The agent at index, bound but not opened (see GetNote); an empty
    // handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVAgent operator[](unsigned long index) const {
        if (KVSTATUS status = CheckArray())
            throw status;
        KVAgent agent;
        GetNote(static_cast<uint32_t>(index), &agent);
        return agent;
    }
};

// ==== Library internal (not for programs) ====

class KVItem;

class KVAgentBody : public KVNoteBody {
public:
    // A new agent in the database (items written into the unsaved note).
    KVAgentBody(KVDatabaseBody *db, const KVString &name, int shared, KVSTATUS *status);
    // Around an open agent note; loads it.
    KVAgentBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);
    ~KVAgentBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_AgentBody; }
    KVSTATUS Close() override;
    KVSTATUS Open(uint32_t flags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    KVSTATUS RefreshObjectFromNoteHandle() override;
    KVSTATUS RefreshNoteHandleFromObject() override;
    virtual KVSTATUS SyncAgent();
    KVSTATUS Load();
    KVSTATUS LoadIfAgent();
    // Why an old-style macro open as a note could not be read; 0 otherwise.
    KVSTATUS GetUnloadedStatus() const { return unloaded_; }
    // A copy of another agent: its next save writes every item, as a new
    // agent's does.
    void MarkAsCopy() { state_ |= kIsNew | kModified | kMachineChanged | kEnabledChanged | kCopied; }

    // --- Names and flags (kvagent2.cpp) ---
    // The properties below that take a transfer flag work on the body's
    // value with 0 (what the handle does) and on the open note's item with
    // any other value (what loading and saving do). A transfer getter
    // throws a failure to read the note (KVERR_NOTE_CLOSED on a closed one).
    KVString GetName() override { return name_; }
    KVString GetAlias() override { return alias_; }
    KVString GetAgentName() const { return name_; }
    KVString GetAgentAlias() const { return alias_; }
    // The title: the name, then " | " and the alias when there is one.
    KVString GetTitle() const { return title_; }
    // Name and alias from one text: the text is split at every "|" and
    // ";", each part trimmed and empty parts dropped; the first part is the
    // name, the others (joined with " | ") the alias. Without a second part
    // the alias stays as it was. The text has 1 to 129 bytes
    // (KVERR_NULL_STRING_PARAMETER, KVERR_FORM_NAME_TOO_LONG); an empty
    // name is KVERR_INVALID_PARAMETER; a name or alias another agent of the
    // database has is KVERR_AGENT_DUPLICATE_NAME. The agent counts as
    // changed even when the name is refused.
    KVSTATUS SetName(const KVString &name);
    // Name and alias together have at most 129 bytes.
    KVSTATUS SetAlias(const KVString &alias);
    // "$Comment": all entries joined with ";"; an empty comment deletes it.
    KVString GetComment(int transfer);
    KVSTATUS SetComment(const KVString &comment, int transfer);
    int GetIsEnabled() const { return (flags_ & kEnabled) != 0; }
    KVSTATUS SetIsEnabled(int on);
    int GetIsShared() const { return (flags_ & kPrivate) == 0; }
    // Makes the open agent shared (non-zero) or private (0) in its note at
    // once; a private agent preserves its design. The stored letters follow
    // at the next save. A note that is not open: KVERR_NOTE_CLOSED.
    KVSTATUS Share(int shared);
    // "$MachineName"; a name of more than 256 characters is
    // KVERR_PARAMETER_OUT_OF_RANGE and changes nothing.
    KVString GetServerName(int transfer);
    KVSTATUS SetServerName(const KVString &name, int transfer);
    // "$Class"; writing an empty name leaves the note as it is.
    KVString GetInheritsFromTemplateName(int transfer);
    KVSTATUS SetInheritsFromTemplateName(const KVString &name, int transfer);
    // "$PublicAccess" holding "1"; only the low bit of allow counts, and
    // writing 0 deletes the item.
    int GetAllowPublicAccessUsers(int transfer);
    KVSTATUS SetAllowPublicAccessUsers(int allow, int transfer);
    int GetFlag(uint32_t bit) const;
    KVSTATUS SetFlag(uint32_t bit, int on);
    // A title split at its first "|" into name and alias, both trimmed;
    // either output may be null, not both.
    static KVSTATUS GetNameAndAlias(const KVString &title, KVString *name, KVString *alias);
    // Appends the name to *result with one enclosing pair of parentheses
    // added (enclose non-zero) or taken away (0); a name with only one of
    // the two is appended as it is.
    static KVSTATUS EncloseNameInParens(const KVString &name, KVString *result, int enclose);
    // The first entry of the note's "$MachineName", empty when it has none.
    KVSTATUS GetMachineName(KVString *out) const;
    static int AgentFlagIsSet(const KVString &letters, KVAGENTFLAGS flag);
    // The letters with the flag's letter set (appended once) or cleared
    // (every occurrence removed); result may be the letters themselves.
    static KVSTATUS SetAgentFlag(const KVString &letters, KVAGENTFLAGS flag, int on, KVString *result);
    KVString GetUpdatedBy() const { return updatedBy_; }

    // --- Schedule (kvagent2.cpp) ---
    KVAGENTSCHEDULE GetAgentSchedule() const;
    KVSTATUS SetAgentSchedule(KVAGENTSCHEDULE schedule);
    KVAGENTDOCUMENTSOPTION GetAgentDocumentsOption() const;
    KVSTATUS SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION option);
    KVSTATUS GetHoursAndMinutes(unsigned long *hours, unsigned long *minutes) const;
    KVSTATUS SetHoursAndMinutes(unsigned long hours, unsigned long minutes);
    unsigned long GetHourOf(uint32_t time) const;
    unsigned long GetStartHour() const { return GetHourOf(time1_); }
    KVSTATUS SetStartHour(unsigned long hour);
    unsigned long GetEndHour() const { return GetHourOf(time2_); }
    KVSTATUS SetEndHour(unsigned long hour);
    unsigned long GetDayOfMonth() const;
    KVSTATUS SetDayOfMonth(unsigned long day);
    KVDatetime GetStartDate() const { return KVDatetime(startDate_); }
    KVSTATUS SetStartDate(const KVDatetime &date);
    KVDatetime GetEndDate() const { return KVDatetime(endDate_); }
    KVSTATUS SetEndDate(const KVDatetime &date);
    // 1 unless weekend runs are stopped; only 0 stops them.
    int GetRunOnWeekends() const { return GetFlag(kNoWeekends) ? 0 : 1; }
    KVSTATUS SetRunOnWeekends(int on) { return SetFlag(kNoWeekends, on == 0); }
    // Only exactly 1 sets the option.
    int GetChooseServerWhenEnabled() const { return GetFlag(kChooseServer); }
    KVSTATUS SetChooseServerWhenEnabled(int on) { return SetFlag(kChooseServer, on == 1); }

    // --- Action (kvagent2.cpp) ---
    // With transfer 0 the action in memory is read or replaced (a setter
    // first empties the whole action); with any other value the action
    // items of the open note are read or written at once. A getter of
    // another kind answers KVERR_INVALID_AGENT_TYPE; a null result pointer
    // KVERR_INVALID_PARAMETER.
    // The kind: 0 the one in memory, else the one "$AssistType" names (a
    // note without it holds simple actions).
    KVACTIONTYPE GetActionType(int transfer) const;
    // Writes "$AssistType" for the kind (formula, script, simple actions,
    // Java); actions is the KVSimpleActions of simple actions, or null.
    // Another kind: KVERR_INVALID_PARAMETER, nothing written. The status
    // is returned as the item's creation gave it.
    KVSTATUS SetActionType(KVACTIONTYPE type, void *actions);
    // 1 when the "$AssistAction" item holds an action of the kind: the
    // header alone, or the header followed by a record the kind takes.
    int IsValidActionItem(KVItem &item, KVACTIONTYPE type) const;
    // Empties the whole action in memory.
    KVSTATUS ClearAgentAction();
    // Deletes from the note the code files of the Java code set in memory
    // (nothing unless the action in memory is Java).
    KVSTATUS ClearJavaAttachments();
    KVSTATUS GetFormula(KVFormula *formula, KVAGENTFORMULATYPE *type, int transfer) const;
    KVSTATUS SetFormula(const KVFormula &formula, KVAGENTFORMULATYPE type, int transfer);
    // Both transfers need the script kind in memory.
    KVSTATUS GetOrielScript(KVOrielScript *script, int transfer) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script, int transfer);
    // The caller's list is a fresh one, never shared with the agent.
    KVSTATUS GetSimpleActions(KVSimpleActions *actions, int transfer) const;
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions, int transfer);
    // The set in memory, or read from the note; bound to this agent.
    KVSTATUS GetJavaCode(KVAgentJava *java, int transfer) const;
    // A Java agent from another code set: the set's names and file list
    // (not its library names) are written at once, with the kind, and its
    // files copied from the note it is bound to; the files of the former
    // Java code go first. A set bound to this agent answers 0 and changes
    // nothing. A set without class name or code path:
    // KVERR_INVALID_PARAMETER; bound to no note:
    // KVERR_OBJECT_NOT_INITIALIZED (both before anything changes); a
    // listed file that note lacks: KVERR_JAVA_CODE_IS_MISSING, the files
    // before it copied.
    KVSTATUS CreateJavaCode(const KVAgentJava &java, KVAgentJava *result);
    // A Java agent from code files imported from the code path, or from
    // source archives (the object and resource archives and the library
    // names may be null): the files of the former Java code are deleted,
    // the new ones attached, the description and kind written at once.
    // An empty class name, code path or source archive:
    // KVERR_NULL_STRING_PARAMETER. result, when given, gets the set bound
    // to this agent.
    KVSTATUS CreateJavaCode(const KVString &baseClass, const KVString &codePath, const KVText &filenames,
                            KVAgentJava *result);
    KVSTATUS CreateJavaCode(const KVString &baseClass, const KVString &codePath, const KVString &sourceJar,
                            KVAgentJava *result, const KVString *objectJar, const KVString *resourceJar,
                            const KVText *libraries);
    // Makes the agent a Java agent holding the set, bound to this agent,
    // that has just been written on its note; an agent of another kind
    // has its kind written too (a failure keeps the action as it was).
    KVSTATUS KeepJavaCode(const KVAgentJava &java);
    // The simple-action records in memory as stored (after the list header).
    KVSTATUS GetSimpleActionRecords(std::string *records) const;
    KVSTATUS SetSimpleActionRecords(const std::string &records);

    // --- Search (kvagent1.cpp) ---
    // With 0 the criteria in memory (criteria refused when loaded answer
    // why); otherwise "$AssistQuery" of the open note, the caller's list
    // replaced only once the whole item has been read. A null list:
    // KVERR_INVALID_PARAMETER.
    KVSTATUS GetSearches(KVSearches *searches, int fromNote) const;
    // With 0 the criteria in memory, checked against the database (an
    // in-folder or fields-in-form criterion must name what it has);
    // otherwise "$AssistQuery" written at once from the list. Both mark the
    // agent changed.
    KVSTATUS SetSearches(const KVSearches &searches, int toNote);

    // --- Running (kvagent3.cpp) ---
    KVSTATUS Execute(unsigned short runOptions, KVAGENTOUTPUTOPTION output, unsigned long timeLimit);
    KVSTATUS Execute(const KVDocument &document, unsigned short runOptions, KVAGENTOUTPUTOPTION output,
                     unsigned long timeLimit);
    KVSTATUS Execute(const KVDocumentArray &documents, unsigned short runOptions, KVAGENTOUTPUTOPTION output);
    KVText GetAgentOutputFromMemory() const;
    KVAgentRunData GetAgentRunData() const { return runData_; }
    KVSTATUS GetAgentRunInfo();
    KVSTATUS SetAgentRunInfo();

    // --- Old-style macros (kvagentm.cpp) ---
    // A macro is a note without "$AssistInfo": Load reads it with LoadV3,
    // and SyncAgent writes it back in its own form (SyncR3Macro) while
    // UsesR4Features answers 0; anything the old form cannot hold, or
    // ConvertR3MacroToAgent, makes the next save write the newer form.
    int IsR3Macro() const { return (flags_ & kR3Macro) != 0; }
    KVSTATUS ConvertR3MacroToAgent();
    int UsesR4Features() const;
    KVSTATUS LoadV3();
    KVSTATUS LoadV3SearchMacro();
    KVSTATUS AddV3Formula(const char *itemName, int isSelect, int isNewCopy, int appendSelectAll);
    KVSTATUS SyncR3Macro();

    // Flags (bits of flags_).
    static constexpr uint32_t kBackground = 0x01, kEnabled = 0x02, kHideFromBrowsers = 0x04,
                              kHideFromClients = 0x08, kHideFromR4Clients = 0x10, kNewCopy = 0x20,
                              kPasteTriggered = 0x40, kPrivate = 0x80;
    // Extra, option and schedule bits, numbered after them for GetFlag/SetFlag.
    static constexpr uint32_t kPublicAccess = 0x100, kRunAsWebUser = 0x200, kPreserveDesign = 0x400,
                              kShowSearch = 0x800, kStoreHighlights = 0x1000, kHidden = 0x2000,
                              kInfoFlag08 = 0x4000, kNoWeekends = 0x8000, kChooseServer = 0x10000,
                              kPropagatePreserve = 0x20000, kR3Macro = 0x40000;

private:
    // State bits.
    // kCopied: a copy not stored yet, whose run information is made once
    // its note is in its database (see Save).
    static constexpr uint32_t kInitialized = 0x01, kIsNew = 0x02, kR3SearchLoaded = 0x04, kModified = 0x08,
                              kAgentFormat = 0x10, kMachineChanged = 0x20, kEnabledChanged = 0x40,
                              kCopied = 0x80;

    void InitAgentBody();
    void TakeTitle(const KVString &stored);
    void Touch() { state_ |= kModified; }
    // Item writing and reading on the open note (kvagent.cpp).
    KVSTATUS WriteText(const char *name, const KVString &text, uint16_t flags);
    KVSTATUS WriteItem(const char *name, uint16_t type, const std::string &value, uint16_t flags);
    KVSTATUS DeleteNamed(const char *name);
    bool ReadItem(const char *name, uint16_t *type, std::string *value) const;
    KVString ReadText(const char *name) const;
    // The digit of a one-character text item, -1 when the item is missing
    // or of another shape; lookup, when given, gets the platform's answer.
    int ReadDigit(const char *name, STATUS *lookup) const;
    KVSTATUS WriteDigit(const char *name, char digit);
    // A number list of one entry, as "$AssistType" and "$AssistDocCount" hold it.
    static std::string NumberList(double number);
    // The text of a note item, all entries joined with ";"; throws what
    // reading the note gives.
    KVString ReadJoined(const char *name);
    // Sync steps.
    KVSTATUS WriteInfo();
    // The action items written when the action changed since it was read
    // (see actionChanged_); read, with the mark cleared when they read.
    KVSTATUS WriteAction();
    KVSTATUS ReadAction();
    KVSTATUS WriteActionItems();
    KVSTATUS ReadActionItems();
    // The note's simple-action records (after the header); "$AssistAction"
    // written from records, with its header, "$AssistAction_Ex" and
    // "$AssistType".
    KVSTATUS ReadSimpleActionRecords(std::string *records) const;
    KVSTATUS WriteSimpleActionRecords(const std::string &records);
    // Takes records as the agent's simple actions as they are stored: kept
    // byte for byte for the next save, and read into the action's list when
    // they can be (else the reason is kept for GetSimpleActions).
    void KeepStoredActions(const std::string &records);
    // "$AssistAction" and its value size with the type word; false without.
    bool GetActionItem(KVItem *item, uint32_t *size) const;
    KVSTATUS WriteDesignFlags();
    // KVERR_NOT_SUPPORTED_PRIOR_46 on a platform build without Java agents.
    KVSTATUS CheckJavaSupported() const;
    // Makes the agent a Java agent with a new code set bound to it.
    KVSTATUS InstallJavaCode(KVAgentJava &code, const KVString *sourceJar, KVAgentJava *result);
    KVSTATUS WriteMachineName();
    KVSTATUS CheckSynchMail();
    // "$AssistQuery" written from the list; read into the list (which
    // changes only when the whole value reads).
    KVSTATUS WriteQuery(const KVSearches &searches);
    // The save's step: the criteria held written, unless the stored item
    // reads as them (it is then kept as it is).
    KVSTATUS SyncQuery();
    // The value "$AssistQuery" takes for the list (after its type word).
    KVSTATUS EncodeQuery(const KVSearches &searches, std::string *bytes);
    KVSTATUS ReadQuery(KVSearches *searches) const;
    // Frees the run-information object the note names (replaced or unsaved).
    void FreeRunInfoObject();
    KVSTATUS KeepPrintedLines(KVAGENTOUTPUTOPTION output, bool documentRun);
    void CloseRun();

    KVText agentOutput_;
    tagKVAGENTACTIONSTRUCT action_;
    uint32_t flags_ = 0;
    uint32_t trigger_ = 4, searchType_ = 4, intervalType_ = 0, interval_ = 0, time1_ = 0, time2_ = 0;
    TIMEDATE startDate_ = {}, endDate_ = {};
    KVSearches searches_;
    // The status that refused the stored criteria when they were read: the
    // agent opens without them, GetSearches answers it, and a save keeps the
    // stored criteria until the program sets new ones.
    KVSTATUS searchesRefused_ = KVNOERROR;
    KVSTATUS unloaded_ = KVNOERROR; // see GetUnloadedStatus

    // The simple-action records as they were loaded or given as records,
    // while storedActionsKept_ holds: a save writes them back byte for byte,
    // so that an agent whose records the library cannot read (the platform
    // may still run them) opens, runs and saves unchanged. Giving the agent
    // a list, or another action, lets them go.
    std::string storedActions_;
    bool storedActionsKept_ = false;
    // The action in memory is not the one the note holds (set, given as
    // records, written to the note by hand, or never read from it): only
    // then does a save write the action items. An edit of anything else
    // leaves the stored action, damaged bytes and all, as it is.
    bool actionChanged_ = true;
    KVSTATUS storedActionsRefused_ = KVNOERROR; // why they did not read as a list

    KVAgentRunData runData_;
    KVString comment_, name_, alias_, title_, updatedBy_, inheritsFrom_, machineName_;
    DHANDLE agentHandle_ = 0, runContext_ = 0;
    uint32_t state_ = 0;
    uint32_t ownRunObject_ = 0; // run-information object made by this body and not saved yet
};

#endif
