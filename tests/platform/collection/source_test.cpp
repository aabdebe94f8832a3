// A view's stored index belongs to the entry file it was built over: a copy
// of that file (which keeps its database ID) is another file, whose view
// never shows the other's documents.
#include "collection_fixture.h"

using namespace collectiontest;

namespace {

class IndexSourceTest : public StorageTest {
protected:
    std::vector<std::string> Subjects(DBHANDLE viewDb, NOTEID view, DBHANDLE data) {
        Coll coll(viewDb, view, 0, 0, data);
        EXPECT_EQ(coll.Status(), NOERROR);
        std::vector<std::string> out;
        for (const Row &r : ReadAll(coll))
            out.push_back(SummaryText(r.summary, "Subject"));
        return out;
    }
    static ViewSpec BySubject() {
        ViewSpec spec;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
        return spec;
    }
    static TIMEDATE IDOf(DBHANDLE db) {
        TIMEDATE id{};
        EXPECT_EQ(VDBDbIDGet(db, &id), NOERROR);
        return id;
    }
};

// The view lives in a third database; the entry file is copied while
// closed, and the two files then change each in its own way, so that their
// change sequences reach the same numbers.
TEST_F(IndexSourceTest, ACopyOfTheEntryFileShowsOnlyItsOwnDocuments) {
    Db views("views.vdb");
    const NOTEID view = StoreView(views, BySubject());
    {
        Db entries("entries.vdb");
        StoreDoc(entries, {{"Subject", TextValue("a shared")}});
        StoreDoc(entries, {{"Subject", TextValue("b shared")}});
        EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"a shared", "b shared"}));
    }
    fs::copy_file(Dir().File("entries.vdb"), Dir().File("copy.vdb"));
    Db entries("entries.vdb", false);
    Db copy("copy.vdb", false);
    const TIMEDATE original = IDOf(entries), copied = IDOf(copy);
    ASSERT_EQ(std::memcmp(&original, &copied, sizeof original), 0) << "a copy keeps the ID";
    StoreDoc(entries, {{"Subject", TextValue("c only in the original")}});
    EXPECT_EQ(Subjects(views, view, entries),
              (std::vector<std::string>{"a shared", "b shared", "c only in the original"}));
    StoreDoc(copy, {{"Subject", TextValue("d only in the copy")}});
    EXPECT_EQ(Subjects(views, view, copy),
              (std::vector<std::string>{"a shared", "b shared", "d only in the copy"}));
    // Each again, after the other was read.
    EXPECT_EQ(Subjects(views, view, entries),
              (std::vector<std::string>{"a shared", "b shared", "c only in the original"}));
    EXPECT_EQ(Subjects(views, view, copy),
              (std::vector<std::string>{"a shared", "b shared", "d only in the copy"}));
}

// A copy of the view's own file, taken as the entry database of that view,
// does not read the file's own index; a copy read on its own reads its own.
TEST_F(IndexSourceTest, ACopyOfTheViewsOwnFileIsAnotherEntryFile) {
    NOTEID view = 0;
    {
        Db views("views.vdb");
        view = StoreView(views, BySubject());
        StoreDoc(views, {{"Subject", TextValue("kept")}});
        EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"kept"}));
    }
    fs::copy_file(Dir().File("views.vdb"), Dir().File("copy.vdb"));
    Db views("views.vdb", false);
    Db copy("copy.vdb", false);
    StoreDoc(views, {{"Subject", TextValue("in the views file")}});
    EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"in the views file", "kept"}));
    StoreDoc(copy, {{"Subject", TextValue("in the copy")}});
    EXPECT_EQ(Subjects(views, view, copy), (std::vector<std::string>{"in the copy", "kept"}));
    EXPECT_EQ(Subjects(copy, view, copy), (std::vector<std::string>{"in the copy", "kept"}));
    EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"in the views file", "kept"}));
}

// An entry file laid back over by an older copy of itself (same file, same
// ID, fewer changes) is read afresh, not through the rows of its later state.
TEST_F(IndexSourceTest, AnEntryFileThatWentBackIsReadAfresh) {
    Db views("views.vdb");
    const NOTEID view = StoreView(views, BySubject());
    {
        Db entries("entries.vdb");
        StoreDoc(entries, {{"Subject", TextValue("first")}});
    }
    const std::string older = ReadFile(Dir().File("entries.vdb"));
    {
        Db entries("entries.vdb", false);
        StoreDoc(entries, {{"Subject", TextValue("second")}});
        StoreDoc(entries, {{"Subject", TextValue("third")}});
        EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"first", "second", "third"}));
    }
    // Written back into the same file (as cp over it does): the inode stays.
    std::ofstream(Dir().File("entries.vdb"), std::ios::binary | std::ios::trunc) << older;
    Db entries("entries.vdb", false);
    EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"first"}));
}

} // namespace
