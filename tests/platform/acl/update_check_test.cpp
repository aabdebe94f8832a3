// A write to a stored note, and its deletion, judged by what the stored
// version says: its readers and authors items, its private owner and the
// objects it names. A stored note of many items, or with a large value, is
// judged by those items as any other is; a damaged row of it, whichever,
// leaves it to those who may change every note of its class, while bad
// bytes of a large value (no row) change nothing.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "acl_fixture.h"

namespace {

using namespace storagetest;
using namespace acltest;

const char kEve[] = "CN=Eve/O=Example"; // an editor
const char kOwnerItem[] = "$PrivateOwner";

// The items of a note as its owner makes it (the new note, the data
// directory's path for files to attach).
using Items = std::function<void(NOTEHANDLE note, const std::string &dir)>;
// What happens to a stored note after the user opened it (the file's path,
// the note's ID).
using After = std::function<void(const std::string &path, NOTEID id)>;

// A stored note as one case sets it up: made by the file's owner with a
// subject, a body and the items given, opened by the user, then (when the
// case says so) changed on disk, then written or deleted by the user.
struct StoredCase {
    const char *what;
    WORD noteClass;
    Items items; // none when null
    const char *user;
    After after; // none when null
    STATUS update, remove;
};

void AppendNames(NOTEHANDLE note, const char *item, WORD flag, const char *name) {
    ASSERT_EQ(NOERROR, AppendValue(note, item, TextListValue({name}), ITEM_SUMMARY | ITEM_NAMES | flag));
}

// An authors item naming author and, when given, a readers item naming
// reader; others text items around them (half before, half after).
Items Named(const char *author, const char *reader = nullptr, int others = 0) {
    return [=](NOTEHANDLE note, const std::string &) {
        const auto fields = [note](int from, int to) {
            for (int i = from; i < to; ++i)
                ASSERT_EQ(NOERROR,
                          AppendText(note, "Field" + std::to_string(i), "value " + std::to_string(i), 0));
        };
        fields(0, others / 2);
        if (author != nullptr)
            AppendNames(note, "DocAuthors", ITEM_READWRITERS, author);
        if (reader != nullptr)
            AppendNames(note, "DocReaders", ITEM_READERS, reader);
        fields(others / 2, others);
    };
}

// An authors item naming author, and a value large enough to be kept apart
// from its row (in the object file).
Items NamedWithLargeValue(const char *author) {
    return [=](NOTEHANDLE note, const std::string &dir) {
        Named(author)(note, dir);
        ASSERT_EQ(NOERROR,
                  AppendValue(note, "Picture", TypeWord(DATATYPE_COMPOSITE) + std::string(60000, 'p')));
    };
}

// A private design note's owner item.
Items Owned(const char *owner) {
    return [=](NOTEHANDLE note, const std::string &) {
        ASSERT_EQ(NOERROR, AppendText(note, kOwnerItem, owner, 0));
    };
}

// The stored note rewritten by the file's owner: its item of the name
// (when it has one) replaced by what items gives.
After Since(const char *item, const Items &items) {
    return [=](const std::string &path, NOTEID id) {
        Db owner(path, false);
        Note note;
        ASSERT_EQ(NOERROR, note.Open(owner, id));
        VDBItemDelete(note, item, WORD(std::strlen(item)));
        items(note, std::string());
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    };
}

// One row of the stored note damaged as a failing disk would: its bytes
// changed under its checksum.
After DamagedRow(const char *item) {
    return [=](const std::string &path, NOTEID id) {
        ASSERT_EQ(1, RunSql(path, "UPDATE items SET value = value || X'00' WHERE note = " +
                                      std::to_string(id) + " AND name = CAST('" + item + "' AS BLOB)"));
    };
}

// The bytes of every value kept apart from its row gone bad.
void DamageApartValues(const std::string &path, NOTEID) {
    const std::string objects = path + "-objects";
    const std::string junk(std::filesystem::file_size(objects), 'x');
    std::fstream out(objects, std::ios::in | std::ios::out | std::ios::binary);
    out.write(junk.data(), std::streamsize(junk.size()));
}

const WORD kDocument = NOTE_CLASS_DOCUMENT, kPrivateView = NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE;

const StoredCase kCases[] = {
    {"a document naming no author, by an author", kDocument, nullptr, kAnn, nullptr, ERR_NOACCESS,
     ERR_NOACCESS},
    {"a document naming no author, by an editor", kDocument, nullptr, kEve, nullptr, NOERROR, NOERROR},
    {"a document naming her an author", kDocument, Named(kAnn), kAnn, nullptr, NOERROR, NOERROR},
    {"a document naming another author", kDocument, Named(kBob), kAnn, nullptr, ERR_NOACCESS, ERR_NOACCESS},
    {"a document naming her author and reader", kDocument, Named(kAnn, kAnn), kAnn, nullptr, NOERROR,
     NOERROR},
    {"a document naming her author, since stored naming another", kDocument, Named(kAnn), kAnn,
     Since("DocAuthors", Named(kBob)), ERR_NOACCESS, ERR_NOACCESS},
    {"a document naming another author, since stored naming her", kDocument, Named(kBob), kAnn,
     Since("DocAuthors", Named(kAnn)), NOERROR, NOERROR},
    {"a document since stored with another reader, by an editor", kDocument, nullptr, kEve,
     Since("DocReaders", Named(nullptr, kBob)), ERR_NOACCESS, ERR_NOACCESS},
    {"her private view", kPrivateView, Owned(kAnn), kAnn, nullptr, NOERROR, NOERROR},
    {"her private view, since stored as another's", kPrivateView, Owned(kAnn), kAnn,
     Since(kOwnerItem, Owned(kBob)), ERR_NOACCESS, ERR_NOACCESS},
    {"a document naming her an author, with an attached file", kDocument,
     [](NOTEHANDLE note, const std::string &dir) {
         Named(kAnn)(note, dir);
         const std::string file = dir + "/attached.txt";
         std::ofstream(file, std::ios::binary) << "attached bytes";
         ASSERT_EQ(NOERROR, VDBNoteAttachFile(note, "$FILE", 5, file.c_str(), "attached.txt", 0));
     },
     kAnn, nullptr, NOERROR, NOERROR},
    {"a document naming her an author among 3,000 other items", kDocument, Named(kAnn, nullptr, 3000), kAnn,
     nullptr, NOERROR, NOERROR},
    {"a document naming another author among 3,000 other items", kDocument, Named(kBob, nullptr, 3000), kAnn,
     nullptr, ERR_NOACCESS, ERR_NOACCESS},
    // Damage: a row that fails its checksum, wherever it is, leaves the note
    // to those who may change every document.
    {"a document naming her an author whose body row is damaged", kDocument, Named(kAnn), kAnn,
     DamagedRow("Body"), ERR_NOACCESS, ERR_NOACCESS},
    {"a document naming her an author whose authors row is damaged", kDocument, Named(kAnn), kAnn,
     DamagedRow("DocAuthors"), ERR_NOACCESS, ERR_NOACCESS},
    {"a document naming her reader whose readers row is damaged, by an editor", kDocument,
     Named(nullptr, kEve), kEve, DamagedRow("DocReaders"), NOERROR, NOERROR},
};

// A large value's bytes are no row: their damage does not touch the items a
// change is judged by, which are never kept apart, and the stored note's
// names decide as they would without it, for a deletion as for a store.
const StoredCase kLargeValueCases[] = {
    {"a document naming her an author whose large value's bytes went bad", kDocument,
     NamedWithLargeValue(kAnn), kAnn, DamageApartValues, NOERROR, NOERROR},
    {"a document naming another author whose large value's bytes went bad", kDocument,
     NamedWithLargeValue(kBob), kAnn, DamageApartValues, ERR_NOACCESS, ERR_NOACCESS},
};

class UpdateCheckTest : public StorageTest {};

// The statuses of the user's write of the note and of her deletion of it.
struct Answers {
    STATUS update = 0, remove = 0;
    bool operator==(const Answers &other) const { return update == other.update && remove == other.remove; }
};
std::ostream &operator<<(std::ostream &out, const Answers &answers) {
    return out << "update " << answers.update << ", delete " << answers.remove;
}

// The user's write of the note (or, with remove, her deletion of it): its
// status.
STATUS Answer(const DataDir &dir, const StoredCase &c, const std::string &path, bool remove) {
    NOTEID id = 0;
    {
        Db owner(path);
        Note note = Note::Create(owner);
        WORD noteClass = c.noteClass;
        EXPECT_EQ(NOERROR, VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass));
        EXPECT_EQ(NOERROR, AppendText(note, "Subject", "judged"));
        EXPECT_EQ(NOERROR, AppendText(note, "Body", "what the note says"));
        if (c.items)
            c.items(note, dir.Path());
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        id = note.ID();
        EXPECT_EQ(NOERROR, StoreList(owner, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_AUTHOR, ACL_ENTRY_PERSONAL_FOLDERS, {}},
                                      {kEve, ACCLEVEL_EDITOR, 0, {}}}));
    }
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NOERROR, OpenAs(path, c.user, &db));
    STATUS status;
    {
        Note note;
        EXPECT_EQ(NOERROR, note.Open(db, id));
        if (c.after)
            c.after(path, id);
        EXPECT_EQ(NOERROR, AppendText(note, "Edited", "yes"));
        status = remove ? VDBNoteDelete(db, id, 0) : VDBNoteUpdate(note, 0);
    }
    VDBDbClose(db);
    return status;
}

// Each case on a file of its own, once written and once deleted.
void Check(const DataDir &dir, const char *name, const StoredCase &c) {
    SCOPED_TRACE(c.what);
    const Answers expected{c.update, c.remove};
    Answers answers;
    answers.update = Answer(dir, c, dir.File(std::string("update-") + name), false);
    answers.remove = Answer(dir, c, dir.File(std::string("delete-") + name), true);
    EXPECT_EQ(expected, answers);
}

TEST_F(UpdateCheckTest, AStoredNoteIsJudgedByItsNamesOwnerAndObjects) {
    int n = 0;
    for (const StoredCase &c : kCases)
        Check(Dir(), (std::to_string(++n) + ".vdb").c_str(), c);
}

TEST_F(UpdateCheckTest, ANoteWhoseLargeValueWentBadIsJudgedByItsNames) {
    int n = 0;
    for (const StoredCase &c : kLargeValueCases)
        Check(Dir(), (std::to_string(++n) + ".vdb").c_str(), c);
}

} // namespace
