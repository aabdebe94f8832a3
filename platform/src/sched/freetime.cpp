// Free time: busy stretches read from the named users' own mail files, and
// the stretches of an interval that are free for all of them.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "core/statustext.h"
#include "folio/admin.h"
#include "folio/formula.h"
#include "folio/list.h"
#include "folio/mail.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"

namespace {

const folio::StatusText kSchedTexts[] = {
    {ERR_SCHED_NO_MAIL_FILE, "The user has no mail file on this machine"},
    {ERR_SCHED_NO_ACCESS, "The user's busy time is not open to you"},
};
const bool kRegistered = folio::RegisterStatusTexts(kSchedTexts, sizeof kSchedTexts / sizeof kSchedTexts[0]);

constexpr const char *kAddressBook = "names.vdb";
constexpr const char *kUsersView = "$Users";
constexpr const char *kCalendarProfile = "CalendarProfile";
constexpr const char *kEntrySelection = "Form = \"Appointment\"";

template <typename Fn> STATUS Guard(Fn fn) {
    folio::ClearStatusDetail();
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_BAD_PARAMETER;
    }
}

// A stretch of time in seconds from a fixed day (the interval's begin).
struct Stretch {
    int64_t begin, end;
};

std::string Canonical(const std::string &name) {
    char out[MAXUSERNAME + 1] = {0};
    WORD length = 0;
    if (DNCanonicalize(0, nullptr, name.c_str(), out, sizeof out - 1, &length) != NOERROR)
        return name;
    return std::string(out, length);
}

bool SameName(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string ItemText(NOTEHANDLE note, const char *name) {
    char buffer[MAXPATH + 1];
    WORD length = VDBItemGetText(note, name, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// The first value of a time item, or false when there is none.
bool FirstTime(NOTEHANDLE note, const char *name, TIMEDATE *when) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(note, name, static_cast<WORD>(strlen(name)), &item, &type, &value, &length) != NOERROR)
        return false;
    const auto *p = static_cast<const unsigned char *>(OSLockBlock(value));
    if (p == nullptr)
        return false;
    bool found = false;
    if (type == DATATYPE_TIME && length >= 2 + sizeof(TIMEDATE)) {
        memcpy(when, p + 2, sizeof(TIMEDATE));
        found = true;
    } else if (type == DATATYPE_TIME_RANGE && length >= 6) {
        WORD singles = 0, ranges = 0;
        memcpy(&singles, p + 2, 2);
        memcpy(&ranges, p + 4, 2);
        if ((singles > 0 || ranges > 0) && length >= 6 + sizeof(TIMEDATE))
            memcpy(when, p + 6, sizeof(TIMEDATE)); // a single, or the first range's begin
        found = singles > 0 || ranges > 0;
    }
    OSUnlockBlock(value);
    return found;
}

// The mail file of a user on this machine.
STATUS MailFileOf(const std::string &user, const std::string &identity, std::string *path) {
    path->clear();
    DBHANDLE book = NULLHANDLE;
    if (VDBDbOpen(kAddressBook, &book) == NOERROR) {
        NOTEID person = 0;
        NOTEHANDLE note = NULLHANDLE;
        if (REGFindAddressBookEntry(book, kUsersView, user.c_str(), &person) == NOERROR && person != 0 &&
            VDBNoteOpen(book, person, 0, &note) == NOERROR) {
            *path = ItemText(note, "MailFile");
            VDBNoteClose(note);
        }
        VDBDbClose(book);
    }
    if (path->empty() && SameName(user, identity)) {
        char mailFile[MAXPATH + 1] = {0};
        if (OSGetEnvironmentString("MailFile", mailFile, MAXPATH))
            *path = mailFile;
    }
    if (path->empty())
        return folio::FailWithDetail(ERR_SCHED_NO_MAIL_FILE, "the user " + user);
    return NOERROR;
}

// Whether the calendar profile of the mail file lets the identity see its
// owner's busy time.
bool BusyAccessAllowed(DBHANDLE db, const std::string &identity) {
    NOTEID profile = 0;
    VDBProfileEnum(
        db, kCalendarProfile, static_cast<WORD>(strlen(kCalendarProfile)),
        [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID id) -> STATUS {
            auto *found = static_cast<NOTEID *>(context);
            if (*found == 0)
                *found = id;
            return NOERROR;
        },
        &profile, 0);
    if (profile == 0)
        return false;
    NOTEHANDLE note = NULLHANDLE;
    if (VDBNoteOpen(db, profile, 0, &note) != NOERROR)
        return false;
    bool allowed = false;
    const WORD count = VDBItemGetTextListEntries(note, "AllowBusyAccess");
    for (WORD i = 0; i < count && !allowed; ++i) {
        char entry[MAXUSERNAME + 1] = {0};
        WORD length = VDBItemGetTextListEntry(note, "AllowBusyAccess", i, entry, MAXUSERNAME);
        allowed = length > 0 && SameName(Canonical(std::string(entry, length)), identity);
    }
    VDBNoteClose(note);
    return allowed;
}

struct BusyScan {
    DBHANDLE db;
    const std::string *user;
    const TIMEDATE *origin;
    Stretch window;
    std::vector<Stretch> *busy;
};

STATUS ScanEntry(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    auto *scan = static_cast<BusyScan *>(param);
    NOTEHANDLE note = NULLHANDLE;
    if (VDBNoteOpen(scan->db, match->NoteID, 0, &note) != NOERROR)
        return NOERROR; // a document the user may not read is none of their busy time
    TIMEDATE begin{}, end{};
    std::string owner = ItemText(note, "$BusyName");
    const bool owned =
        owner.empty() || SameName(owner, *scan->user) || SameName(Canonical(owner), *scan->user);
    if (owned && ItemText(note, "$BusyPriority") != "2" && FirstTime(note, "StartDateTime", &begin)) {
        if (!FirstTime(note, "EndDateTime", &end))
            end = begin;
        Stretch stretch{TimeDateDifference(&begin, scan->origin), TimeDateDifference(&end, scan->origin)};
        if (stretch.end < stretch.begin)
            std::swap(stretch.begin, stretch.end);
        if (stretch.end > scan->window.begin && stretch.begin < scan->window.end)
            scan->busy->push_back(stretch);
    }
    VDBNoteClose(note);
    return NOERROR;
}

// Adds the busy stretches of one user within the window.
STATUS AddBusyTime(const std::string &user, const std::string &identity, DHANDLE selection,
                   const TIMEDATE *origin, Stretch window, std::vector<Stretch> *busy) {
    std::string path;
    STATUS status = MailFileOf(user, identity, &path);
    if (status != NOERROR)
        return status;
    DBHANDLE db = NULLHANDLE;
    status = VDBDbOpen(path.c_str(), &db);
    if (status != NOERROR)
        return status;
    if (!SameName(user, identity) && !BusyAccessAllowed(db, identity)) {
        VDBDbClose(db);
        return folio::FailWithDetail(ERR_SCHED_NO_ACCESS, "the busy time of " + user);
    }
    BusyScan scan{db, &user, origin, window, busy};
    status = VDBSearch(db, selection, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, ScanEntry, &scan, nullptr);
    VDBDbClose(db);
    return status;
}

// The free stretches of the window of at least minimum seconds.
std::vector<Stretch> FreeStretches(std::vector<Stretch> busy, Stretch window, int64_t minimum) {
    std::sort(busy.begin(), busy.end(), [](const Stretch &a, const Stretch &b) { return a.begin < b.begin; });
    std::vector<Stretch> free;
    int64_t from = window.begin;
    for (const Stretch &stretch : busy) {
        if (stretch.begin > from && stretch.begin - from >= minimum)
            free.push_back({from, std::min(stretch.begin, window.end)});
        from = std::max(from, stretch.end);
        if (from >= window.end)
            break;
    }
    if (window.end > from && window.end - from >= minimum)
        free.push_back({from, window.end});
    return free;
}

} // namespace

FOLIO_API STATUS SchFreeTimeSearch(const UNID *appointment, const TIMEDATE *appointmentDate, DWORD flags,
                                   DWORD reserved, const TIMEDATE_PAIR *interval, WORD duration,
                                   const void *names, DHANDLE *retResult) {
    (void)appointment;
    (void)appointmentDate;
    (void)flags;
    (void)reserved;
    return Guard([&]() -> STATUS {
        if (retResult == nullptr)
            return ERR_BAD_PARAMETER;
        *retResult = NULLHANDLE;
        if (interval == nullptr || names == nullptr || duration == 0 ||
            TimeDateCompare(&interval->Lower, &interval->Upper) >= 0)
            return ERR_BAD_PARAMETER;
        const WORD count = ListGetNumEntries(names, FALSE);
        if (count == 0)
            return ERR_BAD_PARAMETER;
        char identityText[MAXUSERNAME + 1] = {0};
        STATUS status = SECKFMGetUserName(identityText);
        if (status != NOERROR)
            return status;
        const std::string identity(identityText);

        DHANDLE selection = NULLHANDLE;
        WORD selectionLength = 0;
        status = VDBFormulaCompile(nullptr, 0, kEntrySelection, static_cast<WORD>(strlen(kEntrySelection)),
                                   &selection, &selectionLength, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status != NOERROR)
            return status;
        const TIMEDATE origin = interval->Lower;
        const Stretch window{0, TimeDateDifference(&interval->Upper, &origin)};
        std::vector<Stretch> busy;
        for (WORD i = 0; i < count && status == NOERROR; ++i) {
            char *text = nullptr;
            WORD length = 0;
            status = ListGetText(names, FALSE, i, &text, &length);
            if (status == NOERROR)
                status = AddBusyTime(Canonical(std::string(text, length)), identity, selection, &origin,
                                     window, &busy);
        }
        OSMemFree(selection);
        if (status != NOERROR)
            return status;

        const std::vector<Stretch> free = FreeStretches(std::move(busy), window, int64_t(duration) * 60);
        if (free.size() > 4000)
            return ERR_VALUE_TOO_BIG;
        const DWORD size = 4 + static_cast<DWORD>(free.size() * sizeof(TIMEDATE_PAIR));
        DHANDLE block = NULLHANDLE;
        status = OSMemAlloc(0, size, &block);
        if (status != NOERROR)
            return status;
        auto *p = static_cast<unsigned char *>(OSLockObject(block));
        if (p == nullptr) {
            OSMemFree(block);
            return ERR_BAD_HANDLE;
        }
        const WORD zero = 0, stretches = static_cast<WORD>(free.size());
        memcpy(p, &zero, 2);
        memcpy(p + 2, &stretches, 2);
        for (size_t i = 0; i < free.size(); ++i) {
            TIMEDATE_PAIR pair{origin, origin};
            TimeDateAdjust(&pair.Lower, static_cast<int32_t>(free[i].begin), 0, 0, 0, 0, 0);
            TimeDateAdjust(&pair.Upper, static_cast<int32_t>(free[i].end), 0, 0, 0, 0, 0);
            memcpy(p + 4 + i * sizeof(TIMEDATE_PAIR), &pair, sizeof pair);
        }
        OSUnlockObject(block);
        *retResult = block;
        return NOERROR;
    });
}
