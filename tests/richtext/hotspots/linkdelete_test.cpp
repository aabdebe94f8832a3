// Links leaving rich text and the links table staying in step with them:
// the links a selection holds, deleting every link or listed ones (a link
// hotspot is unwrapped, its words staying), thinning the table after a
// deletion; a link moving between its in-item and export forms; a view
// link followed to its view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "found.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/views/vdesign.h"
#include "target_fixture.h"

namespace {

using kvtest::Str;
using kvtest::ThrownBy;
using rthotspot::Found;

// A note's Body: "a" link(doc 0) "b" [hotspot "hot" -> doc 1] "c"
// link(doc 2) "d" link(doc 0 again) "e", the links table holding three
// entries. The documents are those of the target database.
class LinkDeleteTest : public rthotspot::LinkTargetTest {
protected:
    void SetUp() override {
        LinkTargetTest::SetUp();
        if (HasFatalFailure())
            return;
        docs_.push_back(doc_);
        for (int i = 0; i < 2; ++i) {
            KVDocument doc;
            ASSERT_EQ(KVNOERROR, target_.CreateDocument(&doc));
            ASSERT_EQ(KVNOERROR, doc.Save());
            docs_.push_back(doc);
        }
    }
    void TearDown() override {
        docs_.clear();
        LinkTargetTest::TearDown();
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    static KVRTContainerBody *Top(KVRichText &rt) {
        KVRTContainer top;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        return static_cast<KVRTContainerBody *>(top.GetRTObjectBody());
    }
    NOTEID Stored() {
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("a"), 0));
        EXPECT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), docs_[0], nullptr, nullptr));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("b"), 0));
        EXPECT_EQ(
            KVNOERROR,
            rt.Append(KVLinkHotspot(KVDocumentLink(KVViewFolder(), docs_[1]), KVString("hot")), nullptr));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("c"), 0));
        EXPECT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), docs_[2], nullptr, nullptr));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("d"), 0));
        // A second link to the first document shares nothing with it: the
        // table gets an entry of its own (and each is named once).
        KVDocumentLink again;
        EXPECT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), docs_[0], nullptr, &again));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("e"), 0));
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    // Every link of the Body, link objects and hotspots' links in document
    // order of their kind: the ID each names.
    static std::vector<uint32_t> IDs(KVRichText &rt) {
        std::vector<uint32_t> ids;
        for (const KVRTObject &o : Found(rt, KVRTTYPE_LINK))
            ids.push_back(KVDatabaseLink(o).GetLinkID());
        for (const KVRTObject &o : Found(rt, KVRTTYPE_LINK_HOTSPOT)) {
            KVDatabaseLink link;
            EXPECT_EQ(KVNOERROR, KVLinkHotspot(o).GetLink(&link));
            ids.push_back(link.GetLinkID());
        }
        return ids;
    }
    // The note ID of the document each link of the Body leads to, after a
    // save and reload, with the links table's size: no link may name an
    // entry past the table, and no entry may be named by none.
    void ExpectConsistent(NOTEID id, const std::vector<NOTEID> &targets, const char *what) {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVLinks table;
        KVSTATUS status = rt.GetRichTextBody()->GetLinkArray(&table);
        const uint32_t count = status == KVWARN_NOT_FOUND ? 0 : table.GetCount();
        std::vector<uint32_t> ids = IDs(rt);
        std::vector<uint32_t> named(ids);
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        EXPECT_EQ(count, named.size()) << what;
        for (uint32_t i : ids)
            EXPECT_LT(i, count) << what;
        std::vector<NOTEID> followed;
        std::vector<KVRTObject> objects = Found(rt, KVRTTYPE_LINK);
        for (const KVRTObject &o : Found(rt, KVRTTYPE_LINK_HOTSPOT)) {
            KVDatabaseLink link;
            EXPECT_EQ(KVNOERROR, KVLinkHotspot(o).GetLink(&link));
            objects.push_back(link);
        }
        for (const KVRTObject &o : objects) {
            KVDocument doc;
            KVDatabase db;
            ASSERT_EQ(KVNOERROR, KVDocumentLink(o).GetLinkedDatabase(&db)) << what;
            if (!db.IsOpen())
                ASSERT_EQ(KVNOERROR, db.Open()) << what;
            ASSERT_EQ(KVNOERROR, KVDocumentLink(o).GetLinkedDocument(&doc)) << what;
            followed.push_back(doc.GetNoteID());
        }
        EXPECT_EQ(targets, followed) << what;
    }
    NOTEID Doc(size_t i) const { return docs_[i].GetNoteID(); }
    static std::string Text(KVRichText &rt) {
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetText(&text));
        return Str(text);
    }
    std::vector<KVDocument> docs_;
};

TEST_F(LinkDeleteTest, TheLinksOfASelectionComeSortedAndEachOnce) {
    NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    ASSERT_EQ((std::vector<uint32_t>{0, 2, 3, 1}), IDs(rt));
    KVRTContainerBody *top = Top(rt);
    struct Case {
        const char *what, *from, *to;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"everything", "a", "e", {0, 1, 2, 3}},
        {"from the hotspot's words on", "hot", "e", {1, 2, 3}},
        // The hotspot around the start counts, wherever in it the range starts.
        {"part of the hotspot's words", "ot", "e", {1, 2, 3}},
        {"up to the hotspot's first word", "b", "h", {1}},
        {"no link", "c", "c", {}},
    };
    for (const Case &c : cases) {
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, start.GotoFirst(KVString(c.from)));
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&end));
        ASSERT_EQ(KVNOERROR, end.GotoFirst(KVString(c.to)));
        end = end + 1;
        KVRTSelection selection;
        ASSERT_EQ(1, top->IsSelectionValid(start, end, 0, &selection)) << c.what;
        uint32_t count = 99, *ids = nullptr;
        ASSERT_EQ(KVNOERROR, top->GetLinksInSelection(selection, &count, &ids)) << c.what;
        std::unique_ptr<uint32_t[]> owned(ids);
        EXPECT_EQ(c.ids, std::vector<uint32_t>(ids, ids + count)) << c.what;
        if (count == 0) {
            EXPECT_EQ(nullptr, ids) << c.what;
        }
    }
    KVRTSelection selection;
    uint32_t *ids = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { top->GetLinksInSelection(selection, nullptr, &ids); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { top->GetLinksInSelection(selection, &count, nullptr); }));
}

TEST_F(LinkDeleteTest, DeleteAllLinksUnwrapsLinkHotspotsAndKeepsTheirWords) {
    NOTEID id = Stored();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(1, rt.HasLinks());
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->DeleteAllLinks());
        EXPECT_EQ(0, rt.HasLinks());
        EXPECT_TRUE(Found(rt, KVRTTYPE_LINK_HOTSPOT).empty());
        EXPECT_EQ("abhotcde", Text(rt));
        // Nothing left to delete.
        EXPECT_EQ(KVNOERROR, rt.GetRichTextBody()->DeleteAllLinks());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ("abhotcde", Text(rt));
    EXPECT_EQ(0, rt.HasLinks());
}

// A program that deletes the links table takes the links of the note's rich
// texts with it, whether their trees were read before or not: no link is
// left naming an entry of a table that is gone. A table replaced by a new
// one (every link the library adds) leaves them.
TEST_F(LinkDeleteTest, DeletingTheLinksTableDropsTheLinksOfEveryRichText) {
    for (bool readFirst : {true, false}) {
        const char *what = readFirst ? "tree read first" : "tree not read";
        NOTEID id = Stored();
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            if (readFirst)
                EXPECT_EQ(1, rt.HasLinks()) << what;
            ASSERT_EQ(KVNOERROR, note.DeleteItem(KVString("$Links"))) << what;
            EXPECT_EQ(0, rt.HasLinks()) << what;
            EXPECT_EQ(0, note.HasLinks()) << what;
            EXPECT_EQ("abhotcde", Text(rt)) << what;
            ASSERT_EQ(KVNOERROR, note.Save()) << what;
        }
        EXPECT_TRUE(kvtest::ItemsNamed(ReadNote(id), "$Links").empty()) << what;
        ExpectConsistent(id, {}, what);
    }
    NOTEID id = Stored();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("f"), 0));
        ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), docs_[1], nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    ExpectConsistent(id, {Doc(0), Doc(2), Doc(0), Doc(1), Doc(1)}, "a link added");
}

TEST_F(LinkDeleteTest, HasLinksCountsALinkHotspotAlone) {
    KVNote note = NewNote();
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("plain"), 0));
    EXPECT_EQ(0, rt.HasLinks());
    ASSERT_EQ(KVNOERROR, rt.Append(KVLinkHotspot(KVDatabaseLink(target_), KVString("go")), nullptr));
    EXPECT_EQ(1, rt.HasLinks());
    EXPECT_EQ(1, note.HasLinks());
}

TEST_F(LinkDeleteTest, DeleteLinksClearsAListedHotspotAndLowersTheOthers) {
    NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    struct Case {
        const char *what;
        std::vector<uint32_t> listed, after;
        size_t hotspots;
    } cases[] = {
        // IDs in order: links 0, 2, 3, then the hotspot's 1.
        {"the hotspot's entry", {1}, {0, 1, 2}, 0},
        {"entries around it", {0, 2}, {1, 0}, 1},
    };
    for (const Case &c : cases) {
        NOTEID copy = Stored();
        KVNote other = OpenNote(copy);
        KVRichText text = Body(other);
        ASSERT_EQ(KVNOERROR, text.GetRichTextBody()->DeleteLinks(static_cast<uint32_t>(c.listed.size()),
                                                                 c.listed.data()))
            << c.what;
        EXPECT_EQ(c.after, IDs(text)) << c.what;
        EXPECT_EQ(c.hotspots, Found(text, KVRTTYPE_LINK_HOTSPOT).size()) << c.what;
        EXPECT_EQ("abhotcde", Text(text)) << c.what;
    }
    const uint32_t none = 0;
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { Top(rt)->DeleteLinks(1, nullptr); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { Top(rt)->DeleteLinks(0, &none); }));
}

TEST_F(LinkDeleteTest, DeleteOtherLinksThinsTheTableAndRenumbers) {
    NOTEID id = Stored();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // The link object naming entry 2 leaves the tree by itself; the
        // table learns of it afterwards.
        std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
        ASSERT_EQ(3u, links.size());
        ASSERT_EQ(2u, KVDatabaseLink(links[1]).GetLinkID());
        ASSERT_EQ(KVNOERROR, links[1].RemoveThis());
        const uint32_t gone[] = {2};
        ASSERT_EQ(KVNOERROR, Top(rt)->DeleteOtherLinks(1, gone));
        // An entry a link still names stays, whatever the list says.
        const uint32_t named[] = {0};
        ASSERT_EQ(KVNOERROR, Top(rt)->DeleteOtherLinks(1, named));
        // An empty list changes nothing.
        ASSERT_EQ(KVNOERROR, Top(rt)->DeleteOtherLinks(0, named));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    ExpectConsistent(id, {Doc(0), Doc(0), Doc(1)}, "one entry gone");
}

TEST_F(LinkDeleteTest, DeleteOtherLinksOfEveryEntryDeletesTheTable) {
    NOTEID id = Stored();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->DeleteAllLinks());
        const uint32_t all[] = {0, 1, 2, 3};
        ASSERT_EQ(KVNOERROR, Top(rt)->DeleteOtherLinks(4, all));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_TRUE(kvtest::ItemsNamed(ReadNote(id), "$Links").empty());
    ExpectConsistent(id, {}, "every entry gone");
}

TEST_F(LinkDeleteTest, DeleteOtherLinksWithoutATableOrNoteDoesNothing) {
    KVRichText free(KVString("free text"));
    const uint32_t listed[] = {0};
    EXPECT_EQ(KVNOERROR, Top(free)->DeleteOtherLinks(1, listed));
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, rthotspot::EmptyRecords()}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ(KVNOERROR, Top(rt)->DeleteOtherLinks(1, listed));
    EXPECT_EQ(KVNOERROR, Top(rt)->DeleteAllLinks());
}

TEST_F(LinkDeleteTest, ALinkAddedToTheTableOfTheNoteTakesTheNextIDOrIsRefused) {
    NOTELINK link{};
    link.File.Innards[0] = 7;
    // By the note's kind, the table a first link makes.
    const struct {
        uint32_t type;
        const char *table;
    } kinds[] = {{KVNOTETYPE_DOCUMENT, "$Links"}, {0x10004, "$FormLinks"}, {0x50004, "$Links"}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.table);
        KVNote note = NewNote(kind.type);
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        // No place for the ID: refused, and no table is made.
        EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetRichTextBody()->AddNoteLinkToLinkArray(link, nullptr));
        KVLinks table;
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetRichTextBody()->GetLinkArray(&table));
        uint32_t first = 9, second = 9;
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->AddNoteLinkToLinkArray(link, &first));
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->AddNoteLinkToLinkArray(link, &second));
        EXPECT_EQ(0u, first);
        EXPECT_EQ(1u, second);
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString(kind.table), &item));
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->GetLinkArray(&table));
        EXPECT_EQ(2u, table.GetCount());
    }
    // Rich text in no note has no table to add to.
    KVRichText free;
    ASSERT_EQ(KVNOERROR, free.Append(KVString("x"), 0));
    uint32_t id = 0;
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, free.GetRichTextBody()->AddNoteLinkToLinkArray(link, &id));
}

TEST_F(LinkDeleteTest, ALinkMovesToItsExportFormAndBackIntoAnotherNotesTable) {
    NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVLinks table;
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->GetLinkArray(&table));
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
    KVRTLinkBody *link = KVDatabaseLink(links[1]).GetRTLinkBody(); // entry 2
    const NOTELINK target = link->GetTarget();
    const std::string description = Str(link->GetDescription());
    ASSERT_EQ(KVNOERROR, link->ConvertLinkToExport(table));
    EXPECT_EQ(1, link->IsExported());
    EXPECT_EQ(0u, link->GetLinkID());
    EXPECT_EQ(0, std::memcmp(&target, &link->GetTarget(), sizeof target));
    EXPECT_EQ(description, Str(link->GetDescription()));
    // Again: nothing to do.
    EXPECT_EQ(KVNOERROR, link->ConvertLinkToExport(table));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, link->SetLinkID(1));

    // Into a note of its own: its first entry.
    KVNote other = NewNote();
    KVRichText into;
    ASSERT_EQ(KVNOERROR, other.CreateItem(KVString("Body"), &into, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, link->ConvertExportToLink(KVRichText()));
    ASSERT_EQ(KVNOERROR, link->ConvertExportToLink(into));
    EXPECT_EQ(0, link->IsExported());
    EXPECT_EQ(0u, link->GetLinkID());
    KVLinks made;
    ASSERT_EQ(KVNOERROR, into.GetRichTextBody()->GetLinkArray(&made));
    ASSERT_EQ(1u, made.GetCount());
    const NOTELINK entry = made[0];
    EXPECT_EQ(0, std::memcmp(&target, &entry, sizeof target));
    EXPECT_EQ(description, Str(link->GetDescription()));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, link->ConvertExportToLink(into));

    // A table whose entry is not the link's target is not its table.
    KVRTLinkBody *first = KVDatabaseLink(links[0]).GetRTLinkBody(); // entry 0
    KVLinks wrong;
    ASSERT_EQ(KVNOERROR, wrong.Append(entry));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, first->ConvertLinkToExport(wrong));
    EXPECT_EQ(0, first->IsExported());
}

TEST_F(LinkDeleteTest, AViewLinkLeadsToItsView) {
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, target_.CreateView(KVString("Shown"), &view));
    KVViewLink made(target_, view);
    NOTEID id = SaveNoteWith(made);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_VIEW_LINK);
    ASSERT_EQ(1u, links.size());
    KVViewLink link(links[0]);
    KVViewFolder followed;
    ASSERT_EQ(KVNOERROR, link.GetLinkedView(&followed));
    ASSERT_FALSE(followed.IsNull());
    EXPECT_EQ(0, std::memcmp(view.GetUniversalID(), followed.GetUniversalID(), sizeof(UNIVERSALNOTEID)));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, link.GetLinkedView(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVViewLink().GetLinkedView(&followed));
    // A view that is gone is reported so.
    UNIVERSALNOTEID missing = *view.GetUniversalID();
    missing.Note.Innards[0] ^= 0x5A5A;
    KVViewLink stale(target_.GetReplicaID(), &missing, KVString("gone"), &Session());
    EXPECT_EQ(KVWARN_NOTE_DELETED, stale.GetLinkedView(&followed));
}

} // namespace
