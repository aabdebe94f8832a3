// Finding by key: the binary search on the sorted keys answers every find
// exactly as the scan of every entry in collection order does (accents,
// case, prefixes, several keys, categorised, descending and multi-value
// columns, empty keys, no match), and partial keys match by collation
// prefix.
#include <algorithm>
#include <set>

#include "collection/handles.h"
#include "collection_fixture.h"
#include "folio/nls.h"

using namespace collectiontest;

namespace {

// Platform text of UTF-8 text.
std::string Om(const std::string &utf8) {
    // The result is built from the returned length, so nothing depends on a terminator. The buffer
    // bounds one text at 512 bytes after translation, and the length passed in is a WORD. The
    // subjects, categories and keys here stay far below both.
    char out[512];
    const WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, utf8.data(), WORD(utf8.size()), out, sizeof out);
    return std::string(out, n);
}

// Used both for the items of stored documents and for find keys, so a key has the same form as the
// value it is compared with.
std::string Text(const std::string &utf8) {
    return TextValue(Om(utf8));
}

// What one find gave back, in a form that compares and prints. After a failed find `where` stays
// empty, so two failures are equal when status and count agree.
struct Answer {
    STATUS status = 0;
    std::string where;
    DWORD count = 0;
    bool operator==(const Answer &o) const {
        return status == o.status && where == o.where && count == o.count;
    }
};

// Lets GoogleTest print both answers when an EXPECT_EQ on them fails. It has to stay in the
// namespace of Answer, because the lookup goes by the argument's type.
std::ostream &operator<<(std::ostream &out, const Answer &a) {
    return out << "status " << a.status << " at " << a.where << " count " << a.count;
}

// Runs one find. `scan` is handed through to FindByKey and is the only thing that differs between
// the two ways being compared, so a difference in the answers comes from the way of finding. The
// key table is held in a local so that its bytes outlive the call.
Answer Ask(HCOLLECTION coll, const std::vector<std::string> &keys, WORD flags, bool scan) {
    const std::string table = KeyTable(keys);
    COLLECTIONPOSITION pos{};
    Answer a;
    a.status = folio::collection::FindByKey(coll, table.data(), flags, &pos, &a.count, scan);
    // The position is taken only on success. What a failed find leaves in `pos` is not part of the
    // answer and must not make two failures differ.
    if (a.status == NOERROR)
        a.where = PositionText(pos);
    return a;
}

// The order matters: SetUp derives each document's other items from the index here, so inserting
// or moving a subject changes which category, number and tags every later one gets. The 32 entries
// mix case pairs, accents, a ligature, a soft hyphen, an empty text, a backslash and texts that
// are prefixes of others.
const std::vector<std::string> kSubjects = {
    "apple",  "Apple",  "APPLE", "apricot", "Apricot", "ápice",  "Äpfel",    "ap",
    "banana", "Banana", "bänd",  "band",    "cote",    "côte",   "coté",     "côté",
    "e",      "é",      "E",     "É",       "æther",   "aether", "a\u00ADb", "ab",
    "",       "zebra",  "Zebra", "日本",    "日本語",  "x\\y",   "Ω",        "ω"};
// Seven entries, which share no factor with the four numbers of SetUp, so categories and numbers
// do not run in step. A backslash separates category levels: "red\dark" lies under "red". The
// empty entry gives some documents no category text.
const std::vector<std::string> kCategories = {"red", "red\\dark", "Red", "blue", "Blue\\light", "bleu", ""};

// Keys as the finds use them: whole texts and prefixes of every kind.
const std::vector<std::string> kTextKeys = {
    "a",     "ap",     "AP",        "Ap",        "apple", "APPLE",   "á",   "ä",  "Äp",    "co",
    "cô",    "CÔ",     "côte",      "cote",      "e",     "É",       "æ",   "ae", "æther", "a\u00AD",
    "ab",    "日",     "日本",      "b",         "band",  "BÄND",    "",    "zz", "red",   "Red",
    "red\\", "red\\d", "RED\\DARK", "red\\dark", "bl",    "Blue\\L", "x\\", "ω",  "Ω"};

// Each view is asked with every one of these, so one set of keys is tried as whole and partial,
// with and without case, and with FIND_LAST_EQUAL on its own and combined.
const std::vector<WORD> kFlags = {0,
                                  FIND_PARTIAL,
                                  FIND_CASE_INSENSITIVE,
                                  FIND_PARTIAL | FIND_CASE_INSENSITIVE | FIND_RETURN_DWORD,
                                  FIND_PARTIAL | FIND_CASE_INSENSITIVE | FIND_LAST_EQUAL,
                                  FIND_LAST_EQUAL};

class FindTest : public StorageTest {
protected:
    // The base fixture is set up before the database is made, and TearDown goes the opposite way.
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("find.vdb");
        // For example, i = 0 stores "apple" in "red" with N 0 and the tags "ápice" and "Red"; i =
        // 31 stores "ω" in "blue" with N 3 and, since 36 % 32 = 4 and 33 % 7 = 5, the tags
        // "Apricot" and "bleu".
        for (size_t i = 0; i < kSubjects.size(); ++i)
            ids_.push_back(
                StoreDoc(db(), {{"Subject", Text(kSubjects[i])},
                                {"Cat", Text(kCategories[i % kCategories.size()])},
                                {"N", NumberValue(double(i % 4))},
                                {"Tags", TextList({Om(kSubjects[(i + 5) % kSubjects.size()]),
                                                   Om(kCategories[(i + 2) % kCategories.size()])})}}));
    }
    // The database goes first, while what the base fixture set up is still there.
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE db() const { return *db_; }

    // Every find of the keys under every flag word answers alike both ways.
    void ExpectSearchAnswersAsScan(const ViewSpec &spec, const std::vector<std::vector<std::string>> &finds) {
        // The view is stored and opened once per call, after the caller has stored its documents,
        // and all finds then run against this one collection.
        Coll coll(db(), StoreView(db(), spec));
        // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its next
        // view.
        ASSERT_EQ(coll.Status(), NOERROR);
        for (const std::vector<std::string> &keys : finds)
            for (WORD flags : kFlags) {
                // The keys are shown in a failure message as the bytes of their item values, in
                // platform text and not in UTF-8.
                std::string shown;
                for (const std::string &k : keys)
                    shown += "[" + k + "]";
                // This proves only that the two ways agree, not that the shared answer is right.
                // The FindAnswers tests check the expected rows themselves.
                EXPECT_EQ(Ask(coll, keys, flags, false), Ask(coll, keys, flags, true))
                    << spec.title << " keys " << shown << " flags " << flags;
            }
    }

    // Held by pointer so that it can be made after the base SetUp and destroyed before the base
    // TearDown.
    std::unique_ptr<Db> db_;
    std::vector<NOTEID> ids_; // the documents of kSubjects, in order
};

// The parameters run flags1, ext, flags2, but the ColumnSpec takes flags2 before ext. The WORD
// cast is needed because `|` yields an int, which braces would refuse to narrow.
ColumnSpec Sorted(const char *name, WORD flags1 = 0, WORD ext = 0, WORD flags2 = 0) {
    return {name, "", WORD(COLUMN_FLAG_SORT | flags1), flags2, ext};
}

// Finds with a single key: 39 listed texts, the 32 subjects in full and one number, 72 in all.
// Some texts occur in both lists, which only repeats a find.
std::vector<std::vector<std::string>> Singles() {
    std::vector<std::vector<std::string>> out;
    for (const std::string &k : kTextKeys)
        out.push_back({Text(k)});
    for (const std::string &s : kSubjects)
        out.push_back({Text(s)});
    // Against a text column this key has the wrong type, and both ways must agree on that too. In
    // the view sorted by N first it meets the documents with i % 4 == 1.
    out.push_back({NumberValue(1)});
    return out;
}

// Finds with two keys, every first with every second: 8 * 9 = 72. The firsts suit a category
// column and the seconds a subject column, each with whole texts, prefixes, an empty key and keys
// that differ in case.
std::vector<std::vector<std::string>> Pairs() {
    std::vector<std::vector<std::string>> out;
    const std::vector<std::string> firsts = {"red", "re", "RED\\d", "bl", "Blue", "", "zz", "red\\dark"};
    const std::vector<std::string> seconds = {"a", "ap", "AP", "é", "co", "日本", "", "ω", "zebra"};
    for (const std::string &a : firsts)
        for (const std::string &b : seconds)
            out.push_back({Text(a), Text(b)});
    return out;
}

TEST_F(FindTest, SearchAnswersAsTheScanUnderEveryCollationRule) {
    struct Case {
        const char *title;
        ColumnSpec column;
    };
    const Case cases[] = {
        {"insensitive", Sorted("Subject")},
        {"case and accents", Sorted("Subject", 0, COLUMN_EXT_CASE_SENSITIVE | COLUMN_EXT_ACCENT_SENSITIVE)},
        {"case only", Sorted("Subject", 0, COLUMN_EXT_CASE_SENSITIVE)},
        {"accents only", Sorted("Subject", 0, COLUMN_EXT_ACCENT_SENSITIVE)},
        {"descending", Sorted("Subject", COLUMN_FLAG_DESCENDING)},
        {"descending by case", Sorted("Subject", COLUMN_FLAG_DESCENDING, COLUMN_EXT_CASE_SENSITIVE)},
        {"multi-value", Sorted("Tags")},
        {"permuted", Sorted("Tags", 0, 0, COLUMN_FLAG2_SEPARATE_MULTIPLE)},
    };
    // The second column is unsorted, so the column under test alone decides the key order. Each
    // case runs 72 finds under 6 flag words, 432 comparisons.
    for (const Case &c : cases) {
        ViewSpec spec;
        spec.title = c.title;
        spec.viewFlags = VIEW_FLAG_FLAT;
        spec.columns = {c.column, {"N", ""}};
        ExpectSearchAnswersAsScan(spec, Singles());
    }
}

TEST_F(FindTest, SearchAnswersAsTheScanWithSeveralKeysAndCategories) {
    struct Case {
        const char *title;
        std::vector<ColumnSpec> columns;
    };
    const Case cases[] = {
        {"categorised", {Sorted("Cat", COLUMN_FLAG_CATEGORY), Sorted("Subject")}},
        {"categorised by case",
         {Sorted("Cat", COLUMN_FLAG_CATEGORY, COLUMN_EXT_CASE_SENSITIVE),
          Sorted("Subject", 0, COLUMN_EXT_ACCENT_SENSITIVE)}},
        {"descending categories",
         {Sorted("Cat", COLUMN_FLAG_CATEGORY | COLUMN_FLAG_DESCENDING),
          Sorted("Subject", COLUMN_FLAG_DESCENDING)}},
        {"two sorted", {Sorted("Cat"), Sorted("Subject", 0, COLUMN_EXT_CASE_SENSITIVE)}},
        {"number first", {Sorted("N"), Sorted("Subject")}},
    };
    for (const Case &c : cases) {
        ViewSpec spec;
        spec.title = c.title;
        spec.viewFlags = VIEW_FLAG_FLAT;
        spec.columns = c.columns;
        std::vector<std::vector<std::string>> finds = Pairs();
        // Single keys in a view with two sorted columns leave the second column unconstrained, so
        // runs of equal first keys are tested as well.
        for (const std::vector<std::string> &one : Singles())
            finds.push_back(one);
        // N holds only 0 to 3, so 0 and 3 are the ends of the stored range and 7 matches no
        // document. In the views that begin with a text column, the first key has the wrong type.
        for (double n : {0.0, 3.0, 7.0})
            for (const char *s : {"a", "É", ""})
                finds.push_back({NumberValue(n), Text(s)});
        ExpectSearchAnswersAsScan(spec, finds);
    }
}

TEST_F(FindTest, SearchAnswersAsTheScanWithResponsesUnderParents) {
    // Responses whose values would match hang under their parents and are
    // never found; the main documents stay in key order between them.
    for (size_t i = 0; i < ids_.size(); i += 3) {
        // For i = 0 the reply has the subject "Apple" and the category "red" and hangs under the
        // document "apple".
        const NOTEID reply = StoreDoc(db(),
                                      {{"Subject", Text(kSubjects[(i + 1) % kSubjects.size()])},
                                       {"Cat", Text(kCategories[i % kCategories.size()])}},
                                      ids_[i]);
        // A response to the response, one level deeper. "ap" and "red" are also keys that the
        // finds use, so counting these rows would change the answers.
        StoreDoc(db(), {{"Subject", Text("ap")}, {"Cat", Text("red")}}, reply);
    }
    struct Case {
        const char *title;
        std::vector<ColumnSpec> columns;
    };
    const Case cases[] = {
        {"flat with responses", {Sorted("Subject")}},
        {"categorised with responses", {Sorted("Cat", COLUMN_FLAG_CATEGORY), Sorted("Subject")}},
        {"descending with responses", {Sorted("Subject", COLUMN_FLAG_DESCENDING, COLUMN_EXT_CASE_SENSITIVE)}},
    };
    for (const Case &c : cases) {
        // VIEW_FLAG_FLAT is left out here, unlike in the other tests, because the responses have
        // to hang under their parents.
        ViewSpec spec;
        spec.title = c.title;
        spec.columns = c.columns;
        std::vector<std::vector<std::string>> finds = Singles();
        // Two keys are asked only where two columns are sorted to take them.
        if (c.columns.size() > 1)
            for (const std::vector<std::string> &pair : Pairs())
                finds.push_back(pair);
        ExpectSearchAnswersAsScan(spec, finds);
    }
}

// What a find answers, by the subjects of the matches from the first one.
class FindAnswers : public FindTest {
protected:
    // Turns an answer into subjects: it reads the whole collection, looks for the row whose
    // position text equals the answer's, and takes `count` rows from there. A find that fails
    // gives an empty list, and so does a position that no row has.
    std::vector<std::string> Matches(HCOLLECTION coll, const std::vector<std::string> &keys, WORD flags) {
        const Answer a = Ask(coll, keys, flags, false);
        std::vector<std::string> out;
        if (a.status != NOERROR)
            return out;
        const std::vector<Row> rows = ReadAll(coll);
        size_t i = 0;
        while (i < rows.size() && rows[i].position != a.where)
            ++i;
        // The count is of consecutive siblings; in a flat view, of entries.
        for (DWORD n = 0; n < a.count && i + n < rows.size(); ++n) {
            char native[256];
            // The summary holds platform text, so it is translated back before it can be compared
            // with the UTF-8 literals of the tests.
            const std::string om = SummaryText(rows[i + n].summary, "Subject");
            const WORD len =
                OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, om.data(), WORD(om.size()), native, sizeof native);
            out.emplace_back(native, len);
        }
        return out;
    }
};

TEST_F(FindAnswers, PartialKeysMatchByCollationPrefix) {
    ViewSpec spec;
    spec.viewFlags = VIEW_FLAG_FLAT;
    spec.columns = {Sorted("Subject")};
    Coll coll(db(), StoreView(db(), spec));
    ASSERT_EQ(coll.Status(), NOERROR);
    const WORD loose = FIND_PARTIAL | FIND_CASE_INSENSITIVE | FIND_RETURN_DWORD;
    using Set = std::multiset<std::string>;
    // A multiset ignores the order of rows that sort alike but still notices a row given twice or
    // missing.
    auto set = [](const std::vector<std::string> &v) { return Set(v.begin(), v.end()); };
    // "æ" sorts as "ae": both are in the run of "ae", and nothing between.
    EXPECT_EQ(set(Matches(coll, {Text("ae")}, loose)), (Set{"æther", "aether"}));
    // An ignorable soft hyphen does not hide a prefix.
    EXPECT_EQ(set(Matches(coll, {Text("ab")}, loose)), (Set{"ab", "a\u00ADb"}));
    // Accents and case are ignored by the column and by the key.
    EXPECT_EQ(set(Matches(coll, {Text("CÔ")}, loose)), (Set{"cote", "côte", "coté", "côté"}));
    EXPECT_EQ(set(Matches(coll, {Text("日")}, loose)), (Set{"日本", "日本語"}));
    // "zebra" and "Zebra" share only the first letter with this key, so no row matches.
    EXPECT_TRUE(Matches(coll, {Text("zz")}, loose).empty());
}

TEST_F(FindAnswers, LooseKeysKeepTheColumnsOtherRules) {
    ViewSpec spec;
    spec.viewFlags = VIEW_FLAG_FLAT;
    // The column is descending and tells accents and case apart, so the flags of a find can loosen
    // only the case.
    spec.columns = {
        Sorted("Subject", COLUMN_FLAG_DESCENDING, COLUMN_EXT_ACCENT_SENSITIVE | COLUMN_EXT_CASE_SENSITIVE)};
    Coll coll(db(), StoreView(db(), spec));
    ASSERT_EQ(coll.Status(), NOERROR);
    using Set = std::multiset<std::string>;
    auto set = [](const std::vector<std::string> &v) { return Set(v.begin(), v.end()); };
    // Accents still count; case does not, when the find says so.
    EXPECT_EQ(set(Matches(coll, {Text("CÔ")}, FIND_PARTIAL | FIND_CASE_INSENSITIVE)), (Set{"côté", "côte"}));
    // Without FIND_PARTIAL the whole text must match. "e" and "E" stay out because the accent
    // counts.
    EXPECT_EQ(set(Matches(coll, {Text("É")}, FIND_CASE_INSENSITIVE)), (Set{"É", "é"}));
    EXPECT_EQ(set(Matches(coll, {Text("É")}, 0)), (Set{"É"}));
}

TEST_F(FindAnswers, PartialKeyReachesIntoNestedCategories) {
    ViewSpec spec;
    spec.viewFlags = VIEW_FLAG_FLAT;
    spec.columns = {Sorted("Cat", COLUMN_FLAG_CATEGORY), Sorted("Subject")};
    Coll coll(db(), StoreView(db(), spec));
    ASSERT_EQ(coll.Status(), NOERROR);
    // The key spans two levels: "RED" must match the outer category without case, and "D" is a
    // prefix of the inner "dark".
    const std::string table = KeyTable({Text("RED\\D")});
    COLLECTIONPOSITION pos{};
    DWORD count = 0;
    // Goes through VIXFindByKey, not through Ask, because the test needs the position itself for
    // its level.
    ASSERT_EQ(VIXFindByKey(coll, table.data(), FIND_PARTIAL | FIND_CASE_INSENSITIVE, &pos, &count), NOERROR);
    // A document under "red\dark", two category levels down.
    const std::vector<Row> rows = ReadAll(coll);
    auto at =
        std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.position == PositionText(pos); });
    // Must be an ASSERT, since `at` is dereferenced below.
    ASSERT_NE(at, rows.end());
    // Levels count from 0: "red" is at 0, "dark" at 1 and the document at 2.
    EXPECT_EQ(pos.Level, 2);
    EXPECT_EQ(SummaryText(at->summary, "Cat"), "red\\dark");
}

// Four documents of each spelling of one word, stored one spelling after
// another: in a column that sorts without case the rows of a spelling lie
// together, so a find that matches case gives all of them from the first
// it finds, when the rows are made and when they are read back from the
// stored index. Without accents, "pear" and "péar" are one spelling.
TEST_F(FindAnswers, EachSpellingsRowsLieTogetherInAColumnSortedWithoutCase) {
    const std::vector<std::string> spellings = {"pear", "Pear", "PEAR", "péar", "Péar", "pEAR"};
    // The rounds are the outer loop, so documents of one spelling are never stored next to each
    // other and the order of storing alone cannot bring their rows together.
    for (int round = 0; round < 4; ++round)
        for (const std::string &s : spellings)
            StoreDoc(db(), {{"Subject", Text(s)}, {"Cat", Text("Fruit\\" + s)}});
    using Set = std::multiset<std::string>;
    auto set = [](const std::vector<std::string> &v) { return Set(v.begin(), v.end()); };
    // The expected rows of a find: times4({"pear", "péar"}) holds 8 entries, four of each.
    auto times4 = [](std::initializer_list<const char *> texts) {
        Set out;
        for (const char *t : texts)
            for (int i = 0; i < 4; ++i)
                out.insert(t);
        return out;
    };
    struct Case {
        const char *title;
        ColumnSpec column;
        std::vector<std::pair<const char *, Set>> finds;
    };
    // Without accents "pear" and "péar" match each other, 8 rows, but case still counts because
    // the finds pass no flags. "PEAR" and "pEAR" have no accented twin and give 4.
    const std::vector<std::pair<const char *, Set>> withoutAccents = {
        {"pear", times4({"pear", "péar"})},
        {"Péar", times4({"Pear", "Péar"})},
        {"PEAR", times4({"PEAR"})},
        {"pEAR", times4({"pEAR"})},
    };
    const Case cases[] = {
        {"without accents", Sorted("Subject"), withoutAccents},
        {"descending", Sorted("Subject", COLUMN_FLAG_DESCENDING), withoutAccents},
        {"with accents",
         Sorted("Subject", 0, COLUMN_EXT_ACCENT_SENSITIVE),
         {{"pear", times4({"pear"})},
          {"péar", times4({"péar"})},
          {"Péar", times4({"Péar"})},
          {"PEAR", times4({"PEAR"})}}},
    };
    for (const Case &c : cases) {
        ViewSpec spec;
        spec.title = c.title;
        spec.viewFlags = VIEW_FLAG_FLAT;
        spec.columns = {c.column};
        // Stored once, outside the loop below, so that the second opening meets the index the
        // first one left.
        const NOTEID view = StoreView(db(), spec);
        // The collection is closed at the end of each pass and opened anew in the next. The word
        // itself only labels failures.
        for (const char *reading : {"made", "read back"}) {
            Coll coll(db(), view);
            ASSERT_EQ(coll.Status(), NOERROR);
            for (const auto &[key, expected] : c.finds) {
                EXPECT_EQ(set(Matches(coll, {Text(key)}, 0)), expected)
                    << c.title << ", " << reading << ": " << key;
                // Also compares position and count with the scan, which the set of subjects alone
                // would not show.
                EXPECT_EQ(Ask(coll, {Text(key)}, 0, false), Ask(coll, {Text(key)}, 0, true))
                    << c.title << ", " << reading << ": " << key;
            }
        }
    }
    // A category of two levels keeps its spellings apart the same way.
    ViewSpec spec;
    spec.title = "two levels";
    spec.viewFlags = VIEW_FLAG_FLAT;
    spec.columns = {Sorted("Cat", COLUMN_FLAG_CATEGORY), Sorted("Subject")};
    std::vector<std::vector<std::string>> finds;
    // One key per spelling, such as "Fruit\pear", and none for the subject column, tried under all
    // six flag words.
    for (const std::string &s : spellings)
        finds.push_back({Text("Fruit\\" + s)});
    ExpectSearchAnswersAsScan(spec, finds);
}

} // namespace
