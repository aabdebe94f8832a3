// Profile documents: opening (made on first use), fields and the owner name,
// saving, deleting, the calendar profile's typed settings, and profile
// arrays with the names they read from each profile's "$Name".
#include <functional>
#include <string>
#include <vector>

#include "kvdbtest.h"

namespace {

using kvtest::RawItem;
using kvtest::ThrownBy;

// Exercises the profile API through the fixture's open database, then checks results a second way
// by enumerating the profile notes and reading their raw items, so what a handle reports and what
// is stored are judged separately. A handle from Open takes field changes into its open note, and
// SaveProfile puts them in the database, so a check of stored fields has to follow a save. Opening
// alone already stores a note. Stored expects the database to hold exactly one profile, so tests
// with several use the arrays instead.
const char kAda[] = "CN=Ada Lovelace/O=Example";

// The stored profile notes, as the platform lists them.
std::vector<NOTEID> ProfileNotes(DHANDLE db) {
    std::vector<NOTEID> ids;
    // The lambda captures nothing, so it converts to the plain function pointer the enumeration
    // takes; the result vector travels through the context pointer instead.
    auto collect = [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID id) -> STATUS {
        static_cast<std::vector<NOTEID> *>(context)->push_back(id);
        return NOERROR;
    };
    // The null name of length 0 sets no filter, so profiles of every name are collected.
    VDBProfileEnum(db, nullptr, 0, collect, &ids, 0);
    return ids;
}

std::string Text(const KVString &s) {
    return kvtest::Str(s);
}

class ProfileTest : public kvtest::OpenDatabaseTest {
protected:
    ProfileTest() : OpenDatabaseTest("mail.vdb") {}

    // A failed open is recorded but does not stop the test: ASSERT cannot be used in a function
    // that returns a value, so the caller then gets whatever state doc was left in.
    KVProfileDocument Open(const char *profile, const char *owner) {
        KVProfileDocument doc;
        EXPECT_EQ(db_.OpenProfileDocument(KVString(profile), KVString(owner), &doc), KVNOERROR);
        return doc;
    }
    // The items of the profile note as stored.
    std::vector<RawItem> Stored() {
        std::vector<NOTEID> ids = ProfileNotes(DbHandle());
        EXPECT_EQ(ids.size(), 1u);
        // The count check above does not end the function, so the empty case needs its own answer
        // before ids[0] is read.
        return ids.empty() ? std::vector<RawItem>{} : ReadNote(ids[0]);
    }
    static std::vector<RawItem> Named(const std::vector<RawItem> &items, const std::string &name) {
        return kvtest::ItemsNamed(items, name);
    }
    // The text of a stored text item of one entry (either form).
    static std::string OneText(const RawItem &item) {
        if (item.type == DATATYPE_TEXT)
            return item.data;
        // A text list starts with a two-byte entry count and a two-byte length for each entry, so
        // a single entry's text begins at offset 4: 01 00 03 00 "red" gives "red". The explicit
        // length 2 is needed because the pattern contains a zero byte, where a plain C string
        // would end.
        return item.data.size() >= 4 && item.data.substr(0, 2) == std::string("\x01\x00", 2)
                   ? item.data.substr(4)
                   : "<not one text>";
    }
};

TEST_F(ProfileTest, FieldsAreWrittenIntoTheOpenNoteAndStoredBySaving) {
    KVProfileDocument doc = Open("Settings", kAda);
    EXPECT_EQ(Text(doc.GetProfileName()), "Settings");
    EXPECT_EQ(Text(doc.GetOwnerName()), kAda);

    // Two items of one name in the stored profile...
    KVText value;
    value.Append(KVString("first"));
    ASSERT_EQ(doc.SetProfileField(KVString("Color"), value), KVNOERROR);
    // Setting a field through the body works on the same profile as setting it through the handle.
    ASSERT_EQ(doc.GetProfileDocumentBody()->SetProfileField(KVString("Shade"), value), KVNOERROR);
    ASSERT_EQ(doc.SaveProfile(), KVNOERROR);
    {
        KVText again;
        again.Append(KVString("blue"));
        // A plain note handle is used because the profile setter replaces items of the same name
        // and so could not produce the duplicate.
        KVNote raw;
        std::vector<NOTEID> ids = ProfileNotes(DbHandle());
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_EQ(db_.GetNote(ids[0], &raw), KVNOERROR);
        ASSERT_EQ(raw.Open(), KVNOERROR);
        // ITEM_SUMMARY gives this second item a flag, so the zero flags checked further down show
        // that the setter does not carry over those of the items it replaces.
        ASSERT_EQ(raw.CreateItem(KVString("Color"), again, ITEM_SUMMARY, KVITEMOPTION_ADD_SAME_NAME, nullptr),
                  KVNOERROR);
        ASSERT_EQ(raw.Save(), KVNOERROR);
    }
    ASSERT_EQ(Named(Stored(), "Color").size(), 2u);
    // ...are replaced by exactly one holding the new value, with no flags.
    doc = Open("Settings", kAda);
    KVText red;
    red.Append(KVString("red"));
    ASSERT_EQ(doc.SetProfileField(KVString("Color"), red), KVNOERROR);
    ASSERT_EQ(doc.SaveProfile(), KVNOERROR);
    const std::vector<RawItem> colors = Named(Stored(), "Color");
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(OneText(colors[0]), "red");
    EXPECT_EQ(colors[0].flags, 0);

    KVText read;
    ASSERT_EQ(doc.GetProfileField(KVString("Color"), &read), KVNOERROR);
    EXPECT_EQ(Text(KVString(read[0])), "red");
    EXPECT_EQ(doc.GetProfileField(KVString("Missing"), &read), KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND));
    KVNumbers wrongKind;
    // The item exists but holds text, so reading it as numbers gives a mismatch and not the "not
    // found" status of the line for "Missing".
    EXPECT_EQ(doc.GetProfileField(KVString("Color"), &wrongKind), KVERR_ITEM_MISMATCH);
}

TEST_F(ProfileTest, ChangesNotSavedAreLostWithTheLastHandle) {
    {
        KVProfileDocument doc = Open("Settings", "");
        KVProfileDocument copy(doc);
        KVText value;
        value.Append(KVString("kept?"));
        // Written through the copy and read through the original, with no save in between, so the
        // value can only come from the profile both handles share.
        ASSERT_EQ(copy.SetProfileField(KVString("Field"), value), KVNOERROR);
        KVText seen;
        EXPECT_EQ(doc.GetProfileField(KVString("Field"), &seen), KVNOERROR) << "copies share one profile";
    }
    // Stored still finds its one note here, because opening the profile had stored it; just the
    // unsaved field is gone.
    EXPECT_TRUE(Named(Stored(), "Field").empty());
    EXPECT_EQ(Text(Open("Settings", "").GetOwnerName()), "");
}

TEST_F(ProfileTest, TheOwnerNameIsWrittenAsAnItemOnly) {
    KVProfileDocument doc = Open("Settings", kAda);
    ASSERT_EQ(doc.SetOwnerName(KVString("Bob Builder/Example")), KVNOERROR);
    EXPECT_EQ(Text(doc.GetOwnerName()), "Bob Builder/Example");
    EXPECT_TRUE(Named(Stored(), "Owner").empty()) << "not saved";
    ASSERT_EQ(doc.SaveProfile(), KVNOERROR);
    const std::vector<RawItem> owner = Named(Stored(), "Owner");
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(OneText(owner[0]), "Bob Builder/Example");
    // The profile is still Ada's.
    KVProfileDocumentArray all;
    // An empty profile name asks for the profiles of all names.
    ASSERT_EQ(db_.GetProfileDocuments(KVString(), &all), KVNOERROR);
    ASSERT_EQ(all.GetCount(), 1u);
    // The array takes the owner from the note's "$Name", which SetOwnerName leaves alone, so the
    // "Owner" item and the listed owner now differ.
    EXPECT_EQ(Text(all[0].GetOwnerName()), kAda);

    // Once the database is closed, nothing reaches the note, and the owner
    // name stays as it was.
    ASSERT_EQ(db_.Close(), KVNOERROR);
    EXPECT_EQ(doc.SetOwnerName(KVString("Carol")), KVERR_NOTE_CLOSED);
    // The name is still answered with the note closed, so it comes from the handle's own state,
    // and the refused "Carol" must not have reached it.
    EXPECT_EQ(Text(doc.GetOwnerName()), "Bob Builder/Example");
    KVText value;
    EXPECT_EQ(doc.GetProfileField(KVString("Owner"), &value), KVERR_NOTE_CLOSED);
    EXPECT_EQ(doc.SaveProfile(), KVERR_NOTE_CLOSED);
}

TEST_F(ProfileTest, OpeningAndDeletingRefuseWhatTheyCannotUse) {
    KVProfileDocument doc;
    EXPECT_EQ(db_.OpenProfileDocument(KVString(""), KVString(kAda), &doc), KVERR_NULL_STRING_PARAMETER);
    EXPECT_EQ(db_.OpenProfileDocument(KVString("Settings"), KVString(kAda), nullptr),
              KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(db_.DeleteProfileDocument(KVString(""), KVString()), KVERR_NULL_STRING_PARAMETER);
    EXPECT_EQ(db_.GetProfileDocuments(KVString(), nullptr), KVERR_NULL_POINTER_PARAMETER);
    // This must run before any successful open, since a single one would leave a note behind. It
    // also means doc is still uninitialized for the checks below.
    EXPECT_TRUE(ProfileNotes(DbHandle()).empty()) << "nothing was made";
    EXPECT_EQ(KVDatabase().OpenProfileDocument(KVString("Settings"), KVString(), &doc),
              KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(db_.DeleteProfileDocument(KVString("Settings"), KVString()),
              KVMakeKVSTATUS(ERR_PROFILE_NOT_FOUND));

    // GetProfileName returns a string and has no status to return, so the error is thrown;
    // SaveProfile reports the same error as its result.
    EXPECT_EQ(ThrownBy([&] { doc.GetProfileName(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(doc.SaveProfile(), KVERR_OBJECT_NOT_INITIALIZED);

    // A closed database is thrown whatever the throw-all setting.
    ASSERT_EQ(db_.Close(), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { db_.OpenProfileDocument(KVString("Settings"), KVString(), &doc); }),
              KVERR_DATABASE_CLOSED);
    EXPECT_EQ(ThrownBy([&] { db_.DeleteCalendarProfileDocument(KVString()); }), KVERR_DATABASE_CLOSED);
    KVProfileDocumentArray all;
    EXPECT_EQ(ThrownBy([&] { db_.GetProfileDocuments(KVString(), &all); }), KVERR_DATABASE_CLOSED);
}

TEST_F(ProfileTest, TheCalendarProfileIsTheProfileCalendarProfile) {
    KVCalendarProfileDocument calendar;
    ASSERT_EQ(db_.OpenCalendarProfileDocument(KVString(kAda), &calendar), KVNOERROR);
    EXPECT_EQ(calendar.GetClassID(), KVCLASSID_CalendarProfileDocument);
    ASSERT_EQ(calendar.SetReminderOffsetMinutes(15), KVNOERROR);
    ASSERT_EQ(calendar.SaveProfile(), KVNOERROR);
    // Opening by the plain name and the same owner reaches the note the calendar handle saved,
    // which shows that the typed setter is an ordinary number field, "ReminderLead".
    KVProfileDocument plain = Open("CalendarProfile", kAda);
    KVNumbers lead;
    ASSERT_EQ(plain.GetProfileField(KVString("ReminderLead"), &lead), KVNOERROR);
    EXPECT_EQ(double(lead[0]), 15.0);

    // The abbreviated owner name has to match the profile opened with the "CN=.../O=..." form;
    // otherwise the note would remain and the next check would fail.
    ASSERT_EQ(db_.DeleteCalendarProfileDocument(KVString("Ada Lovelace/Example")), KVNOERROR);
    EXPECT_TRUE(ProfileNotes(DbHandle()).empty());
}

class CalendarProfileTest : public ProfileTest {
protected:
    // The base class must run first, as it provides the open database that the calendar profile is
    // opened in.
    void SetUp() override {
        ProfileTest::SetUp();
        ASSERT_EQ(db_.OpenCalendarProfileDocument(KVString(kAda), &calendar_), KVNOERROR);
    }
    // The handle is released before the base class tears down, so the member does not keep the
    // profile in use beyond that point.
    void TearDown() override {
        calendar_ = KVCalendarProfileDocument();
        ProfileTest::TearDown();
    }
    // Goes through the general field setter to plant values that the typed setters would not
    // write, such as fractions or several entries.
    void StoreNumbers(const char *item, std::vector<double> values) {
        KVNumbers numbers;
        for (double v : values)
            numbers.Append(v);
        ASSERT_EQ(calendar_.SetProfileField(KVString(item), numbers), KVNOERROR);
    }
    void StoreText(const char *item, const char *text) {
        KVText value;
        value.Append(KVString(text));
        ASSERT_EQ(calendar_.SetProfileField(KVString(item), value), KVNOERROR);
    }
    // A list of several entries comes back as its count, such as "<2>", which cannot be mistaken
    // for one of the expected digits.
    std::string FirstText(const char *item) {
        KVText value;
        EXPECT_EQ(calendar_.GetProfileField(KVString(item), &value), KVNOERROR);
        return value.GetCount() <= 1 ? Text(KVString(value[0]))
                                     : "<" + std::to_string(value.GetCount()) + ">";
    }

    KVCalendarProfileDocument calendar_;
};

TEST_F(CalendarProfileTest, NumbersAreTheFirstEntryTruncated) {
    int32_t value = 0;
    ASSERT_EQ(calendar_.SetReminderOffsetMinutes(15), KVNOERROR);
    ASSERT_EQ(calendar_.GetReminderOffsetMinutes(&value), KVNOERROR);
    EXPECT_EQ(value, 15);
    // Truncation is toward zero, so -2.9 gives -2 where rounding down would give -3. Further
    // entries are ignored, and values beyond the 32-bit range stop at its limits instead of
    // wrapping.
    const struct {
        std::vector<double> stored;
        int32_t read;
    } cases[] = {{{2.9}, 2}, {{-2.9}, -2}, {{7, 8, 9}, 7}, {{1e12}, INT32_MAX}, {{-1e12}, INT32_MIN}};
    for (const auto &c : cases) {
        StoreNumbers("AppointmentLead", c.stored);
        ASSERT_EQ(calendar_.GetAppointmentOffsetMinutes(&value), KVNOERROR);
        EXPECT_EQ(value, c.read) << c.stored[0];
    }
    ASSERT_EQ(calendar_.SetAppointmentOffsetMinutes(-30), KVNOERROR);
    KVNumbers stored;
    ASSERT_EQ(calendar_.GetProfileField(KVString("AppointmentLead"), &stored), KVNOERROR);
    EXPECT_EQ(stored.GetCount(), 1u) << "a setter leaves one entry";

    // The marker value 99 shows that a failed read leaves the caller's variable untouched.
    value = 99;
    EXPECT_EQ(calendar_.GetEventOffsetDays(&value), KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND));
    EXPECT_EQ(value, 99);
    EXPECT_EQ(calendar_.GetEventOffsetDays(nullptr), KVERR_NULL_POINTER_PARAMETER);

    // A stored number list without entries: reading its first is thrown.
    calendar_ = KVCalendarProfileDocument();
    {
        KVNote raw;
        // The profile was never saved in this test, yet its note can be fetched because SetUp's
        // open stored it.
        ASSERT_EQ(db_.GetNote(ProfileNotes(DbHandle())[0], &raw), KVNOERROR);
        ASSERT_EQ(raw.Open(), KVNOERROR);
        // Two zero counts with no data after them make a list that is valid but empty.
        const WORD none[2] = {0, 0};
        ASSERT_EQ(raw.CreateItem(KVString("TaskLead"), DATATYPE_NUMBER_RANGE, none, sizeof none, 0,
                                 KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
                  KVNOERROR);
        ASSERT_EQ(raw.Save(), KVNOERROR);
    }
    ASSERT_EQ(db_.OpenCalendarProfileDocument(KVString(kAda), &calendar_), KVNOERROR);
    // The item is found and has the right type, so no status is returned; the failure comes from
    // taking entry 0 of an empty list.
    EXPECT_EQ(ThrownBy([&] { calendar_.GetTaskOffsetMinutes(&value); }), KVERR_SUBSCRIPT_OUT_OF_RANGE);
}

TEST_F(CalendarProfileTest, FlagsAndAutoprocessingAreDigitsInText) {
    // Any nonzero value is stored as "1", so the 5 is not kept, and zero is stored as empty text,
    // not as "0".
    ASSERT_EQ(calendar_.SetAutoRemoveFromInbox(5), KVNOERROR);
    EXPECT_EQ(FirstText("AutoRemoveFromInbox"), "1");
    EXPECT_EQ(calendar_.GetAutoRemoveFromInbox(), 1);
    ASSERT_EQ(calendar_.SetAutoRemoveFromInbox(0), KVNOERROR);
    EXPECT_EQ(FirstText("AutoRemoveFromInbox"), "");
    EXPECT_EQ(calendar_.GetAutoRemoveFromInbox(), 0);
    // Just the exact text "1" counts as set; "11" rules out a check of the first character alone.
    for (const char *text : {"yes", "0", "11"}) {
        StoreText("ConflictMeeting", text);
        EXPECT_EQ(calendar_.GetCheckForConflicts(), 0) << text;
    }
    // A missing flag is thrown whatever the throw-all setting.
    EXPECT_EQ(ThrownBy([&] { calendar_.GetEnableAlarmNotification(); }), KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND));

    ASSERT_EQ(calendar_.SetAutoProcessForMeetings(KVPROFAUTOTYPE_2), KVNOERROR);
    EXPECT_EQ(FirstText("AutoprocessMeetings"), "2");
    EXPECT_EQ(calendar_.GetAutoProcessForMeetings(), KVPROFAUTOTYPE_2);
    // The value is refused before anything is written, so the earlier "2" must still be there.
    EXPECT_EQ(calendar_.SetAutoProcessForMeetings(static_cast<KVPROFAUTOTYPE>(4)), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(FirstText("AutoprocessMeetings"), "2");
    // An unknown digit already in the item is not an error when read: it falls back to
    // KVPROFAUTOTYPE_0.
    StoreText("AutoprocessMeetings", "7");
    EXPECT_EQ(calendar_.GetAutoProcessForMeetings(), KVPROFAUTOTYPE_0);
}

TEST_F(CalendarProfileTest, ListsAndFreeTimesAreWholeItems) {
    KVText names;
    names.Append(KVString("Ada"));
    names.Append(KVString("Bob"));
    ASSERT_EQ(calendar_.SetFreeTimeReadersList(names), KVNOERROR);
    KVText read;
    ASSERT_EQ(calendar_.GetFreeTimeReadersList(&read), KVNOERROR);
    EXPECT_EQ(read.GetCount(), 2u);

    KVDatetimes times;
    times.Append(KVDatetime(KVString("09:00")));
    ASSERT_EQ(calendar_.SetSundayFreeTimes(times), KVNOERROR);
    ASSERT_EQ(calendar_.SetSaturdayFreeTimes(times), KVNOERROR);
    ASSERT_EQ(calendar_.SaveProfile(), KVNOERROR);
    // Read before the "Settings" profile is opened below, because that adds a second note and
    // Stored accepts only one.
    const std::vector<RawItem> stored = Stored();
    // The weekday is part of the item name, with Sunday as 1 and Saturday as 7; setting those two
    // must not create items for the days between.
    EXPECT_EQ(Named(stored, "$Times1").size(), 1u);
    EXPECT_EQ(Named(stored, "$Times7").size(), 1u);
    EXPECT_TRUE(Named(stored, "$Times2").empty());
    KVDatetimes monday;
    EXPECT_EQ(calendar_.GetMondayFreeTimes(&monday), KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND));

    // Any profile may be read as a calendar profile.
    KVCalendarProfileDocument other;
    // A plain profile handle is assigned to a calendar handle, and the typed methods then work on
    // it whatever the profile's name.
    other = Open("Settings", "");
    ASSERT_EQ(other.SetDefaultDuration(60), KVNOERROR);
    int32_t duration = 0;
    ASSERT_EQ(other.GetDefaultDuration(&duration), KVNOERROR);
    EXPECT_EQ(duration, 60);
    EXPECT_EQ(KVCalendarProfileDocument().SetDefaultDuration(1), KVERR_OBJECT_NOT_INITIALIZED);
}

TEST_F(ProfileTest, ArraysListEveryProfileOrThoseOfOneName) {
    KVProfileDocumentArray all;
    ASSERT_EQ(db_.GetProfileDocuments(KVString(), &all), KVNOERROR);
    EXPECT_EQ(all.GetCount(), 0u);
    EXPECT_EQ(ThrownBy([&] { (void)all[0]; }), KVERR_SUBSCRIPT_OUT_OF_RANGE);

    // Eleven profiles: the table grows past its first ten slots.
    std::vector<std::string> owners;
    for (int i = 0; i < 11; ++i) {
        owners.push_back("Owner " + std::to_string(i));
        // The returned handle is dropped at once; opening alone is enough for the profile to be
        // listed. Even numbers become calendar profiles and odd ones "Settings".
        Open(i % 2 ? "Settings" : "CalendarProfile", owners.back().c_str());
    }
    ASSERT_EQ(db_.GetProfileDocuments(KVString(), &all), KVNOERROR);
    ASSERT_EQ(all.GetCount(), 11u);
    for (uint32_t i = 0; i < 11; ++i) {
        // The entries are expected in the order the profiles were made, so index i pairs with
        // owners[i].
        EXPECT_EQ(Text(all[i].GetOwnerName()), owners[i]);
        EXPECT_EQ(Text(all[i].GetProfileName()), i % 2 ? "Settings" : "CalendarProfile");
    }
    KVProfileDocumentArray calendars;
    ASSERT_EQ(db_.GetProfileDocuments(KVString("CalendarProfile"), &calendars), KVNOERROR);
    // The even numbers 0, 2, 4, 6, 8 and 10 make six.
    EXPECT_EQ(calendars.GetCount(), 6u);
    EXPECT_EQ(calendars.GetDatabase().GetDatabaseBody(), Db());

    // An entry outlives the array, and its note is open.
    KVProfileDocument kept = calendars[5];
    calendars = KVProfileDocumentArray();
    KVText value;
    value.Append(KVString("x"));
    // A closed note would give KVERR_NOTE_CLOSED here, so success shows that the entry holds its
    // note open by itself.
    EXPECT_EQ(kept.SetProfileField(KVString("Field"), value), KVNOERROR);
    // The last of the six calendar profiles, calendars[5], was made with i = 10.
    EXPECT_EQ(Text(kept.GetOwnerName()), "Owner 10");
    EXPECT_EQ(ThrownBy([&] { KVProfileDocumentArray().GetCount(); }), KVERR_OBJECT_NOT_INITIALIZED);
}

TEST_F(ProfileTest, ArraysAssertTheirBodies) {
    struct {
        std::function<void()> run;
        const char *text;
    } cases[] = {
        {[] { delete new KVProfileDocumentArrayBody(nullptr, KVString("Settings")); },
         "Assertion failed in file sources/kvprofil at line 1307.\n\nExpression: dbody\n\n"},
        {[this] { KVProfileDocumentArray().Assign(Db(), nullptr); },
         "Assertion failed in file sources/kvprofil at line 1250.\n\nExpression: pbody\n\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ThrownBy(c.run), KVERR_ASSERT_FAILED);
        // Both cases throw the same code, so the text belongs to the latest failed assertion and
        // has to be read before the next case runs.
        EXPECT_EQ(kvtest::StatusText(KVERR_ASSERT_FAILED), c.text);
    }
}

TEST_F(ProfileTest, ListedNamesKeepAtMost127Bytes) {
    const std::string owner(200, 'o');
    Open("CalendarProfile", owner.c_str());
    // Here the "$profile_" and three digits take 12 bytes, leaving 115 of the 127 for a name
    // announced as 150 long. The name cannot be complete, so parsing gives neither name.
    Open(std::string(150, 'p').c_str(), "");
    KVProfileDocumentArray all;
    ASSERT_EQ(db_.GetProfileDocuments(KVString(), &all), KVNOERROR);
    ASSERT_EQ(all.GetCount(), 2u);
    // "$profile_015CalendarProfile_" takes 28 of the 127 bytes read.
    EXPECT_EQ(Text(all[0].GetOwnerName()), std::string(99, 'o'));
    // A profile name longer than what is read gives an entry without names.
    EXPECT_EQ(Text(all[1].GetProfileName()), "");
    EXPECT_EQ(Text(all[1].GetOwnerName()), "");
}

class ProfileNameTest : public kvtest::SessionTest {};

TEST_F(ProfileNameTest, NamesAreReadFromTheNameItemsText) {
    {
        // The first underscore is followed by three digits giving the profile name's length, then
        // the name, one separator character and the owner. In "$profile_003abc_x_012" the 003
        // takes "abc", the next "_" is skipped, and "x_012" keeps its own underscore. A zero
        // length, a length past the end (016 with 15 characters left) or anything but three digits
        // gives no names.
        const struct {
            const char *text;
            const char *profile;
            const char *owner;
        } cases[] = {
            {"ab_015CalendarProfile:CN=Ada/O=Example", "CalendarProfile", "CN=Ada/O=Example"},
            {"ab_015CalendarProfile:", "CalendarProfile", ""},
            {"ab_015CalendarProfile", "CalendarProfile", ""},
            {"$profile_003abc_x_012", "abc", "x_012"},
            {"ab_000CalendarProfile:x", "", ""},
            {"ab_016CalendarProfile", "", ""},
            {"no digits_here", "", ""},
            {"ab_1x3CalendarProfile", "", ""},
            {"_01", "", ""},
        };
        for (const auto &c : cases) {
            KVString profile, owner;
            // Parsing succeeds exactly when a profile name is expected, so an empty expected name
            // doubles as the expected failure; the checks below show that both outputs are then
            // empty.
            EXPECT_EQ(KVParseProfileName(KVString(c.text), &profile, &owner), c.profile[0] != '\0') << c.text;
            EXPECT_EQ(Text(profile), c.profile) << c.text;
            EXPECT_EQ(Text(owner), c.owner) << c.text;
        }
    }
}

} // namespace
