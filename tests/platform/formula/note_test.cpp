// Evaluating on a note: reading and writing items, note stamps and identity,
// collection functions, and the formulas of the sample add-in.
#include "formula_support.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace formulatest;

namespace {

// Every test starts from an empty note, a clock fixed at 12:00:00 on 1 June 2026 and the UTC zone,
// so results that depend on time are exact. The note lives for the whole test: items written by
// one Run are still there for the next.
class NoteEval : public ::testing::Test {
protected:
    ScopedTZ tz_{"UTC"};
    MemoryNote note_;
    TIMEDATE now_ = Utc(2026, 6, 1, 12, 0, 0);

    Evaluated Run(const std::string &formula) { return Evaluate(formula, &note_, &now_); }
    // Moves a stamp back by whole seconds.
    TIMEDATE Before(int seconds) {
        // The shift is made on a copy, so now_ stays the reference for later calls. Before(125)
        // gives 11:57:55.
        TIMEDATE t = now_;
        EXPECT_EQ(TimeDateAdjust(&t, -seconds, 0, 0, 0, 0, 0), NOERROR);
        return t;
    }
};

TEST_F(NoteEval, ReadsItemsOfEveryValueType) {
    note_.Set("Subject", TextValue("Hello"));
    note_.Set("Tags", TextListValue({"a", "b", "c"}));
    note_.Set("Count", NumberValue(3));
    note_.Set("Sizes", NumberListValue({1, 2}));
    note_.Set("Due", TimeValue(Utc(2026, 7, 1)));
    note_.Set("Body", std::string("\x01\x00\x12\x34", 4)); // composite data: no formula value
    EXPECT_EQ(Run("Subject").value, TextValue("Hello"));
    // Item names are found without regard to case: "subject" reads the item "Subject".
    EXPECT_EQ(Run("subject + \"!\"").value, TextValue("Hello!"));
    EXPECT_EQ(Run("@Elements(Tags)").value, NumberValue(3));
    EXPECT_EQ(Run("Count * 2").value, NumberValue(6));
    EXPECT_EQ(Run("@Sum(Sizes)").value, NumberValue(3));
    EXPECT_EQ(Run("@Month(Due)").value, NumberValue(7));
    // Neither composite data nor a missing item is an error; both read as the empty text.
    EXPECT_EQ(Run("Body").value, TextValue(""));
    EXPECT_EQ(Run("Missing").value, TextValue(""));
    EXPECT_EQ(Run("@IsAvailable(Count):@IsUnavailable(Count):@IsAvailable(Missing)").value,
              NumberListValue({1, 0, 0}));
    // The item name is put together while the formula runs, so it cannot be resolved when the
    // formula is compiled.
    EXPECT_EQ(Run("@GetField(\"Co\" + \"unt\")").value, NumberValue(3));
    // A temporary variable hides an item of the same name.
    EXPECT_EQ(Run("Count := 10; Count + 1").value, NumberValue(11));
    // A damaged item value answers a status instead of being read past its end.
    note_.Set("Broken", Word(0x0501) + Word(5) + Word(1));
    // The type word 0x0501 and the count 5 announce a text list of five entries, but just one more
    // word follows.
    EXPECT_EQ(Run("Broken").status, ERR_FILE_CORRUPT);
}

// Ranges read from items pass through unchanged; arithmetic refuses them.
TEST_F(NoteEval, RangesPassThrough) {
    const TIMEDATE a = Utc(2026, 1, 1), b = Utc(2026, 1, 31);
    // After the type word come the number of single entries and the number of ranges, then the
    // singles, then a pair of ends for each range. Here that is the single time a and the range
    // from a to b.
    const std::string times = Word(0x0401) + Word(1) + Word(1) + Raw(a) + Raw(a) + Raw(b);
    const std::string numbers = Word(0x0301) + Word(1) + Word(1) + Raw(5.0) + Raw(1.0) + Raw(2.0);
    note_.Set("Period", times);
    note_.Set("Span", numbers);
    // A range counts as one element however wide it is, so one single and one range make 2.
    EXPECT_EQ(Run("@Elements(Period):@Elements(Span)").value, NumberListValue({2, 2}));
    ASSERT_EQ(Run("FIELD PeriodCopy := Period; FIELD SpanCopy := Span").status, NOERROR);
    EXPECT_EQ(note_.Get("PeriodCopy"), times);
    EXPECT_EQ(note_.Get("SpanCopy"), numbers);
    // Negation is the one operator here that accepts a range. The ends change places so that the
    // lower one still comes first: 1 to 2 becomes -2 to -1, not -1 to -2.
    EXPECT_EQ(Run("-Span").value, Word(0x0301) + Word(1) + Word(1) + Raw(-5.0) + Raw(-2.0) + Raw(-1.0));
    const Evaluated text = Run("@Text(Period)");
    ASSERT_EQ(text.status, NOERROR);
    // Each element gives one text entry, two in all; the range stays a single entry with its ends
    // joined by " - ".
    EXPECT_EQ(text.value.substr(0, 4), Word(0x0501) + Word(2));
    EXPECT_NE(text.value.find(" - "), std::string::npos);
    EXPECT_EQ(Run("Period + 1").status, ERR_FORMULA_WRONG_TYPE);
    EXPECT_EQ(Run("Span > 1").status, ERR_FORMULA_WRONG_TYPE);
    EXPECT_EQ(Run("@Sum(Span)").status, ERR_FORMULA_WRONG_TYPE);
}

TEST_F(NoteEval, FieldAssignmentsWriteAndDeleteItems) {
    note_.Set("Old", TextValue("x"));
    const Evaluated e =
        Run("FIELD Subject := \"New\" : \"List\"; FIELD Total := 2 * 21; FIELD Old := @DeleteField; "
            "@SetField(\"When\"; [2026-06-01]); Total + 1");
    ASSERT_EQ(e.status, NOERROR);
    EXPECT_TRUE(e.modified);
    EXPECT_EQ(e.value, NumberValue(43)); // reads the item just written
    EXPECT_EQ(note_.Get("Subject"), TextListValue({"New", "List"}));
    EXPECT_EQ(note_.Get("Total"), NumberValue(42));
    EXPECT_FALSE(note_.Has("Old"));
    EXPECT_TRUE(note_.Has("When"));

    // A formula that only reads must leave the modified flag unset and must not call the note's
    // write path at all, even when the item it reads is missing.
    MemoryNote untouched;
    const Evaluated plain = Evaluate("Subject", &untouched);
    EXPECT_FALSE(plain.modified);
    EXPECT_EQ(untouched.writes, 0);
}

TEST_F(NoteEval, WriteFailuresAndBadFieldNames) {
    // The note now refuses writes with this status, which has to come out of the evaluation
    // unchanged.
    note_.writeStatus = ERR_SUMMARY_TOO_BIG;
    EXPECT_EQ(Run("FIELD A := 1").status, ERR_SUMMARY_TOO_BIG);
    // Writes work again from here, so the errors below come from the formula and not from the
    // note.
    note_.writeStatus = NOERROR;
    // The field name must be exactly one text that is not empty; the next line tries a list of two
    // names.
    EXPECT_EQ(Run("@SetField(\"\"; 1)").status, ERR_FORMULA_BAD_ARGUMENT);
    EXPECT_EQ(Run("@SetField(\"a\":\"b\"; 1)").status, ERR_FORMULA_BAD_ARGUMENT);
    // A value that fails to compute must not reach the note. The check for "A" covers both this
    // formula and the write refused earlier.
    EXPECT_EQ(Run("FIELD A := 1/0").status, ERR_FORMULA_DIVIDE_BY_ZERO);
    EXPECT_FALSE(note_.Has("A"));
}

TEST_F(NoteEval, StampsAndIdentity) {
    note_.created = Utc(2026, 1, 2, 3, 4, 5);
    note_.modified = Before(125);
    note_.accessed = Before(1);
    note_.noteId = 0x2A4;
    note_.response = true;
    EXPECT_EQ(Run("@Year(@Created):@Hour(@Created)").value, NumberListValue({2026, 3}));
    // The difference of two times is a number of seconds, here the 125 given to Before.
    EXPECT_EQ(Run("@Integer(@Now - @Modified)").value, NumberValue(125));
    EXPECT_EQ(Run("@Now - @Accessed").value, NumberValue(1));
    // The ID is "NT" and eight hexadecimal digits, padded with zeros: 0x2A4 becomes 000002A4.
    EXPECT_EQ(Run("@NoteID").value, TextValue("NT000002A4"));
    EXPECT_EQ(Run("@DocumentUniqueID").value, TextValue("22222222111111114444444433333333"));
    EXPECT_EQ(Run("@IsResponseDoc").value, NumberValue(1));
    EXPECT_EQ(Run("@IsNewDoc").value, NumberValue(0));
    note_.hasTimes = false; // a note never stored
    note_.noteId = 0;
    EXPECT_EQ(Run("@Modified").value, TextValue(""));
    EXPECT_EQ(Run("@IsNewDoc").value, NumberValue(1));
}

TEST_F(NoteEval, CollectionFunctionsOnlyInsideACollection) {
    // Outside a collection these functions give the empty text instead of a status. @Text makes
    // the second operand text, so both fit in one text list.
    EXPECT_EQ(Run("@DocNumber:@Text(@DocChildren)").value, TextListValue({"", ""}));
    folio::formula::CollectionPosition position;
    position.number = "2.1";
    position.children = 3;
    position.descendants = 7;
    // The note keeps only a pointer, so position has to outlive the evaluations below.
    note_.position = &position;
    EXPECT_EQ(Run("@DocNumber").value, TextValue("2.1"));
    EXPECT_EQ(Run("@DocChildren:@DocDescendants:@IsCategory").value, NumberListValue({3, 7, 0}));
}

// The sample add-in's delete formula, exactly as it writes it.
TEST_F(NoteEval, AddInDeleteFormulaSelectsDocumentsOlderThanFiveMinutes) {
    const std::string formula = "((@Integer(@Now -  @Modified) / 60 ) > 5)";
    // The ages lie around the limit. 300 / 60 is exactly 5 and not above it, while 301 / 60 is
    // about 5.02 and is selected. Division that dropped the fraction would turn 301 and 359 into 5
    // and leave both out.
    const struct {
        int age;
        bool selected;
    } cases[] = {{0, false}, {299, false}, {300, false}, {301, true}, {359, true}, {86400, true}};
    for (const auto &c : cases) {
        note_.modified = Before(c.age);
        const Evaluated e = Run(formula);
        ASSERT_EQ(e.status, NOERROR) << c.age;
        EXPECT_EQ(e.selected, c.selected) << "modified " << c.age << " s before";
    }
}

// The sample add-in's configuration selection, and its SELECT form.
TEST_F(NoteEval, AddInConfigurationSelection) {
    // The first form has no SELECT, so its value decides; the second decides by its SELECT. The
    // operators <> and != must mean the same for both to agree on every case.
    const char *formulas[] = {"(Form=\"LcleanConfigForm\") & (path <> \"\")",
                              "SELECT Form = \"LcleanConfigForm\" & path != \"\""};
    const struct {
        const char *form; // null: no item
        // No entry means no item, one entry a plain text, and more than one a text list.
        std::vector<std::string> path;
        bool selected;
    } cases[] = {
        {"LcleanConfigForm", {"data/a.vdb"}, true},
        {"LcleanConfigForm", {}, false},
        {"LcleanConfigForm", {""}, false},
        {"lcleanconfigform", {"data/a.vdb"}, false},
        {"Other", {"data/a.vdb"}, false},
        {nullptr, {"data/a.vdb"}, false},
        {"LcleanConfigForm", {"", "data/b.vdb"}, true}, // a list: any entry
    };
    for (const char *formula : formulas) {
        for (const auto &c : cases) {
            // A new note for each case keeps items of the previous case from standing in for
            // missing ones.
            MemoryNote note;
            if (c.form)
                note.Set("Form", TextValue(c.form));
            if (c.path.size() == 1)
                note.Set("path", TextValue(c.path[0]));
            else if (!c.path.empty())
                note.Set("path", TextListValue(c.path));
            const Evaluated e = Evaluate(formula, &note);
            ASSERT_EQ(e.status, NOERROR) << formula;
            EXPECT_EQ(e.selected, c.selected) << formula << " form " << (c.form ? c.form : "(none)");
        }
    }
}

TEST_F(NoteEval, SelectDecidesSelectionNotTheValue) {
    note_.Set("Form", TextValue("Memo"));
    Evaluated e = Run("SELECT Form = \"Memo\"; 0");
    EXPECT_TRUE(e.selected);
    EXPECT_EQ(e.value, NumberValue(0));
    // The last SELECT wins: the first one selects the note, then the second rejects it because
    // Form is "Memo".
    e = Run("SELECT @True; SELECT Form = \"Task\"");
    EXPECT_FALSE(e.selected);
    // Without SELECT the value decides, and a text selects nothing, though it is not an error.
    e = Run("\"text\"");
    EXPECT_FALSE(e.selected);
    e = Run("SELECT 1/0");
    EXPECT_EQ(e.status, ERR_FORMULA_DIVIDE_BY_ZERO);
    EXPECT_FALSE(e.selected);
}

// @UserName and @Name need the started platform's identity.
TEST(NoteNames, UserNameAndNameParts) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir[] = "/tmp/formula-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ini = std::string(dir) + "/folio.ini";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // FolioInitIni reads it.
    std::ofstream(ini) << "UserName=CN=Ada Lovelace/OU=Research/O=Example\n";
    ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
    // A part the name does not have gives the empty text, as OU2 does here. A name without any
    // slash counts as the common name alone.
    const struct {
        const char *formula;
        const char *text;
    } cases[] = {
        {"@UserName", "CN=Ada Lovelace/OU=Research/O=Example"},
        {"@Name([CN]; @UserName)", "Ada Lovelace"},
        {"@Name([O]; @UserName)", "Example"},
        {"@Name([OU1]; @UserName)", "Research"},
        {"@Name([OU2]; @UserName)", ""},
        {"@Name([Abbreviate]; @UserName)", "Ada Lovelace/Research/Example"},
        {"@Name([Canonicalize]; \"Ada Lovelace/Example\")", "CN=Ada Lovelace/O=Example"},
        {"@Name([CN]; \"Ada\")", "Ada"},
        {"@Name([O]; \"Ada\")", ""},
    };
    for (const auto &c : cases) {
        const Evaluated e = Evaluate(c.formula);
        EXPECT_EQ(e.status, NOERROR) << c.formula;
        EXPECT_EQ(e.value, TextValue(c.text)) << c.formula;
    }
    EXPECT_EQ(FolioTerm(), NOERROR);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(ini.c_str());
    rmdir(dir);
}

} // namespace
