// Entries of a real view collection: kinds, counts, documents and column
// values, read through a small navigator over the platform's collection.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../views_fixture.h"
#include "folio/os.h"
#include "folio/vix.h"
#include "kvapi/views/ventry.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

// The queries an entry makes, answered from an open collection.
class TestNavigator : public KVVFEntryNavigator {
public:
    TestNavigator(KVDatabaseBody *db, KVViewFolderBody *view, NOTEID viewID, DHANDLE unread)
        : db_(db), view_(view), unread_(unread) {
        STATUS error = VIXOpenCollection(db->GetDbHandle(), db->GetDbHandle(), viewID, 0, unread,
                                         &collection_, nullptr, nullptr, nullptr, nullptr);
        if (error != NOERROR)
            throw std::runtime_error("VIXOpenCollection failed");
        std::memset(&position_, 0, sizeof position_);
        position_.MaxLevel = 31;
    }
    ~TestNavigator() override { VIXCloseCollection(collection_); }

    // The entry after the last one read (the first one at the start).
    KVVFEntry Next() {
        DHANDLE buffer = 0;
        WORD length = 0;
        STATUS error = VIXReadEntries(collection_, &position_, started_ ? NAVIGATE_NEXT : NAVIGATE_CURRENT,
                                      started_ ? 1 : 0, NAVIGATE_CURRENT, 1, VFNAV_READFLAGS, &buffer,
                                      &length, nullptr, nullptr, nullptr);
        if (!started_ && error != NOERROR) {
            position_.EntryNumber[0] = 1;
            error = VIXReadEntries(collection_, &position_, 0, 0, NAVIGATE_CURRENT, 1, VFNAV_READFLAGS,
                                   &buffer, &length, nullptr, nullptr, nullptr);
        }
        started_ = true;
        KVVFEntry entry;
        if (error != NOERROR || buffer == 0)
            return entry;
        KVVFPosition position(&position_);
        KVSTATUS status = KVNOERROR;
        KVVFEntryBody *body = new KVVFEntryBody(this, &position, buffer, length, &status);
        if (status != KVNOERROR) {
            delete body;
            return entry;
        }
        entry = body;
        return entry;
    }

    const KVFolioSession *GetNavigatorSession() const override { return db_->GetSession(); }
    DHANDLE GetUnreadList() const override { return unread_; }
    int IsFTSearch() const override { return 0; }
    int IsFTScoreValid() const override { return 0; }
    uint32_t GetEntryCount() override { return 0; }
    const TIMEDATE *GetTimeStamp() const override { return &stamp_; }
    KVDatabaseBody *GetEntryDatabaseBody() const override { return db_; }
    int IsRestricted() const override { return 0; }
    const COLLECTIONPOSITION *GetNavigatorPosition() const override { return &position_; }
    int IsCategorized() const override { return view_->IsCategorized(); }
    KVSTATUS GetCollectionHandle(HCOLLECTION *collection) const override {
        *collection = collection_;
        return KVNOERROR;
    }
    KVSTATUS ReadEntries(COLLECTIONPOSITION *position, uint16_t skipNavigator, uint32_t skipCount,
                         uint16_t returnNavigator, uint32_t returnCount, uint32_t returnMask, DHANDLE *buffer,
                         uint16_t *bufferLength, uint32_t *skipped, uint32_t *returned,
                         uint16_t *signalFlags) const override {
        DWORD skippedCount = 0, returnedCount = 0;
        STATUS error =
            VIXReadEntries(collection_, position, skipNavigator, skipCount, returnNavigator, returnCount,
                           returnMask, buffer, bufferLength, &skippedCount, &returnedCount, signalFlags);
        if (skipped)
            *skipped = skippedCount;
        if (returned)
            *returned = returnedCount;
        if ((error & 0x3FFF) == 0x404)
            return KVWARN_NOT_FOUND;
        if (error != NOERROR)
            return KVMakeKVSTATUS(error);
        if (returnCount != 0 && (buffer == nullptr || *buffer == 0 || returnedCount == 0)) {
            if (buffer && *buffer) {
                OSMemFree(*buffer);
                *buffer = 0;
            }
            return KVWARN_NOT_FOUND;
        }
        return KVNOERROR;
    }
    KVViewFolderBody *GetViewFolderBody() const override { return view_; }
    void AddEntryReference() override { ++references; }
    void ReleaseEntryReference() override { --references; }

    int references = 0;

private:
    KVDatabaseBody *db_;
    KVViewFolderBody *view_;
    DHANDLE unread_;
    TIMEDATE stamp_ = {};
    HCOLLECTION collection_ = 0;
    COLLECTIONPOSITION position_;
    bool started_ = false;
};

class EntriesTest : public ViewTest {
protected:
    void TearDown() override {
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    NOTEID Document(const std::string &category, const std::string &subject, double size) {
        return StoreNote(0x0001, {Text("Category", category),
                                  Text("Subject", subject),
                                  {"Size", 0x0300, kvtest::Number(size), 0x0004}});
    }
    // A view categorized by "Category", then "Subject" (sorted), "Size"
    // (hidden), and a constant column.
    NOTEID MakeView() {
        NOTEID id = StoreView("Entries", ViewFormat());
        KVViewFolderBody *body = Open(id, &view_);
        EXPECT_EQ(KVNOERROR, body->InsertColumns(0, 3));
        KVVFColumnBody *category = body->GetColumnBody(0);
        EXPECT_EQ(KVNOERROR, category->SetFieldName(KVString("Category")));
        category->SetIsCategorized(1);
        EXPECT_EQ(KVNOERROR, category->SetSortOption(KVVFSORTOPTION_ASCENDING));
        EXPECT_EQ(KVNOERROR, body->GetColumnBody(1)->SetFieldName(KVString("Subject")));
        EXPECT_EQ(KVNOERROR, body->GetColumnBody(1)->SetSortOption(KVVFSORTOPTION_ASCENDING));
        EXPECT_EQ(KVNOERROR, body->GetColumnBody(2)->SetFieldName(KVString("Size")));
        body->GetColumnBody(2)->SetHideColumn(1);
        EXPECT_EQ(KVNOERROR, view_.Save());
        return id;
    }
    KVViewFolder view_;
};

TEST_F(EntriesTest, KindsCountsDocumentsAndValues) {
    NOTEID first = Document("Alpha", "one", 1);
    Document("Alpha", "two", 2);
    Document("Beta", "three", 3);
    NOTEID viewID = MakeView();
    TestNavigator navigator(Db(), view_.Design(), viewID, 0);
    {
        KVVFEntry alpha = navigator.Next();
        ASSERT_FALSE(alpha.IsNull());
        EXPECT_TRUE(alpha.IsCategory());
        EXPECT_EQ(2u, alpha.GetChildCount());
        EXPECT_EQ(2u, alpha.GetDescendantCount());
        KVText category(alpha.GetColumnItem(0, 0));
        EXPECT_EQ("Alpha", Str(KVString(category[0])));
        EXPECT_TRUE(alpha.GetColumnItem(1, 0).IsNull()); // not categorized
        KVDocument document;
        EXPECT_EQ(KVERR_CANNOT_GET_CATEGORY, alpha.GetDocument(&document));
        EXPECT_TRUE(document.IsNull());

        KVVFEntry one = navigator.Next();
        ASSERT_FALSE(one.IsNull());
        EXPECT_TRUE(one.IsMainTopic());
        EXPECT_EQ(2u, one.GetDocLevel());
        EXPECT_EQ(first, one.GetNoteID());
        EXPECT_TRUE(one.GetColumnItem(0, 0).IsNull()); // categorized column
        KVText subject(one.GetColumnItem(1, 0));
        EXPECT_EQ("one", Str(KVString(subject[0])));
        EXPECT_TRUE(one.GetColumnItem(2, 0).IsNull()); // hidden
        KVNumbers size(one.GetColumnItem(2, 1));
        EXPECT_EQ(1.0, static_cast<double>(size[0]));
        EXPECT_EQ(KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE), ThrownBy([&] { one.GetColumnItem(3, 1); }));
        ASSERT_EQ(KVNOERROR, one.GetDocument(&document));
        EXPECT_EQ(first, document.GetNoteID());
        KVVFPosition position;
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, one.GetPosition(nullptr));
        ASSERT_EQ(KVNOERROR, one.GetPosition(&position));
        EXPECT_EQ("1.1", Str(position.GetDocNumber('.')));
        EXPECT_EQ(KVSTATUS(KVERR_UNREAD_NOT_SUPPORTED), ThrownBy([&] { one.IsUnread(); }));
        KVVFEntry shared = one;
        EXPECT_EQ(one.GetNoteID(), shared.GetNoteID());
        KVViewFolder owner;
        ASSERT_EQ(KVNOERROR, one.GetViewFolder(&owner));
        EXPECT_EQ(viewID, owner.GetNoteID());
    }
    EXPECT_EQ(0, navigator.references); // every entry let its navigator go
}

// A document without a column's item, or with an empty one, has no value
// there: an empty item, which a program tests with IsNull(); asked for its
// type it throws the status of every empty handle.
TEST_F(EntriesTest, AMissingOrEmptyValueIsAnEmptyItem) {
    const NOTEID without = StoreNote(0x0001, {Text("Category", "Alpha")});
    const NOTEID empty = StoreNote(0x0001, {Text("Category", "Alpha"), Text("Subject", "")});
    NOTEID viewID = MakeView();
    TestNavigator navigator(Db(), view_.Design(), viewID, 0);
    ASSERT_TRUE(navigator.Next().IsCategory());
    std::set<NOTEID> seen;
    for (int i = 0; i < 2; ++i) {
        KVVFEntry entry = navigator.Next();
        ASSERT_FALSE(entry.IsNull());
        seen.insert(entry.GetNoteID());
        for (uint32_t column : {1u, 2u}) {
            SCOPED_TRACE(column);
            const KVItem value = entry.GetColumnItem(column, 1);
            EXPECT_TRUE(value.IsNull());
            EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { value.GetType(); }));
        }
    }
    EXPECT_EQ(seen, (std::set<NOTEID>{without, empty}));
}

// Inserting or deleting columns changes which items the collection's
// summaries must hold: the next save assembles "$Formula" again, so that
// every column still finds its value.
class ColumnListTest : public EntriesTest {
protected:
    // The values of the first document entry's columns, as text.
    std::vector<std::string> FirstDocumentValues(NOTEID viewID) {
        KVViewFolderBody *body = view_.Design();
        TestNavigator navigator(Db(), body, viewID, 0);
        KVVFEntry entry = navigator.Next();
        while (!entry.IsNull() && entry.IsCategory())
            entry = navigator.Next();
        std::vector<std::string> values;
        if (entry.IsNull())
            return values;
        for (uint32_t column = 0; column < body->GetColumnCount(); ++column) {
            const KVItem value = entry.GetColumnItem(column, 1);
            if (value.IsNull())
                values.push_back("(none)");
            else if (value.GetType() == 0x0300 || value.GetType() == 0x0301)
                values.push_back(std::to_string(static_cast<int>(static_cast<double>(KVNumbers(value)[0]))));
            else
                values.push_back(Str(KVString(KVText(value)[0])));
        }
        return values;
    }
};

TEST_F(ColumnListTest, DeletingTheFirstColumn) {
    Document("Alpha", "one", 7);
    NOTEID viewID = MakeView(); // Category (categorized), Subject, Size
    ASSERT_EQ(KVNOERROR, view_.Design()->DeleteColumns(0, 1));
    ASSERT_EQ(KVNOERROR, view_.Save());
    EXPECT_EQ((std::vector<std::string>{"one", "7"}), FirstDocumentValues(viewID));
}

TEST_F(ColumnListTest, InsertingACopyOfAnotherViewsColumn) {
    Document("Alpha", "one", 7);
    KVViewFolder other;
    KVViewFolderBody *source = Open(StoreView("Other", ViewFormat()), &other);
    ASSERT_EQ(KVNOERROR, source->InsertColumns(0, 1));
    ASSERT_EQ(KVNOERROR, source->GetColumnBody(0)->SetFieldName(KVString("Size")));
    KVVFColumn size;
    ASSERT_EQ(KVNOERROR, source->GetColumn(0, &size));

    NOTEID viewID = MakeView();
    KVViewFolderBody *body = view_.Design();
    ASSERT_EQ(KVNOERROR, body->DeleteColumns(2, 1)); // its own "Size"
    ASSERT_EQ(KVNOERROR, view_.Save());
    ASSERT_EQ(KVNOERROR, body->InsertColumn(0, size, nullptr));
    ASSERT_EQ(KVNOERROR, view_.Save());
    EXPECT_EQ((std::vector<std::string>{"7", "(none)", "one"}), FirstDocumentValues(viewID));
}

TEST_F(EntriesTest, EmptyHandleAndShortRecords) {
    KVVFEntry empty;
    EXPECT_EQ(KVCLASSID_VFEntry, empty.GetClassID());
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.GetNoteID(); }));
    KVDocument document;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetDocument(&document));
    KVVFPosition position;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetPosition(&position));

    // A record whose summary claims more bytes than the block holds.
    NOTEID viewID = MakeView();
    TestNavigator navigator(Db(), view_.Design(), viewID, 0);
    const unsigned char record[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
    DHANDLE block = 0;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, sizeof record, &block));
    std::memcpy(OSLockObject(block), record, sizeof record);
    OSUnlockObject(block);
    KVSTATUS status = KVNOERROR;
    KVVFEntryBody *body = new KVVFEntryBody(&navigator, &position, block, sizeof record, &status);
    EXPECT_EQ(KVERR_CANNOT_CREATE_VFENTRY, status);
    delete body;
    EXPECT_EQ(0, navigator.references);
}

} // namespace
