// VDBSearch (notes of a database, or database files of a directory) and the
// readers of summary buffers.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "core/nativetext.h"
#include "core/textcut.h"
#include "folio/formula.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "formula/compute.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/directory.h"
#include "storage/noteaccess.h"
#include "storage/values.h"

using namespace folio::storage;
namespace fs = std::filesystem;

namespace {

// Callbacks read this record by position, so a reordered field or a changed packing has to stop
// the build here instead of shifting what they see.
static_assert(sizeof(SEARCH_MATCH) == 56, "the search callback reads 56 bytes");
static_assert(offsetof(SEARCH_MATCH, Modified) == 8 && offsetof(SEARCH_MATCH, NoteID) == 16 &&
                  offsetof(SEARCH_MATCH, NoteClass) == 48 && offsetof(SEARCH_MATCH, MatchFlags) == 50,
              "the match record's fields sit where the library reads them");
static_assert(sizeof(NAMES_LIST) == 16 && offsetof(NAMES_LIST, Authenticated) == 12,
              "the library writes the word at offset 12 of a names list");

// Puts a text into the stored form of a summary value: the data-type word, then the bytes with no
// terminator. "abc" becomes 5 bytes, and FindSummaryValue later takes the 2 leading ones off
// again.
std::string TextValue(std::string_view text) {
    const WORD type = DATATYPE_TEXT;
    std::string value(reinterpret_cast<const char *>(&type), sizeof type);
    return value.append(text);
}

// The summary pointer borrows the caller's string, which lives only for the current note or file,
// so a callback that wants to keep the buffer must copy it. The callback's status goes back
// unchanged. With no summary, the length is 0 and the pointer null.
STATUS Deliver(VDBSEARCHPROC callback, void *param, SEARCH_MATCH *match, const std::string *summary) {
    match->SummaryLength = summary ? static_cast<DWORD>(summary->size()) : 0;
    return callback(param, match, summary ? reinterpret_cast<const ITEM_TABLE *>(summary->data()) : nullptr);
}

} // namespace

// Makes one ordered pass over the readers and authors items and gathers neighbouring rows of the
// same note into one group. visit runs while the statement is still open on the connection, and
// the object it receives is reused for the next note, so it must copy what it keeps.
STATUS folio::storage::RestrictedDocuments(Database &db,
                                           const std::function<void(const NamesItems &)> &visit) {
    // The query spells the mask as a plain number because SQLite has to recognise the index's own
    // condition in the text. A changed flag value must therefore fail here, or the query would
    // silently pick other items.
    static_assert(ITEM_READERS + ITEM_READWRITERS == 1056, "the names items' index and query below");
    // Every reading of the set would otherwise read every item of the file.
    db.EnsureIndex("items_names", kNamesItemsIndex);
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        // The flags term is the index's own, so that the index serves; its
        // order keeps a note's items together.
        Statement query(conn, "SELECT items.note, items.flags, items.type, items.value FROM items "
                              "JOIN notes ON notes.id = items.note WHERE (items.flags & 1056) <> 0 "
                              "AND notes.deleted = 0 AND (notes.class & ?1) != 0 ORDER BY items.note");
        query.Bind(1, NOTE_CLASS_DOCUMENT);
        // Authors items alone keep no reader out.
        auto keep = [&](const NamesItems &note) {
            // One readers item is enough to hand on the whole group: a note with one readers item
            // and two authors items is visited with all three.
            if (std::any_of(note.items.begin(), note.items.end(),
                            [](const StoredItem &item) { return (item.flags & ITEM_READERS) != 0; }))
                visit(note);
        };
        NamesItems note;
        STATUS status;
        while ((status = query.NextRow(ERR_NOTE_NOT_FOUND)) == NOERROR) {
            const NOTEID id = NOTEID(query.Int(0));
            // A new ID closes the group before it, and ID 0 means that no group has begun. For
            // rows of notes 5, 5, 9, note 5 is handed on when 9 appears, and 9 itself only after
            // the loop.
            if (id != note.note) {
                if (note.note != 0)
                    keep(note);
                note.items.clear();
                note.note = id;
            }
            StoredItem item;
            item.flags = WORD(query.Int(1));
            item.type = WORD(query.Int(2));
            item.data.assign(query.Blob(3));
            note.items.push_back(std::move(item));
        }
        // ERR_NOTE_NOT_FOUND is the ordinary end of the rows. After any other status the group
        // being gathered may be incomplete and is not visited, though earlier notes already were.
        if (status != ERR_NOTE_NOT_FOUND)
            return status;
        if (note.note != 0)
            keep(note);
        return STATUS(NOERROR);
    });
}

// The files of a directory search, sorted by path (storage/directory.h).
STATUS folio::storage::ListFiles(const std::string &directory, WORD fileType,
                                 std::vector<std::string> *files) {
    bool databases = false, templates = false;
    // The mask takes the recurse flag out, so it can accompany any of the three kinds; it is
    // tested separately below.
    switch (fileType & FILE_TYPE_MASK) {
    case FILE_TYPE_ANY:
        databases = templates = true;
        break;
    case FILE_TYPE_DATABASE:
        databases = true;
        break;
    case FILE_TYPE_TEMPLATE:
        templates = true;
        break;
    default:
        return ERR_BAD_PARAMETER;
    }
    // Directories and entries whose type cannot be read are passed over without failing the
    // listing. The extension must match exactly, in lower case.
    auto take = [&](const fs::directory_entry &file) {
        std::error_code ec;
        if (!file.is_regular_file(ec))
            return;
        const std::string extension = file.path().extension().string();
        if ((databases && extension == ".vdb") || (templates && extension == ".vtf"))
            files->push_back(file.path().string());
    };
    // The error-code forms of the constructor and of increment keep a file system error from being
    // thrown. An error ends the loop and is answered below.
    std::error_code ec;
    if (fileType & FILE_TYPE_RECURSE) {
        for (fs::recursive_directory_iterator
                 it(directory, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            take(*it);
    } else {
        for (fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            take(*it);
    }
    // On this path the names found so far stay in the caller's vector, unsorted, so the list
    // counts only when the status is NOERROR.
    if (ec)
        return ERR_FILE_IO;
    // Directory iteration has no defined order; sorting makes repeated searches report files in
    // the same sequence.
    std::sort(files->begin(), files->end());
    return NOERROR;
}

namespace {

// Collects all paths before the first callback, so files that a callback creates or removes do not
// disturb the directory walk. Each file is then opened, checked against the user's rights, and
// reported with a two-item summary.
STATUS SearchDirectory(const DbEntry &entry, WORD fileType, VDBSEARCHPROC callback, void *param) {
    std::vector<std::string> files;
    STATUS status = ListFiles(entry.path, fileType, &files);
    if (status != NOERROR)
        return status;
    for (const std::string &file : files) {
        const std::string path = RelativeToData(folio::PlatformText(file));
        // A path of exactly MAXPATH bytes is skipped too, since its terminator would not fit.
        if (path.size() >= MAXPATH)
            continue; // the caller could not hold its path
        SEARCH_MATCH match{};
        match.MatchFlags = SE_FMATCH;
        std::string info(128, '\0');
        std::shared_ptr<Database> db;
        if (Database::Open(file, &db) == NOERROR) {
            // A database the user may not open is not named to her.
            if (!folio::acl::MayFind(db, entry.user, entry.names))
                continue;
            // A file that is not a database of this platform is still listed,
            // with an empty information buffer.
            match.DbID = db->ID();
            // Only the modified time is wanted; the second time is declined with null.
            db->ModifiedTimes(&match.Modified, nullptr);
            if (db->InfoBuffer(&info) != NOERROR)
                info.assign(128, '\0');
        }
        // Drops this function's hold on the database before the callback runs, so the search
        // itself does not keep the file open while the callback works with it.
        db.reset();
        // The text ends at the first zero byte. "Title" gives 5; a buffer with no zero byte makes
        // find return npos, and the limit gives 127.
        const size_t infoLength = std::min(info.find('\0'), size_t(127));
        // $Info carries a closing zero byte as part of its value and $Path does not: "Title" is
        // stored as 2 + 5 + 1 = 8 bytes.
        std::vector<SummaryItem> items{{"$Path", TextValue(path)},
                                       {"$Info", TextValue(std::string(info, 0, infoLength) + '\0')}};
        const std::string summary = BuildSummary(items);
        status = Deliver(callback, param, &match, &summary);
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

// Starts a compute context on the formula block (validated against the
// block's size first).
STATUS StartFormula(DHANDLE formula, DHANDLE *compute) {
    WORD length = 0;
    STATUS status = VDBFormulaGetSize(formula, &length);
    if (status != NOERROR)
        return status;
    // The code pointer is valid only while the block is locked, so the lock spans ComputeStart and
    // is released whether or not that succeeds. On success the caller owns the context and must
    // end it with ComputeStop.
    const void *code = OSLockObject(formula);
    if (code == nullptr)
        return ERR_BAD_HANDLE;
    status = folio::formula::ComputeStart(code, length, compute);
    OSUnlockObject(formula);
    return status;
}

STATUS SearchNotes(const DbEntry &entry, DHANDLE formula, WORD flags, WORD classMask, const TIMEDATE *since,
                   VDBSEARCHPROC callback, void *param, TIMEDATE *until) {
    Database &db = *entry.db;
    // One instant serves @Now on every note, and the search covers the
    // changes made before it.
    const TIMEDATE now = Now();
    *until = now;
    // Steps the reported time back from now, so a change stamped with this very instant is not
    // claimed as covered and is left to a later search.
    TimeDateIncrement(until, -1);

    // Without a formula this stays NULLHANDLE, and every note that passes the access checks is
    // selected.
    DHANDLE compute = NULLHANDLE;
    if (formula != NULLHANDLE) {
        const STATUS status = StartFormula(formula, &compute);
        if (status != NOERROR)
            return status;
    }
    // The run holds the context and fixes @Now at the search's instant.
    std::unique_ptr<folio::formula::ComputeRun> run;
    if (compute != NULLHANDLE)
        run = std::make_unique<folio::formula::ComputeRun>(compute, &now);
    folio::formula::EvalOptions options;
    // Only the selected flag of the result is used, so no value is asked for.
    options.wantValue = false;
    const bool wantSummary = (flags & SEARCH_SUMMARY) != 0;
    // Private design notes show only to their owner: the handle's user.
    const std::string identity = entry.user.empty() ? folio::ProcessIdentity() : entry.user;
    folio::acl::Filter readable;
    // A failure here does not return at once: the walk below is skipped instead, and control still
    // reaches the lines that release the run and the context.
    STATUS status = folio::acl::FilterFor(entry.access, &readable);
    std::vector<StoredItem> items;
    // A damaged note (listed among the damaged notes) does not stop the
    // search, but the search is then not whole and answers so at its end.
    bool damaged = false;
    // The notes are read a batch of headers at a time and each is handed
    // on as it matches: the search holds no list of the file's notes.
    const auto visit = [&](NoteRow &row) -> STATUS {
        items.clear();
        if (row.damaged) {
            damaged = true;
            return NOERROR;
        }
        // This needs only the header, so it comes before the load and spares reading the items of
        // notes the user may not see.
        if (readable.Hides(row.id, row.noteClass))
            return NOERROR;
        const bool isPrivate = (row.noteClass & NOTE_CLASS_PRIVATE) != 0;
        // Items are loaded only when something will look at them. A search with no formula and no
        // summary reports ordinary notes from their headers alone; private notes are loaded
        // regardless, because the ownership check needs their items.
        if (compute != NULLHANDLE || wantSummary || isPrivate) {
            const STATUS loaded = db.LoadNote(row.id, &row, &items);
            if (loaded == ERR_NOTE_DELETED || loaded == ERR_NOTE_NOT_FOUND)
                return NOERROR; // deleted since the listing
            // Damage confined to one note is remembered and passed over. When the file itself is
            // damaged, the status falls through to the return below and goes back to the walk as
            // an error.
            if (loaded == ERR_FILE_CORRUPT && !db.FileDamaged()) {
                damaged = true;
                return NOERROR;
            }
            if (loaded != NOERROR)
                return loaded;
        }
        // This stands before the formula, so another user's private note is neither evaluated nor
        // reported.
        if (isPrivate && !folio::acl::ShowsPrivate(row.noteClass, items, identity))
            return NOERROR; // another identity's private element
        if (compute != NULLHANDLE) {
            StoredNoteAccess access(row, items);
            folio::formula::EvalResult result;
            // A formula that fails on one note (a wrong data type, say)
            // does not select it; the search goes on.
            if (run->Evaluate(&access, options, &result) != NOERROR || !result.selected)
                return NOERROR;
        }
        SEARCH_MATCH match{};
        match.DbID = db.ID();
        match.Modified = row.modified;
        match.NoteID = row.id;
        match.OriginatorID = row.oid;
        match.NoteClass = row.noteClass;
        match.MatchFlags = SE_FMATCH;
        std::string summary;
        if (wantSummary) {
            std::vector<SummaryItem> summaryItems;
            for (const StoredItem &item : items) {
                if (item.flags & ITEM_SUMMARY) {
                    // Same layout as TextValue builds, with the item's own data type in front.
                    std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
                    summaryItems.push_back({item.name, value.append(item.data)});
                }
            }
            summary = BuildSummary(summaryItems);
        }
        return Deliver(callback, param, &match, wantSummary ? &summary : nullptr);
    };
    // A null or wildcard since sets no lower time limit, which is passed as -1.
    if (status == NOERROR)
        status = db.EachLiveNote(classMask, since && !IsWildcard(*since) ? Instant(*since) : -1, visit);
    // The run holds the compute context, so it has to go before ComputeStop ends that context.
    run.reset();
    if (compute != NULLHANDLE)
        folio::formula::ComputeStop(compute);
    // An error that ended the walk takes precedence over the damage mark: if a callback stopped
    // the search, its status is returned even when a damaged note was met earlier.
    return status == NOERROR && damaged ? ERR_FILE_CORRUPT : status;
}

// The value of a summary item, found by name; false when there is none, the
// buffer is not a well-formed summary or the value's own counts do not fit
// its bytes.
bool FindSummaryValue(const void *summary, const char *name, const char **value, WORD *length, WORD *type) {
    // A summary is a head, then one ITEM of lengths per entry, then the names and values packed in
    // the same order. An entry's position is thus the sum of all lengths before it, which the loop
    // keeps in offset. The caller must supply as many readable bytes as the head's Length states.
    // With duplicate names the first usable one wins.
    if (summary == nullptr || name == nullptr)
        return false;
    const auto *base = static_cast<const char *>(summary);
    ITEM_TABLE head;
    std::memcpy(&head, base, sizeof head);
    const size_t limit = head.Length;
    size_t offset = sizeof head + size_t(head.Items) * sizeof(ITEM);
    if (limit < sizeof head || offset > limit)
        return false;
    const std::string_view wanted(name);
    for (WORD i = 0; i < head.Items; ++i) {
        ITEM entry;
        // Copied out because nothing guarantees the buffer's alignment.
        std::memcpy(&entry, base + sizeof head + i * sizeof(ITEM), sizeof entry);
        // Checked before the name or value is touched, so an entry that runs past the stated
        // length ends the search as malformed.
        if (offset + entry.NameLength + entry.ValueLength > limit)
            return false;
        const std::string_view itemName(base + offset, entry.NameLength);
        // A value shorter than its type word cannot be read; such an entry is passed over and the
        // search goes on.
        if (entry.ValueLength >= 2 && SameItemName(itemName, wanted)) {
            const char *bytes = base + offset + entry.NameLength;
            std::memcpy(type, bytes, sizeof *type);
            *value = bytes + 2;
            *length = static_cast<WORD>(entry.ValueLength - 2);
            // The outputs are already filled when this check fails, so callers must use them only
            // after true.
            return CheckValue(*type, *value, *length) == NOERROR;
        }
        offset += entry.NameLength + entry.ValueLength;
    }
    return false;
}

// The entries of a list value's data, as text joined by ";".
std::string SummaryText(WORD type, const char *data, size_t length) {
    std::string text;
    char buffer[128];
    WORD written = 0;
    auto join = [&](const std::string &part) {
        if (!text.empty())
            text.push_back(';');
        text.append(part);
    };
    // Plain text is returned byte for byte, including any zero byte stored in it.
    if (type == DATATYPE_TEXT)
        return std::string(data, length);
    if (type == DATATYPE_TEXT_LIST && length >= 2) {
        WORD count;
        std::memcpy(&count, data, sizeof count);
        // The texts follow the count and the table of lengths. For "ab" and "c" the count is 2,
        // the lengths are 2 and 1, the texts start at byte 6, and the result is "ab;c". The loop's
        // offset test also proves that the length table lies inside the data.
        size_t offset = 2 + size_t(count) * 2;
        for (WORD i = 0; i < count && offset <= length; ++i) {
            WORD entry;
            std::memcpy(&entry, data + 2 + i * 2, sizeof entry);
            if (offset + entry > length)
                break;
            join(std::string(data + offset, entry));
            offset += entry;
        }
        return text;
    }
    const bool number = type == DATATYPE_NUMBER || type == DATATYPE_NUMBER_RANGE;
    const bool time = type == DATATYPE_TIME || type == DATATYPE_TIME_RANGE;
    if (!number && !time)
        return text;
    // A single number or time is treated as a list of one that starts at byte 0.
    size_t first = 0, count = 1;
    if (type == DATATYPE_NUMBER_RANGE || type == DATATYPE_TIME_RANGE) {
        WORD listCount = 0;
        // A range value opens with 4 bytes, of which only the first word, the count of single
        // entries, is read. A count of 2 takes bytes 4 to 11 and 12 to 19. Shorter data leaves the
        // count at 0 and yields empty text.
        if (length >= 4)
            std::memcpy(&listCount, data, sizeof listCount);
        first = 4;
        count = listCount;
    }
    for (size_t i = 0; i < count && first + (i + 1) * 8 <= length; ++i) {
        const char *entry = data + first + i * 8;
        STATUS status;
        if (number) {
            double value;
            std::memcpy(&value, entry, sizeof value);
            status = ConvertFLOATToText(nullptr, nullptr, &value, buffer, sizeof buffer, &written);
        } else {
            TIMEDATE value;
            std::memcpy(&value, entry, sizeof value);
            status = ConvertTIMEDATEToText(nullptr, nullptr, &value, buffer, sizeof buffer, &written);
        }
        // An entry that cannot be converted is left out, with no separator in its place.
        if (status == NOERROR)
            join(std::string(buffer, written));
    }
    return text;
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBSearch(DBHANDLE db, DHANDLE formula, const char *viewTitle, WORD searchFlags,
                           WORD classMask, const TIMEDATE *since, VDBSEARCHPROC callback, void *param,
                           TIMEDATE *retUntil) {
    (void)viewTitle;
    return Guarded([&]() -> STATUS {
        if (callback == nullptr)
            return ERR_BAD_PARAMETER;
        // This reference is held until the search returns, so the entry outlives anything a
        // callback does with the handle.
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, false, &entry);
        if (status != NOERROR)
            return status;
        // For a directory handle the class mask is read as file type flags, and the formula,
        // search flags and since have no effect.
        if (entry->directory) {
            if (retUntil)
                *retUntil = Now();
            return SearchDirectory(*entry, classMask, callback, param);
        }
        TIMEDATE until{};
        status = SearchNotes(*entry, formula, searchFlags, classMask, since, callback, param, &until);
        // Written on failure too, but only after the search has finished with since, so both
        // pointers may name the same variable.
        if (retUntil)
            *retUntil = until;
        return status;
    });
}

FOLIO_API BOOL VDBGetSummaryValue(const void *summary, const char *name, char *buf, WORD bufLength) {
    // Building the text allocates memory and may throw; an exception must not leave through the C
    // interface, so it becomes FALSE.
    try {
        const char *value = nullptr;
        WORD length = 0, type = 0;
        if (!FindSummaryValue(summary, name, &value, &length, &type))
            return FALSE;
        // With a null or zero-length buffer the call only tells whether the value exists.
        // Otherwise bufLength includes the terminator: 4 leaves room for at most 3 bytes of text.
        // A shortened text still returns TRUE.
        if (buf != nullptr && bufLength > 0) {
            const std::string text = SummaryText(type, value, length);
            const size_t n = folio::CutAtCharacter(text.data(), text.size(), bufLength - 1u);
            std::memcpy(buf, text.data(), n);
            buf[n] = '\0';
        }
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// Copies nothing: the returned pointer leads into the caller's own summary, just past the type
// word, and lasts only as long as that buffer. The data has no terminator, so the length is needed
// to read it. On FALSE the outputs are left untouched, and each of them may be null.
FOLIO_API BOOL VDBLocateSummaryValue(const void *summary, const char *name, void **retValue, WORD *retLength,
                                     WORD *retDataType) {
    const char *value = nullptr;
    WORD length = 0, type = 0;
    if (!FindSummaryValue(summary, name, &value, &length, &type))
        return FALSE;
    if (retValue)
        *retValue = const_cast<char *>(value);
    if (retLength)
        *retLength = length;
    if (retDataType)
        *retDataType = type;
    return TRUE;
}

} // extern "C"
