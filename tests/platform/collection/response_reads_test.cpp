// Reads and finds of views whose responses hang under their parents,
// served from the stored index's tables: every request and every find
// gives the same bytes as the handle's tree in memory, flat and
// categorised (a response's thread under its main document's category,
// whatever its own), with the hierarchy on and off, through rounds of
// creates, changes, deletes and response moves: responses of responses,
// chains deeper than a position can say, loops, responses whose parent is
// gone or left out by the selection.
#include <limits>
#include <random>

#include "table_reads.h"

using namespace collectiontest;

namespace {

class ResponseReadsTest : public BothWaysTest {
protected:
    ResponseReadsTest() : BothWaysTest("responsereads.vdb") {}
    std::string Category() {
        static const std::vector<std::string> one = {"red", "Red", "green", "blue", "blue\\dark", "zinc"};
        return RandomCategory(random_, one, 7);
    }
    // A document's items; one in twelve is left out by the selection
    // unless shown is asked.
    Items DocItems(bool shown = false) {
        return {{"Cat", Category()},
                {"Sub", TextValue(std::string(1, char('p' + random_() % 3)))},
                {"Subject", TextValue(std::to_string(random_() % 40) + " " + std::string(40, 's'))},
                {"Form", TextValue(!shown && random_() % 12 == 0 ? "Hidden" : "Memo")}};
    }
    // A document, a response to a live one half the time.
    NOTEID Add(bool response) {
        const NOTEID parent = response && !ids_.empty() ? ids_[random_() % ids_.size()] : 0;
        const NOTEID id = StoreDoc(db(), DocItems(), parent);
        ids_.push_back(id);
        if (random_() % 3 == 0)
            IDInsert(unread_, id, nullptr);
        return id;
    }
    // A chain of n responses, each to the one before, from a live document.
    void Chain(size_t n) {
        NOTEID parent = ids_[random_() % ids_.size()];
        for (size_t i = 0; i < n; ++i) {
            parent = StoreDoc(db(), DocItems(true), parent);
            ids_.push_back(parent);
        }
    }
    void Fill() {
        for (int i = 0; i < 70; ++i)
            Add(i > 5 && random_() % 2 == 0);
        Chain(36);
    }
    // Creates, changes, deletes (a parent among them: its responses stand
    // as main documents) and response moves (a loop may close; one is
    // closed in the odd rounds and a chain grows in the even ones).
    void Change(int round) {
        for (int k = 0; k < 20 && !HasFatalFailure(); ++k)
            RandomChange(
                db(), random_, &ids_, [this] { return DocItems(); }, [this] { Add(random_() % 2 == 0); });
        if (round % 2 == 1) {
            // A responds to B, B to A.
            const NOTEID a = ids_[random_() % ids_.size()], b = StoreDoc(db(), DocItems(), a);
            ids_.push_back(b);
            SetParent(db(), a, b);
        } else {
            Chain(4 + random_() % 30);
        }
    }
    static std::vector<std::pair<const char *, ViewSpec>> Designs() {
        ViewSpec flat, one, two, asMain;
        flat.columns = {{"Subject", "", COLUMN_FLAG_SORT}, {"Cat", ""}};
        flat.selection = "SELECT Form != \"Hidden\"";
        one.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                       {"Subject", "", COLUMN_FLAG_SORT},
                       {"Sub", ""}};
        one.selection = flat.selection;
        two.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                       {"Sub", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY | COLUMN_FLAG_DESCENDING)},
                       {"Subject", "", COLUMN_FLAG_SORT}};
        asMain = one;
        asMain.viewFlags = WORD(VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT);
        flat.title = "flat";
        one.title = "one level";
        two.title = "two levels";
        asMain.title = "responses as main documents";
        return {{"flat", flat}, {"one level", one}, {"two levels", two}, {"responses as main documents", asMain}};
    }
    // The positions of every entry, as the tree reads them.
    static std::vector<std::vector<DWORD>> Positions(HCOLLECTION coll) {
        SetTableReadThreshold(std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max());
        std::vector<std::vector<DWORD>> out;
        for (const Row &r : ReadAll(coll)) {
            std::vector<DWORD> numbers;
            size_t from = 0;
            for (;;) {
                const size_t dot = r.position.find('.', from);
                numbers.push_back(DWORD(std::stoul(r.position.substr(from, dot - from))));
                if (dot == std::string::npos)
                    break;
                from = dot + 1;
            }
            out.push_back(std::move(numbers));
        }
        return out;
    }
    static void Expect(HCOLLECTION coll, const Request &r, const std::string &what) {
        Outcome tree, tables;
        bool served = false;
        ReadBothWays(coll, r, &tree, &tables, &served);
        EXPECT_TRUE(served) << what << ": " << Describe(r);
        ASSERT_TRUE(tree == tables) << what << ": " << Describe(r) << ": status " << tree.status << "/"
                                    << tables.status << ", skipped " << tree.skipped << "/" << tables.skipped
                                    << ", returned " << tree.returned << "/" << tables.returned << ", position "
                                    << PositionText(tree.position) << "/" << PositionText(tables.position);
    }
    std::mt19937 random_{20261218};
    std::vector<NOTEID> ids_;
};

const DWORD kMasks[] = {kAllFields, READ_MASK_NOTEID | READ_MASK_INDEXPOSITION | READ_MASK_INDENTLEVELS,
                        READ_MASK_INDEXCHILDREN | READ_MASK_INDEXDESCENDANTS | READ_MASK_INDEXSIBLINGS |
                            READ_MASK_SUMMARY};

// Every code and mask from entries at every level (a main document, a
// response, one at the deepest level), then random requests with level
// bounds from positions of every level, and the whole view forwards and
// backwards, through rounds of updates.
TEST_F(ResponseReadsTest, RequestsReadAsTheTreeThroughUpdates) {
    Fill();
    for (const auto &[what, spec] : Designs()) {
        Coll coll(db(), StoreView(db(), spec), 0, unread_);
        ASSERT_EQ(coll.Status(), NOERROR);
        for (int round = 0; round < 3; ++round) {
            const std::string at = std::string(what) + " round " + std::to_string(round);
            const std::vector<std::vector<DWORD>> positions = Positions(coll);
            ASSERT_FALSE(positions.empty()) << at;
            // The table: the first entry of each depth (the top, a main
            // document below its categories, responses, the deepest
            // levels), every code as skip and as return, the masks in turn.
            std::vector<std::vector<DWORD>> deepest;
            for (const std::vector<DWORD> &p : positions)
                if (deepest.size() < p.size())
                    deepest.push_back(p);
            for (size_t d = 0; d < deepest.size(); ++d) {
                if (d > 4 && d + 3 < deepest.size() && d % 8 != 0)
                    continue;
                for (size_t c = 0; c < EveryCode().size(); ++c) {
                    const DWORD mask = kMasks[(c + d) % 3];
                    ASSERT_NO_FATAL_FAILURE(
                        Expect(coll, {deepest[d], 0, 31, EveryCode()[c], 1, NAVIGATE_NEXT, 3, mask}, at));
                    ASSERT_NO_FATAL_FAILURE(
                        Expect(coll, {deepest[d], 0, 31, NAVIGATE_NEXT, 0, EveryCode()[c], 4, mask, true}, at));
                }
            }
            for (int i = 0; i < 60; ++i) {
                Request r;
                r.from = positions[random_() % positions.size()];
                switch (random_() % 4) {
                case 0:
                    r.from.back() += DWORD(random_() % 3); // past its last sibling, maybe
                    break;
                case 1:
                    if (r.from.size() > 1)
                        r.from.pop_back();
                    break;
                case 2:
                    r.from.push_back(DWORD(1 + random_() % 2)); // below it, maybe
                    break;
                default:
                    break;
                }
                if (r.from.size() > MAXTUMBLERLEVELS)
                    r.from.resize(MAXTUMBLERLEVELS);
                const BYTE depth = BYTE(r.from.size() - 1);
                r.minLevel = BYTE(random_() % (depth + 1));
                r.maxLevel = BYTE(std::min<int>(31, depth + int(random_() % 4) - 1));
                auto code = [&]() {
                    WORD c = EveryCode()[random_() % EveryCode().size()];
                    if (random_() % 5 == 0)
                        c |= NAVIGATE_MINLEVEL;
                    if (random_() % 5 == 0)
                        c |= NAVIGATE_MAXLEVEL;
                    return c;
                };
                r.skipCode = code();
                r.skipCount = random_() % 5 == 0 ? 0xFFFFFFFF : DWORD(random_() % 30);
                r.returnCode = code();
                r.returnCount = random_() % 4 == 0 ? 0xFFFFFFFF : DWORD(random_() % 120);
                r.mask = kMasks[random_() % 3];
                r.lengthPointer = random_() % 2 == 0;
                ASSERT_NO_FATAL_FAILURE(Expect(coll, r, at));
            }
            for (const bool length : {false, true})
                for (const Request &r :
                     {Request{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, kAllFields, length},
                      Request{{DWORD(positions.size())}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PREV, 0xFFFFFFFF,
                              kAllFields, length},
                      Request{{0}, 0, 31, NAVIGATE_LAST_PEER, 1, NAVIGATE_PREV, 0xFFFFFFFF, kAllFields,
                              length}})
                    ASSERT_NO_FATAL_FAILURE(Expect(coll, r, at));
            Change(round);
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

// Finds look only at main documents: by a category's value and by a
// subject (whole, partial, without case, the last match), in every design,
// through rounds of updates that make responses of matching documents and
// move them.
TEST_F(ResponseReadsTest, FindsAnswerAsTheTreeThroughUpdates) {
    Fill();
    const std::vector<std::string> categories = {"red", "RED", "re", "blue", "blue\\dark", "bl", "", "zinc",
                                                 "none"};
    const WORD flagSets[] = {0, FIND_PARTIAL, FIND_CASE_INSENSITIVE, FIND_LAST_EQUAL,
                             FIND_LAST_EQUAL | FIND_PARTIAL};
    for (const auto &[what, spec] : Designs()) {
        const bool flat = std::string(what) == "flat";
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 40; ++i) {
                std::vector<std::string> key;
                const std::string subject =
                    std::to_string(random_() % 40) + (random_() % 2 == 0 ? " " + std::string(40, 's') : "");
                if (flat) {
                    key.push_back(TextValue(subject));
                } else {
                    key.push_back(TextValue(categories[random_() % categories.size()]));
                    if (random_() % 2 == 0)
                        key.push_back(TextValue(subject));
                }
                const WORD flags = flagSets[random_() % (sizeof flagSets / sizeof *flagSets)];
                Found tree, tables;
                bool served = false;
                FindBothWays(coll, key, flags, &tree, &tables, &served);
                EXPECT_TRUE(served) << what << " " << i;
                ASSERT_TRUE(tree == tables) << what << " round " << round << " find " << i << " flags " << flags
                                            << ": " << tree.status << "/" << tables.status << " at "
                                            << tree.position << "/" << tables.position << ", " << tree.matches
                                            << "/" << tables.matches;
            }
            Change(round);
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

} // namespace

// A main document at the deepest level the tree shows (31 category levels
// and more) has its responses beside it, one in, and one a level higher
// has them below it and then beside its first: every code from every
// entry, and finds (a match at the deepest level is left to the tree),
// read as the tree reads them, through an update that moves a response.
TEST_F(ResponseReadsTest, TheDeepestLevelsReadAsTheTree) {
    const std::string deep = NestedCategory('d', 33), shallow = NestedCategory('s', 30);
    auto doc = [&](const std::string &cat, NOTEID parent) {
        return StoreDoc(db(), {{"Cat", TextList({cat})}, {"Subject", TextValue("x")}}, parent);
    };
    const NOTEID deepMain = doc(deep, 0), shallowMain = doc(shallow, 0);
    NOTEID first = doc("other", deepMain);
    doc("other", first);
    doc(deep, shallowMain);
    for (NOTEID parent = shallowMain, i = 0; i < 3; ++i)
        parent = doc("other", parent);
    doc("other", 0);
    ViewSpec spec = Designs()[1].second;
    spec.selection = "SELECT @All";
    Coll coll(db(), StoreView(db(), spec), 0, unread_);
    ASSERT_EQ(coll.Status(), NOERROR);
    for (int round = 0; round < 2; ++round) {
        const std::string at = "round " + std::to_string(round);
        for (const std::vector<DWORD> &from : Positions(coll)) {
            // The categories between the top and the deepest levels are
            // those of any categorised view.
            if (from.size() > 2 && from.size() < 29)
                continue;
            for (size_t c = 0; c < EveryCode().size(); ++c) {
                const WORD code = EveryCode()[c];
                ASSERT_NO_FATAL_FAILURE(Expect(coll, {from, 0, 31, code, 1, NAVIGATE_NEXT, 3, kMasks[c % 3]}, at));
                ASSERT_NO_FATAL_FAILURE(Expect(
                    coll, {from, 30, 31, NAVIGATE_NEXT, 0, WORD(code | NAVIGATE_MINLEVEL), 5, kAllFields, true},
                    at));
            }
        }
        for (const std::string &category : {deep, shallow, std::string("other")}) {
            Found tree, tables;
            bool served = false;
            FindBothWays(coll, {TextValue(category)}, 0, &tree, &tables, &served);
            EXPECT_EQ(served, category != deep) << at << " " << category.substr(0, 3);
            EXPECT_TRUE(tree == tables) << at << " " << category.substr(0, 3) << ": " << tree.position << "/"
                                        << tables.position << ", " << tree.matches << "/" << tables.matches;
        }
        SetParent(db(), first, shallowMain);
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    }
}
