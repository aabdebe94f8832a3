// Agents over 100,000 documents (the fortunes texts: the form is the
// fortune's file, the subject its first line, the status "open" on every
// other document): a formula agent that selects by form and a field value
// and sets a field, next to the same selection and change made with direct
// storage calls (a formula search, then each selected document opened,
// changed and saved in a transaction of its own, as the run saves it).
// Target: the agent within 1.3 times the direct calls. A simple-action
// agent (modify field) over the same documents: within 1.5 times.
//
// Each iteration first puts the status back ("open" on every other
// document of the form) outside the timing, so every run changes the same
// documents.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_support.h"
#include "folio/agent.h"
#include "folio/formula.h"
#include "folio/ods.h"

namespace {

constexpr int kDocuments = 100000;
// The form that the stored agents, the formula in Direct and the list ofForm_ all select by. If
// the fortunes hold no such category, ofForm_ stays empty and the runs have nothing to change.
constexpr const char *kForm = "computers";

std::string Raw(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}
// Lays 16-bit words end to end in the machine's byte order, with no padding between them.
std::string Words(std::initializer_list<WORD> words) {
    std::string out;
    for (WORD w : words)
        out += Raw(&w, 2);
    return out;
}

// A stored record: signature, length, fixed words, tail; padded to even.
std::string Record(WORD sig, const std::string &fixed, const std::string &tail) {
    // The second word holds the place of the length, which is known only once the tail is on and
    // is then written over bytes 2 and 3.
    std::string r = Words({sig, 0}) + fixed + tail;
    const WORD length = static_cast<WORD>(r.size());
    std::memcpy(&r[2], &length, 2);
    // The pad byte comes after the length is taken and so is not counted in it: the form record
    // below has 4 + 8 + 9 = 21 bytes, says 21 and takes up 22.
    if (r.size() & 1)
        r.push_back('\0');
    return r;
}

// Returns the compiled bytes as a string of their own, copied while the handle is locked, so the
// handle can be freed before returning.
std::string Compile(const std::string &text) {
    DHANDLE code = 0;
    WORD length = 0;
    kvbench::Check(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
                   "VDBFormulaCompile");
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    OSMemFree(code);
    return bytes;
}

void SetText(NOTEHANDLE note, const char *name, const std::string &text) {
    // Appending does not replace an item, so the old one goes first. The result is ignored, which
    // lets the same helper fill a new note that has no such item yet.
    VDBItemDelete(note, name, static_cast<WORD>(std::strlen(name)));
    kvbench::Check(VDBItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)),
                                 DATATYPE_TEXT, text.data(), DWORD(text.size())),
                   "VDBItemAppend");
}

class Fixture {
public:
    Fixture() : platform_("kvbench-agents") {
        kvbench::Check(VDBDbCreateExtended("agents.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        kvbench::Check(VDBDbOpen("agents.vdb", &db_), "VDBDbOpen");
        std::vector<kvbench::Fortune> fortunes = kvbench::ReadFortunes(true);
        // The stand-by text keeps the modulo below from dividing by zero, and being of kForm it
        // puts all the documents into the selection.
        if (fortunes.empty())
            fortunes.push_back({kForm, "no fortunes installed"});
        for (int i = 0; i < kDocuments; ++i) {
            const kvbench::Fortune &f = fortunes[static_cast<size_t>(i) % fortunes.size()];
            NOTEHANDLE note = 0;
            kvbench::Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
            SetText(note, "Form", f.category);
            SetText(note, "Subject", f.subject);
            // These values follow the document's number. For documents of kForm, Reset writes them
            // again by position in ofForm_ before each run; the other forms keep what they get
            // here.
            SetText(note, "Status", i % 2 ? "closed" : "open");
            kvbench::Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
            // The ID is taken after the note is stored and before its handle is closed.
            if (f.category == kForm)
                ofForm_.push_back(NoteID(note));
            VDBNoteClose(note);
        }
        // Criteria: form used, and "open" in Status.
        ODS_ASSISTQUERYHEADER_REC header{};
        header.Header.Signature = SIG_QUERY_HEADER;
        header.Header.Length = 8;
        std::string query = Raw(&header, sizeof header);
        const std::string form(kForm);
        // The last fixed word is the length of the form's name, since the name is stored without a
        // terminator.
        query += Record(SIG_QUERY_FORMUSED, Words({0, 0}) + Words({1, WORD(form.size())}), form);
        query += Record(SIG_QUERY_TEXTTERMS,
                        Words({QUERY_TEXTTERMS_PLAIN, 0}) + Words({3, 0}) + std::string(36, '\0'), "AND");
        ODS_QUERYBYFIELD_REC byField{};
        byField.Header.Signature = SIG_QUERY_BYFIELD;
        byField.DataType = DATATYPE_TEXT;
        byField.Operator = QUERY_OP_CONTAINS;
        byField.FieldNameLength = 6;
        byField.ValueLength = 4;
        // The record is built by hand, so its length must count both texts: 6 bytes of "Status"
        // and 4 of "open" make the 10. That sum is even, so the texts call for no pad byte.
        byField.Header.Length = sizeof byField + 10;
        query += Raw(&byField, sizeof byField) + "Status" + "open";
        // The code follows the record's fixed part (flags, code length) as
        // long as the platform stores it.
        const std::string code = Compile("FIELD Status := \"done\"");
        std::string fixed = Words({0, 0, WORD(code.size())});
        // Record itself puts the 4 bytes of signature and length in front, hence the subtraction.
        // The zeros fill up the fixed part, so that the code starts exactly ODSLength bytes into
        // the record.
        fixed.resize(ODSLength(ODS_ACTIONFORMULA) - 4, '\0');
        formulaAgent_ = Agent("Formula", query, Record(SIG_ACTION_FORMULA, fixed, code), SIG_ACTION_FORMULA);
        simpleAgent_ =
            Agent("Simple", query,
                  Record(SIG_ACTION_MODIFYFIELD, Words({1, 0}) + Words({6, 4}), std::string("Statusdone")),
                  SIG_ACTION_MODIFYFIELD);
    }
    // The body runs before the members are destroyed, so the database is closed while platform_
    // still exists.
    ~Fixture() { VDBDbClose(db_); }

    static NOTEID NoteID(NOTEHANDLE note) {
        NOTEID id = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
        return id;
    }

    // Writes an agent as a design note, item by item, and returns its ID for Run. The query is
    // shared by both agents; records is the action, and kind, its signature, is stored again as a
    // number in $AssistType.
    NOTEID Agent(const char *title, const std::string &query, const std::string &records, WORD kind) {
        NOTEHANDLE n = 0;
        kvbench::Check(VDBNoteCreate(db_, &n), "VDBNoteCreate");
        // The filter class also keeps the agent notes out of the search in Direct, which asks for
        // documents only.
        WORD noteClass = NOTE_CLASS_FILTER;
        VDBNoteSetInfo(n, NOTE_INFO_CLASS, &noteClass);
        SetText(n, "$TITLE", title);
        SetText(n, "$Flags", "f3");
        SetText(n, "$AssistFlags", "E"); // enabled: the library opens no agent without it
        ODS_ASSISTINFO info{};
        info.Version = 1;
        info.TriggerType = 4;
        info.SearchType = ASSIST_SEARCH_ALL;
        VDBItemAppend(n, 0, "$AssistInfo", 11, 17, &info, sizeof info);
        VDBItemAppend(n, 0, "$AssistQuery", 12, 15, query.data(), DWORD(query.size()));
        // The action header is a single word with its own length, 2 bytes, in the high byte,
        // unlike the separate length word that Record writes.
        const std::string action = Words({SIG_ACTION_HEADER | (2 << 8)}) + records;
        VDBItemAppend(n, 0, "$AssistAction", 13, 16, action.data(), DWORD(action.size()));
        const double type = kind;
        VDBItemAppend(n, ITEM_SUMMARY, "$AssistType", 11, DATATYPE_NUMBER, &type, sizeof type);
        DWORD object = 0;
        kvbench::Check(VDBDbAllocObject(db_, 16, 1, 0, &object), "VDBDbAllocObject");
        // This value starts with its own type word, which VDBItemAppend takes as an argument
        // instead. With the object's type and its 4-byte ID it is 8 bytes long.
        const std::string item = Words({DATATYPE_OBJECT, OBJECT_ASSIST_RUNDATA}) + Raw(&object, 4);
        DHANDLE block = 0;
        OSMemAlloc(0, DWORD(item.size()), &block);
        std::memcpy(OSLockObject(block), item.data(), item.size());
        OSUnlockObject(block);
        kvbench::Check(VDBItemAppendObject(n, ITEM_SUMMARY, "$AssistRunInfo", 14, BLOCKID{block, 0, 0},
                                           DWORD(item.size()), TRUE),
                       "VDBItemAppendObject");
        kvbench::Check(VDBNoteUpdate(n, 0), "VDBNoteUpdate");
        const NOTEID id = NoteID(n);
        VDBNoteClose(n);
        return id;
    }

    // Every other document of the form open again, the others closed.
    void Reset() {
        // The position in ofForm_ decides the status, so the number of open documents is the same
        // before every run. Without this step a second run would find them all "done" and select
        // nothing.
        for (size_t i = 0; i < ofForm_.size(); ++i) {
            NOTEHANDLE note = 0;
            kvbench::Check(VDBNoteOpen(db_, ofForm_[i], 0, &note), "VDBNoteOpen");
            SetText(note, "Status", i % 2 ? "closed" : "open");
            kvbench::Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
            VDBNoteClose(note);
        }
    }

    // Even positions are open, so an odd count rounds up: 5 documents give 3, 4 give 2. This is
    // worked out from the list, not counted during a run.
    size_t Open() const { return (ofForm_.size() + 1) / 2; }

    // The selection and the change through storage calls alone.
    DWORD Direct() {
        // The formula states the same two conditions as the agents' stored query, so that both
        // sides change the same documents.
        DHANDLE formula = 0;
        const std::string text = std::string("SELECT Form = \"") + kForm + "\" & @Contains(Status; \"open\")";
        kvbench::Check(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &formula, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr),
                       "VDBFormulaCompile");
        std::vector<NOTEID> ids;
        kvbench::Check(VDBSearch(
                           db_, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *p, const SEARCH_MATCH *m, const ITEM_TABLE *) -> STATUS {
                               // Only notes flagged as matching are collected. The IDs are
                               // gathered first and the documents changed after the search has
                               // ended, so no update happens in the middle of it.
                               if (m->MatchFlags & SE_FMATCH)
                                   static_cast<std::vector<NOTEID> *>(p)->push_back(m->NoteID);
                               return NOERROR;
                           },
                           &ids, nullptr),
                       "VDBSearch");
        OSMemFree(formula);
        for (NOTEID id : ids) {
            NOTEHANDLE note = 0;
            kvbench::Check(VDBNoteOpen(db_, id, 0, &note), "VDBNoteOpen");
            SetText(note, "Status", "done");
            kvbench::Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
            VDBNoteClose(note);
        }
        return static_cast<DWORD>(ids.size());
    }

    // Opening the agent and making its context are part of the timed work. The context is made
    // from the agent's handle and so is destroyed before that handle is closed.
    void Run(NOTEID agent) {
        DHANDLE hAgent = 0, hContext = 0;
        kvbench::Check(AgentOpen(db_, agent, &hAgent), "AgentOpen");
        kvbench::Check(AgentCreateRunContext(hAgent, nullptr, 0, &hContext), "AgentCreateRunContext");
        kvbench::Check(AgentRun(hAgent, hContext, 0, 0), "AgentRun");
        AgentDestroyRunContext(hContext);
        AgentClose(hAgent);
    }

    NOTEID formulaAgent_ = 0, simpleAgent_ = 0;

private:
    kvbench::Platform platform_;
    DBHANDLE db_ = 0;
    // In order of creation, which Reset relies on to give each document the same status every
    // time.
    std::vector<NOTEID> ofForm_;
};

Fixture &Shared() {
    // The benchmarks call this ahead of their loops, so building the documents is not timed.
    static Fixture *fixture = new Fixture; // built once for every benchmark
    return *fixture;
}

void BM_DirectCalls(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.Reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.Direct());
    }
    state.counters["changed"] = static_cast<double>(f.Open());
}

void BM_FormulaAgent(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.Reset();
        state.ResumeTiming();
        f.Run(f.formulaAgent_);
    }
    state.counters["changed"] = static_cast<double>(f.Open());
}

void BM_SimpleActionAgent(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.Reset();
        state.ResumeTiming();
        f.Run(f.simpleAgent_);
    }
    state.counters["changed"] = static_cast<double>(f.Open());
}

// The 2 seconds are timed work, and the paused Reset does not count towards them, so a benchmark
// takes longer than that to finish. The library may call the function again with more iterations;
// the fixture is then reused.
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FormulaAgent)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimpleActionAgent)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
