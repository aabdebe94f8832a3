// Fixture of the agent tests: an open database with documents of two forms
// stored through the platform, and helpers that read them back.
#ifndef TESTS_AGENTS_AGENT_AGENT_FIXTURE_H
#define TESTS_AGENTS_AGENT_AGENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "folio/agent.h"
#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"

namespace agenttest {

// A date-in-field criterion on "Due" with a number of days.
inline KVSearchByDateInField DueInDays(const KVDatetime &d1, const KVDatetime &d2, unsigned long days) {
    KVSearchByDateInField due(KVString("Due"), KVSEARCHDATECOND_AFTER_NEXT_DAYS, d1, d2);
    due.SetNumberOfDays(days);
    return due;
}

using kvtest::RawItem;

inline std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

class AgentTest : public kvtest::OpenDatabaseTest {
protected:
    AgentTest() : OpenDatabaseTest("agents.vdb") {}
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        // No ID file here to sign design notes with.
        if (!HasFatalFailure())
            Db()->SetSignDesignNotes(0);
    }

    NOTEID AddDoc(const std::string &form, const std::string &status, double amount = 0) {
        return StoreNote(NOTE_CLASS_DOCUMENT,
                         {{"Form", DATATYPE_TEXT, form, ITEM_SUMMARY},
                          {"Status", DATATYPE_TEXT, status, ITEM_SUMMARY},
                          {"Amount", DATATYPE_NUMBER, kvtest::Number(amount), ITEM_SUMMARY}});
    }

    // The text of a document's item ("" when it has none).
    std::string Field(NOTEID id, const std::string &name) const {
        for (const RawItem &item : ReadNote(id))
            if (item.name == name && item.type == DATATYPE_TEXT)
                return item.data;
        return "";
    }

    // The text of a stored item, a text list's first entry included.
    std::string StoredText(NOTEID id, const char *name) const {
        NOTEHANDLE note = 0;
        if (VDBNoteOpen(DbHandle(), id, 0, &note) != NOERROR)
            return "";
        char buffer[256] = "";
        const WORD length = VDBItemGetTextListEntry(note, name, 0, buffer, 255);
        VDBNoteClose(note);
        return std::string(buffer, length);
    }

    bool Exists(NOTEID id) const {
        return VDBDbGetNoteInfo(DbHandle(), id, nullptr, nullptr, nullptr) == NOERROR;
    }

    // A saved agent of the name with the formula as its action.
    KVAgent FormulaAgent(const char *name, const char *formula,
                         KVAGENTFORMULATYPE type = KVAGENTFORMULATYPE_MODIFY) {
        KVAgent agent;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, &agent));
        EXPECT_EQ(KVNOERROR, agent.SetFormula(KVFormula(formula), type));
        EXPECT_EQ(KVNOERROR, agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
        return agent;
    }

    // A saved agent of the name whose action is the script source.
    KVAgent ScriptAgent(const char *name, const char *source) {
        KVAgent agent;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, &agent));
        KVOrielScript script;
        script.SetSource(KVString(source));
        EXPECT_EQ(KVNOERROR, agent.SetOrielScript(script));
        EXPECT_EQ(KVNOERROR, agent.Save());
        return agent;
    }

    // Opens the saved agent of that note ID afresh.
    KVAgent Reopen(NOTEID id) {
        KVAgent again(Db(), id);
        EXPECT_EQ(KVNOERROR, again.Open());
        return again;
    }
};

// A modify-field simple action: replace (flag 1) or append (flag 2).
inline std::string ModifyFieldAction(const std::string &field, const std::string &value, DWORD flags = 1) {
    std::string r(12, '\0');
    const WORD sig = SIG_ACTION_MODIFYFIELD, length = static_cast<WORD>(12 + field.size() + value.size());
    const WORD nameLength = static_cast<WORD>(field.size()), valueLength = static_cast<WORD>(value.size());
    std::memcpy(&r[0], &sig, 2);
    std::memcpy(&r[2], &length, 2);
    std::memcpy(&r[4], &flags, 4);
    std::memcpy(&r[8], &nameLength, 2);
    std::memcpy(&r[10], &valueLength, 2);
    r += field + value;
    if (r.size() & 1)
        r.push_back('\0');
    return r;
}

} // namespace agenttest

#endif
