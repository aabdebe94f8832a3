// Searches and the elements that keep their insides to themselves: an
// attachment, an OLE element, a subform element, a graphic and a bitmap are
// found by the searches of the rich text around them (a bitmap only through
// its graphic), but nothing inside them is; their own operations still reach
// their contents. A section and a table, which hide nothing, are the
// control.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../graphics/picrecords.h"
#include "../ole/olerecords.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvdbtest.h"

namespace {

using oletest::Picture;
using oletest::Text;

constexpr KVRTTYPE kOLEObject = 57;

std::string Str(const KVString &s) {
    return s.IsNull() ? std::string() : std::string(s.GetBuf(), s.GetByteCount());
}

// The stored records of an attachment element whose icon is a picture:
// hotspot begin (type 4, flags 9, the names), the picture, the display
// text, the hotspot end record 170.
std::string AttachmentWithIcon(const std::string &name) {
    const std::string data = name + std::string(1, '\0') + name + std::string(1, '\0');
    const uint32_t flags = 9;
    return rttest::Padded(kvtest::Word(0xFFA9) + kvtest::Word(static_cast<uint16_t>(12 + data.size())) +
                          kvtest::Word(4) + rttest::Bytes(&flags, 4) +
                          kvtest::Word(static_cast<uint16_t>(data.size())) + data) +
           Picture() + Text(" - " + name) + std::string("\xAA\x02", 2);
}

std::string SectionHolding(const std::string &inner) {
    return rttest::SectionBegin() + rttest::Begin(0xFFAC) + rttest::SectionBar(0x14000000, "T") +
           rttest::End(0xFFAC) + Text("") + rttest::NewParagraph() + rttest::Reference(1) + inner +
           rttest::HotspotEnd();
}

std::string TableHolding(const std::string &inner) {
    return rttest::PreTable(1, 1) + rttest::TableBegin() + rttest::Cell(0, 0, 1440, 20640) +
           rttest::CellText("") + inner + rttest::TableEnd();
}

// A graphic showing a bitmap of one segment with a colour table (2 colours)
// and a pattern table.
std::string GraphicWithBitmap() {
    return pictest::Graphic() + pictest::BitmapHeader(1, 2, 1) + pictest::BitmapSegment(1, "s") +
           pictest::ColorTable(2) + pictest::PatternTable(1);
}

class ElementSearchTest : public notetest::NotesTest {
public: // the table of element kinds places its elements through these
    // A form whose body holds the records between two runs, opened.
    KVRichText FormBody(const std::string &records) {
        const std::string body = rttest::Reference(1) + Text("a") + records + Text("b");
        form_ = OpenNote(StoreNote(NOTE_CLASS_FORM, {{"Body", TYPE_COMPOSITE, body}}));
        KVItem item;
        EXPECT_EQ(KVNOERROR, form_.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A stored subform "Sub1" whose body holds a run and a picture.
    KVSubform StoredSubform() {
        const std::string body = rttest::NewParagraph() + rttest::Reference(1) + Text("hello") + Picture();
        return KVSubform(Db(), StoreNote(NOTE_CLASS_FORM, {{"$TITLE", TYPE_TEXT, "Sub1"},
                                                           {"$Flags", TYPE_TEXT, "U"},
                                                           {"$Body", TYPE_COMPOSITE, body}}));
    }
    void TearDown() override {
        form_ = KVNote(); // before the session stops
        NotesTest::TearDown();
    }
    static KVRTBaseContainerBody *Top(const KVRichText &rt) {
        return rt.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
    }
    // The first object of the type in the rich text (the element itself).
    static KVRTObject First(const KVRichText &rt, KVRTTYPE type) {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, Top(rt)->FindFirst(type, found)) << type;
        return found;
    }
    KVNote form_;
};

struct Kind {
    const char *what;
    KVRTTYPE type;  // the element's own type
    KVRTTYPE inner; // the type of what it holds that the searches look for
    bool hides;     // searches from outside stop at the element
    // Places the element, holding an object of the inner type, in a form's
    // rich text.
    std::function<KVRichText(ElementSearchTest *)> place;
    // The element's own way to what it holds: 0 and the object, or a status.
    std::function<KVSTATUS(const KVRTObject &, KVRTObject *)> own;
    // How the element is reached when it lies inside another element that
    // hides it (none: the rich text's search finds it).
    std::function<KVRTObject(const KVRichText &)> reach = nullptr;
};

std::vector<Kind> Kinds() {
    auto byBase = [](const KVRTObject &element, KVRTObject *found) {
        return element.GetRTBaseContainerBody()->KVRTBaseContainerBody::FindFirst(KVRTTYPE_GRAPHIC, *found);
    };
    auto placeGraphic = [](ElementSearchTest *t) { return t->FormBody(GraphicWithBitmap()); };
    return {
        {"attachment", KVRTTYPE_ATTACHMENT, KVRTTYPE_GRAPHIC, true,
         [](ElementSearchTest *t) { return t->FormBody(AttachmentWithIcon("a.txt")); },
         [](const KVRTObject &element, KVRTObject *found) {
             KVGraphic icon;
             KVSTATUS status = KVRTAttachment(element).GetGraphic(&icon);
             *found = icon;
             return status;
         }},
        {"OLE element", kOLEObject, KVRTTYPE_GRAPHIC, true,
         [](ElementSearchTest *t) { return t->FormBody(oletest::Element("EXT1")); },
         [](const KVRTObject &element, KVRTObject *found) {
             KVGraphic picture;
             KVSTATUS status = KVRTOLEObject(element).GetGraphic(&picture);
             *found = picture;
             return status;
         }},
        {"expanded subform", KVRTTYPE_SUBFORM, KVRTTYPE_GRAPHIC, true,
         [](ElementSearchTest *t) {
             KVSubform subform = t->StoredSubform();
             KVRichText rt = t->FormBody("");
             EXPECT_EQ(KVNOERROR, rt.CreateRTSubform(subform, nullptr, nullptr));
             return rt;
         },
         byBase},
        {"graphic", KVRTTYPE_GRAPHIC, KVRTTYPE_BITMAP, true, placeGraphic,
         [](const KVRTObject &element, KVRTObject *found) {
             KVBitmap bitmap;
             KVSTATUS status = KVGraphic(element).GetBitmap(&bitmap);
             *found = bitmap;
             return status;
         }},
        {"bitmap", KVRTTYPE_BITMAP, KVRTTYPE_BITMAP_COLORTABLE, true, placeGraphic,
         [](const KVRTObject &element, KVRTObject *found) {
             KVBitmapColorTable colors;
             KVSTATUS status = KVBitmap(element).GetColorTable(&colors);
             *found = colors;
             return status;
         },
         [](const KVRichText &rt) {
             KVBitmap bitmap;
             EXPECT_EQ(KVNOERROR,
                       KVGraphic(ElementSearchTest::First(rt, KVRTTYPE_GRAPHIC)).GetBitmap(&bitmap));
             return KVRTObject(bitmap);
         }},
        {"section (control)", KVRTTYPE_SECTION, KVRTTYPE_GRAPHIC, false,
         [](ElementSearchTest *t) { return t->FormBody(SectionHolding(Picture() + Text("in"))); }, byBase},
        {"table (control)", KVRTTYPE_TABLE, KVRTTYPE_GRAPHIC, false,
         [](ElementSearchTest *t) { return t->FormBody(TableHolding(Picture())); }, byBase},
    };
}

TEST_F(ElementSearchTest, SearchesOfTheRichTextStopAtHidingElements) {
    for (const Kind &kind : Kinds()) {
        SCOPED_TRACE(kind.what);
        KVRichText rt = kind.place(this);
        const KVRTObject element = kind.reach ? kind.reach(rt) : First(rt, kind.type);
        ASSERT_FALSE(element.IsNull());
        KVRTBaseContainerBody *top = Top(rt);
        KVRTObject first, last;
        ASSERT_EQ(KVNOERROR, top->GetFirstChild(&first));
        ASSERT_EQ(KVNOERROR, top->GetLastChild(&last));
        ASSERT_NE(element.GetRTObjectBody(), first.GetRTObjectBody());
        ASSERT_NE(element.GetRTObjectBody(), last.GetRTObjectBody());
        // What the element holds, by its own operations: the one object of
        // the inner type in the rich text.
        KVRTObject held;
        ASSERT_EQ(KVNOERROR, kind.own(element, &held));
        ASSERT_TRUE(held.IsType(kind.inner));

        const struct {
            const char *search;
            std::function<KVSTATUS(KVRTObject &)> run;
        } searches[] = {
            {"FindFirst", [&](KVRTObject &r) { return top->FindFirst(kind.inner, r); }},
            {"FindLast", [&](KVRTObject &r) { return top->FindLast(kind.inner, r); }},
            {"FindNext", [&](KVRTObject &r) { return top->FindNext(first, kind.inner, r); }},
            {"FindPrevious", [&](KVRTObject &r) { return top->FindPrevious(last, kind.inner, r); }},
            {"FindFirst at the element",
             [&](KVRTObject &r) { return element.GetRTBaseContainerBody()->FindFirst(kind.inner, r); }},
            {"FindLast at the element",
             [&](KVRTObject &r) { return element.GetRTBaseContainerBody()->FindLast(kind.inner, r); }},
        };
        for (const auto &s : searches) {
            SCOPED_TRACE(s.search);
            KVRTObject found(element); // a search that finds nothing clears it
            const KVSTATUS status = s.run(found);
            if (kind.hides) {
                EXPECT_EQ(KVWARN_NOT_FOUND, status);
                EXPECT_TRUE(found.IsNull());
            } else {
                ASSERT_EQ(KVNOERROR, status);
                EXPECT_EQ(held.GetRTObjectBody(), found.GetRTObjectBody());
            }
        }
        // The element itself: found from outside (unless an element around
        // it hides it too), never by its own search.
        KVRTObject self;
        EXPECT_EQ(kind.hides ? KVWARN_NOT_FOUND : KVNOERROR,
                  element.GetRTBaseContainerBody()->FindFirst(kind.type, self));
        EXPECT_EQ(kind.hides ? nullptr : element.GetRTObjectBody(), self.GetRTObjectBody());
        const KVSTATUS outside = kind.reach ? KVWARN_NOT_FOUND : KVNOERROR;
        const KVRTObjectBody *seen = kind.reach ? nullptr : element.GetRTObjectBody();
        KVRTObject next;
        EXPECT_EQ(outside, top->FindNext(first, kind.type, next));
        EXPECT_EQ(seen, next.GetRTObjectBody());
        KVRTObject previous;
        EXPECT_EQ(outside, top->FindPrevious(last, kind.type, previous));
        EXPECT_EQ(seen, previous.GetRTObjectBody());
    }
}

// A graphic and a bitmap find nothing, whatever type they are asked for
// (their own and their parts' types too), and neither does the search of the
// rich text around them or the base container's search of a graphic, which
// stops at its bitmap; the operations of the graphic, the bitmap and the
// metafile still reach every part.
TEST_F(ElementSearchTest, GraphicsAndBitmapsFindNothingButTheirOwnOperationsReachTheirParts) {
    using namespace pictest;
    KVRichText rt =
        FormBody(Graphic() + BitmapHeader(1, 2, 1) + BitmapSegment(1, "s") + ColorTable(2) + PatternTable(1) +
                 TransparencyTable(1) + Graphic() + WinHeader(0x9F, 2910, 1) + MetaSegment(0x9B, "wmf") +
                 Bracketed(Graphic() + ImageHeader(1, 64, 48, 0, 0) + ImageResource("logo.gif")) + Graphic() +
                 ImageHeader(1, 5, 5, 3, 1) + ImageSegment("gif"));
    KVRTBaseContainerBody *top = Top(rt);
    std::vector<KVGraphic> graphics;
    for (KVRTObject at = First(rt, KVRTTYPE_GRAPHIC); !at.IsNull();) {
        graphics.push_back(KVGraphic(at));
        KVRTObject next;
        if (top->FindNext(at, KVRTTYPE_GRAPHIC, next) != KVNOERROR)
            break;
        at = next;
    }
    ASSERT_EQ(4u, graphics.size());
    KVBitmap bitmap;
    ASSERT_EQ(KVNOERROR, graphics[0].GetBitmap(&bitmap));

    std::vector<const KVRTBaseContainerBody *> opaque{bitmap.GetRTBaseContainerBody()};
    for (const KVGraphic &graphic : graphics)
        opaque.push_back(graphic.GetGraphicBody());
    const uint32_t lastType = 106;
    for (const KVRTBaseContainerBody *body : opaque) {
        for (KVRTTYPE type = 1; type <= lastType; ++type) {
            KVRTObject first(graphics[0]), last(graphics[0]); // a search that finds nothing clears it
            EXPECT_EQ(KVWARN_NOT_FOUND, body->FindFirst(type, first)) << type;
            EXPECT_TRUE(first.IsNull()) << type;
            EXPECT_EQ(KVWARN_NOT_FOUND, body->FindLast(type, last)) << type;
            EXPECT_TRUE(last.IsNull()) << type;
        }
    }
    // The rich text's searches find the graphics and nothing they hold.
    const KVRTTYPE held[] = {KVRTTYPE_BITMAP,
                             KVRTTYPE_BITMAP_SEGMENT,
                             KVRTTYPE_BITMAP_COLORTABLE,
                             KVRTTYPE_BITMAP_PATTERNTABLE,
                             KVRTTYPE_BITMAP_TRANSPARENCYTABLE,
                             KVRTTYPE_METAFILE,
                             KVRTTYPE_WINMETAFILE_SEGMENT,
                             KVRTTYPE_IMAGEHEADER,
                             KVRTTYPE_IMAGESEGMENT,
                             KVRTTYPE_RESOURCE};
    for (KVRTTYPE type : held) {
        KVRTObject found;
        EXPECT_EQ(KVWARN_NOT_FOUND, top->FindFirst(type, found)) << type;
        EXPECT_EQ(KVWARN_NOT_FOUND, top->FindLast(type, found)) << type;
    }
    // The base container's search of a graphic finds its bitmap, never the
    // bitmap's parts; that of the bitmap finds them.
    const KVRTBaseContainerBody *graphic = graphics[0].GetGraphicBody();
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, graphic->KVRTBaseContainerBody::FindFirst(KVRTTYPE_BITMAP, found));
    EXPECT_EQ(bitmap.GetRTObjectBody(), found.GetRTObjectBody());
    for (KVRTTYPE part : {KVRTTYPE_BITMAP_SEGMENT, KVRTTYPE_BITMAP_COLORTABLE, KVRTTYPE_BITMAP_PATTERNTABLE,
                          KVRTTYPE_BITMAP_TRANSPARENCYTABLE}) {
        EXPECT_EQ(KVWARN_NOT_FOUND, graphic->KVRTBaseContainerBody::FindFirst(part, found)) << part;
        EXPECT_EQ(KVNOERROR, bitmap.GetRTBaseContainerBody()->KVRTBaseContainerBody::FindLast(part, found))
            << part;
    }

    // The bitmap's own operations.
    KVBitmapColorTable colors;
    ASSERT_EQ(KVNOERROR, bitmap.GetColorTable(&colors));
    EXPECT_EQ(2u, colors.GetCount());
    KVBitmapPatternTable patterns;
    ASSERT_EQ(KVNOERROR, bitmap.GetPatternTable(&patterns));
    EXPECT_EQ(1u, patterns.GetCount());
    KVBitmapTransparencyTable transparency;
    ASSERT_EQ(KVNOERROR, bitmap.GetTransparencyTable(&transparency));
    EXPECT_EQ(1u, transparency.GetCount());
    EXPECT_EQ(1u, bitmap[0].GetScanlineCount());
    int failed = -1;
    EXPECT_EQ(KVNOERROR, graphics[0].GetGraphicBody()->Fixup(&failed));
    EXPECT_EQ(0, failed);
    // The metafile and its segment.
    KVMetafile metafile;
    EXPECT_EQ(KVWARN_NOT_FOUND, graphics[0].GetMetafile(&metafile));
    ASSERT_EQ(KVNOERROR, graphics[1].GetMetafile(&metafile));
    EXPECT_EQ(3u, KVWinMetafile(metafile)[0].GetDataSize());
    EXPECT_EQ(KVNOERROR, graphics[1].GetGraphicBody()->Fixup(&failed));
    EXPECT_EQ(0, failed);
    // The image header of the image-resource reference and of the image.
    int pixels = 0;
    EXPECT_EQ(64u, graphics[2].GetDestinationWidth(&pixels));
    EXPECT_EQ(1, pixels);
    EXPECT_EQ(KVNOERROR, graphics[2].SetImageFormat(KVIMAGEFORMAT_JPEG));
    EXPECT_EQ(KVNOERROR, graphics[2].SetDestinationHeight(20, 1));
    EXPECT_EQ(20u, graphics[2].GetDestinationHeight(&pixels));
    EXPECT_EQ(KVNOERROR, graphics[3].SetDestinationWidth(500, 0));
}

// The attachment's own operations read and change what searches of the
// rich text cannot reach.
TEST_F(ElementSearchTest, AnAttachmentsOwnOperationsStillReachItsContents) {
    KVRichText rt = FormBody(AttachmentWithIcon("a.txt"));
    KVRTAttachment element(First(rt, KVRTTYPE_ATTACHMENT));
    EXPECT_EQ(" - a.txt", Str(element.GetDisplayText()));
    EXPECT_EQ(0x0A000001u, element.GetDisplayTextFontStyle().GetFontID());
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("renamed")));
    EXPECT_EQ("renamed", Str(element.GetDisplayText()));
    // Without an icon a new text goes before the hotspot end record, which
    // only the element's own search finds.
    ASSERT_EQ(KVNOERROR, element.SetGraphic(KVGraphic()));
    KVGraphic none;
    EXPECT_EQ(KVWARN_NOT_FOUND, element.GetGraphic(&none));
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("")));
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("back")));
    EXPECT_EQ("back", Str(element.GetDisplayText()));
    const KVRTBaseContainerBody *body = element.GetRTBaseContainerBody();
    ASSERT_EQ(2u, body->GetChildCount());
    EXPECT_EQ(0xFF85, body->GetChild(0)->GetCDSignature());
    EXPECT_TRUE(body->GetChild(1)->IsType(KVRTTYPE_HOTSPOT_END));
    // And none of it is found from outside.
    KVRTObject found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Top(rt)->FindFirst(KVRTTYPE_HOTSPOT_END, found));
    EXPECT_EQ(KVWARN_NOT_FOUND, Top(rt)->FindLast(KVRTTYPE_COMPOSITEDATA, found));
}

// A form lists the fields of the subform elements its rich text holds,
// though no search of that rich text finds them.
TEST_F(ElementSearchTest, AFormListsTheFieldsOfAnExpandedSubform) {
    Db()->SetSignDesignNotes(0); // no ID file here
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), nullptr));
    KVSubform address;
    ASSERT_EQ(KVNOERROR, db_.GetSubform(KVString("Address"), &address));
    ASSERT_EQ(KVNOERROR, address.Open());
    KVRichText design;
    ASSERT_EQ(KVNOERROR, address.GetSubformBody(&design));
    ASSERT_EQ(KVNOERROR, KVCreateFormField(static_cast<KVRTContainerBody *>(Top(design)), KVString("Street"),
                                           KVRTTYPE_TEXTFIELD, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, address.Save());
    address.Close();

    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Order"), &form));
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, form.GetFormBody(&rt));
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.CreateRTSubform(address, nullptr, &placed));
    ASSERT_TRUE(placed.GetRTSubformBody()->GetIsExpanded());
    KVRTObject found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Top(rt)->FindFirst(KVRTTYPE_FORMFIELD, found));
    ASSERT_EQ(KVNOERROR,
              placed.GetRTSubformBody()->KVRTBaseContainerBody::FindFirst(KVRTTYPE_FORMFIELD, found));
    KVFormField field;
    ASSERT_EQ(KVNOERROR, form.GetFormField(KVString("Street"), &field));
    EXPECT_EQ(found.GetRTObjectBody(), field.GetRTObjectBody());
    EXPECT_EQ(1, form.HasFormField(KVString("street")));
    form.Close();
}

// The rich text of no note takes no attachment, also one an expanded
// subform element holds where searches do not look.
TEST_F(ElementSearchTest, ANoteLessRichTextRefusesAnAttachmentInsideASubformElement) {
    const std::string body =
        rttest::NewParagraph() + rttest::Reference(1) + Text("hello") + AttachmentWithIcon("a.txt");
    KVSubform subform(Db(), StoreNote(NOTE_CLASS_FORM, {{"$TITLE", TYPE_TEXT, "Sub2"},
                                                        {"$Flags", TYPE_TEXT, "U"},
                                                        {"$Body", TYPE_COMPOSITE, body}}));
    KVRichText rt = FormBody("");
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.CreateRTSubform(subform, nullptr, &placed));
    ASSERT_TRUE(placed.GetRTSubformBody()->GetIsExpanded());
    KVRTObject found;
    ASSERT_EQ(KVNOERROR,
              placed.GetRTSubformBody()->KVRTBaseContainerBody::FindFirst(KVRTTYPE_ATTACHMENT, found));
    KVRichText free;
    free << KVString("x");
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.Append(placed, nullptr));
}

} // namespace
