// The database handle's lookups of each design kind: a made element is
// found by name, note ID and universal ID, listed in the kind's array, told
// apart from the other kinds of its note class, and deleted.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../forms/forms_fixture.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/views/vdesign.h"

namespace notetest {
namespace {

// Tests that drive design elements through the database handle: making, finding, listing, deleting
// and refusing them. One shared member template walks an element of each tested kind through the
// same life cycle, taking the calls that differ between kinds as function objects, and a small
// helper turns the kind's array into sorted note IDs to compare with. The other tests look at the
// edges: script library types, the handle passing calls on to the body, and the note type checks.
// All of them work through the fixture's one database, by its handle or straight through its body.
// Where a test needs that database closed, it makes and saves its elements first.
class DesignKindsTest : public DesignTest {
protected:
    // Makes the element, then finds it four ways, lists it with the kind's
    // array and deletes it by name, then deletes a second one by handle.
    template <class Handle>
    void Check4(const char *what, const std::function<KVSTATUS(Handle *)> &make,
                const std::function<int()> &exists,
                const std::function<KVSTATUS(const KVString &, Handle *)> &byName,
                const std::function<KVSTATUS(uint32_t, Handle *)> &byID,
                const std::function<KVSTATUS(const UNIVERSALNOTEID *, Handle *)> &byUNID,
                const std::function<KVSTATUS()> &deleteByName,
                const std::function<std::vector<NOTEID>()> &listed,
                const std::function<KVSTATUS(Handle *)> &deleteByHandle) {
        // The same body runs for every kind, so a failure is told apart only by this label. A
        // fatal assertion leaves this function alone; the calling test goes on with the next kind.
        SCOPED_TRACE(what);
        Handle made;
        ASSERT_EQ(KVNOERROR, make(&made));
        ASSERT_EQ(KVNOERROR, made.Save());
        // Both IDs are read while the handle is still open, and they are what the lookups below
        // are measured against.
        const NOTEID id = made.GetNoteID();
        const UNIVERSALNOTEID unid = Unid(id);
        made.Close();
        EXPECT_EQ(1, exists());
        // Three separate handles, so that each lookup has to fill its own and none can pass on
        // what another one left behind.
        Handle a, b, c;
        ASSERT_EQ(KVNOERROR, byName(KVString("Thing"), &a));
        ASSERT_EQ(KVNOERROR, byID(id, &b));
        ASSERT_EQ(KVNOERROR, byUNID(&unid, &c));
        for (Handle *h : {&a, &b, &c})
            EXPECT_EQ(id, h->GetNoteID());
        // The whole list is compared, not just searched: an element listed twice, or a second
        // element of the kind in the database, fails here as well as a missing one.
        EXPECT_EQ(std::vector<NOTEID>{id}, listed());
        ASSERT_EQ(KVNOERROR, deleteByName());
        EXPECT_EQ(0, exists());
        EXPECT_EQ(std::vector<NOTEID>{}, listed());

        // The second element takes the name that was just deleted, so this round also shows that
        // the name can be used again after a delete by name.
        Handle again;
        ASSERT_EQ(KVNOERROR, make(&again));
        ASSERT_EQ(KVNOERROR, again.Save());
        again.Close();
        // The handle was closed just before, so deleting by handle must work from a handle that is
        // bound to a note but not open.
        ASSERT_EQ(KVNOERROR, deleteByHandle(&again));
        EXPECT_EQ(0, exists());
    }
    // The note IDs a design array lists, sorted; KVWARN_NOT_FOUND lists none.
    template <class Array> static std::vector<NOTEID> IDsOf(KVSTATUS status, const Array &array) {
        std::vector<NOTEID> ids;
        // An empty listing is a warning and not an error, so both statuses are accepted. After a
        // delete the array holds 0 elements, the loop does not run, and the caller gets the empty
        // vector it compares with.
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << std::hex << status;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            ids.push_back(array[i].GetNoteID());
        // Sorting makes the result independent of the order in which the array lists its elements.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(DesignKindsTest, EachKindIsFoundAndDeleted) {
    // This must stay the same text that Check4 hands to the by-name lookup, which it builds
    // itself. The create, exists and delete calls use this one, so changing only one of the two
    // makes the lookup miss.
    const KVString thing("Thing");
    // The handle type is spelled out because it cannot be deduced from lambdas through
    // std::function parameters. The lambdas' own parameter types then pick the overload of the
    // lookup: a KVString for the name, a uint32_t for the note ID, a pointer for the universal ID.
    Check4<KVNavigator>(
        "navigator", [&](KVNavigator *h) { return db_.CreateNavigator(thing, h); },
        [&] { return db_.NavigatorExists(thing); },
        [&](const KVString &n, KVNavigator *h) { return db_.GetNavigator(n, h); },
        [&](uint32_t id, KVNavigator *h) { return db_.GetNavigator(id, h); },
        [&](const UNIVERSALNOTEID *u, KVNavigator *h) { return db_.GetNavigator(u, h); },
        [&] { return db_.DeleteNavigator(thing); },
        [&] {
            KVNavigatorArray all;
            // The two arguments may be evaluated in either order, which does no harm: the array
            // goes in by reference and is read only inside IDsOf, when the call that fills it has
            // returned.
            return IDsOf(db_.GetNavigators(&all), all);
        },
        [&](KVNavigator *h) { return db_.DeleteNavigator(h); });
    Check4<KVOutline>(
        "outline", [&](KVOutline *h) { return db_.CreateOutline(thing, h); },
        [&] { return db_.OutlineExists(thing); },
        [&](const KVString &n, KVOutline *h) { return db_.GetOutline(n, h); },
        [&](uint32_t id, KVOutline *h) { return db_.GetOutline(id, h); },
        [&](const UNIVERSALNOTEID *u, KVOutline *h) { return db_.GetOutline(u, h); },
        [&] { return db_.DeleteOutline(thing); },
        [&] {
            KVOutlineArray all;
            return IDsOf(db_.GetOutlines(&all), all);
        },
        [&](KVOutline *h) { return db_.DeleteOutline(h); });
    Check4<KVFrameset>(
        "frameset", [&](KVFrameset *h) { return db_.CreateFrameset(thing, KVFrameSplitOptions(), h); },
        [&] { return db_.FramesetExists(thing); },
        [&](const KVString &n, KVFrameset *h) { return db_.GetFrameset(n, h); },
        [&](uint32_t id, KVFrameset *h) { return db_.GetFrameset(id, h); },
        [&](const UNIVERSALNOTEID *u, KVFrameset *h) { return db_.GetFrameset(u, h); },
        [&] { return db_.DeleteFrameset(thing); },
        [&] {
            KVFramesetArray all;
            return IDsOf(db_.GetFramesets(&all), all);
        },
        [&](KVFrameset *h) { return db_.DeleteFrameset(h); });
    // The type goes along wherever a library is sought by name or listed. The note ID, the
    // universal ID and the handle already point at one note, so those calls do without it.
    Check4<KVScriptLibrary>(
        "script library",
        [&](KVScriptLibrary *h) { return db_.CreateScriptLibrary(thing, KVSCRIPTLIBRARYTYPE_JAVA, h); },
        [&] { return db_.ScriptLibraryExists(thing, KVSCRIPTLIBRARYTYPE_JAVA); },
        [&](const KVString &n, KVScriptLibrary *h) {
            return db_.GetScriptLibrary(n, KVSCRIPTLIBRARYTYPE_JAVA, h);
        },
        [&](uint32_t id, KVScriptLibrary *h) { return db_.GetScriptLibrary(id, h); },
        [&](const UNIVERSALNOTEID *u, KVScriptLibrary *h) { return db_.GetScriptLibrary(u, h); },
        [&] { return db_.DeleteScriptLibrary(thing, KVSCRIPTLIBRARYTYPE_JAVA); },
        [&] {
            KVScriptLibraryArray all;
            return IDsOf(db_.GetScriptLibraries(&all, KVSCRIPTLIBRARYTYPE_JAVA), all);
        },
        [&](KVScriptLibrary *h) { return db_.DeleteScriptLibrary(h); });
    Check4<KVAgent>(
        "agent", [&](KVAgent *h) { return db_.CreateAgent(thing, 1, h); },
        [&] { return db_.AgentExists(thing); },
        [&](const KVString &n, KVAgent *h) { return db_.GetAgent(n, h); },
        [&](uint32_t id, KVAgent *h) { return db_.GetAgent(id, h); },
        [&](const UNIVERSALNOTEID *u, KVAgent *h) { return db_.GetAgent(u, h); },
        [&] { return db_.DeleteAgent(thing); },
        [&] {
            KVAgentArray all;
            return IDsOf(db_.GetAgents(&all, 1), all);
        },
        [&](KVAgent *h) { return db_.DeleteAgent(h); });
    Check4<KVSharedField>(
        "shared field", [&](KVSharedField *h) { return db_.CreateSharedField(thing, KVRTTYPE_TEXTFIELD, h); },
        [&] { return db_.SharedFieldExists(thing); },
        [&](const KVString &n, KVSharedField *h) { return db_.GetSharedField(n, h); },
        [&](uint32_t id, KVSharedField *h) { return db_.GetSharedField(id, h); },
        [&](const UNIVERSALNOTEID *u, KVSharedField *h) { return db_.GetSharedField(u, h); },
        [&] { return db_.DeleteSharedField(thing); },
        [&] {
            KVSharedFieldArray all;
            return IDsOf(db_.GetSharedFields(&all), all);
        },
        [&](KVSharedField *h) { return db_.DeleteSharedField(h); });
    // Check4 expects the made view to be the only entry listed, so the fixture's database must not
    // list a view or folder of its own here.
    Check4<KVViewFolder>(
        "view", [&](KVViewFolder *h) { return db_.CreateView(thing, h); },
        [&] { return db_.ViewFolderExists(thing); },
        [&](const KVString &n, KVViewFolder *h) { return db_.GetViewFolder(n, h); },
        [&](uint32_t id, KVViewFolder *h) { return db_.GetViewFolder(id, h); },
        [&](const UNIVERSALNOTEID *u, KVViewFolder *h) { return db_.GetViewFolder(u, h); },
        [&] { return db_.DeleteViewFolder(thing); },
        [&] {
            KVViewFolderArray all;
            return IDsOf(db_.GetViewFolders(&all, 0), all);
        },
        [&](KVViewFolder *h) { return db_.DeleteViewFolder(h); });
    // The native-text lookup is the one by name.
    KVViewFolder byText;
    // Check4 has deleted both of its views by now, so nothing called Thing is left to find. A
    // single lookup that misses answers an error, while an empty listing answers the warning
    // KVWARN_NOT_FOUND.
    EXPECT_EQ(KVERR_NOT_FOUND, db_.GetViewFolder("Thing", &byText));
}

TEST_F(DesignKindsTest, AScriptLibraryIsLookedUpAmongItsKindOnly) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    ASSERT_EQ(KVNOERROR, library.Save());
    // One Java library gives two answers: it counts when all types are asked for, and does not
    // when only the other script type is.
    EXPECT_EQ(1, db_.ScriptLibraryExists(KVString("Lib"), KVSCRIPTLIBRARYTYPE_ALL));
    EXPECT_EQ(0, db_.ScriptLibraryExists(KVString("Lib"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT));
    // A frameset and a navigator of the same name are other kinds.
    EXPECT_EQ(0, db_.FramesetExists(KVString("Lib")));
    EXPECT_EQ(0, db_.OutlineExists(KVString("Lib")));
}

// A kind without letters is refused before anything is looked up: the
// library of the kind asked for is never taken for one of any kind.
TEST_F(DesignKindsTest, AScriptLibraryKindWithoutLettersIsRefused) {
    KVScriptLibrary library;
    // A real library has to be there for the refusals to mean something: if the odd type were
    // taken as any type, the lookup would find this one and the delete would remove it.
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    ASSERT_EQ(KVNOERROR, library.Save());
    const NOTEID id = library.GetNoteID();
    library.Close();
    // The cast brings in a plain number as the type, to stand for one without letters.
    const auto noKind = static_cast<KVSCRIPTLIBRARYTYPE>(3);
    // Each call is tried under both error settings: with 0 the status comes back as the return
    // value, with 1 the same status is thrown.
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        kvtest::ThrowAll setting(throwAll);
        // Fresh in each pass, so the checks after the calls show that this pass's refused calls
        // filled neither the handle nor the array.
        KVScriptLibrary found;
        KVScriptLibraryArray all;
        const std::vector<std::function<KVSTATUS()>> calls = {
            [&] { return db_.GetScriptLibrary(KVString("Lib"), noKind, &found); },
            [&] { return db_.GetScriptLibraries(&all, noKind); },
            [&] { return db_.DeleteScriptLibrary(KVString("Lib"), noKind); },
        };
        for (const auto &call : calls)
            EXPECT_EQ(KVERR_INVALID_PARAMETER, throwAll ? ThrownBy([&] { call(); }) : call());
        EXPECT_TRUE(found.IsNull());
        EXPECT_EQ(0u, all.GetCount());
        // The exists call answers a plain number, which leaves no room for a status, so it throws
        // under both settings.
        EXPECT_EQ(KVERR_INVALID_PARAMETER,
                  ThrownBy([&] { db_.ScriptLibraryExists(KVString("Lib"), noKind); }));
    }
    // Looked up by note ID, which needs no type: the library has survived the refused deletes of
    // both passes.
    KVScriptLibrary still;
    EXPECT_EQ(KVNOERROR, db_.GetScriptLibrary(id, &still));
}

// Every way of making a design element is the database body's; the handle
// only passes it on. One row per form: through a handle without a body the
// answer is KVERR_OBJECT_NOT_INITIALIZED; on a closed database (sources not
// open) the handle answers exactly what the body answers.
TEST_F(DesignKindsTest, TheHandleMakesEachElementThroughTheBody) {
    const KVString name("Made");
    // The rows below capture these handles by reference and run more than once, so the handles
    // must outlive the table. None is ever opened, which is why the copy rows expect an answer
    // about their source.
    KVAgent agent, agentCopy;
    KVAppletResource applet, appletCopy;
    KVFrameset frameset, framesetCopy;
    KVImageResource image, imageCopy;
    KVNavigator navigator, navigatorCopy;
    KVOutline outline, outlineCopy;
    KVPage page, pageCopy;
    KVScriptLibrary library, libraryCopy;
    KVForm form, formCopy;
    KVSharedField shared, sharedCopy;
    KVSubform subform, subformCopy;
    const KVFormField field;
    struct Row {
        const char *form;
        std::function<KVSTATUS(KVDatabase &)> handle;
        std::function<KVSTATUS(KVDatabaseBody *)> body;
        KVSTATUS closed; // the answer on a closed database
    };
// Writes one call text twice, once on the handle and once on the body, so both get exactly the
// same arguments. The commas inside the call are shielded by its own parentheses, so the
// preprocessor takes it as one argument.
#define KV_ROW(Text, Call, Closed)                                                                           \
    Row {                                                                                                    \
        Text, [&](KVDatabase &d) { return d.Call; }, [&](KVDatabaseBody *b) { return b->Call; }, Closed      \
    }
    // The last column shows what is reported first on a closed database. Calls that start from a
    // name, or from the empty field, answer that the database is closed; the copy calls answer for
    // their source instead, mostly KVERR_NOTE_CLOSED, with other statuses for agents and forms.
    const Row rows[] = {
        KV_ROW("CreateAgent(name)", CreateAgent(name, 1, &agent), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateAgent(copy)", CreateAgent(agent, &agentCopy), KVERR_OBJECT_NOT_INITIALIZED),
        KV_ROW("CreateApplet(name)", CreateApplet(name, KVString("."), KVText(), &applet),
               KVERR_DATABASE_CLOSED),
        KV_ROW("CreateApplet(copy)", CreateApplet(applet, &appletCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateFrameset(name)", CreateFrameset(name, KVFrameSplitOptions(), &frameset),
               KVERR_DATABASE_CLOSED),
        KV_ROW("CreateFrameset(copy)", CreateFrameset(frameset, &framesetCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateImage(name)", CreateImage(name, &image), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateImage(name, file)", CreateImage(name, KVString("x.gif"), &image),
               KVERR_DATABASE_CLOSED),
        KV_ROW("CreateImage(copy)", CreateImage(image, &imageCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateNavigator(name)", CreateNavigator(name, &navigator), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateNavigator(copy)", CreateNavigator(navigator, &navigatorCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateOutline(name)", CreateOutline(name, &outline), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateOutline(copy)", CreateOutline(outline, &outlineCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreatePage(name)", CreatePage(name, &page), KVERR_DATABASE_CLOSED),
        KV_ROW("CreatePage(copy)", CreatePage(page, &pageCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateScriptLibrary(name)", CreateScriptLibrary(name, KVSCRIPTLIBRARYTYPE_JAVA, &library),
               KVERR_DATABASE_CLOSED),
        KV_ROW("CreateScriptLibrary(copy)", CreateScriptLibrary(library, &libraryCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateForm(name)", CreateForm(name, &form), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateForm(copy)", CreateForm(form, &formCopy), KVERR_UNINITIALIZED_OBJECT_PARAMETER),
        KV_ROW("GetDefaultForm", GetDefaultForm(&form), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateSharedField(field)", CreateSharedField(field, &shared), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateSharedField(name, type)", CreateSharedField(name, KVRTTYPE_TEXTFIELD, &shared),
               KVERR_DATABASE_CLOSED),
        KV_ROW("CreateSharedField(copy)", CreateSharedField(shared, &sharedCopy), KVERR_NOTE_CLOSED),
        KV_ROW("CreateSubform(name)", CreateSubform(name, &subform), KVERR_DATABASE_CLOSED),
        KV_ROW("CreateSubform(copy)", CreateSubform(subform, &subformCopy), KVERR_NOTE_CLOSED),
    };
#undef KV_ROW
    // Without a body the handle must answer before it looks at any argument: CreateImage(copy)
    // gives KVERR_OBJECT_NOT_INITIALIZED here, though the same row gives KVERR_NOTE_CLOSED further
    // down.
    KVDatabase none;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.form);
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, row.handle(none));
    }
    // Straight to the body on the open database: a navigator made without a
    // handle is saved at once; this database has no default form.
    ASSERT_EQ(KVNOERROR, Db()->CreateNavigator(name, nullptr));
    EXPECT_EQ(1, db_.NavigatorExists(name));
    EXPECT_EQ(KVWARN_NOT_FOUND, Db()->GetDefaultForm(&form));
    // The form must still be null for the rows that follow, because it is the source in
    // CreateForm(copy), which expects the status for an uninitialized parameter.
    EXPECT_TRUE(form.IsNull());

    ASSERT_EQ(KVNOERROR, db_.Close());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.form);
        // Body and handle are both held to the same expected status, so a handle that adds a check
        // of its own or changes the answer shows up as a difference between these two lines.
        EXPECT_EQ(row.closed, row.body(Db()));
        EXPECT_EQ(row.closed, row.handle(db_));
    }
}

// Every kind's handle answers its three note-type checks in public: its
// own kind passes, a note of another kind or another handle class is
// refused.
template <class Handle> void ChecksItsKind(const char *what, uint32_t own, uint32_t other) {
    SCOPED_TRACE(what);
    // Const and never bound to a note: the checks must work from the handle's class alone.
    const Handle handle;
    // A bare call is the test here: acceptance is silent, and a refusal would throw and fail the
    // test.
    handle.ValidateNoteType(own);
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { handle.ValidateNoteType(other); }));
    // A null body and an empty note carry no type to object to, so both pass. The cast names the
    // overload that is meant.
    handle.ValidateNoteType(static_cast<const KVNoteBody *>(nullptr));
    handle.ValidateNoteType(KVNote());
    // An empty form is refused where an empty plain note passes, so the class of the handle counts
    // even without a note behind it. This line also means the helper does not fit KVForm itself.
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { handle.ValidateNoteType(KVForm()); }));
}

// A handle bound to a note ID of a closed database cannot read the note's
// type: every kind refuses it as a note of another kind.
TEST_F(DesignKindsTest, AHandleBoundOnAClosedDatabaseIsRefusedAsAnotherKind) {
    const KVString name("Closed");
    // The two vectors run in parallel: entry i of one belongs to entry i of the other, so each
    // kind must add exactly one to both, in the same order.
    std::vector<std::pair<const char *, std::function<void(NOTEID)>>> binds;
    std::vector<NOTEID> ids;
    // Takes the note base class, so one lambda serves every kind. It closes the handle after
    // keeping the ID, and the ID is all that the later bind uses.
    const auto made = [&](KVNote &note) {
        EXPECT_EQ(KVNOERROR, note.Save());
        ids.push_back(note.GetNoteID());
        note.Close();
    };
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(name, &form));
    made(form);
    // Nothing is bound yet: the constructor runs only when the loop at the end calls this, after
    // the database has been closed.
    binds.emplace_back("form", [&](NOTEID id) { KVForm h(Db(), id); });
    KVPage page;
    ASSERT_EQ(KVNOERROR, db_.CreatePage(name, &page));
    made(page);
    binds.emplace_back("page", [&](NOTEID id) { KVPage h(Db(), id); });
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(name, KVRTTYPE_TEXTFIELD, &shared));
    made(shared);
    binds.emplace_back("shared field", [&](NOTEID id) { KVSharedField h(Db(), id); });
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(name, KVFrameSplitOptions(), &frameset));
    made(frameset);
    binds.emplace_back("frameset", [&](NOTEID id) { KVFrameset h(Db(), id); });
    KVNavigator navigator;
    ASSERT_EQ(KVNOERROR, db_.CreateNavigator(name, &navigator));
    made(navigator);
    binds.emplace_back("navigator", [&](NOTEID id) { KVNavigator h(Db(), id); });
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(name, KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &library));
    made(library);
    binds.emplace_back("script library", [&](NOTEID id) { KVScriptLibrary h(Db(), id); });
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(name, 1, &agent));
    made(agent);
    binds.emplace_back("agent", [&](NOTEID id) { KVAgent h(Db(), id); });
    // Closed only after every element is saved and its ID kept, since creating needs the open
    // database.
    ASSERT_EQ(KVNOERROR, db_.Close());
    for (size_t i = 0; i < binds.size(); ++i) {
        SCOPED_TRACE(binds[i].first);
        // Each ID really belongs to the kind that binds it, so the mismatch comes from the closed
        // database and not from a wrong note. The constructor itself throws; no Open is called.
        EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { binds[i].second(ids[i]); }));
    }
}

// The helper calls the checks from outside the classes, so a handle that hid one of them would
// already fail to compile.
TEST_F(DesignKindsTest, EveryHandleChecksANoteTypeInPublic) {
    ChecksItsKind<KVFrameset>("frameset", KVNOTETYPE_FRAMESET, KVNOTETYPE_PAGE);
    // The frameset type is accepted by the frameset handle above and refused by this one, so the
    // answer depends on the handle's kind and not on the value alone.
    ChecksItsKind<KVImageResource>("image", KVNOTETYPE_IMAGERESOURCE, KVNOTETYPE_FRAMESET);
    ChecksItsKind<KVAppletResource>("applet", KVNOTETYPE_APPLETRESOURCE, KVNOTETYPE_FORM);
    ChecksItsKind<KVScriptLibrary>("script library", KVNOTETYPE_SCRIPTLIBRARY, KVNOTETYPE_VIEWFOLDER);
    ChecksItsKind<KVNavigator>("navigator", KVNOTETYPE_NAVIGATOR, KVNOTETYPE_VIEWFOLDER);
    ChecksItsKind<KVOutline>("outline", KVNOTETYPE_OUTLINE, KVNOTETYPE_FORM);
    ChecksItsKind<KVAgent>("agent", KVNOTETYPE_AGENT, KVNOTETYPE_SCRIPTLIBRARY);
}

} // namespace
} // namespace notetest
