// A database file written over in place by an older copy of itself (a
// backup put back as a plain copy does: same path, same inode, same database
// ID) numbers its next changes above every change it numbered before, so a
// replica's record of the last exchange never takes them for changes already
// compared; and a file whose triggers number changes the earlier way gets the
// current ones when it is opened, its numbers kept.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>

#include "folio/time.h"
#include "replication_fixture.h"

namespace {

using namespace storagetest;

class RestoredFileTest : public StorageTest {
protected:
    static void Replicate() {
        REPLSERVSTATS stats{};
        ASSERT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats),
                  NOERROR);
    }
    // Stores documents whose "Body" is the prefix and a number; adds their
    // bodies to *made.
    void Add(const std::string &file, const std::string &prefix, int count, std::set<std::string> *made) {
        Db db(file, false);
        for (int i = 0; i < count; ++i) {
            const std::string body = prefix + " " + std::to_string(i);
            StoreDocument(db, {{"Body", body}});
            made->insert(body);
        }
    }
    // The "Body" of every live document of the file.
    std::set<std::string> Bodies(const std::string &file) {
        Db db(file, false);
        std::set<std::string> bodies;
        for (const NOTEID id : LiveDocuments(db)) {
            Note note;
            if (note.Open(db, id) == NOERROR)
                bodies.insert(Value(note, "Body").substr(2));
        }
        return bodies;
    }
    // Writes the bytes of `from` over the file in place, as a plain copy
    // does: the file keeps its inode (and so its device, inode and database
    // ID are those the replicas recorded). Every handle is closed first.
    void WriteOver(const std::string &from, const std::string &file) {
        const std::string path = Dir().File(file);
        ASSERT_FALSE(fs::exists(path + "-wal")) << "a log beside the file would not be the copy's";
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        {
            std::ifstream in(Dir().File(from), std::ios::binary);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
    }
};

// Either file of a pair put back from a copy taken before its last
// exchanges, then given more new documents than it had changes since the
// copy: every document made anywhere, before or after, ends in both files.
TEST_F(RestoredFileTest, EveryDocumentReachesBothReplicasAfterARestoreInPlace) {
    for (const std::string restored : {"a.vdb", "sub/b.vdb"}) {
        SCOPED_TRACE(restored + " restored");
        fs::remove(Dir().File("a.vdb"));
        fs::remove_all(Dir().File("sub"));
        MakeReplicaPair(Dir());
        const std::string other = restored == "a.vdb" ? "sub/b.vdb" : "a.vdb";
        std::set<std::string> made;
        Add("a.vdb", "first", 5, &made);
        Replicate();
        Add(restored, "kept", 5, &made);
        Replicate();
        fs::copy_file(Dir().File(restored), Dir().File("backup.bin"), fs::copy_options::overwrite_existing);
        // Made after the copy and compared: gone from the restored file,
        // held by the other.
        Add(restored, "overwritten", 20, &made);
        Add(other, "other", 3, &made);
        Replicate();
        ASSERT_EQ(Bodies(other), made);

        WriteOver("backup.bin", restored);
        ASSERT_EQ(Bodies(restored).size(), 10u);
        Add(restored, "after", 60, &made);
        Replicate();
        Replicate();
        EXPECT_EQ(Bodies(other), made);
        EXPECT_EQ(Bodies(restored), made);
    }
}

// The SQL that gives a file the triggers of the earlier form, whose next
// number is one above the last, as an earlier build wrote them.
std::string EarlierTriggers() {
    const struct {
        const char *name, *event, *note;
    } triggers[] = {
        {"note_changes_insert", "INSERT ON notes", "NEW.id"},
        {"note_changes_update", "UPDATE OF modified_at, deleted, class, parent_unid, unid ON notes",
         "NEW.id"},
        {"note_changes_delete", "DELETE ON notes", "OLD.id"},
        {"note_changes_folder_add", "INSERT ON folders", "NEW.note"},
        {"note_changes_folder_remove", "DELETE ON folders", "OLD.note"},
    };
    std::string sql;
    for (const auto &t : triggers)
        sql += std::string("DROP TRIGGER ") + t.name + ";\nCREATE TRIGGER " + t.name + " AFTER " + t.event +
               " BEGIN\n  UPDATE change_counter SET seq = seq + 1 WHERE id = 1;\n"
               "  DELETE FROM note_changes WHERE note = " +
               t.note + ";\n  INSERT INTO note_changes (note, seq) VALUES (" + t.note +
               ", (SELECT seq FROM change_counter WHERE id = 1));\nEND;\n";
    return sql;
}

constexpr char kCurrentTriggers[] =
    "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%julianday%'";

int64_t MicrosecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A pair as an earlier build left it: both files count changes the earlier
// way, their counters and the records of their last exchanges hold small
// numbers. Opened, each gets the current triggers; its next changes number
// above the records, so the runs that follow bring them across from the
// records (and every document made since ends in both files).
TEST_F(RestoredFileTest, AFileOfTheEarlierFormCountsTheCurrentWayOnceOpened) {
    MakeReplicaPair(Dir());
    std::set<std::string> made;
    Add("a.vdb", "first", 3, &made);
    Replicate();
    const std::string earlier = EarlierTriggers() +
                                "UPDATE note_changes SET seq = 1; UPDATE change_counter SET seq = 7;"
                                "UPDATE replication_history SET sent = 7, held = 7;";
    for (const char *file : {"a.vdb", "sub/b.vdb"}) {
        ASSERT_NE(RunSql(Dir().File(file), earlier), -1);
        ASSERT_EQ(SqlNumber(Dir().File(file), kCurrentTriggers), 0);
    }

    const int64_t start = MicrosecondsNow() - 1000; // the numbers are whole milliseconds
    {
        Db a("a.vdb", false);
        EXPECT_EQ(SqlNumber(Dir().File("a.vdb"), kCurrentTriggers), 5) << "made on the open";
        const NOTEID first = StoreDocument(a, {{"Body", "new 1"}});
        const NOTEID second = StoreDocument(a, {{"Body", "new 2"}});
        made.insert({"new 1", "new 2"});
        const std::string seqOf = "SELECT seq FROM note_changes WHERE note = ";
        const int64_t one = SqlNumber(Dir().File("a.vdb"), seqOf + std::to_string(first));
        const int64_t two = SqlNumber(Dir().File("a.vdb"), seqOf + std::to_string(second));
        EXPECT_GE(one, start);
        EXPECT_GT(two, one);
        EXPECT_EQ(SqlNumber(Dir().File("a.vdb"), "SELECT seq FROM change_counter"), two);
    }
    Add("sub/b.vdb", "in b", 2, &made);
    Replicate();
    EXPECT_EQ(Bodies("a.vdb"), made);
    EXPECT_EQ(Bodies("sub/b.vdb"), made);
    EXPECT_EQ(SqlNumber(Dir().File("sub/b.vdb"), kCurrentTriggers), 5);
    EXPECT_GE(SqlNumber(Dir().File("sub/b.vdb"), "SELECT min(sent) FROM replication_history"), start);
}

} // namespace
