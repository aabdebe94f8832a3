// Fixture of the navigation tests: a categorized view (by "Category", then
// "Subject") over documents with responses, opened through the library.
#ifndef TESTS_VIEWS_NAVIGATE_NAV_FIXTURE_H
#define TESTS_VIEWS_NAVIGATE_NAV_FIXTURE_H

#include <map>
#include <string>
#include <vector>

#include "../views_fixture.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/views/viewnav.h"

namespace navtest {

using namespace viewtest;

inline std::string Where(const KVVFPosition &position) {
    return Str(position.GetDocNumber('.'));
}

// The IDs of a platform ID table, in ascending order.
inline std::vector<NOTEID> IDs(DHANDLE table) {
    std::vector<NOTEID> out;
    DWORD id = 0;
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE)
        out.push_back(id);
    return out;
}

// Whether the database holds the note (not deleted).
inline bool Exists(DBHANDLE db, NOTEID id) {
    ORIGINATORID oid{};
    return VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr) == NOERROR;
}

class NavTest : public ViewTest {
protected:
    void TearDown() override {
        view_ = KVViewFolder();
        OSSetEnvironmentVariable("$KVOBJAPI_MAX_CACHE_ENTRIES", "");
        ViewTest::TearDown();
    }
    // A document; parent 0 makes a main document, else a response to it.
    NOTEID Doc(const std::string &category, const std::string &subject, NOTEID parent = 0) {
        std::vector<RawItem> items = {Text("Category", category), Text("Subject", subject)};
        if (parent != 0) {
            ORIGINATORID oid{};
            EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(DbHandle(), parent, &oid, nullptr, nullptr));
            const WORD one = 1;
            items.push_back(
                {"$REF", DATATYPE_NOTEREF_LIST, kvtest::Bytes(&one, 2) + kvtest::Bytes(&oid, 16), 0x0004});
        }
        NOTEID id = StoreNote(0x0001, items);
        ids_[subject] = id;
        return id;
    }
    // The tree:  1 A: 1.1 a1 (1.1.1 r1, 1.1.1.1 rr1), 1.2 a2;
    //            2 B: 2.1 b1 (2.1.1 rb1);  3 C: 3.1 c1.
    void MakeDocuments() {
        NOTEID a1 = Doc("A", "a1");
        NOTEID r1 = Doc("", "r1", a1);
        Doc("", "rr1", r1);
        Doc("A", "a2");
        NOTEID b1 = Doc("B", "b1");
        Doc("", "rb1", b1);
        Doc("C", "c1");
    }
    // The categorized view, stored; the handle is left closed.
    NOTEID MakeView(const std::string &title = "Topics", const std::string &letters = "") {
        NOTEID id = StoreView(title, ViewFormat(), {}, letters);
        KVViewFolder design;
        EXPECT_EQ(KVNOERROR, OpenView(id, &design));
        KVViewFolderBody *body = design.GetViewFolderBody();
        EXPECT_EQ(KVNOERROR, body->InsertColumns(0, 2));
        KVVFColumnBody *category = body->GetColumnBody(0);
        EXPECT_EQ(KVNOERROR, category->SetFieldName(KVString("Category")));
        category->SetIsCategorized(1);
        EXPECT_EQ(KVNOERROR, category->SetSortOption(KVVFSORTOPTION_ASCENDING));
        EXPECT_EQ(KVNOERROR, body->GetColumnBody(1)->SetFieldName(KVString("Subject")));
        EXPECT_EQ(KVNOERROR, body->GetColumnBody(1)->SetSortOption(KVVFSORTOPTION_ASCENDING));
        EXPECT_EQ(KVNOERROR, design.Save());
        design.Close();
        return id;
    }
    KVSTATUS OpenWith(NOTEID id, uint32_t flags) {
        view_ = KVViewFolder(Db(), id);
        return view_.Open(flags);
    }

public:
    // Positions of every entry of a navigator, walking forward.
    static std::vector<std::string> Walk(KVVFNavigator &navigator) {
        std::vector<std::string> out;
        KVVFEntry entry;
        KVSTATUS status = navigator.Goto(KVNAV_FIRST, &entry);
        while (status == KVNOERROR) {
            out.push_back(Where(entry.GetVFEntryBody()->GetPosition()));
            status = navigator.Goto(KVNAV_NEXT, &entry);
        }
        EXPECT_EQ(KVWARN_NOT_FOUND, status);
        return out;
    }

protected:
    KVViewFolder view_;
    std::map<std::string, NOTEID> ids_;
};

} // namespace navtest

#endif
