// The database handle's lookups of each design kind: a made element is
// found by name, note ID and universal ID, told apart from the other kinds
// of its note class, and deleted.
#include <functional>
#include <string>

#include "../forms/forms_fixture.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/scripts/kvscrlb.h"

namespace notetest {
namespace {

class DesignKindsTest : public DesignTest {
protected:
    // Makes the element, then finds it four ways and deletes it by name.
    template <class Handle>
    void Check4(const char *what, const std::function<KVSTATUS(Handle *)> &make,
                const std::function<int()> &exists,
                const std::function<KVSTATUS(const KVString &, Handle *)> &byName,
                const std::function<KVSTATUS(uint32_t, Handle *)> &byID,
                const std::function<KVSTATUS(const UNIVERSALNOTEID *, Handle *)> &byUNID,
                const std::function<KVSTATUS()> &deleteByName) {
        SCOPED_TRACE(what);
        Handle made;
        ASSERT_EQ(KVNOERROR, make(&made));
        ASSERT_EQ(KVNOERROR, made.Save());
        const NOTEID id = made.GetNoteID();
        const UNIVERSALNOTEID unid = Unid(id);
        made.Close();
        EXPECT_EQ(1, exists());
        Handle a, b, c;
        ASSERT_EQ(KVNOERROR, byName(KVString("Thing"), &a));
        ASSERT_EQ(KVNOERROR, byID(id, &b));
        ASSERT_EQ(KVNOERROR, byUNID(&unid, &c));
        for (Handle *h : {&a, &b, &c})
            EXPECT_EQ(id, h->GetNoteID());
        ASSERT_EQ(KVNOERROR, deleteByName());
        EXPECT_EQ(0, exists());
    }
};

TEST_F(DesignKindsTest, EachKindIsFoundAndDeleted) {
    const KVString thing("Thing");
    Check4<KVNavigator>(
        "navigator", [&](KVNavigator *h) { return db_.CreateNavigator(thing, h); },
        [&] { return db_.NavigatorExists(thing); },
        [&](const KVString &n, KVNavigator *h) { return db_.GetNavigator(n, h); },
        [&](uint32_t id, KVNavigator *h) { return db_.GetNavigator(id, h); },
        [&](const UNIVERSALNOTEID *u, KVNavigator *h) { return db_.GetNavigator(u, h); },
        [&] { return db_.DeleteNavigator(thing); });
    Check4<KVOutline>(
        "outline", [&](KVOutline *h) { return db_.CreateOutline(thing, h); },
        [&] { return db_.OutlineExists(thing); },
        [&](const KVString &n, KVOutline *h) { return db_.GetOutline(n, h); },
        [&](uint32_t id, KVOutline *h) { return db_.GetOutline(id, h); },
        [&](const UNIVERSALNOTEID *u, KVOutline *h) { return db_.GetOutline(u, h); },
        [&] { return db_.DeleteOutline(thing); });
    Check4<KVFrameset>(
        "frameset", [&](KVFrameset *h) { return db_.CreateFrameset(thing, KVFrameSplitOptions(), h); },
        [&] { return db_.FramesetExists(thing); },
        [&](const KVString &n, KVFrameset *h) { return db_.GetFrameset(n, h); },
        [&](uint32_t id, KVFrameset *h) { return db_.GetFrameset(id, h); },
        [&](const UNIVERSALNOTEID *u, KVFrameset *h) { return db_.GetFrameset(u, h); },
        [&] { return db_.DeleteFrameset(thing); });
    Check4<KVScriptLibrary>(
        "script library",
        [&](KVScriptLibrary *h) { return db_.CreateScriptLibrary(thing, KVSCRIPTLIBRARYTYPE_JAVA, h); },
        [&] { return db_.ScriptLibraryExists(thing, KVSCRIPTLIBRARYTYPE_JAVA); },
        [&](const KVString &n, KVScriptLibrary *h) {
            return db_.GetScriptLibrary(n, KVSCRIPTLIBRARYTYPE_JAVA, h);
        },
        [&](uint32_t id, KVScriptLibrary *h) { return db_.GetScriptLibrary(id, h); },
        [&](const UNIVERSALNOTEID *u, KVScriptLibrary *h) { return db_.GetScriptLibrary(u, h); },
        [&] { return db_.DeleteScriptLibrary(thing, KVSCRIPTLIBRARYTYPE_JAVA); });
    Check4<KVAgent>(
        "agent", [&](KVAgent *h) { return db_.CreateAgent(thing, 1, h); },
        [&] { return db_.AgentExists(thing); },
        [&](const KVString &n, KVAgent *h) { return db_.GetAgent(n, h); },
        [&](uint32_t id, KVAgent *h) { return db_.GetAgent(id, h); },
        [&](const UNIVERSALNOTEID *u, KVAgent *h) { return db_.GetAgent(u, h); },
        [&] { return db_.DeleteAgent(thing); });
}

TEST_F(DesignKindsTest, AScriptLibraryIsLookedUpAmongItsKindOnly) {
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("Lib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    ASSERT_EQ(KVNOERROR, library.Save());
    EXPECT_EQ(1, db_.ScriptLibraryExists(KVString("Lib"), KVSCRIPTLIBRARYTYPE_ALL));
    EXPECT_EQ(0, db_.ScriptLibraryExists(KVString("Lib"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT));
    // A frameset and a navigator of the same name are other kinds.
    EXPECT_EQ(0, db_.FramesetExists(KVString("Lib")));
    EXPECT_EQ(0, db_.OutlineExists(KVString("Lib")));
}

} // namespace
} // namespace notetest
