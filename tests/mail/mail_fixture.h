// Fixture of the mail tests: the documents fixture with the user's mail
// database "mymail.vdb" made and named in the ini file, where replies,
// forwards and invitations are built.
#ifndef TESTS_MAIL_MAIL_FIXTURE_H
#define TESTS_MAIL_MAIL_FIXTURE_H

#include <string>

#include "../notes/documents/doc_fixture.h"

namespace doctest {

class MailDatabaseTest : public DocumentsTest {
protected:
    std::string ExtraIni() const override { return "MailFile=mymail.vdb\n"; }

    void SetUp() override {
        DocumentsTest::SetUp();
        if (HasFatalFailure())
            return;
        kvtest::CreatePlatformDatabase("mymail.vdb");
    }
};

} // namespace doctest

#endif
