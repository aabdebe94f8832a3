// Handles made from, or assigned, an object of another kind: every handle
// class with a converting constructor refuses it with
// KVERR_INVALID_CONVERSION and the handle it was assigned to stays as it
// was, while each class still takes an object of its own kind and
// KVRTElement, the generic handle, takes any object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/agents/hotspot/kvacthot.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvactobj.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvnamed.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtjava.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

// Crosses a table of handle classes with a fixed set of objects. Rows() gives one Row per class,
// whose make and assign Of fills in for that class, and Probes holds one object for each of six
// kinds. The first test tries the probes on the rows and expects acceptance or refusal by the
// row's takes bits; the second feeds a row the object its own factory makes. The factories run
// inside the test bodies, when a row's own is called. Acceptance is judged by body pointers: the
// handle must share the object's body, not hold a copy.
class ConversionTest : public kvtest::SessionTest {};

// The objects every class is tried with, each of one kind.
enum Probe : unsigned { kRun = 1, kTable = 2, kDefinition = 4, kParagraph = 8, kRecord = 16, kPopup = 32 };

// Returning the base handle keeps the body and drops the static class, so the caller sees a plain
// KVRTObject. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value.
KVRTObject NewRecord() {
    KVCompositeData record;
    EXPECT_EQ(KVNOERROR, record.Create());
    return record;
}

KVRTObject NewParagraphMark() {
    KVNewParagraph paragraph;
    EXPECT_EQ(KVNOERROR, paragraph.SetDefaults());
    return paragraph;
}

// The order of the entries is part of the contract: the last test takes entries[0] as the text run
// and entries[1] as the table.
struct Probes {
    struct Entry {
        Probe probe;
        const char *name;
        // Held as the generic handle on purpose of the test: a KVTable kept under its own type
        // would reach the copy constructor of KVTable, not the converting one.
        KVRTObject object;
    };
    std::vector<Entry> entries;
    Probes() {
        entries = {{kRun, "text run", KVStylizedText(KVString("run"))},
                   {kTable, "table", KVTable(2, 2)},
                   {kDefinition, "paragraph definition", KVPABDefinition(1, KVUNITS_TWIPS, 0)},
                   {kParagraph, "paragraph mark", NewParagraphMark()},
                   {kRecord, "raw record", NewRecord()},
                   {kPopup, "text popup", KVTextPopup(KVString("pop"))}};
    }
};

struct Row {
    const char *name;
    // An OR of Probe bits. The container has kRun | kTable | kPopup = 1 + 2 + 32 = 35: a table
    // gives 35 & 2 = 2 and must be taken, a paragraph mark gives 35 & 8 = 0 and must be refused.
    unsigned takes; // the probes of the class's own kind
    // Makes a handle of the class from the object; assigns the object to a
    // handle of the class holding *held (or empty) and answers whether it
    // still holds what it held.
    std::function<void(const KVRTObject &)> make;
    // The answer only comes back if nothing is thrown past it: a refusal that left the handle
    // alone is thrown on to the caller.
    std::function<bool(const KVRTObject &, const KVRTObject *held)> assign;
    std::function<KVRTObject()> own; // an object of the class's kind; null: none made here
};

// With the defaults a row has no factory and expects all six probes to be refused. The lambdas
// capture nothing; the class is fixed by the template argument, which lets rows of unrelated
// handle classes share one vector.
template <class Handle> Row Of(const char *name, std::function<KVRTObject()> own = {}, unsigned takes = 0) {
    Row row;
    row.name = name;
    row.takes = takes;
    row.make = [](const KVRTObject &object) {
        // A refusing constructor throws here, so the comparison below runs just for an accepted
        // object.
        Handle handle(object);
        EXPECT_EQ(object.GetRTObjectBody(), handle.GetRTObjectBody());
    };
    row.assign = [](const KVRTObject &object, const KVRTObject *held) {
        Handle handle;
        if (held != nullptr)
            handle = *held;
        // Taken after the optional first assignment, so it is the held object's body, or that of a
        // default-made handle when held is null.
        KVRTObjectBody *before = handle.GetRTObjectBody();
        // Three outcomes: accepted, answer from the comparison at the end; refused with the body
        // unchanged, status thrown on; refused with the body changed, false. In the last case the
        // caller's EXPECT_TRUE fails, and so does its check for KVERR_INVALID_CONVERSION, since no
        // status arrives.
        try {
            handle = object;
        } catch (KVSTATUS) {
            if (handle.GetRTObjectBody() != before)
                return false;
            throw;
        }
        return handle.GetRTObjectBody() == object.GetRTObjectBody();
    };
    row.own = std::move(own);
    return row;
}

// The arguments are captured by value because the factory is called long after BodyOf has
// returned. Each call makes a new body and hands it to a KVRTObject.
// BodyOf<KVRTLinkBody>(KVRTTYPE_VIEW_LINK) and its siblings use one body class and differ in the
// type argument alone.
template <class Body, class... Args> std::function<KVRTObject()> BodyOf(Args... args) {
    return [=] { return KVRTObject(new Body(args...)); };
}

// Builds a new table on each call but no rich-text objects. A new class needs a row here; if one
// of the six probes is of its kind, that bit must be in takes, or the first test will expect a
// refusal. A row without a factory is tried with an empty handle only.
std::vector<Row> Rows() {
    return {
        Of<KVRTContainer>("container", BodyOf<KVRTContainerBody>(0), kRun | kTable | kPopup),
        Of<KVCompositeContainer>("composite container", BodyOf<KVCompositeContainerBody>()),
        Of<KVStylizedText>(
            "text run", [] { return KVStylizedText(KVString("own")); }, kRun),
        Of<KVCompositeData>("raw record", NewRecord, kRecord),
        Of<KVComputedText>("computed text", [] { return KVComputedText(KVFormula("@UserName")); }),
        Of<KVSection>("section", [] { return KVSection(new KVSectionBody(KVString("Title"))); }),
        Of<KVTable>(
            "table", [] { return KVTable(1, 1); }, kTable),
        Of<KVTableCell>("table cell", [] { return KVTable(2, 2)(1, 1); }),
        Of<KVGraphic>("graphic", [] { return KVGraphic(KVFormula("\"picture\"")); }),
        Of<KVRTOLEObjectEnd>("OLE object end", [] { return KVRTOLEObjectEnd(1); }),
        Of<KVRTOLEObject>("OLE object"),
        Of<KVBitmap>("bitmap", BodyOf<KVBitmapBody>()),
        Of<KVBitmapSegment>("bitmap segment", BodyOf<KVBitmapSegmentBody>()),
        Of<KVBitmapColorTable>("colour table", BodyOf<KVBitmapColorTableBody>()),
        Of<KVBitmapPatternTable>("pattern table", BodyOf<KVBitmapPatternTableBody>()),
        Of<KVBitmapTransparencyTable>("transparency table"),
        Of<KVMetafile>("metafile"),
        Of<KVWinMetafile>("Windows metafile"),
        Of<KVPMMetafile>("PM metafile"),
        Of<KVMacMetafile>("Mac metafile"),
        Of<KVCGMMetafile>("CGM metafile"),
        Of<KVWinMetafileSegment>("Windows metafile segment"),
        Of<KVPMMetafileSegment>("PM metafile segment"),
        Of<KVMacMetafileSegment>("Mac metafile segment"),
        Of<KVActiveObject>("active object"),
        Of<KVRTJavaApplet>("applet"),
        Of<KVRTEmbeddedObject>("embedded object", BodyOf<KVRTEmbeddedObjectBody>()),
        Of<KVRTAttachment>("attachment", BodyOf<KVRTAttachmentBody>()),
        Of<KVHorizontalRule>("horizontal rule", [] { return KVHorizontalRule(50.0, 0.5); }),
        Of<KVRTSubform>("subform"),
        Of<KVRTComputedSubform>("computed subform"),
        Of<KVPABHide>("hide formula", [] { return KVPABHide(1, KVFormula("1")); }),
        Of<KVPABReference>("definition reference", [] { return KVPABReference(1); }),
        Of<KVPABFormulaReference>("formula reference", [] { return KVPABFormulaReference(1, 2); }),
        Of<KVNewParagraph>("paragraph mark", NewParagraphMark, kParagraph),
        Of<KVPABStyleName>("style name", [] { return KVPABStyleName(1, KVString("Body")); }),
        Of<KVPABDefinition>(
            "paragraph definition", [] { return KVPABDefinition(2, KVUNITS_TWIPS, 0); }, kDefinition),
        // An end handle stands for the hotspot it ends too.
        Of<KVHotspotEnd>(
            "hotspot end", [] { return KVHotspotEnd(SIG_CD_HOTSPOTEND); }, kPopup),
        Of<KVHotspot>(
            "hotspot", [] { return KVTextPopup(KVString("pop")); }, kPopup),
        Of<KVTextPopup>(
            "text popup", [] { return KVTextPopup(KVString("pop")); }, kPopup),
        Of<KVURLLink>("URL link", [] { return KVURLLink(KVString("http://example.invalid/")); }),
        Of<KVLinkHotspot>("link hotspot",
                          [] {
                              // The cast gives the null the type of a TIMEDATE pointer, so the
                              // constructor is chosen by that type and not by a bare nullptr,
                              // which would convert to other pointer types as well.
                              return KVLinkHotspot(KVNamedElement(KVString("Logo"), 1,
                                                                  static_cast<const TIMEDATE *>(nullptr)));
                          }),
        Of<KVFormulaPopup>("formula popup", [] { return KVFormulaPopup(KVFormula("1")); }),
        Of<KVActionHotspot>("action hotspot", [] { return KVActionHotspot(KVFormula("1")); }),
        Of<KVButton>("button", [] { return KVButton(KVString("Go"), KVFormula("1")); }),
        Of<KVDatabaseLink>("database link", BodyOf<KVRTLinkBody>(KVRTTYPE_DATABASE_LINK)),
        Of<KVViewLink>("view link", BodyOf<KVRTLinkBody>(KVRTTYPE_VIEW_LINK)),
        Of<KVDocumentLink>("document link", BodyOf<KVRTLinkBody>(KVRTTYPE_DOCUMENT_LINK)),
        Of<KVAnchorLocation>("anchor location", [] { return KVAnchorLocation(KVString("here")); }),
        Of<KVAnchorLink>("anchor link", BodyOf<KVRTLinkBody>(KVRTTYPE_ANCHOR_LINK)),
        Of<KVFormField>("form field"),
        Of<KVKeywordsField>("keywords field"),
        Of<KVNamesField>("names field"),
    };
}

// For the text run row, takes is 1: one probe must be accepted, and each of the other five goes
// through three refusals, by constructor, by assignment to an empty handle and by assignment to a
// handle holding a run.
TEST_F(ConversionTest, EveryHandleRefusesAnObjectOfAnotherKindAndKeepsWhatItHeld) {
    Probes probes;
    for (const Row &row : Rows()) {
        // Made once per row and used again for the following probes. Without a factory it is a
        // null object, which switches off the third refusal check below.
        KVRTObject own = row.own ? row.own() : KVRTObject();
        for (const Probes::Entry &probe : probes.entries) {
            SCOPED_TRACE(std::string(row.name) + " from a " + probe.name);
            // Only the constructor is tried with an accepted probe; assignment of a fitting object
            // is left to the next test.
            if (row.takes & probe.probe) {
                EXPECT_EQ(KVNOERROR, ThrownBy([&] { row.make(probe.object); }));
                continue;
            }
            EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { row.make(probe.object); }));
            // An empty handle stays empty, one holding its own kind keeps it.
            EXPECT_EQ(KVERR_INVALID_CONVERSION,
                      ThrownBy([&] { EXPECT_TRUE(row.assign(probe.object, nullptr)); }));
            // Without this guard a null object would be passed as the held one, and the check
            // would no longer be about a handle that holds something.
            if (!own.IsNull()) {
                EXPECT_EQ(KVERR_INVALID_CONVERSION,
                          ThrownBy([&] { EXPECT_TRUE(row.assign(probe.object, &own)); }));
            }
        }
    }
}

TEST_F(ConversionTest, EveryHandleTakesAnObjectOfItsOwnKind) {
    for (const Row &row : Rows()) {
        if (!row.own)
            continue;
        SCOPED_TRACE(row.name);
        KVRTObject own;
        // The factory runs inside ThrownBy, so a status it throws is recorded against this row and
        // the loop can go on to the next one.
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { own = row.own(); }));
        // Stops a null object from passing the checks below trivially, with null bodies comparing
        // equal. The failure is not fatal, so the remaining rows still run.
        if (own.IsNull()) {
            ADD_FAILURE() << "no object made";
            continue;
        }
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { row.make(own); }));
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { EXPECT_TRUE(row.assign(own, nullptr)); }));
        // The handle already holds this very body when it is assigned again, and must still hold
        // it afterwards.
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { EXPECT_TRUE(row.assign(own, &own)); }));
    }
}

// KVRTElement has no row in the table; its takes would have to be all six bits, 63. A refusal here
// is not caught by ThrownBy and would end the test as a failure.
TEST_F(ConversionTest, AnElementMadeFromAnObjectTakesAnyObject) {
    Probes probes;
    for (const Probes::Entry &probe : probes.entries) {
        SCOPED_TRACE(probe.name);
        KVRTElement element(probe.object);
        EXPECT_EQ(probe.object.GetRTObjectBody(), element.GetRTObjectBody());
    }
}

// The members that read a body of another kind as their own: with the
// refusal above they never get one (each was a bad downcast or read a
// foreign record's bytes).
TEST_F(ConversionTest, TheMembersThatReadTheBodyNeverSeeAnotherKind) {
    Probes probes;
    // A const reference to the generic type, so the temporaries below are built by the converting
    // constructor.
    const KVRTObject &run = probes.entries[0].object;
    const KVRTObject &table = probes.entries[1].object;
    // The status comes from building the temporary, before the getter is entered. The member call
    // also keeps this an expression: KVDatabaseLink(run); alone would declare a new variable named
    // run.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVDatabaseLink(run).GetLinkID(); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVDocumentLink(table).GetLinkID(); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVPABDefinition(run).GetPABID(); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVPABStyleName(run).GetName(); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVPABReference(table).GetPABID(); }));
}

} // namespace
