// The formula engine against hand-written C++: the sample add-in's delete
// formula, ((@Integer(@Now -  @Modified) / 60 ) > 5), over 100,000 notes in
// memory, next to a loop doing the same comparison on the same notes. Both
// read each note's modification stamp through the note interface the engine
// evaluates on. The engine is expected to stay within 20 times the loop's
// time, and to parse the formula once per compute context however many
// notes it evaluates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "formula/compute.h"

namespace {

constexpr size_t kNotes = 100000;
const char kDeleteFormula[] = "((@Integer(@Now -  @Modified) / 60 ) > 5)";

// An in-memory note that knows its stamps and nothing else.
class StampNote : public folio::formula::NoteAccess {
public:
    explicit StampNote(const TIMEDATE &modified) : modified_(modified) {}
    bool ReadItem(std::string_view, std::string *) override { return false; }
    STATUS WriteItem(std::string_view, const void *, size_t) override { return ERR_NOT_SUPPORTED; }
    STATUS DeleteItem(std::string_view) override { return ERR_NOT_SUPPORTED; }
    bool GetTime(folio::formula::NoteTime, TIMEDATE *time) override {
        *time = modified_;
        return true;
    }
    NOTEID GetNoteID() override { return 4; }
    bool GetUNID(UNIVERSALNOTEID *) override { return false; }
    bool IsResponse() override { return false; }

private:
    TIMEDATE modified_;
};

struct Data {
    TIMEDATE now{};
    std::vector<std::unique_ptr<folio::formula::NoteAccess>> notes; // modified over the last twenty minutes
};

const Data &TestData() {
    static const Data data = [] {
        Data d;
        OSCurrentTIMEDATE(&d.now);
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> age(0, 1200 * 100);
        d.notes.reserve(kNotes);
        for (size_t i = 0; i < kNotes; ++i) {
            TIMEDATE t = d.now;
            TimeDateIncrement(&t, -age(random));
            d.notes.push_back(std::make_unique<StampNote>(t));
        }
        return d;
    }();
    return data;
}

void BM_DeleteFormulaEngine(benchmark::State &state) {
    const Data &data = TestData();
    DHANDLE code = NULLHANDLE, compute = NULLHANDLE;
    WORD length = 0;
    if (VDBFormulaCompile(nullptr, 0, kDeleteFormula, sizeof kDeleteFormula - 1, &code, &length, nullptr,
                          nullptr, nullptr, nullptr, nullptr) != NOERROR ||
        VDBComputeStart(0, OSLockObject(code), &compute) != NOERROR) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    OSUnlockObject(code);
    OSMemFree(code);

    folio::formula::EvalOptions options;
    options.wantValue = false; // a search needs only the decision
    folio::formula::EvalResult result;
    const size_t parses = folio::formula::ComputeParseCount();
    size_t selected = 0;
    for (auto _ : state) {
        // One search: the context is held and @Now fixed for its length.
        folio::formula::ComputeRun run(compute, &data.now);
        selected = 0;
        for (const auto &note : data.notes) {
            if (run.Evaluate(note.get(), options, &result) != NOERROR) {
                state.SkipWithError("evaluation failed");
                break;
            }
            selected += result.selected;
        }
        benchmark::DoNotOptimize(selected);
    }
    if (folio::formula::ComputeParseCount() != parses)
        state.SkipWithError("the formula was parsed again during evaluation");
    VDBComputeStop(compute);
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(int64_t(state.iterations() * kNotes));
}
BENCHMARK(BM_DeleteFormulaEngine)->Unit(benchmark::kMillisecond);

// The same comparison written by hand: whole seconds since the modification,
// divided by 60, above 5.
void BM_DeleteFormulaHandWritten(benchmark::State &state) {
    const Data &data = TestData();
    size_t selected = 0;
    for (auto _ : state) {
        selected = 0;
        for (const auto &note : data.notes) {
            TIMEDATE modified;
            note->GetTime(folio::formula::NoteTime::Modified, &modified);
            const int64_t days = int64_t(data.now.Innards[1] & TIMEDATE_JDN_MASK) -
                                 int64_t(modified.Innards[1] & TIMEDATE_JDN_MASK);
            const int64_t ticks = int64_t(data.now.Innards[0]) - int64_t(modified.Innards[0]);
            const double seconds = double(days * int64_t(TIMEDATE_TICKS_PER_DAY) + ticks) / 100.0;
            selected += (double(int64_t(seconds)) / 60.0) > 5.0;
        }
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(int64_t(state.iterations() * kNotes));
}
BENCHMARK(BM_DeleteFormulaHandWritten)->Unit(benchmark::kMillisecond);

} // namespace
