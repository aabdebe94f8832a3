// Criteria of every kind stored on an agent and read back, and the
// documents each one selects when the agent runs.
#include "agent_fixture.h"
#include "formfields.h"

#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/vix.h"
#include "folio/ods.h"
#include "kvapi/design/forms/kvsbform.h"

namespace {

using namespace agenttest;

class CriteriaTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        if (HasFatalFailure())
            return;
        kvtest::StoreFormWithFields(
            Db(), "Order|ord",
            {{"First", KVRTTYPE_TEXTFIELD}, {"Body", KVRTTYPE_TEXTFIELD}, {"Notes", KVRTTYPE_RICHTEXTFIELD}});
        apple_ = AddText("Order", "apple pie", 10);
        pear_ = AddText("Order", "pear tart", 20);
        plum_ = AddText("Invoice", "plum and apple", 30);
        KVViewFolder folder;
        ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Picked"), &folder));
        ASSERT_EQ(KVNOERROR, folder.Save());
        NOTEID folderID = 0;
        ASSERT_EQ(NOERROR, VIXFindDesignNote(DbHandle(), "Picked", NOTE_CLASS_VIEW, &folderID));
        DHANDLE table = 0;
        ASSERT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &table));
        IDInsert(table, pear_, nullptr);
        EXPECT_EQ(NOERROR, FolderDocAdd(DbHandle(), 0, folderID, table, 0));
        IDDestroyTable(table);
    }

    NOTEID AddText(const char *form, const char *body, double amount) {
        return StoreNote(NOTE_CLASS_DOCUMENT,
                         {{"Form", DATATYPE_TEXT, form, ITEM_SUMMARY},
                          {"Body", DATATYPE_TEXT, body, 0},
                          {"Amount", DATATYPE_NUMBER, kvtest::Number(amount), ITEM_SUMMARY}});
    }

    // Which of apple, pear and plum a run with the one criterion marks.
    std::string Selected(const KVSearch &criterion) {
        KVAgent agent = FormulaAgent(("Pick " + std::to_string(++runs_)).c_str(), "FIELD Hit := \"y\"");
        KVSearches searches;
        searches.Append(criterion);
        EXPECT_EQ(KVNOERROR, agent.SetSearches(searches));
        EXPECT_EQ(KVNOERROR, agent.Save());
        EXPECT_EQ(KVNOERROR, agent.Execute());
        std::string out;
        for (NOTEID id : {apple_, pear_, plum_}) {
            out += Field(id, "Hit") == "y" ? "1" : "0";
            // Clear the mark for the next run.
            NOTEHANDLE note = 0;
            VDBNoteOpen(DbHandle(), id, 0, &note);
            VDBItemDelete(note, "Hit", 3);
            VDBNoteUpdate(note, 0);
            VDBNoteClose(note);
        }
        return out;
    }

    // The criteria set on the agent, saved and read back through a new
    // handle.
    KVSearches SavedAndRead(KVAgent &agent, const KVSearches &searches) {
        EXPECT_EQ(KVNOERROR, agent.SetSearches(searches));
        EXPECT_EQ(KVNOERROR, agent.Save());
        KVAgent again = Reopen(agent.GetNoteID());
        KVSearches read;
        EXPECT_EQ(KVNOERROR, again.GetSearches(&read));
        return read;
    }

    // The stored "$AssistQuery" value after its data-type word, and a
    // replacement of it.
    std::string StoredQuery(NOTEID id) {
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$AssistQuery")
                return item.data;
        return std::string();
    }
    void StoreQuery(NOTEID id, const std::string &value, WORD type = 15) {
        NOTEHANDLE note = 0;
        ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
        VDBItemDelete(note, "$AssistQuery", 12);
        ASSERT_EQ(NOERROR,
                  VDBItemAppend(note, ITEM_SIGN, "$AssistQuery", 12, type, value.data(), DWORD(value.size())));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        VDBNoteClose(note);
    }

    NOTEID apple_ = 0, pear_ = 0, plum_ = 0;
    int runs_ = 0;
};

TEST_F(CriteriaTest, EachKindSelectsItsDocuments) {
    KVDatetime now(KVString("2020-01-01"));
    struct {
        const char *what;
        KVSearch criterion;
        const char *expected; // apple, pear, plum
    } cases[] = {
        {"form used, by alias", KVSearchByFormUsed(KVMakeText({KVString("ord")})), "110"},
        {"text in field", KVSearchByTextInField(1, KVString("Body"), KVString("APPLE")), "101"},
        {"text not in field", KVSearchByTextInField(0, KVString("Body"), KVString("apple")), "010"},
        {"number between", KVSearchByNumberInField(KVString("Amount"), KVSEARCHNUMBERCOND_BETWEEN, 15, 30),
         "011"},
        {"number not equal", KVSearchByNumberInField(KVString("Amount"), KVSEARCHNUMBERCOND_NOT_EQUAL, 20, 0),
         "101"},
        {"in folder", KVSearchInFolder(KVString("Picked")), "010"},
        {"all terms", KVSearchByTextTerms(0, KVMakeText({KVString("apple"), KVString("plum")})), "001"},
        {"any term", KVSearchByTextTerms(1, KVMakeText({KVString("tart"), KVString("plum")})), "011"},
        {"plain text", KVSearchByPlainText(KVString("pie")), "100"},
        {"created lately", KVSearchByDate(1, KVSEARCHDATECOND_IN_LAST_DAYS, now, now, 2), "111"},
        {"created long ago", KVSearchByDate(1, KVSEARCHDATECOND_OLDER_THAN_DAYS, now, now, 2), "000"},
        {"by another author", KVSearchByAuthor(KVMakeText({KVString("Somebody Else")}), 1), "000"},
        {"not by another author", KVSearchByAuthor(KVMakeText({KVString("Somebody Else")}), 0), "111"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.expected, Selected(c.criterion)) << c.what;

    KVSearchByFieldsInForm form(KVString("Order"), KVText(), KVText());
    form.SetField(KVString("Body"), KVString("tart"));
    EXPECT_EQ("010", Selected(form));
}

TEST_F(CriteriaTest, TextTermsGoThroughTheFullTextIndexWhenThereIsOne) {
    const KVSearchByTextTerms part(0, KVMakeText({KVString("app")}));
    // Without an index the text is scanned: letters inside words count.
    EXPECT_EQ("101", Selected(part));
    ASSERT_EQ(NOERROR, FTIndex(DbHandle(), 0, nullptr, nullptr));
    // The index finds words and phrases.
    EXPECT_EQ("000", Selected(part));
    EXPECT_EQ("101", Selected(KVSearchByTextTerms(0, KVMakeText({KVString("apple")}))));
    EXPECT_EQ("001", Selected(KVSearchByTextTerms(0, KVMakeText({KVString("apple"), KVString("plum")}))));
    EXPECT_EQ("011", Selected(KVSearchByTextTerms(1, KVMakeText({KVString("tart"), KVString("plum")}))));
    EXPECT_EQ("100", Selected(KVSearchByTextTerms(0, KVMakeText({KVString("apple pie")}))));
    EXPECT_EQ("000", Selected(KVSearchByTextTerms(0, KVMakeText({KVString("kiwi")}))));
}

TEST_F(CriteriaTest, ATextTermTheIndexRefusesStopsTheRunWithItsStatus) {
    ASSERT_EQ(NOERROR, FTIndex(DbHandle(), 0, nullptr, nullptr));
    // A phrase of more words than the index takes in one term: the run
    // fails with the index's status instead of selecting nothing.
    std::string phrase = "apple";
    for (int i = 0; i < 64; ++i)
        phrase += " pie";
    KVAgent agent = FormulaAgent("Refused", "FIELD Hit := \"y\"");
    KVSearches searches;
    searches.Append(KVSearchByTextTerms(0, KVMakeText({KVString(phrase.c_str())})));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FT_QUERY_TOO_COMPLEX), agent.Execute());
    for (NOTEID id : {apple_, pear_, plum_})
        EXPECT_EQ("", Field(id, "Hit"));
}

TEST_F(CriteriaTest, CriteriaOfEveryKindReloadEqual) {
    KVAgent agent = FormulaAgent("Stored criteria", "FIELD Hit := 1");
    KVDatetime d1(KVString("2021-03-04")), d2(KVString("2021-05-06"));
    KVSearchByFieldsInForm form(KVString("Order"), KVText(), KVText());
    form.SetField(KVString("Body"), KVString("tart"));
    KVSearches searches;
    searches.Append(KVSearchByAuthor(KVMakeText({KVString("CN=Ann/O=Test"), KVString("CN=Bob/O=Test")}), 0));
    searches.Append(KVSearchByDate(0, KVSEARCHDATECOND_BETWEEN, d1, d2, 0));
    searches.Append(KVSearchByTextInField(1, KVString("Body"), KVString("apple")));
    searches.Append(KVSearchByNumberInField(KVString("Amount"), KVSEARCHNUMBERCOND_LESS, 2.5, 0));
    searches.Append(DueInDays(d1, d2, 9));
    searches.Append(form);
    searches.Append(KVSearchInFolder(KVString("Picked")));
    searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order"), KVString("Invoice")})));
    searches.Append(KVSearchByTextTerms(0, KVMakeText({KVString("x"), KVString("y")})));
    searches.Append(KVSearchByPlainText(KVString("AND")));
    const KVSearches read = SavedAndRead(agent, searches);
    ASSERT_EQ(10u, read.GetCount());

    // Two authors come back as two names, not one name holding both.
    KVSearchByAuthor author(read[0]);
    ASSERT_EQ(2u, author.GetAuthorList().GetCount());
    EXPECT_EQ("CN=Bob/O=Test", Text(KVString(author.GetAuthorList()[1])));
    EXPECT_EQ(0, author.GetContains());
    KVSearchByDate date(read[1]);
    EXPECT_EQ(0, date.GetIsDateCreated());
    EXPECT_EQ(KVSEARCHDATECOND_BETWEEN, date.GetDateCondition());
    EXPECT_EQ(0, std::memcmp(d2.GetTIMEDATE(), date.GetDate2().GetTIMEDATE(), sizeof(TIMEDATE)));
    EXPECT_EQ("apple", Text(KVSearchByTextInField(read[2]).GetSearchString()));
    KVSearchByNumberInField number(read[3]);
    EXPECT_EQ(KVSEARCHNUMBERCOND_LESS, number.GetNumberCondition());
    EXPECT_EQ(2.5, number.GetNumber1());
    KVSearchByDateInField due(read[4]);
    EXPECT_EQ(KVSEARCHDATECOND_AFTER_NEXT_DAYS, due.GetDateCondition());
    EXPECT_EQ(9u, due.GetNumberOfDays());
    // Every field of the form is stored, those without a condition empty,
    // the rich-text one as a composite value.
    KVSearchByFieldsInForm fields(read[5]);
    const KVText names = fields.GetFieldNames();
    ASSERT_EQ(3u, names.GetCount());
    const char *const expected[][2] = {{"First", ""}, {"Body", "tart"}, {"Notes", ""}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i][0], Text(KVString(names[i])));
        KVString value;
        ASSERT_EQ(KVNOERROR, fields.GetFieldSearchString(KVString(expected[i][0]), &value));
        EXPECT_EQ(expected[i][1], Text(value));
    }
    EXPECT_EQ("Picked", Text(KVSearchInFolder(read[6]).GetFolderName()));
    EXPECT_EQ(2u, KVSearchByFormUsed(read[7]).GetFormNames().GetCount());
    EXPECT_EQ(0, KVSearchByTextTerms(read[8]).GetIsAny());
    // A plain-text criterion that reads "AND" is a criterion, not a joint.
    EXPECT_EQ("AND", Text(KVSearchByPlainText(read[9]).GetSearchString()));
}

// Author names stored with blanks beside their separators (as written by
// hand, "Ann, Bob ;Cid") come back as the names alone: a name read with its
// blank never matched the author it names.
TEST_F(CriteriaTest, AuthorNamesReadBackWithoutTheBlanksAroundThem) {
    KVAgent agent = FormulaAgent("Spaced authors", "FIELD Hit := 1");
    KVSearches searches;
    searches.Append(KVSearchByAuthor(KVMakeText({KVString(" Ann, Bob ;Cid ")}), 1));
    const KVSearches read = SavedAndRead(agent, searches);
    ASSERT_EQ(1u, read.GetCount());
    const KVText names = KVSearchByAuthor(read[0]).GetAuthorList();
    ASSERT_EQ(3u, names.GetCount());
    const char *const expected[] = {"Ann", "Bob", "Cid"};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(expected[i], Text(KVString(names[i])));
}

// Each criterion is made with its constructor's own argument order.
TEST_F(CriteriaTest, ConstructorsTakeTheirArgumentsInTheirOwnOrder) {
    KVDatetime d1(KVString("2021-03-04")), d2(KVString("2021-05-06"));
    const KVSearchByTextInField text(0, KVString("Body"), KVString("pie"));
    EXPECT_EQ(0, text.GetContains());
    EXPECT_EQ("Body", Text(text.GetFieldName()));
    EXPECT_EQ("pie", Text(text.GetSearchString()));
    const KVSearchByDateInField date(KVString("Due"), KVSEARCHDATECOND_BETWEEN, d1, d2);
    EXPECT_EQ("Due", Text(date.GetFieldName()));
    EXPECT_EQ(0u, date.GetNumberOfDays());
    EXPECT_EQ(0, std::memcmp(d2.GetTIMEDATE(), date.GetDate2().GetTIMEDATE(), sizeof(TIMEDATE)));
    KVSearchByFieldsInForm form(KVString("Order"), KVMakeText({KVString("First"), KVString("Body")}),
                                KVMakeText({KVString("one"), KVString("two")}));
    KVString value;
    ASSERT_EQ(KVNOERROR, form.GetFieldSearchString(KVString("Body"), &value));
    EXPECT_EQ("two", Text(value));
    // A value list shorter than the names leaves the rest empty.
    KVSearchByFieldsInForm shorter(KVString("Order"), KVMakeText({KVString("First"), KVString("Body")}),
                                   KVMakeText({KVString("one")}));
    ASSERT_EQ(KVNOERROR, shorter.GetFieldSearchString(KVString("Body"), &value));
    EXPECT_EQ("", Text(value));
    const KVSearchByTextTerms terms(1, KVMakeText({KVString("x"), KVString("y")}));
    EXPECT_EQ(1, terms.GetIsAny());
    EXPECT_EQ(2u, terms.GetSearchStrings().GetCount());
}

// What an agent refuses to store, leaves out, and how a rich-text field's
// condition is kept.
TEST_F(CriteriaTest, FormCriteriaAndEmptyTextWhenStored) {
    KVAgent agent = FormulaAgent("Edges", "FIELD Hit := 1");
    // A form-used criterion without a name is thrown, whatever the
    // throw-all setting, which is the same afterwards.
    for (const KVText &names : {KVText(), KVMakeText({KVString("")}), KVMakeText({KVString(""), KVString("")})}) {
        KVSearches unnamed;
        unnamed.Append(KVSearchByFormUsed(names));
        ASSERT_EQ(KVNOERROR, agent.SetSearches(unnamed));
        kvtest::ThrowAll off(0);
        EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, kvtest::ThrownBy([&] { agent.Save(); }));
        EXPECT_EQ(0, KVGetThrowAllErrors());
    }

    KVSearchByFieldsInForm notes(KVString("Order"), KVText(), KVText());
    ASSERT_EQ(KVNOERROR, notes.SetField(KVString("Notes"), KVString("memo")));
    KVSearches searches;
    searches.Append(KVSearchByPlainText(KVString("")));
    searches.Append(notes);
    searches.Append(KVSearchByPlainText(KVString("")));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    KVAgent again = Reopen(agent.GetNoteID());
    KVSearches read;
    ASSERT_EQ(KVNOERROR, again.GetSearches(&read));
    ASSERT_EQ(1u, read.GetCount());
    ASSERT_EQ(KVSEARCHTYPE_BY_FIELDS_IN_FORM, read[0].GetSearchType());
    KVString value;
    ASSERT_EQ(KVNOERROR, KVSearchByFieldsInForm(read[0]).GetFieldSearchString(KVString("Notes"), &value));
    EXPECT_EQ("memo", Text(value));
}

// A form-used criterion stores each name with the whole title of the form
// it names: looked up by the part before a bar, among forms only; a name
// that names no form is kept as given.
TEST_F(CriteriaTest, AFormUsedNameIsStoredWithTheWholeTitleOfItsForm) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Part|pt"), &subform));
    ASSERT_EQ(KVNOERROR, subform.Save());
    KVAgent agent = FormulaAgent("Forms used", "FIELD Hit := 1");
    KVSearches searches;
    searches.Append(KVSearchByFormUsed(KVMakeText(
        {KVString("ord"), KVString("Order"), KVString("Order | whatever"), KVString("Part"), KVString("Nothing")})));
    const KVSearches read = SavedAndRead(agent, searches);
    ASSERT_EQ(1u, read.GetCount());
    const KVText names = KVSearchByFormUsed(read[0]).GetFormNames();
    const char *const expected[] = {"Order|ord", "Order|ord", "Order|ord", "Part", "Nothing"};
    ASSERT_EQ(5u, names.GetCount());
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], Text(KVString(names[i]))) << i;
}

// Stored records that the writer would not make: a form-used record
// without names reads back as a criterion of no names; a fields-in-form
// value that is neither rich text nor a text list is refused.
TEST_F(CriteriaTest, StoredFormRecordsReadAsTheyStand) {
    KVAgent agent = FormulaAgent("Odd records", "FIELD Hit := 1");
    KVSearchByFieldsInForm fields(KVString("Order"), KVText(), KVText());
    fields.SetField(KVString("Body"), KVString("tart"));
    KVSearches searches;
    searches.Append(KVSearchByFormUsed(KVMakeText({KVString("Order")})));
    searches.Append(fields);
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    const std::string stored = StoredQuery(id);

    // The form-used record with its count set to 0 and its names dropped.
    const WORD formUsed = SIG_QUERY_FORMUSED;
    const size_t record = stored.find(std::string(reinterpret_cast<const char *>(&formUsed), 2));
    ASSERT_NE(std::string::npos, record);
    WORD length = 0;
    std::memcpy(&length, &stored[record + 2], 2);
    std::string noNames = stored.substr(0, record);
    std::string empty = stored.substr(record, ODSLength(ODS_QUERYFORMUSED));
    const WORD emptyLength = WORD(ODSLength(ODS_QUERYFORMUSED) + 2);
    std::memcpy(&empty[2], &emptyLength, 2);
    empty += std::string(2, '\0');
    noNames += empty + stored.substr(record + length + (length & 1));
    StoreQuery(id, noNames);
    {
        KVAgent again = Reopen(id);
        KVSearches read;
        ASSERT_EQ(KVNOERROR, again.GetSearches(&read));
        ASSERT_EQ(2u, read.GetCount());
        ASSERT_EQ(KVSEARCHTYPE_BY_FORM_USED, read[0].GetSearchType());
        EXPECT_EQ(0u, KVSearchByFormUsed(read[0]).GetFormNames().GetCount());
        EXPECT_EQ(KVSEARCHTYPE_BY_FIELDS_IN_FORM, read[1].GetSearchType());
    }

    // The first field value's data-type word made a number's.
    const WORD fieldsInForm = SIG_QUERY_FIELDSINFORM;
    const size_t group = stored.find(std::string(reinterpret_cast<const char *>(&fieldsInForm), 2));
    ASSERT_NE(std::string::npos, group);
    std::string numbered = stored;
    const size_t entry = group + ODSLength(ODS_QUERYFIELDSINFORM);
    WORD nameLength = 0;
    std::memcpy(&nameLength, &numbered[entry + 4], 2);
    const WORD number = DATATYPE_NUMBER;
    std::memcpy(&numbered[entry + ODSLength(ODS_ACTIONBYFIELD) + nameLength], &number, 2);
    StoreQuery(id, numbered);
    KVAgent again = Reopen(id);
    KVSearches refused;
    kvtest::ThrowAll off(0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, again.GetSearches(&refused));
}

// A condition of no kind is refused when the criteria are written, and the
// stored criteria stay as they were.
TEST_F(CriteriaTest, AConditionOfNoKindIsAnInvalidParameter) {
    KVAgent agent = FormulaAgent("No kind", "FIELD Hit := 1");
    ASSERT_EQ(KVNOERROR, agent.Save());
    const KVDatetime day(KVString("2021-03-04"));
    const KVSearch cases[] = {
        KVSearchByDate(0, static_cast<KVSEARCHDATECOND>(10), day, day, 0),
        KVSearchByDateInField(KVString("Due"), static_cast<KVSEARCHDATECOND>(10), day, day),
        KVSearchByNumberInField(KVString("Amount"), static_cast<KVSEARCHNUMBERCOND>(6), 1, 2),
    };
    kvtest::ThrowAll off(0);
    for (const KVSearch &criterion : cases) {
        KVSearches searches;
        searches.Append(criterion);
        ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
        EXPECT_EQ(KVERR_INVALID_PARAMETER, agent.Save());
    }
}

TEST_F(CriteriaTest, DamagedQueryIsRefusedWhenRead) {
    KVAgent agent = FormulaAgent("Damaged", "FIELD Hit := 1");
    KVSearches searches;
    searches.Append(KVSearchByPlainText(KVString("pie")));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    // A term length past the end of the record.
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
    BLOCKID value{};
    DWORD length = 0;
    WORD type = 0;
    ASSERT_EQ(NOERROR, VDBItemInfo(note, "$AssistQuery", 12, nullptr, &type, &value, &length));
    std::string bytes(static_cast<const char *>(OSLockObject(value.pool)) + value.block, length);
    OSUnlockObject(value.pool);
    const DWORD huge = 60000;
    std::memcpy(&bytes[2 + 8 + 8], &huge, 4);
    VDBItemDelete(note, "$AssistQuery", 12);
    ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, "$AssistQuery", 12, type, bytes.data() + 2, length - 2));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);
    // The agent opens with its criteria refused; a save keeps them as stored.
    const auto storedQuery = [&] {
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$AssistQuery")
                return item.data;
        return std::string();
    };
    const std::string damaged = storedQuery();
    {
        KVAgent again(Db(), id);
        ASSERT_EQ(KVNOERROR, again.Open());
        KVSearches refused;
        const int throwAll = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, again.GetSearches(&refused));
        KVSetThrowAllErrors(throwAll);
        ASSERT_EQ(KVNOERROR, again.SetComment(KVString("kept")));
        ASSERT_EQ(KVNOERROR, again.Save());
        EXPECT_EQ(damaged, storedQuery());
        ASSERT_EQ(KVNOERROR, again.Close());
    }
    // and the platform's run refuses it too
    DHANDLE hAgent = 0, hContext = 0;
    ASSERT_EQ(NOERROR, AgentOpen(DbHandle(), id, &hAgent));
    ASSERT_EQ(NOERROR, AgentCreateRunContext(hAgent, nullptr, 0, &hContext));
    EXPECT_EQ(ERR_AGENT_DAMAGED, AgentRun(hAgent, hContext, 0, 0));
    AgentDestroyRunContext(hContext);
    AgentClose(hAgent);
    // New criteria replace the damaged ones.
    KVAgent mended(Db(), id);
    ASSERT_EQ(KVNOERROR, mended.Open());
    ASSERT_EQ(KVNOERROR, mended.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, mended.Save());
    ASSERT_EQ(KVNOERROR, mended.Close());
    KVAgent reread(Db(), id);
    ASSERT_EQ(KVNOERROR, reread.Open());
    KVSearches back;
    ASSERT_EQ(KVNOERROR, reread.GetSearches(&back));
    EXPECT_EQ(1u, back.GetCount());
}

} // namespace

namespace {

// A stored criterion whose own values a criterion refuses (here a date
// condition of no kind) refuses the list, not the agent.
TEST_F(CriteriaTest, ACriterionRefusedByItsKindLeavesTheAgentOpen) {
    KVAgent agent = FormulaAgent("Odd condition", "FIELD Hit := 1");
    KVDatetime d1(KVString("2021-03-04")), d2(KVString("2021-05-06"));
    KVSearches searches;
    searches.Append(KVSearchByDate(0, KVSEARCHDATECOND_BETWEEN, d1, d2, 0));
    ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
    ASSERT_EQ(KVNOERROR, agent.Save());
    const NOTEID id = agent.GetNoteID();
    ASSERT_EQ(KVNOERROR, agent.Close());
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
    BLOCKID value{};
    DWORD length = 0;
    WORD type = 0;
    ASSERT_EQ(NOERROR, VDBItemInfo(note, "$AssistQuery", 12, nullptr, &type, &value, &length));
    std::string bytes(static_cast<const char *>(OSLockObject(value.pool)) + value.block + 2, length - 2);
    OSUnlockObject(value.pool);
    const size_t record = bytes.find(std::string("\x83\xFF", 2));
    ASSERT_NE(std::string::npos, record);
    const WORD noKind = 0xFFFF;
    std::memcpy(&bytes[record + offsetof(ODS_QUERYBYFIELD_REC, Operator)], &noKind, sizeof noKind);
    VDBItemDelete(note, "$AssistQuery", 12);
    ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, "$AssistQuery", 12, type, bytes.data(), DWORD(bytes.size())));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);
    KVAgent again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSearches refused;
    EXPECT_TRUE(KVIsError(again.GetSearches(&refused)));
    KVSetThrowAllErrors(throwAll);
}

} // namespace

namespace {

// Stored criteria whose reader passes over what was changed (a reserved
// word of the header, the item's type) stay as stored when an edit of
// something else is saved; criteria set anew are written from the list.
TEST_F(CriteriaTest, AnEditKeepsStoredCriteriaItDidNotTouch) {
    struct {
        const char *what;
        bool withCriterion;
        bool retyped; // stored as text rather than as criteria
    } cases[] = {{"no criteria", false, false},
                 {"a plain-text criterion", true, false},
                 {"no criteria, stored as text", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVAgent agent = FormulaAgent(c.what, "FIELD Hit := 1");
        KVSearches searches;
        if (c.withCriterion) {
            searches.Append(KVSearchByPlainText(KVString("pie")));
            ASSERT_EQ(KVNOERROR, agent.SetSearches(searches));
        }
        ASSERT_EQ(KVNOERROR, agent.Save());
        const NOTEID id = agent.GetNoteID();
        ASSERT_EQ(KVNOERROR, agent.Close());
        std::string damaged = StoredQuery(id);
        ASSERT_GE(damaged.size(), 8u);
        const WORD type = c.retyped ? WORD(DATATYPE_TEXT) : WORD(15);
        if (!c.retyped)
            damaged[offsetof(ODS_ASSISTQUERYHEADER_REC, Reserved) + 1] = '\xD1';
        StoreQuery(id, damaged, type);
        {
            KVAgent again = Reopen(id);
            KVSearches read;
            ASSERT_EQ(KVNOERROR, again.GetSearches(&read));
            EXPECT_EQ(c.withCriterion ? 1u : 0u, read.IsNull() ? 0u : read.GetCount());
            ASSERT_EQ(KVNOERROR, again.SetComment(KVString("Edited")));
            ASSERT_EQ(KVNOERROR, again.Save());
            ASSERT_EQ(KVNOERROR, again.Close());
        }
        EXPECT_EQ(damaged, StoredQuery(id));
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$AssistQuery")
                EXPECT_EQ(type, item.type);
        // New criteria are written whole.
        KVAgent changed = Reopen(id);
        KVSearches other;
        other.Append(KVSearchByPlainText(KVString("tart")));
        ASSERT_EQ(KVNOERROR, changed.SetSearches(other));
        ASSERT_EQ(KVNOERROR, changed.Save());
        ASSERT_EQ(KVNOERROR, changed.Close());
        const std::string rewritten = StoredQuery(id);
        EXPECT_NE(damaged, rewritten);
        EXPECT_EQ('\0', rewritten[offsetof(ODS_ASSISTQUERYHEADER_REC, Reserved) + 1]);
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "$AssistQuery")
                EXPECT_EQ(15, item.type);
    }
}

} // namespace
