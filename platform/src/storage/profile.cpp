// Profile documents (folio/vdb.h) and VDBItemGetText.
//
// A profile is an ordinary document whose summary text item "$Name" says
// which profile and owner it is: "$profile_", three digits giving the
// profile name's length in characters, the profile name, "_", the owner.
// Profiles are found through a partial index of the items named "$Name",
// made the first time a profile function meets the file, so that files
// without profiles pay nothing for it.
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "acl/enforce.h"
#include "core/ascii.h"
#include "core/statustext.h"
#include "core/textcut.h"
#include "folio/nls.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"

using namespace folio::storage;

namespace {

constexpr char kNameItem[] = "$Name";
constexpr char kPrefix[] = "$profile_";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kDigits = 3;
constexpr WORD kMaxProfileCharacters = 999;

const folio::StatusText kProfileTexts[] = {
    {ERR_PROFILE_NOT_FOUND, "The database has no profile document of that name and owner"},
};
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kProfileTexts, sizeof kProfileTexts / sizeof kProfileTexts[0]);

struct Profile {
    NOTEID id = 0;
    std::string name;
    std::string owner;
};

// Bytes of the first `characters` characters of text; false when it holds
// fewer.
bool CharacterBytes(std::string_view text, size_t characters, size_t *bytes) {
    const char *p = text.data();
    const char *end = text.data() + text.size();
    for (size_t i = 0; i < characters; ++i) {
        if (p == end)
            return false;
        NLS_goto_next(&p, static_cast<WORD>(end - p > 0xFFFE ? 0xFFFE : end - p), OSGetOMBCSCLS());
    }
    *bytes = static_cast<size_t>(p - text.data());
    return true;
}

// A profile name as a caller gives it: 1 to 999 characters without a NUL
// byte; *characters receives its length in characters.
STATUS ProfileName(const char *name, WORD length, std::string *out, WORD *characters) {
    if (name == nullptr || length == 0 || length == 0xFFFF || std::memchr(name, '\0', length) != nullptr)
        return ERR_BAD_PARAMETER;
    STATUS status = NLS_string_chars(name, length, characters, OSGetOMBCSCLS());
    if (status != NOERROR)
        return status;
    if (*characters > kMaxProfileCharacters)
        return ERR_BAD_PARAMETER;
    out->assign(name, length);
    return NOERROR;
}

// An owner name as a caller gives it: empty, or text without a NUL byte.
STATUS OwnerName(const char *owner, WORD length, std::string *out) {
    if (length != 0 && (owner == nullptr || std::memchr(owner, '\0', length) != nullptr))
        return ERR_BAD_PARAMETER;
    out->assign(length != 0 ? owner : "", length);
    return NOERROR;
}

// The "$Name" text of a profile whose name has `characters` characters.
std::string NameText(const std::string &profile, WORD characters, const std::string &owner) {
    const char digits[kDigits] = {static_cast<char>('0' + characters / 100 % 10),
                                  static_cast<char>('0' + characters / 10 % 10),
                                  static_cast<char>('0' + characters % 10)};
    return kPrefix + std::string(digits, kDigits) + profile + "_" + owner;
}

// Reads a "$Name" text; false when it names no profile.
bool ParseName(std::string_view text, std::string *profile, std::string *owner) {
    if (text.size() < kPrefixLength + kDigits ||
        !folio::EqualsIgnoringAsciiCase(text.substr(0, kPrefixLength), kPrefix))
        return false;
    size_t characters = 0;
    for (size_t i = kPrefixLength; i < kPrefixLength + kDigits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        characters = characters * 10 + static_cast<size_t>(text[i] - '0');
    }
    const std::string_view rest = text.substr(kPrefixLength + kDigits);
    size_t bytes = 0;
    if (characters == 0 || !CharacterBytes(rest, characters, &bytes))
        return false;
    profile->assign(rest.substr(0, bytes));
    owner->assign(rest.size() > bytes ? rest.substr(bytes + 1) : std::string_view());
    return true;
}

bool SameOwner(const std::string &a, const std::string &b) {
    return a.empty() || b.empty() ? a.empty() && b.empty() : folio::SameName(a, b);
}

// The index by which profiles are found, made when the file lacks it.
STATUS EnsureIndex(Database &db) {
    bool have = false;
    STATUS status = db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(
            tables, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'items_profiles'");
        const STATUS found = query->NextRow(ERR_NOTE_NOT_FOUND);
        have = found == NOERROR;
        return found == ERR_NOTE_NOT_FOUND ? NOERROR : found;
    });
    if (status != NOERROR || have)
        return status;
    return db.ChangeTables(false, [](Database::Tables &tables) -> STATUS {
        // X'244E616D65' is "$Name": item names are stored as blobs.
        return SqlStatus(Exec(tables.Connection(), "CREATE INDEX IF NOT EXISTS items_profiles ON items "
                                                   "(note, position) WHERE name = X'244E616D65'"));
    });
}

// The profile documents of the database in note-ID order, those of one
// profile name when name is given; those the user cannot read are left out
// when the user's access is given.
STATUS ListProfiles(Database &db, const std::string *name, const folio::acl::AccessPtr *reader,
                    std::vector<Profile> *profiles) {
    folio::acl::Filter readable;
    if (reader != nullptr)
        if (STATUS status = folio::acl::FilterFor(*reader, &readable))
            return status;
    // The index only makes the query fast: a file that cannot take it (read
    // only, say) is read without it.
    EnsureIndex(db);
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(
            tables, "SELECT i.note, i.type, i.value FROM items AS i JOIN notes AS n ON n.id = i.note "
                    "WHERE i.name = X'244E616D65' AND n.deleted = 0 AND (n.class & 1) != 0 "
                    "ORDER BY i.note, i.position");
        int rc;
        while ((rc = query->Step()) == SQLITE_ROW) {
            Profile profile;
            profile.id = static_cast<NOTEID>(query->Int(0));
            // Only the first "$Name" of a note counts.
            if (!profiles->empty() && profiles->back().id == profile.id)
                continue;
            if (query->Int(1) != DATATYPE_TEXT || !ParseName(query->Blob(2), &profile.name, &profile.owner) ||
                (reader != nullptr && readable.Hides(profile.id, NOTE_CLASS_DOCUMENT)))
                continue;
            if (name == nullptr || folio::EqualsIgnoringAsciiCase(profile.name, *name))
                profiles->push_back(std::move(profile));
        }
        return SqlStatus(rc);
    });
}

// A profile a caller names, and the notes that are it.
struct Wanted {
    std::shared_ptr<DbEntry> entry;
    std::string name;
    WORD characters = 0; // of the name
    std::string owner;
    std::vector<NOTEID> ids; // lowest note ID first
};

// Checks the caller's database and names and finds the notes that are the
// profile (those the caller can read, when readableOnly).
STATUS FindProfile(DBHANDLE db, const char *profileName, WORD profileNameLength, const char *ownerName,
                   WORD ownerNameLength, bool readableOnly, Wanted *wanted) {
    STATUS status = LookupDb(db, true, &wanted->entry);
    if (status == NOERROR)
        status = ProfileName(profileName, profileNameLength, &wanted->name, &wanted->characters);
    if (status == NOERROR)
        status = OwnerName(ownerName, ownerNameLength, &wanted->owner);
    std::vector<Profile> profiles;
    if (status == NOERROR)
        status = ListProfiles(*wanted->entry->db, &wanted->name,
                              readableOnly ? &wanted->entry->access : nullptr, &profiles);
    for (const Profile &profile : profiles)
        if (SameOwner(profile.owner, wanted->owner))
            wanted->ids.push_back(profile.id);
    return status;
}

// A new profile note, stored; on success *note is open and the caller's.
STATUS CreateProfile(DBHANDLE db, const std::string &text, NOTEHANDLE *note) {
    if (text.size() > MAXITEMVALUE - 2)
        return ERR_VALUE_TOO_BIG;
    STATUS status = VDBNoteCreate(db, note);
    if (status != NOERROR)
        return status;
    status = VDBItemAppend(*note, ITEM_SUMMARY, kNameItem, sizeof kNameItem - 1, DATATYPE_TEXT, text.data(),
                           static_cast<DWORD>(text.size()));
    if (status == NOERROR)
        status = VDBNoteUpdate(*note, 0);
    if (status != NOERROR) {
        VDBNoteClose(*note);
        *note = NULLHANDLE;
    }
    return status;
}

// Finding a profile and making it when it is missing happen together for
// the threads of this process.
std::mutex &CreationMutex() {
    static std::mutex *mutex = new std::mutex; // lives until the process ends
    return *mutex;
}

// A one-item summary buffer holding the value, for VDBGetSummaryValue; false
// when the value is too long for one.
bool SummaryOf(const std::string &name, const std::string &value, std::string *summary) {
    const size_t length = sizeof(ITEM_TABLE) + sizeof(ITEM) + name.size() + value.size();
    if (length > 0xFFFF || value.size() > 0xFFFF)
        return false;
    ITEM_TABLE table{static_cast<WORD>(length), 1};
    ITEM item{static_cast<WORD>(name.size()), static_cast<WORD>(value.size())};
    summary->assign(reinterpret_cast<const char *>(&table), sizeof table);
    summary->append(reinterpret_cast<const char *>(&item), sizeof item);
    summary->append(name).append(value);
    return true;
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBProfileOpen(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                const char *ownerName, WORD ownerNameLength, BOOL copy, NOTEHANDLE *retNote) {
    (void)copy;
    return Guarded([&]() -> STATUS {
        if (retNote == nullptr)
            return ERR_BAD_PARAMETER;
        *retNote = NULLHANDLE;
        std::lock_guard<std::mutex> hold(CreationMutex());
        // A profile hidden from the user is not there for her: she gets one
        // of her own as for a profile that is missing, so that no answer
        // tells the hidden one is there.
        Wanted wanted;
        const STATUS status =
            FindProfile(db, profileName, profileNameLength, ownerName, ownerNameLength, true, &wanted);
        if (status != NOERROR)
            return status;
        if (!wanted.ids.empty())
            return VDBNoteOpen(db, wanted.ids.front(), 0, retNote);
        return CreateProfile(db, NameText(wanted.name, wanted.characters, wanted.owner), retNote);
    });
}

FOLIO_API STATUS VDBProfileDelete(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                  const char *ownerName, WORD ownerNameLength) {
    return Guarded([&]() -> STATUS {
        Wanted wanted;
        STATUS status =
            FindProfile(db, profileName, profileNameLength, ownerName, ownerNameLength, true, &wanted);
        if (status != NOERROR)
            return status;
        if (wanted.ids.empty())
            return ERR_PROFILE_NOT_FOUND;
        return DeleteJudged(*wanted.entry, wanted.ids, false);
    });
}

FOLIO_API STATUS VDBProfileEnum(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                VDBPROFILEPROC callback, void *context, DWORD flags) {
    return Guarded([&]() -> STATUS {
        if (callback == nullptr || flags != 0)
            return ERR_BAD_PARAMETER;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        std::string name;
        WORD characters = 0;
        const bool filtered = profileNameLength != 0;
        if (status == NOERROR && filtered)
            status = ProfileName(profileName, profileNameLength, &name, &characters);
        std::vector<Profile> profiles;
        if (status == NOERROR)
            status = ListProfiles(*entry->db, filtered ? &name : nullptr, &entry->access, &profiles);
        for (size_t i = 0; status == NOERROR && i < profiles.size(); ++i) {
            const Profile &p = profiles[i];
            status = callback(db, context, p.name.c_str(), static_cast<WORD>(p.name.size()), p.owner.c_str(),
                              static_cast<WORD>(p.owner.size() > 0xFFFF ? 0xFFFF : p.owner.size()), p.id);
        }
        return status;
    });
}

FOLIO_API WORD VDBItemGetText(NOTEHANDLE note, const char *itemName, char *buf, WORD bufLength) {
    if (buf == nullptr || bufLength == 0)
        return 0;
    buf[0] = '\0';
    try {
        std::shared_ptr<Note> n;
        if (itemName == nullptr || LookupNote(note, &n) != NOERROR)
            return 0;
        const std::string name = itemName;
        const long index = n->Find(name, false, 0);
        std::string bytes;
        if (index < 0 || n->ReadValue(n->At(static_cast<size_t>(index)), &bytes) != NOERROR ||
            bytes.size() < 2)
            return 0;
        WORD type = 0;
        std::memcpy(&type, bytes.data(), sizeof type);
        if (type == DATATYPE_TEXT) {
            const size_t length = folio::CutAtCharacter(bytes.data() + 2, bytes.size() - 2, bufLength - 1u);
            std::memcpy(buf, bytes.data() + 2, length);
            buf[length] = '\0';
            return static_cast<WORD>(length);
        }
        std::string summary;
        if (!SummaryOf(name, bytes, &summary) ||
            !VDBGetSummaryValue(summary.data(), itemName, buf, bufLength))
            return 0;
        return static_cast<WORD>(std::strlen(buf));
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

} // extern "C"
