// The incrementally kept index against a build from scratch, folders and
// their collections, unread flags and full-text results.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "collection_fixture.h"
#include "folio/ft.h"

using namespace collectiontest;

namespace {

class MaintenanceTest : public OneDatabaseTest {
protected:
    MaintenanceTest() : OneDatabaseTest("kept.vdb") {}
};

ViewSpec Mixed() {
    ViewSpec spec;
    spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"Subject", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING, 0, 0},
                    {"Amount", "", 0, COLUMN_TOTALS_TOTAL, 0},
                    {"Upper", "@UpperCase(Subject)", 0, 0, 0}};
    spec.selection = "SELECT Form != \"Hidden\"";
    return spec;
}

// A flat view: sorted by Subject, then by the number; no categories.
ViewSpec Flat() {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, 0},
                    {"Amount", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING, 0, 0},
                    {"Cat", "", 0, 0, 0}};
    return spec;
}

// The first top-level document whose Subject is the text, and the run of
// consecutive such documents, read off a whole collection.
std::pair<std::string, DWORD> FirstWithSubject(const std::vector<Row> &rows, const std::string &subject) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].indent != 0 || SummaryText(rows[i].summary, "Subject") != subject)
            continue;
        DWORD run = 1;
        while (i + run < rows.size() && SummaryText(rows[i + run].summary, "Subject") == subject)
            ++run;
        return {rows[i].position, run};
    }
    return {"", 0};
}

// The entry at each read entry's position is that entry (positions are
// found through the children lists).
void ExpectEachPositionFindsItsEntry(HCOLLECTION coll, const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        std::vector<DWORD> numbers;
        for (size_t from = 0; from <= row.position.size();) {
            const size_t dot = std::min(row.position.find('.', from), row.position.size());
            numbers.push_back(DWORD(std::stoul(row.position.substr(from, dot - from))));
            from = dot + 1;
        }
        COLLECTIONPOSITION pos = Position(numbers);
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer,
                                 nullptr, nullptr, &returned, nullptr),
                  NOERROR)
            << row.position;
        ASSERT_EQ(returned, 1u) << row.position;
        NOTEID id = 0;
        std::memcpy(&id, OSLockObject(buffer), sizeof id);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        ASSERT_EQ(id, row.id) << row.position;
    }
}

struct KeptCase {
    const char *what;
    ViewSpec (*spec)();
    bool responses; // responses are made and moved
};

// After every batch of random creates, changes (categories among them),
// deletes and (where the case has them) response moves, a kept handle reads
// exactly as a view of the same design built anew; a second handle updated
// every other batch does too, and a handle never updated still reads what
// it read at the start. In the flat view, finding each Subject agrees with
// the first such entry read.
TEST_F(MaintenanceTest, KeptIndexEqualsAFreshBuild) {
    const KeptCase cases[] = {
        {"categorised with responses", Mixed, true},
        {"categorised without responses", Mixed, false},
        {"flat", Flat, false},
    };
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(20261212);
        const std::vector<std::string> cats = {"red", "blue", "red\\dark", "Green", "green\\pale\\x", ""};
        auto pick = [&](size_t n) { return size_t(random() % n); };
        auto subject = [&]() { return std::string(1, char('a' + pick(5))) + std::to_string(pick(3)); };
        auto randomItems = [&]() {
            Items items;
            if (pick(4) == 0)
                items.push_back({"Cat", TextList({cats[pick(cats.size())], cats[pick(cats.size())]})});
            else
                items.push_back({"Cat", TextValue(cats[pick(cats.size())])});
            items.push_back({"Subject", TextValue(subject())});
            items.push_back({"Amount", NumberValue(double(pick(100)))});
            items.push_back({"Form", TextValue(pick(8) == 0 ? "Hidden" : "Memo")});
            return items;
        };
        std::vector<NOTEID> live;
        for (int i = 0; i < 30; ++i)
            live.push_back(StoreDoc(db(), randomItems()));
        ViewSpec spec = c.spec();
        spec.title = std::string("kept ") + c.what;
        const NOTEID view = StoreView(db(), spec);
        Coll kept(db(), view), sometimes(db(), view), frozen(db(), view);
        ASSERT_EQ(kept.Status(), NOERROR);
        const std::vector<Row> atStart = ReadAll(frozen);
        for (int round = 0; round < 12; ++round) {
            for (int step = 0; step < 8; ++step) {
                switch (pick(c.responses ? 5 : 3)) {
                case 0:
                    live.push_back(StoreDoc(db(), randomItems(),
                                            c.responses && pick(3) == 0 ? live[pick(live.size())] : 0));
                    break;
                case 1: {
                    const Items items = randomItems();
                    const auto &item = items[pick(items.size())];
                    ChangeDoc(db(), live[pick(live.size())], item.first, item.second);
                    break;
                }
                case 2:
                    if (live.size() > 5) {
                        const size_t at = pick(live.size());
                        ASSERT_EQ(VDBNoteDelete(db(), live[at], 0), NOERROR);
                        live.erase(live.begin() + long(at));
                    }
                    break;
                default: {
                    const NOTEID child = live[pick(live.size())], parent = live[pick(live.size())];
                    SetParent(db(), child, parent == child || pick(4) == 0 ? 0 : parent);
                    break;
                }
                }
            }
            ASSERT_EQ(VIXUpdateCollection(kept), NOERROR);
            if (round % 2 == 1) {
                ASSERT_EQ(VIXUpdateCollection(sometimes), NOERROR);
            }
            ViewSpec fresh = c.spec();
            fresh.title = "fresh " + std::to_string(round);
            const NOTEID freshView = StoreView(db(), fresh);
            Coll built(db(), freshView);
            ASSERT_EQ(built.Status(), NOERROR);
            const std::vector<Row> a = ReadAll(kept), b = ReadAll(built);
            ASSERT_EQ(a.size(), b.size()) << "round " << round;
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE(a[i] == b[i])
                    << "round " << round << " entry " << i << " " << a[i].position << " / " << b[i].position;
            ExpectEachPositionFindsItsEntry(kept, a);
            if (round % 2 == 1) {
                ASSERT_TRUE(ReadAll(sometimes) == b) << "round " << round;
            }
            if (spec.columns[0].name == "Subject")
                for (int k = 0; k < 4; ++k) {
                    const std::string wanted = subject();
                    ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof(ITEM) + 2 + wanted.size()), 1};
                    ITEM item{0, WORD(2 + wanted.size())};
                    const std::string table =
                        Bytes(&head, sizeof head) + Bytes(&item, sizeof item) + TextValue(wanted);
                    COLLECTIONPOSITION pos{};
                    DWORD count = 0;
                    const STATUS status = VIXFindByKey(kept, table.data(), 0, &pos, &count);
                    const auto expected = FirstWithSubject(a, wanted);
                    ASSERT_EQ(status, expected.second ? NOERROR : ERR_UNID_NOT_FOUND) << wanted;
                    if (status == NOERROR) {
                        EXPECT_EQ(PositionText(pos), expected.first) << wanted;
                        EXPECT_EQ(count, expected.second) << wanted;
                    }
                }
            ASSERT_EQ(VDBNoteDelete(db(), freshView, 0), NOERROR);
        }
        EXPECT_TRUE(ReadAll(frozen) == atStart);
        for (NOTEID id : live)
            ASSERT_EQ(VDBNoteDelete(db(), id, 0), NOERROR);
    }
}

// A view's stored index outlives the handle: a reopen reads it and applies
// only what changed.
TEST_F(MaintenanceTest, ReopenAppliesOnlyChanges) {
    const NOTEID a = StoreDoc(db(), {{"Cat", TextValue("x")}, {"Subject", TextValue("a")}});
    const NOTEID view = StoreView(db(), Mixed());
    COLLECTIONDATA first{}, second{};
    {
        Coll coll(db(), view);
        ASSERT_EQ(VIXGetCollectionData(coll, &first), NOERROR);
    }
    {
        Coll coll(db(), view);
        ASSERT_EQ(VIXGetCollectionData(coll, &second), NOERROR);
    }
    EXPECT_EQ(std::memcmp(&first.LastBuilt, &second.LastBuilt, sizeof(TIMEDATE)), 0) << "rebuilt on reopen";
    ChangeDoc(db(), a, "Subject", TextValue("b"));
    Coll coll(db(), view);
    ASSERT_EQ(VIXGetCollectionData(coll, &second), NOERROR);
    EXPECT_EQ(std::memcmp(&first.LastBuilt, &second.LastBuilt, sizeof(TIMEDATE)), 0);
    // Read by value: the record is packed, its number unaligned.
    EXPECT_GT(int64_t(second.AppliedSequence), int64_t(first.AppliedSequence));
    EXPECT_EQ(SummaryText(ReadAll(coll)[1].summary, "Upper"), "B");
}

class FolderTest : public MaintenanceTest {
protected:
    NOTEID MakeFolder(const std::string &name, NOTEID templ = 0) {
        NOTEID id = 0;
        EXPECT_EQ(FolderCreate(db(), 0, templ, templ ? db() : 0, name.data(), WORD(name.size()), 0, 0, &id),
                  NOERROR);
        return id;
    }
    DHANDLE Table(std::vector<NOTEID> ids) {
        DHANDLE t = NULLHANDLE;
        EXPECT_EQ(IDCreateTable(4, &t), NOERROR);
        for (NOTEID id : ids)
            IDInsert(t, id, nullptr);
        return t;
    }
    std::string Title(NOTEID id) {
        Note note;
        EXPECT_EQ(note.Open(db(), id), NOERROR);
        const std::string v = Value(note, "$TITLE");
        return v.size() >= 2 ? v.substr(2) : "";
    }
    DWORD Count(NOTEID folder) {
        DWORD n = 99;
        EXPECT_EQ(FolderDocCount(db(), 0, folder, 0, &n), NOERROR);
        return n;
    }
};

TEST_F(FolderTest, MembersMakeTheCollection) {
    const NOTEID x = StoreDoc(db(), {{"Subject", TextValue("x")}});
    const NOTEID y = StoreDoc(db(), {{"Subject", TextValue("y")}});
    const NOTEID z = StoreDoc(db(), {{"Subject", TextValue("z")}});
    const NOTEID form = StoreDocument(db(), {{"$TITLE", "Memo"}}, NOTE_CLASS_FORM);
    const NOTEID folder = MakeFolder("Inbox");
    DHANDLE t = Table({z, x, form, NOTEID_CATEGORY | 8});
    ASSERT_EQ(FolderDocAdd(db(), 0, folder, t, 0), NOERROR);
    OSMemFree(t);
    EXPECT_EQ(Count(folder), 2u); // the form and the category are passed over
    Coll coll(db(), folder);
    ASSERT_EQ(coll.Status(), NOERROR);
    std::vector<NOTEID> ids;
    for (const Row &r : ReadAll(coll))
        ids.push_back(r.id);
    EXPECT_EQ(std::set<NOTEID>(ids.begin(), ids.end()), (std::set<NOTEID>{x, z}));
    // Added after the open: seen after an update.
    t = Table({y});
    ASSERT_EQ(FolderDocAdd(db(), 0, folder, t, 0), NOERROR);
    EXPECT_EQ(Count(folder), 3u);
    EXPECT_EQ(ReadAll(coll).size(), 2u);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_EQ(ReadAll(coll).size(), 3u);
    ASSERT_EQ(FolderDocRemove(db(), 0, folder, t, 0), NOERROR);
    OSMemFree(t);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_EQ(ReadAll(coll).size(), 2u);
    // A deleted member leaves the count and the collection.
    ASSERT_EQ(VDBNoteDelete(db(), x, 0), NOERROR);
    EXPECT_EQ(Count(folder), 1u);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_EQ(ReadAll(coll).size(), 1u);
    ASSERT_EQ(FolderDocRemoveAll(db(), 0, folder, 0), NOERROR);
    EXPECT_EQ(Count(folder), 0u);
}

TEST_F(FolderTest, NamesCopiesMovesAndDeletes) {
    const NOTEID doc = StoreDoc(db(), {{"Subject", TextValue("x")}});
    const NOTEID view = StoreView(db(), Mixed());
    const NOTEID projects = MakeFolder("Projects", view);
    const NOTEID alpha = MakeFolder("Projects\\Alpha");
    const NOTEID archive = MakeFolder("Archive");
    NOTEID id = 0;
    EXPECT_EQ(FolderCreate(db(), 0, 0, 0, "archive", 7, 0, 0, &id), ERR_FOLDER_NAME_EXISTS);
    for (const char *bad : {"", "\\x", "x\\", "a\\\\b"})
        EXPECT_EQ(FolderCreate(db(), 0, 0, 0, bad, WORD(strlen(bad)), 0, 0, &id), ERR_VIX_FOLDER_NAME) << bad;
    // The template's design comes along: the folder sorts like the view.
    DHANDLE t = Table({doc});
    ASSERT_EQ(FolderDocAdd(db(), 0, projects, t, 0), NOERROR);
    {
        Coll coll(db(), projects);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_EQ(SummaryText(ReadAll(coll)[1].summary, "Upper"), "X");
    }
    NOTEID copy = 0;
    ASSERT_EQ(FolderCopy(db(), 0, projects, "Copy", 4, 0, &copy), NOERROR);
    EXPECT_EQ(Count(copy), 1u);
    ASSERT_EQ(FolderRename(db(), 0, copy, "Copied|cp", 9, 0), NOERROR);
    EXPECT_EQ(Title(copy), "Copied|cp");
    // Moving Projects under Archive carries Projects\Alpha along.
    ASSERT_EQ(FolderMove(db(), 0, projects, 0, archive, 0), NOERROR);
    EXPECT_EQ(Title(projects), "Archive\\Projects");
    EXPECT_EQ(Title(alpha), "Archive\\Projects\\Alpha");
    EXPECT_EQ(FolderMove(db(), 0, archive, 0, alpha, 0), ERR_VIX_FOLDER_CYCLE);
    EXPECT_EQ(FolderMove(db(), 0, alpha, 0, 0, 0), NOERROR);
    EXPECT_EQ(Title(alpha), "Alpha");
    // A view is no folder.
    EXPECT_EQ(FolderDocAdd(db(), 0, view, t, 0), ERR_VIX_NOT_FOLDER);
    EXPECT_EQ(FolderDelete(db(), 0, view, 0), ERR_VIX_NOT_FOLDER);
    EXPECT_EQ(FolderDocAdd(db(), db() + 1, projects, t, 0), ERR_VIX_OTHER_DATABASE);
    OSMemFree(t);
    ASSERT_EQ(FolderDelete(db(), 0, copy, 0), NOERROR);
    NOTEID found = 0;
    EXPECT_EQ(VIXFindDesignNote(db(), "Copied", NOTE_CLASS_VIEW, &found), ERR_UNID_NOT_FOUND);
    EXPECT_EQ(VIXFindDesignNoteExt(db(), "Alpha", NOTE_CLASS_VIEW, "*F", &found, TRUE), NOERROR);
    EXPECT_EQ(found, alpha);
}

TEST_F(MaintenanceTest, FullTextResultReplacesTheCollectionUntilUpdated) {
    StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("the quick fox")}});
    const NOTEID b =
        StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("a lazy dog and a fox")}});
    StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("nothing here")}});
    Coll coll(db(), StoreView(db(), Mixed()));
    DHANDLE search = NULLHANDLE, results = NULLHANDLE;
    ASSERT_EQ(FTOpenSearch(&search), NOERROR);
    DWORD count = 0;
    ASSERT_EQ(FTSearchExt(db(), &search, coll, "fox", 0x288 | 0x0011, 250, 0, &count, nullptr, &results,
                          nullptr, nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(IDEntries(results), 2u);
    EXPECT_TRUE(IDIsPresent(results, b));
    IDDestroyTable(results);
    std::vector<Row> hits = ReadAll(coll);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].position, "2");
    EXPECT_EQ(hits[0].siblings, 2u);
    EXPECT_FALSE(hits[0].id & NOTEID_CATEGORY);
    COLLECTIONPOSITION pos = Position({1});
    DWORD skipped = 0;
    EXPECT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT_HIT, 1, 0, 0, 0, nullptr, nullptr, &skipped, nullptr,
                             nullptr),
              NOERROR);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(FTSearchExt(db(), &search, coll, "zebra", 0x288, 250, 0, &count, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr),
              ERR_FT_NO_MATCH);
    EXPECT_EQ(ReadAll(coll).size(), 2u);
    FTCloseSearch(search);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_EQ(ReadAll(coll).size(), 5u);
}

TEST_F(MaintenanceTest, UnreadFlagsComeFromTheGivenTable) {
    const NOTEID a = StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("x")}});
    StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("y")}});
    DHANDLE unread = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &unread), NOERROR);
    IDInsert(unread, a, nullptr);
    const NOTEID view = StoreView(db(), Mixed());
    {
        Coll coll(db(), view, 0, unread);
        std::vector<WORD> flags;
        for (const Row &r : ReadAll(coll))
            flags.push_back(r.unread);
        EXPECT_EQ(flags, (std::vector<WORD>{0, 0, 1})); // y sorts before x (descending)
    }
    Coll none(db(), view);
    for (const Row &r : ReadAll(none))
        EXPECT_EQ(r.unread, 0);
    OSMemFree(unread);
}

} // namespace

// A build of several hundred notes (read on a second thread while the rows
// are computed) lists every document once, in order, under its category.
TEST_F(MaintenanceTest, LargeBuildListsEveryDocumentOnce) {
    const char *cats[] = {"one", "three", "two"};
    for (int i = 0; i < 600; ++i) {
        char subject[32];
        std::snprintf(subject, sizeof subject, "s%04d", i);
        StoreDoc(db(), {{"Cat", TextValue(cats[i % 3])},
                        {"Subject", TextValue(subject)},
                        {"Amount", NumberValue(1)},
                        {"Form", TextValue(i == 7 ? "Hidden" : "Memo")}});
    }
    Coll coll(db(), StoreView(db(), Flat()));
    const std::vector<Row> rows = ReadAll(coll);
    ASSERT_EQ(rows.size(), 600u); // the flat view selects every document
    std::set<NOTEID> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        seen.insert(rows[i].id);
        char subject[32];
        std::snprintf(subject, sizeof subject, "s%04zu", i);
        ASSERT_EQ(SummaryText(rows[i].summary, "Subject"), subject);
    }
    EXPECT_EQ(seen.size(), 600u);
    Coll categorised(db(), StoreView(db(), Mixed()));
    const std::vector<Row> entries = ReadAll(categorised);
    ASSERT_EQ(entries.size(), 3u + 599u); // three categories, the hidden one left out
    EXPECT_EQ(entries[0].children, 200u);
    EXPECT_EQ(SummaryText(entries[0].summary, "Amount"), "200");
}

namespace {

// Frames in the database's write-ahead log and frames of it copied into the
// file, as the log's shared index (the "-shm" file) records them.
std::pair<uint32_t, uint32_t> LogFrames(const std::string &path) {
    std::ifstream in(path + "-shm", std::ios::binary);
    char bytes[100] = {};
    in.read(bytes, sizeof bytes);
    uint32_t frames = 0, copied = 0;
    std::memcpy(&frames, bytes + 16, 4);
    std::memcpy(&copied, bytes + 96, 4);
    return {frames, copied};
}

} // namespace

// A large index read from the log has its pages copied into the file while
// the caller goes on (later readings find them there); a database closed
// while they are being copied waits for the copy and keeps every row.
TEST_F(MaintenanceTest, LargeBuildsPagesGoIntoTheFileAside) {
    constexpr int kDocuments = 10000;
    for (int i = 0; i < kDocuments; ++i) {
        char subject[32];
        std::snprintf(subject, sizeof subject, "s%05d", i);
        Note note = Note::Create(db());
        ASSERT_EQ(AppendValue(note, "Subject", TextValue(subject), ITEM_SUMMARY), NOERROR);
        ASSERT_EQ(AppendValue(note, "Cat", TextValue(i % 2 ? "odd" : "even"), ITEM_SUMMARY), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
    }
    const NOTEID flat = StoreView(db(), Flat());
    for (int open = 0; open < 2; ++open) {
        // The build, then a reading of the stored rows from the log.
        Coll coll(db(), flat);
        ASSERT_EQ(coll.Status(), NOERROR);
    }
    auto frames = LogFrames(Path());
    for (int waited = 0; frames.second != frames.first && waited < 600; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frames = LogFrames(Path());
    }
    EXPECT_GT(frames.first, 0u) << "the build went through the log";
    EXPECT_EQ(frames.second, frames.first) << "every frame of the log is in the file";
    {
        Coll coll(db(), flat, OPEN_NOUPDATE);
        ASSERT_EQ(coll.Status(), NOERROR);
        const std::vector<Row> rows = ReadAll(coll);
        ASSERT_EQ(rows.size(), size_t(kDocuments));
        EXPECT_EQ(SummaryText(rows.front().summary, "Subject"), "s00000");
        EXPECT_EQ(SummaryText(rows.back().summary, "Subject"), "s09999");
    }
    // A second large index built and read, and the database closed at once.
    const NOTEID categorised = StoreView(db(), Mixed());
    for (int open = 0; open < 2; ++open) {
        Coll coll(db(), categorised);
        ASSERT_EQ(coll.Status(), NOERROR);
    }
    db_.reset();
    db_ = std::make_unique<Db>(Path(), false);
    Coll coll(db(), categorised, OPEN_NOUPDATE);
    ASSERT_EQ(coll.Status(), NOERROR);
    const std::vector<Row> entries = ReadAll(coll);
    ASSERT_EQ(entries.size(), 2u + kDocuments);
    EXPECT_EQ(entries[0].children, DWORD(kDocuments / 2));
    DWORD damaged = 0;
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(VDBDbGetDamagedNoteTable(db(), &damaged, &table), NOERROR);
    IDDestroyTable(table);
    EXPECT_EQ(damaged, 0u);
}
