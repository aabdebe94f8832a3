// The hotspot tests' fixture of link targets: the notes database of
// NotesTest and a second database, "Targets", holding one saved document.
#ifndef KVTEST_RT_TARGET_FIXTURE_H
#define KVTEST_RT_TARGET_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace rthotspot {

// The records a new rich-text item starts with.
inline std::string EmptyRecords() {
    const std::vector<uint8_t> &r = KVEmptyRichTextRecords();
    return std::string(r.begin(), r.end());
}

class LinkTargetTest : public notetest::NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        if (HasFatalFailure())
            return;
        kvtest::CreatePlatformDatabase("target.vdb");
        ASSERT_EQ(KVNOERROR, Session().GetDatabase("target.vdb", &target_, KVString()));
        ASSERT_EQ(KVNOERROR, target_.Open());
        ASSERT_EQ(KVNOERROR, target_.SetTitle(KVString("Targets")));
        ASSERT_EQ(KVNOERROR, target_.CreateDocument(&doc_));
        ASSERT_EQ(KVNOERROR, doc_.Save());
    }
    void TearDown() override {
        doc_ = KVDocument();
        target_ = KVDatabase();
        NotesTest::TearDown();
    }
    // Saves a new note whose Body holds the object; answers its note ID.
    NOTEID SaveNoteWith(const KVRTObject &object) {
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.Append(object, nullptr));
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    KVDatabase target_;
    KVDocument doc_;
};

} // namespace rthotspot

#endif
