// Compiling the scripts of form and subform notes.
#include "kvapi/design/internal/kvscripts.h"

#include "folio/vdb.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"

// Answers 1 at the first name in "$Fields" whose script item, named through KVFieldScriptItemName,
// is in the note; a null note, a missing list or a failed read gives 0.
int KVHasFieldScriptSource(KVNoteBody *note) {
    KVText names;
    if (note == nullptr || !note->HasItem(KVString("$Fields")) ||
        note->GetItem(KVString("$Fields"), &names) != KVNOERROR)
        return 0;
    const uint32_t count = names.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        if (note->HasItem(KVFieldScriptItemName(KVString(names[i]))))
            return 1;
    return 0;
}

// The note must not be null; the compile status is dropped, so callers learn nothing of a failure.
void KVCompileNoteScripts(KVNoteBody *note) {
    (void)VDBNoteQSCompile(note->GetDbHandle(), note->GetNoteHandle(), 0);
}
