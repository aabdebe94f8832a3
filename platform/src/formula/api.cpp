// The C functions of folio/formula.h.
#include "folio/formula.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "folio/os.h"
#include "folio/status.h"
#include "formula/code.h"
#include "formula/compute.h"
#include "formula/syntax.h"

using namespace folio::formula;

namespace {

// The formula whose code, as the first chunk of merged code, makes the code
// a view's selection formula.
const char kSelectAllText[] = "SELECT @All";

// Owns its payload, unlike Chunk, whose view points into the locked block. VDBFormulaMerge and
// VDBFormulaSummaryItem need copies because ReadBlock unlocks the block before WriteBlock resizes
// it.
struct OwnedChunk {
    WORD tag;
    std::string payload;
};

// Reads the code held in a memory block.
STATUS ReadBlock(DHANDLE handle, std::vector<OwnedChunk> *out, WORD *flags) {
    // The block's size is the bound handed to ReadCode, so a total length in the header that runs
    // past the block is refused as corrupt.
    DWORD size = 0;
    STATUS status = OSMemGetSize(handle, &size);
    if (status != NOERROR)
        return status;
    const void *code = OSLockObject(handle);
    if (!code)
        return ERR_BAD_HANDLE;
    std::vector<Chunk> chunks;
    status = ReadCode(code, size, &chunks, flags);
    out->clear();
    if (status == NOERROR)
        for (const Chunk &c : chunks)
            out->push_back({c.tag, std::string(c.payload)});
    OSUnlockObject(handle);
    return status;
}

// Replaces the code held in a memory block (which must not be locked).
STATUS WriteBlock(DHANDLE handle, const std::vector<OwnedChunk> &owned, WORD selectFlag) {
    // These views point into `owned`, so it must stay unchanged until BuildCode has copied the
    // payloads into `code`.
    std::vector<Chunk> chunks;
    for (const OwnedChunk &c : owned)
        chunks.push_back({c.tag, c.payload});
    std::string code;
    // The new code is built completely before the block is touched, so a result that is too long
    // leaves the old code as it was.
    STATUS status = BuildCode(chunks, selectFlag, &code);
    if (status != NOERROR)
        return status;
    status = OSMemRealloc(handle, DWORD(code.size()));
    if (status != NOERROR)
        return status;
    // The address is taken only after the resize, since a pointer from an earlier lock need not
    // hold once the block has been reallocated.
    void *p = OSLockObject(handle);
    if (!p)
        return ERR_BAD_HANDLE;
    std::memcpy(p, code.data(), code.size());
    OSUnlockObject(handle);
    return NOERROR;
}

// 1-based line and column (in bytes) of an offset.
void LineAndColumn(const char *text, size_t offset, WORD *line, WORD *column) {
    size_t lines = 1, lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++lines;
            lineStart = i + 1;
        }
    }
    if (line)
        *line = WORD(lines > 0xFFFF ? 0xFFFF : lines);
    if (column)
        *column = WORD(offset - lineStart + 1 > 0xFFFF ? 0xFFFF : offset - lineStart + 1);
}

// The bytes a function given only a pointer to code may read there: the rest
// of the memory block the pointer lies in (code is handed over in locked
// blocks), else what the code's own header claims.
size_t CodeRoom(const void *code) {
    size_t room = SIZE_MAX;
    // A null pointer also gives SIZE_MAX; ReadCode refuses null itself before it uses the bound.
    return code && folio::MemBlockRoom(code, &room) ? room : SIZE_MAX;
}

// Keeps C++ exceptions from crossing the C interface by turning them into statuses. The bad_alloc
// handler has to come before the catch-all, or running out of memory would be reported as a bad
// parameter.
template <typename F> STATUS Guarded(F body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_BAD_PARAMETER;
    }
}

} // namespace

// Errors come on two levels. A formula that fails to compile answers ERR_FORMULA_COMPILE, with the
// precise status in retCompileError and the place in the retError outputs. Bad parameters and
// memory failures are answered directly and leave retCompileError at NOERROR. Every output except
// retCode may be null.
STATUS VDBFormulaCompile(const char *name, WORD nameLength, const char *text, WORD textLength,
                         DHANDLE *retCode, WORD *retCodeLength, STATUS *retCompileError, WORD *retErrorLine,
                         WORD *retErrorColumn, WORD *retErrorOffset, WORD *retErrorLength) {
    return Guarded([&]() -> STATUS {
        if (retCode)
            *retCode = NULLHANDLE;
        if (retCodeLength)
            *retCodeLength = 0;
        if (retCompileError)
            *retCompileError = NOERROR;
        if (retErrorLine)
            *retErrorLine = 0;
        if (retErrorColumn)
            *retErrorColumn = 0;
        if (retErrorOffset)
            *retErrorOffset = 0;
        if (retErrorLength)
            *retErrorLength = 0;
        // A null text is accepted with length 0 and parsed as an empty text. The outputs are
        // already cleared by now, so a caller sees null and zero values after a refusal too.
        if (!retCode || (!text && textLength) || (!name && nameLength) || nameLength > kMaxSummaryNameLength)
            return ERR_BAD_PARAMETER;

        ParsedFormula formula;
        ParseError error;
        std::string code;
        if (ParseFormula(text ? text : "", textLength, &formula, &error)) {
            const std::string canonical = PrintFormula(formula);
            // The canonical text plus the headers can exceed the code limit even when the source
            // was short enough to parse. That is reported as a compile error spanning the whole
            // text, from offset 0 for textLength bytes.
            if (BuildCode({{kChunkFormula, canonical}}, formula.hasSelect ? kFlagSelect : 0, &code) !=
                NOERROR)
                error = ParseError{ERR_FORMULA_TOO_LONG, 0, textLength};
        }
        // Failure is recognised by the error's status, not by what ParseFormula answered, so the
        // parser has to set a status whenever it answers false.
        if (error.status != NOERROR) {
            if (retCompileError)
                *retCompileError = error.status;
            LineAndColumn(text, error.offset, retErrorLine, retErrorColumn);
            if (retErrorOffset)
                *retErrorOffset = WORD(error.offset);
            if (retErrorLength)
                *retErrorLength = WORD(error.length);
            return ERR_FORMULA_COMPILE;
        }
        // BuildCode limits the code to 65,534 bytes, so its size fits the WORD length below.
        const STATUS status = NewBlock(code, retCode);
        if (status == NOERROR && retCodeLength)
            *retCodeLength = WORD(code.size());
        return status;
    });
}

STATUS VDBFormulaDecompile(const void *code, BOOL selectionFormula, DHANDLE *retText, WORD *retTextLength) {
    return Guarded([&]() -> STATUS {
        if (retText)
            *retText = NULLHANDLE;
        if (retTextLength)
            *retTextLength = 0;
        if (!retText)
            return ERR_BAD_PARAMETER;
        std::vector<Chunk> chunks;
        // The chunks are views into the caller's code, which must stay in place until the text has
        // been assembled.
        const STATUS status = ReadCode(code, CodeRoom(code), &chunks);
        if (status != NOERROR)
            return status;
        // The formulas before the first summary name: a view's select-all
        // prefix and its own selection formula.
        std::vector<std::string_view> formulas;
        for (const Chunk &c : chunks) {
            if (c.tag != kChunkFormula)
                break;
            formulas.push_back(c.payload);
        }
        // ReadCode accepts only code whose first chunk is a formula, so formulas[0] exists.
        std::string text(formulas[0]);
        // With the formulas "SELECT @All", "A" and "B", a selection formula reads as "A; B", while
        // without the flag only "SELECT @All" is answered. A single formula is answered as it is
        // in both cases, because there is no prefix to drop.
        if (selectionFormula && formulas.size() > 1) {
            text.clear();
            for (size_t i = 1; i < formulas.size(); ++i) {
                if (!text.empty() && !formulas[i].empty())
                    text += "; ";
                text += formulas[i];
            }
        }
        if (text.empty())
            return ERR_FORMULA_NO_TEXT;
        const STATUS made = NewBlock(text, retText);
        // The length fits a WORD: each "; " takes 2 bytes where the chunk header in the code took
        // 4, so the joined text is shorter than the code it came from.
        if (made == NOERROR && retTextLength)
            *retTextLength = WORD(text.size());
        return made;
    });
}

// Appends the chunks of hAppend to hCode and leaves hAppend unchanged. Order carries the meaning:
// when hCode ends in a name added by VDBFormulaSummaryItem, the first formula appended becomes
// that item's formula in ComputeStart.
STATUS VDBFormulaMerge(DHANDLE hAppend, DHANDLE hCode) {
    return Guarded([&]() -> STATUS {
        std::vector<OwnedChunk> appended, code;
        WORD appendedFlags = 0, codeFlags = 0;
        STATUS status = ReadBlock(hAppend, &appended, &appendedFlags);
        if (status == NOERROR)
            status = ReadBlock(hCode, &code, &codeFlags);
        if (status != NOERROR)
            return status;
        // Merged selection code keeps its prefix only once.
        if (appended.size() > 1 && appended[0].payload == kSelectAllText)
            return ERR_FORMULA_MERGE_SELECT;
        code.insert(code.end(), appended.begin(), appended.end());
        // Only the SELECT flag has to be carried over from both sides, as BuildCode works out the
        // other flags from the combined chunks.
        return WriteBlock(hCode, code, WORD((codeFlags | appendedFlags) & kFlagSelect));
    });
}

// Answers the total length from the code's header, which can be less than the size of the memory
// block.
STATUS VDBFormulaGetSize(DHANDLE hCode, WORD *retLength) {
    return Guarded([&]() -> STATUS {
        if (retLength)
            *retLength = 0;
        if (!retLength)
            return ERR_BAD_PARAMETER;
        DWORD size = 0;
        STATUS status = OSMemGetSize(hCode, &size);
        if (status != NOERROR)
            return status;
        const void *p = OSLockObject(hCode);
        if (!p)
            return ERR_BAD_HANDLE;
        status = CheckCode(p, size);
        if (status == NOERROR) {
            // The length is little-endian in bytes 2 and 3: 0x2C and 0x01 give 0x012C, or 300.
            // CheckCode has already established that these bytes lie within the block.
            const uint8_t *bytes = static_cast<const uint8_t *>(p);
            *retLength = WORD(bytes[2] | (bytes[3] << 8));
        }
        OSUnlockObject(hCode);
        return status;
    });
}

STATUS VDBFormulaSummaryItem(DHANDLE hCode, const char *name, WORD nameLength) {
    return Guarded([&]() -> STATUS {
        if (!name || nameLength == 0 || nameLength > kMaxSummaryNameLength)
            return ERR_BAD_PARAMETER;
        std::vector<OwnedChunk> code;
        WORD flags = 0;
        const STATUS status = ReadBlock(hCode, &code, &flags);
        if (status != NOERROR)
            return status;
        // The name goes last and has no formula yet. Unless one is merged in directly after it,
        // ComputeStart treats it as the note's own item of that name.
        code.push_back({kChunkSummaryName, std::string(name, nameLength)});
        return WriteBlock(hCode, code, flags);
    });
}

STATUS VDBComputeStart(WORD flags, const void *code, DHANDLE *retCompute) {
    return Guarded([&]() -> STATUS { return ComputeStart(code, CodeRoom(code), retCompute); });
}

STATUS VDBComputeEvaluate(DHANDLE hCompute, NOTEHANDLE hNote, DHANDLE *retResult, WORD *retResultLength,
                          DWORD *retFlag1, DWORD *retFlag2, DWORD *retNoteModified) {
    return Guarded([&]() -> STATUS {
        if (retResult)
            *retResult = NULLHANDLE;
        if (retResultLength)
            *retResultLength = 0;
        if (retFlag1)
            *retFlag1 = 0;
        if (retFlag2)
            *retFlag2 = 0;
        if (retNoteModified)
            *retNoteModified = 0;
        if (!retResult || !retResultLength)
            return ERR_BAD_PARAMETER;

        // Owns the opened note until the evaluation is over. It stays null when no note is given,
        // and the formulas then run without one.
        std::unique_ptr<NoteAccess> note;
        if (hNote != NULLHANDLE) {
            const NoteOpener opener = CurrentNoteOpener();
            if (!opener)
                return ERR_BAD_HANDLE;
            const STATUS status = opener(hNote, &note);
            if (status != NOERROR)
                return status;
        }
        EvalResult result;
        // The default options ask for the selection value but not for summary items.
        const STATUS status = ComputeEvaluateNote(hCompute, note.get(), EvalOptions(), &result);
        // Set before the status is examined, because a formula that fails may already have written
        // or deleted an item.
        if (retNoteModified)
            *retNoteModified = result.noteModified ? 1 : 0;
        if (status != NOERROR)
            return status;
        const STATUS made = NewBlock(result.value, retResult);
        if (made == NOERROR)
            *retResultLength = WORD(result.value.size());
        return made;
    });
}

STATUS VDBComputeStop(DHANDLE hCompute) {
    return Guarded([&]() -> STATUS { return ComputeStop(hCompute); });
}
