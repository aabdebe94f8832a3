// Running agents on demand: the documents their criteria select change,
// exactly those, and the run leaves its information on the agent.
#include "agent_fixture.h"

#include <chrono>

#include "folio/formula.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

using namespace agenttest;

// Both criteria must hold together. The closed order passes the form test only and the open
// invoice the status test only, so a run that joined them with "or" would change all four
// documents.
TEST_F(AgentTest, FormulaAgentChangesExactlyTheDocumentsItsCriteriaSelect) {
    const NOTEID a1 = AddDoc("Order", "open");
    const NOTEID a2 = AddDoc("Order", "closed");
    const NOTEID b1 = AddDoc("Invoice", "open");
    const NOTEID a3 = AddDoc("Order", "open");

    KVAgent agent = FormulaAgent("Close orders", "FIELD Status := \"done\"");
    KVSearches searches;
    ASSERT_EQ(KVNOERROR, searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")}))));
    ASSERT_EQ(KVNOERROR, searches.Append(KVSearchByTextInField(1, KVString("Status"), KVString("open"))));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    // The searches are set on the agent in memory, so it is saved before it is run.
    ASSERT_EQ(KVNOERROR, agent.Save());

    ASSERT_EQ(KVNOERROR, agent.Execute());
    EXPECT_EQ("done", Field(a1, "Status"));
    EXPECT_EQ("closed", Field(a2, "Status"));
    EXPECT_EQ("open", Field(b1, "Status"));
    EXPECT_EQ("done", Field(a3, "Status"));

    const KVAgentRunData data = agent.GetAgentRunData();
    // The count is 2, for the two open orders, not 4: documents that the criteria turn down are
    // not counted as processed.
    EXPECT_EQ(2u, data.GetDocumentsProcessed());
    EXPECT_EQ(KVNOERROR, data.GetExitStatus());
    // Looks for the agent's name somewhere in the log and leaves the rest of its wording free.
    EXPECT_NE(std::string::npos, Text(data.GetRunLog()).find("Close orders"));
}

} // namespace

namespace {

using namespace agenttest;

// The amounts are picked so that each criterion turns down one document: 5 is not above 100, and
// the invoice has 900 but the wrong form. Only the order of 500 passes both.
TEST_F(AgentTest, SimpleActionAgentModifiesTheSelectedDocumentsOnly) {
    const NOTEID cheap = AddDoc("Order", "open", 5);
    const NOTEID dear = AddDoc("Order", "open", 500);
    const NOTEID other = AddDoc("Invoice", "open", 900);

    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Flag big orders"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetSimpleActionRecords(ModifyFieldAction("Status", "review")));
    // A new agent's documents option is set outright, so the criteria alone decide which documents
    // are left out.
    ASSERT_EQ(KVNOERROR, agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
    KVSearches searches;
    searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")})));
    searches.Append(KVSearchByNumberInField(KVString("Amount"), KVSEARCHNUMBERCOND_GREATER, 100, 0));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());

    ASSERT_EQ(KVNOERROR, agent.Execute());
    EXPECT_EQ("open", Field(cheap, "Status"));
    EXPECT_EQ("review", Field(dear, "Status"));
    EXPECT_EQ("open", Field(other, "Status"));
    EXPECT_EQ(1u, agent.GetAgentRunData().GetDocumentsProcessed());
}

// A send-mail agent's memo is found by the guide's delivery recipe (a
// search of "mail.box" on "Recipients") and reads back through the mail
// and rich-text classes: its subject, its text and the document link asked
// for.
TEST_F(AgentTest, SendMailAgentDepositsAMemoADeliveryFinds) {
    // One document only, so one run deposits one memo, and the count of waiting memos below can be
    // exact.
    AddDoc("Order", "open");
    KVSimpleSendMailAction mail;
    // Two names in one string, parted by a comma. They must arrive as two separate recipients,
    // without the space that follows the comma.
    ASSERT_EQ(KVNOERROR, mail.SetToString(KVString("Ada King/Example, Bo/Example")));
    // The formula is worked out on the document being processed: its Status is "open", so the
    // subject becomes "Order open".
    ASSERT_EQ(KVNOERROR, mail.SetSubjectFormula(KVFormula("\"Order \" + Status")));
    ASSERT_EQ(KVNOERROR, mail.SetMessageBody(KVString("Please look")));
    ASSERT_EQ(KVNOERROR, mail.SetIncludeDoclink(1));
    KVSimpleActions actions;
    ASSERT_EQ(KVNOERROR, actions.Append(mail));
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Mail orders"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetSimpleActions(actions));
    ASSERT_EQ(KVNOERROR, agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
    ASSERT_EQ(KVNOERROR, agent.Save());
    ASSERT_EQ(KVNOERROR, agent.Execute());

    KVDatabase box;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("mail.box"), &box, KVString()));
    ASSERT_EQ(KVNOERROR, box.Open());
    KVDocumentArray waiting;
    // Recipients holds two values, and in the formula language "=" is true when any value of a
    // list matches. That is how the search finds the memo by its second name.
    ASSERT_EQ(KVNOERROR, box.Search(KVFormula("Recipients = \"Bo/Example\""), &waiting));
    // One memo carries both recipients; a separate memo for each would not show both names in the
    // count further down.
    ASSERT_EQ(1u, waiting.GetCount());
    KVDocument found = waiting[0];
    ASSERT_EQ(KVNOERROR, found.Open());
    KVMailMessage memo;
    // The memo object takes over the body of a document that is already open, so the checks after
    // it go through the mail class and not through the raw items.
    memo = found.GetDocumentBody();
    KVText subject, to;
    ASSERT_EQ(KVNOERROR, memo.GetSubject(&subject));
    EXPECT_EQ("Order open", Text(subject[0]));
    ASSERT_EQ(KVNOERROR, memo.GetRecipients(&to));
    ASSERT_EQ(2u, to.GetCount());
    EXPECT_EQ("Ada King/Example", Text(to[0]));
    KVRichText body;
    ASSERT_EQ(KVNOERROR, memo.GetBody(&body));
    KVString text;
    ASSERT_EQ(KVNOERROR, body.GetText(&text));
    // Only part of the text is looked for, since the body also holds the document link and the
    // message need not be all of its text.
    EXPECT_NE(std::string::npos, Text(text).find("Please look"));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, body.GetRTContainer(&top));
    KVRTObject link;
    EXPECT_EQ(KVNOERROR, top.FindFirst(KVRTTYPE_DOCUMENT_LINK, &link));
}

TEST_F(AgentTest, SelectFormulaChangesNothingAndCountsTheSelection) {
    const NOTEID a = AddDoc("Order", "open");
    const NOTEID b = AddDoc("Order", "closed");
    // The FIELD statement is there to be ignored: with the select kind the formula only picks
    // documents, so no Status may become "x". The count of 1 is the one open order.
    KVAgent agent = FormulaAgent("Count open", "SELECT Status = \"open\"; FIELD Status := \"x\"",
                                 KVAGENTFORMULATYPE_SELECT);
    ASSERT_EQ(KVNOERROR, agent.Save());
    ASSERT_EQ(KVNOERROR, agent.Execute());
    EXPECT_EQ("open", Field(a, "Status"));
    EXPECT_EQ("closed", Field(b, "Status"));
    EXPECT_EQ(1u, agent.GetAgentRunData().GetDocumentsProcessed());
}

TEST_F(AgentTest, FormulaRunsOnNewCopiesOrDeletesDocuments) {
    const NOTEID keep = AddDoc("Order", "keep");
    const NOTEID drop = AddDoc("Order", "drop");
    // The SELECT narrows the run, so the deletion reaches only the document marked "drop".
    KVAgent remover = FormulaAgent("Remover", "SELECT Status = \"drop\"; @DeleteDocument");
    ASSERT_EQ(KVNOERROR, remover.Save());
    ASSERT_EQ(KVNOERROR, remover.Execute());
    EXPECT_TRUE(Exists(keep));
    EXPECT_FALSE(Exists(drop));

    // Runs after the remover, when only the "keep" order is left, so exactly one copy is expected.
    // With the modify kind the same formula would have changed the original.
    KVAgent copier = FormulaAgent("Copier", "FIELD Status := \"copy\"", KVAGENTFORMULATYPE_NEW_COPY);
    ASSERT_EQ(KVNOERROR, copier.Save());
    ASSERT_EQ(KVNOERROR, copier.Execute());
    EXPECT_EQ("keep", Field(keep, "Status")); // the original stays as it was
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Status = \"copy\""), &docs));
    EXPECT_EQ(1u, docs.GetCount());
}

TEST_F(AgentTest, TimeLimitStopsALoopingFormulaWithItsStatus) {
    AddDoc("Order", "open");
    // The condition is the constant 1, so the loop has no end of its own, and the assignment after
    // it is reached only if the limit fails to work.
    KVAgent agent = FormulaAgent("Loop", "n := 0; @While(1; n := n + 1); FIELD Status := \"never\"");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const auto start = std::chrono::steady_clock::now();
    // The last argument is the time limit. Most other calls in these tests pass 0 there or leave
    // it out.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FORMULA_TIME_LIMIT), agent.Execute(0, KVAGENTOUTPUTOPTION_NONE, 1));
    // A wide margin, so that a slow machine does not fail the test, yet a limit that has no effect
    // is still noticed. The steady clock does not jump when the system time is set.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The run is recorded with the status that stopped it.
    ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->GetAgentRunInfo());
    // A stopped run must leave the same status in its record as Execute returned, so the reason
    // can be read later from the agent alone.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FORMULA_TIME_LIMIT), agent.GetAgentRunData().GetExitStatus());
}

TEST_F(AgentTest, ScriptAndJavaAgentsAnswerTheirStatusesAndReleaseTheRun) {
    KVAgent script = ScriptAgent("Script", "Print \"hello\"");
    KVAgent java;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Java"), 1, &java));
    ASSERT_EQ(KVNOERROR,
              java.CreateJavaCode(KVString("Main.class"), KVString("classes"), KVMakeText({}), nullptr));
    ASSERT_EQ(KVNOERROR, java.Save());

    // The second round shows that a refused run lets go of what it held: a run still marked as
    // active could make the repeated call answer something else.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(KVMakeKVSTATUS(ERR_AGENT_SCRIPT_CANNOT_RUN),
                  script.Execute(0, KVAGENTOUTPUTOPTION_MEMORY, 0));
        EXPECT_EQ(KVMakeKVSTATUS(ERR_AGENT_JAVA_CANNOT_RUN), java.Execute());
    }
    // A script agent with an output option out of range is refused after
    // the run context exists, and the run is released all the same.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, script.Execute(0, static_cast<KVAGENTOUTPUTOPTION>(7), 0));
    // Comes straight after the refused call. Getting the usual script answer here shows that the
    // run was released on that path too.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_AGENT_SCRIPT_CANNOT_RUN), script.Execute());
    // A formula agent ignores the output option.
    KVAgent formula = FormulaAgent("Quiet", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, formula.Save());
    // The same 7 that was an invalid parameter for the script agent is accepted here.
    EXPECT_EQ(KVNOERROR, formula.Execute(0, static_cast<KVAGENTOUTPUTOPTION>(7), 0));
}

TEST_F(AgentTest, RunRefusals) {
    KVAgent agent = FormulaAgent("Refusals", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID docID = AddDoc("Order", "open");

    // The document overload runs only script agents.
    KVDocument doc(Db(), docID, 0);
    // The document is opened first, so the refusal below is about the kind of agent and not about
    // a closed document.
    ASSERT_EQ(KVNOERROR, doc.Open());
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, agent.Execute(doc, 0, KVAGENTOUTPUTOPTION_NONE, 0));
    // An empty array runs nothing.
    KVDocumentArray none;
    // A search that finds nothing answers a warning, not success, and leaves the array empty as
    // the next call needs it.
    ASSERT_EQ(KVWARN_NOT_FOUND, db_.Search(KVFormula("SELECT Form = \"Nothing\""), &none));
    // With no documents the formula agent is not refused for its kind. A filled array does get
    // that refusal, as the last test of the file shows.
    EXPECT_EQ(KVNOERROR, agent.Execute(none, 0, KVAGENTOUTPUTOPTION_NONE));

    // Taken before Close, because the id is needed to open the agent again further down.
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    EXPECT_EQ(KVERR_NOTE_CLOSED, agent.Execute());
    KVAgentBody *body = nullptr;
    {
        KVAgent again = Reopen(id);
        // The body belongs to the reopened agent, so the pointer is used only inside this block,
        // while that agent is alive.
        body = again.GetAgentBody();
        ASSERT_NE(nullptr, body);
        ASSERT_EQ(KVNOERROR, body->Close());
        // A closed body has its own status, unlike the closed agent above, which answers that its
        // note is closed. Closing the body a second time is only a warning.
        EXPECT_EQ(KVERR_AGENT_CLOSED, body->Execute(0, KVAGENTOUTPUTOPTION_NONE, 0));
        EXPECT_EQ(KVWARN_NOT_OPEN, body->Close());
    }
}

TEST_F(AgentTest, NewAgentHasEmptyRunInformationUntilItRuns) {
    KVAgent agent = FormulaAgent("Fresh", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    // Saving alone makes no run record to read, and this is a warning, not an error. The run data
    // can still be asked for and gives a count of 0.
    EXPECT_EQ(KVWARN_NO_AGENT_RUN_INFO, agent.GetAgentBody()->GetAgentRunInfo());
    EXPECT_EQ(0u, agent.GetAgentRunData().GetDocumentsProcessed());
    AddDoc("Order", "open");
    ASSERT_EQ(KVNOERROR, agent.Execute());
    EXPECT_EQ(1u, agent.GetAgentRunData().GetDocumentsProcessed());
}

// A new agent's first sync and its first save each made a run-information
// object; the first one was left in the database for good.
TEST_F(AgentTest, SavingANewAgentLeavesOneRunInformationObject) {
    KVAgent agent = FormulaAgent("Objects", "FIELD A := 1");
    // Reads the stored note anew at each call, so it sees what the last save wrote. It answers 0
    // when the note has no such item.
    auto objectOf = [&]() {
        for (const RawItem &item : kvtest::ReadNote(DbHandle(), agent.GetNoteID()))
            if (item.name == "$AssistRunInfo") {
                DWORD id = 0;
                // The object's id follows a two-byte field in the item's data. It is copied out
                // byte by byte because that place need not be aligned for a DWORD.
                std::memcpy(&id, item.data.data() + 2, 4);
                return id;
            }
        return DWORD{0};
    };
    ASSERT_EQ(KVNOERROR, agent.Save());
    // The check below relies on ids being given out in rising order, so an object left by the
    // first sync would have a lower one. If this is 2, only id 1 is tried; if it is 1, the loop
    // has nothing to try.
    const DWORD saved = objectOf();
    ASSERT_NE(0u, saved);
    DWORD size = 0;
    // First shows that the call does find an object that exists, so that its failures in the loop
    // mean the others are gone.
    EXPECT_EQ(NOERROR, VDBDbGetObjectSize(DbHandle(), saved, 8, &size, nullptr, nullptr));
    // Every object of the database but the saved one's is gone: the only
    // other objects would be earlier run-information objects.
    for (DWORD id = 1; id < saved; ++id)
        EXPECT_NE(NOERROR, VDBDbGetObjectSize(DbHandle(), id, 8, &size, nullptr, nullptr)) << id;
}

TEST_F(AgentTest, AnAgentNeverSavedLeavesNoObjectBehind) {
    DWORD before = 0;
    {
        KVAgent agent;
        ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Dropped"), 1, &agent));
        DWORD size = 0;
        // The new agent does not tell its object's id, so the ids 1 to 15 are tried and the
        // highest one that exists is kept.
        for (DWORD id = 1; id < 16; ++id)
            if (VDBDbGetObjectSize(DbHandle(), id, 8, &size, nullptr, nullptr) == NOERROR)
                before = id;
        // Shows that creating the agent made an object before any save. Without this, the final
        // check would ask for id 0 and pass without proving anything.
        ASSERT_NE(0u, before);
    }
    DWORD size = 0;
    // By now the agent has gone out of scope unsaved, and the object it made must have gone with
    // it.
    EXPECT_NE(NOERROR, VDBDbGetObjectSize(DbHandle(), before, 8, &size, nullptr, nullptr));
}

} // namespace

namespace {

using namespace agenttest;

// Run data made from a stored run record and its log, with and without the
// log's length.
TEST_F(AgentTest, RunDataIsMadeFromARecordAndItsLog) {
    // The braces set the whole record to zero, so only the two fields filled in below carry a
    // value.
    ODS_ASSISTRUNINFO record{};
    record.ProcessedDocs = 7;
    record.ExitCode = 0x4000 | ERR_AGENT_RECURSION; // a flag bit is not part of the status
    const char log[] = "Started\nDone";
    const struct {
        const char *what;
        // A null log gives empty text. A length of 7 cuts "Started\nDone" after "Started". A
        // length of 5 covers all of "ab\0cd", but the text still ends at the NUL, so the length is
        // an upper bound and not a promise.
        KVAgentRunData data;
        const char *expectedLog;
    } cases[] = {
        {"NUL-terminated", KVAgentRunData(record, log), "Started\nDone"},
        {"no log", KVAgentRunData(record, nullptr), ""},
        {"with length", KVAgentRunData(record, log, 7), "Started"},
        {"length past a NUL", KVAgentRunData(record, "ab\0cd", 5), "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(7u, c.data.GetDocumentsProcessed());
        // The record holds the error together with 0x4000, and the status expected is the bare
        // error, so the bit must be masked off before the two can be equal.
        EXPECT_EQ(KVSTATUS(ERR_AGENT_RECURSION), c.data.GetExitStatus());
        EXPECT_EQ(c.expectedLog, Text(c.data.GetRunLog()));
    }
}

} // namespace

// The calls that run an agent on given documents take script agents only:
// a formula or simple-action agent is refused before anything runs, and a
// script agent answers that scripts cannot run here. Whatever they answer,
// a document the caller holds open stays open with its unsaved changes.
TEST_F(AgentTest, DocumentRunsTakeScriptAgentsOnlyAndLeaveTheCallersDocumentOpen) {
    const NOTEID docID = AddDoc("Order", "open");
    AddDoc("Order", "open");
    KVAgent formula = FormulaAgent("Formula", "FIELD Status := \"billed\"");
    ASSERT_EQ(KVNOERROR, formula.Save());
    KVAgent simple;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Simple"), 1, &simple));
    // Nothing has been set on this agent, so it shows that a new agent starts out as a
    // simple-action one. The case below needs it to be of that kind.
    ASSERT_EQ(KVACTIONTYPE_SIMPLEACTIONS, simple.GetActionType());
    ASSERT_EQ(KVNOERROR, simple.Save());
    KVAgent script = ScriptAgent("Script", "Print \"hello\"");

    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Form = \"Order\""), &docs));
    ASSERT_EQ(2u, docs.GetCount());
    KVDocument doc = docs[0];
    // Ties the open document to the stored one checked at the end. If the search gave the other
    // order first, the test would look at two different notes.
    ASSERT_EQ(docID, doc.GetNoteID());
    ASSERT_EQ(KVNOERROR, doc.Open(0));
    KVText draft;
    ASSERT_EQ(KVNOERROR, doc.CreateItem("Draft", &draft, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    // Not saved, so the text exists only in the open document. A run that closed the document or
    // read it again would lose it.
    ASSERT_EQ(KVNOERROR, draft.Append("unsaved"));

    const struct {
        const char *kind;
        // A pointer, so the table uses the very agents made above, and the run data read at the
        // end belongs to the one that was called.
        KVAgent *agent;
        KVSTATUS answer;
    } cases[] = {
        {"formula", &formula, KVERR_INVALID_AGENT_TYPE},
        {"simple actions", &simple, KVERR_INVALID_AGENT_TYPE},
        {"script", &script, KVMakeKVSTATUS(ERR_AGENT_SCRIPT_CANNOT_RUN)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.answer, c.agent->Execute(doc, 0, KVAGENTOUTPUTOPTION_NONE, 0));
        // The array holds the same note the caller has open, so this call could disturb it just as
        // the single-document call could. Both must give the same answer.
        EXPECT_EQ(c.answer, c.agent->Execute(docs, 0, KVAGENTOUTPUTOPTION_NONE));
        ASSERT_TRUE(doc.IsOpen());
        KVText kept;
        ASSERT_EQ(KVNOERROR, doc.GetItem("Draft", &kept));
        // Run after each pair of calls, so a lost draft is reported under the kind of agent that
        // caused it.
        EXPECT_EQ("unsaved", Text(KVString(kept[0])));
    }
    // Nothing ran: the stored documents are as they were.
    EXPECT_EQ("open", Field(docID, "Status"));
    // A refused call must not be counted either: the agent's run data is still that of one that
    // has not run.
    EXPECT_EQ(0u, formula.GetAgentRunData().GetDocumentsProcessed());
}
