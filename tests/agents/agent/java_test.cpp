// Java code sets and their code files: importing from disk, exporting,
// removing and reordering the files of an agent, the archives of a set
// built from source, and joining directories with file names.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_fixture.h"
#include "kvapi/design/desflags.h"
#include "kvapi/design/kvscrlb.h"
#include "testutil.h"

namespace {

using namespace agenttest;

std::vector<std::string> Names(const KVText &list) {
    std::vector<std::string> out;
    for (const KVString &s : KVTextEntries(list))
        out.push_back(Text(s));
    return out;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class AgentJavaCodeTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        src_ = DataDir().File("src");
        WriteFile(src_ + "/A.class", "class A");
        WriteFile(src_ + "/com/acme/B.class", "class B");
    }
    // A Java agent and its code set, bound to the agent.
    KVAgentJava JavaAgent(KVAgent *agent, const char *name) {
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, agent));
        KVAgentJava code(KVString("A"), KVString(src_.c_str()), KVMakeText({}), nullptr, nullptr);
        KVAgentJava bound;
        EXPECT_EQ(KVNOERROR, agent->CreateJavaCode(code, &bound));
        return bound;
    }
    std::string src_;
};

TEST_F(AgentJavaCodeTest, FilesAreImportedExportedReorderedAndRemoved) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    KVAgentJava code = JavaAgent(&agent, "Imported");
    // The code path is the directory when none is given; a name with
    // directories is attached under its last part.
    ASSERT_EQ(KVNOERROR, code.ImportFile(KVString("A.class"), KVString("")));
    ASSERT_EQ(KVNOERROR, code.ImportFile(KVString("com/acme/B.class"), KVString()));
    EXPECT_TRUE(agent.HasAttachment(KVString("A.class")));
    EXPECT_TRUE(agent.HasAttachment(KVString("B.class")));
    EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, code.ImportFile(KVString("A.class"), KVString()));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, code.ImportFile(KVString(""), KVString()));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, code.ImportFiles(KVMakeText({}), KVString()));
    for (const char *outside : {"../A.class", "/etc/hosts", "com/../A.class"})
        EXPECT_EQ(KVERR_INVALID_PARAMETER, code.ImportFile(KVString(outside), KVString())) << outside;
    // A file that is not there: its name stays listed in memory only.
    EXPECT_NE(KVNOERROR, code.ImportFile(KVString("Missing.class"), KVString()));
    ASSERT_EQ(KVNOERROR, code.RemoveFile(KVString("Missing.class")));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    agent.Close();

    KVAgent again = Reopen(id);
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class"}), Names(back.GetFilenames()));
    EXPECT_EQ(1, back.GetIsImportedJava());

    // Exported below the directory the way they are named.
    const std::string out = DataDir().File("out");
    std::filesystem::create_directories(out + "/com/acme");
    ASSERT_EQ(KVNOERROR, back.ExportAllFiles(KVString(out.c_str())));
    EXPECT_EQ("class A", ReadFile(out + "/A.class"));
    EXPECT_EQ("class B", ReadFile(out + "/com/acme/B.class"));

    // Reordering changes the list in memory; the note keeps the old order
    // until the description is written again.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, back.ReorderFilename(KVString("A.class"), 2));
    EXPECT_EQ(KVERR_JAVA_FILE_NOT_IN_LIST, back.ReorderFilename(KVString("C.class"), 0));
    ASSERT_EQ(KVNOERROR, back.ReorderFilename(KVString("com/acme/B.class"), 0));
    EXPECT_EQ((std::vector<std::string>{"com/acme/B.class", "A.class"}), Names(back.GetFilenames()));
    KVAgentJava stored(back);
    ASSERT_EQ(KVNOERROR, stored.LoadJavaCodeInfo());
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class"}), Names(stored.GetFilenames()));

    ASSERT_EQ(KVNOERROR, back.RemoveFile(KVString("A.class")));
    EXPECT_FALSE(again.HasAttachment(KVString("A.class")));
    EXPECT_EQ(KVERR_JAVA_FILE_NOT_IN_LIST, back.RemoveFile(KVString("A.class")));
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, back.ExportFile(KVString("A.class"), KVString(out.c_str())));
    ASSERT_EQ(KVNOERROR, stored.LoadJavaCodeInfo());
    EXPECT_EQ((std::vector<std::string>{"com/acme/B.class"}), Names(stored.GetFilenames()));
    ASSERT_EQ(KVNOERROR, back.RemoveAllFiles());
    EXPECT_FALSE(again.HasAttachments());
    ASSERT_EQ(KVNOERROR, again.Save());
    again.Close();

    KVAgent last = Reopen(id);
    KVAgentJava none;
    ASSERT_EQ(KVNOERROR, last.GetJavaCode(&none));
    EXPECT_EQ(0u, none.GetFilenames().GetCount());
    EXPECT_EQ("A", Text(none.GetBaseClassName()));
}

TEST_F(AgentJavaCodeTest, AReimportedFileReplacesItsAttachment) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    KVAgentJava code = JavaAgent(&agent, "Again");
    ASSERT_EQ(KVNOERROR,
              code.ImportFiles(KVMakeText({KVString("A.class"), KVString("com/acme/B.class")}), KVString()));
    EXPECT_EQ(KVERR_JAVA_FILE_NOT_IN_LIST, code.ReimportFile(KVString("C.class"), KVString()));
    WriteFile(src_ + "/A.class", "class A, second build");
    WriteFile(src_ + "/com/acme/B.class", "class B, second build");
    ASSERT_EQ(KVNOERROR, code.ReimportFile(KVString("A.class"), KVString()));
    const std::string out = DataDir().File("out");
    std::filesystem::create_directories(out + "/com/acme");
    ASSERT_EQ(KVNOERROR, code.ExportFile(KVString("A.class"), KVString(out.c_str())));
    EXPECT_EQ("class A, second build", ReadFile(out + "/A.class"));
    ASSERT_EQ(KVNOERROR, code.ReimportAllFiles(KVString()));
    ASSERT_EQ(KVNOERROR, code.ExportFile(KVString("com/acme/B.class"), KVString(out.c_str())));
    EXPECT_EQ("class B, second build", ReadFile(out + "/com/acme/B.class"));
}

// A set built from source attaches its archives under their fixed names,
// after every attachment the note had; the agent records the kind.
TEST_F(AgentJavaCodeTest, ArchivesOfASetBuiltFromSource) {
    kvtest::ThrowAll off(0);
    const std::string sourceJar = DataDir().File("app-src.jar"), objectJar = DataDir().File("app.jar");
    WriteFile(sourceJar, "source archive");
    WriteFile(objectJar, "object archive");
    const std::string notes = DataDir().File("notes.txt");
    WriteFile(notes, "not code");
    const KVString object(objectJar.c_str());
    const KVText libraries = KVMakeText({KVString("Shared")});
    KVAgentJava free(KVString("app.Main"), KVString("/build"), KVString(sourceJar.c_str()), nullptr, &object,
                     nullptr, &libraries);
    EXPECT_EQ(0, free.GetIsImportedJava());
    EXPECT_EQ((std::vector<std::string>{"%%source%%.jar", "%%object%%.jar"}), Names(free.GetFilenames()));
    EXPECT_EQ((std::vector<std::string>{"Shared"}), Names(free.GetLibraryNames()));

    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Built"), 1, &agent));
    KVAttachment other;
    ASSERT_EQ(KVNOERROR, agent.CreateAttachment(KVString(notes.c_str()), &other));
    KVAgentJava built(KVString("app.Main"), KVString("/build"), KVString(sourceJar.c_str()),
                      agent.GetNoteBody(), &object, nullptr, &libraries);
    ASSERT_EQ(KVNOERROR, built.ReimportAllFiles(KVString()));
    EXPECT_FALSE(agent.HasAttachment(KVString("notes.txt")));
    EXPECT_TRUE(agent.HasAttachment(KVString("%%source%%.jar")));
    EXPECT_TRUE(agent.HasAttachment(KVString("%%object%%.jar")));
    EXPECT_EQ(KVACTIONTYPE_JAVA, agent.GetActionType());
    // Copies carry no archive paths.
    KVAgentJava copy(built);
    EXPECT_EQ(KVWARN_JAVA_FILE_LIST_EMPTY, copy.ReimportAllFiles(KVString()));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    EXPECT_NE(std::string::npos, StoredText(id, "$Flags").find('j'));
    agent.Close();

    KVAgent again = Reopen(id);
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ(0, back.GetIsImportedJava());
    EXPECT_EQ((std::vector<std::string>{"%%source%%.jar", "%%object%%.jar"}), Names(back.GetFilenames()));
    EXPECT_EQ((std::vector<std::string>{"Shared"}), Names(back.GetLibraryNames()));
    const std::string out = DataDir().File("out");
    std::filesystem::create_directories(out);
    ASSERT_EQ(KVNOERROR, back.ExportAllFiles(KVString(out.c_str())));
    EXPECT_EQ("object archive", ReadFile(out + "/%%object%%.jar"));
    // Imported one by one from now on: the letter goes from the open note
    // at once, and stays gone when the agent is saved.
    ASSERT_EQ(KVNOERROR, back.SetIsImportedJava(1));
    KVDesignFlags letters;
    ASSERT_EQ(KVNOERROR, letters.Load(again.GetNoteBody()));
    EXPECT_EQ(0, letters.GetIsJavaAgentWithSource());
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ(std::string::npos, StoredText(id, "$Flags").find('j'));
}

// The handle makes a Java agent from code files or from archives: the
// files are attached at once, the former Java code's files deleted, and
// the set it hands back is bound to the agent.
TEST_F(AgentJavaCodeTest, TheHandleMakesAJavaAgentFromFilesOrArchives) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Made"), 1, &agent));
    const KVString path(src_.c_str());
    KVAgentJava files;
    ASSERT_EQ(KVNOERROR,
              agent.CreateJavaCode(KVString("A"), path,
                                   KVMakeText({KVString("A.class"), KVString("com/acme/B.class")}), &files));
    EXPECT_EQ(agent.GetNoteBody(), files.GetNoteBody());
    EXPECT_EQ(1, files.GetIsImportedJava());
    EXPECT_EQ(KVACTIONTYPE_JAVA, agent.GetActionType());
    EXPECT_TRUE(agent.HasAttachment(KVString("A.class")));
    EXPECT_TRUE(agent.HasAttachment(KVString("B.class")));

    const std::string sourceJar = DataDir().File("app-src.jar"), objectJar = DataDir().File("app.jar");
    WriteFile(sourceJar, "source archive");
    WriteFile(objectJar, "object archive");
    const KVString object(objectJar.c_str());
    const KVText libraries = KVMakeText({KVString("Shared")});
    ASSERT_EQ(KVNOERROR,
              agent.CreateJavaCode(KVString("app.Main"), KVString("/build"), KVString(sourceJar.c_str()),
                                   nullptr, &object, nullptr, &libraries));
    EXPECT_FALSE(agent.HasAttachment(KVString("A.class")));
    EXPECT_FALSE(agent.HasAttachment(KVString("B.class")));
    EXPECT_TRUE(agent.HasAttachment(KVString("%%source%%.jar")));
    ASSERT_EQ(KVNOERROR, agent.Save());
    KVAgent again = Reopen(agent.GetNoteID());
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ("app.Main", Text(back.GetBaseClassName()));
    EXPECT_EQ(0, back.GetIsImportedJava());
    EXPECT_EQ((std::vector<std::string>{"%%source%%.jar", "%%object%%.jar"}), Names(back.GetFilenames()));
    EXPECT_EQ((std::vector<std::string>{"Shared"}), Names(back.GetLibraryNames()));
    const std::string out = DataDir().File("out");
    std::filesystem::create_directories(out);
    ASSERT_EQ(KVNOERROR, back.ExportFile(KVString("%%object%%.jar"), KVString(out.c_str())));
    EXPECT_EQ("object archive", ReadFile(out + "/%%object%%.jar"));

    // Refusals leave the Java code as it was.
    const KVText one = KVMakeText({KVString("A.class")});
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, again.CreateJavaCode(KVString(""), path, one, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, again.CreateJavaCode(KVString("A"), KVString(""), one, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              again.CreateJavaCode(KVString("A"), path, KVString(""), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              again.CreateJavaCode(KVString("A"), path, KVMakeText({KVString("../A.class")}), nullptr));
    EXPECT_TRUE(again.HasAttachment(KVString("%%source%%.jar")));
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ("app.Main", Text(back.GetBaseClassName()));
    // A listed file that is not on disk is not attached.
    EXPECT_NE(KVNOERROR,
              again.CreateJavaCode(KVString("A"), path, KVMakeText({KVString("Gone.class")}), nullptr));
    EXPECT_FALSE(again.HasAttachment(KVString("Gone.class")));

    KVAgent none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateJavaCode(KVString("A"), path, one, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateJavaCode(KVString("A"), path, KVString("x.jar"),
                                                                nullptr, nullptr, nullptr, nullptr));
}

TEST_F(AgentJavaCodeTest, WhoMayDoWhat) {
    kvtest::ThrowAll off(0);
    KVAgentJava unbound;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, unbound.ImportFile(KVString("A.class"), KVString()));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, unbound.ExportAllFiles(KVString()));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, unbound.RemoveAllFiles());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, unbound.ReimportAllFiles(KVString()));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, unbound.ReorderFilename(KVString(""), 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, unbound.ReorderFilename(KVString("A.class"), 0));

    // A library's files are changed through the library; its set still
    // exports and re-imports them.
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    KVAttachment file;
    ASSERT_EQ(KVNOERROR, library.CreateAttachment(KVString((src_ + "/A.class").c_str()), &file));
    KVAgentJava code(KVString("A"), KVString(src_.c_str()), KVMakeText({KVString("A.class")}),
                     library.GetNoteBody(), nullptr);
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, code.ImportFile(KVString("B.class"), KVString()));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, code.RemoveFile(KVString("A.class")));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, code.RemoveAllFiles());
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, code.ReorderFilename(KVString("A.class"), 0));
    ASSERT_EQ(KVNOERROR, code.ReimportFile(KVString("A.class"), KVString()));
    const std::string out = DataDir().File("out");
    std::filesystem::create_directories(out);
    ASSERT_EQ(KVNOERROR, code.ExportAllFiles(KVString(out.c_str())));
    EXPECT_EQ("class A", ReadFile(out + "/A.class"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, kvtest::ThrownBy([&] {
                  KVAgentJava(KVString("A"), KVString(), KVMakeText({KVString("../A")}), nullptr, nullptr);
              }));
}

// A setter keeps its value and then writes the description, so on a set
// bound to no note it says so; a missing name is refused and kept out.
TEST_F(AgentJavaCodeTest, SettersKeepTheirValueAndWriteTheDescription) {
    kvtest::ThrowAll off(0);
    KVAgentJava code;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, code.SetBaseClassName(KVString("Main")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, code.SetCodePath(KVString("classes")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, code.SetLibraryNames(KVMakeText({KVString("Shared")})));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, code.SetIsImportedJava(0));
    EXPECT_EQ("Main", Text(code.GetBaseClassName()));
    EXPECT_EQ("classes", Text(code.GetCodePath()));
    EXPECT_EQ((std::vector<std::string>{"Shared"}), Names(code.GetLibraryNames()));
    EXPECT_EQ(0, code.GetIsImportedJava());
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, code.SetBaseClassName(KVString("")));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, code.SetCodePath(KVString()));
    EXPECT_EQ("Main", Text(code.GetBaseClassName()));
    EXPECT_EQ("classes", Text(code.GetCodePath()));
    {
        kvtest::ThrowAll on(1);
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { code.SetIsImportedJava(1); }));
    }

    // Bound, each setter's value reaches the note at once.
    KVAgent agent;
    KVAgentJava bound = JavaAgent(&agent, "Set");
    ASSERT_EQ(KVNOERROR, bound.SetBaseClassName(KVString("app.Main")));
    ASSERT_EQ(KVNOERROR, bound.SetLibraryNames(KVMakeText({KVString("One"), KVString("Two")})));
    KVAgentJava stored(bound.GetNoteBody());
    ASSERT_EQ(KVNOERROR, stored.LoadJavaCodeInfo());
    EXPECT_EQ("app.Main", Text(stored.GetBaseClassName()));
    EXPECT_EQ((std::vector<std::string>{"One", "Two"}), Names(stored.GetLibraryNames()));

    // A description without its directory, or on a note that is no agent
    // or library, is not written.
    KVAgentJava noPath(KVString("app.Main"), KVString(), KVMakeText({}), bound.GetNoteBody(), nullptr);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, noPath.SaveJavaCodeInfo());
    ASSERT_EQ(KVNOERROR, stored.LoadJavaCodeInfo());
    EXPECT_EQ("app.Main", Text(stored.GetBaseClassName()));
    KVDocument plain;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&plain));
    KVAgentJava elsewhere(KVString("A"), KVString("dir"), KVMakeText({}), plain.GetNoteBody(), nullptr);
    EXPECT_EQ(KVERR_NOTE_MISMATCH, elsewhere.SaveJavaCodeInfo());
    EXPECT_FALSE(plain.HasItem(KVString("$AssistAction")));
    EXPECT_EQ(KVERR_NOTE_MISMATCH, elsewhere.LoadJavaCodeInfo());

    // Only a Java agent's description is read, and only a Java record.
    KVAgent formula;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Formula"), 1, &formula));
    ASSERT_EQ(KVNOERROR, formula.SetFormula(KVFormula("1"), KVAGENTFORMULATYPE_MODIFY));
    KVAgentJava notJava(formula.GetAgentBody());
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, notJava.LoadJavaCodeInfo());
    ASSERT_EQ(KVNOERROR,
              bound.GetNoteBody()->CreateItem(KVString("$AssistAction"), 16, "\x81\x02\x01\x00", 4,
                                              KVITEMFLAG_SIGN, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, stored.LoadJavaCodeInfo());
    EXPECT_EQ("app.Main", Text(stored.GetBaseClassName()));
}

// A note without a description yet (a Java library that has no code)
// leaves the set as it was, and the library hands out a set without files.
TEST_F(AgentJavaCodeTest, ANoteWithoutADescriptionLeavesTheSetAsItWas) {
    kvtest::ThrowAll off(0);
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    ASSERT_EQ(KVNOERROR, library.GetNoteBody()->DeleteItem(KVString("$AssistAction"), 1));
    KVAgentJava code(KVString("Keep"), KVString("dir"), KVMakeText({KVString("A.class")}),
                     library.GetNoteBody(), nullptr);
    ASSERT_EQ(KVNOERROR, code.LoadJavaCodeInfo());
    EXPECT_EQ("Keep", Text(code.GetBaseClassName()));
    EXPECT_EQ("dir", Text(code.GetCodePath()));
    EXPECT_EQ((std::vector<std::string>{"A.class"}), Names(code.GetFilenames()));
    KVAgentJava none;
    ASSERT_EQ(KVNOERROR, library.GetJavaCode(&none));
    EXPECT_EQ(0u, none.GetFilenames().GetCount());
    EXPECT_EQ(library.GetNoteBody(), none.GetNoteBody());
}

TEST_F(AgentJavaCodeTest, DirectoriesAndNamesAreJoinedWithOneSlash) {
    const struct {
        const char *directory, *name, *path;
    } cases[] = {
        {"/opt/java", "A.class", "/opt/java/A.class"},
        {"/opt/java/", "/A.class", "/opt/java/A.class"},
        {"", "/A.class", "/A.class"},
        {"lib", "com/x/A.class", "lib/com/x/A.class"},
        {"/", "/A.class", "/A.class"},
        {"lib\\java", "A.class", "lib\\java/A.class"},
    };
    for (const auto &c : cases) {
        KVString path;
        ASSERT_EQ(KVNOERROR, PathConstruct(KVString(c.directory), KVString(c.name), &path));
        EXPECT_EQ(c.path, Text(path)) << c.directory << " + " << c.name;
    }
    kvtest::ThrowAll off(0);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, PathConstruct(KVString("d"), KVString("A"), nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, kvtest::ThrownBy([] {
                  KVString path;
                  PathConstruct(KVString("d"), KVString(""), &path);
              }));
}

} // namespace
