// Simple-action agents held as typed action lists: what is given is what is
// saved, read back and run.
#include "agent_fixture.h"

#include <memory>

#include "kvapi/agents/simpleactions/kvsact_1.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"

namespace {

using namespace agenttest;

// The record stream a list writes, so two lists can be compared whole.
std::string Written(const KVSimpleActions &list) {
    const uint32_t size = list.GetSize();
    std::unique_ptr<uint16_t[]> buffer(new uint16_t[size / 2 + 1]);
    void *end = nullptr;
    EXPECT_EQ(KVNOERROR, list.Update(buffer.get(), &end));
    return std::string(reinterpret_cast<const char *>(buffer.get()),
                       static_cast<const char *>(end) - reinterpret_cast<const char *>(buffer.get()));
}

KVSimpleModifyFieldAction ModifyField(const char *field, const char *value) {
    KVSimpleModifyFieldAction modify;
    EXPECT_EQ(KVNOERROR, modify.SetFieldName(KVString(field)));
    EXPECT_EQ(KVNOERROR, modify.SetValueString(KVString(value)));
    EXPECT_EQ(KVNOERROR, modify.SetReplaceField(1));
    return modify;
}

class SimpleAgentTest : public AgentTest {
protected:
    // The stored "$AssistType" as a whole number (0 when missing).
    int32_t AssistType(NOTEID id) const {
        NOTEHANDLE note = 0;
        if (VDBNoteOpen(DbHandle(), id, 0, &note) != NOERROR)
            return 0;
        const int32_t type = VDBItemGetLong(note, "$AssistType", 0);
        VDBNoteClose(note);
        return type;
    }
    // A list of several kinds, modify field first.
    KVSimpleActions Several() {
        KVSimpleActions list;
        EXPECT_EQ(KVNOERROR, list.Append(ModifyField("Status", "review")));
        KVSimpleFolderAction folder(KVSIMPLEACTIONTYPE_COPY_TO_FOLDER);
        EXPECT_EQ(KVNOERROR, folder.SetFolderName(KVString("Reviewed")));
        EXPECT_EQ(KVNOERROR, folder.SetPrivateFolder(1));
        EXPECT_EQ(KVNOERROR, list.Append(folder));
        EXPECT_EQ(KVNOERROR, list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ)));
        KVSimpleSendMailAction mail;
        EXPECT_EQ(KVNOERROR, mail.SetToString(KVString("desk@example.invalid")));
        EXPECT_EQ(KVNOERROR, mail.SetSubjectString(KVString("Reviewed")));
        EXPECT_EQ(KVNOERROR, list.Append(mail));
        EXPECT_EQ(KVNOERROR, list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)));
        return list;
    }
};

TEST_F(SimpleAgentTest, ListOfSeveralKindsSavesAndReadsBackEqual) {
    const KVSimpleActions given = Several();
    const std::string stream = Written(given);
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Several"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetSimpleActions(given));
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ(SIG_SACT_MODIFY_FIELD, AssistType(agent.GetNoteID()));
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());

    KVAgent again = Reopen(id);
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, again.GetActionType());
    KVSimpleActions read;
    ASSERT_EQ(KVNOERROR, again.GetSimpleActions(&read));
    ASSERT_EQ(5u, read.GetCount());
    EXPECT_EQ(stream, Written(read));
    const KVSIMPLEACTIONTYPE kinds[] = {KVSIMPLEACTIONTYPE_MODIFY_FIELD, KVSIMPLEACTIONTYPE_COPY_TO_FOLDER,
                                        KVSIMPLEACTIONTYPE_MARK_READ, KVSIMPLEACTIONTYPE_SEND_MAIL,
                                        KVSIMPLEACTIONTYPE_DELETE};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(kinds[i], read[i].GetSimpleActionType()) << i;
    KVSimpleFolderAction folder(read[1]);
    EXPECT_EQ("Reviewed", Text(folder.GetFolderName()));
    EXPECT_EQ(1, folder.GetPrivateFolder());

    // The reader's list is its own: changing it leaves the agent's alone.
    ASSERT_EQ(KVNOERROR, read.Delete(0, 2));
    KVSimpleActions still;
    ASSERT_EQ(KVNOERROR, again.GetSimpleActions(&still));
    EXPECT_EQ(stream, Written(still));
}

TEST_F(SimpleAgentTest, ModifyFieldActionsRunOnTheSelectedDocuments) {
    const NOTEID order = AddDoc("Order", "open");
    const NOTEID other = AddDoc("Invoice", "open");
    KVSimpleActions list;
    ASSERT_EQ(KVNOERROR, list.Append(ModifyField("Status", "review")));
    ASSERT_EQ(KVNOERROR, list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ)));
    ASSERT_EQ(KVNOERROR, list.Append(ModifyField("Checked", "yes")));

    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Review orders"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetSimpleActions(list));
    ASSERT_EQ(KVNOERROR, agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
    KVSearches searches;
    ASSERT_EQ(KVNOERROR, searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")}))));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());

    KVAgent saved = Reopen(id);
    ASSERT_EQ(KVNOERROR, saved.Execute());
    EXPECT_EQ("review", Field(order, "Status"));
    EXPECT_EQ("yes", Field(order, "Checked"));
    EXPECT_EQ("open", Field(other, "Status"));
    EXPECT_EQ("", Field(other, "Checked"));
    EXPECT_EQ(1u, saved.GetAgentRunData().GetDocumentsProcessed());
}

TEST_F(SimpleAgentTest, EmptyOrNullListsAndWrongKinds) {
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Lists"), 1, &agent));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.GetSimpleActions(nullptr));

    // A null list and an empty one both store the header alone.
    KVSimpleActions empty;
    ASSERT_EQ(KVNOERROR, empty.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)));
    ASSERT_EQ(KVNOERROR, empty.Delete(0, 1));
    for (const KVSimpleActions &list : {KVSimpleActions(), empty}) {
        ASSERT_EQ(KVNOERROR, agent.SetSimpleActions(list));
        ASSERT_EQ(KVNOERROR, agent.Save());
        EXPECT_EQ(-1, AssistType(agent.GetNoteID()));
        KVAgent again = Reopen(agent.GetNoteID());
        KVSimpleActions read;
        ASSERT_EQ(KVNOERROR, again.GetSimpleActions(&read));
        EXPECT_EQ(0u, read.GetCount());
    }

    // A formula agent has no simple actions; the caller's list is untouched.
    ASSERT_EQ(KVNOERROR, agent.SetFormula(KVFormula("FIELD A := 1"), KVAGENTFORMULATYPE_MODIFY));
    KVSimpleActions kept = Several();
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, agent.GetSimpleActions(&kept));
    EXPECT_EQ(5u, kept.GetCount());
    // Setting the list makes it a simple-action agent again.
    ASSERT_EQ(KVNOERROR, agent.SetSimpleActions(kept));
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, agent.GetActionType());
}

// Stored simple-action records, each after a modify-field action that sets
// "Status" to "seen": whether the library reads them as a list (and how
// many actions), and what the platform's run leaves of the document.
struct StoredRecordsCase {
    const char *what;
    std::string after;
    uint32_t listed; // actions of the list; 0: the records give no list
    bool deleted;    // the run deletes the document
};

TEST_F(SimpleAgentTest, StoredRecordsOpenRunAndSaveAsStoredEvenWhenTheyGiveNoList) {
    const StoredRecordsCase cases[] = {
        {"a whole mark-read record", std::string("\x8A\x06\0\0\0\0", 6), 2, false},
        {"a mark-read record of its header alone", std::string("\x8A\x02", 2), 0, false},
        {"a delete record of its header alone", std::string("\x88\x02", 2), 0, true},
    };
    for (const StoredRecordsCase &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID doc = AddDoc("Order", "open");
        const std::string records = ModifyFieldAction("Status", "seen") + c.after;
        KVAgent agent;
        ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString(c.what), 1, &agent));
        ASSERT_EQ(KVNOERROR, agent.SetSimpleActionRecords(records));
        ASSERT_EQ(KVNOERROR, agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
        ASSERT_EQ(KVNOERROR, agent.Save());
        const NOTEID id = agent.GetNoteID();
        ASSERT_EQ(KVNOERROR, agent.Close());
        const std::string stored = kvtest::ItemsText(ReadNote(id), {"$AssistVersion"});

        // It opens, whether or not its records read as a list.
        KVAgent again = Reopen(id);
        ASSERT_NE(nullptr, again.GetAgentBody());
        KVSimpleActions list;
        const KVSTATUS read = again.GetSimpleActions(&list);
        if (c.listed != 0) {
            ASSERT_EQ(KVNOERROR, read);
            EXPECT_EQ(c.listed, list.GetCount());
        } else {
            EXPECT_TRUE(KVIsError(read));
            EXPECT_TRUE(list.IsNull());
        }
        std::string kept;
        ASSERT_EQ(KVNOERROR, again.GetSimpleActionRecords(&kept));
        EXPECT_EQ(records, kept);

        // Saved with no change, the note keeps every item as it was.
        ASSERT_EQ(KVNOERROR, again.Save());
        EXPECT_EQ(stored, kvtest::ItemsText(ReadNote(id), {"$AssistVersion"}));

        // The platform runs what is stored.
        ASSERT_EQ(KVNOERROR, again.Execute());
        EXPECT_EQ(!c.deleted, Exists(doc));
        if (!c.deleted) {
            EXPECT_EQ("seen", Field(doc, "Status"));
        }
    }
}

// An edit of something else leaves stored records as they were, their
// header and data type with them, even where they are not the ones the
// library writes (neither its reader nor the runner asks them).
TEST_F(SimpleAgentTest, AnEditKeepsTheStoredActionItsHeaderIncluded) {
    const struct {
        const char *what;
        bool header;
        WORD type;
    } cases[] = {{"the header's length byte changed", true, 16}, {"stored as another data type", false, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVAgent agent;
        ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString(c.what), 1, &agent));
        ASSERT_EQ(KVNOERROR, agent.SetSimpleActionRecords(ModifyFieldAction("Status", "seen")));
        ASSERT_EQ(KVNOERROR, agent.Save());
        const NOTEID id = agent.GetNoteID();
        ASSERT_EQ(KVNOERROR, agent.Close());
        std::vector<kvtest::RawItem> action = kvtest::ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, action.size());
        ASSERT_LE(2u, action[0].data.size());
        if (c.header)
            action[0].data[1] = static_cast<char>(action[0].data[1] ^ 0x01);
        action[0].type = c.type;
        ASSERT_EQ(NOERROR, ReplaceItems(id, "$AssistAction", action));

        KVAgent again = Reopen(id);
        ASSERT_EQ(KVNOERROR, again.SetComment(KVString("Edited")));
        ASSERT_EQ(KVNOERROR, again.Save());
        ASSERT_EQ(KVNOERROR, again.Close());
        const std::vector<kvtest::RawItem> after = kvtest::ItemsNamed(ReadNote(id), "$AssistAction");
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ(action[0].type, after[0].type);
        EXPECT_EQ(action[0].data, after[0].data);
    }
}

} // namespace
