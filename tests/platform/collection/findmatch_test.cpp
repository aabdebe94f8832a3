// What a find matches and counts. How its case flag meets a column's
// collation: the column's rule orders the rows; the find alone says whether
// case counts. A find that matches case matches only its own case, also in
// a column that sorts without case; a find without case matches every
// case, also in a column that sorts by case. Whole and partial keys, by the
// binary search and by the scan alike. And long runs of equal keys,
// counted by halving where the matches are one interval in key order,
// answer what counting them one by one answers, in ascending, descending
// and categorised columns.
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

struct Counted {
    STATUS status = 0;
    std::string where;
    DWORD count = 0;
};

Counted Count(HCOLLECTION coll, const std::string &key, WORD flags, bool scan) {
    const std::string table = OneKey(key);
    COLLECTIONPOSITION pos{};
    Counted c;
    c.status = folio::collection::FindByKey(coll, table.data(), flags, &pos, &c.count, scan);
    if (c.status == NOERROR)
        c.where = PositionText(pos);
    return c;
}

struct RunRow {
    const char *key;
    WORD flags;
    DWORD count; // 0: no match
};

// 37 "same", then 5 "Same", 20 "sample", 1 "zz", in note-ID order.
const RunRow kRuns[] = {
    {"SAME", kNoCase, 42},
    {"same", 0, 37},
    {"Same", 0, 5},
    {"SAM", kPrefixNoCase, 62},
    {"samp", kPrefixNoCase, 20},
    {"sample", kNoCase, 20},
    {"S", kPrefixNoCase, 62},
    {"zz", kNoCase, 1},
    {"zzz", kPrefixNoCase, 0},
    {"Sam", FIND_PARTIAL, 5},
};

class FindRunTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("findrun.vdb");
        auto store = [&](const char *subject, int times) {
            for (int i = 0; i < times; ++i)
                StoreDoc(*db_, {{"Subject", TextValue(subject)}, {"Cat", TextValue(subject)}});
        };
        store("same", 37);
        store("Same", 5);
        store("sample", 20);
        store("zz", 1);
    }
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<Db> db_;
};

TEST_F(FindRunTest, LongRunsCountAsOneByOne) {
    struct Shape {
        const char *title;
        ColumnSpec column;
        WORD viewFlags;
    };
    const Shape shapes[] = {
        {"Ascending", {"Subject", "", COLUMN_FLAG_SORT, 0, 0}, VIEW_FLAG_FLAT},
        {"Descending",
         {"Subject", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING), 0, 0},
         VIEW_FLAG_FLAT},
        {"Categorised", {"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY), 0, 0}, VIEW_FLAG_FLAT},
    };
    for (const Shape &shape : shapes) {
        ViewSpec spec;
        spec.title = shape.title;
        spec.viewFlags = shape.viewFlags;
        spec.columns = {shape.column};
        Coll coll(*db_, StoreView(*db_, spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        for (const RunRow &row : kRuns) {
            const Counted searched = Count(coll, row.key, row.flags, false);
            const Counted scanned = Count(coll, row.key, row.flags, true);
            EXPECT_EQ(searched.status, scanned.status) << shape.title << " " << row.key;
            EXPECT_EQ(searched.where, scanned.where) << shape.title << " " << row.key;
            EXPECT_EQ(searched.count, scanned.count) << shape.title << " " << row.key;
            // In a categorised view each category holds one value's
            // documents: a run ends with its category.
            if (row.count == 0) {
                EXPECT_EQ(searched.status, ERR_UNID_NOT_FOUND) << shape.title << " " << row.key;
            } else if (std::string(shape.title) != "Categorised") {
                EXPECT_EQ(searched.count, row.count) << shape.title << " " << row.key << " " << row.flags;
            }
        }
        // The last of a long run, as the comparison flag asks.
        const Counted last = Count(coll, "SAME", kNoCase | FIND_LAST_EQUAL, false);
        EXPECT_EQ(last.where, Count(coll, "SAME", kNoCase | FIND_LAST_EQUAL, true).where) << shape.title;
    }
}

} // namespace
