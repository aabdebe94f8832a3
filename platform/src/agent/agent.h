// The stand-in's agent runner: the agent and run-context handles, the
// agent's stored records as a run reads them, and the run itself.
#ifndef FOLIO_AGENT_AGENT_H
#define FOLIO_AGENT_AGENT_H

#include <string>
#include <vector>

#include "folio/agent.h"
#include "folio/global.h"

namespace folio::agent {

// One search criterion of "$AssistQuery", as the run applies it.
struct Criterion {
    enum class Kind { TextTerms, ByField, FieldsInForm, InFolder, FormUsed };
    Kind kind = Kind::TextTerms;
    DWORD flags = 0;
    WORD dataType = 0;
    WORD op = 0;
    TIMEDATE date1{}, date2{};
    double number1 = 0, number2 = 0;
    std::string field;                                       // by field: the item name
    std::string value;                                       // by field: the text; folder: its name
    std::vector<std::string> terms;                          // text terms; form used: the form names
    std::vector<std::pair<std::string, std::string>> fields; // fields in form: name, text
    std::string form;                                        // fields in form: the form's name
};

// What AgentOpen read of the stored agent note.
struct AgentNote {
    DBHANDLE db = 0;
    NOTEID id = 0;
    WORD noteClass = 0;
    std::string title;
    ODS_ASSISTINFO info{};
    bool hasInfo = false;
    std::string query;  // "$AssistQuery" after its data-type word
    std::string action; // "$AssistAction" after its data-type word
    int32_t type = -1;  // "$AssistType"
    DWORD runObject = 0;
    bool hasRunObject = false;
    bool damaged = false; // the library refuses to open it (LibraryRefuses): it is never run
};

struct RunContext {
    DHANDLE agent = 0;
    WORD redirection = 0;
    NOTEHANDLE document = 0;
    DWORD limitSeconds = 0;
    std::string printed;
    DHANDLE printedBlock = 0;
};

// Reads the criteria of a stored query; ERR_AGENT_DAMAGED when a record
// overruns the value or its own length.
STATUS ParseQuery(const std::string &query, std::vector<Criterion> *criteria);

// Runs the agent as the user of its database handle. A run may give the
// agent a run-information object of its own (see runner.cpp), kept in
// agent->runObject for its later runs.
STATUS RunAgent(AgentNote &agent, RunContext &context);

// The value (after its data-type word) and data type (type may be null)
// of the note's first item of the name; false when it has none, or only a
// data-type word.
bool ItemValue(NOTEHANDLE note, const char *name, WORD *type, std::string *value);

// Whether the library refuses to open the agent note (see load.cpp).
bool LibraryRefuses(NOTEHANDLE note);

// Reads an agent note of the database by ID (for AgentOpen and the
// run-agent action).
STATUS ReadAgentNote(DBHANDLE db, NOTEID id, AgentNote *agent);

} // namespace folio::agent

#endif
