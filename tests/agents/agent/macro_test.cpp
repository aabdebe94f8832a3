// Old-style macros: agent notes without "$AssistInfo" are read from their
// digit items, written back in their own form while it can hold them, and
// in the newer form once it cannot.
#include <algorithm>
#include <functional>

#include "agent_fixture.h"

namespace {

using namespace agenttest;

// Nothing here holds the text to a single character, and the "11" row below depends on that.
RawItem Digit(const char *name, const std::string &text) {
    return {name, DATATYPE_TEXT, text, ITEM_SUMMARY};
}
RawItem TextItem(const char *name, const std::string &text) {
    return {name, DATATYPE_TEXT, text, ITEM_SUMMARY};
}
// Compiles the text and stores the compiled code, not the source. The length is passed because
// compiled code may hold zero bytes, at which a plain C string would end. The bytes are copied
// into the item before the local formula goes away. The flags are 0, so unlike the text items this
// one is not marked as summary.
RawItem FormulaItem(const char *name, const char *text) {
    const KVFormula formula(text);
    return {name, DATATYPE_FORMULA, std::string(formula.GetCode(), formula.GetCodeLength()), 0};
}

// Each test stores a note of raw items with Macro, reopens it as an agent, and checks either what
// the agent answers or, after a save, what the note then holds. Has and StoredText look at the
// note, while FormulaOf asks the agent.
class AgentMacroTest : public AgentTest {
protected:
    // The hours and day the fixed schedules of macros run at.
    std::string ExtraIni() const override {
        // Hour 5 is usable, so a daily macro starts at 5. Hour 30 is past the end of a day, so the
        // weekly macro is expected to start at 2 instead. Day 3 is expected as Tuesday, which
        // counts Sunday as 1.
        return "DailyMacrosHour=5\nWeeklyMacrosHour=30\nWeeklyMacrosDay=3\n";
    }

    // A stored macro: its title and letters, then the items given.
    NOTEID Macro(std::vector<RawItem> items, const std::string &letters = "",
                 WORD noteClass = NOTE_CLASS_FILTER) {
        // The list is taken by value, so these additions stay out of the caller's table row, which
        // can be used again.
        items.push_back(TextItem("$TITLE", "Old"));
        // The item is stored even when the letters are empty. That matters: the last test leaves
        // the item out altogether, and its note does not load as an agent.
        items.push_back(TextItem("$Flags", letters));
        // Saved searches get this formula too, next to the $Formula2 the test gives them, so a
        // test can tell which of the two was read.
        items.push_back(FormulaItem("$Formula", "FIELD Status := \"old\""));
        return StoreNote(noteClass, items);
    }
    // The agent's formula text and kind ("" when it has none).
    static std::string FormulaOf(KVAgent &agent, KVAGENTFORMULATYPE *type) {
        // An error comes back as empty text, so a comparison with the expected formula fails at
        // the caller without a status of its own to check.
        KVFormula formula;
        if (agent.GetFormula(&formula, type) != KVNOERROR)
            return "";
        return Text(formula.GetText());
    }
    // Reads the note from the database, so a change made on an open agent shows only after Save.
    // It tells a missing item from one that is there but empty, which a comparison with "" might
    // not.
    bool Has(NOTEID id, const char *name) const {
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                return true;
        return false;
    }
};

TEST_F(AgentMacroTest, DigitItemsReadIntoTheAgentsSchedulesAndDocuments) {
    // Each row gives only the items that matter to it; Macro adds the title, letters and formula.
    // With no $Scan a manual macro takes all documents, while an hourly, daily or weekly one takes
    // new or modified ones. $Type "3" is expected as a manual schedule whose documents option is
    // run once.
    const struct Case {
        const char *what;
        std::vector<RawItem> items;
        WORD noteClass;
        KVAGENTSCHEDULE schedule;
        KVAGENTDOCUMENTSOPTION documents;
        // Only the scheduled macro without a period expects 0: with nothing to say when it runs,
        // its schedule reads as never and the agent as disabled.
        int enabled;
        // Daily expects the configured 5 and weekly the fallback 2, because the configured 30 is
        // out of range. The other rows expect 0, the hourly one included.
        unsigned long startHour;
    } cases[] = {
        {"manual, all documents",
         {Digit("$Type", "0")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_ALL,
         1,
         0},
        {"no kind at all",
         {},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_ALL,
         1,
         0},
        {"in view",
         {Digit("$Type", "0"), Digit("$Scan", "1")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_IN_VIEW,
         1,
         0},
        {"unread",
         {Digit("$Scan", "2")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_UNREAD,
         1,
         0},
        {"selected",
         {Digit("$Scan", "3")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_SELECTED,
         1,
         0},
        {"new or modified",
         {Digit("$Scan", "5")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED,
         1,
         0},
        {"two characters are no digit",
         {Digit("$Type", "11"), Digit("$Scan", "2")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_UNREAD,
         1,
         0},
        {"run once",
         {Digit("$Type", "3")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_MANUAL_MENU,
         KVAGENTDOCUMENTSOPTION_RUN_ONCE,
         1,
         0},
        {"new mail",
         {Digit("$Type", "2")},
         NOTE_CLASS_FILTER | NOTE_CLASS_DEFAULT,
         KVAGENTSCHEDULE_NEW_MAIL,
         KVAGENTDOCUMENTSOPTION_NONE,
         1,
         0},
        {"hourly",
         {Digit("$Type", "1"), Digit("$Period", "0")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_EVERY_HOUR,
         KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED,
         1,
         0},
        {"daily at the configured hour",
         {Digit("$Type", "1"), Digit("$Period", "1")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_DAILY,
         KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED,
         1,
         5},
        {"weekly, hour out of range",
         {Digit("$Type", "1"), Digit("$Period", "2")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_WEEKLY_TUESDAY,
         KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED,
         1,
         2},
        {"scheduled without a period",
         {Digit("$Type", "1")},
         NOTE_CLASS_FILTER,
         KVAGENTSCHEDULE_NEVER,
         KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVAgent agent = Reopen(Macro(c.items, "", c.noteClass));
        // Stops the test here if the note did not load, before the getters below are asked for
        // values that would mean nothing.
        ASSERT_NE(nullptr, agent.GetAgentBody());
        EXPECT_EQ(1, agent.IsR3Macro());
        EXPECT_EQ(c.schedule, agent.GetAgentSchedule());
        EXPECT_EQ(c.documents, agent.GetAgentDocumentsOption());
        EXPECT_EQ(c.enabled, agent.GetIsEnabled());
        EXPECT_EQ(c.startHour, agent.GetStartHour());
        KVAGENTFORMULATYPE type;
        // The same formula and kind hold for every row, as no row stores $Operation, and a macro
        // without it modifies documents.
        EXPECT_EQ("FIELD Status := \"old\"", FormulaOf(agent, &type));
        EXPECT_EQ(KVAGENTFORMULATYPE_MODIFY, type);
        agent.Close();
    }
}

TEST_F(AgentMacroTest, OperationsAndSavedSearches) {
    // "7" stands for a digit outside the known ones: it reads as modify, the same as "0" or no
    // digit at all.
    const struct {
        const char *operation;
        KVAGENTFORMULATYPE type;
    } operations[] = {{"0", KVAGENTFORMULATYPE_MODIFY},
                      {"1", KVAGENTFORMULATYPE_SELECT},
                      {"2", KVAGENTFORMULATYPE_NEW_COPY},
                      {"7", KVAGENTFORMULATYPE_MODIFY}};
    for (const auto &o : operations) {
        KVAgent agent = Reopen(Macro({Digit("$Operation", o.operation)}));
        KVAGENTFORMULATYPE type;
        EXPECT_EQ("FIELD Status := \"old\"", FormulaOf(agent, &type));
        EXPECT_EQ(o.type, type) << o.operation;
        agent.Close();
    }

    // A saved search: its own formula, selecting all, and its text query.
    KVAgent search = Reopen(Macro({Digit("$Operation", "1"), FormulaItem("$Formula2", "FIELD Seen := 1"),
                                   TextItem("$Query", "budget"), TextItem("$Highlight", "1 and more")},
                                  "M"));
    // The note says $Operation "1", which made an ordinary macro a select formula above. With the
    // letter M it is a saved search, and the kind expected is modify whatever the digit says.
    KVAGENTFORMULATYPE type;
    const std::string text = FormulaOf(search, &type);
    EXPECT_EQ(KVAGENTFORMULATYPE_MODIFY, type);
    // Position 0 means the text starts with $Formula2, not with the "old" formula Macro also
    // stored. The @All found after it is not in the stored formula; reading the search adds it as
    // the selection.
    EXPECT_EQ(0u, text.find("FIELD Seen := 1"));
    EXPECT_NE(std::string::npos, text.find("@All"));
    // The item holds "1 and more" and still counts as on, so here the first character decides.
    // That differs from $Type, where "11" was not taken as a digit.
    EXPECT_EQ(1, search.GetStoreHighlightsInDocuments());
    KVSearches searches;
    ASSERT_EQ(KVNOERROR, search.GetSearches(&searches));
    // Checked with ASSERT because the next line indexes the first search, which must exist.
    ASSERT_EQ(1u, searches.GetCount());
    EXPECT_EQ("budget", Text(KVSearchByPlainText(searches[0]).GetSearchString()));
}

// A saved search's query is read up to 65405 bytes; a longer one is cut
// there, and one that fits is read whole.
TEST_F(AgentMacroTest, ASavedSearchQueryIsReadUpToItsLimit) {
    // One query sits exactly on the limit, one is 45 bytes over it, and a short one shows that
    // nothing is padded or cut below it.
    const struct { size_t stored, read; } cases[] = {{65405, 65405}, {65450, 65405}, {10, 10}};
    for (const auto &c : cases) {
        // The letter is one byte long, so characters and bytes agree. As all of them are the same,
        // comparing the size below is enough.
        const std::string query(c.stored, 'q');
        // The query is given as a raw item with flags 0, not through TextItem, which would mark
        // this long text as summary.
        KVAgent search = Reopen(
            Macro({FormulaItem("$Formula2", "FIELD Seen := 1"), {"$Query", DATATYPE_TEXT, query, 0}}, "M"));
        KVSearches searches;
        ASSERT_EQ(KVNOERROR, search.GetSearches(&searches));
        ASSERT_EQ(1u, searches.GetCount()) << c.stored;
        EXPECT_EQ(c.read, Text(KVSearchByPlainText(searches[0]).GetSearchString()).size()) << c.stored;
        search.Close();
    }
}

TEST_F(AgentMacroTest, AMacroTheOldFormHoldsIsWrittenBackInIt) {
    // An hourly macro that makes new copies, with a $FieldAction item and two letters. The test
    // changes the comment and the formula's kind, and checks that the rest survives.
    const NOTEID id = Macro(
        {Digit("$Type", "1"), Digit("$Period", "0"), Digit("$Operation", "2"), TextItem("$FieldAction", "x")},
        "BP");
    {
        // The inner block ends the agent's life before the note is looked at, so the checks below
        // see what Save stored and not an agent still open.
        KVAgent agent = Reopen(id);
        ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("kept old")));
        // Setting the kind to select as well as the text is what turns the stored $Operation from
        // "2" into "1".
        ASSERT_EQ(KVNOERROR,
                  agent.SetFormula(KVFormula("FIELD Status := \"new\""), KVAGENTFORMULATYPE_SELECT));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_FALSE(Has(id, "$AssistInfo"));
    // The action item goes with the formula: the old $FieldAction must be removed, not left beside
    // the $FormulaAction that replaces it.
    EXPECT_FALSE(Has(id, "$FieldAction"));
    EXPECT_TRUE(Has(id, "$FormulaAction"));
    const struct {
        // $Scan was not in the note at first. It is written as "5" because the hourly macro was
        // read as taking new or modified documents, so a default that was only implied becomes an
        // item of its own.
        const char *item, *value;
    } stored[] = {
        {"$Type", "1"}, {"$Operation", "1"}, {"$Scan", "5"}, {"$Period", "0"}, {"$Comment", "kept old"}};
    for (const auto &s : stored)
        EXPECT_EQ(s.value, StoredText(id, s.item)) << s.item;
    const std::string letters = StoredText(id, "$Flags");
    EXPECT_NE(std::string::npos, letters.find('B'));
    EXPECT_NE(std::string::npos, letters.find('P'));
    // The search is case-sensitive, and it is the lower-case letter that must not turn up among
    // the old ones.
    EXPECT_EQ(std::string::npos, letters.find('f'));

    KVAgent again = Reopen(id);
    EXPECT_EQ(1, again.IsR3Macro());
    EXPECT_EQ(KVAGENTSCHEDULE_EVERY_HOUR, again.GetAgentSchedule());
    KVAGENTFORMULATYPE type;
    EXPECT_EQ("FIELD Status := \"new\"", FormulaOf(again, &type));
    EXPECT_EQ(KVAGENTFORMULATYPE_SELECT, type);
    again.Close();

    // A hidden manual macro is named in parentheses; a new-mail macro that
    // carried the default bit keeps it.
    const NOTEID hidden = Macro({Digit("$Type", "0"), Digit("$Scan", "3")});
    {
        KVAgent agent = Reopen(hidden);
        // The old form has one digit for both manual kinds, so hiding shows only in the title:
        // "Old" becomes "(Old)" while $Type stays "0" and $Scan stays "3".
        ASSERT_EQ(KVNOERROR, agent.SetAgentSchedule(KVAGENTSCHEDULE_MANUAL_HIDDEN));
        ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("hidden")));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_EQ("(Old)", StoredText(hidden, "$TITLE"));
    EXPECT_EQ("0", StoredText(hidden, "$Type"));
    EXPECT_EQ("3", StoredText(hidden, "$Scan"));
    const NOTEID mail = Macro({Digit("$Type", "2")}, "E", NOTE_CLASS_FILTER | NOTE_CLASS_DEFAULT);
    {
        KVAgent agent = Reopen(mail);
        ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("mail")));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_EQ("2", StoredText(mail, "$Type"));
    // Written as "4" although the macro had no $Scan. New mail has a digit of its own here, beside
    // the "5" that the hourly macro got.
    EXPECT_EQ("4", StoredText(mail, "$Scan"));
    EXPECT_EQ("", StoredText(mail, "$Period"));
    WORD noteClass = 0;
    // The class is asked of the database by note id, so it is the stored class that must still
    // have the default bit after the save.
    ASSERT_EQ(NOERROR, VDBDbGetNoteInfo(DbHandle(), mail, nullptr, nullptr, &noteClass));
    EXPECT_EQ(NOTE_CLASS_FILTER | NOTE_CLASS_DEFAULT, noteClass);
}

// A saved search changed and saved stays a saved search: its own formula,
// its query and its highlighting are read back as they were written.
TEST_F(AgentMacroTest, ASavedSearchIsWrittenBackAsOne) {
    // The note starts with both $Formula and $Formula2. After a save only the second may remain,
    // since the letter M makes it a saved search.
    const NOTEID id =
        Macro({Digit("$Type", "0"), Digit("$Scan", "2"), FormulaItem("$Formula2", "FIELD Seen := 1"),
               TextItem("$Query", "budget"), TextItem("$Highlight", "1")},
              "MP");
    // Kept outside the block because later reads are compared with it: it is the formula as first
    // read, with its added selection.
    std::string formula;
    {
        KVAgent agent = Reopen(id);
        KVAGENTFORMULATYPE type;
        formula = FormulaOf(agent, &type);
        ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("still a search")));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_FALSE(Has(id, "$AssistInfo"));
    EXPECT_FALSE(Has(id, "$Formula"));
    EXPECT_TRUE(Has(id, "$Formula2"));
    EXPECT_EQ("budget", StoredText(id, "$Query"));
    EXPECT_EQ("1", StoredText(id, "$Highlight"));
    const std::string letters = StoredText(id, "$Flags");
    EXPECT_NE(std::string::npos, letters.find('M'));
    EXPECT_NE(std::string::npos, letters.find('P'));

    // Read again, it is the same search; saved once more, its formula does
    // not gather another selection.
    for (int round = 0; round < 2; ++round) {
        // Round 0 reads the result of the first save and round 1 that of the second. If a save
        // stored the added selection inside $Formula2, the next read would add one more and the
        // text would no longer equal the first.
        SCOPED_TRACE(round);
        KVAgent again = Reopen(id);
        EXPECT_EQ(1, again.IsR3Macro());
        KVAGENTFORMULATYPE type;
        EXPECT_EQ(formula, FormulaOf(again, &type));
        EXPECT_EQ(KVAGENTFORMULATYPE_MODIFY, type);
        EXPECT_EQ(KVAGENTDOCUMENTSOPTION_UNREAD, again.GetAgentDocumentsOption());
        EXPECT_EQ(1, again.GetStoreHighlightsInDocuments());
        KVSearches searches;
        ASSERT_EQ(KVNOERROR, again.GetSearches(&searches));
        ASSERT_EQ(1u, searches.GetCount());
        EXPECT_EQ("budget", Text(KVSearchByPlainText(searches[0]).GetSearchString()));
        // A different comment in each round gives every save a real change to write.
        ASSERT_EQ(KVNOERROR, again.SetComment(KVString(round ? "twice" : "once")));
        ASSERT_EQ(KVNOERROR, again.Save());
    }

    // Without highlights the item goes; without its query the search is an
    // ordinary macro with the whole formula.
    {
        KVAgent agent = Reopen(id);
        ASSERT_EQ(KVNOERROR, agent.SetStoreHighlightsInDocuments(0));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_FALSE(Has(id, "$Highlight"));
    // The letter stays: turning highlighting off does not stop the macro being a saved search.
    // Only taking the query away, in the next block, does.
    EXPECT_NE(std::string::npos, StoredText(id, "$Flags").find('M'));
    {
        KVAgent agent = Reopen(id);
        EXPECT_EQ(0, agent.GetStoreHighlightsInDocuments());
        ASSERT_EQ(KVNOERROR, agent.SetSearches(KVSearches()));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    EXPECT_TRUE(Has(id, "$Formula"));
    EXPECT_FALSE(Has(id, "$Formula2"));
    EXPECT_EQ(std::string::npos, StoredText(id, "$Flags").find('M'));
    KVAgent plain = Reopen(id);
    KVAGENTFORMULATYPE type;
    // Drops the spaces before comparing, because the formula now comes from $Formula as a whole
    // and its spacing may differ from the text put together for a search. It drops spaces inside
    // quoted strings too, so it suits only this comparison.
    const auto squeezed = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    EXPECT_EQ(squeezed(formula), squeezed(FormulaOf(plain, &type)));
    // An ordinary macro answers no error and an empty list, so having no searches is not treated
    // as a failure.
    KVSearches none;
    ASSERT_EQ(KVNOERROR, plain.GetSearches(&none));
    EXPECT_EQ(0u, none.GetCount());
}

// What the old form cannot hold sends the macro to the newer form at its
// next save, modified or not; so does asking for it.
TEST_F(AgentMacroTest, AMacroTheOldFormCannotHoldBecomesAnAgent) {
    // The first row changes nothing: $Type "1" without a period reads as disabled, which is enough
    // to convert it. The hour row picks 9 because the configured daily hour is 5; an hour of 5
    // would not show the difference.
    const struct {
        const char *what;
        std::vector<RawItem> items;
        // Run on the reopened agent just before its save, so each row differs from the others only
        // in its items and in this one step.
        std::function<void(KVAgent &)> change;
    } cases[] = {
        {"disabled, unchanged", {Digit("$Type", "1")}, [](KVAgent &) {}},
        {"public access", {}, [](KVAgent &a) { a.SetAllowPublicAccessUsers(1); }},
        {"private", {}, [](KVAgent &a) { a.GetAgentBody()->SetFlag(KVAgentBody::kPrivate, 1); }},
        {"run on weekends off",
         {Digit("$Type", "1"), Digit("$Period", "1")},
         [](KVAgent &a) { a.SetRunOnWeekends(0); }},
        {"a daily hour that is not the configured one",
         {Digit("$Type", "1"), Digit("$Period", "1")},
         [](KVAgent &a) { a.SetStartHour(9); }},
        {"asked for", {}, [](KVAgent &a) { a.ConvertR3MacroToAgent(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID id = Macro(c.items);
        {
            KVAgent agent = Reopen(id);
            c.change(agent);
            ASSERT_EQ(KVNOERROR, agent.Save());
        }
        // The newer form replaces the old one: the new item is there and the old type and formula
        // items are gone, so a later read cannot take the note for a macro.
        EXPECT_TRUE(Has(id, "$AssistInfo"));
        EXPECT_FALSE(Has(id, "$Type"));
        EXPECT_FALSE(Has(id, "$Formula"));
        KVAgent again = Reopen(id);
        EXPECT_EQ(0, again.IsR3Macro());
        KVAGENTFORMULATYPE type;
        EXPECT_EQ("FIELD Status := \"old\"", FormulaOf(again, &type));
        // The converted agent runs and records its run as any other.
        const NOTEID doc = AddDoc("Order", "open");
        // Only the rows that are manual after conversion are run: public access, private and the
        // one asked for. The others have a schedule or are disabled, and for them the formula text
        // above is the check.
        if (again.GetAgentSchedule() == KVAGENTSCHEDULE_MANUAL_MENU) {
            ASSERT_EQ(KVNOERROR, again.Execute());
            EXPECT_EQ("old", Field(doc, "Status"));
        }
        again.Close();
    }
}

// A macro note without design letters stays a plain note: it is no agent
// the library can read, and opening it answers the warning that says why.
TEST_F(AgentMacroTest, AMacroWithoutLettersIsNotLoaded) {
    // Stored directly, because Macro would add the $Flags item whose absence is being tested.
    const NOTEID id = StoreNote(NOTE_CLASS_FILTER, {TextItem("$TITLE", "Bare"), Digit("$Type", "0")});
    // Built by hand instead of through Reopen, so that the answer of Open itself can be checked.
    KVAgent agent(Db(), id);
    ASSERT_EQ(KVWARN_NOT_FOUND, agent.Open());
    EXPECT_EQ(KVWARN_NOT_FOUND, agent.Open()) << "open again, still not loaded";
    // Lives to the end of the test, so it covers the GetFormula call, whose failure is to be
    // compared as a returned status.
    kvtest::ThrowAll off(0);
    KVFormula formula;
    KVAGENTFORMULATYPE type;
    EXPECT_NE(KVNOERROR, agent.GetFormula(&formula, &type));
}

} // namespace
