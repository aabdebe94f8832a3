// Script libraries: kinds read from the note's letters, the source stored and
// compiled by the platform, kind changes, duplicate names, and a library
// that saves and reloads equal.
#include <string>

#include <gtest/gtest.h>

#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/kvscrlb.h"
#include "kvdbtest.h"
#include "sectest.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrowAll;

// Libraries are signed when saved: the fixture gives the process an
// identity.
class ScriptLibraryTest : public sectest::IdentityTest {
protected:

    // Whether the stored note has the item, and its data.
    bool Stored(NOTEID id, const std::string &name, std::string *data = nullptr) {
        for (const RawItem &item : ReadNote(id))
            if (item.name == name) {
                if (data != nullptr)
                    *data = item.data;
                return true;
            }
        return false;
    }
    static std::string Compiled(const std::string &source) {
        std::string code(SCRIPT_OBJECT_TAG);
        WORD version = SCRIPT_OBJECT_VERSION;
        code.append(reinterpret_cast<const char *>(&version), 2);
        DWORD length = DWORD(source.size());
        code.append(reinterpret_cast<const char *>(&length), 4);
        return code + source;
    }
};

std::string Code(const KVOrielScript &script) {
    return script.HasObjectCode() ? std::string(script.GetObjectCode(), script.GetObjectCodeLength())
                                  : std::string();
}

TEST_F(ScriptLibraryTest, ANewLibraryOfEachKind) {
    ThrowAll off(0);
    KVScriptLibrary script, java;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Common"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &script));
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Common"), KVSCRIPTLIBRARYTYPE_JAVA, &java));
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, script.GetType());
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_JAVA, java.GetType());
    EXPECT_EQ("sQ34", script.GetBody()->GetFlags());
    EXPECT_EQ("sjQ34", java.GetBody()->GetFlags());
    KVOrielScript value;
    EXPECT_EQ(KVWARN_NOT_FOUND, script.GetOrielScript(&value));
    EXPECT_FALSE(value.HasSource());
    EXPECT_FALSE(value.HasObjectCode());
    EXPECT_EQ(KVERR_INVALID_LIBRARY_TYPE, java.GetOrielScript(&value));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, script.GetOrielScript(nullptr));
}

TEST_F(ScriptLibraryTest, TheSourceIsCompiledByThePlatformAndReloadsEqual) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Tools"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    // The value's own object code is never stored.
    KVOrielScript script(KVString("Sub Tidy\nEnd Sub"), "mine", 4);
    ASSERT_EQ(KVNOERROR, library.SetOrielScript(script));
    ASSERT_EQ(KVNOERROR, library.Save());
    const NOTEID id = library.GetNoteID();
    ASSERT_EQ(KVNOERROR, library.Close());
    std::string source, object;
    ASSERT_TRUE(Stored(id, "$ScriptLib", &source));
    ASSERT_TRUE(Stored(id, "$ScriptLib_O", &object));
    EXPECT_EQ("Sub Tidy\nEnd Sub", source);
    EXPECT_EQ(Compiled("Sub Tidy\nEnd Sub"), object);

    KVScriptLibrary again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ("Tools", Str(again.GetName()));
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, again.GetType());
    KVOrielScript back;
    ASSERT_EQ(KVNOERROR, again.GetOrielScript(&back));
    EXPECT_EQ("Sub Tidy\nEnd Sub", Str(back.GetSource()));
    EXPECT_EQ(Compiled("Sub Tidy\nEnd Sub"), Code(back));
    // Saving a library opened from the database again succeeds.
    EXPECT_EQ(KVNOERROR, again.Save());

    // No source removes both items.
    ASSERT_EQ(KVNOERROR, again.SetOrielScript(KVOrielScript()));
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_FALSE(Stored(id, "$ScriptLib"));
    EXPECT_FALSE(Stored(id, "$ScriptLib_O"));
}

TEST_F(ScriptLibraryTest, AJavaLibraryBecomesAnOrielScriptLibrary) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("J"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    ASSERT_EQ(KVNOERROR, library.CreateItem(KVString("$AssistAction"), DATATYPE_TEXT, "code", 4, 0,
                                            KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR, library.SetOrielScript(KVOrielScript(KVString("Sub A\nEnd Sub"))));
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, library.GetType());
    EXPECT_FALSE(library.HasItem(KVString("$AssistAction")));
    ASSERT_EQ(KVNOERROR, library.Save());
    std::string flags;
    ASSERT_TRUE(Stored(library.GetNoteID(), "$Flags", &flags));
    EXPECT_EQ("sQ34", flags);
}

TEST_F(ScriptLibraryTest, ANameTakenByALibraryOfTheSameKindIsRefused) {
    ThrowAll off(0);
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Shared"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, nullptr));
    // Without a handle the database refuses at once.
    EXPECT_EQ(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME,
              db_.CreateScriptLibrary(KVString("Shared"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, nullptr));
    // With one, the save refuses and stores nothing.
    KVScriptLibrary second;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Shared"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &second));
    EXPECT_EQ(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME, second.Save());
    EXPECT_EQ(0u, second.GetNoteID());
    // Another kind under the same name is another library.
    EXPECT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Shared"), KVSCRIPTLIBRARYTYPE_JAVA, nullptr));
    // A renamed library saves under a free name, and again after.
    ASSERT_EQ(KVNOERROR, second.SetName(KVString("Own")));
    EXPECT_EQ(KVNOERROR, second.Save());
    EXPECT_EQ(KVNOERROR, second.Save());
}

TEST_F(ScriptLibraryTest, TypeChecksOfTheHandle) {
    ThrowAll off(0);
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("L"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    ASSERT_EQ(KVNOERROR, library.Save());
    const NOTEID agent = StoreNote(KVNOTECLASS_FILTER, {{"$TITLE", DATATYPE_TEXT, "Agent"}});
    EXPECT_THROW(KVScriptLibrary(Db(), agent), KVSTATUS);
    KVNote open(library);
    EXPECT_NO_THROW(KVScriptLibrary{open});
    KVScriptLibrary none;
    EXPECT_THROW(none.GetType(), KVSTATUS);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetOrielScript(KVOrielScript()));
    // A library whose letters were lost is not saved as one.
    library.GetBody()->SetLetter('s', 0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, library.Save());
}

} // namespace
