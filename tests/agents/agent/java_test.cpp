// Java code sets and their code files: importing from disk, exporting,
// removing and reordering the files of an agent, the archives of a set
// built from source, and joining directories with file names.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent_fixture.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/scripts/kvscrlb.h"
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
        WriteFile(src_ + "/C.class", "class C");
    }
    // A saved Java agent whose code set lists and holds the files.
    KVAgentJava AgentWithFiles(KVAgent *agent, const char *name, std::initializer_list<const char *> files) {
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, agent));
        std::vector<KVString> list;
        for (const char *f : files)
            list.push_back(KVString(f));
        KVAgentJava bound;
        EXPECT_EQ(KVNOERROR, agent->CreateJavaCode(KVString("app.Main"), KVString(src_.c_str()),
                                                   KVMakeText(list), &bound));
        EXPECT_EQ(KVNOERROR, agent->Save());
        return bound;
    }
    // What the agent's note describes.
    static KVAgentJava Stored(KVAgent &agent) {
        KVAgentJava stored(agent.GetNoteBody());
        EXPECT_EQ(KVNOERROR, stored.LoadJavaCodeInfo());
        return stored;
    }
    // A Java agent and its code set, bound to the agent.
    KVAgentJava JavaAgent(KVAgent *agent, const char *name) {
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, agent));
        KVAgentJava bound;
        EXPECT_EQ(KVNOERROR,
                  agent->CreateJavaCode(KVString("A"), KVString(src_.c_str()), KVMakeText({}), &bound));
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

// --- A Java agent from another code set --------------------------------------------------------

// The names and files of another agent's set come over; its library names
// do not, and the agent's former code files go first.
TEST_F(AgentJavaCodeTest, ACodeSetOfAnotherAgentIsCopiedWithItsFiles) {
    kvtest::ThrowAll off(0);
    KVAgent from;
    KVAgentJava source = AgentWithFiles(&from, "From", {"A.class", "com/acme/B.class"});
    ASSERT_EQ(KVNOERROR, source.SetLibraryNames(KVMakeText({KVString("Shared")})));
    KVAgent to;
    AgentWithFiles(&to, "To", {"C.class"});

    KVAgentJava made;
    ASSERT_EQ(KVNOERROR, to.CreateJavaCode(source, &made));
    EXPECT_EQ(to.GetNoteBody(), made.GetNoteBody());
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class"}), Names(made.GetFilenames()));
    EXPECT_EQ(0u, made.GetLibraryNames().GetCount());
    EXPECT_EQ(1, made.GetIsImportedJava());
    EXPECT_FALSE(to.HasAttachment(KVString("C.class")));
    EXPECT_TRUE(to.HasAttachment(KVString("A.class")));
    EXPECT_TRUE(to.HasAttachment(KVString("B.class")));
    // The source keeps its files.
    EXPECT_TRUE(from.HasAttachment(KVString("A.class")));
    // The note has the new description at once.
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class"}), Names(Stored(to).GetFilenames()));

    // The agent saves and reloads with the copied set and files.
    ASSERT_EQ(KVNOERROR, to.Save());
    const NOTEID id = to.GetNoteID();
    to.Close();
    KVAgent again = Reopen(id);
    EXPECT_EQ(KVACTIONTYPE_JAVA, again.GetActionType());
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ("app.Main", Text(back.GetBaseClassName()));
    EXPECT_EQ(src_, Text(back.GetCodePath()));
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class"}), Names(back.GetFilenames()));
    EXPECT_EQ(0u, back.GetLibraryNames().GetCount());
    const std::string out = DataDir().File("copied");
    std::filesystem::create_directories(out + "/com/acme");
    ASSERT_EQ(KVNOERROR, back.ExportAllFiles(KVString(out.c_str())));
    EXPECT_EQ("class B", ReadFile(out + "/com/acme/B.class"));
    EXPECT_FALSE(again.HasAttachment(KVString("C.class")));
}

// A formula agent becomes a Java agent from a set; saved and reloaded it
// stays one.
TEST_F(AgentJavaCodeTest, AnAgentOfAnotherKindBecomesAJavaAgentFromASet) {
    kvtest::ThrowAll off(0);
    KVAgent from;
    KVAgentJava source = AgentWithFiles(&from, "From", {"A.class"});
    KVAgent agent = FormulaAgent("Formula", "FIELD A := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    ASSERT_EQ(KVNOERROR, agent.CreateJavaCode(source, nullptr));
    EXPECT_EQ(KVACTIONTYPE_JAVA, agent.GetActionType());
    ASSERT_EQ(KVNOERROR, agent.Save());
    KVAgent again = Reopen(agent.GetNoteID());
    EXPECT_EQ(KVACTIONTYPE_JAVA, again.GetActionType());
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ((std::vector<std::string>{"A.class"}), Names(back.GetFilenames()));
    EXPECT_TRUE(again.HasAttachment(KVString("A.class")));
}

// A set bound to the very agent answers 0 and neither the note nor the
// agent's set changes, even when the set differs in memory; the result is
// not assigned.
TEST_F(AgentJavaCodeTest, TheAgentsOwnSetChangesNothing) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    AgentWithFiles(&agent, "Own", {"A.class", "C.class"});
    KVAgentJava own;
    ASSERT_EQ(KVNOERROR, agent.GetJavaCode(&own));
    ASSERT_EQ(KVNOERROR, own.ReorderFilename(KVString("C.class"), 0));
    KVAgentJava result;
    ASSERT_EQ(KVNOERROR, agent.CreateJavaCode(own, &result));
    EXPECT_EQ(nullptr, result.GetNoteBody());
    EXPECT_EQ(0u, result.GetFilenames().GetCount());
    const std::vector<std::string> before{"A.class", "C.class"};
    EXPECT_EQ(before, Names(Stored(agent).GetFilenames()));
    KVAgentJava held;
    ASSERT_EQ(KVNOERROR, agent.GetJavaCode(&held));
    EXPECT_EQ(before, Names(held.GetFilenames()));
    EXPECT_TRUE(agent.HasAttachment(KVString("A.class")));
    EXPECT_TRUE(agent.HasAttachment(KVString("C.class")));
}

// A source note without the second of three listed files: the description
// is written, the first file copied, and the agent's former files are gone.
TEST_F(AgentJavaCodeTest, AFileMissingFromTheSourceStopsTheCopyThere) {
    kvtest::ThrowAll off(0);
    KVAgent from;
    KVAgentJava source = AgentWithFiles(&from, "From", {"A.class", "com/acme/B.class", "C.class"});
    ASSERT_EQ(KVNOERROR, from.GetNoteBody()->DeleteAttachment(KVString("B.class"), 1));
    KVAgent to;
    AgentWithFiles(&to, "To", {"C.class"});
    KVAgentJava result;
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, to.CreateJavaCode(source, &result));
    EXPECT_EQ(nullptr, result.GetNoteBody());
    EXPECT_TRUE(to.HasAttachment(KVString("A.class")));
    EXPECT_FALSE(to.HasAttachment(KVString("B.class")));
    EXPECT_FALSE(to.HasAttachment(KVString("C.class")));
    EXPECT_EQ((std::vector<std::string>{"A.class", "com/acme/B.class", "C.class"}),
              Names(Stored(to).GetFilenames()));
    EXPECT_EQ(KVACTIONTYPE_JAVA, to.GetActionType());
}

// A set that could not be described, or whose files lie on no note, is
// refused before the agent loses its code files.
TEST_F(AgentJavaCodeTest, ARefusedSetLeavesTheAgentsCodeInPlace) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    AgentWithFiles(&agent, "Kept", {"A.class"});
    const struct {
        KVAgentJava set;
        KVSTATUS status;
    } cases[] = {
        {KVAgentJava(), KVERR_INVALID_PARAMETER},
        {KVAgentJava(KVString(""), KVString("classes"), KVMakeText({}), nullptr, nullptr),
         KVERR_INVALID_PARAMETER},
        {KVAgentJava(KVString("B"), KVString(""), KVMakeText({}), nullptr, nullptr), KVERR_INVALID_PARAMETER},
        {KVAgentJava(KVString("B"), KVString("classes"), KVMakeText({KVString("B.class")}), nullptr, nullptr),
         KVERR_OBJECT_NOT_INITIALIZED},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.status, agent.CreateJavaCode(c.set, nullptr)) << Text(c.set.GetBaseClassName());
        EXPECT_TRUE(agent.HasAttachment(KVString("A.class")));
        const KVAgentJava stored = Stored(agent);
        EXPECT_EQ("app.Main", Text(stored.GetBaseClassName()));
        EXPECT_EQ((std::vector<std::string>{"A.class"}), Names(stored.GetFilenames()));
    }
}

// Editing the agent's set through a copy reaches the note at once; saving
// the agent keeps it, and a reload gives it back.
TEST_F(AgentJavaCodeTest, EditsOfTheAgentsSetSurviveItsSave) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    KVAgentJava code = AgentWithFiles(&agent, "Edited", {"A.class"});
    ASSERT_EQ(KVNOERROR, code.ImportFile(KVString("C.class"), KVString()));
    ASSERT_EQ(KVNOERROR, code.SetIsImportedJava(0));
    ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("edited")));
    ASSERT_EQ(KVNOERROR, agent.Save());
    KVAgent again = Reopen(agent.GetNoteID());
    KVAgentJava back;
    ASSERT_EQ(KVNOERROR, again.GetJavaCode(&back));
    EXPECT_EQ((std::vector<std::string>{"A.class", "C.class"}), Names(back.GetFilenames()));
    EXPECT_EQ(0, back.GetIsImportedJava());
    EXPECT_TRUE(again.HasAttachment(KVString("C.class")));
}

} // namespace
