// What the mail handles' lookups answer when they find nothing: a profile's
// field by name is an error; a message's missing recipient list a warning.
#include <gtest/gtest.h>

#include "folio/status.h"
#include "kvdbtest.h"
#include "lookuptable.h"

namespace {

class MailLookupTest : public kvtest::OpenDatabaseTest {
protected:
    MailLookupTest() : OpenDatabaseTest("lookups.vdb") {}
};

TEST_F(MailLookupTest, MissingElementsAnswerAsTheirMembersSay) {
    KVProfileDocument profile;
    ASSERT_EQ(KVNOERROR, db_.OpenProfileDocument("Settings", "", &profile));
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    KVMailMessage message;
    message = doc.GetDocumentBody();

    KVText field;
    KVText recipients, copies, blindCopies;
    kvtest::ExpectMissingLookups({
        {"KVProfileDocument::GetProfileField", KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND),
         [&] { return profile.GetProfileField("Nowhere", &field); }},
        {"KVMailMessage::GetRecipients", KVWARN_NOT_FOUND,
         [&] { return message.GetRecipients(&recipients); }},
        {"KVMailMessage::GetCC", KVWARN_NOT_FOUND, [&] { return message.GetCC(&copies); }},
        {"KVMailMessage::GetBCC", KVWARN_NOT_FOUND, [&] { return message.GetBCC(&blindCopies); }},
    });
    EXPECT_EQ(0u, recipients.GetCount());
}

} // namespace
