// A database's shared actions: the design note "$ACTIONS" (note type
// 0x70004) whose action bar forms and views refer to by number. Writing a
// list of actions makes the note when the database has none; copying takes
// another database's note in place of this one's.
#include <cstring>
#include <string>

#include "folio/global.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/notebody/desnoteb.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

// Both forms of CreateSharedActions on KVDatabase forward to the open database's body, where the
// work is done. There each first asks whether the note exists, and a lookup that fails ends the
// call instead of counting as absence. From a list of actions, the body fetches the note or builds
// a new one, numbers the actions and then writes them into it. From another note, it deletes a
// stored note with a different universal ID before it copies the source. A caller of the list form
// that passes an output handle must save the note itself; without one the body saves and closes
// it.
constexpr uint32_t kSharedActionsType = 0x70004u;
const char kSharedActionsName[] = "$ACTIONS";
// A text list of one entry, as stored (without the type word).
std::string OneEntryList(const char *text) {
    // Count word, length word, then the characters without a terminator: "$ACTIONS" gives count 1,
    // length 8 and eight characters, 12 bytes in all.
    WORD count = 1;
    WORD length = static_cast<WORD>(std::strlen(text));
    std::string value(reinterpret_cast<const char *>(&count), sizeof count);
    value.append(reinterpret_cast<const char *>(&length), sizeof length);
    value.append(text, length);
    return value;
}

// The items of a new shared-actions note.
KVSTATUS FillNewNote(KVNoteBody *body) {
    KVDesignFlags flags;
    flags.SetExcludeFromCreateMenu(1);
    flags.SetHideFromR3Clients(1);
    flags.SetHideFromR4Clients(1);
    flags.SetIsSharedActions(1);
    flags.SetIsSavedSearchFormula(1);
    KVSTATUS status = flags.Save(body);
    if (status != KVNOERROR)
        return status;
    CDDOCUMENT info;
    KVDesignNoteBody::SetInfoItemDefaults(&info);
    status = KVWriteDocumentRecord(body, info, KVString(""));
    if (status != KVNOERROR)
        return status;
    // Built from the same constant that the lookups below pass, so that later calls can find this
    // note by its name.
    std::string title = OneEntryList(kSharedActionsName);
    status = body->CreateItem(KVString("$TITLE"), TYPE_TEXT_LIST, title.data(),
                              static_cast<uint32_t>(title.size()), 0x0005, KVITEMOPTION_REPLACE_SAME_NAME,
                              nullptr);
    if (status != KVNOERROR)
        return status;
    KVRichText text;
    status = body->CreateItem(KVString("$Body"), &text, 0x0008, KVITEMOPTION_ADD_SAME_NAME);
    if (status != KVNOERROR)
        return status;
    KVRTCursor cursor;
    status = text.GetCursor(&cursor);
    if (status == KVNOERROR)
        status = text.StartNewParagraph(&cursor);
    return status;
}

} // namespace

KVSTATUS KVDatabase::CreateSharedActions(const KVActions &actions, KVNote *note) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSharedActions(actions, note); });
}

KVSTATUS KVDatabase::CreateSharedActions(KVNote &source, KVNote *note) {
    return Forward([&](KVDatabaseBody *body) { return body->CreateSharedActions(source, note); });
}

namespace {
// Whether the database has its shared-actions note. The lookup throws what
// it cannot answer (a closed database among them); *status receives it.
bool HasSharedActions(KVDatabaseBody *db, KVSTATUS *status) {
    *status = KVNOERROR;
    try {
        return db->DesignNoteExists(KVString(kSharedActionsName), kSharedActionsType, KVString("")) != 0;
    } catch (KVSTATUS thrown) {
        *status = thrown;
        // False stands here for "unknown", not for "absent". A caller must test *status first, or
        // it would go on to make a second note after a failed lookup.
        return false;
    }
}
} // namespace

KVSTATUS KVDatabaseBody::CreateSharedActions(const KVActions &actions, KVNote *output) {
    KVNote note;
    KVSTATUS lookup = KVNOERROR;
    const bool exists = HasSharedActions(this, &lookup);
    if (lookup != KVNOERROR)
        return KVReturnError(lookup);
    if (exists) {
        if (KVSTATUS status =
                GetDesignNote(KVString(kSharedActionsName), kSharedActionsType, &note, KVString("")))
            return KVReturnError(status);
    } else {
        if (!IsOpen())
            return KVReturnError(KVERR_DATABASE_CLOSED);
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = nullptr;
        try {
            // The constructor can fail in two ways, through its status argument or by a throw, and
            // both end up in status. After a throw body is still null, so the delete below does
            // nothing.
            body = new KVNoteBody(this, kSharedActionsType, &status);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status != KVNOERROR) {
            delete body;
            return KVReturnError(status);
        }
        if (body == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        // From here on the handle holds the body, which is why the error returns below have no
        // delete.
        note = body;
        if ((status = FillNewNote(body)) != KVNOERROR)
            return KVReturnError(status);
        // Reached for a new note only; a note that was found keeps its own signing setting.
        body->SetSignOnSave(1);
    }
    if (!note.IsOpen())
        if (KVSTATUS status = note.Open(0))
            return KVReturnError(status);
    KVNoteBody *body = note.GetNoteBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The actions are numbered before they are written: the note's bar
    // holds copies, and forms refer to the stored actions by these numbers.
    if (!actions.IsNull()) {
        // The cast lets the numbering write through a const parameter: the caller's own action
        // bodies receive the numbers, and a list passed a second time is numbered from 1 again.
        KVActions &list = const_cast<KVActions &>(actions);
        uint32_t count = list.GetCount();
        // Indexes start at 0 and numbers at 1, so three actions get 1, 2 and 3, and the list's
        // last number becomes 3.
        for (uint32_t i = 0; i < count; ++i) {
            KVAction &action = list[i];
            if (action.IsNull())
                return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
            action.GetActionBody()->SetSharedActionID(i + 1);
        }
        // An empty list keeps the last number it had.
        if (count != 0)
            list.GetActionsBody()->SetLastSharedActionID(count);
    }
    if (KVSTATUS status = actions.SetNewActions(body))
        return KVReturnError(status);
    if (output != nullptr) {
        *output = note;
        return KVNOERROR;
    }
    if (KVSTATUS status = note.Save(0))
        return KVReturnError(status);
    return KVReturnError(note.Close());
}

KVSTATUS KVDatabaseBody::CreateSharedActions(KVNote &source, KVNote *output) {
    // The source is checked in full before the database is touched, because the stored note may be
    // deleted further down and a source of the wrong kind must not cost it.
    if (!source.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (source.GetNoteType() != kSharedActionsType)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    if (source.GetNoteBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVNote kept;
    KVSTATUS lookup = KVNOERROR;
    const bool exists = HasSharedActions(this, &lookup);
    if (lookup != KVNOERROR)
        return KVReturnError(lookup);
    if (exists) {
        KVNote existing;
        if (KVSTATUS status =
                GetDesignNote(KVString(kSharedActionsName), kSharedActionsType, &existing, KVString("")))
            return KVReturnError(status);
        if (!existing.IsOpen())
            if (KVSTATUS status = existing.Open(0))
                return KVReturnError(status);
        // Equal universal IDs mean that the source is the note already in place, as when it was
        // opened from this very database. Deleting it would take the source away before it could
        // be copied, so the stored note is kept and nothing is copied.
        const UNIVERSALNOTEID *mine = existing.GetUniversalID();
        const UNIVERSALNOTEID *theirs = source.GetUniversalID();
        if (mine != nullptr && theirs != nullptr && std::memcmp(mine, theirs, sizeof *mine) == 0) {
            kept = existing;
        } else {
            if (KVSTATUS status = existing.Close())
                return KVReturnError(status);
            if (KVSTATUS status = DeleteNote(&existing))
                return KVReturnError(status);
        }
    }
    // Still null in two cases: there was no note, or the one there has just been deleted.
    if (kept.IsNull())
        return CreateNote(source, output);
    if (output != nullptr) {
        *output = kept;
        return KVNOERROR;
    }
    if (KVSTATUS status = kept.Save(0))
        return KVReturnError(status);
    return KVReturnError(kept.Close());
}
