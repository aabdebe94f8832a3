// Running agents on demand: the documents their criteria select change,
// exactly those, and the run leaves its information on the agent.
#include "agent_fixture.h"

#include "folio/formula.h"

namespace {

using namespace agenttest;

TEST_F(AgentTest, FormulaAgentChangesExactlyTheDocumentsItsCriteriaSelect) {
    const NOTEID a1 = AddDoc("Order", "open");
    const NOTEID a2 = AddDoc("Order", "closed");
    const NOTEID b1 = AddDoc("Invoice", "open");
    const NOTEID a3 = AddDoc("Order", "open");

    KVAgent agent = FormulaAgent("Close orders", "FIELD Status := \"done\"");
    KVSearches searches;
    ASSERT_EQ(KVNOERROR, searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")}))));
    ASSERT_EQ(KVNOERROR, searches.Append(KVSearchByTextInField(KVString("Status"), KVString("open"), 1)));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());

    ASSERT_EQ(KVNOERROR, agent.Execute());
    EXPECT_EQ("done", Field(a1, "Status"));
    EXPECT_EQ("closed", Field(a2, "Status"));
    EXPECT_EQ("open", Field(b1, "Status"));
    EXPECT_EQ("done", Field(a3, "Status"));

    const KVAgentRunData data = agent.GetAgentRunData();
    EXPECT_EQ(2u, data.GetDocumentsProcessed());
    EXPECT_EQ(KVNOERROR, data.GetExitStatus());
    EXPECT_NE(std::string::npos, Text(data.GetRunLog()).find("Close orders"));
}

} // namespace
