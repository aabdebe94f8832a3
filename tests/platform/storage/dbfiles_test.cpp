// Database files as wholes: the information buffer and replica record,
// times, space and class, replica-ID lookup, deletion, compaction, copies
// and replicas, single-note copies and the address books.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "folio/time.h"
#include "storage_fixture.h"

namespace {

using namespace storagetest;

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, so tests that care about its existence ask for that separately.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next library call looks at it. An existing file is replaced.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Size is the output room told to the parser and must not exceed DBINFO_SIZE, the length of text.
// The zeroed buffer yields an empty string if the parser writes nothing.
std::string Part(const char *info, WORD what, WORD size = DBINFO_SIZE) {
    char text[DBINFO_SIZE] = {};
    EXPECT_EQ(VDBDbInfoParse(info, what, text, size), NOERROR);
    return text;
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. On failure the caller gets the zeroed record, and the test is marked as failed.
DBREPLICAINFO ReplicaOf(DBHANDLE db) {
    DBREPLICAINFO info{};
    EXPECT_EQ(VDBDbReplicaInfoGet(db, &info), NOERROR);
    return info;
}

bool SameTime(const TIMEDATE &a, const TIMEDATE &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A document holding an object item whose object holds bytes.
NOTEID StoreWithObject(DBHANDLE db, const std::string &bytes, DWORD *objectID) {
    // The object comes first, because the item needs its ID: room is allocated, the bytes are
    // written, and only then is a note made whose descriptor names the object.
    EXPECT_EQ(VDBDbAllocObject(db, DWORD(bytes.size()), 0, 0, objectID), NOERROR);
    DHANDLE block = Block(bytes);
    EXPECT_EQ(VDBDbWriteObject(db, *objectID, block, 0, DWORD(bytes.size())), NOERROR);
    // The write leaves the block with its caller, so it is freed here.
    OSMemFree(block);
    Note note = Note::Create(db);
    OBJECT_DESCRIPTOR descriptor{0, *objectID};
    EXPECT_EQ(VDBItemAppend(note, 0, "$FILE", 5, DATATYPE_OBJECT, &descriptor, sizeof descriptor), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    return note.ID();
}

// The bytes of the object that the note's "$FILE" item names.
std::string ObjectBytes(DBHANDLE db, NOTEID id) {
    Note note;
    // Failures come back as marker texts, so the caller's comparison fails with a readable reason
    // and no descriptor is taken from a note that did not open.
    if (note.Open(db, id) != NOERROR)
        return "<no note>";
    const std::string value = Value(note, "$FILE");
    OBJECT_DESCRIPTOR descriptor{};
    // Two bytes stand ahead of the descriptor in the value. Copying it out avoids reading a
    // structure at an address that may not be aligned for it.
    std::memcpy(&descriptor, value.data() + 2, sizeof descriptor);
    DWORD size = 0;
    if (VDBDbGetObjectSize(db, descriptor.RRV, 0, &size, nullptr, nullptr) != NOERROR)
        return "<no object>";
    DHANDLE block = NULLHANDLE;
    EXPECT_EQ(VDBDbReadObject(db, descriptor.RRV, 0, size, &block), NOERROR);
    // The explicit size keeps NUL bytes inside the object. The string is built while the block is
    // locked, because the pointer is not to be used after the unlock.
    std::string bytes(static_cast<const char *>(OSLockObject(block)), size);
    OSUnlockObject(block);
    OSMemFree(block);
    return bytes;
}

// Lists the IDs of the notes in the given classes, using a zero start time so that no note is too
// old. Any failure status gives an empty list, including the one for no matching notes, so an
// empty result alone does not tell the two apart.
std::vector<DWORD> NotesOf(DBHANDLE db, WORD mask) {
    TIMEDATE since{}, until{};
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, mask, since, &until, &table) != NOERROR)
        return {};
    std::vector<DWORD> ids = TableIDs(table);
    IDDestroyTable(table);
    return ids;
}

using DbFilesTest = StorageTest;

TEST_F(DbFilesTest, InformationPartsModifyAndParseInvertEachOther) {
    char info[DBINFO_SIZE] = {};
    // Categories are set before the title, so the final text shows that each part goes to its own
    // place and not to the end in order of the calls.
    ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_CATEGORIES, "a,b"), NOERROR);
    ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_TITLE, "Sales"), NOERROR);
    ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_DESIGN_CLASS, "StdTemplate"), NOERROR);
    EXPECT_EQ(Part(info, INFOPARSE_TITLE), "Sales");
    EXPECT_EQ(Part(info, INFOPARSE_CATEGORIES), "a,b");
    EXPECT_EQ(Part(info, INFOPARSE_CLASS), "");
    // The class was never set, yet its empty line remains in the text: it keeps the design class
    // in fourth place.
    EXPECT_EQ(Part(info, INFOPARSE_DESIGN_CLASS), "StdTemplate");
    // One text, NUL-terminated, as directory listings deliver it.
    EXPECT_EQ(std::string(info), "Sales\na,b\n\nStdTemplate");
    ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_DESIGN_CLASS, ""), NOERROR);
    // Clearing the last part also removes the separators that only led up to it, including the one
    // for the empty class.
    EXPECT_EQ(std::string(info), "Sales\na,b");
    // The output room bounds what is written, NUL included.
    EXPECT_EQ(Part(info, INFOPARSE_TITLE, 3), "Sa");
}

TEST_F(DbFilesTest, InformationModifyRefusesWhatTheBufferCannotHold) {
    char info[DBINFO_SIZE] = {};
    ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_TITLE, "Title"), NOERROR);
    // The copy takes the whole buffer and not just the text up to its NUL, so a refused call that
    // changed bytes behind the text is noticed too.
    const std::string before(info, DBINFO_SIZE);
    // 5 bytes of title, a separator and 122 bytes of categories make 128, which leaves no room for
    // the NUL in a buffer of 128.
    EXPECT_EQ(VDBDbInfoModify(info, INFOPARSE_CATEGORIES, std::string(122, 'c').c_str()), ERR_INFO_TOO_LONG);
    // The newline separates the parts, so one inside a value would push the later parts into the
    // wrong places.
    EXPECT_EQ(VDBDbInfoModify(info, INFOPARSE_CATEGORIES, "a\nb"), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBDbInfoModify(info, 4, "x"), ERR_BAD_PARAMETER);
    EXPECT_EQ(std::string(info, DBINFO_SIZE), before);
    // 5 + 1 + 121 = 127 bytes fit.
    EXPECT_EQ(VDBDbInfoModify(info, INFOPARSE_CATEGORIES, std::string(121, 'c').c_str()), NOERROR);
    // A buffer without its NUL is read no further than its 128 bytes.
    char full[DBINFO_SIZE + 8];
    std::memset(full, 'x', sizeof full);
    EXPECT_EQ(Part(full, INFOPARSE_TITLE).size(), DBINFO_SIZE - 1u);
}

TEST_F(DbFilesTest, InformationAndReplicaRecordAreStoredInTheFile) {
    DBREPLICAINFO set{};
    {
        Db db("props.vdb");
        char info[DBINFO_SIZE] = {};
        ASSERT_EQ(VDBDbInfoModify(info, INFOPARSE_TITLE, "Kept"), NOERROR);
        ASSERT_EQ(VDBDbInfoSet(db, info), NOERROR);
        // The record is read first and only some fields are changed, so the replica ID given at
        // creation is written back unaltered. The comparison after reopening covers the whole
        // record.
        set = ReplicaOf(db);
        set.Flags = DBREPLICA_HIDE_DESIGN | 0xC000;
        set.CutoffInterval = 90;
        set.Cutoff.Innards[0] = 1234;
        set.Cutoff.Innards[1] = 2460000;
        ASSERT_EQ(VDBDbReplicaInfoSet(db, &set), NOERROR);
    }
    Db db("props.vdb", false);
    char info[DBINFO_SIZE];
    ASSERT_EQ(VDBDbInfoGet(db, info), NOERROR);
    EXPECT_EQ(Part(info, INFOPARSE_TITLE), "Kept");
    const DBREPLICAINFO got = ReplicaOf(db);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    // Starts at 1 so that the expected 0 must have been written by the call.
    WORD dbClass = 1;
    EXPECT_EQ(VDBDbClassGet(db, &dbClass), NOERROR);
    EXPECT_EQ(dbClass, 0);
}

TEST_F(DbFilesTest, DataAndDesignTimesMoveWithTheirNotes) {
    Db db("times.vdb");
    TIMEDATE data0{}, design0{}, data1{}, design1{}, data2{}, design2{};
    ASSERT_EQ(VDBDbModifiedTime(db, &data0, &design0), NOERROR);
    // The pauses of 20 milliseconds keep the stamps apart; without them two changes could fall on
    // the same time and the greater-than checks would fail.
    usleep(20000);
    StoreDocument(db, {{"Subject", "x"}});
    ASSERT_EQ(VDBDbModifiedTime(db, &data1, &design1), NOERROR);
    EXPECT_GT(TimeDateCompare(&data1, &data0), 0);
    EXPECT_TRUE(SameTime(design1, design0));
    usleep(20000);
    // A form counts as design, so this store moves the design time and must leave the data time
    // exactly as it was. The document stored above does the opposite.
    StoreDocument(db, {{"$TITLE", "Form"}}, NOTE_CLASS_FORM);
    ASSERT_EQ(VDBDbModifiedTime(db, &data2, &design2), NOERROR);
    EXPECT_TRUE(SameTime(data2, data1));
    EXPECT_GT(TimeDateCompare(&design2, &design1), 0);
}

TEST_F(DbFilesTest, SpaceUsageFollowsThePages) {
    Db db("space.vdb");
    DWORD allocated0 = 0, free0 = 0;
    ASSERT_EQ(VDBDbSpaceUsage(db, &allocated0, &free0), NOERROR);
    EXPECT_GT(allocated0, 0u);
    std::vector<NOTEID> ids;
    for (int i = 0; i < 200; ++i)
        ids.push_back(StoreDocument(db, {{"Body", std::string(2000, 'b')}}));
    DWORD allocated1 = 0, free1 = 0;
    ASSERT_EQ(VDBDbSpaceUsage(db, &allocated1, &free1), NOERROR);
    // The 200 bodies alone are 400,000 bytes, so the allocated space has to grow by more than
    // that.
    EXPECT_GT(allocated1, allocated0 + 200 * 2000);
    for (NOTEID id : ids)
        ASSERT_EQ(VDBNoteDelete(db, id, 0), NOERROR);
    DWORD allocated2 = 0, free2 = 0;
    ASSERT_EQ(VDBDbSpaceUsage(db, &allocated2, &free2), NOERROR);
    // Deleting gives pages back as free space. The check asks for 200,000 bytes, half of the
    // deleted text, so pages that stay partly used do not make it fail.
    EXPECT_GT(free2, free1 + 100 * 2000);
}

TEST_F(DbFilesTest, ReplicaIDLeadsToItsDatabaseInAnySubdirectory) {
    fs::create_directories(Dir().File("sub/deeper"));
    TIMEDATE wanted{};
    {
        Db a("a.vdb");
        Db b("sub/deeper/b.vdb");
        wanted = ReplicaOf(b).ID;
    }
    // Both files lie under the directory being searched and carry database extensions, but neither
    // is a database. The search must pass over them and still reach the file further down.
    WriteFile(Dir().File("sub/garbage.vdb"), "not a database at all");
    WriteFile(Dir().File("sub/empty.vtf"), "");
    DBHANDLE dir = NULLHANDLE;
    ASSERT_EQ(VDBDbOpen("", &dir), NOERROR);
    char path[MAXPATH] = {};
    EXPECT_EQ(VDBDbLocateByReplicaID(dir, &wanted, path, sizeof path), NOERROR);
    // The result is relative to the data directory, not absolute.
    EXPECT_STREQ(path, "sub/deeper/b.vdb");
    // The path has 16 characters and needs 17 bytes with its NUL. A buffer of 5 gives a status,
    // not a shortened path.
    EXPECT_EQ(VDBDbLocateByReplicaID(dir, &wanted, path, 5), ERR_BUFFER_TOO_SMALL);
    TIMEDATE unknown{1, 2};
    EXPECT_EQ(VDBDbLocateByReplicaID(dir, &unknown, path, sizeof path), ERR_REPLICA_NOT_FOUND);
    EXPECT_EQ(VDBDbClose(dir), NOERROR);
    // A subdirectory opens as a directory too, and finds only below it.
    ASSERT_EQ(VDBDbOpen("sub", &dir), NOERROR);
    EXPECT_EQ(VDBDbLocateByReplicaID(dir, &wanted, path, sizeof path), NOERROR);
    EXPECT_EQ(VDBDbClose(dir), NOERROR);
}

TEST_F(DbFilesTest, DeleteRemovesOnlyClosedDatabasesOfThisPlatform) {
    {
        Db db("gone.vdb");
        StoreDocument(db, {{"Subject", "x"}});
        EXPECT_EQ(VDBDbDelete("gone.vdb"), ERR_DB_IN_USE);
    }
    EXPECT_TRUE(fs::exists(Dir().File("gone.vdb")));
    // SQLite looks for a log under this name when it opens gone.vdb. If the log outlived the
    // database, a new file of the same name would find it beside itself.
    WriteFile(Dir().File("gone.vdb-wal"), "stale");
    EXPECT_EQ(VDBDbDelete("gone.vdb"), NOERROR);
    EXPECT_FALSE(fs::exists(Dir().File("gone.vdb")));
    EXPECT_FALSE(fs::exists(Dir().File("gone.vdb-wal")));
    EXPECT_EQ(VDBDbDelete("gone.vdb"), ERR_DB_NOT_FOUND);
    // Deletion checks what the file is before removing it, so a wrong path costs nobody a file
    // that is not a database.
    WriteFile(Dir().File("notes.txt"), "keep me");
    EXPECT_EQ(VDBDbDelete("notes.txt"), ERR_FILE_CORRUPT);
    EXPECT_EQ(ReadFile(Dir().File("notes.txt")), "keep me");
    // An empty path means the data directory itself, which must not be deleted.
    EXPECT_EQ(VDBDbDelete(""), ERR_DB_IS_DIRECTORY);
    EXPECT_EQ(VDBDbDelete("Elsewhere/O=Other!!a.vdb"), ERR_SERVER_UNREACHABLE);
}

TEST_F(DbFilesTest, CompactShrinksAFileAndKeepsItsNotes) {
    std::vector<NOTEID> kept;
    {
        Db db("big.vdb");
        std::vector<NOTEID> ids;
        for (int i = 0; i < 300; ++i)
            ids.push_back(StoreDocument(db, {{"Body", std::string(3000, 'a' + i % 26)}}, NOTE_CLASS_DOCUMENT,
                                        UPDATE_NOCOMMIT));
        // Every third note stays, 100 of 300. The deleted ones leave free pages spread through the
        // file for the compaction to remove.
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i % 3 == 0)
                kept.push_back(ids[i]);
            else
                ASSERT_EQ(VDBNoteDelete(db, ids[i], UPDATE_NOCOMMIT), NOERROR);
        }
        DWORD sizes[2];
        // Db still holds the file open here, and compaction is refused until the scope ends.
        EXPECT_EQ(VDBDbCompact("big.vdb", 0, sizes), ERR_COMPACT_OPEN);
    }
    DWORD sizes[2] = {};
    ASSERT_EQ(VDBDbCompact("big.vdb", 0, sizes), NOERROR);
    EXPECT_GT(sizes[0], sizes[1]);
    // The first size is from before and the second from after. With a third of the text left, the
    // result should fall below half.
    EXPECT_LT(sizes[1], sizes[0] / 2);
    EXPECT_EQ(DWORD(fs::file_size(Dir().File("big.vdb"))), sizes[1]);
    Db db("big.vdb", false);
    // The IDs must match in value and order: compaction may move notes within the file but must
    // not renumber them, because callers hold on to note IDs.
    EXPECT_EQ(NotesOf(db, NOTE_CLASS_DOCUMENT), kept);
    EXPECT_EQ(VDBDbCompact("missing.vdb", 0, nullptr), ERR_DB_NOT_FOUND);
    EXPECT_EQ(VDBDbCompact("Elsewhere/O=Other!!a.vdb", 0, nullptr), ERR_COMPACT_REMOTE);
}

TEST_F(DbFilesTest, CopiesTakeTheClassesAskedForWithTheirObjects) {
    NOTEID doc = 0, form = 0, withObject = 0, deleted = 0;
    DBREPLICAINFO sourceReplica{};
    {
        Db src("src.vdb");
        char info[DBINFO_SIZE] = {};
        VDBDbInfoModify(info, INFOPARSE_TITLE, "Source");
        VDBDbInfoSet(src, info);
        doc = StoreDocument(src, {{"Subject", "doc"}});
        form = StoreDocument(src, {{"$TITLE", "Main"}}, NOTE_CLASS_FORM);
        DWORD object = 0;
        withObject = StoreWithObject(src, "attached bytes", &object);
        deleted = StoreDocument(src, {{"Subject", "old"}});
        ASSERT_EQ(VDBNoteDelete(src, deleted, 0), NOERROR);
        // A private view is stored in the source so that the check for private notes in each copy
        // has something to leave out.
        StoreDocument(src, {{"$TITLE", "Mine"}}, NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE);
        sourceReplica = ReplicaOf(src);
    }
    struct Case {
        const char *target;
        WORD mask;
        DWORD flags;
        std::vector<DWORD> documents;
        bool sameReplica;
        STATUS deletedState;
    };
    // 0x6FFE is 0x6FFF without its lowest bit, and with that bit the documents drop out while the
    // form is still copied. Only the replica keeps the source's replica ID and knows the removed
    // note as deleted; in the other copies that ID was never used.
    const Case cases[] = {
        {"copy.vdb", 0x6FFF, DBCOPY_NO_FULLTEXT, {doc, withObject}, false, ERR_NOTE_NOT_FOUND},
        {"design.vdb", 0x6FFE, DBCOPY_NO_FULLTEXT, {}, false, ERR_NOTE_NOT_FOUND},
        {"replica.vdb", 0x6FFF, DBCOPY_REPLICA, {doc, withObject}, true, ERR_NOTE_DELETED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        DBHANDLE copy = NULLHANDLE;
        // The copy comes back as an open handle that belongs to the caller, who closes it at the
        // end of the round.
        ASSERT_EQ(VDBDbCreateAndCopy("src.vdb", c.target, c.mask, 0, c.flags, &copy), NOERROR);
        // The lists hold IDs taken from the source, so this also shows that a whole-database copy
        // keeps note IDs.
        EXPECT_EQ(NotesOf(copy, NOTE_CLASS_DOCUMENT), c.documents);
        EXPECT_EQ(NotesOf(copy, NOTE_CLASS_FORM), std::vector<DWORD>{form});
        EXPECT_TRUE(NotesOf(copy, NOTE_CLASS_PRIVATE).empty());
        if (!c.documents.empty()) {
            EXPECT_EQ(ObjectBytes(copy, withObject), "attached bytes");
        }
        EXPECT_EQ(VDBDbGetNoteInfo(copy, deleted, nullptr, nullptr, nullptr), c.deletedState);
        char info[DBINFO_SIZE];
        ASSERT_EQ(VDBDbInfoGet(copy, info), NOERROR);
        EXPECT_EQ(Part(info, INFOPARSE_TITLE), "Source");
        EXPECT_EQ(SameTime(ReplicaOf(copy).ID, sourceReplica.ID), c.sameReplica);
        // New notes of the copy do not take the copied notes' IDs.
        EXPECT_GT(StoreDocument(copy, {{"Subject", "new"}}), deleted);
        EXPECT_EQ(VDBDbClose(copy), NOERROR);
    }
    // An empty directory would let the loop below pass without checking anything. The loop looks
    // for working files of the copy that were left under a ".copy-" name.
    EXPECT_TRUE(fs::directory_iterator(Dir().Path()) != fs::directory_iterator());
    for (const auto &file : fs::directory_iterator(Dir().Path()))
        EXPECT_EQ(file.path().filename().string().find(".copy-"), std::string::npos) << file.path();
}

TEST_F(DbFilesTest, CopyOntoAnExistingFileChangesNeitherFile) {
    {
        Db src("src.vdb");
        StoreDocument(src, {{"Subject", "x"}});
    }
    { Db other("other.vdb"); }
    // Both databases are closed before the snapshots are taken, so no later write by an open
    // handle can disturb the comparison.
    const std::string source = ReadFile(Dir().File("src.vdb"));
    const std::string target = ReadFile(Dir().File("other.vdb"));
    DBHANDLE copy = NULLHANDLE;
    EXPECT_EQ(VDBDbCreateAndCopy("src.vdb", "other.vdb", 0x6FFF, 0, 0, &copy), ERR_FILE_EXISTS);
    EXPECT_EQ(copy, NULLHANDLE);
    EXPECT_EQ(ReadFile(Dir().File("src.vdb")), source);
    EXPECT_EQ(ReadFile(Dir().File("other.vdb")), target);
    EXPECT_EQ(VDBDbCreateAndCopy("missing.vdb", "new.vdb", 0x6FFF, 0, 0, &copy), ERR_DB_NOT_FOUND);
    EXPECT_EQ(VDBDbCreateAndCopy("src.vdb", "new.vdb", 0x6FFF, 0, 0x0040, &copy), ERR_NOT_SUPPORTED);
    // Covers both failures above: neither a missing source nor a refused flag may leave a target
    // file behind.
    EXPECT_FALSE(fs::exists(Dir().File("new.vdb")));
}

TEST_F(DbFilesTest, ACopyWithinItsSizeLimitFailsWhole) {
    {
        Db src("src.vdb");
        for (int i = 0; i < 40; ++i)
            StoreDocument(src, {{"Body", std::string(30000, 'z')}}, NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT);
    }
    DBHANDLE copy = NULLHANDLE;
    // The 40 bodies hold 1,200,000 bytes, more than the limit argument of 1 allows. A target
    // holding only part of the notes must not remain, so the file is gone afterwards.
    EXPECT_EQ(VDBDbCreateAndCopy("src.vdb", "small.vdb", 0x6FFF, 1, 0, &copy), ERR_DB_FULL);
    EXPECT_FALSE(fs::exists(Dir().File("small.vdb")));
}

TEST_F(DbFilesTest, CopyNoteKeepsTheUniversalIDOnce) {
    Db src("src.vdb");
    Db dst("dst.vdb");
    DWORD object = 0;
    const NOTEID id = StoreWithObject(src, "payload", &object);
    NOTEID copied = 0;
    WORD noteClass = 0;
    // The copied note may get another ID in the target, so the checks use copied there and id in
    // the source.
    ASSERT_EQ(VDBDbCopyNote(src, nullptr, nullptr, id, dst, nullptr, nullptr, &copied, &noteClass), NOERROR);
    EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);
    EXPECT_EQ(ObjectBytes(dst, copied), "payload");
    ORIGINATORID a{}, b{};
    VDBDbGetNoteInfo(src, id, &a, nullptr, nullptr);
    VDBDbGetNoteInfo(dst, copied, &b, nullptr, nullptr);
    // Only the leading universal ID part of the two originator IDs is compared; the test says
    // nothing about the rest.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(UNIVERSALNOTEID)), 0);
    // The target already holds a note with this universal ID, and a second copy would make the ID
    // ambiguous. The output pointers may be null.
    EXPECT_EQ(VDBDbCopyNote(src, nullptr, nullptr, id, dst, nullptr, nullptr, nullptr, nullptr),
              ERR_NOTE_NOT_COPYABLE);
    EXPECT_EQ(VDBDbCopyNote(src, nullptr, nullptr, 0x400, dst, nullptr, nullptr, nullptr, nullptr),
              ERR_NOTE_NOT_FOUND);
}

// Objects copied in take new IDs, which may be the old IDs of other objects
// of the same note: each item still names the copy of its own object.
TEST_F(DbFilesTest, CopyNoteKeepsEachItemOnItsOwnObject) {
    Db src("src.vdb");
    Db dst("dst.vdb");
    DWORD taken = 0;
    // Uses up an object ID in the target so that the numbering is shifted. If both files count
    // from 1, source objects 1, 2, 3 become 2, 3, 4. Replacing old IDs by new ones step by step
    // would then turn 1 into 2, 2 into 3 and 3 into 4, leaving the items on one object.
    ASSERT_EQ(VDBDbAllocObject(dst, 4, 0, 0, &taken), NOERROR);
    Note note = Note::Create(src);
    const char *const names[] = {"$FILE", "$FILE2", "$FILE3"};
    const std::string contents[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        DWORD object = 0;
        ASSERT_EQ(VDBDbAllocObject(src, DWORD(contents[i].size()), 0, 0, &object), NOERROR);
        DHANDLE block = Block(contents[i]);
        ASSERT_EQ(VDBDbWriteObject(src, object, block, 0, DWORD(contents[i].size())), NOERROR);
        OSMemFree(block);
        OBJECT_DESCRIPTOR descriptor{0, object};
        ASSERT_EQ(VDBItemAppend(note, 0, names[i], WORD(std::strlen(names[i])), DATATYPE_OBJECT, &descriptor,
                                sizeof descriptor),
                  NOERROR);
    }
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    NOTEID copied = 0;
    ASSERT_EQ(VDBDbCopyNote(src, nullptr, nullptr, note.ID(), dst, nullptr, nullptr, &copied, nullptr),
              NOERROR);
    Note copy;
    ASSERT_EQ(copy.Open(dst, copied), NOERROR);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string value = Value(copy, names[i]);
        // Checked with ASSERT before the copy below, which would read past the end of a shorter
        // value.
        ASSERT_EQ(value.size(), 2 + sizeof(OBJECT_DESCRIPTOR));
        OBJECT_DESCRIPTOR descriptor{};
        std::memcpy(&descriptor, value.data() + 2, sizeof descriptor);
        DWORD size = 0;
        ASSERT_EQ(VDBDbGetObjectSize(dst, descriptor.RRV, 0, &size, nullptr, nullptr), NOERROR);
        DHANDLE block = NULLHANDLE;
        ASSERT_EQ(VDBDbReadObject(dst, descriptor.RRV, 0, size, &block), NOERROR);
        // The three texts differ, so an item pointing to another item's object shows up here.
        EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), size), contents[i]);
        OSUnlockObject(block);
        OSMemFree(block);
    }
}

class AddressBookTest : public StorageTest {
    // The list has blanks around its middle entry and names one file that the test never creates.
    // Blanks must not become part of a path, and a book that does not open is left out without
    // failing the call.
    std::string ExtraIni() const override { return "names=names.vdb, missing.vdb ,extra.vdb\n"; }
};

TEST_F(AddressBookTest, TheNamedBooksThatOpenWithTheirTitles) {
    for (const char *path : {"names.vdb", "extra.vdb"}) {
        Db db(path);
        char info[DBINFO_SIZE] = {};
        VDBDbInfoModify(info, INFOPARSE_TITLE, (std::string("Book ") + path).c_str());
        VDBDbInfoSet(db, info);
    }
    WORD count = 0, length = 0;
    DHANDLE block = NULLHANDLE;
    // A null server name means the local one, as the empty string does in
    // NoAddressBookGivesNoBlock.
    ASSERT_EQ(NAMEGetAddressBooks(nullptr, 1, &count, &length, &block), NOERROR);
    ASSERT_EQ(count, 2);
    // Each book gives its path and its title, both with a NUL: 10 + 15 bytes, twice, is 50. The
    // length has to be stated because a string built from the literal alone would end at the first
    // NUL.
    const std::string expected = std::string("names.vdb\0Book names.vdb\0extra.vdb\0Book extra.vdb\0", 50);
    EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), length), expected);
    OSUnlockObject(block);
    OSMemFree(block);
    EXPECT_EQ(NAMEGetAddressBooks("Elsewhere/O=Other", 1, &count, &length, &block), ERR_SERVER_UNREACHABLE);
}

TEST_F(DbFilesTest, NoAddressBookGivesNoBlock) {
    // The outputs start with values other than the expected ones, so the checks prove that the
    // call sets the count to zero and clears the handle. The caller then has no block to free.
    WORD count = 9, length = 9;
    DHANDLE block = 1;
    ASSERT_EQ(NAMEGetAddressBooks("", 1, &count, &length, &block), NOERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block, NULLHANDLE);
}

} // namespace
