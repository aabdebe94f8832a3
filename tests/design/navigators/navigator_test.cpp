// Navigators and outlines: created with their flag letters, saved and
// reloaded equal, their own content kept whole, and the type checks of their
// handles.
#include <string>

#include <gtest/gtest.h>

#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvdbtest.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrowAll;

// Creates navigators and outlines through the database, then checks them from two sides: through
// the element handles and through the raw items that reached the stored note. Data runs from a
// setter into the open body, by Save into the note, and back through a second handle opened on the
// same note ID. Settings appear as letters in the $Flags item or as items of their own. The
// remaining tests cover handles with no body, with a closed note or with a note of another kind,
// where the outcome depends on whether the call returns a status and on the throw setting in
// force.
class NavigatorTest : public kvtest::OpenDatabaseTest {
protected:
    NavigatorTest() : OpenDatabaseTest("navigators.vdb") {}

    // The data of the first stored item of the name ("" when absent).
    std::string Stored(NOTEID id, const std::string &name) {
        // An item that is present but empty gives the same result as a missing one, so an expected
        // "" cannot tell the two apart.
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                return item.data;
        return "";
    }
    NOTEID Find(const char *name, WORD noteClass) {
        // A failed search answers 0, which callers can test for before they use the ID.
        NOTEID id = 0;
        return VIXFindDesignNote(DbHandle(), name, noteClass, &id) == NOERROR ? id : 0;
    }
};

TEST_F(NavigatorTest, ANewElementSavedAtOnceCarriesItsLetters) {
    // With no handle to fill, the element has to be saved by the call itself; the searches below
    // find it without any Save.
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Map"), nullptr));
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Tree"), nullptr));
    // Navigators are searched under the view class and outlines under the filter class, so the
    // note class passed to the search matters as much as the name.
    NOTEID navigator = Find("Map", KVNOTECLASS_VIEW);
    NOTEID outline = Find("Tree", KVNOTECLASS_FILTER);
    ASSERT_NE(0u, navigator);
    ASSERT_NE(0u, outline);
    // Both strings share C, O, 3 and 4; G marks the navigator and m the outline.
    EXPECT_EQ("CGO34", Stored(navigator, "$Flags"));
    EXPECT_EQ("CmO34", Stored(outline, "$Flags"));
    EXPECT_EQ("Map", Stored(navigator, "$TITLE"));
    // The notes open as their own kinds.
    KVNavigator map(Db(), navigator);
    ASSERT_EQ(KVNOERROR, map.Open());
    ASSERT_NE(nullptr, map.GetNavigatorBody());
    EXPECT_EQ(KVCLASSID_NavigatorBody, map.GetNavigatorBody()->GetClassID());
    KVOutline tree(Db(), outline);
    ASSERT_EQ(KVNOERROR, tree.Open());
    EXPECT_EQ(KVCLASSID_OutlineBody, tree.GetOutlineBody()->GetClassID());
}

TEST_F(NavigatorTest, PropertiesSaveAndReloadEqualAndOtherItemsStay) {
    KVOutline outline;
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Site"), &outline));
    ASSERT_EQ(KVNOERROR, outline.SetAlias(KVString("site")));
    ASSERT_EQ(KVNOERROR, outline.SetComment(KVString("Entries of the site")));
    // This setting adds the letter w, which turns CmO34 into the CmOw34 expected after the second
    // save.
    outline.SetHideFromBrowsers(1);
    // The item is created directly on the note, outside the outline's own properties, to show that
    // saving those properties does not drop or rewrite it.
    ASSERT_EQ(KVNOERROR, outline.CreateItem(KVString("$OutlineItems"), DATATYPE_TEXT, "raw", 3, 0,
                                            KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR, outline.Save());
    const NOTEID id = outline.GetNoteID();
    ASSERT_EQ(KVNOERROR, outline.Close());

    // A fresh handle on the same ID makes the values come from the stored note and not from the
    // memory of the closed one.
    KVOutline again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ("Site", Str(again.GetName()));
    EXPECT_EQ("site", Str(again.GetAlias()));
    EXPECT_EQ("Entries of the site", Str(again.GetComment()));
    EXPECT_TRUE(again.GetHideFromBrowsers());
    EXPECT_FALSE(again.GetHideFromClients());
    // Saving again writes the same letters and leaves the element's own
    // items alone.
    ASSERT_EQ(KVNOERROR, again.SetComment(KVString()));
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ("CmOw34", Stored(id, "$Flags"));
    // Name and alias share one title item, joined by a bar.
    EXPECT_EQ("Site|site", Stored(id, "$TITLE"));
    EXPECT_EQ("raw", Stored(id, "$OutlineItems"));
    EXPECT_EQ("", Stored(id, "$Comment"));
}

TEST_F(NavigatorTest, ACopyIsMadeFromTheOpenElementsMemory) {
    KVNavigator source;
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Original"), &source));
    ASSERT_EQ(KVNOERROR, source.SetComment(KVString("copied")));
    KVNavigator copy;
    // The source has not been saved since its comment was set, so the comment can reach the copy
    // only from the source's open state.
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(source, &copy));
    ASSERT_EQ(KVNOERROR, copy.Save());
    EXPECT_EQ("copied", Stored(copy.GetNoteID(), "$Comment"));
    // A handle that was never given a note cannot serve as a source; the call reports this as a
    // closed note.
    KVNavigator closed;
    EXPECT_EQ(KVERR_NOTE_CLOSED, db_.CreateNavigator(closed, &copy));
}

TEST_F(NavigatorTest, HandlesRefuseNotesOfAnotherKind) {
    ThrowAll off(0);
    KVOutline outline;
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("O"), &outline));
    ASSERT_EQ(KVNOERROR, outline.Save());
    const NOTEID outlineID = outline.GetNoteID();
    // The copy is a plain note handle that still refers to the outline's body, so the conversion
    // below has a body whose type it can check.
    KVNote holding(outline);
    // The constructors have no return value for a status, so they throw even though throwing is
    // switched off.
    EXPECT_THROW(KVNavigator{holding}, KVSTATUS);
    EXPECT_THROW(KVNavigator(Db(), outlineID), KVSTATUS);
    // A plain handle without a body passes: only a body can be checked.
    KVNote unopened(Db(), outlineID);
    EXPECT_NO_THROW(KVNavigator{unopened});
    // A navigator's type is tested on its bits.
    const NOTEID view = StoreNote(KVNOTECLASS_VIEW, {{"$TITLE", DATATYPE_TEXT, "V"}});
    EXPECT_THROW(KVNavigator(Db(), view), KVSTATUS);
}

TEST_F(NavigatorTest, ForwardersOnHandlesWithoutAnOpenNote) {
    ThrowAll off(0);
    // Two states are kept apart here: this handle has no body at all and gives the not-initialized
    // status, while the one named Closed below has a note ID but was never opened and gives the
    // closed status.
    KVNavigator none;
    try {
        none.GetComment();
        ADD_FAILURE() << "no throw";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    }
    // A method that returns a status hands the error back while throwing is off, unlike the getter
    // above, which has no way to return it.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetComment(KVString("x")));
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Closed"), nullptr));
    KVNavigator closed(Db(), Find("Closed", KVNOTECLASS_VIEW));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.SetName(KVString("y")));
    // This setter returns no status, so it throws whatever the setting.
    EXPECT_THROW(closed.SetHideFromClients(1), KVSTATUS);
    // The inner setting overrides the outer one, and the call that returned its status above now
    // throws it.
    ThrowAll on(1);
    EXPECT_THROW(none.SetComment(KVString("x")), KVSTATUS);
}

TEST_F(NavigatorTest, OpeningTwiceAndBodiesOverTheWrongNote) {
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Twice"), nullptr));
    KVNavigator navigator(Db(), Find("Twice", KVNOTECLASS_VIEW));
    ASSERT_EQ(KVNOERROR, navigator.Open());
    KVNavigatorBody *body = navigator.GetNavigatorBody();
    // The handle's Open has already opened the body, so a second open yields a warning status and
    // leaves the properties readable.
    EXPECT_EQ(KVWARN_ALREADY_OPEN, body->Open(0));
    EXPECT_EQ("Twice", Str(body->GetName()));

    // A body over an outline's note reports the mismatch, its properties
    // loaded all the same.
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Other"), nullptr));
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), Find("Other", KVNOTECLASS_FILTER), 0, &note));
    KVSTATUS status = KVNOERROR;
    // The constructor reports the mismatch through its status argument and still leaves a usable
    // object. No handle takes this body over, so the test deletes it itself.
    KVNavigatorBody *wrong = new KVNavigatorBody(Db(), note, &status);
    EXPECT_EQ(KVERR_NOTE_MISMATCH, status);
    EXPECT_EQ("Other", Str(wrong->GetName()));
    delete wrong;
}

TEST_F(NavigatorTest, TemplateNameAndRefreshLettersSaveAndReloadEqual) {
    KVNavigator navigator;
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Inherited"), &navigator));
    EXPECT_EQ("", Str(navigator.GetInheritsFromTemplateName()));
    // A new element allows the design refresh by default, so the setting has to be turned off to
    // leave a trace in the flags.
    EXPECT_TRUE(navigator.GetAllowDesignRefreshToModify());
    EXPECT_FALSE(navigator.GetPropagateAllowDesignChange());
    ASSERT_EQ(KVNOERROR, navigator.SetInheritsFromTemplateName(KVString("Site Template")));
    navigator.SetAllowDesignRefreshToModify(0);
    navigator.SetPropagateAllowDesignChange(1);
    ASSERT_EQ(KVNOERROR, navigator.Save());
    const NOTEID id = navigator.GetNoteID();
    ASSERT_EQ(KVNOERROR, navigator.Close());
    EXPECT_EQ("Site Template", Stored(id, "$Class"));
    // Switching refresh off and propagation on adds P and r, which are placed between O and 34 and
    // not appended at the end.
    EXPECT_EQ("CGOPr34", Stored(id, "$Flags"));

    KVNavigator again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ("Site Template", Str(again.GetInheritsFromTemplateName()));
    EXPECT_FALSE(again.GetAllowDesignRefreshToModify());
    EXPECT_TRUE(again.GetPropagateAllowDesignChange());
    // Any value but 0 allows a refresh again; only 1 passes the setting on.
    again.SetAllowDesignRefreshToModify(2);
    again.SetPropagateAllowDesignChange(2);
    ASSERT_EQ(KVNOERROR, again.SetInheritsFromTemplateName(KVString()));
    ASSERT_EQ(KVNOERROR, again.Save());
    // The value 2 counts as on for the refresh but as off for the propagation, so both letters
    // disappear and the flags are back to those of a new navigator.
    EXPECT_EQ("CGO34", Stored(id, "$Flags"));
    EXPECT_EQ("", Stored(id, "$Class"));
    EXPECT_TRUE(again.GetAllowDesignRefreshToModify());
    EXPECT_FALSE(again.GetPropagateAllowDesignChange());
}

TEST_F(NavigatorTest, TemplateNameOnHandlesWithoutAnOpenNote) {
    ThrowAll off(0);
    KVOutline none;
    // A getter never answers a status as its value: it throws.
    try {
        none.GetInheritsFromTemplateName();
        ADD_FAILURE() << "no throw";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    }
    // Getters and setters without a status result throw, while the template name setter below
    // returns its status.
    EXPECT_THROW(none.GetAllowDesignRefreshToModify(), KVSTATUS);
    EXPECT_THROW(none.SetPropagateAllowDesignChange(1), KVSTATUS);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetInheritsFromTemplateName(KVString("T")));
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Shut"), nullptr));
    KVOutline closed(Db(), Find("Shut", KVNOTECLASS_FILTER));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.SetInheritsFromTemplateName(KVString("T")));
}

TEST_F(NavigatorTest, PublicAccessIsAllowedOnANewElementAndSavesAsSet) {
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Public"), nullptr));
    const NOTEID id = Find("Public", KVNOTECLASS_FILTER);
    // A new element stores the permission at creation, without a setter being called.
    EXPECT_EQ("1", Stored(id, "$PublicAccess"));
    KVOutline outline(Db(), id);
    ASSERT_EQ(KVNOERROR, outline.Open());
    EXPECT_TRUE(outline.GetAllowPublicAccessUsers());
    outline.SetAllowPublicAccessUsers(0);
    ASSERT_EQ(KVNOERROR, outline.Save());
    ASSERT_EQ(KVNOERROR, outline.Close());
    // Withdrawing the permission leaves no "1" behind, and the reopened outline reads that as not
    // allowed.
    EXPECT_EQ("", Stored(id, "$PublicAccess"));
    KVOutline again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_FALSE(again.GetAllowPublicAccessUsers());
    // Any non-zero value would be a risky thing to store as it is; 2 is written as the text "1",
    // the same as a new element has.
    again.SetAllowPublicAccessUsers(2);
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ("1", Stored(id, "$PublicAccess"));
    ThrowAll off(0);
    KVOutline none;
    EXPECT_THROW(none.GetAllowPublicAccessUsers(), KVSTATUS);
}

} // namespace
