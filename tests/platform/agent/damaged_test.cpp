// Damaged stored agents: agents of every kind saved by the library, then
// each of their items damaged in turn (taken away, given another data type,
// cut short, lengthened, and each of its words overwritten). Whatever the library
// refuses to open, the runner refuses too, with ERR_AGENT_DAMAGED, before
// anything runs: no document changes and no run is recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "agent_records.h"
#include "folio/agent.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "formfields.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"

namespace {

// A date-in-field criterion on "Due" with a number of days.
inline KVSearchByDateInField DueInDays(const KVDatetime &d1, const KVDatetime &d2, unsigned long days) {
    KVSearchByDateInField due(KVString("Due"), KVSEARCHDATECOND_AFTER_NEXT_DAYS, d1, d2);
    due.SetNumberOfDays(days);
    return due;
}

using kvtest::RawItem;

class DamagedAgentTest : public kvtest::OpenDatabaseTest {
protected:
    DamagedAgentTest() : OpenDatabaseTest("damaged.vdb") {}
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        Db()->SetSignDesignNotes(0); // no ID file here to sign with
        kvtest::StoreFormWithFields(
            Db(), "Order|ord",
            {{"First", KVRTTYPE_TEXTFIELD}, {"Body", KVRTTYPE_TEXTFIELD}, {"Notes", KVRTTYPE_RICHTEXTFIELD}});
        doc_ =
            StoreNote(NOTE_CLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "Order", ITEM_SUMMARY},
                                            {"Body", DATATYPE_TEXT, "apple pie", 0},
                                            {"Amount", DATATYPE_NUMBER, kvtest::Number(10), ITEM_SUMMARY}});
        KVViewFolder folder;
        ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Picked"), &folder));
        ASSERT_EQ(KVNOERROR, folder.Save());
    }

    // The agents the walk damages: a formula agent with criteria of every
    // kind, a simple-action agent, a script agent and a Java agent.
    std::vector<NOTEID> Agents() {
        std::vector<NOTEID> ids;
        KVAgent formula;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString("Formula"), 1, &formula));
        EXPECT_EQ(KVNOERROR, formula.SetFormula(KVFormula("FIELD Hit := 1"), KVAGENTFORMULATYPE_MODIFY));
        EXPECT_EQ(KVNOERROR, formula.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
        KVDatetime d1(KVString("2021-03-04")), d2(KVString("2021-05-06"));
        KVSearchByFieldsInForm form(KVString("Order"), KVText(), KVText());
        form.SetField(KVString("Body"), KVString("pie"));
        KVSearches searches;
        searches.Append(KVSearchByAuthor(KVMakeText({KVString("CN=Ann/O=Test")}), 0));
        searches.Append(KVSearchByDate(0, KVSEARCHDATECOND_BETWEEN, d1, d2, 0));
        searches.Append(KVSearchByTextInField(1, KVString("Body"), KVString("apple")));
        searches.Append(KVSearchByNumberInField(KVString("Amount"), KVSEARCHNUMBERCOND_LESS, 2.5, 0));
        searches.Append(DueInDays(d1, d2, 9));
        searches.Append(form);
        searches.Append(KVSearchInFolder(KVString("Picked")));
        searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")})));
        searches.Append(KVSearchByTextTerms(0, KVMakeText({KVString("x"), KVString("y")})));
        EXPECT_EQ(KVNOERROR, formula.SetSearches(searches));
        EXPECT_EQ(KVNOERROR, formula.SetComment(KVString("a comment")));
        EXPECT_EQ(KVNOERROR, formula.SetInheritsFromTemplateName(KVString("Template")));
        EXPECT_EQ(KVNOERROR, formula.SetAllowPublicAccessUsers(1));
        EXPECT_EQ(KVNOERROR, formula.Save());
        ids.push_back(formula.GetNoteID());

        KVAgent simple;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString("Simple"), 1, &simple));
        // Modify field "Status" to "seen", then mark read.
        const std::string read = agentrecords::Words({SIG_ACTION_READ | (6 << 8), 0, 0});
        EXPECT_EQ(KVNOERROR,
                  simple.SetSimpleActionRecords(agentrecords::ModifyField("Status", "seen") + read));
        EXPECT_EQ(KVNOERROR, simple.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL));
        EXPECT_EQ(KVNOERROR, simple.SetAgentSchedule(KVAGENTSCHEDULE_EVERY_2_HOURS));
        EXPECT_EQ(KVNOERROR, simple.Save());
        ids.push_back(simple.GetNoteID());

        KVAgent script;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString("Script"), 0, &script));
        KVOrielScript source;
        source.SetSource(KVString("Sub Initialize\nEnd Sub"));
        source.SetObjectCode("\x01\x02\x03", 3);
        EXPECT_EQ(KVNOERROR, script.SetOrielScript(source));
        EXPECT_EQ(KVNOERROR, script.Save());
        ids.push_back(script.GetNoteID());

        KVAgent java;
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString("Java"), 1, &java));
        EXPECT_EQ(KVNOERROR,
                  java.CreateJavaCode(KVString("Main.class"), KVString("classes"), KVMakeText({}), nullptr));
        EXPECT_EQ(KVNOERROR, java.Save());
        ids.push_back(java.GetNoteID());
        return ids;
    }

    // Whether the library opens the stored agent.
    bool LibraryOpens(NOTEID id) {
        kvtest::ThrowAll quiet(0);
        try {
            KVAgent agent(Db(), id);
            return agent.Open() == KVNOERROR && agent.GetAgentBody() != nullptr;
        } catch (KVSTATUS) {
            return false;
        }
    }

    // Runs the stored agent through the platform: the status of AgentOpen,
    // else of AgentRun.
    STATUS Run(NOTEID id) {
        DHANDLE agent = 0, context = 0;
        STATUS status = AgentOpen(DbHandle(), id, &agent);
        if (status != NOERROR)
            return status;
        status = AgentCreateRunContext(agent, nullptr, 0, &context);
        if (status == NOERROR)
            status = AgentRun(agent, context, 0, 0);
        AgentDestroyRunContext(context);
        AgentClose(agent);
        return status;
    }

    // Stores the note with one item replaced (or, with gone, taken away);
    // false when the platform refuses to store such an item at all.
    bool Store(NOTEID id, const RawItem &item, bool gone) {
        NOTEHANDLE note = 0;
        if (VDBNoteOpen(DbHandle(), id, 0, &note) != NOERROR)
            return false;
        STATUS status = VDBItemDelete(note, item.name.data(), WORD(item.name.size()));
        if (status == ERR_ITEM_NOT_FOUND)
            status = NOERROR; // taken away by the damage before
        if (status == NOERROR && !gone)
            status = VDBItemAppend(note, item.flags, item.name.data(), WORD(item.name.size()), item.type,
                                   item.data.data(), DWORD(item.data.size()));
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
        return status == NOERROR;
    }

    NOTEID doc_ = 0;
};

// The damaged forms of one item: taken away, each other data type, cut to
// each length (every byte of the first 32, then every 16th), lengthened,
// and each of its words set to 0 and to 0xFFFF.
struct Damage {
    std::string what;
    RawItem item;
    bool gone = false;
};
std::vector<Damage> DamagesOf(const RawItem &item) {
    std::vector<Damage> out;
    out.push_back({"taken away", item, true});
    for (WORD type : {WORD(DATATYPE_TEXT), WORD(DATATYPE_TEXT_LIST), WORD(DATATYPE_NUMBER),
                      WORD(DATATYPE_NUMBER_RANGE), WORD(DATATYPE_TIME_RANGE), WORD(15), WORD(16), WORD(17),
                      WORD(20), WORD(DATATYPE_OBJECT), WORD(DATATYPE_COMPOSITE)})
        if (type != item.type) {
            RawItem typed = item;
            typed.type = type;
            out.push_back({"of type " + std::to_string(type), typed});
        }
    for (size_t length = 0; length < item.data.size(); length += length < 32 ? 1 : 16) {
        RawItem cut = item;
        cut.data.resize(length);
        out.push_back({"cut to " + std::to_string(length), cut});
    }
    for (const std::string &tail : {std::string("\x01"), std::string("\xFF\xFF"), std::string(7, '\0')}) {
        RawItem longer = item;
        longer.data += tail;
        out.push_back({"lengthened by " + std::to_string(longer.data.size() - item.data.size()), longer});
    }
    for (size_t at = 0; at + 2 <= item.data.size(); at += 2)
        for (WORD word : {WORD(0), WORD(0xFFFF)}) {
            RawItem poked = item;
            std::memcpy(&poked.data[at], &word, 2);
            if (poked.data != item.data)
                out.push_back({"word at " + std::to_string(at) + " set to " + std::to_string(word), poked});
        }
    return out;
}

// The items of a note and the bytes of the agent's run-information objects,
// as one text to compare before and after a run.
std::string Snapshot(DBHANDLE db, const std::vector<RawItem> &items, const std::vector<DWORD> &objects) {
    std::string out;
    for (const RawItem &item : kvtest::WithoutWriters(items))
        out += item.name + '=' + std::to_string(item.type) + ':' + item.data + '\n';
    for (DWORD object : objects) {
        DWORD size = 0;
        DHANDLE block = 0;
        if (VDBDbGetObjectSize(db, object, 0, &size, nullptr, nullptr) == NOERROR &&
            VDBDbReadObject(db, object, 0, size, &block) == NOERROR) {
            out.append(static_cast<const char *>(OSLockObject(block)), size);
            OSUnlockObject(block);
            OSMemFree(block);
        }
    }
    return out;
}

TEST_F(DamagedAgentTest, NoAgentTheLibraryRefusesIsRun) {
    const std::vector<NOTEID> agents = Agents();
    ASSERT_FALSE(HasFailure());
    std::vector<DWORD> objects; // the agents' run-information objects
    for (NOTEID id : agents)
        for (const RawItem &item : ReadNote(id))
            if (item.name == "$AssistRunInfo" && item.data.size() >= 6)
                objects.push_back(DWORD(uint8_t(item.data[2]) | uint8_t(item.data[3]) << 8 |
                                        uint8_t(item.data[4]) << 16 | uint32_t(uint8_t(item.data[5])) << 24));
    std::string before = Snapshot(DbHandle(), ReadNote(doc_), objects);
    size_t tried = 0, refused = 0;
    std::vector<std::string> ran;
    for (NOTEID id : agents) {
        ASSERT_TRUE(LibraryOpens(id));
        const STATUS whole = Run(id);
        EXPECT_TRUE(whole == NOERROR || whole == ERR_AGENT_SCRIPT_CANNOT_RUN ||
                    whole == ERR_AGENT_JAVA_CANNOT_RUN)
            << "agent " << id << ": 0x" << std::hex << whole;
        before = Snapshot(DbHandle(), ReadNote(doc_), objects);
        const std::vector<RawItem> items = ReadNote(id);
        for (const RawItem &original : items) {
            for (const Damage &damage : DamagesOf(original)) {
                if (!Store(id, damage.item, damage.gone))
                    continue; // no such note can be stored
                ++tried;
                if (!LibraryOpens(id)) {
                    ++refused;
                    const STATUS status = Run(id);
                    const std::string after = Snapshot(DbHandle(), ReadNote(doc_), objects);
                    if ((status != ERR_AGENT_DAMAGED && status != ERR_AGENT_NOT_AN_AGENT) ||
                        after != before) {
                        std::ostringstream what;
                        what << "agent " << id << ", " << original.name << " " << damage.what << ": status 0x"
                             << std::hex << status
                             << (after != before ? ", and it changed what it runs on" : "");
                        ran.push_back(what.str());
                        before = after;
                    }
                }
                ASSERT_TRUE(Store(id, original, false)) << original.name;
            }
        }
    }
    std::printf("%zu damaged agents stored, %zu refused by the library\n", tried, refused);
    EXPECT_GT(refused, 100u);
    EXPECT_TRUE(ran.empty()) << ran.size() << " of " << refused << " refused agents ran, first: " << ran[0];
}

} // namespace
