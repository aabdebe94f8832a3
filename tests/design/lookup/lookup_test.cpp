// Design elements found four ways (name, alias, note ID, universal ID), and
// the letters of the script-library kinds.
#include <string>

#include "../../notes/notes_fixture.h"

namespace notetest {
namespace {

// Checks that one stored form is reached by its title, its alias, its note ID and its universal
// ID, that the identity lookups refuse null arguments and a closed database, and that each script
// library kind maps to its pattern. The forms are written straight into the database, and the
// lookups then go through the API object of that same database. Lookup and opening are separate
// steps: a found handle is opened before its ID and name are compared.
class DesignLookupTest : public NotesTest {};

TEST_F(DesignLookupTest, AFormIsFoundByNameAliasNoteIDAndUniversalID) {
    // A form opens only with its document record.
    std::string info(24, '\0');
    // The first byte is the record's signature and the second its length, 24, which matches the
    // size of the string.
    info[0] = '\x86';
    info[1] = 24;
    const NOTEID id = StoreNote(KVNOTECLASS_FORM,
                                {{"$TITLE", DATATYPE_TEXT, "Main|M"}, {"$Info", DATATYPE_COMPOSITE, info}});
    // A second form makes the test fail if a lookup simply returns the first form it meets.
    StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Other|O"}});
    NOTEHANDLE handle = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
    ORIGINATORID oid;
    Check(VDBNoteGetInfo(handle, NOTE_INFO_OID, &oid), "VDBNoteGetInfo");
    VDBNoteClose(handle);
    // A universal ID is the File and Note parts of the originator ID; the rest of that structure
    // is left out.
    const UNIVERSALNOTEID unid = {oid.File, oid.Note};

    KVNote byName, byAlias, byID, byUNID;
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("Main"), 0x10004, &byName, KVString()));
    // The leading bar and the spaces around M must not prevent the match with the stored alias.
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("| M "), 0x10004, &byAlias, KVString()));
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(id, &byID));
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(&unid, &byUNID));
    for (KVNote *note : {&byName, &byAlias, &byID, &byUNID}) {
        ASSERT_EQ(KVNOERROR, note->Open(0));
        EXPECT_EQ(id, note->GetNoteID());
        EXPECT_EQ("Main", Str(note->GetName()));
    }
}

TEST_F(DesignLookupTest, LookupsByIdentityRefuseNullsAndAClosedDatabase) {
    KVNote note;
    const UNIVERSALNOTEID unid = {};
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Db()->GetDesignNote(4u, nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              Db()->GetDesignNote(static_cast<const UNIVERSALNOTEID *>(nullptr), &note));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Db()->GetDesignNote(&unid, nullptr));
    // Closing comes last because the null checks above are made against an open database. The
    // calls below pass valid arguments, so only the closed state can cause their status.
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, Db()->GetDesignNote(4u, &note));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, Db()->GetDesignNote(&unid, &note));
}

TEST_F(DesignLookupTest, EachScriptLibraryKindHasItsLetters) {
    EXPECT_EQ("+s", Str(Db()->GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE_ALL)));
    EXPECT_EQ("(+s-jh*", Str(Db()->GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE_ORIELSCRIPT)));
    EXPECT_EQ("*sj", Str(Db()->GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE_JAVA)));
    EXPECT_EQ("", Str(Db()->GetScriptLibraryPattern(static_cast<KVSCRIPTLIBRARYTYPE>(3))));
    // With throwing switched on, the same unknown kind that gave an empty pattern above raises its
    // status instead.
    kvtest::ThrowAll on(1);
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { Db()->GetScriptLibraryPattern(static_cast<KVSCRIPTLIBRARYTYPE>(3)); }));
}

} // namespace
} // namespace notetest
