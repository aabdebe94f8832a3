// Reads and finds of a large categorised view served from the stored
// index's tables: every request and every find gives the same bytes as
// the handle's tree in memory, in views of one and two category levels,
// with categories nested in one value and documents under several
// categories, through rounds of creates, changes and deletes that empty
// categories and make new ones.
#include <random>

#include "table_reads.h"

using namespace collectiontest;

namespace {

class CategoryReadsTest : public BothWaysTest {
protected:
    CategoryReadsTest() : BothWaysTest("categoryreads.vdb") {}
    // A category value: one level, a nested one, several (a list), or
    // none (the document then stands at the top among the categories).
    std::string Category() {
        static const std::vector<std::string> one = {
            "red", "Red", "green", "blue", "blue\\dark", "blue\\light", "zinc", "blue\\dark\\deep"};
        return RandomCategory(random_, one, 8);
    }
    std::string Sub() { return TextValue(std::string(1, char('p' + random_() % 4))); }
    void Add() {
        const NOTEID id =
            StoreDoc(db(), {{"Cat", Category()},
                            {"Sub", Sub()},
                            {"Subject", TextValue(std::to_string(random_() % 1000) + std::string(60, 's'))}});
        ids_.push_back(id);
        if (random_() % 3 == 0)
            IDInsert(unread_, id, nullptr);
    }
    // Creates, changes (of the categories among them) and deletes; every
    // document of one category goes in some rounds, emptying it.
    void Change(int round) {
        for (int k = 0; k < 25; ++k) {
            const size_t at = random_() % ids_.size();
            switch (random_() % 4) {
            case 0:
                Add();
                break;
            case 1:
                ChangeDoc(db(), ids_[at], "Cat", Category());
                break;
            case 2:
                ChangeDoc(db(), ids_[at], "Sub", Sub());
                break;
            default:
                ASSERT_EQ(VDBNoteDelete(db(), ids_[at], 0), NOERROR);
                ids_.erase(ids_.begin() + std::ptrdiff_t(at));
            }
        }
        if (round % 2 == 1)
            for (size_t i = 0; i < ids_.size(); ++i)
                if (random_() % 2 == 0)
                    ChangeDoc(db(), ids_[i], "Cat", TextValue(round == 1 ? "blue" : "red"));
    }
    static std::vector<std::pair<const char *, ViewSpec>> Designs() {
        ViewSpec one, two;
        one.title = "one level";
        one.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                       {"Subject", "", COLUMN_FLAG_SORT},
                       {"Sub", ""}};
        two.title = "two levels";
        two.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                       {"Sub", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY | COLUMN_FLAG_DESCENDING)},
                       {"Subject", "", COLUMN_FLAG_SORT}};
        return {{"one level", one}, {"two levels", two}};
    }
    std::mt19937 random_{20261217};
    std::vector<NOTEID> ids_;
};

// Every code, from positions at every level, with level bounds, skips
// that run out or go as far as they can, and masks.
TEST_F(CategoryReadsTest, RandomRequestsReadAsTheTreeThroughUpdates) {
    for (int i = 0; i < 250; ++i)
        Add();
    const std::vector<WORD> &codes = EveryCode();
    const DWORD masks[] = {kAllFields, READ_MASK_NOTEID | READ_MASK_INDEXPOSITION,
                           READ_MASK_INDEXCHILDREN | READ_MASK_INDEXDESCENDANTS | READ_MASK_SUMMARY};
    auto code = [&]() {
        WORD c = codes[random_() % codes.size()];
        if (random_() % 6 == 0)
            c |= NAVIGATE_MINLEVEL;
        if (random_() % 6 == 0)
            c |= NAVIGATE_MAXLEVEL;
        return c;
    };
    for (const auto &[what, spec] : Designs()) {
        Coll coll(db(), StoreView(db(), spec), 0, unread_);
        ASSERT_EQ(coll.Status(), NOERROR);
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 90; ++i) {
                Request r;
                const size_t levels = random_() % 4;
                r.from = {DWORD(random_() % 12)};
                for (size_t l = 1; l < levels; ++l)
                    r.from.push_back(DWORD(random_() % (l == 1 ? 40 : 6)));
                r.minLevel = BYTE(random_() % 3);
                r.maxLevel = BYTE(random_() % 4);
                r.skipCode = code();
                r.skipCount = random_() % 5 == 0 ? 0xFFFFFFFF : DWORD(random_() % 30);
                r.returnCode = code();
                r.returnCount = random_() % 4 == 0 ? 0xFFFFFFFF : DWORD(random_() % 120);
                r.mask = masks[random_() % 3];
                r.lengthPointer = random_() % 2 == 0;
                Outcome tree, tables;
                bool served = false;
                ReadBothWays(coll, r, &tree, &tables, &served);
                EXPECT_TRUE(served) << what << " round " << round << ": " << Describe(r);
                ASSERT_TRUE(tree == tables)
                    << what << " round " << round << ": " << Describe(r) << ": status " << tree.status << "/"
                    << tables.status << ", skipped " << tree.skipped << "/" << tables.skipped << ", returned "
                    << tree.returned << "/" << tables.returned << ", position " << PositionText(tree.position)
                    << "/" << PositionText(tables.position);
            }
            // The whole view, forwards and backwards, in one buffer and
            // in buffers of at most 65,535 bytes.
            for (const bool length : {false, true})
                for (const Request &r :
                     {Request{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, kAllFields, length},
                      Request{{DWORD(ids_.size() * 3)},
                              0,
                              31,
                              NAVIGATE_NEXT,
                              0,
                              NAVIGATE_PREV,
                              0xFFFFFFFF,
                              kAllFields,
                              length},
                      Request{{0},
                              0,
                              31,
                              NAVIGATE_LAST_PEER,
                              1,
                              NAVIGATE_PREV,
                              0xFFFFFFFF,
                              kAllFields,
                              length}}) {
                    Outcome tree, tables;
                    bool served = false;
                    ReadBothWays(coll, r, &tree, &tables, &served);
                    EXPECT_TRUE(served) << what << ": " << Describe(r);
                    ASSERT_TRUE(tree == tables) << what << " round " << round << ": " << Describe(r);
                }
            Change(round);
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

// Finds by a category's value (whole, partial, without case, nested), by
// a category and a subject, and by more keys than sorted columns.
TEST_F(CategoryReadsTest, FindsAnswerAsTheTreeThroughUpdates) {
    for (int i = 0; i < 250; ++i)
        Add();
    const std::vector<std::string> categories = {"red", "RED", "re",   "blue",  "blue\\dark", "blue\\d",
                                                 "bl",  "",    "zinc", "green", "none",       "z"};
    const WORD flagSets[] = {0,
                             FIND_PARTIAL,
                             FIND_CASE_INSENSITIVE,
                             FIND_PARTIAL | FIND_CASE_INSENSITIVE,
                             FIND_LAST_EQUAL,
                             FIND_LAST_EQUAL | FIND_PARTIAL};
    for (const auto &[what, spec] : Designs()) {
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        for (int round = 0; round < 3; ++round) {
            for (const std::string &category : categories)
                for (const WORD flags : flagSets)
                    for (size_t keys = 1; keys <= 4; ++keys) {
                        std::vector<std::string> key = {TextValue(category)};
                        if (keys >= 2)
                            key.push_back(TextValue(std::string(1, char('p' + random_() % 4))));
                        if (keys >= 3)
                            key.push_back(TextValue(std::to_string(random_() % 10)));
                        if (keys == 4)
                            key.push_back(TextValue("x"));
                        Found tree, tables;
                        bool served = false;
                        FindBothWays(coll, key, flags, &tree, &tables, &served);
                        // Every find, one of more keys than sorted columns
                        // too (0x330).
                        EXPECT_TRUE(served)
                            << what << " \"" << category << "\" x" << keys << " flags " << flags;
                        ASSERT_TRUE(tree == tables)
                            << what << " round " << round << " key \"" << category << "\" x" << keys
                            << " flags " << flags << ": " << tree.status << "/" << tables.status << " at "
                            << tree.position << "/" << tables.position << ", " << tree.matches << "/"
                            << tables.matches;
                    }
            Change(round);
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

// A category the documents after it do not name (forged in the table of
// categories) is damage a read meets: the caller gets the handle's
// snapshot as the tree reads it, and the next open builds the index again,
// after which the tables serve once more.
TEST_F(CategoryReadsTest, ACategoryNoDocumentNamesFallsBackToTheSnapshot) {
    for (int i = 0; i < 60; ++i)
        Add();
    const Request all{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF};
    ExpectDamageFallsBack(db(), Path(), StoreView(db(), Designs()[0].second), NULLHANDLE, {all},
                          "INSERT INTO vix_cats_1 (prefix, level, places, direct, kids, cats, totals, docs) "
                          "VALUES (x'FFFF', 0, 1, 1, 0, 0, x'', 1)");
}

} // namespace
