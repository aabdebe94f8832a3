// Fuzz target: any bytes as a full-text query over a small indexed
// database.
//
// Whatever the query, the search answers a status and never crashes; when it
// finds documents, they are documents of the database and the result block
// is there. The query text never reaches the index as syntax, so a query
// cannot find more than the database holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "folio/ft.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

#include "fuzz_support.h"

namespace {

using fuzzsupport::Check;

constexpr DWORD kDocuments = 3;

void Store(DBHANDLE db, const char *subject, const char *body) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note) == NOERROR, "note created");
    Check(VDBItemAppend(note, 0, "Subject", 7, DATATYPE_TEXT, subject, DWORD(std::string(subject).size())) ==
              NOERROR,
          "subject appended");
    Check(VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, body, DWORD(std::string(body).size())) == NOERROR,
          "body appended");
    Check(VDBNoteUpdate(note, 0) == NOERROR, "note stored");
    VDBNoteClose(note);
}

// The platform started on a fresh data directory with one indexed database.
DBHANDLE IndexedDatabase() {
    DBHANDLE db = fuzzsupport::OpenFreshDatabase("fuzz-ft", "ft.vdb");
    Store(db, "red apple", "crisp fruit from the north");
    Store(db, "green apple pie", "apple apple pie and cream");
    Store(db, "red car", "fast and loud");
    Check(FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr) == NOERROR, "index built");
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzsupport::TargetName() = "full-text query fuzz";
    static const DBHANDLE db = IndexedDatabase();
    const std::string query(reinterpret_cast<const char *>(data), size); // up to its first NUL
    DHANDLE search = NULLHANDLE;
    Check(FTOpenSearch(&search) == NOERROR, "search opened");
    DWORD found = 0;
    DHANDLE results = NULLHANDLE;
    const STATUS status =
        FTSearch(db, &search, NULLHANDLE, query.c_str(), 0x288, 250, NULLHANDLE, &found, nullptr, &results);
    Check(status < 0x4000, "a status of the platform");
    if (status == NOERROR) {
        Check(found >= 1 && found <= kDocuments, "no more hits than documents");
        Check(results != NULLHANDLE, "hits come with their block");
    }
    if (results != NULLHANDLE)
        OSMemFree(results);
    FTCloseSearch(search);
    return 0;
}
