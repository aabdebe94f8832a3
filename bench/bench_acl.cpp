// What the access checks cost a reader: 100,000 documents, half of them
// with a readers item, opened one by one by a user whom no readers item
// names (who is refused the half) and by a manager whom every readers item
// names (who reads them all), in the same run; the figure is per document
// asked for. The same documents through a view, as each user sees it.
//
// Free time: 50 users, each with a mail file made from the mail template
// holding 1,000 calendar entries and a profile giving working hours on
// weekdays, searched for their common free time over the whole span of the
// entries, next to opening the same 50,000 entries and reading their begin
// and end; the figure is per entry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "folio/acl.h"
#include "folio/list.h"
#include "folio/mail.h"
#include "folio/time.h"
#include "folio/vix.h"

namespace {

constexpr int kDocuments = 100000;
const char kManager[] = "CN=Bench/O=Example"; // the platform's identity (bench_support.h)
const char kStranger[] = "CN=Stranger/O=Example";

std::string ReadersValue(const std::string &name) {
    std::string value(2, '\0');
    const WORD type = DATATYPE_TEXT_LIST, count = 1, length = WORD(name.size());
    std::memcpy(&value[0], &type, 2);
    value.append(reinterpret_cast<const char *>(&count), 2);
    value.append(reinterpret_cast<const char *>(&length), 2);
    return value + name;
}

struct Fixture {
    std::unique_ptr<kvbench::Platform> platform;
    std::string path;
    std::vector<NOTEID> ids;
};

// Creates the database at path with count documents, each with a subject
// and the item namesItem(i) gives (none for a null name: flags, name), all
// named by names; everyone reads, the manager manages. The documents' IDs.
struct NamesItem {
    WORD flags;
    const char *name;
};
std::vector<NOTEID> WriteDocuments(const std::string &path, int count, const std::string &names,
                                   const std::function<NamesItem(int)> &namesItem) {
    kvbench::Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
    DBHANDLE db = NULLHANDLE;
    kvbench::Check(VDBDbOpen(path.c_str(), &db), "VDBDbOpen");
    std::vector<NOTEID> ids;
    for (int i = 0; i < count; ++i) {
        NOTEHANDLE note = NULLHANDLE;
        kvbench::Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
        const std::string subject = "Document " + std::to_string(i);
        kvbench::Check(VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(),
                                     DWORD(subject.size())),
                       "VDBItemAppend");
        const NamesItem item = namesItem(i);
        if (item.name != nullptr)
            kvbench::Check(VDBItemAppend(note, item.flags, item.name, WORD(std::strlen(item.name)),
                                         DATATYPE_TEXT_LIST, names.data() + 2, DWORD(names.size() - 2)),
                           "VDBItemAppend");
        kvbench::Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        NOTEID id = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
        ids.push_back(id);
        VDBNoteClose(note);
    }
    DHANDLE acl = NULLHANDLE;
    kvbench::Check(VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kManager, ACCLEVEL_READER, &acl),
                   "VDBDbCreateACLFromTemplate");
    kvbench::Check(VDBDbStoreACL(db, acl, 0, 0), "VDBDbStoreACL");
    OSMemFree(acl);
    VDBDbClose(db);
    return ids;
}

Fixture &Shared() {
    static Fixture fixture = [] {
        Fixture f;
        f.platform = std::make_unique<kvbench::Platform>("bench_acl");
        f.path = f.platform->Directory() + "/acl.vdb";
        // Every other document has a readers item naming the manager.
        f.ids = WriteDocuments(f.path, kDocuments, ReadersValue(kManager), [](int i) {
            return i % 2 == 0 ? NamesItem{ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders"}
                              : NamesItem{0, nullptr};
        });
        return f;
    }();
    return fixture;
}

DBHANDLE OpenAs(const std::string &path, const char *user) {
    DHANDLE names = NULLHANDLE;
    kvbench::Check(VDBBuildNamesList(user, 0, &names), "VDBBuildNamesList");
    DBHANDLE db = NULLHANDLE;
    kvbench::Check(VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &db, nullptr, nullptr), "open");
    OSMemFree(names);
    return db;
}

// Opens every document of ids; the number read.
int64_t OpenEach(DBHANDLE db, const std::vector<NOTEID> &ids) {
    int64_t read = 0;
    for (NOTEID id : ids) {
        NOTEHANDLE note = NULLHANDLE;
        if (VDBNoteOpen(db, id, 0, &note) == NOERROR) {
            ++read;
            VDBNoteClose(note);
        }
    }
    return read;
}

// The manager's time per document read, for the other user's figure.
kvbench::Times gManagerPerRead;

// Opens every document in turn; counts those the user may read. The time
// per document handed back is kept (the manager's) or set beside the
// manager's ("vs_manager_per_read").
void ReadAll(benchmark::State &state, const char *user) {
    Fixture &f = Shared();
    const DBHANDLE db = OpenAs(f.path, user);
    int64_t read = 0;
    kvbench::Times took;
    for (auto _ : state) {
        const kvbench::Stopwatch watch;
        read += OpenEach(db, f.ids);
        took += watch.Elapsed();
    }
    VDBDbClose(db);
    state.SetItemsProcessed(state.iterations() * int64_t(f.ids.size()));
    state.counters["readable"] = double(read) / double(state.iterations());
    const kvbench::Times perRead{took.wall / double(read), took.cpu / double(read)};
    if (std::strcmp(user, kManager) == 0)
        gManagerPerRead = perRead;
    else if (read > 0 && gManagerPerRead.wall > 0)
        kvbench::ReportRatio(state, "vs_manager_per_read", perRead, gManagerPerRead);
}

void BM_ReadAsStranger(benchmark::State &state) {
    ReadAll(state, kStranger);
}
void BM_ReadAsManagerNamedInAll(benchmark::State &state) {
    ReadAll(state, kManager);
}

BENCHMARK(BM_ReadAsManagerNamedInAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAsStranger)->Unit(benchmark::kMillisecond)->Iterations(3);

// A document that no readers item guards costs a reader nothing for the
// check: 50,000 such documents, half with an authors item naming the
// manager, half with a text item of the same name length and value without
// the authors flag, so that both halves load the same bytes. A user whom no
// item names reads every one of them; the half with authors items against
// the other ("vs_without_authors", per document) is 1 when the authors'
// names are not looked at.
constexpr int kUnguarded = 50000;

struct Unguarded {
    std::unique_ptr<kvbench::Platform> platform;
    std::string path;
    std::vector<NOTEID> withAuthors, without;
};

Unguarded &SharedUnguarded() {
    static Unguarded fixture = [] {
        Unguarded f;
        f.platform = std::make_unique<kvbench::Platform>("bench_acl_unguarded");
        f.path = f.platform->Directory() + "/unguarded.vdb";
        const std::vector<NOTEID> ids = WriteDocuments(f.path, kUnguarded, ReadersValue(kManager), [](int i) {
            return i % 2 == 0 ? NamesItem{ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS, "DocAuthors"}
                              : NamesItem{ITEM_SUMMARY, "DocWriters"};
        });
        for (size_t i = 0; i < ids.size(); ++i)
            (i % 2 == 0 ? f.withAuthors : f.without).push_back(ids[i]);
        return f;
    }();
    return fixture;
}

void BM_ReadUnguardedWithAuthors(benchmark::State &state) {
    Unguarded &f = SharedUnguarded();
    const DBHANDLE db = OpenAs(f.path, kStranger);
    // A handle's first pass reads the file's pages into a cache of its own
    // and costs 10 to 45 per cent more than the next; it falls on neither
    // half (the first of each repetition used to be the authors half).
    if (OpenEach(db, f.withAuthors) + OpenEach(db, f.without) != kUnguarded)
        state.SkipWithError("a document no readers item guards was refused");
    kvbench::Times with, without;
    int64_t read = 0;
    int round = 0;
    for (auto _ : state) {
        // The two halves take turns at going first.
        for (int half = 0; half < 2; ++half) {
            const bool authors = (half + round) % 2 == 0;
            const kvbench::Stopwatch watch;
            read += OpenEach(db, authors ? f.withAuthors : f.without);
            (authors ? with : without) += watch.Elapsed();
        }
        ++round;
    }
    VDBDbClose(db);
    state.counters["readable"] = double(read) / double(state.iterations());
    if (read != int64_t(state.iterations()) * kUnguarded)
        state.SkipWithError("a document no readers item guards was refused");
    kvbench::ReportRatio(state, "vs_without_authors", with, without);
}
BENCHMARK(BM_ReadUnguardedWithAuthors)->Unit(benchmark::kMillisecond)->Iterations(4);

// --- Free time ---

constexpr int kUsers = 50;
constexpr int kEntriesPerUser = 1000;

struct Calendars {
    std::unique_ptr<kvbench::Platform> platform;
    std::vector<std::string> users; // canonical names
    std::vector<std::string> files; // their mail files
    TIMEDATE_PAIR span{};           // from the first entry's begin to the last one's end
    DHANDLE names = NULLHANDLE;     // the users as a text list
};

STATUS AppendTime(NOTEHANDLE note, const char *name, const TIMEDATE &when) {
    return VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::strlen(name)), DATATYPE_TIME, &when,
                         sizeof when);
}

STATUS AppendText(NOTEHANDLE note, WORD flags, const char *name, const std::string &value) {
    return VDBItemAppend(note, flags, name, WORD(std::strlen(name)), DATATYPE_TEXT, value.data(),
                         DWORD(value.size()));
}

// Monday to Friday, 09:00 to 17:00, as a calendar profile keeps them.
void AppendWorkingHours(NOTEHANDLE profile) {
    TIMEDATE_PAIR hours{};
    TimeConstruct(2461100, 9 * 3600 * 100, &hours.Lower);
    TimeConstruct(2461100, 17 * 3600 * 100, &hours.Upper);
    const WORD singles = 0, ranges = 1;
    std::string range(reinterpret_cast<const char *>(&singles), 2);
    range.append(reinterpret_cast<const char *>(&ranges), 2);
    range.append(reinterpret_cast<const char *>(&hours), sizeof hours);
    std::string days(2, '\0');
    const WORD dayCount = 5, one = 1;
    std::memcpy(&days[0], &dayCount, 2);
    for (int day = 2; day <= 6; ++day) {
        const std::string name = "$Times" + std::to_string(day);
        kvbench::Check(VDBItemAppend(profile, 0, name.c_str(), WORD(name.size()), DATATYPE_TIME_RANGE,
                                     range.data(), DWORD(range.size())),
                       "working hours");
        days.append(reinterpret_cast<const char *>(&one), 2);
    }
    for (int day = 2; day <= 6; ++day)
        days += char('0' + day);
    kvbench::Check(
        VDBItemAppend(profile, 0, "$AvailableDays", 14, DATATYPE_TEXT_LIST, days.data(), DWORD(days.size())),
        "working days");
}

Calendars &SharedCalendars() {
    static Calendars calendars = [] {
        Calendars c;
        // A platform already started (by the benchmarks above) keeps its data
        // directory; the calendars go wherever the search will look for them.
        c.platform = std::make_unique<kvbench::Platform>("bench_freetime");
        char data[MAXPATH + 1] = "";
        OSGetDataDirectory(data);
        const std::string dir = data;
        kvbench::Check(VDBDbCreateExtended((dir + "/names.vdb").c_str(), 0, FALSE, 0, 0, 0), "names.vdb");
        DBHANDLE book = NULLHANDLE;
        kvbench::Check(VDBDbOpen((dir + "/names.vdb").c_str(), &book), "open names.vdb");
        TIMEDATE start{};
        TimeConstruct(2461100, 9 * 3600 * 100, &start); // a Julian day, 09:00
        c.span.Lower = start;
        void *list = nullptr;
        WORD size = 0;
        kvbench::Check(ListAllocate(0, 0, FALSE, &c.names, &list, &size), "ListAllocate");
        OSUnlockObject(c.names);
        for (int u = 0; u < kUsers; ++u) {
            const std::string user = "CN=User " + std::to_string(u) + "/O=Example";
            const std::string file = "user" + std::to_string(u) + ".vdb";
            c.users.push_back(user);
            c.files.push_back(file);
            kvbench::Check(ListAddEntry(c.names, FALSE, &size, DWORD(u), user.data(), WORD(user.size())),
                           "ListAddEntry");
            NOTEHANDLE person = NULLHANDLE;
            kvbench::Check(VDBNoteCreate(book, &person), "person");
            AppendText(person, ITEM_SUMMARY, "Form", "Person");
            AppendText(person, ITEM_SUMMARY | ITEM_NAMES, "FullName", user);
            AppendText(person, ITEM_SUMMARY, "MailFile", file);
            kvbench::Check(VDBNoteUpdate(person, 0), "person");
            VDBNoteClose(person);
            DBHANDLE mail = NULLHANDLE;
            kvbench::Check(VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, file.c_str(), NOTE_CLASS_ALL, 0, 0, &mail),
                           "mail file from the template");
            NOTEHANDLE profile = NULLHANDLE;
            kvbench::Check(
                VDBProfileOpen(mail, "CalendarProfile", 15, user.data(), WORD(user.size()), TRUE, &profile),
                "profile");
            AppendText(profile, ITEM_SUMMARY, "AllowBusyAccess", kManager);
            AppendWorkingHours(profile);
            kvbench::Check(VDBNoteUpdate(profile, 0), "profile");
            VDBNoteClose(profile);
            // One entry every other half hour, each user's shifted a little.
            for (int e = 0; e < kEntriesPerUser; ++e) {
                TIMEDATE begin = start, end = start;
                TimeDateAdjust(&begin, 0, e * 60 + (u % 4) * 5, 0, 0, 0, 0);
                TimeDateAdjust(&end, 0, e * 60 + (u % 4) * 5 + 30, 0, 0, 0, 0);
                NOTEHANDLE note = NULLHANDLE;
                kvbench::Check(VDBNoteCreate(mail, &note), "entry");
                AppendText(note, ITEM_SUMMARY, "Form", "Appointment");
                AppendText(note, ITEM_SUMMARY, "AppointmentType", "0");
                AppendText(note, ITEM_SUMMARY, "Subject", "Entry " + std::to_string(e));
                AppendText(note, ITEM_SUMMARY, "$BusyName", user);
                AppendText(note, ITEM_SUMMARY, "$BusyPriority", "1");
                AppendTime(note, "StartDateTime", begin);
                AppendTime(note, "EndDateTime", end);
                kvbench::Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "entry");
                VDBNoteClose(note);
                if (TimeDateCompare(&end, &c.span.Upper) > 0 || e == 0)
                    c.span.Upper = end;
            }
            VDBDbClose(mail);
        }
        VDBDbClose(book);
        return c;
    }();
    return calendars;
}

void BM_FreeTime50Users(benchmark::State &state) {
    Calendars &c = SharedCalendars();
    const void *names = OSLockObject(c.names);
    int64_t stretches = 0;
    for (auto _ : state) {
        DHANDLE result = NULLHANDLE;
        kvbench::Check(SchFreeTimeSearch(nullptr, nullptr, 0, 0, &c.span, 15, names, &result),
                       "SchFreeTimeSearch");
        const auto *p = static_cast<const unsigned char *>(OSLockObject(result));
        WORD count = 0;
        std::memcpy(&count, p + 2, 2);
        stretches = count;
        OSUnlockObject(result);
        OSMemFree(result);
    }
    OSUnlockObject(c.names);
    state.SetItemsProcessed(state.iterations() * kUsers * kEntriesPerUser);
    state.counters["free stretches"] = double(stretches);
}

// The same entries opened one by one, their begin and end read.
void BM_ReadTheSameEntries(benchmark::State &state) {
    Calendars &c = SharedCalendars();
    int64_t read = 0;
    for (auto _ : state) {
        read = 0;
        for (const std::string &file : c.files) {
            DBHANDLE db = NULLHANDLE;
            kvbench::Check(VDBDbOpen(file.c_str(), &db), "open");
            std::vector<NOTEID> ids;
            kvbench::Check(VDBSearch(
                               db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                               [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
                                   static_cast<std::vector<NOTEID> *>(param)->push_back(match->NoteID);
                                   return NOERROR;
                               },
                               &ids, nullptr),
                           "VDBSearch");
            for (NOTEID id : ids) {
                NOTEHANDLE note = NULLHANDLE;
                if (VDBNoteOpen(db, id, 0, &note) != NOERROR)
                    continue;
                BLOCKID item{}, value{};
                WORD type = 0;
                DWORD length = 0;
                if (VDBItemInfo(note, "StartDateTime", 13, &item, &type, &value, &length) == NOERROR &&
                    VDBItemInfo(note, "EndDateTime", 11, &item, &type, &value, &length) == NOERROR)
                    ++read;
                VDBNoteClose(note);
            }
            VDBDbClose(db);
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers * kEntriesPerUser);
    state.counters["entries read"] = double(read);
}

BENCHMARK(BM_ReadTheSameEntries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FreeTime50Users)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
