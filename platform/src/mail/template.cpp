// The mail template: an empty database whose design is one view,
// "$Calendar", which lists the calendar entries (form "Appointment") by
// their begin. Mail files are made from it as from any template, so each
// holds the view the calendar searches walk, and carries the template's
// list (acl/shared.cpp): its maker manages it and no one else opens it.
#include "mail/template.h"

#include <cstring>
#include <string>

#include "folio/formula.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace folio::mail {

namespace {

constexpr const char *kCalendarView = "$Calendar";
constexpr const char *kCalendarSelection = "SELECT Form = \"Appointment\"";

struct ViewColumn {
    const char *item;
    const char *title;
    WORD flags1;
};

// The columns of "$Calendar": the begin (sorted, so entries come in time
// order), the kind and the brief description.
constexpr ViewColumn kCalendarColumns[] = {{"StartDateTime", "Begins", COLUMN_FLAG_SORT},
                                           {"AppointmentType", "Kind", 0},
                                           {"Subject", "Description", 0}};

template <typename Record> void AppendRecord(std::string *out, const Record &record) {
    out->append(reinterpret_cast<const char *>(&record), sizeof record);
}

// The "$ViewFormat" value after its data type word.
std::string CalendarFormat() {
    constexpr WORD count = sizeof kCalendarColumns / sizeof kCalendarColumns[0];
    VIEW_RECORD view{};
    view.FormatVersion = 1;
    view.ColumnCount = count;
    view.ViewFlags = VIEW_FLAG_FLAT;
    std::string out;
    AppendRecord(&out, view);
    std::string data;
    for (const ViewColumn &column : kCalendarColumns) {
        COLUMN_RECORD record{};
        record.Signature = COLUMN_RECORD_SIGNATURE;
        record.Flags1 = column.flags1;
        record.ItemNameSize = static_cast<WORD>(strlen(column.item));
        record.TitleSize = static_cast<WORD>(strlen(column.title));
        record.DisplayWidth = 80;
        record.FontID = 0x0A000001;
        AppendRecord(&out, record);
        data += column.item;
        data += column.title;
    }
    out += data;
    VIEW_RECORD2 record2{};
    record2.RecordLength = sizeof record2;
    record2.BackgroundColorV3 = 1;
    record2.ExtensionMarker = 0x2BAD;
    record2.LinesPerRow = 1;
    record2.LinesPerHeading = 1;
    record2.BackgroundColor = 1;
    AppendRecord(&out, record2);
    for (WORD i = 0; i < count; ++i) {
        COLUMN_RECORD2 column2{};
        column2.Signature = COLUMN_RECORD2_SIGNATURE;
        column2.TitleFontID = 0x09000101;
        AppendRecord(&out, column2);
    }
    VIEW_RECORD3 record3{};
    record3.RecordLength = sizeof record3;
    AppendRecord(&out, record3);
    return out;
}

STATUS AppendText(NOTEHANDLE note, const char *name, const std::string &value) {
    return VDBItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(strlen(name)), DATATYPE_TEXT,
                         value.data(), static_cast<DWORD>(value.size()));
}

STATUS StoreCalendarView(DBHANDLE db) {
    DHANDLE code = NULLHANDLE;
    WORD codeLength = 0;
    STATUS status =
        VDBFormulaCompile(nullptr, 0, kCalendarSelection, static_cast<WORD>(strlen(kCalendarSelection)),
                          &code, &codeLength, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The code names the columns' items too: without them the view's rows
    // carry no values, and nothing sorts them by their begin.
    for (const ViewColumn &column : kCalendarColumns)
        if (status == NOERROR)
            status = VDBFormulaSummaryItem(code, column.item, static_cast<WORD>(strlen(column.item)));
    if (status == NOERROR)
        status = VDBFormulaGetSize(code, &codeLength);
    if (status != NOERROR) {
        if (code != NULLHANDLE)
            OSMemFree(code);
        return status;
    }
    NOTEHANDLE note = NULLHANDLE;
    status = VDBNoteCreate(db, &note);
    if (status == NOERROR) {
        WORD noteClass = NOTE_CLASS_VIEW;
        status = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
        if (status == NOERROR)
            status = AppendText(note, "$TITLE", kCalendarView);
        if (status == NOERROR)
            status = AppendText(note, "$Flags", "");
        const std::string format = CalendarFormat();
        if (status == NOERROR)
            status = VDBItemAppend(note, ITEM_SUMMARY, "$ViewFormat", 11, DATATYPE_VIEW_FORMAT, format.data(),
                                   static_cast<DWORD>(format.size()));
        if (status == NOERROR) {
            const void *p = OSLockObject(code);
            status = p == nullptr
                         ? ERR_BAD_HANDLE
                         : VDBItemAppend(note, ITEM_SUMMARY, "$Formula", 8, DATATYPE_FORMULA, p, codeLength);
            if (p != nullptr)
                OSUnlockObject(code);
        }
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
    }
    OSMemFree(code);
    return status;
}

} // namespace

STATUS DesignMailTemplate(const std::string &path) {
    DBHANDLE db = NULLHANDLE;
    STATUS status = VDBDbOpen(path.c_str(), &db);
    if (status != NOERROR)
        return status;
    char info[DBINFO_SIZE + 1] = {0};
    status = VDBDbInfoGet(db, info);
    if (status == NOERROR)
        status = VDBDbInfoModify(info, INFOPARSE_TITLE, "Mail");
    if (status == NOERROR)
        status = VDBDbInfoModify(info, INFOPARSE_CLASS, "Mail");
    if (status == NOERROR)
        status = VDBDbInfoSet(db, info);
    if (status == NOERROR)
        status = StoreCalendarView(db);
    STATUS closed = VDBDbClose(db);
    return status != NOERROR ? status : closed;
}

} // namespace folio::mail
