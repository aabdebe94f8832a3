// Script compilation is refused clearly, never answered with a success that
// compiled nothing.
#include "storage_fixture.h"

namespace storagetest {
namespace {

class ScriptCompileTest : public StorageTest {};

TEST_F(ScriptCompileTest, CompilingAnswersNotSupportedAndChangesNothing) {
    Db db("s.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(NOERROR, AppendText(note, "$ScriptLib", "Sub Main\nEnd Sub", 0));
    EXPECT_EQ(ERR_NOT_SUPPORTED, VDBNoteQSCompile(db, note, 0));
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, ERR(VDBItemInfo(note, "$ScriptLib_O", 12, &item, &type, &value, &length)));
    EXPECT_NE(ERR_NOT_SUPPORTED, VDBNoteQSCompile(db, 0x7777, 0));
    EXPECT_NE(NOERROR, VDBNoteQSCompile(0x7777, note, 0));
}

} // namespace
} // namespace storagetest
