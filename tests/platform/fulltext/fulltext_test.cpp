// The full-text family: index runs and their statistics, the query
// language, hostile queries, refining, order, maximum and the result block,
// and rich text indexed by its plain text.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../storage/storage_fixture.h"
#include "folio/compound.h"
#include "folio/ft.h"
#include "folio/nls.h"
#include "search_support.h"

namespace {

using namespace storagetest;
using fulltexttest::Find;
using fulltexttest::Result;
using fulltexttest::Search;

// Turning the hits into a set makes a comparison ignore their order, and a note returned twice
// would go unnoticed. Tests that care about order compare result.ids itself.
std::set<NOTEID> IDs(const Result &result) {
    return std::set<NOTEID>(result.ids.begin(), result.ids.end());
}

std::string Ombcs(const std::string &native) {
    // Three output bytes are allowed for each input byte, plus one: the 10 bytes of "Café menu"
    // get a buffer of 31. The cap is there because OSTranslate takes its lengths as WORD, so a
    // larger size would wrap. The input length is cast the same way, so callers must keep the text
    // below 64 KB.
    std::string out(std::min<size_t>(native.size() * 3 + 1, 0xFFFF), '\0');
    // The arguments are evaluated before resize runs, so the translation writes into the full
    // buffer, and the returned length then cuts off what was not used.
    out.resize(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, native.data(), WORD(native.size()), out.data(),
                           WORD(out.size())));
    return out;
}

// The ASSERT macros return from the function they stand in, which must be void. A failure here is
// recorded, but the calling test carries on with its next line.
void Delete(DBHANDLE db, NOTEID id) {
    ASSERT_EQ(NOERROR, VDBNoteDelete(db, id, 0));
}

// Replaces the text of one item while the note keeps its ID. An index that has already read the
// note counts it as updated; a note rewritten before its first run still counts as added. The old
// item goes first because appending would put a second item beside it, as StoreRichText does on
// purpose.
void Rewrite(DBHANDLE db, NOTEID id, const std::string &name, const std::string &text) {
    Note note;
    ASSERT_EQ(NOERROR, note.Open(db, id));
    ASSERT_EQ(NOERROR, VDBItemDelete(note, name.data(), WORD(name.size())));
    ASSERT_EQ(NOERROR, AppendText(note, name, text));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed run
// the caller still gets the structure, zeroed beforehand, so its counts can be compared without
// reading garbage.
FT_INDEX_STATS Index(DBHANDLE db, WORD options = FT_INDEX_AUTOOPTIONS) {
    FT_INDEX_STATS stats{};
    EXPECT_EQ(NOERROR, FTIndex(db, options, nullptr, &stats));
    return stats;
}

class FullTextTest : public StorageTest {};

TEST_F(FullTextTest, ADatabaseWithoutIndexSaysSo) {
    Db db("plain.vdb");
    StoreDocument(db, {{"Subject", "alpha"}});
    TIMEDATE last{};
    // A missing index has its own status, distinct from ERR_FT_NO_MATCH, so a caller can tell
    // "nothing found" from "never indexed".
    EXPECT_EQ(ERR_FT_NO_INDEX, FTGetLastIndexTime(db, &last));
    EXPECT_EQ(ERR_FT_NO_INDEX, FTDeleteIndex(db));
    EXPECT_EQ(ERR_FT_NO_INDEX, Find(db, "alpha").status);
}

TEST_F(FullTextTest, IndexRunsCountWhatChangedOnly) {
    Db db("runs.vdb");
    const NOTEID a = StoreDocument(db, {{"Subject", "alpha one"}, {"Body", "shared words"}});
    const NOTEID b = StoreDocument(db, {{"Subject", "beta two"}});
    const NOTEID c = StoreDocument(db, {{"Subject", "gamma three"}});
    StoreDocument(db, {{"$TITLE", "alpha design"}}, NOTE_CLASS_FORM); // design notes stay out

    FT_INDEX_STATS first = Index(db);
    EXPECT_EQ(3u, first.DocsAdded);
    EXPECT_EQ(0u, first.DocsUpdated);
    EXPECT_EQ(0u, first.DocsDeleted);
    // Each document's text items, its writer's name in "$UpdatedBy" among them.
    const std::string writer = "CN=Test User/O=Example\n";
    // Each text item counts with one line end: 10 + 13 bytes for the first document, 9 for the
    // second, 12 for the third, and 23 for each of the three writer names, 113 in total. The form
    // adds nothing to the sum.
    EXPECT_EQ(
        std::string("alpha one\nshared words\n" + writer + "beta two\n" + writer + "gamma three\n" + writer)
            .size(),
        first.BytesIndexed);
    TIMEDATE last{};
    EXPECT_EQ(NOERROR, FTGetLastIndexTime(db, &last));
    // The structure starts zeroed, so a nonzero word shows that the call filled it in.
    EXPECT_NE(0u, last.Innards[1]);

    FT_INDEX_STATS idle = Index(db);
    // The counters are unsigned and cannot cancel each other out, so a sum of zero means that none
    // of the four moved.
    EXPECT_EQ(0u, idle.DocsAdded + idle.DocsUpdated + idle.DocsDeleted + idle.BytesIndexed);

    // One change of each kind lies between the two runs, so each counter must read exactly 1: b is
    // rewritten, c deleted and d stored new.
    Rewrite(db, b, "Subject", "delta");
    Delete(db, c);
    const NOTEID d = StoreDocument(db, {{"Subject", "epsilon beta"}});
    FT_INDEX_STATS next = Index(db);
    EXPECT_EQ(1u, next.DocsAdded);
    EXPECT_EQ(1u, next.DocsUpdated);
    EXPECT_EQ(1u, next.DocsDeleted);

    // Only d may answer: b was stored as "beta two" but now reads "delta", so a hit on b would
    // mean that its old words were still in the index.
    EXPECT_EQ(std::set<NOTEID>{d}, IDs(Find(db, "beta")));
    EXPECT_EQ(std::set<NOTEID>{b}, IDs(Find(db, "delta")));
    EXPECT_EQ(ERR_FT_NO_MATCH, Find(db, "gamma").status);
    EXPECT_EQ(std::set<NOTEID>{a}, IDs(Find(db, "alpha")));
}

// Runs that replace documents indexed before, some of them twice, leave the
// index answering as one built afresh from the same documents: the old
// texts' words gone, the same hits, scores (weighed by the number of
// documents and their lengths) and order by date.
class ReplacedDocumentsTest : public FullTextTest {
protected:
    // Documents are stored and rewritten in quick succession. Without times of their own, the
    // by-date answers compared below could depend on how ties fall.
    std::string ExtraIni() const override { return "FolioClockRate=10000\n"; }
};

TEST_F(ReplacedDocumentsTest, IndexRunsAnswerAsAFreshBuild) {
    Db db("replaced.vdb");
    const char *const words[] = {"amber", "basalt", "cedar", "dune", "ember", "fjord", "glacier", "heath"};
    // Builds a repeatable text of 3 to 7 words that differs by document and round. For i = 1,
    // round 0 takes the words at 3, 4, 5 and 6, "dune ember fjord glacier"; round 1 takes five
    // words in steps of two, at 3, 5, 7, 1 and 3, "dune fjord heath basalt dune". Lengths and word
    // counts change with the round, so stale weights would show in the scores.
    auto text = [&](int i, int round) {
        std::string out;
        for (int k = 0; k < 3 + (i + round) % 5; ++k)
            out += std::string(words[size_t(i * 3 + k * (round + 1)) % 8]) + " ";
        // The closing word names the round that wrote the text, so a search for "revised1" lists
        // the documents whose latest text came from round 1.
        return out + (round == 0 ? "original" : "revised" + std::to_string(round));
    };
    std::vector<NOTEID> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(StoreDocument(db, {{"Body", text(i, 0)}}));
    Index(db);

    // Round 1 rewrites every second document, round 2 every third (a sixth
    // of them twice); each deletes one it rewrote and adds one.
    std::set<NOTEID> stillRevised1;
    for (int round = 1; round <= 2; ++round) {
        DWORD rewritten = 0;
        // The step is 2 in round 1 and 3 in round 2, which rewrites 20 and then 13 documents. The
        // bound stays at 40, so documents appended to ids by a round are not rewritten.
        for (int i = 1; i < 40; i += round + 1, ++rewritten) {
            Rewrite(db, ids[size_t(i)], "Body", text(i, round));
            if (round == 1)
                stillRevised1.insert(ids[size_t(i)]);
            else
                stillRevised1.erase(ids[size_t(i)]);
        }
        // The document at 3 is odd, so round 1 has just rewritten it, and the one at 4 is on round
        // 2's path of 1, 4, 7 and so on. Round 2 does not step on 3, so it never tries to open the
        // note that round 1 deleted.
        const NOTEID gone = ids[size_t(round == 1 ? 3 : 4)];
        Delete(db, gone);
        stillRevised1.erase(gone);
        ids.push_back(StoreDocument(db, {{"Body", text(40 + round, round)}}));
        if (round == 1)
            stillRevised1.insert(ids.back());
        // A document both rewritten and deleted since the last run counts as deleted alone, hence
        // one fewer update than rewrites: 19 in round 1 and 12 in round 2.
        const FT_INDEX_STATS stats = Index(db);
        EXPECT_EQ(rewritten - 1, stats.DocsUpdated) << "round " << round;
        EXPECT_EQ(1u, stats.DocsAdded) << "round " << round;
        EXPECT_EQ(1u, stats.DocsDeleted) << "round " << round;
    }
    // Of the 20 documents revised in round 1, one was deleted and seven were revised again, while
    // one was added, which leaves 13. A search that still found a text replaced in round 2 would
    // return more.
    EXPECT_EQ(stillRevised1, IDs(Find(db, "revised1")));

    const char *const queries[] = {"amber",    "cedar OR heath", "\"dune ember\"", "gla*",
                                   "basalt AND NOT fjord", "revised1", "revised2", "original"};
    // Each query yields two neighbouring results, first with Find's default options and then by
    // date. The failure message below relies on this: k / 2 is the query, and an odd k is the
    // answer by date.
    auto answers = [&] {
        std::vector<Result> out;
        for (const char *query : queries) {
            out.push_back(Find(db, query));
            out.push_back(Find(db, query, FT_SEARCH_SORT_DATE));
        }
        return out;
    };
    // These answers must be taken before the index is deleted, as they are the only record of what
    // the updated index said.
    const std::vector<Result> replaced = answers();
    ASSERT_EQ(NOERROR, FTDeleteIndex(db));
    // Two documents were deleted and two added, so the fresh build reads 40 again.
    EXPECT_EQ(40u, Index(db).DocsAdded);
    const std::vector<Result> fresh = answers();
    for (size_t k = 0; k < fresh.size(); ++k)
        EXPECT_EQ(fresh[k], replaced[k]) << queries[k / 2] << (k % 2 ? " by date" : "");
}

TEST_F(FullTextTest, ManyDocumentsAreReadBesideTheWriting) {
    // Enough documents for the index run to read them on a connection and
    // in a thread of their own.
    Db db("many.vdb");
    const int count = 5000;
    std::vector<NOTEID> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(StoreDocument(db, {{"Body", "word" + std::to_string(i) + (i % 2 ? " odd" : " even")}},
                                    NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT));
    // The index has not seen this document yet, so it is missing from DocsAdded, which gives 4999,
    // and is not reported as a deletion.
    Delete(db, ids[10]);
    FT_INDEX_STATS stats = Index(db);
    EXPECT_EQ(DWORD(count - 1), stats.DocsAdded);
    EXPECT_EQ(std::set<NOTEID>{ids[4321]}, IDs(Find(db, "word4321")));
    // A word is matched whole: "word100" and "word1000" are still indexed, but they do not answer
    // for the deleted "word10".
    EXPECT_EQ(ERR_FT_NO_MATCH, Find(db, "word10").status);
    // The deleted document was an even one, so the odd half is still complete at 2500.
    EXPECT_EQ(size_t(count / 2), Find(db, "odd", 0).ids.size());
}

TEST_F(FullTextTest, DocumentsReadInBatchesKeepTheirOwnModificationTimes) {
    // More documents than one reading of the file takes, read on the
    // handle's connection: each keeps its own modification time, so the
    // three changed last, one in each reading, come first by date.
    Db db("batches.vdb");
    std::vector<NOTEID> ids;
    for (int i = 0; i < 1100; ++i)
        ids.push_back(StoreDocument(db, {{"Body", "common word" + std::to_string(i)}}, NOTE_CLASS_DOCUMENT,
                                    UPDATE_NOCOMMIT));
    // The order of rewriting differs from the order of storing. Modification times attached to the
    // wrong documents, or replaced by note-ID order, would therefore give another sequence than
    // the one expected below.
    for (NOTEID id : {ids[1050], ids[100], ids[600]}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a later hundredth each
        Rewrite(db, id, "Body", "common changed");
    }
    // The three rewritten notes count as added, since this is the first run to read them.
    EXPECT_EQ(1100u, Index(db).DocsAdded);
    EXPECT_EQ(std::vector<NOTEID>({ids[600], ids[100], ids[1050]}),
              Find(db, "changed", FT_SEARCH_SORT_DATE).ids);
    EXPECT_EQ(std::vector<NOTEID>({ids[1050], ids[100], ids[600]}),
              Find(db, "changed", FT_SEARCH_SORT_DATE | FT_SEARCH_SORT_ASCEND).ids);
}

TEST_F(FullTextTest, LongTextsKeepEveryCharacter) {
    // Longer than one conversion chunk, with two-byte characters across its
    // borders; a character cut in two would change the bytes indexed.
    Db db("long.vdb");
    std::string text;
    for (int i = 0; i < 5000; ++i) // within the 32,000 bytes of summary items
        text += "caf\xC3\xA9 ";
    text += "tail";
    // The text is stored as OMBCS, but the bytes expected below are those of the native text,
    // where the accented letter takes two: 5000 times 6 plus 4 is 30004, and with the line end and
    // the 23 bytes of the writer's name 30028.
    const NOTEID id = StoreDocument(db, {{"Body", Ombcs(text)}});
    // The text and the writer's name in "$UpdatedBy", each with its line end.
    EXPECT_EQ(DWORD(text.size() + 1 + std::string("CN=Test User/O=Example\n").size()),
              Index(db).BytesIndexed);
    // The query has no accent and still finds the accented word. "tail" stands at the very end, so
    // a text cut short would not match.
    EXPECT_EQ(std::set<NOTEID>{id}, IDs(Find(db, "cafe tail")));
}

TEST_F(FullTextTest, AnotherHandlesChangesReachTheIndex) {
    Db db("shared.vdb");
    StoreDocument(db, {{"Subject", "alpha"}});
    Index(db);
    // The second handle is opened while the first stays open, so the steps below cross from one to
    // the other.
    Db other("shared.vdb", false);
    const NOTEID b = StoreDocument(other, {{"Subject", "omega"}});
    // One document is added and not two: the index belongs to the database, so this run builds on
    // what the first handle's run has read.
    EXPECT_EQ(1u, Index(other).DocsAdded);
    EXPECT_EQ(std::set<NOTEID>{b}, IDs(Find(db, "omega")));
}

TEST_F(FullTextTest, DeletedIndexIsGoneUntilBuiltAgain) {
    Db db("deleted.vdb");
    const NOTEID a = StoreDocument(db, {{"Subject", "alpha"}});
    Index(db);
    EXPECT_EQ(NOERROR, FTDeleteIndex(db));
    TIMEDATE last{};
    EXPECT_EQ(ERR_FT_NO_INDEX, FTGetLastIndexTime(db, &last));
    EXPECT_EQ(ERR_FT_NO_INDEX, Find(db, "alpha").status);
    // The document itself has not changed, yet it counts as added, because nothing of the deleted
    // index's knowledge of it remains.
    EXPECT_EQ(1u, Index(db).DocsAdded);
    EXPECT_EQ(std::set<NOTEID>{a}, IDs(Find(db, "alpha")));
}

TEST_F(FullTextTest, StopWordFilesAreRefused) {
    Db db("stop.vdb");
    EXPECT_EQ(ERR_FT_STOP_FILE, FTIndex(db, 0, "stop.txt", nullptr));
    EXPECT_EQ(NOERROR, FTIndex(db, 0, "", nullptr));
}

// A small corpus for the query language. The clock runs fast so that each
// note has a modification time of its own.
class QueryTest : public FullTextTest {
protected:
    std::string ExtraIni() const override { return "FolioClockRate=10000\n"; }
    void SetUp() override {
        // The base fixture must be set up before a database is opened on top of it.
        FullTextTest::SetUp();
        db_ = std::make_unique<Db>("query.vdb");
        // The position in ids_ is the document number that the query tables use, so the order of
        // these four calls is part of the expected results. New documents belong at the end, and
        // need a look at every table that expects an exact set.
        ids_.push_back(
            StoreDocument(*db_, {{"Subject", "red apple"}, {"Body", "fresh fruit from the orchard"}}));
        ids_.push_back(StoreDocument(*db_, {{"Subject", "green apple"}, {"Body", "sour fruit"}}));
        ids_.push_back(StoreDocument(*db_, {{"Subject", "red car"}, {"Body", "fast and loud, fruit free"}}));
        ids_.push_back(
            StoreDocument(*db_, {{"Subject", Ombcs("Café menu")}, {"Body", "apple pie, e-mail us"}}));
        // Queries answer from the index and not from the notes. A test that stores more documents
        // has to run Index again before it searches.
        Index(*db_);
    }
    void TearDown() override {
        // The member would otherwise live until the fixture object is destroyed, which is after
        // the base TearDown. Resetting it here closes the database first.
        db_.reset();
        FullTextTest::TearDown();
    }
    std::set<NOTEID> Docs(std::initializer_list<int> which) const {
        std::set<NOTEID> out;
        for (int i : which)
            out.insert(ids_[size_t(i)]);
        return out;
    }
    std::unique_ptr<Db> db_;
    std::vector<NOTEID> ids_;
};

TEST_F(QueryTest, TheLanguageFindsWhatItSays) {
    // Words side by side mean AND, and NOT after a term means AND NOT. A field condition covers
    // only the term that follows it: "[Subject] CONTAINS red OR pie" finds 0 and 2 by their
    // subject and 3 by "pie" in its body. Operators, field names and words ignore case, and "cafe"
    // also finds the accented form. An empty list of documents stands for a query that is valid
    // but matches nothing.
    const struct {
        std::string query;
        std::initializer_list<int> docs;
    } cases[] = {
        {"apple", {0, 1, 3}},
        {"APPLE", {0, 1, 3}},
        {"red apple", {0}},
        {"red AND apple", {0}},
        {"red and apple", {0}},
        {"red OR sour", {0, 1, 2}},
        {"apple NOT red", {1, 3}},
        {"apple AND NOT (green OR pie)", {0}},
        {"\"red apple\"", {0}},
        {"\"apple red\"", {}},
        {"\"fresh fru*\"", {0}},
        {"app*", {0, 1, 3}},
        {"a?ple", {0, 1, 3}},
        {"*rchard", {0}},
        {"fr*t", {0, 1, 2}},
        {"cafe", {3}},
        {Ombcs("CAFÉ"), {3}},
        {"e-mail", {3}},
        {"[Subject] CONTAINS apple", {0, 1}},
        {"[subject] contains apple", {0, 1}},
        {"[Body] CONTAINS apple", {3}},
        {"[Body] CONTAINS \"sour fruit\"", {1}},
        {"[Body] CONTAINS fru*", {0, 1, 2}},
        {"fruit NOT [Subject] CONTAINS red", {1}},
        {"[Subject] CONTAINS red OR pie", {0, 2, 3}},
        {"[Subject] CONTAINS car AND [Body] CONTAINS loud", {2}},
        {"[Nothing] CONTAINS apple", {}},
        {"zebra", {}},
        {"zeb?a", {}},
    };
    for (const auto &c : cases) {
        Result result = Find(*db_, c.query);
        std::set<NOTEID> expected = Docs(c.docs);
        // A search without hits reports ERR_FT_NO_MATCH and not NOERROR with an empty list, so the
        // expected status follows from whether documents are expected.
        EXPECT_EQ(expected.empty() ? ERR_FT_NO_MATCH : NOERROR, result.status) << c.query;
        EXPECT_EQ(expected, IDs(result)) << c.query;
    }
}

TEST_F(QueryTest, HostileQueriesGetStatusesNeverAnotherQuery) {
    std::string manyTerms;
    for (int i = 0; i < 10000; ++i)
        manyTerms += "apple ";
    // The parentheses balance, so the syntax is correct and the refusal can come only from the
    // depth.
    const std::string deep = std::string(300, '(') + "apple" + std::string(300, ')');
    // As deep as the language allows: apple OR (red AND NOT (car OR (...))).
    std::string deepest = "zebra";
    // Each turn wraps the query in three more parentheses and a NOT. The division rounds down and
    // one turn is left out, which keeps the result below the limit: a limit of 100 would give 24
    // turns and 96 levels.
    for (int i = 0; i < FT_MAX_QUERY_DEPTH / 4 - 1; ++i) // four levels each
        deepest = "apple OR (red AND NOT (car OR (" + deepest + ")))";
    // Foreign operators and SQL are read as plain words, so they match nothing, unless a stray
    // quote or bracket makes them a syntax error. A star may end a phrase but not stand inside
    // one, so "a$b*" is accepted and "a$b?c" is refused. Each branch of an OR needs a term that is
    // not negated, which is why "apple OR NOT red" has none. The text with a NUL is built with its
    // length, as the literal alone would stop there; reading on to "red" would leave document 0 as
    // the only hit.
    const struct {
        std::string query;
        STATUS status;
    } cases[] = {
        {"\"unterminated", ERR_FT_QUERY_SYNTAX},
        {"apple\"", ERR_FT_QUERY_SYNTAX},
        {"NEAR(", ERR_FT_QUERY_SYNTAX},
        {"NEAR(red apple)", ERR_FT_NO_MATCH}, // the word "near", not a proximity operator
        {"*", ERR_FT_QUERY_SYNTAX},
        {"-*", ERR_FT_QUERY_SYNTAX},
        {"Subject:apple", ERR_FT_NO_MATCH}, // the phrase "subject apple", not a column filter
        {"{Subject} : apple", ERR_FT_NO_MATCH},
        {"body:fruit", ERR_FT_NO_MATCH},
        {"apple'; DROP TABLE ft_notes; --", ERR_FT_NO_MATCH},
        {"apple'); DROP TABLE ft_notes; --", ERR_FT_QUERY_SYNTAX},
        {"()", ERR_FT_QUERY_SYNTAX},
        {"apple)", ERR_FT_QUERY_SYNTAX},
        {"[] CONTAINS apple", ERR_FT_QUERY_SYNTAX},
        {"[Subject apple", ERR_FT_QUERY_SYNTAX},
        {"[Subject] apple", ERR_FT_QUERY_SYNTAX},
        {"apple]", ERR_FT_QUERY_SYNTAX},
        {"NOT apple", ERR_FT_QUERY_NO_TERM},
        {"apple OR NOT red", ERR_FT_QUERY_NO_TERM},
        {"", ERR_FT_QUERY_NO_TERM},
        {"   ", ERR_FT_QUERY_NO_TERM},
        {"- , ;", ERR_FT_QUERY_NO_TERM},
        {"AND", ERR_FT_QUERY_SYNTAX},
        {"apple OR", ERR_FT_QUERY_SYNTAX},
        {"\"fre*sh fruit\"", ERR_FT_QUERY_SYNTAX},
        {"a$b?c", ERR_FT_QUERY_SYNTAX},
        {"a$b*", ERR_FT_NO_MATCH}, // the phrase "a b*", like e-mail
        {manyTerms, ERR_FT_QUERY_TOO_COMPLEX},
        {deep, ERR_FT_QUERY_TOO_COMPLEX},
        {"\xFF\xFE\x80 \x14", ERR_FT_NO_MATCH},  // stray bytes are Latin-1 letters
        {std::string("apple\0red", 9), NOERROR}, // the text ends at its NUL
        {deepest, NOERROR},
    };
    // The message shows only the start of the query, since the longest one runs to 60,000 bytes.
    for (const auto &c : cases)
        EXPECT_EQ(c.status, Find(*db_, c.query).status) << c.query.substr(0, 60);
    // The index is intact and answers as before.
    EXPECT_EQ(Docs({0, 1, 3}), IDs(Find(*db_, std::string("apple\0red", 9))));
    EXPECT_EQ(Docs({0, 1, 3}), IDs(Find(*db_, "apple")));
}

TEST_F(QueryTest, AWildcardForTooManyWordsIsRefused) {
    std::string many;
    // Counting from 1000 gives the words one shape, w1000x, w1001x and so on, so that the patterns
    // below select known numbers of them. Ten more than the limit makes "w*x" exceed it.
    for (int i = 0; i < FT_MAX_WILDCARD_WORDS + 10; ++i)
        many += "w" + std::to_string(1000 + i) + "x ";
    StoreDocument(*db_, {{"Body", many}});
    Index(*db_);
    EXPECT_EQ(ERR_FT_WILDCARD_TOO_BROAD, Find(*db_, "w*x").status);
    EXPECT_EQ(NOERROR, Find(*db_, "w*").status); // a trailing star is a prefix, not a list of words
    // One free digit stands for ten words, w1000x to w1090x, well within the limit.
    EXPECT_EQ(NOERROR, Find(*db_, "w10?0x").status);
    // Together the wildcards of one query stand for no more words.
    EXPECT_EQ(NOERROR, Find(*db_, "w10??x").status);
    // Each pattern stands for the hundred words w1000x to w1099x and passes alone. Six of them add
    // up to 600, because a repeated pattern is counted again each time.
    EXPECT_EQ(ERR_FT_WILDCARD_TOO_BROAD,
              Find(*db_, "w10??x OR w10??x OR w10??x OR w10??x OR w10??x OR w10??x").status);
}

TEST_F(QueryTest, ScoresOrderRefineAndMaximum) {
    const NOTEID many = StoreDocument(*db_, {{"Body", "apple apple apple apple"}});
    Index(*db_);
    Result best = Find(*db_, "apple");
    ASSERT_EQ(4u, best.ids.size());
    // Four occurrences in a text that otherwise holds nothing but the writer's name outweigh a
    // single "apple" among other words.
    EXPECT_EQ(many, best.ids.front());
    EXPECT_EQ(100u, best.scores.front());
    for (size_t i = 1; i < best.scores.size(); ++i) {
        EXPECT_GE(best.scores[i - 1], best.scores[i]);
        // Scores are scaled so that the best hit gets 100, and even the weakest hit keeps at least
        // 1, so a score of zero never accompanies a document that was found.
        EXPECT_GE(best.scores[i], 1u);
    }
    // The maximum cuts the list after it has been ordered, so the single document returned is the
    // best one and not the first by note ID.
    EXPECT_EQ(std::vector<NOTEID>{many}, Find(*db_, "apple", FT_SEARCH_SCORES, 1).ids);

    // Date order: newest first, or oldest first.
    Result newest = Find(*db_, "apple", FT_SEARCH_SORT_DATE);
    EXPECT_EQ((std::vector<NOTEID>{many, ids_[3], ids_[1], ids_[0]}), newest.ids);
    Result oldest = Find(*db_, "apple", FT_SEARCH_SORT_DATE | FT_SEARCH_SORT_ASCEND, 2);
    // Here too the order comes first: the limit of two keeps the two oldest, not the two newest
    // turned round.
    EXPECT_EQ((std::vector<NOTEID>{ids_[0], ids_[1]}), oldest.ids);
    // No order asked: note-ID order.
    EXPECT_EQ((std::vector<NOTEID>{ids_[0], ids_[1], ids_[3], many}), Find(*db_, "apple", 0).ids);

    DHANDLE refine = NULLHANDLE;
    ASSERT_EQ(NOERROR, IDCreateTable(4, &refine));
    // The table holds one document with "apple" and one without, so a refined search has to
    // intersect: neither the whole table nor the four plain hits would be right.
    ASSERT_EQ(NOERROR, IDInsert(refine, ids_[1], nullptr));
    ASSERT_EQ(NOERROR, IDInsert(refine, ids_[2], nullptr));
    EXPECT_EQ(std::set<NOTEID>{ids_[1]},
              IDs(Find(*db_, "apple", FT_SEARCH_SCORES | FT_SEARCH_REFINE, 0, refine)));
    EXPECT_EQ(std::set<NOTEID>{ids_[1]},
              IDs(Find(*db_, "[Subject] CONTAINS apple", FT_SEARCH_SCORES | FT_SEARCH_REFINE, 0, refine)));
    // "pie" occurs only in document 3, which is outside the table. A refined search left with
    // nothing reports the same status as one that never matched.
    EXPECT_EQ(ERR_FT_NO_MATCH, Find(*db_, "pie", FT_SEARCH_SCORES | FT_SEARCH_REFINE, 0, refine).status);
    // The flag without a table is an error of the caller, not a search among zero documents.
    EXPECT_EQ(ERR_BAD_PARAMETER, Find(*db_, "apple", FT_SEARCH_REFINE).status);
    IDDestroyTable(refine);
}

TEST_F(QueryTest, WhatCannotBeSearchedHereAnswersStatuses) {
    // The wrapper supplies an open search handle, so each refusal below comes from the one
    // argument that is wrong and not from the handle.
    Search search;
    DHANDLE block = NULLHANDLE;
    DWORD count = 0;
    EXPECT_EQ(ERR_NOT_SUPPORTED,
              FTSearch(*db_, search.Get(), 0x1234, "apple", FT_SEARCH_SCORES, 0, 0, &count, nullptr, &block));
    EXPECT_EQ(ERR_NOT_SUPPORTED,
              FTSearch(*db_, search.Get(), 0, "apple", FT_SEARCH_DOMAIN, 0, 0, &count, nullptr, &block));
    // A real handle that has been closed is used instead of an invented number, to show that
    // closing makes it invalid for a second close and for a search.
    DHANDLE closed = NULLHANDLE;
    ASSERT_EQ(NOERROR, FTOpenSearch(&closed));
    ASSERT_EQ(NOERROR, FTCloseSearch(closed));
    EXPECT_EQ(ERR_BAD_HANDLE, FTCloseSearch(closed));
    EXPECT_EQ(ERR_BAD_HANDLE, FTSearch(*db_, &closed, 0, "apple", 0, 0, 0, &count, nullptr, &block));
    EXPECT_EQ(ERR_BAD_HANDLE, FTSearch(0x12345, search.Get(), 0, "apple", 0, 0, 0, &count, nullptr, &block));
    EXPECT_EQ(ERR_BAD_PARAMETER, FTSearch(*db_, search.Get(), 0, nullptr, 0, 0, 0, &count, nullptr, &block));
    // None of the refused searches above has set the block, so a caller has nothing to free after
    // an error.
    EXPECT_EQ(NULLHANDLE, block);
    // Without a block asked for, the count alone.
    EXPECT_EQ(NOERROR, FTSearch(*db_, search.Get(), 0, "apple", 0, 0, 0, &count, nullptr, nullptr));
    EXPECT_EQ(3u, count);
}

TEST_F(FullTextTest, EveryStatusHasAText) {
    for (STATUS status : std::initializer_list<STATUS>{
             ERR_FT_QUERY_SYNTAX, ERR_FT_QUERY_TOO_COMPLEX, ERR_FT_WILDCARD_TOO_BROAD, ERR_FT_QUERY_NO_TERM,
             ERR_FT_STOP_FILE, STATUS(ERR_FT_NO_INDEX), STATUS(ERR_FT_NO_MATCH)}) {
        char text[256];
        // OSLoadString returns the length of the text, so zero would mean a status without a
        // message.
        EXPECT_GT(OSLoadString(0, status, text, sizeof text), 0u) << status;
    }
}

// --- Records as a stored rich text holds them ----------------------------------------------------

std::string Word(WORD w) {
    // Copies the two bytes as they lie in memory, so the record headers built from it have the
    // byte order of the machine running the test.
    return std::string(reinterpret_cast<const char *>(&w), 2);
}
std::string Padded(std::string record) {
    // Records start at even offsets, so an odd one gets a NUL behind it.
    return record.size() % 2 ? record + '\0' : record;
}
std::string Paragraph() {
    return std::string("\x81\x02", 2);
}
std::string TextRun(const std::string &text) {
    const DWORD font = 0x0A000001;
    // The length in the header leaves out the padding byte. "first" gives 2 + 2 + 4 bytes before
    // the text and 5 of text: the header says 13 while the record occupies 14, and a reader has to
    // round up to reach the next one.
    return Padded(Word(SIG_CD_TEXT) + Word(WORD(sizeof(CDTEXT) + text.size())) +
                  std::string(reinterpret_cast<const char *>(&font), 4) + text);
}
// A run between the begin and end records that colour it.
std::string ColouredRun(const std::string &text) {
    const std::string begin = std::string("\xDD\x06", 2) + Word(0) + Word(SIG_CD_TEXT);
    const std::string end = std::string("\xDE\x06", 2) + Word(0) + Word(SIG_CD_TEXT);
    const std::string colour = std::string("\xD2\x08", 2) + std::string(6, '\x01');
    return begin + TextRun(text) + colour + end;
}
std::string RichText(const std::string &records) {
    // The type word stands once at the front of the value, before the first record, not before
    // each record.
    return TypeWord(DATATYPE_COMPOSITE) + records;
}

// A stored document with a subject and rich-text items (name, value with
// its type word), in order.
NOTEID StoreRichText(DBHANDLE db, const std::vector<std::pair<std::string, std::string>> &richText) {
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Subject", "memo"));
    // The items are appended in the order given. The test of a rich text split over several items
    // depends on that order for the word that crosses from one to the next.
    for (const auto &[name, value] : richText)
        EXPECT_EQ(NOERROR, AppendValue(note, name, value));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    return note.ID();
}

class RichTextIndexTest : public StorageTest {};

TEST_F(RichTextIndexTest, RichTextIsSearchedAsItsPlainText) {
    Db db("rich.vdb");
    const NOTEID memo =
        StoreRichText(db, {{"Body", RichText(Paragraph() + TextRun("only in the body ") + TextRun("walr") +
                                             ColouredRun("us") + Paragraph() + TextRun("first") +
                                             Paragraph() + TextRun(std::string("upper\0lower", 11)))}});
    // The counterpart to the memo: here "walr" and "us" really are two words. The phrase must find
    // this document alone, and "walrus" must not find it.
    const NOTEID plain = StoreDocument(db, {{"Subject", "memo"}, {"Note", "walr us"}});
    Index(db);
    const std::set<NOTEID> none, justMemo{memo};
    struct {
        const char *query;
        std::set<NOTEID> found;
    } cases[] = {
        {"body", justMemo},
        // Two runs of one paragraph are one text, whatever records lie
        // between them.
        {"walrus", justMemo},
        {"\"walr us\"", {plain}},
        // Paragraphs and line breaks end words.
        {"walrusfirst", none},
        {"\"walrus first\"", justMemo},
        {"upperlower", none},
        {"\"upper lower\"", justMemo},
        {"[Body] CONTAINS walrus", justMemo},
        {"[Subject] CONTAINS walrus", none},
        {"memo", {memo, plain}},
    };
    // Only the documents are compared. A query without a match leaves the list empty, which equals
    // the empty set named none.
    for (const auto &c : cases)
        EXPECT_EQ(c.found, IDs(Find(db, c.query))) << c.query;
}

TEST_F(RichTextIndexTest, TheItemsOfOneRichTextAreOneText) {
    Db db("segments.vdb");
    // A word runs from the end of the first item into the second; another
    // rich text of its own name between them is a text of its own.
    const NOTEID memo =
        StoreRichText(db, {{"Body", RichText(Paragraph() + TextRun("harbour ele"))},
                           {"Other", RichText(Paragraph() + TextRun("side"))},
                           {"body", RichText(TextRun("phant") + Paragraph() + TextRun("lighthouse"))}});
    Index(db);
    // "ele" ends the first item and "phant" begins the third. They join although the items are
    // named "Body" and "body", so names are matched without regard to case.
    EXPECT_EQ(std::set<NOTEID>{memo}, IDs(Find(db, "elephant")));
    EXPECT_EQ(std::set<NOTEID>{memo}, IDs(Find(db, "lighthouse")));
    // The paragraph record after "phant" ends the word, even inside an item that continues
    // another.
    EXPECT_EQ(std::set<NOTEID>{}, IDs(Find(db, "elephantlighthouse")));
    // "side" comes directly after "ele" in the order of the items, but it belongs to a rich text
    // of another name and must not be joined to it.
    EXPECT_EQ(std::set<NOTEID>{}, IDs(Find(db, "eleside")));
}

TEST_F(RichTextIndexTest, ChangedRichTextIsIndexedAgain) {
    Db db("changed.vdb");
    const NOTEID memo = StoreRichText(db, {{"Body", RichText(Paragraph() + TextRun("before"))}});
    Index(db);
    ASSERT_EQ(std::set<NOTEID>{memo}, IDs(Find(db, "before")));
    {
        // The inner block ends the life of the note object before the index runs, so the run reads
        // the stored state with no note still open.
        Note note;
        ASSERT_EQ(NOERROR, note.Open(db, memo));
        ASSERT_EQ(NOERROR, VDBItemDelete(note, "Body", 4));
        ASSERT_EQ(NOERROR, AppendValue(note, "Body", RichText(Paragraph() + TextRun("after"))));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    }
    const FT_INDEX_STATS next = Index(db);
    // The note kept its ID, so the run sees an update and has to drop the old words as well as add
    // the new ones.
    EXPECT_EQ(1u, next.DocsUpdated);
    EXPECT_EQ(std::set<NOTEID>{}, IDs(Find(db, "before")));
    EXPECT_EQ(std::set<NOTEID>{memo}, IDs(Find(db, "after")));
}

TEST_F(RichTextIndexTest, ADamagedRichTextGivesWhatCanBeRead) {
    Db db("damaged.vdb");
    // The last record claims more bytes than the value holds.
    const std::string cut = Word(SIG_CD_TEXT) + Word(200) + std::string(8, 'x');
    // The cut record claims 200 bytes but has 12, four of header and eight of x. It follows
    // "readable" in the same paragraph, so taking its tail as text would turn the word into
    // "readablexxxx" and the first search below would fail.
    const NOTEID memo = StoreRichText(db, {{"Body", RichText(Paragraph() + TextRun("readable") + cut)}});
    // This document holds the letters of the damaged record as a proper word. It shows that a
    // search for them works, so the memo's absence from the hits means something.
    const NOTEID other = StoreDocument(db, {{"Subject", "xxxx"}});
    Index(db);
    EXPECT_EQ(std::set<NOTEID>{memo}, IDs(Find(db, "readable")));
    EXPECT_EQ(std::set<NOTEID>{other}, IDs(Find(db, "xxxx")));
}

} // namespace
