// What a note's and a document's lookups answer when they find nothing: an
// item, attachment or OLE object asked for by name is an error; a listing,
// the form name and the parent a warning.
#include <gtest/gtest.h>

#include "folio/status.h"
#include "kvdbtest.h"
#include "lookuptable.h"

namespace {

using kvtest::MissingLookup;

// Runs the lookups on a database of their own, lookups.vdb, which the base fixture provides as
// db_.
class NoteLookupTest : public kvtest::OpenDatabaseTest {
protected:
    NoteLookupTest() : OpenDatabaseTest("lookups.vdb") {}
};

TEST_F(NoteLookupTest, MissingElementsAnswerAsTheirMembersSay) {
    KVDocument doc;
    // The document gets a Subject and nothing else, so each lookup below misses because the thing
    // asked for was never made.
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    KVText subject;
    ASSERT_EQ(KVNOERROR,
              doc.CreateItem("Subject", &subject, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME));
    subject.Append("alone");
    ASSERT_EQ(KVNOERROR, doc.Save());

    KVItem item;
    KVAttachment attachment;
    KVAttachmentArray attachments;
    KVOLEObject object;
    KVOLEObjectArray objects;
    // The string starts out filled so that the final IsNull check proves that GetForm cleared it.
    // A default string could not tell clearing from leaving it alone.
    KVString form("unchanged");
    KVDocument parent;
    KVDocumentArray responses;
    // Each entry gives a name, the expected status and the call that must return it. The lambdas
    // capture by reference, so what they write is there for the checks that follow.
    kvtest::ExpectMissingLookups({
        {"KVNote::GetItem", KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND),
         [&] { return doc.GetItem("Nowhere", &item); }},
        {"KVNote::GetAttachment", KVERR_NOT_FOUND,
         [&] { return doc.GetAttachment("nowhere.txt", &attachment); }},
        {"KVNote::GetOLEObject", KVERR_NOT_FOUND, [&] { return doc.GetOLEObject("nowhere", &object); }},
        {"KVNote::GetAttachments", KVWARN_NOT_FOUND, [&] { return doc.GetAttachments(&attachments); }},
        {"KVNote::GetOLEObjects", KVWARN_NOT_FOUND, [&] { return doc.GetOLEObjects(&objects); }},
        {"KVDocument::GetForm", KVWARN_NOT_FOUND, [&] { return doc.GetForm(&form); }},
        {"KVDocument::GetParentDocument", KVWARN_NOT_FOUND, [&] { return doc.GetParentDocument(&parent); }},
        {"KVDocument::GetResponses", KVWARN_NOT_FOUND, [&] { return doc.GetResponses(&responses); }},
    });
    // A warning still settles its output: the listings are empty, and the form name and the parent
    // are null.
    EXPECT_EQ(0u, attachments.GetCount());
    EXPECT_EQ(0u, objects.GetCount());
    EXPECT_EQ(0u, responses.GetCount());
    EXPECT_TRUE(form.IsNull());
    EXPECT_TRUE(parent.IsNull());
}

} // namespace
