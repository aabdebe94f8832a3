// A note encrypted after the database was full-text indexed: once the index
// is brought up to date and the database closed, none of its file's bytes
// hold the words of the sealed items, while searches still find the other
// notes and the sealed note's clear words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>

#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using sectest::kAlicePassword;
using sectest::ReadFileBytes;

// Words that occur nowhere else in the file.
constexpr const char *kSealedWord = "zephyrquokka";
constexpr const char *kClearWord = "marmaladeotter";

class SealedFullTextTest : public sectest::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        if (HasFatalFailure())
            return;
        SECKFMPASSWORD password{};
        ASSERT_EQ(NOERROR, SECKFMCreatePassword(kAlicePassword, &password));
        ASSERT_EQ(NOERROR, SECIDCreateSecretKey("alice.id", &password, "Team"));
        SECKFMWipePassword(&password);
    }

    // The note IDs the query finds (none when nothing matches).
    std::set<NOTEID> Find(const char *query) {
        KVDocumentArray docs;
        const KVSTATUS status = db_.FTSearch(query, &docs);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << query;
        std::set<NOTEID> ids;
        for (uint32_t i = 0; status == KVNOERROR && i < docs.GetCount(); ++i)
            ids.insert(docs.GetNoteID(i));
        return ids;
    }

    // The bytes of the database file and of its write-ahead log, if any.
    std::string FileBytes() {
        const std::string path = DataDir().File("secure.vdb");
        std::string bytes = ReadFileBytes(path);
        if (access((path + "-wal").c_str(), F_OK) == 0)
            bytes += ReadFileBytes(path + "-wal");
        return bytes;
    }
};

TEST_F(SealedFullTextTest, AnEncryptedNoteLeavesNoSealedWordInTheIndexedFile) {
    const NOTEID letter = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"Subject", DATATYPE_TEXT, "Salaries review", ITEM_SUMMARY},
         {"Body", DATATYPE_TEXT, std::string("the figures ") + kSealedWord + " themselves", ITEM_SEAL}});
    const NOTEID other = StoreNote(NOTE_CLASS_DOCUMENT,
                                   {{"Subject", DATATYPE_TEXT, "Minutes review", ITEM_SUMMARY},
                                    {"Body", DATATYPE_TEXT, std::string("the ") + kClearWord + " spoke", 0}});
    KVFTIndexStatistics stats;
    ASSERT_EQ(KVNOERROR, db_.CreateFTIndex(0, KVString(), &stats));
    // The word was indexed and is on disk, so its absence later means something.
    ASSERT_EQ(std::set<NOTEID>{letter}, Find(kSealedWord));
    ASSERT_NE(std::string::npos, FileBytes().find(kSealedWord));

    {
        KVNote note(Db(), letter);
        ASSERT_EQ(KVNOERROR, note.Open(0));
        KVText names;
        ASSERT_EQ(KVNOERROR, names.Append(KVString("Team")));
        ASSERT_EQ(KVNOERROR, note.Encrypt(names));
        ASSERT_EQ(KVNOERROR, note.Save());
        ASSERT_EQ(KVNOERROR, note.Close());
    }
    ASSERT_EQ(KVNOERROR, db_.UpdateFTIndex(&stats));
    EXPECT_EQ(1u, stats.GetNumberOfDocsUpdated());

    EXPECT_EQ(std::set<NOTEID>{}, Find(kSealedWord));
    EXPECT_EQ(std::set<NOTEID>{other}, Find(kClearWord));
    EXPECT_EQ(std::set<NOTEID>{letter}, Find("Salaries"));
    EXPECT_EQ((std::set<NOTEID>{letter, other}), Find("review"));

    db_ = static_cast<KVDatabaseBody *>(nullptr);
    const std::string bytes = FileBytes();
    EXPECT_EQ(std::string::npos, bytes.find(kSealedWord));
    EXPECT_NE(std::string::npos, bytes.find(kClearWord));
}

} // namespace
