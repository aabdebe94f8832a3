// Durability and several processes: a writer killed with SIGKILL loses no
// note whose update it saw succeed, and processes writing one database at
// the same time all get their notes stored.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "storage_fixture.h"

using namespace storagetest;

namespace {

class DurabilityTest : public StorageTest {};

// How a killed writer stores its notes: which of them with delay commit.
struct WriterCase {
    const char *name;
    bool (*delayed)(uint32_t sequence);
};

class KilledWriterTest : public StorageTest, public ::testing::WithParamInterface<WriterCase> {};

std::string BodyFor(uint32_t sequence) {
    std::string body(1500 + sequence % 700, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + (sequence * 7 + i) % 26);
    return body;
}

// One record per stored note, written to the pipe after its update returned.
struct Record {
    NOTEID id;
    uint32_t sequence;
};

[[noreturn]] void WriteUntilKilled(int out, const WriterCase &how) {
    DBHANDLE db = NULLHANDLE;
    if (VDBDbOpen("crash.vdb", &db) != NOERROR)
        _exit(2);
    for (uint32_t sequence = 0;; ++sequence) {
        NOTEHANDLE note = NULLHANDLE;
        if (VDBNoteCreate(db, &note) != NOERROR)
            _exit(3);
        const std::string body = BodyFor(sequence);
        const double number = sequence;
        STATUS status = AppendText(note, "Body", body, 0);
        if (status == NOERROR)
            status =
                VDBItemAppend(note, ITEM_SUMMARY, "Sequence", 8, DATATYPE_NUMBER, &number, sizeof number);
        // Notes written with delay commit too must survive the death of
        // the process.
        if (status == NOERROR)
            status = VDBNoteUpdate(note, how.delayed(sequence) ? UPDATE_NOCOMMIT : 0);
        Record record{0, sequence};
        if (status == NOERROR)
            VDBNoteGetInfo(note, NOTE_INFO_ID, &record.id);
        VDBNoteClose(note);
        if (status != NOERROR)
            _exit(4);
        if (write(out, &record, sizeof record) != sizeof record)
            _exit(5);
    }
}

TEST_P(KilledWriterTest, LosesNoNoteItReportedStored) {
    { Db create("crash.vdb"); } // no connection may cross the fork
    int fds[2];
    const pid_t child = ForkWithPipe([this](int out) { WriteUntilKilled(out, GetParam()); }, &fds[0]);
    ASSERT_GE(child, 0);

    std::vector<Record> records;
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool killed = false;
    for (;;) {
        char buffer[4096];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // the child is gone and the pipe drained
        pending.append(buffer, size_t(got));
        while (pending.size() >= sizeof(Record)) {
            Record r;
            std::memcpy(&r, pending.data(), sizeof r);
            records.push_back(r);
            pending.erase(0, sizeof r);
        }
        if (!killed && (records.size() >= 150 || std::chrono::steady_clock::now() > deadline)) {
            kill(child, SIGKILL); // mid-write, most likely
            killed = true;
        }
    }
    close(fds[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the writer stopped on its own: exit " << WEXITSTATUS(wstatus);
    ASSERT_GE(records.size(), 20u);

    Db db("crash.vdb", false);
    for (const Record &r : records) {
        Note note;
        ASSERT_EQ(note.Open(db, r.id), NOERROR)
            << "note " << r.id << " (sequence " << r.sequence << ") is lost";
        EXPECT_EQ(Value(note, "Body"), TypeWord(DATATYPE_TEXT) + BodyFor(r.sequence)) << r.sequence;
        const double number = r.sequence;
        EXPECT_EQ(Value(note, "Sequence"),
                  TypeWord(DATATYPE_NUMBER) + std::string(reinterpret_cast<const char *>(&number), 8));
    }
    // And the database is still whole: a new note stores after the last one.
    const NOTEID next = StoreDocument(db, {{"Subject", "after the crash"}});
    EXPECT_GT(next, records.back().id);
}

// Every other note delayed: the synced commits between them flush the log
// too. Every note delayed: nothing but the commit itself puts a note into
// the file the next process reads.
INSTANTIATE_TEST_SUITE_P(Writers, KilledWriterTest,
                         ::testing::Values(WriterCase{"EveryOtherNoteDelayed",
                                                      [](uint32_t sequence) { return sequence % 2 != 0; }},
                                           WriterCase{"EveryNoteDelayed", [](uint32_t) { return true; }}),
                         [](const ::testing::TestParamInfo<WriterCase> &info) { return info.param.name; });

TEST_F(DurabilityTest, ProcessesWriteOneDatabaseTogether) {
    { Db create("shared.vdb"); }
    constexpr int kChildren = 3, kNotes = 60;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DBHANDLE db = NULLHANDLE;
            if (VDBDbOpen("shared.vdb", &db) != NOERROR)
                _exit(2);
            for (int i = 0; i < kNotes; ++i) {
                NOTEHANDLE note = NULLHANDLE;
                STATUS status = VDBNoteCreate(db, &note);
                if (status == NOERROR)
                    status = AppendText(note, "Writer", std::to_string(c));
                if (status == NOERROR)
                    status = VDBNoteUpdate(note, 0);
                VDBNoteClose(note);
                if (status != NOERROR)
                    _exit(3);
            }
            VDBDbClose(db);
            _exit(0);
        }
        children.push_back(pid);
    }
    Db db("shared.vdb", false);
    for (int i = 0; i < kNotes; ++i)
        StoreDocument(db, {{"Writer", "parent"}});
    for (pid_t pid : children) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "a writer failed";
    }
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, TIMEDATE{}, nullptr, &table), NOERROR);
    const std::vector<DWORD> ids = TableIDs(table);
    IDDestroyTable(table);
    EXPECT_EQ(ids.size(), size_t((kChildren + 1) * kNotes));
    EXPECT_EQ(ids.front(), 4u);
    EXPECT_EQ(ids.back(), DWORD(4 * ids.size())) << "IDs are handed out without gaps or doubles";
}

} // namespace
