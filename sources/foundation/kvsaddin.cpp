// The server add-in and its status lines.
#include "kvapi/foundation/kvsaddin.h"

#include "folio/addin.h"
#include "kvapi/foundation/kvsession.h"

// --- KVAddinStatusLine ---------------------------------------------------------

KVAddinStatusLine::KVAddinStatusLine(KVServerAddin *addin, const KVString &taskName, const KVString &text,
                                     uint32_t id)
    : KVFolioClass(addin->GetSession()), taskName_(taskName), text_(text), addin_(addin), id_(id) {
    handle_ = AddInCreateStatusLine(taskName_.GetTextPtr());
    // The text is passed as an argument of a fixed format, so a percent sign in it, as in "50%
    // done", is shown as it stands and not read as a conversion.
    AddInSetStatusLine(handle_, "%s", text_.GetTextPtr());
}

// The handle is not copied because each line deletes its handle when destroyed, and two owners
// would delete the same platform line twice. With handle and add-in left null, destroying the copy
// touches neither the platform nor the add-in.
KVAddinStatusLine::KVAddinStatusLine(const KVAddinStatusLine &other) : KVFolioClass(other) {}

KVAddinStatusLine::~KVAddinStatusLine() {
    if (handle_ != 0) {
        AddInDeleteStatusLine(handle_);
        handle_ = 0;
    }
    // Keeps the add-in from holding a pointer to a destroyed line; Close relies on this to reset
    // defaultLine_.
    if (addin_ != nullptr && addin_->defaultLine_ == this)
        addin_->defaultLine_ = nullptr;
}

void KVAddinStatusLine::SetText(const KVString &text) {
    AddInSetStatusLine(handle_, "%s", text.GetTextPtr());
    text_ = text;
}

// --- KVServerAddin ----------------------------------------------------------------

KVServerAddin::~KVServerAddin() {
    try {
        // Lines still listed after this go with lines_. Their destructors read defaultLine_, which
        // is declared before lines_ and so is still there at that point.
        Close();
    } catch (KVSTATUS) {
        // A destructor reports nothing.
    }
}

void KVServerAddin::ServerAddinInit(const KVString &taskName, const KVString &text, KVFolioSession *session) {
    CreateDefaultStatusLine(taskName, text);
    SetSession(session);
    // Recorded last: if making the default line throws, this stays null and Close has nothing to
    // detach.
    attachedTo_ = session;
}

// Takes ownership of line, which must no longer be in lines_, or both the list and defaultLine_
// would delete it.
void KVServerAddin::ReplaceDefaultLine(KVAddinStatusLine *line) {
    DHANDLE module = 0, current = 0;
    // Asked for the sake of module, which is handed back unchanged below so that only the default
    // status line changes.
    AddInQueryDefaults(&module, &current);
    // The former default line goes even when the platform no longer shows it
    // as the default (another task's line may have taken its place): it is
    // owned here and nothing else would free it.
    if (defaultLine_ != nullptr && defaultLine_ != line)
        delete defaultLine_;
    AddInSetDefaults(module, line->GetHandle());
    // A line that comes from the list gives up its old ID here, and that ID no longer finds
    // anything.
    line->id_ = KVADDIN_DEFAULT_LINE_ID;
    defaultLine_ = line;
}

void KVServerAddin::CreateDefaultStatusLine(const KVString &taskName, const KVString &text) {
    // The new line is built before the old one is deleted, so if its construction throws, the old
    // default line stays.
    ReplaceDefaultLine(new KVAddinStatusLine(this, taskName, text, KVADDIN_DEFAULT_LINE_ID));
}

void KVServerAddin::SetDefaultStatusLineTaskName(const KVString &taskName) {
    // The text is copied before the line that holds it goes.
    KVString text = defaultLine_ ? defaultLine_->GetText() : KVString();
    CreateDefaultStatusLine(taskName, text);
}

void KVServerAddin::SetDefaultStatusLineText(const KVString &text) {
    // This call takes no line handle, so it is made even when defaultLine_ is null; the stored
    // text is updated only when there is a line to hold it.
    AddInSetStatusText("%s", text.GetTextPtr());
    if (defaultLine_ != nullptr)
        defaultLine_->text_ = text;
}

KVString KVServerAddin::GetDefaultStatusLineTaskName() const {
    if (defaultLine_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return defaultLine_->GetTaskName();
}

KVString KVServerAddin::GetDefaultStatusLineText() const {
    if (defaultLine_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return defaultLine_->GetText();
}

KVAddinStatusLine *KVServerAddin::FindStatusLine(uint32_t id) const {
    if (id == KVADDIN_DEFAULT_LINE_ID)
        return nullptr;
    for (KVFolioClass *line = lines_.GetFirst(); line != nullptr; line = lines_.GetNext(line))
        if (static_cast<KVAddinStatusLine *>(line)->GetID() == id)
            return static_cast<KVAddinStatusLine *>(line);
    return nullptr;
}

KVSTATUS KVServerAddin::AddStatusLine(const KVString &taskName, const KVString &text, uint32_t id) {
    KVAddinStatusLine *line = new KVAddinStatusLine(this, taskName, text, id);
    KVSTATUS status;
    // Until the list accepts the line, nothing else owns it, so both ways of failing, a thrown
    // status and a returned one, must delete it here. That also removes the line from the console.
    try {
        status = lines_.AddObject(line);
    } catch (KVSTATUS) {
        delete line;
        throw;
    }
    if (status != KVNOERROR) {
        delete line;
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVServerAddin::CreateStatusLine(const KVString &taskName, const KVString &text, uint32_t *id) {
    if (id == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Word 0 of the library state counts the IDs of the whole process.
    uint32_t newID = static_cast<uint32_t>(++KVGlobalData[0]);
    KVSTATUS status = AddStatusLine(taskName, text, newID);
    if (status == KVNOERROR)
        *id = newID;
    return status;
}

KVSTATUS KVServerAddin::SetDefaultStatusLine(uint32_t *id) {
    if (id == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVAddinStatusLine *line = FindStatusLine(*id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    // Taken off the list without being deleted, and before ReplaceDefaultLine, so that the line
    // has one owner at a time. If this fails, the default line and *id stay as they were.
    KVSTATUS status = lines_.RemoveObject(line);
    if (status != KVNOERROR)
        return KVReturnError(status);
    ReplaceDefaultLine(line);
    *id = KVADDIN_DEFAULT_LINE_ID;
    return KVNOERROR;
}

KVSTATUS KVServerAddin::DeleteStatusLine(uint32_t id) {
    KVAddinStatusLine *line = FindStatusLine(id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    // DeleteObject destroys the line too, and the line's destructor removes it from the console.
    return KVReturnError(lines_.DeleteObject(line));
}

KVSTATUS KVServerAddin::GetStatusLineTaskName(uint32_t id, KVString *taskName) const {
    if (taskName == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVAddinStatusLine *line = FindStatusLine(id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    *taskName = line->GetTaskName();
    return KVNOERROR;
}

KVSTATUS KVServerAddin::GetStatusLineText(uint32_t id, KVString *text) const {
    if (text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVAddinStatusLine *line = FindStatusLine(id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    *text = line->GetText();
    return KVNOERROR;
}

KVSTATUS KVServerAddin::SetStatusLineText(uint32_t id, const KVString &text) {
    KVAddinStatusLine *line = FindStatusLine(id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    line->SetText(text);
    return KVNOERROR;
}

KVSTATUS KVServerAddin::SetStatusLineTaskName(uint32_t id, const KVString &taskName) {
    KVAddinStatusLine *line = FindStatusLine(id);
    if (line == nullptr)
        return KVReturnError(KVERR_ADDIN_INVALID_LINEID);
    // Copied because DeleteObject destroys the line and its text with it. The task name is given
    // to the platform only when a line is created, so a new name takes a new line; it is added
    // under the same ID, which the caller can go on using.
    KVString text = line->GetText();
    KVSTATUS status = lines_.DeleteObject(line);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return AddStatusLine(taskName, text, id);
}

KVSTATUS KVServerAddin::AppendLogMessage(const KVString &text) {
    return KVMakeKVSTATUS(AddInLogMessageText("%s", 0, text.GetTextPtr()));
}

int KVServerAddin::Idle() {
    return AddInIdle();
}

int KVServerAddin::Idle(uint32_t delay) {
    return AddInIdleDelay(delay);
}

int KVServerAddin::HaveSecondsElapsed(uint32_t seconds) {
    return AddInSecondsHaveElapsed(seconds);
}

// The platform is asked in seconds, so 5 minutes become 300.
int KVServerAddin::HaveMinutesElapsed(uint32_t minutes) {
    return AddInSecondsHaveElapsed(minutes * 60);
}

int KVServerAddin::IsNewDay() {
    return AddInDayHasElapsed();
}

int KVServerAddin::ShouldAddinTerminate() {
    return AddInShouldTerminate();
}

KVSTATUS KVServerAddin::Close() {
    if (defaultLine_ != nullptr) {
        lines_.DeleteAllObjects();
        delete defaultLine_; // clears defaultLine_
    }
    if (attachedTo_ != nullptr) {
        // The pointer is cleared after detaching, so a second Close, such as the destructor's
        // after an explicit one, does not detach again.
        attachedTo_->DetachServerAddin(this);
        attachedTo_ = nullptr;
    }
    return KVNOERROR;
}
