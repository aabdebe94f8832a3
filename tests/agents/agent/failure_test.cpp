// An agent run a formula stops: its log names the document the formula
// failed on and the item it was working with, beside the status.
#include "agent_fixture.h"

#include "folio/formula.h"

#include <cstdio>
#include <string>

namespace {

using namespace agenttest;

std::string NoteIDText(NOTEID id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

TEST_F(AgentTest, AFormulaErrorStopsTheRunAndTheLogNamesTheDocumentAndItem) {
    const NOTEID two = AddDoc("Order", "open", 2);
    const NOTEID zero = AddDoc("Order", "open", 0);
    struct {
        const char *formula;
        NOTEID document;
        const char *item;
    } cases[] = {
        // A number times a text fails on the first document, on the text.
        {"FIELD Total := Amount * Status", two, "Status"},
        // Only the second document divides by zero.
        {"FIELD Ratio := 1 / Amount", zero, "Amount"},
        // A failure computed from a variable alone names the item read last.
        {"x := Amount; FIELD Half := @If(x = 0; 1 / x; x / 2)", zero, "Amount"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        KVAgent agent = FormulaAgent(c.formula, c.formula);
        ASSERT_EQ(KVNOERROR, agent.Save());
        const KVSTATUS status = agent.Execute();
        EXPECT_NE(KVNOERROR, status);
        ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->GetAgentRunInfo());
        const KVAgentRunData data = agent.GetAgentRunData();
        EXPECT_EQ(status, data.GetExitStatus());
        const std::string log = Text(data.GetRunLog());
        const std::string where =
            "Stopped on document note ID " + NoteIDText(c.document) + ", item \"" + c.item + "\": ";
        EXPECT_NE(std::string::npos, log.find(where)) << log;
    }
}

TEST_F(AgentTest, AFormulaThatReadsNoItemNamesTheDocumentAlone) {
    AddDoc("Order", "open");
    KVAgent agent = FormulaAgent("Loop", "n := 0; @While(1; n := n + 1)");
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FORMULA_TIME_LIMIT), agent.Execute(0, KVAGENTOUTPUTOPTION_NONE, 1));
    ASSERT_EQ(KVNOERROR, agent.GetAgentBody()->GetAgentRunInfo());
    const std::string log = Text(agent.GetAgentRunData().GetRunLog());
    EXPECT_NE(std::string::npos, log.find("Stopped on document note ID ")) << log;
    EXPECT_EQ(std::string::npos, log.find(", item")) << log;
}

} // namespace
