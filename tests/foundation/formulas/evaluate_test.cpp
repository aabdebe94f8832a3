// Evaluating formulas without a note: results of each data type landing in
// the right item body, results an item's class cannot hold, evaluation
// errors, and a compute context that follows the code.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "folio/formula.h"
#include "folio/status.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvnum.h"
#include "kvtest.h"
#include "kvapi/foundation/kvtext.h"

namespace {

class Evaluate : public kvtest::SessionTest {};

// Returns the bytes just as GetBuf gives them, with no conversion, so expected entries have to be
// written in the platform's own encoding and not in UTF-8.
std::vector<std::string> Texts(const KVItem &item) {
    KVText text(item);
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        entries.push_back(KVString(text[i]).GetBuf());
    return entries;
}

// The results are compared exactly, without a tolerance, so expected numbers should be ones a
// double holds exactly, such as 2.5.
std::vector<double> Numbers(const KVItem &item) {
    KVNumbers numbers(item);
    std::vector<double> entries;
    for (uint32_t i = 0; i < numbers.GetCount(); ++i)
        entries.push_back(double(numbers[i]));
    return entries;
}

// Each stamp as (time, Julian day) with the zone byte left out.
std::vector<std::pair<DWORD, DWORD>> Stamps(const KVItem &item) {
    KVDatetimes times(item);
    std::vector<std::pair<DWORD, DWORD>> entries;
    for (uint32_t i = 0; i < times.GetCount(); ++i) {
        // A named copy keeps the date-time alive while the pointer to its stamp is in use.
        const KVDatetime entry = times[i];
        const TIMEDATE *stamp = entry.GetTIMEDATE();
        // The top byte of the second word holds the zone, so the mask leaves just the day and the
        // results do not depend on the zone of the session.
        entries.emplace_back(stamp->Innards[0], stamp->Innards[1] & 0x00FFFFFF);
    }
    return entries;
}

// 10:30 UTC in hundredths of a second, and the Julian days of 2026-12-31 and
// the day after.
constexpr DWORD kHalfPastTen = 3780000;
// Times count hundredths of a second from midnight, so 10:30 is 37800 seconds, or 3780000. Days
// are whole Julian numbers, and the next date is simply one more.
constexpr DWORD kDec31 = 2461406;
constexpr DWORD kJan1 = 2461407;

TEST_F(Evaluate, TextResultsBecomeTextBodies) {
    struct Case {
        const char *formula;
        uint16_t datatype;
        std::vector<std::string> entries;
    } cases[] = {
        {"\"abc\"", TYPE_TEXT, {"abc"}},
        {"@UpperCase(\"caf\xc3\xa9\")", TYPE_TEXT, {"CAF\x01\xc9"}},
        {"\"a\" : \"b\" : \"c\"", TYPE_TEXT_LIST, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        KVFormula f(c.formula);
        // A plain item has no type of its own, so the result decides which body class it gets. The
        // KVText further down accepts text results only.
        KVItem item;
        ASSERT_EQ(f.Evaluate(&item), KVNOERROR);
        ASSERT_FALSE(item.IsNull());
        EXPECT_EQ(item.GetItemBody()->GetClassID(), KVCLASSID_TextBody);
        EXPECT_EQ(item.GetItemBody()->GetVDBType(), c.datatype);
        // The formula runs without a note, so the item it fills must not count as belonging to
        // one.
        EXPECT_FALSE(item.IsNoteItem());
        EXPECT_EQ(Texts(item), c.entries);

        KVText text;
        ASSERT_EQ(f.Evaluate(&text), KVNOERROR);
        EXPECT_EQ(Texts(text), c.entries);
    }
}

// The type of the result counts, not that of the operands: @Elements takes a text list but gives a
// number. A list of numbers gets the range type even though it has no ranges.
TEST_F(Evaluate, NumberResultsBecomeNumberBodies) {
    struct Case {
        const char *formula;
        uint16_t datatype;
        std::vector<double> entries;
    } cases[] = {
        {"2 * 21", TYPE_NUMBER, {42}},
        {"1 : 2.5 : -3", TYPE_NUMBER_RANGE, {1, 2.5, -3}},
        {"@Elements(\"a\" : \"b\")", TYPE_NUMBER, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        KVFormula f(c.formula);
        KVItem item;
        ASSERT_EQ(f.Evaluate(&item), KVNOERROR);
        ASSERT_FALSE(item.IsNull());
        EXPECT_EQ(item.GetItemBody()->GetClassID(), KVCLASSID_NumbersBody);
        EXPECT_EQ(item.GetItemBody()->GetVDBType(), c.datatype);
        EXPECT_EQ(Numbers(item), c.entries);

        KVNumbers numbers;
        ASSERT_EQ(f.Evaluate(&numbers), KVNOERROR);
        EXPECT_EQ(Numbers(numbers), c.entries);
    }
}

// The sum adds seconds: 48600 is 13.5 hours, and 10:30 plus 13:30 is midnight, so the time becomes
// 0 and the day moves on to January 1.
TEST_F(Evaluate, TimeResultsBecomeTimeBodies) {
    struct Case {
        const char *formula;
        uint16_t datatype;
        std::vector<std::pair<DWORD, DWORD>> entries;
    } cases[] = {
        {"[2026-12-31T10:30:00Z]", TYPE_TIME, {{kHalfPastTen, kDec31}}},
        {"[2026-12-31T10:30:00Z] + 48600", TYPE_TIME, {{0, kJan1}}},
        {"[2026-12-31T10:30:00Z] : [2027-01-01T10:30:00Z]",
         TYPE_TIME_RANGE,
         {{kHalfPastTen, kDec31}, {kHalfPastTen, kJan1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        KVFormula f(c.formula);
        KVItem item;
        ASSERT_EQ(f.Evaluate(&item), KVNOERROR);
        ASSERT_FALSE(item.IsNull());
        EXPECT_EQ(item.GetItemBody()->GetClassID(), KVCLASSID_DatetimesBody);
        EXPECT_EQ(item.GetItemBody()->GetVDBType(), c.datatype);
        EXPECT_EQ(Stamps(item), c.entries);

        KVDatetimes times;
        ASSERT_EQ(f.Evaluate(&times), KVNOERROR);
        EXPECT_EQ(Stamps(times), c.entries);
    }
}

// Each typed item is first filled with a result it can hold and is then offered the two other
// types. Every mismatch must be reported without disturbing the value already there.
TEST_F(Evaluate, ResultTheItemCannotHoldLeavesTheItemUnchanged) {
    KVText text;
    KVNumbers numbers;
    KVDatetimes times;
    const char *textFormula = "\"keep\"";
    const char *numberFormula = "7";
    const char *timeFormula = "[2026-12-31T10:30:00Z]";
    struct Case {
        KVItem *item;
        const char *value;    // what the item holds
        const char *other[2]; // results of the other types
    } cases[] = {
        {&text, textFormula, {numberFormula, timeFormula}},
        {&numbers, numberFormula, {textFormula, timeFormula}},
        {&times, timeFormula, {textFormula, numberFormula}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(KVFormula(c.value).Evaluate(c.item), KVNOERROR);
        // Remembered to show that a refused result leaves the very same body in place, which is
        // stricter than finding an equal value afterwards.
        const KVItemBody *body = c.item->GetItemBody();
        ASSERT_NE(body, nullptr);
        for (const char *other : c.other) {
            SCOPED_TRACE(other);
            EXPECT_EQ(KVFormula(other).Evaluate(c.item), KVERR_ITEM_MISMATCH);
            EXPECT_EQ(c.item->GetItemBody(), body);
        }
    }
    EXPECT_EQ(Texts(text), std::vector<std::string>{"keep"});
    EXPECT_EQ(Numbers(numbers), std::vector<double>{7});
    EXPECT_EQ(Stamps(times), (std::vector<std::pair<DWORD, DWORD>>{{kHalfPastTen, kDec31}}));

    // Checks the path where the status is thrown instead of returned; the item has to stay
    // unchanged there too.
    KVSetThrowAllErrors(1);
    KVSTATUS thrown = KVNOERROR;
    try {
        KVFormula("\"abc\"").Evaluate(&numbers);
    } catch (KVSTATUS s) {
        thrown = s;
    }
    // Reached whether or not the call threw a status. Left on, the switch would make later failing
    // calls throw where tests compare returned values.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(thrown, KVERR_ITEM_MISMATCH);
    EXPECT_EQ(Numbers(numbers), std::vector<double>{7});
}

TEST_F(Evaluate, FailuresLeaveTheItemUnchanged) {
    KVText text;
    ASSERT_EQ(text.SetValue(KVString("keep"), 0), KVNOERROR);
    // A failure inside the formula comes back as the platform's own error code wrapped in a
    // KVSTATUS, not as a general evaluation error.
    EXPECT_EQ(KVFormula("1 / 0").Evaluate(&text), KVMakeKVSTATUS(ERR_FORMULA_DIVIDE_BY_ZERO));
    EXPECT_EQ(KVFormula("@Error").Evaluate(&text), KVMakeKVSTATUS(ERR_FORMULA_ERROR_VALUE));
    EXPECT_EQ(Texts(text), std::vector<std::string>{"keep"});

    KVFormula f("1");
    EXPECT_EQ(f.Evaluate(nullptr), KVERR_NULL_POINTER_PARAMETER);
    // A body without code, used directly rather than through a handle. No handle owns it, so the
    // test deletes it itself.
    KVFormulaBody *empty = new KVFormulaBody;
    EXPECT_EQ(empty->Evaluate(&text), KVERR_OBJECT_NOT_INITIALIZED);
    delete empty;
}

TEST_F(Evaluate, ResultWithoutDataLeavesTheItemWithoutABody) {
    KVText text;
    ASSERT_EQ(text.SetValue(KVString("keep"), 0), KVNOERROR);
    // Success does not promise a body: callers have to test IsNull before using the item. The old
    // value is gone as well, whereas a failed evaluation keeps it.
    ASSERT_EQ(KVFormula("\"\"").Evaluate(&text), KVNOERROR);
    EXPECT_TRUE(text.IsNull());
}

TEST_F(Evaluate, TheComputeContextFollowsTheCode) {
    KVFormula f("\"one\"");
    KVFormulaBody *body = f.GetFormulaBody();
    KVText text;
    ASSERT_EQ(body->Evaluate(&text), KVNOERROR);
    // The second run uses the same code, so anything kept from the first run has to give the same
    // result again.
    ASSERT_EQ(body->Evaluate(&text), KVNOERROR);
    EXPECT_EQ(Texts(text), std::vector<std::string>{"one"});

    // New code makes a context built for the old code useless. If it were kept, the next
    // evaluation would still give "one".
    ASSERT_EQ(body->SetText("\"two\"", nullptr, nullptr), KVNOERROR);
    ASSERT_EQ(body->Evaluate(&text), KVNOERROR);
    EXPECT_EQ(Texts(text), std::vector<std::string>{"two"});

    KVFormula three("\"three\"");
    // Code can also arrive already compiled, without passing through SetText, so this path has to
    // drop the old context as well.
    ASSERT_EQ(body->SetCode(three.GetCode(), three.GetCodeLength(), 0), KVNOERROR);
    ASSERT_EQ(body->Evaluate(&text), KVNOERROR);
    EXPECT_EQ(Texts(text), std::vector<std::string>{"three"});

    // Through the handle, which keeps its own body.
    ASSERT_EQ(f.SetText("\"four\""), KVNOERROR);
    ASSERT_EQ(f.Evaluate(&text), KVNOERROR);
    EXPECT_EQ(Texts(text), std::vector<std::string>{"four"});
}

} // namespace
