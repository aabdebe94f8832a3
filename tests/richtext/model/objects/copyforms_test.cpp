// The members a text run, a paragraph definition and a style name share
// with every object: a copy into a handle that already holds a body of the
// class takes the source's font, layout or name, not only its records; a run
// takes no rich text; any object gives its text between two cursors.
#include <gtest/gtest.h>

#include <string>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"

namespace {

class CopyFormsTest : public kvtest::SessionTest {};

std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

TEST_F(CopyFormsTest, ARunCopiedIntoAnotherRunTakesItsTextAndFont) {
    KVStylizedText source(KVString("italic"));
    KVFontStyle italic;
    ASSERT_EQ(KVNOERROR, italic.SetDefaults());
    ASSERT_EQ(KVNOERROR, italic.SetAttributes(KVSETFONTSTYLEFLAGS_ITALIC));
    ASSERT_EQ(KVNOERROR, source.SetFontStyle(italic));
    KVStylizedText target(KVString("plain"));
    for (KVRTCOPYOPTIONS options : {KVRTCOPY_RECORDS, KVRTCOPY_DEEP}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(KVNOERROR, target.CopyRTObject(source, options));
        KVString text;
        ASSERT_EQ(KVNOERROR, target.GetText(&text));
        EXPECT_EQ("italic", Text(text));
        KVFontStyle font;
        ASSERT_EQ(KVNOERROR, target.GetFontStyle(&font));
        EXPECT_EQ(KVSETFONTSTYLEFLAGS_ITALIC, font.GetAttributes() & KVSETFONTSTYLEFLAGS_ITALIC);
    }
}

TEST_F(CopyFormsTest, ADefinitionAndAStyleNameCopiedIntoOthersTakeTheirContent) {
    KVPABDefinition source(static_cast<uint16_t>(3), KVUNITS_TWIPS, 0);
    ASSERT_EQ(KVNOERROR, source.SetAlignment(2));
    KVPABDefinition target(static_cast<uint16_t>(7), KVUNITS_TWIPS, 0);
    ASSERT_EQ(KVNOERROR, target.CopyRTObject(source, KVRTCOPY_DEEP));
    EXPECT_EQ(2, target.GetAlignment());
    EXPECT_EQ(3, target.GetPABID());

    KVPABStyleName name(static_cast<uint16_t>(3), KVString("Heading"));
    KVPABStyleName other(static_cast<uint16_t>(4), KVString("Body"));
    ASSERT_EQ(KVNOERROR, other.CopyRTObject(name, KVRTCOPY_DEEP));
    EXPECT_EQ("Heading", Text(other.GetName()));
    EXPECT_EQ(3, other.GetPABID());
}

TEST_F(CopyFormsTest, ARunTakesNoRichTextAndObjectsGiveTheirTextBetweenCursors) {
    KVStylizedText run(KVString("abcdef"));
    KVRichText other;
    ASSERT_EQ(KVNOERROR, other.Append(KVString("x"), 0));
    EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, run.Append(other));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, run.GetCursor(&start));
    end = start;
    start += 1;
    end += 4;
    KVString text;
    ASSERT_EQ(KVNOERROR, run.GetText(start, end, &text));
    EXPECT_EQ("bcd", Text(text));
    const KVRTObject &object = run;
    ASSERT_EQ(KVNOERROR, object.GetText(start, end, &text));
    EXPECT_EQ("bcd", Text(text));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTObject().GetText(start, end, &text));
}

} // namespace
