// Library start and stop, and the session's lifecycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/kvapi.h"
#include "kvtest.h"
#include "testobjects.h"

using namespace foundation;

// Reaches the session's private Initialize, which takes an ini path.
struct KVFolioSessionTestAccess {
    // Works as long as KVFolioSession names this struct a friend, so neither name can change
    // alone. The arguments go through unchanged, which lets a test pair values such as an ini path
    // with a non-zero argc.
    static KVSTATUS Initialize(KVFolioSession &s, uint32_t version, int argc, char **argv, int initPlatform,
                               const char *iniPath) {
        return s.Initialize(version, argc, argv, initPlatform, iniPath);
    }
};

namespace {

// A zero result from OSGetDataDirectory is taken to mean that the platform is not started. This
// asks the platform itself, apart from what the session or the library reports.
bool PlatformStarted() {
    char directory[MAXPATH];
    return OSGetDataDirectory(directory) != 0;
}

std::string PlatformDataDirectory() {
    char directory[MAXPATH];
    OSGetDataDirectory(directory);
    return directory;
}

// seen starts as a non-null marker that no session can have as its address, so a null answer
// proves that the thread wrote it. The join comes before the read, which makes the write visible
// here.
KVFolioSession *SessionOnOtherThread() {
    KVFolioSession *seen = reinterpret_cast<KVFolioSession *>(1);
    std::thread other([&] { seen = KVGetSession(); });
    other.join();
    return seen;
}

uint32_t dummyHandlerA(const KVRTPARSERERRORDATA &) {
    return 1;
}
uint32_t dummyHandlerB(const KVRTPARSERERRORDATA &) {
    return 2;
}

// Each test must begin and end with the library and the platform stopped. A test's local sessions
// are destroyed before TearDown runs, so its checks also cover what the session destructors do.
class SessionLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyedLog().clear();
        ClosedLog().clear();
        ASSERT_EQ(0, KVIsFolioInitialized());
        ASSERT_FALSE(PlatformStarted());
        dataDir_ = std::make_unique<kvtest::TempDataDir>();
    }
    void TearDown() override {
        EXPECT_EQ(0, KVIsFolioInitialized()) << "a test left the library running";
        EXPECT_FALSE(PlatformStarted()) << "a test left the platform running";
        EXPECT_EQ(nullptr, KVGetSession());
        EXPECT_EQ(0u, KVDebugMemoryGetAllocatedBlockCount());
        dataDir_.reset();
    }
    std::unique_ptr<kvtest::TempDataDir> dataDir_;
};

TEST_F(SessionLifecycleTest, InitThenTermStopsEverything) {
    GlobalThrowAll off(0);
    KVFolioSession session;
    // Constructing a session already makes it the current one of its thread; Init is not needed
    // for that.
    EXPECT_EQ(&session, KVGetSession());
    EXPECT_EQ(0, session.IsInitialized());
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    EXPECT_EQ(1, session.IsInitialized());
    EXPECT_EQ(0, session.IsThreadInitialized());
    // Slot 2 follows the library starts still open: 1 here, 2 with the nested session in
    // SessionsNest, and 0 after the last Term.
    EXPECT_EQ(1u, KVGlobalData[2]);
    EXPECT_EQ(KVGLOBALDATAID, KVGlobalData[3]);
    EXPECT_TRUE(PlatformStarted());
    EXPECT_EQ(KVCLASSID_FolioSession, session.GetClassID());

    // Cleared by hand so that the 1 expected below must have been written during Term.
    KVGlobalData[6] = 0;
    EXPECT_EQ(KVNOERROR, session.Term(1));
    EXPECT_EQ(0, session.IsInitialized());
    EXPECT_EQ(0u, KVGlobalData[2]);
    EXPECT_EQ(1u, KVGlobalData[6]) << "the session stopped the platform";
    EXPECT_FALSE(PlatformStarted());
    EXPECT_EQ(nullptr, KVGetSession());
    EXPECT_EQ(nullptr, SessionOnOtherThread());

    // The same session can be started again.
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, ArgumentsReachThePlatform) {
    kvtest::TempDataDir other; // FOLIO_INI now names this one
    std::string arg = "=" + dataDir_->IniPath();
    char program[] = "prog";
    char *argv[] = {program, &arg[0], nullptr};
    KVFolioSession session;
    // The environment and the argument name different directories. Ending up in dataDir_ shows
    // that the argument wins.
    ASSERT_EQ(KVNOERROR, session.Init(2, argv));
    EXPECT_EQ(std::filesystem::canonical(dataDir_->Path()).string(), PlatformDataDirectory());
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, SecondInitRefused) {
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    {
        GlobalThrowAll off(0);
        EXPECT_EQ(KVERR_SESSION_ALREADY_INITIALIZED, session.Init(0, nullptr));
    }
    {
        GlobalThrowAll on(1);
        // With throw-all on the same refusal arrives as an exception. InitThread is refused too,
        // because the session is already started by Init.
        EXPECT_EQ(KVERR_SESSION_ALREADY_INITIALIZED, ThrownBy([&] { session.Init(1); }));
        EXPECT_EQ(KVERR_SESSION_ALREADY_INITIALIZED, ThrownBy([&] { session.InitThread(); }));
    }
    EXPECT_EQ(1u, KVGlobalData[2]);
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, SessionsNest) {
    KVFolioSession first;
    ASSERT_EQ(KVNOERROR, first.Init(0, nullptr));
    {
        KVFolioSession second;
        ASSERT_EQ(KVNOERROR, second.Init(0, nullptr));
        EXPECT_EQ(2u, KVGlobalData[2]);
        // Each Init is paired with a Term of its own. This one lowers the count from 2 to 1, and
        // library and platform run on until first ends.
        EXPECT_EQ(KVNOERROR, second.Term(1));
        EXPECT_EQ(1u, KVGlobalData[2]);
        EXPECT_EQ(1, KVIsFolioInitialized());
        EXPECT_TRUE(PlatformStarted()) << "the first session's platform start still counts";
    }
    EXPECT_EQ(KVNOERROR, first.Term(1));
}

TEST_F(SessionLifecycleTest, WrongVersionLeavesLibraryStopped) {
    KVFolioSession session;
    GlobalThrowAll off(0);
    EXPECT_EQ(KVERR_WRONG_VERSION,
              KVFolioSessionTestAccess::Initialize(session, 230, 0, nullptr, 1, nullptr));
    EXPECT_EQ(0u, KVGlobalData[2]);
    EXPECT_EQ(0, session.IsInitialized());
    EXPECT_EQ(KVERR_WRONG_VERSION, KVInitializeAPI(230));
    EXPECT_EQ(0u, KVGlobalData[2]);
}

TEST_F(SessionLifecycleTest, IniPathStartsThePlatform) {
    // The fixture's directory is also what FOLIO_INI names, so with the variable set the test
    // would pass even if the ini path were ignored.
    unsetenv("FOLIO_INI");
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, KVFolioSessionTestAccess::Initialize(session, KVAPIVERSION, 0, nullptr, 1,
                                                              dataDir_->IniPath().c_str()));
    EXPECT_EQ(std::filesystem::canonical(dataDir_->Path()).string(), PlatformDataDirectory());
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, IniPathWithArgumentsFailsAssertion) {
    KVFolioSession session;
    GlobalThrowAll off(0);
    // The assertion is thrown although throw-all is off. argc is 1 together with an ini path, so
    // the asserted argc == 0 is false.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] {
                  KVFolioSessionTestAccess::Initialize(session, KVAPIVERSION, 1, nullptr, 1,
                                                       dataDir_->IniPath().c_str());
              }));
    std::string text = kvtest::StatusText(KVERR_ASSERT_FAILED);
    EXPECT_NE(std::string::npos, text.find("in file sources/session at line 3760.")) << text;
    EXPECT_NE(std::string::npos, text.find("Expression: argc == 0 && argv == 0")) << text;
    EXPECT_EQ(0, session.IsInitialized());
    EXPECT_EQ(0u, KVGlobalData[2]) << "the library start is undone";
}

TEST_F(SessionLifecycleTest, TermOfUnstartedSessionIsReturnedNotThrown) {
    GlobalThrowAll on(1);
    KVFolioSession session;
    // Term and KVTerminateAPI return the status even with throw-all on, whereas TermThread follows
    // the setting and throws it.
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, session.Term(1));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { session.TermThread(); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, KVTerminateAPI());
}

// Handles that outlive Term answer "session not initialized" through the
// throw setting, like every other status: returned with throw-all-errors
// off, thrown with it on, and never anything else.
TEST_F(SessionLifecycleTest, StatusMembersAfterTermAnswerThroughTheThrowSetting) {
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll ? "throw-all on" : "throw-all off");
        KVFolioSession session;
        ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
        KVDatabase db, other;
        KVDocument doc, second;
        KVDocumentArray docs;
        KVText text;
        KVNumbers numbers;
        // The files of the first pass stay in the data directory, so each pass uses its own name:
        // afterterm0.vdb, then afterterm1.vdb.
        const std::string file = "afterterm" + std::to_string(throwAll) + ".vdb";
        // These strings are made while the library runs, since making one from native text needs
        // it. The calls below then fail by themselves and not while building an argument; the
        // native path case alone hands over native text after Term.
        const KVString path(file.c_str()), empty(""), title("Title");
        ASSERT_EQ(KVNOERROR, session.CreateDatabase(path, empty, &db));
        ASSERT_EQ(KVNOERROR, db.CreateDocument(&doc));
        session.Term(1);
        GlobalThrowAll setting(throwAll);
        const std::pair<const char *, std::function<KVSTATUS()>> calls[] = {
            {"Open", [&] { return db.Open(); }},
            {"Open with flags", [&] { return db.Open(0, empty); }},
            {"CreateDocument", [&] { return db.CreateDocument(&second); }},
            {"GetDocuments", [&] { return db.GetDocuments(&docs); }},
            {"DeleteNote", [&] { return db.DeleteNote(1u); }},
            {"SetTitle", [&] { return db.SetTitle(title); }},
            {"Append text", [&] { return text.Append(title); }},
            {"Append number", [&] { return numbers.Append(1.0); }},
            {"GetDatabase by native path", [&] { return session.GetDatabase(file.c_str(), &other, empty); }},
            {"GetDatabase", [&] { return session.GetDatabase(path, &other, empty); }},
            {"CreateDatabase", [&] { return session.CreateDatabase(path, empty, &other); }},
        };
        for (const auto &[what, call] : calls) {
            SCOPED_TRACE(what);
            KVSTATUS answered = 0, thrown = 0;
            try {
                answered = call();
            } catch (KVSTATUS status) {
                thrown = status;
            }
            // With throwAll 0 answered must hold the status and thrown stay 0; with 1 it is the
            // other way round. Checking both catches a call that answers in the wrong manner.
            EXPECT_EQ(throwAll ? 0u : KVERR_SESSION_NOT_INITIALIZED, answered);
            EXPECT_EQ(throwAll ? KVERR_SESSION_NOT_INITIALIZED : 0u, thrown);
        }
    }
}

// Term closes what handles still hold. A document handle then answers as a
// closed note, whether it was new, open or only assigned (the status
// returned or thrown as the throw setting says, the value members throwing
// it); a database handle is closed and throws the closed database's status
// from the members that read the file.
TEST_F(SessionLifecycleTest, ObjectsHeldAfterTermAnswerAsClosedOnes) {
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll ? "throw-all on" : "throw-all off");
        KVFolioSession session;
        ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
        KVDatabase db;
        KVDocument doc;
        const std::string file = "closedbyterm" + std::to_string(throwAll) + ".vdb";
        ASSERT_EQ(KVNOERROR, session.CreateDatabase(file.c_str(), "", &db));
        ASSERT_EQ(KVNOERROR, db.CreateDocument(&doc));
        ASSERT_EQ(KVNOERROR, doc.Save());
        // Three states of a note handle are prepared: doc was created and saved here, stored is
        // fetched and opened, unopened is fetched but not opened. doc must be saved first, as the
        // others are looked up by its note ID.
        KVDocument stored, unopened;
        ASSERT_EQ(KVNOERROR, db.GetDocument(doc.GetNoteID(), &stored));
        ASSERT_EQ(KVNOERROR, stored.Open());
        ASSERT_EQ(KVNOERROR, db.GetDocument(doc.GetNoteID(), &unopened));
        session.Term(0);
        GlobalThrowAll setting(throwAll);
        EXPECT_EQ(0, db.IsOpen());
        EXPECT_EQ(KVSTATUS(KVERR_DATABASE_CLOSED), ThrownBy([&] { db.GetReplicaID(); }));
        for (KVDocument *note : {&doc, &stored, &unopened}) {
            EXPECT_EQ(KVSTATUS(KVERR_NOTE_CLOSED), ThrownBy([&] { note->GetItemCount(); }));
            KVSTATUS answered = 0;
            const KVSTATUS thrown = ThrownBy([&] { answered = note->Save(); });
            EXPECT_EQ(throwAll ? 0u : KVERR_NOTE_CLOSED, answered);
            EXPECT_EQ(throwAll ? KVERR_NOTE_CLOSED : 0u, thrown);
        }
    }
}

// A handle of each kind still held at Term: the bodies behind it are closed
// without allocating, so Term ends, the platform is stopped and the handle
// answers as a closed one.
TEST_F(SessionLifecycleTest, HandlesOfEveryKindHeldAtTermAreClosedAndTheStopCompletes) {
    // The order of the members matters: the lambdas below fill Held by position, and members they
    // leave out become empty handles. A new member or another order means changing these lists
    // too.
    struct Held {
        KVDatabase db;
        KVDocument doc;
        KVViewFolder view;
        KVVFColumn column;
        KVVFEntry entry;
        KVVFNavigator navigator;
    };
    struct Case {
        const char *kind;
        std::function<void(Held &)> keep; // drops every handle but the kind's
    } cases[] = {
        {"database", [](Held &h) { h = Held{h.db}; }},
        {"document",
         [](Held &h) {
             h = Held{KVDatabase(), h.doc};
         }},
        {"view",
         [](Held &h) {
             h = Held{KVDatabase(), KVDocument(), h.view};
         }},
        {"column",
         [](Held &h) {
             h = Held{KVDatabase(), KVDocument(), KVViewFolder(), h.column};
         }},
        {"entry",
         [](Held &h) {
             h = Held{KVDatabase(), KVDocument(), KVViewFolder(), KVVFColumn(), h.entry};
         }},
        {"navigator",
         [](Held &h) {
             h = Held{KVDatabase(), KVDocument(), KVViewFolder(), KVVFColumn(), KVVFEntry(), h.navigator};
         }},
        {"all of them", [](Held &) {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Declared outside the session's block, so the handles outlive the session and are
        // destroyed after it. Their destructors must cope with bodies that Term has closed.
        Held held;
        {
            char program[] = "prog";
            char *argv[] = {program, nullptr};
            KVFolioSession session;
            ASSERT_EQ(KVNOERROR, session.Init(1, argv));
            const std::string file = "heldatterm" + std::to_string(n++) + ".vdb";
            ASSERT_EQ(KVNOERROR, session.CreateDatabase(file.c_str(), "", &held.db));
            ASSERT_EQ(KVNOERROR, held.db.CreateDocument(&held.doc));
            ASSERT_EQ(KVNOERROR, held.doc.Save());
            ASSERT_EQ(KVNOERROR, held.db.CreateView(KVString("Held"), &held.view));
            ASSERT_EQ(KVNOERROR, held.view.AppendColumn(&held.column));
            ASSERT_EQ(KVNOERROR, held.view.Save());
            ASSERT_EQ(KVNOERROR, held.view.GetEntries(&held.navigator));
            held.entry = held.navigator[0];
            ASSERT_FALSE(held.entry.IsNull());
            c.keep(held);
            EXPECT_EQ(KVNOERROR, session.Term(0));
            EXPECT_EQ(0, session.IsInitialized());
            EXPECT_EQ(0, KVIsFolioInitialized());
            EXPECT_FALSE(PlatformStarted()) << "Term stopped half way";
        }
    }
}

TEST_F(SessionLifecycleTest, LeftoverObjectsAreSweptAndReported) {
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    // Nobody keeps the pointer: Term has to find the object itself and delete it. Term(1) reports
    // this as a leak, while Term(0) below sweeps in silence, and the log shows that both deleted.
    new TestObject(1);
    EXPECT_EQ(KVWARN_MEMORY_LEAK, session.Term(1));
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());

    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    new TestObject(2);
    EXPECT_EQ(KVNOERROR, session.Term(0));
    EXPECT_EQ((std::vector<int>{1, 2}), DestroyedLog());

    TestHandle held;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    // A body with a handle on it is closed at Term but not deleted, so held.Body() can still be
    // read afterwards. DeleteBody then removes it, and 3 appears in the log last.
    held = new CountedBody(3);
    EXPECT_EQ(KVWARN_MEMORY_LEAK, session.Term(1));
    EXPECT_EQ(1, held.Body()->closed);
    held.DeleteBody();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), DestroyedLog());
}

TEST_F(SessionLifecycleTest, ListedObjectsGoFirstAtTerm) {
    GlobalThrowAll off(0);
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    ASSERT_EQ(KVNOERROR, session.AddObjectToList(new TestObject(1)));
    // Listed objects belong to the session and are deleted last in, first out, giving 2 before 1
    // in the log.
    ASSERT_EQ(KVNOERROR, session.AddObjectToList(new TestObject(2)));
    TestObject onStack;
    // Refused, since Term would delete a listed object. onStack is destroyed after the log has
    // been compared and so does not show up there.
    EXPECT_EQ(KVERR_OBJECT_NOT_ON_HEAP, session.AddObjectToList(&onStack));
    EXPECT_EQ(KVNOERROR, session.Term(1)) << "listed objects are no leak";
    EXPECT_EQ((std::vector<int>{2, 1}), DestroyedLog());
}

TEST_F(SessionLifecycleTest, StatusThrownDuringTermIsReturned) {
    GlobalThrowAll off(0);
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    TestHandle held(new CountedBody(1));
    // Makes closing the body throw in the middle of Term. The session must survive that as
    // started, with the count still 1, so that Term can be repeated.
    held.Body()->throwOnClose = KVERR_OBJECT_CORRUPTED;
    ASSERT_EQ(KVNOERROR, session.AddObjectToList(held.Body()));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, session.Term(1));
    EXPECT_EQ(1, session.IsInitialized()) << "Term may be called again";
    EXPECT_EQ(1u, KVGlobalData[2]);
    held.Body()->throwOnClose = KVNOERROR;
    held.DeleteBody();
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, PlatformStartFailureLeavesLibraryStopped) {
    char program[] = "prog";
    char missing[] = "=/nonexistent-kvtest-dir/folio.ini";
    char *argv[] = {program, missing, nullptr};
    KVFolioSession session;
    {
        GlobalThrowAll off(0);
        // A failed platform start must take back the library start too. The second try below, on
        // the same session, checks this again with the status thrown.
        EXPECT_EQ(KVSTATUS(ERR_NO_INI_FILE), session.Init(2, argv));
    }
    EXPECT_EQ(0, session.IsInitialized());
    EXPECT_EQ(0u, KVGlobalData[2]);
    // The text of 421 is that of KVERR_NO_FOLIO_INI, followed by the file
    // looked for and how to name one.
    const std::string text = kvtest::StatusText(ERR_NO_INI_FILE);
    EXPECT_EQ(0u, text.rfind(kvtest::StatusText(KVERR_NO_FOLIO_INI) + ": ", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("\"/nonexistent-kvtest-dir/folio.ini\"")) << text;
    GlobalThrowAll on(1);
    EXPECT_EQ(KVSTATUS(ERR_NO_INI_FILE), ThrownBy([&] { session.Init(2, argv); }));
    EXPECT_EQ(0u, KVGlobalData[2]);
}

TEST_F(SessionLifecycleTest, InitWithoutPlatformLeavesItAlone) {
    {
        KVFolioSession session;
        ASSERT_EQ(KVNOERROR, session.Init(0));
        EXPECT_FALSE(PlatformStarted());
        EXPECT_EQ(KVNOERROR, session.Term(1));
    }
    // The platform is started by the test itself here, so it takes the matching FolioTerm at the
    // end; TearDown would otherwise find it running.
    ASSERT_EQ(0, FolioInitIni(dataDir_->IniPath().c_str()));
    {
        KVFolioSession session;
        ASSERT_EQ(KVNOERROR, session.Init(0));
        EXPECT_EQ(KVNOERROR, session.Term(1));
        EXPECT_TRUE(PlatformStarted()) << "the platform belongs to whoever started it";
    }
    EXPECT_EQ(0, FolioTerm());
}

TEST_F(SessionLifecycleTest, ParserErrorHandler) {
    GlobalThrowAll off(0);
    KVFolioSession session;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { session.GetRTParserErrorHandler(); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED,
              ThrownBy([&] { session.SetRTParserErrorHandler(dummyHandlerA); }));
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    // The setter returns the handler it replaces: null at first, then dummyHandlerA once
    // dummyHandlerB takes its place. With no status to return, setter and getter throw on a
    // session that is not started, even with throw-all off.
    EXPECT_EQ(nullptr, session.SetRTParserErrorHandler(dummyHandlerA));
    EXPECT_EQ(&dummyHandlerA, session.SetRTParserErrorHandler(dummyHandlerB));
    EXPECT_EQ(&dummyHandlerB, session.GetRTParserErrorHandler());
    EXPECT_EQ(KVNOERROR, session.Term(1));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { session.GetRTParserErrorHandler(); }));
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    EXPECT_EQ(nullptr, session.GetRTParserErrorHandler()) << "Term clears the handler";
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(SessionLifecycleTest, ThreadSessions) {
    GlobalThrowAll off(0);
    KVSTATUS early = KVNOERROR;
    std::thread([&] {
        KVFolioSession t;
        early = t.InitThread();
    }).join();
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, early);

    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    std::vector<KVSTATUS> results;
    KVFolioSession *currentAfter = reinterpret_cast<KVFolioSession *>(1);
    std::thread([&] {
        KVFolioSession t;
        results.push_back(t.InitThread());
        results.push_back(static_cast<KVSTATUS>(t.IsThreadInitialized() && t.IsInitialized()));
        results.push_back(t.Init(0, nullptr));
        results.push_back(t.Term(1));
        // The thread session owns this object, and TermThread deletes it. That is why 7 is in the
        // log before the main session ends.
        results.push_back(t.AddObjectToList(new TestObject(7)));
        results.push_back(t.TermThread());
        // Read inside the thread, since the current session is kept per thread, and into a
        // variable that starts as a non-null marker.
        currentAfter = KVGetSession();
        results.push_back(t.TermThread());
    }).join();
    // In the order of the pushes: InitThread, both flags set, Init refused as a second start, Term
    // refused because this session was started with InitThread, the object listed, TermThread, and
    // TermThread again with nothing left to end.
    const std::vector<KVSTATUS> expected = {
        KVNOERROR, 1u,        KVERR_SESSION_ALREADY_INITIALIZED, KVERR_SESSION_NOT_INITIALIZED,
        KVNOERROR, KVNOERROR, KVERR_SESSION_NOT_INITIALIZED};
    EXPECT_EQ(expected, results);
    EXPECT_EQ(nullptr, currentAfter);
    EXPECT_EQ((std::vector<int>{7}), DestroyedLog());
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

// A destroyed session must never stay the thread's current session, or the
// next status check on that thread would read freed memory.
TEST_F(SessionLifecycleTest, DestroyedSessionIsNoLongerCurrent) {
    enum Ending { kNeverStarted, kDestroyedWithoutTerm, kTermThenDestroyed };
    GlobalThrowAll off(0);
    KVFolioSession keeper; // keeps the library running
    ASSERT_EQ(KVNOERROR, keeper.Init(0, nullptr));
    for (Ending ending : {kNeverStarted, kDestroyedWithoutTerm, kTermThenDestroyed}) {
        SCOPED_TRACE(ending);
        // Made on the heap so that its end can be placed exactly. The new session takes over from
        // keeper as the current one.
        auto *session = new KVFolioSession();
        EXPECT_EQ(session, KVGetSession());
        if (ending != kNeverStarted) {
            ASSERT_EQ(KVNOERROR, session->Init(0, nullptr));
        }
        // With throw-all on in this session, the KVReturnError below would throw if the session
        // were still consulted. The status coming back as a value shows that it is not.
        session->SetThrowAllErrors(1);
        if (ending == kTermThenDestroyed) {
            EXPECT_EQ(KVNOERROR, session->Term(1));
            // Ending a session leaves the thread with no current session; keeper does not become
            // current again.
            EXPECT_EQ(nullptr, KVGetSession());
        }
        delete session;
        EXPECT_EQ(1, KVIsFolioInitialized());
        EXPECT_EQ(nullptr, KVGetSession());
        EXPECT_EQ(0xC0000020u, KVReturnError(0xC0000020u));
    }
    EXPECT_EQ(KVNOERROR, keeper.Term(1));
}

// Ends the child process with 0 when every check held, else with the number
// of the first that failed.
[[noreturn]] void ExitWith(std::initializer_list<bool> checks) {
    // number counts from 1, which keeps 0 free for success. For checks of true, false, false the
    // exit code is 2.
    int failed = 0, number = 0;
    for (bool ok : checks) {
        ++number;
        if (!ok && failed == 0)
            failed = number;
    }
    std::exit(failed);
}

void DestroyWithoutTerm() {
    auto *session = new KVFolioSession();
    session->Init(0, nullptr);
    new TestObject(1);
    delete session; // Term(0): the leak is swept, not reported
    // Results reach the parent process through the exit code, so the order of this list matters:
    // 3, for example, means that the platform was still running.
    ExitWith({DestroyedLog() == std::vector<int>{1}, KVIsFolioInitialized() == 0, !PlatformStarted(),
              KVGetSession() == nullptr, KVDebugMemoryGetAllocatedBlockCount() == 0});
}

void DestroyThreadSessionWithoutTermThread() {
    KVFolioSession session;
    session.Init(0, nullptr);
    STATUS platformThreadStop = 0;
    KVFolioSession *current = nullptr;
    std::thread([&] {
        {
            // t ends with the block while its thread still runs, so its destructor has to do the
            // work of TermThread: delete object 2, clear the current session and stop the
            // platform's thread.
            KVFolioSession t;
            t.InitThread();
            t.AddObjectToList(new TestObject(2));
        }
        current = KVGetSession();
        platformThreadStop = FolioTermThread(); // already stopped by TermThread
    }).join();
    bool stopped = session.Term(1) == KVNOERROR;
    ExitWith({DestroyedLog() == std::vector<int>{2}, current == nullptr,
              platformThreadStop == ERR_THREAD_NOT_STARTED, stopped});
}

void ReportStopAtExit() {
    // The word is printed when the three conditions hold together, and the parent process looks
    // for it on stderr.
    if (KVGlobalData[2] == 2 && KVGetTLSValue() == nullptr && KVDebugMemoryGetLastBlockPointer() == nullptr)
        std::fputs("stopped;", stderr);
}

void ErrorExitWithTwoSessions() {
    std::atexit(ReportStopAtExit);
    KVFolioSession first, second;
    first.Init(0, nullptr);
    second.Init(0, nullptr);
    auto *forgotten = new TestObject(1);
    // Printed when the sweep deletes the object, so the order of the two words on stderr shows
    // that the sweep came before the exit handler.
    forgotten->onDestroy = [] { std::fputs("swept;", stderr); };
    KVErrorExit(7);
}

using SessionDeathTest = SessionLifecycleTest;

// The body runs in a child process, so the library started there does not touch this process,
// where TearDown finds it stopped. The empty pattern accepts whatever is written to stderr.
TEST_F(SessionDeathTest, DestroyedWithoutTermRunsTerm) {
    EXPECT_EXIT(DestroyWithoutTerm(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionDeathTest, ThreadSessionDestroyedWithoutTermThread) {
    EXPECT_EXIT(DestroyThreadSessionWithoutTermThread(), ::testing::ExitedWithCode(0), "");
}

// The count is left as it was; the sweep, the mutexes and the key are gone.
TEST_F(SessionDeathTest, ErrorExitStopsLibraryCompletely) {
    EXPECT_EXIT(ErrorExitWithTwoSessions(), ::testing::ExitedWithCode(7), "swept;stopped;");
}

} // namespace
