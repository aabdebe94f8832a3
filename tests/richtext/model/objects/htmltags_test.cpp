// The HTML attributes (ID-name record) of a base container: set, read back,
// written with the container, copied with it and dropped; and the minimum
// display width a container takes from its children.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/kvapi.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"

namespace {

// The id is the string at index 0 and the second argument goes to index 1. The tests read both
// back by index through At.
KVHTMLTags Tags(const char *id, const char *cls) {
    KVHTMLTags tags;
    tags.SetIdTag(KVString(id));
    tags.SetString(1, KVString(cls));
    return tags;
}

// Built from pointer and byte length, so the result does not depend on a terminating zero.
std::string At(const KVHTMLTags &tags, uint32_t index) {
    const KVString text = tags.GetString(index);
    return std::string(static_cast<const char *>(text), text.GetByteLength());
}

// Gives each test a container with a single text run and a cleared dirty flag. The tests work on
// the body directly, because the setter that takes a signature is the body's.
class HTMLTagsTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        // The tests compare returned statuses, so errors must come back as values and not as
        // exceptions.
        KVSetThrowAllErrors(0);
        container_ = KVRTContainer(new KVRTContainerBody(0));
        ASSERT_EQ(KVNOERROR, container_.AppendChild(KVRTObject(new KVStylizedTextBody(KVString("text")))));
        body_ = container_.GetRTBaseContainerBody();
        // Appending the child may have marked the body as changed. Clearing the flag here lets a
        // test read it as the effect of its own call. The qualified name picks the version of
        // KVRTObjectBody whatever the container class declares.
        body_->KVRTObjectBody::SetDirty(0);
    }
    void TearDown() override {
        // Lets the body go before the base class tears the session down. As a member, the handle
        // would otherwise live on until the fixture is destroyed, which comes after TearDown.
        container_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    KVRTContainer container_;
    // A plain pointer into what container_ holds, to be used only while that handle keeps the
    // body.
    KVRTBaseContainerBody *body_ = nullptr;
};

TEST_F(HTMLTagsTest, WithoutARecordTheTagsAreCleared) {
    KVHTMLTags tags = Tags("left", "over");
    // Set to something other than the default, so that reading SIG_CD_IDNAME below shows the
    // signature being reset along with the strings.
    tags.SetCDSignature(0xFF7B);
    ASSERT_EQ(KVNOERROR, body_->GetHTMLTags(&tags));
    EXPECT_TRUE(tags.IsNull());
    EXPECT_EQ(SIG_CD_IDNAME, tags.GetCDSignature());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body_->GetHTMLTags(nullptr));
}

TEST_F(HTMLTagsTest, SetTagsAreReadBackAndStoredWithTheSignatureGiven) {
    // Both signatures are set on the same body, so the second pass also replaces an existing
    // record. The dirty check means most on the first pass, since nothing clears the flag in
    // between.
    for (uint16_t signature : {uint16_t(0xFF7A), uint16_t(0xFF7B)}) {
        ASSERT_EQ(KVNOERROR, body_->SetHTMLTags(Tags("intro", "lead"), signature));
        EXPECT_TRUE(body_->IsDirty());
        ASSERT_NE(nullptr, body_->GetIDNameRecord());
        EXPECT_EQ(signature, body_->GetIDNameRecord()->GetCDSignature());
        EXPECT_EQ(KVRTTYPE_IDNAME, body_->GetIDNameRecord()->GetType());
        KVHTMLTags back;
        ASSERT_EQ(KVNOERROR, body_->GetHTMLTags(&back));
        EXPECT_EQ("intro", At(back, 0));
        EXPECT_EQ("lead", At(back, 1));
        // A string that was never set reads back as empty.
        EXPECT_EQ("", At(back, 2));
    }
}

TEST_F(HTMLTagsTest, NullTagsDropTheRecord) {
    ASSERT_EQ(KVNOERROR, body_->SetHTMLTags(Tags("intro", "lead"), 0xFF7A));
    // Cleared again so that dropping the record, and not the earlier set, has to mark the body as
    // changed.
    body_->KVRTObjectBody::SetDirty(0);
    ASSERT_EQ(KVNOERROR, body_->SetHTMLTags(KVHTMLTags(), 0xFF7A));
    EXPECT_EQ(nullptr, body_->GetIDNameRecord());
    EXPECT_TRUE(body_->IsDirty());
    KVHTMLTags back = Tags("x", "y");
    ASSERT_EQ(KVNOERROR, body_->GetHTMLTags(&back));
    EXPECT_TRUE(back.IsNull());
}

TEST_F(HTMLTagsTest, TheRecordIsWrittenAndCopiedWithTheContainer) {
    // Taken before the record exists. The record then adds exactly the size of the tags, with
    // nothing extra for the container.
    const uint32_t bare = body_->GetSize();
    const KVHTMLTags tags = Tags("intro", "lead");
    ASSERT_EQ(KVNOERROR, body_->SetHTMLTags(tags, 0xFF7A));
    EXPECT_EQ(bare + tags.GetSize(), body_->GetSize());
    // Written out: the record stands ahead of the children.
    KVRTOutputStream out(body_->GetSize(), 1);
    ASSERT_EQ(KVNOERROR, body_->Update(out));
    // A copy, deep or of the records, carries its own record; a source
    // without one takes the target's away.
    for (KVRTCOPYOPTIONS option : {KVRTCOPY_OBJECT, KVRTCOPY_RECORDS, KVRTCOPY_DEEP}) {
        KVRTContainer target(new KVRTContainerBody(0));
        ASSERT_EQ(KVNOERROR, target.GetRTBaseContainerBody()->CopyRTObject(body_, option));
        const KVRTObjectBody *record = target.GetRTBaseContainerBody()->GetIDNameRecord();
        ASSERT_NE(nullptr, record) << option;
        // The copy must own a separate record: sharing one would let a change to either container
        // show in the other.
        EXPECT_NE(body_->GetIDNameRecord(), record);
        KVHTMLTags back;
        ASSERT_EQ(KVNOERROR, target.GetRTBaseContainerBody()->GetHTMLTags(&back));
        EXPECT_EQ("lead", At(back, 1));
        KVRTContainer plain(new KVRTContainerBody(0));
        // The target still has the record from the first copy, so this one has to remove it,
        // whichever option is used.
        ASSERT_EQ(KVNOERROR,
                  target.GetRTBaseContainerBody()->CopyRTObject(plain.GetRTBaseContainerBody(), option));
        EXPECT_EQ(nullptr, target.GetRTBaseContainerBody()->GetIDNameRecord()) << option;
    }
    // Clone returns a new body that no handle holds, so the unique_ptr takes charge of deleting
    // it. The downcast relies on a clone having the class of its source.
    std::unique_ptr<KVRTObjectBody> clone(body_->Clone());
    ASSERT_NE(nullptr, static_cast<KVRTBaseContainerBody *>(clone.get())->GetIDNameRecord());
    // Closing lets the record go.
    KVRTContainer closing(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, closing.GetRTBaseContainerBody()->SetHTMLTags(tags, 0xFF7A));
    closing.GetRTBaseContainerBody()->Close();
    EXPECT_EQ(nullptr, closing.GetRTBaseContainerBody()->GetIDNameRecord());
}

// An element that needs a given width on screen.
class WideBody : public KVRTElementBody {
public:
    explicit WideBody(uint32_t width) : KVRTElementBody(0), width_(width) {}
    uint32_t GetMinimumDisplayWidth() const override { return width_; }
    // Keeps the class and the width in a copy; without the override a clone could not report this
    // width.
    KVRTObjectBody *Clone() const override { return new WideBody(width_); }

private:
    uint32_t width_;
};

TEST_F(HTMLTagsTest, TheMinimumDisplayWidthIsTheWidestChilds) {
    EXPECT_EQ(0u, body_->GetMinimumDisplayWidth());
    KVRTContainer empty(new KVRTContainerBody(0));
    EXPECT_EQ(0u, empty.GetRTBaseContainerBody()->GetMinimumDisplayWidth());
    KVRTContainer inner(new KVRTContainerBody(0));
    // The wider child comes first, so an answer that simply took the last child would give 300 and
    // fail.
    ASSERT_EQ(KVNOERROR, inner.AppendChild(KVRTObject(new WideBody(900))));
    ASSERT_EQ(KVNOERROR, inner.AppendChild(KVRTObject(new WideBody(300))));
    ASSERT_EQ(KVNOERROR, container_.AppendChild(KVRTObject(new WideBody(500))));
    // The text run counts as 0 and the new element as 500. Once the inner container is added, the
    // answer is the larger of 500 and the inner maximum of 900.
    EXPECT_EQ(500u, body_->GetMinimumDisplayWidth());
    // Widths come up through nested containers.
    ASSERT_EQ(KVNOERROR, container_.AppendChild(inner));
    EXPECT_EQ(900u, body_->GetMinimumDisplayWidth());
}

} // namespace
