// Scores weighed by what the searching user reads: the same query answers a
// reader the same hits, in the same order, with the same scores, whether the
// database also holds documents hidden from her that hold the query's words,
// hold other words, or are not there at all; and a handle kept open answers
// as a handle opened afresh after each change of what she reads.
#include <functional>
#include <string>
#include <vector>

#include "../acl/acl_fixture.h"
#include "folio/ft.h"
#include "search_support.h"

namespace {

using namespace acltest;
using fulltexttest::Find;
using fulltexttest::Result;

// Documents every reader reads, stored first (so they get the same note IDs
// in every file); StoreDoc adds "apple" before each.
const char *const kReadable[] = {
    "quarry lantern",
    "quarry quarry ember",
    "lantern ember willow harbor",
    "ember willow",
    "harbor beacon quarry lantern willow",
    "beacon",
};

// What each file adds after them, hidden from the reader (a readers item
// naming the administrator alone).
struct Hidden {
    const char *name;
    std::vector<std::string> texts;
};
const Hidden kHidden[] = {
    {"no hidden document", {}},
    {"hidden documents holding the query's words",
     {"quarry quarry quarry lantern", "quarry lantern ember", "beacon beacon", "quarry"}},
    {"hidden documents holding other words",
     {"zinc copper tin lead iron nickel cobalt", "zinc", "copper tin", "lead lead lead lead lead lead"}},
};

struct Query {
    const char *text;
    DWORD options;
    WORD maxDocs;
};
const Query kQueries[] = {
    {"quarry", FT_SEARCH_SCORES, 0},
    {"quarry OR beacon", FT_SEARCH_SCORES, 0},
    {"quarry OR harbor OR ember", FT_SEARCH_SCORES, 0},
    {"\"quarry lantern\" OR beacon", FT_SEARCH_SCORES, 0},
    {"quarry AND lantern", FT_SEARCH_SCORES, 0},
    {"lantern NOT ember", FT_SEARCH_SCORES, 0},
    {"quarr* OR beacon", FT_SEARCH_SCORES, 0},
    {"quarr? OR willow", FT_SEARCH_SCORES, 0},
    {"[Body] CONTAINS quarry OR willow", FT_SEARCH_SCORES, 0},
    {"quarry NEAR lantern", FT_SEARCH_SCORES, 0}, // NEAR is a word here
    {"quarry OR beacon OR willow", FT_SEARCH_SCORES, 2},
    {"quarry OR beacon", 0, 0}, // note-ID order, scores still given
    {"zinc", FT_SEARCH_SCORES, 0},
    {"apple", FT_SEARCH_SCORES, 0},
};

class ReadableScoresTest : public StorageTest {};

TEST_F(ReadableScoresTest, HiddenDocumentsChangeNoResultOfAReader) {
    std::vector<std::vector<Result>> answers; // per file, per query
    for (size_t f = 0; f < std::size(kHidden); ++f) {
        SCOPED_TRACE(kHidden[f].name);
        const std::string path = Dir().File("scores" + std::to_string(f) + ".vdb");
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0));
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path, kAdmin, &admin));
        for (const char *text : kReadable)
            StoreDoc(admin, text, {}, {});
        for (const std::string &text : kHidden[f].texts)
            StoreDoc(admin, text, {}, {kAdmin});
        ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS,
                                     {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kAnn, ACCLEVEL_READER, 0, {}}}));
        ASSERT_EQ(NOERROR, FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
        VDBDbClose(admin);

        DBHANDLE ann = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path, kAnn, &ann));
        answers.emplace_back();
        for (const Query &query : kQueries)
            answers.back().push_back(Find(ann, query.text, query.options, query.maxDocs));
        VDBDbClose(ann);
    }
    for (size_t q = 0; q < std::size(kQueries); ++q) {
        SCOPED_TRACE(kQueries[q].text);
        for (size_t f = 1; f < std::size(kHidden); ++f)
            EXPECT_EQ(answers[0][q], answers[f][q]) << kHidden[f].name;
    }
    // The table means something: the queries find documents and weigh them
    // apart.
    EXPECT_EQ(NOERROR, answers[0][1].status);
    EXPECT_EQ(4u, answers[0][1].ids.size());
    EXPECT_NE(answers[0][1].scores.front(), answers[0][1].scores.back());
    EXPECT_EQ(ERR_FT_NO_MATCH, answers[0][12].status);
}

// Documents deleted since the index last read the file weigh nothing: the
// answer is the one the index gives once it is brought up to date.
TEST_F(ReadableScoresTest, DocumentsDeletedSinceTheIndexRunWeighNothing) {
    const std::string path = Dir().File("deleted.vdb");
    ASSERT_EQ(NOERROR, VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0));
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen(path.c_str(), &db));
    for (const char *text : kReadable)
        StoreDoc(db, text, {}, {});
    const NOTEID gone = StoreDoc(db, "quarry quarry quarry lantern", {}, {});
    ASSERT_EQ(NOERROR, FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    ASSERT_EQ(NOERROR, VDBNoteDelete(db, gone, 0));
    std::vector<Result> before;
    for (const Query &query : kQueries)
        before.push_back(Find(db, query.text, query.options, query.maxDocs));
    ASSERT_EQ(NOERROR, FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    for (size_t q = 0; q < std::size(kQueries); ++q)
        EXPECT_EQ(Find(db, kQueries[q].text, kQueries[q].options, kQueries[q].maxDocs), before[q])
            << kQueries[q].text;
    VDBDbClose(db);
}

// What a search leaves out is kept between searches of a handle: each change
// of what the reader may read, of the documents or of the index is seen by
// her next search, which answers as a handle opened after the change does.
TEST_F(ReadableScoresTest, AHandleKeptOpenAnswersAsAFreshOneAfterEachChange) {
    NOTEID group = 0;
    {
        Db names(Dir().File("names.vdb"));
        group = StoreDocument(names, {{"Form", "Group"}, {"ListName", "Editors"}, {"Members", kBob}});
    }
    const std::string path = Dir().File("kept.vdb");
    ASSERT_EQ(NOERROR, VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0));
    DBHANDLE admin = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path, kAdmin, &admin));
    for (const char *text : kReadable)
        StoreDoc(admin, text, {}, {});
    const NOTEID strong = StoreDoc(admin, "quarry quarry quarry lantern", {}, {});
    const NOTEID other = StoreDoc(admin, "quarry lantern ember", {}, {});
    StoreDoc(admin, "beacon beacon quarry", {}, {"Editors"});
    StoreDoc(admin, "quarry willow willow", {}, {kAdmin}); // hidden throughout
    ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS,
                                 {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kAnn, ACCLEVEL_READER, 0, {}}}));
    ASSERT_EQ(NOERROR, FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));

    const char *const queries[] = {"quarry", "quarry OR beacon", "beacon OR willow", "quarr* OR harbor"};
    auto answers = [&](DBHANDLE db) {
        std::vector<Result> all;
        for (const char *query : queries)
            all.push_back(Find(db, query));
        return all;
    };
    auto setReaders = [&](NOTEID id, const std::vector<std::string> &readers) {
        Note note;
        ASSERT_EQ(NOERROR, note.Open(admin, id));
        VDBItemDelete(note, "DocReaders", 10);
        if (!readers.empty())
            ASSERT_EQ(NOERROR, AppendValue(note, "DocReaders", TextListValue(readers),
                                           ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    };
    auto joinEditors = [&] {
        Db book(Dir().File("names.vdb"), false);
        Note editors;
        ASSERT_EQ(NOERROR, editors.Open(book, group));
        ASSERT_EQ(NOERROR, VDBItemDelete(editors, "Members", 7));
        ASSERT_EQ(NOERROR, AppendValue(editors, "Members", TextListValue({kBob, kAnn})));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(editors, 0));
    };
    struct Step {
        const char *what;
        std::function<void()> make;
        bool moves; // whether her answers change
    } steps[] = {
        {"a document becomes hidden from her", [&] { setReaders(strong, {kAdmin}); }, true},
        // The hidden document's row gains the words of its readers item:
        // what she reads weighs the same.
        {"the index reads the change", [&] { FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr); },
         false},
        {"the document becomes readable again", [&] { setReaders(strong, {}); }, true},
        {"the address book puts her in the group a document names", joinEditors, true},
        {"a document is deleted", [&] { ASSERT_EQ(NOERROR, VDBNoteDelete(admin, other, 0)); }, true},
    };

    DBHANDLE ann = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path, kAnn, &ann));
    std::vector<Result> before = answers(ann);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        const std::vector<Result> kept = answers(ann);
        DBHANDLE fresh = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path, kAnn, &fresh));
        const std::vector<Result> now = answers(fresh);
        VDBDbClose(fresh);
        for (size_t q = 0; q < std::size(queries); ++q)
            EXPECT_EQ(now[q], kept[q]) << queries[q];
        // A change that moves a score or a hit shows a count kept too long.
        EXPECT_EQ(step.moves, before != kept);
        before = kept;
    }
    VDBDbClose(ann);
    VDBDbClose(admin);
}

} // namespace
