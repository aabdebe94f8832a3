// Links and anchors in rich text: stored link records load into link
// objects and save back byte for byte; links built from IDs and from
// objects; their texts and IDs; following a link to its database, view and
// document; anchor locations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../rtrecords.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/status.h"
#include "found.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "target_fixture.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrownBy;
using notetest::NotesTest;
using rthotspot::EmptyRecords;
using rthotspot::Found;
using rttest::Bracket;
using rttest::Padded;
using rttest::Word;

NOTELINK Target(uint32_t n, bool view, bool note) {
    NOTELINK link = {};
    link.File.Innards[0] = 0x1000 + n;
    link.File.Innards[1] = 0x2000 + n;
    if (view)
        link.View.File.Innards[0] = 0x30 + n;
    if (note)
        link.Note.File.Innards[0] = 0x40 + n;
    return link;
}

std::string Stored(const NOTELINK &link) {
    return rttest::Bytes(&link, sizeof link);
}

std::string InItem(uint16_t id, const std::string &text) {
    return Padded(Word(0xFF91) + Word(static_cast<uint16_t>(6 + text.size())) + Word(id) + text);
}

std::string Export(const NOTELINK &link, const std::string &text) {
    return Padded(Word(0xFF92) + Word(static_cast<uint16_t>(44 + text.size())) + Stored(link) + text);
}

std::string Anchor(const std::string &text, const std::string &tail = "") {
    return Padded(Word(0xFFCB) + Word(static_cast<uint16_t>(10 + text.size() + tail.size())) +
                  Word(static_cast<uint16_t>(text.size())) + std::string(4, '\0') + text + tail);
}

const std::string kTexts = std::string("Desc\0hint\0\0", 11);

class RTLinkNoteTest : public NotesTest {
protected:
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    std::string StoredItem(NOTEID id, const char *name) {
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
    // A note whose Body holds the records, with a links table of the
    // entries when any are given.
    NOTEID NoteWith(const std::string &records, const std::vector<NOTELINK> &links) {
        std::vector<RawItem> items = {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}};
        if (!links.empty()) {
            std::vector<std::string> entries;
            for (const NOTELINK &l : links)
                entries.push_back(Stored(l));
            items.push_back({"$Links", TYPE_NOTELINK_LIST, rttest::LinksValue(entries)});
        }
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
};

// Every stored form loads into the object it names and is written back as
// stored after the objects are marked changed-free (a plain load and save).
TEST_F(RTLinkNoteTest, StoredLinksAndAnchorsLoadAsObjectsAndSaveBackUnchanged) {
    struct Case {
        const char *what;
        std::string records;
        KVRTTYPE type;
        NOTELINK target;
    };
    const std::vector<NOTELINK> table = {Target(0, false, false), Target(1, true, false),
                                         Target(2, true, true)};
    const std::vector<Case> cases = {
        {"in-item database link", InItem(0, kTexts), KVRTTYPE_DATABASE_LINK, table[0]},
        {"in-item view link", InItem(1, kTexts), KVRTTYPE_VIEW_LINK, table[1]},
        {"in-item document link", InItem(2, kTexts), KVRTTYPE_DOCUMENT_LINK, table[2]},
        {"bracketed in-item link", rttest::LinkGroup(2, "In brackets"), KVRTTYPE_DOCUMENT_LINK, table[2]},
        {"export link", Export(Target(7, true, true), kTexts), KVRTTYPE_DOCUMENT_LINK, Target(7, true, true)},
        {"bracketed export link with a frame record inside",
         Bracket(0xDD, 0xFF92) + Export(Target(8, true, false), kTexts) +
             Padded(Word(0xFFF2) + Word(12) + std::string(8, '\0')) + Bracket(0xDE, 0xFF92),
         KVRTTYPE_VIEW_LINK, Target(8, true, false)},
        // Description, an empty hint, then an anchor: an anchor link
        // whatever its IDs.
        {"anchor link", InItem(0, std::string("D\0\0A\0", 5)), KVRTTYPE_ANCHOR_LINK, table[0]},
        {"link without text part", InItem(1, ""), KVRTTYPE_VIEW_LINK, table[1]},
        {"export link naming a note but no view", Export(Target(9, false, true), kTexts),
         KVRTTYPE_DOCUMENT_LINK, Target(9, false, true)},
    };
    for (const Case &c : cases) {
        NOTEID id = NoteWith(c.records + rttest::TextRun(0x0A000001, "after"), table);
        const std::string before = StoredItem(id, "Body");
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
            ASSERT_EQ(1u, links.size()) << c.what;
            EXPECT_EQ(c.type, links[0].GetType()) << c.what;
            KVDatabaseLink link(links[0]);
            EXPECT_EQ(0, std::memcmp(&c.target, &link.GetRTLinkBody()->GetTarget(), sizeof(NOTELINK)))
                << c.what;
            links[0].GetRTObjectBody()->SetDirty(1);
            ASSERT_EQ(KVNOERROR, rt.Save()) << c.what;
            ASSERT_EQ(KVNOERROR, note.Save()) << c.what;
        }
        EXPECT_EQ(before, StoredItem(id, "Body")) << c.what;
    }
}

TEST_F(RTLinkNoteTest, AnInItemLinkWithoutTableIsADatabaseLinkAndOnePastTheTableStaysRaw) {
    // No links table: a zero target.
    NOTEID bare = NoteWith(InItem(3, kTexts), {});
    KVNote note = OpenNote(bare);
    KVRichText rt = Body(note);
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(KVRTTYPE_DATABASE_LINK, links[0].GetType());
    const NOTELINK zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &KVDatabaseLink(links[0]).GetRTLinkBody()->GetTarget(), sizeof zero));

    // An ID past the table: the record stays raw and is written back.
    NOTEID past = NoteWith(InItem(5, kTexts), {Target(0, false, false)});
    const std::string before = StoredItem(past, "Body");
    {
        KVNote other = OpenNote(past);
        KVRichText text = Body(other);
        EXPECT_TRUE(Found(text, KVRTTYPE_LINK).empty());
        ASSERT_EQ(KVNOERROR, text.Save());
        ASSERT_EQ(KVNOERROR, other.Save());
    }
    EXPECT_EQ(before, StoredItem(past, "Body"));
    // The body itself refuses such an ID.
    KVLinks table;
    ASSERT_EQ(KVNOERROR, table.Append(Target(0, false, false)));
    const std::string record = InItem(5, kTexts);
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] {
                  KVRTLinkBody body(0xFF91, value, 0, static_cast<uint32_t>(record.size()), &table,
                                    &Session());
              }));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] {
                  KVRTLinkBody body(0xFF91, value, 0, static_cast<uint32_t>(record.size()), nullptr,
                                    &Session());
              }));
}

class RTLinkTest : public kvtest::SessionTest {};

TEST_F(RTLinkTest, ALinkFromIDsCarriesItsNoteLinkAndTexts) {
    const NOTELINK t = Target(3, true, true);
    const std::string description(300, 'd');
    KVDocumentLink link(t.File, &t.View, &t.Note, KVString(description.c_str()), &Session());
    EXPECT_EQ(KVRTTYPE_DOCUMENT_LINK, link.GetType());
    uint32_t length = 0;
    EXPECT_EQ(0xFF92, link.GetRTObjectBody()->GetCDSignatureAndLength(&length));
    EXPECT_EQ(ODSLength(ODS_WSIG) + ODSLength(ODS_NOTELINK) + 303, length);
    EXPECT_EQ(description, Str(link.GetDescription()));
    EXPECT_EQ(0u, link.GetLinkID());
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, link.SetLinkID(2));
    KVString hint;
    EXPECT_EQ(KVWARN_NOT_FOUND, link.GetLinkedServerHint(&hint));
    EXPECT_EQ("", Str(hint));
    const UNIVERSALNOTEID note = link.GetLinkedDocumentUniversalID();
    EXPECT_EQ(0, std::memcmp(&t.Note, &note, sizeof note));
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, ThrownBy([&] { link.ValidateLink(); }));
}

TEST_F(RTLinkTest, ConstructorsRefuseWhatNamesNoTarget) {
    const NOTELINK t = Target(1, true, true);
    const NOTELINK zero = {};
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { KVViewLink l(t.File, &zero.View, KVString("x"), &Session()); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { KVDocumentLink l(t.File, &t.View, &zero.Note, KVString("x"), &Session()); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { KVDatabaseLink l(zero.File, KVString("x"), &Session()); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVDatabaseLink l(t.File, KVString("x"), nullptr); }));
    // A document link may have no view.
    KVDocumentLink noView(t.File, &zero.View, &t.Note, KVString("x"), &Session());
    EXPECT_EQ(KVRTTYPE_DOCUMENT_LINK, noView.GetType());
    // Texts that would not fit the record's 16-bit length.
    const std::string huge(70000, 'h');
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              ThrownBy([&] { KVDatabaseLink l(t.File, KVString(huge.c_str()), &Session()); }));
}

TEST_F(RTLinkTest, HandlesAcceptTheirOwnTypesAndThoseBelow) {
    const NOTELINK t = Target(1, true, true);
    KVDatabaseLink database(t.File, KVString("d"), &Session());
    KVViewLink view(t.File, &t.View, KVString("v"), &Session());
    KVAnchorLink anchor(t.File, &t.View, &t.Note, KVString("a"), KVString("spot"), &Session());
    KVViewLink asView;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asView = database; }));
    KVDocumentLink asDocument;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asDocument = view; }));
    KVAnchorLink asAnchor;
    KVDocumentLink document(t.File, &t.View, &t.Note, KVString("x"), &Session());
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asAnchor = document; }));
    asView = anchor;
    KVDatabaseLink any;
    any = anchor;
    EXPECT_EQ("spot", Str(anchor.GetAnchorText()));
    EXPECT_EQ("a", Str(any.GetDescription()));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { any = KVAnchorLocation(KVString("x")); }));
    // A null handle.
    KVDocumentLink none;
    KVDocument out;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetLinkedDocument(&out));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetDescription(); }));
}

TEST_F(RTLinkTest, TextsChangeWithoutDisturbingEachOther) {
    const NOTELINK t = Target(1, true, true);
    KVAnchorLink link(t.File, &t.View, &t.Note, KVString("old"), KVString("spot"), &Session());
    // A description outside ASCII, longer than the old one.
    const std::string description = "D\xC3\xA9j\xC3\xA0 vu, longer";
    ASSERT_EQ(KVNOERROR, link.SetDescription(KVString(description.c_str())));
    EXPECT_TRUE(KVString(description.c_str()) == link.GetDescription());
    EXPECT_EQ("spot", Str(link.GetAnchorText()));
    ASSERT_EQ(KVNOERROR, link.SetAnchorText(KVString("elsewhere")));
    EXPECT_EQ("elsewhere", Str(link.GetAnchorText()));
    EXPECT_TRUE(KVString(description.c_str()) == link.GetDescription());
    uint32_t length = 0;
    link.GetRTObjectBody()->GetCDSignatureAndLength(&length);
    EXPECT_EQ(ODSLength(ODS_WSIG) + ODSLength(ODS_NOTELINK) + link.GetDescription().GetByteCount() + 9 + 3,
              length);
}

TEST_F(RTLinkTest, LinkIDsRenumberFromTheFirstMoved) {
    KVLinks table;
    std::vector<KVDatabaseLink> links;
    for (uint16_t id = 0; id < 5; ++id) {
        ASSERT_EQ(KVNOERROR, table.Append(Target(id, false, false)));
        const std::string record = InItem(id, kTexts);
        auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
        links.emplace_back(KVRTObject(
            new KVRTLinkBody(0xFF91, value, 0, static_cast<uint32_t>(record.size()), &table, &Session())));
    }
    for (KVDatabaseLink &l : links)
        ASSERT_EQ(KVNOERROR, l.GetRTLinkBody()->ResetLinkIDs(3, -1));
    std::vector<uint32_t> ids;
    for (KVDatabaseLink &l : links)
        ids.push_back(l.GetLinkID());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 3}), ids);
    // An unchanged ID writes nothing; a wide one keeps its low 16 bits.
    EXPECT_EQ(KVNOERROR, links[0].SetLinkID(0));
    EXPECT_FALSE(links[0].IsDirty());
    EXPECT_EQ(KVNOERROR, links[0].SetLinkID(0x10005));
    EXPECT_EQ(5u, links[0].GetLinkID());
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { links[1].GetRTLinkBody()->ResetLinkIDs(0, 0); }));
}

TEST_F(RTLinkTest, AnchorLocationsKeepWhatFollowsTheirText) {
    KVAnchorLocation made(KVString("abc"));
    CDANCHOR fixed;
    ASSERT_EQ(KVNOERROR, made.GetCDAnchor(&fixed));
    EXPECT_EQ(13, fixed.Header.Length);
    EXPECT_EQ(3, fixed.TextLength);
    EXPECT_EQ(14u, made.GetRTObjectBody()->GetRecordSize());
    EXPECT_EQ("abc", Str(made.GetAnchorText()));
    KVAnchorLocation empty{KVString("")};
    EXPECT_EQ("", Str(empty.GetAnchorText()));
    ASSERT_EQ(KVNOERROR, empty.GetCDAnchor(&fixed));
    EXPECT_EQ(0, fixed.TextLength);

    // A stored record with two bytes behind its text, and a NUL inside it.
    const std::string record = Anchor(std::string("a\0b", 3), "XY");
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    auto *body = new KVRTElementBody(0xFFCB, value, 0, static_cast<uint32_t>(10 + 3 + 2));
    body->SetRTType(KVRTTYPE_ANCHOR_LOCATION);
    KVAnchorLocation stored{KVRTObject(body)};
    EXPECT_EQ("a\nb", Str(stored.GetAnchorText()));
    ASSERT_EQ(KVNOERROR, stored.SetAnchorText(KVString("longer")));
    ASSERT_EQ(KVNOERROR, stored.GetCDAnchor(&fixed));
    EXPECT_EQ(10 + 6 + 2, fixed.Header.Length);
    EXPECT_EQ("longer", Str(stored.GetAnchorText()));
    char tail[2];
    ASSERT_EQ(KVNOERROR, stored.GetRTObjectBody()->Read(2, tail, 16));
    EXPECT_EQ("XY", std::string(tail, 2));
    ASSERT_EQ(KVNOERROR, stored.SetAnchorText(KVString("s")));
    ASSERT_EQ(KVNOERROR, stored.GetCDAnchor(&fixed));
    EXPECT_EQ(10 + 1 + 2, fixed.Header.Length);
    EXPECT_EQ(14u, stored.GetRTObjectBody()->GetRecordSize());

    // A text length past the record's data is a damaged record.
    const std::string damaged = Padded(Word(0xFFCB) + Word(12) + Word(40) + std::string(4, '\0') + "ab");
    auto bad = std::make_shared<const std::vector<uint8_t>>(damaged.begin(), damaged.end());
    auto *badBody = new KVRTElementBody(0xFFCB, bad, 0, 12);
    badBody->SetRTType(KVRTTYPE_ANCHOR_LOCATION);
    KVAnchorLocation broken{KVRTObject(badBody)};
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, ThrownBy([&] { broken.GetAnchorText(); }));
}

// Two databases of the data directory: links in a note of the first lead
// to documents of the second.
class RTLinkFollowTest : public rthotspot::LinkTargetTest {
protected:
    // Saves a note whose Body holds a database link, so its links table has
    // an entry before anything is copied in; answers its note ID.
    NOTEID NoteWithDatabaseLink() {
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.CreateDatabaseLink(target_, nullptr, nullptr));
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    // Appends the Body of one saved note to the Body of another and saves it.
    void AppendBody(NOTEID from, NOTEID to) {
        KVNote source = OpenNote(from);
        KVNote target = OpenNote(to);
        KVItem item;
        ASSERT_EQ(KVNOERROR, source.GetItem(KVString("Body"), &item));
        KVRichText sourceText(item);
        ASSERT_EQ(KVNOERROR, target.GetItem(KVString("Body"), &item));
        KVRichText targetText(item);
        ASSERT_EQ(KVNOERROR, targetText.Append(sourceText));
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    // Gives the target document a Body of a word and two anchor locations,
    // "first" and the one named, and saves it.
    void TargetWithAnchors(const char *second) {
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, doc_.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("before"), 0));
        ASSERT_EQ(KVNOERROR, rt.Append(KVAnchorLocation(KVString("first")), nullptr));
        ASSERT_EQ(KVNOERROR, rt.Append(KVAnchorLocation(KVString(second)), nullptr));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, doc_.Save());
    }
    KVDocumentLink FirstLink(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        KVRichText rt(item);
        std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
        EXPECT_EQ(1u, links.size());
        return links.empty() ? KVDocumentLink() : KVDocumentLink(links[0]);
    }
};

TEST_F(RTLinkFollowTest, ALinkSavedInOneNoteLeadsToItsDocumentAfterReload) {
    KVDocumentLink made(KVViewFolder(), doc_);
    EXPECT_EQ("Database 'Targets', View ''", Str(made.GetDescription()));
    NOTEID id = SaveNoteWith(made);
    // The saved link is an in-item record naming a new links-table entry.
    std::vector<RawItem> links = kvtest::ItemsNamed(ReadNote(id), "$Links");
    ASSERT_EQ(1u, links.size());
    KVNote note = OpenNote(id);
    KVDocumentLink link = FirstLink(note);
    ASSERT_FALSE(link.IsNull());
    EXPECT_EQ(0u, link.GetLinkID());
    EXPECT_EQ(0, link.GetRTLinkBody()->IsExported());
    // The database a look-up opens is closed again: a program that follows
    // links opens it first.
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, link.GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    KVDocument followed;
    ASSERT_EQ(KVNOERROR, link.GetLinkedDocument(&followed));
    EXPECT_TRUE(linked.IsOpen());
    ASSERT_EQ(KVNOERROR, followed.Open());
    EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
    EXPECT_EQ(0, std::memcmp(doc_.GetUniversalID(), followed.GetUniversalID(), sizeof(UNIVERSALNOTEID)));
    // Asked again: the same document, no second look-up.
    KVDocument again;
    ASSERT_EQ(KVNOERROR, link.GetLinkedDocument(&again));
    EXPECT_EQ(followed.GetNoteID(), again.GetNoteID());
    KVDatabase db1, db2;
    ASSERT_EQ(KVNOERROR, link.GetLinkedDatabase(&db1));
    ASSERT_EQ(KVNOERROR, link.GetLinkedDatabase(&db2));
    EXPECT_EQ(db1.GetBody(), db2.GetBody());
}

TEST_F(RTLinkFollowTest, LinksIntoOneDatabaseShareTheOneAProgramOpenedUntilItIsClosed) {
    KVDocument second;
    ASSERT_EQ(KVNOERROR, target_.CreateDocument(&second));
    ASSERT_EQ(KVNOERROR, second.Save());
    KVDocumentLink first(target_.GetReplicaID(), nullptr, doc_.GetUniversalID(), KVString("1"), &Session());
    KVDocumentLink other(target_.GetReplicaID(), nullptr, second.GetUniversalID(), KVString("2"), &Session());
    KVDatabase opened;
    ASSERT_EQ(KVNOERROR, first.GetLinkedDatabase(&opened));
    ASSERT_FALSE(opened.IsOpen());
    ASSERT_EQ(KVNOERROR, opened.Open());
    // The second link is followed through the database the program opened
    // for the first, which the look-up leaves open.
    KVDatabase shared;
    ASSERT_EQ(KVNOERROR, other.GetLinkedDatabase(&shared));
    EXPECT_EQ(opened.GetBody(), shared.GetBody());
    KVDocument followed;
    ASSERT_EQ(KVNOERROR, other.GetLinkedDocument(&followed));
    EXPECT_TRUE(opened.IsOpen());
    ASSERT_EQ(KVNOERROR, followed.Open());
    EXPECT_EQ(second.GetNoteID(), followed.GetNoteID());

    // Once closed it is not handed out again: a later link locates its
    // database afresh.
    ASSERT_EQ(KVNOERROR, followed.Close());
    ASSERT_EQ(KVNOERROR, opened.Close());
    KVDocumentLink later(target_.GetReplicaID(), nullptr, doc_.GetUniversalID(), KVString("3"), &Session());
    KVDatabase fresh;
    ASSERT_EQ(KVNOERROR, later.GetLinkedDatabase(&fresh));
    EXPECT_NE(opened.GetBody(), fresh.GetBody());
    // The program holds the target database open: the look-up finds the
    // document there, usable at once, and leaves the link's own closed.
    KVDocument found;
    ASSERT_EQ(KVNOERROR, later.GetLinkedDocument(&found));
    EXPECT_FALSE(fresh.IsOpen());
    ASSERT_EQ(KVNOERROR, found.Open());
    EXPECT_EQ(doc_.GetNoteID(), found.GetNoteID());

    // A database gone since a link into it was followed is not found.
    const tagTIMEDATE replica = target_.GetReplicaID();
    doc_ = KVDocument();
    found = KVDocument();
    ASSERT_EQ(KVNOERROR, target_.Close());
    ASSERT_EQ(KVNOERROR, Session().DeleteDatabase(KVString("target.vdb"), KVString()));
    KVDocumentLink gone(replica, nullptr, second.GetUniversalID(), KVString("4"), &Session());
    KVDatabase none;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_REPLICA_NOT_FOUND), gone.GetLinkedDatabase(&none));
}

TEST_F(RTLinkFollowTest, AGoneTargetIsReportedDeletedAndAnotherServerUnreachable) {
    UNIVERSALNOTEID gone = *doc_.GetUniversalID();
    gone.Note.Innards[0] ^= 0x5A5A;
    KVDocumentLink missing(target_.GetReplicaID(), nullptr, &gone, KVString("gone"), &Session());
    KVDocument out;
    EXPECT_EQ(KVWARN_NOTE_DELETED, missing.GetLinkedDocument(&out));
    EXPECT_TRUE(out.IsNull());
    // The database was closed before the look-up: it is closed again.
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, missing.GetLinkedDatabase(&db));
    EXPECT_FALSE(db.IsOpen());

    const NOTELINK t = {target_.GetReplicaID(), {}, *doc_.GetUniversalID()};
    KVRTLinkBody *body = new KVRTLinkBody(KVRTTYPE_DOCUMENT_LINK, t.File, nullptr, &t.Note, KVString("far"),
                                          KVString("ElsewhereServer"), KVString(""), &Session());
    KVDocumentLink far{KVRTObject(body)};
    KVString hint;
    ASSERT_EQ(KVNOERROR, far.GetLinkedServerHint(&hint));
    EXPECT_EQ("ElsewhereServer", Str(hint));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE), far.GetLinkedDocument(&out));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE), far.GetLinkedDatabase(&db));
}

TEST_F(RTLinkFollowTest, AnAnchorLinkFindsItsAnchorLocation) {
    ASSERT_NO_FATAL_FAILURE(TargetWithAnchors("second"));
    KVAnchorLink link(KVViewFolder(), doc_, KVString("second"));
    KVAnchorLocation found;
    ASSERT_EQ(KVNOERROR, link.GetAnchorLocation(&found));
    EXPECT_EQ("second", Str(found.GetAnchorText()));
    ASSERT_EQ(KVNOERROR, link.SetAnchorText(KVString("none")));
    EXPECT_EQ(KVWARN_NOT_FOUND, link.GetAnchorLocation(&found));
    KVDocumentLink plain(KVViewFolder(), doc_);
    EXPECT_EQ(KVERR_NOT_ANCHOR_LINK, plain.GetRTLinkBody()->GetAnchorLocation(&found));
    // An anchor location that belongs to no rich text names no document.
    EXPECT_EQ(KVERR_ANCHOR_LOCATION_NOT_IN_RICH_TEXT, ThrownBy([&] {
                  KVAnchorLink l{KVViewFolder(), KVAnchorLocation(KVString("free"))};
              }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVAnchorLink l{KVViewFolder(), KVAnchorLocation()}; }));
}

// An anchor link saved in one note and read back once the databases were
// closed and reopened finds its anchor: the search opens the target
// document (and its database when the program holds that closed) and closes
// again exactly what it opened. Whether the program holds the target
// database open or not, nothing of the search is left open or alive, and
// the program's own database stays open.
TEST_F(RTLinkFollowTest, AReloadedAnchorLinkFindsItsAnchorAndClosesOnlyWhatItOpened) {
    ASSERT_NO_FATAL_FAILURE(TargetWithAnchors("here"));
    const NOTEID id = SaveNoteWith(KVAnchorLink(KVViewFolder(), doc_, KVString("here")));
    // Everything closed: the target and the link's own database.
    doc_ = KVDocument();
    ASSERT_EQ(KVNOERROR, target_.Close());
    ASSERT_EQ(KVNOERROR, db_.Close());
    ASSERT_EQ(KVNOERROR, db_.Open());
    for (const bool holdTarget : {false, true}) {
        SCOPED_TRACE(holdTarget ? "the program holds the target open" : "the target is closed");
        if (holdTarget) {
            ASSERT_EQ(KVNOERROR, target_.Open());
        }
        const uint32_t blocks = KVDebugMemoryGetAllocatedBlockCount();
        {
            KVNote note = OpenNote(id);
            KVAnchorLink link(FirstLink(note));
            ASSERT_EQ(KVRTTYPE_ANCHOR_LINK, link.GetType());
            // Asked twice: the second search finds it as the first did.
            for (int round = 0; round < 2; ++round) {
                KVAnchorLocation found;
                ASSERT_EQ(KVNOERROR, link.GetAnchorLocation(&found)) << "round " << round;
                EXPECT_EQ("here", Str(found.GetAnchorText()));
            }
            KVDocument document;
            ASSERT_EQ(KVNOERROR, link.GetLinkedDocument(&document));
            EXPECT_FALSE(document.IsOpen());
            KVDatabase linked;
            ASSERT_EQ(KVNOERROR, link.GetLinkedDatabase(&linked));
            if (linked.GetBody() != target_.GetBody()) {
                EXPECT_FALSE(linked.IsOpen());
            }
            EXPECT_EQ(holdTarget, target_.IsOpen() != 0);
            EXPECT_TRUE(db_.IsOpen());
        }
        EXPECT_EQ(blocks, KVDebugMemoryGetAllocatedBlockCount());
    }
}

// A search that finds no anchor, or no document, answers its warning (not
// thrown, even with throw-all-errors on) and leaves nothing open or alive.
TEST_F(RTLinkFollowTest, AnAnchorSearchThatFindsNothingClosesWhatItOpened) {
    ASSERT_NO_FATAL_FAILURE(TargetWithAnchors("here"));
    const tagTIMEDATE replica = target_.GetReplicaID();
    const UNIVERSALNOTEID present = *doc_.GetUniversalID();
    UNIVERSALNOTEID gone = present;
    gone.Note.Innards[0] ^= 0x5A5A;
    doc_ = KVDocument();
    ASSERT_EQ(KVNOERROR, target_.Close());
    struct Case {
        const char *what;
        const UNIVERSALNOTEID *note;
        const char *anchor;
        KVSTATUS expected;
    };
    const Case cases[] = {
        {"no anchor of the text", &present, "elsewhere", KVWARN_NOT_FOUND},
        {"no such document", &gone, "here", KVWARN_NOTE_DELETED},
    };
    KVSetThrowAllErrors(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t blocks = KVDebugMemoryGetAllocatedBlockCount();
        {
            KVAnchorLink link(replica, nullptr, c.note, KVString("d"), KVString(c.anchor), &Session());
            KVAnchorLocation found;
            EXPECT_EQ(c.expected, link.GetAnchorLocation(&found));
            EXPECT_TRUE(found.IsNull());
            KVDatabase linked;
            EXPECT_EQ(KVNOERROR, link.GetLinkedDatabase(&linked));
            EXPECT_FALSE(linked.IsOpen());
        }
        EXPECT_EQ(blocks, KVDebugMemoryGetAllocatedBlockCount());
    }
    KVSetThrowAllErrors(0);
}

// The program holds the target document open through its own handle: the
// search finds the anchor and leaves that document open.
TEST_F(RTLinkFollowTest, AnAnchorInADocumentTheProgramHoldsOpenIsFoundAndItStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(TargetWithAnchors("here"));
    KVAnchorLink link(target_.GetReplicaID(), nullptr, doc_.GetUniversalID(), KVString("d"), KVString("here"),
                      &Session());
    KVDocument held;
    ASSERT_EQ(KVNOERROR, link.GetLinkedDocument(&held));
    ASSERT_EQ(KVNOERROR, held.Open());
    KVAnchorLocation found;
    ASSERT_EQ(KVNOERROR, link.GetAnchorLocation(&found));
    EXPECT_EQ("here", Str(found.GetAnchorText()));
    EXPECT_TRUE(held.IsOpen());
    EXPECT_TRUE(target_.IsOpen());
}

} // namespace

namespace {

// The targets the links of each rich-text item name, in order, read back
// from the stored note.
class RTLinkDeleteTest : public RTLinkNoteTest {
protected:
    std::vector<uint32_t> Targets(KVNote &note, const char *name) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString(name), &item));
        KVRichText rt(item);
        std::vector<uint32_t> targets;
        for (const KVRTObject &o : Found(rt, KVRTTYPE_LINK))
            targets.push_back(KVDatabaseLink(o).GetRTLinkBody()->GetTarget().File.Innards[0] - 0x1000);
        return targets;
    }
    // Body names entries 0, 1, 2; Other names 3, 4 and 2 (an entry shared
    // by a link of each item).
    NOTEID Stored() {
        std::vector<NOTELINK> table;
        for (uint32_t n = 0; n < 5; ++n)
            table.push_back(Target(n, false, false));
        std::vector<std::string> entries;
        for (const NOTELINK &l : table)
            entries.push_back(rttest::Bytes(&l, sizeof l));
        const std::string run = rttest::TextRun(0x0A000001, "x");
        return StoreNote(
            NOTE_CLASS_DOCUMENT,
            {{"Body", TYPE_COMPOSITE,
              EmptyRecords() + InItem(0, kTexts) + run + InItem(1, kTexts) + run + InItem(2, kTexts) + run},
             {"Other", TYPE_COMPOSITE,
              EmptyRecords() + InItem(3, kTexts) + run + InItem(4, kTexts) + run + InItem(2, kTexts) + run},
             {"$Links", TYPE_NOTELINK_LIST, rttest::LinksValue(entries)}});
    }
    // Deletes the nth link of Body as one object and saves.
    void DeleteNth(NOTEID id, size_t nth) {
        KVNote note = OpenNote(id);
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        KVRichText rt(item);
        std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
        ASSERT_LT(nth, links.size());
        ASSERT_EQ(KVNOERROR, rt.Delete(&links[nth]));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    uint32_t TableCount(NOTEID id) {
        std::vector<RawItem> links = kvtest::ItemsNamed(ReadNote(id), "$Links");
        return links.empty() ? 0 : static_cast<uint32_t>((links[0].data.size() - 2) / 40);
    }
};

TEST_F(RTLinkDeleteTest, DeletingALinkDropsItsEntryAndEveryOtherLinkKeepsItsTarget) {
    NOTEID id = Stored();
    DeleteNth(id, 1); // the only link to entry 1
    EXPECT_EQ(4u, TableCount(id));
    KVNote note = OpenNote(id);
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), Targets(note, "Body"));
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 2}), Targets(note, "Other"));
}

TEST_F(RTLinkDeleteTest, AnEntryAnotherLinkStillNamesStays) {
    NOTEID id = Stored();
    DeleteNth(id, 2); // entry 2 is named by Other too
    EXPECT_EQ(5u, TableCount(id));
    KVNote note = OpenNote(id);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), Targets(note, "Body"));
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 2}), Targets(note, "Other"));
}

TEST_F(RTLinkDeleteTest, DeletingARangeOfLinksRenumbersTheRest) {
    NOTEID id = Stored();
    {
        KVNote note = OpenNote(id);
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Other"), &item));
        KVRichText rt(item);
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        // Everything of Other: entries 3 and 4 go, 2 stays for Body.
        ASSERT_EQ(KVNOERROR, rt.Delete(&start, &end));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(3u, TableCount(id));
    KVNote note = OpenNote(id);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Targets(note, "Body"));
    EXPECT_TRUE(Targets(note, "Other").empty());
}

TEST_F(RTLinkDeleteTest, DeletingTheLastLinksDeletesTheTable) {
    const std::string run = rttest::TextRun(0x0A000001, "x");
    NOTEID id = NoteWith(InItem(0, kTexts) + run, {Target(0, false, false)});
    DeleteNth(id, 0);
    EXPECT_TRUE(kvtest::ItemsNamed(ReadNote(id), "$Links").empty());
}

TEST_F(RTLinkDeleteTest, DeleteLinksRenumbersAndRemovesByList) {
    NOTEID id = Stored();
    KVNote note = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Other"), &item));
    KVRichText rt(item);
    const uint32_t listed[] = {2, 3};
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->DeleteLinks(2, listed));
    std::vector<uint32_t> ids;
    for (const KVRTObject &o : Found(rt, KVRTTYPE_LINK))
        ids.push_back(KVDatabaseLink(o).GetLinkID());
    EXPECT_EQ((std::vector<uint32_t>{2}), ids); // 4 lowered by two; 3 and 2 gone
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { rt.GetRichTextBody()->DeleteLinks(0, listed); }));
}

TEST_F(RTLinkFollowTest, CreatedLinksTakeEntriesOfTheNotesTable) {
    KVNote note = NewNote();
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    KVDocumentLink first, second;
    ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), doc_, nullptr, &first));
    ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), doc_, nullptr, &second));
    EXPECT_EQ(0u, first.GetLinkID());
    EXPECT_EQ(1u, second.GetLinkID());
    EXPECT_EQ(1, rt.HasLinks());
    KVAnchorLocation anchor;
    ASSERT_EQ(KVNOERROR, rt.CreateAnchorLocation(KVString("here"), nullptr, &anchor));
    EXPECT_EQ("here", Str(anchor.GetAnchorText()));
    ASSERT_EQ(KVNOERROR, note.Save());
    std::vector<RawItem> links = kvtest::ItemsNamed(ReadNote(note.GetNoteID()), "$Links");
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(2u + 2 * 40, links[0].data.size()); // the count word, two entries
}

TEST_F(RTLinkFollowTest, RichTextCopiedIntoAnotherNoteRebasesItsLinks) {
    KVDocumentLink made(KVViewFolder(), doc_);
    NOTEID from = SaveNoteWith(made);
    // The receiving note has a table of its own already.
    const NOTEID to = NoteWithDatabaseLink();
    AppendBody(from, to);
    if (HasFatalFailure())
        return;
    KVNote target = OpenNote(to);
    KVItem item;
    ASSERT_EQ(KVNOERROR, target.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
    ASSERT_EQ(2u, links.size());
    KVDocumentLink copied(links[1]);
    EXPECT_EQ(1u, copied.GetLinkID());
    const UNIVERSALNOTEID unid = copied.GetLinkedDocumentUniversalID();
    EXPECT_EQ(0, std::memcmp(doc_.GetUniversalID(), &unid, sizeof unid));
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, copied.GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    KVDocument followed;
    ASSERT_EQ(KVNOERROR, copied.GetLinkedDocument(&followed));
    EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
}

// A copy enters every link of the source in the receiving note's table,
// after the entry the note held: each copied link names its own document.
TEST_F(RTLinkFollowTest, ACopyOfManyLinksKeepsEveryLinkLeadingToItsDocument) {
    constexpr uint32_t kTargets = 12, kLinks = 300;
    std::vector<KVDocument> docs(kTargets);
    for (KVDocument &doc : docs) {
        ASSERT_EQ(KVNOERROR, target_.CreateDocument(&doc));
        ASSERT_EQ(KVNOERROR, doc.Save());
    }
    NOTEID from;
    {
        KVNote source = NewNote();
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, source.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        for (uint32_t i = 0; i < kLinks; ++i)
            ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), docs[i % kTargets], nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, source.Save());
        from = source.GetNoteID();
    }
    const NOTEID to = NoteWithDatabaseLink();
    AppendBody(from, to);
    if (HasFatalFailure())
        return;
    std::vector<RawItem> table = kvtest::ItemsNamed(ReadNote(to), "$Links");
    ASSERT_EQ(1u, table.size());
    EXPECT_EQ(2u + (1 + kLinks) * 40, table[0].data.size());
    KVNote target = OpenNote(to);
    KVItem item;
    ASSERT_EQ(KVNOERROR, target.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
    ASSERT_EQ(1u + kLinks, links.size());
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, KVDocumentLink(links[1]).GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    for (uint32_t i = 0; i < kLinks; ++i) {
        SCOPED_TRACE(i);
        KVDocumentLink copied(links[1 + i]);
        EXPECT_EQ(1u + i, copied.GetLinkID());
        KVDocument followed;
        ASSERT_EQ(KVNOERROR, copied.GetLinkedDocument(&followed));
        EXPECT_EQ(docs[i % kTargets].GetNoteID(), followed.GetNoteID());
    }
}

} // namespace
