// The session's user name is the identity the program works as right now:
// the one that signs and is written into "$UpdatedBy", also after the
// program names another ID file.
#include <gtest/gtest.h>

#include <string>

#include "folio/names.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using sectest::kAliceName;
using sectest::kBobName;

std::string Native(const KVString &s) {
    return s.GetPlatformTextPtr();
}

class SessionIdentityTest : public sectest::IdentityTest {
protected:
    // Signs and saves a new memo as the current identity; the verified signer.
    std::string SignerOfANewNote() {
        NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "who signs", ITEM_SIGN}});
        KVNote note(Db(), id);
        EXPECT_EQ(KVNOERROR, note.Open(0));
        EXPECT_EQ(KVNOERROR, note.Sign());
        EXPECT_EQ(KVNOERROR, note.Save());
        std::string signer = Native(note.GetSigner());
        EXPECT_EQ(KVNOERROR, note.Close());
        return signer;
    }
};

TEST_F(SessionIdentityTest, UserNameFollowsTheIDFileThatSigns) {
    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", sectest::kBobPassword);
    struct Step {
        const char *idFile, *password, *name;
    };
    const Step steps[] = {{"alice.id", sectest::kAlicePassword, kAliceName},
                          {"bob.id", sectest::kBobPassword, kBobName},
                          {"alice.id", sectest::kAlicePassword, kAliceName}};
    for (const Step &step : steps) {
        UseIdentity(step.idFile, step.password);
        EXPECT_EQ(step.name, Native(Session().GetUserName())) << step.idFile;
        EXPECT_EQ(step.name, Native(Session().GetUserNameText())) << step.idFile;
        EXPECT_EQ(step.name, SignerOfANewNote()) << step.idFile;
    }
}

TEST_F(SessionIdentityTest, AnUnreadableIDFileGivesNoNameNotThePreviousOne) {
    EXPECT_EQ(kAliceName, Native(Session().GetUserName()));
    UseIdentity("missing.id", "whatever-1");
    EXPECT_EQ("", Native(Session().GetUserName()));
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KeyFileName", ""));
    EXPECT_EQ(kvtest::kTestUserName, Native(Session().GetUserName())) << "no ID file: the ini's UserName";
}

} // namespace
