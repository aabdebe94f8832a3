// The sealed copy VDBNoteCopyAndEncrypt makes: every item of the note in
// its order with its flags, the flagged values (and only those) sealed one
// by one with a fresh nonce, "$Seal" last; what a refused seal leaves
// behind; the copy opening and storing; and a note sealed by an earlier
// build opening as it always has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folio/security.h"
#include "sectest.h"

namespace {

using kvtest::Check;
using kvtest::RawItem;

constexpr size_t kNonce = 12, kTag = 16;
// What a sealed value's data holds beyond the data it seals: the nonce, the
// value's own type word (sealed with its data) and the tag.
constexpr size_t kSealedOverhead = kNonce + 2 + kTag;

// The items of an open note in note order (data without the type word).
std::vector<RawItem> ItemsOf(NOTEHANDLE note) {
    std::vector<RawItem> items;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (status == NOERROR) {
        char name[MAXITEMNAME + 1] = {};
        WORD nameLength = 0, flags = 0;
        Check(VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr),
              "VDBItemQuery");
        const char *p = static_cast<const char *>(OSLockBlock(value));
        items.push_back({std::string(name, nameLength), type, std::string(p + 2, length - 2), flags});
        OSUnlockBlock(value);
        const BLOCKID previous = item;
        status = VDBItemInfoNext(note, previous, nullptr, 0, &item, &type, &value, &length);
    }
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, status);
    return items;
}

// Whether the item's value is sealed into the copy.
bool Sealed(const RawItem &item) {
    return (item.flags & ITEM_SEAL) && item.name != "SecretEncryptionKeys" && item.name != "$UpdatedBy";
}

using SealedCopyTest = sectest::IdentityTest;

TEST_F(SealedCopyTest, EveryItemIsCopiedInOrderAndOnlyTheFlaggedValuesAreSealed) {
    const std::string figures = "the figures themselves";
    const std::vector<RawItem> items = {
        {"Subject", DATATYPE_TEXT, "Salaries", ITEM_SUMMARY},
        {"Body", DATATYPE_TEXT, figures, ITEM_SEAL},
        // The same bytes under another name, and a second item of a name.
        {"Again", DATATYPE_TEXT, figures, ITEM_SEAL | ITEM_SIGN},
        {"Body", DATATYPE_TEXT, "more figures", ITEM_SEAL},
        {"Amount", DATATYPE_NUMBER, kvtest::Number(1234.5), ITEM_SEAL},
        // Large enough to be stored apart: the opened note does not hold it.
        {"Large", DATATYPE_COMPOSITE, std::string(40000, 'L'), ITEM_SEAL},
        {"SecretEncryptionKeys", DATATYPE_TEXT, "Alice Lovelace/Example/GB", ITEM_SEAL},
        {"Empty", DATATYPE_TEXT, "", ITEM_SEAL},
    };
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, items);
    NOTEHANDLE note = 0, copy = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &copy));
    ASSERT_NE(NULLHANDLE, copy);
    const std::vector<RawItem> source = ItemsOf(note);
    const std::vector<RawItem> sealed = ItemsOf(copy);

    // The stored note's items and "$UpdatedBy", then "$Seal".
    ASSERT_EQ(items.size() + 1, source.size());
    ASSERT_EQ(source.size() + 1, sealed.size());
    EXPECT_EQ("$Seal", sealed.back().name);
    EXPECT_EQ(DATATYPE_SEAL_KEYS, sealed.back().type);
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(source[i].name);
        EXPECT_EQ(source[i].name, sealed[i].name);
        EXPECT_EQ(source[i].flags, sealed[i].flags);
        if (!Sealed(source[i])) {
            EXPECT_EQ(source[i].type, sealed[i].type);
            EXPECT_EQ(source[i].data, sealed[i].data);
            continue;
        }
        // Nonce, the value (type word first) encrypted, tag.
        EXPECT_EQ(DATATYPE_SEALED, sealed[i].type);
        EXPECT_EQ(source[i].data.size() + kSealedOverhead, sealed[i].data.size());
        if (!source[i].data.empty())
            EXPECT_EQ(std::string::npos, sealed[i].data.find(source[i].data));
    }
    // The same bytes seal under nonces of their own.
    EXPECT_NE(sealed[1].data.substr(0, kNonce), sealed[2].data.substr(0, kNonce));

    // The copy opens to the note it was made from.
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(copy, 0, nullptr));
    EXPECT_EQ(kvtest::ItemsText(source), kvtest::ItemsText(ItemsOf(copy)));
    VDBNoteClose(copy);
    VDBNoteClose(note);
}

TEST_F(SealedCopyTest, ASealedCopyStoredOverItsNoteLeavesOnlySealedValuesAndOpens) {
    const std::vector<RawItem> items = {{"Subject", DATATYPE_TEXT, "Salaries", ITEM_SUMMARY},
                                        {"Body", DATATYPE_TEXT, "the figures themselves", ITEM_SEAL},
                                        {"Large", DATATYPE_COMPOSITE, std::string(40000, 'L'), ITEM_SEAL}};
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, items);
    NOTEHANDLE note = 0, copy = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &copy));
    VDBNoteClose(note);
    // The copy stands for the stored note: its sealed values, changed from
    // the stored ones, are all written.
    ASSERT_EQ(NOERROR, VDBNoteUpdate(copy, 0));
    VDBNoteClose(copy);
    const std::vector<RawItem> stored = ReadNote(id);
    ASSERT_EQ(DATATYPE_SEALED, kvtest::ItemsNamed(stored, "Body").at(0).type);
    ASSERT_EQ(DATATYPE_SEALED, kvtest::ItemsNamed(stored, "Large").at(0).type);
    EXPECT_EQ(DATATYPE_TEXT, kvtest::ItemsNamed(stored, "Subject").at(0).type);

    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    EXPECT_EQ(kvtest::ItemsText(items), kvtest::ItemsText(ItemsOf(note)));
    VDBNoteClose(note);
}

// A note opened from its seal that still names its keys is not stored in
// the clear: the store is refused and the stored note stays sealed. With
// its keys removed it may be stored in the clear, as its writer then asks.
TEST_F(SealedCopyTest, ADecryptedNoteNamingItsKeysIsStoredOnlySealedAgain) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT,
                                {{"Body", DATATYPE_TEXT, "the figures themselves", ITEM_SEAL},
                                 {"SecretEncryptionKeys", DATATYPE_TEXT, "Alice Lovelace/Example/GB", 0}});
    NOTEHANDLE note = 0, sealed = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, 0, &sealed));
    VDBNoteClose(note);
    ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
    VDBNoteClose(sealed);
    const auto storedBody = [&] { return kvtest::ItemsNamed(ReadNote(id), "Body").at(0).type; };

    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    EXPECT_EQ(ERR_NOTE_OPENED, VDBNoteUpdate(note, 0));
    EXPECT_EQ(DATATYPE_SEALED, storedBody());
    // Sealed again, it is stored.
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, 0, &sealed));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
    VDBNoteClose(sealed);
    EXPECT_EQ(DATATYPE_SEALED, storedBody());
    VDBNoteClose(note);

    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    ASSERT_EQ(NOERROR, VDBItemDelete(note, "SecretEncryptionKeys", 20));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    EXPECT_EQ(DATATYPE_TEXT, storedBody());
    VDBNoteClose(note);
}

// A plain copy of a decrypted note is as open as the note: storing it
// would publish the values in the clear.
TEST_F(SealedCopyTest, APlainCopyOfADecryptedNoteIsNotStoredInTheClear) {
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT,
                                {{"Body", DATATYPE_TEXT, "the figures themselves", ITEM_SEAL},
                                 {"SecretEncryptionKeys", DATATYPE_TEXT, "Alice Lovelace/Example/GB", 0}});
    NOTEHANDLE note = 0, sealed = 0, copy = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, 0, &sealed));
    VDBNoteClose(note);
    ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
    VDBNoteClose(sealed);

    Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    ASSERT_EQ(NOERROR, VDBNoteCopy(note, &copy));
    // The copy keeps the note's ID: stored, it would replace the note.
    EXPECT_EQ(ERR_NOTE_OPENED, VDBNoteUpdate(copy, 0));
    EXPECT_EQ(DATATYPE_SEALED, kvtest::ItemsNamed(ReadNote(id), "Body").at(0).type);
    // Sealed again, the copy is stored as the note's writer would.
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(copy, 0, &sealed));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
    VDBNoteClose(sealed);
    VDBNoteClose(copy);
    VDBNoteClose(note);
    EXPECT_EQ(DATATYPE_SEALED, kvtest::ItemsNamed(ReadNote(id), "Body").at(0).type);
}

// A value whose sealed form (type word first) is the largest an item holds,
// or one byte more.
struct SizeCase {
    size_t data; // bytes after the type word
    STATUS expected;
};

class SealedSizeTest : public SealedCopyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SealedSizeTest, AValueTooBigOnceSealedLeavesNoCopyBehind) {
    const SizeCase c = GetParam();
    // A database of its own, which can be deleted only while nothing of it
    // is open: no half-made copy may be left.
    kvtest::CreatePlatformDatabase("half.vdb");
    DBHANDLE db = 0;
    Check(VDBDbOpen("half.vdb", &db), "VDBDbOpen");
    NOTEHANDLE note = 0, copy = 0;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    // A value sealed before the one that decides.
    const std::vector<RawItem> items = {{"First", DATATYPE_TEXT, "sealed before", ITEM_SEAL},
                                        {"Big", DATATYPE_COMPOSITE, std::string(c.data, 'B'), ITEM_SEAL},
                                        {"After", DATATYPE_TEXT, "after", 0}};
    kvtest::AppendItems(note, items);
    EXPECT_EQ(c.expected, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &copy));
    if (c.expected == NOERROR) {
        ASSERT_NE(NULLHANDLE, copy);
        const std::vector<RawItem> sealed = ItemsOf(copy);
        EXPECT_EQ(size_t(MAXITEMVALUE), sealed.at(1).data.size() + 2);
        ASSERT_EQ(NOERROR, VDBNoteDecrypt(copy, 0, nullptr));
        EXPECT_EQ(kvtest::ItemsText(items), kvtest::ItemsText(ItemsOf(copy)));
        VDBNoteClose(copy);
    } else {
        EXPECT_EQ(NULLHANDLE, copy);
    }
    // The note is as it was.
    EXPECT_EQ(kvtest::ItemsText(items), kvtest::ItemsText(ItemsOf(note)));
    VDBNoteClose(note);
    VDBDbClose(db);
    EXPECT_EQ(NOERROR, VDBDbDelete("half.vdb"));
}

INSTANTIATE_TEST_SUITE_P(AtTheLimit, SealedSizeTest,
                         ::testing::Values(SizeCase{MAXITEMVALUE - kSealedOverhead - 2, NOERROR},
                                           SizeCase{MAXITEMVALUE - kSealedOverhead - 1, ERR_VALUE_TOO_BIG}));

// sealed1.vdb: note 4, sealed by an earlier build for its own ID file
// sealer1.id (with SEAL_FOR_SELF) and stored, "Large" stored apart in
// sealed1.vdb-objects.
TEST_F(SealedCopyTest, ANoteSealedByAnEarlierBuildOpens) {
    namespace fs = std::filesystem;
    const std::string fixtures = std::string(KV_TEST_SOURCE_DIR) + "/platform/security/";
    for (const char *file : {"sealed1.vdb", "sealed1.vdb-objects", "sealer1.id"})
        fs::copy_file(fixtures + file, DataDir().File(file));
    UseIdentity("sealer1.id", "sealed-fixture-pass-7");
    DBHANDLE db = 0;
    NOTEHANDLE note = 0;
    Check(VDBDbOpen("sealed1.vdb", &db), "VDBDbOpen");
    Check(VDBNoteOpen(db, 4, 0, &note), "VDBNoteOpen");
    EXPECT_EQ(DATATYPE_SEALED, kvtest::ItemsNamed(ItemsOf(note), "Large").at(0).type);
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    const std::vector<RawItem> items = {
        {"Subject", DATATYPE_TEXT, "Salaries", ITEM_SUMMARY},
        {"Body", DATATYPE_TEXT, "the figures themselves", ITEM_SEAL},
        {"Body", DATATYPE_TEXT, "more figures", ITEM_SEAL},
        {"Amount", DATATYPE_NUMBER, kvtest::Number(1234.5), ITEM_SEAL},
        {"Large", DATATYPE_COMPOSITE, std::string(40000, 'L'), ITEM_SEAL},
    };
    EXPECT_EQ(kvtest::ItemsText(items), kvtest::ItemsText(ItemsOf(note)));
    VDBNoteClose(note);
    VDBDbClose(db);
}

} // namespace
