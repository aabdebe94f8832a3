// Fuzz target: any bytes as an agent's stored search criteria
// ("$AssistQuery"). The agent must open whatever its criteria hold; criteria
// that read are saved without a change and must be stored as they were; they
// are then set again and written, and what was written must read and write
// again to the same bytes. Criteria refused when read stay as stored through
// a save. No step may crash, read out of bounds or hang.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_design.h"
#include "fuzz_support.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/search/kvsearch.h"
#include "kvapi/foundation/kverrors.h"

namespace {

using fuzzsupport::Check;

const char kQuery[] = "$AssistQuery";

struct Template {
    NOTEID id = 0;
    WORD type = 0;
};

// An agent saved once by the library, with one criterion; its note is
// reused by every input.
const Template &AgentNote(KVDatabase &db) {
    static Template made;
    if (made.id != 0)
        return made;
    KVAgent agent;
    Check(db.CreateAgent(KVString("Fuzz"), 1, &agent) == KVNOERROR, "agent created");
    Check(agent.SetFormula(KVFormula("FIELD Hit := 1"), KVAGENTFORMULATYPE_MODIFY) == KVNOERROR,
          "formula set");
    KVSearches searches;
    searches.Append(KVSearchByPlainText(KVString("pie")));
    Check(agent.SetSearches(searches) == KVNOERROR, "criteria set");
    Check(agent.Save() == KVNOERROR, "agent saved");
    made.id = agent.GetNoteID();
    agent.Close();
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db.GetDatabaseBody()->GetDbHandle(), made.id, 0, &note) == NOERROR, "agent note read");
    BLOCKID value{};
    DWORD length = 0;
    Check(VDBItemInfo(note, kQuery, sizeof kQuery - 1, nullptr, &made.type, &value, &length) == NOERROR,
          "criteria stored");
    VDBNoteClose(note);
    return made;
}

void StoreQuery(KVDatabase &db, NOTEID id, WORD type, const std::string &value) {
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db.GetDatabaseBody()->GetDbHandle(), id, 0, &note) == NOERROR, "agent note opened");
    VDBItemDelete(note, kQuery, sizeof kQuery - 1);
    Check(VDBItemAppend(note, 0, kQuery, sizeof kQuery - 1, type, value.data(),
                        static_cast<DWORD>(value.size())) == NOERROR,
          "criteria appended");
    Check(VDBNoteUpdate(note, 0) == NOERROR, "agent note stored");
    VDBNoteClose(note);
}

// Whether the criteria hold a by-form-used criterion without a form name:
// one reads from its stored record, but no writer can store it.
bool HasUnnamedFormUsed(const KVSearches &searches) {
    for (unsigned long i = 0; i < searches.GetCount(); ++i) {
        if (searches[i].GetSearchType() != KVSEARCHTYPE_BY_FORM_USED)
            continue;
        const KVText names = KVSearchByFormUsed(searches[i]).GetFormNames();
        uint32_t bytes = 0;
        for (uint32_t k = 0; k < names.GetCount(); ++k)
            bytes += KVString(names[k]).GetByteCount();
        if (bytes == 0)
            return true;
    }
    return false;
}

// Opens the agent and saves it, setting its criteria again first when asked;
// answers whether the criteria read (and, when written, could be).
bool OpenAndSave(KVDatabase &db, NOTEID id, bool write) {
    KVAgent agent(db.GetDatabaseBody(), id);
    const KVSTATUS opened = agent.Open();
    if (opened != KVNOERROR)
        std::fprintf(stderr, "agent open: %#x\n", opened);
    Check(opened == KVNOERROR, "the agent opens whatever its criteria hold");
    KVSearches searches;
    bool read = agent.GetSearches(&searches) == KVNOERROR;
    if (!write || (read && agent.SetSearches(searches) == KVNOERROR)) {
        KVSTATUS saved = KVNOERROR;
        try {
            saved = agent.Save();
        } catch (KVSTATUS thrown) {
            saved = thrown;
        }
        // A criterion of no form names is refused by the writer's throw, and
        // the stored criteria stay.
        if (write && saved == KVERR_PARAMETER_OUT_OF_RANGE && HasUnnamedFormUsed(searches))
            read = false;
        else
            Check(saved == KVNOERROR, "the agent saves");
    }
    agent.Close();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 60000)
        return 0;
    KVDatabase &db = fuzzsupport::DesignDatabase("fuzz_search_criteria");
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    const Template &agent = AgentNote(db);
    const std::string value(reinterpret_cast<const char *>(data), size);
    StoreQuery(db, agent.id, agent.type, value);
    const bool read = OpenAndSave(db, agent.id, false);
    Check(fuzzsupport::StoredValue(db, agent.id, kQuery) == value,
          "unchanged criteria are stored as they were");
    if (read && OpenAndSave(db, agent.id, true)) {
        const std::string first = fuzzsupport::StoredValue(db, agent.id, kQuery);
        Check(OpenAndSave(db, agent.id, true), "the written criteria read back");
        Check(fuzzsupport::StoredValue(db, agent.id, kQuery) == first,
              "the written criteria write back the same");
    }
    KVSetThrowAllErrors(previous);
    return 0;
}
