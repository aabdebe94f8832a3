// Agents: the handle, the body's life (create, open, load, save, close)
// and the writing of the agent items.
#include "kvapi/agents/agent/kvagent.h"

#include <cstring>

#include "folio/agent.h"
#include "folio/names.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/internal/kvletters.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Agents are reached through a handle, KVAgent, which checks that a note is of the right kind and
// passes calls on to the body. Checked returns a missing body as a status and Thrown throws it.
// The body keeps the agent in fields and bits: Load fills them from the note's items, SyncAgent
// writes them back to the items, and Save stores the note after that. The bits of state_ steer
// this: kInitialized says that the fields can be trusted to match a loaded agent, and kModified
// decides between a small update and a full rewrite.
const char kSourceName[] = "sources/kvagent";
// The high word, 8, is the design type and the low word holds the class bits; ValidateNoteType
// tests the two separately.
constexpr uint32_t kAgentNoteType = 0x00080200u;
// Load refuses an "$AssistInfo" item of any other data type, so WriteInfo must store it with this
// one.
constexpr uint16_t kDataTypeAssistInfo = 17;

// Every item the full rewrite replaces or leaves out, for an old macro.
const char *const kMacroItems[] = {"$SimpleQuery", "$Formula", "$Formula2", "$Type",
                                   "$Operation",   "$Scan",    "$Period",   "$Highlight"};

// The letters of "$AssistFlags" and the body bits they stand for, in the
// order a full write puts them.
const struct {
    KVAGENTFLAGS letter;
    uint32_t bit;
} kAssistLetters[] = {{KVAGENTFLAG_ENABLED, KVAgentBody::kEnabled},
                      {KVAGENTFLAG_NEW_COPY, KVAgentBody::kNewCopy},
                      {KVAGENTFLAG_HIDDEN, KVAgentBody::kHidden},
                      {KVAGENTFLAG_PRIVATE, KVAgentBody::kPrivate}};

std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}

// A one-entry time list, as the agent items hold it.
std::string TimeList(const TIMEDATE &t) {
    // Two words, the entry count 1 and a 0, come before the time itself. NumberList builds the
    // same head for a number.
    const WORD head[2] = {1, 0};
    return std::string(reinterpret_cast<const char *>(head), sizeof head) +
           std::string(reinterpret_cast<const char *>(&t), sizeof t);
}

KVString FromBytes(const std::string &s) {
    // The length passed is a count of bytes, although the pointer is cast to int.
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

} // namespace

// --- The handle -----------------------------------------------------------------------------

KVAgent::KVAgent(const KVAgent &other) : KVNote(other) {}

KVAgent::KVAgent(const KVNote &note) : KVNote(note) {
    ValidateNoteType(note);
}

// The try covers the base constructor as well as the body. In a constructor such a handler cannot
// swallow an exception: when it reaches its end the caught status is thrown on, so every code but
// the closed database leaves unchanged. Without a database, or with a null note, the type is not
// tested.
KVAgent::KVAgent(KVDatabaseBody *db, unsigned long noteID) try : KVNote(db, static_cast<uint32_t>(noteID)) {
    if (db != nullptr && !IsNull())
        ValidateNoteType(GetNoteType());
} catch (KVSTATUS status) {
    // On a closed database no note type can be read: refused as a note of
    // another kind.
    if (status == KVERR_DATABASE_CLOSED)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

KVAgent &KVAgent::operator=(const KVAgent &other) {
    if (this != &other)
        KVNote::operator=(other);
    return *this;
}

KVAgent &KVAgent::operator=(const KVNote &note) {
    if (this != &note)
        KVNote::operator=(note);
    return *this;
}

// The body is tested before it is assigned, so a refused one leaves the handle with what it held.
// A null body passes the test.
KVAgent &KVAgent::operator=(KVAgentBody *body) {
    ValidateNoteType(static_cast<const KVNoteBody *>(body));
    KVNote::operator=(static_cast<KVNoteBody *>(body));
    return *this;
}

// Answers null both for a handle without a body and for a body of another class. The class ID has
// to be compared first, because static_cast itself checks nothing.
KVAgentBody *KVAgent::GetAgentBody() const {
    KVNoteBody *body = GetNoteBody();
    if (body == nullptr || body->GetClassID() != KVCLASSID_AgentBody)
        return nullptr;
    return static_cast<KVAgentBody *>(body);
}

// A plain note handle is accepted as well as an agent handle, since the body behind it decides. A
// handle that has no body yet passes.
void KVAgent::ValidateNoteType(const KVNote &other) const {
    if (other.GetClassID() != KVCLASSID_Agent && other.GetClassID() != KVCLASSID_Note)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    ValidateNoteType(other.GetNoteBody());
}

void KVAgent::ValidateNoteType(const KVNoteBody *body) const {
    if (body != nullptr && body->GetClassID() != KVCLASSID_AgentBody)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// Further class bits are allowed, as the mask only asks that the agent's own bits be present. The
// mask alone is not enough: 0x00090200 contains every bit of 0x00080200 and is refused only by the
// comparison of the high word.
void KVAgent::ValidateNoteType(uint32_t noteType) const {
    // The design type is tested exactly: a script library or an outline
    // has the same class bits but another body.
    if ((noteType & kAgentNoteType) != kAgentNoteType || (noteType >> 16) != KVNOTETYPEEXT_AGENT)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

KVSTATUS KVAgent::Open(uint32_t flags) {
    if (KVAgentBody *body = GetAgentBody())
        return body->Open(flags);
    // Without an agent body there is nothing to forward to, so one is created for the note; its
    // load result is then asked for separately.
    const KVSTATUS status = CreateNoteBody(flags);
    // An old-style macro that could not be read is open as a note: the open
    // answers why (a warning for a macro without design letters).
    if (status == KVNOERROR && GetAgentBody() != nullptr && GetAgentBody()->GetUnloadedStatus() != KVNOERROR)
        return KVReturnError(GetAgentBody()->GetUnloadedStatus());
    return status;
}

// The result is null exactly when *status holds an error, so callers need to test only the
// pointer. CheckForward comes first, and its own error is the one reported.
KVAgentBody *KVAgent::Checked(KVSTATUS *status) const {
    *status = CheckForward();
    if (*status != KVNOERROR)
        return nullptr;
    KVAgentBody *body = GetAgentBody();
    if (body == nullptr)
        *status = KVERR_NOTE_CLOSED;
    return body;
}

// For getters whose return value has no room for a status.
KVAgentBody *KVAgent::Thrown() const {
    KVSTATUS status = KVNOERROR;
    KVAgentBody *body = Checked(&status);
    if (body == nullptr)
        throw status;
    return body;
}

KVSTATUS KVAgent::Save(uint16_t updateFlags) {
    KVSTATUS status = KVNOERROR;
    KVAgentBody *body = Checked(&status);
    return body ? body->Save(updateFlags) : KVReturnError(status);
}

// The status-style forwarders.
#define KV_AGENT_STATUS(call)                                                                                \
    KVSTATUS status = KVNOERROR;                                                                             \
    KVAgentBody *body = Checked(&status);                                                                    \
    return body ? body->call : KVReturnError(status)

// KV_AGENT_STATUS expands to two declarations and a return. It therefore has to be the whole of a
// function's body, and no argument may be named status or body. The call's arguments are not
// evaluated when there is no agent body.
KVSTATUS KVAgent::Execute(unsigned short runOptions, KVAGENTOUTPUTOPTION output,
                          unsigned long timeLimit) const {
    KV_AGENT_STATUS(Execute(runOptions, output, timeLimit));
}
KVSTATUS KVAgent::Execute(const KVDocument &document, unsigned short runOptions, KVAGENTOUTPUTOPTION output,
                          unsigned long timeLimit) const {
    KV_AGENT_STATUS(Execute(document, runOptions, output, timeLimit));
}
KVSTATUS KVAgent::Execute(const KVDocumentArray &documents, unsigned short runOptions,
                          KVAGENTOUTPUTOPTION output) const {
    KV_AGENT_STATUS(Execute(documents, runOptions, output));
}
KVText KVAgent::GetAgentOutputFromMemory() const {
    return Thrown()->GetAgentOutputFromMemory();
}
KVAgentRunData KVAgent::GetAgentRunData() const {
    return Thrown()->GetAgentRunData();
}
KVACTIONTYPE KVAgent::GetActionType() const {
    return Thrown()->GetActionType(0);
}
KVSTATUS KVAgent::GetFormula(KVFormula *formula, KVAGENTFORMULATYPE *type) const {
    KV_AGENT_STATUS(GetFormula(formula, type, 0));
}
KVSTATUS KVAgent::SetFormula(const KVFormula &formula, KVAGENTFORMULATYPE type) {
    KV_AGENT_STATUS(SetFormula(formula, type, 0));
}
KVSTATUS KVAgent::GetOrielScript(KVOrielScript *script) const {
    KV_AGENT_STATUS(GetOrielScript(script, 0));
}
KVSTATUS KVAgent::SetOrielScript(const KVOrielScript &script) {
    KV_AGENT_STATUS(SetOrielScript(script, 0));
}
KVSTATUS KVAgent::GetJavaCode(KVAgentJava *java) const {
    KV_AGENT_STATUS(GetJavaCode(java, 0));
}
KVSTATUS KVAgent::CreateJavaCode(const KVAgentJava &java, KVAgentJava *result) {
    KV_AGENT_STATUS(CreateJavaCode(java, result));
}
KVSTATUS KVAgent::CreateJavaCode(const KVString &baseClass, const KVString &codePath, const KVText &filenames,
                                 KVAgentJava *result) {
    KV_AGENT_STATUS(CreateJavaCode(baseClass, codePath, filenames, result));
}
KVSTATUS KVAgent::CreateJavaCode(const KVString &baseClass, const KVString &codePath,
                                 const KVString &sourceJar, KVAgentJava *result, const KVString *objectJar,
                                 const KVString *resourceJar, const KVText *libraries) {
    KV_AGENT_STATUS(
        CreateJavaCode(baseClass, codePath, sourceJar, result, objectJar, resourceJar, libraries));
}
KVSTATUS KVAgent::GetSimpleActionRecords(std::string *records) const {
    KV_AGENT_STATUS(GetSimpleActionRecords(records));
}
KVSTATUS KVAgent::SetSimpleActionRecords(const std::string &records) {
    KV_AGENT_STATUS(SetSimpleActionRecords(records));
}
KVSTATUS KVAgent::GetSimpleActions(KVSimpleActions *actions) const {
    KV_AGENT_STATUS(GetSimpleActions(actions, 0));
}
KVSTATUS KVAgent::SetSimpleActions(const KVSimpleActions &actions) {
    KV_AGENT_STATUS(SetSimpleActions(actions, 0));
}
// Without an agent body this throws, as the value getters do, while SetSearches returns the
// status.
KVSTATUS KVAgent::GetSearches(KVSearches *searches) const {
    return Thrown()->GetSearches(searches, 0);
}
KVSTATUS KVAgent::SetSearches(const KVSearches &searches) {
    KV_AGENT_STATUS(SetSearches(searches, 0));
}
KVAGENTSCHEDULE KVAgent::GetAgentSchedule() const {
    return Thrown()->GetAgentSchedule();
}
KVSTATUS KVAgent::SetAgentSchedule(KVAGENTSCHEDULE schedule) {
    KV_AGENT_STATUS(SetAgentSchedule(schedule));
}
KVAGENTDOCUMENTSOPTION KVAgent::GetAgentDocumentsOption() const {
    return Thrown()->GetAgentDocumentsOption();
}
KVSTATUS KVAgent::SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION option) {
    KV_AGENT_STATUS(SetAgentDocumentsOption(option));
}
KVSTATUS KVAgent::GetHoursAndMinutes(unsigned long *hours, unsigned long *minutes) const {
    KV_AGENT_STATUS(GetHoursAndMinutes(hours, minutes));
}
KVSTATUS KVAgent::SetHoursAndMinutes(unsigned long hours, unsigned long minutes) {
    KV_AGENT_STATUS(SetHoursAndMinutes(hours, minutes));
}
unsigned long KVAgent::GetStartHour() const {
    return Thrown()->GetStartHour();
}
KVSTATUS KVAgent::SetStartHour(unsigned long hour) {
    KV_AGENT_STATUS(SetStartHour(hour));
}
unsigned long KVAgent::GetEndHour() const {
    return Thrown()->GetEndHour();
}
KVSTATUS KVAgent::SetEndHour(unsigned long hour) {
    KV_AGENT_STATUS(SetEndHour(hour));
}
unsigned long KVAgent::GetDayOfMonth() const {
    return Thrown()->GetDayOfMonth();
}
KVSTATUS KVAgent::SetDayOfMonth(unsigned long day) {
    KV_AGENT_STATUS(SetDayOfMonth(day));
}
KVDatetime KVAgent::GetStartDate() const {
    return Thrown()->GetStartDate();
}
KVSTATUS KVAgent::SetStartDate(const KVDatetime &date) {
    KV_AGENT_STATUS(SetStartDate(date));
}
KVDatetime KVAgent::GetEndDate() const {
    return Thrown()->GetEndDate();
}
KVSTATUS KVAgent::SetEndDate(const KVDatetime &date) {
    KV_AGENT_STATUS(SetEndDate(date));
}
int KVAgent::GetRunOnWeekends() const {
    return Thrown()->GetRunOnWeekends();
}
KVSTATUS KVAgent::SetRunOnWeekends(int on) {
    KV_AGENT_STATUS(SetRunOnWeekends(on));
}
int KVAgent::GetChooseServerWhenEnabled() const {
    return Thrown()->GetChooseServerWhenEnabled();
}
KVSTATUS KVAgent::SetChooseServerWhenEnabled(int on) {
    KV_AGENT_STATUS(SetChooseServerWhenEnabled(on));
}
KVSTATUS KVAgent::SetName(const KVString &name) {
    KV_AGENT_STATUS(SetName(name));
}
KVSTATUS KVAgent::SetAlias(const KVString &alias) {
    KV_AGENT_STATUS(SetAlias(alias));
}
// The last argument is 0 when the handle asks and 1 when Load or SyncAgent moves the value between
// the note and the field. The same holds for the template name and the public access setting.
KVString KVAgent::GetComment() const {
    return Thrown()->GetComment(0);
}
KVSTATUS KVAgent::SetComment(const KVString &comment) {
    KV_AGENT_STATUS(SetComment(comment, 0));
}
int KVAgent::GetIsEnabled() const {
    return Thrown()->GetIsEnabled();
}
KVSTATUS KVAgent::SetIsEnabled(int on) {
    KV_AGENT_STATUS(SetIsEnabled(on));
}
int KVAgent::GetIsShared() const {
    return Thrown()->GetIsShared();
}
KVString KVAgent::GetServerName() const {
    return Thrown()->GetServerName(0);
}
KVSTATUS KVAgent::SetServerName(const KVString &name) {
    KV_AGENT_STATUS(SetServerName(name, 0));
}
KVString KVAgent::GetInheritsFromTemplateName() const {
    return Thrown()->GetInheritsFromTemplateName(0);
}
KVSTATUS KVAgent::SetInheritsFromTemplateName(const KVString &name) {
    KV_AGENT_STATUS(SetInheritsFromTemplateName(name, 0));
}
int KVAgent::GetAllowPublicAccessUsers() const {
    return Thrown()->GetAllowPublicAccessUsers(0);
}
KVSTATUS KVAgent::SetAllowPublicAccessUsers(int on) {
    KV_AGENT_STATUS(SetAllowPublicAccessUsers(on, 0));
}
// Permission is kept as the absence of kPreserveDesign, so getter and setter both invert. Any
// nonzero argument allows the refresh, unlike the one-bit properties below, where 2 counts as off.
int KVAgent::GetAllowDesignRefreshToModify() const {
    return !Thrown()->GetFlag(KVAgentBody::kPreserveDesign);
}
KVSTATUS KVAgent::SetAllowDesignRefreshToModify(int on) {
    KV_AGENT_STATUS(SetFlag(KVAgentBody::kPreserveDesign, on == 0));
}
// The one-bit properties: only 1 sets the bit, any other value clears it.
#define KV_AGENT_FLAG(Name, Bit)                                                                             \
    int KVAgent::Get##Name() const {                                                                         \
        return Thrown()->GetFlag(KVAgentBody::Bit);                                                          \
    }                                                                                                        \
    KVSTATUS KVAgent::Set##Name(int on) {                                                                    \
        KV_AGENT_STATUS(SetFlag(KVAgentBody::Bit, on == 1));                                                 \
    }
KV_AGENT_FLAG(HideFromBrowsers, kHideFromBrowsers)
KV_AGENT_FLAG(HideFromClients, kHideFromClients)
KV_AGENT_FLAG(HideFromR4Clients, kHideFromR4Clients)
KV_AGENT_FLAG(RunAsWebUser, kRunAsWebUser)
KV_AGENT_FLAG(ShowSearchInSearchBarMenu, kShowSearch)
KV_AGENT_FLAG(StoreHighlightsInDocuments, kStoreHighlights)
#undef KV_AGENT_FLAG
int KVAgent::GetPropagateAllowDesignChange() {
    // Not made by KV_AGENT_FLAG, because this getter is not const and the setter beside it throws
    // when there is no agent body.
    return Thrown()->GetFlag(KVAgentBody::kPropagatePreserve);
}
KVSTATUS KVAgent::SetPropagateAllowDesignChange(int on) {
    return Thrown()->SetFlag(KVAgentBody::kPropagatePreserve, on == 1);
}
int KVAgent::IsR3Macro() const {
    return Thrown()->IsR3Macro();
}
KVSTATUS KVAgent::ConvertR3MacroToAgent() {
    KV_AGENT_STATUS(ConvertR3MacroToAgent());
}
#undef KV_AGENT_STATUS

// --- Creating an agent ---------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateAgent(const KVString &name, int shared, KVAgent *agent) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (agent == nullptr || name.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = KVNOERROR;
    KVAgentBody *body = nullptr;
    try {
        // The constructor reports through status or by a throw. It also runs SyncAgent, so the
        // items of the new agent are already in its note when it returns without error.
        body = new KVAgentBody(this, name, shared, &status);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    try {
        *agent = body;
    } catch (KVSTATUS thrown) {
        // Assigning may throw before or after a handle has taken the body. Only a body without
        // references is deleted here; otherwise the handle that holds it would be left with freed
        // memory.
        if (body->GetRefCount() == 0)
            delete body;
        return KVReturnError(thrown);
    }
    // Nothing is stored yet. The caller's Save stores the agent, and that is also where a name
    // already in use is refused.
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::CreateAgent(KVAgent &source, KVAgent *copy) {
    if (source.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVAgentBody *body = source.GetAgentBody();
    if (body == nullptr)
        return KVReturnError(KVERR_NOTE_CLOSED);
    // CreateNote works on the source's note, not on the fields of its body. Changes not yet
    // written to the items would be missing from the copy without this.
    KVSTATUS status = body->SyncAgent();
    if (status == KVNOERROR)
        status = CreateNote(source, copy);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Without a handle the copy is stored as the source's note holds it.
    if (copy == nullptr)
        return KVNOERROR;
    if (copy->IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (KVAgentBody *made = copy->GetAgentBody())
        made->MarkAsCopy();
    return KVNOERROR;
}

KVSTATUS KVDatabase::GetAgents(KVAgentArray *agents, int withPrivate) {
    return Forward([&](KVDatabaseBody *body) {
        return body->GetDesignNotes(KVNOTETYPE_AGENT, agents, KVString(), withPrivate);
    });
}

// --- The body: life -------------------------------------------------------------------------

// The title's name and alias: "name|alias", enclosing parentheses dropped.
void KVAgentBody::TakeTitle(const KVString &stored) {
    // title_ keeps the whole text without parentheses, and name_ and alias_ are split from it:
    // "Sweep|swp" gives "Sweep" and "swp". The three have to change together, since SyncAgent
    // writes title_ while Save looks for duplicates by name_.
    title_ = KVString("");
    if (stored.GetByteCount() != 0)
        EncloseNameInParens(stored, &title_, 0);
    GetNameAndAlias(title_, &name_, &alias_);
}

KVAgentBody::KVAgentBody(KVDatabaseBody *db, const KVString &name, int shared, KVSTATUS *status)
    : KVNoteBody(db, kAgentNoteType, status) {
    KVAssert(db != nullptr && name.GetByteCount() > 0 && status != nullptr, "db && *name && kvstat",
             kSourceName, __LINE__);
    // A failed base constructor leaves no usable note, so no field is set and nothing is synced.
    if (*status != KVNOERROR)
        return;
    // Must come before the defaults below, because it zeroes the flags, the trigger and the search
    // type and clears the action.
    InitAgentBody();
    TakeTitle(name);
    action_.ActionType = KVACTIONTYPE_SIMPLEACTIONS;
    action_.FormulaType = KVAGENTFORMULATYPE_SELECT;
    flags_ = kEnabled | (shared ? 0 : kPrivate);
    trigger_ = 4;
    searchType_ = 4;
    char info[128] = "";
    char inherits[128] = "";
    // A database whose info has a nonempty field 3 gives its new agents kPreserveDesign. When
    // either call fails the bit just stays clear; the creation goes on. The limit of 127 leaves
    // room for the terminator.
    if (VDBDbInfoGet(GetDbHandle(), info) == NOERROR && VDBDbInfoParse(info, 3, inherits, 127) == NOERROR &&
        inherits[0] != '\0')
        flags_ |= kPreserveDesign;
    // These bits must be set before SyncAgent runs. Without kInitialized it would refuse the
    // agent, without kModified it would skip the full write, and without kIsNew the run items
    // would not be made.
    state_ = kEnabledChanged | kInitialized | kModified | kAgentFormat | kMachineChanged | kIsNew;
    *status = SyncAgent();
}

KVAgentBody::KVAgentBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNoteBody(noteHandle, db, status) {
    if (*status != KVNOERROR)
        return;
    *status = LoadIfAgent();
}

// A filter note without "$AssistInfo" whose old-style items cannot be read
// (a macro without "$Flags") stays open as a note, not loaded: the agent
// operations on it answer that the agent was not initialized, it is saved
// as the note it is, and opening it answers why it was not loaded
// (GetUnloadedStatus).
KVSTATUS KVAgentBody::LoadIfAgent() {
    const KVSTATUS status = Load();
    unloaded_ = KVNOERROR;
    uint16_t type = 0;
    std::string info;
    // With "$AssistInfo" present the failure is returned as it is, so that a damaged agent is not
    // taken for a plain note.
    if (status != KVNOERROR && !ReadItem("$AssistInfo", &type, &info)) {
        unloaded_ = status;
        return KVNOERROR;
    }
    return status;
}

KVAgentBody::~KVAgentBody() {
    try {
        Close();
    } catch (...) {
        // Closing reports nothing from a destructor.
    }
}

void KVAgentBody::InitAgentBody() {
    flags_ = 0;
    trigger_ = searchType_ = intervalType_ = interval_ = time1_ = time2_ = 0;
    startDate_ = endDate_ = TIMEDATE{};
    CloseRun();
    ClearAgentAction();
    // Stays clear until a load has come to its end. SyncAgent tests the bit, so fields that were
    // only half filled are never written over the stored items.
    state_ &= ~kInitialized;
}

// Each handle is set to 0 once released, which lets InitAgentBody and Close both call this without
// releasing anything twice.
void KVAgentBody::CloseRun() {
    if (agentHandle_ != 0) {
        AgentClose(agentHandle_);
        agentHandle_ = 0;
    }
    if (runContext_ != 0) {
        AgentDestroyRunContext(runContext_);
        runContext_ = 0;
    }
}

KVSTATUS KVAgentBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    CloseRun();
    // An agent never saved leaves no run-information object behind.
    if (state_ & kIsNew)
        FreeRunInfoObject();
    ClearAgentAction();
    // With this bit clear, a later Open loads the items again instead of answering that the agent
    // is already open.
    state_ &= ~kInitialized;
    return KVNoteBody::Close();
}

KVSTATUS KVAgentBody::Open(uint32_t flags) {
    if (flags != 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (IsOpen() && (state_ & kInitialized))
        return KVWARN_ALREADY_OPEN;
    // A note that is open but whose agent did not load skips this step and only has its items read
    // again.
    if (!IsOpen()) {
        const KVSTATUS status = KVNoteBody::Open(0);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    const KVSTATUS status = LoadIfAgent();
    // A note kept open as a plain note loads with KVNOERROR, so the reason in unloaded_ is what
    // the caller gets to see.
    return KVReturnError(status != KVNOERROR ? status : unloaded_);
}

KVSTATUS KVAgentBody::Save(uint16_t updateFlags) {
    if (state_ & kIsNew) {
        KVDatabaseBody *db = GetDatabaseBody();
        if (db == nullptr)
            return KVReturnError(KVERR_DATABASE_CLOSED);
        // Only an agent never saved is checked for a duplicate name; for a stored one the lookup
        // would find the agent itself.
        if (db->DesignNoteExists(name_, kAgentNoteType, KVString("")))
            return KVReturnError(KVERR_AGENT_DUPLICATE_NAME);
        SetSignOnSave(1);
    }
    // A copy gets its fresh run information once its note is stored: until
    // then the note's objects are those of the database it was copied from,
    // which the store copies over, and an object made in this database
    // would be looked for there.
    const bool copied = (state_ & kCopied) != 0;
    KVSTATUS status = SyncAgent();
    if (status == KVNOERROR)
        status = KVNoteBody::Save(updateFlags);
    // The new run information changes the note after it was stored, so a second store is needed to
    // keep it.
    if (status == KVNOERROR && copied) {
        status = SetAgentRunInfo();
        if (status == KVNOERROR)
            status = KVNoteBody::Save(updateFlags);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The run-information object now belongs to the saved note.
    ownRunObject_ = 0;
    // Cleared only when every step has succeeded: after a failure the bits still stand, and the
    // next Save writes everything again.
    state_ &= ~(kIsNew | kModified | kEnabledChanged | kMachineChanged | kCopied);
    return KVNOERROR;
}

// Goes from note to fields: the load resets the fields first, so changes not yet synced are lost.
KVSTATUS KVAgentBody::RefreshObjectFromNoteHandle() {
    KVSTATUS status = KVNoteBody::RefreshObjectFromNoteHandle();
    if (status == KVNOERROR)
        status = LoadIfAgent();
    return KVReturnError(status);
}

// Goes from fields to note: SyncAgent must come first so that the base class sees the new items.
KVSTATUS KVAgentBody::RefreshNoteHandleFromObject() {
    KVSTATUS status = SyncAgent();
    if (status == KVNOERROR)
        status = KVNoteBody::RefreshNoteHandleFromObject();
    return KVReturnError(status);
}

// --- Items ----------------------------------------------------------------------------------

std::string KVAgentBody::NumberList(double number) {
    const WORD head[2] = {1, 0};
    return std::string(reinterpret_cast<const char *>(head), sizeof head) +
           std::string(reinterpret_cast<const char *>(&number), sizeof number);
}

// Reads the class word, changes the private bit and writes the word back, so that the other class
// bits survive. Making an agent private also sets kPreserveDesign, while sharing it again leaves
// that bit as it is.
KVSTATUS KVAgentBody::Share(int shared) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    WORD noteClass = 0;
    STATUS platform = VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    if (platform == NOERROR) {
        if (shared) {
            noteClass &= ~KVNOTECLASS_PRIVATE;
            flags_ &= ~kPrivate;
        } else {
            noteClass |= KVNOTECLASS_PRIVATE;
            flags_ |= kPrivate | kPreserveDesign;
        }
        platform = VDBNoteSetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    }
    return platform == NOERROR ? KVNOERROR : KVReturnError(KVMakeKVSTATUS(platform));
}

KVSTATUS kvaction::ReadItemValue(NOTEHANDLE note, const char *name, uint16_t *type, std::string *value) {
    BLOCKID block{};
    DWORD length = 0;
    WORD dataType = 0;
    // The length counts the type word at the head of the item, so anything under 2 is not a value
    // and is answered like a missing item.
    if (VDBItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &dataType, &block, &length) !=
            NOERROR ||
        length < 2)
        return KVWARN_NOT_FOUND;
    const char *p = static_cast<const char *>(OSLockObject(block.pool));
    if (p == nullptr)
        return KVERR_OBJECT_CORRUPTED;
    // Skips the type word, which dataType already holds: an item of 12 bytes gives a value of 10.
    // The bytes are copied before the unlock, as the pointer may not be used after it.
    value->assign(p + block.block + 2, length - 2);
    OSUnlockObject(block.pool);
    if (type)
        *type = dataType;
    return KVNOERROR;
}

// A closed note, a missing item and a failed lock all come out as false; callers that must tell a
// closed note apart test IsOpen themselves.
bool KVAgentBody::ReadItem(const char *name, uint16_t *type, std::string *value) const {
    return IsOpen() && kvaction::ReadItemValue(GetNoteHandle(), name, type, value) == KVNOERROR;
}

KVString KVAgentBody::ReadText(const char *name) const {
    uint16_t type = 0;
    std::string value;
    if (!ReadItem(name, &type, &value))
        return KVString("");
    if (type == DATATYPE_TEXT_LIST) {
        // The first entry.
        if (value.size() < 4)
            return KVString("");
        WORD count = 0, length = 0;
        std::memcpy(&count, value.data(), 2);
        std::memcpy(&length, value.data() + 2, 2);
        // The count is followed by one length word for each entry, and the texts come after them
        // all. With two entries of 3 and 5 bytes the texts start at 2 + 2 * 2 = 6, and the first
        // takes bytes 6 to 8.
        const size_t text = 2 + size_t{count} * 2;
        // The order of the tests matters: text is compared with the size before it is subtracted,
        // because the unsigned difference would wrap around. A damaged list reads as empty here,
        // whereas ReadJoined throws.
        if (count == 0 || text > value.size() || length > value.size() - text)
            return KVString("");
        return FromBytes(value.substr(text, length));
    }
    return type == DATATYPE_TEXT ? FromBytes(value) : KVString("");
}

KVString KVAgentBody::ReadJoined(const char *name) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    uint16_t type = 0;
    std::string value;
    if (!ReadItem(name, &type, &value))
        return KVString("");
    if (type == DATATYPE_TEXT)
        return FromBytes(value);
    if (type != DATATYPE_TEXT_LIST)
        return KVString("");
    WORD count = 0;
    if (value.size() < 2)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    std::memcpy(&count, value.data(), 2);
    size_t text = 2 + size_t{count} * 2;
    // From here on text never exceeds the size, and the check in the loop keeps it so. That is
    // what makes the subtraction there free of wraparound.
    if (text > value.size())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    std::string joined;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        std::memcpy(&length, value.data() + 2 + size_t{i} * 2, 2);
        if (length > value.size() - text)
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        // The separator goes before every entry but the first, so "ann" and "bob" become "ann;bob"
        // and a single entry stays as it is.
        if (i)
            joined += ';';
        joined.append(value, text, length);
        text += length;
    }
    return FromBytes(joined);
}

// Replaces the item of the same name, so writing again does not pile up items.
KVSTATUS KVAgentBody::WriteItem(const char *name, uint16_t type, const std::string &value, uint16_t flags) {
    return CreateItem(KVString(name), type, value.data(), static_cast<uint32_t>(value.size()), flags,
                      KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

KVSTATUS KVAgentBody::WriteText(const char *name, const KVString &text, uint16_t flags) {
    // As a one-entry text list: the note keeps a text body for it.
    const std::string bytes = Bytes(text);
    // Keeps the length within its 16-bit word, where a longer text would be cut by the cast. At
    // the limit the value is 65520 bytes of text and 4 of head, 65524 in all.
    if (bytes.size() > 0xFFF0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    const WORD head[2] = {1, static_cast<WORD>(bytes.size())};
    return WriteItem(name, DATATYPE_TEXT_LIST,
                     std::string(reinterpret_cast<const char *>(head), sizeof head) + bytes, flags);
}

KVSTATUS KVAgentBody::DeleteNamed(const char *name) {
    return DeleteItem(KVString(name), 1);
}

// --- Loading --------------------------------------------------------------------------------

KVSTATUS KVAgentBody::Load() {
    if (!IsOpen())
        return KVERR_NOTE_CLOSED;
    // The fields are reset before anything is read, so that nothing of an earlier load remains
    // when an item is missing or refused.
    InitAgentBody();
    state_ &= ~(kIsNew | kModified | kMachineChanged | kEnabledChanged);
    // The filter class is tested as a bit, since the private and default bits can stand beside it;
    // the design type must match exactly.
    if ((GetNoteClass() & KVNOTECLASS_FILTER) == 0 || GetDesignType() != KVNOTETYPEEXT_AGENT)
        return KVERR_NOTE_MISMATCH;
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$TITLE", &type, &value) || (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST))
        return KVERR_AGENT_MUST_HAVE_NAME;
    TakeTitle(ReadText("$TITLE"));
    comment_ = GetComment(1);
    inheritsFrom_ = GetInheritsFromTemplateName(1);
    // The missing item is what marks the old form; everything below applies to the newer form
    // only.
    if (!ReadItem("$AssistInfo", &type, &value))
        return LoadV3(); // an old-style macro
    // Set before the item is examined. If a check below fails, SyncAgent then sees an agent that
    // failed to load and refuses it, instead of letting Save store it as a plain note.
    state_ |= kAgentFormat;
    ODS_ASSISTINFO info{};
    // The length is tested before ODSReadMemory reads through the pointer. It is measured by
    // ODSLength, the size of the stored form, which need not equal sizeof the structure in memory.
    if (type != kDataTypeAssistInfo || value.size() < ODSLength(ODSTYPE_ASSISTINFO))
        return KVERR_OBJECT_CORRUPTED;
    void *p = value.data();
    ODSReadMemory(&p, ODSTYPE_ASSISTINFO, &info, 1);
    // Versions 0 and 1 are accepted; WriteInfo writes 1.
    if (info.Version > 1)
        return KVERR_OBJECT_CORRUPTED;
    trigger_ = info.TriggerType;
    searchType_ = info.SearchType;
    intervalType_ = info.IntervalType;
    interval_ = info.Interval;
    time1_ = info.Time1;
    time2_ = info.Time2;
    startDate_ = info.StartDate;
    endDate_ = info.EndDate;
    // WriteInfo holds the same table and the two have to agree. A flag listed only here would be
    // lost at the next full write, as that one builds the flags from zero.
    const struct {
        uint32_t info, bit;
    } scheduleBits[] = {{ASSISTINFO_HIDDEN, kHidden},
                        {ASSISTINFO_KEPT, kInfoFlag08},
                        {ASSISTINFO_NOWEEKENDS, kNoWeekends},
                        {ASSISTINFO_CHOOSESERVER, kChooseServer},
                        {ASSISTINFO_STOREHIGHLIGHTS, kStoreHighlights}};
    for (const auto &b : scheduleBits)
        if (info.Flags & b.info)
            flags_ |= b.bit;
    if (!ReadItem("$AssistFlags", &type, &value))
        return KVERR_OBJECT_CORRUPTED;
    const KVString letters = ReadText("$AssistFlags");
    for (const auto &b : kAssistLetters)
        if (b.letter != KVAGENTFLAG_HIDDEN && AgentFlagIsSet(letters, b.letter))
            flags_ |= b.bit; // the hidden flag is read from "$AssistInfo"
    const std::string design = Bytes(ReadText("$Flags"));
    // Not every letter WriteDesignFlags writes is read back: V is left out because kPrivate comes
    // from "$AssistFlags", and L, J and j because they follow from the action. The 4 is enough for
    // the R4 bit, as 4 to 9 are written together.
    const struct {
        char letter;
        uint32_t bit;
    } designBits[] = {{'P', kPreserveDesign},   {'r', kPropagatePreserve}, {'q', kShowSearch},
                      {'w', kHideFromBrowsers}, {'n', kHideFromClients},   {'4', kHideFromR4Clients},
                      {'u', kRunAsWebUser},     {'I', kPasteTriggered},    {'S', kBackground}};
    for (const auto &b : designBits)
        if (design.find(b.letter) != std::string::npos)
            flags_ |= b.bit;
    if (GetAllowPublicAccessUsers(1))
        flags_ |= kPublicAccess;
    GetMachineName(&machineName_);
    const WORD entries = VDBItemGetTextListEntries(GetNoteHandle(), "$UpdatedBy");
    if (entries > 0) {
        char buffer[256] = "";
        // Takes the last entry of the list: with three entries the index is 2.
        const WORD length = VDBItemGetTextListEntry(GetNoteHandle(), "$UpdatedBy", entries - 1, buffer, 255);
        updatedBy_ = FromBytes(std::string(buffer, length));
    } else {
        updatedBy_ = KVString("");
    }
    // Damaged criteria do not keep the agent shut: it opens with them refused.
    try {
        searchesRefused_ = ReadQuery(&searches_);
    } catch (KVSTATUS thrown) {
        // A criterion that its own constructor refuses refuses the list.
        searchesRefused_ = thrown;
    }
    // Criteria read before the refusal are dropped too, so there is either a complete list or a
    // null one. searchesRefused_ keeps the reason.
    if (searchesRefused_ != KVNOERROR)
        searches_ = KVSearches(static_cast<KVSearchesBody *>(nullptr));
    // Unlike damaged criteria, an action that cannot be read fails the whole load and leaves
    // kInitialized clear.
    KVSTATUS status = ReadAction();
    if (status != KVNOERROR)
        return status;
    state_ |= kInitialized;
    return KVNOERROR;
}

// --- Syncing --------------------------------------------------------------------------------

KVSTATUS KVAgentBody::WriteInfo() {
    // Zeroed first, because the flags below are only ever added to it.
    ODS_ASSISTINFO info{};
    info.Version = 1;
    info.TriggerType = static_cast<WORD>(trigger_);
    info.SearchType = static_cast<WORD>(searchType_);
    info.IntervalType = static_cast<WORD>(intervalType_);
    info.Interval = static_cast<WORD>(interval_);
    info.Time1 = time1_;
    info.Time2 = time2_;
    info.StartDate = startDate_;
    info.EndDate = endDate_;
    const struct {
        uint32_t info, bit;
    } scheduleBits[] = {{ASSISTINFO_HIDDEN, kHidden},
                        {ASSISTINFO_KEPT, kInfoFlag08},
                        {ASSISTINFO_NOWEEKENDS, kNoWeekends},
                        {ASSISTINFO_CHOOSESERVER, kChooseServer},
                        {ASSISTINFO_STOREHIGHLIGHTS, kStoreHighlights}};
    for (const auto &b : scheduleBits)
        if (flags_ & b.bit)
            info.Flags |= b.info;
    // Sized for the stored form; ODSWriteMemory converts the structure into it, as Load converts
    // it back.
    std::string value(ODSLength(ODSTYPE_ASSISTINFO), '\0');
    void *p = value.data();
    ODSWriteMemory(&p, ODSTYPE_ASSISTINFO, &info, 1);
    return WriteItem("$AssistInfo", kDataTypeAssistInfo, value, KVITEMFLAG_SIGN);
}

KVSTATUS KVAgentBody::WriteDesignFlags() {
    // The letters of an agent: never X, t, m, O or s, which name other kinds.
    std::string letters = "f3";
    // The letters follow the fixed "f3" in table order. A Java action that is not imported gives
    // "f3Jj" and an imported one "f3J"; with kPreserveDesign and kPrivate set as well, the first
    // becomes "f3JjPV".
    const struct {
        char letter;
        bool on;
    } design[] = {{'L', action_.ActionType == KVACTIONTYPE_ORIELSCRIPT},
                  {'J', action_.ActionType == KVACTIONTYPE_JAVA},
                  {'j', action_.ActionType == KVACTIONTYPE_JAVA && !action_.JavaCode.GetIsImportedJava()},
                  {'I', (flags_ & kPasteTriggered) != 0},
                  {'P', (flags_ & kPreserveDesign) != 0},
                  {'r', (flags_ & kPropagatePreserve) != 0},
                  {'V', (flags_ & kPrivate) != 0},
                  {'q', (flags_ & kShowSearch) != 0},
                  {'w', (flags_ & kHideFromBrowsers) != 0},
                  {'n', (flags_ & kHideFromClients) != 0},
                  {'u', (flags_ & kRunAsWebUser) != 0},
                  {'S', (flags_ & kBackground) != 0}};
    for (const auto &d : design)
        if (d.on)
            letters.push_back(d.letter);
    if (flags_ & kHideFromR4Clients)
        letters += "456789";
    return KVSaveDesignLetters(this, letters, nullptr);
}

KVSTATUS KVAgentBody::WriteMachineName() {
    // Just the triggers that SyncAgent marks as background work keep a machine name. For the
    // others, and when the server is chosen at enabling, a stored name is removed.
    if (trigger_ != 1 && trigger_ != 2 && trigger_ != 5 && trigger_ != 6)
        return DeleteNamed("$MachineName");
    if (flags_ & kChooseServer)
        return DeleteNamed("$MachineName");
    // An unchanged name leaves the item as stored. SyncAgent also calls this when kModified is
    // clear, so a changed machine name alone is written without the full rewrite.
    if (!(state_ & kMachineChanged))
        return KVNOERROR;
    KVString name = machineName_;
    if (name.GetByteCount() == 0 && GetSession() != nullptr) {
        KVFolioSession *session = const_cast<KVFolioSession *>(GetSession());
        // With no name set, triggers 2 and 6 try the mail server first. The others, and these two
        // when there is no mail server, take the user name.
        if (trigger_ == 2 || trigger_ == 6)
            name = session->GetMailServer();
        if (name.GetByteCount() == 0)
            name = session->GetUserName();
    }
    if (name.GetByteCount() == 0)
        return DeleteNamed("$MachineName");
    // The default that was picked goes into the field too, so that the body agrees with the item.
    machineName_ = name;
    return WriteText("$MachineName", name, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN);
}

// Only one enabled agent of a database may run on synchronous new mail:
// every other agent, private ones included, is opened and asked.
KVSTATUS KVAgentBody::CheckSynchMail() {
    if (trigger_ != 6)
        return KVNOERROR;
    // Tested before the enabled bit, so a private agent is refused this trigger even while it is
    // disabled.
    if (flags_ & kPrivate)
        return KVERR_PRIVATE_SYNCH_MAIL_AGENT;
    // A disabled agent competes with no other, so the costly opening of all agents is spared.
    if (!(flags_ & kEnabled))
        return KVNOERROR;
    KVDatabase db;
    db = GetDatabaseBody();
    KVAgentArray agents;
    const KVSTATUS listed = db.GetAgents(&agents, 1);
    // Only errors end the check; a warning from the listing lets it go on.
    if (KVIsError(listed))
        return listed;
    // Zero for an agent that was never stored. It is then not in the list under its own number,
    // and the comparison below is left out.
    const NOTEID self = GetNoteID();
    for (unsigned long i = 0; i < agents.GetCount(); ++i) {
        KVAgent other = agents[i];
        // This agent's own stored note is not another agent.
        if (self != 0 && other.GetNoteID() == self)
            continue;
        {
            // What opening answers is not the question here: an agent that
            // cannot be opened has no body, which is.
            kvaction::ThrowAll quiet(0);
            other.Open(0);
        }
        const KVAgentBody *body = other.GetAgentBody();
        if (body == nullptr)
            return KVERR_OBJECT_NOT_INITIALIZED;
        if (body->trigger_ == 6 && body->GetIsEnabled())
            return KVERR_MULTIPLE_SYNCH_MAIL_AGENTS;
    }
    return KVNOERROR;
}

// Brings the items up to date with the fields but does not store the note. It stops at the first
// failure, and items written before that stay changed in the open note. The state bits are
// therefore left for Save to clear, once the store has succeeded.
KVSTATUS KVAgentBody::SyncAgent() {
    // A note without agent items (see the opening constructor) is saved as
    // the note it is; an agent whose items failed to load is not saved.
    if (!(state_ & kInitialized))
        return (state_ & kAgentFormat) ? KVERR_AGENT_NOT_INITIALIZED : KVNOERROR;
    // Comes before any item is written, so an agent refused for its trigger leaves the note as it
    // was.
    KVSTATUS status = CheckSynchMail();
    if (status != KVNOERROR)
        return status;
    if (!(state_ & kAgentFormat)) {
        // An old macro that uses nothing newer stays in its old form: a changed one is written by
        // SyncR3Macro, an unchanged one has only its machine name looked after.
        if (!UsesR4Features()) {
            if (state_ & kModified)
                return SyncR3Macro();
            return WriteMachineName();
        }
        // The old form cannot hold the agent any longer: the newer form is
        // written whole.
        state_ |= kModified;
    }
    // The version time moves only with a full write; enabling or disabling the agent alone does
    // not touch it.
    if (state_ & kModified) {
        TIMEDATE now{};
        OSCurrentTIMEDATE(&now);
        if ((status = WriteItem("$AssistVersion", DATATYPE_TIME_RANGE, TimeList(now), KVITEMFLAG_SUMMARY)) !=
            KVNOERROR)
            return status;
    }
    if (!(state_ & kModified)) {
        if (state_ & kEnabledChanged) {
            // Starts from the stored letters and changes just the enabled one, so that all other
            // letters stay as they are.
            KVString letters = ReadText("$AssistFlags");
            SetAgentFlag(letters, KVAGENTFLAG_ENABLED, GetIsEnabled(), &letters);
            if ((status = WriteText("$AssistFlags", letters, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) !=
                KVNOERROR)
                return status;
        }
        return WriteMachineName();
    }
    state_ |= kAgentFormat;
    // A macro never had the run items: they are written as for a new agent.
    const bool fromMacro = (flags_ & kR3Macro) != 0;
    // Cleared only after fromMacro has taken its value, because the run items near the end still
    // depend on it.
    flags_ &= ~kR3Macro;
    // The removal stands before the writing, so an item written further down under one of these
    // names is not deleted again.
    for (const char *name : kMacroItems)
        if ((status = DeleteNamed(name)) != KVNOERROR)
            return status;
    // The class is built anew, not altered as in Share, so a default bit left from an earlier
    // trigger disappears. The default bit is for a shared, enabled agent with trigger 6, of which
    // CheckSynchMail admits only one.
    uint16_t noteClass = KVNOTECLASS_FILTER;
    if (flags_ & kPrivate)
        noteClass |= KVNOTECLASS_PRIVATE;
    else if (trigger_ == 6 && GetIsEnabled())
        noteClass |= KVNOTECLASS_DEFAULT;
    STATUS platform = VDBNoteSetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    if (platform != NOERROR)
        return KVMakeKVSTATUS(platform);
    KVString title("");
    // TakeTitle dropped the parentheses from title_. They come back in the stored title only when
    // trigger_ is 4 and the agent is hidden.
    if ((status = EncloseNameInParens(title_, &title, trigger_ == 4 && (flags_ & kHidden))) != KVNOERROR)
        return status;
    {
        // The name is checked in a separate buffer, so title is written below exactly as it was
        // built.
        std::string checked = Bytes(title);
        if ((status = DesignValidateName(&checked[0], KVNOTECLASS_FILTER)) != KVNOERROR)
            return status;
    }
    if ((status = WriteText("$TITLE", title, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) != KVNOERROR ||
        (status = SetComment(comment_, 1)) != KVNOERROR)
        return status;
    KVString letters("");
    for (const auto &b : kAssistLetters)
        SetAgentFlag(letters, b.letter, (flags_ & b.bit) != 0, &letters);
    if ((status = WriteText("$AssistFlags", letters, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) != KVNOERROR)
        return status;
    // An emptied template name goes from the note too, so that it does not
    // come back at the next load.
    status = (flags_ & (kPrivate | kPreserveDesign)) || inheritsFrom_.GetByteCount() == 0
                 ? DeleteNamed("$Class")
                 : SetInheritsFromTemplateName(inheritsFrom_, 1);
    if (status != KVNOERROR)
        return status;
    if ((status = WriteText("$AssistTrigger", KVString(static_cast<uint32_t>(trigger_)),
                            KVITEMFLAG_SUMMARY)) != KVNOERROR)
        return status;
    // Criteria refused when read are kept as stored, not written empty.
    if ((status = WriteInfo()) != KVNOERROR ||
        (searchesRefused_ == KVNOERROR && (status = SyncQuery()) != KVNOERROR) ||
        (status = WriteAction()) != KVNOERROR)
        return status;
    char user[MAXUSERNAME + 1] = "";
    platform = SECKFMUserInfo(SECKFM_USERINFO_NAME, user, nullptr);
    if (platform != NOERROR)
        return KVMakeKVSTATUS(platform);
    updatedBy_ = FromBytes(user);
    {
        // The list is replaced, not extended, and holds just the current user. For "Ann" it is
        // count 1, length 3 and three characters, 7 bytes; Load, which takes the last entry, gets
        // the same name back.
        const WORD length = static_cast<WORD>(std::strlen(user));
        std::string list(4, '\0');
        const WORD one = 1;
        std::memcpy(&list[0], &one, 2);
        std::memcpy(&list[2], &length, 2);
        list += user;
        if ((status = WriteItem("$UpdatedBy", DATATYPE_TEXT_LIST, list, KVITEMFLAG_SUMMARY)) != KVNOERROR)
            return status;
    }
    // Has to be settled before WriteDesignFlags, which turns kBackground into the letter S and
    // kPasteTriggered into I.
    if (trigger_ == 1 || trigger_ == 2 || trigger_ == 5 || trigger_ == 6)
        flags_ |= kBackground;
    else
        flags_ &= ~kBackground;
    if (trigger_ == 3)
        flags_ |= kPasteTriggered;
    if ((status = WriteDesignFlags()) != KVNOERROR)
        return status;
    if ((status = SetAllowPublicAccessUsers((flags_ & kPublicAccess) != 0, 1)) != KVNOERROR)
        return status;
    // An agent stored before keeps its last run time and document count through a rewrite; only a
    // new agent, a copy marked as new or a converted macro starts afresh.
    if ((state_ & kIsNew) || fromMacro) {
        TIMEDATE minimum{};
        TimeConstant(0, &minimum);
        if ((status = WriteItem("$AssistLastRun", DATATYPE_TIME_RANGE, TimeList(minimum),
                                KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) != KVNOERROR ||
            (status = WriteItem("$AssistDocCount", DATATYPE_NUMBER_RANGE, NumberList(0),
                                KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) != KVNOERROR ||
            (status = DeleteNamed("$LeftToDo")) != KVNOERROR)
            return status;
        // A copy's item names the source's object: it goes, and Save makes
        // the fresh one after the store.
        status = (state_ & kCopied) ? DeleteNamed("$AssistRunInfo") : SetAgentRunInfo();
        if (status != KVNOERROR)
            return status;
    }
    return WriteMachineName();
}
