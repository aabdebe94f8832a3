// The agent body's note side: the action items, the comment, server,
// template and public-access items read and written on the open note with
// a transfer flag; names and titles; the Java description of agents and
// script libraries; and the database's list of agents.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "folio/ods.h"
#include "kvapi/agents/simpleactions/kvsact_1.h"
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/scripts/kvscrlb.h"
#include "kvapi/foundation/kvitem.h"
#include "testutil.h"

namespace {

using namespace agenttest;

// The length is given explicitly because the items compared below are binary. Expected values are
// built as this header plus a record, and a value holding the header alone is a case of its own in
// several tests.
const std::string kHeader("\x81\x02", 2);

// Records in their stored form.
template <class Rec> std::string Stored(WORD odsType, const Rec &rec) {
    // ODSLength gives the size of the stored form, which can differ from sizeof(rec) because of
    // padding in memory. The buffer must therefore be sized from it and not from the struct.
    std::string out(ODSLength(odsType), '\0');
    // ODSWriteMemory moves the pointer it is handed past what it wrote, so it gets a copy and the
    // start of the string stays with out.
    void *p = &out[0];
    ODSWriteMemory(&p, odsType, &rec, 1);
    return out;
}

// A formula record (signature, length, flags, code length) and its code.
std::string FormulaRecord(DWORD flags, const std::string &code, WORD signature = SIG_ACTION_FORMULA) {
    // The braces zero every member, so a field not set below is stored as zero and the byte
    // comparisons stay repeatable.
    ODS_ACTIONFORMULA_REC rec{};
    rec.Header.Signature = signature;
    // The header length covers the fixed record and the code behind it, while FormulaLength counts
    // the code alone. For "ab" the two differ by ODSLength(ODS_ACTIONFORMULA).
    rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONFORMULA) + code.size());
    rec.Flags = flags;
    rec.FormulaLength = static_cast<WORD>(code.size());
    return Stored(ODS_ACTIONFORMULA, rec) + code;
}

// The declared length is a parameter of its own and is not taken from data, so that a test can
// store a record that claims more than it carries, such as 9 with the five bytes of "short". The
// header length still follows the real bytes.
std::string ScriptRecord(DWORD length, const std::string &data) {
    ODS_ACTIONSCRIPT_REC rec{};
    rec.Header.Signature = SIG_ACTION_SCRIPT;
    rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONSCRIPT) + data.size());
    rec.DataLength = length;
    return Stored(ODS_ACTIONSCRIPT, rec) + data;
}

// Value of a number range: a word with the count of single numbers (1), a word with the count of
// ranges (0), then the double. The 4 is needed because the literal holds NULs that would otherwise
// end it at the first one.
std::string NumberValue(double n) {
    return std::string("\1\0\0\0", 4) + std::string(reinterpret_cast<const char *>(&n), sizeof n);
}

// Value of a text list: the count, then the length words of the entries, then their characters
// without terminators. {"one", "two"} becomes the words 2, 3, 3 and "onetwo", 12 bytes in all.
std::string TextList(const std::vector<std::string> &entries) {
    std::string out(2, '\0');
    const WORD count = static_cast<WORD>(entries.size());
    std::memcpy(&out[0], &count, 2);
    for (const std::string &e : entries) {
        const WORD length = static_cast<WORD>(e.size());
        out.append(reinterpret_cast<const char *>(&length), 2);
    }
    // A second loop is needed because no text may come before the last length word.
    for (const std::string &e : entries)
        out += e;
    return out;
}

// Base of the tests that work on an agent's body directly. The last argument of the body's getters
// and setters picks the side: 1 is the open note, 0 is the agent as held in memory.
class AgentTransferTest : public AgentTest {
protected:
    void TearDown() override {
        // The handles are let go before the base fixture's teardown, so that no agent kept here is
        // still held while the base takes down what it set up.
        agents_.clear();
        AgentTest::TearDown();
    }
    // A new shared agent; its body, whose note stays open.
    KVAgentBody *NewAgent(const char *name) {
        // Growing the vector can move the handles, so a reference to agents_.back() holds only
        // until the next NewAgent. The tests keep the body pointer for longer use and take the
        // reference after the last agent is made.
        agents_.emplace_back();
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer.
        EXPECT_EQ(KVNOERROR, db_.CreateAgent(KVString(name), 1, &agents_.back()));
        return agents_.back().GetAgentBody();
    }
    // Writes raw bytes to the note, past the agent's own setters, so the action in memory does not
    // change. An item of the same name is replaced, which lets a loop store one value after
    // another. A failed ASSERT leaves this helper only, not the calling test.
    static void Put(KVNoteBody *body, const char *name, uint16_t type, const std::string &value) {
        ASSERT_EQ(KVNOERROR,
                  body->CreateItem(KVString(name), type, value.data(), static_cast<uint32_t>(value.size()),
                                   KVITEMFLAG_SIGN, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    }
    // The value of the open note's item without its type word; "-" without one.
    static std::string Value(KVNoteBody *body, const char *name) {
        // "-" keeps a missing item apart from one whose value is empty, which comes back as "".
        if (!body->HasItem(KVString(name)))
            return "-";
        KVItem item;
        EXPECT_EQ(KVNOERROR, body->GetItem(KVString(name), &item));
        // GetValueSize counts the two-byte type word in front of the value, so the buffer is 2
        // shorter and the read starts at offset 2.
        std::string bytes(item.GetValueSize() - 2, '\0');
        EXPECT_EQ(KVNOERROR, item.Read(2, static_cast<uint32_t>(bytes.size()), &bytes[0]));
        return bytes;
    }
    // An emptied list, and one holding a modify-field action.
    static void Lists(KVSimpleActions *empty, KVSimpleActions *one) {
        // Appending and then deleting gives a list that exists but has no entries. A
        // default-constructed KVSimpleActions is a null list instead, and the tests check that
        // both are written alike.
        ASSERT_EQ(KVNOERROR, empty->Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)));
        ASSERT_EQ(KVNOERROR, empty->Delete(0, 1));
        KVSimpleModifyFieldAction modify;
        ASSERT_EQ(KVNOERROR, modify.SetFieldName(KVString("Status")));
        ASSERT_EQ(KVNOERROR, modify.SetValueString(KVString("seen")));
        ASSERT_EQ(KVNOERROR, one->Append(modify));
    }
    // Reads the number through the note handle instead of the body's getter, so a setter is not
    // checked against its own reader. A missing item gives 0, which no setter test here expects.
    static int32_t AssistType(KVNoteBody *body) {
        return VDBItemGetLong(body->GetNoteHandle(), "$AssistType", 0);
    }

    // Keeps the agents alive for the length of a test; the body pointers given out by NewAgent are
    // used while their handle stays in here.
    std::vector<KVAgent> agents_;
};

// --- The action items -----------------------------------------------------------------------

TEST_F(AgentTransferTest, TheKindIsReadFromAssistType) {
    KVAgentBody *body = NewAgent("Kinds");
    // In hexadecimal 65410 is 0xFF82, 65412 is 0xFF84, 65413 is 0xFF85 and 65427 is 0xFF93. Two
    // numbers, 65412 and 65426, both mean a formula. The values -1, 0 and 136 show that numbers
    // outside the formula, script and Java ones are read as simple actions.
    const struct {
        double stored;
        KVACTIONTYPE kind;
    } cases[] = {{-1, KVACTIONTYPE_SIMPLEACTIONS},    {0, KVACTIONTYPE_SIMPLEACTIONS},
                 {65410, KVACTIONTYPE_SIMPLEACTIONS}, {136, KVACTIONTYPE_SIMPLEACTIONS},
                 {65412, KVACTIONTYPE_FORMULA},       {65426, KVACTIONTYPE_FORMULA},
                 {65413, KVACTIONTYPE_ORIELSCRIPT},   {65427, KVACTIONTYPE_JAVA}};
    for (const auto &c : cases) {
        Put(body, "$AssistType", DATATYPE_NUMBER_RANGE, NumberValue(c.stored));
        EXPECT_EQ(c.kind, body->GetActionType(1)) << c.stored;
        // Put changed the note only, so the kind in memory must stay at a new agent's simple
        // actions in each round.
        EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, body->GetActionType(0)) << c.stored;
    }
    ASSERT_EQ(KVNOERROR, body->DeleteItem(KVString("$AssistType"), 1));
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, body->GetActionType(1));
}

TEST_F(AgentTransferTest, SetActionTypeWritesTheKindsNumber) {
    // The refusals below are compared as returned statuses, so throwing is turned off for as long
    // as this object lives.
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Numbers");
    KVSimpleActions empty, one, null;
    Lists(&empty, &one);
    // A missing list pointer, a null list and an emptied list all store -1. A simple-action list
    // needs at least one entry to store 0xFF82, which is 65410, one of the numbers read back as
    // simple actions above.
    const struct {
        KVACTIONTYPE kind;
        KVSimpleActions *list;
        int32_t stored;
    } cases[] = {{KVACTIONTYPE_FORMULA, nullptr, 65412},    {KVACTIONTYPE_ORIELSCRIPT, nullptr, 65413},
                 {KVACTIONTYPE_JAVA, nullptr, 65427},       {KVACTIONTYPE_SIMPLEACTIONS, nullptr, -1},
                 {KVACTIONTYPE_SIMPLEACTIONS, &null, -1},   {KVACTIONTYPE_SIMPLEACTIONS, &empty, -1},
                 {KVACTIONTYPE_SIMPLEACTIONS, &one, 0xFF82}};
    for (const auto &c : cases) {
        ASSERT_EQ(KVNOERROR, body->SetActionType(c.kind, c.list)) << c.kind;
        EXPECT_EQ(c.stored, AssistType(body)) << c.kind;
    }
    // Neither a system command nor JavaScript is an agent's action.
    for (KVACTIONTYPE other : {KVACTIONTYPE_SYSTEMCOMMAND, KVACTIONTYPE_JAVASCRIPT, KVACTIONTYPE_NONE}) {
        EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetActionType(other, nullptr)) << other;
        // The last accepted row left 0xFF82 on the note, so a refused kind that had already
        // written its number would show here.
        EXPECT_EQ(0xFF82, AssistType(body)) << other;
    }
}

TEST_F(AgentTransferTest, ValidActionItemsByKind) {
    KVAgentBody *body = NewAgent("Valid");
    const std::string deleteRecord("\x88\x02", 2);
    // The five numbers are the expected answers for each kind. The header alone suits every kind,
    // a header cut to one byte suits none, and otherwise the signature after the header decides.
    // No row with a record is a system command. The Java row declares a length of 10 but carries
    // four bytes and still counts, so the check does not hold the record against its length.
    const struct {
        std::string value;
        int formula, script, simple, command, java;
    } cases[] = {
        {kHeader, 1, 1, 1, 1, 1},
        {std::string("\x81", 1), 0, 0, 0, 0, 0},
        {kHeader + FormulaRecord(0, "ab"), 1, 0, 0, 0, 0},
        {kHeader + FormulaRecord(0, "ab", SIG_ACTION_FORMULAONLY), 1, 0, 0, 0, 0},
        {kHeader + ScriptRecord(0, ""), 0, 1, 0, 0, 0},
        {kHeader + ModifyFieldAction("A", "b"), 0, 0, 1, 0, 0},
        {kHeader + deleteRecord, 0, 0, 1, 0, 0},
        {kHeader + std::string("\x93\xFF\x0A\x00", 4), 0, 0, 0, 0, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto &c = cases[i];
        Put(body, "$AssistAction", 16, c.value);
        // Fetched anew in each round, because Put replaces the item and an earlier KVItem would
        // describe the old one.
        KVItem item;
        ASSERT_EQ(KVNOERROR, body->GetItem(KVString("$AssistAction"), &item));
        EXPECT_EQ(c.formula, body->IsValidActionItem(item, KVACTIONTYPE_FORMULA)) << i;
        EXPECT_EQ(c.script, body->IsValidActionItem(item, KVACTIONTYPE_ORIELSCRIPT)) << i;
        EXPECT_EQ(c.simple, body->IsValidActionItem(item, KVACTIONTYPE_SIMPLEACTIONS)) << i;
        EXPECT_EQ(c.command, body->IsValidActionItem(item, KVACTIONTYPE_SYSTEMCOMMAND)) << i;
        EXPECT_EQ(c.java, body->IsValidActionItem(item, KVACTIONTYPE_JAVA)) << i;
    }
}

TEST_F(AgentTransferTest, FormulaKindsAreWrittenAsRecordFlagsAndReadBack) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Formulas");
    const KVFormula formula("FIELD Status := \"done\"");
    // The kind is stored in the record's flags: select is 1, new copy is 2, and modify is the
    // absence of both. A kind outside the three, here 7, is stored without flags and so comes back
    // as modify.
    const struct {
        uint32_t kind;
        DWORD flags;
        KVAGENTFORMULATYPE back;
    } cases[] = {{KVAGENTFORMULATYPE_SELECT, 1, KVAGENTFORMULATYPE_SELECT},
                 {KVAGENTFORMULATYPE_NEW_COPY, 2, KVAGENTFORMULATYPE_NEW_COPY},
                 {KVAGENTFORMULATYPE_MODIFY, 0, KVAGENTFORMULATYPE_MODIFY},
                 {7, 0, KVAGENTFORMULATYPE_MODIFY}};
    for (const auto &c : cases) {
        ASSERT_EQ(KVNOERROR, body->SetFormula(formula, static_cast<KVAGENTFORMULATYPE>(c.kind), 1));
        const std::string stored = Value(body, "$AssistAction");
        // The code is compiled and may contain NULs, so the expected string is built with
        // GetCodeLength and not up to the first zero byte.
        ASSERT_EQ(kHeader + FormulaRecord(c.flags, std::string(formula.GetCode(), formula.GetCodeLength())),
                  stored)
            << c.kind;
        EXPECT_EQ(65412, AssistType(body));
        KVFormula read;
        KVAGENTFORMULATYPE kind = KVAGENTFORMULATYPE_MODIFY;
        // This works although the agent in memory still holds simple actions: with flag 1
        // GetFormula goes by the kind stored on the note, which SetFormula wrote together with the
        // action.
        ASSERT_EQ(KVNOERROR, body->GetFormula(&read, &kind, 1));
        EXPECT_EQ(c.back, kind) << c.kind;
        EXPECT_EQ(Text(formula.GetText()), Text(read.GetText()));
    }
    // Writing the note leaves the action in memory as it was.
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, body->GetActionType(0));

    // A null formula: a record without code, which reads back as the kind
    // alone, the caller's formula untouched.
    ASSERT_EQ(KVNOERROR, body->SetFormula(KVFormula(), KVAGENTFORMULATYPE_SELECT, 1));
    EXPECT_EQ(kHeader + FormulaRecord(1, ""), Value(body, "$AssistAction"));
    // A formula with a known text, so that the checks below can tell an untouched argument from
    // one that was overwritten. It has to keep "1" through each refusal that follows.
    KVFormula kept("1");
    KVAGENTFORMULATYPE kind = KVAGENTFORMULATYPE_MODIFY;
    ASSERT_EQ(KVNOERROR, body->GetFormula(&kept, &kind, 1));
    EXPECT_EQ(KVAGENTFORMULATYPE_SELECT, kind);
    EXPECT_EQ("1", Text(kept.GetText()));

    // Stored records of another kind (no formula to read, nor to write back),
    // or cut short; the caller's formula stays untouched.
    Put(body, "$AssistAction", 16, kHeader + ScriptRecord(0, ""));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, body->GetFormula(&kept, &kind, 1));
    EXPECT_EQ("1", Text(kept.GetText()));
    EXPECT_EQ(KVAGENTFORMULATYPE_SELECT, kind);
    // For a formula the header alone is an error, as the record is expected behind it.
    // GetOrielScript takes the same value as an empty script.
    Put(body, "$AssistAction", 16, kHeader);
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, body->GetFormula(&kept, &kind, 1));
    std::string longCode = kHeader + FormulaRecord(0, "ab");
    // The offset skips the 2 header bytes, then the record's signature (2), length (2) and flags
    // (4), and lands on the low byte of the code length. It now claims 40 bytes where two follow.
    longCode[2 + 8] = 40; // code length past the value
    Put(body, "$AssistAction", 16, longCode);
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, body->GetFormula(&kept, &kind, 1));
    // Without the item: a null formula that modifies.
    ASSERT_EQ(KVNOERROR, body->DeleteItem(KVString("$AssistAction"), 1));
    ASSERT_EQ(KVNOERROR, body->GetFormula(&kept, &kind, 1));
    // A missing item is a success, so here the caller's formula is replaced by a null one, unlike
    // in the refused reads above.
    EXPECT_TRUE(kept.IsNull());
    EXPECT_EQ(KVAGENTFORMULATYPE_MODIFY, kind);

    // Another kind on the note, or a pointer missing.
    Put(body, "$AssistType", DATATYPE_NUMBER_RANGE, NumberValue(-1));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, body->GetFormula(&kept, &kind, 1));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetFormula(nullptr, &kind, 1));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetFormula(&kept, nullptr, 0));
}

TEST_F(AgentTransferTest, ScriptsAreWrittenWithTheirTerminatorAndObjectCode) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Scripts");
    KVOrielScript script;
    // The kind in memory decides, whatever the note holds.
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(KVOrielScript(KVString("Print 1")), 1));
    EXPECT_EQ(65413, AssistType(body));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, body->GetOrielScript(&script, 1));
    // Flag 0 makes the agent an OrielScript one in memory. The reads in the rest of this test
    // depend on it, since GetOrielScript checks that side even when it reads the note.
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(KVOrielScript(KVString("")), 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetOrielScript(nullptr, 1));

    const std::string code(40, '\x07'); // longer than the source
    // The source goes to "$AssistAction" with its terminator counted: the 7 characters of "Print
    // 1" are stored as 8 bytes. An empty source is stored with length 0 and no terminator. The
    // object code goes to "$AssistAction_Ex" in a record of the same shape, with no byte added.
    const struct {
        KVOrielScript script;
        std::string action, extra;
    } cases[] = {
        {KVOrielScript(KVString("")), kHeader + ScriptRecord(0, ""), kHeader + ScriptRecord(0, "")},
        {KVOrielScript(KVString("Print 1"), code.data(), static_cast<uint32_t>(code.size())),
         kHeader + ScriptRecord(8, std::string("Print 1\0", 8)), kHeader + ScriptRecord(40, code)},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(KVNOERROR, body->SetOrielScript(c.script, 1));
        EXPECT_EQ(c.action, Value(body, "$AssistAction"));
        EXPECT_EQ(c.extra, Value(body, "$AssistAction_Ex"));
        ASSERT_EQ(KVNOERROR, body->GetOrielScript(&script, 1));
        EXPECT_EQ(Text(c.script.GetSource()), Text(script.GetSource()));
        // The two lengths, 8 and 40, lie far apart, so a length taken from the wrong item would be
        // noticed.
        EXPECT_EQ(c.script.GetObjectCodeLength(), script.GetObjectCodeLength());
    }
    // The header alone: an empty script, the object code not read.
    Put(body, "$AssistAction", 16, kHeader);
    ASSERT_EQ(KVNOERROR, body->GetOrielScript(&script, 1));
    EXPECT_EQ("", Text(script.GetSource()));
    EXPECT_EQ(0u, script.GetObjectCodeLength());
    // An object-code item no longer than header and record: no code.
    Put(body, "$AssistAction", 16, kHeader + ScriptRecord(3, std::string("ab\0", 3)));
    // The record claims 9 bytes but the value ends right behind it. That counts as having no
    // object code and is not an error, and the source is still read.
    Put(body, "$AssistAction_Ex", 20, kHeader + ScriptRecord(9, ""));
    ASSERT_EQ(KVNOERROR, body->GetOrielScript(&script, 1));
    EXPECT_EQ("ab", Text(script.GetSource()));
    EXPECT_EQ(0u, script.GetObjectCodeLength());
    // Damaged values.
    const struct {
        std::string action;
        KVSTATUS status;
    } damaged[] = {{std::string("\x81", 1), KVERR_OBJECT_CORRUPTED},
                   {kHeader + "\x85\xFF", KVERR_OBJECT_CORRUPTED},
                   {kHeader + ScriptRecord(9, "short"), KVERR_OBJECT_CORRUPTED},
                   {kHeader + ScriptRecord(0xFFFFFFF0u, "x"), KVERR_OBJECT_CORRUPTED},
                   {kHeader + FormulaRecord(0, "abcdefgh"), KVERR_INVALID_AGENT_TYPE}};
    for (const auto &d : damaged) {
        Put(body, "$AssistAction", 16, d.action);
        EXPECT_EQ(d.status, body->GetOrielScript(&script, 1)) << d.action.size();
    }
    // A null script value has nothing to write.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body->SetOrielScript(KVOrielScript(), 1));
}

TEST_F(AgentTransferTest, SimpleActionsAreWrittenAsARecordList) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Simple");
    KVSimpleActions empty, one;
    Lists(&empty, &one);
    // nullptr stands for a null list. Null and emptied lists leave the same trace on the note, -1
    // and a bare header, so a reader cannot tell them apart afterwards.
    const struct {
        const KVSimpleActions *list;
        int32_t type;
        uint32_t count;
    } cases[] = {{nullptr, -1, 0}, {&empty, -1, 0}, {&one, 0xFF82, 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(KVNOERROR, body->SetSimpleActions(c.list ? *c.list : KVSimpleActions(), 1));
        EXPECT_EQ(c.type, AssistType(body));
        // Simple actions have nothing for the second item, but it is still written with the
        // header, whatever the count.
        EXPECT_EQ(kHeader, Value(body, "$AssistAction_Ex"));
        // Compares two truth values: the action item must be the bare header exactly when the list
        // has no entries, and must be something more when it has one.
        EXPECT_EQ(c.count == 0, Value(body, "$AssistAction") == kHeader);
        KVSimpleActions read;
        ASSERT_EQ(KVNOERROR, body->GetSimpleActions(&read, 1));
        EXPECT_EQ(c.count, read.GetCount());
    }
    // A formula record after the header is no simple action.
    Put(body, "$AssistAction", 16, kHeader + FormulaRecord(0, "ab"));
    KVSimpleActions read;
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, body->GetSimpleActions(&read, 1));
    // Without the item: a null list.
    ASSERT_EQ(KVNOERROR, body->DeleteItem(KVString("$AssistAction"), 1));
    ASSERT_EQ(KVNOERROR, body->GetSimpleActions(&read, 1));
    // A missing item gives a null list. The bare header, read in the loop above, gives a count of
    // 0.
    EXPECT_TRUE(read.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetSimpleActions(nullptr, 1));
    // Memory still holds simple actions, so this refusal comes from the number on the note.
    // GetOrielScript differs here, as it goes by the kind in memory.
    Put(body, "$AssistType", DATATYPE_NUMBER_RANGE, NumberValue(65413));
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, body->GetSimpleActions(&read, 1));
}

// --- Search criteria ------------------------------------------------------------------------

TEST_F(AgentTransferTest, SearchesMoveBetweenMemoryAndTheNote) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Criteria");
    KVSearches two;
    // Two searches of different types, so that the order as well as the count can be checked after
    // the round trip.
    ASSERT_EQ(KVNOERROR, two.Append(KVSearchByAuthor(KVMakeText({KVString("CN=Ann/O=Test")}), 1)));
    ASSERT_EQ(KVNOERROR, two.Append(KVSearchByPlainText(KVString("pie"))));

    // Written to the note at once; memory keeps what it had.
    ASSERT_EQ(KVNOERROR, body->SetSearches(two, 1));
    KVSearches read;
    ASSERT_EQ(KVNOERROR, body->GetSearches(&read, 0));
    // The list in memory may be null or just empty at this point, and the guard lets either pass
    // as a count of 0.
    EXPECT_EQ(0u, read.IsNull() ? 0u : read.GetCount());
    ASSERT_EQ(KVNOERROR, body->GetSearches(&read, 1));
    ASSERT_EQ(2u, read.GetCount());
    EXPECT_EQ(KVSEARCHTYPE_BY_AUTHOR, read[0].GetSearchType());
    EXPECT_EQ(KVSEARCHTYPE_BY_PLAIN_TEXT, read[1].GetSearchType());

    // And the other way: memory only, the note keeps its item.
    ASSERT_EQ(KVNOERROR, body->SetSearches(KVSearches(static_cast<KVSearchesBody *>(nullptr)), 0));
    ASSERT_EQ(KVNOERROR, body->GetSearches(&read, 1));
    EXPECT_EQ(2u, read.GetCount());

    // A null list stores the query header alone.
    ASSERT_EQ(KVNOERROR, body->SetSearches(KVSearches(static_cast<KVSearchesBody *>(nullptr)), 1));
    // The item stays on the note with the size of one query header; a null list does not delete
    // it.
    EXPECT_EQ(ODSLength(ODS_ASSISTQUERYHEADER), Value(body, "$AssistQuery").size());

    // Stored values read from the note; a refused one leaves the caller's
    // list as it was.
    const std::string header = Value(body, "$AssistQuery");
    // A missing item, a bare header and an empty value all mean that there are no criteria, and
    // the read succeeds. Only the record with a signature that does not belong to a search is
    // refused.
    const struct {
        const char *what;
        bool present;
        std::string value;
        KVSTATUS status;
    } stored[] = {
        {"no item", false, "", KVNOERROR},
        {"the header alone", true, header, KVNOERROR},
        {"an empty value", true, "", KVNOERROR},
        {"a record of signature 0xFF84", true, header + std::string("\x84\xFF\x04\x00", 4),
         KVERR_OBJECT_CORRUPTED},
    };
    for (const auto &c : stored) {
        SCOPED_TRACE(c.what);
        if (c.present)
            Put(body, "$AssistQuery", 15, c.value);
        else
            ASSERT_EQ(KVNOERROR, body->DeleteItem(KVString("$AssistQuery"), 1));
        // The list starts out with two entries, so a count of 0 proves that it was replaced and a
        // count of 2 that it was left alone.
        KVSearches list = two;
        EXPECT_EQ(c.status, body->GetSearches(&list, 1));
        EXPECT_EQ(c.status == KVNOERROR ? 0u : 2u, list.IsNull() ? 0u : list.GetCount());
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetSearches(nullptr, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetSearches(nullptr, 1));
}

// --- Java code on the note -------------------------------------------------------------------

class AgentJavaTransferTest : public AgentTransferTest {
protected:
    void SetUp() override {
        AgentTransferTest::SetUp();
        dir_ = DataDir().File("classes");
        // The directory must exist before the files are opened, since an ofstream does not create
        // it and would fail without a word.
        std::filesystem::create_directories(dir_);
        for (const char *name : {"A.class", "B.class"})
            std::ofstream(dir_ + "/" + name, std::ios::binary) << "code of " << name;
    }
    // A saved Java agent whose code set has imported the files.
    KVAgentBody *JavaAgent(const char *name, std::initializer_list<const char *> files) {
        // NewAgent keeps the handle in agents_, so agents_.back() below is the agent just made and
        // the returned body outlives this call.
        KVAgentBody *body = NewAgent(name);
        KVAgentJava bound;
        // The set is created with the class, the source directory and an empty file list. It comes
        // back bound to the agent, so each ImportFile below works on the agent's own note.
        EXPECT_EQ(KVNOERROR, agents_.back().CreateJavaCode(KVString("app.Main"), KVString(dir_.c_str()),
                                                           KVMakeText({}), &bound));
        for (const char *f : files)
            EXPECT_EQ(KVNOERROR, bound.ImportFile(KVString(f), KVString()));
        return body;
    }
    // Holds A.class and B.class and is passed as the code path of each agent made by JavaAgent.
    std::string dir_;
};

TEST_F(AgentJavaTransferTest, ClearingJavaAttachmentsFollowsTheKindInMemory) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = JavaAgent("Files", {"A.class", "B.class"});
    KVAgentJava read;
    ASSERT_EQ(KVNOERROR, body->GetJavaCode(&read, 1));
    EXPECT_EQ(2u, read.GetFilenames().GetCount());
    // The set that was read points back to the body it came from, which later calls on it need in
    // order to reach the note.
    EXPECT_EQ(body, read.GetNoteBody());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetJavaCode(nullptr, 0));

    // A formula written on the note while the agent is still Java in
    // memory: the code files go first.
    ASSERT_EQ(KVNOERROR, body->SetFormula(KVFormula("1"), KVAGENTFORMULATYPE_SELECT, 1));
    EXPECT_FALSE(body->HasAttachment(KVString("A.class")));
    EXPECT_FALSE(body->HasAttachment(KVString("B.class")));

    // Switched in memory first, the files stay on the note through the save.
    KVAgentBody *other = JavaAgent("Kept", {"A.class"});
    // Taken after the last JavaAgent call of this test, because another agent added to agents_
    // could move the handle.
    KVAgent &handle = agents_.back();
    ASSERT_EQ(KVNOERROR, handle.SetFormula(KVFormula("1"), KVAGENTFORMULATYPE_SELECT));
    // Memory now says formula, so this call finds no Java agent and removes nothing. The order
    // matters: writing the formula to the note first, as above, removes the files.
    ASSERT_EQ(KVNOERROR, other->ClearJavaAttachments());
    ASSERT_EQ(KVNOERROR, handle.Save());
    EXPECT_TRUE(other->HasAttachment(KVString("A.class")));
    // After the save the agent is a formula on both sides, so its Java code cannot be read
    // although A.class is still attached.
    EXPECT_EQ(KVERR_INVALID_AGENT_TYPE, other->GetJavaCode(&read, 1));
}

TEST_F(AgentJavaTransferTest, TheImportedKindIsLetterJAndIsWrittenAtOnce) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = JavaAgent("Letters", {"A.class"});
    KVAgentJava code;
    ASSERT_EQ(KVNOERROR, body->GetJavaCode(&code, 0));
    KVDesignFlags flags;
    // The order 0, 1, 0 covers the change in both directions and ends with an agent built from
    // source.
    for (int imported : {0, 1, 0}) {
        ASSERT_EQ(KVNOERROR, code.SetIsImportedJava(imported));
        // The flags are loaded from the open note again in each round without a save in between,
        // so a change kept only in memory would fail here.
        ASSERT_EQ(KVNOERROR, flags.Load(body));
        EXPECT_EQ(!imported, flags.GetIsJavaAgentWithSource()) << imported;
        // A fresh set, so the value checked comes from the note and not from the object that was
        // just changed.
        KVAgentJava read(body);
        ASSERT_EQ(KVNOERROR, read.LoadJavaCodeInfo());
        EXPECT_EQ(imported, read.GetIsImportedJava());
    }
    // The description follows the action header on an agent.
    const std::string stored = Value(body, "$AssistAction");
    EXPECT_EQ(kHeader, stored.substr(0, 2));

    // Without "$Flags" the names are read and the kind stays as it was.
    ASSERT_EQ(KVNOERROR, code.SetBaseClassName(KVString("app.Other")));
    ASSERT_EQ(KVNOERROR, body->DeleteItem(KVString("$Flags"), 1));
    // The letter last written stood for 0, while a set built from names starts as imported. The 1
    // expected below is therefore this object's own value, kept because there was no "$Flags" to
    // read.
    KVAgentJava read(KVString("app.Before"), KVString("before"), KVMakeText({}), body, nullptr);
    EXPECT_EQ(KVWARN_NOT_FOUND, read.LoadJavaCodeInfo());
    EXPECT_EQ("app.Other", Text(read.GetBaseClassName()));
    EXPECT_EQ(1, read.GetIsImportedJava());
    // Saving also ends in the warning, and it does not bring the missing "$Flags" back.
    EXPECT_EQ(KVWARN_NOT_FOUND, code.SaveJavaCodeInfo());
    EXPECT_FALSE(body->HasItem(KVString("$Flags")));
}

TEST_F(AgentJavaTransferTest, StoredListsAndLengthsAreReadWithinTheItem) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = JavaAgent("Lists", {});
    KVAgentJava code;
    ASSERT_EQ(KVNOERROR, body->GetJavaCode(&code, 0));
    // Makes sure the description is on the note before its bytes are taken apart below.
    ASSERT_EQ(KVNOERROR, code.SaveJavaCodeInfo());
    // An empty file list is its two NULs.
    std::string stored = Value(body, "$AssistAction");
    ODS_ACTIONJAVA_REC rec{};
    const size_t recLength = ODSLength(ODS_ACTIONJAVA);
    ASSERT_GE(stored.size(), 2 + recLength);
    // ODSReadMemory moves the pointer past the record, so it works on a separate variable and
    // stored can still be cut up by offset.
    void *at = &stored[2];
    ODSReadMemory(&at, ODS_ACTIONJAVA, &rec, 1);
    EXPECT_EQ(2u, rec.FileListLength);
    KVAgentJava read(body);
    ASSERT_EQ(KVNOERROR, read.LoadJavaCodeInfo());
    EXPECT_EQ(0u, read.GetFilenames().GetCount());

    // Names stored with spaces around them come back trimmed.
    const std::string files = std::string(" A.class \0B.class  \0\0", 20);
    rec.FileListLength = static_cast<WORD>(files.size());
    // Offset of the file list in the value: the two header bytes, the record, the class name and
    // the code path come before it, and the record gives the lengths of the last two.
    const size_t listAt = 2 + recLength + rec.ClassNameLength + rec.CodePathLength;
    // The value is put together again from the header, the changed record, the untouched names,
    // the new file list and the remainder. The remainder starts at listAt + 2 because the old list
    // was two bytes long; rec.FileListLength already holds the new size.
    std::string spaced = stored.substr(0, 2) + Stored(ODS_ACTIONJAVA, rec) +
                         stored.substr(2 + recLength, listAt - 2 - recLength) + files +
                         stored.substr(listAt + 2);
    Put(body, "$AssistAction", 16, spaced);
    ASSERT_EQ(KVNOERROR, read.LoadJavaCodeInfo());
    const std::vector<KVString> names = KVTextEntries(read.GetFilenames());
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("A.class", Text(names[0]));
    EXPECT_EQ("B.class", Text(names[1]));

    // A length past the item's end is refused and the set stays as it was.
    rec.LibraryListLength = 400;
    spaced.replace(2, recLength, Stored(ODS_ACTIONJAVA, rec));
    Put(body, "$AssistAction", 16, spaced);
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, read.LoadJavaCodeInfo());
    // These are the two names from the load before, so the lengths must be checked before any
    // member of the set is replaced.
    EXPECT_EQ(2u, read.GetFilenames().GetCount());
    // One byte after the header is too short for the record itself, and it is refused with the
    // same status as a list that runs past the end.
    Put(body, "$AssistAction", 16, kHeader + "\x93");
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, read.LoadJavaCodeInfo());
}

TEST_F(AgentJavaTransferTest, AScriptLibrarysDescriptionHasNoHeader) {
    kvtest::ThrowAll off(0);
    KVScriptLibrary library;
    ASSERT_EQ(KVNOERROR, db_.CreateScriptLibrary(KVString("JavaLib"), KVSCRIPTLIBRARYTYPE_JAVA, &library));
    // The set is built by hand and bound to the library's note, since a library has no agent
    // through which to create it.
    KVAgentJava code(KVString("lib.Main"), KVString("src"), KVMakeText({KVString("A.class")}),
                     library.GetNoteBody(), nullptr);
    ASSERT_EQ(KVNOERROR, code.SaveJavaCodeInfo());
    const std::string stored = Value(library.GetNoteBody(), "$AssistAction");
    ASSERT_GE(stored.size(), 2u);
    WORD signature = 0;
    // Copied out because the string's bytes need not be aligned for a WORD.
    std::memcpy(&signature, stored.data(), 2);
    // On an agent two header bytes come before this signature; here it is the first word. Code
    // that reads the item has to know which kind of note it is on to find the record.
    EXPECT_EQ(SIG_ACTION_JAVA, signature);
    // A library keeps letter j and reads back as built from source.
    EXPECT_EQ(KVSCRIPTLIBRARYTYPE_JAVA, library.GetType());
    KVAgentJava read(library.GetNoteBody());
    ASSERT_EQ(KVNOERROR, read.LoadJavaCodeInfo());
    EXPECT_EQ("lib.Main", Text(read.GetBaseClassName()));
    // A set starts as imported when built from names, as seen in the agent test above, yet one
    // loaded from a library reports 0.
    EXPECT_EQ(0, read.GetIsImportedJava());

    // An OrielScript library has no Java code to read.
    KVScriptLibrary script;
    ASSERT_EQ(KVNOERROR,
              db_.CreateScriptLibrary(KVString("ScriptLib"), KVSCRIPTLIBRARYTYPE_ORIELSCRIPT, &script));
    KVAgentJava none(script.GetNoteBody());
    // The type of the library is what refuses this, with a status of its own and not the one used
    // for a wrong agent type.
    EXPECT_EQ(KVERR_INVALID_LIBRARY_TYPE, none.LoadJavaCodeInfo());
}

// --- Names and the other properties ----------------------------------------------------------

TEST_F(AgentTransferTest, NamesSplitIntoNameAndAlias) {
    kvtest::ThrowAll off(0);
    // Both "|" and ";" separate, and spaces around the parts are dropped. The first part that is
    // not empty becomes the name and the rest the alias, joined with " | ". When no part is left
    // for the alias the old one stays: "Start|old" given "|x" becomes "x | old".
    const struct {
        const char *before, *given, *name, *alias, *title;
    } cases[] = {
        {"Start", "Archive|arch", "Archive", "arch", "Archive | arch"},
        {"Start", " Archive ; arch ", "Archive", "arch", "Archive | arch"},
        {"Start", "a|b|c", "a", "b | c", "a | b | c"},
        {"Start|old", "Archive", "Archive", "old", "Archive | old"},
        {"Start|old", "|x", "x", "old", "x | old"},
    };
    for (const auto &c : cases) {
        KVAgentBody *body = NewAgent(c.before);
        ASSERT_EQ(KVNOERROR, body->SetName(KVString(c.given))) << c.given;
        EXPECT_EQ(c.name, Text(body->GetAgentName())) << c.given;
        EXPECT_EQ(c.alias, Text(body->GetAgentAlias())) << c.given;
        EXPECT_EQ(c.title, Text(body->GetTitle())) << c.given;
    }
    KVAgentBody *body = NewAgent("Limits");
    // An empty string and a string made only of separators are told apart by their status. The
    // longest name accepted is 129 characters, so 130 is the first length refused.
    const struct {
        std::string given;
        KVSTATUS status;
    } refused[] = {{"", KVERR_NULL_STRING_PARAMETER},
                   {"| ;", KVERR_INVALID_PARAMETER},
                   {std::string(130, 'n'), KVERR_FORM_NAME_TOO_LONG}};
    for (const auto &r : refused) {
        EXPECT_EQ(r.status, body->SetName(KVString(r.given.c_str()))) << r.given;
        EXPECT_EQ("Limits", Text(body->GetAgentName()));
    }
    ASSERT_EQ(KVNOERROR, body->SetName(KVString(std::string(129, 'n').c_str())));
    // The alias is short by itself, so the whole title must be what is measured: 129 characters,
    // the separator " | " and "a" make 133.
    EXPECT_EQ(KVERR_FORM_NAME_TOO_LONG, body->SetAlias(KVString("a")));
    ASSERT_EQ(KVNOERROR, body->SetName(KVString("Limits")));
    ASSERT_EQ(KVNOERROR, body->SetAlias(KVString("lim")));
    EXPECT_EQ("Limits | lim", Text(body->GetTitle()));
    // An empty alias removes the old one. Leaving the alias out of SetName does not, as the table
    // above shows.
    ASSERT_EQ(KVNOERROR, body->SetAlias(KVString("")));
    EXPECT_EQ("Limits", Text(body->GetTitle()));
}

TEST_F(AgentTransferTest, ATitleIsStoredWithItsSeparatorAndRenamesAreChecked) {
    kvtest::ThrowAll off(0);
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("First"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetName(KVString("Archive|arch")));
    // A hidden agent's title is stored in parentheses. They belong to the stored form only, and
    // the name and alias read back after reopening are free of them.
    ASSERT_EQ(KVNOERROR, agent.SetAgentSchedule(KVAGENTSCHEDULE_MANUAL_HIDDEN));
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ("(Archive | arch)", StoredText(agent.GetNoteID(), "$TITLE"));
    KVAgent again = Reopen(agent.GetNoteID());
    EXPECT_EQ("Archive", Text(again.GetName()));
    EXPECT_EQ("arch", Text(again.GetAlias()));

    // Another agent may take neither the name nor the alias of a saved
    // one; its own name in other letters is no rename.
    KVAgent taken;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Taken"), 1, &taken));
    ASSERT_EQ(KVNOERROR, taken.SetName(KVString("Taken|tk")));
    ASSERT_EQ(KVNOERROR, taken.Save());
    KVAgent second;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Second|sec"), 1, &second));
    // "tk" is the alias of the saved agent, and it is refused even though it is asked for as a
    // name.
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, second.SetName(KVString("tk")));
    EXPECT_EQ(KVERR_AGENT_DUPLICATE_NAME, second.SetName(KVString("Taken|other")));
    // Both parts must survive the refusals, so the check has to come before either of them is
    // changed.
    EXPECT_EQ("Second", Text(second.GetName()));
    EXPECT_EQ("sec", Text(second.GetAlias()));
    ASSERT_EQ(KVNOERROR, again.SetName(KVString("ARCHIVE|arch")));
}

TEST_F(AgentTransferTest, PropertiesAreReadAndWrittenOnTheNote) {
    kvtest::ThrowAll off(0);
    KVAgentBody *body = NewAgent("Properties");
    // The comment: entries read joined with ";", an empty one deleted.
    Put(body, "$Comment", DATATYPE_TEXT_LIST, TextList({"one", "two"}));
    EXPECT_EQ("one;two", Text(body->GetComment(1)));
    // The item was put on the note only, so the comment in memory is still empty.
    EXPECT_EQ("", Text(body->GetComment(0)));
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString("line 1\nline 2"), 1));
    EXPECT_EQ("line 1\nline 2", Text(body->GetComment(1)));
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString(""), 1));
    EXPECT_FALSE(body->HasItem(KVString("$Comment")));

    // The server: at most 256 characters.
    const std::string longest(256, 's');
    ASSERT_EQ(KVNOERROR, body->SetServerName(KVString(longest.c_str()), 1));
    EXPECT_EQ(longest, Text(body->GetServerName(1)));
    // The limit holds for flag 0 as well: 257 characters are refused in memory, and the name there
    // stays empty.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetServerName(KVString((longest + "s").c_str()), 0));
    EXPECT_EQ("", Text(body->GetServerName(0)));

    // The template: an empty name leaves the item as it is.
    ASSERT_EQ(KVNOERROR, body->SetInheritsFromTemplateName(KVString("Base"), 1));
    // The comment above is deleted by an empty text, but an empty template name written with flag
    // 1 changes nothing.
    ASSERT_EQ(KVNOERROR, body->SetInheritsFromTemplateName(KVString(""), 1));
    EXPECT_EQ("Base", Text(body->GetInheritsFromTemplateName(1)));

    // Public access: "1" alone counts; only the low bit of the argument.
    const struct {
        const char *stored;
        int allowed;
    } access[] = {{"1", 1}, {"0", 0}, {"yes", 0}, {"", 0}};
    for (const auto &a : access) {
        Put(body, "$PublicAccess", DATATYPE_TEXT_LIST, TextList({a.stored}));
        EXPECT_EQ(a.allowed, body->GetAllowPublicAccessUsers(1)) << a.stored;
    }
    ASSERT_EQ(KVNOERROR, body->SetAllowPublicAccessUsers(0, 1));
    EXPECT_FALSE(body->HasItem(KVString("$PublicAccess")));
    EXPECT_EQ(0, body->GetAllowPublicAccessUsers(1));
    ASSERT_EQ(KVNOERROR, body->SetAllowPublicAccessUsers(1, 1));
    EXPECT_EQ(1, body->GetAllowPublicAccessUsers(1));
    // 3 has its low bit set and counts as 1, while 2 has it clear and counts as 0, so a nonzero
    // argument does not by itself allow access.
    ASSERT_EQ(KVNOERROR, body->SetAllowPublicAccessUsers(3, 0));
    EXPECT_EQ(1, body->GetAllowPublicAccessUsers(0));
    ASSERT_EQ(KVNOERROR, body->SetAllowPublicAccessUsers(2, 0));
    EXPECT_EQ(0, body->GetAllowPublicAccessUsers(0));

    // A closed note cannot be read.
    KVAgent &handle = agents_.back();
    ASSERT_EQ(KVNOERROR, handle.Save());
    KVAgentBody *open = handle.GetAgentBody();
    // Read while the note is still open, so the check at the end does not depend on a closed note.
    const NOTEID id = handle.GetNoteID();
    ASSERT_EQ(KVNOERROR, open->Close());
    // GetComment returns text and has no status to hand back, so the error is expected as a thrown
    // one.
    EXPECT_EQ(KVERR_NOTE_CLOSED, kvtest::ThrownBy([&] { open->GetComment(1); }));
    EXPECT_NE(0u, id);
}

TEST_F(AgentTransferTest, CommentsAndTemplatesSurviveASave) {
    KVAgent agent;
    ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString("Saved"), 1, &agent));
    ASSERT_EQ(KVNOERROR, agent.SetComment(KVString("first line\nsecond line")));
    ASSERT_EQ(KVNOERROR, agent.SetInheritsFromTemplateName(KVString("Base")));
    ASSERT_EQ(KVNOERROR, agent.Save());
    // A second handle made from the note ID, so the texts checked come from the saved note and not
    // from the first agent's memory.
    KVAgent again = Reopen(agent.GetNoteID());
    EXPECT_EQ("first line\nsecond line", Text(again.GetComment()));
    EXPECT_EQ("Base", Text(again.GetInheritsFromTemplateName()));
    // An emptied template name is gone after the next save too.
    ASSERT_EQ(KVNOERROR, again.SetInheritsFromTemplateName(KVString("")));
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ("", Text(Reopen(agent.GetNoteID()).GetInheritsFromTemplateName()));
}

// --- The database's agents -------------------------------------------------------------------

TEST_F(AgentTransferTest, TheDatabaseListsItsAgents) {
    kvtest::ThrowAll off(0);
    KVAgentArray agents;
    // A database without agents answers with a warning and an empty array, so a caller must not
    // take each status other than KVNOERROR for a failure.
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetAgents(&agents, 1));
    EXPECT_EQ(0u, agents.GetCount());
    // The number is the second argument of CreateAgent: 1 makes a shared agent, 0 a private one.
    for (const auto &a : {std::make_pair("One", 1), std::make_pair("Two", 1), std::make_pair("Mine", 0)}) {
        KVAgent agent;
        ASSERT_EQ(KVNOERROR, db_.CreateAgent(KVString(a.first), a.second, &agent));
        ASSERT_EQ(KVNOERROR, agent.Save());
    }
    // A form is not listed.
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Order"), &form));
    ASSERT_EQ(KVNOERROR, form.Save());
    // Turns a list into sorted names. Each agent is opened before its name is read, and the
    // sorting keeps the checks free of the order in which the database returns its agents.
    const auto names = [](const KVAgentArray &list) {
        std::vector<std::string> out;
        for (unsigned long i = 0; i < list.GetCount(); ++i) {
            KVAgent agent = list[i];
            EXPECT_EQ(KVNOERROR, agent.Open());
            out.push_back(Text(agent.GetName()));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // The shared ones only, and every agent with the private ones asked for.
    ASSERT_EQ(KVNOERROR, db_.GetAgents(&agents, 0));
    EXPECT_EQ((std::vector<std::string>{"One", "Two"}), names(agents));
    // The same array is passed again and must be refilled, not added to: three names are expected
    // here, where appending to the two before would give five.
    ASSERT_EQ(KVNOERROR, db_.GetAgents(&agents, 1));
    EXPECT_EQ((std::vector<std::string>{"Mine", "One", "Two"}), names(agents));
    EXPECT_EQ(KVCLASSID_AgentArray, agents.GetClassID());
    // A database handle that was never opened is refused outright, unlike an empty database, which
    // only gives the warning.
    KVDatabase none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetAgents(&agents, 1));
}

} // namespace
