// Shared fixture of the tests that work on a database: a started session with
// one open database made through the platform in the test's data directory,
// and helpers that store and read notes through the platform directly, so
// that a test meets the library only where it tests it.
#ifndef KVTEST_KVDBTEST_H
#define KVTEST_KVDBTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvtest.h"

namespace kvtest {

// Throws when status (a platform or a library status) is not 0.
inline void Check(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed: " + StatusText(status));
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

// The bytes of a string.
inline std::string Str(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

// Makes an empty database file of the (relative) name in the data directory.
inline void CreatePlatformDatabase(const std::string &name) {
    Check(VDBDbCreateExtended(name.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
}

// Appends the items to an open platform note.
inline void AppendItems(NOTEHANDLE note, const std::vector<RawItem> &items) {
    for (const RawItem &item : items)
        Check(VDBItemAppend(note, item.flags, item.name.data(), static_cast<WORD>(item.name.size()),
                            item.type, item.data.data(), static_cast<DWORD>(item.data.size())),
              "VDBItemAppend");
}

// Stores a note of noteClass holding items in the open database; answers its
// note ID.
inline NOTEID StoreNote(DBHANDLE db, WORD noteClass, const std::vector<RawItem> &items) {
    NOTEHANDLE note = 0;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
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
inline std::vector<RawItem> ReadNote(DBHANDLE db, NOTEID id) {
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db, id, 0, &note), "VDBNoteOpen");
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

// Stores the note with every item of the name replaced by the items given
// (none: the name is dropped), appended after the note's other items;
// answers the platform's status of the store.
inline STATUS ReplaceItems(DBHANDLE db, NOTEID id, const std::string &name,
                           const std::vector<RawItem> &items) {
    NOTEHANDLE note = 0;
    STATUS status = VDBNoteOpen(db, id, 0, &note);
    if (status != NOERROR)
        return status;
    status = VDBItemDelete(note, name.data(), static_cast<WORD>(name.size()));
    if (status == ERR_ITEM_NOT_FOUND)
        status = NOERROR;
    for (const RawItem &item : items)
        if (status == NOERROR)
            status = VDBItemAppend(note, item.flags, item.name.data(), static_cast<WORD>(item.name.size()),
                                   item.type, item.data.data(), static_cast<DWORD>(item.data.size()));
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    VDBNoteClose(note);
    return status;
}

// The items other than "$UpdatedBy", the list of writers that every store
// of a document keeps up to date.
inline std::vector<RawItem> WithoutWriters(std::vector<RawItem> items) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const RawItem &item) { return item.name == "$UpdatedBy"; }),
                items.end());
    return items;
}

// The items but "$UpdatedBy" and those named in skip (stamps a store writes
// afresh), one line each with data type, flags and value: two stored forms
// of a note compared byte for byte.
inline std::string ItemsText(const std::vector<RawItem> &items, const std::vector<std::string> &skip = {}) {
    std::string out;
    for (const RawItem &item : WithoutWriters(items))
        if (std::find(skip.begin(), skip.end(), item.name) == skip.end())
            out += item.name + ':' + std::to_string(item.type) + ':' + std::to_string(item.flags) + '=' +
                   item.data + '\n';
    return out;
}

// The items of the name among items, in their order.
inline std::vector<RawItem> ItemsNamed(const std::vector<RawItem> &items, const std::string &name) {
    std::vector<RawItem> found;
    for (const RawItem &item : items)
        if (item.name == name)
            found.push_back(item);
    return found;
}

// A started session with one open database of the name given at
// construction, made through the platform in the test's data directory.
class OpenDatabaseTest : public SessionTest {
protected:
    explicit OpenDatabaseTest(const char *dbName) : dbName_(dbName) {}

    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        CreatePlatformDatabase(dbName_);
        ASSERT_EQ(KVNOERROR, Session().GetDatabase(dbName_, &db_, KVString()));
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        SessionTest::TearDown();
    }

    KVDatabaseBody *Db() const { return db_.GetDatabaseBody(); }
    DHANDLE DbHandle() const { return Db()->GetDbHandle(); }

    static void AppendItems(NOTEHANDLE note, const std::vector<RawItem> &items) {
        kvtest::AppendItems(note, items);
    }
    NOTEID StoreNote(WORD noteClass, const std::vector<RawItem> &items) const {
        return kvtest::StoreNote(DbHandle(), noteClass, items);
    }
    std::vector<RawItem> ReadNote(NOTEID id) const { return kvtest::ReadNote(DbHandle(), id); }
    STATUS ReplaceItems(NOTEID id, const std::string &name, const std::vector<RawItem> &items) const {
        return kvtest::ReplaceItems(DbHandle(), id, name, items);
    }

    KVDatabase db_;

private:
    const char *dbName_;
};

} // namespace kvtest

#endif
