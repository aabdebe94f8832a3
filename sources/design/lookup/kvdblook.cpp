// The database handle's lookups of the design kinds whose sources came
// before these: agents, framesets, navigators, outlines, script libraries;
// the arrays of forms, pages, subforms and of those kinds and shared fields;
// the shared-actions note.
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/foundation/kvcommon.h"

KV_DATABASE_DESIGN_KIND(AgentExists, GetAgent, DeleteAgent, KVAgent, KVNOTETYPE_AGENT)
KV_DATABASE_DESIGN_KIND(FramesetExists, GetFrameset, DeleteFrameset, KVFrameset, KVNOTETYPE_FRAMESET)
KV_DATABASE_DESIGN_KIND(NavigatorExists, GetNavigator, DeleteNavigator, KVNavigator, KVNOTETYPE_NAVIGATOR)
KV_DATABASE_DESIGN_KIND(OutlineExists, GetOutline, DeleteOutline, KVOutline, KVNOTETYPE_OUTLINE)
KV_DATABASE_DESIGN_IDENTITY(GetScriptLibrary, DeleteScriptLibrary, KVScriptLibrary)

namespace {

// The letters of a script-library kind into *pattern. A kind without
// letters is KVERR_INVALID_PARAMETER, answered before any lookup: an empty
// pattern would stand for the default one and find libraries of every kind.
KVSTATUS ScriptLibraryPattern(const KVDatabaseBody *body, KVSCRIPTLIBRARYTYPE kind, KVString *pattern) {
    *pattern = body->GetScriptLibraryPattern(kind);
    return pattern->IsNull() ? KVERR_INVALID_PARAMETER : KVNOERROR;
}

} // namespace

int KVDatabase::ScriptLibraryExists(const KVString &name, KVSCRIPTLIBRARYTYPE kind) const {
    KVDatabaseBody *body = CheckedBody();
    KVString pattern;
    if (KVSTATUS status = ScriptLibraryPattern(body, kind, &pattern))
        throw KVSTATUS(status);
    return body->DesignNoteExists(name, KVNOTETYPE_SCRIPTLIBRARY, pattern);
}

KVSTATUS KVDatabase::GetScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                                      KVScriptLibrary *library) const {
    return Forward([&](KVDatabaseBody *body) {
        KVString pattern;
        if (KVSTATUS status = ScriptLibraryPattern(body, kind, &pattern))
            return KVReturnError(status);
        return body->GetDesignNote(name, KVNOTETYPE_SCRIPTLIBRARY, library, pattern);
    });
}

KVSTATUS KVDatabase::DeleteScriptLibrary(const KVString &name, KVSCRIPTLIBRARYTYPE kind) {
    return Forward([&](KVDatabaseBody *body) {
        KVString pattern;
        if (KVSTATUS status = ScriptLibraryPattern(body, kind, &pattern))
            return KVReturnError(status);
        return body->DeleteDesignNote(name, KVNOTETYPE_SCRIPTLIBRARY, pattern);
    });
}

// Each kind's own default pattern tells it from the other kinds of the
// form class.
#define KV_DATABASE_DESIGN_ARRAY(GetAll, Array, noteType)                                                    \
    KVSTATUS KVDatabase::GetAll(Array *notes) const {                                                        \
        return Forward(                                                                                      \
            [&](KVDatabaseBody *body) { return body->GetDesignNotes(noteType, notes, KVString(), 0); });     \
    }

KV_DATABASE_DESIGN_ARRAY(GetForms, KVFormArray, KVNOTETYPE_FORM)
KV_DATABASE_DESIGN_ARRAY(GetPages, KVPageArray, KVNOTETYPE_PAGE)
KV_DATABASE_DESIGN_ARRAY(GetSubforms, KVSubformArray, KVNOTETYPE_SUBFORM)
KV_DATABASE_DESIGN_ARRAY(GetFramesets, KVFramesetArray, KVNOTETYPE_FRAMESET)
KV_DATABASE_DESIGN_ARRAY(GetNavigators, KVNavigatorArray, KVNOTETYPE_NAVIGATOR)
KV_DATABASE_DESIGN_ARRAY(GetOutlines, KVOutlineArray, KVNOTETYPE_OUTLINE)
KV_DATABASE_DESIGN_ARRAY(GetSharedFields, KVSharedFieldArray, KVNOTETYPE_SHAREDFIELD)

KVSTATUS KVDatabase::GetScriptLibraries(KVScriptLibraryArray *libraries, KVSCRIPTLIBRARYTYPE kind) const {
    return Forward([&](KVDatabaseBody *body) {
        KVString pattern;
        if (KVSTATUS status = ScriptLibraryPattern(body, kind, &pattern))
            return KVReturnError(status);
        return body->GetDesignNotes(KVNOTETYPE_SCRIPTLIBRARY, libraries, pattern, 0);
    });
}

KVSTATUS KVDatabase::GetSharedActions(KVNote *note) {
    return Forward([&](KVDatabaseBody *body) {
        return body->GetDesignNote(KVString("$ACTIONS"), KVNOTETYPE_SHAREDACTIONS, note, KVString());
    });
}
