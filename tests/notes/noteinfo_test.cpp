// What the note body answers about the note as a whole: its size with the
// objects it refers to, its author, its added and accessed times, whether it
// is expanded for signing, and its privileges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folio/ods.h"
#include "notes_fixture.h"

namespace {

using kvtest::Check;
using kvtest::Number;
using kvtest::ThrownBy;
using notetest::NotesTest;

class NoteInfoTest : public NotesTest {
protected:
    // An object item's value: the descriptor of a database object.
    std::string ObjectValue(DWORD objectID) {
        OBJECT_DESCRIPTOR descriptor{};
        descriptor.ObjectType = 0;
        descriptor.RRV = objectID;
        std::string bytes(ODSLength(ODS_OBJECT_DESCRIPTOR), '\0');
        void *p = &bytes[0];
        ODSWriteMemory(&p, ODS_OBJECT_DESCRIPTOR, &descriptor, 1);
        return bytes;
    }
};

TEST_F(NoteInfoTest, SizeCountsEveryValueWithoutItsTypeWordAndTheObjectsReferredTo) {
    DWORD object = 0;
    Check(VDBDbAllocObject(DbHandle(), 1000, 0, 0, &object), "VDBDbAllocObject");
    const std::string descriptor = ObjectValue(object);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", DATATYPE_TEXT, "hello", 0},
                                                {"B", DATATYPE_NUMBER, Number(2.5), 0},
                                                {"$FILE", DATATYPE_OBJECT, descriptor, 0}});
    // The store added the writer's "$UpdatedBy", whose value counts too.
    size_t writers = 0;
    for (const kvtest::RawItem &item : ReadNote(id))
        if (item.name == "$UpdatedBy")
            writers = item.data.size();
    EXPECT_EQ(4u + std::strlen(kvtest::kTestUserName), writers);
    KVNote note = OpenNote(id);
    EXPECT_EQ(5u + 8u + descriptor.size() + writers + 1000u, note.GetSize());
    ASSERT_EQ(KVNOERROR, note.Close());
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { note.GetSize(); }));

    // An object that is not there (freed) makes the size unknown.
    DWORD freed = 0;
    Check(VDBDbAllocObject(DbHandle(), 10, 0, 0, &freed), "VDBDbAllocObject");
    Check(VDBDbFreeObject(DbHandle(), freed), "VDBDbFreeObject");
    NOTEID broken = StoreNote(NOTE_CLASS_DOCUMENT, {{"$FILE", DATATYPE_OBJECT, ObjectValue(freed), 0}});
    KVNote other = OpenNote(broken);
    EXPECT_EQ(KVERR_CANNOT_GET_NOTE_SIZE, ThrownBy([&] { other.GetSize(); }));
}

TEST_F(NoteInfoTest, AuthorIsTheFirstWriterOrEmpty) {
    // A note never stored, and a design note, have no writers.
    EXPECT_TRUE(NewNote().GetAuthor().IsNull());
    NOTEID form = StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "F", 0}});
    EXPECT_TRUE(OpenNote(form).GetAuthor().IsNull());

    // Storing a document names the identity that stored it, and saving it
    // again through the library keeps that author.
    NOTEID mine = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x", 0}});
    EXPECT_EQ(kvtest::kTestUserName, notetest::Str(OpenNote(mine).GetAuthor()));
    {
        KVNote note = OpenNote(mine);
        ASSERT_EQ(KVNOERROR, note.DeleteItem(KVString("Subject")));
        ASSERT_EQ(KVNOERROR, note.Save());
        EXPECT_EQ(kvtest::kTestUserName, notetest::Str(note.GetAuthor()));
    }

    // Earlier writers stay in order, the first being the author; the writer
    // of this store is added last.
    NOTEID named =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"$UpdatedBy", DATATYPE_TEXT_LIST, notetest::TextList({"CN=Ann/O=X", "CN=Ben/O=X"}), 0}});
    EXPECT_EQ("CN=Ann/O=X", notetest::Str(OpenNote(named).GetAuthor()));
    const std::vector<kvtest::RawItem> stored = ReadNote(named);
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ(notetest::TextList({"CN=Ann/O=X", "CN=Ben/O=X", kvtest::kTestUserName}), stored[0].data);
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { KVNote(Db(), named).GetAuthor(); }));
}

TEST_F(NoteInfoTest, AddedAndAccessedTimesOfAStoredNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x", 0}});
    KVNote note = OpenNote(id);
    EXPECT_TRUE(note.GetAddedToFile().IsDateDefined());
    EXPECT_TRUE(note.GetLastAccessed().IsDateDefined());
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { KVNote(Db(), id).GetAddedToFile(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { KVNote(Db(), id).GetLastAccessed(); }));
}

struct ExpandCase {
    const char *name;
    WORD noteClass;
    bool hasECLObject;
    int expected;
};

void PrintTo(const ExpandCase &c, std::ostream *os) {
    *os << c.name;
}

class ExpandWhenSigningTest : public NoteInfoTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandWhenSigningTest, FollowsTheClassAndTheFormsExecutionList) {
    std::vector<kvtest::RawItem> items{{"$TITLE", DATATYPE_TEXT, "t", 0}};
    if (GetParam().hasECLObject)
        items.push_back({"$ECLObject", DATATYPE_TEXT, "e", 0});
    NOTEID id = StoreNote(GetParam().noteClass, items);
    NOTEHANDLE raw = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &raw), "VDBNoteOpen");
    KVSTATUS status = KVNOERROR;
    KVNoteBody *body = new KVNoteBody(raw, Db(), &status);
    ASSERT_EQ(KVNOERROR, status);
    KVNote note;
    note = body;
    EXPECT_EQ(GetParam().expected, body->ExpandWhenSigning());
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ExpandWhenSigningTest,
    ::testing::Values(ExpandCase{"Document", 0x0001, false, 1}, ExpandCase{"Info", 0x0002, false, 1},
                      ExpandCase{"FormWithout", 0x0004, false, 1}, ExpandCase{"FormWith", 0x0004, true, 0},
                      ExpandCase{"View", 0x0008, false, 0}),
    [](const ::testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

} // namespace
