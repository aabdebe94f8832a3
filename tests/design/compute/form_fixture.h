// Forms for the compute tests: field records with compiled formulas in a
// form's "$Body", stored through the platform.
#ifndef TESTS_DESIGN_COMPUTE_FORM_FIXTURE_H
#define TESTS_DESIGN_COMPUTE_FORM_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "../../notes/documents/doc_fixture.h"
#include "folio/formula.h"
#include "folio/os.h"

namespace formtest {

using kvtest::Bytes;
using kvtest::Check;

// Field flags of the compute options.
constexpr WORD kEditable = 0x0002 | 0x0008;
constexpr WORD kComputed = 0x0100 | 0x0008;
constexpr WORD kForDisplay = 0x0100;
constexpr WORD kWhenComposed = 0x0000;

struct FieldSpec {
    std::string name;
    WORD flags = kEditable;
    WORD dataType = DATATYPE_TEXT;
    std::string value, translation, validation; // formula texts, "" for none
};

// The compiled code of a formula ("" for none).
inline std::string Code(const std::string &text) {
    if (text.empty())
        return std::string();
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    STATUS error = 0;
    WORD line = 0, column = 0, offset = 0, errorLength = 0;
    Check(VDBFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &code, &length, &error,
                            &line, &column, &offset, &errorLength),
          "VDBFormulaCompile");
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    OSMemFree(code);
    return bytes;
}

inline void PutWord(std::string *out, size_t at, WORD w) {
    (*out)[at] = static_cast<char>(w & 0xFF);
    (*out)[at + 1] = static_cast<char>(w >> 8);
}

// One field record: the fixed part, then the formulas and the name.
inline std::string FieldRecord(const FieldSpec &f) {
    const std::string value = Code(f.value), translation = Code(f.translation),
                      validation = Code(f.validation);
    std::string record(36, '\0');
    PutWord(&record, 0, 0xFF8A);
    PutWord(&record, 4, f.flags);
    PutWord(&record, 6, f.dataType);
    PutWord(&record, 22, static_cast<WORD>(value.size()));
    PutWord(&record, 24, static_cast<WORD>(translation.size()));
    PutWord(&record, 28, static_cast<WORD>(validation.size()));
    PutWord(&record, 30, static_cast<WORD>(f.name.size()));
    record += value + translation + validation + f.name;
    PutWord(&record, 2, static_cast<WORD>(record.size()));
    if (record.size() % 2)
        record.push_back('\0');
    return record;
}

inline std::string Body(const std::vector<FieldSpec> &fields) {
    std::string body;
    for (const FieldSpec &f : fields)
        body += FieldRecord(f);
    return body;
}

// Reads items as the platform holds them in a document's open note.
class ComputeTest : public doctest::DocumentsTest {
protected:
    // The item's data type and bytes after the type word in the open note;
    // "missing" when there is none.
    static std::string Item(KVDocument &document, const char *name) {
        NOTEHANDLE note = document.GetNoteHandle(1);
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        if (VDBItemInfo(note, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length) !=
            NOERROR)
            return "missing";
        const char *p = static_cast<const char *>(OSLockBlock(value));
        std::string out = std::to_string(type) + ":" + std::string(p + 2, length - 2);
        OSUnlockBlock(value);
        return out;
    }
    static std::string Text(const std::string &t) { return std::to_string(DATATYPE_TEXT) + ":" + t; }
    static std::string Num(double d) { return std::to_string(DATATYPE_NUMBER) + ":" + kvtest::Number(d); }
};

} // namespace formtest

#endif
