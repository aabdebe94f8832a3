// Full-text index and search through the library: the option and statistics
// values, full-text results over platform result blocks, and the database's
// index and search operations on real databases.
#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../db_fixture.h"
#include "folio/ft.h"
#include "folio/idtable.h"
#include "kvapi/database/internal/kvftarr.h"
#include "kvapi/database/kvft.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnotea.h"

// While set, the platform's search answers its failures with these flag
// bits added, as a platform may; every other call is the platform's own.
static STATUS g_searchFlags = 0;

// Defined in the test binary, this FTSearch is meant to be bound ahead of the platform's, so the
// library's searches pass through it. The signature has to match the platform's exactly, as the
// call is handed on with its arguments unchanged.
extern "C" STATUS FTSearch(DBHANDLE hDb, DHANDLE *hSearch, DHANDLE hColl, const char *query, DWORD options,
                           WORD maxDocs, DHANDLE hRefine, DWORD *retNumDocs, void *reserved,
                           DHANDLE *hResults) {
    using Search = STATUS (*)(DBHANDLE, DHANDLE *, DHANDLE, const char *, DWORD, WORD, DHANDLE, DWORD *,
                              void *, DHANDLE *);
    // RTLD_NEXT looks past this definition for the next one in load order. A plain lookup by name
    // could find this very function, and the call would recurse. Being static, the pointer is
    // resolved on the first call and kept.
    static const auto platform = reinterpret_cast<Search>(dlsym(RTLD_NEXT, "FTSearch"));
    const STATUS status =
        platform(hDb, hSearch, hColl, query, options, maxDocs, hRefine, retNumDocs, reserved, hResults);
    // Success stays untouched, because NOERROR with bits added would read as a failure. With
    // 0x8000 set, a syntax error comes back as 0x8000 | ERR_FT_QUERY_SYNTAX.
    return status == NOERROR ? status : STATUS(status | g_searchFlags);
}

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;

// --- Options and statistics -----------------------------------------------------------------------

TEST(FTSearchOptionsTest, BitsFollowTheirSetters) {
    KVFTSearchOptions defaults;
    EXPECT_EQ(250u, defaults.GetMaxDocuments());
    EXPECT_EQ(0x288u, defaults.GetOptions());
    EXPECT_EQ(KVFTSORT_SCORE, defaults.GetSortOrder());
    EXPECT_EQ(1, defaults.GetStemWords());

    // Each case starts from fresh options, so the expected value is the default 0x288 as changed
    // by that case's setters alone. The name is printed when a check fails.
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(KVFTSearchOptions &);
        uint32_t options;
        uint32_t sortOrder;
    };
    // Choosing an order replaces the old order's bits and also drops 0x80: 0x288 less 0x88 plus
    // 0x20 gives 0x220.
    const Case cases[] = {
        {"newest first", [](KVFTSearchOptions &o) { o.SetSortOrder(0x20); }, 0x220, 0x20},
        {"oldest first", [](KVFTSearchOptions &o) { o.SetSortOrder(0x60); }, 0x260, 0x60},
        {"score after no maximum",
         [](KVFTSearchOptions &o) {
             // With the maximum at 0, going back to score order does not bring 0x80 back, so the
             // result is 0x208. The next case makes the same round trip with the default maximum
             // of 250 and ends at 0x288 again.
             o.SetMaxDocuments(0);
             o.SetSortOrder(0x20);
             o.SetSortOrder(8);
         },
         0x208, 8},
        {"maximum with score order",
         [](KVFTSearchOptions &o) {
             o.SetSortOrder(0x20);
             o.SetSortOrder(8);
         },
         0x288, 8},
        {"domain off clears file and database index",
         [](KVFTSearchOptions &o) {
             // Each of these two setters also turns on 0x40000, and turning the domain search off
             // has to take their own bits away with it, or the value would not return to 0x288.
             o.SetFileIndex(1);
             o.SetDatabaseIndex(1);
             o.SetDomainSearch(0);
         },
         0x288, 8},
        {"file index off keeps the domain",
         [](KVFTSearchOptions &o) {
             // The file index's own bit goes, while the 0x40000 that came with it remains: 0x288 +
             // 0x40000 = 0x40288.
             o.SetFileIndex(1);
             o.SetFileIndex(0);
         },
         0x40288, 8},
        {"database index", [](KVFTSearchOptions &o) { o.SetDatabaseIndex(1); }, 0x240288, 8},
        {"stem, thesaurus, fuzzy, URL",
         [](KVFTSearchOptions &o) {
             // Stemming is on by default, so switching it off takes 0x200 from 0x288. The three
             // setters after it add 0xC400 together, which gives 0xC488.
             o.SetStemWords(0);
             o.SetThesaurusWords(1);
             o.SetFuzzySearch(1);
             o.SetURLFormat(1);
         },
         0xC488, 8},
    };
    for (const Case &c : cases) {
        KVFTSearchOptions options;
        c.change(options);
        EXPECT_EQ(c.options, options.GetOptions()) << c.what;
        EXPECT_EQ(c.sortOrder, options.GetSortOrder()) << c.what;
        // Copy construction and assignment are separate code paths, so both are checked against
        // the same expected bits.
        KVFTSearchOptions copy(options), assigned;
        assigned = options;
        EXPECT_EQ(c.options, copy.GetOptions()) << c.what;
        EXPECT_EQ(c.options, assigned.GetOptions()) << c.what;
    }
}

TEST(FTSearchOptionsTest, RefusedValuesChangeNothing) {
    KVFTSearchOptions options;
    // 65535 is the largest maximum that fits the WORD that FTSearch takes as maxDocs. Cut to 16
    // bits, 65536 would become 0.
    EXPECT_EQ(KVNOERROR, options.SetMaxDocuments(65535));
    EXPECT_EQ(65535u, options.GetMaxDocuments());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, options.SetMaxDocuments(65536));
    EXPECT_EQ(65535u, options.GetMaxDocuments());
    // The accepted orders in the table above are 8, 0x20 and 0x60. Here 0x28 is two of them at
    // once, and 0x40 is part of 0x60 without the 0x20.
    for (uint32_t order : {0u, 0x40u, 0x28u, 0x80u}) {
        EXPECT_EQ(KVERR_INVALID_PARAMETER, options.SetSortOrder(order)) << order;
        // The old order's bits must still be there, so a value has to be checked before anything
        // is cleared.
        EXPECT_EQ(0x288u, options.GetOptions());
    }
    // With throw-all on, the same refusal arrives as an exception, and ThrownBy answers the status
    // it carried.
    ThrowAll on(1);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { options.SetMaxDocuments(70000); }));
}

TEST(FTIndexStatisticsTest, CountsCopyInOrder) {
    KVFTIndexStatistics stats;
    EXPECT_EQ(0u, stats.GetNumberOfDocsAdded() + stats.GetNumberOfDocsUpdated() +
                      stats.GetNumberOfDocsDeleted() + stats.GetNumberOfBytesIndexed());
    // Four different counts make a swapped or doubled field show up in the checks below.
    stats.Assign(FT_INDEX_STATS{1, 2, 3, 4});
    KVFTIndexStatistics copy(stats), assigned;
    assigned = stats;
    for (const KVFTIndexStatistics *s : {&stats, &copy, &assigned}) {
        EXPECT_EQ(1u, s->GetNumberOfDocsAdded());
        EXPECT_EQ(2u, s->GetNumberOfDocsUpdated());
        EXPECT_EQ(3u, s->GetNumberOfDocsDeleted());
        EXPECT_EQ(4u, s->GetNumberOfBytesIndexed());
    }
    EXPECT_EQ(KVCLASSID_FTIndexStatistics, stats.GetClassID());
}

// --- Results over result blocks -----------------------------------------------------------------

// A result block as the platform lays it out.
DHANDLE ResultBlock(const std::vector<NOTEID> &ids, const std::vector<uint8_t> *scores, DWORD extra = 0) {
    // The block starts with 8 bytes of header, the count at 0 and the flags at 4. The note IDs
    // follow from offset 8, four bytes each, then one score byte for each hit. Three scored hits
    // take 8 + 12 + 3 = 23 bytes. The caller gets the handle and has to free it or pass it to a
    // body that takes it over.
    const DWORD n = DWORD(ids.size());
    DHANDLE block = 0;
    EXPECT_EQ(NOERROR, OSMemAlloc(0, 8 + 4 * n + (scores ? n : 0) + extra, &block));
    auto *p = static_cast<uint8_t *>(OSLockObject(block));
    // The flag is what tells a reader that score bytes follow the IDs; without it the block ends
    // after them.
    const WORD flags = scores ? FT_RESULTS_SCORES : 0;
    std::memcpy(p, &n, 4);
    std::memcpy(p + 4, &flags, 2);
    std::memcpy(p + 8, ids.data(), 4 * n);
    // Exactly n bytes are read, so scores must hold at least as many entries as ids.
    if (scores)
        std::memcpy(p + 8 + 4 * n, scores->data(), n);
    OSUnlockObject(block);
    return block;
}

// Result blocks are built in memory here, so these tests use a session but no database.
class FTArrayBodyTest : public kvtest::SessionTest {};

TEST_F(FTArrayBodyTest, HitsAndScoresInResultOrder) {
    // Scores and IDs pair up by position: 12 has 100, 4 has 40 and 8 has 7. The IDs are
    // deliberately out of numeric order, so a body that sorted them would fail.
    const std::vector<uint8_t> scores = {100, 40, 7};
    KVFTArrayBody body(ResultBlock({12, 4, 8}, &scores));
    EXPECT_EQ(KVCLASSID_FTArrayBody, body.GetClassID());
    ASSERT_EQ(3u, body.GetCount());
    // The hits are read as 0, 2, 1, so an answer must not depend on stepping through the block in
    // sequence.
    EXPECT_EQ(12u, body[0]);
    EXPECT_EQ(8u, body[2]);
    EXPECT_EQ(4u, body[1]);
    EXPECT_EQ(40u, body.GetFTSearchScore(1));
    // With three hits, 3 is the first index past the end, for the IDs and the scores alike.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { body[3]; }));
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { body.GetFTSearchScore(3); }));

    const DHANDLE table = body.GetIDTable();
    EXPECT_EQ(3u, IDEntries(table));
    EXPECT_EQ(table, body.GetIDTable()); // built once
    EXPECT_EQ(1, body.Contains(8));
    EXPECT_EQ(0, body.Contains(16));
    // Zero is no note ID to look up, so it is refused by an assertion instead of being answered
    // with 0.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { body.Contains(0); }));
    // The whole text is compared, with its file name and number, so it has to stay as it is even
    // when the asserting code moves.
    EXPECT_EQ("Assertion failed in file sources/kvft at line 1054.\n\nExpression: noteid\n\n",
              kvtest::StatusText(KVERR_ASSERT_FAILED));
}

TEST_F(FTArrayBodyTest, WithoutScoresEveryScoreIsZero) {
    KVFTArrayBody body(ResultBlock({4, 8}, nullptr));
    // Without the scores flag the body must not read behind the IDs, where this block has no bytes
    // left.
    EXPECT_EQ(0u, body.GetFTSearchScore(0));
    EXPECT_EQ(0u, body.GetFTSearchScore(1));
}

TEST_F(FTArrayBodyTest, BlocksThatCannotBeReadAreRefused) {
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, ThrownBy([] { KVFTArrayBody body(0); }));
    // A count the block is too short for stays the caller's block.
    const std::vector<uint8_t> scores = {1, 2};
    // Two scored hits take 8 + 8 + 2 = 18 bytes. Cut to 15, the block is a byte short even for its
    // IDs, which end at 16, while its count still says 2.
    DHANDLE shortBlock = ResultBlock({4, 8}, &scores);
    ASSERT_EQ(NOERROR, OSMemRealloc(shortBlock, 15));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVFTArrayBody body(shortBlock); }));
    // Freeing succeeds only if the refusing constructor left the block alone; a body that is built
    // takes it over.
    EXPECT_EQ(NOERROR, OSMemFree(shortBlock));
}

// --- The database's index and search ---------------------------------------------------------------

class FullTextTest : public DatabaseTest {
protected:
    // Of the three notes, "apple" is in red_ and green_, and "red" is in red_ and car_. The
    // searches below rest on that overlap in red_.
    void SetUp() override {
        DatabaseTest::SetUp();
        path_ = CreateDatabase("ft.vdb");
        PlatformDb raw(path_);
        red_ = AddNote(raw.Get(), NOTE_CLASS_DOCUMENT, {{"Subject", "red apple"}, {"Body", "crisp fruit"}});
        green_ = AddNote(raw.Get(), NOTE_CLASS_DOCUMENT,
                         {{"Subject", "green apple"}, {"Body", "apple apple pie"}});
        car_ = AddNote(raw.Get(), NOTE_CLASS_DOCUMENT, {{"Subject", "red car"}});
        db_ = GetDatabase(path_);
        // A fatal failure in SetUp keeps the test body from running against a database that did
        // not open.
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        // As a member, db_ would otherwise let go of its body only after the base fixture has been
        // torn down. The cast makes this an assignment from a body pointer.
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        DatabaseTest::TearDown();
    }

    // Rank is lost in a set, so this serves tests that ask only which notes were found.
    static std::set<NOTEID> IDs(const KVDocumentArray &docs) {
        std::set<NOTEID> ids;
        for (uint32_t i = 0; i < docs.GetCount(); ++i)
            ids.insert(docs.GetNoteID(i));
        return ids;
    }

    std::string path_;
    KVDatabase db_;
    NOTEID red_ = 0, green_ = 0, car_ = 0;
};

TEST_F(FullTextTest, AClosedDatabaseAnswersClosed) {
    // The fixture's db_ has the same file open, yet this handle is closed, because being open
    // belongs to the body and not to the file.
    KVDatabase closed = GetDatabase(path_);
    KVFTIndexStatistics stats;
    KVDocumentArray docs;
    uint16_t flags = 0;
    KVDatetime last;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.CreateFTIndex(0x100, "", &stats));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.UpdateFTIndex(&stats));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.DeleteFTIndex());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.GetFTIndexFlags(&flags));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.GetLastFTIndexed(&last));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, closed.GetLastFTIndexed(nullptr)); // before the open check
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.FTSearch("apple", &docs));
    // The return value is the answer itself and leaves no room for a status, so the failure is
    // thrown even without throw-all.
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { closed.IsFTIndexed(); }));
    // A handle without a body is told apart from a closed database by a status of its own.
    KVDatabase null;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.FTSearch("apple", &docs));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.IsFTIndexed(); }));
}

TEST_F(FullTextTest, WithoutIndexThePlatformSaysSo) {
    EXPECT_EQ(0, db_.IsFTIndexed());
    // The 7 is a marker: a failed call must leave the caller's variable as it was.
    uint16_t flags = 7;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_NO_INDEX), db_.GetFTIndexFlags(&flags));
    EXPECT_EQ(7u, flags);
    KVDatetime last;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_NO_INDEX), db_.GetLastFTIndexed(&last));
    KVDocumentArray docs;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_NO_INDEX), db_.FTSearch("apple", &docs));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_NO_INDEX), db_.DeleteFTIndex());
}

TEST_F(FullTextTest, IndexOptionsAreKeptUntilTheIndexIsDeleted) {
    KVFTIndexStatistics stats;
    // 0x0042 differs from the 0x0100 that an update uses when it has to create the index, so the
    // checks can tell kept options from default ones.
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x0042, "", &stats));
    EXPECT_EQ(3u, stats.GetNumberOfDocsAdded());
    EXPECT_GT(stats.GetNumberOfBytesIndexed(), 0u);
    EXPECT_EQ(1, db_.IsFTIndexed());
    KVDatetime last;
    EXPECT_EQ(KVNOERROR, db_.GetLastFTIndexed(&last));
    uint16_t flags = 0;
    EXPECT_EQ(KVNOERROR, db_.GetFTIndexFlags(&flags));
    EXPECT_EQ(0x0042, flags);

    {
        // The note is added through a separate platform handle, whose scope ends before the update
        // runs.
        PlatformDb raw(path_);
        AddDocument(raw.Get(), "another apple");
    }
    ASSERT_EQ(KVNOERROR, db_.UpdateFTIndex(&stats));
    // The count is that of this update alone: it goes from 3 to 1, not to 4.
    EXPECT_EQ(1u, stats.GetNumberOfDocsAdded());
    EXPECT_EQ(KVNOERROR, db_.GetFTIndexFlags(&flags));
    EXPECT_EQ(0x0042, flags);

    ASSERT_EQ(KVNOERROR, db_.DeleteFTIndex());
    EXPECT_EQ(0, db_.IsFTIndexed());
    // With no index left, the update creates one, and the deleted index's 0x0042 is not carried
    // over. The statistics are optional.
    ASSERT_EQ(KVNOERROR, db_.UpdateFTIndex(nullptr));
    EXPECT_EQ(KVNOERROR, db_.GetFTIndexFlags(&flags));
    EXPECT_EQ(0x0100, flags);

    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_STOP_FILE), db_.CreateFTIndex(0x0100, "stop.txt", nullptr));
}

TEST_F(FullTextTest, SearchDeliversScoredDocumentsThatCannotBeChanged) {
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x100, "", nullptr));
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.FTSearch("apple", &docs));
    EXPECT_EQ(1, docs.IsFTSearch());
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, docs.GetNoteType());
    ASSERT_EQ(2u, docs.GetCount());
    EXPECT_EQ(green_, docs.GetNoteID(0)); // three times "apple" ranks first
    // The best hit gets 100. The exact score of the second is left to the platform, so only its
    // range is checked.
    EXPECT_EQ(100u, docs.GetFTSearchScore(0));
    EXPECT_GE(docs.GetFTSearchScore(1), 1u);
    EXPECT_LT(docs.GetFTSearchScore(1), 100u);
    EXPECT_EQ(1, docs.Contains(red_));
    EXPECT_EQ(0, docs.Contains(car_));

    // An element taken from the array brings its score along before the document is opened.
    KVDocument first = docs[0];
    EXPECT_EQ(100u, first.GetFTSearchScore());
    ASSERT_EQ(KVNOERROR, first.Open(0));
    EXPECT_EQ(1, first.HasItem("Subject"));
    first.Close();

    // A result is read-only as a whole: adding, removing and clearing are refused alike, and the
    // count afterwards shows that none of them took partial effect.
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_FT_RESULT, docs.Add(car_));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_FT_RESULT, docs.Remove(red_));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_FT_RESULT, docs.RemoveAll());
    EXPECT_EQ(2u, docs.GetCount());

    // The result outlives the database's close.
    EXPECT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(green_, docs.GetNoteID(0));
}

TEST_F(FullTextTest, OptionsAndRefiningNarrowTheSearch) {
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x100, "", nullptr));
    KVDocumentArray docs;
    KVFTSearchOptions one;
    ASSERT_EQ(KVNOERROR, one.SetMaxDocuments(1));
    // All three notes match this query, so a count of 1 can only come from the maximum.
    ASSERT_EQ(KVNOERROR, db_.FTSearch("red OR apple", &docs, one));
    EXPECT_EQ(1u, docs.GetCount());

    // Refining intersects: "apple" alone finds red_ and green_, the array holds red_ and car_, and
    // only red_ is in both.
    KVNoteArray only(db_);
    ASSERT_EQ(KVNOERROR, only.Add(red_));
    ASSERT_EQ(KVNOERROR, only.Add(car_));
    ASSERT_EQ(KVNOERROR, db_.FTSearch("apple", &docs, KVFTSearchOptions(), only));
    EXPECT_EQ(std::set<NOTEID>{red_}, IDs(docs));

    // A full-text result refines the next search.
    KVDocumentArray reds;
    ASSERT_EQ(KVNOERROR, db_.FTSearch("red", &reds));
    ASSERT_EQ(KVNOERROR, db_.FTSearch("apple", &docs, KVFTSearchOptions(), reds));
    EXPECT_EQ(std::set<NOTEID>{red_}, IDs(docs));

    // This array was never given a database, which is a different thing from an array of a
    // database that holds no notes.
    KVNoteArray empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, db_.FTSearch("apple", &docs, KVFTSearchOptions(), empty));
    class OtherArray : public KVNoteArray {
    public:
        using KVNoteArray::KVNoteArray;
        // The object is still a KVNoteArray in C++ and differs only in the class ID it reports, so
        // the refusal must come from that ID.
        KVCLASSID GetClassID() const override { return KVCLASSID_DatabaseArray; }
    };
    OtherArray other(db_);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.FTSearch("apple", &docs, KVFTSearchOptions(), other));

    const std::string otherPath = CreateDatabase("other.vdb");
    AddNote(otherPath, NOTE_CLASS_DOCUMENT, {{"Subject", "apple"}});
    KVDatabase otherDb = GetDatabase(otherPath);
    ASSERT_EQ(KVNOERROR, otherDb.Open());
    // The ID added is one that db_ knows too. What is compared is the database the array belongs
    // to, not whether its notes could be found.
    KVNoteArray foreign(otherDb);
    ASSERT_EQ(KVNOERROR, foreign.Add(red_));
    EXPECT_EQ(KVERR_WRONG_DATABASE, db_.FTSearch("apple", &docs, KVFTSearchOptions(), foreign));
}

TEST_F(FullTextTest, PlatformStatusesArePassedOnWithTheirFlagBits) {
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x100, "", nullptr));
    g_searchFlags = 0x8000;
    KVDocumentArray docs;
    // Nothing found is told by the status without its flag bits.
    const KVSTATUS nothing = db_.FTSearch("zebra", &docs);
    const KVSTATUS syntax = db_.FTSearch("\"open", &docs);
    // The variable is global, so the bits are taken back before the results are compared and later
    // tests run without them.
    g_searchFlags = 0;
    // Only the comparison with the platform's nothing-found status ignores the flag bits; a real
    // error keeps them, as the syntax error shows.
    EXPECT_EQ(KVWARN_NOT_FOUND, nothing);
    EXPECT_EQ(KVMakeKVSTATUS(0x8000 | ERR_FT_QUERY_SYNTAX), syntax);
}

TEST_F(FullTextTest, RichTextIsFoundByItsText) {
    // A paragraph with a text run, as stored after the type word.
    const DWORD font = 0x0A000001;
    const std::string text = "lighthouse keeper";
    // The run's length counts the 8 bytes ahead of its text as well: 8 + 17 = 25.
    const WORD runLength = WORD(8 + text.size());
    // Length and font are copied as they lie in memory, with explicit sizes. The length 25
    // contains a zero byte, at which a conversion from a plain C string would stop.
    std::string records = std::string("\x81\x02\x85\xFF", 4) +
                          std::string(reinterpret_cast<const char *>(&runLength), 2) +
                          std::string(reinterpret_cast<const char *>(&font), 4) + text;
    NOTEID memo = 0;
    {
        PlatformDb raw(path_);
        memo = kvtest::StoreNote(raw.Get(), NOTE_CLASS_DOCUMENT, {{"Body", DATATYPE_COMPOSITE, records}});
    }
    // The memo is stored before the index is created, so no update is needed for it to be found.
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x100, "", nullptr));
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.FTSearch("lighthouse", &docs));
    EXPECT_EQ(std::set<NOTEID>{memo}, IDs(docs));
}

TEST_F(FullTextTest, NothingFoundIsAWarningAndFailuresAreStatuses) {
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0x100, "", nullptr));
    ThrowAll on(1);
    KVDocumentArray docs;
    // This first search fills docs, so the next one has a real result to replace.
    ASSERT_EQ(KVNOERROR, db_.FTSearch("apple", &docs));
    // A warning is returned even with throw-all on. The old hits are replaced by an ordinary empty
    // array of the same database, which callers can use without a null check.
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.FTSearch("zebra", &docs));
    EXPECT_FALSE(docs.IsNull());
    EXPECT_EQ(0u, docs.GetCount());
    EXPECT_EQ(0, docs.IsFTSearch());
    EXPECT_EQ(db_.GetDatabaseBody(), docs.GetDatabaseBody());

    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, ThrownBy([&] { db_.FTSearch("", &docs); }));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, ThrownBy([&] { db_.FTSearch("apple", nullptr); }));
    // Called directly, the body asserts that there is a query, while the handle's call above
    // refuses an empty one with a status of its own.
    EXPECT_EQ(KVERR_ASSERT_FAILED,
              ThrownBy([&] { db_.GetDatabaseBody()->FTSearch(nullptr, &docs, nullptr, nullptr); }));
    EXPECT_EQ("Assertion failed in file sources/kvdbprop at line 711.\n\nExpression: query\n\n",
              kvtest::StatusText(KVERR_ASSERT_FAILED));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_QUERY_SYNTAX), ThrownBy([&] { db_.FTSearch("\"open", &docs); }));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOT_SUPPORTED), ThrownBy([&] {
                  KVFTSearchOptions domain;
                  domain.SetDomainSearch(1);
                  db_.FTSearch("apple", &docs, domain);
              }));
    // This comes last because it deletes the index the other checks need. The conditional also
    // proves the deletion: were the index still reported, no search would run and nothing would be
    // thrown.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_NO_INDEX), ThrownBy([&] {
                  db_.DeleteFTIndex();
                  db_.IsFTIndexed() ? 0 : db_.FTSearch("apple", &docs);
              }));
}

} // namespace
