// Item creation, renaming and deletion on an open note: what reaches the
// platform note, what the item cache and the handles see, and what a
// failure leaves behind.
#include <cstring>
#include <functional>

#include "doc_fixture.h"
#include "malformed.h"

namespace doctest {
namespace {

// Filler supplies values and names long enough to run into the platform's limits.
class ItemsTest : public DocumentsTest {
protected:
    // A text value of n bytes of the letter c.
    static std::string Filler(size_t n, char c = 'x') { return std::string(n, c); }
};

// --- Empty items of each value class, filled, saved and read back -------------------------------

TEST_F(ItemsTest, EmptyItemsOfEachClassHoldEmptyListsAndKeepTheirValuesThroughSave) {
    KVDocument document = NewDocument();
    KVText text;
    KVNumbers numbers;
    KVDatetimes times;
    // No data type is passed; the class of the handle decides which kind of empty item is made.
    ASSERT_EQ(KVNOERROR, document.CreateItem("Names", &text, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, document.CreateItem("Amounts", &numbers, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, document.CreateItem("When", &times, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    EXPECT_TRUE(document.IsModified());
    // Exactly three, because the writer's item that adds one to the counts in later tests comes
    // only with a save.
    EXPECT_EQ(3u, document.GetItemCount());
    // Empty values as the platform holds them before anything is written.
    EXPECT_EQ(0u, text.GetCount());
    EXPECT_EQ(0u, numbers.GetCount());
    EXPECT_EQ(0u, times.GetCount());
    EXPECT_EQ(uint32_t(2 + 2), text.GetValueSize());    // type word, entry count 0
    EXPECT_EQ(uint32_t(2 + 4), numbers.GetValueSize()); // type word, both counts 0
    // A time list starts with the same two counts as a number list, so its empty size is also 6
    // bytes.
    EXPECT_EQ(uint32_t(2 + 4), times.GetValueSize());

    // The values are written through the handles that CreateItem bound. Reading them back after
    // the save shows that these handles work on the note's items and not on detached values.
    ASSERT_EQ(KVNOERROR, text.Append(KVString("Ada")));
    ASSERT_EQ(KVNOERROR, text.Append(KVString("Grace")));
    ASSERT_EQ(KVNOERROR, numbers.Append(2.5));
    ASSERT_EQ(KVNOERROR, numbers.Append(-4.0));
    // The stamp is given in the platform's binary form and compared byte for byte at the end, so
    // no conversion to text or between time zones can blur the result.
    TIMEDATE stamp = {{360000, 2461000}};
    ASSERT_EQ(KVNOERROR, times.SetValue(KVDatetime(stamp)));
    NOTEID id = SaveAndClose(document);
    ASSERT_NE(0u, id);

    KVDocument reopened = OpenDocument(id);
    KVText names;
    KVNumbers amounts;
    KVDatetimes when;
    ASSERT_EQ(KVNOERROR, reopened.GetItem("Names", &names));
    ASSERT_EQ(KVNOERROR, reopened.GetItem("Amounts", &amounts));
    ASSERT_EQ(KVNOERROR, reopened.GetItem("When", &when));
    EXPECT_EQ((std::vector<std::string>{"Ada", "Grace"}), Entries(names));
    ASSERT_EQ(2u, amounts.GetCount());
    // Both test numbers have an exact binary form, so comparing them with == is sound here.
    EXPECT_EQ(2.5, double(amounts[0]));
    EXPECT_EQ(-4.0, double(amounts[1]));
    ASSERT_EQ(1u, when.GetCount());
    TIMEDATE read = *KVDatetime(when[0]).GetTIMEDATE();
    EXPECT_EQ(0, memcmp(&stamp, &read, sizeof stamp));
}

// A save with no change stores every item as it was read: an empty number,
// time or range (the type word alone) and a list of one entry are read
// through their handles and stay as they are; an item the program changed
// takes its stored form on saving (an emptied number becomes an empty list).
TEST_F(ItemsTest, ASaveWithNoChangeKeepsEveryItemAsRead) {
    const std::string oneEntry = kvtest::TextList({"only"});
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Number", TYPE_NUMBER, "", 0},
                                                      {"Time", TYPE_TIME, "", 0},
                                                      {"Range", TYPE_NUMBER_RANGE, "", 0},
                                                      {"Times", TYPE_TIME_RANGE, "", 0},
                                                      {"Changed", TYPE_NUMBER, kvtest::Number(3.0), 0},
                                                      {"One", TYPE_TEXT_LIST, oneEntry, 0}});
    // Taken before the document is opened, this is the baseline for every item except "Changed",
    // which is meant to differ after the save.
    const std::string stored = kvtest::ItemsText(ReadNote(id), {"Changed"});
    KVDocument document = OpenDocument(id);
    KVNumbers number, range, changed;
    KVDatetimes time, times;
    KVText one;
    ASSERT_EQ(KVNOERROR, document.GetItem("Number", &number));
    ASSERT_EQ(KVNOERROR, document.GetItem("Range", &range));
    ASSERT_EQ(KVNOERROR, document.GetItem("Time", &time));
    ASSERT_EQ(KVNOERROR, document.GetItem("Times", &times));
    ASSERT_EQ(KVNOERROR, document.GetItem("One", &one));
    // The counts are unsigned, so their sum is 0 only when each of the four is 0.
    EXPECT_EQ(0u, number.GetCount() + range.GetCount() + time.GetCount() + times.GetCount());
    EXPECT_EQ(1u, one.GetCount());
    ASSERT_EQ(KVNOERROR, document.GetItem("Changed", &changed));
    // This is the one real change. It marks the note as modified, so the save has something to
    // write while the other items must pass through untouched.
    ASSERT_EQ(KVNOERROR, changed.DeleteAll());
    ASSERT_EQ(KVNOERROR, static_cast<KVNote &>(document).Save(0));
    document.Close();
    const std::vector<RawItem> after = ReadNote(id);
    EXPECT_EQ(stored, kvtest::ItemsText(after, {"Changed"}));
    const std::vector<RawItem> emptied = kvtest::ItemsNamed(after, "Changed");
    ASSERT_EQ(1u, emptied.size());
    EXPECT_EQ(TYPE_NUMBER_RANGE, emptied[0].type);
    // An emptied number list is its two counts of 2 bytes each, both 0. The type word is reported
    // in the type field and is not part of these bytes.
    EXPECT_EQ(std::string(4, '\0'), emptied[0].data);
}

TEST_F(ItemsTest, EmptyItemIsRefusedForHandlesWithoutAnEmptyValue) {
    KVDocument document = NewDocument();
    KVItem plain;
    // A general item handle doesn't say whether text, numbers or times are wanted, so there is no
    // empty value to make for it.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.CreateItem("Plain", &plain, 0, KVITEMOPTION_ADD_SAME_NAME));
    KVText text;
    // The cast forces in a value that stands for no rule about equal names; it is refused, not
    // treated as one of the known options.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              document.CreateItem("Bad", &text, 0, static_cast<KVITEMOPTION>(0x40000)));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              document.CreateItem("Null", nullptr, 0, KVITEMOPTION_ADD_SAME_NAME));
    // A null name has a status of its own, distinct from the one for a null handle just above.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              document.CreateItem(KVString(), &text, 0, KVITEMOPTION_ADD_SAME_NAME));
    // Every refusal has to come before the append, or a failed call would leave an item in the
    // note.
    EXPECT_EQ(0u, document.GetItemCount());
    EXPECT_FALSE(document.HasItem("Plain"));
}

TEST_F(ItemsTest, RawCreationWritesTheTypesLowWordAndChecksTheHandleClass) {
    KVDocument document = NewDocument();
    // Without a handle any library item type is written, its low 16 bits as
    // the data type.
    const char code[] = {1, 2, 3, 4};
    // The type 0x00070042 loses its upper half, 0x0007, and is stored as 0x0042.
    ASSERT_EQ(KVNOERROR, document.CreateItem("Odd", 0x00070042u, code, sizeof code, 0,
                                             KVITEMOPTION_REFUSE_SAME_NAME, nullptr));
    // A typed handle must fit the type. A number list: one number, no range.
    const std::string amount = Bytes("\x01\x00\x00\x00", 4) + Number(12.75);
    KVText text;
    // The bytes are valid for type 0x301; only the text handle doesn't fit. The check at the end
    // that "Amount2" was not stored shows that no item was made before the handle was compared.
    EXPECT_EQ(KVERR_ITEM_MISMATCH, document.CreateItem("Amount2", 0x301, amount.data(), 12, 0,
                                                       KVITEMOPTION_REFUSE_SAME_NAME, &text));
    KVNumbers numbers;
    ASSERT_EQ(KVNOERROR, document.CreateItem("Amount", 0x301, amount.data(), 12, 0,
                                             KVITEMOPTION_REFUSE_SAME_NAME, &numbers));
    EXPECT_EQ(12.75, double(numbers[0]));
    // A length of 8 without a pointer is refused before anything is read.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              document.CreateItem("NoBytes", 0x301, nullptr, 8, 0, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    NOTEID id = SaveAndClose(document);

    std::vector<RawItem> odd = ItemsNamed(id, "Odd");
    ASSERT_EQ(1u, odd.size());
    EXPECT_EQ(0x0042, odd[0].type);
    EXPECT_EQ(Bytes(code, sizeof code), odd[0].data);
    // A one-entry list is stored in its single form.
    std::vector<RawItem> amounts = ItemsNamed(id, "Amount");
    ASSERT_EQ(1u, amounts.size());
    EXPECT_EQ(TYPE_NUMBER, amounts[0].type);
    // Of the 12 bytes handed in, the 4 bytes of counts are gone and the 8 bytes of the number
    // remain.
    EXPECT_EQ(Number(12.75), amounts[0].data);
    EXPECT_TRUE(ItemsNamed(id, "Amount2").empty());
    EXPECT_TRUE(ItemsNamed(id, "NoBytes").empty());
}

// --- The name rule ---------------------------------------------------------------------------------

struct NameRuleCase {
    // Becomes the last part of the test's name, so GoogleTest requires it to be unique and free of
    // spaces and punctuation.
    const char *label;
    KVITEMOPTION option;
    // The status CreateItem must return for an existing "Subject".
    KVSTATUS result;
    std::vector<std::string> stored; // values of "Subject" once saved, in note order (one-entry
                                     // lists are stored as single texts)
};

// ItemsTest already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class NameRuleTest : public ItemsTest, public ::testing::WithParamInterface<NameRuleCase> {};

TEST_P(NameRuleTest, ExistingTextName) {
    const NameRuleCase &c = GetParam();
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", TYPE_TEXT, "old", ITEM_SUMMARY}});
    KVDocument document = OpenDocument(id);
    KVText created;
    const std::string list = TextList({"new"});
    ASSERT_EQ(c.result, document.CreateItem("Subject", 0x501, list.data(), static_cast<uint32_t>(list.size()),
                                            ITEM_SUMMARY, c.option, &created));
    if (c.result == KVNOERROR) {
        // The handle is bound to the item just made, also beside an older one.
        EXPECT_EQ("new", Str(KVString(created[0])));
    } else {
        // A refused creation must not mark the note as modified, or closing the document could
        // lead to a needless save.
        EXPECT_FALSE(document.IsModified());
    }
    SaveAndClose(document);
    std::vector<std::string> stored;
    // The items come in note order, so {"old", "new"} also proves that an added item is placed
    // after the existing one.
    for (const RawItem &item : ItemsNamed(id, "Subject"))
        stored.push_back(item.data);
    EXPECT_EQ(c.stored, stored);
}

INSTANTIATE_TEST_SUITE_P(
    Options, NameRuleTest,
    ::testing::Values(
        NameRuleCase{"Refuse", KVITEMOPTION_REFUSE_SAME_NAME, KVERR_ITEM_ALREADY_EXISTS, {"old"}},
        NameRuleCase{"Add", KVITEMOPTION_ADD_SAME_NAME, KVNOERROR, {"old", "new"}},
        NameRuleCase{"Replace", KVITEMOPTION_REPLACE_SAME_NAME, KVNOERROR, {"new"}}),
    [](const ::testing::TestParamInfo<NameRuleCase> &info) { return std::string(info.param.label); });

TEST_F(ItemsTest, ASecondRichTextOfANameIsRefusedAndANewNameIsMadeWhateverTheOption) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, ""}});
    KVDocument document = OpenDocument(id);
    // Adding allows a second text item of the same name, as the cases above show, but for rich
    // text the same option is refused.
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS,
              document.CreateItem("Body", 1, nullptr, 0, 0, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    for (KVITEMOPTION option :
         {KVITEMOPTION_ADD_SAME_NAME, KVITEMOPTION_REPLACE_SAME_NAME, KVITEMOPTION_REFUSE_SAME_NAME}) {
        // The options differ in their upper 16 bits, so the shift gives each round a name of its
        // own. With a shared name the refusing round would fail on an item made earlier.
        std::string name = "Fresh" + std::to_string(option >> 16);
        // A number list of one entry: list count 1, range count 0, the number.
        const double number = 1;
        // Two little-endian words of 2 bytes come first, 1 and 0; the remaining bytes start as
        // zero until the number is copied in.
        unsigned char value[4 + sizeof number] = {1, 0, 0, 0};
        // Copied as bytes because value + 4 need not be aligned for a double.
        std::memcpy(value + 4, &number, sizeof number);
        EXPECT_EQ(KVNOERROR,
                  document.CreateItem(name.c_str(), 0x301, value, sizeof value, 0, option, nullptr))
            << name;
    }
    // "Body" and the three fresh items make 4; the extra 1 is the writer's item of the stored
    // note.
    EXPECT_EQ(4u + 1, document.GetItemCount());
}

// Bytes whose counts claim more than they hold are refused when the item is
// made; the document saves and reads back without them.
TEST_F(ItemsTest, ItemsFromMalformedBytesAreRefused) {
    KVDocument document = NewDocument();
    // One good item goes in first, so the counts below show that the refusals neither add to the
    // note nor take from it.
    ASSERT_EQ(KVNOERROR,
              document.CreateItem("Subject", 0x500, "kept", 4, 0, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    for (const kvtest::MalformedValue &c : kvtest::MalformedValues()) {
        // The general handle keeps the class check out of the way: what is refused here is the
        // value itself.
        KVItem item;
        // The platform's error arrives converted to a library status. The same name can serve
        // every round because the adding option never objects to a name.
        EXPECT_EQ(KVMakeKVSTATUS(ERR_INVALID_VALUE),
                  document.CreateItem("Bad", c.type, c.data.data(), uint32_t(c.data.size()), 0,
                                      KVITEMOPTION_ADD_SAME_NAME, &item))
            << c.what;
    }
    EXPECT_EQ(1u, document.GetItemCount());
    NOTEID id = SaveAndClose(document);
    KVDocument reopened = OpenDocument(id);
    // "Subject" and the writer's item, nothing more.
    EXPECT_EQ(1u + 1, reopened.GetItemCount());
}

// A replacing creation that the platform refuses keeps the items it was to
// replace: here the note's summary values would grow beyond the platform's
// limit, so the summary append fails.
TEST_F(ItemsTest, ReplaceThatCannotAppendKeepsTheOldValue) {
    // 31000 bytes of summary text fit, but the further 2000 make 33000 and go over the limit. Both
    // values need the summary flag, since only summary values count towards it.
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Big", TYPE_TEXT, Filler(31000), ITEM_SUMMARY},
                                                {"Subject", TYPE_TEXT, "keep me", ITEM_SUMMARY}});
    KVDocument document = OpenDocument(id);
    KVText subject;
    ASSERT_EQ(KVNOERROR, document.GetItem("Subject", &subject));
    std::string large = Filler(2000, 'y');
    const std::string list = TextList({large});
    // The order inside the call is what counts: the new item is appended first and the old one
    // removed only after that worked. Removing first would leave no "Subject" at all when the
    // append fails.
    KVSTATUS status = document.CreateItem("Subject", 0x501, list.data(), static_cast<uint32_t>(list.size()),
                                          ITEM_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    EXPECT_EQ(KVSTATUS(ERR_SUMMARY_TOO_BIG), status);
    // The old item, its cached body and the handle on it are untouched.
    EXPECT_FALSE(subject.IsDeleted());
    EXPECT_EQ("keep me", Str(KVString(subject[0])));
    EXPECT_EQ(2u + 1, document.GetItemCount());

    // The copying creation follows the same rule.
    KVText source;
    // This value belongs to no note, so the call below takes the copying path with a free source.
    ASSERT_EQ(KVNOERROR, source.SetValue(KVString(large.c_str()), 0));
    status = document.CreateItem("Subject", source, ITEM_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    EXPECT_EQ(KVSTATUS(ERR_SUMMARY_TOO_BIG), status);
    EXPECT_EQ("keep me", Str(KVString(subject[0])));

    SaveAndClose(document);
    // Reading the saved note rules out a half-finished replacement that the open document's item
    // cache might hide.
    std::vector<RawItem> stored = ItemsNamed(id, "Subject");
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("keep me", stored[0].data);
}

// --- Copies ----------------------------------------------------------------------------------------

TEST_F(ItemsTest, CopiesTakeValueAndFlagsAcrossNotesAndFromFreeValues) {
    NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Topics", TYPE_TEXT_LIST, TextList({"red", "green"}), ITEM_SUMMARY},
                                        {"Count", TYPE_NUMBER, Number(3), 0}});
    KVDocument source = OpenDocument(sourceID);
    KVText topics;
    KVNumbers count;
    ASSERT_EQ(KVNOERROR, source.GetItem("Topics", &topics));
    ASSERT_EQ(KVNOERROR, source.GetItem("Count", &count));

    KVDocument target = NewDocument();
    KVText copied;
    // Without a name argument the copy takes its name from the source item, and its flags as well,
    // which the stored summary flag confirms below.
    ASSERT_EQ(KVNOERROR, target.CreateItem(topics, KVITEMOPTION_REFUSE_SAME_NAME, &copied));
    EXPECT_EQ((std::vector<std::string>{"red", "green"}), Entries(copied));
    // In this form the caller gives name and flags, and the source supplies just the value and its
    // type.
    ASSERT_EQ(KVNOERROR, target.CreateItem("Tally", count, 0, KVITEMOPTION_REFUSE_SAME_NAME, nullptr));
    KVText free;
    ASSERT_EQ(KVNOERROR, free.SetValue(KVString("loose"), 0));
    ASSERT_EQ(KVNOERROR, target.CreateItem("Loose", free, 0, KVITEMOPTION_REFUSE_SAME_NAME, nullptr));
    // A copy is independent of its source.
    ASSERT_EQ(KVNOERROR, copied.Append(KVString("blue")));
    EXPECT_EQ(2u, topics.GetCount());
    NOTEID targetID = SaveAndClose(target);

    std::vector<RawItem> stored = ItemsNamed(targetID, "Topics");
    ASSERT_EQ(1u, stored.size());
    // The mask limits the check to the summary flag, the one set on the source.
    EXPECT_EQ(ITEM_SUMMARY, stored[0].flags & ITEM_SUMMARY);
    EXPECT_EQ(TextList({"red", "green", "blue"}), stored[0].data);
    std::vector<RawItem> tally = ItemsNamed(targetID, "Tally");
    ASSERT_EQ(1u, tally.size());
    EXPECT_EQ(TYPE_NUMBER, tally[0].type);
    EXPECT_EQ(Number(3), tally[0].data);
    ASSERT_EQ(1u, ItemsNamed(targetID, "Loose").size());
    EXPECT_EQ("loose", ItemsNamed(targetID, "Loose")[0].data);
}

TEST_F(ItemsTest, CopyRefusals) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", TYPE_TEXT, "same", 0}});
    KVDocument document = OpenDocument(id);
    KVText subject;
    ASSERT_EQ(KVNOERROR, document.GetItem("Subject", &subject));
    // Onto itself by replacement: refused, the item stays.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              document.CreateItem("Subject", subject, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_FALSE(subject.IsDeleted());
    EXPECT_EQ("same", Str(KVString(subject[0])));
    // A handle of a class that does not fit the source.
    KVNumbers numbers;
    // The handle is checked against the source's type before an item is made, so "Other" must be
    // missing from the stored note.
    EXPECT_EQ(KVERR_ITEM_MISMATCH,
              document.CreateItem("Other", subject, 0, KVITEMOPTION_REFUSE_SAME_NAME, &numbers));
    KVItem empty;
    // A handle bound to nothing has no value to copy.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER,
              document.CreateItem(empty, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    KVText free;
    ASSERT_EQ(KVNOERROR, free.SetValue(KVString("x"), 0));
    // Under its own name only an item of a note can be copied.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.CreateItem(free, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    // By adding, a copy onto the own name is a second item.
    EXPECT_EQ(KVNOERROR, document.CreateItem(subject, KVITEMOPTION_ADD_SAME_NAME, nullptr));
    SaveAndClose(document);
    // The original and the added copy; the refused replacement changed neither the count nor the
    // value.
    EXPECT_EQ(2u, ItemsNamed(id, "Subject").size());
    EXPECT_TRUE(ItemsNamed(id, "Other").empty());
}

// --- Deletion --------------------------------------------------------------------------------------

TEST_F(ItemsTest, DeleteByHandleEmptiesTheHandleAndRefusesItsCopies) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", TYPE_TEXT, "a", 0}, {"B", TYPE_TEXT, "b", 0}});
    KVDocument document = OpenDocument(id);
    KVText a;
    ASSERT_EQ(KVNOERROR, document.GetItem("A", &a));
    // A copied handle refers to the same item, so it shows what a deletion means for handles other
    // than the one passed in.
    KVText copy(a);
    // The call takes a pointer because it empties the handle it is given. Other handles on the
    // item keep their body and learn of the deletion through IsDeleted.
    ASSERT_EQ(KVNOERROR, document.DeleteItem(&a));
    EXPECT_EQ(nullptr, a.GetItemBody());
    EXPECT_TRUE(copy.IsDeleted());
    // The copy still has a body, but its item is gone, so a second deletion is refused and doesn't
    // reach the platform.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.DeleteItem(&copy));
    EXPECT_FALSE(document.HasItem("A"));
    EXPECT_EQ(1u + 1, document.GetItemCount());
    EXPECT_TRUE(document.IsModified());
    SaveAndClose(document);
    std::vector<RawItem> stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("B", stored[0].name);
}

TEST_F(ItemsTest, DeleteByHandleRefusesItemsOfOtherNotes) {
    NOTEID first = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", TYPE_TEXT, "a", 0}});
    NOTEID second = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", TYPE_TEXT, "a", 0}});
    KVDocument one = OpenDocument(first);
    KVDocument two = OpenDocument(second);
    KVText a;
    ASSERT_EQ(KVNOERROR, one.GetItem("A", &a));
    // Both notes hold an item "A", so a deletion that went by the name alone would wrongly succeed
    // on the second note.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, two.DeleteItem(&a));
    KVText null;
    // An unbound handle gets the same status as an item of another note.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, two.DeleteItem(&null));
    EXPECT_TRUE(two.HasItem("A"));
    EXPECT_TRUE(one.HasItem("A"));
}

TEST_F(ItemsTest, DeleteByNameRemovesEveryItemOfTheName) {
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"Tag", TYPE_TEXT, "1", 0}, {"Keep", TYPE_TEXT, "k", 0}, {"Tag", TYPE_TEXT, "2", 0}});
    KVDocument document = OpenDocument(id);
    ASSERT_EQ(KVNOERROR, document.DeleteItem("Tag"));
    EXPECT_FALSE(document.HasItem("Tag"));
    // A name the note lacks: the platform's status for a missing item, or
    // nothing when the caller allows it.
    KVSTATUS missing = document.DeleteItem("Tag");
    // ERR reduces the status to the platform's bare error code for the comparison, and the next
    // line makes sure the library also treats it as an error and not as a warning.
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, ERR(static_cast<STATUS>(missing)));
    EXPECT_TRUE(KVIsError(missing));
    EXPECT_EQ(KVNOERROR, document.GetNoteBody()->DeleteItem(KVString("Tag"), 1));
    SaveAndClose(document);
    std::vector<RawItem> stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("Keep", stored[0].name);
}

TEST_F(ItemsTest, DeleteAllItemsLeavesAnEmptyNote) {
    NOTEID id = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"A", TYPE_TEXT, "a", 0}, {"$Fonts", TYPE_COMPOSITE, "", 0}, {"N", TYPE_NUMBER, Number(1), 0}});
    KVDocument document = OpenDocument(id);
    KVText a;
    ASSERT_EQ(KVNOERROR, document.GetItem("A", &a));
    // The font table must be present as an object first; otherwise the null answer after the
    // deletion would prove nothing.
    ASSERT_NE(nullptr, document.GetNoteBody()->GetFontTableBody());
    ASSERT_EQ(KVNOERROR, document.DeleteAllItems());
    // Not even the writer's item is left, so no 1 is added here as in the other counts.
    EXPECT_EQ(0u, document.GetItemCount());
    EXPECT_EQ(nullptr, document.GetNoteBody()->GetFontTableBody());
    EXPECT_TRUE(document.IsModified());
    SaveAndClose(document);
    // Saving adds a writer's item again, and the filter takes it out before the comparison.
    EXPECT_TRUE(kvtest::WithoutWriters(ReadNote(id)).empty());
}

TEST_F(ItemsTest, DeletingTheFontTableItemForgetsTheFontTableBody) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"$Fonts", TYPE_COMPOSITE, "", 0}});
    KVDocument document = OpenDocument(id);
    ASSERT_NE(nullptr, document.GetNoteBody()->GetFontTableBody());
    KVItem fonts;
    ASSERT_EQ(KVNOERROR, document.GetItem("$Fonts", &fonts));
    // The note keeps its font table body apart from the item handles. Deleting the item through a
    // general handle must clear that as well, or the note would go on offering a table that no
    // longer exists.
    ASSERT_EQ(KVNOERROR, document.DeleteItem(&fonts));
    EXPECT_EQ(nullptr, document.GetNoteBody()->GetFontTableBody());
}

// --- Renaming --------------------------------------------------------------------------------------

TEST_F(ItemsTest, RenameByNameMovesEveryItemAndKeepsValuesFlagsAndHandles) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Old", TYPE_TEXT, "one", ITEM_SUMMARY},
                                                {"Other", TYPE_NUMBER, Number(7), 0},
                                                {"Old", TYPE_TEXT, "two", 0}});
    KVDocument document = OpenDocument(id);
    KVText first;
    ASSERT_EQ(KVNOERROR, document.GetItem("Old", &first));
    ASSERT_EQ(KVNOERROR, document.RenameItem("Old", "New"));
    EXPECT_FALSE(document.HasItem("Old"));
    // The handle was bound before the renaming and has to follow its item to the new name without
    // being fetched again.
    EXPECT_EQ("New", Str(first.GetName()));
    EXPECT_EQ("one", Str(KVString(first[0])));
    // Each renamed item is appended once and removed once, so the count stays as it was: three
    // items and the writer's.
    EXPECT_EQ(3u + 1, document.GetItemCount());
    SaveAndClose(document);

    std::vector<RawItem> renamed = ItemsNamed(id, "New");
    ASSERT_EQ(2u, renamed.size());
    EXPECT_EQ("one", renamed[0].data);
    // Only the first "Old" had the summary flag, so the flags are carried over item by item. The
    // two also keep their order, "one" before "two".
    EXPECT_EQ(ITEM_SUMMARY, renamed[0].flags);
    EXPECT_EQ("two", renamed[1].data);
    EXPECT_TRUE(ItemsNamed(id, "Old").empty());
}

// A renamed item comes last in the note, as one appended under the new name
// would, with its flags; its handle still reads the value.
TEST_F(ItemsTest, RenamedItemComesLastAndItsHandleKeepsWorking) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", TYPE_TEXT, "a", 0},
                                                {"B", TYPE_TEXT, "b", ITEM_SUMMARY},
                                                {"C", TYPE_NUMBER, Number(3), 0}});
    KVDocument document = OpenDocument(id);
    KVText b;
    ASSERT_EQ(KVNOERROR, document.GetItem("B", &b));
    ASSERT_EQ(KVNOERROR, document.RenameItem(b, "Bee"));
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ("Bee", Str(b.GetName()));
    EXPECT_EQ("b", Str(KVString(b[0])));
    KVText again;
    // The lookup ignores case: "bee" finds the item named "Bee".
    ASSERT_EQ(KVNOERROR, document.GetItem("bee", &again));
    EXPECT_EQ(b.GetItemBody(), again.GetItemBody()) << "the cached body answers to its new item";
    SaveAndClose(document);

    std::vector<RawItem> stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(3u, stored.size());
    EXPECT_EQ("A", stored[0].name);
    // "B" stood in the middle. Its renamed copy is appended and the old item removed, which leaves
    // A, C, Bee.
    EXPECT_EQ("C", stored[1].name);
    EXPECT_EQ("Bee", stored[2].name);
    EXPECT_EQ(ITEM_SUMMARY, stored[2].flags);
    EXPECT_EQ(TYPE_TEXT, stored[2].type);
    EXPECT_EQ("b", stored[2].data);
}

TEST_F(ItemsTest, RenameRefusals) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"A", TYPE_TEXT, "a", 0}, {"B", TYPE_TEXT, "b", 0}});
    KVDocument document = OpenDocument(id);
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, document.RenameItem("A", "B"));
    // A missing name is only a warning here, while DeleteItem by name answers an error for it.
    EXPECT_EQ(KVWARN_NOT_FOUND, document.RenameItem("Missing", "C"));
    KVText a;
    ASSERT_EQ(KVNOERROR, document.GetItem("A", &a));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, document.RenameItem(a, "B"));
    // A null new name is refused as an invalid parameter, unlike the null name in CreateItem,
    // which has a status of its own.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.RenameItem(a, KVString()));
    // None of the refused calls may leave the note marked as modified.
    EXPECT_FALSE(document.IsModified());
}

// Renaming puts the copy under the new name before the old item goes: a
// new name the platform refuses leaves the item as it was.
TEST_F(ItemsTest, RenameThatCannotAppendKeepsTheItem) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Keep", TYPE_TEXT, "value", 0}});
    KVDocument document = OpenDocument(id);
    KVText keep;
    ASSERT_EQ(KVNOERROR, document.GetItem("Keep", &keep));
    // At 300 bytes the new name is longer than the platform accepts, so the append fails while the
    // old item is still in place.
    std::string tooLong = Filler(300, 'n');
    KVSTATUS status = document.RenameItem(keep, tooLong.c_str());
    // The test asks only for some error and prints its text, because the exact status comes from
    // the platform.
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
    EXPECT_EQ("Keep", Str(keep.GetName()));
    EXPECT_EQ("value", Str(KVString(keep[0])));
    EXPECT_TRUE(document.HasItem("Keep"));
    SaveAndClose(document);
    std::vector<RawItem> stored = kvtest::WithoutWriters(ReadNote(id));
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("Keep", stored[0].name);
    EXPECT_EQ("value", stored[0].data);
}

// --- The note handle's forwarders -----------------------------------------------------------------

TEST_F(ItemsTest, ForwardersAnswerForNullAndClosedHandles) {
    NOTEID id = StoreDocument("s");
    // This handle knows its database and note ID but was never opened, while the next one has no
    // note at all. The two must give different statuses.
    KVNote closed(Db(), id);
    KVNote null;
    KVText text;
    // Left unbound on purpose of the order of checks: an open note would refuse it as a source or
    // for deletion, so the note's own state has to be tested before the arguments.
    KVItem item;
    struct Case {
        const char *label;
        // Takes the note as its argument, so the same call can be made on the null and on the
        // closed handle.
        std::function<KVSTATUS(KVNote &)> call;
    };
    // The lambdas hold text and item by reference, so both have to outlive this table.
    const Case cases[] = {
        {"CreateItem empty",
         [&](KVNote &n) { return n.CreateItem("X", &text, 0, KVITEMOPTION_ADD_SAME_NAME); }},
        {"CreateItem raw",
         [&](KVNote &n) { return n.CreateItem("X", 0x500, "x", 1, 0, KVITEMOPTION_ADD_SAME_NAME, nullptr); }},
        {"CreateItem copy",
         [&](KVNote &n) { return n.CreateItem(item, KVITEMOPTION_ADD_SAME_NAME, nullptr); }},
        {"CreateItem copy named",
         [&](KVNote &n) { return n.CreateItem("X", item, 0, KVITEMOPTION_ADD_SAME_NAME, nullptr); }},
        {"DeleteItem name", [&](KVNote &n) { return n.DeleteItem("Subject"); }},
        {"DeleteItem handle", [&](KVNote &n) { return n.DeleteItem(&item); }},
        {"DeleteAllItems", [&](KVNote &n) { return n.DeleteAllItems(); }},
        {"RenameItem name", [&](KVNote &n) { return n.RenameItem("Subject", "Y"); }},
        {"RenameItem handle", [&](KVNote &n) { return n.RenameItem(item, "Y"); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, c.call(null)) << c.label;
        EXPECT_EQ(KVERR_NOTE_CLOSED, c.call(closed)) << c.label;
    }
    // The deleting and renaming calls on the closed handle carried a valid note ID, so this
    // confirms that they never reached the stored note.
    EXPECT_EQ(1u, ItemsNamed(id, "Subject").size());
}

} // namespace
} // namespace doctest
