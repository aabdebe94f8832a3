// Sealing a note of a large full-text index: the index run that meets the
// sealed note leaves the sealed words nowhere in the database file, whether
// they were indexed by the first build or by a later run, and the index
// goes on answering for every other note.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "folio/ft.h"
#include "folio/security.h"
#include "sectest.h"

namespace {

using kvtest::Check;
using kvtest::RawItem;

constexpr const char *kSealedWord = "zephyrquokka";
constexpr int kOthers = 5000; // enough to read them beside the writing, over many pages

struct Case {
    const char *name;
    bool laterRun; // the sealed note is indexed by a run after the first build
};

// The bytes of a file ("" when there is none), read whole: the file of a
// large index is megabytes long.
std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return "";
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class SealedIndexTest : public sectest::IdentityTest, public ::testing::WithParamInterface<Case> {
protected:
    NOTEID Store(const std::vector<RawItem> &items, WORD flags = UPDATE_NOCOMMIT) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        AppendItems(note, items);
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, flags));
        NOTEID id = 0;
        Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        VDBNoteClose(note);
        return id;
    }
    void Seal(NOTEID id) {
        NOTEHANDLE note = NULLHANDLE, sealed = NULLHANDLE;
        Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
        ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &sealed));
        VDBNoteClose(note);
        EXPECT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
        VDBNoteClose(sealed);
    }
    FT_INDEX_STATS Index() {
        FT_INDEX_STATS stats{};
        EXPECT_EQ(NOERROR, FTIndex(DbHandle(), FT_INDEX_AUTOOPTIONS, nullptr, &stats));
        return stats;
    }
    // The notes the query finds; *status what the search answered.
    std::set<NOTEID> Find(const std::string &query, STATUS *status = nullptr) {
        DHANDLE search = NULLHANDLE, block = NULLHANDLE;
        DWORD count = 0;
        Check(FTOpenSearch(&search), "FTOpenSearch");
        const STATUS found = FTSearch(DbHandle(), &search, NULLHANDLE, query.c_str(), 0, 0, NULLHANDLE,
                                      &count, nullptr, &block);
        FTCloseSearch(search);
        if (status != nullptr)
            *status = found;
        std::set<NOTEID> ids;
        if (block == NULLHANDLE)
            return ids;
        const auto *p = static_cast<const unsigned char *>(OSLockObject(block));
        for (DWORD i = 0; i < count; ++i) {
            NOTEID id = 0;
            std::memcpy(&id, p + 8 + 4 * i, 4);
            ids.insert(id);
        }
        OSUnlockObject(block);
        OSMemFree(block);
        return ids;
    }
    // The database file and its write-ahead log, if any.
    std::string FileBytes() {
        const std::string path = DataDir().File("secure.vdb");
        return ReadWhole(path) + ReadWhole(path + "-wal");
    }
};

TEST_P(SealedIndexTest, TheSealedWordIsGoneFromTheFileAndTheOthersAreFound) {
    std::vector<NOTEID> others;
    const auto storeLetter = [&] {
        return Store({{"Subject", DATATYPE_TEXT, "letter common", ITEM_SUMMARY},
                      {"Body", DATATYPE_TEXT, std::string("plain ") + kSealedWord + " word17", ITEM_SEAL}},
                     0);
    };
    NOTEID letter = 0;
    if (!GetParam().laterRun)
        letter = storeLetter();
    for (int i = 0; i < kOthers; ++i)
        others.push_back(Store({{"Body", DATATYPE_TEXT, "word" + std::to_string(i) + " common plain", 0}}));
    Index();
    if (GetParam().laterRun) {
        // Runs that each add a segment of their own before and after it.
        Store({{"Body", DATATYPE_TEXT, "early run", 0}}, 0);
        Index();
        letter = storeLetter();
        Index();
        Store({{"Body", DATATYPE_TEXT, "late run", 0}}, 0);
        Index();
    }
    ASSERT_EQ(std::set<NOTEID>{letter}, Find(kSealedWord));
    ASSERT_NE(std::string::npos, FileBytes().find(kSealedWord));

    Seal(letter);
    EXPECT_EQ(1u, Index().DocsUpdated);
    STATUS status = NOERROR;
    EXPECT_EQ(std::set<NOTEID>{}, Find(kSealedWord, &status));
    EXPECT_EQ(ERR_FT_NO_MATCH, status);
    EXPECT_EQ(std::set<NOTEID>{letter}, Find("letter"));
    // Sealed words that other notes hold clear still find those.
    EXPECT_EQ(std::set<NOTEID>{others[17]}, Find("word17"));
    EXPECT_EQ(std::set<NOTEID>{others[4321]}, Find("word4321"));
    EXPECT_EQ(size_t(kOthers + 1), Find("common").size());
    EXPECT_EQ(size_t(kOthers), Find("plain").size());
    // The index goes on taking changes.
    const NOTEID after = Store({{"Body", DATATYPE_TEXT, "after sealing", 0}}, 0);
    EXPECT_EQ(1u, Index().DocsAdded);
    EXPECT_EQ(std::set<NOTEID>{after}, Find("sealing"));

    db_ = static_cast<KVDatabaseBody *>(nullptr);
    EXPECT_EQ(std::string::npos, FileBytes().find(kSealedWord));
}

INSTANTIATE_TEST_SUITE_P(Indexed, SealedIndexTest,
                         ::testing::Values(Case{"InTheFirstBuild", false}, Case{"InALaterRun", true}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
