// KVFile: create, write, read, seek, measure and remove files in a temporary
// folder; the statuses of a file that is not open, of short reads and of
// writes that the device refuses.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvapi/foundation/kvfile.h"
#include "kvtest.h"

namespace {

// Paths are made in the session's temporary data directory, which goes
// away with everything in it after each test.
class File : public kvtest::SessionTest {
protected:
    std::string Path(const std::string &name) const { return DataDir().File(name); }
    // Any failure of stat counts as absent, not only a missing file.
    static bool Exists(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // Reads around KVFile, so it shows what has really reached the file. Bytes still waiting in an
    // open stream do not appear, which is why the tests close or destroy the KVFile first. A
    // missing file reads as an empty string.
    static std::string Contents(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Put(const std::string &path, const std::string &bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the bytes are in place before a KVFile opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The count includes the entries "." and ".." and the descriptor that opendir itself holds.
    // These add the same amount to each call, so only the difference between two calls means
    // anything.
    static int OpenDescriptors() {
        int n = 0;
        if (DIR *d = opendir("/proc/self/fd")) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    }
};

std::string Thousand() {
    std::string bytes(1000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating. The data therefore
    // holds zero bytes, line feeds and carriage returns, and would expose a transfer that stops at
    // a zero or translates line ends.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    return bytes;
}

} // namespace

TEST_F(File, CreateWriteMeasureReadAndRemove) {
    const std::string path = Path("exchange.bin");
    KVFile file(path.c_str());
    EXPECT_EQ(file.GetClassID(), KVCLASSID_File);
    EXPECT_TRUE(file.IsNull());
    std::string bytes = Thousand();
    ASSERT_EQ(file.Open(KVFILEOPENMODE_CREATE_BINARY), KVNOERROR);
    ASSERT_EQ(file.Write(1000, bytes.data()), KVNOERROR);
    uint32_t size = 0;
    ASSERT_EQ(file.GetOffset(&size), KVNOERROR);
    EXPECT_EQ(size, 1000u);
    std::string back(1000, 'x');
    ASSERT_EQ(file.Read(1000, back.data()), KVNOERROR); // the position is back at the start
    EXPECT_EQ(back, bytes);
    ASSERT_EQ(file.Close(), KVNOERROR);
    EXPECT_EQ(Contents(path), bytes);
    ASSERT_EQ(file.Delete(), KVNOERROR);
    EXPECT_FALSE(Exists(path));
    // The object keeps its path after a Delete, so a second one tries the same name again and
    // reports that there is nothing to remove.
    EXPECT_EQ(file.Delete(), KVERR_FILE_REMOVE);
}

TEST_F(File, SizeOfAFileOpenedForReading) {
    const std::string path = Path("thousand");
    Put(path, Thousand());
    KVFile file(path.c_str());
    ASSERT_EQ(file.Open(KVFILEOPENMODE_READ_BINARY), KVNOERROR);
    char first[10];
    ASSERT_EQ(file.Read(10, first), KVNOERROR);
    uint32_t size = 0;
    // The position is 10 here, yet the answer is 1000: GetOffset measures the whole file. It also
    // leaves the position at the start, so the next Read returns the same ten bytes again.
    ASSERT_EQ(file.GetOffset(&size), KVNOERROR);
    EXPECT_EQ(size, 1000u);
    char again[10];
    ASSERT_EQ(file.Read(10, again), KVNOERROR);
    EXPECT_EQ(std::string(first, 10), std::string(again, 10));
    EXPECT_EQ(file.GetOffset(nullptr), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(file.Close(), KVNOERROR);
}

TEST_F(File, SeekFromEachOriginAndShortReads) {
    const std::string path = Path("seek");
    Put(path, "0123456789");
    KVFile file(path.c_str());
    ASSERT_EQ(file.Open(KVFILEOPENMODE_READ_BINARY), KVNOERROR);
    char c[10];
    ASSERT_EQ(file.SetOffset(3, KVFILEPOSITION_START), KVNOERROR);
    ASSERT_EQ(file.Read(1, c), KVNOERROR);
    EXPECT_EQ(c[0], '3');
    // Reading the '3' left the position at 4, and two further on is 6.
    ASSERT_EQ(file.SetOffset(2, KVFILEPOSITION_CURRENT), KVNOERROR);
    ASSERT_EQ(file.Read(1, c), KVNOERROR);
    EXPECT_EQ(c[0], '6');
    ASSERT_EQ(file.SetOffset(0, KVFILEPOSITION_END), KVNOERROR);
    // Seeking to the end is allowed; it is the read there that fails, because no byte is left.
    EXPECT_EQ(file.Read(1, c), KVERR_FILE_READ);
    // Ten bytes five before the end: only five are there.
    ASSERT_EQ(file.SetOffset(5, KVFILEPOSITION_START), KVNOERROR);
    EXPECT_EQ(file.Read(10, c), KVERR_FILE_READ);
    EXPECT_EQ(file.Read(0, c), KVERR_FILE_READ);
    EXPECT_EQ(file.SetOffset(0, 7), KVERR_FILE_SET_OFFSET); // no such origin
    EXPECT_EQ(file.Close(), KVNOERROR);
}

TEST_F(File, OpenModes) {
    const std::string path = Path("modes.txt");
    KVFile file(path.c_str());
    // The mode is checked before the file system is touched, so a bad one has its own status and
    // creates no file.
    EXPECT_EQ(file.Open(8), KVERR_FILE_OPENMODE);
    EXPECT_FALSE(Exists(path));
    // Reading and updating both need an existing file. Neither may create one as a side effect.
    EXPECT_EQ(file.Open(KVFILEOPENMODE_READ_BINARY), KVERR_FILE_OPEN);
    EXPECT_EQ(file.Open(KVFILEOPENMODE_UPDATE_TEXT), KVERR_FILE_OPEN);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(file.Close(), KVERR_FILE_CLOSE); // the failed opens left nothing open

    char abc[] = "abc";
    ASSERT_EQ(file.Open(KVFILEOPENMODE_CREATE_TEXT), KVNOERROR);
    ASSERT_EQ(file.Write(3, abc), KVNOERROR);
    ASSERT_EQ(file.Open(KVFILEOPENMODE_APPEND_BINARY), KVNOERROR); // reopening closes first
    ASSERT_EQ(file.Write(3, abc), KVNOERROR);
    // Update keeps the contents and starts at the front. Create left "abc", append made it
    // "abcabc", and the single X now replaces the first byte, giving "Xbcabc".
    ASSERT_EQ(file.Open(KVFILEOPENMODE_UPDATE_BINARY), KVNOERROR);
    char x[] = "X";
    ASSERT_EQ(file.Write(1, x), KVNOERROR);
    ASSERT_EQ(file.Close(), KVNOERROR);
    EXPECT_EQ(Contents(path), "Xbcabc");

    ASSERT_EQ(file.Open(KVFILEOPENMODE_READ_TEXT), KVNOERROR);
    EXPECT_EQ(file.Write(3, abc), KVERR_FILE_WRITE); // read-only stream
    ASSERT_EQ(file.Close(), KVNOERROR);
}

TEST_F(File, EveryOperationOnAFileThatIsNotOpen) {
    const std::string path = Path("closed");
    Put(path, "data");
    KVFile file(path.c_str());
    // An object that was never opened and one that was closed again must answer alike, so the same
    // five calls run in both states.
    for (int round = 0; round < 2; ++round) {
        char buffer[4] = {};
        uint32_t size = 0;
        EXPECT_EQ(file.Read(4, buffer), KVERR_FILE_READ);
        EXPECT_EQ(file.Write(4, buffer), KVERR_FILE_WRITE);
        EXPECT_EQ(file.GetOffset(&size), KVERR_FILE_GET_OFFSET);
        EXPECT_EQ(file.SetOffset(0, KVFILEPOSITION_START), KVERR_FILE_SET_OFFSET);
        EXPECT_EQ(file.Close(), KVERR_FILE_CLOSE);
        // Second round: after an Open and Close.
        ASSERT_EQ(file.Open(KVFILEOPENMODE_READ_BINARY), KVNOERROR);
        ASSERT_EQ(file.Close(), KVNOERROR);
    }
    EXPECT_EQ(Contents(path), "data");
}

TEST_F(File, NullBuffersAreRefusedWithoutTouchingTheFile) {
    const std::string path = Path("nulls");
    Put(path, "data");
    KVFile file(path.c_str());
    // The read-only mode shows the order of the checks: a null Write reports the pointer there,
    // not the KVERR_FILE_WRITE that a read-only stream gives for valid data.
    for (KVFILEOPENMODE mode : {KVFILEOPENMODE_UPDATE_BINARY, KVFILEOPENMODE_READ_BINARY}) {
        ASSERT_EQ(file.Open(mode), KVNOERROR);
        EXPECT_EQ(file.Read(4, nullptr), KVERR_NULL_POINTER_PARAMETER);
        EXPECT_EQ(file.Write(4, nullptr), KVERR_NULL_POINTER_PARAMETER);
        char buffer[4] = {};
        ASSERT_EQ(file.Read(4, buffer), KVNOERROR); // the position did not move
        EXPECT_EQ(std::string(buffer, 4), "data");
        ASSERT_EQ(file.Close(), KVNOERROR);
    }
    // The pointer is checked before the open state too, since a closed file with a valid buffer
    // gives KVERR_FILE_READ.
    EXPECT_EQ(file.Read(4, nullptr), KVERR_NULL_POINTER_PARAMETER); // not open either
    EXPECT_EQ(Contents(path), "data");
}

TEST_F(File, WritesTheDeviceRefusesAreReported) {
    // On Linux this device accepts an open but fails each write with "no space left", which gives
    // a full disk on demand.
    KVFile full("/dev/full");
    ASSERT_EQ(full.Open(KVFILEOPENMODE_CREATE_BINARY), KVNOERROR);
    // A megabyte is more than the stream holds back, so the failure already shows in Write and not
    // only at the close.
    std::vector<char> big(1 << 20, 'z');
    EXPECT_EQ(full.Write(static_cast<uint32_t>(big.size()), big.data()), KVERR_FILE_WRITE);
    full.Close(); // may report the bytes still buffered as well
    // A small write only reaches the device when the stream is flushed: the
    // close reports it.
    ASSERT_EQ(full.Open(KVFILEOPENMODE_CREATE_BINARY), KVNOERROR);
    char byte = 'a';
    EXPECT_EQ(full.Write(1, &byte), KVNOERROR);
    EXPECT_EQ(full.Close(), KVERR_FILE_CLOSE);
    // A close that fails still gives up the stream, so the second one finds nothing open.
    EXPECT_EQ(full.Close(), KVERR_FILE_CLOSE); // and the stream is gone
    EXPECT_EQ(full.Write(0, &byte), KVERR_FILE_WRITE);
}

TEST_F(File, DestructionClosesAnOpenStream) {
    const std::string path = Path("unclosed");
    const int before = OpenDescriptors();
    {
        KVFile file(path.c_str());
        ASSERT_EQ(file.Open(KVFILEOPENMODE_CREATE_BINARY), KVNOERROR);
        char text[] = "kept";
        ASSERT_EQ(file.Write(4, text), KVNOERROR);
        // Reopening has to flush the four bytes and release the first descriptor. A leaked one
        // would make the count below before + 2.
        ASSERT_EQ(file.Open(KVFILEOPENMODE_APPEND_BINARY), KVNOERROR);
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Contents(path), "kept"); // flushed by the close
}

TEST_F(File, PathsAreFileNamesOnly) {
    // Shell syntax in a name is just part of the name, and native text
    // outside ASCII reaches the file system unchanged.
    const std::string names[] = {"a; touch injected", "$(touch injected)", "résumé ✓.txt"};
    for (const std::string &name : names) {
        const std::string path = Path(name);
        KVFile file(path.c_str());
        ASSERT_EQ(file.Open(KVFILEOPENMODE_CREATE_BINARY), KVNOERROR) << name;
        char byte = '!';
        ASSERT_EQ(file.Write(1, &byte), KVNOERROR);
        ASSERT_EQ(file.Close(), KVNOERROR);
        EXPECT_EQ(Contents(path), "!") << name;
        ASSERT_EQ(file.Delete(), KVNOERROR);
        EXPECT_FALSE(Exists(path));
    }
    // A command would create its file in the current directory, so that is checked as well as the
    // data directory.
    EXPECT_FALSE(Exists("injected"));
    EXPECT_FALSE(Exists(Path("injected")));
}

TEST_F(File, FailuresAreThrownWhenThrowAllErrorsIsOn) {
    KVFile file(Path("missing").c_str());
    KVSetThrowAllErrorsGlobal(1);
    // Starts as KVNOERROR so that an Open which merely returns its status fails the comparison at
    // the end.
    KVSTATUS thrown = KVNOERROR;
    try {
        file.Open(KVFILEOPENMODE_READ_BINARY);
    } catch (KVSTATUS s) {
        thrown = s;
    }
    // The switch is global, so it is turned off before the expectation and cannot leak into later
    // tests.
    KVSetThrowAllErrorsGlobal(0);
    EXPECT_EQ(thrown, KVERR_FILE_OPEN);
}
