// Private folders: what a private folder records of its owner, and that
// other identities neither list nor find it (design collection, lookups by
// name, note search), while its owner does.
#include <cstring>
#include <set>

#include "collection_fixture.h"
#include "folio/names.h"
#include "folio/os.h"

using namespace collectiontest;

namespace {

constexpr char kAda[] = "CN=Test User/O=Example"; // the fixture's identity
constexpr char kBob[] = "CN=Bob Other/O=Example";

STATUS CollectID(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    static_cast<std::set<NOTEID> *>(param)->insert(match->NoteID);
    return NOERROR;
}

class PrivateTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("private.vdb");
    }
    void TearDown() override {
        OSSetEnvironmentVariable("UserName", kAda);
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE db() const { return *db_; }
    static void BecomeUser(const char *name) {
        ASSERT_EQ(OSSetEnvironmentVariable("UserName", name), NOERROR);
    }

    STATUS Create(const std::string &name, WORD sharing, NOTEID *id, NOTEID templ = 0) {
        return FolderCreate(db(), 0, templ, templ ? db() : 0, name.data(), WORD(name.size()), sharing, 0, id);
    }
    NOTEID MakeFolder(const std::string &name, WORD sharing) {
        NOTEID id = 0;
        EXPECT_EQ(Create(name, sharing, &id), NOERROR) << name;
        return id;
    }
    // The text of an item ("<none>" when absent).
    std::string Text(NOTEID id, const char *item) {
        Note note;
        EXPECT_EQ(note.Open(db(), id), NOERROR);
        const std::string v = Value(note, item);
        return v.size() >= 2 ? v.substr(2) : "<none>";
    }
    WORD ClassOf(NOTEID id) {
        WORD noteClass = 0;
        EXPECT_EQ(VDBDbGetNoteInfo(db(), id, nullptr, nullptr, &noteClass), NOERROR);
        return noteClass;
    }
    std::set<NOTEID> DesignCollection() {
        Coll coll(db(), NOTE_ID_DESIGN_COLLECTION);
        EXPECT_EQ(coll.Status(), NOERROR);
        std::set<NOTEID> ids;
        for (const Row &r : ReadAll(coll))
            ids.insert(r.id);
        return ids;
    }
    std::set<NOTEID> Searched(WORD classMask) {
        std::set<NOTEID> ids;
        TIMEDATE until{};
        EXPECT_EQ(VDBSearch(db(), NULLHANDLE, nullptr, 0, classMask, nullptr, CollectID, &ids, &until),
                  NOERROR);
        return ids;
    }
    NOTEID FindPrivate(const char *name) {
        NOTEID id = 0;
        const STATUS status = VIXFindPrivateDesignNote(db(), name, NOTE_CLASS_VIEW, &id);
        EXPECT_TRUE(status == NOERROR || status == ERR_UNID_NOT_FOUND) << status;
        return id;
    }
    NOTEID FindShared(const char *name) {
        NOTEID id = 0;
        const STATUS status = VIXFindDesignNote(db(), name, NOTE_CLASS_VIEW, &id);
        EXPECT_TRUE(status == NOERROR || status == ERR_UNID_NOT_FOUND) << status;
        return id;
    }
    std::unique_ptr<Db> db_;
};

TEST_F(PrivateTest, APrivateFolderCarriesItsBitLetterAndOwner) {
    const NOTEID mine = MakeFolder("Mine", 1);
    EXPECT_EQ(ClassOf(mine), NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE);
    EXPECT_EQ(Text(mine, "$Flags"), "FV");
    EXPECT_EQ(Text(mine, "$PrivateOwner"), kAda);

    const NOTEID ours = MakeFolder("Ours", 0);
    EXPECT_EQ(ClassOf(ours), NOTE_CLASS_VIEW);
    EXPECT_EQ(Text(ours, "$Flags"), "F");
    EXPECT_EQ(Text(ours, "$PrivateOwner"), "<none>");

    // A shared folder made from a private one keeps neither the letter nor
    // the owner; a copy of a private folder is private to whoever copies it.
    NOTEID shared = 0;
    ASSERT_EQ(Create("Shared copy", 0, &shared, mine), NOERROR);
    EXPECT_EQ(Text(shared, "$Flags"), "F");
    EXPECT_EQ(Text(shared, "$PrivateOwner"), "<none>");
    EXPECT_EQ(ClassOf(shared), NOTE_CLASS_VIEW);
    BecomeUser(kBob);
    NOTEID copy = 0;
    ASSERT_EQ(FolderCopy(db(), 0, mine, "Bob's copy", 10, 0, &copy), NOERROR);
    EXPECT_EQ(ClassOf(copy), NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE);
    EXPECT_EQ(Text(copy, "$Flags"), "FV");
    EXPECT_EQ(Text(copy, "$PrivateOwner"), kBob);
}

TEST_F(PrivateTest, OnlyTheOwnerListsAndFindsAPrivateFolder) {
    const NOTEID mine = MakeFolder("Mine", 1);
    const NOTEID ours = MakeFolder("Ours", 0);
    // A private note stored without naming an owner (made without the
    // folder service) belongs to the identity that stored it.
    const NOTEID unowned =
        StoreDocument(db(), {{"$TITLE", "Loose"}, {"$Flags", "V"}}, NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE);

    EXPECT_EQ(DesignCollection(), (std::set<NOTEID>{mine, ours, unowned}));
    EXPECT_EQ(FindPrivate("Mine"), mine);
    EXPECT_EQ(FindShared("Mine"), 0u) << "a private folder is no shared one";
    EXPECT_EQ(Searched(NOTE_CLASS_VIEW), (std::set<NOTEID>{mine, ours, unowned}));

    BecomeUser(kBob);
    EXPECT_EQ(DesignCollection(), (std::set<NOTEID>{ours}));
    EXPECT_EQ(FindPrivate("Mine"), 0u);
    EXPECT_EQ(FindPrivate("Loose"), 0u);
    EXPECT_EQ(FindShared("Ours"), ours);
    for (WORD mask :
         {WORD(NOTE_CLASS_VIEW), WORD(NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE), WORD(NOTE_CLASS_ALL)}) {
        const std::set<NOTEID> found = Searched(mask);
        EXPECT_EQ(found.count(mine), 0u) << mask;
        EXPECT_EQ(found.count(ours), 1u) << mask;
    }
    // The owner is compared by name, not by spelling.
    BecomeUser("cn=test user/o=EXAMPLE");
    EXPECT_EQ(FindPrivate("Mine"), mine);
    // With no identity at all no owned private folder is seen, and none can
    // be made.
    BecomeUser("");
    EXPECT_EQ(FindPrivate("Mine"), 0u);
    NOTEID id = 0;
    EXPECT_EQ(Create("Nobody's", 1, &id), ERR_NO_IDENTITY);
    EXPECT_EQ(id, 0u);
}

// A private folder belongs to the user of the handle it was made through:
// a names list's user owns it, lists and finds it there, and the process's
// identity neither sees it nor finds its name taken.
TEST_F(PrivateTest, APrivateFolderMadeThroughANamesListIsThatUsersOwn) {
    constexpr char kAnn[] = "CN=Ann/O=Example";
    DbAs ann(Dir().File("private.vdb"), kAnn);
    ASSERT_EQ(ann.Status(), NOERROR);
    NOTEID annFolder = 0;
    ASSERT_EQ(FolderCreate(ann, 0, 0, 0, "Notes", 5, 1, 0, &annFolder), NOERROR);
    EXPECT_EQ(Text(annFolder, "$PrivateOwner"), kAnn);
    NOTEID copy = 0;
    ASSERT_EQ(FolderCopy(ann, 0, annFolder, "Notes copy", 10, 0, &copy), NOERROR);
    EXPECT_EQ(Text(copy, "$PrivateOwner"), kAnn);

    EXPECT_EQ(DesignCollection().count(annFolder), 0u);
    EXPECT_EQ(FindPrivate("Notes"), 0u);
    const NOTEID mine = MakeFolder("Notes", 1);
    EXPECT_EQ(Text(mine, "$PrivateOwner"), kAda);

    Coll design(ann, NOTE_ID_DESIGN_COLLECTION);
    ASSERT_EQ(design.Status(), NOERROR);
    std::set<NOTEID> seen;
    for (const Row &r : ReadAll(design))
        seen.insert(r.id);
    EXPECT_EQ(seen, (std::set<NOTEID>{annFolder, copy}));
    NOTEID found = 0;
    ASSERT_EQ(VIXFindPrivateDesignNote(ann, "Notes", NOTE_CLASS_VIEW, &found), NOERROR);
    EXPECT_EQ(found, annFolder);
    NOTEID again = 0;
    EXPECT_EQ(FolderCreate(ann, 0, 0, 0, "Notes", 5, 1, 0, &again), ERR_FOLDER_NAME_EXISTS);
}

// A name is taken only by an element of the same sharing that the creator
// sees: a private and a shared folder may share a name, and another user's
// private folder leaves the name free for a private one.
TEST_F(PrivateTest, NamesAreTakenWithinOneSharing) {
    struct Case {
        WORD existing, wanted;
        bool otherOwner;
        STATUS expected;
    } cases[] = {
        {0, 0, false, ERR_FOLDER_NAME_EXISTS},
        {1, 1, false, ERR_FOLDER_NAME_EXISTS},
        {0, 1, false, NOERROR},
        {1, 0, false, NOERROR},
        {1, 1, true, NOERROR},
        {0, 0, true, ERR_FOLDER_NAME_EXISTS},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.existing << " then " << c.wanted << " other " << c.otherOwner);
        const std::string name = "Box" + std::to_string(n++);
        BecomeUser(kAda);
        const NOTEID first = MakeFolder(name, c.existing);
        if (c.otherOwner)
            BecomeUser(kBob);
        NOTEID second = 0;
        EXPECT_EQ(Create(name, c.wanted, &second), c.expected);
        if (c.expected == NOERROR) {
            EXPECT_NE(second, first);
        }
    }
    // Renaming and moving check within the folder's own sharing too.
    BecomeUser(kAda);
    const NOTEID privateA = MakeFolder("Plans", 1);
    const NOTEID sharedA = MakeFolder("Plans", 0);
    const NOTEID other = MakeFolder("Other", 1);
    EXPECT_EQ(FolderRename(db(), 0, other, "plans", 5, 0), ERR_FOLDER_NAME_EXISTS);
    const NOTEID sharedOther = MakeFolder("Drafts", 0);
    EXPECT_EQ(FolderRename(db(), 0, sharedOther, "Plans", 5, 0), ERR_FOLDER_NAME_EXISTS);
    EXPECT_EQ(FolderRename(db(), 0, other, "Drafts", 6, 0), NOERROR);
    EXPECT_NE(privateA, sharedA);
}

} // namespace
