// Folders (membership kept in the database's folders table) and the lookup
// of design notes by name (folio/vix.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "collection/design.h"
#include "folio/formula.h"
#include "folio/idtable.h"
#include "folio/names.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "storage/api.h"

using namespace folio::collection;
using folio::storage::Database;
using folio::storage::Guarded;

namespace {

// Counts bytes of the whole path, separators included, not of one level. ValidName applies it to
// names a caller gives, and FolderMove to the path it builds.
constexpr size_t kMaxFolderName = 255;

// What folder and design lookups need of a note. names[0] is the full path with "\" between
// levels; names is empty for a note without "$TITLE", so look before indexing. An "F" in flags is
// what tells a folder from a view.
struct DesignNote {
    NOTEID id = 0;
    WORD noteClass = 0;
    std::vector<std::string> names; // name, then aliases
    std::string flags;
};

// The live view notes (views and folders) of the database that the
// handle's user sees.
STATUS ViewNotes(const folio::storage::DbEntry &entry, WORD noteClass, std::vector<DesignNote> *notes) {
    // The walk already leaves out notes the user may not read and other users' private ones, so
    // callers see no trace of them. When it fails midway, *notes holds what was read until then;
    // look at the status first.
    return ForEachLiveNote(entry, noteClass,
                           [&](const folio::storage::NoteRow &row,
                               const std::vector<folio::storage::StoredItem> &items) -> STATUS {
                               DesignNote note;
                               note.id = row.id;
                               note.noteClass = row.noteClass;
                               note.names = TitleNames(items);
                               note.flags = ItemText(items, "$Flags");
                               notes->push_back(std::move(note));
                               return NOERROR;
                           });
}

// The folder note: ERR_VIX_NOT_FOLDER for a view, ERR_VIX_NOT_VIEW for any
// other note.
STATUS ReadFolder(Database &db, NOTEID folder, DesignNote *out,
                  std::vector<folio::storage::StoredItem> *itemsOut = nullptr) {
    // Resolves the ID, loads the note and fills *out from its items. Callers go on with out->id,
    // the stored row's ID, rather than the one they were given.
    folio::storage::NoteRow row;
    std::vector<folio::storage::StoredItem> kept;
    // With itemsOut the loaded items land in the caller's vector, so OpenFolder can run its access
    // check on them without loading the note again.
    std::vector<folio::storage::StoredItem> &items = itemsOut ? *itemsOut : kept;
    NOTEID id = 0;
    STATUS status = folio::storage::ResolveNoteID(db, folder, &id);
    if (status == NOERROR)
        status = db.LoadNote(id, &row, &items);
    if (status != NOERROR)
        return status;
    if (!(row.noteClass & NOTE_CLASS_VIEW))
        return ERR_VIX_NOT_VIEW;
    out->id = row.id;
    out->noteClass = row.noteClass;
    out->names = TitleNames(items);
    out->flags = ItemText(items, "$Flags");
    // *out is already filled here, so it describes the view even when the answer is
    // ERR_VIX_NOT_FOLDER.
    return out->flags.find('F') == std::string::npos ? ERR_VIX_NOT_FOLDER : NOERROR;
}

// A folder name: 1 to 255 bytes, levels separated by single "\", none empty.
bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxFolderName || name.front() == '\\' || name.back() == '\\' ||
        name.find("\\\\") != std::string_view::npos)
        return false;
    // Names come in with a length, not a terminator, so a 0 byte can be inside one.
    for (char ch : name)
        if (ch == '\0')
            return false;
    return true;
}

// The path part of a title: "Inbox|in" gives "Inbox". Without a bar, find answers npos and substr
// takes the whole title.
std::string FirstName(std::string_view title) {
    return std::string(title.substr(0, title.find('|')));
}

bool IsPrivate(WORD noteClass) {
    return (noteClass & NOTE_CLASS_PRIVATE) != 0;
}

// Whether another view or folder (not `except`) of the same sharing already
// has the name: a private element and a shared one may share a name, and
// other users' private elements are not seen.
STATUS NameTaken(const folio::storage::DbEntry &entry, std::string_view name, NOTEID except, bool privateName,
                 bool *taken) {
    // Compares first names alone, ignoring ASCII case; aliases may repeat. FolderCreate and
    // FolderCopy pass 0 as `except` to leave out no note, while a rename or move passes the folder
    // itself so that it does not collide with its own name.
    std::vector<DesignNote> notes;
    STATUS status = ViewNotes(entry, NOTE_CLASS_VIEW, &notes);
    *taken = false;
    for (const DesignNote &note : notes)
        if (note.id != except && IsPrivate(note.noteClass) == privateName && !note.names.empty() &&
            SameName(note.names[0], name))
            *taken = true;
    // After a failed walk *taken speaks for part of the notes at best, so callers test the status
    // before it.
    return status;
}

// A name a folder of that sharing may take: well formed, and no other view
// or folder's of the same sharing.
STATUS CheckNewName(const folio::storage::DbEntry &entry, const char *name, WORD nameLength, NOTEID except,
                    bool privateName, std::string *title) {
    if (name == nullptr)
        return ERR_VIX_FOLDER_NAME;
    // *title receives the name with its aliases, ready to be stored, but the checks below look at
    // the first name only: for "Plans|p" they test "Plans".
    title->assign(name, nameLength);
    if (!ValidName(FirstName(*title)))
        return ERR_VIX_FOLDER_NAME;
    bool taken = false;
    const STATUS status = NameTaken(entry, FirstName(*title), except, privateName, &taken);
    // A failed lookup comes before the verdict on the name, because `taken` means nothing then.
    return status != NOERROR ? status : taken ? ERR_FOLDER_NAME_EXISTS : NOERROR;
}

// Membership rows are kept in the database of the folder note, so a folder in a second database is
// refused. A null hFolderDb stands for hDb itself. The entry goes to the caller as a shared_ptr,
// which holds it for as long as the call works on it.
STATUS CheckTarget(DBHANDLE hDb, DBHANDLE hFolderDb, std::shared_ptr<folio::storage::DbEntry> *entry) {
    if (hFolderDb != NULLHANDLE && hFolderDb != hDb)
        return ERR_VIX_OTHER_DATABASE;
    return folio::storage::LookupDb(hDb, true, entry);
}

// The database of a folder call and its folder note; with readsMembers,
// once the handle's user may read which documents the folder holds.
STATUS OpenFolder(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID,
                  std::shared_ptr<folio::storage::DbEntry> *entry, DesignNote *folder,
                  bool readsMembers = false) {
    // The steps depend on each other: the entry gives the database, the database the folder note,
    // and the note's class and items feed the access check. FolderCopy and FolderDocCount ask for
    // that check because their results tell what the folder holds.
    std::vector<folio::storage::StoredItem> items;
    STATUS status = CheckTarget(hDb, hFolderDb, entry);
    if (status == NOERROR)
        status = ReadFolder(*(*entry)->db, folderNoteID, folder, &items);
    if (status == NOERROR && readsMembers)
        status = folio::acl::CheckReadFolder((*entry)->access, folder->noteClass, items);
    return status;
}

// Replaces the note's "$TITLE" with one text.
STATUS SetTitle(DBHANDLE hDb, NOTEID id, const std::string &title) {
    // Works on an open note and stores it with VDBNoteUpdate at the end. `title` is the complete
    // new text, aliases included, since the old item goes as a whole.
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = VDBNoteOpen(hDb, id, 0, &note);
    if (status != NOERROR)
        return status;
    status = VDBItemDelete(note, "$TITLE", 6);
    // A note that had no title yet is fine: there is just nothing to take out before the append.
    if (status == ERR_ITEM_NOT_FOUND)
        status = NOERROR;
    if (status == NOERROR)
        status = VDBItemAppend(note, ITEM_SUMMARY, "$TITLE", 6, DATATYPE_TEXT, title.data(),
                               static_cast<DWORD>(title.size()));
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    // Reached on success and failure alike once the note is open. The close leaves `status` alone,
    // so the first failure is the answer.
    VDBNoteClose(note);
    return status;
}

// The format and code of a new folder without a template: one column with
// the documents' "Subject".
STATUS DefaultDesign(NOTEHANDLE note) {
    // Builds the two items that ReadDesign needs to use the folder as a view: the column layout
    // and the selection code. Both must name the same summary items in the same order.
    static const char kColumn[] = "Subject";
    std::string format;
    // ParseViewFormat accepts format version 1 and type 0 only. With the conflict flag set and the
    // flat flag clear, ReadDesign lists "$Conflict" and "$REF" after the column's own item.
    VIEW_RECORD view{1, 0, 1, 1, VIEW_FLAG_CONFLICTS, 0};
    COLUMN_RECORD column{};
    column.Signature = COLUMN_RECORD_SIGNATURE;
    // The sizes leave out the terminating 0 byte (7 for "Subject"), matching the append of kColumn
    // below, which stops before it too.
    column.ItemNameSize = sizeof kColumn - 1;
    column.TitleSize = sizeof kColumn - 1;
    column.DisplayWidth = 80 * 8;
    column.FontID = 0x0A000001;
    format.append(reinterpret_cast<const char *>(&view), sizeof view);
    format.append(reinterpret_cast<const char *>(&column), sizeof column);
    // ParseViewFormat expects the strings after all column records: item name, then title, then
    // formula and constant. The first copy is the name and the second the title, 14 bytes
    // together; the other two sizes stay 0.
    format.append(kColumn).append(kColumn);
    STATUS status = VDBItemAppend(note, ITEM_SUMMARY, "$ViewFormat", 11, DATATYPE_VIEW_FORMAT, format.data(),
                                  static_cast<DWORD>(format.size()));
    static const char kAll[] = "SELECT @All";
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    if (status == NOERROR)
        status = VDBFormulaCompile(nullptr, 0, kAll, sizeof kAll - 1, &code, &length, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    // The summary items go in as ReadDesign lists them for this format: "Subject", "$Conflict",
    // "$REF". Change the column or the view flags above and these calls must follow.
    if (status == NOERROR)
        status = VDBFormulaSummaryItem(code, kColumn, sizeof kColumn - 1);
    if (status == NOERROR)
        status = VDBFormulaSummaryItem(code, "$Conflict", 9);
    if (status == NOERROR)
        status = VDBFormulaSummaryItem(code, "$REF", 4);
    // The size is asked for again because the length from the compile was taken before the summary
    // items were added.
    if (status == NOERROR && (status = VDBFormulaGetSize(code, &length)) == NOERROR) {
        status =
            VDBItemAppend(note, ITEM_SUMMARY, "$Formula", 8, DATATYPE_FORMULA, OSLockObject(code), length);
        // Unlocks whether or not the append worked, and before the free below.
        OSUnlockObject(code);
    }
    // The code is freed after a failure in a later step as well; the handle is still null when the
    // compile gave none.
    if (code != NULLHANDLE)
        OSMemFree(code);
    return status;
}

// Makes a folder note named `name` in the database of entry (the handle
// hDb) with the design of the template (a stored view or folder) or the
// default design. A private folder carries the private class bit, the
// private letter "V" in "$Flags" and the handle's user as its owner.
STATUS MakeFolder(DBHANDLE hDb, const folio::storage::DbEntry &entry, Database *templateDb, NOTEID templateID,
                  const std::string &name, bool shared, NOTEID *newID) {
    // Writes a folder note without members; filling it is left to the caller, as FolderCopy does.
    // templateDb is used only with a nonzero templateID, so it may be null otherwise.
    const std::string owner = shared ? std::string() : UserOf(entry);
    if (!shared && owner.empty())
        return ERR_NO_IDENTITY; // a private folder needs an owner
    // The flags of a folder without a template. `items` stays empty in that case, which makes the
    // copy loop below do nothing.
    std::string flags = "F";
    std::vector<folio::storage::StoredItem> items;
    if (templateID != 0) {
        folio::storage::NoteRow row;
        NOTEID id = 0;
        STATUS status = folio::storage::ResolveNoteID(*templateDb, templateID, &id);
        if (status == NOERROR)
            status = templateDb->LoadNote(id, &row, &items);
        if (status != NOERROR)
            return status;
        if (!(row.noteClass & NOTE_CLASS_VIEW))
            return ERR_VIX_NOT_VIEW;
        flags = ItemText(items, "$Flags");
        // A plain view may serve as template; the letter turns its copy into a folder.
        if (flags.find('F') == std::string::npos)
            flags.insert(0, "F");
    }
    // The template's private letter goes first, so that the new folder's sharing alone decides.
    // From a view with "Y", a private folder gets "FY" and then "FVY"; from a folder with "FV", a
    // shared one gets "F".
    flags.erase(std::remove(flags.begin(), flags.end(), 'V'), flags.end());
    if (!shared)
        flags.insert(1, "V");
    // The owner and the template have been checked by now, so those refusals come before any note
    // is created.
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = VDBNoteCreate(hDb, &note);
    if (status != NOERROR)
        return status;
    // The class is built afresh instead of copied, so other class bits of the template do not
    // reach the new folder.
    const WORD noteClass = static_cast<WORD>(NOTE_CLASS_VIEW | (shared ? 0 : NOTE_CLASS_PRIVATE));
    status = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    for (const folio::storage::StoredItem &item : items) {
        if (status != NOERROR)
            break;
        // These three items are written below with the new folder's own values. Copied as well,
        // they would bring in the template's name, sharing letter and owner.
        if (SameName(item.name, "$TITLE") || SameName(item.name, "$Flags") ||
            SameName(item.name, folio::storage::kPrivateOwnerItem))
            continue;
        status = VDBItemAppend(note, item.flags, item.name.data(), static_cast<WORD>(item.name.size()),
                               item.type, item.data.data(), static_cast<DWORD>(item.data.size()));
    }
    // A template has supplied its own format and formula through the loop above.
    if (status == NOERROR && templateID == 0)
        status = DefaultDesign(note);
    if (status == NOERROR)
        status = VDBItemAppend(note, ITEM_SUMMARY, "$TITLE", 6, DATATYPE_TEXT, name.data(),
                               static_cast<DWORD>(name.size()));
    if (status == NOERROR)
        status = VDBItemAppend(note, ITEM_SUMMARY, "$Flags", 6, DATATYPE_TEXT, flags.data(),
                               static_cast<DWORD>(flags.size()));
    if (status == NOERROR && !shared)
        status = VDBItemAppend(note, ITEM_SUMMARY, folio::storage::kPrivateOwnerItem,
                               static_cast<WORD>(sizeof folio::storage::kPrivateOwnerItem - 1), DATATYPE_TEXT,
                               owner.data(), static_cast<DWORD>(owner.size()));
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    // The ID is read after the update has stored the note, and *newID is left as it was if an
    // earlier step failed.
    if (status == NOERROR)
        status = VDBNoteGetInfo(note, NOTE_INFO_ID, newID);
    VDBNoteClose(note);
    return status;
}

// Files the notes in the folder, or takes them out, in one transaction.
STATUS WriteMembers(Database &db, NOTEID folder, const std::vector<NOTEID> &ids, bool add) {
    return db.ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
        // Both statements take the folder first and the note second, so one loop serves them.
        // Filing a document already there is ignored, and taking out one that is not there deletes
        // no row; neither is an error.
        Database::Cached change(tables, add ? "INSERT OR IGNORE INTO folders (folder, note) VALUES (?, ?)"
                                            : "DELETE FROM folders WHERE folder = ? AND note = ?");
        for (NOTEID member : ids) {
            change->Bind(1, folder).Bind(2, member);
            const STATUS s = folio::storage::SqlStatus(change->Step());
            // The reset comes before the status test, so the statement is ready for the next pair
            // and is not left in mid-step when the loop ends early.
            change->Reset();
            if (s != NOERROR)
                return s;
        }
        return STATUS(NOERROR);
    });
}

// Adds or removes the live documents of an ID table.
STATUS ChangeMembers(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folder, DHANDLE table, bool add) {
    // Gathers the IDs first and writes them after the scan in one go. The right to change the
    // folder's contents is checked apart from the filter, which only tells what the user can read.
    std::shared_ptr<folio::storage::DbEntry> entry;
    DesignNote note;
    STATUS status = OpenFolder(hDb, hFolderDb, folder, &entry, &note);
    folio::acl::Filter readable;
    if (status == NOERROR)
        status = folio::acl::CheckFolderContents(entry->access, *entry->db, note.id);
    if (status == NOERROR)
        status = folio::acl::FilterFor(entry->access, &readable);
    if (status != NOERROR)
        return status;
    std::vector<NOTEID> ids;
    DWORD id;
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) {
        // Categories and totals are no notes; a document the user cannot
        // read is not there for it to file or take out.
        if ((id & NOTEID_CATEGORY) || readable.Hides(id, NOTE_CLASS_DOCUMENT))
            continue;
        // Only filing asks for a live document; IDs that fail the test are passed over without an
        // error. Taking out skips it, so that the row of a document deleted since can still be
        // removed.
        if (add) {
            folio::storage::NoteRow row;
            if (entry->db->ReadNote(id, &row) != NOERROR || row.deleted ||
                !(row.noteClass & NOTE_CLASS_DOCUMENT))
                continue;
        }
        ids.push_back(id);
    }
    return WriteMembers(*entry->db, note.id, ids, add);
}

// The live documents a folder holds that the handle's user may read;
// *all (may be null) tells that the user may read every document.
STATUS ReadableMembers(const folio::storage::DbEntry &entry, NOTEID folder, std::vector<NOTEID> *members,
                       bool *all = nullptr) {
    // The query gives the folder's live notes and the reader filter is applied to them afterwards.
    // A failing filter ends the call before *all and *members are touched.
    folio::acl::Filter readable;
    STATUS status = folio::acl::FilterFor(entry.access, &readable);
    if (status != NOERROR)
        return status;
    if (all)
        *all = readable.HidesNothing();
    std::vector<NOTEID> live;
    status = entry.db->ReadTables([&](Database::Tables &tables) -> STATUS {
        // The join leaves out rows whose note is deleted or gone, since a membership row can
        // outlive its document.
        Database::Cached query(tables, "SELECT f.note FROM folders f JOIN notes n ON n.id = f.note "
                                       "WHERE f.folder = ? AND n.deleted = 0");
        query->Bind(1, folder);
        STATUS s;
        // ERR_NOTE_NOT_FOUND is the value chosen here for the end of the rows, so it turns into
        // success below; any other status is a real failure.
        while ((s = query->NextRow(ERR_NOTE_NOT_FOUND)) == NOERROR)
            live.push_back(static_cast<NOTEID>(query->Int(0)));
        return s == ERR_NOTE_NOT_FOUND ? NOERROR : s;
    });
    members->clear();
    for (NOTEID id : live)
        if (!readable.Hides(id, NOTE_CLASS_DOCUMENT))
            members->push_back(id);
    return status;
}

// Removes the folder's rows by its ID alone, including those of deleted notes that ReadableMembers
// does not list.
STATUS ClearMembers(Database &db, NOTEID folder) {
    return db.ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
        Database::Cached clear(tables, "DELETE FROM folders WHERE folder = ?");
        clear->Bind(1, folder);
        return folio::storage::SqlStatus(clear->Step());
    });
}

// Whether the note's "$Flags" pass a pattern: groups of letters, each
// after "+" (any of them), "-" (none of them) or "*" (all of them).
bool PassesPattern(const std::string &flags, const char *pattern) {
    if (pattern == nullptr)
        return true;
    // Letters before any sign count as a "+" group.
    char mode = '+';
    bool anyGroup = false, anyFound = false;
    // Closes the current group. "-" and "*" groups fail at the letter that breaks them, but a "+"
    // group can be judged only once all its letters are seen. A group without letters passes.
    auto endGroup = [&]() {
        const bool ok = !(mode == '+' && anyGroup && !anyFound);
        anyGroup = anyFound = false;
        return ok;
    };
    // "(" opens the three-part form (+any -none *all); it is no letter.
    if (*pattern == '(')
        ++pattern;
    // Flags "FY" against "(+FG-Q*Y": F satisfies the first group although G is missing, Q is
    // absent as wanted, and Y is present, so the note passes. Without F and G it would fail at the
    // "-".
    for (const char *p = pattern; *p; ++p) {
        if (*p == '+' || *p == '-' || *p == '*') {
            if (!endGroup())
                return false;
            mode = *p;
            continue;
        }
        const bool has = flags.find(*p) != std::string::npos;
        if (mode == '-' && has)
            return false;
        if (mode == '*' && !has)
            return false;
        if (mode == '+') {
            anyGroup = true;
            anyFound |= has;
        }
    }
    // The last group has no sign after it to close it, so a trailing "+" group is judged here.
    return endGroup();
}

// The lookup behind the three exported find calls. The first match in the order of the walk wins;
// when nothing matches, *retNoteID stays 0 and the answer is ERR_UNID_NOT_FOUND.
STATUS FindDesign(DBHANDLE hDb, const char *name, WORD noteClass, const char *pattern, bool aliases,
                  bool wantPrivate, NOTEID *retNoteID) {
    return Guarded([&]() -> STATUS {
        if (name == nullptr || retNoteID == nullptr)
            return ERR_BAD_PARAMETER;
        *retNoteID = 0;
        std::shared_ptr<folio::storage::DbEntry> entry;
        STATUS status = folio::storage::LookupDb(hDb, true, &entry);
        std::vector<DesignNote> notes;
        // The private bit is taken out of the mask because wantPrivate, not the caller's class,
        // picks between shared and private notes.
        if (status == NOERROR)
            status = ViewNotes(*entry, static_cast<WORD>(noteClass & ~NOTE_CLASS_PRIVATE), &notes);
        if (status != NOERROR)
            return status;
        for (const DesignNote &note : notes) {
            if (((note.noteClass & NOTE_CLASS_PRIVATE) != 0) != wantPrivate)
                continue;
            // The walk accepts a note that shares any bit of the mask, so one could be listed for
            // its default bit alone. This asks for a common bit besides the default and private
            // ones.
            if ((note.noteClass & noteClass & ~(NOTE_CLASS_PRIVATE | NOTE_CLASS_DEFAULT)) == 0)
                continue;
            if (!PassesPattern(note.flags, pattern))
                continue;
            // Without aliases the loop stops after the first name.
            for (size_t i = 0; i < note.names.size() && (i == 0 || aliases); ++i)
                if (SameName(note.names[i], name)) {
                    *retNoteID = note.id;
                    return NOERROR;
                }
        }
        return ERR_UNID_NOT_FOUND;
    });
}

} // namespace

extern "C" {

// A sharing value of 1 makes a private folder and any other value a shared one. A templateNoteID
// of 0 means the default design.
FOLIO_API STATUS FolderCreate(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID templateNoteID, DBHANDLE hTemplateDb,
                              const char *name, WORD nameLength, WORD sharing, DWORD, NOTEID *retNoteID) {
    return Guarded([&]() -> STATUS {
        if (retNoteID)
            *retNoteID = 0;
        std::shared_ptr<folio::storage::DbEntry> entry, templ;
        STATUS status = CheckTarget(hDb, hFolderDb, &entry);
        if (status != NOERROR)
            return status;
        // The template may be in another database; a null hTemplateDb means hDb. Without a
        // template `templ` stays null, and a null database goes to MakeFolder.
        if (templateNoteID != 0 &&
            (status = folio::storage::LookupDb(hTemplateDb ? hTemplateDb : hDb, true, &templ)) != NOERROR)
            return status;
        std::string title;
        if ((status = CheckNewName(*entry, name, nameLength, 0, sharing == 1, &title)) != NOERROR)
            return status;
        NOTEID id = 0;
        // MakeFolder takes "shared" where CheckNewName takes "private", hence the opposite tests
        // of the same value.
        status = MakeFolder(hDb, *entry, templ ? templ->db.get() : nullptr, templateNoteID, title,
                            sharing != 1, &id);
        if (status == NOERROR && retNoteID)
            *retNoteID = id;
        return status;
    });
}

// The copy keeps the sharing of its source: the source is the template for the design, and its
// membership rows are then copied.
FOLIO_API STATUS FolderCopy(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, const char *name,
                            WORD nameLength, DWORD, NOTEID *retNoteID) {
    return Guarded([&]() -> STATUS {
        if (retNoteID)
            *retNoteID = 0;
        std::shared_ptr<folio::storage::DbEntry> entry;
        DesignNote source;
        STATUS status = OpenFolder(hDb, hFolderDb, folderNoteID, &entry, &source, true);
        if (status != NOERROR)
            return status;
        std::string title;
        if ((status = CheckNewName(*entry, name, nameLength, 0, IsPrivate(source.noteClass), &title)) !=
            NOERROR)
            return status;
        NOTEID id = 0;
        status =
            MakeFolder(hDb, *entry, entry->db.get(), source.id, title, !IsPrivate(source.noteClass), &id);
        if (status != NOERROR)
            return status;
        status = entry->db->ChangeTables(false, [&](Database::Tables &tables) -> STATUS {
            // The new ID is a constant in the select list, so each row of the source comes back
            // under the copy: for source 12 and copy 40, (12, 7) adds (40, 7).
            Database::Cached copy(tables, "INSERT OR IGNORE INTO folders (folder, note) "
                                          "SELECT ?, note FROM folders WHERE folder = ?");
            copy->Bind(1, id).Bind(2, source.id);
            return folio::storage::SqlStatus(copy->Step());
        });
        if (status != NOERROR) {
            // MakeFolder has already stored the note, so a failed copy of the members deletes it
            // again instead of leaving an empty folder.
            VDBNoteDelete(hDb, id, 0);
            return status;
        }
        if (retNoteID)
            *retNoteID = id;
        return NOERROR;
    });
}

// A folder's place is just its path name, so a move rewrites titles. Membership rows go by note ID
// and need no change.
FOLIO_API STATUS FolderMove(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DBHANDLE hParentDb,
                            NOTEID parentNoteID, DWORD) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<folio::storage::DbEntry> entry;
        STATUS status = CheckTarget(hDb, hFolderDb, &entry);
        if (status == NOERROR && hParentDb != NULLHANDLE && hParentDb != hDb)
            status = ERR_VIX_OTHER_DATABASE;
        DesignNote folder, parent;
        if (status == NOERROR)
            status = ReadFolder(*entry->db, folderNoteID, &folder);
        // A parentNoteID of 0 means the top level: `parent` stays empty, and so does `top`.
        if (status == NOERROR && parentNoteID != 0)
            status = ReadFolder(*entry->db, parentNoteID, &parent);
        if (status != NOERROR)
            return status;
        const std::string old = folder.names.empty() ? std::string() : folder.names[0];
        const std::string top = parent.names.empty() ? std::string() : parent.names[0];
        // Refuses a target that is the folder itself or lies below it. For folder A, parent A\B is
        // refused, while AB is not, because the byte after the old name must be a separator.
        if (parent.id == folder.id ||
            (!top.empty() && (SameName(top, old) || (top.size() > old.size() && top[old.size()] == '\\' &&
                                                     SameName(top.substr(0, old.size()), old)))))
            return ERR_VIX_FOLDER_CYCLE;
        // Only the last level goes along: A\B moved under C becomes C\B, and B at the top level.
        const size_t slash = old.rfind('\\');
        const std::string last = slash == std::string::npos ? old : old.substr(slash + 1);
        const std::string moved = top.empty() ? last : top + "\\" + last;
        if (moved.size() > kMaxFolderName)
            return ERR_VIX_FOLDER_NAME;
        bool taken = false;
        if ((status = NameTaken(*entry, moved, folder.id, IsPrivate(folder.noteClass), &taken)) != NOERROR)
            return status;
        if (taken)
            return ERR_FOLDER_NAME_EXISTS;
        // The folder and the folders below it take the new name.
        std::vector<DesignNote> notes;
        if ((status = ViewNotes(*entry, NOTE_CLASS_VIEW, &notes)) != NOERROR)
            return status;
        // `notes` was read before the first title is written, so the comparisons with `old` see
        // the names as they were throughout the loop.
        for (const DesignNote &note : notes) {
            if (note.names.empty() || note.flags.find('F') == std::string::npos)
                continue;
            const std::string &name = note.names[0];
            std::string renamed;
            if (note.id == folder.id)
                renamed = moved;
            else if (name.size() > old.size() && name[old.size()] == '\\' &&
                     SameName(name.substr(0, old.size()), old))
                renamed = moved + name.substr(old.size());
            else
                continue;
            // SetTitle replaces the whole item, so the aliases are put back behind the new name.
            std::string title = renamed;
            for (size_t i = 1; i < note.names.size(); ++i)
                title += "|" + note.names[i];
            if ((status = SetTitle(hDb, note.id, title)) != NOERROR)
                return status;
        }
        return NOERROR;
    });
}

FOLIO_API STATUS FolderRename(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, const char *name,
                              WORD nameLength, DWORD) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<folio::storage::DbEntry> entry;
        DesignNote folder;
        STATUS status = OpenFolder(hDb, hFolderDb, folderNoteID, &entry, &folder);
        if (status != NOERROR)
            return status;
        std::string title;
        // The folder's own ID is excepted, which allows a change of case only, such as "inbox" to
        // "Inbox". The given name is the complete title, so aliases missing from it are dropped.
        if ((status = CheckNewName(*entry, name, nameLength, folder.id, IsPrivate(folder.noteClass),
                                   &title)) != NOERROR)
            return status;
        return SetTitle(hDb, folder.id, title);
    });
}

FOLIO_API STATUS FolderDelete(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<folio::storage::DbEntry> entry;
        DesignNote folder;
        STATUS status = OpenFolder(hDb, hFolderDb, folderNoteID, &entry, &folder);
        // The note goes first: if its deletion is refused, the folder still has its members.
        if (status == NOERROR)
            status = VDBNoteDelete(hDb, folder.id, 0);
        if (status == NOERROR)
            status = ClearMembers(*entry->db, folder.id);
        return status;
    });
}

FOLIO_API STATUS FolderDocAdd(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DHANDLE hTable, DWORD) {
    return Guarded([&] { return ChangeMembers(hDb, hFolderDb, folderNoteID, hTable, true); });
}

FOLIO_API STATUS FolderDocRemove(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DHANDLE hTable,
                                 DWORD) {
    return Guarded([&] { return ChangeMembers(hDb, hFolderDb, folderNoteID, hTable, false); });
}

FOLIO_API STATUS FolderDocRemoveAll(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<folio::storage::DbEntry> entry;
        DesignNote folder;
        STATUS status = OpenFolder(hDb, hFolderDb, folderNoteID, &entry, &folder);
        if (status == NOERROR)
            status = folio::acl::CheckFolderContents(entry->access, *entry->db, folder.id);
        // What the user cannot read stays filed: it is not there for it.
        std::vector<NOTEID> members;
        bool all = false;
        if (status == NOERROR)
            status = ReadableMembers(*entry, folder.id, &members, &all);
        if (status != NOERROR)
            return status;
        // With nothing hidden, one statement empties the folder, rows of deleted notes included.
        // Otherwise just the listed readable documents are taken out, by ID.
        return all ? ClearMembers(*entry->db, folder.id)
                   : WriteMembers(*entry->db, folder.id, members, false);
    });
}

FOLIO_API STATUS FolderDocCount(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD,
                                DWORD *retCount) {
    return Guarded([&]() -> STATUS {
        if (retCount == nullptr)
            return ERR_BAD_PARAMETER;
        *retCount = 0;
        std::shared_ptr<folio::storage::DbEntry> entry;
        DesignNote folder;
        // The right to read the folder is checked before anything is counted. The count then
        // covers live documents this user may read, so two users can get different numbers.
        STATUS status = OpenFolder(hDb, hFolderDb, folderNoteID, &entry, &folder, true);
        std::vector<NOTEID> members;
        if (status == NOERROR)
            status = ReadableMembers(*entry, folder.id, &members);
        if (status == NOERROR)
            *retCount = static_cast<DWORD>(members.size());
        return status;
    });
}

FOLIO_API STATUS VIXFindDesignNote(DBHANDLE hDb, const char *name, WORD noteClass, NOTEID *retNoteID) {
    return FindDesign(hDb, name, noteClass, nullptr, true, false, retNoteID);
}

FOLIO_API STATUS VIXFindDesignNoteExt(DBHANDLE hDb, const char *name, WORD noteClass, const char *pattern,
                                      NOTEID *retNoteID, BOOL matchAliases) {
    // Any nonzero BOOL turns the aliases on. Only shared notes are searched here;
    // VIXFindPrivateDesignNote is the call for private ones.
    return FindDesign(hDb, name, noteClass, pattern, matchAliases != FALSE, false, retNoteID);
}

FOLIO_API STATUS VIXFindPrivateDesignNote(DBHANDLE hDb, const char *name, WORD noteClass, NOTEID *retNoteID) {
    return FindDesign(hDb, name, noteClass, nullptr, true, true, retNoteID);
}

} // extern "C"
