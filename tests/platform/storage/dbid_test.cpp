// Database IDs are creation stamps that no two databases share, made one
// after another in one process or at once in several.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "folio/time.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

class DatabaseIDTest : public StorageTest {};

using Stamp = std::pair<DWORD, DWORD>;

// The database ID and replica ID of the database file.
std::pair<Stamp, Stamp> IDsOf(const std::string &path) {
    Db db(path, false);
    TIMEDATE id{};
    DBREPLICAINFO replica{};
    EXPECT_EQ(VDBDbIDGet(db, &id), NOERROR);
    EXPECT_EQ(VDBDbReplicaInfoGet(db, &replica), NOERROR);
    return {{id.Innards[0], id.Innards[1]}, {replica.ID.Innards[0], replica.ID.Innards[1]}};
}

void ExpectDistinct(const std::vector<std::string> &paths) {
    std::set<Stamp> ids, replicas;
    for (const std::string &path : paths) {
        const auto [id, replica] = IDsOf(path);
        EXPECT_TRUE(ids.insert(id).second) << path << " has the database ID of another";
        EXPECT_TRUE(replicas.insert(replica).second) << path << " has the replica ID of another";
    }
}

TEST_F(DatabaseIDTest, DatabasesMadeBackToBackNeverShareOne) {
    TIMEDATE before{};
    OSCurrentTIMEDATE(&before);
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back("made" + std::to_string(i) + ".vdb");
        ASSERT_EQ(VDBDbCreateExtended(paths.back().c_str(), 0, FALSE, 0, 0, 0), NOERROR);
    }
    ExpectDistinct(paths);
    // Still the creation time, to the hundredth or just after it.
    const Stamp first = IDsOf(paths.front()).first;
    TIMEDATE id{};
    id.Innards[0] = first.first;
    id.Innards[1] = first.second;
    EXPECT_GE(TimeDateDifference(&id, &before), 0);
    EXPECT_LT(TimeDateDifference(&id, &before), 60);
}

// Processes sharing a data directory, each making databases as fast as it
// can, all at once.
TEST_F(DatabaseIDTest, DatabasesMadeByProcessesAtOnceNeverShareOne) {
    constexpr int kProcesses = 4, kEach = 40;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char start;
            if (read(go[0], &start, 1) != 0)
                _exit(2);
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "p" + std::to_string(p) + "-" + std::to_string(i) + ".vdb";
                if (VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0) != NOERROR)
                    _exit(3);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]); // every child starts now
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> paths;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kEach; ++i)
            paths.push_back("p" + std::to_string(p) + "-" + std::to_string(i) + ".vdb");
    ExpectDistinct(paths);
}

} // namespace
