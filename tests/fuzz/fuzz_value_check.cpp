// Fuzz target: any bytes as an item value. The first byte picks the data
// type, the rest is the value.
//
// The layout check answers 0 or ERR_INVALID_VALUE and nothing else, and a
// value it passes can be read by its own counts: every entry of a text list
// lies inside the value's bytes, and the counts of number and time lists
// account for every byte, and compiled formula code lies inside the value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "folio/formula.h"
#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace {

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "value check fuzz failed: %s\n", what);
        std::abort();
    }
}

const WORD kTypes[] = {DATATYPE_OBJECT,       DATATYPE_NOTEREF_LIST, DATATYPE_NOTELINK_LIST, DATATYPE_NUMBER,
                       DATATYPE_NUMBER_RANGE, DATATYPE_TIME,         DATATYPE_TIME_RANGE,    DATATYPE_TEXT,
                       DATATYPE_TEXT_LIST,    DATATYPE_FORMULA};

WORD Word(const std::vector<uint8_t> &value, size_t at) {
    WORD w;
    std::memcpy(&w, value.data() + at, sizeof w);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const WORD type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    // A copy of exactly the value's size, so that reading past it is caught.
    const std::vector<uint8_t> value(data + 1, data + size);
    const STATUS status = VDBValueCheck(type, value.empty() ? nullptr : value.data(), DWORD(value.size()));
    Check(status == NOERROR || status == ERR_INVALID_VALUE, "the check answers 0 or ERR_INVALID_VALUE");
    if (status != NOERROR || value.empty())
        return 0;

    switch (type) {
    case DATATYPE_TEXT_LIST: {
        const WORD count = ListGetNumEntries(value.data(), FALSE);
        const char *begin = reinterpret_cast<const char *>(value.data());
        const char *end = begin + value.size();
        unsigned sum = 0;
        for (WORD i = 0; i < count; ++i) {
            char *text = nullptr;
            WORD length = 0;
            Check(ListGetText(value.data(), FALSE, i, &text, &length) == NOERROR, "every entry can be read");
            Check(length == 0 || (text >= begin && text + length <= end),
                  "every entry lies inside the value");
            for (WORD k = 0; k < length; ++k)
                sum += static_cast<unsigned char>(text[k]);
        }
        volatile unsigned keep = sum;
        (void)keep;
        break;
    }
    case DATATYPE_NUMBER_RANGE:
    case DATATYPE_TIME_RANGE: {
        Check(value.size() >= 4, "a list has its two counts");
        const size_t entries = Word(value, 0), ranges = Word(value, 2);
        Check(4 + entries * 8 + ranges * 16 == value.size(), "the counts account for every byte");
        break;
    }
    case DATATYPE_NUMBER:
    case DATATYPE_TIME:
        Check(value.size() == 8, "a number or time is 8 bytes");
        break;
    case DATATYPE_FORMULA: {
        // Compiled code whose header and chunks stay inside the value.
        DHANDLE block = NULLHANDLE;
        Check(OSMemAlloc(0, DWORD(value.size()), &block) == NOERROR, "allocation");
        std::memcpy(OSLockObject(block), value.data(), value.size());
        OSUnlockObject(block);
        WORD length = 0;
        Check(VDBFormulaGetSize(block, &length) == NOERROR && length <= value.size(),
              "formula code lies inside the value");
        OSMemFree(block);
        break;
    }
    default:
        break;
    }
    return 0;
}
