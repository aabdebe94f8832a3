// The bounds of full-text queries: hostile queries of any size answer their
// status at once and leave the index answering as before, and words longer
// than the index keeps whole are never matched by their first bytes alone.
#include <chrono>
#include <string>
#include <vector>

#include "../storage/storage_fixture.h"
#include "folio/ft.h"
#include "fulltext/query.h"

namespace {

using namespace storagetest;
using folio::fulltext::kMaxQueryBytes;
using folio::fulltext::kMaxQueryWords;
using folio::fulltext::kMaxTermWords;
using folio::fulltext::kMaxWordBytes;

// The status of a search and the notes it found, in note-ID order.
STATUS Search(DBHANDLE db, const std::string &query, std::vector<NOTEID> *found = nullptr) {
    // Callers expect many of these searches to fail, so the status is returned and not checked
    // here. The handle is closed and any result block freed whatever the outcome.
    DHANDLE search = NULLHANDLE;
    EXPECT_EQ(NOERROR, FTOpenSearch(&search));
    DWORD count = 0;
    DHANDLE block = NULLHANDLE;
    const STATUS status =
        FTSearch(db, &search, NULLHANDLE, query.c_str(), 0, 0, NULLHANDLE, &count, nullptr, &block);
    if (block != NULLHANDLE) {
        const auto *p = static_cast<const unsigned char *>(OSLockObject(block));
        // Without a list to fill the loop is skipped, but the block is still unlocked and freed.
        for (DWORD i = 0; found && i < count; ++i) {
            NOTEID id = 0;
            // The IDs follow a head of 8 bytes, 4 bytes each, so the third one (i = 2) starts at
            // byte 16.
            std::memcpy(&id, p + 8 + 4 * i, sizeof id);
            found->push_back(id);
        }
        OSUnlockObject(block);
        OSMemFree(block);
    }
    FTCloseSearch(search);
    return status;
}

// The separator goes only between the parts: three times "a" gives "a a a", and zero times gives
// an empty text.
std::string Repeat(const std::string &part, size_t times, const std::string &between = " ") {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += (i ? between : "") + part;
    return out;
}

// The index is built before each test over two documents, of which only the first contains
// "apple". Documents a test adds later are not found until it calls FTIndex again.
class QueryBoundsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("bounds.vdb");
        apple_ = StoreDocument(*db_, {{"Subject", "red apple"}, {"Body", "a fresh fruit"}});
        StoreDocument(*db_, {{"Subject", "green car"}, {"Body", "fast and loud"}});
        FT_INDEX_STATS stats{};
        ASSERT_EQ(NOERROR, FTIndex(*db_, FT_INDEX_AUTOOPTIONS, nullptr, &stats));
    }
    void TearDown() override {
        // The database is closed before the base class takes down the storage it lives in.
        db_.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<Db> db_;
    NOTEID apple_ = 0;
};

TEST_F(QueryBoundsTest, HostileQueriesAnswerTheirStatusAtOnce) {
    // No document has "red" twice in a row, so a phrase within the bound is accepted and finds
    // nothing, while one word more is refused.
    const std::string phraseAtBound = "\"" + Repeat("red", kMaxTermWords) + "\"";
    const std::string phraseBeyond = "\"" + Repeat("red", kMaxTermWords + 1) + "\"";
    // As many words as a query may hold, in phrases as long as allowed.
    const std::string widest =
        Repeat("\"" + Repeat("a", kMaxTermWords) + "\"", kMaxQueryWords / kMaxTermWords, " OR ");
    // The widest query must also fit the byte limit; otherwise it would be refused for its length
    // and the word limit would go untested.
    ASSERT_LE(widest.size(), kMaxQueryBytes);
    // ERR_FT_NO_MATCH marks a query that was accepted and run without a hit,
    // ERR_FT_QUERY_TOO_COMPLEX one that was refused. Cases at a bound and just beyond it therefore
    // differ in status.
    const struct {
        const char *what;
        // The 5 taken from kMaxQueryBytes is the length of "apple", so spaces and word fill the
        // limit exactly and "apple!" passes it by one byte. "red-red" counts as two index words,
        // so kMaxTermWords / 2 + 1 of them are more than a phrase may hold.
        std::string query;
        STATUS status;
    } cases[] = {
        {"10 MB of parentheses", std::string(10 << 20, '('), ERR_FT_QUERY_TOO_COMPLEX},
        {"a 10 MB phrase", "\"" + Repeat("apple", (10 << 20) / 6) + "\"", ERR_FT_QUERY_TOO_COMPLEX},
        {"a query one byte too long", std::string(kMaxQueryBytes - 5, ' ') + "apple!",
         ERR_FT_QUERY_TOO_COMPLEX},
        {"a query as long as allowed", std::string(kMaxQueryBytes - 5, ' ') + "apple", NOERROR},
        {"parentheses as long as allowed", std::string(kMaxQueryBytes, '('), ERR_FT_QUERY_TOO_COMPLEX},
        {"a 60 KB phrase", "\"" + Repeat("apple", 10000) + "\"", ERR_FT_QUERY_TOO_COMPLEX},
        {"10,000 terms", Repeat("apple", 10000), ERR_FT_QUERY_TOO_COMPLEX},
        {"a phrase one word too long", phraseBeyond, ERR_FT_QUERY_TOO_COMPLEX},
        {"a phrase as long as allowed", phraseAtBound, ERR_FT_NO_MATCH},
        {"one written word of many index words", Repeat("apple", 5000, "-"), ERR_FT_QUERY_TOO_COMPLEX},
        {"one written word of as many index words as allowed", Repeat("apple", kMaxTermWords, "-"),
         ERR_FT_NO_MATCH},
        {"a phrase of such words", "\"" + Repeat("red-red", kMaxTermWords / 2 + 1) + "\"",
         ERR_FT_QUERY_TOO_COMPLEX},
        {"as many words as allowed", widest, ERR_FT_NO_MATCH},
        {"one word more", widest + " OR a", ERR_FT_QUERY_TOO_COMPLEX},
        {"as many terms as allowed", Repeat("\"a a a a\"", FT_MAX_QUERY_TERMS), ERR_FT_NO_MATCH},
    };
    for (const auto &c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.status, Search(*db_, c.query)) << c.what;
        const auto took = std::chrono::steady_clock::now() - start;
        // The time covers opening and closing the search too, and the limit holds for each query
        // on its own.
        EXPECT_LT(took, std::chrono::milliseconds(500)) << c.what;
    }
    // The index is intact and answers as before.
    std::vector<NOTEID> found;
    // This runs after all the refused queries, against the same database and index.
    EXPECT_EQ(NOERROR, Search(*db_, "apple", &found));
    EXPECT_EQ(std::vector<NOTEID>{apple_}, found);
}

// The index keeps the first kMaxWordBytes bytes of a longer word: a query
// word that long is refused, never answered with every word that begins the
// same way; shorter words and prefixes still find what they say.
TEST_F(QueryBoundsTest, WordsLongerThanTheIndexKeepsAreNotMatchedByTheirStart) {
    const std::string stem(40000, 'x');
    const std::string justShort(kMaxWordBytes - 1, 'y');
    // Texts too long for the summary.
    auto store = [&](const std::string &body) {
        Note note = Note::Create(*db_);
        EXPECT_EQ(NOERROR, AppendText(note, "Body", body, 0));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        return note.ID();
    };
    const NOTEID alpha = store(stem + "alpha");
    const NOTEID shortWord = store(justShort);
    // This word has kMaxWordBytes + 1 bytes, so the index keeps it without its final "z". What is
    // kept is still one "y" longer than justShort, which is why the exact query finds only
    // shortWord and the prefix query finds both.
    const NOTEID longer = store(justShort + "yz");
    // The three notes were stored after SetUp built the index, so it has to be brought up to date
    // before searching.
    ASSERT_EQ(NOERROR, FTIndex(*db_, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    const struct {
        const char *what;
        std::string query;
        STATUS status;
        // IDs are expected in ascending order, which is why shortWord, stored first, stands before
        // longer.
        std::vector<NOTEID> found;
    } cases[] = {
        {"another long word with the same start", stem + "beta", ERR_FT_QUERY_TOO_COMPLEX, {}},
        {"the long word itself", stem + "alpha", ERR_FT_QUERY_TOO_COMPLEX, {}},
        {"a word as long as the index keeps", std::string(kMaxWordBytes, 'x'), ERR_FT_QUERY_TOO_COMPLEX, {}},
        {"in a phrase", "\"red " + stem + "beta\"", ERR_FT_QUERY_TOO_COMPLEX, {}},
        {"in a field condition", "[Body] CONTAINS " + stem + "beta", ERR_FT_QUERY_TOO_COMPLEX, {}},
        {"one byte shorter than the index keeps", justShort, NOERROR, {shortWord}},
        {"a prefix", "xxxx*", NOERROR, {alpha}},
        {"a long prefix", justShort + "*", NOERROR, {shortWord, longer}},
    };
    for (const auto &c : cases) {
        std::vector<NOTEID> found;
        EXPECT_EQ(c.status, Search(*db_, c.query, &found)) << c.what;
        // Refused queries must also leave the list empty, so a hit on the shared start would show
        // here even if the status were right.
        EXPECT_EQ(c.found, found) << c.what;
    }
}

} // namespace
