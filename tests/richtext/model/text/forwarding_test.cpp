// A container handle bound to a text run reaches the run's own operations
// (styling, insertion, appending, replacing), and styling reaches form
// fields among the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvtest.h"
#include "text_util.h"

namespace {

using namespace rttext;

constexpr uint32_t kTenPoint = 0x0A000001;
constexpr uint32_t kFourteenPoint = 0x0E000001;

KVFontStyle Style(uint32_t fontID) {
    return KVFontStyle(fontID, static_cast<const KVFontTable *>(nullptr));
}

class ForwardingTest : public kvtest::SessionTest {
protected:
    void TearDown() override {
        top_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    void Make(const std::vector<std::string> &texts) {
        top_ = KVRTObject(new KVRTContainerBody(0));
        for (const std::string &t : texts)
            ASSERT_EQ(KVNOERROR, top_.AppendChild(KVStylizedText(KVString(t.c_str()))));
    }
    KVRTObjectBody *Child(uint32_t i) {
        KVRTObject child;
        EXPECT_EQ(KVNOERROR, top_.GetChild(i, &child));
        return child.GetRTObjectBody();
    }
    KVStylizedTextBody *Run(uint32_t i) { return static_cast<KVStylizedTextBody *>(Child(i)); }
    // "text@size" for every run, sizes in points.
    std::string Layout() {
        std::string out;
        for (uint32_t i = 0; i < top_.GetChildCount(); ++i)
            out += (i ? " " : "") + TextOf(Run(i)) + "@" + std::to_string(Run(i)->GetStyleFontID() >> 24);
        return out;
    }
    KVRTContainer top_;
};

TEST_F(ForwardingTest, StylingThroughAContainerHandleOnARunReachesTheRun) {
    const struct {
        bool range;
        const char *layout;
    } cases[] = {
        {true, "xy@10 ab@10 cd@14 ef@10"}, // characters 3 and 4
        {false, "xy@10 ab@10 cdef@14"},    // from character 3 to the run's end
    };
    for (const auto &c : cases) {
        Make({"xy", "abcdef"});
        KVRTContainer handle(KVRTObject(Run(1)));
        KVRTCursor from(Run(1), 3, 0), to(Run(1), 4, 1);
        EXPECT_EQ(KVNOERROR,
                  c.range ? handle.SetFontStyle(from, to, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_SIZE)
                          : handle.SetFontStyle(from, Style(kFourteenPoint)));
        EXPECT_EQ(c.layout, Layout()) << (c.range ? "range" : "cursor");
    }
}

TEST_F(ForwardingTest, StylingReachesFormFields) {
    // Run, field, run: the field takes the style by the range over all and
    // by a cursor at it; a range that ends before it leaves it as it was.
    const struct {
        int form; // 0 range over all, 1 cursor at the field, 2 range over the first run only
        uint32_t fieldSize;
    } cases[] = {{0, 14}, {1, 14}, {2, 10}};
    for (const auto &c : cases) {
        Make({"ab"});
        KVFormField field(KVString("Subject"), KVRTTYPE_TEXTFIELD);
        ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->SetFontStyle(Style(kTenPoint)));
        ASSERT_EQ(KVNOERROR, top_.AppendChild(field));
        ASSERT_EQ(KVNOERROR, top_.AppendChild(KVStylizedText(KVString("cd"))));
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, top_.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, top_.GetEndCursor(&end));
        KVSTATUS status = KVNOERROR;
        if (c.form == 0) {
            status = top_.SetFontStyle(start, end, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_ALL);
        } else if (c.form == 1) {
            KVRTCursor at(field, 0);
            status = top_.SetFontStyle(at, Style(kFourteenPoint));
        } else {
            KVRTCursor afterRun(Run(0), 2, 1);
            status = top_.SetFontStyle(start, afterRun, Style(kFourteenPoint), KVSETFONTSTYLEFLAGS_ALL);
        }
        EXPECT_EQ(KVNOERROR, status) << c.form;
        EXPECT_EQ(c.fieldSize, field.GetFormFieldBody()->GetFontStyle().GetFontID() >> 24) << c.form;
    }
}

TEST_F(ForwardingTest, InsertionThroughAContainerHandleOnARunIsTheRuns) {
    Make({"xy", "abcd"});
    KVRTContainer handle(KVRTObject(Run(1)));
    KVRTCursor at(Run(1), 3, 0);
    ASSERT_EQ(KVNOERROR, handle.Insert(KVString("ZZ"), &at, 0));
    EXPECT_EQ("xy@10 abZZcd@10", Layout());
    EXPECT_EQ(5u, at.GetOffset()); // after the last new character
    // Newlines with paragraphs are refused by the run, and nothing changes.
    KVRTCursor again(Run(1), 1, 0);
    EXPECT_EQ(KVERR_CANNOT_CONVERT_NULLS, handle.Insert(KVString("a\nb"), &again, 1));
    EXPECT_EQ("xy@10 abZZcd@10", Layout());
}

TEST_F(ForwardingTest, ARunTakesNoRichTextOrObjectsThroughAnyHandle) {
    Make({"xy", "ab"});
    KVRTContainer handle(KVRTObject(Run(1)));
    KVRTObject copy;
    KVStylizedText other(KVString("zz"));
    KVRichText rich;
    const KVSTATUS got[] = {handle.Append(other, &copy), handle.Append(rich),
                            handle.Insert(other, nullptr, &copy), handle.Insert(rich, nullptr)};
    for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
        EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, got[i]) << i;
    EXPECT_EQ("xy@10 ab@10", Layout());
    EXPECT_EQ(0u, Run(1)->GetChildCount());
}

TEST_F(ForwardingTest, SetValueThroughAContainerHandleOnARunReplacesItsText) {
    Make({"xy", "abcd"});
    KVRTContainer handle(KVRTObject(Run(1)));
    ASSERT_EQ(KVNOERROR, handle.SetValue(KVString("new"), 0));
    EXPECT_EQ("xy@10 new@10", Layout());
    EXPECT_EQ(KVERR_CANNOT_CONVERT_NULLS, handle.SetValue(KVString("a\nb"), 1));
    EXPECT_EQ("xy@10 new@10", Layout());
}

TEST_F(ForwardingTest, SetValueOfAContainerReplacesItsContents) {
    Make({"xy", "abcd"});
    ASSERT_EQ(KVNOERROR, top_.SetValue(KVString("new"), 0));
    KVString text;
    ASSERT_EQ(KVNOERROR, top_.GetText(&text));
    EXPECT_EQ("new", Native(text));
    EXPECT_EQ("new@10", Layout());
    // A container of paragraph records alone has no text to replace.
    top_ = KVRTObject(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, top_.AppendChild(KVPABReference(3)));
    EXPECT_EQ(KVWARN_NOT_FOUND, top_.SetValue(KVString("new"), 0));
    ASSERT_EQ(1u, top_.GetChildCount());
    EXPECT_EQ(KVRTTYPE_PAB_REFERENCE, Child(0)->GetType());
}

} // namespace
