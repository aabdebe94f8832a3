// Fixture of the calendar tests: a session whose mail file "mymail.vdb" is
// made from the platform's mail template (so it holds the view "$Calendar"),
// opened as the user's calendar, and helpers for times of one test day.
#ifndef TESTS_MAIL_CALENDAR_FIXTURE_H
#define TESTS_MAIL_CALENDAR_FIXTURE_H

#include <string>
#include <vector>

#include "folio/vdb.h"
#include "kvapi/kvapi.h"
#include "kvdbtest.h"

namespace caltest {

using kvtest::RawItem;
using kvtest::Str;

// month/day/2026 at hour:minute.
inline KVDatetime At(uint32_t month, uint32_t day, uint32_t hour, uint32_t minute) {
    KVDatetime when;
    kvtest::Check(when.SetDate(month, day, 2026), "SetDate");
    kvtest::Check(when.SetTime(hour, minute, 0, 0), "SetTime");
    return when;
}

inline KVDatetimeRange Span(const KVDatetime &begin, const KVDatetime &end) {
    KVDatetimeRange range;
    range.SetBegin(begin);
    range.SetEnd(end);
    return range;
}

// hour1:minute1 to hour2:minute2 on the test day (3 March).
inline KVDatetimeRange Hours(uint32_t hour1, uint32_t minute1, uint32_t hour2, uint32_t minute2) {
    return Span(At(3, 3, hour1, minute1), At(3, 3, hour2, minute2));
}

class CalendarTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override { return "MailFile=mymail.vdb\n"; }

    void SetUp() override {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        KVDatabase mail;
        ASSERT_EQ(KVNOERROR, Session().CreateDatabaseFromTemplate("mail.vtf", "", "mymail.vdb", "", &mail));
        mail.Close();
        ASSERT_EQ(KVNOERROR, Session().GetCalendar(&calendar_, "", "", ""));
    }
    void TearDown() override {
        calendar_.Close();
        calendar_ = KVCalendar();
        SessionTest::TearDown();
    }

    DBHANDLE CalendarHandle() const { return calendar_.GetDatabaseBody()->GetDbHandle(); }

    // Every document of the calendar's database, in note-ID order.
    std::vector<NOTEID> Documents() const { return DocumentsOf(CalendarHandle()); }
    static std::vector<NOTEID> DocumentsOf(DBHANDLE db) {
        std::vector<NOTEID> ids;
        kvtest::Check(VDBSearch(
                          db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                          [](void *p, const SEARCH_MATCH *m, const ITEM_TABLE *) -> STATUS {
                              static_cast<std::vector<NOTEID> *>(p)->push_back(m->NoteID);
                              return NOERROR;
                          },
                          &ids, nullptr),
                      "VDBSearch");
        return ids;
    }
    // The stored items of the note of that name.
    std::vector<RawItem> Stored(NOTEID id, const std::string &name) const {
        return kvtest::ItemsNamed(kvtest::ReadNote(CalendarHandle(), id), name);
    }

    // A saved entry of the kind over the range; answers its note ID.
    NOTEID Saved(const KVDatetimeRange &range, const char *description, KVCALENTRYTYPE type,
                 bool penciledIn = false) {
        KVCalendarEntry entry;
        kvtest::Check(calendar_.CreateEntry(range, description, type, &entry), "CreateEntry");
        entry.SetIsPenciledIn(penciledIn);
        kvtest::Check(entry.Save(0, 0), "Save");
        NOTEID id = entry.GetNoteID();
        entry.Close();
        return id;
    }

    KVCalendar calendar_;
};

} // namespace caltest

#endif
