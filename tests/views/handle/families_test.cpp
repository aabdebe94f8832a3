// What the view handle and the column handle answer before they reach a
// body, member by member, under both throw-all-errors settings: a member
// that answers a status returns the check's failure (or throws it when
// throw-all-errors is on), a member that answers a value throws it
// whatever the setting, and the members that need only the note make a
// closed body first.
#include <gtest/gtest.h>

#include <functional>

#include "../navigate/nav_fixture.h"
#include "kvapi/kvapi.h"
#include "kvapi/views/vfindkey.h"
#include "kvapi/views/vfindopt.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

// The thread's throw-all-errors setting for the life of the object.
class ThrowAll {
public:
    // The member initializer reads the current setting before the constructor body replaces it.
    // Swapping the two would save the new value, and the destructor would then restore nothing.
    explicit ThrowAll(int on) : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(on); }
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so one
    // test's setting does not reach the next.
    ~ThrowAll() { KVSetThrowAllErrors(saved_); }

private:
    int saved_;
};

// How a member answered: the status it returned and the one it threw.
struct Answer {
    // Both halves start at KVNOERROR because a throwing call never gets to assign its result:
    // returned then still reads as no error.
    KVSTATUS returned = KVNOERROR;
    KVSTATUS thrown = KVNOERROR;
    // Both halves must match, so a member that reports the right status by the wrong route,
    // returned where it should be thrown, still fails.
    bool operator==(const Answer &o) const { return returned == o.returned && thrown == o.thrown; }
};

// Lets gtest print an Answer when a comparison fails. It has to stay in the namespace of Answer,
// where argument-dependent lookup finds it.
std::ostream &operator<<(std::ostream &out, const Answer &a) {
    // The hex flag stays on a stream until it is changed, so std::dec puts the base back for
    // whatever is written next.
    return out << "returned 0x" << std::hex << a.returned << ", threw 0x" << a.thrown << std::dec;
}

// A family: S returns through KVReturnError, V throws whatever the setting.
enum Family { S, V };

// Builds the one answer a failed check may give. With KVERR_VIEW_FOLDER_CLOSED, an S member under
// setting 0 has it in returned and KVNOERROR in thrown; under setting 1 the two change places. A V
// member has it in thrown both times.
Answer Expected(Family family, KVSTATUS status, int throwAll) {
    Answer a;
    if (family == V || throwAll)
        a.thrown = status;
    else
        a.returned = status;
    return a;
}

// A template, so that the view table and the column table share Ask and Expected and differ only
// in the handle type.
template <class Handle> struct Member {
    // Goes into the failure message, since the tests run the whole table through the same few
    // expectations.
    const char *name;
    Family family;
    // Status members give their answer; value members answer 0.
    std::function<KVSTATUS(Handle &)> call;
};

// Runs one member and records both routes. ThrownBy turns an exception into its status, so a throw
// does not end the loop over the table; when the call throws, the assignment inside the lambda is
// skipped.
template <class Handle> Answer Ask(const Member<Handle> &member, Handle &handle) {
    Answer a;
    a.thrown = ThrownBy([&] { a.returned = member.call(handle); });
    return a;
}

using ViewMember = Member<KVViewFolder>;

// Every design member of the view handle whose checks the table covers;
// each would succeed on an open view with two columns.
std::vector<ViewMember> ViewMembers() {
    // The lambdas use these objects after this function has returned, so they are static. As plain
    // locals they would be gone by the time Ask makes the call.
    static KVVFColumn column;
    static KVVFEntry entry;
    static KVFormula formula;
    static KVVFFindOptions options;
    TIMEDATE stamp;
    stamp.Innards[0] = 1000;
    stamp.Innards[1] = 0x00A00000;
    // Not static, so the date-time lambdas capture it by value and carry their own copies.
    const KVDatetime when(stamp);
    // Value members discard their result through the comma operator and yield 0. Their returned
    // half is therefore KVNOERROR, which is what Expected gives for family V, and only a throw can
    // make a difference.
    return {
        {"GetName", V, [](KVViewFolder &v) { return v.GetName(), KVSTATUS(0); }},
        {"GetAlias", V, [](KVViewFolder &v) { return v.GetAlias(), KVSTATUS(0); }},
        {"SetAlias", S, [](KVViewFolder &v) { return v.SetAlias(KVString("al")); }},
        {"GetColumnCount", V, [](KVViewFolder &v) { return v.GetColumnCount(), KVSTATUS(0); }},
        {"GetColumnTitle", V, [](KVViewFolder &v) { return v.GetColumnTitle(0), KVSTATUS(0); }},
        {"GetColumn(index)", S, [](KVViewFolder &v) { return v.GetColumn(0, &column); }},
        {"GetColumn(title)", S, [](KVViewFolder &v) { return v.GetColumn(KVString("Subject"), &column); }},
        {"AppendColumn", S, [](KVViewFolder &v) { return v.AppendColumn(&column); }},
        {"AppendColumn(model)", S, [](KVViewFolder &v) { return v.AppendColumn(column, nullptr); }},
        {"AppendColumns", S, [](KVViewFolder &v) { return v.AppendColumns(1); }},
        {"InsertColumn", S, [](KVViewFolder &v) { return v.InsertColumn(0, &column); }},
        {"InsertColumn(model)", S, [](KVViewFolder &v) { return v.InsertColumn(0, column, nullptr); }},
        {"InsertColumns", S, [](KVViewFolder &v) { return v.InsertColumns(0, 1); }},
        {"DeleteColumn(index)", S, [](KVViewFolder &v) { return v.DeleteColumn(0u); }},
        {"DeleteColumn(column)", S, [](KVViewFolder &v) { return v.DeleteColumn(&column); }},
        {"DeleteColumns", S, [](KVViewFolder &v) { return v.DeleteColumns(0, 1); }},
        {"GetSelectionFormula", S, [](KVViewFolder &v) { return v.GetSelectionFormula(&formula); }},
        {"SetSelectionFormula", S, [](KVViewFolder &v) { return v.SetSelectionFormula(formula); }},
        {"GetSharingOption", V, [](KVViewFolder &v) { return v.GetSharingOption(), KVSTATUS(0); }},
        {"IsCategorized", V, [](KVViewFolder &v) { return v.IsCategorized(), KVSTATUS(0); }},
        {"Find(text)", S, [](KVViewFolder &v) { return v.Find(KVString("A"), &entry, nullptr, nullptr); }},
        {"Find(text, options)", S,
         [](KVViewFolder &v) { return v.Find(KVString("A"), options, &entry, nullptr, nullptr); }},
        {"Find(date-time)", S, [when](KVViewFolder &v) { return v.Find(when, &entry, nullptr, nullptr); }},
        {"Find(date-time, options)", S,
         [when](KVViewFolder &v) { return v.Find(when, options, &entry, nullptr, nullptr); }},
        {"Find(number)", S, [](KVViewFolder &v) { return v.Find(2.0, &entry, nullptr, nullptr); }},
        {"Find(number, options)", S,
         [](KVViewFolder &v) { return v.Find(2.0, options, &entry, nullptr, nullptr); }},
    };
}

class HandleFamilies : public NavTest {};

// Crosses both settings with the whole table and three states of a handle. The order of the checks
// shows in the statuses: the missing note is reported first, then the design that is not open.
TEST_F(HandleFamilies, ViewMembersAnswerTheHandlesChecksUnderBothSettings) {
    const NOTEID id = MakeView();
    for (int throwAll : {0, 1}) {
        // Lives for one pass of the outer loop, so the thread's own setting is back before the
        // next value is applied.
        ThrowAll setting(throwAll);
        for (const ViewMember &member : ViewMembers()) {
            // Empty: no note; named: a note and no body; closed: a body made
            // on demand, whose design is not loaded.
            KVViewFolder empty;
            // The three handles are made anew for each member. If they were shared, a body made by
            // one member would change the state in which the next one is asked.
            KVViewFolder named(Db(), id);
            KVViewFolder closed(Db(), id);
            // Makes a body without opening it. The assertion after it matters, because without a
            // body this handle would merely repeat the named case.
            ASSERT_EQ(KVNOERROR, closed.CreateViewFolderBody());
            ASSERT_NE(nullptr, closed.GetViewFolderBody());
            EXPECT_EQ(Expected(member.family, KVERR_OBJECT_NOT_INITIALIZED, throwAll), Ask(member, empty))
                << member.name << " empty, throw-all " << throwAll;
            EXPECT_EQ(Expected(member.family, KVERR_VIEW_FOLDER_CLOSED, throwAll), Ask(member, named))
                << member.name << " named, throw-all " << throwAll;
            EXPECT_EQ(Expected(member.family, KVERR_VIEW_FOLDER_CLOSED, throwAll), Ask(member, closed))
                << member.name << " closed, throw-all " << throwAll;
            // A refused member must leave the handle as it was. This is where the table's members
            // differ from GetType, IsView and IsFolder, which make a body when there is none.
            EXPECT_EQ(nullptr, named.GetViewFolderBody()) << member.name << " made a body";
        }
    }
}

// These members need no design, so a handle with only a note can answer them. The body they make
// stays closed, and members that read the design go on refusing until Open.
TEST_F(HandleFamilies, KindAndNameMakeAClosedBodyOnDemand) {
    const NOTEID view = MakeView();
    const NOTEID folder = StoreView("Box", ViewFormat(), {}, "F");
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        KVViewFolder empty;
        EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.GetType(); }));
        EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.IsView(); }));
        EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.IsFolder(); }));
        // Set beforehand because a throwing SetName skips the assignment. Under setting 0 the
        // error ends up in returned and KVNOERROR is thrown; under setting 1 it is the other way
        // round.
        KVSTATUS returned = KVNOERROR;
        EXPECT_EQ(throwAll ? KVERR_OBJECT_NOT_INITIALIZED : KVNOERROR,
                  ThrownBy([&] { returned = empty.SetName(KVString("x")); }));
        EXPECT_EQ(throwAll ? KVNOERROR : KVERR_OBJECT_NOT_INITIALIZED, returned);

        KVViewFolder named(Db(), view);
        // The first call on this handle, so it is the one that makes the body fetched on the next
        // line.
        EXPECT_EQ(KVVFTYPE_VIEW, named.GetType());
        KVViewFolderBody *body = named.GetViewFolderBody();
        ASSERT_NE(nullptr, body);
        // The body holds no open note and no design.
        EXPECT_FALSE(body->IsOpen());
        // Having a body is not enough: the column count comes from the design, which is not loaded
        // yet.
        EXPECT_EQ(KVSTATUS(KVERR_VIEW_FOLDER_CLOSED), ThrownBy([&] { named.GetColumnCount(); }));
        EXPECT_NE(0, named.IsView());

        KVViewFolder box(Db(), folder);
        // IsFolder comes first here, so it has to make the body itself, as GetType did for the
        // view above.
        EXPECT_NE(0, box.IsFolder());
        EXPECT_EQ(0, box.IsView());
        EXPECT_FALSE(box.GetViewFolderBody()->IsOpen());
        // A closed body opens later as any body does.
        ASSERT_EQ(KVNOERROR, named.Open(KVVFOPENFLAGS_DESIGN_ONLY));
        EXPECT_EQ(2u, named.GetColumnCount());
    }
}

// Covers construction and assignment from a note handle, for a view that is accepted and for a
// document that is refused.
TEST_F(HandleFamilies, ANoteHandleBecomesAViewHandleOnlyForAView) {
    const NOTEID id = MakeView();
    KVNote note;
    ASSERT_EQ(KVNOERROR, db_.GetNote(id, &note));
    KVViewFolder built(note);
    EXPECT_EQ(id, built.GetNoteID());
    KVViewFolder assigned;
    assigned = note;
    // Assignment from a plain note gives a handle that can open the design, not just one that
    // knows the note ID.
    ASSERT_EQ(KVNOERROR, assigned.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    EXPECT_EQ(2u, assigned.GetColumnCount());
    // A plain note handle whose body is the view's body is a view too.
    KVNote opened(assigned);
    KVViewFolder again(opened);
    // Equal pointers mean the body is shared rather than made again, so the design opened through
    // one handle is open for the other.
    EXPECT_EQ(assigned.GetViewFolderBody(), again.GetViewFolderBody());

    const NOTEID document = StoreNote(0x0001, {Text("Subject", "x")});
    KVNote plain;
    ASSERT_EQ(KVNOERROR, db_.GetNote(document, &plain));
    // A constructor has no status to return, so the mismatch is thrown although throw-all-errors
    // has not been turned on here. The assignment below does the same.
    EXPECT_EQ(KVSTATUS(KVERR_NOTE_MISMATCH), ThrownBy([&] { KVViewFolder mismatch(plain); }));
    KVViewFolder kept(Db(), id);
    EXPECT_EQ(KVSTATUS(KVERR_NOTE_MISMATCH), ThrownBy([&] { kept = plain; }));
    // The kind is checked before the handle lets go of its old note, so a refused assignment
    // leaves it on the view.
    EXPECT_EQ(id, kept.GetNoteID());
    KVDocument asDocument;
    ASSERT_EQ(KVNOERROR, db_.GetDocument(document, &asDocument));
    EXPECT_EQ(KVSTATUS(KVERR_NOTE_MISMATCH), ThrownBy([&] { KVViewFolder other(asDocument); }));
}

TEST_F(HandleFamilies, OpeningOverAnotherDatabaseRefusesTheDesignOnlyFlag) {
    const NOTEID id = MakeView();
    KVViewFolder view(Db(), id);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, view.Open(KVVFOPENFLAGS_DESIGN_ONLY, db_));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              view.Open(KVVFOPENFLAGS_DESIGN_ONLY, KVString(""), KVString("views.vdb")));
    // The flag is refused before any body is made, so the handle can still be opened afterwards.
    EXPECT_EQ(nullptr, view.GetViewFolderBody());
    {
        // The inner block ends the setting here; the opens below return their status again.
        ThrowAll setting(1);
        EXPECT_EQ(KVSTATUS(KVERR_INVALID_PARAMETER),
                  ThrownBy([&] { view.Open(KVVFOPENFLAGS_DESIGN_ONLY, db_); }));
    }
    // The flag alone still opens the design over the view's own database.
    ASSERT_EQ(KVNOERROR, view.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    // Opens with flags 0 on a handle that already has its design open. No documents were stored,
    // so the view has no entries.
    ASSERT_EQ(KVNOERROR, view.Open(0, db_));
    EXPECT_EQ(0u, view.GetEntryCount());
}

using ColumnMember = Member<KVVFColumn>;

// Works as ViewMembers does: static targets outlive the returned lambdas, and the local style is
// captured by value.
std::vector<ColumnMember> ColumnMembers() {
    static KVFormula formula;
    static KVViewFolder view;
    const KVFontStyle style(2, 0x10, KVString("Garamond"), 0, 0);
    return {
        {"GetTitle", V, [](KVVFColumn &c) { return c.GetTitle(), KVSTATUS(0); }},
        {"SetTitle", S, [](KVVFColumn &c) { return c.SetTitle(KVString("t")); }},
        {"GetFormula", S, [](KVVFColumn &c) { return c.GetFormula(&formula); }},
        {"SetExactWidth", S, [](KVVFColumn &c) { return c.SetExactWidth(80); }},
        {"SetSortOption", S, [](KVVFColumn &c) { return c.SetSortOption(KVVFSORTOPTION_NONE); }},
        {"GetFontStyle", V, [](KVVFColumn &c) { return c.GetFontStyle(), KVSTATUS(0); }},
        {"SetFontStyle", S, [style](KVVFColumn &c) { return c.SetFontStyle(style); }},
        {"GetTitleFontStyle", V, [](KVVFColumn &c) { return c.GetTitleFontStyle(), KVSTATUS(0); }},
        {"SetTitleFontStyle", S, [style](KVVFColumn &c) { return c.SetTitleFontStyle(style); }},
        {"GetCategorizedIsFlatInR5", V,
         [](KVVFColumn &c) { return c.GetCategorizedIsFlatInR5(), KVSTATUS(0); }},
        {"SetCategorizedIsFlatInR5", V,
         [](KVVFColumn &c) { return c.SetCategorizedIsFlatInR5(0), KVSTATUS(0); }},
        {"SetHideColumn", V, [](KVVFColumn &c) { return c.SetHideColumn(1), KVSTATUS(0); }},
        {"GetHeadingSortViewFolder", S, [](KVVFColumn &c) { return c.GetHeadingSortViewFolder(&view); }},
        {"SetHeadingSortViewFolder", S, [](KVVFColumn &c) { return c.SetHeadingSortViewFolder(view); }},
        {"GetViewFolder", S, [](KVVFColumn &c) { return c.GetViewFolder(&view); }},
    };
}

TEST_F(HandleFamilies, ColumnMembersAnswerAnEmptyOrDetachedColumnUnderBothSettings) {
    // Stays open for the whole test, because each pass appends a column to it and deletes it
    // again.
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), KVVFOPENFLAGS_DESIGN_ONLY));
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        for (const ColumnMember &member : ColumnMembers()) {
            KVVFColumn empty;
            EXPECT_EQ(Expected(member.family, KVERR_OBJECT_NOT_INITIALIZED, throwAll), Ask(member, empty))
                << member.name << " empty, throw-all " << throwAll;
            // A column deleted from its view answers as the body does.
            KVVFColumn detached;
            ASSERT_EQ(KVNOERROR, view_.AppendColumn(&detached));
            // Deletes the column just appended: with two columns the new one has index 2 and the
            // count is 3, so 3 - 1 names it. The view is back to two columns for the next member.
            ASSERT_EQ(KVNOERROR, view_.DeleteColumn(view_.GetColumnCount() - 1));
            EXPECT_EQ(Expected(member.family, KVERR_OBJECT_NOT_INITIALIZED, throwAll), Ask(member, detached))
                << member.name << " detached, throw-all " << throwAll;
        }
    }
}

} // namespace
