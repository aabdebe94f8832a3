// The session's compaction, by path and by handle, keeps every document
// readable with its items and attachments; a search over a damaged database
// answers the damaged status.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "db_fixture.h"
#include "kvapi/database/kvsrch.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnotea.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using kvtest::RawItem;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The four-iterator form of std::equal returns false for lists of different length, so neither
// list is read past its end. The order of the items counts too.
bool Same(const std::vector<RawItem> &a, const std::vector<RawItem> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RawItem &x, const RawItem &y) {
        return x.name == y.name && x.type == y.type && x.data == y.data && x.flags == y.flags;
    });
}

// Fill() writes a database and records what survives in it; after compaction ExpectWhole()
// compares the file with that record. The members below carry the record from one to the other, so
// Fill() has to run first, once per fixture.
class CompactionTest : public DatabaseTest {
protected:
    // Documents with many items of several types, two with files attached
    // (one past the size kept in a row), some deleted.
    void Fill(const std::string &name) {
        CreateDatabase(name);
        PlatformDb db(name);
        // The fixed seed gives the same attachment bytes on every run.
        std::mt19937 random(42);
        for (int i = 0; i < 30; ++i) {
            std::vector<RawItem> items = {
                {"Subject", DATATYPE_TEXT, "document " + std::to_string(i), ITEM_SUMMARY},
                {"Tags", DATATYPE_TEXT_LIST, kvtest::TextList({"red", "green"}), 0},
                {"Amount", DATATYPE_NUMBER, kvtest::Number(i * 2.5), ITEM_SUMMARY}};
            // Document i gets 2 * i further items, so sizes range from 3 items (i = 0) to 61 (i =
            // 29). Line k holds k * 13 letters, from an empty text at k = 0 to 741 bytes at k =
            // 57.
            for (int k = 0; k < 2 * i; ++k)
                items.push_back(
                    {"Line" + std::to_string(k), DATATYPE_TEXT, std::string(k * 13, char('a' + k % 26))});
            ids_.push_back(kvtest::StoreNote(db.Get(), NOTE_CLASS_DOCUMENT, items));
        }
        for (size_t size : {size_t(700), size_t(2500000)}) {
            std::string bytes(size, '\0');
            for (char &c : bytes)
                c = char(random());
            // The stream is a temporary that is destroyed at the end of this statement, which
            // flushes and closes the file before it is attached.
            std::ofstream(DataDir().File("in.bin"), std::ios::binary) << bytes;
            NOTEHANDLE note = NULLHANDLE;
            dbtest::Check(VDBNoteOpen(db.Get(), ids_[size % 7], 0, &note), "VDBNoteOpen");
            dbtest::Check(VDBNoteAttachFile(note, "$FILE", 5, DataDir().File("in.bin").c_str(), "in.bin", 0),
                          "VDBNoteAttachFile");
            dbtest::Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
            VDBNoteClose(note);
            // 700 % 7 is 0 and 2500000 % 7 is 6, so the files go to documents 0 and 6. The
            // deletions below take 1, 5, 9 and so on up to 29 and miss both.
            files_[ids_[size % 7]] = bytes;
        }
        for (size_t i = 1; i < ids_.size(); i += 4)
            dbtest::Check(VDBNoteDelete(db.Get(), ids_[i], 0), "VDBNoteDelete");
        // Recorded last, so that it includes what attaching changed and leaves out the 8 deleted
        // notes; 22 of the 30 remain.
        for (NOTEID id : ids_)
            if (NoteState(db.Get(), id) == NOERROR)
                written_[id] = kvtest::ReadNote(db.Get(), id);
    }

    // Every document read through the library: its items as the platform
    // holds them, and its attached files.
    void ExpectWhole(KVDatabase &db) {
        ASSERT_EQ(KVNOERROR, db.Open());
        KVDocumentArray docs;
        ASSERT_EQ(KVNOERROR, db.GetDocuments(&docs));
        EXPECT_EQ(docs.GetCount(), written_.size());
        for (const auto &[id, items] : written_) {
            KVDocument doc;
            ASSERT_EQ(KVNOERROR, db.GetDocument(id, &doc)) << id;
            ASSERT_EQ(KVNOERROR, doc.Open()) << id;
            EXPECT_EQ(doc.GetItemCount(), items.size()) << id;
            KVAttachmentArray attachments;
            // Kept only for the failure message: a document without files is judged by its
            // attachment count, not by this status.
            const KVSTATUS status = doc.GetAttachments(&attachments);
            const auto file = files_.find(id);
            if (file == files_.end()) {
                EXPECT_EQ(0u, attachments.GetCount()) << id << " " << status;
            } else {
                ASSERT_EQ(1u, attachments.GetCount()) << id;
                ASSERT_EQ(KVNOERROR, attachments[0].Detach(DataDir().File("out.bin").c_str()));
                // EXPECT_TRUE on the comparison keeps a mismatch from printing up to 2.5 million
                // bytes per side.
                EXPECT_TRUE(FileBytes(DataDir().File("out.bin")) == file->second) << id;
            }
            doc.Close();
        }
        // The second reading goes through the platform, the way the record was made, so names,
        // types, values and flags are compared like with like.
        PlatformDb platform(db.GetFilepath().GetTextPtr());
        for (const auto &[id, items] : written_)
            EXPECT_TRUE(Same(kvtest::ReadNote(platform.Get(), id), items)) << id;
        db.Close();
    }

    std::vector<NOTEID> ids_;
    // Holds only notes still live after the deletions, whereas ids_ keeps every note ever stored.
    std::map<NOTEID, std::vector<RawItem>> written_;
    std::map<NOTEID, std::string> files_;
};

TEST_F(CompactionTest, ByPathAndByHandleKeepsEveryDocument) {
    Fill("kept.vdb");
    KVDatabase db = GetDatabase("kept.vdb");
    uint32_t after = 0, before = 0;
    // The first output is the size after, the second the size before. The deleted notes leave
    // space to win back, hence the strict comparison.
    ASSERT_EQ(KVNOERROR, Session().CompactDatabase(db, &after, &before));
    EXPECT_LT(after, before);
    ExpectWhole(db);
    // This run starts from a file that is compact already, so no shrinking is asked for, only that
    // the documents are whole.
    ASSERT_EQ(KVNOERROR, Session().CompactDatabase("kept.vdb", &after, &before));
    ExpectWhole(db);
}

// A byte of a stored item changed behind the platform's back: the search
// answers the damaged status instead of the notes it could read.
TEST_F(CompactionTest, SearchOverADamagedDatabaseAnswersTheDamage) {
    CreateDatabase("damaged.vdb");
    {
        // The block closes the platform database before the file is rewritten from outside.
        PlatformDb db("damaged.vdb");
        for (int i = 0; i < 5; ++i)
            AddDocument(db.Get(), ("document " + std::to_string(i)).c_str());
    }
    {
        // The item's value changed in place in the file, its checksum not.
        std::string bytes = FileBytes(DataDir().File("damaged.vdb"));
        const std::string what = "document 2";
        const size_t at = bytes.find(what);
        ASSERT_NE(at, std::string::npos);
        // Turns the "2" at the end of the text into "7". The length stays the same, so nothing
        // else in the file moves.
        bytes[at + what.size() - 1] = '7';
        std::ofstream(DataDir().File("damaged.vdb"), std::ios::binary | std::ios::trunc) << bytes;
    }
    KVDatabase db = GetDatabase("damaged.vdb");
    ASSERT_EQ(KVNOERROR, db.Open());
    KVFormula formula;
    formula = "SELECT Subject != \"\"";
    KVIDTable *table = nullptr;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FILE_CORRUPT), db.GetDatabaseBody()->Search(formula, nullptr, &table));
    // No table is handed out with the error, so a caller cannot take a partial result for a full
    // one.
    EXPECT_EQ(nullptr, table);
    db.Close();
}

} // namespace
