// How a find's case flag meets a column's collation: the column's rule
// orders the rows; the find alone says whether case counts. A find that
// matches case matches only its own case, also in a column that sorts
// without case; a find without case matches every case, also in a column
// that sorts by case. Whole and partial keys, by the binary search and by
// the scan alike.
#include <set>

#include "collection/handles.h"
#include "collection_fixture.h"

using namespace collectiontest;

namespace {

// A find-key table of one unnamed text value.
std::string OneKey(const std::string &text) {
    const std::string value = TextValue(text);
    ITEM item{0, WORD(value.size())};
    ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof item + value.size()), 1};
    return Bytes(&head, sizeof head) + Bytes(&item, sizeof item) + value;
}

using Subjects = std::multiset<std::string>;

// The subjects of the run of matches a find answers; *where gets its first
// position.
Subjects Found(HCOLLECTION coll, const std::string &key, WORD flags, bool scan, std::string *where) {
    const std::string table = OneKey(key);
    COLLECTIONPOSITION pos{};
    DWORD count = 0;
    Subjects out;
    if (folio::collection::FindByKey(coll, table.data(), flags, &pos, &count, scan) != NOERROR)
        return out;
    *where = PositionText(pos);
    const std::vector<Row> rows = ReadAll(coll);
    size_t i = 0;
    while (i < rows.size() && rows[i].position != *where)
        ++i;
    for (DWORD n = 0; n < count && i + n < rows.size(); ++n)
        out.insert(SummaryText(rows[i + n].summary, "Subject"));
    return out;
}

struct CaseRow {
    bool columnByCase; // the column sorts by case
    WORD flags;
    const char *key;
    Subjects matches;
};

// Equal texts of one case are stored one after the other, so that a find
// that matches case has a run of consecutive matches to count.
const char *const kStored[] = {"apple", "apple", "Apple", "APPLE", "Apricot", "apricot", "banana"};

constexpr WORD kCase = 0; // match case, whole key
constexpr WORD kNoCase = FIND_CASE_INSENSITIVE;
constexpr WORD kPrefix = FIND_PARTIAL; // match case, partial key
constexpr WORD kPrefixNoCase = FIND_PARTIAL | FIND_CASE_INSENSITIVE;

const CaseRow kRows[] = {
    // A column that sorts without case.
    {false, kCase, "Apple", {"Apple"}},
    {false, kCase, "apple", {"apple", "apple"}},
    {false, kCase, "aPPLE", {}},
    {false, kNoCase, "aPPLE", {"apple", "apple", "Apple", "APPLE"}},
    {false, kPrefix, "APP", {"APPLE"}},
    {false, kPrefix, "apr", {"apricot"}},
    {false, kPrefix, "aPr", {}},
    {false, kPrefixNoCase, "AP", {"apple", "apple", "Apple", "APPLE", "Apricot", "apricot"}},
    // A column that sorts by case.
    {true, kCase, "Apple", {"Apple"}},
    {true, kCase, "aPPLE", {}},
    {true, kNoCase, "aPPLE", {"apple", "apple", "Apple", "APPLE"}},
    {true, kPrefix, "APP", {"APPLE"}},
    {true, kPrefix, "Apr", {"Apricot"}},
    {true, kPrefixNoCase, "AP", {"apple", "apple", "Apple", "APPLE", "Apricot", "apricot"}},
};

class FindCaseTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("findcase.vdb");
        for (const char *subject : kStored)
            StoreDoc(*db_, {{"Subject", TextValue(subject)}});
    }
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    NOTEID View(bool byCase) {
        ViewSpec spec;
        spec.title = byCase ? "ByCase" : "NoCase";
        spec.viewFlags = VIEW_FLAG_FLAT;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, WORD(byCase ? COLUMN_EXT_CASE_SENSITIVE : 0)}};
        return StoreView(*db_, spec);
    }
    std::unique_ptr<Db> db_;
};

TEST_F(FindCaseTest, TheFindsCaseFlagDecidesWhetherCaseCounts) {
    const NOTEID views[2] = {View(false), View(true)};
    for (const CaseRow &row : kRows) {
        Coll coll(*db_, views[row.columnByCase ? 1 : 0]);
        ASSERT_EQ(coll.Status(), NOERROR);
        std::string searched, scanned;
        const Subjects bySearch = Found(coll, row.key, row.flags, false, &searched);
        EXPECT_EQ(bySearch, row.matches) << (row.columnByCase ? "by case" : "without case") << " key "
                                         << row.key << " flags " << row.flags;
        // The binary search and the scan of every entry answer alike.
        EXPECT_EQ(Found(coll, row.key, row.flags, true, &scanned), bySearch) << row.key;
        EXPECT_EQ(scanned, searched) << row.key;
    }
}

} // namespace
