// Mail and calendars: the user's mail database made from the platform's mail
// template and named in the ini, a memo sent from it into "mail.box" and
// moved from there into its recipient's mail file, and the user's calendar:
// an appointment and a meeting booked, the day's entries read back, a busy
// hour told from a free one. Run it with a folio.ini naming a data
// directory; a second run in the same directory uses the mail databases the
// first one made and books the day afresh.
#include <cstdio>
#include <kvapi/kvapi.h>
#include <string>
#include <sys/stat.h>

namespace {

// 10 June 2026 at hour:minute.
KVDatetime At(uint32_t hour, uint32_t minute) {
    KVDatetime when;
    when.SetDate(6, 10, 2026);
    when.SetTime(hour, minute, 0, 0);
    return when;
}

KVDatetimeRange Span(uint32_t hour1, uint32_t minute1, uint32_t hour2, uint32_t minute2) {
    KVDatetimeRange range;
    range.SetBegin(At(hour1, minute1));
    range.SetEnd(At(hour2, minute2));
    return range;
}

// The number of documents of the database at path.
uint32_t CountDocuments(KVFolioSession &session, const char *path) {
    KVDatabase db;
    session.GetDatabase(path, &db);
    db.Open();
    KVDocumentArray all;
    return db.Search(KVFormula("@All"), &all) == KVNOERROR ? all.GetCount() : 0;
}

// Moves every memo in "mail.box" addressed to recipient into the mail file
// at mailFile, as a router would, and answers how many it moved.
uint32_t DeliverTo(KVFolioSession &session, const char *recipient, const char *mailFile) {
    KVDatabase box, mail;
    session.GetDatabase("mail.box", &box);
    box.Open();
    session.GetDatabase(mailFile, &mail);
    mail.Open();
    KVDocumentArray waiting;
    box.Search(KVFormula(("Recipients = \"" + std::string(recipient) + "\"").c_str()), &waiting);
    for (uint32_t i = 0; i < waiting.GetCount(); ++i) {
        KVDocument memo = waiting[i];
        // No handle for the copy: it is saved at once, with every item (a
        // handle would receive it open and unsaved, and lose it unless saved).
        mail.CreateDocument(memo, nullptr);
        box.DeleteDocument(&memo); // reached only once the copy is stored: errors are thrown
    }
    return waiting.GetCount();
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        {
            // The user's mail database, made once from the mail template
            // ("mail.vtf", made by the platform when first named); MailFile
            // names it for every program of this ini.
            const std::string dir = static_cast<const char *>(session.GetDataDirectory());
            struct stat seen;
            if (stat((dir + "/mymail.vdb").c_str(), &seen) != 0) {
                KVDatabase mail;
                session.CreateDatabaseFromTemplate("mail.vtf", "", "mymail.vdb", "", &mail);
            }
            session.SetEnvironmentString("MailFile", "mymail.vdb");

            // A memo: made in the mail database, sent as one complete copy
            // into the local "mail.box" (there is no router here).
            KVMailMessage memo;
            session.CreateMailMessage(&memo);
            memo.SetSubject(KVString("Planning on Wednesday"));
            memo.SetRecipients(KVString("Ada King/Example"));
            memo.Send(0);
            KVText subject;
            memo.GetSubject(&subject);
            std::printf("memo sent: %s\n", static_cast<const char *>(KVString(subject[0])));

            // There is no router here: a memo reaches a mail file when a
            // program moves it there from "mail.box", as this one does for
            // Ada, whose mail file it makes once from the same template.
            if (stat((dir + "/ada.vdb").c_str(), &seen) != 0) {
                KVDatabase made;
                session.CreateDatabaseFromTemplate("mail.vtf", "", "ada.vdb", "", &made);
            }
            const uint32_t before = CountDocuments(session, "ada.vdb");
            const uint32_t delivered = DeliverTo(session, "Ada King/Example", "ada.vdb");
            std::printf("%u memo(s) delivered to Ada's mail file\n", delivered);
            failed |= delivered != 1 || CountDocuments(session, "ada.vdb") != before + 1;

            // The calendar of the user's mail database ("": this machine,
            // the user's mail file, the user as owner).
            KVCalendar calendar;
            session.GetCalendar(&calendar, "", "", "");
            const KVDatetimeRange day = Span(0, 0, 23, 59);
            calendar.DeleteEntries(day, KVCALENTRYTYPE_ANY, 1); // a run again books the day afresh

            KVCalendarEntry planning;
            calendar.CreateEntry(Span(10, 0, 11, 0), "Planning", KVCALENTRYTYPE_APPOINTMENT, &planning);
            planning.Save(0, 0);
            KVText attendees;
            attendees.Append("Ada King/Example");
            KVCalendarEntry review;
            calendar.CreateInvitation(Span(14, 0, 15, 30), "Design review", attendees, &review);
            review.Save(0, 0);

            KVCalendarEntryArray entries;
            calendar.GetEntries(day, &entries, 1, KVString()); // 1: entries inside the range
            std::printf("%u entries on 10 June\n", entries.GetCount());
            for (uint32_t i = 0; i < entries.GetCount(); ++i) {
                KVCalendarEntry entry = entries[i];
                entry.Open(0);
                std::printf("  %s\n", static_cast<const char *>(entry.GetBriefDescription()));
            }
            const int busyAtTen = !calendar.IsAvailable(Span(10, 30, 10, 45), KVCALENTRYTYPE_ANY);
            const int freeAtNoon = calendar.IsAvailable(Span(12, 0, 13, 0), KVCALENTRYTYPE_ANY);
            std::printf("10:30 busy: %s, 12:00 free: %s\n", busyAtTen ? "yes" : "no",
                        freeAtNoon ? "yes" : "no");
            failed |= entries.GetCount() != 2 || !busyAtTen || !freeAtNoon;
        } // handles released here: the databases close with their last handles
        if (session.Term(1) != KVNOERROR)
            failed = 1;
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return failed;
}
