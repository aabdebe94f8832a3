// Search criteria in memory: what a copy shares, the kinds' conversions and
// defaults, and the list's growth, insertion and deletion.
#include <gtest/gtest.h>

#include "kvapi/agents/search/kvsearch.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

class SearchTest : public kvtest::SessionTest {};

TEST_F(SearchTest, KindsKnowTheirTypeWhileNull) {
    KVSearch none;
    EXPECT_EQ(KVSEARCHTYPE_NONE, none.GetSearchType());
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVSearchByAuthor a(none); }));

    KVSearchByDate date;
    EXPECT_EQ(KVSEARCHTYPE_BY_DATE, date.GetSearchType());
    EXPECT_TRUE(date.IsNull());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { date.GetDateCondition(); }));
    ASSERT_EQ(KVNOERROR, date.SetNumberOfDays(7));
    EXPECT_FALSE(date.IsNull());
    EXPECT_EQ(KVSEARCHDATECOND_ON, date.GetDateCondition()); // the defaults, and the one value
    EXPECT_EQ(1, date.GetIsDateCreated());
    EXPECT_EQ(7u, date.GetNumberOfDays());

    // A null criterion of the right kind converts to a null handle.
    KVSearch nullAuthor(KVSEARCHTYPE_BY_AUTHOR);
    KVSearchByAuthor converted(nullAuthor);
    EXPECT_TRUE(converted.IsNull());
}

TEST_F(SearchTest, WrongKindFailsConversionAndAssignmentDifferently) {
    KVSearch text = KVSearchByPlainText(KVString("x"));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVSearchByTextTerms t(text); }));
    KVSearchByTextTerms terms;
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, ThrownBy([&] { terms = text; }));
    EXPECT_TRUE(terms.IsNull());
}

TEST_F(SearchTest, CopyMakesABodyAssignmentShares) {
    KVSearchByTextInField source(1, KVString("Subject"), KVString("budget"));
    KVSearchByTextInField copy(source);
    KVSearchByTextInField shared;
    shared = source;
    copy.SetSearchString(KVString("copy"));
    EXPECT_EQ("budget", Text(source.GetSearchString()));
    shared.SetSearchString(KVString("shared"));
    EXPECT_EQ("shared", Text(source.GetSearchString()));

    // An entry of a list, assigned to a kind's handle and changed, changes
    // in the list and in every copy of the list.
    KVSearches list;
    list.Append(KVSearchByPlainText(KVString("a")));
    KVSearches other(list);
    KVSearchByPlainText entry;
    entry = list[0];
    entry.SetSearchString(KVString("b"));
    EXPECT_EQ("b", Text(KVSearchByPlainText(other[0]).GetSearchString()));
    // while a list copy has its own entries
    other.Append(KVSearchByPlainText(KVString("c")));
    EXPECT_EQ(1u, list.GetCount());
}

TEST_F(SearchTest, ListGrowsInStepsOfTenAndKeepsOrder) {
    KVSearches list;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { list.GetCount(); }));
    KVSearches empty(static_cast<KVSearchesBody *>(nullptr));
    EXPECT_EQ(0u, empty.GetCount());
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(KVNOERROR, list.Append(KVSearchByPlainText(KVString(std::to_string(i).c_str()))));
    EXPECT_EQ(20u, list.GetSearchesBody()->GetCapacity());
    for (unsigned long i = 0; i < 11; ++i)
        EXPECT_EQ(std::to_string(i), Text(KVSearchByPlainText(list[i]).GetSearchString()));
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { list[11]; }));
}

TEST_F(SearchTest, ReallocatingTheArrayKeepsTheEntriesAndSharesTheirCriteria) {
    // Three entries; each case reallocates a list of them for n entries.
    const struct {
        unsigned long needed;
        unsigned long capacity;
    } cases[] = {{0, 10}, {3, 10}, {9, 10}, {10, 20}, {11, 20}, {25, 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.needed);
        KVSearches list(static_cast<KVSearchesBody *>(nullptr));
        EXPECT_EQ(10u, list.GetSearchesBody()->GetCapacity());
        for (const char *text : {"a", "b", "c"})
            ASSERT_EQ(KVNOERROR, list.Append(KVSearchByPlainText(KVString(text))));
        KVSearchByPlainText first;
        first = list[0];
        ASSERT_EQ(KVNOERROR, list.GetSearchesBody()->ReallocateArray(c.needed));
        EXPECT_EQ(c.capacity, list.GetSearchesBody()->GetCapacity());
        ASSERT_EQ(3u, list.GetCount());
        EXPECT_EQ("b", Text(KVSearchByPlainText(list[1]).GetSearchString()));
        // The entry still shares its criterion with the handle taken before.
        first.SetSearchString(KVString("z"));
        EXPECT_EQ("z", Text(KVSearchByPlainText(list[0]).GetSearchString()));
    }
    // Fewer slots than entries are never made.
    KVSearches many(static_cast<KVSearchesBody *>(nullptr));
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(KVNOERROR, many.Append(KVSearchByPlainText(KVString("x"))));
    ASSERT_EQ(KVNOERROR, many.GetSearchesBody()->ReallocateArray(2));
    EXPECT_EQ(20u, many.GetSearchesBody()->GetCapacity());
    EXPECT_EQ(15u, many.GetCount());
}

TEST_F(SearchTest, InsertAndDelete) {
    auto names = [](const KVSearches &l) {
        std::string out;
        for (unsigned long i = 0; i < l.GetCount(); ++i)
            out += Text(KVSearchByPlainText(l[i]).GetSearchString());
        return out;
    };
    auto three = [] {
        KVSearches l;
        for (const char *n : {"a", "b", "c"})
            l.Append(KVSearchByPlainText(KVString(n)));
        return l;
    };
    KVSearches l = three();
    l.Insert(0, KVSearchByPlainText(KVString("s")));
    EXPECT_EQ("sabc", names(l));
    l = three();
    l.Insert(99, KVSearchByPlainText(KVString("s")));
    EXPECT_EQ("abcs", names(l));

    struct {
        unsigned long index, count;
        KVSTATUS status;
        const char *left;
    } cases[] = {{1, 1, KVNOERROR, "ac"},
                 {2, 5, KVWARN_END_OF_DATA, "ab"},
                 {3, 1, KVWARN_END_OF_DATA, "abc"},
                 {4, 1, KVERR_SUBSCRIPT_OUT_OF_RANGE, "abc"},
                 {0, 0, KVNOERROR, "abc"}};
    for (const auto &c : cases) {
        KVSearches d = three();
        EXPECT_EQ(c.status, d.Delete(c.index, c.count)) << c.index << "," << c.count;
        EXPECT_EQ(c.left, names(d)) << c.index << "," << c.count;
    }
    KVSearches null;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.Delete(0, 1));
}

TEST_F(SearchTest, FieldsInFormKeepsOneValuePerField) {
    KVSearchByFieldsInForm form(KVString("Order"), KVText(), KVText());
    EXPECT_TRUE(form.GetFieldNames().IsNull());
    ASSERT_EQ(KVNOERROR, form.SetField(KVString("Status"), KVString("open")));
    ASSERT_EQ(KVNOERROR, form.SetField(KVString("status"), KVString("closed"))); // same field
    ASSERT_EQ(KVNOERROR, form.SetField(KVString("Owner"), KVString("me")));
    EXPECT_EQ(2u, form.GetFieldNames().GetCount());
    KVString value;
    ASSERT_EQ(KVNOERROR, form.GetFieldSearchString(KVString("STATUS"), &value));
    EXPECT_EQ("closed", Text(value));
    EXPECT_EQ(KVNOERROR, form.RemoveField(KVString("Status")));
    // Removing a field without a condition changes nothing.
    EXPECT_EQ(KVNOERROR, form.RemoveField(KVString("Status")));
    EXPECT_EQ(1u, form.GetFieldNames().GetCount());
    // One condition asked for by name: none is an error; a condition needs
    // a field name and a text.
    EXPECT_EQ(KVERR_NOT_FOUND, form.GetFieldSearchString(KVString("Status"), &value));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, form.GetFieldSearchString(KVString("Owner"), nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, form.SetField(KVString("Owner"), KVString("")));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, form.SetField(KVString(""), KVString("x")));
    ASSERT_EQ(KVNOERROR, form.GetFieldSearchString(KVString("Owner"), &value));
    EXPECT_EQ("me", Text(value));
    // A handle without a body answers as an empty criterion does.
    KVSearchByFieldsInForm none;
    EXPECT_EQ(KVERR_NOT_FOUND, none.GetFieldSearchString(KVString("Owner"), &value));
}

} // namespace
