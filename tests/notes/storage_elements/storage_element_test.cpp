// Storage elements: objects allocated, found by ID, read and written by
// offset and freed through the database, handles sharing a body, a body
// without an object, and an element outliving its database's handles.
#include <cstring>
#include <string>

#include "folio/os.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvstoele.h"
#include "kvdbtest.h"

namespace {

using kvtest::ThrownBy;

class StorageElementTest : public kvtest::OpenDatabaseTest {
protected:
    StorageElementTest() : OpenDatabaseTest("objects.vdb") {}

    // The object's size as the platform sees it (its status when it has none).
    uint32_t PlatformSize(uint32_t id) {
        DWORD size = 0;
        STATUS status = VDBDbGetObjectSize(DbHandle(), id, 0, &size, nullptr, nullptr);
        return status != NOERROR ? status : size;
    }
};

TEST_F(StorageElementTest, CreatedElementsNameTheirObjects) {
    KVStorageElement first;
    ASSERT_EQ(Db()->CreateStorageElement(100, 7, 3, &first), KVNOERROR);
    const uint32_t id = first.GetStorageID();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(first.GetDatabaseBodyPtr(), Db());
    EXPECT_EQ(first.GetElementSize(), 100u);
    EXPECT_EQ(first.GetElementClass(), 7u);
    EXPECT_EQ(first.GetElementPrivileges(), 3u);

    // Without an output the object is made all the same; found by its ID,
    // the element answers from the database.
    ASSERT_EQ(Db()->CreateStorageElement(20, 0x12345, 0, nullptr), KVNOERROR);
    KVStorageElement found = Db()->GetStorageElement(id + 1);
    EXPECT_EQ(found.GetElementSize(), 20u);
    EXPECT_EQ(found.GetElementClass(), 0x2345u) << "class and privileges are 16-bit words";
}

TEST_F(StorageElementTest, BytesAreReadAndWrittenByOffset) {
    KVStorageElement element;
    ASSERT_EQ(Db()->CreateStorageElement(16, 0, 0, &element), KVNOERROR);
    ASSERT_EQ(element.WriteData(4, 5, "hello"), KVNOERROR);
    char buffer[16];
    ASSERT_EQ(element.ReadData(0, 16, buffer), KVNOERROR);
    EXPECT_EQ(std::string(buffer, 16), std::string(4, '\0') + "hello" + std::string(7, '\0'));

    DHANDLE block = 0;
    ASSERT_EQ(element.ReadData(5, 4, &block), KVNOERROR);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 4), "ello");
    OSUnlockObject(block);
    // A block the caller keeps is written from its start.
    std::memcpy(OSLockObject(block), "HELL", 4);
    OSUnlockObject(block);
    ASSERT_EQ(element.WriteData(12, 4, block), KVNOERROR);
    OSMemFree(block);
    ASSERT_EQ(element.ReadData(12, 4, buffer), KVNOERROR);
    EXPECT_EQ(std::string(buffer, 4), "HELL");

    // Beyond the object: the platform's status; the buffer is untouched.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(element.ReadData(10, 7, buffer), KVMakeKVSTATUS(ERR_OBJECT_RANGE));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(element.WriteData(15, 2, "ab"), KVMakeKVSTATUS(ERR_OBJECT_RANGE));
    EXPECT_EQ(element.ReadData(0, 4, static_cast<char *>(nullptr)), KVERR_NULL_POINTER_PARAMETER);
}

TEST_F(StorageElementTest, HandlesShareTheirBody) {
    KVStorageElement one;
    KVStorageElement two(one);
    EXPECT_EQ(ThrownBy([&] { one.GetStorageID(); }), KVERR_OBJECT_NOT_INITIALIZED);
    // Allocating through a null handle gives it a body; a copy taken after
    // that sees every later allocation made through either.
    ASSERT_EQ(one.Allocate(Db(), 8, 0, 0), KVNOERROR);
    two = one;
    ASSERT_EQ(two.Allocate(Db(), 32, 0, 0), KVNOERROR);
    EXPECT_EQ(one.GetStorageID(), two.GetStorageID());
    EXPECT_EQ(one.GetElementSize(), 32u);
}

TEST_F(StorageElementTest, DeletingFreesTheObject) {
    KVStorageElement element;
    ASSERT_EQ(Db()->CreateStorageElement(10, 0, 0, &element), KVNOERROR);
    const uint32_t id = element.GetStorageID();
    ASSERT_EQ(Db()->DeleteStorageElement(id), KVNOERROR);
    EXPECT_EQ(PlatformSize(id), ERR_OBJECT_NOT_FOUND);
    // The element still names the object; freeing again is the platform's
    // failure, thrown when throw-all is on.
    EXPECT_EQ(element.GetStorageID(), id);
    EXPECT_EQ(Db()->DeleteStorageElement(element), KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND));
    kvtest::ThrowAll on(1);
    EXPECT_EQ(ThrownBy([&] { Db()->DeleteStorageElement(id); }), KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND));
    KVStorageElement none;
    EXPECT_EQ(ThrownBy([&] { Db()->DeleteStorageElement(none); }), KVERR_OBJECT_NOT_INITIALIZED);
}

TEST_F(StorageElementTest, AFailedAllocationLeavesABodyWithoutAnObject) {
    ASSERT_EQ(db_.Close(), KVNOERROR);
    KVStorageElement element;
    EXPECT_EQ(ThrownBy([&] { element.Allocate(Db(), 10, 0, 0); }), KVERR_DATABASE_CLOSED);
    EXPECT_EQ(ThrownBy([&] { Db()->CreateStorageElement(10, 0, 0, &element); }), KVERR_DATABASE_CLOSED);
    ASSERT_FALSE(element.IsNull());
    EXPECT_EQ(element.GetStorageID(), 0u);
    EXPECT_EQ(element.Free(), KVERR_CLOSED_OBJECT_PARAMETER);
    EXPECT_EQ(ThrownBy([&] { element.GetElementSize(); }), KVERR_CLOSED_OBJECT_PARAMETER);
    EXPECT_EQ(ThrownBy([&] { element.GetElementPrivileges(); }), KVERR_CLOSED_OBJECT_PARAMETER);
    DHANDLE block = 99;
    EXPECT_EQ(element.ReadData(0, 1, &block), KVERR_CLOSED_OBJECT_PARAMETER);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(element.WriteData(0, 1, "a"), KVERR_CLOSED_OBJECT_PARAMETER);
    EXPECT_EQ(element.Allocate(nullptr, 1, 0, 0), KVERR_NULL_POINTER_PARAMETER);

    // An element of a closed database throws when it reaches for it.
    KVStorageElement byID = Db()->GetStorageElement(1);
    EXPECT_EQ(ThrownBy([&] { byID.GetElementClass(); }), KVERR_DATABASE_CLOSED);
}

TEST_F(StorageElementTest, AnElementKeepsItsDatabaseAlive) {
    KVStorageElement element;
    ASSERT_EQ(Db()->CreateStorageElement(4, 0, 0, &element), KVNOERROR);
    ASSERT_EQ(element.WriteData(0, 4, "keep"), KVNOERROR);
    // The program lets go of its database handle; the element still reads.
    db_ = static_cast<KVDatabaseBody *>(nullptr);
    char buffer[4];
    ASSERT_EQ(element.ReadData(0, 4, buffer), KVNOERROR);
    EXPECT_EQ(std::string(buffer, 4), "keep");
    ASSERT_NE(element.GetDatabaseBodyPtr(), nullptr);
    EXPECT_TRUE(element.GetDatabaseBodyPtr()->IsOpen());
}

// An element given to a note as an attachment names its object too: the
// attachment deleted from the note and the note saved, the element still
// reads its bytes. Once the element goes as well, nothing names the object
// and it is freed; an object a stored note still names stays.
TEST_F(StorageElementTest, AnObjectNamedByAnElementOutlivesTheAttachmentsDeletion) {
    uint32_t id = 0;
    {
        KVStorageElement element;
        ASSERT_EQ(Db()->CreateStorageElement(5, 0, 0, &element), KVNOERROR);
        ASSERT_EQ(element.WriteData(0, 5, "bytes"), KVNOERROR);
        id = element.GetStorageID();
        KVDocument doc;
        ASSERT_EQ(db_.CreateDocument(&doc), KVNOERROR);
        ASSERT_EQ(doc.GetNoteBody()->CreateAttachment(KVString("file.txt"), element, KVATTACHMENTTYPE_FILE, 0,
                                                      0, 0, nullptr),
                  KVNOERROR);
        ASSERT_EQ(doc.Save(), KVNOERROR);
        ASSERT_EQ(doc.DeleteAttachment(KVString("file.txt")), KVNOERROR);
        ASSERT_EQ(doc.Save(), KVNOERROR);
        char buffer[5] = {};
        ASSERT_EQ(element.ReadData(0, 5, buffer), KVNOERROR);
        EXPECT_EQ(std::string(buffer, 5), "bytes");
        // A copy of the handle shares the body; a second body names it too.
        KVStorageElement again = Db()->GetStorageElement(id);
        element = KVStorageElement();
        EXPECT_EQ(PlatformSize(id), 5u);
    }
    EXPECT_EQ(PlatformSize(id), uint32_t(ERR_OBJECT_NOT_FOUND));

    // Named by a stored note when the element goes: it stays.
    KVStorageElement element;
    ASSERT_EQ(Db()->CreateStorageElement(5, 0, 0, &element), KVNOERROR);
    id = element.GetStorageID();
    KVDocument doc;
    ASSERT_EQ(db_.CreateDocument(&doc), KVNOERROR);
    ASSERT_EQ(doc.GetNoteBody()->CreateAttachment(KVString("kept.txt"), element, KVATTACHMENTTYPE_FILE, 0, 0,
                                                  0, nullptr),
              KVNOERROR);
    ASSERT_EQ(doc.Save(), KVNOERROR);
    element = KVStorageElement();
    EXPECT_EQ(PlatformSize(id), 5u);
}

} // namespace
