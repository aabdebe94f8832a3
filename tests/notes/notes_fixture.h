// Fixture of the note tests: a started session with one open database made
// through the platform in the test's data directory, and helpers that store
// and read notes through the platform directly, so that a test meets the
// library only where it tests it.
#ifndef TESTS_NOTES_NOTES_FIXTURE_H
#define TESTS_NOTES_NOTES_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"

namespace notetest {

using kvtest::Bytes;
using kvtest::Check;
using kvtest::Number;
using kvtest::RawItem;
using kvtest::Str;
using kvtest::TextList;
using kvtest::ThrownBy;

inline std::string Stamp(DWORD time, DWORD date) {
    TIMEDATE t = {{time, date}};
    return Bytes(&t, sizeof t);
}
// A number or time list: list count, range count 0, the entries.
inline std::string List(const std::vector<std::string> &entries) {
    WORD header[2] = {static_cast<WORD>(entries.size()), 0};
    std::string data = Bytes(header, sizeof header);
    for (const std::string &e : entries)
        data += e;
    return data;
}

class NotesTest : public kvtest::OpenDatabaseTest {
protected:
    NotesTest() : OpenDatabaseTest(kDbName) {}

    // A handle bound to the stored note, open.
    KVNote OpenNote(NOTEID id, uint32_t openFlags = 0) {
        KVNote note(Db(), id);
        KVSTATUS status = note.Open(openFlags);
        if (status != KVNOERROR)
            throw std::runtime_error("opening a note failed: " + kvtest::StatusText(status));
        return note;
    }

    // A handle over a new, unsaved note body of the note type word.
    KVNote NewNote(uint32_t noteType = KVNOTETYPE_DOCUMENT) {
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = new KVNoteBody(Db(), noteType, &status);
        if (status != KVNOERROR) {
            delete body;
            throw std::runtime_error("new note failed: " + kvtest::StatusText(status));
        }
        KVNote note;
        note = body;
        return note;
    }

    static constexpr const char *kDbName = "notes.vdb";
};

} // namespace notetest

#endif
