/* Mail files and free time.
 *
 * The mail template: "mail.vtf" at the top of the data directory is this
 * platform's own mail template, made by the first open (or copy) that names
 * it. Its design is one view, "$Calendar", that lists the documents of form
 * "Appointment" sorted by "StartDateTime" (columns "StartDateTime",
 * "AppointmentType", "Subject"). Every user reads the template. Mail files
 * are made from it as from any template (VDBDbCreateAndCopy), so each holds
 * that view; instead of the template's access control list a mail file gets
 * one of its own: its maker (the process's identity that copies the
 * template) and the server groups "LocalDomainServers" and
 * "OtherDomainServers" manage it, and the default entry has no access, so
 * no other user opens it.
 *
 * Free time: SchFreeTimeSearch answers, for one interval, the stretches in
 * which every named user is free, from the users' own mail files on this
 * machine. A user's mail file is the "MailFile" of the person document of
 * the data directory's "names.vdb" whose "FullName" names the user, or, for
 * the process's own identity without one, the ini variable MailFile.
 *
 * Busy time: every document of form "Appointment" of the mail file whose
 * "$BusyName" names the user (or that has none) and whose "$BusyPriority" is
 * not "2" (penciled in) is busy from the first value of "StartDateTime" to
 * the first value of "EndDateTime" (its begin when there is none); an
 * entry without a begin is passed over. Busy stretches that touch or
 * overlap are joined.
 *
 * Access: the process's identity sees its own busy time; another user's
 * only when the "AllowBusyAccess" list of that user's calendar profile
 * ("CalendarProfile") names the identity (names compared canonically,
 * ignoring ASCII case). Anyone else's busy time answers ERR_SCHED_NO_ACCESS
 * and nothing else is answered: a user whose time is hidden is never passed
 * off as free.
 *
 * Working hours: a user whose calendar profile holds any of "$Times1"
 * (Sunday) to "$Times7" (Saturday) or "$AvailableDays" is busy outside
 * them, day by local day of the machine's zone. The ranges of a day's
 * "$Times" item (times of day; singles and ranges that do not end after
 * they begin are passed over) are its working stretches; a day without them
 * is not worked. "$AvailableDays" ("1" Sunday to "7" Saturday), when there,
 * keeps only the days it lists, whole days when the profile has no times.
 * A user without such items is free at any hour outside busy time.
 */
#ifndef FOLIO_MAIL_H
#define FOLIO_MAIL_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

#define MAIL_TEMPLATE_PATH "mail.vtf"

/* Statuses of this family. */
#define ERR_SCHED_NO_MAIL_FILE 0x3E01 /* the user has no mail file on this machine */
#define ERR_SCHED_NO_ACCESS 0x3E02    /* the user's busy time is not open to the caller */

/* The free stretches of at least `duration` minutes (1 or more) within
 * `interval` (begin before end) in which every user of `names` (a text list
 * without data type word, at least one entry, in memory the caller holds
 * locked) is free. appointment, appointmentDate, flags and reserved are
 * accepted and not used (pass null and 0). On success *retResult is a new
 * unlocked memory block owned by the caller: WORD 0, WORD count, then count
 * TIMEDATE_PAIRs in time order; an interval with no free stretch gives
 * count 0. */
FOLIO_API STATUS SchFreeTimeSearch(const UNID *appointment, const TIMEDATE *appointmentDate, DWORD flags,
                                   DWORD reserved, const TIMEDATE_PAIR *interval, WORD duration,
                                   const void *names, DHANDLE *retResult);

FOLIO_EXTERN_C_END

#endif
