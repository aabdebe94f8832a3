// Handles given a body pointer: the kinds that accept it, the kinds that
// refuse it (the handle then stays as it was), and null; cursors asked of
// elements and plain records; the container handle's top-container,
// section and link members; the raw-record array made from a container.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/compound.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvactobj.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvnamed.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

class BodyAssignTest : public kvtest::SessionTest {};

// Assigns a body of the handle's kind, the same body again, and null.
template <class Handle, class Body> void AcceptsItsKind(const char *name, Body *body) {
    SCOPED_TRACE(name);
    Handle handle;
    handle = body;
    EXPECT_EQ(static_cast<KVRTObjectBody *>(body), handle.GetRTObjectBody());
    Handle other(handle);
    other = body; // the body it already holds
    EXPECT_EQ(static_cast<KVRTObjectBody *>(body), other.GetRTObjectBody());
    handle = static_cast<Body *>(nullptr);
    EXPECT_TRUE(handle.IsNull());
}

TEST_F(BodyAssignTest, EachHandleTakesABodyOfItsKind) {
    KVTable table(2, 2);
    KVButton button(KVString("Go"), KVFormula("1"));
    KVURLLink link(KVString("http://example.invalid/"));
    KVComputedText computed(KVFormula("@UserName"));
    KVGraphic graphic(KVFormula("\"picture\""));
    KVSection section(new KVSectionBody(KVString("Title")));
    AcceptsItsKind<KVRTElement>("element", new KVRTElementBody(SIG_CD_PARAGRAPH));
    AcceptsItsKind<KVRTContainer>("container", new KVRTContainerBody(0));
    AcceptsItsKind<KVCompositeContainer, KVRTContainerBody>("composite", new KVCompositeContainerBody());
    AcceptsItsKind<KVTable>("table", table.GetTableBody());
    AcceptsItsKind<KVTableCell>("cell", table(1, 1).GetTableCellBody());
    AcceptsItsKind<KVSection>("section", section.GetSectionBody());
    AcceptsItsKind<KVButton>("button", button.GetButtonBody());
    AcceptsItsKind<KVURLLink>("URL link", link.GetResourceLinkBody());
    KVLinkHotspot named{KVNamedElement(KVString("Logo"), 1, static_cast<const TIMEDATE *>(nullptr))};
    AcceptsItsKind<KVLinkHotspot>("link hotspot", named.GetResourceLinkBody());
    AcceptsItsKind<KVComputedText>("computed text", computed.GetComputedTextBody());
    AcceptsItsKind<KVGraphic>("graphic", graphic.GetGraphicBody());
}

TEST_F(BodyAssignTest, ABodyOfAnotherKindIsRefusedAndTheHandleKept) {
    // A handle whose body pointer type admits more than its own kind tests
    // the body it is given.
    KVRTContainer plain(new KVRTContainerBody(0));
    KVCompositeContainer composite(new KVCompositeContainerBody());
    KVRTObjectBody *kept = composite.GetRTObjectBody();
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { composite = plain.GetRTContainerBody(); }));
    EXPECT_EQ(kept, composite.GetRTObjectBody());
    EXPECT_EQ(kept, composite.GetCompositeContainerBody());
    EXPECT_EQ(nullptr, KVCompositeContainer(plain.GetRTContainerBody()).GetCompositeContainerBody());

    // A link hotspot refuses a URL link's body as it refuses a URL link;
    // stored through the object handle's member it takes it, as a search
    // that finds a URL link fills a link-hotspot handle.
    KVURLLink url(KVString("http://example.invalid/"));
    KVLinkHotspot link;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { link = url.GetResourceLinkBody(); }));
    EXPECT_TRUE(link.IsNull());
    static_cast<KVRTObject &>(link) = static_cast<KVRTObjectBody *>(url.GetResourceLinkBody());
    EXPECT_EQ(url.GetRTObjectBody(), link.GetRTObjectBody());
}

TEST_F(BodyAssignTest, ParameterHandlesTakeCopiesOfTheirBodies) {
    KVActiveObjectParameter source(KVString("width"));
    ASSERT_EQ(KVNOERROR, source.SetValueString(KVString("40")));
    KVActiveObjectParameterBody *body = source.GetActiveObjectParameterBody();
    KVActiveObjectParameter copy;
    copy = body;
    EXPECT_NE(body, copy.GetActiveObjectParameterBody());
    EXPECT_EQ(0, KVStringCompare(KVString("40"), copy.GetValueString(), 0));
    // Its own body again: nothing changes.
    KVActiveObjectParameterBody *own = copy.GetActiveObjectParameterBody();
    copy = own;
    EXPECT_EQ(own, copy.GetActiveObjectParameterBody());
    // Null: a new empty parameter.
    copy = static_cast<KVActiveObjectParameterBody *>(nullptr);
    EXPECT_NE(own, copy.GetActiveObjectParameterBody());
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, ThrownBy([&] { copy.GetValueString(); }));

    KVActiveObjectParameters list;
    ASSERT_EQ(KVNOERROR, list.CreateStringParameter(KVString("height"), KVString("20")));
    KVActiveObjectParameters made(list.GetActiveObjectParametersBody());
    EXPECT_NE(list.GetActiveObjectParametersBody(), made.GetActiveObjectParametersBody());
    EXPECT_EQ(0, KVStringCompare(KVString("20"), made[0].GetValueString(), 0));
    KVActiveObjectParameters assigned;
    assigned = list.GetActiveObjectParametersBody();
    EXPECT_EQ(0, KVStringCompare(KVString("height"), assigned[0].GetParameterName(), 0));
    // A change to the copy leaves the source alone.
    ASSERT_EQ(KVNOERROR, assigned[0].SetValueString(KVString("99")));
    EXPECT_EQ(0, KVStringCompare(KVString("20"), list[0].GetValueString(), 0));
}

TEST_F(BodyAssignTest, CursorsStandBeforeElementsAndNowhereOnPlainRecords) {
    KVRTCursor cursor;
    KVRTElement element(new KVRTElementBody(SIG_CD_PARAGRAPH));
    KVRTContainer holder;
    ASSERT_EQ(KVNOERROR, holder.AppendChild(element));
    ASSERT_EQ(KVNOERROR, element.GetCursor(&cursor));
    EXPECT_FALSE(cursor.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.GetCursor(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTElement().GetCursor(&cursor));

    // A plain record's body has no place for a cursor: the cursor stays.
    KVRTObjectBody *record = new KVRTObjectBody(SIG_CD_PARAGRAPH);
    KVRTObject keep(record);
    KVRTCursor untouched;
    EXPECT_EQ(KVWARN_NOT_FOUND, record->GetCursor(&untouched));
    EXPECT_TRUE(untouched.IsNull());
}

TEST_F(BodyAssignTest, TheParentLinkIsSetAloneAndOnlyToAContainer) {
    KVRTContainer parent;
    ASSERT_EQ(KVNOERROR, parent.Append(KVString("x"), 0));
    KVRTObjectBody *record = new KVRTObjectBody(SIG_CD_PARAGRAPH);
    KVRTObject keep(record);
    const uint32_t children = parent.GetChildCount();
    record->SetParent(parent);
    EXPECT_EQ(parent.GetRTObjectBody(), record->GetParentBody());
    EXPECT_EQ(children, parent.GetChildCount());
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { record->SetParent(keep); }));
    EXPECT_EQ(parent.GetRTObjectBody(), record->GetParentBody());
    record->SetParent(KVRTObject());
    EXPECT_EQ(nullptr, record->GetParentBody());
}

TEST_F(BodyAssignTest, TheContainerHandlesTopSectionAndLinkMembers) {
    KVRTContainer none;
    KVRichText from, to;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.ConvertLinks(from, to));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateSection(nullptr, nullptr, nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, none.SetTopContainer(nullptr));
    EXPECT_TRUE(none.IsNull());

    // A plain container cannot become the top of an item.
    KVRichText item(KVString("text"));
    KVRTContainer plain;
    ASSERT_EQ(KVNOERROR, plain.Append(KVString("x"), 0));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, plain.SetTopContainer(item.GetRichTextBody()));
    // An item's own top is its top already; another item's is refused.
    KVRTContainer top(item.GetRTContainer());
    EXPECT_EQ(KVNOERROR, top.SetTopContainer(item.GetRichTextBody()));
    KVRichText other(KVString("other"));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, top.SetTopContainer(other.GetRichTextBody()));
    KVRichText answer;
    ASSERT_EQ(KVNOERROR, top.GetRTObjectBody()->GetRichTextItem(&answer));
    EXPECT_EQ(item.GetRichTextBody(), answer.GetRichTextBody());

    // A section over the whole text, titled by nothing.
    KVRichText body(KVString("inside"));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, body.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, body.GetEndCursor(&end));
    KVSection section;
    ASSERT_EQ(KVNOERROR, body.GetRTContainer().CreateSection(&start, &end, &section));
    EXPECT_EQ(0, section.IsControlled());
    EXPECT_EQ(0u, section.GetTitleText().GetByteCount());
}

TEST_F(BodyAssignTest, ARecordArrayMadeFromAContainerHoldsCopiesOfItsChildren) {
    KVRTContainer container;
    ASSERT_EQ(KVNOERROR, container.Append(KVString("one\ntwo"), 1));
    KVCompositeDataArray records(container);
    ASSERT_EQ(container.GetChildCount(), records.GetCount());
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        KVRTObject child;
        ASSERT_EQ(KVNOERROR, container.GetChild(i, &child));
        EXPECT_EQ(child.GetRTObjectBody()->GetCDSignature(), records.GetCDSignature(i));
        EXPECT_NE(child.GetRTObjectBody(), records[i].GetRTObjectBody());
    }
    EXPECT_TRUE(KVCompositeDataArray(KVRTContainer()).IsNull());

    // The body lets go of one record handle it holds and keeps the entry.
    KVCompositeDataArrayBody *body = new KVCompositeDataArrayBody();
    KVCompositeDataArray holder(body);
    body->records.push_back(records[0]);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->DeleteEntry(nullptr));
    ASSERT_EQ(KVNOERROR, body->DeleteEntry(&body->records[0]));
    ASSERT_EQ(1u, body->records.size());
    EXPECT_TRUE(body->records[0].IsNull());
    EXPECT_FALSE(records[0].IsNull());
}

// A handle made from an object of another kind refuses it as the handle's
// assignment does, before any member could treat the body as its own kind.
template <class Handle> void RefusedAsAssignmentRefuses(const char *name, const KVRTObject &other) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] {
                  Handle handle;
                  handle = other;
              }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { Handle handle(other); }));
}

TEST_F(BodyAssignTest, ConvertingConstructorsRefuseAnotherKindAsAssignmentDoes) {
    const KVRTAttachment attachment(KVString("/tmp/report.txt"), KVString("report.txt"));
    const KVRTObject paragraph(new KVRTElementBody(SIG_CD_PARAGRAPH));
    RefusedAsAssignmentRefuses<KVRTOLEObject>("OLE object from an attachment", attachment);
    RefusedAsAssignmentRefuses<KVRTOLEObjectEnd>("OLE object end", paragraph);
    RefusedAsAssignmentRefuses<KVBitmap>("bitmap", attachment);
    RefusedAsAssignmentRefuses<KVBitmapSegment>("bitmap segment", paragraph);
    RefusedAsAssignmentRefuses<KVBitmapColorTable>("colour table", paragraph);
    RefusedAsAssignmentRefuses<KVBitmapPatternTable>("pattern table", paragraph);
    RefusedAsAssignmentRefuses<KVBitmapTransparencyTable>("transparency table", paragraph);
    RefusedAsAssignmentRefuses<KVMetafile>("metafile", attachment);
    RefusedAsAssignmentRefuses<KVTable>("table", paragraph);
    RefusedAsAssignmentRefuses<KVTableCell>("cell", paragraph);
    RefusedAsAssignmentRefuses<KVHotspot>("hotspot", paragraph);
    RefusedAsAssignmentRefuses<KVRTAttachment>("attachment", paragraph);
    RefusedAsAssignmentRefuses<KVRTContainer>("container", paragraph);
    // Of the right kind, the handle takes the object.
    KVRTAttachment same(attachment);
    EXPECT_EQ(attachment.GetRTObjectBody(),
              KVRTAttachment(static_cast<const KVRTObject &>(same)).GetRTObjectBody());
}

} // namespace
