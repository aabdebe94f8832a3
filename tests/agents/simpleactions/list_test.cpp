// The list of simple actions (sharing, growth, insert and delete) and the
// fields-in-form action with its field values.
#include <functional>

#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "sact_fixture.h"

namespace {

using namespace sacttest;

// Exercises handles to simple actions, their lists and field values through public calls, then
// checks statuses, counts and written bytes. Actions put in a list stay shared with the handle
// they came from, while field values are copied going in and coming out. Several tests build a
// record by hand or write one with the fixture's Written, so sizes in the checks are sums of a
// fixed part, the name, the value and padding. Misuse shows up in two ways, as a returned status
// or as a thrown one caught by ThrownBy, and the tests pin which call does which.
class ListTest : public SimpleActionsTest {};

TEST_F(ListTest, SlotsShareActionsAndCopiesShareSlots) {
    KVSimpleRunFormulaAction formula;
    formula.SetFormula(KVFormula("1"));
    KVSimpleActions a, b;
    a.Append(formula);
    b.Append(formula);
    // Set after both appends, so reading 1 through a[0] and b[0] shows that each slot refers to
    // the body the handle still holds. A snapshot taken at Append would miss this change.
    formula.SetSelectDocuments(1);
    EXPECT_EQ(KVSimpleRunFormulaAction(a[0]).GetSelectDocuments(), 1);
    EXPECT_EQ(KVSimpleRunFormulaAction(b[0]).GetSelectDocuments(), 1);

    KVSimpleActions copy(a);
    EXPECT_EQ(copy[0].GetBody(), a[0].GetBody());
    // The copy refers to the same action bodies but keeps its own set of slots: removing its only
    // slot leaves the original with one action.
    EXPECT_EQ(copy.Delete(0, 1), KVNOERROR);
    EXPECT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(copy.GetCount(), 0u);

    KVSimpleActions none;
    // Copy construction from a null list throws, yet assignment from one is accepted and makes the
    // target null. Delete on that null list then answers with a status and does not throw.
    EXPECT_EQ(ThrownBy([&] { KVSimpleActions c(none); }), KVERR_OBJECT_NOT_INITIALIZED);
    a = none;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.Delete(0, 1), KVERR_OBJECT_NOT_INITIALIZED);
}

TEST_F(ListTest, InsertDeleteAndGrowth) {
    KVSimpleActions list;
    KVSimpleAction del(KVSIMPLEACTIONTYPE_DELETE), read(KVSIMPLEACTIONTYPE_MARK_READ),
        unread(KVSIMPLEACTIONTYPE_MARK_UNREAD);
    list.Append(del);
    list.Insert(7, read); // beyond the count: appended
    // The read action went in second, at the end, so the order is now unread, delete, read.
    list.Insert(0, unread);
    EXPECT_EQ(list[0].GetSimpleActionType(), KVSIMPLEACTIONTYPE_MARK_UNREAD);
    EXPECT_EQ(list[2].GetSimpleActionType(), KVSIMPLEACTIONTYPE_MARK_READ);
    // With three actions, index 3 equals the count and is accepted for a delete of zero, while
    // index 4 is refused. Delete(1, 5) removes the two actions that exist from index 1 on and
    // reports the shortfall as a warning, leaving one.
    EXPECT_EQ(list.Delete(3, 0), KVNOERROR);
    EXPECT_EQ(list.Delete(4, 1), KVERR_SUBSCRIPT_OUT_OF_RANGE);
    EXPECT_EQ(list.Delete(1, 5), KVWARN_END_OF_DATA);
    EXPECT_EQ(list.GetCount(), 1u);
    // Subscripting is stricter than Delete: with one action left, index 1 equals the count and
    // throws.
    EXPECT_EQ(ThrownBy([&] { list[1]; }), KVERR_SUBSCRIPT_OUT_OF_RANGE);

    const struct {
        uint32_t count;
        uint32_t capacity;
    } growth[] = {{10, 10}, {11, 20}, {20, 20}, {21, 30}};
    KVSimpleActions many;
    uint32_t appended = 0;
    // The rows build on one another, because appended carries over. The 11th append moves the
    // capacity from 10 to 20 and the 21st moves it to 30, so a full list grows by ten slots.
    for (const auto &g : growth) {
        while (appended < g.count) {
            many.Append(del);
            ++appended;
        }
        EXPECT_EQ(many.GetSimpleActionsBody()->GetCapacity(), g.capacity) << g.count;
    }
    // Two bytes of list header and 21 delete records of six bytes each, 128 in all.
    EXPECT_EQ(Written(many).size(), 2u + 21u * 6u);
}

TEST_F(ListTest, ANullActionCannotBeSizedOrWritten) {
    KVSimpleActions list;
    // Append accepts an action without a body, so the failure surfaces only when the list is
    // measured or written. GetSize has no status to return and throws; Update returns the same
    // code.
    list.Append(KVSimpleAction());
    EXPECT_EQ(ThrownBy([&] { list.GetSize(); }), KVERR_OBJECT_NOT_INITIALIZED);
    alignas(2) char buffer[16];
    void *end;
    EXPECT_EQ(list.Update(buffer, &end), KVERR_OBJECT_NOT_INITIALIZED);
}

// Field values: the operator codes as read, operators set and written
// back, and the value item.
TEST_F(ListTest, FieldValueOperatorsFollowTheirCodes) {
    // Codes 1 and 3 mean something to both operator getters. Codes 7 and 12 are search
    // comparisons, so the action getter answers NONE for them, and 13 is NONE for both.
    const struct {
        uint16_t code;
        KVSIMPLEACTIONOPERATOR action;
        KVSIMPLESEARCHOPERATOR search;
    } codes[] = {{1, KVSIMPLEACTIONOPERATOR_REPLACE, KVSIMPLESEARCHOPERATOR_REPLACE},
                 {3, KVSIMPLEACTIONOPERATOR_REMOVE, KVSIMPLESEARCHOPERATOR_REMOVE},
                 {7, KVSIMPLEACTIONOPERATOR_NONE, KVSIMPLESEARCHOPERATOR_EQUAL},
                 {12, KVSIMPLEACTIONOPERATOR_NONE, KVSIMPLESEARCHOPERATOR_NOT_EQUAL},
                 {13, KVSIMPLEACTIONOPERATOR_NONE, KVSIMPLESEARCHOPERATOR_NONE}};
    for (const auto &c : codes) {
        // The entry length 16 is the 12-byte fixed part, a one-byte name and a three-byte value.
        // The value is the type word 0x0500, low byte first, and the letter x. The explicit count
        // of 3 keeps the leading zero byte in the string.
        SACT_FIELD_ENTRY entry = {16, c.code, 1, 3, 0, 0};
        std::string bytes = Bytes(entry) + "F" + std::string("\x00\x05x", 3);
        KVSimpleFieldValueBody body(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr);
        EXPECT_EQ(body.GetActionOperator(), c.action) << c.code;
        EXPECT_EQ(body.GetSearchOperator(), c.search) << c.code;
    }

    KVSimpleFieldValue value;
    // The casts compile, so the range check has to happen at run time; the setters answer with a
    // status and do not throw.
    EXPECT_EQ(value.SetActionOperator(static_cast<KVSIMPLEACTIONOPERATOR>(4)), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(value.SetSearchOperator(static_cast<KVSIMPLESEARCHOPERATOR>(0)), KVERR_INVALID_PARAMETER);
    // With no value stored the type reads as this marker, whose low 16 bits are zero.
    EXPECT_EQ(value.GetValueItemType(), 0x80000000u);
    // A set operator is stored so that it reads back the same.
    ASSERT_EQ(value.SetSearchOperator(KVSIMPLESEARCHOPERATOR_GREATER), KVNOERROR);
    value.SetFieldName("Price");
    // 12 fixed bytes and the five of "Price" make 17, rounded up to an even 18; no value has been
    // set.
    EXPECT_EQ(value.GetSize(), 18u);
    std::string written = Written(value);
    SACT_FIELD_ENTRY stored;
    std::memcpy(&stored, written.data(), sizeof stored);
    EXPECT_EQ(stored.OperatorCode, 8); // the code that reads as "greater"
}

TEST_F(ListTest, FieldValuesCarryAWholeItemValue) {
    KVSimpleFieldValue value;
    KVItem item;
    // The item has no body yet, which is refused before anything is stored.
    EXPECT_EQ(value.SetValueItem(item), KVERR_OBJECT_NOT_INITIALIZED);
    value.SetFieldName("Subject");
    const char text[] = "\x00\x05Weekly";
    KVItem source;
    // 1280 is 0x0500, the same type word that opens the bytes. The size 8 counts that word and the
    // six letters but not the literal's closing NUL.
    source.Assign(nullptr, new KVItemBody(const_cast<char *>(text), uint16_t(1280), uint16_t(8)));
    ASSERT_EQ(value.SetValueItem(source), KVNOERROR);
    // The bytes carry 0x0500 but the type reads as 0x0501. The mask limits the check to the low 16
    // bits.
    EXPECT_EQ(value.GetValueItemType() & 0xFFFFu, 0x0501u);
    KVItem out;
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    EXPECT_EQ(out.GetValueSize(), 8u);
    EXPECT_EQ(value.GetValueItem(nullptr), KVERR_NULL_POINTER_PARAMETER);

    // A value that would not fit the entry leaves the old one.
    std::string big(65530, 'b');
    // The first two bytes become the type word 0x0500, so the item is well formed and only its
    // size is at fault. 65530 still fits 16 bits, but 12 fixed bytes and the seven of "Subject"
    // bring the entry to 65549, above the 65535 its 16-bit length can hold.
    big[0] = '\0';
    big[1] = '\x05';
    KVItem large;
    large.Assign(nullptr, new KVItemBody(&big[0], uint16_t(1280), uint16_t(big.size())));
    EXPECT_EQ(value.SetValueItem(large), KVERR_SIZE_LIMIT_EXCEEDED);
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    EXPECT_EQ(out.GetValueSize(), 8u);

    // A name without a value makes GetValueItem throw, whereas the null output pointer above was
    // answered with a status.
    KVSimpleFieldValue empty;
    empty.SetFieldName("None");
    EXPECT_EQ(ThrownBy([&] { empty.GetValueItem(&out); }), KVERR_INVALID_PARAMETER);
}

// The value comes back as the value class of its type, so the handles of
// text, number and time lists take it as their own.
TEST_F(ListTest, FieldValuesComeBackAsTheirOwnValueClass) {
    KVText text;
    ASSERT_EQ(text.SetValue(KVString("Weekly"), 1), KVNOERROR);
    ASSERT_EQ(text.Append(KVString("Daily")), KVNOERROR);
    KVNumbers numbers;
    ASSERT_EQ(numbers.SetValue(2.5), KVNOERROR);
    ASSERT_EQ(numbers.Append(7.0), KVNOERROR);
    KVDatetime when;
    ASSERT_EQ(when.SetDate(3, 9, 2024), KVNOERROR);
    KVDatetimes times;
    ASSERT_EQ(times.SetValue(when), KVNOERROR);
    // The table holds pointers to the locals above, so they have to outlive it. Type and body
    // class are listed apart because an item could report the right type and still carry a generic
    // body.
    const struct {
        const char *name;
        const KVItem *value;
        uint32_t type;
        KVCLASSID bodyClass;
    } cases[] = {
        {"Subject", &text, 0x501, KVCLASSID_TextBody},
        {"Price", &numbers, 0x301, KVCLASSID_NumbersBody},
        {"Due", &times, 0x401, KVCLASSID_DatetimesBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVSimpleFieldValue value;
        value.SetFieldName(c.name);
        // SetValueItem is given a non-const reference, while the table points to const items.
        ASSERT_EQ(value.SetValueItem(const_cast<KVItem &>(*c.value)), KVNOERROR);
        KVItem out;
        ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
        EXPECT_EQ(out.GetType(), c.type);
        ASSERT_NE(out.GetBody(), nullptr);
        EXPECT_EQ(out.GetBody()->GetClassID(), c.bodyClass);
        EXPECT_EQ(out.GetValueSize(), c.value->GetValueSize());
    }
    // One field value and one output item are reused for all kinds below, so each SetValueItem
    // must replace both the type and the bytes of the value before it.
    KVSimpleFieldValue value;
    value.SetFieldName("Subject");
    ASSERT_EQ(value.SetValueItem(text), KVNOERROR);
    KVItem out;
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    // Conversion to the typed handle is what the matching body class is for; finding "Daily" at
    // index 1 shows the whole list travelled, not just its first entry.
    KVText back(out);
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_STREQ(KVString(back[1]).GetTextPtr(), "Daily");
    value.SetFieldName("Price");
    ASSERT_EQ(value.SetValueItem(numbers), KVNOERROR);
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    KVNumbers backNumbers(out);
    ASSERT_EQ(backNumbers.GetCount(), 2u);
    EXPECT_EQ(double(backNumbers[0]), 2.5);
    EXPECT_EQ(double(backNumbers[1]), 7.0);
    value.SetFieldName("Due");
    ASSERT_EQ(value.SetValueItem(times), KVNOERROR);
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    KVDatetimes backTimes(out);
    ASSERT_EQ(backTimes.GetCount(), 1u);

    // A composite value comes back as rich text.
    const char composite[] = "\x01\x00\x00\x00";
    // The item is four bytes: the type word 1 and two zero bytes. The stated size leaves out the
    // NUL that the literal adds.
    KVItem source;
    source.Assign(nullptr, new KVItemBody(const_cast<char *>(composite), uint16_t(1), uint16_t(4)));
    ASSERT_EQ(value.SetValueItem(source), KVNOERROR);
    ASSERT_EQ(value.GetValueItem(&out), KVNOERROR);
    ASSERT_NE(out.GetBody(), nullptr);
    EXPECT_EQ(out.GetBody()->GetClassID(), KVCLASSID_RichTextBody);
}

TEST_F(ListTest, FieldValueArrayOperations) {
    // Only names are set, since the checks compare nothing but the order of names.
    auto named = [](const char *name) {
        KVSimpleFieldValue v;
        v.SetFieldName(name);
        return v;
    };
    auto names = [](KVSimpleFieldValueArray &array) {
        std::string out;
        for (uint32_t i = 0; i < array.GetFieldCount(); ++i)
            out += Text(array[i].GetFieldName());
        return out;
    };
    // Each row starts from a, b, c, and the last column is the whole array afterwards. Refused
    // calls must leave "abc" untouched, while the warning row still deletes what exists. Insert at
    // index 4 is refused here, unlike the action list, which appends when the index is beyond its
    // count.
    const struct {
        const char *name;
        // Some of the lambdas capture named, so a plain function pointer could not hold them all.
        std::function<KVSTATUS(KVSimpleFieldValueArray &)> op;
        KVSTATUS status;
        const char *after;
    } cases[] = {
        {"delete one inside", [](KVSimpleFieldValueArray &a) { return a.Delete(1, 1); }, KVNOERROR, "ac"},
        {"delete past the end", [](KVSimpleFieldValueArray &a) { return a.Delete(1, 5); }, KVWARN_END_OF_DATA,
         "a"},
        {"delete at the count", [](KVSimpleFieldValueArray &a) { return a.Delete(3, 1); },
         KVERR_SUBSCRIPT_OUT_OF_RANGE, "abc"},
        {"insert at the count", [&](KVSimpleFieldValueArray &a) { return a.Insert(3, named("d")); },
         KVNOERROR, "abcd"},
        {"insert beyond the count", [&](KVSimpleFieldValueArray &a) { return a.Insert(4, named("d")); },
         KVERR_SUBSCRIPT_OUT_OF_RANGE, "abc"},
        {"insert first", [&](KVSimpleFieldValueArray &a) { return a.Insert(0, named("d")); }, KVNOERROR,
         "dabc"},
    };
    for (const auto &c : cases) {
        KVSimpleFieldValueArray array;
        for (const char *n : {"a", "b", "c"})
            array.Append(named(n));
        EXPECT_EQ(c.op(array), c.status) << c.name;
        EXPECT_EQ(names(array), c.after) << c.name;
    }

    // The array copies what it is given, and grows by tens.
    KVSimpleFieldValueArray array;
    KVSimpleFieldValue mine = named("x");
    array.Append(mine);
    mine.SetFieldName("changed");
    EXPECT_EQ(Text(array[0].GetFieldName()), "x");
    // Starts at 1 because "x" is already in, which makes exactly ten entries and a full array.
    for (int i = 1; i < 10; ++i)
        array.Append(named("y"));
    EXPECT_EQ(array.GetCapacity(), 10u);
    array.Append(named("z"));
    EXPECT_EQ(array.GetCapacity(), 20u);
    // Brings the array to 25 entries, so the copy below needs three tens of capacity.
    for (int i = 11; i < 25; ++i)
        array.Append(named("y"));
    KVSimpleFieldValueArray copy(array);
    EXPECT_EQ(copy.GetCapacity(), 30u);
    EXPECT_EQ(names(copy), names(array));
}

TEST_F(ListTest, FieldsInFormKeepCountAndLengthInStep) {
    KVSimpleFieldsInFormAction form;
    // Valued gives each a three-byte value, so the entries take 12 + 1 + 3 = 16 and 12 + 3 + 3 =
    // 18 bytes.
    KVSimpleFieldValue a = Valued("A"), b = Valued("Bee");
    form.Append(a);
    form.Insert(0, b);
    form.SetFormName("Memo");
    const SACT_FIELDS_IN_FORM *record =
        reinterpret_cast<const SACT_FIELDS_IN_FORM *>(form.GetSimpleFieldsInFormActionBody()->GetRecord());
    EXPECT_EQ(record->FieldCount, 2);
    // 12 fixed bytes, the two entries and the four letters of "Memo": 12 + 16 + 18 + 4 = 50.
    // Append, Insert and SetFormName each have to update this total.
    EXPECT_EQ(record->Length, 12 + a.GetSize() + b.GetSize() + 4);
    // The list from Parse is a temporary that ends with this statement, so the action has to keep
    // its body alive by itself for the checks that follow.
    KVSimpleFieldsInFormAction back(Parse(Stream({Written(form)}))[0]);
    ASSERT_EQ(back.GetFieldCount(), 2u);
    EXPECT_EQ(Text(back[0].GetFieldName()), "Bee");
    EXPECT_EQ(Text(back.GetFormName()), "Memo");

    // Changing a value taken out leaves the action as it was.
    KVSimpleFieldValue taken = back[0];
    taken.SetFieldName("Other");
    EXPECT_EQ(Text(back[0].GetFieldName()), "Bee");

    // Both entries go and the surplus count gives a warning. The form name is not an entry, so its
    // four bytes remain in the length checked below.
    EXPECT_EQ(back.Delete(0, 5), KVWARN_END_OF_DATA);
    record =
        reinterpret_cast<const SACT_FIELDS_IN_FORM *>(back.GetSimpleFieldsInFormActionBody()->GetRecord());
    EXPECT_EQ(record->FieldCount, 0);
    EXPECT_EQ(record->Length, 12 + 4);
}

TEST_F(ListTest, FieldsInFormReadsTheEntriesItsLengthHolds) {
    SACT_FIELD_ENTRY entry = {16, 1, 1, 3, 0, 0};
    std::string one = Bytes(entry) + "F" + std::string("\x00\x05x", 3);
    // The count says three, the length holds two.
    SACT_FIELDS_IN_FORM form = {SIG_SACT_FIELDS_IN_FORM, static_cast<WORD>(12 + 32), 0, 3, 0};
    // The length 12 + 32 covers two entries of 16 bytes each, and the form name length is 0.
    std::string stream = Stream({Bytes(form) + one + one});
    KVSimpleActions list = Parse(stream);
    KVSimpleFieldsInFormAction action(list[0]);
    EXPECT_EQ(action.GetFieldCount(), 2u);
    // The reader goes by the length and finds two entries, yet the stored count of three is
    // written back as it was read.
    EXPECT_EQ(Written(list), stream);

    // An action of another kind cannot become a fields-in-form handle and throws, but a null
    // action converts and reports zero fields.
    KVSimpleAction modify(new KVSimpleModifyFieldActionBody());
    EXPECT_EQ(ThrownBy([&] { KVSimpleFieldsInFormAction f(modify); }), KVERR_INVALID_CONVERSION);
    EXPECT_EQ(KVSimpleFieldsInFormAction(KVSimpleAction()).GetFieldCount(), 0u);
}

} // namespace
