// Fuzz target: any bytes as the value of a composite item that a
// compound-text context renders.
//
// Rendering answers 0 or ERR_COMPOUND_RECORD and nothing else; a refused
// value leaves the context as it was, and an accepted one gives records that
// each fit the written value, at even offsets, with nothing left over.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "folio/compound.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

#include "fuzz_support.h"

namespace {

using fuzzsupport::Check;

// Largest value the fuzzer appends (the platform's item values stay below
// 64 KB).
constexpr size_t kMaxValue = 60000;

// The platform started on a fresh data directory with one open database.
DBHANDLE Database() {
    DBHANDLE db = fuzzsupport::OpenFreshDatabase("fuzz-cd", "cd.vdb");
    return db;
}

// Walks the records of a value (after its type word): every one fits.
void CheckRecords(const unsigned char *p, size_t size) {
    size_t offset = 0;
    while (offset < size) {
        Check(size - offset >= 2, "a record header fits");
        size_t header = p[offset + 1] == 0 ? 6 : p[offset + 1] == 0xFF ? 4 : 2;
        Check(size - offset >= header, "the whole header fits");
        size_t length = header == 2   ? p[offset + 1]
                        : header == 4 ? size_t(p[offset + 2]) | size_t(p[offset + 3]) << 8
                                      : size_t(p[offset + 2]) | size_t(p[offset + 3]) << 8 |
                                            size_t(p[offset + 4]) << 16 | size_t(p[offset + 5]) << 24;
        Check(length >= header && length <= size - offset, "the record fits");
        offset += length + length % 2;
    }
    Check(offset == size, "nothing is left over");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzsupport::TargetName() = "compound render fuzz";
    static const DBHANDLE db = Database();
    if (size > kMaxValue)
        size = kMaxValue;
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note) == NOERROR, "note created");
    if (VDBItemAppend(note, 0, "Rich", 4, DATATYPE_COMPOSITE, data, DWORD(size)) != NOERROR) {
        VDBNoteClose(note);
        return 0;
    }
    DHANDLE context = 0;
    Check(CompoundTextCreate(note, "Out", &context) == NOERROR, "context made");
    const STATUS status = CompoundTextAddRenderedNote(context, note, 0, 0);
    Check(status == NOERROR || status == ERR_COMPOUND_RECORD, "rendering answers 0 or ERR_COMPOUND_RECORD");
    DHANDLE buffer = 0;
    DWORD length = 0;
    Check(CompoundTextClose(context, &buffer, &length, nullptr, 0) == NOERROR, "context closed");
    Check(length >= 2, "the value has its type word");
    const unsigned char *p = static_cast<const unsigned char *>(OSLockObject(buffer));
    if (status == ERR_COMPOUND_RECORD)
        Check(length == 2, "a refused value leaves the context as it was");
    CheckRecords(p + 2, length - 2);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    VDBNoteClose(note);
    return 0;
}
