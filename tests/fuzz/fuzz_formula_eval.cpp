// Fuzz target: evaluation, and compiled code from untrusted bytes.
//
// The first byte chooses what the rest is:
//   even  formula text, evaluated on a small in-memory note, alone and merged
//         after the select-all formula with summary items;
//   odd   compiled code as stored records could hold it, handed to
//         decompile, compute-start and the functions that take a code block.
// Nothing may crash, loop or read outside the code it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "formula/compute.h"
#include "formula/noteaccess.h"

namespace {

// Aborts by itself rather than through assert, so the checks also hold in builds with NDEBUG, and
// the fuzzer records the abort as a crash.
void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "formula fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Low byte first: Word(0x0501) gives the bytes 01 05.
std::string Word(WORD w) {
    return std::string{char(w & 0xFF), char(w >> 8)};
}

class FuzzNote : public folio::formula::NoteAccess {
public:
    // Each value is a type word followed by its data, the form ReadItem hands out. The keys are
    // written in lower case because lookups go through Key, which lowers the name asked for.
    FuzzNote() {
        double n = 42;
        TIMEDATE t = {{3600 * 100, 2461000}};
        items_["subject"] = Word(0x0500) + "Hello";
        items_["form"] = Word(0x0500) + "Memo";
        // A list: type word, count 2, lengths 1 and 2, then the packed text, so the entries are
        // "a" and "bc".
        items_["tags"] = Word(0x0501) + Word(2) + Word(1) + Word(2) + "abc";
        items_["count"] = Word(0x0300) + std::string(reinterpret_cast<char *>(&n), 8);
        items_["due"] = Word(0x0400) + std::string(reinterpret_cast<char *>(&t), 8);
        items_["body"] = Word(0x0001) + std::string("\x01\x02", 2);
        // Claims nine entries but ends right after the count, so a reader that trusts the count
        // would run past the value.
        items_["broken"] = Word(0x0501) + Word(9);
    }
    // Lowers ASCII letters only. Reads, writes and deletes all use it, so "Subject" and "SUBJECT"
    // reach the same item.
    static std::string Key(std::string_view name) {
        std::string k(name);
        for (char &c : k)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return k;
    }
    bool ReadItem(std::string_view name, std::string *value) override {
        auto it = items_.find(Key(name));
        if (it == items_.end())
            return false;
        *value = it->second;
        return true;
    }
    // The length counts the type word, hence the minimum of 2. An item already stored under the
    // name is replaced.
    STATUS WriteItem(std::string_view name, const void *value, size_t length) override {
        Check(length >= 2 && length <= 0xFFFF, "written values fit an item");
        items_[Key(name)] = std::string(static_cast<const char *>(value), length);
        return NOERROR;
    }
    // Deleting an item that does not exist also succeeds.
    STATUS DeleteItem(std::string_view name) override {
        items_.erase(Key(name));
        return NOERROR;
    }
    // Whichever time is asked for, the answer is the same constant, so that an input replays
    // identically.
    bool GetTime(folio::formula::NoteTime, TIMEDATE *time) override {
        *time = TIMEDATE{{1234, 2460990}};
        return true;
    }
    NOTEID GetNoteID() override { return 8; }
    bool GetUNID(UNIVERSALNOTEID *unid) override {
        std::memset(unid, 0x5A, sizeof *unid);
        return true;
    }
    bool IsResponse() override { return true; }
    // Points into the note, so it is valid only while the note lives.
    const folio::formula::CollectionPosition *GetPosition() override { return &position_; }

private:
    std::map<std::string, std::string> items_;
    folio::formula::CollectionPosition position_{"1.2", 3, 4, false};
};

// The caller owns the block and frees it with OSMemFree.
DHANDLE NewBlock(const std::string &bytes) {
    DHANDLE h = NULLHANDLE;
    Check(OSMemAlloc(0, DWORD(bytes.size()), &h) == NOERROR, "allocation");
    // Empty input skips the copy but still takes the lock, so that the unlock below has its pair.
    if (!bytes.empty())
        std::memcpy(OSLockObject(h), bytes.data(), bytes.size());
    else
        OSLockObject(h);
    OSUnlockObject(h);
    return h;
}

// Code that ComputeStart refuses ends the run here with nothing to release. The caller keeps the
// code locked or alive throughout the call.
void Evaluate(const void *code, size_t size, bool summaries) {
    DHANDLE compute = NULLHANDLE;
    if (folio::formula::ComputeStart(code, size, &compute) != NOERROR)
        return;
    FuzzNote note;
    TIMEDATE now = {{0, 2461000}};
    folio::formula::EvalOptions options;
    options.now = &now;
    options.wantSummaries = summaries;
    folio::formula::EvalResult result;
    // Both passes share the context, note and result, so the second one meets the items the first
    // wrote or deleted and a result that is already filled.
    for (int i = 0; i < 2; ++i) {
        const STATUS status = folio::formula::ComputeEvaluateNote(compute, &note, options, &result);
        Check(status != NOERROR || result.value.size() >= 2, "a value on success");
        for (const auto &s : result.summaries)
            Check(!s.present || s.value.size() >= 2, "summary values hold a type");
    }
    DHANDLE block = NULLHANDLE;
    WORD length = 0;
    // The same context once more, now with no note. The block is freed only on success.
    if (VDBComputeEvaluate(compute, 0, &block, &length, nullptr, nullptr, nullptr) == NOERROR)
        OSMemFree(block);
    Check(VDBComputeStop(compute) == NOERROR, "context stops");
}

void FuzzText(const std::string &text) {
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    // Text that does not compile leaves no block to free.
    if (VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, nullptr, nullptr,
                          nullptr, nullptr, nullptr) != NOERROR)
        return;
    Evaluate(OSLockObject(code), length, false);
    OSUnlockObject(code);

    // The formula as a view's selection with two columns.
    const char selectAll[] = "SELECT @All";
    DHANDLE view = NULLHANDLE;
    Check(VDBFormulaCompile(nullptr, 0, selectAll, sizeof selectAll - 1, &view, &length, nullptr, nullptr,
                            nullptr, nullptr, nullptr) == NOERROR,
          "select-all compiles");
    // The second argument is the one that grows: code is appended to view and stays usable for the
    // second merge below.
    const STATUS merged = VDBFormulaMerge(code, view);
    Check(merged == NOERROR || merged == ERR_FORMULA_TOO_LONG, "merge of plain code");
    // The steps run in order and stop at the first failure, so code goes in twice with a summary
    // item after each merge.
    if (VDBFormulaSummaryItem(view, "$1", 2) == NOERROR && VDBFormulaMerge(code, view) == NOERROR &&
        VDBFormulaSummaryItem(view, "Subject", 7) == NOERROR) {
        // The size comes from the block because length still holds that of the select-all formula
        // before the merges.
        DWORD size = 0;
        Check(OSMemGetSize(view, &size) == NOERROR, "merged code has a size");
        Evaluate(OSLockObject(view), size, true);
        OSUnlockObject(view);
        DHANDLE text2 = NULLHANDLE;
        const STATUS s = VDBFormulaDecompile(OSLockObject(view), TRUE, &text2, &length);
        OSUnlockObject(view);
        Check(s == NOERROR || s == ERR_FORMULA_NO_TEXT, "merged code decompiles");
        if (s == NOERROR)
            OSMemFree(text2);
    }
    OSMemFree(view);
    OSMemFree(code);
}

void FuzzCode(const uint8_t *data, size_t size) {
    // A copy of exactly the given size: reading past it is caught. Code is
    // read no further than the length its holder knows, whatever its header
    // claims, and a pointer into a block no further than the block's end.
    const std::vector<uint8_t> exact(data, data + size);
    Evaluate(exact.data(), exact.size(), true);
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    DHANDLE block = NewBlock(bytes);
    const void *locked = OSLockObject(block);
    for (BOOL selection : {FALSE, TRUE}) {
        DHANDLE text = NULLHANDLE;
        WORD length = 0;
        const STATUS s = VDBFormulaDecompile(locked, selection, &text, &length);
        if (s == NOERROR)
            OSMemFree(text);
        else
            Check(text == NULLHANDLE, "no text block after a failure");
    }
    DHANDLE compute = NULLHANDLE;
    if (VDBComputeStart(0, locked, &compute) == NOERROR)
        VDBComputeStop(compute);
    // The locked pointer is not used after this; the calls below take the handle, and some of them
    // add to the block.
    OSUnlockObject(block);

    // The functions that take the block itself.
    WORD length = 0;
    // The status is ignored here and in the merges below, since refusing bad code is a fine answer
    // and only a crash counts.
    VDBFormulaGetSize(block, &length);
    const char plain[] = "1";
    DHANDLE one = NULLHANDLE;
    Check(VDBFormulaCompile(nullptr, 0, plain, 1, &one, &length, nullptr, nullptr, nullptr, nullptr,
                            nullptr) == NOERROR,
          "plain formula compiles");
    // The untrusted block is first the source and then the target. By the second merge, one may
    // already hold its code.
    VDBFormulaMerge(block, one);
    VDBFormulaMerge(one, block);
    VDBFormulaSummaryItem(block, "Name", 4);
    OSMemFree(one);
    OSMemFree(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The selector byte needs one byte, and the rest may be up to MAXFORMULALENGTH long. A size of
    // 1 is allowed and tests empty text or empty code.
    if (size < 1 || size > MAXFORMULALENGTH + 1)
        return 0;
    // For example, byte 2 followed by "1+1" compiles and evaluates that text, while byte 3
    // followed by the same three characters treats them as compiled code.
    if (data[0] % 2 == 0)
        FuzzText(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    else
        FuzzCode(data + 1, size - 1);
    return 0;
}
