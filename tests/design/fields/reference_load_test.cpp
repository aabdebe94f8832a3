// Shared-field references read with a stored rich text: every load resolves
// the references it read itself, whatever other items the same thread reads
// meanwhile or read before, and a load that fails half-way leaves nothing
// behind for the next.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "kvapi/design/shared/kvshared.h"

namespace {

using namespace fieldtest;
using loadtest::WordRun;

// What the parser error handler does before it excuses the failure (the
// tree read so far stays).
std::function<void()> gOnError;
uint32_t RunAndExcuse(const KVRTPARSERERRORDATA &) {
    if (gOnError)
        gOnError();
    return KVNOERROR;
}

// A record whose length runs past its value: the load stops there.
const std::string kDamaged = Word(0xFF85) + Word(64) + Dword(0);

// A stored text field named "Amount": a reference to the shared field of
// that name (a number field), or an ordinary field.
std::string Amount(bool reference) {
    FieldParts parts;
    parts.flags = reference ? 0x088A : 0x008A;
    parts.name = "Amount";
    return WordRun(0x0A000001, "a") + FieldRecord(parts);
}

// How a field of a loaded rich text came out.
enum Loaded {
    kResolved,   // a reference that took its shared field's type
    kUnresolved, // a reference still of its stored type
    kOrdinary,   // an ordinary field of its stored type
    kOther,
};

class ReferenceLoadTest : public FieldsTest {
protected:
    void SetUp() override {
        FieldsTest::SetUp();
        if (HasFatalFailure())
            return;
        Db()->SetSignDesignNotes(0);
        KVSharedField shared;
        kvtest::Check(db_.CreateSharedField(KVString("Amount"), KVRTTYPE_NUMBERFIELD, &shared),
                      "CreateSharedField");
        kvtest::Check(shared.Save(), "Save");
        shared.Close();
    }
    void TearDown() override {
        gOnError = nullptr;
        FieldsTest::TearDown();
    }
    // The fields of the note's rich text, loaded, in order.
    std::vector<Loaded> Load(NOTEID id) {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        std::vector<Loaded> fields;
        KVForEachFormField(top.GetRTBaseContainerBody(), [&](KVFormFieldBody *field) {
            const KVRTTYPE type = field->GetType();
            if (!field->IsShared())
                fields.push_back(type == KVRTTYPE_TEXTFIELD ? kOrdinary : kOther);
            else if (type == KVRTTYPE_NUMBERFIELD)
                fields.push_back(kResolved);
            else
                fields.push_back(type == KVRTTYPE_TEXTFIELD ? kUnresolved : kOther);
        });
        return fields;
    }
};

// A rich text whose reading fails half-way has its references resolved when
// the failure is excused, even when the handler reads another item first:
// each load keeps the references it read to itself.
TEST_F(ReferenceLoadTest, ALoadInsideAnotherKeepsEachLoadsReferencesApart) {
    struct Case {
        const char *what;
        std::string inner;
        std::vector<Loaded> innerFields;
    };
    const std::vector<Case> cases = {
        {"inner item with a reference", Amount(true) + Amount(false), {kResolved, kOrdinary}},
        {"inner item without references", Amount(false), {kOrdinary}},
        {"inner item that fails itself", Amount(true) + kDamaged, {kResolved}},
    };
    Session().SetRTParserErrorHandler(RunAndExcuse);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID inner = StoreBody({c.inner});
        const NOTEID outer = StoreBody({Amount(true) + Amount(false) + Amount(true) + kDamaged});
        std::vector<Loaded> innerFields;
        int calls = 0;
        gOnError = [&] {
            // The inner item's own failure is excused without reading more.
            if (calls++ == 0)
                innerFields = Load(inner);
        };
        EXPECT_EQ((std::vector<Loaded>{kResolved, kOrdinary, kResolved}), Load(outer));
        EXPECT_EQ(c.innerFields, innerFields);
    }
}

TEST_F(ReferenceLoadTest, AFailedLoadLeavesNothingToTheLoadsAfterIt) {
    const NOTEID failing = StoreBody({Amount(true) + Amount(true) + kDamaged});
    {
        const int was = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        KVNote note = OpenNote(failing);
        KVRichText rt = Body(note);
        KVRTContainer top;
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.GetRTContainer(&top));
        KVSetThrowAllErrors(was);
    }
    // After it: an item with references, then one without, then the first
    // again.
    const NOTEID with = StoreBody({Amount(false) + Amount(true)});
    const NOTEID without = StoreBody({Amount(false) + Amount(false)});
    EXPECT_EQ((std::vector<Loaded>{kOrdinary, kResolved}), Load(with));
    EXPECT_EQ((std::vector<Loaded>{kOrdinary, kOrdinary}), Load(without));
    EXPECT_EQ((std::vector<Loaded>{kOrdinary, kResolved}), Load(with));
}

} // namespace
