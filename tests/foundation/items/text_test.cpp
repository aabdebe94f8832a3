// Text items: entries in several character ranges and over several lines,
// edits at every position, the single-text and list forms, the 64 KB limit,
// search and joining, and how handles and elements share a body.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "folio/list.h"
#include "items_util.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvtest.h"

using items::Bytes;
using items::Native;
using items::ThrownBy;
using items::TypeWord;

namespace {

using Entries = std::vector<std::string>;

// Entries are written and compared as UTF-8 strings, so each Make and Read pair also covers the
// conversion to the stored character set and back.
class TextTest : public kvtest::SessionTest {
protected:
    // Append on a null handle starts a list, even for one entry: Make({"a"}) is a text list, as
    // TypedHandleFromItem checks. Tests that need the single form use SetValue or Insert instead.
    static KVText Make(const Entries &entries) {
        KVText text;
        for (const std::string &e : entries)
            EXPECT_EQ(text.Append(KVString(e.c_str())), KVNOERROR) << e;
        return text;
    }
    // The loop is bounded by GetCount, so an empty value gives no entries even though element 0
    // can still be asked for.
    static Entries Read(const KVText &text) {
        Entries entries;
        for (uint32_t i = 0; i < text.GetCount(); ++i)
            entries.push_back(Native(text[i]));
        return entries;
    }
    // This is the type the body reports; TypeWord reads the one stored in the value itself.
    static uint16_t DataType(const KVText &text) { return text.GetItemBody()->GetVDBType(); }
};

// Plain, Latin-1, other BMP, astral and multi-line entries.
const Entries kMixed = {"plain", "caf\xC3\xA9 na\xC3\xAFve",
                        "\xE2\x82\xAC 20 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87",
                        "\xF0\x9F\x98\x80 smile \xF0\x9D\x84\x9E", "line one\nline two \xC3\xA9\n\nlast"};

TEST_F(TextTest, EntriesOfEveryRangeReadBackAsWritten) {
    KVText text = Make(kMixed);
    EXPECT_EQ(DataType(text), TYPE_TEXT_LIST);
    EXPECT_EQ(text.GetCount(), kMixed.size());
    EXPECT_EQ(Read(text), kMixed);

    // Stored as OMBCS, with the line feeds of the last entry as NUL bytes.
    KVItemValueLock lock(text.GetItemBody());
    // The entries are fetched with the C list function, which shows the stored bytes without the
    // conversions that elements apply.
    char *stored = nullptr;
    WORD length = 0;
    ASSERT_EQ(ListGetText(lock.Get(), TRUE, 1, &stored, &length), NOERROR);
    // A Latin-1 letter outside ASCII takes two bytes here, a 01 prefix and the character code. The
    // literals are split so that the hex escape does not swallow the letters after it.
    EXPECT_EQ(std::string(stored, length), std::string("caf\x01\xE9 na\x01\xEFve"));
    ASSERT_EQ(ListGetText(lock.Get(), TRUE, 3, &stored, &length), NOERROR);
    // Each of the two characters beyond the BMP takes 4 bytes, around the 7 bytes of " smile ".
    EXPECT_EQ(length, 4u + 7u + 4u);
    ASSERT_EQ(ListGetText(lock.Get(), TRUE, 4, &stored, &length), NOERROR);
    EXPECT_EQ(memchr(stored, '\n', length), nullptr);
    // The length is passed explicitly because the ninth byte is a NUL, which would otherwise end
    // the string after 8 characters.
    EXPECT_EQ(std::string(stored, 9), std::string("line one\0", 9));
}

TEST_F(TextTest, SingleTextLineFeeds) {
    KVText text;
    // The second argument asks for line feeds to be converted to NUL bytes.
    ASSERT_EQ(text.SetValue(KVString("x\ny"), 1), KVNOERROR);
    EXPECT_EQ(DataType(text), TYPE_TEXT);
    // The type word is stored low byte first and the text follows directly. A single text has no
    // length field, so its length is the value size less 2.
    EXPECT_EQ(Bytes(text.GetItemBody()), (std::vector<uint8_t>{0x00, 0x05, 'x', 0, 'y'}));
    EXPECT_EQ(Native(text[0]), "x\ny");
    EXPECT_EQ(text.GetCount(), 1u);

    // Without conversion, on a new and on an existing body, the line feed is kept.
    for (int existing = 0; existing < 2; ++existing) {
        // The first pass starts from a null handle, the second from a body whose longer text, 7
        // bytes as a value, has to shrink to 5.
        KVText raw;
        if (existing)
            raw.SetValue(KVString("a\nb\nc"), 1);
        ASSERT_EQ(raw.SetValue(KVString("x\ny"), 0), KVNOERROR);
        EXPECT_EQ(Bytes(raw.GetItemBody()), (std::vector<uint8_t>{0x00, 0x05, 'x', '\n', 'y'}));
        EXPECT_EQ(raw.GetCount(), 1u);
    }

    ASSERT_EQ(text.SetValue(KVString(""), 1), KVNOERROR);
    // An empty single text is just its type word and counts as having no entries, so one empty
    // entry can only be expressed in the list form.
    EXPECT_EQ(text.GetCount(), 0u);
    EXPECT_EQ(text.GetValueSize(), 2u);
}

TEST_F(TextTest, InsertAtEveryPosition) {
    const Entries base = {"a", "b", "c"};
    for (uint32_t at = 0; at <= base.size(); ++at) {
        KVText text = Make(base);
        ASSERT_EQ(text.Insert(at, KVString("new\nline")), KVNOERROR) << at;
        Entries expected = base;
        expected.insert(expected.begin() + at, "new\nline");
        EXPECT_EQ(Read(text), expected) << at;
        EXPECT_TRUE(text.IsDirty());
    }
    KVText text = Make(base);
    // Index 3 would still append to three entries; 4 leaves a gap and is refused.
    EXPECT_EQ(text.Insert(4, KVString("x")), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(Read(text), base);
}

TEST_F(TextTest, InsertIntoSingleTextMakesAList) {
    KVText text;
    ASSERT_EQ(text.Insert(0, KVString("a")), KVNOERROR); // null handle, index 0
    // Insert on a null handle creates a single text, whereas Append creates a list.
    EXPECT_EQ(DataType(text), TYPE_TEXT);
    // The value is rebuilt as a list in which the existing text becomes entry 0.
    ASSERT_EQ(text.Insert(1, KVString("b")), KVNOERROR);
    EXPECT_EQ(DataType(text), TYPE_TEXT_LIST);
    EXPECT_EQ(Read(text), (Entries{"a", "b"}));

    KVText null;
    EXPECT_EQ(null.Insert(1, KVString("a")), KVERR_PARAMETER_OUT_OF_RANGE);
    // A refused insert leaves the handle without a body.
    EXPECT_TRUE(null.IsNull());
}

TEST_F(TextTest, EmptyEntriesAreKeptWhereverTheyAre) {
    // The case with one empty entry is the delicate one: in the single form it would read back as
    // no entries at all.
    const Entries cases[] = {{"", "x"}, {"a", "", "b"}, {"a", ""}, {""}, {"", ""}};
    for (const Entries &entries : cases) {
        KVText text = Make(entries);
        EXPECT_EQ(Read(text), entries);
        KVText copy;
        // The target is a null handle, so this covers the copy of a whole list, including its
        // empty entries.
        ASSERT_EQ(copy.Append(text), KVNOERROR);
        EXPECT_EQ(Read(copy), entries);
    }
    // A split that finds no piece gives its one empty entry.
    KVText pieces;
    EXPECT_EQ(KVString(",").Parse(KVString(","), &pieces, 0), KVNOERROR);
    EXPECT_EQ(Read(pieces), (Entries{""}));
}

TEST_F(TextTest, DeleteAtEveryPosition) {
    const Entries base = {"a", "b\nb", "c", "d"};
    for (uint32_t at = 0; at < base.size(); ++at) {
        for (uint32_t count = 1; at + count <= base.size(); ++count) {
            KVText text = Make(base);
            ASSERT_EQ(text.Delete(at, count), KVNOERROR) << at << "," << count;
            Entries expected = base;
            expected.erase(expected.begin() + at, expected.begin() + at + count);
            EXPECT_EQ(Read(text), expected) << at << "," << count;
            // Deleting does not change the form, even with one entry or none left. The change to a
            // single text happens in CompactOrExpand, see ListFormsBeforeSave.
            EXPECT_EQ(DataType(text), TYPE_TEXT_LIST);
        }
    }
}

TEST_F(TextTest, DeleteErrors) {
    KVText text = Make({"a", "b"});
    EXPECT_EQ(text.Delete(0, 0), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(text.Delete(1, 2), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(text.Delete(2, 1), KVERR_PARAMETER_OUT_OF_RANGE);
    // The largest 32-bit count is refused like any other that is too long; it is not cut down to
    // what the list holds.
    EXPECT_EQ(text.Delete(0, 0xFFFFFFFFu), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(Read(text), (Entries{"a", "b"}));
    EXPECT_EQ(KVText().Delete(0, 1), KVERR_OBJECT_NOT_INITIALIZED);

    KVText single;
    single.SetValue(KVString("only"), 1);
    ASSERT_EQ(single.Delete(0, 1), KVNOERROR);
    // The single form shrinks to its type word, which counts as no entries.
    EXPECT_EQ(single.GetValueSize(), 2u);
    EXPECT_EQ(single.GetCount(), 0u);
}

TEST_F(TextTest, ReplaceAtEveryPosition) {
    const Entries base = {"a", "b", "c"};
    for (uint32_t at = 0; at < base.size(); ++at) {
        KVText text = Make(base);
        // The new entry is longer than the old one, 3 stored bytes instead of 1, so the entries
        // after it have to move and the length table has to follow.
        text[at] = KVString("r\xC3\xA9");
        Entries expected = base;
        expected[at] = "r\xC3\xA9";
        EXPECT_EQ(Read(text), expected);
        EXPECT_EQ(text.GetCount(), 3u);
    }
    KVText text = Make(base);
    EXPECT_EQ(text.GetTextBody()->Replace(3, KVString("x")), KVERR_PARAMETER_OUT_OF_RANGE);
    // The same bad index is a status from the body's Replace and an exception from the subscript
    // operator.
    EXPECT_EQ(ThrownBy([&] { text[3]; }), KVERR_SUBSCRIPT_OUT_OF_RANGE);

    // One element assigned from another.
    text[0] = text[2];
    EXPECT_EQ(Read(text), (Entries{"c", "b", "c"}));

    KVText single;
    single.SetValue(KVString("old"), 1);
    single[0] = KVString("new\none");
    // Replacing the only entry keeps the single form, and the line feed in the new text survives
    // the round trip.
    EXPECT_EQ(DataType(single), TYPE_TEXT);
    EXPECT_EQ(Native(single[0]), "new\none");
}

TEST_F(TextTest, ListFormsBeforeSave) {
    // A single text takes 2 + its length. A list takes 2 for the type, 2 for the count and 2 more
    // per entry for its length, plus the text: "abc" is 2 + 2 + 2 + 3 = 9, and "a", "b" is 2 + 2 +
    // 4 + 2 = 10.
    struct {
        Entries entries;
        int expandOnSave;
        uint16_t type;
        uint32_t size;
    } cases[] = {
        {{"abc"}, 0, TYPE_TEXT, 5},          // one entry: single text
        {{}, 0, TYPE_TEXT, 2},               // emptied list: empty single text
        {{"abc"}, 1, TYPE_TEXT_LIST, 9},     // kept as a list
        {{}, 1, TYPE_TEXT_LIST, 4},          // empty list kept
        {{"a", "b"}, 0, TYPE_TEXT_LIST, 10}, // two entries stay a list
    };
    for (auto &c : cases) {
        // Emptying a two-entry list gives a value that is surely in list form, so each case starts
        // from the same state and the form at the end is the work of CompactOrExpand.
        KVText text = Make({"x", "y"});
        text.Delete(0, 2);
        for (const std::string &e : c.entries)
            text.Append(KVString(e.c_str()));
        text.SetExpandOnSave(c.expandOnSave);
        ASSERT_EQ(text.GetItemBody()->CompactOrExpand(), KVNOERROR);
        EXPECT_EQ(DataType(text), c.type) << c.entries.size() << " " << c.expandOnSave;
        EXPECT_EQ(TypeWord(text.GetItemBody()), c.type);
        EXPECT_EQ(text.GetValueSize(), c.size) << c.entries.size() << " " << c.expandOnSave;
        EXPECT_EQ(Read(text), c.entries);
        // Bringing the value into its saved form also leaves it without the dirty mark that the
        // appends had set.
        EXPECT_FALSE(text.IsDirty());
    }

    // A single text with expand-on-save becomes a one-entry list; an empty
    // one a list of no entries.
    KVText single;
    single.SetValue(KVString("x\ny"), 1);
    single.SetExpandOnSave(1);
    ASSERT_EQ(single.GetItemBody()->CompactOrExpand(), KVNOERROR);
    EXPECT_EQ(DataType(single), TYPE_TEXT_LIST);
    // The line feed belongs to the text and is no boundary: the result is one entry, not two.
    EXPECT_EQ(Read(single), (Entries{"x\ny"}));
    KVText empty;
    empty.SetValue(KVString(""), 1);
    ASSERT_EQ(empty.GetTextBody()->ExpandToList(), KVNOERROR);
    EXPECT_EQ(DataType(empty), TYPE_TEXT_LIST);
    // Type word and a count of zero.
    EXPECT_EQ(empty.GetValueSize(), 4u);
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST_F(TextTest, InsertList) {
    KVText text = Make({"a", "d"});
    KVText other = Make({"b", "c\nc"});
    // The entries go in as a block before "d", and the source list stays as it was.
    ASSERT_EQ(text.Insert(1, other), KVNOERROR);
    EXPECT_EQ(Read(text), (Entries{"a", "b", "c\nc", "d"}));
    EXPECT_EQ(Read(other), (Entries{"b", "c\nc"}));

    // A single text inserts its whole text.
    KVText single;
    single.SetValue(KVString("s"), 1);
    ASSERT_EQ(text.Append(single), KVNOERROR);
    EXPECT_EQ(Read(text).back(), "s");

    // Entries are copied as stored: a line feed kept by SetValue(..., FALSE)
    // is not turned into a NUL byte.
    KVText raw;
    raw.SetValue(KVString("p\nq"), 0);
    KVText target = Make({"t"});
    // The list gets the bytes 'p', line feed, 'q' as its second entry, which the C function then
    // reads at index 1.
    ASSERT_EQ(target.Append(raw), KVNOERROR);
    KVItemValueLock lock(target.GetItemBody());
    char *stored = nullptr;
    WORD length = 0;
    ASSERT_EQ(ListGetText(lock.Get(), TRUE, 1, &stored, &length), NOERROR);
    EXPECT_EQ(std::string(stored, length), "p\nq");
}

TEST_F(TextTest, InsertListIntoEmptyCopiesTheValue) {
    KVText list = Make({"a", "b", "c"});
    KVText single;
    single.SetValue(KVString("s"), 1);
    // The target starts as an emptied list. With the single text as source it must take over that
    // type too, which the byte comparison covers through the type word.
    for (KVText *source : {&list, &single}) {
        KVText target = Make({"x"});
        target.Delete(0, 1);
        ASSERT_EQ(target.Insert(0, *source), KVNOERROR);
        EXPECT_EQ(Bytes(target.GetItemBody()), Bytes(source->GetItemBody()));
        EXPECT_EQ(target.GetCount(), source->GetCount());
    }
    KVText target = Make({"x"});
    // A null source and a bad index are told apart; the target has one entry, so 1 is its last
    // insert position.
    EXPECT_EQ(target.Insert(0, KVText()), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(target.Insert(2, list), KVERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(TextTest, InsertListIntoItself) {
    KVText text = Make({"a", "b\nb", "c"});
    // The source is the value being changed, so its three entries must be taken as they were
    // before the insert: a, then a, b, c, then the old b and c.
    ASSERT_EQ(text.Insert(1, text), KVNOERROR);
    EXPECT_EQ(Read(text), (Entries{"a", "a", "b\nb", "c", "b\nb", "c"}));

    KVText single;
    single.SetValue(KVString("s"), 1);
    single << single;
    EXPECT_EQ(Read(single), (Entries{"s", "s"}));
}

TEST_F(TextTest, ValueLimit) {
    std::string big(65533, 'x');
    KVText text;
    ASSERT_EQ(text.SetValue(KVString(big.c_str()), 1), KVNOERROR);
    // 2 + 65533 = 65535, the largest size a 16-bit length can hold.
    EXPECT_EQ(text.GetValueSize(), 65535u);
    KVText tooBig;
    // On a null handle a new body has to be made, and its constructor refuses 65534 bytes of text,
    // as the direct call below shows. An existing body gives a different error, see the end of
    // this test.
    EXPECT_EQ(tooBig.SetValue(KVString((big + "x").c_str()), 1), KVERR_INVALID_PARAMETER);
    EXPECT_TRUE(tooBig.IsNull());
    EXPECT_EQ(ThrownBy([&] { delete new KVTextBody(&big[0], TYPE_TEXT, 65534); }), KVERR_INVALID_PARAMETER);

    // The full single text cannot become a list, and nothing changes.
    EXPECT_EQ(text.Append(KVString("y")), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(DataType(text), TYPE_TEXT);
    EXPECT_EQ(text.GetValueSize(), 65535u);

    // A list close to the limit refuses an entry that would cross it.
    KVText list = Make({std::string(65520, 'a')});
    list.Append(KVString("b"));
    // 2 + 2 + 2 * 2 + 65520 + 1 = 65529, which leaves 6 bytes.
    uint32_t size = list.GetValueSize();
    std::vector<uint8_t> before = Bytes(list.GetItemBody());
    // The entry is sized to miss by one byte: 65535 - 65529 - 2 + 1 = 5 characters, and with its 2
    // bytes of length the list would reach 65536.
    std::string rest(65535 - size - 2 + 1, 'c');
    EXPECT_EQ(list.Append(KVString(rest.c_str())), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(Bytes(list.GetItemBody()), before);
    EXPECT_EQ(list.GetCount(), 2u);
    // With 4 characters the list ends exactly at 65535, so the limit itself is allowed.
    rest.pop_back();
    ASSERT_EQ(list.Append(KVString(rest.c_str())), KVNOERROR);
    EXPECT_EQ(list.GetValueSize(), 65535u);
    EXPECT_EQ(list.GetCount(), 3u);

    // Inserting a list that would not fit changes nothing either.
    KVText half = Make({std::string(40000, 'h')});
    KVText other = Make({std::string(30000, 'o')});
    before = Bytes(half.GetItemBody());
    // The first list takes 40006 bytes and the second would add 30002, giving 70008.
    EXPECT_EQ(half.Append(other), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(Bytes(half.GetItemBody()), before);
    EXPECT_EQ(half.Insert(0, half), KVERR_SIZE_LIMIT_EXCEEDED);

    // Setting a longer text on an existing body is refused by the resize.
    KVText small;
    small.SetValue(KVString("s"), 1);
    EXPECT_EQ(small.SetValue(KVString((big + "x").c_str()), 1), KVERR_SIZE_LIMIT_EXCEEDED);
    // The refused resize leaves the old text in place.
    EXPECT_EQ(Native(small[0]), "s");
}

TEST_F(TextTest, FindEntry) {
    KVText text = Make({"Alpha", "b\xC3\xA9ta", "gamma"});
    // 77 is no valid index here, so a value written by the call can be told from one left alone.
    uint32_t index = 77;
    ASSERT_EQ(text.FindEntry(KVString("gamma"), &index), KVNOERROR);
    EXPECT_EQ(index, 2u);
    // Case and accents do not count.
    ASSERT_EQ(text.FindEntry(KVString("BETA"), &index), KVNOERROR);
    EXPECT_EQ(index, 1u);
    index = 77;
    // A miss is a warning and not an error, and the index is not written, so callers have to test
    // the status before using it.
    EXPECT_EQ(text.FindEntry(KVString("delta"), &index), KVWARN_NOT_FOUND);
    EXPECT_EQ(index, 77u);
    // An empty search text is refused outright, although a list may hold empty entries.
    EXPECT_EQ(text.FindEntry(KVString(""), &index), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(KVText().FindEntry(KVString("a"), &index), KVERR_OBJECT_NOT_INITIALIZED);

    KVText empty;
    empty.SetValue(KVString(""), 1);
    EXPECT_EQ(empty.FindEntry(KVString("a"), &index), KVWARN_NOT_FOUND);

    KVText lines = Make({"one\ntwo"});
    // The entry is stored with a NUL byte for its line feed, so the search text has to match in
    // spite of the different form it comes in.
    ASSERT_EQ(lines.FindEntry(KVString("one\ntwo"), &index), KVNOERROR);
    EXPECT_EQ(index, 0u);
}

TEST_F(TextTest, GetTextJoinsEntries) {
    KVString joined("unchanged");
    ASSERT_EQ(Make({"a", "b", "c"}).GetText(&joined, KVString(", ")), KVNOERROR);
    EXPECT_EQ(Native(joined), "a, b, c");
    ASSERT_EQ(Make({"x\ny"}).GetText(&joined, KVString(";")), KVNOERROR);
    // The separator goes between entries only; the line feed inside an entry is kept.
    EXPECT_EQ(Native(joined), "x\ny");
    KVText empty = Make({"a"});
    empty.Delete(0, 1);
    ASSERT_EQ(empty.GetText(&joined, KVString(", ")), KVNOERROR);
    EXPECT_EQ(Native(joined), "");
    // A missing result pointer is an invalid parameter here, while KVNumbers answers the same call
    // with KVERR_NULL_POINTER_PARAMETER.
    EXPECT_EQ(empty.GetText(nullptr, KVString(", ")), KVERR_INVALID_PARAMETER);
}

TEST_F(TextTest, ElementsOfANullHandle) {
    KVText null;
    // Element 0 of a null text handle reads as an empty text, unlike KVNumbers, where the same
    // subscript throws. Asking for it does not create a body.
    EXPECT_EQ(Native(null[0]), "");
    EXPECT_EQ(ThrownBy([&] { null[1]; }), KVERR_SUBSCRIPT_OUT_OF_RANGE);
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.GetCount(), 0u);
    // Emptying a null handle succeeds, whereas Delete on one answers KVERR_OBJECT_NOT_INITIALIZED.
    EXPECT_EQ(null.DeleteAll(), KVNOERROR);
}

TEST_F(TextTest, TypedHandleFromItem) {
    KVNumbers numbers;
    numbers.SetValue(1.0);
    EXPECT_EQ(ThrownBy([&] { KVText t(numbers); }), KVERR_ITEM_MISMATCH);
    KVText t;
    // Assignment checks the type as the constructor does, and a refused one leaves the handle as
    // it was.
    EXPECT_EQ(ThrownBy([&] { t = numbers; }), KVERR_ITEM_MISMATCH);
    EXPECT_TRUE(t.IsNull());

    // The plain item keeps the body and forgets only the typed interface, so a text handle can be
    // made from it again and points at the same body.
    KVItem item = Make({"a"});
    KVText back(item);
    EXPECT_EQ(back.GetTextBody(), item.GetItemBody());
    EXPECT_EQ(back.GetType(), 0x501u);
    // A null item has no type to mismatch and gives a null text handle without an error.
    EXPECT_TRUE(KVText(KVItem()).IsNull());
}

TEST_F(TextTest, HandlesShareTheBodyAndSetValueCopies) {
    KVText first = Make({"a"});
    // Copying a handle shares the body, so the append through second is seen through first.
    KVText second = first;
    second << KVString("b");
    EXPECT_EQ(Read(first), (Entries{"a", "b"}));

    KVText copy;
    ASSERT_EQ(copy.SetValue(first), KVNOERROR);
    // SetValue makes a separate body, which is why the edits below go apart in both directions.
    EXPECT_NE(copy.GetItemBody(), first.GetItemBody());
    EXPECT_TRUE(copy.IsDirty());
    copy << KVString("c");
    first[0] = KVString("z");
    EXPECT_EQ(Read(first), (Entries{"z", "b"}));
    EXPECT_EQ(Read(copy), (Entries{"a", "b", "c"}));

    // An element keeps its body alive after every handle let go.
    KVTextElement element = first[1];
    // Both handles refer to the same body, so both must be reset before the element is what keeps
    // it.
    first = KVText();
    second = KVText();
    EXPECT_EQ(Native(element), "b");
}

// Entry 0 is handed out for an empty list too; reading it answers the list's
// status and reads nothing beyond the value, whose count word may be all it
// holds, or may be missing (a list value of the type word alone).
TEST_F(TextTest, ReadingAnEntryPastTheCountAnswersAStatus) {
    const KVSTATUS noEntry = KVMakeKVSTATUS(ERR_LIST_NO_ENTRY);
    // The type word of a text list, low byte first. The explicit lengths here and in the loop
    // matter for values that may contain NUL bytes.
    const std::string type("\x01\x05", 2);
    for (const std::string &value : {type, type + std::string(2, '\0')}) {
        DHANDLE block = 0;
        // The block is as long as the value, 2 bytes in the first round and 4 in the second, so a
        // missing count word really lies outside it.
        ASSERT_EQ(OSMemAlloc(0, DWORD(value.size()), &block), NOERROR);
        std::memcpy(OSLockObject(block), value.data(), value.size());
        OSUnlockObject(block);
        {
            // The body works on the block allocated above. The inner scope ends the handle and the
            // body before the block is freed, and the test does the freeing itself.
            KVText text(KVItem(nullptr, new KVTextBody(BLOCKID{block, 0, 0}, uint32_t(value.size()))));
            EXPECT_EQ(text.GetCount(), 0u) << value.size();
            // The subscript succeeds; the status is thrown when the element is converted to a
            // string.
            EXPECT_EQ(ThrownBy([&] { KVString entry = text[0]; }), noEntry) << value.size();
        }
        OSMemFree(block);
    }
}

} // namespace
