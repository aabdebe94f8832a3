// Script libraries and the database's members that create them.
#include "kvapi/design/scripts/kvscrlb.h"

#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"

namespace {

// Java code sets keep their description in these items.
const char *const kJavaItems[] = {"$AssistAction", "$AssistAction_Ex"};

// "$Flags" patterns of the name check for each kind, in the form the
// platform's design lookup takes.
const char *Pattern(KVSCRIPTLIBRARYTYPE kind) {
    // Any kind other than Java takes the second pattern, the same split the constructor makes. The
    // letter j has to be ruled out there, since a Java library's flags hold s as well.
    return kind == KVSCRIPTLIBRARYTYPE_JAVA ? "*sj" : "+s-j";
}

} // namespace

// ---- Body -------------------------------------------------------------------------------

KVScriptLibraryBody::KVScriptLibraryBody(KVDatabaseBody *db, const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                                         KVSTATUS *status)
    : KVNamedDesignBody(db, name, KVNOTETYPE_SCRIPTLIBRARY, status) {
    // These letters settle the kind from here on: GetType finds j in "sjQ34" and answers Java, and
    // finds none in "sQ34".
    FinishNew(db, status, kind == KVSCRIPTLIBRARYTYPE_JAVA ? "sjQ34" : "sQ34", "sources/kvscrlb", __LINE__);
    if (*status != KVNOERROR)
        return;
    // The kind is read from the note, so the letters are written at once.
    *status = Sync();
    if (*status == KVNOERROR)
        SetSignOnSave(1);
}

KVScriptLibraryBody::KVScriptLibraryBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNamedDesignBody(db, noteHandle, status) {
    FinishExisting(KVNOTETYPEEXT_SCRIPTLIBRARY, status);
}

// The answer has no room for a status, so failures are thrown. They pass uncaught through
// GetOrielScript, GetJavaCode and ClearJavaAttachments, although those otherwise answer statuses:
// callers must be ready for both.
KVSCRIPTLIBRARYTYPE KVScriptLibraryBody::GetType() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    std::string flags;
    if (KVSTATUS status = ReadStoredFlags(&flags))
        throw status;
    // Letter s is tested first because j alone does not make a library: "sQ34" answers
    // OrielScript, "sjQ34" Java, and flags such as "jQ" are thrown as a mismatch.
    if (flags.find('s') == std::string::npos)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    return flags.find('j') != std::string::npos ? KVSCRIPTLIBRARYTYPE_JAVA : KVSCRIPTLIBRARYTYPE_ORIELSCRIPT;
}

KVSTATUS KVScriptLibraryBody::GetOrielScript(KVOrielScript *script) {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (GetType() != KVSCRIPTLIBRARYTYPE_ORIELSCRIPT)
        return KVReturnError(KVERR_INVALID_LIBRARY_TYPE);
    KVSTATUS status = KVNoteBody::GetOrielScript(KVString("$ScriptLib"), KVString("$ScriptLib_O"), script);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A successful read can still leave the script null. That is answered as a plain warning, not
    // through KVReturnError.
    return script->IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

KVSTATUS KVScriptLibraryBody::SetOrielScript(const KVOrielScript &script) {
    // The library is read again from its note below: properties changed
    // and not yet saved are written into the note first, so that they
    // survive it.
    KVSTATUS status = Sync();
    if (status != KVNOERROR)
        return KVReturnError(status);
    std::string flags;
    status = ReadStoredFlags(&flags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The order inside this branch matters. ClearJavaAttachments does its work only while the
    // flags still hold j and the code set can still be read, so the files go first, the
    // description items next and the letter last.
    const size_t java = flags.find('j');
    if (java != std::string::npos) {
        // A Java library becomes an OrielScript library: its code files go
        // with its code description.
        status = ClearJavaAttachments();
        if (status != KVNOERROR)
            return KVReturnError(status);
        for (const char *item : kJavaItems) {
            status = DeleteItem(KVString(item), 1);
            // A library need not hold both items: one that is missing counts as deleted.
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
        }
        // "sjQ34" becomes "sQ34"; once that is written, GetType answers OrielScript.
        flags.erase(java, 1);
        status = WriteStoredFlags(flags);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    status = KVNoteBody::SetOrielScript(script, KVString("$ScriptLib"), KVString("$ScriptLib_O"), 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The compiler is given only the database and note handles, so the source must already be in
    // the note.
    STATUS compiled = VDBNoteQSCompile(GetDbHandle(), GetNoteHandle(), 0);
    // The low 14 bits are kept as the error: 0x4123 is answered as 0x0123. The new source stays in
    // the note, and the object is not read again.
    if (compiled != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(static_cast<uint16_t>(compiled & 0x3FFF)));
    return RefreshObjectFromNoteHandle();
}

KVSTATUS KVScriptLibraryBody::GetJavaCode(KVAgentJava *code) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (code == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (GetType() != KVSCRIPTLIBRARYTYPE_JAVA)
        return KVReturnError(KVERR_INVALID_LIBRARY_TYPE);
    // The code set is loaded into a local value, so the caller's object stays untouched when the
    // load fails.
    KVAgentJava read;
    read.SetNoteBody(this);
    if (KVSTATUS status = read.LoadJavaCodeInfo())
        return status;
    *code = read;
    return KVNOERROR;
}

// Succeeds without doing anything for an OrielScript library, so CreateJavaCode can call it before
// it knows the kind.
KVSTATUS KVScriptLibraryBody::ClearJavaAttachments() {
    if (GetType() != KVSCRIPTLIBRARYTYPE_JAVA)
        return KVNOERROR;
    KVAgentJava present;
    KVSTATUS status;
    {
        // A missing code set is an expected answer here and must come back as a status to be
        // tested below, not as an exception. The scope ends before DeleteFiles, whose failures
        // follow the caller's own setting again.
        kvaction::ThrowAll quiet(0);
        status = GetJavaCode(&present);
    }
    // A Java library that never got its code has no files to lose.
    if (status == KVERR_JAVA_CODE_IS_MISSING)
        return KVNOERROR;
    if (status != KVNOERROR)
        return KVReturnError(status);
    return present.DeleteFiles();
}

KVSTATUS KVScriptLibraryBody::CreateJavaCode(const KVAgentJava &code, KVAgentJava *newCode) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVAgentJava fresh = code;
    fresh.SetNoteBody(this);
    // Both tests on the source's note stand before anything is deleted. With the library's own
    // code set, ClearJavaAttachments would remove the very files that were to be copied; that case
    // returns early and leaves newCode as it was.
    if (code.GetNoteBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The library's own code set: nothing to copy.
    if (code.GetNoteBody() == this)
        return KVNOERROR;
    // Read again from its note at the end: pending properties go first.
    KVSTATUS status = Sync();
    if (status == KVNOERROR)
        status = ClearJavaAttachments();
    if (status != KVNOERROR)
        return KVReturnError(status);
    std::string flags;
    status = ReadStoredFlags(&flags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (flags.find('j') == std::string::npos) {
        // An OrielScript library becomes a Java library.
        for (const char *item : {"$ScriptLib", "$ScriptLib_O"}) {
            status = DeleteItem(KVString(item), 1);
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
        }
        const size_t s = flags.find('s');
        // The letter goes right behind s: "sQ34" becomes "sjQ34". Without an s it is added at the
        // end.
        flags.insert(s == std::string::npos ? flags.size() : s + 1, "j");
        status = WriteStoredFlags(flags);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // Each step runs only if the one before succeeded: the description is saved, the files are
    // copied from the source's note, then the object is read again to match its note.
    status = fresh.SaveJavaCodeInfo();
    if (status == KVNOERROR)
        status = fresh.CopyFilesFrom(code);
    if (status == KVNOERROR)
        status = RefreshObjectFromNoteHandle();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (newCode != nullptr)
        *newCode = fresh;
    return KVNOERROR;
}

int KVScriptLibraryBody::LibraryExists(KVDatabaseBody *db, const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                                       uint32_t except) {
    NOTEID found = 0;
    STATUS error =
        VIXFindDesignNoteExt(db->GetDbHandle(), name.GetBuf(), KVNOTECLASS_FILTER, Pattern(kind), &found, 0);
    if ((error & 0x3FFF) == ERR_UNID_NOT_FOUND)
        return 0;
    if (error != NOERROR)
        throw KVMakeKVSTATUS(static_cast<uint16_t>(error & 0x3FFF));
    // With except 0 a hit of whatever ID counts. Otherwise a note does not collide with itself:
    // except 0x8F2 and found 0x8F2 give 0, found 0x902 gives 1.
    return except == 0 || found != except;
}

KVSTATUS KVScriptLibraryBody::Save(uint16_t updateFlags) {
    if (!HasLetter('s'))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    const KVSCRIPTLIBRARYTYPE kind =
        HasLetter('j') ? KVSCRIPTLIBRARYTYPE_JAVA : KVSCRIPTLIBRARYTYPE_ORIELSCRIPT;
    if (GetDatabaseBody() != nullptr) {
        int exists = 0;
        try {
            // The body's own note ID is the exception, so storing an existing library again under
            // its name passes.
            exists = LibraryExists(GetDatabaseBody(), GetName(), kind, GetNoteID());
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
        if (exists)
            return KVReturnError(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME);
    }
    // Items the program did not change are stored again as they were read:
    // the note's save would turn an empty single number or time into an
    // empty list.
    for (KVFolioClass *object = GetItemListPtr()->GetFirst(); object != nullptr;
         object = GetItemListPtr()->GetNext(object)) {
        auto *item = static_cast<KVItemBody *>(object);
        // Assigned on every save and in both directions, so a mark left by an earlier save does
        // not outlast a change to the item.
        item->SetKeepFormOnSave(!item->IsDirty() && !item->GetExpandOnSave());
    }
    return KVNamedDesignBody::Save(updateFlags);
}

// ---- Handle -----------------------------------------------------------------------------

KVSCRIPTLIBRARYTYPE KVScriptLibrary::GetType() const {
    return static_cast<KVScriptLibraryBody *>(DesignBody())->GetType();
}

// As in the three members below, the handle is checked before GetBody is used; the body then makes
// its own checks.
KVSTATUS KVScriptLibrary::GetOrielScript(KVOrielScript *script) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->GetOrielScript(script);
}

KVSTATUS KVScriptLibrary::SetOrielScript(const KVOrielScript &script) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->SetOrielScript(script);
}

KVSTATUS KVScriptLibrary::GetJavaCode(KVAgentJava *code) const {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->GetJavaCode(code);
}

KVSTATUS KVScriptLibrary::CreateJavaCode(const KVAgentJava &code, KVAgentJava *newCode) {
    if (KVSTATUS status = CheckDesign())
        return KVReturnError(status);
    return GetBody()->CreateJavaCode(code, newCode);
}

KVSTATUS KVScriptLibrary::SetAllowDesignRefreshToModify(int allow) {
    KVNamedDesignNote::SetAllowDesignRefreshToModify(allow);
    return KVNOERROR;
}

KVSTATUS KVScriptLibrary::SetPropagateAllowDesignChange(int propagate) {
    KVNamedDesignNote::SetPropagateAllowDesignChange(propagate);
    return KVNOERROR;
}

// ---- Database ---------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                                             KVScriptLibrary *library) {
    // Looked up here only when the caller takes no handle; with a handle, a duplicate is met by
    // the body's Save. A closed database or a null name skips the lookup, which needs both, and is
    // left to CreateIn.
    if (library == nullptr && IsOpen() && !name.IsNull()) {
        try {
            if (KVScriptLibraryBody::LibraryExists(this, name, kind, 0))
                return KVReturnError(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    }
    // The factory's signature has no place for the kind, so the lambda carries it to the
    // constructor.
    return KVNamedDesignNote::CreateIn(
        this, name,
        [kind](KVDatabaseBody *db, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
            return new KVScriptLibraryBody(db, text, kind, status);
        },
        library);
}

KVSTATUS KVDatabaseBody::CreateScriptLibrary(KVScriptLibrary &source, KVScriptLibrary *library) {
    if (!source.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVScriptLibraryBody *body = source.GetBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body->GetClassID() != KVCLASSID_ScriptLibraryBody)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    if (library == nullptr && body->GetDatabaseBody() != nullptr) {
        try {
            // The same database by its ID, through whichever of its
            // handles the source came.
            const KVSCRIPTLIBRARYTYPE kind = body->GetType();
            // The lookup is made only within the source's own database, and with except 0: a
            // source that is stored there is itself a hit, so a copy under the same name is
            // refused.
            if (body->GetDatabaseBody()->IsSameDatabase(this) &&
                KVScriptLibraryBody::LibraryExists(this, body->GetName(), kind, 0))
                return KVReturnError(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    }
    return CreateNote(source, library);
}
