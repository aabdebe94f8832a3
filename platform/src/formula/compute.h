// Compute contexts: compiled code checked and parsed once, then evaluated on
// any number of notes. This is the engine's entry point for the stand-in's
// other families (searches, collections, agents) and for tests; the C
// functions VDBComputeStart/Evaluate/Stop use the same contexts.
//
// A context is named by a DHANDLE from its own guarded table. It is used by
// one thread at a time; an evaluation that finds the context busy on another
// thread still works, with its own scratch state.
#ifndef FOLIO_FORMULA_COMPUTE_H
#define FOLIO_FORMULA_COMPUTE_H

#include <memory>
#include <string>
#include <vector>

#include "folio/global.h"
#include "formula/noteaccess.h"

namespace folio::formula {

struct EvalOptions {
    // The instant @Now answers. A search or collection build reads the clock
    // once and passes it for every note, so that @Now stays fixed for its
    // length; null reads the clock once per evaluation.
    const TIMEDATE *now = nullptr;
    // Encode the value of the selection formulas into EvalResult::value.
    bool wantValue = true;
    // Compute the summary items of merged code (only for a selected note).
    bool wantSummaries = false;
    // With wantSummaries: compute them whether or not the note is selected
    // (a folder's members take their column values from the folder's code).
    bool summariesAlways = false;
};

struct SummaryValue {
    std::string name;
    STATUS status = 0;    // not 0: the item's formula failed with this status
    bool present = false; // false: a name without code whose item the note lacks
    std::string value;    // item value: data-type word and data
};

struct EvalResult {
    bool selected = false;       // the note is selected (last SELECT, or a true value)
    bool noteModified = false;   // an item was written or deleted
    bool deleteDocument = false; // @DeleteDocument ran
    std::string value;           // item value of the selection formulas (with wantValue)
    std::string failedItem;      // after a failure: the item the formula last read or wrote, or ""
    std::vector<SummaryValue> summaries;
};

// Checks code against the `length` bytes the caller holds at `code` (see
// ReadCode: nothing beyond them is read) and parses it into a new context
// (the code is not kept). ERR_FORMULA_CORRUPT for code that fails a check
// or holds a formula that does not parse.
FOLIO_API STATUS ComputeStart(const void *code, size_t length, DHANDLE *compute);
FOLIO_API STATUS ComputeStop(DHANDLE compute);

// Evaluates the context on a note (null: none). Answers the status of the
// selection formulas: 0, or the error that ended them (the note is then not
// selected). Summary items fail one by one in their own status.
FOLIO_API STATUS ComputeEvaluateNote(DHANDLE compute, NoteAccess *note, const EvalOptions &options,
                                     EvalResult *result);

// One search or collection build over a compute context: holds the context
// for its whole length (so each note costs no table lookup) and fixes @Now
// once, at its start or to the instant given, for every note it evaluates.
// Used by one thread.
class FOLIO_API ComputeRun {
public:
    ComputeRun(DHANDLE compute, const TIMEDATE *now = nullptr);
    ~ComputeRun();
    ComputeRun(const ComputeRun &) = delete;
    ComputeRun &operator=(const ComputeRun &) = delete;

    // ERR_BAD_HANDLE when the handle names no context; Evaluate then answers it too.
    STATUS Status() const;
    // As ComputeEvaluateNote; options.now is ignored (the run's instant holds).
    STATUS Evaluate(NoteAccess *note, const EvalOptions &options, EvalResult *result);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How many times code has been parsed in this process (each context parses
// its code once, at its start).
FOLIO_API size_t ComputeParseCount();

// The note opener set by SetNoteOpener, or null.
NoteOpener CurrentNoteOpener();

} // namespace folio::formula

#endif
