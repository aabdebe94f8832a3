// Helpers of the formula tests: an in-memory note, compiling and evaluating
// in one call, and building item values.
#ifndef FORMULA_FORMULA_SUPPORT_H
#define FORMULA_FORMULA_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "formula/compute.h"
#include "formula/noteaccess.h"
#include "testutil.h"
#include "timefields.h"

namespace formulatest {

using kvtest::ScopedTZ;

// ---- Item values ----

inline std::string Word(WORD w) {
    // Low byte first, as item values store it: 0x0500 becomes the bytes 00 05. The braces matter,
    // because with parentheses the two arguments would mean a repeat count and a character.
    return std::string{char(w & 0xFF), char(w >> 8)};
}
// Copies the object's memory as it stands, so T should be a plain type without pointers or
// padding.
template <typename T> std::string Raw(const T &v) {
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// No length is stored; the text runs to the end of the value.
inline std::string TextValue(const std::string &text) {
    return Word(0x0500) + text;
}
// All lengths come before all texts, hence the two loops. "a" and "bc" give the type, the count 2,
// the lengths 1 and 2, then abc: 11 bytes.
inline std::string TextListValue(const std::vector<std::string> &texts) {
    std::string v = Word(0x0501) + Word(WORD(texts.size()));
    for (const std::string &t : texts)
        v += Word(WORD(t.size()));
    for (const std::string &t : texts)
        v += t;
    return v;
}
inline std::string NumberValue(double n) {
    return Word(0x0300) + Raw(n);
}
// The count is followed by a zero word before the numbers, so two numbers take 2 + 4 + 16 = 22
// bytes.
inline std::string NumberListValue(const std::vector<double> &numbers) {
    std::string v = Word(0x0301) + Word(WORD(numbers.size())) + Word(0);
    for (double n : numbers)
        v += Raw(n);
    return v;
}
inline std::string TimeValue(const TIMEDATE &t) {
    return Word(0x0400) + Raw(t);
}

// A UTC stamp (zone byte 0).
inline TIMEDATE Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    TIME t = kvtest::Fields(year, month, day, hour, minute, second);
    // TimeLocalToGM returns true on failure. The check does not stop the test, so a bad date is
    // reported but a stamp is still returned.
    EXPECT_FALSE(TimeLocalToGM(&t));
    return t.GM;
}

// ---- An in-memory note ----

class MemoryNote : public folio::formula::NoteAccess {
public:
    // Go through Key for every access, or a name in capitals will not be found.
    std::map<std::string, std::string> items; // lower-case name -> item value
    TIMEDATE created{}, modified{}, accessed{};
    // When false, GetTime answers false and leaves the caller's stamp untouched.
    bool hasTimes = true;
    NOTEID noteId = 0x1234;
    UNIVERSALNOTEID unid{{{0x11111111, 0x22222222}}, {{0x33333333, 0x44444444}}};
    bool response = false;
    // Borrowed, so it must outlive the note's use.
    const folio::formula::CollectionPosition *position = nullptr;
    STATUS writeStatus = NOERROR; // answered by WriteItem and DeleteItem when set
    // Counts successful writes and deletes made through the interface; Set does not add to it.
    int writes = 0;

    // Folds only A to Z, whatever the locale; other bytes stay as they are.
    static std::string Key(std::string_view name) {
        std::string k(name);
        for (char &c : k)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return k;
    }
    // Prepares a note directly, bypassing writeStatus.
    void Set(const std::string &name, const std::string &value) { items[Key(name)] = value; }
    bool Has(const std::string &name) const { return items.count(Key(name)) != 0; }
    // A missing item gives a string of no bytes, unlike an item holding empty text, which still
    // has its type word.
    std::string Get(const std::string &name) const {
        auto it = items.find(Key(name));
        return it == items.end() ? std::string() : it->second;
    }

    bool ReadItem(std::string_view name, std::string *value) override {
        auto it = items.find(Key(name));
        if (it == items.end())
            return false;
        *value = it->second;
        return true;
    }
    STATUS WriteItem(std::string_view name, const void *value, size_t length) override {
        // A refused write returns before anything is counted or stored.
        if (writeStatus)
            return writeStatus;
        ++writes;
        // The explicit length keeps zero bytes, which item values commonly contain.
        items[Key(name)] = std::string(static_cast<const char *>(value), length);
        return NOERROR;
    }
    STATUS DeleteItem(std::string_view name) override {
        if (writeStatus)
            return writeStatus;
        ++writes;
        // Deleting an absent item also succeeds and is counted.
        items.erase(Key(name));
        return NOERROR;
    }
    bool GetTime(folio::formula::NoteTime which, TIMEDATE *time) override {
        if (!hasTimes)
            return false;
        *time = which == folio::formula::NoteTime::Created    ? created
                : which == folio::formula::NoteTime::Modified ? modified
                                                              : accessed;
        return true;
    }
    NOTEID GetNoteID() override { return noteId; }
    bool GetUNID(UNIVERSALNOTEID *out) override {
        *out = unid;
        return true;
    }
    bool IsResponse() override { return response; }
    const folio::formula::CollectionPosition *GetPosition() override { return position; }
};

// ---- Compiling and evaluating ----

struct Compiled {
    STATUS status = 0; // of VDBFormulaCompile
    STATUS error = 0;  // the compile error
    WORD offset = 0, length = 0;
    std::string code; // the code's bytes
};

// Copies the bytes while the block is locked; the caller still owns the block and must free it.
inline std::string BlockBytes(DHANDLE h, size_t length) {
    const char *p = static_cast<const char *>(OSLockObject(h));
    std::string bytes(p, length);
    OSUnlockObject(h);
    return bytes;
}

inline Compiled Compile(const std::string &text) {
    Compiled c;
    DHANDLE h = NULLHANDLE;
    WORD length = 0, line = 0;
    // Two outputs share one variable because their values are not used; the error's offset and
    // length are kept.
    c.status = VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &h, &length, &c.error, &line,
                                 &line, &c.offset, &c.length);
    if (c.status == NOERROR) {
        // On failure this is skipped and code stays empty.
        c.code = BlockBytes(h, length);
        OSMemFree(h);
    }
    return c;
}

// The text that code decompiles to ("" for ERR_FORMULA_NO_TEXT).
inline std::string Decompile(const std::string &code, BOOL selection = FALSE, STATUS *status = nullptr) {
    DHANDLE h = NULLHANDLE;
    WORD length = 0;
    const STATUS s = VDBFormulaDecompile(code.data(), selection, &h, &length);
    if (status)
        *status = s;
    if (s != NOERROR)
        return std::string();
    std::string text = BlockBytes(h, length);
    OSMemFree(h);
    return text;
}

// The canonical text of a formula, or a failure.
inline std::string Canonical(const std::string &text) {
    Compiled c = Compile(text);
    // The failure is recorded without ending the test, and the caller gets an empty string.
    EXPECT_EQ(c.status, NOERROR) << text << " error " << std::hex << c.error << " at " << std::dec
                                 << c.offset;
    return c.status == NOERROR ? Decompile(c.code) : std::string();
}

struct Evaluated {
    STATUS status = 0;
    std::string value; // item value
    bool selected = false;
    bool modified = false;
    std::vector<folio::formula::SummaryValue> summaries;
};

// Runs one whole cycle of start, evaluation and stop. The results are copied even when evaluation
// fails, so callers should look at status first.
inline Evaluated EvaluateCode(const std::string &code, folio::formula::NoteAccess *note = nullptr,
                              const TIMEDATE *now = nullptr, bool summaries = false) {
    Evaluated e;
    DHANDLE compute = NULLHANDLE;
    e.status = folio::formula::ComputeStart(code.data(), code.size(), &compute);
    // A failed start leaves no context to stop.
    if (e.status != NOERROR)
        return e;
    folio::formula::EvalOptions options;
    // Only the pointer is passed on, so the caller's stamp must stay alive for the call; null lets
    // @Now read the clock.
    options.now = now;
    options.wantSummaries = summaries;
    folio::formula::EvalResult r;
    e.status = folio::formula::ComputeEvaluateNote(compute, note, options, &r);
    e.value = r.value;
    e.selected = r.selected;
    e.modified = r.noteModified;
    e.summaries = r.summaries;
    EXPECT_EQ(folio::formula::ComputeStop(compute), NOERROR);
    return e;
}

// Compiles and evaluates; a compile error is reported as its status.
inline Evaluated Evaluate(const std::string &text, folio::formula::NoteAccess *note = nullptr,
                          const TIMEDATE *now = nullptr) {
    Compiled c = Compile(text);
    if (c.status != NOERROR) {
        Evaluated e;
        // The detailed compile error is preferred; the call's own status serves when there is
        // none.
        e.status = c.error ? c.error : c.status;
        return e;
    }
    return EvaluateCode(c.code, note, now);
}

// Readable form of an item value for failure messages.
inline std::string Show(const std::string &value) {
    // Too short to hold a type word.
    if (value.size() < 2)
        return "<" + std::to_string(value.size()) + " bytes>";
    // The casts to uint8_t prevent sign extension, which would spoil the type where char is
    // signed.
    const WORD type = WORD(uint8_t(value[0]) | (uint8_t(value[1]) << 8));
    char head[32];
    std::snprintf(head, sizeof head, "type %04X:", type);
    std::string out = head;
    for (size_t i = 2; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // Characters are shown as such only for text types, so "ab" reads "type 0500:ab", while
        // the bytes of numbers and times are always hex.
        if (c >= 0x20 && c < 0x7F && type >= 0x0500) {
            out.push_back(char(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace formulatest

#endif
