// Sealing a note whose attachment names an object of a document hidden from
// the sealer: the object is not copied into a sealed one (which the sealer
// could open with the note's key), as it is not there for the sealer.
#include <gtest/gtest.h>

#include "folio/security.h"
#include "sectest.h"

namespace {

using kvtest::Check;
using sectest::WriteFileBytes;

class SealedHiddenTest : public sectest::IdentityTest {
protected:
    // Stores a document with an attached file and the readers given; answers
    // the document's "$FILE" value (type word first).
    std::string StoreWithFile(const std::string &readers) {
        WriteFileBytes(DataDir().File("in.bin"), "not for the sealer");
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        const std::string names = kvtest::TextList({readers});
        Check(VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", 10,
                            DATATYPE_TEXT_LIST, names.data(), DWORD(names.size())),
              "VDBItemAppend");
        Check(VDBNoteAttachFile(note, "$FILE", 5, DataDir().File("in.bin").c_str(), "in.bin", 0),
              "VDBNoteAttachFile");
        BLOCKID item{}, value{};
        DWORD length = 0;
        Check(VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length), "VDBItemInfo");
        std::string bytes(static_cast<const char *>(OSLockBlock(value)), length);
        OSUnlockBlock(value);
        Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
        Check(VDBNoteClose(note), "VDBNoteClose");
        return bytes;
    }
    // Seals a new note naming the object through the "$FILE" value.
    STATUS SealNaming(const std::string &file) {
        NOTEHANDLE note = 0, sealed = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        Check(VDBItemAppend(note, ITEM_SIGN | ITEM_SUMMARY, "$FILE", 5, DATATYPE_OBJECT, file.data() + 2,
                            DWORD(file.size() - 2)),
              "VDBItemAppend");
        const STATUS status = VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &sealed);
        if (sealed != 0)
            VDBNoteClose(sealed);
        VDBNoteClose(note);
        return status;
    }
};

TEST_F(SealedHiddenTest, AnObjectOfAHiddenDocumentIsNotSealedIntoACopy) {
    EXPECT_EQ(ERR_OBJECT_NOT_FOUND, SealNaming(StoreWithFile("CN=Somebody Else/O=Example")));
    // The handle works as the user the fixture opened it as; its documents seal.
    EXPECT_EQ(NOERROR, SealNaming(StoreWithFile(kvtest::kTestUserName)));
}

} // namespace
