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

// a minus b in whole seconds, as TimeDateDifference counts them (a wildcard
// word on either side does not count) but without its clamp to 32 bits,
// which a window of more than 68 years passes.
int64_t Seconds(const TIMEDATE &a, const TIMEDATE &b) {
    const auto dateWild = [](const TIMEDATE &t) { return t.Innards[1] == TIMEDATE_WILDCARD; };
    const auto timeWild = [](const TIMEDATE &t) { return t.Innards[0] == TIMEDATE_WILDCARD; };
    if ((dateWild(a) && timeWild(a)) || (dateWild(b) && timeWild(b)))
        return 0;
    int64_t hundredths = 0;
    if (!dateWild(a) && !dateWild(b))
        hundredths +=
            (int64_t(a.Innards[1] & TIMEDATE_JDN_MASK) - int64_t(b.Innards[1] & TIMEDATE_JDN_MASK)) *
            int64_t(TIMEDATE_TICKS_PER_DAY);
    if (!timeWild(a) && !timeWild(b))
        hundredths += int64_t(a.Innards[0]) - int64_t(b.Innards[0]);
    return hundredths / 100;
}

// The instant seconds after origin, moved as elapsed time.
STATUS After(const TIMEDATE &origin, int64_t seconds, TIMEDATE *when) {
    *when = origin;
    return TimeDateAdjust(when, int32_t(seconds % 3600), 0, int32_t(seconds / 3600), 0, 0, 0);
}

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

// The value of an item (its data type word first) and its type; false when
// the note has no item of that name.
bool ItemValue(NOTEHANDLE note, const char *name, WORD *type, std::string *value) {
    BLOCKID item{}, block{};
    DWORD length = 0;
    if (VDBItemInfo(note, name, static_cast<WORD>(strlen(name)), &item, type, &block, &length) != NOERROR)
        return false;
    const auto *p = static_cast<const char *>(OSLockBlock(block));
    value->clear();
    if (p != nullptr) {
        value->assign(p, length);
        OSUnlockBlock(block);
    }
    return true;
}

// The first value of a time item, or false when there is none.
bool FirstTime(NOTEHANDLE note, const char *name, TIMEDATE *when) {
    WORD type = 0;
    std::string value;
    if (!ItemValue(note, name, &type, &value))
        return false;
    const char *p = value.data();
    const size_t length = value.size();
    if (type == DATATYPE_TIME && length >= 2 + sizeof(TIMEDATE)) {
        memcpy(when, p + 2, sizeof(TIMEDATE));
        return true;
    }
    if (type == DATATYPE_TIME_RANGE && length >= 6) {
        WORD singles = 0, ranges = 0;
        memcpy(&singles, p + 2, 2);
        memcpy(&ranges, p + 4, 2);
        if ((singles > 0 || ranges > 0) && length >= 6 + sizeof(TIMEDATE))
            memcpy(when, p + 6, sizeof(TIMEDATE)); // a single, or the first range's begin
        return singles > 0 || ranges > 0;
    }
    return false;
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

// What a user's calendar profile tells the search: whether the identity may
// see the user's busy time, and the user's working hours. hours[w] holds the
// working stretches of weekday w (1 Sunday to 7 Saturday) in hundredths of
// a second from local midnight, in time order.
struct Profile {
    bool busyAccess = false;
    bool workingHours = false; // the profile says when its owner works
    std::vector<std::pair<int64_t, int64_t>> hours[8];
};

int64_t TimeOfDay(const TIMEDATE &when) {
    TIME t{};
    t.GM = when;
    if (TimeGMToLocal(&t))
        return -1;
    return ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredth;
}

// The ranges of a "$Times" item as stretches of the local day; a range that
// does not end after it begins gives none. False when the note has no such
// item.
bool DayHours(NOTEHANDLE note, const char *name, std::vector<std::pair<int64_t, int64_t>> *hours) {
    WORD type = 0;
    std::string value;
    if (!ItemValue(note, name, &type, &value))
        return false;
    if (type == DATATYPE_TIME_RANGE && value.size() >= 6) {
        WORD singles = 0, ranges = 0;
        memcpy(&singles, value.data() + 2, 2);
        memcpy(&ranges, value.data() + 4, 2);
        const size_t pairs = 6 + size_t(singles) * sizeof(TIMEDATE);
        for (WORD i = 0; i < ranges && pairs + (i + 1) * sizeof(TIMEDATE_PAIR) <= value.size(); ++i) {
            TIMEDATE_PAIR range{};
            memcpy(&range, value.data() + pairs + i * sizeof(TIMEDATE_PAIR), sizeof range);
            const int64_t begin = TimeOfDay(range.Lower), end = TimeOfDay(range.Upper);
            if (begin >= 0 && end > begin)
                hours->push_back({begin, end});
        }
    }
    std::sort(hours->begin(), hours->end());
    return true;
}

// The calendar profile ("CalendarProfile") of the mail file; none gives a
// profile that lets no one else in and leaves every hour a working one.
void ReadProfile(DBHANDLE db, const std::string &identity, Profile *profile) {
    NOTEID id = 0;
    VDBProfileEnum(
        db, kCalendarProfile, static_cast<WORD>(strlen(kCalendarProfile)),
        [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID found) -> STATUS {
            auto *first = static_cast<NOTEID *>(context);
            if (*first == 0)
                *first = found;
            return NOERROR;
        },
        &id, 0);
    NOTEHANDLE note = NULLHANDLE;
    if (id == 0 || VDBNoteOpen(db, id, 0, &note) != NOERROR)
        return;
    const WORD count = VDBItemGetTextListEntries(note, "AllowBusyAccess");
    for (WORD i = 0; i < count && !profile->busyAccess; ++i) {
        char entry[MAXUSERNAME + 1] = {0};
        WORD length = VDBItemGetTextListEntry(note, "AllowBusyAccess", i, entry, MAXUSERNAME);
        profile->busyAccess = length > 0 && SameName(Canonical(std::string(entry, length)), identity);
    }
    // Working hours: "$Times1" (Sunday) to "$Times7" (Saturday), on the
    // days "$AvailableDays" lists ("1" to "7") when it is there; days it
    // lists in a profile without times are worked whole.
    for (int day = 1; day <= 7; ++day) {
        const std::string name = "$Times" + std::to_string(day);
        profile->workingHours = DayHours(note, name.c_str(), &profile->hours[day]) || profile->workingHours;
    }
    BLOCKID item{};
    if (VDBItemInfo(note, "$AvailableDays", 14, &item, nullptr, nullptr, nullptr) == NOERROR) {
        if (!profile->workingHours)
            for (int day = 1; day <= 7; ++day)
                profile->hours[day] = {{0, int64_t(TIMEDATE_TICKS_PER_DAY)}};
        profile->workingHours = true;
        bool listed[8] = {false};
        const WORD days = VDBItemGetTextListEntries(note, "$AvailableDays");
        for (WORD i = 0; i < days; ++i) {
            char entry[16] = {0};
            const WORD length = VDBItemGetTextListEntry(note, "$AvailableDays", i, entry, sizeof entry - 1);
            if (length == 1 && entry[0] >= '1' && entry[0] <= '7')
                listed[entry[0] - '0'] = true;
        }
        for (int day = 1; day <= 7; ++day)
            if (!listed[day])
                profile->hours[day].clear();
    }
    VDBNoteClose(note);
}

// The instant of a time of the local day whose fields are given, in seconds
// from origin.
STATUS InstantOf(TIME day, int64_t hundredths, const TIMEDATE *origin, int64_t *seconds) {
    day.hour = int32_t(hundredths / 360000);
    day.minute = int32_t(hundredths / 6000 % 60);
    day.second = int32_t(hundredths / 100 % 60);
    day.hundredth = int32_t(hundredths % 100);
    if (TimeLocalToGM(&day))
        return ERR_BAD_PARAMETER;
    *seconds = Seconds(day.GM, *origin);
    return NOERROR;
}

// Adds as busy the stretches of the window outside the user's working
// hours, day by local day.
STATUS AddOffHours(const Profile &profile, const TIMEDATE *origin, Stretch window,
                   std::vector<Stretch> *busy) {
    TIME day{};
    day.GM = *origin;
    if (TimeGMToLocal(&day))
        return ERR_BAD_PARAMETER;
    day.hour = day.minute = day.second = day.hundredth = 0;
    if (TimeLocalToGM(&day)) // the local midnight the window starts in
        return ERR_BAD_PARAMETER;
    int64_t from = Seconds(day.GM, *origin);
    while (from < window.end) {
        if (TimeGMToLocal(&day)) // the weekday, and the zone of this day
            return ERR_BAD_PARAMETER;
        TIMEDATE next = day.GM;
        STATUS status = TimeDateAdjust(&next, 0, 0, 0, 1, 0, 0);
        if (status != NOERROR)
            return status;
        const int64_t to = Seconds(next, *origin);
        for (const auto &hours : profile.hours[day.weekday]) {
            int64_t begin = 0, end = to; // a stretch to the day's end ends at the next midnight
            if ((status = InstantOf(day, hours.first, origin, &begin)) != NOERROR ||
                (hours.second < TIMEDATE_TICKS_PER_DAY &&
                 (status = InstantOf(day, hours.second, origin, &end)) != NOERROR))
                return status;
            if (begin > from)
                busy->push_back({from, begin});
            from = std::max(from, end);
        }
        if (to > from)
            busy->push_back({from, to});
        from = to;
        day = TIME{};
        day.GM = next;
    }
    return NOERROR;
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
        Stretch stretch{Seconds(begin, *scan->origin), Seconds(end, *scan->origin)};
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
    Profile profile;
    ReadProfile(db, identity, &profile);
    if (!SameName(user, identity) && !profile.busyAccess) {
        VDBDbClose(db);
        return folio::FailWithDetail(ERR_SCHED_NO_ACCESS, "the busy time of " + user);
    }
    BusyScan scan{db, &user, origin, window, busy};
    status = VDBSearch(db, selection, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, ScanEntry, &scan, nullptr);
    VDBDbClose(db);
    if (status == NOERROR && profile.workingHours)
        status = AddOffHours(profile, origin, window, busy);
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
        const Stretch window{0, Seconds(interval->Upper, origin)};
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
        for (size_t i = 0; i < free.size() && status == NOERROR; ++i) {
            TIMEDATE_PAIR pair{};
            status = After(origin, free[i].begin, &pair.Lower);
            if (status == NOERROR)
                status = After(origin, free[i].end, &pair.Upper);
            memcpy(p + 4 + i * sizeof(TIMEDATE_PAIR), &pair, sizeof pair);
        }
        OSUnlockObject(block);
        if (status != NOERROR) {
            OSMemFree(block);
            return status;
        }
        *retResult = block;
        return NOERROR;
    });
}
