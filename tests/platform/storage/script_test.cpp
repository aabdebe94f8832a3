// Compiling scripts keeps each script's source as its object code, so notes
// that hold scripts save and reload whole; other items are left alone.
#include "storage_fixture.h"

namespace storagetest {
namespace {

// Checks script compilation on notes built in a scratch database: text items holding script source
// go in, VDBNoteQSCompile runs on the open note, and the object items it adds are read back
// through Value or Contents. Expected builds the byte string such an item must hold, so the tests
// compare whole values, header included. Nothing is stored by the compile step itself in these
// tests; the one that reopens its note calls VDBNoteUpdate first.
class ScriptCompileTest : public StorageTest {};

// The object item's value as the compile writes it: type word, tag,
// version, source length, source.
std::string Expected(const std::string &source) {
    std::string code = TypeWord(DATATYPE_SCRIPT_OBJECT) + SCRIPT_OBJECT_TAG;
    WORD version = SCRIPT_OBJECT_VERSION;
    code.append(reinterpret_cast<const char *>(&version), 2);
    // Counts the source bytes alone, not the header: "new source" gives 10. Both numbers are
    // copied as they lie in memory, in the host's byte order.
    DWORD length = DWORD(source.size());
    code.append(reinterpret_cast<const char *>(&length), 4);
    return code + source;
}

int CountItems(NOTEHANDLE note, const std::string &name) {
    int count = 0;
    for (const auto &item : Contents(note))
        count += item.first == name;
    return count;
}

TEST_F(ScriptCompileTest, EverySourceGetsItsObjectItem) {
    // The object name is not always the source name plus "_O": "$Script" gains a "$", "$$Amount"
    // loses one, and "$$FormScript" keeps both.
    struct {
        const char *source;
        const char *object;
    } pairs[] = {
        {"$ScriptLib", "$ScriptLib_O"},
        {"$$FormScript", "$$FormScript_O"},
        {"$Script", "$$Script_O"},
        {"$ViewScript", "$ViewScript_O"},
        {"$ViewGlobalScript", "$ViewGlobalScript_O"},
        {"$$Amount", "$Amount_O"},
    };
    Db db("s.vdb");
    Note note = Note::Create(db);
    // Each source contains its own item name, so an object item filled from the wrong source would
    // fail the comparison.
    for (const auto &pair : pairs)
        ASSERT_EQ(NOERROR, AppendText(note, pair.source, std::string("Sub ") + pair.source + "\nEnd Sub", 0));
    ASSERT_EQ(NOERROR, VDBNoteQSCompile(db, note, 0));
    for (const auto &pair : pairs)
        EXPECT_EQ(Expected(std::string("Sub ") + pair.source + "\nEnd Sub"), Value(note, pair.object))
            << pair.source;

    // The object code is stored with the note and read back whole.
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    NOTEID id = note.ID();
    Note reopened;
    ASSERT_EQ(NOERROR, reopened.Open(db, id));
    for (const auto &pair : pairs)
        EXPECT_EQ(Expected(std::string("Sub ") + pair.source + "\nEnd Sub"), Value(reopened, pair.object))
            << pair.source;
}

TEST_F(ScriptCompileTest, RecompilingReplacesTheObjectCode) {
    Db db("s.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(NOERROR, AppendText(note, "$ScriptLib", "old", 0));
    ASSERT_EQ(NOERROR, VDBNoteQSCompile(db, note, 0));
    ASSERT_EQ(NOERROR, VDBItemDelete(note, "$ScriptLib", 10));
    ASSERT_EQ(NOERROR, AppendText(note, "$ScriptLib", "new source", 0));
    ASSERT_EQ(NOERROR, VDBNoteQSCompile(db, note, 0));
    // The count catches a first object item left beside the second, which a look at one value
    // could miss.
    EXPECT_EQ(1, CountItems(note, "$ScriptLib_O"));
    EXPECT_EQ(Expected("new source"), Value(note, "$ScriptLib_O"));
}

TEST_F(ScriptCompileTest, WhatIsNoScriptSourceIsLeftAlone) {
    Db db("s.vdb");
    Note note = Note::Create(db);
    // An empty source, a number in a "$$" item, an item without "$$" and a
    // text list's first entry.
    ASSERT_EQ(NOERROR, AppendText(note, "$ViewScript", "", 0));
    ASSERT_EQ(NOERROR, AppendNumber(note, "$$Count", 2.0, 0));
    ASSERT_EQ(NOERROR, AppendText(note, "Body", "Sub Main", 0));
    // Two entries: the count 2, the lengths 2 and 1, then "ab" and "c" run together, 6 + 3 = 9
    // bytes. The literal is split because "\x00abc" would read as one hex escape, and the length
    // is given because of the zero bytes.
    std::string list("\x02\x00\x02\x00\x01\x00"
                     "abc",
                     9);
    ASSERT_EQ(NOERROR,
              VDBItemAppend(note, 0, "$$Pick", 6, DATATYPE_TEXT_LIST, list.data(), DWORD(list.size())));
    const Items before = Contents(note);
    ASSERT_EQ(NOERROR, VDBNoteQSCompile(db, note, 0));
    Items after = Contents(note);
    // Of the four items only "$$Pick" yields an object, built from "ab" and appended last.
    ASSERT_EQ(before.size() + 1, after.size());
    EXPECT_EQ("$Pick_O", after.back().first);
    EXPECT_EQ(Expected("ab"), after.back().second);
}

TEST_F(ScriptCompileTest, BadHandlesAnswerTheirStatusesAndChangeNothing) {
    Db db("s.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(NOERROR, AppendText(note, "$ScriptLib", "Sub Main\nEnd Sub", 0));
    // One handle is bad at a time, so each argument is checked on its own.
    EXPECT_NE(NOERROR, VDBNoteQSCompile(db, 0x7777, 0));
    EXPECT_NE(NOERROR, VDBNoteQSCompile(0x7777, note, 0));
    EXPECT_EQ("", Value(note, "$ScriptLib_O"));
}

TEST_F(ScriptCompileTest, RunningAScriptHasAClearStatusText) {
    char text[200] = {};
    ASSERT_GT(OSLoadString(0, ERR_SCRIPT_CANNOT_RUN, text, sizeof text), 0);
    EXPECT_NE(std::string::npos, std::string(text).find("Scripts cannot run here"));
}

} // namespace
} // namespace storagetest
