// Access control lists: the in-memory list (a memory block laid out below)
// and its storage as a database's ACL note, written and read through the
// public storage functions of folio/vdb.h.
#include "folio/acl.h"
#include "core/ascii.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "acl/rules.h"
#include "core/statustext.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/guarded.h"
#include "names/identity.h"
#include "storage/database.h"
#include "storage/note.h"

namespace {

const folio::StatusText kTexts[] = {
    {ERR_ACL_INVALID, "The handle does not name an access control list"},
    {ERR_ACL_ENTRY_EXISTS, "The access control list already has an entry of that name"},
    {ERR_NOACCESS, "You are not authorized to perform that operation"},
    {ERR_READERS_NAME_INVALID,
     "A readers item must hold names: text entries without leading or trailing spaces or control characters"},
    {ERR_PRIVATE_OWNER_INVALID,
     "A private design note names its one owner in one text item \"$PrivateOwner\""},
};
[[maybe_unused]] const bool kTextsRegistered =
    folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

// ---- The in-memory list ---------------------------------------------------
//
// A block holds a Header, then Header::entryCount Entry records (the default
// entry first, with an empty name), then spare room. A privilege mask never
// moves while the block is locked.

const DWORD kMagic = 0x4C434141; // "AACL"
const size_t kMaxPrivName = ACL_MAX_PRIVNAME;

struct Header {
    DWORD magic;
    DWORD entryCount; // the default entry included, so at least 1
    DWORD flags;      // list flags
    char adminServer[ACL_MAX_NAME + 1];
    char privNames[ACL_PRIVCOUNT][kMaxPrivName + 1];
};

struct Entry {
    WORD level;
    WORD flags;
    ACL_PRIVILEGES privileges;
    char name[ACL_MAX_NAME + 1]; // NUL-terminated; empty for the default entry
};

size_t BlockSize(size_t entries) {
    return sizeof(Header) + entries * sizeof(Entry);
}

bool SameItemName(const char *a, const char *b) {
    return folio::EqualsIgnoringAsciiCase(a, b);
}

// Entries' names compare as the checks compare a user's names with them
// (blanks around them aside, letters in any case), so that no list holds two
// entries of one user.
bool SameEntryName(const char *a, const char *b) {
    return folio::acl::Key(a) == folio::acl::Key(b);
}

// The text under which the default entry is listed.
void DefaultEntryName(char name[ACL_MAX_NAME + 1]) {
    if (OSLoadString(0, STR_ACL_DEFAULT_ENTRY, name, ACL_MAX_NAME + 1) == 0)
        name[0] = '\0';
}

// One lock on a list, undone when the object goes (also while an exception
// thrown by a callback passes).
class LockedList {
public:
    explicit LockedList(DHANDLE handle) : handle_(handle) {
        DWORD size = 0;
        if (handle == NULLHANDLE || OSMemGetSize(handle, &size) != NOERROR || size < sizeof(Header))
            return;
        address_ = OSLockObject(handle);
        if (address_ == nullptr)
            return;
        size_ = size;
        const Header *header = Head();
        valid_ = header->magic == kMagic && header->entryCount >= 1 &&
                 header->entryCount <= (size - sizeof(Header)) / sizeof(Entry);
    }
    ~LockedList() { Release(); }
    LockedList(const LockedList &) = delete;
    LockedList &operator=(const LockedList &) = delete;

    // 0, or ERR_ACL_INVALID for a handle that names no list.
    STATUS Status() const { return valid_ ? STATUS(NOERROR) : STATUS(ERR_ACL_INVALID); }
    void Release() {
        if (address_ != nullptr)
            OSUnlockObject(handle_);
        address_ = nullptr;
        valid_ = false;
    }
    Header *Head() const { return static_cast<Header *>(address_); }
    Entry *Entries() const {
        return reinterpret_cast<Entry *>(static_cast<char *>(address_) + sizeof(Header));
    }
    DWORD Count() const { return Head()->entryCount; }
    // Room for this many entries in the block as allocated.
    size_t Capacity() const { return (size_ - sizeof(Header)) / sizeof(Entry); }
    // The entry named name (never the default entry), or null.
    Entry *Find(const char *name) const {
        for (DWORD i = 1; i < Count(); ++i)
            if (SameEntryName(Entries()[i].name, name))
                return &Entries()[i];
        return nullptr;
    }

private:
    DHANDLE handle_;
    void *address_ = nullptr;
    size_t size_ = 0;
    bool valid_ = false;
};

bool ValidName(const char *name) {
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= ACL_MAX_NAME;
}

STATUS AddEntry(DHANDLE hACL, const char *name, WORD level, const ACL_PRIVILEGES *privileges, WORD flags) {
    if (!ValidName(name) || level > ACCLEVEL_MANAGER)
        return ERR_BAD_PARAMETER;
    char defaultName[ACL_MAX_NAME + 1];
    DefaultEntryName(defaultName);
    {
        LockedList list(hACL);
        if (STATUS status = list.Status())
            return status;
        if (list.Find(name) != nullptr || SameEntryName(name, defaultName))
            return ERR_ACL_ENTRY_EXISTS;
        if (list.Count() >= list.Capacity()) {
            // Grow (doubling) with our own lock undone: a list the caller
            // holds locked is refused by OSMemRealloc and stays as it was.
            const size_t grown = BlockSize(size_t(list.Count()) * 2);
            list.Release();
            if (STATUS status = OSMemRealloc(hACL, DWORD(grown)))
                return status;
        }
    }
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    Entry &entry = list.Entries()[list.Count()];
    std::memset(&entry, 0, sizeof entry);
    entry.level = level;
    entry.flags = flags;
    if (privileges != nullptr)
        entry.privileges = *privileges;
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    ++list.Head()->entryCount;
    return NOERROR;
}

// The entry a caller names: null, or the default entry's listed name, is
// the default entry.
Entry *Named(const LockedList &list, const char *name) {
    if (name == nullptr)
        return &list.Entries()[0];
    char defaultName[ACL_MAX_NAME + 1];
    DefaultEntryName(defaultName);
    if (defaultName[0] != '\0' && SameEntryName(name, defaultName))
        return &list.Entries()[0];
    return list.Find(name);
}

STATUS DeleteEntry(DHANDLE hACL, const char *name) {
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    if (name == nullptr)
        return ERR_BAD_PARAMETER;
    Entry *entry = Named(list, name);
    if (entry == &list.Entries()[0])
        return ERR_BAD_PARAMETER;
    if (entry == nullptr)
        return ERR_ACL_ENTRY_NOT_FOUND;
    Entry *end = list.Entries() + list.Count();
    std::memmove(entry, entry + 1, size_t(end - entry - 1) * sizeof(Entry));
    --list.Head()->entryCount;
    return NOERROR;
}

STATUS UpdateEntry(DHANDLE hACL, const char *name, WORD what, const char *newName, WORD level,
                   const ACL_PRIVILEGES *privileges, WORD flags) {
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    Entry *entry = Named(list, name);
    if (entry == nullptr)
        return ERR_ACL_ENTRY_NOT_FOUND;
    const bool isDefault = entry == &list.Entries()[0];
    if ((what & ACL_UPDATE_LEVEL) && level > ACCLEVEL_MANAGER)
        return ERR_BAD_PARAMETER;
    if (what & ACL_UPDATE_NAME) {
        if (isDefault || !ValidName(newName))
            return ERR_BAD_PARAMETER;
        char defaultName[ACL_MAX_NAME + 1];
        DefaultEntryName(defaultName);
        const Entry *other = list.Find(newName);
        if ((other != nullptr && other != entry) || SameEntryName(newName, defaultName))
            return ERR_ACL_ENTRY_EXISTS;
    }
    if (what & ACL_UPDATE_NAME)
        std::memcpy(entry->name, newName, std::strlen(newName) + 1);
    if (what & ACL_UPDATE_LEVEL)
        entry->level = level;
    if (what & ACL_UPDATE_PRIVILEGES)
        entry->privileges = privileges != nullptr ? *privileges : ACL_PRIVILEGES{};
    if (what & ACL_UPDATE_FLAGS)
        entry->flags = flags;
    return NOERROR;
}

bool ValidPrivName(const char *name) {
    const size_t length = std::strlen(name);
    return length <= kMaxPrivName && std::strpbrk(name, "[]()") == nullptr;
}

STATUS SetPrivName(DHANDLE hACL, WORD slot, const char *name) {
    if (slot >= ACL_PRIVCOUNT || name == nullptr || !ValidPrivName(name) ||
        (slot < ACL_FIRST_ROLE_SLOT && name[0] != '\0'))
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    std::memcpy(list.Head()->privNames[slot], name, std::strlen(name) + 1);
    // A freed slot is held by no one, so that a role named there later is
    // not granted to those who held the old one.
    if (name[0] == '\0')
        for (DWORD i = 0; i < list.Count(); ++i)
            list.Entries()[i].privileges.BitMask[slot / 8] &= BYTE(~(1u << (slot % 8)));
    return NOERROR;
}

// ---- The stored list --------------------------------------------------------
//
// The ACL note holds one "$ACLInfo" item (StoredInfo) and one "$ACLEntry"
// item per entry (StoredEntry, then the name without its NUL), the default
// entry first. Their values carry a data type of their own.

const WORD kAclDataType = 0x0A40;
const char kInfoItem[] = "$ACLInfo";
const char kEntryItem[] = "$ACLEntry";
const DWORD kFormatVersion = 1;
const WORD kAclNoteClass = NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL;

#pragma pack(push, 1)
struct StoredInfo {
    DWORD version;
    DWORD flags;
    char adminServer[ACL_MAX_NAME + 1];
    char privNames[ACL_PRIVCOUNT][kMaxPrivName + 1];
};
struct StoredEntry {
    WORD level;
    WORD flags;
    ACL_PRIVILEGES privileges;
};
#pragma pack(pop)

// A new list into *retACL holding the entries (the default entry first) and
// the list-wide fields of info (null: none), with room to grow.
STATUS MakeList(const std::vector<Entry> &entries, const StoredInfo *info, DHANDLE *retACL) {
    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemAlloc(0, DWORD(BlockSize(std::max<size_t>(entries.size(), 4))), &handle);
    if (status != NOERROR)
        return status;
    auto *header = static_cast<Header *>(OSLockObject(handle));
    if (header == nullptr) {
        OSMemFree(handle);
        return ERR_BAD_HANDLE;
    }
    header->magic = kMagic;
    header->entryCount = DWORD(entries.size());
    if (info != nullptr) {
        header->flags = info->flags;
        std::memcpy(header->adminServer, info->adminServer, sizeof header->adminServer);
        header->adminServer[ACL_MAX_NAME] = '\0';
        std::memcpy(header->privNames, info->privNames, sizeof header->privNames);
        for (auto &name : header->privNames)
            name[kMaxPrivName] = '\0';
    }
    std::memcpy(header + 1, entries.data(), entries.size() * sizeof(Entry));
    OSUnlockObject(handle);
    *retACL = handle;
    return NOERROR;
}

// A new list holding the default entry alone.
STATUS NewList(WORD defaultLevel, DHANDLE *retACL) {
    Entry entry{};
    entry.level = defaultLevel;
    return MakeList({entry}, nullptr, retACL);
}

// An open note, closed when the object goes.
class OpenNote {
public:
    OpenNote() = default;
    ~OpenNote() {
        if (handle != NULLHANDLE)
            VDBNoteClose(handle);
    }
    OpenNote(const OpenNote &) = delete;
    OpenNote &operator=(const OpenNote &) = delete;
    NOTEHANDLE handle = NULLHANDLE;
};

// Opens the database's ACL note; *found is false (and nothing open) when the
// database has none.
STATUS OpenAclNote(DBHANDLE hDb, OpenNote *note, bool *found) {
    NOTEID id = 0;
    STATUS status = VDBDbGetSpecialNoteID(hDb, kAclNoteClass, &id);
    *found = ERR(status) != ERR_SPECIAL_NOTE_NOT_FOUND;
    if (!*found || status != NOERROR)
        return *found ? status : STATUS(NOERROR);
    return VDBNoteOpen(hDb, id, 0, &note->handle);
}

STATUS DeleteItems(NOTEHANDLE note, const char *name) {
    STATUS status = VDBItemDelete(note, name, WORD(std::strlen(name)));
    return ERR(status) == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

STATUS AppendValue(NOTEHANDLE note, const char *name, const std::string &value) {
    return VDBItemAppend(note, 0, name, WORD(std::strlen(name)), kAclDataType, value.data(),
                         DWORD(value.size()));
}

STATUS StoreList(DBHANDLE hDb, DHANDLE hACL, DWORD objectID, WORD method) {
    if (objectID != 0 || method > 1)
        return ERR_BAD_PARAMETER;
    const std::shared_ptr<folio::storage::DbEntry> db = folio::storage::FindDb(hDb);
    if (!db || db->directory)
        return ERR_BAD_HANDLE;
    if (STATUS status = folio::acl::CheckChangeList(db->access))
        return status;
    // The values to store, taken while the list is locked.
    std::string info;
    std::vector<std::string> entries;
    {
        LockedList list(hACL);
        if (STATUS status = list.Status())
            return status;
        StoredInfo stored{};
        stored.version = kFormatVersion;
        stored.flags = list.Head()->flags;
        std::memcpy(stored.adminServer, list.Head()->adminServer, sizeof stored.adminServer);
        std::memcpy(stored.privNames, list.Head()->privNames, sizeof stored.privNames);
        info.assign(reinterpret_cast<const char *>(&stored), sizeof stored);
        for (DWORD i = 0; i < list.Count(); ++i) {
            const Entry &entry = list.Entries()[i];
            StoredEntry head{entry.level, entry.flags, entry.privileges};
            std::string value(reinterpret_cast<const char *>(&head), sizeof head);
            value.append(entry.name, strnlen(entry.name, ACL_MAX_NAME));
            entries.push_back(std::move(value));
        }
    }

    OpenNote note;
    bool found = false;
    STATUS status = OpenAclNote(hDb, &note, &found);
    if (status == NOERROR && found) {
        status = DeleteItems(note.handle, kInfoItem);
        if (status == NOERROR)
            status = DeleteItems(note.handle, kEntryItem);
    } else if (status == NOERROR) {
        status = VDBNoteCreate(hDb, &note.handle);
        if (status == NOERROR)
            status = VDBNoteSetInfo(note.handle, NOTE_INFO_CLASS, &kAclNoteClass);
    }
    if (status == NOERROR)
        status = AppendValue(note.handle, kInfoItem, info);
    for (size_t i = 0; status == NOERROR && i < entries.size(); ++i)
        status = AppendValue(note.handle, kEntryItem, entries[i]);
    if (status == NOERROR)
        status = VDBNoteUpdate(note.handle, 0);
    return status;
}

// The bytes of one item value after its data type; false when the value is
// not an ACL record.
bool ReadValue(BLOCKID value, WORD dataType, DWORD length, std::string *bytes) {
    if (dataType != kAclDataType || length < sizeof(WORD))
        return false;
    const char *address = static_cast<const char *>(OSLockBlock(value));
    if (address == nullptr)
        return false;
    bytes->assign(address + sizeof(WORD), length - sizeof(WORD));
    OSUnlockBlock(value);
    return true;
}

bool DecodeInfo(const std::string &bytes, StoredInfo *info) {
    if (bytes.size() != sizeof *info)
        return false;
    std::memcpy(info, bytes.data(), sizeof *info);
    for (auto &name : info->privNames)
        name[kMaxPrivName] = '\0';
    return info->version == kFormatVersion;
}

// Whether the info's name fields each end in a NUL byte, as a stored list
// writes them: a list read from such bytes is written back to the same.
bool InfoNamesEnd(const std::string &bytes) {
    StoredInfo info{};
    if (bytes.size() != sizeof info)
        return false;
    std::memcpy(&info, bytes.data(), sizeof info);
    if (info.adminServer[ACL_MAX_NAME] != '\0')
        return false;
    for (const auto &name : info.privNames)
        if (name[kMaxPrivName] != '\0')
            return false;
    return true;
}

bool DecodeEntry(const std::string &bytes, bool isDefault, Entry *entry) {
    if (bytes.size() < sizeof(StoredEntry) || bytes.size() - sizeof(StoredEntry) > ACL_MAX_NAME)
        return false;
    StoredEntry head;
    std::memcpy(&head, bytes.data(), sizeof head);
    *entry = Entry{};
    entry->level = head.level;
    entry->flags = head.flags;
    entry->privileges = head.privileges;
    std::memcpy(entry->name, bytes.data() + sizeof head, bytes.size() - sizeof head);
    return entry->level <= ACCLEVEL_MANAGER && (entry->name[0] == '\0') == isDefault &&
           std::strlen(entry->name) == bytes.size() - sizeof head;
}

// Rebuilds a list from the items of the open ACL note into *retACL.
STATUS LoadList(NOTEHANDLE note, DHANDLE *retACL) {
    BLOCKID item{}, value{};
    WORD dataType = 0;
    DWORD length = 0;
    std::string bytes;
    STATUS status =
        VDBItemInfo(note, kInfoItem, WORD(sizeof kInfoItem - 1), &item, &dataType, &value, &length);
    if (status != NOERROR)
        return ERR(status) == ERR_ITEM_NOT_FOUND ? STATUS(ERR_FILE_CORRUPT) : status;
    StoredInfo info{};
    if (!ReadValue(value, dataType, length, &bytes) || !DecodeInfo(bytes, &info))
        return ERR_FILE_CORRUPT;

    std::vector<Entry> entries;
    status = VDBItemInfo(note, kEntryItem, WORD(sizeof kEntryItem - 1), &item, &dataType, &value, &length);
    while (status == NOERROR) {
        Entry entry{};
        // Only the first entry, the default one, has no name.
        if (!ReadValue(value, dataType, length, &bytes) || !DecodeEntry(bytes, entries.empty(), &entry))
            return ERR_FILE_CORRUPT;
        entries.push_back(entry);
        status = VDBItemInfoNext(note, item, kEntryItem, WORD(sizeof kEntryItem - 1), &item, &dataType,
                                 &value, &length);
    }
    if (ERR(status) != ERR_ITEM_NOT_FOUND)
        return status;
    if (entries.empty())
        return ERR_FILE_CORRUPT;

    return MakeList(entries, &info, retACL);
}

STATUS ReadList(DBHANDLE hDb, DHANDLE *retACL) {
    OpenNote note;
    bool found = false;
    STATUS status = OpenAclNote(hDb, &note, &found);
    if (status != NOERROR)
        return status;
    // A database without a stored list grants every opener manager access.
    return found ? LoadList(note.handle, retACL) : NewList(ACCLEVEL_MANAGER, retACL);
}

} // namespace

STATUS folio::acl::ReadStoredList(storage::Database &db, bool *found, StoredList *out, bool entriesSuffice) {
    NOTEID id = 0;
    STATUS status = db.SpecialNote(kAclNoteClass, &id);
    *found = ERR(status) != ERR_SPECIAL_NOTE_NOT_FOUND && ERR(status) != ERR_NOTE_NOT_FOUND;
    if (!*found || status != NOERROR)
        return *found ? status : STATUS(NOERROR);
    storage::NoteRow row;
    std::vector<storage::StoredItem> items;
    if ((status = db.LoadNote(id, &row, &items)) != NOERROR)
        return status;
    return ParseStoredList(items, out, entriesSuffice);
}

STATUS folio::acl::ParseStoredList(const std::vector<storage::StoredItem> &items, StoredList *out,
                                   bool entriesSuffice) {
    *out = StoredList();
    bool haveInfo = false;
    bool infoDamaged = false;
    for (const storage::StoredItem &item : items) {
        if (item.type != kAclDataType)
            continue;
        if (SameItemName(item.name.c_str(), kInfoItem)) {
            StoredInfo info{};
            if (haveInfo || !DecodeInfo(item.data, &info)) {
                infoDamaged = true;
                continue;
            }
            out->flags = info.flags;
            for (size_t slot = 0; slot < ACL_PRIVCOUNT; ++slot)
                out->privNames[slot] = info.privNames[slot];
            haveInfo = true;
        } else if (SameItemName(item.name.c_str(), kEntryItem)) {
            Entry entry{};
            if (!DecodeEntry(item.data, out->entries.empty(), &entry))
                return ERR_FILE_CORRUPT;
            out->entries.push_back({entry.level, entry.flags, entry.privileges, entry.name});
        }
    }
    if (out->entries.empty())
        return ERR_FILE_CORRUPT;
    if (haveInfo && !infoDamaged)
        return NOERROR;
    if (!entriesSuffice)
        return ERR_FILE_CORRUPT;
    // The entries alone still say who may do what: the list-wide flags and
    // role names are lost with the info, so no role is granted.
    out->flags = 0;
    out->privNames = {};
    return NOERROR;
}

STATUS folio::acl::CheckListNote(const storage::Note &note) {
    std::vector<storage::StoredItem> items;
    for (size_t i = 0; i < note.Count(); ++i) {
        const storage::Item &item = note.At(i);
        std::string value;
        if (STATUS status = note.ReadValue(item, &value))
            return status;
        if (value.size() < sizeof(WORD))
            return ERR_INVALID_VALUE;
        storage::StoredItem stored;
        stored.name = item.name;
        std::memcpy(&stored.type, value.data(), sizeof stored.type);
        stored.data = value.substr(sizeof(WORD));
        if (stored.type == kAclDataType && SameName(stored.name.c_str(), kInfoItem) &&
            !InfoNamesEnd(stored.data))
            return ERR_INVALID_VALUE;
        items.push_back(std::move(stored));
    }
    StoredList list;
    return ParseStoredList(items, &list) == NOERROR ? STATUS(NOERROR) : STATUS(ERR_INVALID_VALUE);
}

STATUS folio::acl::SalvageStoredList(storage::Database &db, StoredList *out) {
    *out = StoredList();
    out->entries.push_back(ListEntry{ACCLEVEL_NOACCESS, 0, {}, std::string()});
    NOTEID id = 0;
    STATUS status = db.SpecialNote(kAclNoteClass, &id);
    storage::NoteRow row;
    std::vector<storage::StoredItem> items;
    if (status == NOERROR)
        status = db.LoadNote(id, &row, &items);
    if (status != NOERROR && status != ERR_FILE_CORRUPT)
        return status;
    // Each entry that still reads keeps its name; only a manager's keeps its
    // level, so that nobody's own entry gives way to a wider one.
    bool manager = false;
    bool first = true;
    for (const storage::StoredItem &item : items) {
        if (item.type != kAclDataType || !SameItemName(item.name.c_str(), kEntryItem))
            continue;
        const bool isDefault = first;
        first = false;
        Entry entry{};
        if (isDefault || !DecodeEntry(item.data, false, &entry))
            continue;
        const bool manages = entry.level == ACCLEVEL_MANAGER;
        manager = manager || manages;
        out->entries.push_back(ListEntry{WORD(manages ? ACCLEVEL_MANAGER : ACCLEVEL_NOACCESS),
                                         WORD(manages ? entry.flags : 0),
                                         {},
                                         entry.name});
    }
    // A list none of whose managers can be read is the process's identity's
    // to repair: it holds the file.
    if (!manager) {
        const std::string identity = ProcessIdentity();
        if (!identity.empty())
            out->entries.push_back(ListEntry{ACCLEVEL_MANAGER, 0, {}, identity});
    }
    return NOERROR;
}

extern "C" {

FOLIO_API STATUS VDBDbCreateACLFromTemplate(DBHANDLE hTemplate, DBHANDLE, const char *manager,
                                            WORD defaultLevel, DHANDLE *retACL) {
    return folio::Guarded([&]() -> STATUS {
        if (retACL == nullptr || defaultLevel > ACCLEVEL_MANAGER ||
            (manager != nullptr && std::strlen(manager) > ACL_MAX_NAME))
            return ERR_BAD_PARAMETER;
        DHANDLE handle = NULLHANDLE;
        STATUS status =
            hTemplate != NULLHANDLE ? ReadList(hTemplate, &handle) : NewList(defaultLevel, &handle);
        if (status != NOERROR)
            return status;
        if (hTemplate != NULLHANDLE) {
            LockedList list(handle);
            status = list.Status();
            if (status == NOERROR)
                list.Entries()[0].level = defaultLevel;
        }
        if (status == NOERROR && manager != nullptr && manager[0] != '\0') {
            status = AddEntry(handle, manager, ACCLEVEL_MANAGER, nullptr, 0);
            if (status == ERR_ACL_ENTRY_EXISTS)
                status = NOERROR;
        }
        if (status != NOERROR) {
            OSMemFree(handle);
            return status;
        }
        *retACL = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS ACLAddEntry(DHANDLE hACL, const char *name, WORD level, const ACL_PRIVILEGES *privileges,
                             WORD flags) {
    return folio::Guarded([&] { return AddEntry(hACL, name, level, privileges, flags); });
}

FOLIO_API STATUS ACLEnumEntries(DHANDLE hACL, ACLENTRYPROC callback, void *param) {
    if (callback == nullptr)
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    // Entries the callback adds are not visited.
    const DWORD count = list.Count();
    for (DWORD i = 0; i < count; ++i) {
        Entry &entry = list.Entries()[i];
        // The callback gets a copy of the name, so it cannot change it.
        char name[ACL_MAX_NAME + 1];
        if (i == 0)
            DefaultEntryName(name);
        else
            std::memcpy(name, entry.name, sizeof name);
        callback(param, name, entry.level, &entry.privileges, entry.flags);
    }
    return NOERROR;
}

FOLIO_API STATUS VDBDbReadACL(DBHANDLE hDb, DHANDLE *retACL) {
    if (retACL == nullptr)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&] { return ReadList(hDb, retACL); });
}

FOLIO_API STATUS VDBDbStoreACL(DBHANDLE hDb, DHANDLE hACL, DWORD objectID, WORD method) {
    return folio::Guarded([&] { return StoreList(hDb, hACL, objectID, method); });
}

FOLIO_API STATUS ACLDeleteEntry(DHANDLE hACL, const char *name) {
    return folio::Guarded([&] { return DeleteEntry(hACL, name); });
}

FOLIO_API STATUS ACLUpdateEntry(DHANDLE hACL, const char *name, WORD updateFlags, const char *newName,
                                WORD level, const ACL_PRIVILEGES *privileges, WORD flags) {
    return folio::Guarded(
        [&] { return UpdateEntry(hACL, name, updateFlags, newName, level, privileges, flags); });
}

FOLIO_API STATUS ACLGetPrivName(DHANDLE hACL, WORD slot, char *name) {
    if (slot >= ACL_PRIVCOUNT)
        return ERR_ACL_ENTRY_NOT_FOUND;
    if (name == nullptr)
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    const char *stored = list.Head()->privNames[slot];
    if (stored[0] == '\0')
        name[0] = '\0';
    else
        std::snprintf(name, kMaxPrivName + 3, "[%s]", stored);
    return NOERROR;
}

FOLIO_API STATUS ACLSetPrivName(DHANDLE hACL, WORD slot, const char *name) {
    return SetPrivName(hACL, slot, name);
}

FOLIO_API STATUS ACLGetFlags(DHANDLE hACL, DWORD *flags) {
    if (flags == nullptr)
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    *flags = list.Head()->flags;
    return NOERROR;
}

FOLIO_API STATUS ACLSetFlags(DHANDLE hACL, DWORD flags) {
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    list.Head()->flags = flags;
    return NOERROR;
}

FOLIO_API STATUS ACLGetAdminServer(DHANDLE hACL, char *name) {
    if (name == nullptr)
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    std::memcpy(name, list.Head()->adminServer, sizeof list.Head()->adminServer);
    return NOERROR;
}

FOLIO_API STATUS ACLSetAdminServer(DHANDLE hACL, const char *name) {
    if (name != nullptr && std::strlen(name) > ACL_MAX_NAME)
        return ERR_BAD_PARAMETER;
    LockedList list(hACL);
    if (STATUS status = list.Status())
        return status;
    const char *text = name != nullptr ? name : "";
    std::memcpy(list.Head()->adminServer, text, std::strlen(text) + 1);
    return NOERROR;
}

} // extern "C"
