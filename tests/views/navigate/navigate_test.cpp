// Opening views for their entries and walking them with navigators: every
// move, restricted navigators, index access, positions, the cache size and
// the snapshot a navigator reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "nav_fixture.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

std::string Hex(KVSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    return text;
}

const std::vector<std::string> kTree = {"1", "1.1", "1.1.1", "1.1.1.1", "1.2",
                                        "2", "2.1", "2.1.1", "3",       "3.1"};

TEST_F(NavTest, OpenedViewWalksItsTreeInOrder) {
    MakeDocuments();
    NOTEID id = MakeView();
    ASSERT_EQ(KVNOERROR, OpenWith(id, 0));
    EXPECT_EQ(10u, view_.GetEntryCount());
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    EXPECT_EQ(kTree, Walk(all));
    EXPECT_TRUE(all.IsCategorized());

    // The view's own position moves through the shortcuts.
    KVVFEntry entry;
    ASSERT_EQ(KVNOERROR, view_.GotoFirst(&entry));
    EXPECT_TRUE(entry.IsCategory());
    ASSERT_EQ(KVNOERROR, view_.GotoNext(&entry));
    EXPECT_EQ(ids_["a1"], entry.GetNoteID());
    EXPECT_EQ("a1", Str(KVString(KVText(entry.GetColumnItem(1, 0))[0])));
    ASSERT_EQ(KVNOERROR, view_.GotoChild(&entry));
    EXPECT_TRUE(entry.IsResponse());
    EXPECT_EQ(ids_["r1"], entry.GetNoteID());
    ASSERT_EQ(KVNOERROR, view_.GotoLast(&entry));
    EXPECT_EQ(ids_["c1"], entry.GetNoteID());
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.GotoNext(&entry));

    // An entry knows the navigator body it came from, and its stamp; the
    // navigator body answers its database without a check.
    ASSERT_EQ(KVNOERROR, all.Goto(KVNAV_FIRST, &entry));
    KVVFNavigatorBody *navigator = all.GetVFNavigatorBody();
    EXPECT_EQ(navigator, entry.GetVFEntryBody()->GetVFNavigatorBody());
    EXPECT_EQ(Db(), navigator->GetEntryDatabase().GetDatabaseBody());
    const TIMEDATE *stamp = navigator->GetTimeStamp();
    EXPECT_EQ(stamp, navigator->GetTimeStamp());
    EXPECT_NE(0u, stamp->Innards[0] | stamp->Innards[1]);

    // The body answers the collection as its main navigator does; its
    // pointer forms refuse a missing position.
    KVViewFolderBody *body = view_.GetViewFolderBody();
    EXPECT_EQ(view_.GetEntryCount(), body->GetEntryCount());
    EXPECT_EQ(Db(), body->GetEntryDatabase().GetDatabaseBody());
    ASSERT_EQ(KVNOERROR, body->Goto(KVNAV_FIRST, &entry));
    KVVFPosition first;
    ASSERT_EQ(KVNOERROR, body->GetPosition(&first));
    ASSERT_EQ(KVNOERROR, body->Goto(KVNAV_LAST, &entry));
    ASSERT_EQ(KVNOERROR, body->SetPosition(&first));
    ASSERT_EQ(KVNOERROR, body->GetEntry(&entry));
    EXPECT_TRUE(entry.IsCategory());
    EXPECT_EQ(ids_["a2"], (*body)[4].GetNoteID());
    struct Refusal {
        const char *what;
        std::function<KVSTATUS()> call;
    } const refusals[] = {
        {"SetPosition", [&] { return body->SetPosition(nullptr); }},
        {"GetEntry", [&] { return body->GetEntry(&entry, nullptr); }},
        {"DeleteEntries", [&] { return body->DeleteEntries(static_cast<const KVVFPosition *>(nullptr), 0); }},
    };
    for (const Refusal &refusal : refusals)
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, refusal.call()) << refusal.what;

    // Index access counts from the first entry.
    EXPECT_EQ(ids_["a2"], view_[4].GetNoteID());
    EXPECT_EQ(ids_["rb1"], view_[7].GetNoteID());
    EXPECT_EQ(ids_["r1"], view_[2].GetNoteID());
    EXPECT_EQ(KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE), ThrownBy([&] { view_[10]; }));
}

// Every move from every entry, through the view's navigator and through a
// navigator restricted to the first category, as one table of answers.
std::vector<std::string> MoveTable(KVViewFolder &view) {
    std::vector<std::string> table;
    KVVFNavigator all, below, children;
    EXPECT_EQ(KVNOERROR, view.GetEntries(&all));
    EXPECT_EQ(KVNOERROR, view.GotoFirst(nullptr));
    EXPECT_EQ(KVNOERROR, view.GetDescendants(&below));
    EXPECT_EQ(KVNOERROR, view.GetChildren(&children));
    for (KVVFNavigator *navigator : {&all, &below, &children}) {
        std::vector<std::string> entries = NavTest::Walk(*navigator);
        table.push_back("count " + std::to_string(navigator->GetEntryCount()));
        for (const std::string &from : entries) {
            for (uint32_t how = 0; how < NCArraySize; ++how) {
                // Back to the entry, by index access, then one move.
                size_t index = std::find(entries.begin(), entries.end(), from) - entries.begin();
                KVVFEntry start = (*navigator)[static_cast<uint32_t>(index)];
                KVVFEntry entry;
                KVSTATUS status = navigator->Goto(static_cast<KVNAVIGATION>(how), &entry);
                std::string line = from + " " + std::to_string(how) + ": " + Hex(status);
                if (status == KVNOERROR) {
                    KVVFPosition where;
                    EXPECT_EQ(KVNOERROR, navigator->GetPosition(&where));
                    line += " " + Where(where) + " " + std::to_string(entry.GetNoteID());
                }
                table.push_back(line);
            }
            // No entry at a position within the navigator's range.
            KVVFEntry first = (*navigator)[0];
            KVVFPosition missing = first.GetVFEntryBody()->GetPosition();
            COLLECTIONPOSITION *record = missing.GetCollectionPosition();
            record->EntryNumber[record->Level] = 99;
            KVVFEntry none;
            table.push_back("missing " + Hex(navigator->GetEntry(&none, missing)));
            // A move without an entry moves the position only.
            KVVFEntry start = (*navigator)[0];
            KVSTATUS status = navigator->Goto(KVNAV_LAST, nullptr);
            KVVFPosition where;
            navigator->GetPosition(&where);
            table.push_back("last " + Hex(status) + " " + Where(where));
        }
    }
    return table;
}

TEST_F(NavTest, EveryMoveAnswersAlikeWhateverTheCacheSize) {
    MakeDocuments();
    NOTEID id = MakeView();
    std::vector<std::string> reference;
    for (const char *size : {"0", "1", "3", "100"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("$KVOBJAPI_MAX_CACHE_ENTRIES", size));
        ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_USE_UNREAD_LIST));
        EXPECT_EQ(static_cast<uint32_t>(std::stoul(size)), view_.GetCacheSize());
        std::vector<std::string> table = MoveTable(view_);
        view_.Close();
        if (reference.empty()) {
            reference = table;
            continue;
        }
        ASSERT_EQ(reference.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(reference[i], table[i]);
    }
    // Spot checks of the answers themselves.
    auto answer = [&](const std::string &prefix) {
        for (const std::string &line : reference)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line.substr(prefix.size());
        return std::string("missing");
    };
    auto id_of = [&](const char *subject) { return std::to_string(ids_[subject]); };
    EXPECT_EQ("count 10", reference[0]);
    EXPECT_EQ(" 0x00000000 1.1.1.1 " + id_of("rr1"), answer("1.1.1 0:")); // child
    EXPECT_EQ(" 0x00000000 1.1.1 " + id_of("r1"), answer("1.1.1.1 14:")); // parent
    EXPECT_EQ(" 0x00000000 1.1 " + id_of("a1"), answer("1.1.1.1 5:"));    // main
    EXPECT_EQ(" 0x00000000 1.2 " + id_of("a2"), answer("1.1 11:"));       // next sibling
    EXPECT_EQ(0u, answer("1.2 7:").find(" 0x00000000 2 "));               // next category
    EXPECT_EQ(" 0x00000000 2.1 " + id_of("b1"), answer("1.2 8:"));        // next main
    EXPECT_EQ(" 0x00000000 1.1.1.1 " + id_of("rr1"), answer("1.2 15:"));  // previous
    EXPECT_EQ(" 0x00000000 3.1 " + id_of("c1"), answer("1 3:"));          // last
    EXPECT_EQ(" 0xD0000132", answer("3.1 6:"));                           // past the end
    EXPECT_EQ(" 0xD0000132", answer("2 5:"));                             // main of a category
    EXPECT_EQ(" 0xC000001B", answer("missing"));                          // no entry there
    // The navigator below the first category holds its four entries only.
    auto below = std::find(reference.begin() + 1, reference.end(), "count 4");
    ASSERT_NE(reference.end(), below);
    auto children = std::find(below + 1, reference.end(), "count 2");
    EXPECT_NE(reference.end(), children);
}

// An index past the end throws and leaves the navigator where it stood:
// the index accesses and moves after it answer alike whatever the cache size.
TEST_F(NavTest, AFailedIndexAccessLeavesTheNextMovesAlikeWhateverTheCacheSize) {
    MakeDocuments();
    NOTEID id = MakeView();
    std::vector<std::string> reference;
    for (const char *size : {"100", "0", "1", "3"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("$KVOBJAPI_MAX_CACHE_ENTRIES", size));
        ASSERT_EQ(KVNOERROR, OpenWith(id, 0));
        KVVFNavigator all;
        ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
        std::vector<std::string> answers;
        auto where = [&](KVVFNavigator &navigator) {
            KVVFPosition position;
            return navigator.GetPosition(&position) == KVNOERROR ? Where(position) : std::string("?");
        };
        auto index = [&](KVVFNavigator &navigator, uint32_t i) {
            std::string line = "[" + std::to_string(i) + "] ";
            try {
                KVVFEntry entry = navigator[i];
                line += std::to_string(entry.GetNoteID());
            } catch (KVSTATUS status) {
                line += Hex(status);
            }
            answers.push_back(line + " at " + where(navigator));
        };
        auto next = [&](KVVFNavigator &navigator) {
            KVVFEntry entry;
            const KVSTATUS status = navigator.Goto(KVNAV_NEXT, &entry);
            answers.push_back("next " + Hex(status) + " at " + where(navigator));
        };
        for (KVVFNavigator *navigator : {&all}) {
            for (uint32_t start : {0u, 3u, 8u}) {
                index(*navigator, start);
                index(*navigator, start + 40);
                index(*navigator, start + 1);
                index(*navigator, 60);
                next(*navigator);
                index(*navigator, 2);
                index(*navigator, 10);
                index(*navigator, start);
            }
        }
        view_.Close();
        if (reference.empty()) {
            reference = answers;
            continue;
        }
        EXPECT_EQ(reference, answers);
    }
    // The answers themselves, read with the default cache: the failure
    // changes nothing.
    auto id_of = [&](const char *subject) { return std::to_string(ids_[subject]); };
    ASSERT_GE(reference.size(), 8u);
    EXPECT_EQ("[40] 0xC000001D at 1", reference[1]);
    EXPECT_EQ("[1] " + id_of("a1") + " at 1.1", reference[2]);
    EXPECT_EQ("[60] 0xC000001D at 1.1", reference[3]);
    EXPECT_EQ("next 0x00000000 at 1.1.1", reference[4]);
}

TEST_F(NavTest, RestrictedNavigatorsAndPositions) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator below;
    ASSERT_EQ(KVNOERROR, view_.GotoNext(nullptr)); // a1
    ASSERT_EQ(KVNOERROR, view_.GetDescendants(&below));
    EXPECT_EQ((std::vector<std::string>{"1.1.1", "1.1.1.1"}), Walk(below));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, view_.GetDescendants(&below, 0));

    // Positions outside the navigator are refused and leave it where it was.
    KVVFPosition inside, outside;
    ASSERT_EQ(KVNOERROR, below.GetPosition(&inside));
    COLLECTIONPOSITION p{};
    p.Level = 0;
    p.MaxLevel = 31;
    p.EntryNumber[0] = 2;
    outside = &p;
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, below.SetPosition(outside));
    KVVFPosition now;
    ASSERT_EQ(KVNOERROR, below.GetPosition(&now));
    EXPECT_EQ(Where(inside), Where(now));
    KVVFEntry entry;
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, below.GetEntry(&entry, outside));
    // A position of the view that names no entry.
    p.EntryNumber[0] = 9;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, view_.SetPosition(KVVFPosition(&p)));
    // Levels above 31 never become a position.
    p.Level = 40;
    EXPECT_EQ(KVSTATUS(KVERR_INVALID_PARAMETER), ThrownBy([&] { KVVFPosition bad(&p); }));
    // A move the navigation table does not know.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, below.Goto(static_cast<KVNAVIGATION>(23), &entry));
    // Unread moves need the unread list.
    EXPECT_EQ(KVERR_UNREAD_NOT_SUPPORTED, below.Goto(KVNAV_NEXT_UNREAD, &entry));

    // An entry without children has no navigator below it.
    ASSERT_EQ(KVNOERROR, view_.GotoLast(nullptr));
    KVVFNavigator none;
    EXPECT_EQ(KVERR_NOT_FOUND, view_.GetChildren(&none));
    EXPECT_TRUE(none.IsNull());

    // Two copies of one navigator move apart; closing one closes both.
    ASSERT_EQ(KVNOERROR, below.ResetPosition());
    KVVFNavigator copy = below;
    ASSERT_EQ(KVNOERROR, copy.Goto(KVNAV_NEXT, nullptr));
    KVVFPosition a, b;
    below.GetPosition(&a);
    copy.GetPosition(&b);
    EXPECT_NE(Where(a), Where(b));
    EXPECT_EQ(KVNOERROR, copy.Close());
    EXPECT_EQ(KVSTATUS(KVERR_NO_COLLECTION), ThrownBy([&] { below.GetEntryCount(); }));
    EXPECT_EQ(KVERR_NO_COLLECTION, below.Goto(KVNAV_FIRST, &entry));
    // Closed, it has let go of its view: no database to name.
    EXPECT_EQ(KVSTATUS(KVERR_NO_COLLECTION), ThrownBy([&] { below.GetEntryDatabase(); }));
}

TEST_F(NavTest, HandlesWithoutCollectionAnswerWhy) {
    KVVFNavigator empty;
    KVVFEntry entry;
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.GetEntryCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Goto(KVNAV_FIRST, &entry));
    EXPECT_EQ(KVNOERROR, empty.Close());

    NOTEID id = MakeView();
    // Design only: no entries.
    ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_DESIGN_ONLY));
    EXPECT_EQ(KVERR_DESIGN_ONLY, view_.GotoFirst(&entry));
    KVVFNavigator navigator;
    EXPECT_EQ(KVERR_DESIGN_ONLY, view_.GetEntries(&navigator));
    // A second open with other flags upgrades it in place.
    ASSERT_EQ(KVNOERROR, view_.Open(0));
    EXPECT_EQ(KVWARN_ALREADY_OPEN, view_.Open(0));
    EXPECT_EQ(0u, view_.GetEntryCount()); // no documents
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.GotoFirst(&entry));
    EXPECT_EQ(KVERR_NO_ENTRIES, view_.GetEntry(&entry));
    view_.Close();

    // Flags outside the accepted set, or design only with others.
    view_ = KVViewFolder(Db(), id);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, view_.Open(0x40000));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, view_.Open(KVVFOPENFLAGS_DESIGN_ONLY | 1));
    // A named view without a body.
    EXPECT_EQ(KVERR_VIEW_FOLDER_CLOSED, view_.GotoFirst(&entry));
    EXPECT_EQ(KVSTATUS(KVERR_VIEW_FOLDER_CLOSED), ThrownBy([&] { view_.GetEntryCount(); }));

    // A damaged stored design answers a status.
    viewtest::ViewFormat format;
    std::string bytes = format.Bytes();
    NOTEID damaged = StoreView("Damaged", "", {{"$ViewFormat", 5, bytes.substr(0, 6), 0x0005}});
    KVViewFolder broken(Db(), damaged);
    KVSTATUS status = broken.Open(0);
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
}

TEST_F(NavTest, CacheSizeIsTheSizeInForce) {
    NOTEID id = MakeView();
    ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_DESIGN_ONLY));
    EXPECT_EQ(100u, view_.GetCacheSize());
    // The ini variable, as the view reports it before its collection opens
    // and as its navigators then use it (0 turns the read-ahead off).
    const std::pair<const char *, uint32_t> sizes[] = {{"0", 0},
                                                       {"2.9", 2},
                                                       {"99999999999", 0xFFFFFFFFu},
                                                       {"4294967295", 0xFFFFFFFFu},
                                                       {"4294967294", 0xFFFFFFFEu},
                                                       {"-3.9", 0xFFFFFFFDu},
                                                       {"7", 7}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.first);
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("$KVOBJAPI_MAX_CACHE_ENTRIES", size.first));
        KVViewFolder view(Db(), id);
        ASSERT_EQ(KVNOERROR, view.Open(KVVFOPENFLAGS_DESIGN_ONLY));
        EXPECT_EQ(size.second, view.GetCacheSize());
        ASSERT_EQ(KVNOERROR, view.Open(0));
        EXPECT_EQ(size.second, view.GetCacheSize());
        KVVFEntry entry;
        EXPECT_EQ(KVWARN_NOT_FOUND, view.GotoLast(&entry)); // no documents
    }
    // A text that is not a number: the view's answer is the conversion's
    // failure; its navigators keep the size they were given.
    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("$KVOBJAPI_MAX_CACHE_ENTRIES", "12 entries"));
    KVSTATUS thrown = ThrownBy([&] { view_.GetCacheSize(); });
    EXPECT_TRUE(KVIsError(thrown)) << Hex(thrown);
    {
        KVViewFolder view(Db(), id);
        ASSERT_EQ(KVNOERROR, view.Open(0));
        EXPECT_EQ(100u, view.GetCacheSize());
    }
    // An explicit size wins over the ini variable; 0 means the default.
    ASSERT_EQ(KVNOERROR, view_.SetCacheSize(0));
    EXPECT_EQ(100u, view_.GetCacheSize());
    ASSERT_EQ(KVNOERROR, view_.SetCacheSize(7));
    ASSERT_EQ(KVNOERROR, view_.Open(0));
    EXPECT_EQ(7u, view_.GetCacheSize());
}

TEST_F(NavTest, NavigatorAnswersFromItsSnapshotUntilRefreshed) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    ASSERT_EQ(10u, all.GetEntryCount());
    Doc("A", "a3"); // written by another handle on the database
    EXPECT_EQ(10u, all.GetEntryCount());
    EXPECT_EQ(kTree, Walk(all));
    ASSERT_EQ(KVNOERROR, all.Refresh());
    EXPECT_EQ(11u, all.GetEntryCount());
    EXPECT_EQ(ids_["a3"], all[5].GetNoteID());
}

} // namespace
