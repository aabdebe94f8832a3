// A stored picture holding more segments than its header counts reaches
// the session's parser error handler; excused, the header is repaired to
// count what is held, so every segment can be reached, and the repair is
// what a save stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../objects/graphics/picrecords.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "load_fixture.h"

namespace {

using loadtest::Excuse;
using loadtest::gCalls;
using loadtest::RichTextLoadTest;
using namespace pictest;

KVGraphic FirstGraphic(const KVRTContainer &container) {
    KVRTBaseContainerBody *top = container.GetRTBaseContainerBody();
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        if (top->GetChild(i)->GetClassID() == KVCLASSID_GraphicBody)
            return KVGraphic(static_cast<KVGraphicBody *>(top->GetChild(i)));
    return KVGraphic();
}

// The text run stored before every picture: its length counts in the
// running offset the handler is given.
const std::string kBefore = Text("ab");
const uint32_t kBeforeLength = static_cast<uint32_t>(kBefore.size()); // even: no pad byte

struct Damaged {
    const char *what;
    std::string picture;   // graphic record first
    uint32_t faultyAt;     // running offset of the first faulty segment, within the picture
    uint16_t signature;    // and its signature
    uint32_t heldSegments; // what the header counts once repaired
};

std::vector<Damaged> DamagedPictures() {
    const std::string graphic = Graphic();
    const std::string header = BitmapHeader(2, 0, 0);
    const std::string s1 = BitmapSegment(1, "aaaa"), s2 = BitmapSegment(1, "bbbb"),
                      s3 = BitmapSegment(1, "cc");
    const std::string win = WinHeader(0x9F, 10, 1), m1 = MetaSegment(0x9B, "xy"),
                      m2 = MetaSegment(0x9B, "zw");
    return {
        {"bitmap announcing 2 segments, holding 3", graphic + header + s1 + s2 + s3,
         uint32_t(graphic.size() + header.size() + s1.size() + s2.size()), 0x96, 3},
        {"bitmap announcing 0 segments, holding 1", graphic + BitmapHeader(0, 0, 0) + s1,
         uint32_t(graphic.size() + BitmapHeader(0, 0, 0).size()), 0x96, 1},
        {"bitmap with colour table, one segment too many",
         graphic + BitmapHeader(1, 1, 0) + s1 + s2 + ColorTable(1),
         uint32_t(graphic.size() + BitmapHeader(1, 1, 0).size() + s1.size()), 0x96, 2},
        {"windows metafile announcing 1 segment, holding 2", graphic + win + m1 + m2,
         uint32_t(graphic.size() + win.size() + m1.size()), 0x9B, 2},
    };
}

uint32_t HeldCount(const KVGraphic &graphic) {
    KVBitmap bitmap;
    if (graphic.GetBitmap(&bitmap) == KVNOERROR)
        return bitmap.GetSegmentCount();
    KVMetafile metafile;
    EXPECT_EQ(KVNOERROR, graphic.GetMetafile(&metafile));
    return KVWinMetafile(metafile).GetSegmentCount();
}

TEST_F(RichTextLoadTest, ADamagedPictureIsReportedRepairedAndSavedRepaired) {
    Session().SetRTParserErrorHandler(Excuse);
    for (const Damaged &c : DamagedPictures()) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        NOTEID id = StoreBody({kBefore, c.picture, Text("z")});
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVRTContainer top;
            ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
            ASSERT_EQ(1u, gCalls.size());
            EXPECT_EQ(KVERR_RTPARSER_BAD_GRAPHIC, gCalls[0].Status);
            EXPECT_EQ(kBeforeLength + c.faultyAt, gCalls[0].Offset);
            EXPECT_EQ(c.signature, gCalls[0].Signature);
            KVGraphic graphic = FirstGraphic(top);
            ASSERT_FALSE(graphic.IsNull());
            EXPECT_EQ(c.heldSegments, HeldCount(graphic));
            KVBitmap bitmap;
            if (graphic.GetBitmap(&bitmap) == KVNOERROR) {
                EXPECT_NO_THROW(bitmap[c.heldSegments - 1]) << "the last segment is reachable";
            }
            EXPECT_EQ(3u, top.GetRTBaseContainerBody()->GetChildCount()) << "the records after the picture are read";
            ASSERT_EQ(KVNOERROR, rt.Save("Body"));
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        // Reloaded: the stored header counts every segment; nothing to report.
        gCalls.clear();
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        EXPECT_TRUE(gCalls.empty());
        KVGraphic graphic = FirstGraphic(top);
        ASSERT_FALSE(graphic.IsNull());
        EXPECT_EQ(c.heldSegments, HeldCount(graphic));
    }
}

// A graphic holding more than one picture: the repair counts the segments
// of the damaged one, whichever it is, not only of the first.
std::vector<KVRTObjectBody *> Pictures(const KVGraphic &graphic) {
    std::vector<KVRTObjectBody *> pictures;
    KVRTBaseContainerBody *body = graphic.GetRTBaseContainerBody();
    for (uint32_t i = 0; i < body->GetChildCount(); ++i)
        if (body->GetChild(i)->IsType(KVRTTYPE_BITMAP) || body->GetChild(i)->IsType(KVRTTYPE_METAFILE))
            pictures.push_back(body->GetChild(i));
    return pictures;
}

uint32_t CountOf(KVRTObjectBody *picture) {
    if (picture->IsType(KVRTTYPE_BITMAP))
        return static_cast<KVBitmapBody *>(picture)->GetSegmentCount();
    return static_cast<KVMetafileBodyBase *>(picture)->GetSegmentCount();
}

TEST_F(RichTextLoadTest, TheDamagedPictureOfSeveralIsTheOneRepaired) {
    Session().SetRTParserErrorHandler(Excuse);
    const std::string s1 = BitmapSegment(1, "aaaa"), s2 = BitmapSegment(1, "bbbb");
    const std::string m1 = MetaSegment(0x9B, "xy"), m2 = MetaSegment(0x9B, "zw");
    const struct {
        const char *what;
        std::string picture;
        std::vector<uint32_t> counts; // of every picture once repaired
    } cases[] = {
        {"sound bitmap, then a bitmap holding one segment more than counted",
         Graphic() + BitmapHeader(1, 0, 0) + s1 + BitmapHeader(1, 0, 0) + s1 + s2, {1, 2}},
        {"CGM metafile, then a windows metafile holding one segment more than counted",
         Graphic() + CGM() + WinHeader(0x9F, 10, 1) + m1 + m2, {0, 2}},
        {"sound bitmap, then a windows metafile holding one segment more than counted",
         Graphic() + BitmapHeader(1, 0, 0) + s1 + WinHeader(0x9F, 10, 1) + m1 + m2, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        NOTEID id = StoreBody({kBefore, c.picture, Text("z")});
        for (int reload = 0; reload < 2; ++reload) {
            SCOPED_TRACE(reload ? "reloaded after a save" : "first load");
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVRTContainer top;
            ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
            EXPECT_EQ(reload ? 0u : 1u, gCalls.size());
            KVGraphic graphic = FirstGraphic(top);
            ASSERT_FALSE(graphic.IsNull());
            std::vector<uint32_t> counts;
            for (KVRTObjectBody *picture : Pictures(graphic))
                counts.push_back(CountOf(picture));
            EXPECT_EQ(c.counts, counts);
            if (reload == 0) {
                ASSERT_EQ(KVNOERROR, rt.Save("Body"));
                ASSERT_EQ(KVNOERROR, note.Save());
            }
            gCalls.clear();
        }
    }
}

uint32_t Refuse(const KVRTPARSERERRORDATA &data) {
    gCalls.push_back(data);
    return data.Status;
}

TEST_F(RichTextLoadTest, ADamagedPictureFailsTheLoadUnlessExcused) {
    KVSetThrowAllErrors(0);
    const std::string picture = DamagedPictures()[0].picture;
    // No handler: the load fails with the picture's status.
    {
        KVNote note = OpenNote(StoreBody({kBefore, picture}));
        KVRichText rt = Body(note);
        KVRTContainer top;
        EXPECT_EQ(KVERR_RTPARSER_BAD_GRAPHIC, rt.GetRTContainer(&top));
    }
    // A handler that refuses: the load fails, and the damaged graphic is
    // not left in the tree.
    Session().SetRTParserErrorHandler(Refuse);
    gCalls.clear();
    KVNote note = OpenNote(StoreBody({kBefore, picture}));
    KVRichText rt = Body(note);
    KVRTContainer top;
    EXPECT_EQ(KVERR_RTPARSER_BAD_GRAPHIC, rt.GetRTContainer(&top));
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(KVERR_RTPARSER_BAD_GRAPHIC, gCalls[0].Status);
}

// Sound pictures and pictures holding fewer segments than counted ask
// nothing and load as stored.
TEST_F(RichTextLoadTest, ASoundPictureAsksNothing) {
    Session().SetRTParserErrorHandler(Excuse);
    gCalls.clear();
    const std::string picture =
        Graphic() + BitmapHeader(2, 1, 0) + BitmapSegment(1, "aa") + BitmapSegment(1, "bb") + ColorTable(1);
    KVNote note = OpenNote(StoreBody({kBefore, picture}));
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(2u, HeldCount(FirstGraphic(top)));
}

} // namespace
