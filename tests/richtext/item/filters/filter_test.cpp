// Rich text to and from files: the CD exchange file read and written
// directly, and through the tests' own text filter library chosen by the
// EDITIMP and EDITEXP settings; the filter settings and file type keys; the
// failures of libraries, files and settings.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../describe.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/item/kvrtfilt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvdbtest.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Describe;

const std::string kLibrary = KV_TEST_FILTER_LIBRARY;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Text(const KVRichText &rt) {
    KVString text;
    rt.GetText(&text);
    return text.GetBuf();
}

// The exchange copy lies in the current directory: each test works in a
// directory of its own.
class FilterTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override {
        return "EDITIMP2=Spreadsheet,0,libno-such-filter.so,,.SHT,\n"
               "EDITIMP3=Plain text,0," +
               kLibrary +
               ",,.TXT,.PRN,\n"
               "EDITEXP3=Plain text,0," +
               kLibrary + ",export,.TXT,\n";
    }
    void SetUp() override {
        SessionTest::SetUp();
        before_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "filters-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(before_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        SessionTest::TearDown();
    }
    std::string File(const std::string &name) const { return dir_ + "/" + name; }

    // Two paragraphs of text: "First line" and "Second line".
    static KVRichText Sample() {
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("First line\nSecond line"), 1));
        return rt;
    }
    static KVSTATUS ExportAll(KVRichText &rt, const std::string &path, const char *type) {
        KVRTCursor start, end;
        EXPECT_EQ(KVNOERROR, rt.GetCursor(&start));
        EXPECT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        return rt.Export(KVString(path.c_str()), start, end, KVString(type));
    }

    fs::path before_;
    std::string dir_;
};

TEST_F(FilterTest, ACDExchangeFileRoundTripsEqual) {
    KVRichText source = Sample();
    ASSERT_EQ(KVNOERROR, ExportAll(source, File("body.bin"), "CD"));
    const std::string bytes = ReadAll(File("body.bin"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::string("\x01\x00", 2), bytes.substr(0, 2));
    EXPECT_EQ(0u, bytes.size() % 2);
    EXPECT_FALSE(fs::exists(File("DEFAULT.CD"))) << "no exchange copy for the type CD";

    KVRichText back;
    ASSERT_EQ(KVNOERROR, back.Import(KVString(File("body.bin").c_str()), nullptr, KVString("CD")));
    EXPECT_EQ(Describe(source), Describe(back));
    EXPECT_TRUE(fs::exists(File("body.bin"))) << "a file read by type stays";

    // The first word of the file is not looked at.
    std::string other = bytes;
    other[0] = '\x77';
    WriteAll(File("other.bin"), other);
    KVRichText same;
    ASSERT_EQ(KVNOERROR, same.Import(KVString(File("other.bin").c_str()), nullptr, KVString("CD")));
    EXPECT_EQ(Describe(source), Describe(same));
}

// A file read into rich text that already holds some, at its start, at its
// end or after itself, gives what inserting a copy of the same records
// there gives; the cursor ends where the copy leaves it.
TEST_F(FilterTest, AnExchangeFileReadIntoRichTextGivesWhatInsertingItsRecordsGives) {
    KVRichText source = Sample();
    ASSERT_EQ(KVNOERROR, ExportAll(source, File("body.cd"), "CD"));
    KVRichText records;
    ASSERT_EQ(KVNOERROR, records.Import(KVString(File("body.cd").c_str()), nullptr, KVString("CD")));
    enum class At { Start, End, Appended };
    for (At at : {At::Start, At::End, At::Appended}) {
        KVRichText read, inserted;
        for (KVRichText *rt : {&read, &inserted})
            ASSERT_EQ(KVNOERROR, rt->Append(KVString("Already here"), 1));
        KVRTCursor readAt, insertedAt;
        if (at == At::Start) {
            ASSERT_EQ(KVNOERROR, read.GetCursor(&readAt));
            ASSERT_EQ(KVNOERROR, inserted.GetCursor(&insertedAt));
        } else {
            ASSERT_EQ(KVNOERROR, read.GetEndCursor(&readAt));
            ASSERT_EQ(KVNOERROR, inserted.GetEndCursor(&insertedAt));
        }
        KVRTCursor *readCursor = at == At::Appended ? nullptr : &readAt;
        KVRTCursor *insertedCursor = at == At::Appended ? nullptr : &insertedAt;
        ASSERT_EQ(KVNOERROR, read.Import(KVString(File("body.cd").c_str()), readCursor, KVString("CD")));
        ASSERT_EQ(KVNOERROR, inserted.Insert(records, insertedCursor));
        EXPECT_EQ(Describe(inserted), Describe(read)) << static_cast<int>(at);
        EXPECT_EQ(Text(inserted), Text(read)) << static_cast<int>(at);
        if (readCursor != nullptr) {
            ASSERT_EQ(KVNOERROR, read.Insert(KVString("|"), readCursor, 0));
            ASSERT_EQ(KVNOERROR, inserted.Insert(KVString("|"), insertedCursor, 0));
            EXPECT_EQ(Text(inserted), Text(read)) << static_cast<int>(at);
        }
    }
    // The rich text the copies came from is unchanged by them.
    EXPECT_EQ(Describe(source), Describe(records));
}

TEST_F(FilterTest, TheRunsOfAnExchangeFileLoseFacesAndEffects) {
    struct {
        uint32_t fontID;
        uint32_t expected;
    } cases[] = {
        {0x0A000007u, 0x0A000001u}, // a face beyond the standard ones is face 1 in the file
        {0x0A000003u, 0x0A000003u}, // a standard face stays
        {0x0A008107u, 0x0A000101u}, // the shadow goes, bold stays (the rich text keeps both)
        {0x0A001001u, 0x0A001001u}, // superscript without an effect stays
    };
    for (const auto &c : cases) {
        KVRichText rt = Sample();
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVFontStyle style(c.fontID, static_cast<const KVFontTable *>(nullptr));
        ASSERT_EQ(KVNOERROR, rt.SetFontStyle(start, end, style, KVSETFONTSTYLEFLAGS_ALL));
        KVFontStyle before;
        ASSERT_EQ(KVNOERROR, rt.GetFontStyle(start, &before));
        ASSERT_EQ(KVNOERROR, ExportAll(rt, File("runs.cd"), "CD"));
        KVRichText back;
        ASSERT_EQ(KVNOERROR, back.Import(KVString(File("runs.cd").c_str()), nullptr, KVString("CD")));
        KVRTCursor at;
        ASSERT_EQ(KVNOERROR, back.GetCursor(&at));
        ASSERT_EQ(KVNOERROR, at.GotoFirst(KVRTTYPE_STYLIZED_TEXT));
        KVFontStyle read;
        ASSERT_EQ(KVNOERROR, back.GetFontStyle(at, &read));
        EXPECT_EQ(c.expected, read.GetFontID()) << std::hex << c.fontID;
        // The exported rich text itself is unchanged.
        KVFontStyle kept;
        ASSERT_EQ(KVNOERROR, rt.GetFontStyle(start, &kept));
        EXPECT_EQ(before.GetFontID(), kept.GetFontID()) << std::hex << c.fontID;
    }
}

TEST_F(FilterTest, TextGoesOutAndComesBackThroughTheFilterLibrary) {
    KVRichText source = Sample();
    ASSERT_EQ(KVNOERROR, ExportAll(source, File("out.txt"), ""));
    EXPECT_EQ("First line\nSecond line", ReadAll(File("out.txt")));
    EXPECT_FALSE(fs::exists("DEFAULT.CD")) << "the exchange copy is removed";
    // The dialog handler of the export stays installed.
    OS_SIGNAL_HANDLER installed = OSSetSignalHandler(OS_SIGNAL_DIALOG, nullptr);
    EXPECT_EQ(expDialogProc, installed);

    KVRichText back;
    ASSERT_EQ(KVNOERROR, back.Import(KVString(File("out.txt").c_str()), nullptr, KVString()));
    EXPECT_EQ("First line\nSecond line", Text(back));
    EXPECT_EQ(Text(source), Text(back));
    EXPECT_FALSE(fs::exists("DEFAULT.CD")) << "the exchange file read is deleted";
    EXPECT_EQ(impDialogProc, OSSetSignalHandler(OS_SIGNAL_DIALOG, nullptr));
    EXPECT_EQ(nullptr, impDlgProc);

    // Imported at a cursor: the text lands there.
    WriteAll(File("mid.prn"), "inserted");
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, back.GetEndCursor(&at));
    ASSERT_EQ(KVNOERROR, back.Import(KVString(File("mid.prn").c_str()), &at, KVString()));
    EXPECT_EQ("First line\nSecond lineinserted", Text(back));
}

TEST_F(FilterTest, TheNamedLibraryFormAndTheNameALibraryLeaves) {
    WriteAll(File("in.data"), "one\ntwo");
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Import(KVString(File("in.data").c_str()), KVString(kLibrary.c_str()), nullptr,
                                   KVString("rename")));
    EXPECT_EQ("one\ntwo", Text(rt));
    EXPECT_FALSE(fs::exists("RENAMED.CD")) << "the file the library named is read and deleted";
}

// An exchange file whose writing fails (the process may write no file
// longer than a few bytes) leaves no file behind, and a file already at
// the path as it was; one that succeeds replaces that file.
TEST_F(FilterTest, AFailedExportLeavesNoFileAndTheFileThereAsItWas) {
    kvtest::ThrowAll off(0);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString(std::string(200, 'x').c_str()), 1));
    auto exportLimited = [&](const std::string &path) {
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = 64;
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const KVSTATUS status = ExportAll(rt, path, "CD");
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        return status;
    };
    const struct {
        const char *what;
        bool previous;
    } cases[] = {{"no file there", false}, {"a file there", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = File(std::string("limited-") + (c.previous ? "1" : "0") + ".cd");
        if (c.previous)
            WriteAll(path, "the old file");
        const KVSTATUS status = exportLimited(path);
        EXPECT_TRUE(status == KVERR_FILE_WRITE || status == KVERR_FILE_CLOSE) << std::hex << status;
        EXPECT_EQ(c.previous, fs::exists(path));
        if (c.previous)
            EXPECT_EQ("the old file", ReadAll(path));
        // Nothing else is left in the directory either.
        size_t files = 0;
        for (const auto &entry : fs::directory_iterator(dir_))
            files += entry.path().filename().string().rfind("limited-", 0) == 0;
        EXPECT_EQ(c.previous ? 1u : 0u, files);
        // Without the limit the export replaces the old file.
        ASSERT_EQ(KVNOERROR, ExportAll(rt, path, "CD"));
        EXPECT_GT(ReadAll(path).size(), 200u);
        fs::remove(path);
    }
    // A directory that cannot hold the file: KVERR_FILE_OPEN, nothing made.
    EXPECT_EQ(KVERR_FILE_OPEN, ExportAll(rt, File("no-such-dir/a.cd"), "CD"));
    EXPECT_FALSE(fs::exists(File("no-such-dir")));
}

TEST_F(FilterTest, FailingLibrariesAndMissingFiles) {
    kvtest::ThrowAll off(0);
    KVRichText rt = Sample();
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    // The fixture answers 0x1234 for the argument "fail".
    EXPECT_EQ(KVMakeKVSTATUS(0x1234), rt.Export(KVString(File("x.txt").c_str()), KVString(kLibrary.c_str()),
                                                start, end, KVString("fail")));
    // The exchange copy lies in a directory of its own, gone on every way
    // out: nothing is left in the current directory.
    EXPECT_FALSE(fs::exists("DEFAULT.CD"));
    EXPECT_EQ(KVMakeKVSTATUS(0x1234), rt.Import(KVString(File("x.txt").c_str()), KVString(kLibrary.c_str()),
                                                nullptr, KVString("fail")));

    struct {
        const char *path;
        const char *type;
        KVSTATUS expected;
    } imports[] = {
        {"", "", KVERR_IMPORT_FILE_NOT_FOUND},
        {"dir/", "", KVERR_IMPORT_FILE_NOT_FOUND},
        {"sheet.xyz", "", KVERR_IMPORT_DLL_NOT_FOUND},
        {"sheet.sht", "", KVMakeKVSTATUS(ERR_LIBRARY_NOT_FOUND)},
        {"missing.txt", "", KVMakeKVSTATUS(0x1235)}, // the library cannot read it
        {"missing.cd", "CD", KVERR_FILE_OPEN},
    };
    for (const auto &c : imports)
        EXPECT_EQ(c.expected, rt.Import(KVString(c.path), nullptr, KVString(c.type))) << c.path;
    EXPECT_EQ(KVERR_EXPORT_FILE_NOT_FOUND, rt.Export(KVString("dir/"), start, end, KVString()));
    EXPECT_EQ(KVERR_EXPORT_DLL_NOT_FOUND, rt.Export(KVString("a.xyz"), start, end, KVString()));
    EXPECT_EQ(KVERR_IMPORT_DLL_NOT_FOUND, rt.Import(KVString("a.txt"), KVString(), nullptr, KVString()));
}

TEST_F(FilterTest, ExchangeFilesOfOddAndTinySizes) {
    kvtest::ThrowAll off(0);
    KVRichText rt;
    WriteAll(File("empty.cd"), "");
    EXPECT_EQ(KVERR_FILE_READ, rt.Import(KVString(File("empty.cd").c_str()), nullptr, KVString("CD")));
    WriteAll(File("word.cd"), std::string("\x01\x00", 2));
    EXPECT_EQ(KVNOERROR, rt.Import(KVString(File("word.cd").c_str()), nullptr, KVString("CD")));
    EXPECT_EQ("", Text(rt));
    // A text record cut short: its odd last byte is padded, and the record
    // whose length passes the end is refused, not read past.
    std::string cut("\x01\x00\x85\xFF\x40\x00\x01\x00\x00\x0A"
                    "abc",
                    13);
    WriteAll(File("cut.cd"), cut);
    KVRichText damaged;
    EXPECT_NE(KVNOERROR, damaged.Import(KVString(File("cut.cd").c_str()), nullptr, KVString("CD")));
}

class FileTypeKeyTest : public kvtest::SessionTest {};

TEST_F(FileTypeKeyTest, KeysFromTypesAndNames) {
    struct {
        const char *path;
        const char *type;
        const char *key;
    } cases[] = {
        {"/tmp/notes", "", ".TXT"},        {"/tmp/.profile", "", ".TXT"},      {"/tmp/a.b.doc", "", ".DOC"},
        {"/tmp/dir.d/readme", "", ".TXT"}, {"/tmp/report.txt", "rtf", ".RTF"}, {"x.cd", "", ".CD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::string(c.key), KVFileTypeKey(KVString(c.path), KVString(c.type)).GetBuf()) << c.path;
}

class FilterSettingTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override {
        return "EDITIMP1=Title,0,ITX,,.TXT,.PRN,\n"
               "EDITIMP3=a,0,LOWER,,.doc,\n"
               "EDITIMP4=a,0,NOCOMMA,,.TXT,.RTF\n"
               "EDITIMP6=a,0,FIRST,arg,.WRI,\n"
               "EDITIMP9=a,0,SECOND,,.WRI,\n"
               "EDITEXP2=only,one\n"
               "EDITEXP5=a,0,LATER,,.TXT,\n";
    }
};

TEST_F(FilterSettingTest, TheFirstSettingHoldingTheKeyIsChosen) {
    struct {
        const char *key;
        const char *library;
        const char *argument;
    } cases[] = {
        {".PRN", "ITX", ""},        {".TXT", "ITX", ""},
        {".WRI", "FIRST", "arg"},   {".RTF", nullptr, nullptr}, // not ended by a comma
        {".DOC", nullptr, nullptr},                             // keys are compared with their case
    };
    for (const auto &c : cases) {
        KVString library, argument;
        int found = KVFindFilter("EDITIMP", KVString(c.key), &library, &argument);
        EXPECT_EQ(c.library != nullptr, found != 0) << c.key;
        if (found) {
            EXPECT_STREQ(c.library, library.GetBuf()) << c.key;
            EXPECT_STREQ(c.argument, argument.GetBuf()) << c.key;
        }
    }
    // A malformed setting stops the search before a later one matches.
    KVString library, argument;
    try {
        KVFindFilter("EDITEXP", KVString(".TXT"), &library, &argument);
        ADD_FAILURE() << "no throw";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_INVALID_PARAMETER, status);
    }
}

} // namespace
