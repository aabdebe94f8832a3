// Agents are saved and read back equal: actions of every kind, criteria,
// schedule, names and flags; and the refusals of creating and saving.
#include "agent_fixture.h"

#include <fstream>
#include <utility>

#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/notes/kvattach.h"

namespace {

using namespace agenttest;

// Every property a program sets, compared after a save and a fresh open.
struct Snapshot {
    std::string name, comment, server;
    KVACTIONTYPE action;
    int enabled, shared, web, publicAccess, hideBrowsers, weekends;
    KVAGENTSCHEDULE schedule;
    KVAGENTDOCUMENTSOPTION documents;
    unsigned long startHour;
    std::string formula, script, javaClass, simple;
    KVAGENTFORMULATYPE formulaType = KVAGENTFORMULATYPE_MODIFY;
    unsigned long criteria;

    static Snapshot Of(KVAgent &a) {
        Snapshot s{};
        s.name = Text(a.GetName());
        s.comment = Text(a.GetComment());
        s.server = Text(a.GetServerName());
        s.action = a.GetActionType();
        s.enabled = a.GetIsEnabled();
        s.shared = a.GetIsShared();
        s.web = a.GetRunAsWebUser();
        s.publicAccess = a.GetAllowPublicAccessUsers();
        s.hideBrowsers = a.GetHideFromBrowsers();
        s.weekends = a.GetRunOnWeekends();
        s.schedule = a.GetAgentSchedule();
        s.documents = a.GetAgentDocumentsOption();
        s.startHour = a.GetStartHour();
        KVFormula f;
        if (a.GetFormula(&f, &s.formulaType) == KVNOERROR)
            s.formula = Text(f.GetText());
        KVOrielScript script;
        if (a.GetOrielScript(&script) == KVNOERROR)
            s.script = Text(script.GetSource()) + "|" + std::to_string(script.GetObjectCodeLength());
        KVAgentJava java;
        if (a.GetJavaCode(&java) == KVNOERROR)
            s.javaClass = Text(java.GetBaseClassName()) + "|" + std::to_string(java.GetFileList().GetCount());
        a.GetSimpleActionRecords(&s.simple);
        KVSearches searches;
        a.GetSearches(&searches);
        s.criteria = searches.GetCount();
        return s;
    }
    std::string Describe() const {
        return name + "," + comment + "," + server + "," + std::to_string(action) + "," +
               std::to_string(enabled) + std::to_string(shared) + std::to_string(web) +
               std::to_string(publicAccess) + std::to_string(hideBrowsers) + std::to_string(weekends) + "," +
               std::to_string(schedule) + "," + std::to_string(documents) + "," + std::to_string(startHour) +
               "," + formula + "," + script + "," + javaClass + "," + std::to_string(simple.size()) + "," +
               std::to_string(formulaType) + "," + std::to_string(criteria);
    }
    bool operator==(const Snapshot &o) const {
        return name == o.name && comment == o.comment && server == o.server && action == o.action &&
               enabled == o.enabled && shared == o.shared && web == o.web && publicAccess == o.publicAccess &&
               hideBrowsers == o.hideBrowsers && weekends == o.weekends && schedule == o.schedule &&
               documents == o.documents && startHour == o.startHour && formula == o.formula &&
               script == o.script && javaClass == o.javaClass && simple == o.simple &&
               formulaType == o.formulaType && criteria == o.criteria;
    }
};

class AgentStoreTest : public AgentTest {
protected:
    void RoundTrip(KVAgent &agent) {
        ASSERT_EQ(KVNOERROR, agent.Save());
        const Snapshot before = Snapshot::Of(agent);
        const NOTEID id = agent.GetNoteID();
        ASSERT_EQ(KVNOERROR, agent.Close());
        KVAgent again = Reopen(id);
        ASSERT_NE(nullptr, again.GetAgentBody());
        const Snapshot after = Snapshot::Of(again);
        EXPECT_TRUE(before == after) << before.name << ": " << before.Describe() << " / " << after.Describe();
    }
};

TEST_F(AgentStoreTest, AgentsOfEveryKindReloadEqual) {
    KVAgent formula = FormulaAgent("Formula|fa", "FIELD Status := \"x\"", KVAGENTFORMULATYPE_NEW_COPY);
    formula.SetComment(KVString("sets a status"));
    formula.SetAgentSchedule(KVAGENTSCHEDULE_WEEKLY_FRIDAY);
    formula.SetStartHour(3);
    formula.SetRunOnWeekends(0);
    formula.SetServerName(KVString("CN=Alpha/O=Test"));
    KVSearches searches;
    searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")})));
    searches.Append(KVSearchByPlainText(KVString("urgent")));
    formula.SetSearches(searches);
    RoundTrip(formula);

    KVAgent script;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Script"), 0, &script));
    KVOrielScript source;
    source.SetSource(KVString("Sub Initialize\nEnd Sub"));
    source.SetObjectCode("\x01\x02\x03", 3);
    script.SetOrielScript(source);
    script.SetRunAsWebUser(1);
    script.SetAllowPublicAccessUsers(1);
    RoundTrip(script);

    KVAgent simple;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Simple"), 1, &simple));
    simple.SetSimpleActionRecords(ModifyFieldAction("Status", "seen"));
    simple.SetIsEnabled(0);
    simple.SetHideFromBrowsers(1);
    simple.SetAgentSchedule(KVAGENTSCHEDULE_NEW_MAIL);
    RoundTrip(simple);

    KVAgent java;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Java"), 1, &java));
    ASSERT_EQ(KVNOERROR,
              java.CreateJavaCode(KVString("Main.class"), KVString("classes"), KVMakeText({}), nullptr));
    java.SetAgentSchedule(KVAGENTSCHEDULE_EVERY_2_HOURS);
    RoundTrip(java);

    // A new agent without an action keeps an empty simple-action list.
    KVAgent empty;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Empty"), 1, &empty));
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, empty.GetActionType());
    RoundTrip(empty);
}

TEST_F(AgentStoreTest, NewAgentDefaults) {
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("(Defaults|dflt)"), 0, &agent));
    EXPECT_EQ("Defaults", Text(agent.GetName()));
    EXPECT_EQ(0, agent.GetIsShared());
    EXPECT_EQ(1, agent.GetIsEnabled());
    EXPECT_EQ(KVAGENTSCHEDULE_MANUAL_MENU, agent.GetAgentSchedule());
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, agent.GetActionType());
    KVAgent copy = agent;
    ASSERT_EQ(KVNOERROR, agent.Save());
    // A private agent is stored with the private class bit, and every handle
    // on the saved agent answers the class stored.
    WORD noteClass = 0;
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), agent.GetNoteID(), 0, &note));
    VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass);
    VDBNoteClose(note);
    EXPECT_EQ(0x1200, noteClass);
    EXPECT_EQ(0x1200, agent.GetNoteClass());
    EXPECT_EQ(0x1200, copy.GetNoteClass());
    EXPECT_EQ(0x1200, Reopen(agent.GetNoteID()).GetNoteClass());
    // Shared, it loses the bit at its next save.
    ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->Share(1));
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ(0x0200, agent.GetNoteClass());
    EXPECT_EQ(0x0200, Reopen(agent.GetNoteID()).GetNoteClass());
    ASSERT_EQ(KVNOERROR, agent.Close());
    ASSERT_EQ(KVNOERROR, agent.Open());
    EXPECT_EQ(0x0200, agent.GetNoteClass());
}

TEST_F(AgentStoreTest, HiddenManualAgentTitleIsInParentheses) {
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Quiet|q"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetAgentSchedule(KVAGENTSCHEDULE_MANUAL_HIDDEN));
    ASSERT_EQ(KVNOERROR, agent.Save());
    // The title as given at creation.
    EXPECT_EQ("(Quiet|q)", StoredText(agent.GetNoteID(), "$TITLE"));
    KVAgent again = Reopen(agent.GetNoteID());
    EXPECT_EQ("Quiet", Text(again.GetName()));
    EXPECT_EQ("q", Text(again.GetAlias()));
    EXPECT_EQ(KVAGENTSCHEDULE_MANUAL_HIDDEN, again.GetAgentSchedule());
}

// The title's parentheses, its name and alias, and the letters of
// "$AssistFlags", as loading and saving an agent handle them.
TEST_F(AgentStoreTest, ParenthesesNamesAndLetters) {
    const struct {
        const char *name;
        int enclose;
        const char *result;
    } parens[] = {
        {"Quiet", 1, "(Quiet)"}, {"(Quiet)", 1, "(Quiet)"}, {"(Quiet)", 0, "Quiet"}, {"Quiet", 0, "Quiet"},
        {"((a))", 0, "(a)"},     {"(half", 1, "(half"},     {"half)", 0, "half)"},   {"()", 0, ""},
    };
    for (const auto &p : parens) {
        KVString result("");
        ASSERT_EQ(KVNOERROR, KVAgentBody::EncloseNameInParens(KVString(p.name), &result, p.enclose));
        EXPECT_EQ(p.result, Text(result)) << p.name << " " << p.enclose;
    }
    KVString kept("x:");
    ASSERT_EQ(KVNOERROR, KVAgentBody::EncloseNameInParens(KVString("a"), &kept, 1));
    EXPECT_EQ("x:(a)", Text(kept)); // appended to what the result holds

    const struct {
        const char *title, *name, *alias;
    } titles[] = {{"Archive", "Archive", ""},
                  {"Archive|arch", "Archive", "arch"},
                  {" Archive | arch ", "Archive", "arch"},
                  {"A|b|c", "A", "b|c"}};
    for (const auto &t : titles) {
        KVString name, alias;
        ASSERT_EQ(KVNOERROR, KVAgentBody::GetNameAndAlias(KVString(t.title), &name, &alias));
        EXPECT_EQ(t.name, Text(name)) << t.title;
        EXPECT_EQ(t.alias, Text(alias)) << t.title;
    }

    const struct {
        const char *letters;
        KVAGENTFLAGS flag;
        int on;
        const char *result;
    } letters[] = {{"", KVAGENTFLAG_ENABLED, 1, "E"},
                   {"NP", KVAGENTFLAG_ENABLED, 1, "NPE"},
                   {"ENP", KVAGENTFLAG_ENABLED, 1, "ENP"},
                   {"ENEP", KVAGENTFLAG_ENABLED, 0, "NP"},
                   {"NP", KVAGENTFLAG_HIDDEN, 0, "NP"}};
    for (const auto &l : letters) {
        KVString result;
        ASSERT_EQ(KVNOERROR, KVAgentBody::SetAgentFlag(KVString(l.letters), l.flag, l.on, &result));
        EXPECT_EQ(l.result, Text(result)) << l.letters;
        EXPECT_EQ(l.on, KVAgentBody::AgentFlagIsSet(result, l.flag)) << l.letters;
    }
    EXPECT_EQ(0, KVAgentBody::AgentFlagIsSet(KVString(), KVAGENTFLAG_PRIVATE));

    kvtest::ThrowAll off(0);
    KVString out;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, KVAgentBody::EncloseNameInParens(KVString("a"), nullptr, 1));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, KVAgentBody::EncloseNameInParens(KVString(""), &out, 1));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, KVAgentBody::GetNameAndAlias(KVString("a"), nullptr, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              KVAgentBody::SetAgentFlag(KVString("E"), KVAGENTFLAG_ENABLED, 1, nullptr));
}

TEST_F(AgentStoreTest, EnableOnlySaveRewritesOnlyTheFlags) {
    KVAgent agent = FormulaAgent("Toggle", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    // The items a full rewrite would write again stay as they were.
    auto items = [&]() {
        std::string kept;
        for (const RawItem &item : ReadNote(agent.GetNoteID()))
            if (item.name == "$UpdatedBy" || item.name == "$AssistInfo" || item.name == "$AssistAction")
                kept += item.name + item.data;
        return kept;
    };
    const std::string before = items();
    ASSERT_EQ(KVNOERROR, agent.SetIsEnabled(0));
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ(before, items());
    EXPECT_EQ(0, Reopen(agent.GetNoteID()).GetIsEnabled());
}

TEST_F(AgentStoreTest, DuplicateNamesAreRefused) {
    KVAgent first = FormulaAgent("Same", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, first.Save());
    KVAgent second = FormulaAgent("Same", "FIELD A := 2");
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, second.Save());
    EXPECT_EQ(0u, second.GetNoteID()); // nothing written
    ASSERT_EQ(KVNOERROR, second.SetName(KVString("Other")));
    ASSERT_EQ(KVNOERROR, second.Save());
    ASSERT_EQ(KVNOERROR, second.Save()); // no longer new: no check
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, first.SetName(KVString("Other")));
}

TEST_F(AgentStoreTest, OpenCloseAndTypeChecks) {
    KVAgent agent = FormulaAgent("Life", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    KVAgentBody *body = agent.GetAgentBody();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Open(1));
    EXPECT_EQ(KVWARN_ALREADY_OPEN, body->Open(0));

    // A document is no agent, and an agent handle takes no other body.
    const NOTEID docID = AddDoc("Order", "open");
    KVNote doc(Db(), docID);
    ASSERT_EQ(KVNOERROR, doc.Open());
    EXPECT_EQ(KVERR_NOTE_MISMATCH, kvtest::ThrownBy([&] { KVAgent wrong(doc); }));
    KVNote closed(Db(), agent.GetNoteID());
    EXPECT_EQ(KVNOERROR, kvtest::ThrownBy([&] { KVAgent fine(closed); }));

    // A null handle and a closed one.
    KVAgent null;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.SetComment(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { null.GetIsEnabled(); }));
    ASSERT_EQ(KVNOERROR, agent.Close());
    EXPECT_EQ(KVERR_NOTE_CLOSED, agent.SetComment(KVString("x")));
    EXPECT_EQ(KVERR_NOTE_CLOSED, kvtest::ThrownBy([&] { agent.GetIsEnabled(); }));
}

TEST_F(AgentStoreTest, ActionGettersOfAnotherKindAreRefused) {
    KVAgent agent = FormulaAgent("Kinds", "FIELD A := 1");
    KVOrielScript script;
    KVAgentJava java;
    std::string records;
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, agent.GetOrielScript(&script));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, agent.GetJavaCode(&java));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, agent.GetSimpleActionRecords(&records));
    KVFormula formula;
    KVAGENTFORMULATYPE type;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.GetFormula(nullptr, &type));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.GetFormula(&formula, nullptr));
    EXPECT_EQ(KVNOERROR, agent.GetFormula(&formula, &type));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.CreateJavaCode(KVAgentJava(), nullptr));
}

TEST_F(AgentStoreTest, ScheduleTable) {
    KVAgent agent = FormulaAgent("Schedules", "FIELD A := 1");
    for (uint32_t s = 0; s <= KVAGENTSCHEDULE_PASTED; ++s) {
        if (s == KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY)
            continue; // answers by its interval
        ASSERT_EQ(KVNOERROR, agent.SetAgentSchedule(static_cast<KVAGENTSCHEDULE>(s))) << s;
        EXPECT_EQ(s, agent.GetAgentSchedule()) << s;
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.SetAgentSchedule(static_cast<KVAGENTSCHEDULE>(22)));

    struct {
        unsigned long hours, minutes;
        KVAGENTSCHEDULE schedule;
    } intervals[] = {{0, 30, KVAGENTSCHEDULE_EVERY_30_MINUTES},
                     {1, 0, KVAGENTSCHEDULE_EVERY_HOUR},
                     {8, 0, KVAGENTSCHEDULE_EVERY_8_HOURS},
                     {1, 15, KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY}};
    for (const auto &i : intervals) {
        ASSERT_EQ(KVNOERROR, agent.SetHoursAndMinutes(i.hours, i.minutes));
        EXPECT_EQ(i.schedule, agent.GetAgentSchedule());
        unsigned long h = 0, m = 0;
        ASSERT_EQ(KVNOERROR, agent.GetHoursAndMinutes(&h, &m));
        EXPECT_EQ(i.hours * 60 + i.minutes, h * 60 + m);
    }
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, agent.SetStartHour(25));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, agent.SetDayOfMonth(32));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.SetAgentDocumentsOption(static_cast<KVAGENTDOCUMENTSOPTION>(2)));
}

// The interval is stored in 16 bits: 1100 hours would have been saved as
// another schedule without a word.
TEST_F(AgentStoreTest, AnIntervalTooLongToStoreIsRefused) {
    KVAgent agent = FormulaAgent("Long interval", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.SetHoursAndMinutes(2, 5));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, agent.SetHoursAndMinutes(1100, 0));
    unsigned long h = 0, m = 0;
    ASSERT_EQ(KVNOERROR, agent.GetHoursAndMinutes(&h, &m));
    EXPECT_EQ(125u, h * 60 + m);
    ASSERT_EQ(KVNOERROR, agent.SetHoursAndMinutes(1092, 15)); // 65535 minutes fits
    RoundTrip(agent);
}

TEST_F(AgentStoreTest, SearchesNamingMissingFoldersOrFormsAreRefused) {
    KVAgent agent = FormulaAgent("Where", "FIELD A := 1");
    KVSearches folder;
    folder.Append(KVSearchInFolder(KVString("No such folder")));
    EXPECT_EQ(KVERR_INVALID_IN_FOLDER_SEARCH, agent.SetSearches(folder));
    KVSearches form;
    form.Append(KVSearchByFieldsInForm(KVString("No such form"), KVText(), KVText()));
    EXPECT_EQ(KVERR_INVALID_FIELDS_IN_FORM_SEARCH, agent.SetSearches(form));
}

} // namespace

namespace {

using namespace agenttest;

class AgentLimitsTest : public AgentTest {
protected:
    // Rewrites one stored item of a saved agent through the platform.
    void Rewrite(NOTEID id, const char *name, const std::string &data, WORD type) {
        NOTEHANDLE note = 0;
        ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
        VDBItemDelete(note, name, static_cast<WORD>(std::strlen(name)));
        ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), type,
                                         data.data(), static_cast<DWORD>(data.size())));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        VDBNoteClose(note);
    }
};

TEST_F(AgentLimitsTest, MoreThanTenTermsAreRefusedAtSave) {
    KVAgent agent = FormulaAgent("Terms", "FIELD A := 1");
    std::vector<KVString> terms(11, KVString("t"));
    KVSearches searches;
    searches.Append(KVSearchByTextTerms(1, KVMakeText(terms)));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, agent.Save());
}

// A stored script length near 4 GB wrapped the bounds test and was read.
TEST_F(AgentLimitsTest, AStoredScriptLengthBeyondItsItemIsRefused) {
    KVAgent agent = ScriptAgent("Long script", "Print 1");
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    ODS_ACTIONSCRIPT_REC rec{};
    rec.Header.Signature = SIG_ACTION_SCRIPT;
    rec.DataLength = 0xFFFFFFF0u;
    const std::string action =
        std::string("\x81\x02", 2) + std::string(reinterpret_cast<const char *>(&rec), sizeof rec) + "Print";
    Rewrite(id, "$AssistAction", action, 16);
    KVAgent again(Db(), id);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, again.Open());
}

// A formula record whose signature or header no longer reads as a formula's
// was taken for no formula at all: the agent opened, and its next save
// wrote the action without its formula. It is refused when opened now, and
// the stored action stays as it was.
TEST_F(AgentLimitsTest, AFormulaRecordThatDoesNotReadIsRefusedNotWrittenEmpty) {
    KVAgent agent = FormulaAgent("Damaged formula", "FIELD Status := \"billed\"");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    const std::vector<RawItem> stored = ItemsNamed(ReadNote(id), "$AssistAction");
    ASSERT_EQ(1u, stored.size());
    const size_t record = ODSLength(ODS_ACTIONHEADER);
    ASSERT_GT(stored[0].data.size(), record + 2);
    // The record's signature byte, the byte that says its header form, and
    // the length word of the compiled code the record holds (its code then
    // decompiles to nothing, and was written back empty).
    const size_t code = record + ODSLength(ODS_ACTIONFORMULA);
    ASSERT_GT(stored[0].data.size(), code + 4);
    for (auto [at, flip] : {std::pair<size_t, int>{record, 0x10}, {record + 1, 0x10}, {code + 2, 0x59}}) {
        RawItem damaged = stored[0];
        damaged.data[at] = static_cast<char>(damaged.data[at] ^ flip);
        ASSERT_EQ(NOERROR, ReplaceItems(id, "$AssistAction", {damaged}));
        KVAgent again(Db(), id);
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, again.Open()) << at;
        again.SetComment(KVString("edited"));
        again.Save();
        again.Close();
        const std::vector<RawItem> after = ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, after.size()) << at;
        EXPECT_EQ(damaged.data, after[0].data) << at;
    }
}

// A record whose own length word lies is passed over by the readers, so the
// agent opens; an edit of something else then rewrote the action from what
// was read. The stored action items are left as they are unless the action
// itself is set, and setting it writes it whole.
TEST_F(AgentLimitsTest, AnEditOfSomethingElseLeavesADamagedActionAsStored) {
    const size_t record = ODSLength(ODS_ACTIONHEADER);
    const struct {
        const char *what;
        bool script;
    } cases[] = {{"formula", false}, {"script", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVAgent agent;
        if (c.script) {
            ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString(c.what), 1, &agent));
            KVOrielScript script;
            script.SetSource(KVString("Print 1"));
            ASSERT_EQ(KVNOERROR, agent.SetOrielScript(script));
        } else {
            agent = FormulaAgent(c.what, "FIELD Status := \"billed\"");
        }
        ASSERT_EQ(KVNOERROR, agent.Save());
        const NOTEID id = agent.GetNoteID();
        ASSERT_EQ(KVNOERROR, agent.Close());
        const std::vector<RawItem> sound = ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, sound.size());
        ASSERT_GT(sound[0].data.size(), record + 4);
        RawItem damaged = sound[0];
        damaged.data[record + 2] = static_cast<char>(damaged.data[record + 2] + 1);
        ASSERT_EQ(NOERROR, ReplaceItems(id, "$AssistAction", {damaged}));
        const std::vector<RawItem> extra = ItemsNamed(ReadNote(id), "$AssistAction_Ex");

        KVAgent again = Reopen(id);
        ASSERT_EQ(KVNOERROR, again.SetComment(KVString("Edited")));
        ASSERT_EQ(KVNOERROR, again.Save());
        ASSERT_EQ(KVNOERROR, again.Close());
        std::vector<RawItem> after = ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ(damaged.data, after[0].data);
        EXPECT_EQ(extra.size(), ItemsNamed(ReadNote(id), "$AssistAction_Ex").size());
        EXPECT_EQ("Edited", StoredText(id, "$Comment"));

        // The action set again (as it reads) is written whole.
        KVAgent set = Reopen(id);
        if (c.script) {
            KVOrielScript script;
            ASSERT_EQ(KVNOERROR, set.GetOrielScript(&script));
            ASSERT_EQ(KVNOERROR, set.SetOrielScript(script));
        } else {
            KVFormula formula;
            KVAGENTFORMULATYPE type = KVAGENTFORMULATYPE_MODIFY;
            ASSERT_EQ(KVNOERROR, set.GetFormula(&formula, &type));
            ASSERT_EQ(KVNOERROR, set.SetFormula(formula, type));
        }
        ASSERT_EQ(KVNOERROR, set.Save());
        ASSERT_EQ(KVNOERROR, set.Close());
        after = ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ(sound[0].data, after[0].data);
    }
}

// The run log's segment has a length of its own; a log without a NUL was
// read past its end.
TEST_F(AgentLimitsTest, RunLogIsTakenByItsLength) {
    ODS_ASSISTRUNINFO record{};
    record.ProcessedDocs = 4;
    record.ExitCode = 0xC000 | 0x0123;
    const char log[] = {'r', 'a', 'n', 'X', 'X'};
    const KVAgentRunData data(record, log, 3);
    EXPECT_EQ("ran", Text(data.GetRunLog()));
    EXPECT_EQ(4u, data.GetDocumentsProcessed());
    EXPECT_EQ(0x0123u, data.GetExitStatus()); // the two top bits are not a status
}

// Names of Java files choose no directory: stored ones that would are
// dropped, and a program cannot set them.
TEST_F(AgentLimitsTest, JavaFileNamesArePlainNames) {
    KVAgentJava java;
    for (const char *bad : {"../evil.class", "/etc/passwd", "..", "a\\b.class"})
        EXPECT_EQ(KVERR_INVALID_PARAMETER, java.SetFileList(KVMakeText({KVString(bad)}))) << bad;
    std::string stored;
    java.SetBaseClassName(KVString("Main.class"));
    ASSERT_EQ(KVNOERROR, java.SetFileList(KVMakeText({KVString("Main.class")})));
    ASSERT_EQ(KVNOERROR, java.Write(&stored));
    // A stored list naming a path, as another replica might send it.
    const std::string tampered =
        stored.substr(0, stored.size() - 2 - 12) + std::string("../x.class\0\0\0\0", 14);
    ODS_ACTIONJAVA_REC rec{};
    std::memcpy(&rec, tampered.data(), sizeof rec);
    rec.FileListLength = 12;
    std::string fixed = tampered;
    std::memcpy(&fixed[0], &rec, sizeof rec);
    KVAgentJava read;
    ASSERT_EQ(KVNOERROR, read.Read(fixed.data(), static_cast<uint32_t>(fixed.size())));
    EXPECT_EQ(0u, read.GetFileList().GetCount());
    // A length past the record is refused.
    rec.LibraryListLength = 500;
    std::memcpy(&fixed[0], &rec, sizeof rec);
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, read.Read(fixed.data(), static_cast<uint32_t>(fixed.size())));
}

} // namespace

namespace {

using namespace agenttest;

TEST_F(AgentStoreTest, ACopyIsSavedLikeANewAgent) {
    KVAgent source = FormulaAgent("Original", "FIELD Status := \"copied\"");
    ASSERT_EQ(KVNOERROR, source.Save());
    KVAgent copy;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(source, &copy));
    ASSERT_NE(nullptr, copy.GetAgentBody());
    // The copy still has the source's name: its save checks it like a new one's.
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, copy.Save());
    ASSERT_EQ(KVNOERROR, copy.SetName(KVString("Copy")));
    ASSERT_EQ(KVNOERROR, copy.Save());
    KVFormula formula;
    KVAGENTFORMULATYPE type;
    KVAgent again = Reopen(copy.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.GetFormula(&formula, &type));
    EXPECT_EQ("FIELD Status := \"copied\"", Text(formula.GetText()));
    const NOTEID doc = AddDoc("Order", "open");
    ASSERT_EQ(KVNOERROR, again.Execute());
    EXPECT_EQ("copied", Field(doc, "Status"));

    KVAgent closed;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, db_.CreateAgent(closed, &copy));
}

// A copy into another database, saved through its handle, gets run
// information of its own there and runs.
TEST_F(AgentStoreTest, ACopyIntoAnotherDatabaseSavesAndRuns) {
    KVAgent source = FormulaAgent("Original", "FIELD Status := \"copied\"");
    ASSERT_EQ(KVNOERROR, source.Save());
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("other.vdb"), &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    other.GetDatabaseBody()->SetSignDesignNotes(0);
    KVAgent copy;
    ASSERT_EQ(KVNOERROR, other.CreateAgent(source, &copy));
    ASSERT_EQ(KVNOERROR, copy.Save());
    ASSERT_TRUE(copy.IsOpen());
    KVAgent again(other.GetDatabaseBody(), copy.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.Open());
    ASSERT_EQ(KVNOERROR, again.Execute());
    EXPECT_EQ(KVNOERROR, again.GetAgentRunData().GetExitStatus());
}

// Without a handle for it, the copy is stored at once as the source's note
// holds it.
TEST_F(AgentStoreTest, ACopyWithoutAHandleIsStoredAtOnce) {
    KVAgent source = FormulaAgent("Original", "FIELD Status := \"copied\"");
    ASSERT_EQ(KVNOERROR, source.Save());
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(source, nullptr));
    KVAgentArray agents;
    ASSERT_EQ(KVNOERROR, db_.GetAgents(&agents, 1));
    ASSERT_EQ(2u, agents.GetCount());
    for (uint32_t i = 0; i < 2; ++i) {
        KVAgent agent = agents[i];
        ASSERT_EQ(KVNOERROR, agent.Open());
        KVFormula formula;
        KVAGENTFORMULATYPE type;
        ASSERT_EQ(KVNOERROR, agent.GetFormula(&formula, &type));
        EXPECT_EQ("FIELD Status := \"copied\"", Text(formula.GetText()));
    }
}

} // namespace

namespace {

using namespace agenttest;

class AgentJavaFilesTest : public AgentTest {};

TEST_F(AgentJavaFilesTest, AJavaAgentTakesTheCodeFilesOfTheNoteItsCodeSetIsBoundTo) {
    kvtest::ThrowAll off(0);
    // The files lie on a script library's note.
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    const std::string path = DataDir().File("Main.class");
    {
        std::ofstream out(path, std::ios::binary);
        out << "class bytes";
    }
    KVAttachment file;
    ASSERT_EQ(KVNOERROR, library.CreateAttachment(KVString(path.c_str()), &file));
    KVAgentJava code;
    code.SetBaseClassName(KVString("Main.class"));
    code.SetCodePath(KVString("classes"));
    code.SetFileList(KVMakeText({KVString("Main.class")}));
    code.SetNoteBody(library.GetNoteBody());

    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Java"), 1, &agent));
    KVAgentJava made;
    ASSERT_EQ(KVNOERROR, agent.CreateJavaCode(code, &made));
    EXPECT_EQ(agent.GetNoteBody(), made.GetNoteBody());
    EXPECT_TRUE(agent.HasAttachment(KVString("Main.class")));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    agent.Close();

    KVAgent again = Reopen(id);
    EXPECT_TRUE(again.HasAttachment(KVString("Main.class")));
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ(again.GetNoteBody(), back.GetNoteBody());
    EXPECT_EQ("Main.class", Text(back.GetBaseClassName()));
    // A listed file the bound note lacks: the agent stays a Java agent.
    code.SetFileList(KVMakeText({KVString("Main.class"), KVString("Gone.class")}));
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, again.CreateJavaCode(code, nullptr));
    EXPECT_EQ(KVACTIONTYPE_JAVA, again.GetActionType());
}

} // namespace

namespace {

using namespace agenttest;

class AgentShareTest : public AgentTest {
protected:
    static WORD NoteClass(KVAgent &agent) {
        WORD noteClass = 0;
        EXPECT_EQ(NOERROR, VDBNoteGetInfo(agent.GetNoteBody()->GetNoteHandle(), NOTE_INFO_CLASS, &noteClass));
        return noteClass;
    }
};

TEST_F(AgentShareTest, SharingChangesTheOpenNoteAtOnce) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Shared"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.Save());
    ASSERT_EQ(1, agent.GetIsShared());
    ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->Share(0));
    EXPECT_EQ(0, agent.GetIsShared());
    EXPECT_EQ(0x1000, NoteClass(agent) & 0x1000);
    EXPECT_EQ(0, agent.GetAllowDesignRefreshToModify()); // a private agent keeps its design
    ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->Share(1));
    EXPECT_EQ(1, agent.GetIsShared());
    EXPECT_EQ(0, NoteClass(agent) & 0x1000);
}

} // namespace

namespace {

using namespace agenttest;

class AgentFlagTest : public AgentTest {};

// Each one-bit setter turns its property on only for the value the
// property's own rule names; every other value turns it off, and the call
// answers 0 either way. What a setter left is what a fresh open reads.
TEST_F(AgentFlagTest, SettersTurnTheirPropertyOnOnlyForTheirValue) {
    using Set = KVSTATUS (KVAgent::*)(int);
    using Get = int (KVAgent::*)() const;
    const struct {
        const char *name;
        Set set;
        Get get;
        // What the getter answers after the setter was given 1, 2, -1, 0.
        int after[4];
    } flags[] = {
        {"enabled", &KVAgent::SetIsEnabled, &KVAgent::GetIsEnabled, {1, 0, 0, 0}},
        {"hide from browsers", &KVAgent::SetHideFromBrowsers, &KVAgent::GetHideFromBrowsers, {1, 0, 0, 0}},
        {"hide from clients", &KVAgent::SetHideFromClients, &KVAgent::GetHideFromClients, {1, 0, 0, 0}},
        {"hide from R4", &KVAgent::SetHideFromR4Clients, &KVAgent::GetHideFromR4Clients, {1, 0, 0, 0}},
        {"run as web user", &KVAgent::SetRunAsWebUser, &KVAgent::GetRunAsWebUser, {1, 0, 0, 0}},
        {"search bar",
         &KVAgent::SetShowSearchInSearchBarMenu,
         &KVAgent::GetShowSearchInSearchBarMenu,
         {1, 0, 0, 0}},
        {"highlights",
         &KVAgent::SetStoreHighlightsInDocuments,
         &KVAgent::GetStoreHighlightsInDocuments,
         {1, 0, 0, 0}},
        {"choose server",
         &KVAgent::SetChooseServerWhenEnabled,
         &KVAgent::GetChooseServerWhenEnabled,
         {1, 0, 0, 0}},
        // Only 0 forbids the refresh, only 0 stops weekend runs.
        {"design refresh",
         &KVAgent::SetAllowDesignRefreshToModify,
         &KVAgent::GetAllowDesignRefreshToModify,
         {1, 1, 1, 0}},
        {"weekends", &KVAgent::SetRunOnWeekends, &KVAgent::GetRunOnWeekends, {1, 1, 1, 0}},
        // Only the low bit counts.
        {"public access",
         &KVAgent::SetAllowPublicAccessUsers,
         &KVAgent::GetAllowPublicAccessUsers,
         {1, 0, 1, 0}},
    };
    const int values[4] = {1, 2, -1, 0};
    KVAgent agent = FormulaAgent("Flags", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    for (const auto &f : flags)
        for (int i = 0; i < 4; ++i) {
            // From the other state, so that each value has something to change.
            ASSERT_EQ(KVNOERROR, (agent.*f.set)(f.after[i] ? 0 : 1));
            EXPECT_EQ(KVNOERROR, (agent.*f.set)(values[i])) << f.name << " " << values[i];
            EXPECT_EQ(f.after[i], (agent.*f.get)()) << f.name << " " << values[i];
            ASSERT_EQ(KVNOERROR, agent.Save());
            EXPECT_EQ(f.after[i], (Reopen(id).*f.get)()) << f.name << " " << values[i] << " stored";
        }
    // The one setter that is no const-getter pair here.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(KVNOERROR, agent.SetPropagateAllowDesignChange(values[i] == 1 ? 0 : 1));
        EXPECT_EQ(KVNOERROR, agent.SetPropagateAllowDesignChange(values[i]));
        EXPECT_EQ(values[i] == 1 ? 1 : 0, agent.GetPropagateAllowDesignChange()) << values[i];
    }
}

class AgentSynchMailTest : public AgentTest {
protected:
    KVAgent SynchAgent(const char *name, int shared = 1) {
        KVAgent agent;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), shared, &agent));
        EXPECT_EQ(KVNOERROR, agent.SetAgentSchedule(KVAGENTSCHEDULE_SYNCH_NEW_MAIL));
        return agent;
    }
};

// The check reads every other agent as stored. Enabling or disabling alone
// rewrites only the letters, not the note class, so a class bit is no
// witness of which agent is enabled.
TEST_F(AgentSynchMailTest, OnlyOneEnabledSynchronousNewMailAgentIsSaved) {
    kvtest::ThrowAll off(0);
    KVAgent first = SynchAgent("First");
    ASSERT_EQ(KVNOERROR, first.Save());
    KVAgent second = SynchAgent("Second");
    EXPECT_EQ(KVERR_MULTIPLE_SYNCH_MAIL_AGENTS, second.Save());
    EXPECT_EQ(0u, second.GetNoteID()); // nothing stored
    ASSERT_EQ(KVNOERROR, second.SetIsEnabled(0));
    ASSERT_EQ(KVNOERROR, second.Save());
    // Saving the enabled one again does not count itself.
    ASSERT_EQ(KVNOERROR, first.SetComment(KVString("again")));
    ASSERT_EQ(KVNOERROR, first.Save());

    // First disabled, then second enabled, each by its letter alone.
    ASSERT_EQ(KVNOERROR, first.SetIsEnabled(0));
    ASSERT_EQ(KVNOERROR, first.Save());
    ASSERT_EQ(KVNOERROR, second.SetIsEnabled(1));
    ASSERT_EQ(KVNOERROR, second.Save());
    ASSERT_EQ(KVNOERROR, first.SetIsEnabled(1));
    EXPECT_EQ(KVERR_MULTIPLE_SYNCH_MAIL_AGENTS, first.Save());
    EXPECT_EQ(0, Reopen(first.GetNoteID()).GetIsEnabled());
    // An enabled agent of another trigger is no rival.
    ASSERT_EQ(KVNOERROR, second.SetAgentSchedule(KVAGENTSCHEDULE_MANUAL_MENU));
    ASSERT_EQ(KVNOERROR, second.Save());
    EXPECT_EQ(KVNOERROR, first.Save());
}

TEST_F(AgentSynchMailTest, APrivateSynchronousNewMailAgentIsRefused) {
    kvtest::ThrowAll off(0);
    KVAgent mine = SynchAgent("Mine", 0);
    EXPECT_EQ(KVERR_PRIVATE_SYNCH_MAIL_AGENT, mine.Save());
    ASSERT_EQ(KVNOERROR, mine.SetIsEnabled(0));
    EXPECT_EQ(KVERR_PRIVATE_SYNCH_MAIL_AGENT, mine.Save()); // private even when disabled
    ASSERT_EQ(KVNOERROR, mine.SetAgentSchedule(KVAGENTSCHEDULE_NEW_MAIL));
    EXPECT_EQ(KVNOERROR, mine.Save());
}

class AgentNameTest : public AgentTest {};

// A hidden manual agent's title is stored in parentheses; its name and its
// alias are taken as any other agent's are, shared or private, with an
// alias or without.
TEST_F(AgentNameTest, AHiddenAgentsNameAndAliasAreTaken) {
    kvtest::ThrowAll off(0);
    for (const auto &hidden :
         {std::make_pair("Quiet|q", 1), std::make_pair("Hush", 1), std::make_pair("Mine|m", 0)}) {
        KVAgent agent;
        ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString(hidden.first), hidden.second, &agent));
        ASSERT_EQ(KVNOERROR, agent.SetAgentSchedule(KVAGENTSCHEDULE_MANUAL_HIDDEN));
        ASSERT_EQ(KVNOERROR, agent.Save());
        ASSERT_EQ('(', StoredText(agent.GetNoteID(), "$TITLE").front()) << hidden.first;
    }
    KVAgent other = FormulaAgent("Other", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, other.Save());
    for (const char *taken : {"Quiet", "q", "Hush", "Mine", "m"})
        EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, other.SetName(KVString(taken))) << taken;
    EXPECT_EQ("Other", Text(other.GetName()));
    KVAgent fresh = FormulaAgent("Quiet", "FIELD A := 2");
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, fresh.Save());
    EXPECT_TRUE(db_.AgentExists(KVString("Hush")));

    // A name that only ends with a parenthesis is no title in parentheses:
    // the name without it stays free.
    KVAgent old = FormulaAgent("Report (old)", "FIELD A := 3");
    ASSERT_EQ(KVNOERROR, old.Save());
    EXPECT_EQ(KVNOERROR, other.SetName(KVString("Report (old")));
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, other.SetName(KVString("Report (old)")));
    EXPECT_EQ(KVNOERROR, other.SetName(KVString("Quieter")));
}

} // namespace

namespace {

// A formula agent whose action is stored twice (two items of the name, the
// same bytes) keeps both through the save of an edit of its comment.
TEST_F(AgentStoreTest, AnEditKeepsADoubledActionAsStored) {
    KVAgent agent = FormulaAgent("Doubled", "FIELD Hit := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    const auto actions = [&] {
        std::vector<std::string> out;
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$AssistAction")
                out.push_back(item.data);
        return out;
    };
    const std::vector<std::string> one = actions();
    ASSERT_EQ(1u, one.size());
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
    ASSERT_EQ(NOERROR, VDBItemAppend(note, ITEM_SIGN, "$AssistAction", 13, 16, one[0].data(), DWORD(one[0].size())));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);
    KVAgent again = Reopen(id);
    ASSERT_EQ(KVNOERROR, again.SetComment(KVString("Edited")));
    ASSERT_EQ(KVNOERROR, again.Save());
    ASSERT_EQ(KVNOERROR, again.Close());
    EXPECT_EQ(std::vector<std::string>({one[0], one[0]}), actions());
}

} // namespace
