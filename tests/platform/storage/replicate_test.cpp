// Replication with this machine's own server: notes, changes and deletions
// travel between the local replicas of one replica ID, the newer version
// wins, the options and replica settings are honoured, the statistics count
// what happened, and a run killed half way is completed by the next one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "childprocess.h"
#include "folio/acl.h"
#include "folio/idtable.h"
#include "folio/time.h"
#include "replication_fixture.h"

namespace {

using namespace storagetest;

bool SameVersion(const ORIGINATORID &a, const ORIGINATORID &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(ReplicateTest, NewNotesChangesAndDeletionsTravelBothWays) {
    MakePair();
    NOTEID shared = 0, doomed = 0;
    {
        Db a("a.vdb", false);
        shared = StoreDocument(a, {{"Body", "first"}});
        doomed = StoreDocument(a, {{"Body", "doomed"}});
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    // "a.vdb" takes the local part: its notes were sent.
    EXPECT_EQ(stats.Sent.TotalFiles, 1u);
    EXPECT_EQ(stats.Sent.FilesCompleted, 1u);
    EXPECT_EQ(stats.Sent.NotesAdded, 2u);
    EXPECT_EQ(stats.Received.TotalFiles, 1u);
    EXPECT_EQ(stats.Received.NotesAdded, 0u);

    Db a("a.vdb", false), b("sub/b.vdb", false);
    const ORIGINATORID sharedOid = OidOf(a, shared), doomedOid = OidOf(a, doomed);
    const NOTEID sharedInB = Find(b, sharedOid), doomedInB = Find(b, doomedOid);
    ASSERT_NE(sharedInB, 0u);
    EXPECT_TRUE(SameVersion(OidOf(b, sharedInB), sharedOid)) << "a received note keeps its version";
    EXPECT_EQ(Body(b, sharedInB), "first");

    // Changes on both sides: a new note in b, a change in a, a deletion in b.
    NextHundredth();
    const NOTEID fresh = StoreDocument(b, {{"Body", "made in b"}});
    Rewrite(a, shared, "second");
    ASSERT_EQ(VDBNoteDelete(b, doomedInB, 0), NOERROR);

    stats = REPLSERVSTATS{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Received.NotesAdded, 1u);
    EXPECT_EQ(stats.Received.NotesDeleted, 1u);
    EXPECT_EQ(stats.Sent.NotesUpdated, 1u);
    EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful, 3u);
    EXPECT_EQ(stats.NumberErrors, 0u);

    EXPECT_EQ(Body(b, sharedInB), "second");
    bool deleted = false;
    EXPECT_EQ(Find(a, doomedOid, &deleted), doomed);
    EXPECT_TRUE(deleted) << "the deletion stub travelled";
    EXPECT_EQ(Body(a, Find(a, OidOf(b, fresh))), "made in b");
    EXPECT_EQ(Documents(a), Documents(b));

    // Nothing is left to exchange.
    stats = REPLSERVSTATS{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful, 0u);
}

TEST_F(ReplicateTest, TheHigherSequenceWinsThenTheLaterTime) {
    const NOTEID inA = PairSharingOne("v1");
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID inB = Find(b, OidOf(a, inA));
    ASSERT_NE(inB, 0u);

    const std::string unid = UnidText(OidOf(a, inA));

    // A change made after the other replica's has arrived replaces it
    // without a conflict.
    Rewrite(b, inB, "b after v1");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Body(a, inA), "b after v1");
    EXPECT_TRUE(Conflicts(a).empty());

    // Both changed since they met, equal sequence numbers: the later change
    // wins, wherever it was made, and the other is kept.
    Rewrite(b, inB, "b earlier");
    NextHundredth();
    Rewrite(a, inA, "a later");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Body(b, inB), "a later");
    EXPECT_EQ(Body(a, inA), "a later");
    EXPECT_EQ(Conflicts(a), std::vector<Conflict>({{unid, "b earlier"}}));

    // Two changes in b beat one later change in a.
    Rewrite(b, inB, "b one");
    Rewrite(b, inB, "b two");
    NextHundredth();
    Rewrite(a, inA, "a latest");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Body(a, inA), "b two");
    EXPECT_TRUE(SameVersion(OidOf(a, inA), OidOf(b, inB)));
    EXPECT_EQ(Conflicts(a), std::vector<Conflict>({{unid, "a latest"}, {unid, "b earlier"}}));
    EXPECT_EQ(Everything(a), Everything(b));
}

// The platform clock stands still: every change falls in one hundredth.
class FrozenClockReplicateTest : public ReplicateTest {
protected:
    std::string ExtraIni() const override { return Settings("1700000000"); }
    static std::string Settings(const char *anchor) {
        return std::string("FolioClockRate=0.000000001\nFolioClockAnchor=") + anchor + "\n";
    }
    // The platform starts again with its clock standing at the anchor
    // (seconds since 1970), as another replica's clock might.
    void RestartAt(const char *anchor) {
        ASSERT_EQ(FolioTerm(), NOERROR);
        std::ofstream(Dir().Ini()) << "UserName=CN=Test User/O=Example\n" << Settings(anchor);
        ASSERT_EQ(FolioInitIni(Dir().Ini().c_str()), NOERROR);
    }
};

TEST_F(FrozenClockReplicateTest, ChangesOfOneHundredthConvergeAndTheLoserIsKept) {
    const NOTEID inA = PairSharingOne("first");
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID inB = Find(b, OidOf(a, inA));
    ASSERT_NE(inB, 0u);
    Rewrite(a, inA, "from a");
    Rewrite(b, inB, "from b");
    const ORIGINATORID inAOid = OidOf(a, inA), inBOid = OidOf(b, inB);
    ASSERT_EQ(inAOid.Sequence, inBOid.Sequence);
    ASSERT_EQ(std::memcmp(&inAOid.SequenceTime, &inBOid.SequenceTime, sizeof(TIMEDATE)), 0)
        << "the two versions carry the same time";

    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(Everything(a), Everything(b));
    const std::string winner = Body(a, inA);
    ASSERT_TRUE(winner == "from a" || winner == "from b") << winner;
    EXPECT_EQ(Conflicts(a),
              std::vector<Conflict>({{UnidText(inAOid), winner == "from a" ? "from b" : "from a"}}));
    // One side received the winner, both the response (made on one side,
    // sent to the other, or made alike on both).
    EXPECT_GE(stats.Received.Successful + stats.Sent.Successful, 2u);
    EXPECT_EQ(stats.NumberErrors, 0u);

    stats = REPLSERVSTATS{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful, 0u) << "nothing is left to exchange";
}

// A replica whose clock runs ahead sends versions modified later than the
// receiving file's now: they are stored whole, and read back sound.
TEST_F(FrozenClockReplicateTest, VersionsFromAClockAheadAreReceivedWhole) {
    MakePair();
    NOTEID kept = 0, doomed = 0, made = 0;
    {
        Db a("a.vdb", false);
        kept = StoreDocument(a, {{"Body", "kept"}});
        doomed = StoreDocument(a, {{"Body", "doomed"}});
    }
    ASSERT_EQ(Replicate(), NOERROR);
    // a changes a minute ahead; b receives at the first time.
    RestartAt("1700000060");
    {
        Db a("a.vdb", false);
        Rewrite(a, kept, "changed ahead");
        ASSERT_EQ(VDBNoteDelete(a, doomed, 0), NOERROR);
        made = StoreDocument(a, {{"Body", "made ahead"}});
    }
    RestartAt("1700000000");
    for (int run = 0; run < 2; ++run) {
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
        EXPECT_EQ(stats.NumberErrors, 0u) << std::hex << stats.LastError;
        EXPECT_EQ(stats.Received.Failed + stats.Sent.Failed, 0u);
    }
    Db a("a.vdb", false), b("sub/b.vdb", false);
    EXPECT_EQ(Body(b, Find(b, OidOf(a, kept))), "changed ahead");
    EXPECT_EQ(Body(b, Find(b, OidOf(a, made))), "made ahead");
    bool deleted = false;
    EXPECT_NE(Find(b, OidOf(a, doomed), &deleted), 0u);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Everything(a), Everything(b));
}

// Changes of different items merge whatever the clocks of the replicas that
// made them: b's clock stands behind the time the document was last shared.
TEST_F(FrozenClockReplicateTest, AMergeTellsChangesApartWhateverTheClocks) {
    MakePair();
    RestartAt("1700000060");
    NOTEID inA = 0;
    {
        Db a("a.vdb", false);
        StoreDocument(a, {{"$TITLE", "Memo"}, {"$ConflictAction", "1"}}, NOTE_CLASS_FORM);
        inA = StoreDocument(a, {{"Form", "Memo"}, {"Subject", "s1"}, {"Body", "b1"}});
    }
    ASSERT_EQ(Replicate(), NOERROR);
    RestartAt("1700000061");
    {
        Db a("a.vdb", false);
        Rewrite(a, inA, "s2 from a", "Subject");
    }
    RestartAt("1700000000");
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID inB = Find(b, OidOf(a, inA));
    Rewrite(b, inB, "b2 from b");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Everything(a), Everything(b));
    Note note;
    ASSERT_EQ(note.Open(a, inA), NOERROR);
    EXPECT_EQ(Value(note, "Subject"), TypeWord(DATATYPE_TEXT) + "s2 from a");
    EXPECT_EQ(Value(note, "Body"), TypeWord(DATATYPE_TEXT) + "b2 from b");
    EXPECT_TRUE(Conflicts(a).empty());
}

TEST_F(ReplicateTest, ADeletionAndAnEditMadeApartSettleByTheirVersions) {
    const NOTEID inA = PairSharingOne("v1");
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID inB = Find(b, OidOf(a, inA));
    const std::string unid = UnidText(OidOf(a, inA));

    // The edit is later: the document comes back where it was deleted.
    ASSERT_EQ(VDBNoteDelete(a, inA, 0), NOERROR);
    NextHundredth();
    Rewrite(b, inB, "edited later");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Body(a, inA), "edited later");
    EXPECT_TRUE(Conflicts(a).empty());

    // The deletion is later: the document stays deleted and the edit is
    // kept as a conflict response in both.
    Rewrite(b, inB, "edited before the deletion");
    NextHundredth();
    ASSERT_EQ(VDBNoteDelete(a, inA, 0), NOERROR);
    ASSERT_EQ(Replicate(), NOERROR);
    for (DBHANDLE db : {DBHANDLE(a), DBHANDLE(b)}) {
        bool deleted = false;
        EXPECT_NE(Find(db, OidOf(a, inA), &deleted), 0u);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(Conflicts(db), std::vector<Conflict>({{unid, "edited before the deletion"}}));
    }
}

TEST_F(ReplicateTest, AFormThatAsksMergesChangesOfDifferentItems) {
    MakePair();
    NOTEID merged = 0, kept = 0;
    {
        Db a("a.vdb", false);
        StoreDocument(a, {{"$TITLE", "Memo|M"}, {"$ConflictAction", "1"}}, NOTE_CLASS_FORM);
        merged = StoreDocument(a, {{"Form", "M"}, {"Subject", "s1"}, {"Body", "b1"}});
        kept = StoreDocument(a, {{"Form", "Other"}, {"Subject", "s1"}, {"Body", "b1"}});
    }
    ASSERT_EQ(Replicate(), NOERROR);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID mergedInB = Find(b, OidOf(a, merged)), keptInB = Find(b, OidOf(a, kept));
    NextHundredth();
    for (NOTEID id : {merged, kept})
        Rewrite(a, id, "s2 from a", "Subject");
    NextHundredth();
    for (NOTEID id : {mergedInB, keptInB})
        Rewrite(b, id, "b2 from b");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Everything(a), Everything(b));
    {
        Note note;
        ASSERT_EQ(note.Open(a, merged), NOERROR);
        EXPECT_EQ(Value(note, "Subject"), TypeWord(DATATYPE_TEXT) + "s2 from a");
        EXPECT_EQ(Value(note, "Body"), TypeWord(DATATYPE_TEXT) + "b2 from b");
    }
    // A form without "$ConflictAction": the earlier change is kept apart.
    EXPECT_EQ(Body(a, kept), "b2 from b");
    EXPECT_EQ(Conflicts(a), std::vector<Conflict>({{UnidText(OidOf(a, kept)), "b1"}}));

    // Both changed the same item: no merge, the loser is kept.
    Rewrite(a, merged, "b3 from a");
    NextHundredth();
    Rewrite(b, mergedInB, "b3 from b");
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Everything(a), Everything(b));
    EXPECT_EQ(Body(a, merged), "b3 from b");
    EXPECT_EQ(Conflicts(a).size(), 2u);
}

TEST_F(ReplicateTest, DirectionsMoveOnlyWhatTheyAskFor) {
    MakePair();
    {
        Db a("a.vdb", false), b("sub/b.vdb", false);
        StoreDocument(a, {{"Body", "from a"}});
        StoreDocument(b, {{"Body", "from b"}});
    }
    const std::string list = std::string("sub/b.vdb") + '\0';
    const DWORD base = REPL_OPTION_DEFAULT & ~(REPL_OPTION_RECEIVE | REPL_OPTION_SEND);
    // b takes the local part: receiving brings a's note into b only.
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(base | REPL_OPTION_RECEIVE, &stats, list, 1), NOERROR);
    EXPECT_EQ(stats.Received.NotesAdded, 1u);
    EXPECT_EQ(stats.Sent.TotalFiles, 0u);
    {
        Db a("a.vdb", false), b("sub/b.vdb", false);
        EXPECT_EQ(Documents(a).size(), 1u);
        EXPECT_EQ(Documents(b).size(), 2u);
    }
    ASSERT_EQ(Replicate(base | REPL_OPTION_SEND, &stats, list, 1), NOERROR);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    EXPECT_EQ(Documents(a), Documents(b));
}

TEST_F(ReplicateTest, ReplicaSettingsAreHonoured) {
    MakePair();
    NOTEID old = 0, doomed = 0;
    {
        Db a("a.vdb", false);
        old = StoreDocument(a, {{"Body", "old"}});
        doomed = StoreDocument(a, {{"Body", "doomed"}});
    }
    ASSERT_EQ(Replicate(), NOERROR);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    // A cut-off after the old note's change keeps its next version out of b...
    NextHundredth();
    Rewrite(a, old, "old, changed");
    NextHundredth();
    DBREPLICAINFO info{};
    ASSERT_EQ(VDBDbReplicaInfoGet(b, &info), NOERROR);
    OSCurrentTIMEDATE(&info.Cutoff);
    ASSERT_EQ(VDBDbReplicaInfoSet(b, &info), NOERROR);
    // ... a database that sends no deletions keeps its stubs ...
    DBREPLICAINFO infoA{};
    ASSERT_EQ(VDBDbReplicaInfoGet(a, &infoA), NOERROR);
    infoA.Flags |= DBREPLICA_NO_SEND_DELETIONS;
    ASSERT_EQ(VDBDbReplicaInfoSet(a, &infoA), NOERROR);
    ASSERT_EQ(VDBNoteDelete(a, doomed, 0), NOERROR);
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(Body(b, Find(b, OidOf(a, old))), "old");
    bool deleted = true;
    EXPECT_NE(Find(b, OidOf(a, doomed), &deleted), 0u);
    EXPECT_FALSE(deleted);

    // ... and a disabled one takes no part at all.
    info.Cutoff = TIMEDATE{};
    info.Flags |= DBREPLICA_DISABLED;
    ASSERT_EQ(VDBDbReplicaInfoSet(b, &info), NOERROR);
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Received.TotalFiles + stats.Sent.TotalFiles, 0u);
    EXPECT_EQ(Body(b, Find(b, OidOf(a, old))), "old");
}

TEST_F(ReplicateTest, PriorityAndFileKindsChooseTheDatabases) {
    MakePair();
    {
        Db a("a.vdb", false);
        StoreDocument(a, {{"Body", "x"}});
        DBREPLICAINFO info{};
        ASSERT_EQ(VDBDbReplicaInfoGet(a, &info), NOERROR);
        info.Flags |= 0xC000; // low priority
        ASSERT_EQ(VDBDbReplicaInfoSet(a, &info), NOERROR);
    }
    struct Case {
        DWORD options;
        DWORD files;
    } cases[] = {
        {REPL_OPTION_DEFAULT, 0},                                                           // medium and up
        {REPL_OPTION_DEFAULT & ~REPL_OPTION_PRIORITY_MEDIUM, 1},                            // every priority
        {(REPL_OPTION_DEFAULT & ~REPL_OPTION_PRIORITY_MEDIUM) & ~REPL_OPTION_DATABASES, 0}, // templates only
    };
    for (const Case &c : cases) {
        REPLSERVSTATS stats{};
        EXPECT_EQ(Replicate(c.options, &stats), NOERROR);
        EXPECT_EQ(stats.Sent.TotalFiles, c.files) << std::hex << c.options;
    }
}

TEST_F(ReplicateTest, OtherServersAndBadArgumentsAnswerStatuses) {
    MakePair();
    REPLSERVSTATS stats{};
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "CN=Elsewhere/O=Example", REPL_OPTION_DEFAULT, 0, nullptr,
                                     nullptr, &stats),
              ERR_SERVER_UNREACHABLE);
    EXPECT_EQ(stats.LastError, ERR_SERVER_UNREACHABLE);
    EXPECT_EQ(stats.Sent.TotalFiles, 0u);
    // No direction; a list without room for its terminators; a count
    // without a list; extended options.
    EXPECT_EQ(Replicate(REPL_OPTION_DATABASES), ERR_BAD_PARAMETER);
    std::string full(REPL_FILELIST_SIZE, 'x');
    EXPECT_EQ(Replicate(REPL_OPTION_DEFAULT, nullptr, full, 1), ERR_BAD_PARAMETER);
    std::string two = std::string(63, 'a') + '\0' + std::string(63, 'b') + '\0';
    EXPECT_EQ(Replicate(REPL_OPTION_DEFAULT, nullptr, two, 3), ERR_BAD_PARAMETER);
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 1, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
    int extended = 0;
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, &extended, nullptr),
              ERR_BAD_PARAMETER);
    // A full list of two names is read; missing files are errors of the run.
    stats = REPLSERVSTATS{};
    EXPECT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats, two, 2), ERR_DB_NOT_FOUND);
    EXPECT_EQ(stats.NumberErrors, 2u);
    EXPECT_EQ(stats.LastError, ERR_DB_NOT_FOUND);
}

TEST_F(ReplicateTest, ThreeReplicasAgreeAfterOneRun) {
    MakePair();
    DBHANDLE c = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("a.vdb", "sub/c.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &c), NOERROR);
    VDBDbClose(c);
    Db other("other.vdb"); // another replica ID: left alone
    StoreDocument(other, {{"Body", "elsewhere"}});
    for (const char *path : {"a.vdb", "sub/b.vdb", "sub/c.vdb"}) {
        Db db(path, false);
        StoreDocument(db, {{"Body", std::string("made in ") + path}});
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Sent.TotalFiles, 3u) << "each pair once";
    Db a("a.vdb", false), b("sub/b.vdb", false), c3("sub/c.vdb", false);
    EXPECT_EQ(Documents(a).size(), 3u);
    EXPECT_EQ(Documents(a), Documents(b));
    EXPECT_EQ(Documents(a), Documents(c3));
    EXPECT_EQ(Documents(other).size(), 1u);
}

TEST_F(ReplicateTest, FilesAreNamedInThePlatformCharacterSet) {
    // "Größe/b.vdb": the folder's name holds characters outside ASCII.
    const std::string folder = "Gr\x01\xF6\x01\xDF"
                               "e";
    fs::create_directory(Dir().File("Gr\xC3\xB6\xC3\x9F"
                                    "e"));
    {
        Db a("a.vdb");
        StoreDocument(a, {{"Body", "x"}});
        DBHANDLE b = NULLHANDLE;
        ASSERT_EQ(
            VDBDbCreateAndCopy("a.vdb", (folder + "/b.vdb").c_str(), NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &b),
            NOERROR);
        VDBDbClose(b);
        StoreDocument(a, {{"Body", "y"}});
    }
    const std::string list = folder + "/b.vdb" + '\0';
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats, list, 1), NOERROR);
    EXPECT_EQ(stats.Received.NotesAdded, 1u);
    Db a("a.vdb", false), b((folder + "/b.vdb").c_str(), false);
    EXPECT_EQ(Documents(a), Documents(b));
}

TEST_F(ReplicateTest, ObjectsAndResponsesTravelWithTheirNotes) {
    MakePair();
    NOTEID parent = 0, child = 0;
    {
        Db a("a.vdb", false);
        DWORD object = 0;
        ASSERT_EQ(VDBDbAllocObject(a, 5, 0, 0, &object), NOERROR);
        DHANDLE block = Block("bytes");
        ASSERT_EQ(VDBDbWriteObject(a, object, block, 0, 5), NOERROR);
        OSMemFree(block);
        Note note = Note::Create(a);
        OBJECT_DESCRIPTOR descriptor{0, object};
        ASSERT_EQ(VDBItemAppend(note, 0, "$FILE", 5, DATATYPE_OBJECT, &descriptor, sizeof descriptor),
                  NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        parent = note.ID();
        const ORIGINATORID oid = OidOf(a, parent);
        Note response = Note::Create(a);
        std::string ref = TypeWord(DATATYPE_NOTEREF_LIST);
        const WORD one = 1;
        ref.append(reinterpret_cast<const char *>(&one), 2).append(reinterpret_cast<const char *>(&oid), 16);
        ASSERT_EQ(VDBItemAppend(response, 0, "$REF", 4, DATATYPE_NOTEREF_LIST, ref.data() + 2,
                                DWORD(ref.size() - 2)),
                  NOERROR);
        ASSERT_EQ(VDBNoteUpdate(response, 0), NOERROR);
        child = response.ID();
    }
    ASSERT_EQ(Replicate(), NOERROR);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const NOTEID parentInB = Find(b, OidOf(a, parent)), childInB = Find(b, OidOf(a, child));
    Note note;
    ASSERT_EQ(note.Open(b, parentInB), NOERROR);
    const std::string value = Value(note, "$FILE");
    ASSERT_EQ(value.size(), 2 + sizeof(OBJECT_DESCRIPTOR));
    OBJECT_DESCRIPTOR descriptor{};
    std::memcpy(&descriptor, value.data() + 2, sizeof descriptor);
    DHANDLE bytes = NULLHANDLE;
    ASSERT_EQ(VDBDbReadObject(b, descriptor.RRV, 0, 5, &bytes), NOERROR);
    EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(bytes)), 5), "bytes");
    OSUnlockObject(bytes);
    OSMemFree(bytes);
    Note response;
    ASSERT_EQ(response.Open(b, childInB), NOERROR);
    NOTEID parentID = 0;
    ASSERT_EQ(VDBNoteGetInfo(response, NOTE_INFO_PARENT_NOTEID, &parentID), NOERROR);
    EXPECT_EQ(parentID, parentInB);
}

// Counts the live documents of a database, opened afresh.
size_t CountDocuments(const std::string &path) {
    DBHANDLE db = NULLHANDLE;
    if (VDBDbOpen(path.c_str(), &db) != NOERROR)
        return size_t(-1);
    const size_t count = Documents(db).size();
    VDBDbClose(db);
    return count;
}

TEST_F(ReplicateTest, ARunKilledHalfWayIsCompletedByTheNextOne) {
    MakePair();
    constexpr size_t kNotes = 3000;
    {
        Db a("a.vdb", false);
        const std::string text(2000, 't');
        for (size_t i = 0; i < kNotes; ++i)
            StoreDocument(a, {{"Body", std::to_string(i) + text}}, NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Replicate();
        _exit(0);
    }
    // Killed once a part of the notes arrived.
    size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen < kNotes / 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen = CountDocuments(Dir().File("sub/b.vdb"));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_FALSE(kvtest::WaitWithDeadline(child, 30, &status) && WIFEXITED(status))
        << "the run ended before it could be killed";

    const size_t arrived = CountDocuments("sub/b.vdb");
    ASSERT_GT(arrived, 0u);
    ASSERT_LT(arrived, kNotes);
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Sent.NotesAdded, kNotes - arrived);
    EXPECT_EQ(stats.Sent.NotesUpdated, 0u);
    EXPECT_EQ(stats.Received.Successful, 0u);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    const auto inA = Documents(a), inB = Documents(b);
    EXPECT_EQ(inA.size(), kNotes);
    EXPECT_TRUE(inA == inB) << "every note arrived once, whole";
}

// ---- Runs that start where the last one stopped ------------------------------------

// Rounds of random new documents, changes and deletions on both replicas,
// replicated in random directions between rounds, end where a comparison of
// every note ends: both hold the same documents and conflicts, and a whole
// comparison afterwards (the records of the last runs removed) finds
// nothing left to move.
TEST_F(ReplicateTest, RunsFromTheLastOneEndWhereAWholeComparisonEnds) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs::remove(Dir().File("a.vdb"));
        fs::remove_all(Dir().File("sub"));
        MakePair();
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        int made = 0;
        for (int round = 0; round < 8; ++round) {
            {
                Db a("a.vdb", false), b("sub/b.vdb", false);
                for (DBHANDLE side : {DBHANDLE(a), DBHANDLE(b)}) {
                    for (int step = pick(5); step > 0; --step) {
                        const std::vector<NOTEID> live = LiveDocuments(side);
                        const int what = live.empty() ? 0 : pick(3);
                        if (what == 0)
                            StoreDocument(side, {{"Body", "new " + std::to_string(++made)}});
                        else if (what == 1)
                            Rewrite(side, live[size_t(pick(int(live.size())))],
                                    "changed " + std::to_string(++made));
                        else
                            ASSERT_EQ(VDBNoteDelete(side, live[size_t(pick(int(live.size())))], 0), NOERROR);
                    }
                }
            }
            NextHundredth();
            const DWORD directions[] = {REPL_OPTION_DEFAULT, REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_SEND),
                                        REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE)};
            ASSERT_EQ(Replicate(directions[pick(3)]), NOERROR);
        }
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
        ASSERT_EQ(stats.NumberErrors, 0u);
        ASSERT_EQ(SqlNumber(Dir().File("sub/b.vdb"), "SELECT count(*) FROM replication_history"), 1);
        {
            Db a("a.vdb", false), b("sub/b.vdb", false);
            EXPECT_EQ(Everything(a), Everything(b));
            EXPECT_EQ(Conflicts(a), Conflicts(b));
        }
        for (const char *file : {"a.vdb", "sub/b.vdb"})
            ASSERT_EQ(RunSql(Dir().File(file), "DELETE FROM replication_history"), 1);
        stats = REPLSERVSTATS{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
        EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful + stats.StubsInitialized, 0u)
            << "a whole comparison found what the runs since the last one missed";
    }
}

// A run trusts the record of the last one only when it names these two
// files as they stand: a record cut, naming another replica ID or another
// receiving file, other replica settings, or sequences a file has not
// reached (it was replaced by an older copy) makes it compare every note.
// The record below is made to claim that a note made since was compared
// already, so only a whole comparison sends it.
TEST_F(ReplicateTest, ARecordThatDoesNotMatchTheFilesMakesAWholeComparison) {
    const std::string a = Dir().File("a.vdb"), b = Dir().File("sub/b.vdb");
    const struct {
        const char *what;
        const char *forge; // run on b after the record claims the new note
        bool sent;
    } cases[] = {
        {"a record that matches is trusted", "", false},
        {"a record cut", "DELETE FROM replication_history", true},
        {"another replica ID", "UPDATE replication_history SET replica = zeroblob(8)", true},
        {"written by another file", "UPDATE replication_history SET own = own || '0'", true},
        {"other replica settings", "UPDATE replication_history SET settings = x'00'", true},
        {"the sender's sequence below the one recorded", "UPDATE replication_history SET sent = sent + 1",
         true},
        {"the receiver's sequence below the one recorded", "UPDATE replication_history SET held = held + 100",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(a);
        fs::remove_all(Dir().File("sub"));
        MakePair();
        ASSERT_EQ(Replicate(), NOERROR);
        NOTEID made = 0;
        {
            Db db("a.vdb", false);
            made = StoreDocument(db, {{"Body", "made since"}});
        }
        const int64_t reached = SqlNumber(a, "SELECT seq FROM change_counter");
        ASSERT_EQ(RunSql(b, "UPDATE replication_history SET sent = " + std::to_string(reached)), 1);
        if (c.forge[0] != '\0')
            ASSERT_EQ(RunSql(b, c.forge), 1);
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE), &stats), NOERROR);
        EXPECT_EQ(stats.Sent.NotesAdded, c.sent ? 1u : 0u);
        Db dbA("a.vdb", false), dbB("sub/b.vdb", false);
        EXPECT_EQ(Find(dbB, OidOf(dbA, made)) != 0, c.sent);
    }
}

// A list stored into the file by the process's identity, which manages the
// file and so governs it; the default entry edits.
void StoreOwnList(const char *file) {
    Db db(file, false);
    DHANDLE acl = NULLHANDLE;
    ASSERT_EQ(
        VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, "CN=Test User/O=Example", ACCLEVEL_EDITOR, &acl),
        NOERROR);
    ASSERT_EQ(VDBDbStoreACL(db, acl, 0, 0), NOERROR);
    OSMemFree(acl);
}

// A group of the address book (made first when asked).
void StoreGroup(const char *name, bool makeBook) {
    Db names("names.vdb", makeBook);
    StoreDocument(names, {{"Form", "Group"}, {"ListName", name}, {"Members", "CN=Nobody/O=Example"}});
}

// A note that did not travel for want of rights may travel once they are
// given, which may happen without the note changing. The record of an
// exchange lists the notes refused, and later exchanges compare them again
// once the note changed or the rights did (a list of either file, the
// address book); until then they stay listed, however many runs pass. Here
// the receiving file's governor (the last writer of its list; with none,
// the other file's default entry) may not read the note.
TEST_F(ReplicateTest, ARefusedNoteIsComparedAgainWhenItOrTheRightsChange) {
    const DWORD sendOnly = REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE);
    const std::string b = Dir().File("sub/b.vdb");
    struct Case {
        const char *name;
        std::function<void(NOTEID)> change;
        bool travels;
    } cases[] = {
        {"nothing changed", [](NOTEID) {}, false},
        {"the note changed",
         [](NOTEID hidden) {
             Db a("a.vdb", false);
             Rewrite(a, hidden, "anyone", "Readers");
         },
         true},
        // The identity writes a list into the receiving file: it governs it
        // now, and reads the note; the sending file, which has no list, is
        // governed by the receiving file's default entry, which may write.
        {"the receiving file's list changed", [](NOTEID) { StoreOwnList("sub/b.vdb"); }, true},
        // An address book appears: the stamp of what rights were judged by
        // changes, the note is compared again and still refused.
        {"the address book changed", [](NOTEID) { StoreGroup("Staff", true); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"a.vdb", "names.vdb"})
            fs::remove(Dir().File(file));
        fs::remove_all(Dir().File("sub"));
        MakePair();
        NOTEID hidden = 0;
        {
            Db a("a.vdb", false);
            StoreDocument(a, {{"Body", "open"}});
            Note note = Note::Create(a);
            ASSERT_EQ(AppendText(note, "Body", "hidden"), NOERROR);
            ASSERT_EQ(AppendText(note, "Readers", "CN=Test User/O=Example", ITEM_SUMMARY | ITEM_READERS),
                      NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
            hidden = note.ID();
        }
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(sendOnly, &stats), NOERROR);
        EXPECT_EQ(stats.Sent.NotesAdded, 1u);
        // A run with nothing changed leaves it listed as refused.
        stats = REPLSERVSTATS{};
        ASSERT_EQ(Replicate(sendOnly, &stats), NOERROR);
        EXPECT_EQ(stats.Sent.NotesAdded, 0u);
        EXPECT_EQ(SqlNumber(b, "SELECT length(refused) FROM replication_history"), int64_t(sizeof(NOTEID)));
        EXPECT_EQ(SqlNumber(b, "SELECT length(behind) FROM replication_history"), 0);
        ASSERT_NO_FATAL_FAILURE(c.change(hidden));
        stats = REPLSERVSTATS{};
        ASSERT_EQ(Replicate(sendOnly, &stats), NOERROR);
        EXPECT_EQ(stats.Sent.NotesAdded, c.travels ? 1u : 0u);
        EXPECT_EQ(SqlNumber(b, "SELECT length(refused) FROM replication_history"),
                  c.travels ? 0 : int64_t(sizeof(NOTEID)));
        Db a("a.vdb", false), replica("sub/b.vdb", false);
        EXPECT_EQ(Find(replica, OidOf(a, hidden)) != 0, c.travels);
    }
}

// What the rights were judged by stays the same from run to run while
// nothing changes, an address book beside the files included (the run opens
// it as it opens every database of the directory; else every refused note
// would be compared again at every run), and moves with either file's list
// and with the groups.
TEST_F(ReplicateTest, TheRightsStampMovesWithEitherListAndTheGroupsOnly) {
    const std::string b = Dir().File("sub/b.vdb");
    struct Case {
        const char *name;
        std::function<void()> change;
        bool moves;
    } cases[] = {
        {"nothing changed", [] {}, false},
        {"the sending file's list", [] { StoreOwnList("a.vdb"); }, true},
        {"the receiving file's list", [] { StoreOwnList("sub/b.vdb"); }, true},
        {"a group", [] { StoreGroup("Others", false); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"a.vdb", "names.vdb"})
            fs::remove(Dir().File(file));
        fs::remove_all(Dir().File("sub"));
        StoreGroup("Staff", true);
        PairSharingOne("kept");
        ASSERT_GE(RunSql(b, "CREATE TABLE kept AS SELECT rights FROM replication_history"), 0);
        ASSERT_EQ(Replicate(), NOERROR);
        const char *same = "SELECT count(*) FROM replication_history h JOIN kept k ON h.rights = k.rights";
        EXPECT_EQ(SqlNumber(b, same), 1);
        ASSERT_NO_FATAL_FAILURE(c.change());
        ASSERT_EQ(Replicate(), NOERROR);
        EXPECT_EQ(SqlNumber(b, same), c.moves ? 0 : 1);
    }
}

// A record kept before refused notes were listed apart (no such columns)
// matches no exchange: the next one compares every note, and records anew.
TEST_F(ReplicateTest, ARecordOfAnEarlierFormMakesAWholeComparison) {
    const NOTEID id = PairSharingOne("kept");
    const std::string b = Dir().File("sub/b.vdb");
    ASSERT_GE(RunSql(b, "ALTER TABLE replication_history DROP COLUMN refused; "
                        "ALTER TABLE replication_history DROP COLUMN rights"),
              0);
    // A change the sequence does not show: only a whole comparison finds it.
    {
        Db a("a.vdb", false);
        Rewrite(a, id, "changed", "Body");
    }
    ASSERT_EQ(RunSql(Dir().File("a.vdb"), "DELETE FROM note_changes WHERE note = " + std::to_string(id)), 1);
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE), &stats), NOERROR);
    EXPECT_EQ(stats.Sent.NotesUpdated, 1u);
    EXPECT_EQ(SqlNumber(b, "SELECT count(*) FROM replication_history WHERE rights IS NOT NULL"), 1);
}

// A note gone from the receiving file (its row removed, as no store does)
// cannot be told apart from changes since the last run: the next one
// compares every note and brings it back.
TEST_F(ReplicateTest, ANoteGoneFromTheReceiverIsSentAgain) {
    const NOTEID id = PairSharingOne("kept");
    NOTEID inB = 0;
    {
        Db a("a.vdb", false), b("sub/b.vdb", false);
        inB = Find(b, OidOf(a, id));
    }
    ASSERT_NE(inB, 0u);
    const std::string note = std::to_string(inB);
    ASSERT_EQ(RunSql(Dir().File("sub/b.vdb"),
                     "DELETE FROM items WHERE note = " + note + "; DELETE FROM notes WHERE id = " + note),
              1);
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE), &stats), NOERROR);
    EXPECT_EQ(stats.Sent.NotesAdded, 1u);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    EXPECT_EQ(Body(b, Find(b, OidOf(a, id))), "kept");
}

// More notes than one batch holds travel, both when every note is compared
// and when only those changed since the last run are.
TEST_F(ReplicateTest, ManyNotesTravelInBatches) {
    MakePair();
    constexpr DWORD kNotes = 300;
    {
        Db a("a.vdb", false);
        for (DWORD i = 0; i < kNotes; ++i)
            StoreDocument(a, {{"Body", std::to_string(i)}}, NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT);
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Sent.NotesAdded, kNotes);
    {
        Db a("a.vdb", false);
        for (const NOTEID id : LiveDocuments(a))
            Rewrite(a, id, "changed");
    }
    stats = REPLSERVSTATS{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(stats.Sent.NotesUpdated, kNotes);
    Db a("a.vdb", false), b("sub/b.vdb", false);
    EXPECT_EQ(Documents(a), Documents(b));
}

} // namespace
