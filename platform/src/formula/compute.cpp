// Compute contexts and their table.
#include "formula/compute.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "folio/formula.h"
#include "folio/status.h"
#include "folio/time.h"
#include "formula/code.h"
#include "formula/evaluator.h"
#include "formula/syntax.h"

namespace folio::formula {

namespace {

// One summary item of merged code, made from a name chunk and, if a formula chunk follows
// directly, that formula.
struct Summary {
    std::string name;
    std::unique_ptr<ParsedFormula> formula; // null: the note's item of that name
};

// After ComputeStart the formulas are only read, so several threads can evaluate them together;
// `scratch` is the part that changes and needs `busy`.
struct Context {
    std::vector<ParsedFormula> selection; // the formulas before the first summary name
    std::vector<Summary> summaries;
    std::mutex busy;   // held while an evaluation uses `scratch`
    Evaluator scratch; // reused from note to note, so its buffers are too
};

// Guards gContexts and gNextHandle. It is held for lookups and table changes, not while formulas
// are parsed or run.
std::mutex gTableMutex;
std::unordered_map<DHANDLE, std::shared_ptr<Context>> gContexts;
// Handles count up from here and are never reused while the process lives.
DHANDLE gNextHandle = 0x00C00001;
std::atomic<size_t> gParseCount{0};
std::atomic<NoteOpener> gNoteOpener{nullptr};

// The reference is copied under the lock, so the context outlives a ComputeStop that removes it
// from the table meanwhile.
std::shared_ptr<Context> FindContext(DHANDLE handle) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    auto it = gContexts.find(handle);
    return it == gContexts.end() ? nullptr : it->second;
}

bool ParseChunk(std::string_view text, ParsedFormula *formula) {
    ParseError error;
    // Counts attempts, including those that fail. Relaxed order is enough because no other data
    // depends on the counter.
    gParseCount.fetch_add(1, std::memory_order_relaxed);
    return ParseFormula(text.data(), text.size(), formula, &error);
}

} // namespace

// Answers the opener that was set before, which lets a caller put it back later.
NoteOpener SetNoteOpener(NoteOpener opener) {
    return gNoteOpener.exchange(opener);
}
NoteOpener CurrentNoteOpener() {
    return gNoteOpener.load();
}
size_t ComputeParseCount() {
    return gParseCount.load(std::memory_order_relaxed);
}

STATUS ComputeStart(const void *code, size_t length, DHANDLE *compute) {
    if (!compute)
        return ERR_BAD_PARAMETER;
    *compute = NULLHANDLE;
    std::vector<Chunk> chunks;
    STATUS status = ReadCode(code, length, &chunks);
    if (status != NOERROR)
        return status;
    // The context is filled before it enters the table, so a formula that fails to parse leaves
    // neither a handle nor an entry behind.
    auto context = std::make_shared<Context>();
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk &c = chunks[i];
        if (c.tag == kChunkSummaryName) {
            Summary summary;
            summary.name.assign(c.payload);
            // For the chunks formula, name A, formula, name B, the first formula goes to
            // `selection`, A gets the second one, and B keeps a null formula. The extra increment
            // below stops A's formula from being visited again.
            if (i + 1 < chunks.size() && chunks[i + 1].tag == kChunkFormula) {
                summary.formula = std::make_unique<ParsedFormula>();
                if (!ParseChunk(chunks[i + 1].payload, summary.formula.get()))
                    return ERR_FORMULA_CORRUPT;
                ++i;
            }
            context->summaries.push_back(std::move(summary));
        } else if (context->summaries.empty()) {
            context->selection.emplace_back();
            if (!ParseChunk(c.payload, &context->selection.back()))
                return ERR_FORMULA_CORRUPT;
        }
        // A second formula after a summary's own has no name to compute and is not run.
    }
    std::lock_guard<std::mutex> lock(gTableMutex);
    const DHANDLE handle = gNextHandle++;
    gContexts.emplace(handle, std::move(context));
    *compute = handle;
    return NOERROR;
}

STATUS ComputeStop(DHANDLE compute) {
    // Declared outside the locked block so that, if this is the last reference, the context is
    // destroyed after the table mutex has been released.
    std::shared_ptr<Context> context;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        auto it = gContexts.find(compute);
        if (it == gContexts.end())
            return ERR_BAD_HANDLE;
        context = std::move(it->second);
        gContexts.erase(it);
    }
    return NOERROR; // an evaluation still running keeps its own reference
}

namespace {

// The summary items of merged code, in chunk order.
[[gnu::noinline]] void EvaluateSummaries(Evaluator &evaluator, const Context &context, NoteAccess *note,
                                         EvalResult *result) {
    std::string item;
    Value column;
    for (const Summary &s : context.summaries) {
        SummaryValue out;
        out.name = s.name;
        if (s.formula) {
            // A failure is recorded in this item's own status and the loop goes on, so `summaries`
            // keeps one entry per name in chunk order.
            out.status = evaluator.Run(*s.formula, &column);
            if (out.status == NOERROR)
                out.status = EncodeValue(column, &out.value);
            out.present = out.status == NOERROR;
        } else if (note && note->ReadItem(s.name, &item)) {
            out.present = true;
            out.value = item;
        }
        result->summaries.push_back(std::move(out));
    }
}

// The value of the selection formulas as an item value.
[[gnu::noinline]] STATUS SelectionValue(Evaluator &evaluator, const Context &context, std::string *out) {
    Value value = Value::Text(std::string());
    for (const ParsedFormula &formula : context.selection) {
        // Each run overwrites the value, so the last formula's value is encoded; the first failure
        // ends the loop.
        const STATUS status = evaluator.Run(formula, &value);
        if (status != NOERROR)
            return status;
    }
    return EncodeValue(value, out);
}

// Fills a result the caller may reuse from note to note, so the fields of the previous note are
// reset or overwritten here.
STATUS Evaluate(Evaluator &evaluator, const Context &context, NoteAccess *note, const EvalOptions &options,
                EvalResult *result) {
    result->selected = false;
    result->noteModified = false;
    result->value.clear();
    if (!result->summaries.empty())
        result->summaries.clear();
    // One instant serves the selection and every summary item.
    evaluator.Reset(note, options.now);

    // Each selection formula runs with its own variables; the last decides.
    STATUS status = NOERROR;
    if (options.wantValue) {
        status = SelectionValue(evaluator, context, &result->value);
    } else {
        for (const ParsedFormula &formula : context.selection)
            if ((status = evaluator.Run(formula)) != NOERROR)
                break;
    }
    // Read before the status is examined, since a formula may change the note and then fail.
    result->noteModified = evaluator.NoteModified();
    result->deleteDocument = evaluator.DeleteDocument();
    result->failedItem.clear();
    if (status != NOERROR) {
        result->value.clear();
        result->failedItem = evaluator.LastItem();
        return status;
    }
    // Taken before the summary formulas run on the same evaluator.
    result->selected = !context.selection.empty() && evaluator.Selected();
    if (options.wantSummaries && (result->selected || options.summariesAlways)) {
        EvaluateSummaries(evaluator, context, note, result);
        // Summary formulas can write items as well, so the answer is read again.
        result->noteModified = evaluator.NoteModified();
    }
    return NOERROR;
}

// A context taken for a time: its scratch evaluator when no other thread
// holds it, else one of its own.
struct Holder {
    // The lock is only tried, so a busy context costs a separate evaluator instead of a wait. An
    // unknown handle leaves `context` null, and Scratch must not be called then.
    explicit Holder(DHANDLE compute) : context(FindContext(compute)) {
        if (context) {
            lock = std::unique_lock<std::mutex>(context->busy, std::try_to_lock);
            if (!lock.owns_lock())
                own = std::make_unique<Evaluator>();
        }
    }
    Evaluator &Scratch() { return own ? *own : context->scratch; }

    // The member order matters: members are destroyed in reverse, so `lock` releases the context's
    // mutex before `context` drops what may be the last reference to it.
    std::shared_ptr<Context> context;
    std::unique_lock<std::mutex> lock;
    std::unique_ptr<Evaluator> own;
};

STATUS Guarded(Holder &holder, NoteAccess *note, const EvalOptions &options, EvalResult *result) {
    if (!result)
        return ERR_BAD_PARAMETER;
    if (!holder.context)
        return ERR_BAD_HANDLE;
    // Running out of memory midway may leave the result half filled, so it is replaced by an empty
    // one.
    try {
        return Evaluate(holder.Scratch(), *holder.context, note, options, result);
    } catch (const std::bad_alloc &) {
        *result = EvalResult();
        return ERR_MEMORY;
    }
}

} // namespace

STATUS ComputeEvaluateNote(DHANDLE compute, NoteAccess *note, const EvalOptions &options,
                           EvalResult *result) {
    // Covers the Holder's construction too, which may allocate an evaluator of its own.
    try {
        Holder holder(compute);
        return Guarded(holder, note, options, result);
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

// The Holder lives as long as the run. If it got the context's lock, other threads evaluating the
// same context use their own evaluators until the run ends.
struct ComputeRun::State {
    explicit State(DHANDLE compute) : holder(compute) {}
    Holder holder;
    TIMEDATE now{};
};

ComputeRun::ComputeRun(DHANDLE compute, const TIMEDATE *now) : state_(std::make_unique<State>(compute)) {
    if (now)
        state_->now = *now;
    else
        OSCurrentTIMEDATE(&state_->now);
}

ComputeRun::~ComputeRun() = default;

STATUS ComputeRun::Status() const {
    return state_->holder.context ? NOERROR : ERR_BAD_HANDLE;
}

STATUS ComputeRun::Evaluate(NoteAccess *note, const EvalOptions &options, EvalResult *result) {
    // The caller's options are const, so the run's instant is set in a copy.
    EvalOptions pinned = options;
    pinned.now = &state_->now;
    return Guarded(state_->holder, note, pinned, result);
}

} // namespace folio::formula
