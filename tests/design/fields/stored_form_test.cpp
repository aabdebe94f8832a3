// Forms stored by another program whose fields are damaged or refer to what
// the database lacks: a save that changes nothing writes the form body back
// byte for byte, and a change to a form property leaves the body alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields_fixture.h"
#include "kvapi/design/forms/kvform.h"

namespace {

using namespace fieldtest;
using loadtest::WordRun;

std::string Reference(uint16_t id) {
    return std::string("\x83\x04", 2) + Word(id);
}

std::string Named(const std::string &name, uint16_t flags = 0x008A) {
    FieldParts parts;
    parts.name = name;
    parts.flags = flags;
    return FieldRecord(parts);
}

// The field record with its length word grown by the bytes that follow it.
std::string Swallowing(const std::string &record, const std::string &swallowed) {
    std::string out = record + swallowed;
    const uint16_t length = static_cast<uint16_t>(out.size());
    out.replace(2, 2, Word(length));
    return out;
}

class StoredFormBodyTest : public FieldsTest {
protected:
    NOTEID StoreForm(const std::string &body, const std::vector<std::string> &names) {
        return StoreNote(0x0004, {{"$TITLE", DATATYPE_TEXT, "Stored"},
                                  {"$Body", DATATYPE_COMPOSITE, body},
                                  {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList(names)}});
    }
    std::string StoredBody(NOTEID id) {
        std::string all;
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$Body")
                all += item.data;
        return all;
    }
};

TEST_F(StoredFormBodyTest, ASaveWithoutChangeWritesTheBodyBackAsStored) {
    const std::string hidden = Named("Hidden") + WordRun(0x0A000001, "between");
    FieldParts separated;
    separated.name = "Listed";
    separated.separators = 0x3006; // a single text value's list separators, as stored
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::string> names;
    } cases[] = {
        {"field record whose length holds the next field",
         Reference(1) + Swallowing(Named("First"), hidden) + Named("Last"),
         {"First", "Hidden", "Last"}},
        {"reference to a shared field the database lacks",
         Reference(1) + Named("Gone", 0x088A) + Named("Own"),
         {"Gone", "Own"}},
        {"clean fields the library would normalise",
         Reference(1) + FieldRecord(separated) + Named("Other"),
         {"Listed", "Other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID id = StoreForm(c.body, c.names);
        const std::string stored = StoredBody(id);
        {
            KVForm form(Db(), id);
            ASSERT_EQ(KVNOERROR, form.Open());
            ASSERT_EQ(KVNOERROR, form.Save());
            EXPECT_EQ(stored, StoredBody(id)) << "plain save";
            ASSERT_EQ(KVNOERROR, form.SetComment(KVString("changed")));
            ASSERT_EQ(KVNOERROR, form.Save());
            EXPECT_EQ(stored, StoredBody(id)) << "property change";
            form.Close();
        }
    }
}

} // namespace

namespace {

// A body that cannot be read holds no field that could have changed: the
// form's properties still save, and the body is kept as stored.
TEST_F(StoredFormBodyTest, AnUnreadableBodyDoesNotStopAPropertyChange) {
    const std::string damaged = Reference(1) + Word(SIG_CD_FIELD) + Word(400) + std::string(20, '\x01');
    const NOTEID id = StoreForm(damaged, {"Lost"});
    const std::string stored = StoredBody(id);
    KVForm form(Db(), id);
    ASSERT_EQ(KVNOERROR, form.Open());
    {
        const int throwAll = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        KVFormField field;
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, form.GetFormBodyObject()->GetFormField(KVString("Lost"), &field))
            << "the body itself is refused";
        KVSetThrowAllErrors(throwAll);
    }
    ASSERT_EQ(KVNOERROR, form.SetComment(KVString("still saved")));
    ASSERT_EQ(KVNOERROR, form.Save());
    EXPECT_EQ(stored, StoredBody(id));
    form.Close();
    KVForm again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_STREQ("still saved", again.GetComment().GetTextPtr());
}

} // namespace

namespace {

// A shared field whose own body cannot be read fails only its own use: the
// form that refers to it still opens its other fields, changes and saves them.
TEST_F(StoredFormBodyTest, ADamagedSharedFieldFailsOnlyItsOwnUse) {
    StoreNote(0x0400, {{"$TITLE", DATATYPE_TEXT, "Amount"},
                       {"$Body", DATATYPE_COMPOSITE, Reference(1) + Word(SIG_CD_FIELD) + Word(400) + "xx"}});
    const NOTEID id = StoreForm(Reference(1) + Named("Amount", 0x088A) + Named("Own"), {"Amount", "Own"});
    KVForm form(Db(), id);
    ASSERT_EQ(KVNOERROR, form.Open());
    KVFormField own;
    ASSERT_EQ(KVNOERROR, form.GetFormBodyObject()->GetFormField(KVString("Own"), &own));
    ASSERT_EQ(KVNOERROR, own.SetHelpDescription(KVString("changed")));
    EXPECT_EQ(KVNOERROR, form.Save());
    form.Close();
}

} // namespace
