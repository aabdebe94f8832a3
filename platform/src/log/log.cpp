// Log entries: built in memory, written as one note of log.vdb in the data
// directory when completed. The note is written through the storage
// family's C functions, like any other caller's.
#include "folio/log.h"
#include "core/ascii.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/statustext.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace {

// Callers hold an open entry by a nonzero 16-bit handle: LogCreateEntry issues it, the LogAdd
// functions turn a value into bytes for Add, and LogCompleteEntry writes the result and then frees
// the handle. LogCloseEntry alone drops an entry unwritten. Values added under one item name
// gather into one list, whose data type the first value fixes. Limits are tested as values come
// in, so that Encode can later put counts and lengths into 16-bit words. The handle table is
// shared by the whole process and reached under its mutex.
struct LogItem {
    std::string name;
    WORD type = 0;                    // DATATYPE_TEXT_LIST, _NUMBER_RANGE or _TIME_RANGE
    std::vector<std::string> entries; // each entry's bytes (text, double or TIMEDATE)
};

// Items stand in the order their names were first added, and Write appends them in that order. No
// two names here match under SameName, since Add extends a matching item instead of adding
// another.
struct Entry {
    std::string name;
    std::vector<LogItem> items;
};

// The mutex guards next and the map. Shared pointers let Find hand out an entry that stays alive
// after the mutex is released, even if LogCloseEntry erases its handle meanwhile.
struct Table {
    std::mutex mutex;
    WORD next = 1;
    std::unordered_map<WORD, std::shared_ptr<Entry>> entries;
};

// The table is never deleted, so code that still logs while static objects are being destroyed
// finds it alive.
Table &TheTable() {
    static Table *table = new Table;
    return *table;
}

std::shared_ptr<Entry> Find(WORD handle) {
    Table &t = TheTable();
    std::lock_guard<std::mutex> hold(t.mutex);
    auto found = t.entries.find(handle);
    return found == t.entries.end() ? nullptr : found->second;
}

// Item names match without regard to the case of ASCII letters, as they do
// in notes.
bool SameName(std::string_view a, std::string_view b) {
    return folio::EqualsIgnoringAsciiCase(a, b);
}

// The item value (type word first) of a log item.
std::string Encode(const LogItem &item) {
    std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
    const WORD count = static_cast<WORD>(item.entries.size());
    value.append(reinterpret_cast<const char *>(&count), sizeof count);
    // Lengths come before the text bytes: "a" and "bcd" give the type, count 2, lengths 1 and 3,
    // then "abcd". Number and time lists have a zero word in place of the lengths, then their
    // fixed-size values.
    if (item.type == DATATYPE_TEXT_LIST) {
        for (const std::string &text : item.entries) {
            const WORD length = static_cast<WORD>(text.size());
            value.append(reinterpret_cast<const char *>(&length), sizeof length);
        }
    } else {
        const WORD ranges = 0;
        value.append(reinterpret_cast<const char *>(&ranges), sizeof ranges);
    }
    for (const std::string &entry : item.entries)
        value.append(entry);
    return value;
}

// Finds the size without building the value. For the texts "ab" and "cde" it is 4 for type and
// count, plus 2 + 2 and 3 + 2, so 13, as long as what Encode returns.
size_t EncodedSize(const LogItem &item) {
    size_t size = 4;
    for (const std::string &entry : item.entries)
        size += entry.size() + (item.type == DATATYPE_TEXT_LIST ? 2 : 0);
    return size;
}

STATUS Add(WORD handle, const char *itemName, WORD type, std::string bytes) {
    try {
        std::shared_ptr<Entry> entry = Find(handle);
        if (!entry)
            return ERR_LOG_NO_ENTRY;
        const size_t nameLength = itemName ? strnlen(itemName, MAXITEMNAME + 1) : 0;
        if (nameLength == 0 || nameLength > MAXITEMNAME)
            return ERR_ITEM_NAME_TOO_LONG;
        LogItem *item = nullptr;
        for (LogItem &existing : entry->items)
            if (SameName(existing.name, std::string_view(itemName, nameLength)))
                item = &existing;
        // A list is encoded with a single type word, so values of different types cannot share an
        // item.
        if (item != nullptr && item->type != type)
            return ERR_LOG_ITEM_TYPE;
        LogItem fresh;
        fresh.name.assign(itemName, nameLength);
        fresh.type = type;
        // The value goes into the existing item or into fresh, which is still outside the entry. A
        // refused value is popped again, so the entry stays as it was and gains no empty item.
        LogItem &target = item ? *item : fresh;
        target.entries.push_back(std::move(bytes));
        if (EncodedSize(target) > MAXITEMVALUE || target.entries.size() > 0xFFFF) {
            target.entries.pop_back();
            return ERR_VALUE_TOO_BIG;
        }
        if (item == nullptr)
            entry->items.push_back(std::move(fresh));
        return NOERROR;
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

// Takes a value made by Encode, which has at least the two type bytes. The type is passed as its
// own argument and the data starts after it.
STATUS AppendItem(NOTEHANDLE note, const std::string &name, const std::string &value) {
    WORD type;
    std::memcpy(&type, value.data(), sizeof type);
    const WORD nameLength = static_cast<WORD>(name.size());
    const DWORD length = static_cast<DWORD>(value.size() - 2);
    STATUS status =
        VDBItemAppend(note, ITEM_SUMMARY, name.data(), nameLength, type, value.data() + 2, length);
    // When the summary has no room left, the item is appended without the summary flag, so a large
    // entry can still be written.
    if (ERR(status) == ERR_SUMMARY_TOO_BIG)
        status = VDBItemAppend(note, 0, name.data(), nameLength, type, value.data() + 2, length);
    return status;
}

// Writes the entry as a new note of the log database.
STATUS Write(const Entry &entry) {
    DBHANDLE db = NULLHANDLE;
    // The first open makes the file, with its list (a shared database).
    STATUS status = VDBDbOpen(LOG_DATABASE, &db);
    if (status != NOERROR)
        return status;
    NOTEHANDLE note = NULLHANDLE;
    status = VDBNoteCreate(db, &note);
    if (status == NOERROR) {
        LogItem name;
        name.type = DATATYPE_TEXT_LIST;
        name.entries.push_back(entry.name);
        status = AppendItem(note, "EntryName", Encode(name));
        // The first failure ends the loop, and the update is reached only when every item went in.
        // The note and the database are closed either way.
        for (size_t i = 0; status == NOERROR && i < entry.items.size(); ++i)
            status = AppendItem(note, entry.items[i].name, Encode(entry.items[i]));
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
    }
    VDBDbClose(db);
    return status;
}

const folio::StatusText kLogTexts[] = {
    {ERR_LOG_NO_ENTRY, "No open log entry has that handle"},
    {ERR_LOG_TOO_MANY, "Too many log entries are open"},
    {ERR_LOG_ITEM_TYPE, "The log item already holds values of another data type"},
};
// Initialising this constant performs the registration. The 3 is the number of rows above and has
// to change with them.
[[maybe_unused]] const bool kRegistered = folio::RegisterStatusTexts(kLogTexts, 3);

} // namespace

extern "C" {

FOLIO_API STATUS LogCreateEntry(const char *name, WORD *retEntry) {
    try {
        if (retEntry == nullptr)
            return ERR_BAD_PARAMETER;
        *retEntry = 0;
        const size_t length = name ? strnlen(name, MAXITEMVALUE) : 0;
        if (length == 0 || length > MAXITEMNAME)
            return ERR_BAD_PARAMETER;
        auto entry = std::make_shared<Entry>();
        entry->name.assign(name, length);
        Table &t = TheTable();
        std::lock_guard<std::mutex> hold(t.mutex);
        // Handles run from 1 to 65535, so with that many open the search below would find none
        // free and never end.
        if (t.entries.size() >= 0xFFFF)
            return ERR_LOG_TOO_MANY;
        // Steps over 0, which marks a failed call, and over handles still open. Once 65535 is
        // issued next wraps to 0, and the following search begins at 1.
        while (t.next == 0 || t.entries.count(t.next))
            ++t.next;
        const WORD handle = t.next++;
        t.entries.emplace(handle, std::move(entry));
        *retEntry = handle;
        return NOERROR;
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

FOLIO_API STATUS LogAddTextlistItem(WORD entry, WORD lockEntry, const char *itemName, const char *text) {
    if (text == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        // Text of MAXITEMVALUE bytes or more is not stored cut short: with the count and length
        // words added it exceeds the limit, and Add refuses it. The string is built before Add's
        // own try block, hence the catch here.
        return Add(entry, itemName, DATATYPE_TEXT_LIST, std::string(text, strnlen(text, MAXITEMVALUE)));
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

FOLIO_API STATUS LogAddNumberItem(WORD entry, WORD lockEntry, const char *itemName, const double *value) {
    if (value == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        return Add(entry, itemName, DATATYPE_NUMBER_RANGE,
                   std::string(reinterpret_cast<const char *>(value), sizeof *value));
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

FOLIO_API STATUS LogAddTimeItem(WORD entry, WORD lockEntry, const char *itemName, const TIMEDATE *value) {
    if (value == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        return Add(entry, itemName, DATATYPE_TIME_RANGE,
                   std::string(reinterpret_cast<const char *>(value), sizeof *value));
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

FOLIO_API STATUS LogCompleteEntry(WORD entry) {
    try {
        std::shared_ptr<Entry> found = Find(entry);
        if (!found)
            return ERR_LOG_NO_ENTRY;
        // A failed write leaves the entry open under its handle, so the caller can complete it
        // again or close it.
        const STATUS status = Write(*found);
        if (status != NOERROR)
            return status;
        return LogCloseEntry(entry);
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

FOLIO_API STATUS LogCloseEntry(WORD entry) {
    Table &t = TheTable();
    std::lock_guard<std::mutex> hold(t.mutex);
    // Erasing drops the table's reference only; a call that already got the entry from Find keeps
    // it until it returns.
    return t.entries.erase(entry) ? NOERROR : ERR_LOG_NO_ENTRY;
}

} // extern "C"
