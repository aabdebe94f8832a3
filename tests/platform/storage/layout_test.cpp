// Where a note's items are kept. A file made by this build finds a note's
// items by their key; a file of the earlier layout (version1.vdb, written by
// an earlier build: sequential item rows and an index on note and position)
// is read and written in its own layout. Both kinds open side by side, each
// connection with its own statements.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "folio/time.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

std::string Text(const std::string &text) {
    return TypeWord(DATATYPE_TEXT) + text;
}

std::string Number(double value) {
    return TypeWord(DATATYPE_NUMBER) + std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

STATUS Append(NOTEHANDLE note, const std::string &name, const std::string &value) {
    return AppendValue(note, name, value, ITEM_SUMMARY);
}

// What a database should hold: its live notes and its deletion stubs.
struct Expected {
    std::map<NOTEID, Items> live;
    std::set<NOTEID> deleted;
};

// The notes version1.vdb was written with: note 4, note 8 (deleted since)
// and note 12.
Expected FixtureNotes() {
    Expected expected;
    expected.live[4] = {
        {"Subject", Text("first note")}, {"Tags", Text("red")}, {"Tags", Text("blue")}, {"Count", Number(3)}};
    Items &many = expected.live[12];
    for (int i = 0; i < 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        many.emplace_back(name, Text("value " + std::to_string(i)));
    }
    many.emplace_back("Body", Text(std::string(3000, 'x')));
    expected.deleted.insert(8);
    return expected;
}

// Writes the fixture's notes into a new database, the same way.
void WriteFixtureNotes(DBHANDLE db) {
    const Expected expected = FixtureNotes();
    auto store = [&](const Items &items) {
        Note note = Note::Create(db);
        for (const auto &[name, value] : items)
            ASSERT_EQ(Append(note, name, value), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    };
    store(expected.live.at(4));
    store({{"Subject", Text("deleted note")}});
    store(expected.live.at(12));
    ASSERT_EQ(VDBNoteDelete(db, 8, 0), NOERROR);
}

void ExpectHolds(DBHANDLE db, const Expected &expected, const std::string &what) {
    for (const auto &[id, items] : expected.live) {
        Note note;
        ASSERT_EQ(note.Open(db, id), NOERROR) << what << ": note " << id;
        EXPECT_EQ(WithoutWriters(Contents(note)), items) << what << ": note " << id;
    }
    for (NOTEID id : expected.deleted) {
        Note note;
        EXPECT_EQ(note.Open(db, id), ERR_NOTE_DELETED) << what << ": note " << id;
    }
    // A search reads the stored items too.
    struct Found {
        std::vector<NOTEID> ids;
        std::map<NOTEID, std::string> firstSummary;
    } found;
    auto collect = [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *summary) -> STATUS {
        auto *f = static_cast<Found *>(param);
        f->ids.push_back(match->NoteID);
        char text[64] = "";
        VDBGetSummaryValue(summary, "Subject", text, sizeof text);
        f->firstSummary[match->NoteID] = text;
        return NOERROR;
    };
    ASSERT_EQ(VDBSearch(db, NULLHANDLE, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, collect,
                        &found, nullptr),
              NOERROR)
        << what;
    std::vector<NOTEID> liveIDs;
    for (const auto &[id, items] : expected.live) {
        liveIDs.push_back(id);
        std::string subject;
        for (const auto &[name, value] : items)
            if (name == "Subject" && subject.empty())
                subject = value.substr(2);
        EXPECT_EQ(found.firstSummary[id], subject) << what << ": note " << id;
    }
    EXPECT_EQ(found.ids, liveIDs) << what;
}

// current.vdb made by this build and earlier.vdb, a copy of version1.vdb,
// hold the same notes.
class LayoutTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        {
            Db current("current.vdb");
            WriteFixtureNotes(current);
        }
        fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb",
                      Dir().File("earlier.vdb"));
    }
};

TEST_F(LayoutTest, NotesKeepTheirOwnItemsInBothLayoutsOpenSideBySide) {
    auto current = std::make_unique<Db>("current.vdb", false);
    auto earlier = std::make_unique<Db>("earlier.vdb", false);
    const std::pair<const char *, DBHANDLE> both[] = {{"current layout", *current},
                                                      {"earlier layout", *earlier}};
    Expected expected = FixtureNotes();
    for (const auto &[what, db] : both)
        ExpectHolds(db, expected, std::string(what) + ", as found");

    // Each step is taken on both databases in turn, so each connection's
    // statements are used between uses of the other's.
    auto step = [&](const char *name, const std::function<void(DBHANDLE)> &change) {
        for (const auto &[what, db] : both) {
            change(db);
            ExpectHolds(db, expected, std::string(what) + ", after " + name);
        }
    };

    // Items of a stored note go and come: the note keeps exactly its own.
    expected.live[4] = {
        {"Subject", Text("first note")}, {"Count", Number(3)}, {"Extra", Text("one")}, {"Later", Number(7)}};
    step("an update", [&](DBHANDLE db) {
        Note note;
        ASSERT_EQ(note.Open(db, 4), NOERROR);
        ASSERT_EQ(VDBItemDelete(note, "Tags", 4), NOERROR);
        ASSERT_EQ(Append(note, "Extra", Text("one")), NOERROR);
        ASSERT_EQ(Append(note, "Later", Number(7)), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
    });

    // Positions past one byte keep their order.
    Items wide;
    for (int i = 0; i < 300; ++i)
        wide.emplace_back("N" + std::to_string(i), Text("v" + std::to_string(i)));
    expected.live[16] = wide;
    step("a new note of 300 items", [&](DBHANDLE db) {
        Note note = Note::Create(db);
        for (const auto &[name, value] : wide)
            ASSERT_EQ(Append(note, name, value), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        EXPECT_EQ(note.ID(), 16u);
    });

    expected.live.erase(12);
    expected.deleted.insert(12);
    step("a deletion", [&](DBHANDLE db) { ASSERT_EQ(VDBNoteDelete(db, 12, 0), NOERROR); });

    expected.live[16].resize(2);
    step("an update that drops items", [&](DBHANDLE db) {
        Note note;
        ASSERT_EQ(note.Open(db, 16), NOERROR);
        for (int i = 2; i < 300; ++i) {
            const std::string name = "N" + std::to_string(i);
            ASSERT_EQ(VDBItemDelete(note, name.data(), WORD(name.size())), NOERROR);
        }
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    });

    // Opened again, each file is still read in its own layout.
    current.reset();
    earlier.reset();
    ExpectHolds(Db("current.vdb", false), expected, "current layout, opened again");
    ExpectHolds(Db("earlier.vdb", false), expected, "earlier layout, opened again");
}

class RefusalTest : public StorageTest {};

TEST_F(RefusalTest, ARefusedStoreTakesNoNoteIDAndChangesNothing) {
    Db db("refused.vdb");
    const NOTEID first = StoreDocument(db, {{"Subject", "first"}});
    const NOTEID second = StoreDocument(db, {{"Subject", "second"}});
    ORIGINATORID firstOID{}, secondOID{};
    ASSERT_EQ(VDBDbGetNoteInfo(db, first, &firstOID, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBDbGetNoteInfo(db, second, &secondOID, nullptr, nullptr), NOERROR);

    // A new note claiming the first note's UNID, then a stored note of the
    // second's taking it over: both refused, whole.
    {
        Note copy = Note::Create(db);
        ASSERT_EQ(AppendText(copy, "Subject", "claims a UNID"), NOERROR);
        ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_OID, &firstOID), NOERROR);
        EXPECT_EQ(VDBNoteUpdate(copy, UPDATE_NOCOMMIT), ERR_UNID_IN_USE);
        EXPECT_EQ(copy.ID(), 0u);
    }
    {
        Note note;
        ASSERT_EQ(note.Open(db, second), NOERROR);
        ASSERT_EQ(VDBItemSetText(note, "Subject", "changed", 0xFFFF), NOERROR);
        ASSERT_EQ(VDBNoteSetInfo(note, NOTE_INFO_OID, &firstOID), NOERROR);
        EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_UNID_IN_USE);
    }
    Note reopened;
    ASSERT_EQ(reopened.Open(db, second), NOERROR);
    EXPECT_EQ(Value(reopened, "Subject"), Text("second"));
    ORIGINATORID stored{};
    ASSERT_EQ(VDBDbGetNoteInfo(db, second, &stored, nullptr, nullptr), NOERROR);
    EXPECT_EQ(std::memcmp(&stored, &secondOID, sizeof stored), 0);

    // The refused new note took no ID: the next one follows without a gap.
    EXPECT_EQ(StoreDocument(db, {{"Subject", "third"}}), second + 4);
}

// Platform time all but stands still, so every stamp of the test falls in
// one hundredth of a second.
class StampTest : public StorageTest {
protected:
    std::string ExtraIni() const override { return "FolioClockRate=0.000001\n"; }
};

// Sets TZ for the life of the object and puts the old value back.
class ScopedZone {
public:
    explicit ScopedZone(const char *zone) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
    }
    ~ScopedZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
    }
    ScopedZone(const ScopedZone &) = delete;
    ScopedZone &operator=(const ScopedZone &) = delete;

private:
    bool had_ = false;
    std::string old_;
};

TEST_F(StampTest, StampsTakeTheZoneInForceWhenTheyAreMade) {
    Db db("zones.vdb");
    auto zoneByte = [](const TIMEDATE &td) { return td.Innards[1] >> 24; };
    std::vector<DWORD> seen;
    for (const char *zone : {"UTC0", "EST5", "UTC0"}) {
        ScopedZone scoped(zone);
        TIMEDATE reference{};
        OSCurrentTIMEDATE(&reference);
        Note note = Note::Create(db);
        ASSERT_EQ(AppendText(note, "Subject", zone), NOERROR);
        BLOCKID item;
        TIMEDATE appended{}, modified{};
        ASSERT_EQ(VDBItemInfo(note, "Subject", 7, &item, nullptr, nullptr, nullptr), NOERROR);
        ASSERT_EQ(VDBItemGetModifiedTimeByBLOCKID(note, item, 0, &appended), NOERROR);
        EXPECT_EQ(zoneByte(appended), zoneByte(reference)) << zone << ": an item not stored yet";
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &modified), NOERROR);
        EXPECT_EQ(zoneByte(modified), zoneByte(reference)) << zone << ": the stored note";
        seen.push_back(zoneByte(reference));
    }
    EXPECT_NE(seen[0], seen[1]) << "the zones differ, or the test proves nothing";
}

} // namespace
