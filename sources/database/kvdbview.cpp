// Views and folders of a database: the lookup of design notes by name and
// alias, the design-flags patterns, and making, copying and moving views
// and folders through the platform's folder service.
#include <cstring>
#include <string>
#include <vector>

#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/database/kvsrch.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/foundation/internal/names.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/views/vdesign.h"

namespace {

// A note type packs the note class into its low word and the design kind into its high word:
// 0x80200 is class 0x0200 with kind 8, and 0xE0008 is class 0x0008 with kind 0xE. The lookups cast
// down to the low word, and the collection scan rebuilds the whole value to compare it.
constexpr uint32_t kAgentType = 0x00080200u;
constexpr uint32_t kViewFolderType = 0x000E0008u;
// Lies within the class word. GetDesignNotes adds it to a type to search for private elements, so
// 0xE0008 becomes 0xE1008, and the scan clears it from the classes it reads.
constexpr uint32_t kPrivateBit = 0x1000u;
constexpr WORD kDefaultBit = 0x8000u;
// This and the two status codes below are compared after the upper bits of a STATUS are masked off
// with 0x3FFF; a raw status with one of those bits set would not match.
constexpr STATUS kNotFound = 0x404;
constexpr STATUS kDuplicateFolder = 0x478;
constexpr STATUS kNoSpecialNote = 0x242;
// Largest buffer length CreateFolder accepts: 129 passes and 130 is refused.
constexpr uint32_t kMaxNewName = 129;
// Limit of the name check, measured in bytes. It is lower than the limit of CreateFolder, so
// CreateViewFolder, which runs the check first, refuses names that CreateFolder would take.
constexpr uint32_t kMaxValidatedName = 63;
// Bytes of an entry's "$Flags" text that decide its kind, and the NUL.
constexpr WORD kFlagsRoom = 33;
// Selects every note, so the search options alone narrow the result to a type and a flags pattern.
const char kSelectAll[] = "SELECT @All";

// Switches the thread's throw-all-errors setting for the life of the object.
class ThrowAllSetting {
public:
    // The old setting is read in the initializer, before the body changes it. Nested objects are
    // destroyed in reverse order, so each one puts back what it found, also when an exception
    // leaves the scope.
    explicit ThrowAllSetting(int on) : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(on); }
    ~ThrowAllSetting() { KVSetThrowAllErrors(saved_); }
    // A copy would restore the saved value a second time, at a moment when another setting may be
    // in force.
    ThrowAllSetting(const ThrowAllSetting &) = delete;
    ThrowAllSetting &operator=(const ThrowAllSetting &) = delete;

private:
    int saved_;
};

// The name a lookup searches for: the part before a bar, or the alias when
// the name part is empty.
KVString LookupName(const KVString &name) {
    // The added bar gives a name without one a separator to split at, so "Tasks" is parsed as
    // "Tasks|" and takes the same path as "Tasks|t".
    KVString text(name);
    text += KVString("|");
    KVText pieces;
    text.Parse(KVString("|"), &pieces, 1);
    if (pieces.GetCount() == 0)
        return KVString();
    KVString first(pieces[0]);
    // An empty first piece gives way to the second: "|t" is looked up as "t", while "Tasks|t"
    // stops at "Tasks" and its alias is not tried.
    if (first.IsNull() && pieces.GetCount() >= 2)
        return KVString(pieces[1]);
    return first;
}

// Bytes of an agent's title read to tell whether it is in parentheses.
constexpr WORD kTitleRoom = 4096;

// Whether the agent note's title is stored in parentheses, as a hidden
// manual agent's is: "(name)" or "(name | alias)".
STATUS EnclosedTitle(DBHANDLE db, NOTEID id, bool *enclosed) {
    *enclosed = false;
    NOTEHANDLE note = 0;
    const STATUS error = VDBNoteOpen(db, id, 0, &note);
    if (error != NOERROR)
        return error;
    // One byte more than the length passed to the read, so a zero byte follows the text even when
    // it fills the room.
    std::vector<char> title(kTitleRoom + 1, '\0');
    // A title that fills the whole room may have been cut, which makes its last byte no proof of a
    // closing parenthesis; it counts as not enclosed. Fewer than two bytes cannot hold both
    // parentheses.
    const WORD length = VDBItemGetTextListEntry(note, "$TITLE", 0, title.data(), kTitleRoom);
    VDBNoteClose(note);
    *enclosed = length >= 2 && length < kTitleRoom && title[0] == '(' && title[length - 1] == ')';
    return NOERROR;
}

// The agent whose title in parentheses holds the name or alias: the
// platform takes the title "(name | alias)" for the names "(name" and
// "alias)", and "(name)" for the one name "(name)". Shared agents first,
// then private ones, as for any name; 0x404 when there is none.
STATUS FindEnclosedAgent(DBHANDLE db, const KVString &name, WORD noteClass, const KVString &pattern,
                         NOTEID *id) {
    // An empty name is turned away here, since its forms would be "()", "(" and ")", which name no
    // agent the caller asked for.
    const std::string bare(name.GetBuf(), name.GetByteCount());
    if (bare.empty())
        return kNotFound;
    // For "Cleanup" the forms are "(Cleanup)", "(Cleanup" and "Cleanup)". A title "(Cleanup | cl)"
    // is met by the second form when the caller gives the name, and by the third when the caller
    // gives "cl".
    for (const std::string &form : {"(" + bare + ")", "(" + bare, bare + ")"}) {
        NOTEID found = 0;
        // The pattern goes to the extended search alone; the plain search and the private one
        // below have no argument for it.
        STATUS error = pattern.IsNull()
                           ? VIXFindDesignNote(db, form.c_str(), noteClass, &found)
                           : VIXFindDesignNoteExt(db, form.c_str(), noteClass, pattern.GetBuf(), &found, 1);
        error &= 0x3FFF;
        if (error == kNotFound)
            error = VIXFindPrivateDesignNote(db, form.c_str(), noteClass, &found) & 0x3FFF;
        // Not found in either place moves on to the next form. Another failure ends the search
        // below, so that it is not reported as a missing agent.
        if (error == kNotFound)
            continue;
        // The match came from half a title in two of the three forms, so the stored title is read
        // to confirm both parentheses before the ID is handed out.
        bool enclosed = false;
        if (error == NOERROR)
            error = EnclosedTitle(db, found, &enclosed) & 0x3FFF;
        if (error != NOERROR)
            return error;
        // A name that only begins or ends with a parenthesis is no
        // enclosed title.
        if (enclosed) {
            *id = found;
            return NOERROR;
        }
    }
    return kNotFound;
}

} // namespace

// --- Patterns -------------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::GetDefaultPattern(uint32_t noteType, KVString *pattern) const {
    // The result is emptied before the table is searched, so a type without an entry gives an
    // empty pattern and still KVNOERROR. Callers take the empty pattern to mean that no flags are
    // to be tested.
    if (pattern == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *pattern = KVString();
    struct Entry {
        uint32_t type;
        const char *pattern;
    };
    // Keyed by the full note type, since the class alone is ambiguous: six of the entries share
    // class 0x0004 and differ in the high word.
    static const Entry kPatterns[] = {
        {0x10004, "-FQMUGXWy#i@K"},
        {0x20004, "+U"},
        {0x30004, "(+-*W"},
        {0x40004, "(+-*#"},
        {0x50004, "+i"},
        {0x60004, "+@"},
        {0x70004, "+y"},
        {0x80200, "-QXstmz"},
        {0x90200, "+s"},
        {0xD0200, "+m"},
        {0xE0008, "-G40"},
        {0xF0008, "*G"},
    };
    // The loop runs on after a match, which is harmless as long as each type has one entry; with
    // two, the later would win.
    for (const Entry &e : kPatterns)
        if (e.type == noteType)
            *pattern = KVString(e.pattern);
    return KVNOERROR;
}

// The pattern for KVVFTYPE_UNKNOWN equals the default for 0xE0008 in the table above, so a caller
// who names no kind gets the same selection by either way. Keep the two in step.
KVString KVDatabaseBody::GetViewFolderPattern(KVVFTYPE kind) const {
    switch (kind) {
    case KVVFTYPE_VIEW:
        return KVString("-FQMUGXWy#i@K");
    case KVVFTYPE_FOLDER:
        return KVString("*F");
    case KVVFTYPE_UNKNOWN:
        return KVString("-G40");
    default:
        // Called for its effect under throw-all-errors. When it returns instead, the caller
        // receives an empty pattern and has no status to look at.
        KVReturnError(KVERR_INVALID_PARAMETER);
        return KVString();
    }
}

// --- Lookup ---------------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::GetDesignNote(const KVString &name, uint32_t noteType, KVNote *note,
                                       const KVString &pattern) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // A null note is allowed and turns the lookup into a test for existence, which is how
    // DesignNoteExists uses it. A given handle must be of a class that can hold the type.
    if (note != nullptr && !KVDatabaseBody::IsNoteCompatible(note->GetClassID(), noteType))
        return KVReturnError(KVERR_NOTE_MISMATCH);
    // The caller's pattern takes precedence; the default steps in when it is empty. If that is
    // empty too, the plain search runs without flags.
    KVString flags(pattern);
    if (flags.IsNull())
        GetDefaultPattern(noteType, &flags);
    KVString lookup = LookupName(name);
    // Drops the design kind, as the platform searches by class: 0xE0008 becomes 0x0008. The flags
    // pattern then has to tell apart the kinds that share a class.
    WORD noteClass = static_cast<WORD>(noteType & 0xFFFFu);
    NOTEID id = 0;
    STATUS error = flags.IsNull() ? VIXFindDesignNote(GetDbHandle(), lookup.GetBuf(), noteClass, &id)
                                  : VIXFindDesignNoteExt(GetDbHandle(), lookup.GetBuf(), noteClass,
                                                         flags.GetBuf(), &id, 1);
    error &= 0x3FFF;
    // Shared notes come first. Only agents and views or folders go on to a private search; for
    // other types the answer is final here.
    if (error == kNotFound) {
        if (noteType != kAgentType && noteType != kViewFolderType)
            return KVReturnError(KVERR_NOT_FOUND);
        error = VIXFindPrivateDesignNote(GetDbHandle(), lookup.GetBuf(), noteClass, &id) & 0x3FFF;
        // Last resort, for agents alone, after the shared and private searches for the name as
        // given have both failed.
        if (error == kNotFound && noteType == kAgentType)
            error = FindEnclosedAgent(GetDbHandle(), lookup, noteClass, flags, &id);
        if (error == kNotFound)
            return KVReturnError(KVERR_NOT_FOUND);
    }
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // Binds the handle to the ID. Callers in need of an open note open it themselves, as
    // CreateViewFolder does after its own Assign.
    if (note != nullptr)
        note->Assign(this, id);
    return KVNOERROR;
}

// Returns 1 or 0. The answer is independent of the caller's throw-all-errors setting, because
// failures other than "not found" are thrown in either case.
int KVDatabaseBody::DesignNoteExists(const KVString &name, uint32_t noteType, const KVString &pattern) {
    // Like every failure but "not found", a closed database is thrown: as a
    // returned value it would read as a truth value.
    if (!IsOpen())
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
    KVSTATUS status = KVNOERROR;
    {
        // With throwing off, "not found" comes back as a status that can be turned into 0. The
        // block ends before the throw below, so the caller's setting is already restored by then.
        ThrowAllSetting off(0);
        status = GetDesignNote(name, noteType, nullptr, pattern);
    }
    if (status == KVNOERROR)
        return 1;
    if (status == KVERR_NOT_FOUND)
        return 0;
    throw status;
}

KVSTATUS KVDatabaseBody::DeleteDesignNote(const KVString &name, uint32_t noteType, const KVString &pattern) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVViewFolder folder;
    KVNote plain;
    // The overload that deletes compares the handle's class ID and casts to KVViewFolder on a
    // match, so the handle has to be of the class that fits the type. Both live on the stack; note
    // merely points at one.
    KVNote *note = noteType == kViewFolderType ? static_cast<KVNote *>(&folder) : &plain;
    KVSTATUS status = KVNOERROR;
    {
        // The lookup's failure arrives as a status and passes through KVReturnError once the
        // caller's setting is back.
        ThrowAllSetting off(0);
        status = GetDesignNote(name, noteType, note, pattern);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return DeleteDesignNote(note);
}

KVSTATUS KVDatabaseBody::DeleteDesignNote(KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The ID is taken now, since the handle is closed and detached before the deletion and could
    // not supply it any more.
    uint32_t noteID = note->IsNull() ? 0 : note->GetNoteID();
    if (noteID == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Decides between the two ways of deleting and has to be settled before the close. It stays 0
    // for other classes of note and for a body that is missing or not open; those go to
    // DeleteNote.
    int folder = 0;
    if (note->GetClassID() == KVCLASSID_ViewFolder) {
        KVViewFolderBody *body = static_cast<KVViewFolder *>(note)->GetViewFolderBody();
        folder = body != nullptr && body->IsOpen() && body->IsFolder();
    }
    // A note that was not open has nothing to close, so that warning passes. Another failure stops
    // here, before anything is deleted.
    KVSTATUS status = note->Close();
    if (status != KVNOERROR && status != KVWARN_NOT_OPEN)
        return status;
    // Detaches the caller's handle, which would otherwise still name the note once it is gone.
    note->Assign(nullptr, 0u);
    if (folder)
        return KVMakeKVSTATUS(FolderDelete(GetDbHandle(), 0, noteID, 0));
    return DeleteNote(noteID);
}

// Lists by the design collection when there is one, and by a formula search when there is not.
// Private agents and views or folders are added by a second search on request.
KVSTATUS KVDatabaseBody::GetDesignNotes(uint32_t noteType, KVNoteArray *notes, const KVString &pattern,
                                        int withPrivate) {
    KVSTATUS result = KVNOERROR;
    {
        ThrowAllSetting off(0);
        result = GetDesignNotes1(noteType, notes, pattern);
        // Only a missing collection leads to the search. Other failures are kept as the result, so
        // a broken read is not hidden by a second attempt.
        if (result == KVMakeKVSTATUS(ERR_NO_COLLECTION))
            result = GetDesignNotes2(noteType, notes, pattern);
        // A shared listing that found nothing still lets the private search run. A null notes
        // cannot get this far: GetDesignNotes1 answers it with an error, which fails this test.
        if ((result == KVNOERROR || result == KVWARN_NOT_FOUND) && withPrivate &&
            (noteType == kAgentType || noteType == kViewFolderType)) {
            KVNoteArray privateNotes;
            KVSTATUS status = GetDesignNotes2(noteType | kPrivateBit, &privateNotes, pattern);
            if (status == KVNOERROR) {
                // The shared listing's array is bound even when empty, so the
                // private elements can always join it.
                status = notes->Add(privateNotes);
                // Replaces a "not found" from the shared listing, so private elements alone make
                // the call succeed. When the private search finds none, the shared result stands.
                result = status;
            } else if (status != KVWARN_NOT_FOUND) {
                result = status;
            }
        }
    }
    // The inner lookups ran with throw-all-errors off; the caller's setting
    // decides now.
    return KVReturnError(result);
}

KVSTATUS KVDatabaseBody::GetDesignNotes1(uint32_t noteType, KVNoteArray *notes, const KVString &pattern) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // The caller's array is emptied once the arguments hold, so an error further on leaves no
    // entries of an earlier listing in it.
    if (notes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *notes = KVNoteArray();
    KVString flags(pattern);
    if (flags.IsNull())
        GetDefaultPattern(noteType, &flags);
    // The three parts of the pattern that _CheckFlags tests. They stay empty when there is no
    // pattern.
    KVString any, none, all;
    if (!flags.IsNull()) {
        KVSTATUS status = _ParsePattern(flags, &any, &none, &all);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The table gathers the IDs during the scan. It belongs to this method until it is passed to
    // ListIDTable, so the failed and empty scans below have to destroy it.
    DHANDLE table = 0;
    STATUS error = IDCreateTable(sizeof(NOTEID), &table);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));

    KVSTATUS result = KVNOERROR;
    {
        // Lets failures in the calls made by the scan surface as exceptions, which the scan
        // catches and turns back into a status. The block keeps that setting from reaching
        // KVReturnError below.
        ThrowAllSetting on(1);
        result = ScanDesignCollection(noteType, any, none, all, table);
    }
    if (result != KVNOERROR) {
        IDDestroyTable(table);
        if (result != KVWARN_NOT_FOUND)
            return KVReturnError(result);
        // An empty listing is delivered like a full one, with no table, so that the array is bound
        // to its type and the private elements can be added.
        return DeliverNotes(KVWARN_NOT_FOUND, nullptr, noteType, notes);
    }
    KVIDTable *wrapper = nullptr;
    KVSTATUS status = ListIDTable(table, &wrapper);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return DeliverNotes(KVNOERROR, wrapper, noteType, notes);
}

// Reads the whole design collection and puts the note ID of every entry of
// noteType whose "$Flags" pass the parsed pattern into table. Runs with
// throw-all-errors on: a thrown status ends the scan as its result, with
// the buffer freed and the collection closed. KVWARN_NOT_FOUND when nothing
// was kept.
KVSTATUS KVDatabaseBody::ScanDesignCollection(uint32_t noteType, const KVString &any, const KVString &none,
                                              const KVString &all, DHANDLE table) {
    HCOLLECTION collection = 0;
    // A collection that does not exist is reported, not built; GetDesignNotes relies on that
    // status to switch to the formula search.
    STATUS error = VIXOpenCollection(GetDbHandle(), GetDbHandle(), NOTE_ID_DESIGN_COLLECTION,
                                     OPEN_DO_NOT_CREATE, 0, &collection, nullptr, nullptr, nullptr, nullptr);
    if (error != NOERROR)
        return KVMakeKVSTATUS(static_cast<STATUS>(error & 0x3FFF));
    // The collection shows the user's own private elements with their
    // private bit. A private view is listed as a view of its kind; a
    // private agent is left to the private search, so that a listing of
    // shared agents holds no private one. A note whose class carries the
    // default bit (the default form or view, an enabled synchronous new-mail
    // agent) is one of its kind all the same; only a listing of the default
    // type itself compares the bit.
    const bool clearPrivate = noteType == kViewFolderType;
    // For type 0x10004 the bit is cleared, so a class read as 0x8004 compares as 0x0004. For a
    // type that carries 0x8000 itself the mask is 0 and the class stays as read.
    const WORD clearDefault = (noteType & kDefaultBit) == 0 ? kDefaultBit : 0;
    // Declared outside the try block, because the clean-up after it reads both to learn whether a
    // buffer is still locked, merely allocated, or already released.
    DHANDLE buffer = 0;
    char *locked = nullptr;
    uint32_t kept = 0;
    KVSTATUS result = KVNOERROR;
    try {
        // Entry 1 at level 0 is the first of the collection. The first read starts on that
        // position itself, so it skips nothing.
        COLLECTIONPOSITION position = {};
        position.Level = 0;
        position.EntryNumber[0] = 1;
        WORD skipNavigator = NAVIGATE_CURRENT;
        DWORD skipCount = 0;
        WORD signal = SIGNAL_MORE_TO_DO;
        // One call returns as many entries as fit its buffer and signals when more are left. The
        // signal is cleared before each call, so an old value cannot keep the loop going.
        while (signal & SIGNAL_MORE_TO_DO) {
            DWORD returned = 0;
            signal = 0;
            error = VIXReadEntries(collection, &position, skipNavigator, skipCount, NAVIGATE_NEXT,
                                   0xFFFFFFFFu, READ_MASK_NOTEID | READ_MASK_NOTECLASS | READ_MASK_SUMMARY,
                                   &buffer, nullptr, nullptr, &returned, &signal);
            // No entry at the position: the design collection is empty, which
            // is a listing that finds nothing, not a failure.
            if ((error & 0x3FFF) == ERR_UNID_NOT_FOUND)
                break;
            if (error != NOERROR)
                throw KVMakeKVSTATUS(error);
            // A read without an error must supply a buffer; locking a zero handle is ruled out
            // here.
            if (buffer == 0)
                throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
            locked = static_cast<char *>(OSLockObject(buffer));
            const char *entry = locked;
            // Each entry is packed as the read mask asks: note ID, class, then the summary. A
            // change to the mask changes this layout, and the offsets below have to follow.
            for (DWORD i = 0; i < returned; ++i) {
                NOTEID id = 0;
                WORD noteClass = 0;
                WORD summaryLength = 0;
                // Copied byte by byte, since entries follow each other without padding and the
                // fields may not be aligned.
                std::memcpy(&id, entry, sizeof id);
                std::memcpy(&noteClass, entry + sizeof id, sizeof noteClass);
                const char *summary = entry + sizeof id + sizeof noteClass;
                std::memcpy(&summaryLength, summary, sizeof summaryLength);
                // A private view's class 0x1008 becomes 0x0008 and can match 0xE0008. For agents
                // the bit stays and keeps the private ones from matching.
                if (clearPrivate)
                    noteClass &= static_cast<WORD>(~kPrivateBit);
                noteClass &= static_cast<WORD>(~clearDefault);
                // Starts zeroed and has its last byte forced to zero after the read, so up to 32
                // characters are judged and the text is terminated whatever was written.
                char text[kFlagsRoom] = {};
                BOOL present = VDBGetSummaryValue(summary, "$Flags", text, kFlagsRoom);
                text[kFlagsRoom - 1] = '\0';
                KVString flags = present ? KVString(text) : KVString();
                // A null pointer tells a note without "$Flags" from one whose "$Flags" are empty.
                KVNOTETYPEEXT design = _GetNoteTypeExt(present ? &flags : nullptr, noteClass);
                // Both tests are needed: the class joined with the kind must equal the type, as
                // 0x0008 with kind 0xE gives 0xE0008, and the flags must pass the pattern.
                if ((noteClass | (static_cast<uint32_t>(design) << 16)) == noteType &&
                    _CheckFlags(flags, any, none, all)) {
                    error = IDInsert(table, id, nullptr);
                    if (error != NOERROR)
                        throw KVMakeKVSTATUS(error);
                    // Counts the entries accepted, which is how an empty listing is recognised
                    // after the loop.
                    ++kept;
                }
                // The summary's length counts from its own start, including the length field, so
                // this lands on the next entry. It has to run for skipped entries as well.
                entry = summary + summaryLength;
            }
            // Each variable is reset right after its release. An exception in a later round then
            // finds nothing to release twice.
            OSUnlockObject(buffer);
            locked = nullptr;
            OSMemFree(buffer);
            buffer = 0;
            // The position now stands on the last entry returned. Later reads step one entry on
            // from it, or that entry would be listed again.
            skipNavigator = NAVIGATE_NEXT;
            skipCount = 1;
        }
    } catch (KVSTATUS thrown) {
        result = thrown;
    }
    // Reached by normal and thrown exits alike. The lock goes before the memory it covers, and the
    // collection is closed last.
    if (locked != nullptr)
        OSUnlockObject(buffer);
    if (buffer != 0)
        OSMemFree(buffer);
    VIXCloseCollection(collection);
    // An error from the scan takes precedence; the warning is set only when reading went well and
    // no entry matched.
    if (result == KVNOERROR && kept == 0)
        result = KVWARN_NOT_FOUND;
    return result;
}

// The way round the design collection, and the one used for private elements. The type is passed
// on as given, so 0xE1008 searches with the private bit set.
KVSTATUS KVDatabaseBody::GetDesignNotes2(uint32_t noteType, KVNoteArray *notes, const KVString &pattern) {
    if (notes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *notes = KVNoteArray();
    KVString flags(pattern);
    if (flags.IsNull())
        GetDefaultPattern(noteType, &flags);
    KVSearchOptions options;
    KVSTATUS status = options.SetNoteType(noteType);
    if (status == KVNOERROR && !flags.IsNull())
        status = options.SetDesignFlagsPattern(flags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A formula has to be supplied even though it excludes nothing; type and flags are in the
    // options.
    KVFormula formula;
    status = formula.SetText(KVString(kSelectAll));
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Search(formula, notes, &options);
}

// --- Creation, copying, moving --------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing,
                                      const KVViewFolder *templateView, KVViewFolder *folder) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (name.GetBufLength() > kMaxNewName)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    if (KVNameHoldsBadByte(name, true))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (sharing != KVVFSHARING_SHARED && sharing != KVVFSHARING_PRIVATE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Checked before anything is made, as a mismatch found later would leave a new folder behind.
    if (folder != nullptr && folder->GetClassID() != KVCLASSID_ViewFolder)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    NOTEID templateID = 0;
    DBHANDLE templateDb = 0;
    KVDatabaseBody *openedTemplateDb = nullptr;
    if (templateView != nullptr) {
        // A handle bound to no note has note ID 0.
        templateID = templateView->IsNull() ? 0 : templateView->GetNoteID();
        if (templateID == 0)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // The high word of the note type is the design kind, so a form or an agent is refused as a
        // template.
        if ((templateView->GetNoteType() >> 16) != KVNOTETYPEEXT_VIEWFOLDER)
            return KVReturnError(KVERR_NOTE_MISMATCH);
        KVDatabaseBody *source = templateView->GetDatabaseBody();
        if (source == nullptr)
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        // The template may belong to another database that is closed. If it is opened here it is
        // remembered, and each exit from here on closes it again; one opened by the caller stays
        // open.
        if (!source->IsOpen()) {
            KVSTATUS status = source->Open(0x20000, KVString());
            if (status != KVNOERROR)
                return KVReturnError(status);
            openedTemplateDb = source;
        }
        // Read after the open above, when the database has a handle to give.
        templateDb = source->GetDbHandle();
    }
    // Parent folders of a cascaded name that do not exist yet: the platform
    // may make them, and they are removed again afterwards.
    std::vector<KVString> newParents;
    KVText parts;
    KVSTATUS status = name.Parse(KVString("\\"), &parts, 0);
    // "Not found" means a name without a backslash, which has no parents and is no failure.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        if (openedTemplateDb != nullptr)
            openedTemplateDb->Close();
        return KVReturnError(status);
    }
    KVString parent;
    // The last part is the folder itself and is left out: "A\B\C" checks "A", then "A\B". Writing
    // i + 1 on the left keeps a count of 0 from wrapping around.
    for (uint32_t i = 0; i + 1 < parts.GetCount(); ++i) {
        if (i != 0)
            parent += KVString("\\");
        parent += KVString(parts[i]);
        try {
            // Recorded before the creation, because afterwards a parent made by the platform looks
            // like one that was there before.
            if (!DesignNoteExists(parent, kViewFolderType, KVString("-G40")))
                newParents.push_back(parent);
        } catch (KVSTATUS thrown) {
            if (openedTemplateDb != nullptr)
                openedTemplateDb->Close();
            return KVReturnError(thrown);
        }
    }
    NOTEID id = 0;
    STATUS error = FolderCreate(GetDbHandle(), 0, templateID, templateDb, name.GetBuf(),
                                static_cast<WORD>(name.GetBufLength()), static_cast<WORD>(sharing), 0, &id);
    // Runs before the creation's status is examined, so parents are cleared away after a failed
    // creation too.
    for (const KVString &made : newParents) {
        try {
            if (DesignNoteExists(made, kViewFolderType, KVString("-G40"))) {
                // The deletion's status is dropped, and with throwing off it does not end in the
                // handler. The existence test can still throw, which the handler absorbs for that
                // parent before the loop goes on.
                ThrowAllSetting off(0);
                DeleteDesignNote(made, kViewFolderType, KVString("-G40"));
            }
        } catch (KVSTATUS) {
            // The clean-up reports nothing of its own.
        }
    }
    if (openedTemplateDb != nullptr)
        openedTemplateDb->Close();
    error &= 0x3FFF;
    // Given its own error, so callers can tell a name already in use from other failures.
    if (error == kDuplicateFolder)
        return KVReturnError(KVERR_VIEW_FOLDER_DUPLICATE_NAME);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // Without a handle the work is done and the folder stays as created; the mark below is not
    // set.
    if (folder == nullptr)
        return KVNOERROR;
    folder->Assign(this, id);
    status = folder->Open(0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // From here the folder is removed when it is closed, unless that mark is lifted first.
    // CreateView, which takes the folder from here, saves it before its own close.
    folder->GetNoteBody()->SetDeleteOnClose(1);
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::CreateView(const KVString &name, KVVFSHARINGOPTION sharing,
                                    const KVViewFolder *templateView, KVViewFolder *view) {
    // CreateFolder sees the local handle and not this one, so a mismatch has to be caught here,
    // before a folder exists.
    if (view != nullptr && view->GetClassID() != KVCLASSID_ViewFolder)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    // A view starts out as a folder made by the platform and is then changed into one. A handle is
    // passed because the change needs the open body.
    KVViewFolder made;
    KVSTATUS status = CreateFolder(name, sharing, templateView, &made);
    if (status != KVNOERROR)
        return status;
    KVViewFolderBody *body = made.GetViewFolderBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The change is made in the body and marked as a modification, so that the save that follows
    // writes it.
    body->ChangeFolderToView();
    body->MarkModified();
    status = made.Save(0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Sets the mark again after the save, so the view is handed to the caller in the same state as
    // a folder from CreateFolder.
    body->SetDeleteOnClose(1);
    if (view != nullptr) {
        *view = made;
        return KVNOERROR;
    }
    // No one else holds the view, so it is saved once more after the mark was set and then closed
    // here.
    status = made.Save(0);
    made.Close();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVDatabaseBody::CreateViewFolder(const KVString &name, KVViewFolder &source, KVViewFolder *copy) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (copy != nullptr && copy->GetClassID() != KVCLASSID_ViewFolder)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    // The source supplies the kind and the sharing for the name check, and its kind also picks the
    // way of copying below.
    KVViewFolderBody *body = source.GetViewFolderBody();
    if (body == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // A name check that cannot be made (a failure thrown inside) counts as a
    // taken name rather than a free one.
    int free = 0;
    try {
        free = IsValidViewFolderName(name, body->GetType(), body->GetSharingOption());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    if (!free)
        return KVReturnError(KVERR_VIEW_FOLDER_DUPLICATE_NAME);
    if (body->IsView()) {
        // The copy is made as a plain note and its platform note handed to a
        // view body: the note handle's body factory makes plain bodies for
        // views.
        KVNote plain;
        KVSTATUS status = CreateNote(source, &plain);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVViewFolder made;
        try {
            DHANDLE handle = plain.GetNoteHandle(0);
            // The constructor reports through status, so the body exists even on failure and has
            // to be deleted here before it is handed to made.
            KVViewFolderBody *view = new KVViewFolderBody(this, handle, &status, KVVFTYPE_VIEW, 0);
            if (status != KVNOERROR) {
                delete view;
                return KVReturnError(status);
            }
            view->SetAdopted();
            made = view;
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
        // The copy starts with the source's name. It is renamed before it reaches the caller or is
        // saved.
        status = made.SetName(name);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // A caller with a handle receives the view without a save from this method; without a
        // handle it is saved and closed below.
        if (copy != nullptr) {
            *copy = made;
            return KVNOERROR;
        }
        status = made.Save(0);
        if (status != KVNOERROR)
            return KVReturnError(status);
        made.Close();
        return KVNOERROR;
    }
    // Folders are copied by the platform's folder service, which sets the new name in the same
    // call. The result already exists when a handle is bound to it.
    NOTEID id = 0;
    STATUS error = FolderCopy(GetDbHandle(), 0, source.GetNoteID(), name.GetBuf(),
                              static_cast<WORD>(name.GetBufLength()), 0, &id);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    if (copy == nullptr)
        return KVNOERROR;
    copy->Assign(this, id);
    KVSTATUS status = copy->Open(0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The same mark as in CreateFolder, set only when the caller has a handle.
    copy->GetNoteBody()->SetDeleteOnClose(1);
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::GetDefaultViewFolder(KVNote *view) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A plain note handle is accepted as well as a view's, since the method does no more than bind
    // it to an ID.
    if (view->GetClassID() != KVCLASSID_ViewFolder && view->GetClassID() != KVCLASSID_Note)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    NOTEID id = 0;
    // 0x8008 is the view class 0x0008 with the default bit 0x8000.
    STATUS error = VDBDbGetSpecialNoteID(GetDbHandle(), 0x8008, &id);
    if (error == NOERROR) {
        view->Assign(this, id);
        return KVNOERROR;
    }
    // A database without a default view is an ordinary answer. The warning skips KVReturnError and
    // so is not thrown under throw-all-errors.
    if ((error & 0x3FFF) == kNoSpecialNote)
        return KVWARN_NOT_FOUND;
    return KVReturnError(KVMakeKVSTATUS(error));
}

KVSTATUS KVDatabaseBody::MoveFolder(const KVString &folder, const KVString &parent) {
    KVViewFolder moved, target;
    // Uses the pattern that GetViewFolderPattern gives for folders. The parent is looked up only
    // once the folder is found, and a failure has already passed through KVReturnError.
    KVSTATUS status = GetDesignNote(folder, kViewFolderType, &moved, KVString("*F"));
    if (status == KVNOERROR)
        status = GetDesignNote(parent, kViewFolderType, &target, KVString("*F"));
    if (status != KVNOERROR)
        return status;
    return MoveFolder(moved, target);
}

KVSTATUS KVDatabaseBody::MoveFolder(const KVViewFolder &folder, const KVViewFolder &parent) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // Both handles must be bound to a note, as the platform is told which folder goes where by
    // note ID.
    if (folder.IsNull() || parent.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    STATUS error = FolderMove(GetDbHandle(), 0, folder.GetNoteID(), 0, parent.GetNoteID(), 0);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    return KVNOERROR;
}

int KVDatabaseBody::IsValidViewFolderName(const KVString &name, KVVFTYPE kind, KVVFSHARINGOPTION sharing) {
    // With throw-all-errors off these statuses come back as the answer: any
    // non-zero answer would read as "free", so they are thrown instead.
    if (name.GetByteLength() == 0)
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    if (name.GetByteLength() > kMaxValidatedName)
        throw KVSTATUS(KVERR_STRING_TOO_LONG);
    if (kind != KVVFTYPE_VIEW && kind != KVVFTYPE_FOLDER)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    int free = 1;
    // Makes a failure inside the check leave it by exception, so the loop does not have to test
    // the status of each open.
    ThrowAllSetting on(1);
    try {
        KVString pattern = GetViewFolderPattern(kind);
        // A quick way out: when the lookup by name finds nothing of this kind, the elements need
        // not be opened one by one.
        if (!DesignNoteExists(name, kViewFolderType, pattern))
            return 1;
        KVNoteArray elements;
        KVSTATUS status = GetDesignNotes(kViewFolderType, &elements, pattern, 0);
        if (status == KVWARN_NOT_FOUND)
            return 1;
        // The lookup above also matches aliases and ignores the sharing, so a hit is not yet a
        // clash. The elements are opened in turn to compare the full name, and the first real
        // clash ends the loop.
        for (uint32_t i = 0; i < elements.GetCount() && free; ++i) {
            KVViewFolder element(this, elements.GetNoteID(i));
            element.Open(0);
            if (element.GetName() == name) {
                int privateElement = element.GetSharingOption() == KVVFSHARING_PRIVATE;
                int privateWanted = sharing == KVVFSHARING_PRIVATE;
                // A shared and a private element may bear the same name: with a shared "Tasks"
                // present, a private "Tasks" is still free and a second shared one is not.
                if (privateElement == privateWanted)
                    free = 0;
            }
            element.Close();
        }
    } catch (...) {
        // The check ends with the answer reached so far.
    }
    return free;
}

// --- The handle -----------------------------------------------------------------------------

KVSTATUS KVDatabase::GetViewFolder(const KVString &name, KVViewFolder *view) const {
    // Checked here because a null note means a test for existence further down and would be
    // answered with success.
    if (view == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVDatabaseBody *body = GetDatabaseBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->GetDesignNote(name, kViewFolderType, view, KVString());
}

KVSTATUS KVDatabase::DeleteViewFolder(const KVString &name) {
    return Forward(
        [&](KVDatabaseBody *body) { return body->DeleteDesignNote(name, kViewFolderType, KVString()); });
}

KV_DATABASE_DESIGN_IDENTITY(GetViewFolder, DeleteViewFolder, KVViewFolder)

int KVDatabase::ViewFolderExists(const KVString &name) const {
    // The result is a truth value, so an unbound handle is reported by a throw, in line with
    // DesignNoteExists.
    KVDatabaseBody *body = GetDatabaseBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body->DesignNoteExists(name, kViewFolderType, KVString());
}

// Forms a whole function body: it declares a local and returns on both paths, so nothing may
// follow it. The commas in call lie inside its parentheses, which makes it one macro argument.
#define KV_DATABASE_FORWARD(call)                                                                            \
    KVDatabaseBody *body = GetDatabaseBody();                                                                \
    if (body == nullptr)                                                                                     \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return body->call

KVSTATUS KVDatabase::CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing,
                                  const KVViewFolder *templateView, KVViewFolder *folder) {
    KV_DATABASE_FORWARD(CreateFolder(name, sharing, templateView, folder));
}

KVSTATUS KVDatabase::CreateView(const KVString &name, KVVFSHARINGOPTION sharing,
                                const KVViewFolder *templateView, KVViewFolder *view) {
    KV_DATABASE_FORWARD(CreateView(name, sharing, templateView, view));
}

// Shared is the default when no sharing is given. The cast gives the null its exact type, which
// settles the choice between the overloads taking the template by pointer and by reference.
KVSTATUS KVDatabase::CreateFolder(const KVString &name, KVViewFolder *folder) {
    return CreateFolder(name, KVVFSHARING_SHARED, static_cast<const KVViewFolder *>(nullptr), folder);
}

KVSTATUS KVDatabase::CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing, KVViewFolder *folder) {
    return CreateFolder(name, sharing, static_cast<const KVViewFolder *>(nullptr), folder);
}

// A template given by reference cannot be null, but its handle may be bound to no note; the body
// refuses that as an invalid parameter.
KVSTATUS KVDatabase::CreateFolder(const KVString &name, KVVFSHARINGOPTION sharing,
                                  const KVViewFolder &templateView, KVViewFolder *folder) {
    return CreateFolder(name, sharing, &templateView, folder);
}

// The same defaults as the short form of CreateFolder: shared, and no template.
KVSTATUS KVDatabase::CreateView(const KVString &name, KVViewFolder *view) {
    return CreateView(name, KVVFSHARING_SHARED, static_cast<const KVViewFolder *>(nullptr), view);
}

KVSTATUS KVDatabase::CreateView(const KVString &name, KVVFSHARINGOPTION sharing, KVViewFolder *view) {
    return CreateView(name, sharing, static_cast<const KVViewFolder *>(nullptr), view);
}

KVSTATUS KVDatabase::CreateView(const KVString &name, KVVFSHARINGOPTION sharing,
                                const KVViewFolder &templateView, KVViewFolder *view) {
    return CreateView(name, sharing, &templateView, view);
}

KVSTATUS KVDatabase::CreateViewFolder(const KVString &name, KVViewFolder &source, KVViewFolder *copy) {
    KV_DATABASE_FORWARD(CreateViewFolder(name, source, copy));
}

// The body's method also takes a plain note; this form narrows it to a view handle.
KVSTATUS KVDatabase::GetDefaultViewFolder(KVViewFolder *view) const {
    KV_DATABASE_FORWARD(GetDefaultViewFolder(view));
}

KVSTATUS KVDatabase::MoveFolder(const KVString &folder, const KVString &parent) const {
    KV_DATABASE_FORWARD(MoveFolder(folder, parent));
}

KVSTATUS KVDatabase::MoveFolder(const KVViewFolder &folder, const KVViewFolder &parent) const {
    KV_DATABASE_FORWARD(MoveFolder(folder, parent));
}

#undef KV_DATABASE_FORWARD

// Throws for an unbound handle, since any non-zero value returned would read as a free name.
int KVDatabase::IsValidViewFolderName(const KVString &name, KVVFTYPE kind, KVVFSHARINGOPTION sharing) {
    KVDatabaseBody *body = GetDatabaseBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body->IsValidViewFolderName(name, kind, sharing);
}

namespace {

// Every view or folder of the kind in the database of body.
KVSTATUS ListViewFolders(KVDatabaseBody *body, KVVFTYPE kind, KVViewFolderArray *list, int withPrivate) {
    // The list may be null here; GetDesignNotes refuses it. The pattern alone separates views from
    // folders, since both are listed under the one type 0xE0008.
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->GetDesignNotes(kViewFolderType, list, body->GetViewFolderPattern(kind), withPrivate);
}

} // namespace

KVSTATUS KVDatabase::GetViews(KVViewFolderArray *views, int withPrivate) {
    return ListViewFolders(GetDatabaseBody(), KVVFTYPE_VIEW, views, withPrivate);
}

KVSTATUS KVDatabase::GetFolders(KVViewFolderArray *folders, int withPrivate) {
    return ListViewFolders(GetDatabaseBody(), KVVFTYPE_FOLDER, folders, withPrivate);
}

// Lists both kinds at once: the pattern for the unknown kind does not choose between views and
// folders.
KVSTATUS KVDatabase::GetViewFolders(KVViewFolderArray *viewFolders, int withPrivate) {
    return ListViewFolders(GetDatabaseBody(), KVVFTYPE_UNKNOWN, viewFolders, withPrivate);
}
