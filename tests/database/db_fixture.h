// Fixture of the database tests: a started session on a fresh data directory
// with helpers that make databases and notes through the platform directly,
// so that a test sees the library only where it tests it.
#ifndef TESTS_DATABASE_DB_FIXTURE_H
#define TESTS_DATABASE_DB_FIXTURE_H

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"
#include "kvapi/notes/kvnote.h"

namespace dbtest {

using kvtest::Check;
using kvtest::ThrowAll;
using kvtest::ThrownBy;

// One text item of a note the fixture stores (ASCII, so native and platform
// text are the same bytes).
struct TextItem {
    const char *name;
    const char *value;
};

// A platform database handle closed when the object goes.
class PlatformDb {
public:
    explicit PlatformDb(const std::string &path) { Check(VDBDbOpen(path.c_str(), &handle_), "VDBDbOpen"); }
    ~PlatformDb() {
        if (handle_ != 0)
            VDBDbClose(handle_);
    }
    PlatformDb(const PlatformDb &) = delete;
    PlatformDb &operator=(const PlatformDb &) = delete;
    DBHANDLE Get() const { return handle_; }
    // Hands the handle over: the object no longer closes it.
    DBHANDLE Release() {
        DBHANDLE h = handle_;
        handle_ = 0;
        return h;
    }

private:
    DBHANDLE handle_ = 0;
};

class DatabaseTest : public kvtest::SessionTest {
protected:
    // Makes an empty database file in the data directory; answers its
    // (relative) path.
    std::string CreateDatabase(const std::string &name = "test.vdb") {
        kvtest::CreatePlatformDatabase(name);
        return name;
    }

    // Stores a note of noteClass with the given summary text items; answers
    // its note ID.
    static NOTEID AddNote(DBHANDLE db, WORD noteClass, std::initializer_list<TextItem> items) {
        std::vector<kvtest::RawItem> raw;
        for (const TextItem &item : items)
            raw.push_back({item.name, DATATYPE_TEXT, item.value, ITEM_SUMMARY});
        return kvtest::StoreNote(db, noteClass, raw);
    }
    static NOTEID AddNote(const std::string &path, WORD noteClass, std::initializer_list<TextItem> items) {
        PlatformDb db(path);
        return AddNote(db.Get(), noteClass, items);
    }
    static NOTEID AddDocument(DBHANDLE db, const char *subject) {
        return AddNote(db, NOTE_CLASS_DOCUMENT, {{"Subject", subject}});
    }

    // The note's state in the database: 0 (live), ERR_NOTE_DELETED or
    // ERR_NOTE_NOT_FOUND.
    static STATUS NoteState(DBHANDLE db, NOTEID id) {
        return VDBDbGetNoteInfo(db, id, nullptr, nullptr, nullptr);
    }
    static TIMEDATE Modified(DBHANDLE db, NOTEID id) {
        TIMEDATE modified = {};
        Check(VDBDbGetNoteInfo(db, id, nullptr, &modified, nullptr), "VDBDbGetNoteInfo");
        return modified;
    }

    // A closed database handle for path, made by the session.
    KVDatabase GetDatabase(const std::string &path) {
        KVDatabase db;
        KVSTATUS status = Session().GetDatabase(path.c_str(), &db, "");
        if (status != KVNOERROR)
            throw std::runtime_error("GetDatabase failed: " + kvtest::StatusText(status));
        return db;
    }
};

} // namespace dbtest

#endif
