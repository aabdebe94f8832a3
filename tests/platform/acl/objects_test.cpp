// Objects of hidden documents: a user of every level reaches an attachment's
// bytes (by object ID, by size, by extraction through a new note naming it,
// by storing such a note here or into another database, by copying the
// document) only when it may read a stored note naming them; to everyone
// else the object is not there, and a refused store writes nothing. An
// object no stored note names is its maker's alone.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../storage/storage_fixture.h"
#include "folio/acl.h"
#include "folio/time.h"

namespace {

using namespace storagetest;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kNamedAuthor[] = "CN=Named Author/O=Example";
const char kManager[] = "CN=Manager/O=Example";
const std::string kSecret = "the bytes of a hidden attachment";

struct User {
    const char *name;
    WORD level;
    bool reads; // the hidden document names it (readers or authors)
};

void PrintTo(const User &user, std::ostream *out) {
    *out << user.name;
}

const User kUsers[] = {
    {"CN=Nobody/O=Example", ACCLEVEL_NOACCESS, false},
    {"CN=Depositor/O=Example", ACCLEVEL_DEPOSITOR, false},
    {"CN=Reader/O=Example", ACCLEVEL_READER, false},
    {kNamedAuthor, ACCLEVEL_AUTHOR, true},
    {"CN=Other Author/O=Example", ACCLEVEL_AUTHOR, false},
    {"CN=Editor/O=Example", ACCLEVEL_EDITOR, false},
    {"CN=Designer/O=Example", ACCLEVEL_DESIGNER, false},
    {kManager, ACCLEVEL_MANAGER, true},
};

// Stores a list: the owner manages the file, the others at their levels.
STATUS StoreLevels(DBHANDLE db, WORD defaultLevel, const std::vector<std::pair<std::string, WORD>> &users) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, defaultLevel, &acl);
    if (status == NOERROR)
        status = ACLAddEntry(acl, kOwner, ACCLEVEL_MANAGER, nullptr, 0);
    for (const auto &[name, level] : users)
        if (status == NOERROR)
            status = ACLAddEntry(acl, name.c_str(), level, nullptr, 0);
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

// A database handle opened as a user (0 when refused), closed at the end.
class As {
public:
    As(const std::string &path, const char *user) {
        DHANDLE names = NULLHANDLE;
        status_ = VDBBuildNamesList(user, 0, &names);
        if (status_ == NOERROR)
            status_ = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &handle_, nullptr, nullptr);
        if (names != NULLHANDLE)
            OSMemFree(names);
    }
    ~As() {
        if (handle_ != NULLHANDLE)
            VDBDbClose(handle_);
    }
    As(const As &) = delete;
    As &operator=(const As &) = delete;
    operator DBHANDLE() const { return handle_; }
    STATUS Status() const { return status_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
    STATUS status_ = NOERROR;
};

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The object's bytes from offset on as the handle reads them, else the status.
std::string ObjectText(DBHANDLE db, DWORD object, DWORD offset, DWORD length) {
    DHANDLE block = NULLHANDLE;
    const STATUS status = VDBDbReadObject(db, object, offset, length, &block);
    if (status != NOERROR)
        return "status " + std::to_string(status);
    std::string bytes(static_cast<const char *>(OSLockObject(block)), length);
    OSUnlockObject(block);
    OSMemFree(block);
    return bytes;
}

std::string ObjectSize(DBHANDLE db, DWORD object) {
    DWORD size = 0;
    const STATUS status = VDBDbGetObjectSize(db, object, 0, &size, nullptr, nullptr);
    return status != NOERROR ? "status " + std::to_string(status) : std::to_string(size);
}

DWORD ObjectOf(const std::string &fileValue) {
    FILEOBJECT object{};
    std::memcpy(&object, fileValue.data() + 2, sizeof object);
    return object.Header.RRV;
}

// Every note of the file, deletions included, with its version.
std::string NotesOf(DBHANDLE db) {
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, &until, &table) != NOERROR)
        return "<unreadable>";
    std::ostringstream out;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        ORIGINATORID oid{};
        VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr);
        out << id << ':' << oid.Sequence << ' ';
    }
    IDDestroyTable(table);
    return out.str();
}

// A new note of db naming an object through the "$FILE" value given.
Note NoteNaming(DBHANDLE db, const std::string &fileValue) {
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Subject", "borrowed"));
    EXPECT_EQ(NOERROR, AppendValue(note, "$FILE", fileValue, ITEM_SIGN | ITEM_SUMMARY));
    return note;
}

BLOCKID FileItem(NOTEHANDLE note) {
    BLOCKID item{};
    EXPECT_EQ(NOERROR, VDBItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr));
    return item;
}

// Two files: "src.vdb", where the owner stored a document with an attached
// file whose readers item names the manager alone and whose authors item
// the named author, and "dst.vdb", where every user is an editor.
class HiddenObjectTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        src_ = Dir().File("src.vdb");
        dst_ = Dir().File("dst.vdb");
        const std::string file = Dir().File("secret.txt");
        std::ofstream(file, std::ios::binary) << kSecret;
        Db db(src_);
        Note note = Note::Create(db);
        ASSERT_EQ(NOERROR, AppendText(note, "Subject", "hidden"));
        // Text lists of one name, as a list of writers is.
        ASSERT_EQ(NOERROR, AppendValue(note, "DocAuthors", OneWriter(kNamedAuthor),
                                       ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS));
        ASSERT_EQ(NOERROR, AppendValue(note, "DocReaders", OneWriter(kManager),
                                       ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
        ASSERT_EQ(NOERROR, VDBNoteAttachFile(note, "$FILE", 5, file.c_str(), "secret.txt", 0));
        fileValue_ = Value(note, "$FILE");
        object_ = ObjectOf(fileValue_);
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        hidden_ = note.ID();
        std::vector<std::pair<std::string, WORD>> levels;
        for (const User &user : kUsers)
            levels.emplace_back(user.name, user.level);
        ASSERT_EQ(NOERROR, StoreLevels(db, ACCLEVEL_NOACCESS, levels));
        Db other(dst_);
        ASSERT_EQ(NOERROR, StoreLevels(other, ACCLEVEL_EDITOR, {}));
    }

    // The notes of both files, read by their owner.
    std::string Files() const {
        Db src(src_, false), dst(dst_, false);
        return NotesOf(src) + "| " + NotesOf(dst);
    }

    std::string src_, dst_, fileValue_;
    NOTEID hidden_ = 0;
    DWORD object_ = 0;
};

class ObjectRoadsTest : public HiddenObjectTest, public ::testing::WithParamInterface<User> {};

TEST_P(ObjectRoadsTest, AHiddenDocumentsObjectIsReachedOnlyByItsReaders) {
    const User &user = GetParam();
    As src(src_, user.name);
    if (user.level == ACCLEVEL_NOACCESS) {
        EXPECT_EQ(ERR_NOACCESS, src.Status());
        return;
    }
    ASSERT_EQ(NOERROR, src.Status());
    As dst(dst_, user.name);
    ASSERT_EQ(NOERROR, dst.Status());
    const bool reads = user.reads;
    // Refused, the object answers as one that is not there.
    const std::string missing = ObjectSize(src, object_ + 1000);
    EXPECT_EQ(missing, "status " + std::to_string(ERR_OBJECT_NOT_FOUND));

    EXPECT_EQ(ObjectText(src, object_, 0, DWORD(kSecret.size())), reads ? kSecret : missing);
    EXPECT_EQ(ObjectText(src, object_, DWORD(kSecret.size()), 1),
              reads ? "status " + std::to_string(ERR_OBJECT_RANGE) : missing);
    EXPECT_EQ(ObjectSize(src, object_), reads ? std::to_string(kSecret.size()) : missing);

    // A new note naming the object, never stored: extraction.
    const std::string target = Dir().File("extracted.txt");
    {
        Note note = NoteNaming(src, fileValue_);
        EXPECT_EQ(VDBNoteExtractFile(note, FileItem(note), target.c_str(), nullptr),
                  reads ? NOERROR : ERR_OBJECT_NOT_FOUND);
        EXPECT_EQ(FileText(target), reads ? kSecret : "");
        std::filesystem::remove(target);
    }

    // Stored here, into another file, and the document copied there.
    const std::string before = Files();
    {
        Note note = NoteNaming(src, fileValue_);
        EXPECT_EQ(VDBNoteUpdate(note, 0), reads ? NOERROR : ERR_NOACCESS);
        if (!reads) {
            EXPECT_EQ(Files(), before);
        }
    }
    {
        Note note = NoteNaming(src, fileValue_);
        const DBHANDLE into = dst;
        ASSERT_EQ(NOERROR, VDBNoteSetInfo(note, NOTE_INFO_DB, &into));
        EXPECT_EQ(VDBNoteUpdate(note, 0), reads ? NOERROR : ERR_NOACCESS);
        if (reads) {
            const DWORD copied = ObjectOf(Value(note, "$FILE"));
            EXPECT_EQ(ObjectText(dst, copied, 0, DWORD(kSecret.size())), kSecret);
        } else {
            EXPECT_EQ(Files(), before);
        }
    }
    NOTEID copy = 0;
    EXPECT_EQ(VDBDbCopyNote(src, nullptr, nullptr, hidden_, dst, nullptr, nullptr, &copy, nullptr),
              reads ? NOERROR : ERR_NOACCESS);
    if (!reads) {
        EXPECT_EQ(Files(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ObjectRoadsTest, ::testing::ValuesIn(kUsers),
                         [](const ::testing::TestParamInfo<User> &info) {
                             std::string name = info.param.name + 3;
                             name = name.substr(0, name.find('/'));
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// An object no stored note names reads, and may be named, by the user who
// made it alone; while stored notes name it, they decide.
TEST_F(HiddenObjectTest, AnObjectNoStoredNoteNamesIsItsMakersAlone) {
    const char *ann = "CN=Ann/O=Example", *bob = "CN=Bob/O=Example";
    {
        Db db(src_, false);
        ASSERT_EQ(NOERROR,
                  StoreLevels(db, ACCLEVEL_NOACCESS, {{ann, ACCLEVEL_EDITOR}, {bob, ACCLEVEL_EDITOR}}));
    }
    As annDb(src_, ann), bobDb(src_, bob);
    DWORD made = 0;
    ASSERT_EQ(NOERROR, VDBDbAllocObject(annDb, 4, 0, 0, &made));
    DHANDLE block = Block("ann!");
    EXPECT_EQ(NOERROR, VDBDbWriteObject(annDb, made, block, 0, 4));
    OSMemFree(block);
    const std::string missing = "status " + std::to_string(ERR_OBJECT_NOT_FOUND);
    EXPECT_EQ(ObjectText(annDb, made, 0, 4), "ann!");
    EXPECT_EQ(ObjectText(bobDb, made, 0, 4), missing);
    EXPECT_EQ(ObjectSize(bobDb, made), missing);

    OBJECT_DESCRIPTOR descriptor{1, made};
    const std::string picture = TypeWord(DATATYPE_OBJECT) +
                                std::string(reinterpret_cast<const char *>(&descriptor), sizeof descriptor);
    {
        Note note = Note::Create(bobDb);
        ASSERT_EQ(NOERROR, AppendValue(note, "Picture", picture));
        EXPECT_EQ(ERR_NOACCESS, VDBNoteUpdate(note, 0));
    }
    NOTEID named = 0;
    {
        Note note = Note::Create(annDb);
        ASSERT_EQ(NOERROR, AppendValue(note, "Picture", picture));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        named = note.ID();
    }
    EXPECT_EQ(ObjectText(bobDb, made, 0, 4), "ann!");
    ASSERT_EQ(NOERROR, VDBNoteDelete(bobDb, named, 0));
    EXPECT_EQ(ObjectText(annDb, made, 0, 4), "ann!");
    EXPECT_EQ(ObjectText(bobDb, made, 0, 4), missing);
}

// Attached, stored and extracted again by every level that may make
// documents; a depositor extracts what it attached until the store, after
// which the document is one it may not read.
TEST_F(HiddenObjectTest, EveryLevelThatMakesDocumentsExtractsWhatItAttached) {
    const std::string file = Dir().File("mine.txt"), target = Dir().File("back.txt");
    std::ofstream(file, std::ios::binary) << "my own bytes";
    for (const User &user : kUsers) {
        if (user.level < ACCLEVEL_DEPOSITOR || user.level == ACCLEVEL_READER)
            continue;
        SCOPED_TRACE(user.name);
        As db(src_, user.name);
        Note note = Note::Create(db);
        ASSERT_EQ(NOERROR, VDBNoteAttachFile(note, "$FILE", 5, file.c_str(), "mine.txt", 0));
        ASSERT_EQ(NOERROR, VDBNoteExtractFile(note, FileItem(note), target.c_str(), nullptr));
        EXPECT_EQ(FileText(target), "my own bytes");
        std::filesystem::remove(target);
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        const bool reads = user.level != ACCLEVEL_DEPOSITOR;
        EXPECT_EQ(VDBNoteExtractFile(note, FileItem(note), target.c_str(), nullptr),
                  reads ? NOERROR : ERR_OBJECT_NOT_FOUND);
        EXPECT_EQ(FileText(target), reads ? "my own bytes" : "");
        std::filesystem::remove(target);
    }
    // A reader makes no object at all.
    As reader(src_, "CN=Reader/O=Example");
    Note note = Note::Create(reader);
    EXPECT_EQ(ERR_NOACCESS, VDBNoteAttachFile(note, "$FILE", 5, file.c_str(), "mine.txt", 0));
}

} // namespace
