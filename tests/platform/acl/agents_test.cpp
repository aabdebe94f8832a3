// Whose rights an agent's run acts with: no more than its last writer's and
// no more than its runner's. Every read and write of the run is judged for
// both, whoever of them holds the more.
#include <map>
#include <set>

#include "acl_fixture.h"
#include "folio/formula.h"

namespace {

using namespace acltest;
using namespace agentrecords;
using aclsupport::RunAgent;
using aclsupport::StoreAgentNote;

const char kEd[] = "CN=Ed/O=Example";     // editor, named by the guarded document
const char kDee[] = "CN=Dee/O=Example";   // designer, not named
const char kRita[] = "CN=Rita/O=Example"; // reader, named
const char kEve[] = "CN=Eve/O=Example";   // editor, not named

struct User {
    const char *name;
    WORD level;
    bool named; // the guarded document's readers item names her
};
const User kUsers[] = {
    {kAdmin, ACCLEVEL_MANAGER, true}, {kEd, ACCLEVEL_EDITOR, true},   {kDee, ACCLEVEL_DESIGNER, false},
    {kRita, ACCLEVEL_READER, true},   {kEve, ACCLEVEL_EDITOR, false},
};

enum class Act { Read, Modify, Delete };

// What the user alone may do with the guarded document.
bool Alone(const User &user, Act act) {
    return user.named && user.level >= (act == Act::Read ? ACCLEVEL_READER : ACCLEVEL_EDITOR);
}

std::string RunFormula(const std::string &text) {
    const std::string bytes = Code(text);
    return Record(SIG_ACTION_FORMULA, Dword(0) + Words({WORD(bytes.size())}), bytes);
}

// The entries of a note's text or text-list item ("<unread>" when the note
// does not open).
std::vector<std::string> TextsOf(DBHANDLE db, NOTEID id, const char *item) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return {"<unread>"};
    std::vector<std::string> texts;
    const WORD count = VDBItemGetTextListEntries(note, item);
    for (WORD i = 0; i < count; ++i) {
        char text[256] = "";
        const WORD length = VDBItemGetTextListEntry(note, item, i, text, sizeof text - 1);
        texts.emplace_back(text, length);
    }
    return texts;
}

std::set<std::string> Subjects(DBHANDLE db) {
    std::set<std::string> subjects;
    TIMEDATE until{};
    VDBSearch(
        db, NULLHANDLE, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr,
        [](void *param, const SEARCH_MATCH *, const ITEM_TABLE *summary) -> STATUS {
            char subject[256];
            if (VDBGetSummaryValue(summary, "Subject", subject, sizeof subject))
                static_cast<std::set<std::string> *>(param)->insert(subject);
            return NOERROR;
        },
        &subjects, &until);
    return subjects;
}

class AgentRightsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        path_ = Dir().File("agents.vdb");
        target_ = Dir().File("target.vdb");
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(path_.c_str(), 0, FALSE, 0, 0, 0));
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(target_.c_str(), 0, FALSE, 0, 0, 0)); // no list: all manage it
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
        std::vector<ListEntry> entries;
        for (const User &user : kUsers)
            entries.push_back({user.name, user.level, ACL_ENTRY_PERSONAL_AGENTS, {}});
        ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS, entries));
        VDBDbClose(admin);
    }

    // A document only the named users read.
    NOTEID Guarded(const std::string &subject) {
        DBHANDLE admin = NULLHANDLE;
        EXPECT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
        const NOTEID id = StoreDoc(admin, subject, {}, {kAdmin, kEd, kRita});
        VDBDbClose(admin);
        return id;
    }

    // An agent the writer stores (shared when she may store design, else
    // her private one), run by the runner; the run's status.
    STATUS StoreAndRun(const User &writer, const User &runner, const std::string &records,
                       WORD actionType = SIG_ACTION_MODIFYFIELD) {
        DBHANDLE db = NULLHANDLE;
        NOTEID agent = 0;
        EXPECT_EQ(NOERROR, OpenAs(path_, writer.name, &db));
        const WORD noteClass = writer.level >= ACCLEVEL_DESIGNER
                                   ? NOTE_CLASS_FILTER
                                   : WORD(NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE);
        EXPECT_EQ(NOERROR, StoreAgentNote(db, "Agent " + std::to_string(++agents_), records, noteClass,
                                          &agent, actionType));
        VDBDbClose(db);
        EXPECT_EQ(NOERROR, OpenAs(path_, runner.name, &db));
        const STATUS status = RunAgent(db, agent);
        VDBDbClose(db);
        return status;
    }

    // The guarded document as the manager reads it: whether it is there,
    // and its "Marked" item.
    bool Stored(NOTEID id, std::string *marked = nullptr) {
        DBHANDLE admin = NULLHANDLE;
        EXPECT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
        Note note;
        const bool there = note.Open(admin, id) == NOERROR;
        const std::vector<std::string> texts = TextsOf(admin, id, "Marked");
        if (there && marked)
            *marked = texts.empty() ? std::string() : texts[0];
        VDBDbClose(admin);
        return there;
    }

    std::string path_, target_;
    int agents_ = 0;
};

// A Designer's shared agent that takes the readers item off every
// document it reaches, run by the manager: the guarded document keeps it,
// and she still cannot read it.
TEST_F(AgentRightsTest, ADesignersAgentRunByTheManagerDoesNotUnhideADocument) {
    DBHANDLE admin = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
    const NOTEID hidden = StoreDoc(admin, "Salaries", {}, {kAdmin});
    // The agent names no run-information object: it runs, unrecorded.
    EXPECT_EQ(ERR_AGENT_NO_RUN_INFO,
              StoreAndRun(kUsers[2], kUsers[0], RunFormula("FIELD DocReaders := @DeleteField"),
                          SIG_ACTION_FORMULA));
    DBHANDLE dee = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kDee, &dee));
    Note note;
    EXPECT_EQ(ERR_NOACCESS, note.Open(dee, hidden)) << "the designer reads the hidden document";
    VDBDbClose(dee);
    EXPECT_EQ(std::vector<std::string>{kAdmin}, TextsOf(admin, hidden, "DocReaders"));
    VDBDbClose(admin);
}

// Every pair of writer and runner, reading (a copy into another database),
// changing and deleting a document that only some of them read: the run
// does only what both may do alone.
TEST_F(AgentRightsTest, ARunDoesWhatItsWriterAndItsRunnerMayBothDo) {
    int cases = 0;
    for (const User &writer : kUsers)
        for (const User &runner : kUsers)
            for (Act act : {Act::Read, Act::Modify, Act::Delete}) {
                const std::string subject = "Case " + std::to_string(++cases);
                const NOTEID doc = Guarded(subject);
                std::string records;
                if (act == Act::Read)
                    records = Record(SIG_ACTION_DBCOPY, Dword(0) + Words({0, WORD(target_.size())}), target_);
                else if (act == Act::Modify)
                    records = ModifyField("Marked", "yes");
                else
                    records = std::string{char(SIG_ACTION_DELETE), 2}; // a short record: signature, length
                StoreAndRun(writer, runner, records);
                const bool expected = Alone(writer, act) && Alone(runner, act);
                bool done = false;
                if (act == Act::Read) {
                    DBHANDLE target = NULLHANDLE;
                    ASSERT_EQ(NOERROR, OpenAs(target_, kAdmin, &target));
                    done = Subjects(target).count(subject) != 0;
                    VDBDbClose(target);
                } else if (act == Act::Modify) {
                    std::string marked;
                    Stored(doc, &marked);
                    done = marked == "yes";
                } else {
                    done = !Stored(doc);
                }
                EXPECT_EQ(expected, done)
                    << "written by " << writer.name << ", run by " << runner.name << ", "
                    << (act == Act::Read     ? "read"
                        : act == Act::Modify ? "modify"
                                             : "delete");
            }
}

// An agent stored before a store stamped its writer (no "$UpdatedBy") acts
// for nobody; every store of an agent names its writer last, whatever the
// note said.
TEST_F(AgentRightsTest, TheLastWriterIsTheOneWhoStoredTheAgent) {
    DBHANDLE dee = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kDee, &dee));
    NOTEID agent = 0;
    ASSERT_EQ(NOERROR,
              StoreAgentNote(dee, "Forged", ModifyField("Marked", "yes"), NOTE_CLASS_FILTER, &agent));
    {
        // She names the manager as its writer.
        Note note;
        ASSERT_EQ(NOERROR, note.Open(dee, agent));
        VDBItemDelete(note, "$UpdatedBy", 10);
        ASSERT_EQ(NOERROR,
                  AppendValue(note, "$UpdatedBy", TextListValue({kAdmin}), ITEM_SUMMARY | ITEM_NAMES));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    }
    VDBDbClose(dee);
    const NOTEID doc = Guarded("Forged writer");
    DBHANDLE admin = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
    const std::vector<std::string> writers = TextsOf(admin, agent, "$UpdatedBy");
    ASSERT_FALSE(writers.empty());
    EXPECT_EQ(kDee, writers.back());
    RunAgent(admin, agent);
    EXPECT_EQ(std::vector<std::string>{}, TextsOf(admin, doc, "Marked"));
    {
        // A second "$UpdatedBy" naming the manager, which no store stamps:
        // the agent names no writer and runs for nobody.
        ASSERT_EQ(NOERROR, OpenAs(path_, kDee, &dee));
        Note note;
        ASSERT_EQ(NOERROR, note.Open(dee, agent));
        ASSERT_EQ(NOERROR,
                  AppendValue(note, "$UpdatedBy", TextListValue({kAdmin}), ITEM_SUMMARY | ITEM_NAMES));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        note.Close();
        VDBDbClose(dee);
    }
    EXPECT_EQ(ERR_NOACCESS, RunAgent(admin, agent));
    EXPECT_EQ(std::vector<std::string>{}, TextsOf(admin, doc, "Marked"));
    VDBDbClose(admin);
}

} // namespace
