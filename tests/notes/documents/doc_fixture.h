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
#include "kvapi/database/kvdb.h"
#include "kvdbtest.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"

namespace doctest {

using kvtest::Bytes;
using kvtest::Check;
using kvtest::Number;
using kvtest::RawItem;
using kvtest::Str;
using kvtest::TextList;

// The status f throws, or 0 when it throws nothing.
template <class F> KVSTATUS Thrown(F f) {
    return kvtest::ThrownBy(f);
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

class DocumentsTest : public kvtest::OpenDatabaseTest {
protected:
    DocumentsTest() : OpenDatabaseTest(kDbName) {}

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
