// Script libraries: kinds read from the note's letters, the source stored and
// compiled by the platform, kind changes, duplicate names, and a library
// that saves and reloads equal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/scripts/kvscrlb.h"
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
    EXPECT_EQ("jsQ34", java.GetBody()->GetFlags());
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

// A copy made without a handle into the database the source comes from is
// refused when the name is taken there, whichever database handle the copy
// goes through; into another database it is not checked.
TEST_F(ScriptLibraryTest, ACopyIntoItsOwnDatabaseIsCheckedThroughAnyHandle) {
    ThrowAll off(0);
    KVScriptLibrary source;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Tools"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &source));
    ASSERT_EQ(KVNOERROR, source.Save());
    KVDatabase same;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("secure.vdb"), &same, KVString()));
    ASSERT_EQ(KVNOERROR, same.Open());
    ASSERT_NE(same.GetDatabaseBody(), Db());
    for (KVDatabase *through : {&db_, &same})
        EXPECT_EQ(KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME, through->GetDatabaseBody()->CreateScriptLibrary(source, nullptr));
    KVScriptLibraryArray all;
    ASSERT_EQ(KVNOERROR, db_.GetScriptLibraries(&all, KVSCRIPTLIBRARYTYPE_ALL));
    EXPECT_EQ(1u, all.GetCount());
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("other.vdb"), &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    EXPECT_EQ(KVNOERROR, other.GetDatabaseBody()->CreateScriptLibrary(source, nullptr));
    EXPECT_EQ(1, other.ScriptLibraryExists(KVString("Tools"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT));
}

// Setting the code reads the library again from its note: a new name, a
// template name and a letter set just before are kept, and saved.
TEST_F(ScriptLibraryTest, CodeSetAfterOtherChangesKeepsThem) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Tools"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    ASSERT_EQ(KVNOERROR, library.Save());
    ASSERT_EQ(KVNOERROR, library.SetName(KVString("Renamed")));
    ASSERT_EQ(KVNOERROR, library.SetInheritsFromTemplateName(KVString("Base")));
    library.SetHideFromBrowsers(1);
    ASSERT_EQ(KVNOERROR, library.SetOrielScript(KVOrielScript(KVString("Sub Go\nEnd Sub"))));
    EXPECT_EQ("Renamed", Str(library.GetName()));
    ASSERT_EQ(KVNOERROR, library.Save());
    KVScriptLibrary again(Db(), library.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ("Renamed", Str(again.GetName()));
    EXPECT_EQ("Base", Str(again.GetInheritsFromTemplateName()));
    EXPECT_EQ(1, again.GetHideFromBrowsers());
    KVOrielScript script;
    ASSERT_EQ(KVNOERROR, again.GetOrielScript(&script));
    EXPECT_EQ("Sub Go\nEnd Sub", Str(script.GetSource()));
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

// A code set of the names, bound to the library whose note holds the files.
KVAgentJava CodeSet(KVScriptLibrary &holder, const std::vector<const char *> &files) {
    std::vector<KVString> names;
    for (const char *f : files)
        names.push_back(KVString(f));
    return KVAgentJava(KVString("app.Main"), KVString("/work/src"), KVMakeText(names), holder.GetBody(),
                       nullptr);
}

TEST_F(ScriptLibraryTest, AJavaCodeSetIsCopiedWithItsFilesAndTheKindFollows) {
    ThrowAll off(0);
    // The source: a note holding two code files.
    KVScriptLibrary source;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Src"), KVSCRIPTLIBRARYTYPE_JAVA, &source));
    for (const char *name : {"a.class", "b.class"}) {
        const std::string path = DataDir().File(name);
        sectest::WriteFileBytes(path, std::string("bytes of ") + name);
        KVAttachment made;
        ASSERT_EQ(KVNOERROR, source.CreateAttachment(KVString(path.c_str()), &made));
    }
    const KVAgentJava code = CodeSet(source, {"a.class", "b.class"});

    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Dst"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    ASSERT_EQ(KVNOERROR, library.SetOrielScript(KVOrielScript(KVString("Sub A\nEnd Sub"))));
    KVAgentJava made;
    ASSERT_EQ(KVNOERROR, library.CreateJavaCode(code, &made));
    EXPECT_EQ(library.GetBody(), made.GetNoteBody());
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_JAVA, library.GetType());
    EXPECT_FALSE(library.HasItem(KVString("$ScriptLib")));
    EXPECT_FALSE(library.HasItem(KVString("$ScriptLib_O")));
    EXPECT_TRUE(library.HasAttachment(KVString("a.class")));
    EXPECT_TRUE(library.HasAttachment(KVString("b.class")));
    KVOrielScript script;
    EXPECT_EQ(KVERR_INVALID_LIBRARY_TYPE, library.GetOrielScript(&script));
    ASSERT_EQ(KVNOERROR, library.Save());
    const NOTEID id = library.GetNoteID();
    std::string flags;
    ASSERT_TRUE(Stored(id, "$Flags", &flags));
    EXPECT_EQ("jsQ34", flags);

    // Read back from the stored note: equal in names and lists, bound here.
    KVScriptLibrary again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open(0));
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ(again.GetBody(), back.GetNoteBody());
    EXPECT_EQ("app.Main", Str(back.GetBaseClassName()));
    EXPECT_EQ("/work/src", Str(back.GetCodePath()));
    std::vector<KVString> files = KVTextEntries(back.GetFileList());
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("b.class", Str(files[1]));
    // The library's own code set changes nothing and hands nothing back.
    KVAgentJava untouched;
    EXPECT_EQ(KVNOERROR, again.CreateJavaCode(back, &untouched));
    EXPECT_EQ(nullptr, untouched.GetNoteBody());
    // A code set bound to no note has no files to give.
    KVAgentJava unbound = back;
    unbound.SetNoteBody(nullptr);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, again.CreateJavaCode(unbound, nullptr));

    // Back to a script: the code files and the description go.
    ASSERT_EQ(KVNOERROR, again.SetOrielScript(KVOrielScript(KVString("Sub B\nEnd Sub"))));
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, again.GetType());
    EXPECT_FALSE(again.HasAttachment(KVString("a.class")));
    EXPECT_FALSE(again.HasAttachment(KVString("b.class")));
    EXPECT_FALSE(again.HasItem(KVString("$AssistAction")));
    EXPECT_EQ(KVERR_INVALID_LIBRARY_TYPE, again.GetJavaCode(&back));
    // The source keeps its files.
    EXPECT_TRUE(source.HasAttachment(KVString("a.class")));
}

TEST_F(ScriptLibraryTest, ACodeFileMissingFromTheSourceStopsTheCopy) {
    ThrowAll off(0);
    KVScriptLibrary source;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Src"), KVSCRIPTLIBRARYTYPE_JAVA, &source));
    const std::string path = DataDir().File("a.class");
    sectest::WriteFileBytes(path, "a");
    KVAttachment made;
    ASSERT_EQ(KVNOERROR, source.CreateAttachment(KVString(path.c_str()), &made));
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Dst"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    KVAgentJava out;
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING,
              library.CreateJavaCode(CodeSet(source, {"a.class", "gone.class"}), &out));
    // What came before the missing file stays: the description and the
    // first file.
    EXPECT_TRUE(library.HasAttachment(KVString("a.class")));
    EXPECT_TRUE(library.HasItem(KVString("$AssistAction")));
    EXPECT_EQ(nullptr, out.GetNoteBody());
}

TEST_F(ScriptLibraryTest, DesignProtectionSettersAnswerAStatusAndSaveTheirLetters) {
    ThrowAll off(0);
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Guarded"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    EXPECT_EQ(KVNOERROR, library.SetAllowDesignRefreshToModify(0));
    EXPECT_EQ(KVNOERROR, library.SetPropagateAllowDesignChange(1));
    ASSERT_EQ(KVNOERROR, library.Save());
    const NOTEID id = library.GetNoteID();
    std::string flags;
    ASSERT_TRUE(Stored(id, "$Flags", &flags));
    EXPECT_NE(std::string::npos, flags.find('P'));
    EXPECT_NE(std::string::npos, flags.find('r'));
    ASSERT_EQ(KVNOERROR, library.Close());
    // Closed or naming no note, the handle's failure is thrown whatever
    // the setting.
    EXPECT_THROW(library.SetAllowDesignRefreshToModify(1), KVSTATUS);
    EXPECT_THROW(KVScriptLibrary().SetPropagateAllowDesignChange(0), KVSTATUS);
}

TEST_F(ScriptLibraryTest, ASaveWithoutChangeWritesTheSameItems) {
    ThrowAll off(0);
    const struct {
        const char *name;
        KVSCRIPTLIBRARYTYPE kind;
        const char *source; // null: never given one
        WORD storedType;    // not 0: "$ScriptLib" then stored empty, of this type
    } cases[] = {
        {"Given source", KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, "Sub Tidy\nEnd Sub", 0},
        {"Empty source", KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, "", 0},
        {"Never given source", KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, nullptr, 0},
        {"Empty number", KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, "Sub Tidy\nEnd Sub", DATATYPE_NUMBER},
        {"Empty text", KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, "Sub Tidy\nEnd Sub", DATATYPE_TEXT},
        {"Java", KVSCRIPTLIBRARYTYPE_JAVA, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVScriptLibrary library;
        ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString(c.name), c.kind, &library));
        if (c.source != nullptr)
            ASSERT_EQ(KVNOERROR, library.SetOrielScript(KVOrielScript(KVString(c.source))));
        ASSERT_EQ(KVNOERROR, library.Save());
        const NOTEID id = library.GetNoteID();
        ASSERT_EQ(KVNOERROR, library.Close());
        if (c.storedType != 0) {
            NOTEHANDLE note = 0;
            ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
            EXPECT_EQ(NOERROR, VDBItemDelete(note, "$ScriptLib", 10));
            EXPECT_EQ(NOERROR, VDBItemAppend(note, ITEM_SIGN, "$ScriptLib", 10, c.storedType, "", 0));
            EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
            VDBNoteClose(note);
        }
        const std::string stored = kvtest::ItemsText(ReadNote(id), {"$Signature"});

        KVScriptLibrary again(Db(), id);
        ASSERT_EQ(KVNOERROR, again.Open());
        ASSERT_EQ(KVNOERROR, again.Save());
        ASSERT_EQ(KVNOERROR, again.Close());
        EXPECT_EQ(stored, kvtest::ItemsText(ReadNote(id), {"$Signature"}));
    }
}

} // namespace
