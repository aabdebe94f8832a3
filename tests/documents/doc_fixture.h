// Fixture of the document tests: a started session with one open database
// made through the platform in the test's data directory, helpers that store
// and read notes through the platform directly (so that a test meets the
// library only where it tests it), and helpers that make and open documents.
#ifndef TESTS_DOCUMENTS_DOC_FIXTURE_H
#define TESTS_DOCUMENTS_DOC_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvdb.h"
#include "kvdoc.h"
#include "kvdts.h"
#include "kvnote.h"
#include "kvnotea.h"
#include "kvnum.h"
#include "kvtest.h"
#include "kvtext.h"

namespace doctest {

// The status f throws, or 0 when it throws nothing.
template <class F> KVSTATUS Thrown(F f) {
    try {
        f();
    } catch (KVSTATUS s) {
        return s;
    }
    return KVNOERROR;
}

// Platform statuses (16 bits) and library statuses alike.
inline void Check(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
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

inline std::string Str(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

// The entries of a text handle.
inline std::vector<std::string> Entries(const KVText &text) {
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        entries.push_back(Str(KVString(text[i])));
    return entries;
}

// The note IDs of an array, in its order.
inline std::vector<NOTEID> IDs(const KVNoteArray &array) {
    std::vector<NOTEID> ids;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        ids.push_back(array.GetNoteID(i));
    return ids;
}

class DocumentsTest : public kvtest::SessionTest {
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

    // The stored items of the name.
    std::vector<RawItem> ItemsNamed(NOTEID id, const std::string &name) const {
        std::vector<RawItem> found;
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                found.push_back(item);
        return found;
    }

    // A document handle over a document body built around the stored note,
    // open. (The body is made here directly, as the note factory makes it for
    // data notes, so that these tests do not depend on that factory.)
    KVDocument OpenDocument(NOTEID id, KVDatabaseBody *db = nullptr) const {
        if (db == nullptr)
            db = Db();
        NOTEHANDLE note = 0;
        Check(VDBNoteOpenExt(db->GetDbHandle(), id, 0, &note), "VDBNoteOpenExt");
        KVSTATUS status = KVNOERROR;
        KVDocumentBody *body = new KVDocumentBody(db, note, &status);
        if (status != KVNOERROR) {
            delete body;
            Check(status, "document body");
        }
        KVDocument document;
        document = body;
        return document;
    }

    // A new, unsaved document of the kind.
    KVDocument NewDocument(KVMAILMSGTYPE type = KVMAILMSGTYPE_DOCUMENT) const {
        KVSTATUS status = KVNOERROR;
        KVDocumentBody *body = new KVDocumentBody(Db(), &status, type);
        if (status != KVNOERROR) {
            delete body;
            Check(status, "new document");
        }
        KVDocument document;
        document = body;
        return document;
    }

    // Saves and closes the document; answers its note ID.
    static NOTEID SaveAndClose(KVDocument &document) {
        Check(document.Save(), "Save");
        NOTEID id = document.GetNoteID();
        document.Close();
        return id;
    }

    // A stored document with a "Subject" text, made through the library.
    NOTEID StoreDocument(const std::string &subject) const {
        KVDocument document = NewDocument();
        KVText text;
        Check(document.CreateItem("Subject", &text, 0, KVITEMOPTION_REFUSE_SAME_NAME), "CreateItem");
        Check(text.SetValue(KVString(subject.c_str()), 0), "SetValue");
        return SaveAndClose(document);
    }

    // Whether the note factory gives data notes their document body yet.
    bool FactoryMakesDocuments() const {
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        uint32_t status = KVNOERROR;
        KVNoteBody *body = Db()->CreateNoteBody(KVNOTETYPE_DOCUMENT, note, &status);
        bool documents = body != nullptr && body->GetClassID() == KVCLASSID_DocumentBody;
        delete body;
        return documents;
    }

    static constexpr const char *kDbName = "documents.vdb";
    KVDatabase db_;
};

// Skips the test while the note factory makes no document bodies: the
// operations it covers open documents through that factory.
#define SKIP_UNLESS_FACTORY_MAKES_DOCUMENTS()                                                                \
    do {                                                                                                     \
        if (!FactoryMakesDocuments())                                                                        \
            GTEST_SKIP() << "the note factory does not make document bodies yet";                            \
    } while (0)

} // namespace doctest

#endif
