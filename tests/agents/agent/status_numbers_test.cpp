// Every platform status number belongs to one family: no two status names
// of the platform's headers share a number, and the agent statuses answer
// texts of their own rather than another family's.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "folio/agent.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvtest.h"

namespace {

// One #define as found in a header. The header's file name is kept so that a collision report can
// say where each name stands.
struct Named {
    std::string name;
    std::string header;
};

// Every "#define ERR_NAME number" of the platform's public headers.
std::map<unsigned, std::vector<Named>> StatusesByNumber() {
    const std::string dir = std::string(KV_TEST_SOURCE_DIR) + "/../platform/include/folio";
    std::map<unsigned, std::vector<Named>> found;
    DIR *d = opendir(dir.c_str());
    // An unreadable directory gives an empty map, which the test's size check turns into a
    // failure.
    if (d == nullptr)
        return found;
    // Takes only values written as a plain decimal or hex literal. A status defined through
    // another name or in parentheses is passed over.
    const std::regex define(R"(^\s*#\s*define\s+(ERR_[A-Z0-9_]+)\s+(0[xX][0-9A-Fa-f]+|[0-9]+)\b)");
    while (dirent *entry = readdir(d)) {
        const std::string file = entry->d_name;
        // The length test comes first because size() - 2 would wrap for the one-character entry
        // ".".
        if (file.size() < 3 || file.compare(file.size() - 2, 2, ".h") != 0)
            continue;
        std::ifstream in(dir + "/" + file);
        std::string line;
        std::smatch m;
        // Base 0 lets stoul go by the prefix, so 0x10 and 16 land under the same key.
        while (std::getline(in, line))
            if (std::regex_search(line, m, define))
                found[static_cast<unsigned>(std::stoul(m[2].str(), nullptr, 0))].push_back(
                    {m[1].str(), file});
    }
    closedir(d);
    return found;
}

std::string PlatformText(STATUS status) {
    char text[512] = "";
    const WORD n = OSLoadString(0, status, text, sizeof text);
    return std::string(text, n);
}

TEST(StatusNumbers, NoTwoStatusNamesShareANumber) {
    const auto byNumber = StatusesByNumber();
    // Without this floor an empty map would pass the loop below with nothing compared.
    ASSERT_GT(byNumber.size(), 50u) << "the platform headers were not found";
    for (const auto &[number, names] : byNumber) {
        // Entries are counted, not distinct names, so one name defined twice with the same number
        // is reported too.
        if (names.size() < 2)
            continue;
        std::string all;
        for (const Named &n : names)
            all += " " + n.name + " (" + n.header + ")";
        // Does not end the test, so one run lists every shared number.
        ADD_FAILURE() << "status 0x" << std::hex << number << " is named by" << all;
    }
}

class StatusTexts : public kvtest::SessionTest {};

TEST_F(StatusTexts, AgentAndComputeStatusesAnswerTheirOwnTexts) {
    struct Case {
        STATUS status;
        const char *word; // a word the family's text carries
    };
    // The search is case-sensitive; "gents" matches both "Agents" and "agents".
    const Case cases[] = {
        {ERR_AGENT_NOT_AN_AGENT, "agent"},   {ERR_AGENT_SCRIPT_CANNOT_RUN, "script"},
        {ERR_AGENT_JAVA_CANNOT_RUN, "Java"}, {ERR_AGENT_DAMAGED, "agent"},
        {ERR_AGENT_RECURSION, "gents"},      {ERR_AGENT_NO_RUN_INFO, "run-information"},
        {ERR_CWF_NO_FORM, "form"},           {ERR_CWF_VALIDATION, "field"},
        {ERR_CWF_BAD_FIELD, "field record"},
    };
    // Keyed by text: emplace refuses a text already present, and the entry it returns holds the
    // status that gave it first.
    std::map<std::string, STATUS> seen;
    for (const Case &c : cases) {
        const std::string text = PlatformText(c.status);
        EXPECT_NE(text.find(c.word), std::string::npos) << std::hex << c.status << ": " << text;
        const auto [at, fresh] = seen.emplace(text, c.status);
        EXPECT_TRUE(fresh) << std::hex << c.status << " and " << at->second << " answer one text: " << text;
        // The library passes the platform's text on.
        const std::string library = kvtest::StatusText(c.status);
        // An empty text would be found in any string, but the word check above has failed by then.
        EXPECT_NE(library.find(text), std::string::npos) << library;
    }
}

} // namespace
