// Every kind of design element saves, is changed, saves again and reopens,
// in a database that signs design notes (with an identity to sign with) and
// in one that does not: the handle stays open and usable after each save,
// and what was written reads back through a new handle.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/views/vdesign.h"
#include "kvdbtest.h"
#include "sectest.h"
#include "testutil.h"

namespace {

using kvtest::Str;

class SaveAgainTest : public sectest::IdentityTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        if (!HasFatalFailure())
            Db()->SetSignDesignNotes(GetParam() ? 1 : 0);
    }

    // Whether the stored note carries a signature.
    bool StoredSigned(NOTEID id) {
        NOTEHANDLE note = 0;
        if (VDBNoteOpen(DbHandle(), id, 0, &note) != NOERROR)
            return false;
        BOOL isSigned = FALSE;
        VDBNoteIsSignedOrSealed(note, &isSigned, nullptr);
        VDBNoteClose(note);
        return isSigned != FALSE;
    }

    // The handle's template name is written, saved, changed and saved
    // again (and once more without change); the handle stays open through
    // all of it and reopens; a new handle on the note reads the last value
    // and saves a change of its own.
    template <class Handle> void SaveChangeSaveReopen(Handle &handle) {
        // Kinds that do not ask to be signed are asked here, so that every
        // kind goes through a signing save where the database signs.
        ASSERT_EQ(KVNOERROR, handle.Sign());
        ASSERT_EQ(KVNOERROR, handle.SetInheritsFromTemplateName(KVString("First")));
        ASSERT_EQ(KVNOERROR, handle.Save());
        ASSERT_TRUE(handle.IsOpen());
        EXPECT_EQ("First", Str(handle.GetInheritsFromTemplateName()));
        ASSERT_EQ(KVNOERROR, handle.SetInheritsFromTemplateName(KVString("Second")));
        ASSERT_EQ(KVNOERROR, handle.Save());
        ASSERT_TRUE(handle.IsOpen());
        ASSERT_EQ(KVNOERROR, handle.Save());
        ASSERT_TRUE(handle.IsOpen());
        const NOTEID id = handle.GetNoteID();
        ASSERT_NE(0u, id);
        EXPECT_EQ(GetParam(), StoredSigned(id));
        ASSERT_EQ(KVNOERROR, handle.Close());
        ASSERT_EQ(KVNOERROR, handle.Open());
        EXPECT_EQ("Second", Str(handle.GetInheritsFromTemplateName()));

        Handle again(Db(), id);
        ASSERT_EQ(KVNOERROR, again.Open());
        EXPECT_EQ("Second", Str(again.GetInheritsFromTemplateName()));
        ASSERT_EQ(KVNOERROR, again.SetInheritsFromTemplateName(KVString("Third")));
        ASSERT_EQ(KVNOERROR, again.Save());
        ASSERT_TRUE(again.IsOpen());
        ASSERT_EQ(KVNOERROR, again.Close());
        Handle last(Db(), id);
        ASSERT_EQ(KVNOERROR, last.Open());
        EXPECT_EQ("Third", Str(last.GetInheritsFromTemplateName()));
    }
};

TEST_P(SaveAgainTest, Form) {
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Order|O"), &form));
    SaveChangeSaveReopen(form);
    // The body of the saved form takes a field and saves once more.
    KVRichText body;
    ASSERT_EQ(KVNOERROR, form.GetFormBody(&body));
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, body.Append(KVFormField(KVString("Quantity"), KVRTTYPE_NUMBERFIELD), &inserted));
    ASSERT_EQ(KVNOERROR, form.Save());
    ASSERT_TRUE(form.IsOpen());
    EXPECT_TRUE(form.HasFormField(KVString("Quantity")));
    KVForm again(Db(), form.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_TRUE(again.HasFormField(KVString("Quantity")));
    EXPECT_EQ("O", Str(again.GetAlias()));
}

// A field handle taken before a save: an unsigned save keeps it working on
// the form, a save that signs cuts it off (the stored note is read anew), so
// that no change made through it is lost without a word.
TEST_P(SaveAgainTest, AFieldHandleTakenBeforeASaveIsKeptOrCutOff) {
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Order"), &form));
    ASSERT_EQ(KVNOERROR, form.Sign());
    KVRichText body;
    ASSERT_EQ(KVNOERROR, form.GetFormBody(&body));
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, body.Append(KVFormField(KVString("Quantity"), KVRTTYPE_TEXTFIELD), &inserted));
    ASSERT_EQ(KVNOERROR, form.Save());
    KVFormField field;
    ASSERT_EQ(KVNOERROR, form.GetFormField(KVString("Quantity"), &field));
    KVRTObject object(field);
    ASSERT_EQ(KVNOERROR, form.Save());

    const KVSTATUS expected = GetParam() ? KVERR_OBJECT_CLOSED : KVNOERROR;
    EXPECT_EQ(expected, field.SetName(KVString("Amount")));
    EXPECT_EQ(expected, field.SetHelpDescription(KVString("How many")));
    KVString text;
    EXPECT_EQ(expected, object.GetText(&text));
    if (GetParam()) {
        EXPECT_EQ(KVERR_OBJECT_CLOSED, kvtest::ThrownBy([&] { field.GetName(); }));
        // Taken again from the form, the field takes the change.
        ASSERT_EQ(KVNOERROR, form.GetFormField(KVString("Quantity"), &field));
        ASSERT_EQ(KVNOERROR, field.SetName(KVString("Amount")));
        ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString("How many")));
    }
    ASSERT_EQ(KVNOERROR, form.Save());
    KVForm again(Db(), form.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_FALSE(again.HasFormField(KVString("Quantity")));
    KVFormField stored;
    ASSERT_EQ(KVNOERROR, again.GetFormField(KVString("Amount"), &stored));
    EXPECT_EQ("How many", Str(stored.GetHelpDescription()));
}

TEST_P(SaveAgainTest, Subform) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), &subform));
    SaveChangeSaveReopen(subform);
    KVRichText body;
    ASSERT_EQ(KVNOERROR, subform.GetSubformBody(&body));
}

TEST_P(SaveAgainTest, Page) {
    KVPage page;
    ASSERT_EQ(KVNOERROR, db_.CreatePage(KVString("Welcome"), &page));
    SaveChangeSaveReopen(page);
}

TEST_P(SaveAgainTest, SharedField) {
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(KVString("Region"), KVRTTYPE_TEXTFIELD, &shared));
    SaveChangeSaveReopen(shared);
    KVFormField field;
    ASSERT_EQ(KVNOERROR, shared.GetField(&field));
    EXPECT_EQ("Region", Str(field.GetName()));
}

// The reference a shared field hands out keeps answering through saves of
// the open shared field (each save reads the note again), and answers
// "not initialized" once the shared field is closed, saved or not. A saved
// shared field has nothing left to save.
TEST_P(SaveAgainTest, ASharedFieldsReferenceOutlivesSavesAndLetsGoOnClose) {
    KVSharedField made;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(KVString("Amount"), KVRTTYPE_NUMBERFIELD, &made));
    ASSERT_EQ(KVNOERROR, made.Sign());
    ASSERT_EQ(KVNOERROR, made.Save());
    const NOTEID id = made.GetNoteID();
    ASSERT_EQ(KVNOERROR, made.Close());

    for (int saves : {0, 1, 2}) {
        SCOPED_TRACE(saves);
        KVSharedField shared(Db(), id);
        ASSERT_EQ(KVNOERROR, shared.Open(0));
        KVFormField reference;
        ASSERT_EQ(KVNOERROR, shared.GetField(&reference));
        for (int i = 0; i < saves; ++i) {
            ASSERT_EQ(KVNOERROR, shared.Save(0));
            EXPECT_EQ(0, shared.IsModified());
            EXPECT_EQ(KVRTTYPE_NUMBERFIELD, reference.GetType()) << "the definition's type, after a save";
            EXPECT_EQ("Amount", Str(reference.GetName()));
        }
        ASSERT_EQ(KVNOERROR, shared.Close());
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { reference.GetType(); }));
    }
}

TEST_P(SaveAgainTest, Frameset) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Main"), KVFrameSplitOptions(), &frameset));
    SaveChangeSaveReopen(frameset);
}

TEST_P(SaveAgainTest, Navigator) {
    KVNavigator navigator;
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(KVString("Map"), &navigator));
    SaveChangeSaveReopen(navigator);
}

TEST_P(SaveAgainTest, Outline) {
    KVOutline outline;
    ASSERT_EQ(KVNOERROR, db_.CreateOutline(KVString("Site"), &outline));
    SaveChangeSaveReopen(outline);
}

TEST_P(SaveAgainTest, ScriptLibrary) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("Tools"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    SaveChangeSaveReopen(library);
}

TEST_P(SaveAgainTest, ImageResource) {
    KVImageResource image;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), &image));
    SaveChangeSaveReopen(image);
}

TEST_P(SaveAgainTest, AppletResource) {
    KVAppletResource applet;
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(KVString("Clock"), KVString(""), KVText(), &applet));
    SaveChangeSaveReopen(applet);
}

TEST_P(SaveAgainTest, Agent) {
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Tidy"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetFormula(KVFormula("SELECT @All"), KVAGENTFORMULATYPE_SELECT));
    SaveChangeSaveReopen(agent);
}

TEST_P(SaveAgainTest, View) {
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("All"), &view));
    SaveChangeSaveReopen(view);
}

INSTANTIATE_TEST_SUITE_P(SignedAndNot, SaveAgainTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Signed" : "Unsigned";
                         });

} // namespace
