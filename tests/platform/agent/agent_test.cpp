// The stand-in's agent runner on hand-built agent notes, and the item
// helpers agents use.
#include "../storage/storage_fixture.h"
#include "agent_records.h"

#include "folio/acl.h"
#include "folio/agent.h"
#include "folio/ods.h"
#include "folio/vix.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

using namespace storagetest;
using namespace agentrecords;

namespace {

std::string Named(WORD sig, const std::string &name, DWORD flags = 0) {
    return Record(sig, Dword(flags) + Words({WORD(name.size()), 0}), name);
}
// A formula's compiled code.
std::string Formula(const std::string &text, DWORD flags = 0) {
    const std::string bytes = Code(text);
    return Record(SIG_ACTION_FORMULA, Dword(flags) + Words({WORD(bytes.size())}), bytes);
}

// Stores a list: the default entry, the process's identity as manager and
// the entries given (name, level, flags).
STATUS StoreList(DBHANDLE db, WORD defaultLevel,
                 const std::vector<std::tuple<const char *, WORD, WORD>> &entries) {
    DHANDLE acl = NULLHANDLE;
    STATUS status =
        VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, "CN=Test User/O=Example", defaultLevel, &acl);
    for (const auto &[name, level, flags] : entries) {
        ACL_PRIVILEGES none{};
        if (status == NOERROR)
            status = ACLAddEntry(acl, name, level, &none, flags);
    }
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

// The database opened as another user.
DBHANDLE OpenAs(const std::string &path, const char *user) {
    DHANDLE names = NULLHANDLE;
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBBuildNamesList(user, 0, &names));
    EXPECT_EQ(NOERROR, VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &db, nullptr, nullptr));
    OSMemFree(names);
    return db;
}

// The documents of a database, as the process's identity (its manager) finds them.
std::vector<NOTEID> Documents(const std::string &path) {
    Db db(path, false);
    std::vector<NOTEID> ids;
    EXPECT_EQ(NOERROR, VDBSearch(
                           db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *p, const SEARCH_MATCH *m, const ITEM_TABLE *) -> STATUS {
                               static_cast<std::vector<NOTEID> *>(p)->push_back(m->NoteID);
                               return NOERROR;
                           },
                           &ids, nullptr));
    return ids;
}

const char kAnn[] = "CN=Ann/O=Example";

class AgentRunTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("run.vdb");
    }
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE DB() const { return *db_; }

    NOTEID Doc(const std::string &subject) {
        Note n = Note::Create(DB());
        EXPECT_EQ(NOERROR, AppendText(n, "Subject", subject));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(n, 0));
        return n.ID();
    }
    std::string Subject(NOTEID id) {
        Note n;
        if (n.Open(DB(), id) != NOERROR)
            return "<gone>";
        char buffer[256] = "";
        VDBItemGetText(n, "Subject", buffer, sizeof buffer);
        return buffer;
    }

    // Where an agent note made by Agent() records its runs.
    struct Made {
        bool runInfo = true;      // a run-information object (else no "$AssistRunInfo")
        DWORD object = 0;         // that object, when it is an existing one; 0: a new one
        DBHANDLE db = NULLHANDLE; // made through this handle; 0: DB()
        WORD noteClass = NOTE_CLASS_FILTER;
    };

    // An agent note: its search type, actions (records after the header)
    // and kind; with a run-information object unless told otherwise.
    NOTEID Agent(const std::string &title, WORD searchType, const std::string &records, WORD kind,
                 bool runInfo = true) {
        Made made;
        made.runInfo = runInfo;
        return Agent(title, searchType, records, kind, made);
    }
    NOTEID Agent(const std::string &title, WORD searchType, const std::string &records, WORD kind,
                 const Made &made) {
        const DBHANDLE db = made.db ? made.db : DB();
        Note n = Note::Create(db);
        WORD noteClass = made.noteClass;
        EXPECT_EQ(NOERROR, VDBNoteSetInfo(n, NOTE_INFO_CLASS, &noteClass));
        EXPECT_EQ(NOERROR, AppendText(n, "$TITLE", title));
        EXPECT_EQ(NOERROR, AppendText(n, "$Flags", "f3"));
        EXPECT_EQ(NOERROR, AppendText(n, "$AssistFlags", "E"));
        ODS_ASSISTINFO info{};
        info.Version = 1;
        info.TriggerType = 4;
        info.SearchType = searchType;
        EXPECT_EQ(NOERROR, VDBItemAppend(n, 0, "$AssistInfo", 11, 17, &info, sizeof info));
        const std::string action = Words({SIG_ACTION_HEADER | (2 << 8)}) + records;
        EXPECT_EQ(NOERROR, VDBItemAppend(n, 0, "$AssistAction", 13, 16, action.data(), DWORD(action.size())));
        EXPECT_EQ(NOERROR, AppendNumber(n, "$AssistType", kind));
        if (made.runInfo) {
            DWORD object = made.object;
            if (object == 0) {
                EXPECT_EQ(NOERROR, VDBDbAllocObject(db, 16, 1, 0, &object));
            }
            std::string item = Words({DATATYPE_OBJECT, OBJECT_ASSIST_RUNDATA}) + Dword(object);
            DHANDLE block = 0;
            EXPECT_EQ(NOERROR, OSMemAlloc(0, DWORD(item.size()), &block));
            std::memcpy(OSLockObject(block), item.data(), item.size());
            OSUnlockObject(block);
            EXPECT_EQ(NOERROR, VDBItemAppendObject(n, ITEM_SUMMARY, "$AssistRunInfo", 14,
                                                   BLOCKID{block, 0, 0}, DWORD(item.size()), TRUE));
            objects_[title] = object;
        }
        EXPECT_EQ(NOERROR, VDBNoteUpdate(n, 0));
        return n.ID();
    }

    STATUS Run(NOTEID agent, DWORD limit = 0, std::string *printed = nullptr, DBHANDLE db = NULLHANDLE) {
        DHANDLE hAgent = 0, hContext = 0;
        STATUS status = AgentOpen(db ? db : DB(), agent, &hAgent);
        if (status != NOERROR)
            return status;
        EXPECT_EQ(NOERROR, AgentCreateRunContext(hAgent, nullptr, 0, &hContext));
        EXPECT_EQ(NOERROR, AgentRedirectStdout(hContext, AGENT_REDIR_MEMORY));
        EXPECT_EQ(NOERROR, AgentSetTimeExecutionLimit(hContext, limit));
        status = AgentRun(hAgent, hContext, 0, 0);
        DHANDLE buffer = 0;
        DWORD length = 0;
        EXPECT_EQ(NOERROR, AgentQueryStdoutBuffer(hContext, &buffer, &length));
        if (printed)
            printed->assign(static_cast<const char *>(OSLockObject(buffer)), length);
        OSUnlockObject(buffer);
        EXPECT_EQ(NOERROR, AgentDestroyRunContext(hContext));
        EXPECT_EQ(NOERROR, AgentClose(hAgent));
        return status;
    }

    // The run information: documents processed, exit status and log.
    struct RunInfo {
        DWORD processed = 0;
        WORD exit = 0;
        std::string log;
        DWORD entries = 0;
    };
    RunInfo Info(const std::string &title) { return InfoIn(objects_[title]); }
    RunInfo InfoIn(DWORD id) {
        RunInfo out;
        DWORD size = 0;
        EXPECT_EQ(NOERROR, VDBDbGetObjectSize(DB(), id, 8, &size, nullptr, nullptr));
        DHANDLE block = 0;
        EXPECT_EQ(NOERROR, VDBDbReadObject(DB(), id, 0, size, &block));
        const std::string bytes(static_cast<const char *>(OSLockObject(block)), size);
        OSUnlockObject(block);
        OSMemFree(block);
        ODS_ASSISTRUNOBJECTHEADER_REC header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        out.entries = header.Entries;
        std::vector<DWORD> lengths;
        for (WORD i = 0; i < header.Entries; ++i) {
            DWORD l = 0;
            std::memcpy(&l, bytes.data() + 8 + 8 * i, 4);
            lengths.push_back(l);
        }
        size_t at = 8 + 8 * size_t{header.Entries};
        if (header.Entries >= 3) {
            ODS_ASSISTRUNINFO record{};
            std::memcpy(&record, bytes.data() + at, sizeof record);
            out.processed = record.ProcessedDocs;
            out.exit = record.ExitCode;
            at += lengths[0] + lengths[1];
            out.log = bytes.substr(at, lengths[2]);
        }
        return out;
    }

    std::unique_ptr<Db> db_;
    std::map<std::string, DWORD> objects_;
};

TEST_F(AgentRunTest, RunRecordsItsDocumentsStatusAndLog) {
    Doc("a");
    Doc("b");
    const NOTEID agent =
        Agent("Mark", ASSIST_SEARCH_ALL, ModifyField("Subject", "marked"), SIG_ACTION_MODIFYFIELD);
    std::string printed = "x";
    ASSERT_EQ(NOERROR, Run(agent, 0, &printed));
    EXPECT_EQ("", printed); // a simple-action agent prints nothing
    const RunInfo info = Info("Mark");
    EXPECT_EQ(3u, info.entries);
    EXPECT_EQ(2u, info.processed);
    EXPECT_EQ(0, info.exit);
    ASSERT_FALSE(info.log.empty());
    EXPECT_EQ('\0', info.log.back()); // the NUL counts in the entry
    EXPECT_NE(std::string::npos, info.log.find("Mark"));
}

TEST_F(AgentRunTest, NewOrChangedSinceTheLastRun) {
    const NOTEID old = Doc("old");
    const NOTEID agent = Agent("Since", ASSIST_SEARCH_NEW, Formula("FIELD Seen := 1"), SIG_ACTION_FORMULA);
    ASSERT_EQ(NOERROR, Run(agent));
    EXPECT_EQ(1u, Info("Since").processed);
    ASSERT_EQ(NOERROR, Run(agent));
    EXPECT_EQ(0u, Info("Since").processed);
    Doc("new");
    ASSERT_EQ(NOERROR, Run(agent));
    EXPECT_EQ(1u, Info("Since").processed);
    (void)old;
}

TEST_F(AgentRunTest, FolderDeleteAndMailActions) {
    const NOTEID a = Doc("a");
    const NOTEID b = Doc("b");
    NOTEID folder = 0;
    ASSERT_EQ(NOERROR, FolderCreate(DB(), 0, 0, 0, "Kept", 4, 0, 0, &folder));
    const std::string mail =
        Record(SIG_ACTION_SENDMAIL, Dword(0) + Words({6, 0, 0, 6, 6}),
               std::string("CN=Bo\0", 6) + std::string("Hello\0", 6) + std::string("Body!\0", 6));
    const NOTEID agent = Agent("Sort", ASSIST_SEARCH_ALL, Named(SIG_ACTION_COPYTOFOLDER, "Kept") + mail,
                               SIG_ACTION_COPYTOFOLDER);
    ASSERT_EQ(NOERROR, Run(agent));
    DWORD members = 0;
    ASSERT_EQ(NOERROR, FolderDocCount(DB(), 0, folder, 0, &members));
    EXPECT_EQ(2u, members);
    Db box("mail.box", false);
    DWORD memos = 0;
    ASSERT_EQ(NOERROR, VDBSearch(
                           box, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *p, const SEARCH_MATCH *, const ITEM_TABLE *) -> STATUS {
                               ++*static_cast<DWORD *>(p);
                               return NOERROR;
                           },
                           &memos, nullptr));
    EXPECT_EQ(2u, memos); // one per document

    const std::string del = std::string("\x88\x06\0\0\0\0", 6);
    const NOTEID deleter = Agent("Delete", ASSIST_SEARCH_ALL, del, 0x88);
    ASSERT_EQ(NOERROR, Run(deleter));
    EXPECT_EQ("<gone>", Subject(a));
    EXPECT_EQ("<gone>", Subject(b));
}

// A copy to a folder that does not exist makes it when the record asks
// (flag 1), and stops the run on the missing folder when it does not.
TEST_F(AgentRunTest, CopyToFolderMakesTheFolderWhenAsked) {
    Doc("a");
    for (DWORD flags : {0u, 1u}) {
        const std::string name = "New " + std::to_string(flags);
        const NOTEID agent = Agent("To " + name, ASSIST_SEARCH_ALL,
                                   Named(SIG_ACTION_COPYTOFOLDER, name, flags), SIG_ACTION_COPYTOFOLDER);
        EXPECT_EQ(flags ? NOERROR : ERR_UNID_NOT_FOUND, ERR(Run(agent))) << flags;
        NOTEID folder = 0;
        const STATUS found = VIXFindDesignNote(DB(), name.c_str(), NOTE_CLASS_VIEW, &folder);
        EXPECT_EQ(flags ? NOERROR : ERR_UNID_NOT_FOUND, ERR(found)) << flags;
        DWORD members = 0;
        if (found == NOERROR)
            EXPECT_EQ(NOERROR, FolderDocCount(DB(), 0, folder, 0, &members));
        EXPECT_EQ(flags ? 1u : 0u, members);
    }
}

TEST_F(AgentRunTest, AgentsCallingThemselvesStopAtTheDepthLimit) {
    Doc("a");
    const NOTEID agent =
        Agent("Loop", ASSIST_SEARCH_ALL, Named(SIG_ACTION_RUNAGENT, "Loop"), SIG_ACTION_RUNAGENT);
    EXPECT_EQ(ERR_AGENT_RECURSION, Run(agent));
    EXPECT_EQ(ERR_AGENT_RECURSION, Info("Loop").exit);
}

TEST_F(AgentRunTest, BadActionsAreRefused) {
    Doc("a");
    struct {
        const char *title;
        std::string records;
        STATUS status;
    } cases[] = {
        // The library reads the first record's signature only; an unknown
        // one first is damage it refuses (see damaged_test.cpp).
        {"Unknown", ModifyField("Seen", "1") + Record(0xFF99, Dword(0), ""), ERR_AGENT_ACTION_UNKNOWN},
        {"Overrun", Words({SIG_ACTION_MODIFYFIELD, 200}) + Dword(1), ERR_AGENT_DAMAGED},
        {"Lengths", Record(SIG_ACTION_MODIFYFIELD, Dword(1) + Words({500, 500}), "x"), ERR_AGENT_DAMAGED},
    };
    for (const auto &c : cases) {
        const NOTEID agent = Agent(c.title, ASSIST_SEARCH_ALL, c.records, SIG_ACTION_MODIFYFIELD);
        EXPECT_EQ(c.status, Run(agent)) << c.title;
        EXPECT_EQ(c.status, Info(c.title).exit) << c.title;
    }
}

// A field written costs what its value's size costs a copy, so a loop
// that fills a note with large values meets the budget of steps long
// before it fills memory; the run then stores nothing.
TEST_F(AgentRunTest, TheBudgetOfStepsStopsAFormulaFillingANote) {
    Note doc = Note::Create(DB());
    ASSERT_EQ(NOERROR, AppendText(doc, "Big", std::string(32000, 'x'), 0));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(doc, 0));
    const NOTEID agent =
        Agent("Fill", ASSIST_SEARCH_ALL,
              Formula("n := 0; @While(n < 3000; @SetField(\"F\" + @Text(n); Big); n := n + 1)"),
              SIG_ACTION_FORMULA);
    EXPECT_EQ(ERR_FORMULA_TOO_COMPLEX, Run(agent));
    Note stored;
    ASSERT_EQ(NOERROR, stored.Open(DB(), doc.ID()));
    BLOCKID item{};
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, VDBItemInfo(stored, "F0", 2, &item, nullptr, nullptr, nullptr));
}

// Every database an action writes to is opened for the run's user: a
// reader's agent copies only where its list lets that reader create.
TEST_F(AgentRunTest, ACopyToAnotherDatabaseIsMadeAsTheRunsUser) {
    Doc("a");
    ASSERT_EQ(NOERROR,
              StoreList(DB(), ACCLEVEL_NOACCESS, {{kAnn, ACCLEVEL_READER, ACL_ENTRY_PERSONAL_AGENTS}}));
    const struct {
        const char *target;
        WORD level; // Ann's there
        STATUS status;
        size_t copies;
    } cases[] = {{"none.vdb", ACCLEVEL_NOACCESS, ERR_NOACCESS, 0},
                 {"reader.vdb", ACCLEVEL_READER, ERR_NOACCESS, 0},
                 {"depositor.vdb", ACCLEVEL_DEPOSITOR, NOERROR, 1},
                 {"editor.vdb", ACCLEVEL_EDITOR, NOERROR, 1}};
    const DBHANDLE ann = OpenAs(Dir().File("run.vdb"), kAnn);
    for (const auto &c : cases) {
        {
            Db target(c.target);
            ASSERT_EQ(NOERROR, StoreList(target, ACCLEVEL_NOACCESS, {{kAnn, c.level, 0}}));
        }
        Made made;
        made.db = ann;
        made.noteClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
        const std::string target(c.target);
        const NOTEID agent =
            Agent(std::string("Copy to ") + c.target, ASSIST_SEARCH_ALL,
                  Record(SIG_ACTION_DBCOPY, Dword(0) + Words({0, WORD(target.size())}), target),
                  SIG_ACTION_DBCOPY, made);
        EXPECT_EQ(c.status, Run(agent, 0, nullptr, ann)) << c.target;
        EXPECT_EQ(c.copies, Documents(Dir().File(c.target)).size()) << c.target;
    }
    VDBDbClose(ann);
}

// The mail box a send action deposits in is opened for the run's user too,
// and the memo is from that user.
TEST_F(AgentRunTest, MailIsDepositedAsTheRunsUser) {
    Doc("a");
    ASSERT_EQ(NOERROR,
              StoreList(DB(), ACCLEVEL_NOACCESS, {{kAnn, ACCLEVEL_READER, ACL_ENTRY_PERSONAL_AGENTS}}));
    const std::string mail =
        Record(SIG_ACTION_SENDMAIL, Dword(0) + Words({6, 0, 0, 6, 6}),
               std::string("CN=Bo\0", 6) + std::string("Hello\0", 6) + std::string("Body!\0", 6));
    const DBHANDLE ann = OpenAs(Dir().File("run.vdb"), kAnn);
    Made made;
    made.db = ann;
    made.noteClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
    const NOTEID agent = Agent("Mail", ASSIST_SEARCH_ALL, mail, SIG_ACTION_SENDMAIL, made);
    for (WORD level : {ACCLEVEL_NOACCESS, ACCLEVEL_DEPOSITOR}) {
        {
            Db box("mail.box", false);
            ASSERT_EQ(NOERROR, StoreList(box, ACCLEVEL_NOACCESS, {{kAnn, level, 0}}));
        }
        EXPECT_EQ(level == ACCLEVEL_NOACCESS ? ERR_NOACCESS : NOERROR, Run(agent, 0, nullptr, ann)) << level;
    }
    const std::vector<NOTEID> memos = Documents(Dir().File("mail.box"));
    ASSERT_EQ(1u, memos.size());
    Db box("mail.box", false);
    Note memo;
    ASSERT_EQ(NOERROR, memo.Open(box, memos[0]));
    char from[256] = "";
    VDBItemGetText(memo, "From", from, sizeof from - 1);
    EXPECT_STREQ(kAnn, from);
    VDBDbClose(ann);
}

// A part of a mail record: a formula's code as it is, a text with its NUL
// and a second one when its length is even.
struct Part {
    std::string bytes;
    bool formula = false;
};
Part Text(const std::string &t) {
    return {t + std::string(t.size() % 2 == 0 ? 2 : 1, '\0'), false};
}
Part Computed(const std::string &formula) {
    return {Code(formula), true};
}
// A send-mail (view empty) or newsletter record: flags, parts To, CC, BCC,
// Subject and Body (the formula bits are set from the parts; parts not
// given are absent).
std::string MailRecord(WORD sig, DWORD flags, std::vector<Part> parts, DWORD gather = 0) {
    parts.resize(5);
    std::string lengths, tail;
    for (size_t i = 0; i < parts.size(); ++i) {
        lengths += Words({WORD(parts[i].bytes.size())});
        tail += parts[i].bytes;
        if (parts[i].formula)
            flags |= 0x08u << i;
    }
    const std::string fixed =
        sig == SIG_ACTION_NEWSLETTER ? Dword(flags) + Dword(gather) + Words({0, 0}) : Dword(flags);
    return Record(sig, fixed + lengths, tail);
}

std::string TextList(const std::vector<std::string> &entries) {
    std::string value = TypeWord(DATATYPE_TEXT_LIST) + Words({WORD(entries.size())});
    for (const std::string &e : entries)
        value += Words({WORD(e.size())});
    for (const std::string &e : entries)
        value += e;
    return value;
}

// A memo of "mail.box" as a delivery reads it.
struct SeenMemo {
    std::map<std::string, std::vector<std::string>> lists; // names lists, subject, form, from
    std::string bodyText;
    std::string bodyRecords;
};
// Reads and deletes the memos of the mail box at the path.
std::vector<SeenMemo> Memos(const std::string &path) {
    std::vector<SeenMemo> out;
    Db box("mail.box", false);
    for (NOTEID id : Documents(path)) {
        Note n;
        EXPECT_EQ(NOERROR, n.Open(box, id));
        SeenMemo m;
        for (const char *name : {"Recipients", "SendTo", "CopyTo", "BlindCopyTo", "Subject", "Form", "From"})
            for (WORD i = 0; i < VDBItemGetTextListEntries(n, name); ++i) {
                char entry[256] = "";
                VDBItemGetTextListEntry(n, name, i, entry, sizeof entry - 1);
                m.lists[name].push_back(entry);
            }
        m.bodyRecords = Value(n, "Body");
        DHANDLE block = Block(m.bodyRecords), text = 0;
        DWORD length = 0;
        if (!m.bodyRecords.empty() && ConvertItemToText(Bid(block), DWORD(m.bodyRecords.size()), "\n", 0,
                                                        &text, &length, FALSE) == NOERROR) {
            m.bodyText.assign(static_cast<const char *>(OSLockObject(text)), length);
            OSUnlockObject(text);
            OSMemFree(text);
        }
        OSMemFree(block);
        VDBNoteDelete(box, id, 0);
        out.push_back(m);
    }
    return out;
}

using Names = std::vector<std::string>;

// Whether rich-text records hold a link (0xFF92) to the note.
bool LinksTo(const std::string &records, DBHANDLE db, NOTEID id) {
    ORIGINATORID oid{};
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr));
    const UNIVERSALNOTEID unid{oid.File, oid.Note};
    return records.find("\x92\xFF") != std::string::npos &&
           records.find(Raw(&unid, sizeof unid)) != std::string::npos;
}

// A sent memo names its recipients in "Recipients" (where a delivery looks
// for them), as lists; formulas are computed on the document; the link is
// in the body when asked for (flag 2), and a copy is kept in the agent's
// database when asked (flag 4).
TEST_F(AgentRunTest, SentMemosCarryRecipientsAndTheLinkAskedFor) {
    const NOTEID a = Doc("a");
    for (DWORD flags : {0x00u, 0x02u, 0x04u}) {
        const std::string mail =
            MailRecord(SIG_ACTION_SENDMAIL, flags,
                       {Text("Ann/Example, Bo/Example"), Text("Cy/Example"), Computed("\"Di/Example\""),
                        Computed("\"About \" + Subject"), Text("See below")});
        const NOTEID agent =
            Agent("Mail " + std::to_string(flags), ASSIST_SEARCH_ALL, mail, SIG_ACTION_SENDMAIL);
        ASSERT_EQ(NOERROR, Run(agent));
        const std::vector<SeenMemo> memos = Memos(Dir().File("mail.box"));
        ASSERT_EQ(1u, memos.size());
        const SeenMemo &m = memos[0];
        EXPECT_EQ((Names{"Ann/Example", "Bo/Example", "Cy/Example", "Di/Example"}), m.lists.at("Recipients"));
        EXPECT_EQ((Names{"Ann/Example", "Bo/Example"}), m.lists.at("SendTo"));
        EXPECT_EQ((Names{"Cy/Example"}), m.lists.at("CopyTo"));
        EXPECT_EQ((Names{"Di/Example"}), m.lists.at("BlindCopyTo"));
        EXPECT_EQ((Names{"About a"}), m.lists.at("Subject"));
        EXPECT_EQ((Names{"Memo"}), m.lists.at("Form"));
        EXPECT_EQ(1u, m.lists.count("From"));
        EXPECT_NE(std::string::npos, m.bodyText.find("See below")) << m.bodyText;
        EXPECT_EQ((flags & 2) != 0, LinksTo(m.bodyRecords, DB(), a)) << flags;
        EXPECT_EQ((flags & 4) ? 2u : 1u, Documents(Dir().File("run.vdb")).size()) << flags;
    }
}

// A newsletter is one memo for the documents (or one per gather count of
// them), a link to each, and each one's summary when asked for.
TEST_F(AgentRunTest, NewsletterListsTheDocumentsItGathers) {
    const std::vector<NOTEID> docs = {Doc("alpha"), Doc("beta"), Doc("gamma")};
    const struct {
        DWORD flags, gather;
        size_t memos;
    } cases[] = {
        {0x01, 0, 1}, // summary, no gathering: one memo
        {0x00, 0, 1}, // no summary
        {0x03, 2, 2}, // two documents a memo
        {0x03, 5, 1}, // more than there are
    };
    for (const auto &c : cases) {
        const std::string letter =
            MailRecord(SIG_ACTION_NEWSLETTER, c.flags,
                       {Text("Ann/Example"), Text(""), Text(""), Text("News")}, c.gather);
        const std::string title = "News " + std::to_string(c.flags) + "/" + std::to_string(c.gather);
        ASSERT_EQ(NOERROR, Run(Agent(title, ASSIST_SEARCH_ALL, letter, SIG_ACTION_NEWSLETTER))) << title;
        const std::vector<SeenMemo> memos = Memos(Dir().File("mail.box"));
        ASSERT_EQ(c.memos, memos.size()) << title;
        size_t linked = 0;
        for (const SeenMemo &m : memos) {
            EXPECT_EQ((Names{"Ann/Example"}), m.lists.at("Recipients")) << title;
            EXPECT_EQ((Names{"News"}), m.lists.at("Subject")) << title;
            for (NOTEID id : docs)
                linked += LinksTo(m.bodyRecords, DB(), id) ? 1 : 0;
        }
        EXPECT_EQ(docs.size(), linked) << title;
        const std::string first = memos[0].bodyText;
        EXPECT_EQ((c.flags & 1) != 0, first.find("alpha") != std::string::npos) << title << ": " << first;
    }
}

// A reply goes to the document's sender, to all its recipients but the
// run's user when asked.
TEST_F(AgentRunTest, ReplyGoesToTheSenderAndToAllWhenAsked) {
    Note n = Note::Create(DB());
    ASSERT_EQ(NOERROR, AppendText(n, "Subject", "Question"));
    ASSERT_EQ(NOERROR, AppendText(n, "From", "Carl/Example"));
    ASSERT_EQ(NOERROR, AppendValue(n, "SendTo", TextList({"CN=Test User/O=Example", "Dan/Example"})));
    ASSERT_EQ(NOERROR, AppendValue(n, "CopyTo", TextList({"Eve/Example"})));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(n, 0));
    const struct {
        DWORD flags;
        Names recipients;
    } cases[] = {
        {0x08, {"Carl/Example"}},
        {0x09, {"Carl/Example", "Dan/Example", "Eve/Example"}},
    };
    for (const auto &c : cases) {
        const std::string reply = Record(SIG_ACTION_REPLY, Dword(c.flags) + Words({6}), "Thanks");
        ASSERT_EQ(NOERROR,
                  Run(Agent("Reply " + std::to_string(c.flags), ASSIST_SEARCH_ALL, reply, SIG_ACTION_REPLY)));
        const std::vector<SeenMemo> memos = Memos(Dir().File("mail.box"));
        ASSERT_EQ(1u, memos.size());
        EXPECT_EQ(c.recipients, memos[0].lists.at("Recipients")) << c.flags;
        EXPECT_EQ((Names{"Re: Question"}), memos[0].lists.at("Subject"));
        EXPECT_NE(std::string::npos, memos[0].bodyText.find("Thanks"));
    }
}

// The object another note names (here a document's attachment) is never
// the run's record: the agent gets an object of its own, named in its note.
TEST_F(AgentRunTest, ARunRecordsItselfOnlyInAnObjectOfItsOwnNote) {
    const std::string bytes = "the attachment's own bytes";
    DWORD object = 0;
    ASSERT_EQ(NOERROR, VDBDbAllocObject(DB(), DWORD(bytes.size()), 0, 0, &object));
    DHANDLE block = 0;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, DWORD(bytes.size()), &block));
    std::memcpy(OSLockObject(block), bytes.data(), bytes.size());
    OSUnlockObject(block);
    ASSERT_EQ(NOERROR, VDBDbWriteObject(DB(), object, block, 0, DWORD(bytes.size())));
    OSMemFree(block);
    {
        Note doc = Note::Create(DB());
        ASSERT_EQ(NOERROR, AppendText(doc, "Subject", "with an attachment"));
        ASSERT_EQ(NOERROR,
                  AppendValue(doc, "$FILE", Words({DATATYPE_OBJECT, 0}) + Dword(object), ITEM_SUMMARY));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(doc, 0));
    }
    Made made;
    made.object = object;
    const NOTEID agent =
        Agent("Borrower", ASSIST_SEARCH_ALL, ModifyField("Seen", "1"), SIG_ACTION_MODIFYFIELD, made);
    ASSERT_EQ(NOERROR, Run(agent));
    DHANDLE read = 0;
    ASSERT_EQ(NOERROR, VDBDbReadObject(DB(), object, 0, DWORD(bytes.size()), &read));
    EXPECT_EQ(bytes, std::string(static_cast<const char *>(OSLockObject(read)), bytes.size()));
    OSUnlockObject(read);
    OSMemFree(read);
    // The note now names an object of its own, which holds the record.
    Note note;
    ASSERT_EQ(NOERROR, note.Open(DB(), agent));
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    ASSERT_EQ(NOERROR, VDBItemInfo(note, "$AssistRunInfo", 14, &item, &type, &value, &length));
    DWORD own = 0;
    std::memcpy(&own, static_cast<const char *>(OSLockObject(value.pool)) + value.block + 4, sizeof own);
    OSUnlockObject(value.pool);
    EXPECT_NE(object, own);
    const RunInfo info = InfoIn(own);
    EXPECT_EQ(3u, info.entries);
    EXPECT_EQ(1u, info.processed);
    // A second run keeps to that object.
    ASSERT_EQ(NOERROR, Run(agent));
    EXPECT_EQ(3u, InfoIn(own).entries);
}

// The record is part of the agent note: an editor running a shared agent
// changes the documents her rights allow and leaves the agent, its record
// included, as it was.
TEST_F(AgentRunTest, ARunKeepsItsRecordOnlyForAUserWhoMayChangeTheAgent) {
    const NOTEID doc = Doc("a");
    const NOTEID agent =
        Agent("Shared", ASSIST_SEARCH_ALL, ModifyField("Subject", "marked"), SIG_ACTION_MODIFYFIELD);
    ASSERT_EQ(NOERROR, StoreList(DB(), ACCLEVEL_NOACCESS, {{kAnn, ACCLEVEL_EDITOR, 0}}));
    const DBHANDLE ann = OpenAs(Dir().File("run.vdb"), kAnn);
    EXPECT_EQ(NOERROR, Run(agent, 0, nullptr, ann));
    VDBDbClose(ann);
    EXPECT_EQ("marked", Subject(doc));
    EXPECT_EQ(0u, Info("Shared").entries);
}

// Agents that run agents share the run's time limit: seven of them, each
// running the next four times, stop soon after the limit with its status.
TEST_F(AgentRunTest, AgentsRunByAgentsShareTheTimeLimit) {
    for (int i = 0; i < 10; ++i)
        Doc("d" + std::to_string(i));
    for (int level = 1; level <= 7; ++level) {
        std::string records = ModifyField("Level", std::to_string(level));
        if (level < 7)
            for (int k = 0; k < 4; ++k)
                records += Named(SIG_ACTION_RUNAGENT, "Chain" + std::to_string(level + 1));
        Agent("Chain" + std::to_string(level), ASSIST_SEARCH_ALL, records, SIG_ACTION_MODIFYFIELD);
    }
    NOTEID first = 0;
    ASSERT_EQ(NOERROR, VIXFindDesignNote(DB(), "Chain1", NOTE_CLASS_FILTER, &first));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_FORMULA_TIME_LIMIT, Run(first, 1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(ERR_FORMULA_TIME_LIMIT, Info("Chain1").exit);
}

TEST_F(AgentRunTest, ScriptAndJavaDoNotRunAndAreRecorded) {
    const NOTEID script = Agent("Script", ASSIST_SEARCH_ALL, "", SIG_ACTION_SCRIPT);
    // A Java agent's action is the description of its code set (empty here).
    const NOTEID java =
        Agent("Java", ASSIST_SEARCH_ALL,
              Record(SIG_ACTION_JAVA, Words({0, 0, 0, 0}) + std::string(8, '\0'), ""), SIG_ACTION_JAVA);
    EXPECT_EQ(ERR_AGENT_SCRIPT_CANNOT_RUN, Run(script));
    EXPECT_EQ(ERR_AGENT_SCRIPT_CANNOT_RUN, Info("Script").exit);
    EXPECT_EQ(ERR_AGENT_JAVA_CANNOT_RUN, Run(java));
}

TEST_F(AgentRunTest, OpeningAndHandles) {
    const NOTEID doc = Doc("a");
    DHANDLE h = 0;
    EXPECT_EQ(ERR_AGENT_NOT_AN_AGENT, AgentOpen(DB(), doc, &h));
    EXPECT_EQ(0u, h);
    EXPECT_NE(NOERROR, AgentOpen(DB(), 0, &h));
    // A note of the filter class whose letters name a script library.
    Note lib = Note::Create(DB());
    WORD noteClass = NOTE_CLASS_FILTER;
    VDBNoteSetInfo(lib, NOTE_INFO_CLASS, &noteClass);
    AppendText(lib, "$Flags", "s");
    ASSERT_EQ(NOERROR, VDBNoteUpdate(lib, 0));
    EXPECT_EQ(ERR_AGENT_NOT_AN_AGENT, AgentOpen(DB(), lib.ID(), &h));

    const NOTEID agent = Agent("Plain", ASSIST_SEARCH_ALL, "", 0xFFFF, false);
    DHANDLE hAgent = 0, hContext = 0;
    ASSERT_EQ(NOERROR, AgentOpen(DB(), agent, &hAgent));
    ASSERT_EQ(NOERROR, AgentCreateRunContext(hAgent, nullptr, 0, &hContext));
    EXPECT_EQ(ERR_BAD_PARAMETER, AgentRedirectStdout(hContext, 4));
    // Without run information the run still happens and says so.
    EXPECT_EQ(ERR_AGENT_NO_RUN_INFO, AgentRun(hAgent, hContext, 0, 0));
    EXPECT_EQ(NOERROR, AgentDestroyRunContext(hContext));
    EXPECT_EQ(ERR_BAD_HANDLE, AgentDestroyRunContext(hContext));
    EXPECT_EQ(NOERROR, AgentClose(hAgent));
    EXPECT_EQ(ERR_BAD_HANDLE, AgentClose(hAgent));
    EXPECT_EQ(ERR_BAD_HANDLE, AgentCreateRunContext(hAgent, nullptr, 0, &hContext));
}

// ---- Item helpers ------------------------------------------------------------------

class ItemHelperTest : public StorageTest {};

TEST_F(ItemHelperTest, LongsAndTextListEntries) {
    Db db("items.vdb");
    Note n = Note::Create(db);
    AppendNumber(n, "Number", 65412.9);
    AppendNumber(n, "Negative", -1.5);
    AppendNumber(n, "Huge", 1e12);
    AppendText(n, "Text", "word");
    const std::string list = Words({3, 1, 2, 3}) + "abbccc";
    VDBItemAppend(n, 0, "List", 4, DATATYPE_TEXT_LIST, list.data(), DWORD(list.size()));
    const std::string numbers = Words({2, 0}) + Raw("\0\0\0\0\0\0\x14\x40", 8) + Raw("\0\0\0\0\0\0\0\0", 8);
    VDBItemAppend(n, 0, "Numbers", 7, DATATYPE_NUMBER_RANGE, numbers.data(), DWORD(numbers.size()));

    struct {
        const char *name;
        int32_t expected;
    } longs[] = {{"Number", 65412}, {"Negative", -1}, {"Huge", INT32_MAX},
                 {"Text", 7},       {"Missing", 7},   {"Numbers", 5}};
    for (const auto &l : longs)
        EXPECT_EQ(l.expected, VDBItemGetLong(n, l.name, 7)) << l.name;

    EXPECT_EQ(3, VDBItemGetTextListEntries(n, "List"));
    EXPECT_EQ(1, VDBItemGetTextListEntries(n, "Text"));
    EXPECT_EQ(0, VDBItemGetTextListEntries(n, "Number"));
    char buffer[8];
    EXPECT_EQ(3, VDBItemGetTextListEntry(n, "List", 2, buffer, 7));
    EXPECT_STREQ("ccc", buffer);
    EXPECT_EQ(2, VDBItemGetTextListEntry(n, "List", 2, buffer, 2)); // cut, NUL kept in the buffer
    EXPECT_STREQ("cc", buffer);
    EXPECT_EQ(0, VDBItemGetTextListEntry(n, "List", 3, buffer, 7));
    EXPECT_STREQ("", buffer);
}

TEST_F(ItemHelperTest, PlainTextOfValues) {
    auto convert = [](const std::string &value, DWORD length, std::string *text) {
        DHANDLE block = 0;
        EXPECT_EQ(NOERROR, OSMemAlloc(0, DWORD(value.size()), &block));
        std::memcpy(OSLockObject(block), value.data(), value.size());
        OSUnlockObject(block);
        DHANDLE out = 0;
        DWORD outLength = 0;
        const STATUS status =
            ConvertItemToText(BLOCKID{block, 0, 0}, length, "/", 24, &out, &outLength, TRUE);
        if (status == NOERROR) {
            text->assign(static_cast<const char *>(OSLockObject(out)), outLength);
            OSUnlockObject(out);
            OSMemFree(out);
        }
        OSMemFree(block);
        return status;
    };
    std::string text;
    const std::string list = Words({DATATYPE_TEXT_LIST, 2, 1, 2}) + "abc";
    EXPECT_EQ(NOERROR, convert(list, DWORD(list.size()), &text));
    EXPECT_EQ("a/bc", text);
    // Rich text: the text records only (a byte-header record between them).
    const std::string rich = Words({DATATYPE_COMPOSITE, 0xFF85, 11}) + Dword(0) + std::string("one\0", 4) +
                             std::string("\x81\x02", 2) + Words({0xFF85, 11}) + Dword(0) + "two";
    EXPECT_EQ(NOERROR, convert(rich, DWORD(rich.size()), &text));
    EXPECT_EQ("one/two", text);
    // A record that claims more than the value holds.
    std::string overrun = Words({DATATYPE_COMPOSITE}) + Words({0xFF85, 200}) + Dword(0) + "abc";
    EXPECT_EQ(ERR_INVALID_VALUE, convert(overrun, DWORD(overrun.size()), &text));
    // A length beyond the block.
    EXPECT_EQ(ERR_INVALID_VALUE, convert(list, DWORD(list.size() + 100), &text));
}

} // namespace

namespace {

// ---- The formula functions agents use -----------------------------------------------

class AgentFormulaTest : public StorageTest {
protected:
    // The formula's number, or its status.
    STATUS Evaluate(const std::string &text, NOTEHANDLE note, double *number, DWORD *modified = nullptr) {
        DHANDLE code = 0, compute = 0, result = 0;
        WORD length = 0;
        STATUS status = VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
        if (status != NOERROR)
            return status;
        status = VDBComputeStart(0, OSLockObject(code), &compute);
        OSUnlockObject(code);
        OSMemFree(code);
        if (status != NOERROR)
            return status;
        WORD resultLength = 0;
        status = VDBComputeEvaluate(compute, note, &result, &resultLength, nullptr, nullptr, modified);
        if (status == NOERROR) {
            const char *p = static_cast<const char *>(OSLockObject(result));
            if (resultLength >= 10)
                std::memcpy(number, p + 2, 8);
            OSUnlockObject(result);
            OSMemFree(result);
        }
        VDBComputeStop(compute);
        return status;
    }
};

TEST_F(AgentFormulaTest, WhileLoopsAndItsBudgetEndsAnEndlessOne) {
    double n = 0;
    ASSERT_EQ(NOERROR, Evaluate("n := 0; @While(n < 5; n := n + 1); n", 0, &n));
    EXPECT_EQ(5, n);
    ASSERT_EQ(NOERROR, Evaluate("n := 7; @While(@False; n := 0); n", 0, &n));
    EXPECT_EQ(7, n);
    // Without a run's time limit an endless loop ends by the budget of steps.
    EXPECT_EQ(ERR_FORMULA_TOO_COMPLEX, Evaluate("@While(1; 1)", 0, &n));
}

TEST_F(AgentFormulaTest, DeleteDocumentNeedsADocument) {
    double n = 0;
    EXPECT_EQ(ERR_FORMULA_NO_NOTE, Evaluate("@DeleteDocument", 0, &n));
    Db db("f.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(NOERROR, Evaluate("@DeleteDocument", note, &n));
    EXPECT_EQ(1, n); // the run deletes it; the formula only asks
}

// Setting a field the note does not have yet costs the same however many
// fields it has: 100,000 new fields take about ten times what 10,000 take
// (a walk over every item per field made it a hundred), on an open note and
// on the copy a search evaluates on.
TEST_F(AgentFormulaTest, NewFieldsCostTimeLinearInTheirCount) {
    Db db("f.vdb");
    const auto fields = [](int count) {
        return "n := 0; @While(n < " + std::to_string(count) +
               "; @SetField(\"F\" + @Text(n); n); n := n + 1); SELECT @True";
    };
    const auto onOpenNote = [&](int count) {
        Note note = Note::Create(db);
        double n = 0;
        EXPECT_EQ(NOERROR, Evaluate(fields(count), note, &n));
        const std::string last = "F" + std::to_string(count - 1);
        BLOCKID item{};
        EXPECT_EQ(NOERROR,
                  VDBItemInfo(note, last.c_str(), WORD(last.size()), &item, nullptr, nullptr, nullptr));
    };
    const NOTEID stored = [&] {
        Note note = Note::Create(db);
        EXPECT_EQ(NOERROR, AppendText(note, "Subject", "one"));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        return note.ID();
    }();
    const auto inSearch = [&](int count) {
        const std::string text = fields(count);
        DHANDLE formula = 0;
        ASSERT_EQ(NOERROR, VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &formula, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr));
        std::vector<NOTEID> found;
        EXPECT_EQ(NOERROR, VDBSearch(
                               db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                               [](void *p, const SEARCH_MATCH *m, const ITEM_TABLE *) -> STATUS {
                                   if (m->MatchFlags & SE_FMATCH)
                                       static_cast<std::vector<NOTEID> *>(p)->push_back(m->NoteID);
                                   return NOERROR;
                               },
                               &found, nullptr));
        OSMemFree(formula);
        EXPECT_EQ(std::vector<NOTEID>{stored}, found);
    };
    const std::pair<const char *, std::function<void(int)>> paths[] = {{"open note", onOpenNote},
                                                                       {"search", inSearch}};
    for (const auto &[name, path] : paths) {
        const auto millis = [&](int count) {
            const auto start = std::chrono::steady_clock::now();
            path(count);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        };
        const double few = millis(10000);
        const double many = millis(100000);
        EXPECT_LT(many, 30 * few + 500) << name << ": " << few << " ms, then " << many << " ms";
    }
}

} // namespace
