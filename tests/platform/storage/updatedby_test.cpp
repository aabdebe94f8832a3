// "$UpdatedBy": each store of a document by somebody other than its last
// writer appends the writer's name; the first name stays the author.
#include <cstring>

#include "folio/names.h"
#include "folio/os.h"
#include "folio/security.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

class UpdatedByTest : public StorageTest {};

// The entries of the note's "$UpdatedBy" text list.
std::vector<std::string> Writers(NOTEHANDLE note) {
    const std::string value = Value(note, "$UpdatedBy");
    std::vector<std::string> out;
    WORD type = 0, count = 0;
    if (value.size() < 4 || (std::memcpy(&type, value.data(), 2), type) != DATATYPE_TEXT_LIST)
        return out;
    std::memcpy(&count, value.data() + 2, 2);
    size_t text = 4 + 2u * count;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        std::memcpy(&length, value.data() + 4 + 2 * i, 2);
        out.push_back(value.substr(text, length));
        text += length;
    }
    return out;
}

std::string Author(NOTEHANDLE note) {
    char name[MAXUSERNAME] = {};
    WORD length = 0;
    const STATUS status = VDBNoteGetAuthor(note, name, &length, nullptr);
    return status == NOERROR ? std::string(name, length) : "status " + std::to_string(status);
}

TEST_F(UpdatedByTest, EachNewWriterIsAppendedAndTheAuthorStaysFirst) {
    Db db("writers.vdb");
    const std::string ann = "CN=Test User/O=Example", ben = "CN=Ben Other/O=Example";
    Note note = Note::Create(db);
    ASSERT_EQ(AppendText(note, "Subject", "first"), NOERROR);
    ASSERT_EQ(Author(note), "status " + std::to_string(ERR_ITEM_NOT_FOUND)); // never stored
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(Writers(note), std::vector<std::string>{ann});
    // The same writer again: the list and the item's time stay as they were.
    TIMEDATE before{}, after{};
    BLOCKID item{};
    ASSERT_EQ(VDBItemInfo(note, "$UpdatedBy", 10, &item, nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBItemGetModifiedTimeByBLOCKID(note, item, 0, &before), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(VDBItemInfo(note, "$UpdatedBy", 10, &item, nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBItemGetModifiedTimeByBLOCKID(note, item, 0, &after), NOERROR);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    EXPECT_EQ(Writers(note), std::vector<std::string>{ann});

    ASSERT_EQ(OSSetEnvironmentVariable("UserName", "Ben Other/Example"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(OSSetEnvironmentVariable("UserName", ann.c_str()), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note stored;
    ASSERT_EQ(stored.Open(db, note.ID()), NOERROR);
    EXPECT_EQ(Writers(stored), (std::vector<std::string>{ann, ben, ann}));
    EXPECT_EQ(Author(stored), ann);
}

// Only documents carry the list; a value that is not text (a sealed one,
// say) is left as it is; the list never grows past its bound, and the
// author is never the name dropped.
TEST_F(UpdatedByTest, DesignNotesForeignValuesAndLongLists) {
    Db db("kinds.vdb");
    {
        Note form = Note::Create(db);
        const WORD formClass = NOTE_CLASS_FORM;
        ASSERT_EQ(VDBNoteSetInfo(form, NOTE_INFO_CLASS, &formClass), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(form, 0), NOERROR);
        EXPECT_EQ(Value(form, "$UpdatedBy"), "");
    }
    {
        Note note = Note::Create(db);
        const double number = 7;
        ASSERT_EQ(VDBItemAppend(note, 0, "$UpdatedBy", 10, DATATYPE_NUMBER, &number, sizeof number), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        EXPECT_EQ(Value(note, "$UpdatedBy"),
                  TypeWord(DATATYPE_NUMBER) + std::string(reinterpret_cast<const char *>(&number), 8));
    }
    Note note = Note::Create(db);
    ASSERT_EQ(OSSetEnvironmentVariable("UserName", "CN=The Author/O=Example"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "CN=Writer " + std::to_string(i) + "/O=Example";
        ASSERT_EQ(OSSetEnvironmentVariable("UserName", name.c_str()), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    const std::vector<std::string> writers = Writers(note);
    ASSERT_GE(writers.size(), 3u);
    EXPECT_LE(Value(note, "$UpdatedBy").size(), 4096u + 2 + 2 + 64);
    EXPECT_EQ(writers.front(), "CN=The Author/O=Example");
    EXPECT_EQ(writers.back(), "CN=Writer 299/O=Example");
    EXPECT_EQ(Author(note), "CN=The Author/O=Example");
}

} // namespace
