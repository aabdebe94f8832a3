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
#include "kvdb.h"
#include "kvdts.h"
#include "kvitema.h"
#include "kvnote.h"
#include "kvnum.h"
#include "kvtest.h"
#include "kvtext.h"

namespace notetest {

using kvtest::ThrownBy;


inline void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(std::string(what) + " failed: " + kvtest::StatusText(status));
}

// One item as the platform stores it: name, data type, the data after the
// type word, flags.
struct RawItem {
    std::string name;
    WORD type;
    std::string data;
    WORD flags = 0;
};

inline std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}
inline std::string Number(double d) {
    return Bytes(&d, sizeof d);
}
inline std::string Stamp(DWORD time, DWORD date) {
    TIMEDATE t = {{time, date}};
    return Bytes(&t, sizeof t);
}
// A platform text list: count, the entries' lengths, the texts.
inline std::string TextList(const std::vector<std::string> &entries) {
    std::string data;
    WORD count = static_cast<WORD>(entries.size());
    data += Bytes(&count, 2);
    for (const std::string &e : entries) {
        WORD length = static_cast<WORD>(e.size());
        data += Bytes(&length, 2);
    }
    for (const std::string &e : entries)
        data += e;
    return data;
}
// A number or time list: list count, range count 0, the entries.
inline std::string List(const std::vector<std::string> &entries) {
    WORD header[2] = {static_cast<WORD>(entries.size()), 0};
    std::string data = Bytes(header, sizeof header);
    for (const std::string &e : entries)
        data += e;
    return data;
}

inline std::string Str(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

class NotesTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        Check(VDBDbCreateExtended(kDbName, 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        ASSERT_EQ(KVNOERROR, Session().GetDatabase(kDbName, &db_, KVString()));
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        SessionTest::TearDown();
    }

    KVDatabaseBody *Db() const { return db_.GetDatabaseBody(); }
    DHANDLE DbHandle() const { return Db()->GetDbHandle(); }

    // Appends the items to an open platform note.
    static void AppendItems(NOTEHANDLE note, const std::vector<RawItem> &items) {
        for (const RawItem &item : items)
            Check(VDBItemAppend(note, item.flags, item.name.data(), static_cast<WORD>(item.name.size()),
                                item.type, item.data.data(), static_cast<DWORD>(item.data.size())),
                  "VDBItemAppend");
    }

    // Stores a note of noteClass holding items; answers its note ID.
    NOTEID StoreNote(WORD noteClass, const std::vector<RawItem> &items) const {
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        NOTEID id = 0;
        try {
            Check(VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass), "VDBNoteSetInfo");
            AppendItems(note, items);
            Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
            Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        } catch (...) {
            VDBNoteClose(note);
            throw;
        }
        VDBNoteClose(note);
        return id;
    }

    // The items of a stored note as the platform reads them, in note order.
    std::vector<RawItem> ReadNote(NOTEID id) const {
        NOTEHANDLE note = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
        std::vector<RawItem> items;
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        STATUS status = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
        while (status == NOERROR) {
            char name[300] = {};
            WORD nameLength = 0, flags = 0;
            VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr);
            const char *p = static_cast<const char *>(OSLockBlock(value));
            items.push_back({std::string(name, nameLength), type, std::string(p + 2, length - 2), flags});
            OSUnlockBlock(value);
            BLOCKID previous = item;
            status = VDBItemInfoNext(note, previous, nullptr, 0, &item, &type, &value, &length);
        }
        VDBNoteClose(note);
        return items;
    }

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
    KVDatabase db_;
};

} // namespace notetest

#endif
