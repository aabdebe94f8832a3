// Replication through the session: the options and their option word, the
// statistics as the platform's record holds them, and runs between two
// local replicas, with the failures a program meets.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../db_fixture.h"
#include "folio/idtable.h"
#include "kvapi/database/dbarray.h"
#include "kvapi/database/kvrepopt.h"
#include "kvapi/database/kvrepsta.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/kvapi.h"

namespace {

namespace fs = std::filesystem;
using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using kvtest::Str;

// The option word's fields need no session.
TEST(ReplicationOptions, DefaultsAndFieldsMapOntoTheOptionWord) {
    // The default word 0x4447 is the sum of the fields checked below: 0x3 for both directions,
    // 0x404 for all file types, 0x40 for closing the session and 0x4000 for medium priority.
    KVReplicationOptions options;
    EXPECT_EQ(options.GetOptions(), 0x4447u);
    EXPECT_EQ(options.GetDirection(), KVREPLICATIONDIRECTION_BOTH);
    EXPECT_EQ(options.GetFileType(), KVREPLICATIONFILETYPE_ALL);
    EXPECT_EQ(options.GetCloseSession(), 1);
    EXPECT_EQ(options.GetPriority(), KVREPLICATIONPRIORITY_MEDIUM);
    EXPECT_EQ(options.GetClassID(), KVCLASSID_ReplicationOptions);

    // The cases run on one object, so a setter must clear its field before it sets the new bits.
    // If RECEIVE's 0x1 were left in place, SEND's 0x2 would turn it into 0x3, which reads back as
    // BOTH.
    struct Case {
        KVREPLICATIONDIRECTION direction;
        uint32_t bits;
    } directions[] = {{KVREPLICATIONDIRECTION_RECEIVE, 0x1},
                      {KVREPLICATIONDIRECTION_SEND, 0x2},
                      {KVREPLICATIONDIRECTION_BOTH, 0x3}};
    for (const Case &c : directions) {
        ASSERT_EQ(options.SetDirection(c.direction), KVNOERROR);
        EXPECT_EQ(options.GetOptions() & 0x3, c.bits);
        EXPECT_EQ(options.GetDirection(), c.direction);
    }
    // The file type is not a run of neighbouring bits: databases take 0x4 and templates 0x400, so
    // the mask is 0x404 and ALL is simply both bits. NONE comes first because the object still
    // holds ALL from its defaults, so both bits have to be cleared.
    struct TypeCase {
        KVREPLICATIONFILETYPE type;
        uint32_t bits;
    } types[] = {{KVREPLICATIONFILETYPE_NONE, 0},
                 {KVREPLICATIONFILETYPE_DATABASES, 0x4},
                 {KVREPLICATIONFILETYPE_TEMPLATES, 0x400},
                 {KVREPLICATIONFILETYPE_ALL, 0x404}};
    for (const TypeCase &c : types) {
        ASSERT_EQ(options.SetFileType(c.type), KVNOERROR);
        EXPECT_EQ(options.GetOptions() & 0x404, c.bits);
        EXPECT_EQ(options.GetFileType(), c.type);
    }
    // Priority is a two-bit field under 0xC000 in which LOW is zero. MEDIUM follows HIGH, so a
    // leftover 0x8000 would show up as 0xC000 instead of 0x4000.
    struct PriorityCase {
        KVREPLICATIONPRIORITY priority;
        uint32_t bits;
    } priorities[] = {{KVREPLICATIONPRIORITY_LOW, 0},
                      {KVREPLICATIONPRIORITY_HIGH, 0x8000},
                      {KVREPLICATIONPRIORITY_MEDIUM, 0x4000}};
    for (const PriorityCase &c : priorities) {
        ASSERT_EQ(options.SetPriority(c.priority), KVNOERROR);
        EXPECT_EQ(options.GetOptions() & 0xC000, c.bits);
        EXPECT_EQ(options.GetPriority(), c.priority);
    }
    options.SetCloseSession(0);
    EXPECT_EQ(options.GetOptions() & 0x40, 0u);
    EXPECT_EQ(options.GetCloseSession(), 0);
}

TEST(ReplicationOptions, ValuesOutOfRangeChangeNothing) {
    // With throw-all off the setters return their error statuses, which can then be compared
    // directly.
    ThrowAll off(0);
    KVReplicationOptions options;
    // RECEIVE differs from the default direction, so a refused call that fell back to the default
    // would change the word and be noticed.
    ASSERT_EQ(options.SetDirection(KVREPLICATIONDIRECTION_RECEIVE), KVNOERROR);
    const uint32_t before = options.GetOptions();
    EXPECT_EQ(options.SetDirection(KVREPLICATIONDIRECTION(3)), KVERR_INVALID_PARAMETER);
    // Minus one is not an error: the call answers KVNOERROR and leaves the field as it was. The
    // file type treats it the same way two lines down.
    EXPECT_EQ(options.SetDirection(KVREPLICATIONDIRECTION(-1)), KVNOERROR);
    EXPECT_EQ(options.SetFileType(KVREPLICATIONFILETYPE(4)), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(options.SetFileType(KVREPLICATIONFILETYPE(-1)), KVNOERROR);
    EXPECT_EQ(options.GetOptions(), before);
    // The priority setter differs from the other two: a bad value is thrown as a failed assertion
    // even while throw-all is off. 0x8000 is the bit that HIGH has in the option word, and it is
    // not accepted as a priority value.
    EXPECT_EQ(ThrownBy([&] { options.SetPriority(KVREPLICATIONPRIORITY(0x8000)); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(options.GetOptions(), before);
    // With throw-all on, the direction error that was returned above arrives as an exception
    // carrying the same status.
    ThrowAll on(1);
    EXPECT_EQ(ThrownBy([&] { options.SetDirection(KVREPLICATIONDIRECTION(7)); }), KVERR_INVALID_PARAMETER);
}

TEST(ReplicationStatistics, GettersReadTheRecordsParts) {
    // Each member gets a number of its own, 1 to 8 for received, 11 to 18 for sent and 21 upwards
    // for the rest, so a getter that reads the wrong slot cannot pass by chance.
    REPLSERVSTATS record{};
    record.Received = REPLFILESTATS{1, 2, 3, 4, 5, 6, 7, 8};
    record.Sent = REPLFILESTATS{11, 12, 13, 14, 15, 16, 17, 18};
    record.StubsInitialized = 21;
    record.UnreadExchanges = 22;
    record.NumberErrors = 23;
    record.LastError = 0xF00D;
    const KVReplicationStatistics stats(&record);
    // The values are read through a copy, so the copy constructor is tested together with the
    // getters.
    const KVReplicationStatistics copy = stats;
    const KVReplicationFileStatistics received = copy.GetReceivedStatistics(),
                                      sent = copy.GetSentStatistics();
    // All eight received counters are read, but only the first and last of the sent ones: 11 and
    // 18 are enough to show that the same layout is applied to the other half of the record.
    const uint32_t got[] = {received.GetTotalFiles(),   received.GetFilesCompleted(),
                            received.GetNotesAdded(),   received.GetNotesDeleted(),
                            received.GetNotesUpdated(), received.GetSuccesses(),
                            received.GetFailures(),     received.GetNumberOfErrors(),
                            sent.GetTotalFiles(),       sent.GetNumberOfErrors()};
    const uint32_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 18};
    for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(copy.GetStubsInitialized(), 21u);
    EXPECT_EQ(copy.GetTotalUnreadExchanges(), 22u);
    EXPECT_EQ(copy.GetNumberOfErrors(), 23u);
    EXPECT_EQ(copy.GetLastError(), 0xF00Du);
    // An object built without a record reads as zero.
    EXPECT_EQ(KVReplicationStatistics().GetSentStatistics().GetNotesAdded(), 0u);
    EXPECT_EQ(copy.GetClassID(), KVCLASSID_ReplicationStatistics);
    EXPECT_EQ(sent.GetClassID(), KVCLASSID_ReplicationFileStatistics);
}

// Adds a pair of local replicas to the database fixture, and a document count that asks the
// platform directly, so that the results of a run are not judged by the session that made them.
class ReplicationTest : public DatabaseTest {
protected:
    // "a.vdb" and its replica "sub/b.vdb", made through the platform.
    void MakePair() {
        CreateDatabase("a.vdb");
        // The directory has to be there before the copy, whose target path lies inside it.
        fs::create_directory(DataDir().File("sub"));
        DBHANDLE b = 0;
        // DBCOPY_REPLICA makes the new file a replica of the first instead of an unrelated copy;
        // the replication runs below depend on that relation.
        ASSERT_EQ(VDBDbCreateAndCopy("a.vdb", "sub/b.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &b), NOERROR);
        VDBDbClose(b);
    }
    // Opens the file by its path for each count and answers 0 when the platform gives no table. An
    // error therefore looks like an empty database, so the tests compare the count only with
    // numbers above zero.
    static size_t DocumentCount(const std::string &path) {
        PlatformDb db(path);
        // A time of all ones sets no lower limit, so every document is listed whatever its
        // modification time.
        TIMEDATE any{{0xFFFFFFFF, 0xFFFFFFFF}};
        DHANDLE table = 0;
        if (VDBDbGetModifiedNoteTable(db.Get(), NOTE_CLASS_DOCUMENT, any, nullptr, &table) != NOERROR)
            return 0;
        // The count must be read before the table is freed, since it comes from the table's own
        // memory.
        const size_t count = IDEntries(table);
        OSMemFree(table);
        return count;
    }
};

TEST_F(ReplicationTest, OptionsCopyTheirListButNotTheirPort) {
    MakePair();
    KVReplicationOptions options;
    ASSERT_EQ(options.SetPort("TCPIP"), KVNOERROR);
    KVText names;
    ASSERT_EQ(names.Append(KVString("a.vdb")), KVNOERROR);
    ASSERT_EQ(options.SetFileList(names), KVNOERROR);
    ASSERT_EQ(names.Append(KVString("later.vdb")), KVNOERROR); // the options hold a copy
    ASSERT_EQ(options.SetPriority(KVREPLICATIONPRIORITY_HIGH), KVNOERROR);
    // The copy takes over the option word and the file list but starts with an empty port, while
    // the original keeps its own.
    KVReplicationOptions copy(options);
    EXPECT_EQ(Str(copy.GetPort()), "");
    EXPECT_EQ(Str(options.GetPort()), "TCPIP");
    EXPECT_EQ(copy.GetOptions(), options.GetOptions());
    // One entry, not two, shows that the name appended after SetFileList did not reach the
    // options.
    ASSERT_EQ(copy.GetFileList().GetCount(), 1u);
    EXPECT_EQ(Str(copy.GetFileList()[0]), "a.vdb");
    copy = copy; // assignment to itself keeps everything
    EXPECT_EQ(copy.GetFileList().GetCount(), 1u);

    // A listing of a subdirectory gives the bare file names.
    KVDatabaseArray sub;
    ASSERT_EQ(Session().GetDatabases(&sub, "", "sub", KVDBARRAY_DATABASES), KVNOERROR);
    ASSERT_EQ(options.SetFileList(sub), KVNOERROR);
    // The count is still one although the list held "a.vdb" before: a second SetFileList replaces
    // the earlier names and does not add to them.
    ASSERT_EQ(options.GetFileList().GetCount(), 1u);
    EXPECT_EQ(Str(options.GetFileList()[0]), "b.vdb");
}

TEST_F(ReplicationTest, ReplicateExchangesNotesAndFillsTheStatistics) {
    MakePair();
    {
        // The two files get different numbers of new documents, two and one, so that the sent and
        // received counts cannot be mistaken for each other. The block ends before the run, and
        // the platform objects with it.
        PlatformDb a("a.vdb"), b("sub/b.vdb");
        AddDocument(a.Get(), "one");
        AddDocument(a.Get(), "two");
        AddDocument(b.Get(), "three");
    }
    KVReplicationOptions options;
    KVText files;
    // Only one file of the pair is named. The run still changes the other, as the count of three
    // in "sub/b.vdb" shows.
    ASSERT_EQ(files.Append(KVString("a.vdb")), KVNOERROR);
    ASSERT_EQ(options.SetFileList(files), KVNOERROR);
    KVReplicationStatistics stats;
    ASSERT_EQ(Session().Replicate("", options, &stats), KVNOERROR);
    // The counts are taken from the side of the listed file: a.vdb sends its two documents and
    // receives the one from b, which leaves 2 + 1 = 3 in each.
    EXPECT_EQ(stats.GetSentStatistics().GetNotesAdded(), 2u);
    EXPECT_EQ(stats.GetReceivedStatistics().GetNotesAdded(), 1u);
    EXPECT_EQ(stats.GetReceivedStatistics().GetFilesCompleted(), 1u);
    EXPECT_EQ(stats.GetNumberOfErrors(), 0u);
    EXPECT_EQ(DocumentCount("a.vdb"), 3u);
    EXPECT_EQ(DocumentCount("sub/b.vdb"), 3u);

    // With the defaults there is nothing more to do; a null statistics
    // object is allowed.
    EXPECT_EQ(Session().Replicate(""), KVNOERROR);
    EXPECT_EQ(Session().Replicate("", KVReplicationOptions(), nullptr), KVNOERROR);
    // The count stays at three, so repeated runs do not add the same documents again.
    EXPECT_EQ(DocumentCount("a.vdb"), 3u);
}

// Both replicas change a document before they meet: both keep the later
// change, and the earlier one as a conflict response, which a view lists
// only while it shows replication conflicts.
TEST_F(ReplicationTest, AConflictIsKeptAsAResponseThatViewsShowWhenAsked) {
    MakePair();
    ASSERT_EQ(Session().Replicate(""), KVNOERROR);
    const NOTEID id = AddNote("a.vdb", NOTE_CLASS_DOCUMENT, {{"Subject", "first"}});
    // This run carries the document to b, so that both files hold the same document before each
    // changes it on its own.
    ASSERT_EQ(Session().Replicate(""), KVNOERROR);
    UNIVERSALNOTEID unid{};
    {
        PlatformDb a("a.vdb");
        ORIGINATORID oid{};
        ASSERT_EQ(VDBDbGetNoteInfo(a.Get(), id, &oid, nullptr, nullptr), NOERROR);
        // The universal ID is the File and Note parts of the originator ID. It is needed because
        // the note ID returned by AddNote belongs to a.vdb, while the loop below must find the
        // document in both files.
        unid = UNIVERSALNOTEID{oid.File, oid.Note};
    }
    // The order decides the outcome: b is saved first and a after the pause, so a's change is the
    // later one and wins. Each file writes its own path as the subject, which later tells where a
    // surviving version came from.
    for (const char *path : {"sub/b.vdb", "a.vdb"}) {
        KVDatabase db = GetDatabase(path);
        ASSERT_EQ(db.Open(), KVNOERROR);
        KVDocument doc;
        ASSERT_EQ(db.GetDocument(&unid, &doc), KVNOERROR);
        ASSERT_EQ(doc.Open(), KVNOERROR);
        KVText subject;
        // Replacing the item of the same name removes the old value "first", so the path appended
        // next is the first entry of the text when it is read back.
        ASSERT_EQ(doc.CreateItem("Subject", &subject, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME),
                  KVNOERROR);
        ASSERT_EQ(subject.Append(KVString(path)), KVNOERROR);
        ASSERT_EQ(doc.Save(), KVNOERROR);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the next change is later
    }
    KVReplicationStatistics stats;
    ASSERT_EQ(Session().Replicate("", KVReplicationOptions(), &stats), KVNOERROR);
    // Each file made the response itself (one and the same note), and b
    // took the winner.
    EXPECT_EQ(stats.GetReceivedStatistics().GetNotesAdded(), 1u);
    EXPECT_EQ(stats.GetSentStatistics().GetNotesAdded(), 1u);
    // The sum leaves open which direction counts the update and requires only that there is one,
    // since a already holds the winning version.
    EXPECT_EQ(stats.GetReceivedStatistics().GetNotesUpdated() + stats.GetSentStatistics().GetNotesUpdated(), 1u);
    EXPECT_EQ(DocumentCount("a.vdb"), 2u);
    EXPECT_EQ(DocumentCount("sub/b.vdb"), 2u);

    // The checks are made in b, whose own change lost, so the winner found there must have arrived
    // by replication.
    KVDatabase db = GetDatabase("sub/b.vdb");
    ASSERT_EQ(db.Open(), KVNOERROR);
    KVDocument winner;
    ASSERT_EQ(db.GetDocument(&unid, &winner), KVNOERROR);
    ASSERT_EQ(winner.Open(), KVNOERROR);
    KVDocumentArray responses;
    ASSERT_EQ(winner.GetResponses(&responses), KVNOERROR);
    ASSERT_EQ(responses.GetCount(), 1u);
    KVDocument response = responses[0];
    ASSERT_EQ(response.Open(), KVNOERROR);
    // The $Conflict item marks the losing version as a replication conflict, as distinct from an
    // ordinary response.
    EXPECT_TRUE(response.HasItem("$Conflict"));
    KVItem subject;
    ASSERT_EQ(response.GetItem("Subject", &subject), KVNOERROR);
    EXPECT_EQ(Str(KVString(KVText(subject)[0])), "sub/b.vdb");
    ASSERT_EQ(winner.GetItem("Subject", &subject), KVNOERROR);
    EXPECT_EQ(Str(KVString(KVText(subject)[0])), "a.vdb");

    // Both views select every document, so the conflict setting alone accounts for the difference:
    // two entries with the response shown, one without.
    for (int shown : {1, 0}) {
        SCOPED_TRACE(shown);
        KVViewFolder view;
        ASSERT_EQ(db.CreateView(shown ? "With conflicts" : "Without", &view), KVNOERROR);
        ASSERT_EQ(view.SetSelectionFormula(KVFormula("SELECT @All")), KVNOERROR);
        view.SetShowReplicationConflicts(shown);
        // The setting is made before the save, and the view is then closed and opened again, so
        // the count comes from the stored design and not from the object's memory.
        ASSERT_EQ(view.Save(), KVNOERROR);
        view.Close();
        ASSERT_EQ(view.Open(0), KVNOERROR);
        EXPECT_EQ(view.GetEntryCount(), shown ? 2u : 1u);
    }
}

TEST_F(ReplicationTest, FailuresAnswerTheirStatuses) {
    MakePair();
    ThrowAll on(1);
    // The server-only form answers the platform's status, never thrown.
    EXPECT_EQ(Session().Replicate("CN=Elsewhere/O=Example"), KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE));
    KVReplicationStatistics stats;
    // The form that takes options and statistics reports the same status as the short form, but
    // throws it while throw-all is on.
    EXPECT_EQ(
        ThrownBy([&] { Session().Replicate("CN=Elsewhere/O=Example", KVReplicationOptions(), &stats); }),
        KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE));

    // Two names of 63 bytes fill the 128-byte list with their NULs; one
    // byte more does not fit.
    KVReplicationOptions options;
    KVText files;
    ASSERT_EQ(files.Append(KVString(std::string(63, 'a').c_str())), KVNOERROR);
    ASSERT_EQ(files.Append(KVString(std::string(63, 'b').c_str())), KVNOERROR);
    ASSERT_EQ(options.SetFileList(files), KVNOERROR);
    // The answer that the database is not found shows that this list passed the length check and
    // reached the platform, which has no files of those names.
    EXPECT_EQ(ThrownBy([&] { Session().Replicate("", options, nullptr); }), KVMakeKVSTATUS(ERR_DB_NOT_FOUND));
    ASSERT_EQ(files.Append(KVString("c")), KVNOERROR);
    // The options hold a copy, so the longer list must be set again. Setting it succeeds: the
    // length is checked only when Replicate runs.
    ASSERT_EQ(options.SetFileList(files), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { Session().Replicate("", options, nullptr); }), KVERR_FILELIST_TOO_LONG);

    ThrowAll off(0);
    {
        // A session that was never initialized refuses both forms. Throw-all is off here, so the
        // longer one returns its status too.
        KVFolioSession idle;
        EXPECT_EQ(idle.Replicate(""), KVERR_SESSION_NOT_INITIALIZED);
        EXPECT_EQ(idle.Replicate("", KVReplicationOptions(), nullptr), KVERR_SESSION_NOT_INITIALIZED);
    }
}

} // namespace
