// Fixture of the database tests: a started session on a fresh data directory
// with helpers that make databases and notes through the platform directly,
// so that a test sees the library only where it tests it.
#ifndef TESTS_DATABASE_DB_FIXTURE_H
#define TESTS_DATABASE_DB_FIXTURE_H

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvdb.h"
#include "kvnote.h"
#include "kvtest.h"

namespace dbtest {

// The status f throws, or 0 when it throws nothing.
template <class F> KVSTATUS ThrownBy(F f) {
    try {
        f();
    } catch (KVSTATUS s) {
        return s;
    }
    return KVNOERROR;
}

// Sets the global throw-all setting for the life of the object.
class ThrowAll {
public:
    explicit ThrowAll(int on) : saved_(KVGetThrowAllErrorsGlobal()) { KVSetThrowAllErrorsGlobal(on); }
    ~ThrowAll() { KVSetThrowAllErrorsGlobal(saved_); }
    ThrowAll(const ThrowAll &) = delete;
    ThrowAll &operator=(const ThrowAll &) = delete;

private:
    int saved_;
};

inline void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(std::string(what) + " failed: " + kvtest::StatusText(status));
}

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
        Check(VDBDbCreateExtended(name.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        return name;
    }

    // Stores a note of noteClass with the given summary text items; answers
    // its note ID.
    static NOTEID AddNote(DBHANDLE db, WORD noteClass, std::initializer_list<TextItem> items) {
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
        STATUS status = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
        for (const TextItem &item : items) {
            if (status == NOERROR)
                status =
                    VDBItemAppend(note, ITEM_SUMMARY, item.name, static_cast<WORD>(std::strlen(item.name)),
                                  DATATYPE_TEXT, item.value, static_cast<DWORD>(std::strlen(item.value)));
        }
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        NOTEID id = 0;
        if (status == NOERROR)
            status = VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
        VDBNoteClose(note);
        Check(status, "storing a note");
        return id;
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
