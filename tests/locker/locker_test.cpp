// The locker add-in, run as a child process against databases made through
// the library: its log lines in order, and the documents it leaves.
//
// The test and the child share one folio.ini whose clock runs fast from a
// common anchor, so both see the same platform time: a cleaning cycle every
// 300 platform seconds takes a second of real time or less.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kvtest.h"
#include "locker_process.h"
#include "test_documents.h"

namespace {

using lockertest::AddDocument;
using lockertest::Item;
using lockertest::LockerProcess;
using lockertest::Number;
using lockertest::Subjects;
using lockertest::Text;
using lockertest::TextList;
using lockertest::Texts;

const char kStarted[] = "Locker Server: Started";
const char kShuttingDown[] = "Locker Server: Shutting down...";

std::string RemovingLine(int count, const std::string &path) {
    return "Locker Server: Removing " + std::to_string(count) + " document(s) from database [" + path +
           "]...";
}
std::string CannotOpenLine(const std::string &path) {
    return "Locker Server: Cannot open database [" + path + "], please check if database exists...";
}

class LockerTest : public kvtest::SessionTest {
protected:
    // Platform seconds per real second; a cycle takes 300 / kRate seconds.
    static constexpr int kRate = 300;

    std::string ExtraIni() const override {
        return "FolioClockRate=" + std::to_string(Rate()) +
               "\nFolioClockAnchor=" + std::to_string(std::time(nullptr)) + "\n" + ConfigLine();
    }
    virtual int Rate() const { return kRate; }
    virtual std::string ConfigLine() const { return "LockerConfigDB=config.vdb\n"; }

    void NewDatabase(const std::string &path) {
        ASSERT_EQ(KVNOERROR, Session().CreateDatabase(path.c_str(), "", nullptr)) << path;
    }

    void AddConfig(const Item &path) { AddDocument("config.vdb", {Text("Form", "LcleanConfigForm"), path}); }
    void AddDocuments(const std::string &path, const std::string &prefix, int count) {
        for (int i = 1; i <= count; ++i)
            AddDocument(path, {Text("Subject", prefix + " " + std::to_string(i))});
    }

    // Lets platform time pass: documents written before are older by then.
    void Age(int platformSeconds) const {
        std::this_thread::sleep_for(std::chrono::milliseconds(platformSeconds * 1000 / Rate() + 1));
    }
};

// --- Start-up ---------------------------------------------------------------------

class LockerUnsetTest : public LockerTest {
protected:
    std::string ConfigLine() const override { return ""; }
};

class LockerEmptyTest : public LockerTest {
protected:
    std::string ConfigLine() const override { return "LockerConfigDB=\n"; }
};

Texts MissingVariableLines() {
    return {"Locker Server: Cannot find folio.ini parameter or parameter is empty...",
            "Locker Server: Please check the folio.ini variable 'LockerConfigDB'( path to configuration "
            "database )...",
            kShuttingDown};
}

TEST_F(LockerUnsetTest, AnUnsetVariableEndsTheTaskWithThreeLines) {
    LockerProcess locker;
    EXPECT_EQ(0, locker.Finish(30));
    EXPECT_EQ(MissingVariableLines(), locker.Texts());
}

TEST_F(LockerEmptyTest, AnEmptyVariableEndsTheTaskWithThreeLines) {
    LockerProcess locker;
    EXPECT_EQ(0, locker.Finish(30));
    EXPECT_EQ(MissingVariableLines(), locker.Texts());
}

TEST_F(LockerTest, TheFirstCycleComesOneIntervalAfterStartUp) {
    NewDatabase("config.vdb");
    NewDatabase("target.vdb");
    AddConfig(Text("path", "target.vdb"));
    AddDocuments("target.vdb", "old", 1);
    Age(10);

    // Stopped at once: no cycle has run, nothing is deleted.
    {
        LockerProcess locker;
        ASSERT_TRUE(locker.WaitForLine(kStarted, 30));
        locker.Interrupt();
        EXPECT_EQ(0, locker.Finish(30));
        EXPECT_EQ((Texts{kStarted, kShuttingDown}), locker.Texts());
        EXPECT_EQ(Texts{"old 1"}, Subjects("target.vdb"));
    }
    // Left running: the first cycle is logged 300 platform seconds after
    // the start (whole seconds of the log stamps, so one may be lost).
    LockerProcess locker;
    ASSERT_TRUE(locker.WaitForLine(RemovingLine(1, "target.vdb"), 30));
    locker.Interrupt();
    EXPECT_EQ(0, locker.Finish(30));
    ASSERT_EQ((Texts{kStarted, RemovingLine(1, "target.vdb"), kShuttingDown}), locker.Texts());
    EXPECT_GE(locker.Lines()[1].stamp - locker.Lines()[0].stamp, 299);
    EXPECT_LT(locker.Lines()[1].stamp - locker.Lines()[0].stamp, 600);
}

// --- The configuration database ------------------------------------------------------

class LockerFastTest : public LockerTest {
protected:
    int Rate() const override { return 3000; }
};

// Waits until the line has come count times, then stops the task; the line
// must be the only one between "Started" and "Shutting down...".
void ExpectRepeatedLine(const std::string &line, size_t count) {
    LockerProcess locker;
    EXPECT_TRUE(locker.WaitFor(
        [&](const Texts &texts) { return size_t(std::count(texts.begin(), texts.end(), line)) >= count; },
        60));
    locker.Interrupt();
    EXPECT_EQ(0, locker.Finish(30));
    Texts texts = locker.Texts();
    ASSERT_GE(texts.size(), count + 2);
    EXPECT_EQ(kStarted, texts.front());
    EXPECT_EQ(kShuttingDown, texts.back());
    for (size_t i = 1; i + 1 < texts.size(); ++i)
        EXPECT_EQ(line, texts[i]) << "line " << i;
}

TEST_F(LockerFastTest, AMissingConfigurationDatabaseIsReportedInEveryCycle) {
    ExpectRepeatedLine(
        "Locker Server: Cannot open configuration database [config.vdb], check if database exist...", 3);
}

TEST_F(LockerFastTest, AConfigurationWithoutConfigurationDocumentsIsReportedInEveryCycle) {
    NewDatabase("config.vdb");
    NewDatabase("target.vdb");
    // None is a configuration document: another form, an empty path, and a
    // path that is no text (so it is not unequal to "").
    AddDocument("config.vdb", {Text("Form", "OtherForm"), Text("path", "target.vdb")});
    AddDocument("config.vdb", {Text("Form", "LcleanConfigForm"), Text("path", "")});
    AddDocument("config.vdb", {Text("Form", "LcleanConfigForm"), Number("path", 42)});
    AddDocuments("target.vdb", "old", 1);
    ExpectRepeatedLine("Locker Server: Configuration database [config.vdb] does not contain any documents...",
                       2);
    EXPECT_EQ(Texts{"old 1"}, Subjects("target.vdb"));
}

// --- Cleaning ------------------------------------------------------------------------

// A slower clock where the test depends on documents' ages at the cycle: a
// busy machine may delay the test's writes or the cycle by a second or two.
class LockerAgeTest : public LockerTest {
protected:
    int Rate() const override { return 60; }
};

TEST_F(LockerAgeTest, OldDocumentsAreRemovedAndNewOnesKept) {
    NewDatabase("config.vdb");
    NewDatabase("target.vdb");
    AddConfig(Text("path", "target.vdb"));
    AddDocuments("target.vdb", "old", 3);
    Age(10);

    LockerProcess locker;
    ASSERT_TRUE(locker.WaitForLine(kStarted, 30));
    // Written after the task's timer started, half way to the first cycle:
    // younger than five minutes when it comes.
    Age(150);
    AddDocuments("target.vdb", "new", 2);
    ASSERT_TRUE(locker.WaitForLine(RemovingLine(3, "target.vdb"), 30));
    // A stop is seen only once the cycle is over.
    locker.Interrupt();
    EXPECT_EQ(0, locker.Finish(30));
    EXPECT_EQ((Texts{kStarted, RemovingLine(3, "target.vdb"), kShuttingDown}), locker.Texts());
    EXPECT_EQ((Texts{"new 1", "new 2"}), Subjects("target.vdb"));
    // The configuration is read, never changed.
    EXPECT_EQ(1u, Subjects("config.vdb").size());
}

// One cycle over a configuration: the lines it logs and what each database keeps.
struct Scenario {
    const char *name;
    std::vector<Item> configs;                        // the path item of each configuration document
    std::vector<std::pair<std::string, int>> targets; // databases and their old documents
    Texts cycleLines;                                 // between "Started" and "Shutting down..."
    std::vector<std::pair<std::string, Texts>> left;  // documents each database keeps
};

void PrintTo(const Scenario &s, std::ostream *out) {
    *out << s.name;
}

class LockerCycleTest : public LockerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(LockerCycleTest, OneCycle) {
    const Scenario &s = GetParam();
    NewDatabase("config.vdb");
    for (const auto &target : s.targets) {
        NewDatabase(target.first);
        AddDocuments(target.first, "old", target.second);
    }
    for (const Item &path : s.configs)
        AddConfig(path);
    Age(10);

    LockerProcess locker;
    ASSERT_TRUE(
        locker.WaitFor([&](const Texts &texts) { return texts.size() >= 1 + s.cycleLines.size(); }, 60));
    locker.Interrupt();
    EXPECT_EQ(0, locker.Finish(30));
    Texts expected{kStarted};
    expected.insert(expected.end(), s.cycleLines.begin(), s.cycleLines.end());
    expected.push_back(kShuttingDown);
    EXPECT_EQ(expected, locker.Texts());
    for (const auto &left : s.left)
        EXPECT_EQ(left.second, Subjects(left.first)) << left.first;
}

INSTANTIATE_TEST_SUITE_P(Configurations, LockerCycleTest,
                         ::testing::Values(
                             // Only the first value of a path with several counts.
                             Scenario{"SeveralPaths",
                                      {TextList("path", {"first.vdb", "second.vdb"})},
                                      {{"first.vdb", 2}, {"second.vdb", 2}},
                                      {RemovingLine(2, "first.vdb")},
                                      {{"first.vdb", {}}, {"second.vdb", {"old 1", "old 2"}}}},
                             // Named twice: cleaned twice, and the second time finds nothing.
                             Scenario{"NamedTwice",
                                      {Text("path", "target.vdb"), Text("path", "target.vdb")},
                                      {{"target.vdb", 3}},
                                      {RemovingLine(3, "target.vdb")},
                                      {{"target.vdb", {}}}},
                             // A missing database does not stop the others.
                             Scenario{"MissingTarget",
                                      {Text("path", "missing.vdb"), Text("path", "target.vdb")},
                                      {{"target.vdb", 1}},
                                      {CannotOpenLine("missing.vdb"), RemovingLine(1, "target.vdb")},
                                      {{"target.vdb", {}}}},
                             // A database without old documents: opened, searched, closed, no line.
                             Scenario{"NothingOld",
                                      {Text("path", "empty.vdb"), Text("path", "target.vdb")},
                                      {{"empty.vdb", 0}, {"target.vdb", 1}},
                                      {RemovingLine(1, "target.vdb")},
                                      {{"target.vdb", {}}}}),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LockerTest, AnErrorIsLoggedAndEndsTheTask) {
    NewDatabase("config.vdb");
    NewDatabase("target.vdb");
    AddDocuments("target.vdb", "old", 1);
    // Selected (one value is not empty), but the first value, the one used,
    // is no database name.
    AddConfig(TextList("path", {"", "target.vdb"}));
    AddConfig(Text("path", "target.vdb"));
    Age(10);

    LockerProcess locker;
    // The task ends by itself in its first cycle.
    EXPECT_EQ(0, locker.Finish(30));
    EXPECT_EQ((Texts{kStarted, "Locker Server: Error: " + kvtest::StatusText(KVERR_INVALID_DATABASE_NAME),
                     kShuttingDown}),
              locker.Texts());
    // The cycle ended at the error, before the second configuration document.
    EXPECT_EQ(Texts{"old 1"}, Subjects("target.vdb"));
}

} // namespace
