// Form-field arrays: the fields of one type, shared between handles, and
// alive in the field handles taken from them.
#include <gtest/gtest.h>

#include <string>

#include "fields_fixture.h"
#include "kvapi/design/fields/kvformfa.h"

namespace {

using namespace fieldtest;

// Checks which stored fields KVGetFormFields gathers for a type number, then how long the results
// live. The fixture's helper builds a field record from flags, data type and name, and the test
// stores three of them in a note body and reads them back through the rich text. It goes on to
// drop the arrays while a field handle is kept, to close an array's body, and to use an array that
// was never filled.
class FieldArrayTest : public FieldsTest {
protected:
    static std::string Field(uint16_t flags, uint16_t dataType, const char *name) {
        FieldParts parts;
        parts.flags = flags;
        parts.dataType = dataType;
        parts.name = name;
        return FieldRecord(parts);
    }
};

TEST_F(FieldArrayTest, AnArrayHoldsTheFieldsOfItsType) {
    NOTEID id = StoreBody({std::string("\x83\x04\x01\x00", 4) + Field(0x008A, 0x0500, "Text") +
                           Field(0x028A, 0x0500, "Keys") + Field(0x008F, 0x0501, "Authors")});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    struct Case {
        KVRTTYPE type;
        std::vector<std::string> names;
    };
    // Type 44 takes in all three records; 48 finds just Keys, whose flags hold 0x0200. Nothing
    // matches 46, which answers a warning and leaves the array empty.
    const Case cases[] = {{44, {"Text", "Keys", "Authors"}}, {48, {"Keys"}}, {52, {"Authors"}}, {46, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        KVFormFieldArray fields;
        EXPECT_EQ(c.names.empty() ? KVWARN_NOT_FOUND : KVNOERROR, KVGetFormFields(rt, &fields, c.type));
        ASSERT_EQ(c.names.size(), fields.GetCount());
        for (uint32_t i = 0; i < fields.GetCount(); ++i)
            EXPECT_STREQ(c.names[i].c_str(), fields[i].GetName().GetTextPtr());
        EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { fields[fields.GetCount()]; }));
    }
    KVFormFieldArray all;
    ASSERT_EQ(KVNOERROR, KVGetFormFields(rt, &all, 44));
    KVFormFieldArray copy(all);
    EXPECT_EQ(3u, copy.GetCount());
    // Taken before both array handles are replaced, so reading its name afterwards shows that it
    // depends on neither.
    KVFormField kept = all[1];
    all = KVFormFieldArray();
    copy = KVFormFieldArray();
    EXPECT_STREQ("Keys", kept.GetName().GetTextPtr());
    // A closed array answers no more.
    KVFormFieldArray closed;
    ASSERT_EQ(KVNOERROR, KVGetFormFields(rt, &closed, 44));
    ASSERT_EQ(KVNOERROR, closed.GetFormFieldArrayBody()->Close());
    // A second Close is only a warning, while counting or refreshing the closed array is an error.
    EXPECT_EQ(KVWARN_NOT_OPEN, closed.GetFormFieldArrayBody()->Close());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { closed.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, closed.GetFormFieldArrayBody()->Refresh());
    KVFormFieldArray none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetCount(); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { none.Assign(nullptr); }));
}

} // namespace
