// Links tables (free and in a note), named elements, and the resource
// record's accessors that take and give them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvnamed.h"
#include "kvtest.h"
#include "testutil.h"

namespace {

using kvtest::ThrownBy;

// A link told apart from others by n.
NOTELINK Link(uint32_t n) {
    // Zeroing the whole structure first fixes every byte that the three numbers below don't set,
    // so two links made from the same n are equal under memcmp.
    NOTELINK link = {};
    // For n = 2 the three fields get 2, 0x102 and 14, so a link whose parts were mixed up with
    // another link's would show.
    link.File.Innards[0] = n;
    link.File.Innards[1] = 0x100 + n;
    link.Note.File.Innards[0] = n * 7;
    return link;
}

// The table's entries as their numbers.
std::vector<uint32_t> Numbers(const KVLinks &links) {
    // The first number alone is enough, since Link stores n there. A null table counts 0 entries,
    // so the loop doesn't run and the result is empty.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < links.GetCount(); ++i)
        out.push_back(links[i].File.Innards[0]);
    return out;
}

// Starts from a null table, so the first Append has to create the value and the later ones extend
// it. EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
// function that returns one. An empty list gives back a null table.
KVLinks Table(std::initializer_list<uint32_t> numbers) {
    KVLinks links;
    for (uint32_t n : numbers)
        EXPECT_EQ(KVNOERROR, links.Append(Link(n)));
    return links;
}

class LinksTest : public kvtest::SessionTest {};

TEST_F(LinksTest, ANullTableGrowsIntoAFreeOne) {
    KVLinks links;
    EXPECT_EQ(0u, links.GetCount());
    // Indexing has no status to return, so its error arrives as an exception and ThrownBy turns it
    // back into a code. Delete reports the same error as its result.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { links[0]; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, links.Delete(0, 1));
    // A null table has a count of 0, and position 1 is already past that, so the position is
    // refused and nothing is created.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, links.Insert(1, Link(1)));
    ASSERT_EQ(KVNOERROR, links.Append(Link(1)));
    EXPECT_EQ(1u, links.GetCount());
    // 4 leading bytes plus one entry of 40 bytes.
    EXPECT_EQ(44u, links.GetValueSize());
    EXPECT_EQ(7u, links.GetType());
    EXPECT_FALSE(links.IsNoteItem());
    // Both links are copied into locals so that their bytes can be compared whole, which covers
    // the fields that Numbers doesn't read.
    const NOTELINK read = links[0], written = Link(1);
    EXPECT_EQ(0, std::memcmp(&read, &written, sizeof(NOTELINK)));
    // Equal links are two entries.
    links << Link(1);
    EXPECT_EQ((std::vector<uint32_t>{1, 1}), Numbers(links));
}

TEST_F(LinksTest, EntriesAreInsertedAndDeletedByPosition) {
    // The lambdas below capture these arrays by reference, so they must live as long as the table
    // of cases does.
    const uint32_t zeroTwo[] = {0, 2}, twice[] = {0, 0}, past[] = {1, 3};
    // A case names a change, the status it must return and the entries it must leave. For a
    // refused change the entries are the starting ones, {10, 11, 12}.
    struct Case {
        const char *what;
        std::function<KVSTATUS(KVLinks &)> change;
        KVSTATUS status;
        std::vector<uint32_t> after;
    } cases[] = {
        {"insert at the count appends", [](KVLinks &l) { return l.Insert(3, Link(9)); }, 0, {10, 11, 12, 9}},
        {"insert past the count",
         [](KVLinks &l) { return l.Insert(4, Link(9)); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"insert a table",
         [](KVLinks &l) {
             // 20 lands at position 1 and 21 at 2, which pushes 11 and 12 to 3 and 4.
             return l.Insert(1, Table({20, 21}));
         },
         0,
         {10, 20, 21, 11, 12}},
        {"insert a null table",
         [](KVLinks &l) { return l.Insert(1, KVLinks()); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"append a table", [](KVLinks &l) { return l.Append(Table({20})); }, 0, {10, 11, 12, 20}},
        {"delete one", [](KVLinks &l) { return l.Delete(1, 1); }, 0, {10, 12}},
        {"delete everything",
         [](KVLinks &l) { return l.Delete(0, 3); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"delete past the end",
         [](KVLinks &l) { return l.Delete(2, 2); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"delete listed", [&](KVLinks &l) { return l.Delete(2, zeroTwo); }, 0, {11}},
        {"delete a repeated index",
         [&](KVLinks &l) { return l.Delete(2, twice); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"delete an index past the end",
         [&](KVLinks &l) { return l.Delete(2, past); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
        {"set one link", [](KVLinks &l) { return l.SetValue(Link(5)); }, 0, {5}},
        {"set a table",
         [](KVLinks &l) {
             return l.SetValue(Table({6, 7}));
         },
         0,
         {6, 7}},
        {"set a null table",
         [](KVLinks &l) { return l.SetValue(KVLinks()); },
         KVERR_INVALID_PARAMETER,
         {10, 11, 12}},
    };
    // Each case gets a fresh table, so no change can influence the next case.
    for (Case &c : cases) {
        KVLinks links = Table({10, 11, 12});
        EXPECT_EQ(c.status, c.change(links)) << c.what;
        EXPECT_EQ(c.after, Numbers(links)) << c.what;
        // The size has to follow the entries: deleting one of three leaves 4 + 40 * 2 = 84 bytes.
        EXPECT_EQ(4 + 40 * c.after.size(), links.GetValueSize()) << c.what;
    }
    KVLinks links = Table({10});
    // With one entry, index 1 is the first invalid one. The stream operator on the next line can't
    // return a status either, so it throws when its operand is null.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { links[1]; }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { links << KVLinks(); }));
    // The order of a list is tested before the handle.
    KVLinks none;
    // A null handle given a plain range answers KVERR_OBJECT_NOT_INITIALIZED, so the different
    // code here must come from the repeated index in {0, 0}.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, none.Delete(2, twice));
}

TEST_F(LinksTest, OnlyItemsOfTheLinksTypeAreTables) {
    KVItem text;
    // The item is real and has a value, but its type is 0x501 and not the 7 that a links table
    // reports.
    ASSERT_EQ(KVNOERROR, text.Alloc(4, 0x501));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVLinks links(text); }));
    // A null item gets another error than an item of the wrong type. The braces matter: with
    // parentheses the line would declare a function.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { KVLinks links{KVItem()}; }));
    KVLinks links = Table({1, 2});
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { links = text; }));
    // The refused assignment must leave the handle on its old table, so the type has to be tested
    // before the old value is given up.
    EXPECT_EQ(2u, links.GetCount());
    // Passing through the general item handle and back must lose neither the type nor the entries.
    KVItem generic(links);
    KVLinks again(generic);
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), Numbers(again));
    // A null body pointer is accepted and gives a null handle, unlike the null item above, which
    // throws.
    EXPECT_TRUE(KVLinks(static_cast<KVItemBody *>(nullptr)).IsNull());
}

TEST_F(LinksTest, AStoredCountPastTheValueCountsWholeEntriesOnly) {
    KVLinks links = Table({1, 2});
    // The value is 84 bytes long, which leaves room for (84 - 4) / 40 = 2 entries whatever the
    // count claims.
    const WORD claimed = 9;
    // Overwrites just the 2-byte count, which stands at offset 2 of the value. Write takes a
    // pointer to non-const, hence the cast.
    ASSERT_EQ(KVNOERROR, links.Write(2, 2, const_cast<WORD *>(&claimed)));
    EXPECT_EQ(2u, links.GetCount());
    // Index 2 is below the claimed 9 but beyond the entries present, so the bound has to be the
    // lowered count.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { links[2]; }));
}

class NoteLinksTest : public notetest::NotesTest {};

TEST_F(NoteLinksTest, ANoteItemTakesEachNewValue) {
    KVNote note = NewNote();
    KVLinks first = Table({1});
    KVItem item;
    // The item created in the note comes back through the last argument, and the handle made from
    // it below works on the note's item and not on a free table.
    ASSERT_EQ(KVNOERROR, note.CreateItem("$Links", first, 0, KVITEMOPTION_REPLACE_SAME_NAME, &item));
    KVLinks links(item);
    ASSERT_TRUE(links.IsNoteItem());
    ASSERT_EQ(KVNOERROR, links.Append(Link(2)));
    ASSERT_EQ(KVNOERROR, links.Insert(0, Link(3)));
    // {1} becomes {1, 2} by the append and {3, 1, 2} by the insertion at 0.
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 2}), Numbers(links));
    ASSERT_EQ(KVNOERROR, note.Save());
    const NOTEID id = note.GetNoteID();
    note.Close();

    // Opening the note again shows that the changes made through the handle reached the note
    // without the item being set anew.
    KVNote reopened = OpenNote(id);
    KVItem stored;
    ASSERT_EQ(KVNOERROR, reopened.GetItem("$Links", &stored));
    KVLinks read(stored);
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 2}), Numbers(read));
    // The arguments are a start and a number of entries, so this removes 3 and 1.
    EXPECT_EQ(KVNOERROR, read.Delete(0, 2));
    EXPECT_EQ((std::vector<uint32_t>{2}), Numbers(read));
}

class ResourceLinksTest : public kvtest::SessionTest {};

TEST_F(ResourceLinksTest, AWholeNoteLinkComesAndGoesAsATable) {
    KVResource resource;
    resource.SetResourceType(KVRESOURCE_LINK);
    KVLinks table = Table({4, 5, 6});
    // Copies one entry out of the table by index: index 1 of {4, 5, 6} is 5.
    resource.SetLink(table, 1);
    NOTELINK stored = {};
    resource.GetLink(&stored);
    EXPECT_EQ(5u, stored.File.Innards[0]);
    // Without an argument the link comes back as a new free table with a single entry.
    KVLinks back = resource.GetLink();
    EXPECT_EQ((std::vector<uint32_t>{5}), Numbers(back));
    EXPECT_FALSE(back.IsNoteItem());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { resource.SetLink(table, 3); }));

    resource.SetLinkIndex(2); // an index, not a whole link
    // This form of GetLink returns a table, so the refusal has to be thrown.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { resource.GetLink(); }));
    KVResource url;
    ASSERT_EQ(KVNOERROR, url.SetURL("http://example.com/"));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { url.SetLink(table, 0); }));
}

class NamedElementTest : public kvtest::SessionTest {};

TEST_F(NamedElementTest, TheDatabaseFollowsTheReplicaID) {
    struct Case {
        TIMEDATE id;
        KVNAMEDELEMENTDB database;
    } cases[] = {
        {{{0x0E02, 0}}, 2}, {{{0x0E02, 1}}, 5}, {{{0, 0}}, 4}, {{{0x0E04, 0}}, 5}, {{{0x0E00, 0}}, 0}};
    // A first number of 0x0E00 or 0x0E02 with a second number of 0 gives its last digit as the
    // database, an ID of zeros gives 4, and the other IDs give 5. So {0x0E02, 1} is 5 although its
    // first half matches, and 0x0E04 is 5 as well.
    for (const Case &c : cases) {
        KVNamedElement element("Form", 1, &c.id);
        // Starts at a value no case expects, so a call that left it alone would fail the
        // comparison.
        KVNAMEDELEMENTDB database = 99;
        EXPECT_EQ(KVNOERROR, element.GetNamedElementDatabase(&database));
        EXPECT_EQ(c.database, database) << c.id.Innards[0] << " " << c.id.Innards[1];
    }
    KVNamedElement none("Form", 1, static_cast<const TIMEDATE *>(nullptr));
    KVNAMEDELEMENTDB database = 0;
    // Nonzero on purpose: the zeros tested below must have been written by GetReplicaID.
    TIMEDATE id = {{1, 1}};
    none.GetNamedElementDatabase(&database);
    none.GetReplicaID(&id);
    EXPECT_EQ(4u, database);
    EXPECT_EQ(0u, id.Innards[0] | id.Innards[1]);

    // From a database code: special ones carry their reserved ID.
    KVNamedElement special("Form", 1, KVNAMEDELEMENTDB(3));
    special.GetReplicaID(&id);
    EXPECT_EQ(0x0E03u, id.Innards[0]);
    EXPECT_EQ(0u, id.Innards[1]);
    ASSERT_EQ(KVNOERROR, special.SetNamedElementDatabase(5));
    special.GetReplicaID(&id);
    EXPECT_EQ(0x0E03u, id.Innards[0]); // kept, while the code says another database
    // Setting the ID derives the code from it again: 0x0E03 brings back 3 in place of the 5 set
    // above.
    special.SetReplicaID(id);
    special.GetNamedElementDatabase(&database);
    EXPECT_EQ(3u, database);
    // A code outside the reserved ones is kept as given and gets an ID of zeros.
    KVNamedElement odd("Form", 1, KVNAMEDELEMENTDB(9));
    odd.GetNamedElementDatabase(&database);
    odd.GetReplicaID(&id);
    EXPECT_EQ(9u, database);
    EXPECT_EQ(0u, id.Innards[0]);
}

TEST_F(NamedElementTest, TheNameOrTheFormulaCounts) {
    KVNamedElement element;
    // Filled beforehand, so that an empty result proves GetName wrote to it.
    KVString name("x");
    EXPECT_EQ(KVNOERROR, element.GetName(&name));
    EXPECT_EQ(0u, name.GetByteLength());
    EXPECT_EQ(0u, element.GetType());
    KVFormula formula;
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, element.GetFormula(&formula));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, element.GetFormula(nullptr)); // the form first
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, element.GetName(nullptr));

    // The later call decides the form: after SetName the element is no longer a formula, and
    // GetFormula refuses.
    element.SetFormula(KVFormula("\"Main\""));
    element.SetName("Main");
    EXPECT_FALSE(element.IsFormula());
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, element.GetFormula(&formula));
    KVNamedElement byFormula(KVFormula("\"Main\""), 6);
    EXPECT_TRUE(byFormula.IsFormula());
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, byFormula.GetName(&name));
    // Assigning to itself has to end normally. The next assignment then replaces the name with the
    // formula, and the type with it.
    element = element;
    element = byFormula;
    EXPECT_TRUE(element.IsFormula());
    EXPECT_EQ(6u, element.GetType());
}

TEST_F(NamedElementTest, AResourceRecordTakesAndGivesNamedElements) {
    KVResource resource;
    KVNamedElement special("Banner", 4, KVNAMEDELEMENTDB(2));
    ASSERT_EQ(KVNOERROR, resource.SetNamedElement(special));
    EXPECT_EQ(KVRESOURCE_NAMEDELEMENT, resource.GetResourceType());
    // The class in the record is not the element's own type: type 4 is stored as class 2 and must
    // come back as 4 below.
    EXPECT_EQ(2u, resource.GetResourceClass());
    EXPECT_EQ(KVRESOURCE_VARIANT | KVRESOURCE_SPECIAL, resource.GetResourceFlags());
    KVNamedElement back;
    ASSERT_EQ(KVNOERROR, resource.GetNamedElement(&back));
    KVString name;
    KVNAMEDELEMENTDB database = 0;
    back.GetName(&name);
    back.GetNamedElementDatabase(&database);
    EXPECT_EQ("Banner", std::string(static_cast<const char *>(name)));
    EXPECT_EQ(4u, back.GetType());
    EXPECT_EQ(2u, database);

    const TIMEDATE other = {{0x1234, 0x5678}};
    KVNamedElement byFormula(KVFormula("\"Main\""), 0);
    byFormula.SetReplicaID(other);
    // The same record is used again, so the flag left by the special database must be cleared for
    // an element with an ordinary replica ID.
    ASSERT_EQ(KVNOERROR, resource.SetNamedElement(byFormula));
    EXPECT_TRUE(resource.IsNamedElementNameFormula());
    EXPECT_EQ(0u, resource.GetResourceFlags() & KVRESOURCE_SPECIAL);
    ASSERT_EQ(KVNOERROR, resource.GetNamedElement(&back));
    EXPECT_TRUE(back.IsFormula());
    TIMEDATE id = {};
    back.GetReplicaID(&id);
    EXPECT_EQ(0x5678u, id.Innards[1]);
    back.GetNamedElementDatabase(&database);
    EXPECT_EQ(5u, database);

    // The element itself accepts type 8; the refusal comes when it is stored into a record.
    KVNamedElement badKind("X", 8, KVNAMEDELEMENTDB(4));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, resource.SetNamedElement(badKind));
    KVResource url;
    ASSERT_EQ(KVNOERROR, url.SetURL("http://example.com/"));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, url.GetNamedElement(&back));
}

} // namespace
