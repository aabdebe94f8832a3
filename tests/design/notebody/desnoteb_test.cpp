// The design-note body: name and aliases, comment, template name, letters
// and public access read and written through their transfer marks.
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "kvapi/design/notebody/desnoteb.h"

namespace notetest {
namespace {

// Exercises the design note body directly, below the element handles, by comparing its properties
// in memory with the items of the stored note. Notes come either from raw items, to test loading,
// or from the constructor that creates a new one. Most property calls take a last argument that
// asks for a transfer between memory and note; with 0 a setter changes memory and marks the
// property, and Sync or Save writes it later. The tests therefore depend on call order, since
// saving also clears the marks that IsModified reports.
class DesignNoteBodyTest : public NotesTest {
protected:
    // A handle over a design-note body around the stored note.
    KVNote OpenBody(NOTEID id) {
        // The constructor's status is kept in lastStatus_ and not checked here, so that a test can
        // assert on it. The new body is then assigned to the handle that is returned, and the
        // tests reach it through that handle.
        NOTEHANDLE handle = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
        KVSTATUS status = KVNOERROR;
        auto *body = new KVDesignNoteBody(Db(), handle, &status);
        lastStatus_ = status;
        KVNote note;
        note = body;
        return note;
    }
    KVNote NewBody(const char *name) {
        // Unlike OpenBody, this checks the status at once, because the tests that use it need a
        // working note to start from.
        KVSTATUS status = KVNOERROR;
        auto *body = new KVDesignNoteBody(Db(), KVString(name), KVNOTETYPE_FORM, &status);
        Check(status, "new design note");
        KVNote note;
        note = body;
        return note;
    }
    static KVDesignNoteBody *Body(KVNote &note) {
        // The cast is unchecked, so it may be used only on handles whose body is a design note
        // body, such as those made by the two helpers above.
        return static_cast<KVDesignNoteBody *>(note.GetNoteBody());
    }
    // Saves the note; answers its items of the name as the platform stored them.
    std::vector<std::string> Saved(KVNote &note, const std::string &name) {
        // Reading back always saves first, so every expectation built on this helper also writes
        // pending changes. An empty vector means the item is missing, while a vector with one
        // empty string means it is present without text.
        Check(Body(note)->Save(0), "Save");
        std::vector<std::string> values;
        for (const RawItem &item : ItemsNamed(ReadNote(note.GetNoteID()), name))
            values.push_back(item.data);
        return values;
    }
    NOTEID StoreDesign(const std::vector<RawItem> &items) { return StoreNote(KVNOTECLASS_FORM, items); }

    KVSTATUS lastStatus_ = KVNOERROR;
};

TEST_F(DesignNoteBodyTest, NameAndAliasesComeFromEitherFormOfTitle) {
    struct {
        std::vector<std::string> title;
        const char *name, *alias;
    } cases[] = {
        {{"Main | M"}, "Main", "M"},
        {{"Main", "M", "Start"}, "Main", "M|Start"},
        {{"Main"}, "Main", ""},
        {{"Main|M", "Start"}, "Main", "M|Start"},
    };
    for (const auto &c : cases) {
        // Titles are split both at bars and at list values: "Main|M" followed by "Start" gives the
        // name Main and the alias M|Start. Spaces around a bar are dropped, and a title with one
        // part gives an empty alias.
        KVNote note = OpenBody(
            StoreDesign({{"$TITLE", DATATYPE_TEXT_LIST, TextList(c.title)}, {"$Flags", DATATYPE_TEXT, "C"}}));
        ASSERT_EQ(KVNOERROR, lastStatus_);
        EXPECT_EQ(c.name, Str(Body(note)->GetName())) << c.title[0];
        EXPECT_EQ(c.alias, Str(Body(note)->GetAlias())) << c.title[0];
        // Loading the properties must not mark them as changed.
        EXPECT_FALSE(Body(note)->IsModified());
    }
}

TEST_F(DesignNoteBodyTest, ANewDesignNoteGetsItsTitleFlagsAndPublicAccessAtOnce) {
    KVNote note = NewBody("Main");
    EXPECT_EQ(std::vector<std::string>{"Main"}, Saved(note, "$TITLE"));
    EXPECT_FALSE(Body(note)->IsModified());
    // The flags item exists even though no letter is set.
    EXPECT_EQ(std::vector<std::string>{""}, Saved(note, "$Flags"));
    EXPECT_EQ(std::vector<std::string>{"1"}, Saved(note, "$PublicAccess"));

    // The 0 leaves the alias in memory until the Sync below. The bar separates two aliases, which
    // are stored as separate list values after the name.
    ASSERT_EQ(KVNOERROR, Body(note)->SetAlias(KVString("M|Start"), 0));
    ASSERT_EQ(KVNOERROR, Body(note)->Sync());
    EXPECT_EQ(std::vector<std::string>{TextList({"Main", "M", "Start"})}, Saved(note, "$TITLE"));
    // Clearing the alias turns the title from a list of three back into the plain text of the
    // name.
    ASSERT_EQ(KVNOERROR, Body(note)->SetAlias(KVString(""), 1));
    EXPECT_EQ(std::vector<std::string>{"Main"}, Saved(note, "$TITLE"));
}

TEST_F(DesignNoteBodyTest, CommentTemplateAndPublicAccessAreWrittenOrDeleted) {
    KVNote note = NewBody("Main");
    KVDesignNoteBody *body = Body(note);
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString("Monthly figures"), 0));
    ASSERT_EQ(KVNOERROR, body->SetInheritsFromTemplateName(KVString("Reports"), 1));
    EXPECT_EQ(std::vector<std::string>{"Monthly figures"}, Saved(note, "$Comment"));
    EXPECT_EQ(std::vector<std::string>{"Reports"}, Saved(note, "$Class"));

    // An empty comment and a withdrawn permission remove their items altogether instead of storing
    // empty ones.
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString(""), 1));
    body->SetAllowPublicAccessUsers(0, 1);
    EXPECT_TRUE(Saved(note, "$Comment").empty());
    EXPECT_TRUE(Saved(note, "$PublicAccess").empty());
    // A missing item does not clear what memory holds.
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString("kept"), 0));
    EXPECT_EQ("kept", Str(body->GetComment(1)));
    // The stored text is "1" for 7 too; the number itself is not written.
    body->SetAllowPublicAccessUsers(7, 1);
    EXPECT_EQ(std::vector<std::string>{"1"}, Saved(note, "$PublicAccess"));
}

TEST_F(DesignNoteBodyTest, PublicAccessIsTheTextOneOnly) {
    struct {
        std::vector<RawItem> items;
        int allowed;
    } cases[] = {
        {{{"$PublicAccess", DATATYPE_TEXT, "1"}}, 1},
        {{{"$PublicAccess", DATATYPE_TEXT, "0"}}, 0},
        {{{"$PublicAccess", DATATYPE_TEXT, "yes"}}, 0},
        {{}, 0},
    };
    for (auto &c : cases) {
        // Each case gets the same title and flags, so that only the public access item differs
        // between them.
        c.items.push_back({"$TITLE", DATATYPE_TEXT, "Main"});
        c.items.push_back({"$Flags", DATATYPE_TEXT, ""});
        KVNote note = OpenBody(StoreDesign(c.items));
        EXPECT_EQ(c.allowed, Body(note)->GetAllowPublicAccessUsers(0));
    }
}

TEST_F(DesignNoteBodyTest, LetterPropertiesSetOnlyForTheirValues) {
    KVNote note = NewBody("Main");
    KVDesignNoteBody *body = Body(note);
    body->SetHideFromBrowsers(1, 0);
    body->SetHideFromClients(1, 0);
    body->SetPropagateAllowDesignChange(1, 0);
    body->SetAllowDesignRefreshToModify(0, 1);
    // The letters have a fixed order that does not follow the calls: w was set first and stands
    // last. Here n hides from clients and w from browsers, while P and r come from the two design
    // change settings.
    EXPECT_EQ(std::vector<std::string>{"Prnw"}, Saved(note, "$Flags"));
    EXPECT_FALSE(body->GetAllowDesignRefreshToModify(1));
    // Hiding and propagation take only 1 as on, so 2 and 5 switch them off. For the refresh 5
    // means allowed, which removes its letter as well, and n is left because it was not touched.
    body->SetHideFromBrowsers(2, 0);
    body->SetPropagateAllowDesignChange(5, 0);
    body->SetAllowDesignRefreshToModify(5, 1);
    EXPECT_EQ(std::vector<std::string>{"n"}, Saved(note, "$Flags"));
    EXPECT_TRUE(body->GetHideFromClients(1));
    EXPECT_FALSE(body->GetHideFromBrowsers(0));
}

TEST_F(DesignNoteBodyTest, OnlyAChangedNameIsMarkedButEveryCommentIs) {
    KVNote note = NewBody("Main");
    KVDesignNoteBody *body = Body(note);
    // Saving first clears the marks of the new note, so a mark found later comes from the setter
    // under test.
    ASSERT_EQ(KVNOERROR, body->Save(0));
    ASSERT_EQ(KVNOERROR, body->SetName(KVString("Main"), 0));
    EXPECT_FALSE(body->IsModified());
    // The comment was already empty, yet setting it again marks it, whereas the unchanged name
    // above did not.
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString(), 0));
    EXPECT_TRUE(body->IsModified());
    // Here the value 2 leaves no property marked, without anything being saved.
    body->InitializeFlags(2);
    EXPECT_FALSE(body->IsModified());
}

// A note without "$Flags" still has its public access read, so that a
// later write does not take it away.
// A design note stored without its title opens untitled, so that it can be
// named again; the new name is what the next Sync writes.
TEST_F(DesignNoteBodyTest, ANoteWithoutTitleOpensUntitledAndCanBeNamed) {
    KVNote note = OpenBody(StoreDesign({{"$Flags", DATATYPE_TEXT, "C"}}));
    ASSERT_EQ(KVNOERROR, lastStatus_);
    KVDesignNoteBody *body = Body(note);
    EXPECT_EQ("", Str(body->GetName()));
    EXPECT_EQ("", Str(body->GetAlias()));
    EXPECT_FALSE(body->IsModified());
    // The name is set in memory only; the save inside the helper below writes it as the title item
    // that the note lacked.
    ASSERT_EQ(KVNOERROR, body->SetName(KVString("Repaired"), 0));
    EXPECT_EQ(std::vector<std::string>{"Repaired"}, Saved(note, "$TITLE"));
}

TEST_F(DesignNoteBodyTest, ANoteWithoutLettersKeepsItsPublicAccess) {
    const NOTEID id = StoreDesign({{"$TITLE", DATATYPE_TEXT, "Main"}, {"$PublicAccess", DATATYPE_TEXT, "1"}});
    KVNote note = OpenBody(id);
    ASSERT_EQ(KVNOERROR, lastStatus_);
    KVDesignNoteBody *body = Body(note);
    EXPECT_FALSE(body->IsModified());
    EXPECT_EQ(1, body->GetAllowPublicAccessUsers(0));
    // The permission was loaded as 1 although the note has no flags item. If it had been left at
    // 0, a write of the properties after this call could delete the stored item.
    body->InitializeFlags(1);
    ASSERT_EQ(KVNOERROR, body->Sync());
    EXPECT_EQ(std::vector<std::string>{"1"}, Saved(note, "$PublicAccess"));
}

TEST_F(DesignNoteBodyTest, AGetterWithTransferReadsTheNote) {
    const NOTEID id = StoreDesign({{"$TITLE", DATATYPE_TEXT, "Main"},
                                   {"$Flags", DATATYPE_TEXT, ""},
                                   {"$Comment", DATATYPE_TEXT_LIST, TextList({"a", "b"})}});
    KVNote note = OpenBody(id);
    KVDesignNoteBody *body = Body(note);
    // The values of a text list are joined with semicolons, so a and b read as one string.
    EXPECT_EQ("a;b", Str(body->GetComment(0)));
    KVText replaced;
    ASSERT_EQ(KVNOERROR, note.CreateItem("$Comment", &replaced, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, replaced.SetValue(KVString("c"), 0));
    // The new value is set on an item object and has to be carried into the note handle before the
    // body can read it from there.
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->RefreshNoteHandleFromObject());
    // Without a transfer the getter answers from memory and still gives the old text; with 1 it
    // reads the note and gives the new one.
    EXPECT_EQ("a;b", Str(body->GetComment(0)));
    EXPECT_EQ("c", Str(body->GetComment(1)));
}

TEST_F(DesignNoteBodyTest, AClosedBodyRefusesItsProperties) {
    KVNote note = NewBody("Main");
    KVDesignNoteBody *body = Body(note);
    EXPECT_EQ(KVWARN_ALREADY_OPEN, body->Open(0));
    ASSERT_EQ(KVNOERROR, body->Close());
    // Even a getter that needs no transfer refuses a closed body, and it throws because it returns
    // no status. GetName is the exception checked at the end: it still answers from memory.
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->GetComment(0); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->SetHideFromClients(1, 0); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->SetName(KVString("Other"), 0));
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->RefreshNoteHandleFromObject());
    EXPECT_EQ("Main", Str(body->GetName()));
}

TEST_F(DesignNoteBodyTest, InfoDefaultsOfNewSubforms) {
    // A null record is accepted and ignored.
    KVDesignNoteBody::SetInfoItemDefaults(nullptr);
    CDDOCUMENT record;
    // The record is filled with a non-zero pattern first, so a field that the defaults fail to set
    // shows up as wrong and not as a zero that happens to fit.
    std::memset(&record, 0xAB, sizeof record);
    KVDesignNoteBody::SetInfoItemDefaults(&record);
    EXPECT_EQ(0x86, record.Signature);
    EXPECT_EQ(ODSLength(ODS_CDDOCUMENT), record.Length);
    EXPECT_EQ(1, record.OldBackgroundColor);
    EXPECT_EQ(0x0080, record.Flags1);
    // Combined with OR, the fields give 0 only if each of them is 0.
    EXPECT_EQ(0, record.Flags2 | record.Flags3 | record.Reserved1 | record.Reserved2 |
                     record.InheritFieldNameLength);
    EXPECT_EQ(1, record.BackgroundColorIndex);
    EXPECT_EQ(0x0001, record.BackgroundColor.Flags);
    // Combined with AND, the components give 255 only if all of them have their low eight bits
    // set; one left at the fill value 0xAB would bring the result down to 171.
    EXPECT_EQ(255, record.BackgroundColor.Component1 & record.BackgroundColor.Component2 &
                       record.BackgroundColor.Component3);
    EXPECT_EQ(0, record.BackgroundColor.Component4);
}

} // namespace
} // namespace notetest
