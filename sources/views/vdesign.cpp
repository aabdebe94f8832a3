// The view and folder design body: its life cycle, the defaults, loading the
// design from the note's items, and "$ViewFormat" read and written record by
// record.
#include "kvapi/views/vdesign.h"

#include "kvapi/agents/actions/kvaction.h"

#include <cstring>
#include <string>
#include <vector>

#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/internal/names.h"
#include "kvapi/foundation/internal/sweep.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/views/vnavbody.h"

namespace {

const char kSourceName[] = "sources/views/vdesign.cpp";

constexpr char kViewFormatItem[] = "$ViewFormat";
// The stored value of an item starts with its 16-bit type word, which is why the readers below
// skip 2 bytes and test sizes against "length + 2". CreateItem takes the type as an argument of
// its own, so the buffers built by the writers start directly with the data.
constexpr uint16_t kTypeViewFormat = 5;
constexpr uint16_t kTypeCollation = 2;
constexpr uint16_t kTypeCalendarFormat = 24;
constexpr uint16_t kTypeFormula = 0x0600;
constexpr uint16_t kTypeText = 0x0500;
constexpr uint16_t kTypeTextList = 0x0501;
// Marks a second view record whose extension fields hold real values. InitTableFormat2 fills those
// fields in and sets the marker when a record arrives without it.
constexpr WORD kExtensionMarker = 0x2BAD;
// The formula that selects every note: a new view's selection formula and
// the prefix of every assembled one.
constexpr char kSelectAll[] = "SELECT @All";
// The formula of the one column an existing view without "$ViewFormat" gets.
constexpr char kDefaultColumnFormula[] = "@DocNumber";

// The item body of a name, or null.
KVItemBody *FindItemBody(const KVNoteBody *note, const char *name) {
    return note->GetItemBody(name, static_cast<uint32_t>(std::strlen(name)));
}

} // namespace

// --- Life cycle -----------------------------------------------------------------------------

KVViewFolderBody::KVViewFolderBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *error, KVVFTYPE kind,
                                   uint32_t viewOpenFlags)
    : KVNoteBody(noteHandle, db, error) {
    // Init comes before the error test so that even a body that failed has its kind, state word
    // and column owner set when the destructor runs. It zeroes viewOpenFlags_, so the flags are
    // stored after it.
    Init(kind, db);
    viewOpenFlags_ = viewOpenFlags;
    if (*error != KVNOERROR) {
        SetClosedErrorCode(*error);
        return;
    }
    uint32_t type = GetNoteType();
    // The accepted types share the high word 0x000E and the class bit 0x0008. They may differ by
    // 0x1000 or by 0x8000, the bit SaveDesign sets for the default view. Other combinations are
    // refused, including both extra bits together.
    if (type != 0x000E0008u && type != 0x000E1008u && type != 0x000E8008u) {
        *error = KVERR_NOTE_MISMATCH;
        designStatus_ = *error;
        return;
    }
    // A note without an ID has not been stored yet. The mark makes LoadViewFormat accept a missing
    // "$ViewFormat" without adding a column, and makes SaveDesign write the whole design even when
    // nothing was modified.
    if (GetNoteID() == 0)
        state_ |= KVVFSTATE_NEW_NOTE;
    state_ &= ~KVVFSTATE_TYPE_KNOWN;
    if (viewOpenFlags & KVVFOPENFLAGS_UNOPENED) {
        // Only the note and its database are wanted: the design stays
        // unloaded and answers why.
        viewOpenFlags_ = 0;
        // The error argument stays untouched here: the body is valid, but CheckLoaded and
        // CheckLoadedStatus answer with this code until Open loads the design.
        designStatus_ = KVERR_VIEW_FOLDER_CLOSED;
        state_ |= KVVFSTATE_TYPE_KNOWN;
        return;
    }
    // On failure InitDesign has already released the partial design through Free, so only the
    // reason has to be kept.
    KVSTATUS status = InitDesign();
    if (status != KVNOERROR) {
        designStatus_ = status;
        *error = status;
        return;
    }
    designStatus_ = KVNOERROR;
    state_ |= KVVFSTATE_OPEN | KVVFSTATE_TYPE_KNOWN;
}

// The collection is closed before the columns and formulas are released, the same order as in
// Close.
KVViewFolderBody::~KVViewFolderBody() {
    CloseCollection();
    Free();
}

// Opens the note if needed and then loads the design from its items. It is also the way to load
// the design of a body that was created with KVVFOPENFLAGS_UNOPENED, whose note is open while its
// design is not.
KVSTATUS KVViewFolderBody::Open(uint32_t openFlags) {
    state_ &= ~KVVFSTATE_TYPE_KNOWN;
    // Remembers whether this call opened the note. If the design then fails to load, the note is
    // closed again only in that case, so a note that was open before the call stays open.
    int opened = 0;
    if (!IsOpen()) {
        KVSTATUS status = KVNoteBody::Open(openFlags);
        if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
            return status;
        opened = 1;
    }
    KVSTATUS status = InitDesign();
    if (status != KVNOERROR) {
        if (opened)
            KVNoteBody::Close();
        designStatus_ = status;
        return KVReturnError(status);
    }
    designStatus_ = KVNOERROR;
    state_ |= KVVFSTATE_OPEN | KVVFSTATE_TYPE_KNOWN;
    return KVNOERROR;
}

// Closes the collection, drops the design and then closes the note. A folder marked for deletion
// leaves through CloseAndDeleteFolder instead and does not reach the steps below.
KVSTATUS KVViewFolderBody::Close() {
    CloseCollection();
    if (IsFolderToDelete())
        return CloseAndDeleteFolder();
    // Free zeroes the state word, so the open mark is gone and later accessors fail their load
    // check. An error that was already in designStatus_ is kept as the more telling reason;
    // otherwise the status becomes "closed".
    Free();
    if (designStatus_ == KVNOERROR)
        designStatus_ = KVERR_VIEW_FOLDER_CLOSED;
    return KVNoteBody::Close();
}

// Saves in this order: design into items, items into the stored note, and last the rename of a
// folder. The rename decision is taken first because the name mark it depends on is cleared before
// the note is saved.
KVSTATUS KVViewFolderBody::Save(uint16_t updateFlags) {
    // A folder's new name goes through the platform's folder service (which
    // refuses a taken name) once the note is stored.
    int rename = (state_ & KVVFSTATE_NAME_CHANGED) && kind_ == KVVFTYPE_FOLDER && GetNoteID() != 0;
    // A body whose design is not loaded has nothing to write, and its note is saved as it stands.
    if (state_ & KVVFSTATE_OPEN) {
        KVSTATUS status = SaveDesign();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // SaveDesign reads this mark to choose the title it writes, so the mark may be cleared only
    // after that call.
    state_ &= ~KVVFSTATE_NAME_CHANGED;
    KVSTATUS status = SaveNote(updateFlags);
    if (status == KVNOERROR)
        state_ &= ~KVVFSTATE_NEW_NOTE;
    if (status == KVNOERROR && rename)
        status = RenameFolder(updateFlags);
    return status;
}

// While savingNote_ is set, RefreshObjectFromNoteHandle passes straight to the base class and does
// not run InitDesign. Without it, a refresh during the save would rebuild the columns, and handles
// held by callers would lose theirs.
KVSTATUS KVViewFolderBody::SaveNote(uint16_t updateFlags) {
    // The note save matches the item cache to the stored note at its end;
    // the design in memory is what was just written and stays as it is, so
    // that column handles keep their columns.
    savingNote_ = 1;
    KVSTATUS status = KVNOERROR;
    try {
        status = KVNoteBody::Save(updateFlags);
    } catch (...) {
        // The mark must be taken back on this path too, or later refreshes would go on skipping
        // the design.
        savingNote_ = 0;
        throw;
    }
    savingNote_ = 0;
    return status;
}

// Gives the stored folder its new name through FolderRename, with "name|alias" as the title, for
// example "Orders|ord". It then brings the open note back in line with what the platform stored.
// It needs a stored note, which Save ensures by testing the note ID.
KVSTATUS KVViewFolderBody::RenameFolder(uint16_t updateFlags) {
    KVString title = name_;
    if (!alias_.IsNull()) {
        title += KVString("|");
        title += alias_;
    }
    STATUS error = FolderRename(GetDbHandle(), 0, GetNoteID(), title.GetBuf(),
                                static_cast<WORD>(title.GetBufLength()), 0);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // The platform changed the stored note: the note is opened again (the
    // design in memory stays), and "$TITLE" and "$Name" take the plain name.
    uint32_t openFlags = GetOpenFlags();
    // The base class versions are called by name. This class's own Close would free the design in
    // memory, and its Open would load it again from the note.
    KVSTATUS status = KVNoteBody::Close();
    if (status == KVNOERROR)
        status = KVNoteBody::Open(openFlags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        WriteText("$TITLE", title, 0x0005);
        WriteText("$Name", title, 0x0005);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // SaveNote is used and not Save: only the two title items changed, and Save would write the
    // whole design again.
    return SaveNote(updateFlags);
}

// Letters changed through SetDesignFlag are tracked apart from the state word, so that a save of
// letters alone can skip the rest of the design. Both marks have to be asked.
int KVViewFolderBody::IsModified() {
    return (state_ & KVVFSTATE_MODIFIED) != 0 || designFlagsModified_ || KVNoteBody::IsModified();
}

// Sets the members to their closed state without touching the note. The column list learns its
// owner here, before columns are loaded or inserted.
void KVViewFolderBody::Init(KVVFTYPE kind, KVDatabaseBody * /*db*/) {
    KVAssert(kind == KVVFTYPE_VIEW || kind == KVVFTYPE_FOLDER || kind == KVVFTYPE_UNKNOWN, "kind",
             kSourceName, __LINE__);
    cacheSize_ = 100;
    cacheSizeSet_ = 0;
    state_ = 0;
    viewOpenFlags_ = 0;
    SetClosedErrorCode(KVERR_VIEW_FOLDER_CLOSED);
    kind_ = kind;
    // The database given is the note's own, which is the entry database until
    // an Open names another (GetEntryDatabaseBody).
    columns_.SetViewFolder(this);
}

// Releases the design and zeroes the state word, including the open, modified and new-note marks.
// Callers that need a mark afterwards must save it first or set it again. designStatus_ is left
// alone, so the caller decides which reason later calls report.
void KVViewFolderBody::Free() {
    columns_.DeleteAll();
    summaryIndexInitialized_ = 0;
    tail_.Free();
    designFlagsModified_ = 0;
    state_ = 0;
    // Emptied strings are new objects: while the final sweep closes a body
    // still held, the texts and formulas stay until the body goes.
    if (KVIsSweepRunning())
        return;
    name_ = KVString();
    alias_ = KVString();
    comment_ = KVString();
    templateName_ = KVString();
    readers_ = KVText();
    authors_ = KVText();
    selectionFormula_ = KVFormula();
    formFormula_ = KVFormula();
    helpRequestFormula_ = KVFormula();
    targetFrameFormula_ = KVFormula();
    targetFrameDoubleClickFormula_ = KVFormula();
    for (KVFormula &formula : eventFormulas_)
        formula = KVFormula();
    viewScript_ = KVOrielScript();
    globalScript_ = KVOrielScript();
    designFlags_ = KVString();
}

// Reloads the item cache and then the design from the note. Edits in memory that were not written
// are replaced by what the note holds, and the columns are built anew.
KVSTATUS KVViewFolderBody::RefreshObjectFromNoteHandle() {
    if (savingNote_)
        return KVNoteBody::RefreshObjectFromNoteHandle();
    if ((state_ & KVVFSTATE_OPEN) == 0)
        return KVReturnError(designStatus_);
    KVSTATUS status = KVNoteBody::RefreshObjectFromNoteHandle();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // InitDesign runs Free when it fails, which clears the state word. The saved marks are put
    // back only on success, so a failed refresh leaves the design closed with the reason in
    // designStatus_.
    uint32_t keep = state_ & (KVVFSTATE_OPEN | KVVFSTATE_TYPE_KNOWN);
    status = InitDesign();
    if (status == KVNOERROR)
        state_ |= keep;
    else
        designStatus_ = status;
    return status;
}

// Writes the design into the note's items before the base class brings its handle up to date. The
// note is not stored here; that is the work of Save.
KVSTATUS KVViewFolderBody::RefreshNoteHandleFromObject() {
    if ((state_ & KVVFSTATE_OPEN) == 0)
        return KVReturnError(designStatus_);
    KVSTATUS status = SaveDesign();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNoteBody::RefreshNoteHandleFromObject();
}

// The throwing form of the load check, for methods that return a value and have no status to
// report with. CheckLoadedStatus is the twin for methods that return a status.
void KVViewFolderBody::CheckLoaded() const {
    if ((state_ & KVVFSTATE_OPEN) == 0)
        throw KVSTATUS(designStatus_ != KVNOERROR ? designStatus_ : KVERR_VIEW_FOLDER_CLOSED);
}

KVSTATUS KVViewFolderBody::CheckLoadedStatus() const {
    if ((state_ & KVVFSTATE_OPEN) == 0)
        return designStatus_ != KVNOERROR ? designStatus_ : KVERR_VIEW_FOLDER_CLOSED;
    return KVNOERROR;
}

// --- Defaults and loading -------------------------------------------------------------------

void KVViewFolderBody::Defaults() {
    std::memset(&viewRecord_, 0, sizeof(viewRecord_));
    viewRecord_.FormatVersion = 1;
    viewRecord_.FormatType = 0;
    // The bit 0x0008 is kConflicts, so replication conflicts are shown by default. As 0x0002 is
    // off, the response hierarchy is shown too, and a first save adds both "$Conflict" and "$REF"
    // to "$Formula".
    viewRecord_.ViewFlags = 0x0008;
    // A record length of zero asks the Init functions for a full set of defaults. The second
    // record must be done first, since the third derives its colour values from it.
    viewRecord2_.RecordLength = 0;
    InitTableFormat2();
    viewRecord3_.RecordLength = 0;
    InitTableFormat3();
    tail_.Free();
    CalendarDefaults();
    // Open access is the starting point. InitDesign takes a mark back when it finds "$Readers" or,
    // for a folder, "$Updaters".
    state_ |= KVVFSTATE_ALL_AUTHORS | KVVFSTATE_ALL_READERS;
}

// The record is filled for plain views as well, so a view switched to the calendar style by
// SetStyle has usable settings at once.
void KVViewFolderBody::CalendarDefaults() {
    // Each colour value is the palette colour of its index.
    std::memset(&calendar_, 0, sizeof(calendar_));
    calendar_.CalendarVersion = 1;
    calendar_.Formats = 0xFF;
    calendar_.DateFontID = 0x09000001;
    calendar_.TimeSlotFontID = 0x09000001;
    calendar_.HeaderFontID = 0x0A000101;
    calendar_.DaySeparatorColor = 0;
    calendar_.TodayColor = 2;
    calendar_.BusyColor = 1;
    // Times are minutes from midnight: 480 / 60 = 8 and 1080 / 60 = 18, so the default day runs
    // from hour 8 to hour 18 in steps of 60 minutes. CalendarFlags stays 0, so the time slots
    // start out hidden.
    calendar_.TimeSlotStart = 480;
    calendar_.TimeSlotEnd = 1080;
    calendar_.TimeSlotDuration = 60;
    calendar_.Spare2 = 1;
    calendar_.DaySeparatorColorValue = KVColor(static_cast<uint16_t>(0));
    calendar_.BusyColorValue = KVColor(static_cast<uint16_t>(1));
    std::memset(&calendar2_, 0, sizeof(calendar2_));
    calendar2_.CalendarSignature = CALENDAR_RECORD2_SIGNATURE;
    calendar2_.DateBackgroundColorValue = KVColor(static_cast<uint16_t>(14));
    calendar2_.NonMonthBackgroundColorValue = KVColor(static_cast<uint16_t>(1));
    calendar2_.NonMonthTextColorValue = KVColor(static_cast<uint16_t>(0));
}

// Overwrites the default calendar records with the stored ones. A missing item, or one of another
// type, keeps the defaults. An item of the right type with a wrong size, version or signature
// throws and makes the whole design load fail.
void KVViewFolderBody::LoadCalendarFormat() {
    KVItemBody *item = FindItemBody(this, "$CalendarFormat");
    if (item == nullptr || item->GetVDBType() != kTypeCalendarFormat)
        return;
    uint32_t size = item->GetValueSize();
    uint32_t length1 = KVVFLength(ODS_CALENDAR_RECORD);
    uint32_t length2 = KVVFLength(ODS_CALENDAR_RECORD2);
    if (size < length1 + 2)
        throw KVSTATUS(KVERR_INVALID_CALENDAR_VIEW_FOLDER);
    KVSTATUS status = item->ReadODS(2, ODS_CALENDAR_RECORD, &calendar_);
    if (status != KVNOERROR)
        throw status;
    if (calendar_.CalendarVersion != 1)
        throw KVSTATUS(KVERR_INVALID_CALENDAR_VIEW_FOLDER);
    // Only two shapes are accepted: the first record alone, or both records with nothing after
    // them. With the first alone, calendar2_ keeps its defaults.
    uint32_t left = size - 2 - length1;
    if (left == 0)
        return;
    if (left != length2)
        throw KVSTATUS(KVERR_INVALID_CALENDAR_VIEW_FOLDER);
    status = item->ReadODS(2 + length1, ODS_CALENDAR_RECORD2, &calendar2_);
    if (status != KVNOERROR)
        throw status;
    if (calendar2_.CalendarSignature != CALENDAR_RECORD2_SIGNATURE)
        throw KVSTATUS(KVERR_INVALID_CALENDAR_VIEW_FOLDER);
}

// Both records are written, so an item that held just the first one grows to the longer shape at
// the next full save.
void KVViewFolderBody::WriteCalendarFormat() {
    uint32_t length1 = KVVFLength(ODS_CALENDAR_RECORD);
    uint32_t size = length1 + KVVFLength(ODS_CALENDAR_RECORD2);
    KVBuffer buffer(size);
    char *p = reinterpret_cast<char *>(buffer.GetBufferPtr());
    KVVFWrite(&p, ODS_CALENDAR_RECORD, &calendar_);
    KVVFWrite(&p, ODS_CALENDAR_RECORD2, &calendar2_);
    KVSTATUS status = CreateItem(KVString("$CalendarFormat"), kTypeCalendarFormat, buffer.GetBufferPtr(),
                                 size, 0x0005, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

// Completes the second view record in two stages. A length of 0 gives a full default record; a
// length other than the expected one is refused. After that, a record without the extension marker
// gets the fields that the marker vouches for.
KVSTATUS KVViewFolderBody::InitTableFormat2() {
    if (viewRecord2_.RecordLength == 0) {
        std::memset(&viewRecord2_, 0, sizeof(viewRecord2_));
        viewRecord2_.RecordLength = KVVFLength(ODS_VIEW_RECORD2);
        viewRecord2_.BackgroundColorV3 = 1;
        viewRecord2_.BorderFontID = 0x09000101;
        viewRecord2_.UnreadFontID = 0x0A000001;
        viewRecord2_.TotalsFontID = 0x0A0E0101;
        viewRecord2_.AlternateRowColor = 1;
        // The marker is left at 0 on purpose of the next test: the default record then passes
        // through the extension stage as well and receives its line counts and background there.
        viewRecord2_.ExtensionMarker = 0;
    } else if (viewRecord2_.RecordLength != KVVFLength(ODS_VIEW_RECORD2)) {
        return KVERR_INVALID_VIEW_FOLDER;
    }
    if (viewRecord2_.ExtensionMarker != kExtensionMarker) {
        viewRecord2_.ExtensionMarker = kExtensionMarker;
        viewRecord2_.LinesPerRow = 1;
        viewRecord2_.RowSpacing = 0;
        // The older background index is carried over, so a record without the extension keeps its
        // colour. For the default record this gives BackgroundColor = 1.
        viewRecord2_.BackgroundColor = viewRecord2_.BackgroundColorV3;
        viewRecord2_.LinesPerHeading = 1;
        viewRecord2_.ViewFlags2 = 0;
        std::memset(viewRecord2_.Spare4, 0, sizeof(viewRecord2_.Spare4));
    }
    return KVNOERROR;
}

// Like the second record, a length of 0 means absent and a wrong length is refused.
// InitTableFormat2 must have run before, because the palette indexes are read from viewRecord2_.
KVSTATUS KVViewFolderBody::InitTableFormat3() {
    if (viewRecord3_.RecordLength == 0) {
        // The colour values follow the palette indexes of the second record;
        // the alternate rows start without a colour.
        std::memset(&viewRecord3_, 0, sizeof(viewRecord3_));
        viewRecord3_.RecordLength = KVVFLength(ODS_VIEW_RECORD3);
        viewRecord3_.BackgroundColorValue = KVColor(static_cast<uint16_t>(viewRecord2_.BackgroundColor));
        KVColor alternate(static_cast<uint16_t>(viewRecord2_.AlternateRowColor));
        alternate.SetHasNoColor(1);
        viewRecord3_.AlternateRowColorValue = alternate;
    } else if (viewRecord3_.RecordLength != KVVFLength(ODS_VIEW_RECORD3)) {
        return KVERR_INVALID_VIEW_FOLDER;
    }
    return KVNOERROR;
}

// The stored value is: type word, view record, one fixed record per column, the packed data of the
// columns, second view record, one second record per column, third view record, and any remaining
// bytes. The parts after the packed data may be missing; defaults fill in. "left" counts the bytes
// not yet claimed, and each part is read only if it still fits.
KVSTATUS KVViewFolderBody::LoadViewFormat() {
    KVItemBody *item = GetItemBody(kViewFormatItem, sizeof(kViewFormatItem) - 1);
    if (item == nullptr) {
        // A new view without the item simply has no columns yet, and the records keep the values
        // from Defaults.
        if (state_ & KVVFSTATE_NEW_NOTE)
            return KVNOERROR;
        // The column is how the view reads, not a change of it: a save with
        // no change leaves the note as stored, while a save of a change
        // writes the column and the formulas it needs.
        const uint32_t modified = state_ & KVVFSTATE_MODIFIED;
        // An existing view without the item is shown with one column. The list takes the column
        // over on a successful Append; until then it has to be deleted here.
        KVVFColumnBody *column = new KVVFColumnBody(this);
        KVSTATUS status = KVNOERROR;
        try {
            status = column->SetFormula(KVFormula(kDefaultColumnFormula));
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status == KVNOERROR)
            status = columns_.Append(column);
        if (status != KVNOERROR) {
            delete column;
            return KVERR_CANNOT_INITIALIZE_VIEW_FOLDER;
        }
        // Only the modified bit is restored to its earlier value; other marks set while the column
        // was built stay in the state word.
        state_ = (state_ & ~KVVFSTATE_MODIFIED) | modified;
        return KVNOERROR;
    }
    if (item->GetVDBType() != kTypeViewFormat)
        return KVERR_INVALID_VIEW_FOLDER;
    uint32_t size = item->GetValueSize();
    WORD viewLength = KVVFLength(ODS_VIEW_RECORD);
    if (size < static_cast<uint32_t>(viewLength) + 2)
        return KVERR_INVALID_VIEW_FOLDER;
    KVBuffer value(size);
    if (item->Read(0, size, value.GetBufferPtr()) != KVNOERROR)
        return KVERR_CANNOT_READ_VIEW_FOLDER_DESIGN;
    char *read = reinterpret_cast<char *>(value.GetBufferPtr()) + 2;
    KVVFRead(&read, ODS_VIEW_RECORD, &viewRecord_);
    if (viewRecord_.FormatVersion != 1 || viewRecord_.FormatType != 0)
        return KVERR_INVALID_VIEW_FOLDER_VERSION;
    uint32_t left = size - 2 - viewLength;
    uint32_t count = viewRecord_.ColumnCount;
    uint32_t records = count * KVVFLength(ODS_COLUMN_RECORD);
    if (records > left)
        return KVERR_INVALID_VIEW_FOLDER;
    left -= records;
    // Two cursors run side by side: "read" steps through the fixed column records and "data"
    // through the packed data behind them. With 3 columns, "data" starts 3 record lengths after
    // "read".
    char *data = read + records;
    // A refresh comes here with the old columns still in the list, so they are dropped before the
    // new ones are appended.
    columns_.DeleteAll();
    columns_.Allocate(count);
    for (uint32_t i = 0; i < count; ++i) {
        KVSTATUS status = KVNOERROR;
        KVVFColumnBody *column = new KVVFColumnBody(this, &read, &data, &left, &status);
        if (status == KVNOERROR && columns_.Append(column) != KVNOERROR)
            status = KVERR_CANNOT_INITIALIZE_VIEW_FOLDER;
        if (status != KVNOERROR) {
            // A column that something already holds a reference to must not be deleted directly.
            // One that was not taken over has a count of 0 and is released here.
            if (column->GetRefCount() == 0)
                delete column;
            columns_.DeleteAll();
            return status;
        }
    }
    // After the loop "data" stands behind the last column's packed data, which is where the second
    // view record begins.
    read = data;
    WORD length2 = KVVFLength(ODS_VIEW_RECORD2);
    // Too few bytes for the second record means the value ends here. What is left is ignored, and
    // the zero length makes InitTableFormat2 supply the defaults.
    if (left < length2) {
        viewRecord2_.RecordLength = 0;
        left = 0;
    } else {
        KVVFRead(&read, ODS_VIEW_RECORD2, &viewRecord2_);
        left -= length2;
    }
    KVSTATUS status = InitTableFormat2();
    if (status != KVNOERROR) {
        columns_.DeleteAll();
        return status;
    }
    uint32_t records2 = count * KVVFLength(ODS_COLUMN_RECORD2);
    // The second column records are taken as a full set or not at all. Without them the columns
    // keep what their constructor gave them.
    if (count != 0 && left >= records2) {
        for (uint32_t i = 0; i < count; ++i) {
            status = columns_[i]->SetViewColumnFormat2(&read);
            if (status != KVNOERROR) {
                columns_.DeleteAll();
                return status;
            }
        }
        left -= records2;
    }
    WORD length3 = KVVFLength(ODS_VIEW_RECORD3);
    if (left >= length3) {
        KVVFRead(&read, ODS_VIEW_RECORD3, &viewRecord3_);
        left -= length3;
    } else {
        viewRecord3_.RecordLength = 0;
    }
    // This runs whether the third record was read or not: it checks the length of a stored record
    // and builds a missing one from the colours of the second.
    status = InitTableFormat3();
    if (status != KVNOERROR) {
        columns_.DeleteAll();
        return status;
    }
    // Bytes behind the known records are kept as they are. WriteViewFormat appends them again, so
    // a load and save does not lose data this code does not understand.
    if (left != 0)
        std::memcpy(tail_.Reallocate(left, 0), read, left);
    return KVNOERROR;
}

// Attaches the text to the item's own body. The result is 0 for a missing item and for one that is
// neither text nor a text list, so callers can treat both as absent.
int KVViewFolderBody::GetTextItem(const char *name, uint32_t length, KVText *item) {
    KVAssert(name != nullptr && length != 0 && item != nullptr, "name && length && item", kSourceName,
             __LINE__);
    KVItemBody *body = GetItemBody(name, length);
    if (body == nullptr || (body->GetVDBType() != kTypeText && body->GetVDBType() != kTypeTextList))
        return 0;
    item->Assign(this, static_cast<KVTextBody *>(body));
    return 1;
}

// Returns 0 for a missing item or one of another type and leaves the formula as it was. Code that
// cannot be taken over throws, which InitDesign turns into a failed load.
int KVViewFolderBody::GetFormulaItem(const char *name, uint32_t length, KVFormula *formula, int flag) const {
    KVAssert(name != nullptr && length != 0 && formula != nullptr, "name && length && formula", kSourceName,
             __LINE__);
    KVItemBody *body = GetItemBody(name, length);
    if (body == nullptr || body->GetVDBType() != kTypeFormula)
        return 0;
    uint32_t size = body->GetValueSize() - 2;
    // An item with the type word alone is an empty formula, not a missing one: the formula is set
    // to an empty text and the item counts as present.
    if (size == 0) {
        formula->SetText(KVString(""));
        return 1;
    }
    // The lock must outlive SetCode, which reads straight from the locked value. The 2 skips the
    // type word.
    KVItemValueLock lock(body);
    KVSTATUS status = formula->SetCode(lock.Get() + 2, size, flag);
    if (status != KVNOERROR)
        throw status;
    return 1;
}

namespace {

// The first value of a text item of the view, or an empty string.
KVString FirstValue(KVViewFolderBody *view, const char *name, int *present) {
    KVText text;
    *present = view->GetTextItem(name, static_cast<uint32_t>(std::strlen(name)), &text);
    if (!*present || text.GetCount() == 0)
        return KVString();
    return KVString(text[0]);
}

} // namespace

// Accepts two stored forms. "Orders|ord" in one value has its bar at 6, so the name is the first 6
// characters and the alias the 10 - 6 - 1 = 3 after the bar. Without a bar, the second value of
// the list is the alias, if there is one. SaveDesign writes the form with the bar.
void KVViewFolderBody::ReadNameAndAlias() {
    int present = 0;
    KVText title;
    if (!GetTextItem("$TITLE", 6, &title) || title.GetCount() == 0) {
        name_ = KVString();
        alias_ = KVString();
        return;
    }
    KVString first(title[0]);
    uint32_t bar = 0;
    if (first.FindChar('|', 0, &bar) == KVNOERROR) {
        KVString name;
        KVString alias;
        first.GetSubString(0, bar, &name);
        first.GetSubString(bar + 1, first.GetLength() - bar - 1, &alias);
        name_ = name;
        alias_ = alias;
    } else {
        name_ = first;
        alias_ = title.GetCount() > 1 ? KVString(title[1]) : KVString();
    }
    (void)present;
}

// Loads the whole design from the note's items over a set of defaults. Helpers may report by
// status or by throwing a KVSTATUS; both end in the catch below, which frees the partial design
// and returns the reason. The open mark is left to the callers.
KVSTATUS KVViewFolderBody::InitDesign() {
    try {
        Defaults();
        KVSTATUS status = LoadViewFormat();
        if (status != KVNOERROR)
            throw status;
        int present = 0;
        // Without "$Flags" the design keeps the default letters: excluded
        // from the menu.
        KVString flags = FirstValue(this, "$Flags", &present);
        designFlags_ = present ? flags : KVString("Y");
        designFlagsModified_ = 0;
        state_ |= KVVFSTATE_FLAGS_LOADED;
        status = webFlags_.Load(this);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            throw status;
        // The letters must be loaded before this point, since the calendar test here and the kind
        // test below both read them.
        if (HasDesignFlag('c'))
            LoadCalendarFormat();
        if (GetNoteClass() & 0x8000)
            state_ |= KVVFSTATE_DEFAULT_VIEW;
        // A kind given by the creator stands; only an unknown one is taken from the letters. It
        // must be settled before "$Updaters" is read, because just folders have that list.
        if (kind_ == KVVFTYPE_UNKNOWN)
            kind_ = HasDesignFlag('F') ? KVVFTYPE_FOLDER : KVVFTYPE_VIEW;
        ReadNameAndAlias();
        KVString access = FirstValue(this, "$PublicAccess", &present);
        uint32_t position = 0;
        if (!access.IsNull() && access.FindChar('1', 0, &position) == KVNOERROR)
            state_ |= KVVFSTATE_PUBLIC_ACCESS;
        KVText list;
        if (GetTextItem("$Readers", 8, &list)) {
            // The list is tied to the item's body, so its value is copied into a text of its own
            // before it becomes a member.
            KVText copy;
            copy.SetValue(list);
            readers_ = copy;
            state_ &= ~KVVFSTATE_ALL_READERS;
        }
        if (kind_ == KVVFTYPE_FOLDER && GetTextItem("$Updaters", 9, &list)) {
            KVText copy;
            copy.SetValue(list);
            authors_ = copy;
            state_ &= ~KVVFSTATE_ALL_AUTHORS;
        }
        KVString comment = FirstValue(this, "$Comment", &present);
        if (present)
            comment_ = comment;
        GetFormulaItem("$Formula", 8, &selectionFormula_, 1);
        GetFormulaItem("$FormFormula", 12, &formFormula_, 0);
        GetFormulaItem("$AppHelpFormula", 15, &helpRequestFormula_, 0);
        targetFrameFormula_ = KVFormula();
        targetFrameDoubleClickFormula_ = KVFormula();
        // The link colours are set to their defaults first; LoadFrameFormulas then replaces them
        // if "$HTMLCode" holds a link colour record.
        activeLinkColor_ = KVColor(static_cast<uint16_t>(2));
        unvisitedLinkColor_ = KVColor(static_cast<uint16_t>(4));
        visitedLinkColor_ = KVColor(static_cast<uint16_t>(5));
        LoadFrameFormulas();
        // Of the collation only the unique-keys bit in the header is taken over. The sort order
        // itself is not read here, because the columns carry it in their own records.
        if (KVItemBody *collation = FindItemBody(this, "$Collation")) {
            if (collation->GetVDBType() == kTypeCollation) {
                COLLATION_HEADER header = {};
                WORD length = KVVFLength(ODS_COLLATION_HEADER);
                if (collation->GetValueSize() < static_cast<uint32_t>(length) + 2)
                    throw KVSTATUS(KVERR_INVALID_VIEW_FOLDER);
                KVBuffer bytes(length);
                status = collation->Read(2, length, bytes.GetBufferPtr());
                if (status != KVNOERROR)
                    throw status;
                char *p = reinterpret_cast<char *>(bytes.GetBufferPtr());
                KVVFRead(&p, ODS_COLLATION_HEADER, &header);
                if (header.Flags & 0x01)
                    state_ |= KVVFSTATE_UNIQUE_KEYS;
            }
        }
        // With the letter "P" the design refuses refreshes, and a stored template name is not
        // taken over. SaveDesign follows the same rule and removes "$Class".
        if (!HasDesignFlag('P')) {
            KVString templateName = FirstValue(this, "$Class", &present);
            if (!templateName.IsNull())
                templateName_ = templateName;
        }
        for (uint32_t event = 0; event < KVVF_EVENT_COUNT; ++event) {
            eventFormulas_[event] = KVFormula();
            KVString name = GetFormulaItemName(event);
            GetFormulaItem(name.GetBuf(), name.GetByteCount(), &eventFormulas_[event], 0);
        }
        // Scripts; a missing item is no failure.
        viewScript_ = KVOrielScript();
        globalScript_ = KVOrielScript();
        KVNoteBody::GetOrielScript(KVString("$ViewScript"), KVString("$ViewScript_O"), &viewScript_);
        KVNoteBody::GetOrielScript(KVString("$ViewGlobalScript"), KVString("$ViewGlobalScript_O"),
                                   &globalScript_);
        LoadViewFonts();
        state_ |= KVVFSTATE_INITIALIZED;
        return KVNOERROR;
    } catch (KVSTATUS thrown) {
        Free();
        return thrown;
    }
}

// Walks the composite records of "$HTMLCode" and picks out the two frame formulas and the link
// colours. Records of other kinds are passed over here and are kept by WriteFrameFormulas. If a
// kind occurs twice, the last one wins.
void KVViewFolderBody::LoadFrameFormulas() {
    KVCompositeDataArray records;
    if (!GetCompositeItemRecords(KVString("$HTMLCode"), &records))
        return;
    WORD fixed = KVVFLength(ODS_FRAME_FORMULA_RECORD);
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        KVCompositeData record = records[i];
        uint16_t signature = record.GetCDSignature();
        if (signature == SIG_LINK_COLOR)
            LoadLinkColors(record);
        if (signature != SIG_FRAME_FORMULA && signature != SIG_FRAME_FORMULA_DOUBLE_CLICK)
            continue;
        // The fixed part is read as stored bytes and then converted by KVVFRead, so the structure
        // is not laid directly over the stored form.
        std::string bytes(fixed, '\0');
        KVSTATUS status = record.Read(fixed, &bytes[0], 0);
        if (status != KVNOERROR)
            throw status;
        FRAME_FORMULA_RECORD frame = {};
        char *p = &bytes[0];
        KVVFRead(&p, ODS_FRAME_FORMULA_RECORD, &frame);
        // The formula bit is required, and the formula must lie in the record.
        if ((frame.FrameFlags & FRAME_FORMULA_PRESENT) == 0 ||
            static_cast<uint32_t>(fixed) + frame.FormulaLength > record.GetSize())
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        // The code follows the fixed part, so it is read at offset "fixed" with the length that
        // was just checked against the record size.
        std::string code(frame.FormulaLength, '\0');
        if (frame.FormulaLength != 0) {
            status = record.Read(frame.FormulaLength, &code[0], fixed);
            if (status != KVNOERROR)
                throw status;
        }
        KVFormula formula;
        status = formula.SetCode(code.data(), frame.FormulaLength, 0);
        if (status != KVNOERROR)
            throw status;
        if (signature == SIG_FRAME_FORMULA)
            targetFrameFormula_ = formula;
        else
            targetFrameDoubleClickFormula_ = formula;
    }
}

// Changes only the records whose marks are set and carries the others over, since "$HTMLCode" can
// hold records this class does not manage. The marks are cleared at the very end, so a failed
// write is tried again at the next save.
void KVViewFolderBody::WriteFrameFormulas() {
    const uint32_t marks = KVVFSTATE_TARGET_FRAME_CHANGED | KVVFSTATE_TARGET_DOUBLE_CLICK_CHANGED |
                           KVVFSTATE_LINK_COLORS_CHANGED;
    if ((state_ & marks) == 0)
        return;
    WORD fixed = KVVFLength(ODS_FRAME_FORMULA_RECORD);
    struct Kind {
        uint32_t mark;
        uint16_t signature;
        const KVFormula *formula;
    } kinds[] = {{KVVFSTATE_TARGET_DOUBLE_CLICK_CHANGED, SIG_FRAME_FORMULA_DOUBLE_CLICK,
                  &targetFrameDoubleClickFormula_},
                 {KVVFSTATE_TARGET_FRAME_CHANGED, SIG_FRAME_FORMULA, &targetFrameFormula_}};
    KVCompositeDataArray records;
    int present = 0;
    {
        // A view without "$HTMLCode" is normal, so the lookup runs with the throw switch off and
        // its previous value is put back afterwards.
        int thrown = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        present = GetCompositeItemRecords(KVString("$HTMLCode"), &records);
        KVSetThrowAllErrors(thrown);
    }
    std::vector<KVCompositeData> kept;
    for (uint32_t i = 0; present && i < records.GetCount(); ++i)
        kept.push_back(records[i]);
    for (const Kind &kind : kinds) {
        if ((state_ & kind.mark) == 0)
            continue;
        // The first record of the kind gives way to the new one; without a
        // new formula the old record is removed.
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].GetCDSignature() == kind.signature) {
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (kind.formula->IsNull() || kind.formula->GetCodeLength() == 0)
            continue;
        uint32_t code = kind.formula->GetCodeLength();
        FRAME_FORMULA_RECORD frame = {};
        frame.Signature = kind.signature;
        frame.Length = static_cast<WORD>(fixed + code);
        frame.FormulaLength = static_cast<WORD>(code);
        frame.FrameFlags = FRAME_FORMULA_PRESENT;
        std::string bytes(fixed, '\0');
        char *p = &bytes[0];
        KVVFWrite(&p, ODS_FRAME_FORMULA_RECORD, &frame);
        bytes.append(kind.formula->GetCode(), code);
        KVCompositeData record;
        KVSTATUS status = record.Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0);
        if (status != KVNOERROR)
            throw status;
        // Each new record goes to the front. As the double-click kind is handled first, changing
        // both leaves the order: frame formula, double-click formula, then the kept records.
        kept.insert(kept.begin(), record);
    }
    if (state_ & KVVFSTATE_LINK_COLORS_CHANGED) {
        // The link colours take the place of their old record, or come last;
        // back at their defaults they need no record.
        KVCompositeData record = LinkColorRecord();
        // If there is an old colour record, "at" is its place and the new one goes in there. If
        // not, "at" equals the size of the list and the record is appended.
        size_t at = 0;
        while (at < kept.size() && kept[at].GetCDSignature() != SIG_LINK_COLOR)
            ++at;
        if (at < kept.size())
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
        if (!record.IsNull())
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), record);
    }
    // An item without records is removed and not written empty.
    if (kept.empty()) {
        DeleteIfPresent("$HTMLCode");
    } else {
        // Records one after the other, each starting at an even offset.
        std::string value;
        for (const KVCompositeData &record : kept) {
            std::string bytes(record.GetSize(), '\0');
            KVSTATUS status = record.Read(record.GetSize(), &bytes[0], 0);
            if (status != KVNOERROR)
                throw status;
            value += bytes;
            // A record of 13 bytes is followed by one zero byte, so the next record begins at
            // offset 14.
            if (value.size() % 2)
                value.push_back('\0');
        }
        KVSTATUS status =
            CreateItem(KVString("$HTMLCode"), 1, value.data(), static_cast<uint32_t>(value.size()), 0x0004,
                       KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        if (status != KVNOERROR)
            throw status;
    }
    state_ &= ~marks;
}

// Takes away the letters "F" and "3" and the "$Name" item, which SaveDesign writes for folders
// only. The change reaches the stored note with the next save.
void KVViewFolderBody::ChangeFolderToView() {
    SetDesignFlag('F', 0);
    SetDesignFlag('3', 0);
    kind_ = KVVFTYPE_VIEW;
    DeleteItem(KVString("$Name"), 1);
}

// --- Kind and design flags ------------------------------------------------------------------

int KVViewFolderBody::HasDesignFlag(char letter) const {
    const char *flags = designFlags_.GetBuf();
    return flags != nullptr && std::strchr(flags, letter) != nullptr && letter != '\0';
}

// Adds a letter at the end or removes all its occurrences: taking "c" out of "cYc" leaves "Y".
// Setting what is already so changes nothing and does not mark the design. Only
// designFlagsModified_ is set, which lets SaveDesign write "$Flags" alone.
KVSTATUS KVViewFolderBody::SetDesignFlag(char letter, int on) {
    if (HasDesignFlag(letter) == (on != 0))
        return KVNOERROR;
    std::string flags(designFlags_.GetBuf());
    if (on) {
        flags.push_back(letter);
    } else {
        std::string kept;
        for (char c : flags)
            if (c != letter)
                kept.push_back(c);
        flags = kept;
    }
    designFlags_ = KVString(reinterpret_cast<const int *>(flags.data()), static_cast<uint32_t>(flags.size()));
    designFlagsModified_ = 1;
    // The letter "F" is what tells a folder from a view, so the cached kind has to follow it.
    if (letter == 'F')
        kind_ = on ? KVVFTYPE_FOLDER : KVVFTYPE_VIEW;
    return KVNOERROR;
}

// Answers from the cached kind if there is one and otherwise decides by the letter "F". It works
// without a loaded design, unlike most accessors here, and can throw if the note cannot be opened
// or is no view or folder note.
KVVFTYPE KVViewFolderBody::GetType() {
    if (kind_ != KVVFTYPE_UNKNOWN)
        return kind_;
    if ((state_ & KVVFSTATE_FLAGS_LOADED) == 0) {
        // A closed body opens its note for the moment it takes to read the
        // design letters.
        int opened = 0;
        if (!IsOpen()) {
            KVSTATUS status = KVNoteBody::Open(1);
            if (status != KVNOERROR)
                throw status;
            opened = 1;
        }
        // The high word of the note type is tested before the letters are read, unless the type
        // was settled earlier. The note has to be closed again on this path and on the throwing
        // one below, if it was opened here.
        if ((state_ & KVVFSTATE_TYPE_KNOWN) == 0 && (GetNoteType() >> 16) != KVNOTETYPEEXT_VIEWFOLDER) {
            if (opened)
                KVNoteBody::Close();
            throw KVSTATUS(KVERR_INVALID_VIEW_FOLDER);
        }
        state_ |= KVVFSTATE_TYPE_KNOWN;
        int present = 0;
        KVString letters;
        try {
            letters = FirstValue(this, "$Flags", &present);
        } catch (...) {
            if (opened)
                KVNoteBody::Close();
            throw;
        }
        if (opened)
            KVNoteBody::Close();
        // The letters are kept with their mark, so a later question about the kind needs no second
        // opening of the note.
        designFlags_ = letters;
        state_ |= KVVFSTATE_FLAGS_LOADED;
    }
    kind_ = HasDesignFlag('F') ? KVVFTYPE_FOLDER : KVVFTYPE_VIEW;
    return kind_;
}

// The letter "V" decides first. Otherwise "p" means private on first use, and "o" counts only
// together with "p".
KVVFSHARINGOPTION KVViewFolderBody::GetSharingOption() const {
    CheckLoaded();
    if (HasDesignFlag('V'))
        return KVVFSHARING_PRIVATE;
    if (HasDesignFlag('p'))
        return HasDesignFlag('o') ? KVVFSHARING_PRIVATE_ON_FIRST_USE_DESKTOP
                                  : KVVFSHARING_PRIVATE_ON_FIRST_USE;
    return KVVFSHARING_SHARED;
}

int KVViewFolderBody::IsCalendar() const {
    CheckLoaded();
    return HasDesignFlag('c');
}

// The stored letter "T" is a shortcut that holds only while the columns are unchanged. After a
// change, or without the letter, the columns are searched for the category bit 0x0002. SaveDesign
// removes the letter when columns changed, so the search then takes over for good.
int KVViewFolderBody::IsCategorized() const {
    CheckLoaded();
    if ((state_ & KVVFSTATE_COLUMNS_CHANGED) == 0 && HasDesignFlag('T'))
        return 1;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i)
        if (columns_[i]->GetColumnRecord().Flags1 & 0x0002)
            return 1;
    return 0;
}

// --- Name, alias, comment, template ---------------------------------------------------------

KVString KVViewFolderBody::GetName() {
    CheckLoaded();
    return name_;
}

KVString KVViewFolderBody::GetAlias() {
    CheckLoaded();
    return alias_;
}

// Takes "name" or "name|alias". The name part may have up to 63 bytes, and the whole argument
// together with the present alias up to 255. All checks come before the first assignment, so a
// refused name leaves the design as it was.
KVSTATUS KVViewFolderBody::SetName(const KVString &name) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (name.GetByteLength() + alias_.GetByteLength() > 255)
        return KVReturnError(KVERR_VIEW_FOLDER_NAME_TOO_LONG);
    if (KVNameHoldsBadByte(name, true))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVText pieces;
    status = name.Parse(KVString("|"), &pieces, 3);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    // Nothing to name the design with (an empty or blank argument).
    if (pieces.GetCount() == 0 || KVString(pieces[0]).IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVString first(pieces[0]);
    if (first.GetByteLength() > 63)
        return KVReturnError(KVERR_VIEW_FOLDER_NAME_TOO_LONG);
    int changed = 0;
    if (first != name_) {
        name_ = first;
        // For a folder this mark makes SaveDesign write an interim title and Save call the
        // platform's rename afterwards. A changed alias alone does not set it.
        state_ |= KVVFSTATE_NAME_CHANGED;
        changed = 1;
    }
    if (pieces.GetCount() > 1) {
        KVString alias(pieces[1]);
        // A null second piece leaves the present alias in place; SetAlias with an empty string is
        // the way to remove one. Setting the name and alias it already has is not always a change:
        // the same name alone does not mark the design, while an alias given here does.
        if (!alias.IsNull()) {
            alias_ = alias;
            changed = 1;
        }
    }
    if (changed)
        MarkModified();
    return KVNOERROR;
}

// An empty alias removes it. Otherwise name and alias together may take up to 255 bytes, the limit
// SetName also keeps.
KVSTATUS KVViewFolderBody::SetAlias(const KVString &alias) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (alias.GetByteLength() == 0) {
        alias_ = KVString();
    } else {
        if (name_.GetByteLength() + alias.GetByteLength() > 255)
            return KVReturnError(KVERR_VIEW_FOLDER_NAME_TOO_LONG);
        alias_ = alias;
    }
    MarkModified();
    return KVNOERROR;
}

KVString KVViewFolderBody::GetComment() const {
    CheckLoaded();
    return comment_;
}

KVSTATUS KVViewFolderBody::SetComment(const KVString &comment) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && comment.GetBufLength() > 256)
        status = KVERR_STRING_TOO_LONG;
    if (status != KVNOERROR)
        return KVReturnError(status);
    comment_ = comment;
    MarkModified();
    return KVNOERROR;
}

KVString KVViewFolderBody::GetInheritsFromTemplateName() const {
    CheckLoaded();
    return templateName_;
}

KVSTATUS KVViewFolderBody::SetInheritsFromTemplateName(const KVString &name) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    templateName_ = name;
    MarkModified();
    return KVNOERROR;
}

// --- Columns --------------------------------------------------------------------------------

uint32_t KVViewFolderBody::GetColumnCount() const {
    CheckLoaded();
    return columns_.GetCount();
}

KVSTATUS KVViewFolderBody::GetColumn(uint32_t position, KVVFColumn *column) const {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (column == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVVFColumnBody *body = columns_[position];
    if (body == nullptr)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    *column = body;
    return KVNOERROR;
}

// Translates the title into a position and hands over to the other overload. An unknown title is
// answered with the warning KVWARN_NOT_FOUND and not passed through KVReturnError, so looking for
// a column that may not exist is no error.
KVSTATUS KVViewFolderBody::GetColumn(const KVString &title, KVVFColumn *column) const {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (column == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t position = 0;
    status = MapColumnTitle(&title, &position);
    if (status == KVERR_NOT_FOUND)
        return KVWARN_NOT_FOUND;
    if (status != KVNOERROR)
        return KVReturnError(status);
    return GetColumn(position, column);
}

KVString KVViewFolderBody::GetColumnTitle(uint32_t position) const {
    CheckLoaded();
    KVVFColumnBody *body = columns_[position];
    if (body == nullptr)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return body->GetTitle();
}

// The first column with a matching title wins when several share one. The plain status is returned
// so that each caller can choose how to report a title that was not found.
KVSTATUS KVViewFolderBody::MapColumnTitle(const KVString *title, uint32_t *position) const {
    KVAssert(title != nullptr && position != nullptr, "title && n", kSourceName, __LINE__);
    if (title->IsNull())
        return KVERR_NULL_STRING_PARAMETER;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        if (KVStringCompare(*title, columns_[i]->GetTitle(), 3) == 0) {
            *position = i;
            return KVNOERROR;
        }
    }
    return KVERR_NOT_FOUND;
}

namespace {
// After columns were inserted or deleted: the design and its columns changed,
// and the selection formula must be assembled again at the next save, since
// "$Formula" names each column's item in column order and the collection's
// summaries follow it (a stale list would leave later columns without their
// values).
void ColumnListChanged(KVViewFolderBody *view) {
    view->MarkColumnModified();
    view->MarkColumnFormulaModified();
    view->InvalidateFirstResponseColumn();
}
} // namespace

// Inserts a new default column. The list owns the column once Insert succeeds; if the position is
// refused, it is deleted here and neither the handle nor the design has changed.
KVSTATUS KVViewFolderBody::InsertColumn(uint32_t position, KVVFColumn *column) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVVFColumnBody *body = new KVVFColumnBody(this);
    status = columns_.Insert(position, body);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    if (column != nullptr)
        *column = body;
    ColumnListChanged(this);
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::InsertColumn(uint32_t position, const KVVFColumn &source, KVVFColumn *column) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The source may belong to another view: the new column is built for this view from the
    // source's body, and the source stays where it is.
    KVVFColumnBody *from = source.GetVFColumnBody();
    if (from == nullptr || !from->IsValid())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVVFColumnBody *body = new KVVFColumnBody(this, from);
    status = columns_.Insert(position, body);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    if (column != nullptr)
        *column = body;
    ColumnListChanged(this);
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::InsertColumns(uint32_t position, uint32_t count) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR)
        status = columns_.Insert(position, count);
    if (status != KVNOERROR)
        return KVReturnError(status);
    ColumnListChanged(this);
    return KVNOERROR;
}

// Removes the column a handle stands for, after checking that the handle is live and that this
// view really holds it. The handle is cleared on the way.
KVSTATUS KVViewFolderBody::DeleteColumn(KVVFColumn *column) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (column == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVVFColumnBody *body = column->GetVFColumnBody();
    if (body == nullptr || !body->IsValid())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // The number is meaningful only in the column's own view. Finding a different body at that
    // place shows that the column belongs elsewhere.
    uint32_t number = body->GetColumnNumber();
    if (columns_[number] != body)
        return KVReturnError(KVERR_WRONG_VIEW_FOLDER);
    *column = static_cast<KVVFColumnBody *>(nullptr);
    // From here on only the number is used, since the body may be gone once the handle has let go
    // of it.
    return DeleteColumns(number, 1);
}

KVSTATUS KVViewFolderBody::DeleteColumns(uint32_t position, uint32_t count) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR)
        status = columns_.Delete(position, count);
    if (status != KVNOERROR)
        return KVReturnError(status);
    ColumnListChanged(this);
    return KVNOERROR;
}

// Finds the first column with the bit 0x0010, or answers 0xFFFFFFFF if there is none. That answer
// is cached as well, so views without such a column are not searched again. ColumnListChanged
// drops the cache, because inserting or deleting shifts the positions.
uint32_t KVViewFolderBody::GetFirstResponseColumn() {
    if (state_ & KVVFSTATE_FIRST_RESPONSE_CACHED)
        return firstResponseColumn_;
    firstResponseColumn_ = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        if (columns_[i]->GetColumnRecord().Flags1 & 0x0010) {
            firstResponseColumn_ = i;
            break;
        }
    }
    state_ |= KVVFSTATE_FIRST_RESPONSE_CACHED;
    return firstResponseColumn_;
}

// Gives each column the position of its value in a note summary, so that values can be fetched by
// index. Columns and items are walked together in column order: an item is consumed only when its
// name equals the column's internal name. With columns A, K, B and items A, B, the results are 0,
// none and 1.
void KVViewFolderBody::InitializeSummaryIndex(const ITEM_TABLE *summary, uint32_t summarySize,
                                              int markInitialized) {
    KVAssert(summary != nullptr, "summarybuf", kSourceName, __LINE__);
    const unsigned char *base = reinterpret_cast<const unsigned char *>(summary);
    uint32_t items = summary->Items;
    // The table starts with 4 bytes, followed by a name length and a value length of 2 bytes each
    // per item, then the names and values in turn. With 2 items the first name is at 4 + 8 = 12;
    // with a name of 3 and a value of 10 bytes the second is at 25.
    uint32_t descriptors = 4 + 4 * items;
    // A summary whose descriptors run past its bytes matches no column.
    if (summarySize < descriptors)
        items = 0;
    uint32_t current = 0;
    uint32_t offset = descriptors; // the name of the current item
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        KVVFColumnBody *column = columns_[i];
        // Every column is reset first, so one without a match does not keep the index of an
        // earlier summary.
        column->SetSummaryIndex(NOVFSUMMARYINDEX);
        if (current >= items)
            continue;
        WORD nameLength = 0, valueLength = 0;
        // The lengths are copied byte by byte, so the summary needs no particular alignment.
        std::memcpy(&nameLength, base + 4 + 4 * current, 2);
        std::memcpy(&valueLength, base + 6 + 4 * current, 2);
        if (offset + nameLength > summarySize)
            continue;
        const KVString &internal = column->GetInternalNameRef();
        if (internal.GetByteCount() == nameLength &&
            std::memcmp(internal.GetBuf(), base + offset, nameLength) == 0) {
            column->SetSummaryIndex(static_cast<uint16_t>(current));
            offset += nameLength + valueLength;
            ++current;
        }
    }
    if (markInitialized)
        summaryIndexInitialized_ = 1;
}

// --- Formulas -------------------------------------------------------------------------------

namespace {

// Hands out the stored formula and answers with a warning if it is null. The target is assigned in
// both cases, so it does not keep an older formula.
KVSTATUS ShareFormula(const KVFormula &stored, KVFormula *formula) {
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *formula = stored;
    return stored.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

} // namespace

KVSTATUS KVViewFolderBody::GetSelectionFormula(KVFormula *formula) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (IsFolder())
        return KVReturnError(KVERR_NOT_SUPPORTED_FOR_FOLDER);
    return ShareFormula(selectionFormula_, formula);
}

// Folders have no selection formula of their own to change. The selection mark makes the next save
// assemble "$Formula" anew from this formula and the columns.
KVSTATUS KVViewFolderBody::SetSelectionFormula(const KVFormula &formula) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (IsFolder())
        return KVReturnError(KVERR_NOT_SUPPORTED_FOR_FOLDER);
    selectionFormula_ = formula;
    state_ |= KVVFSTATE_SELECTION_CHANGED | KVVFSTATE_MODIFIED;
    return KVNOERROR;
}

// Makes a getter and a setter for one formula. "mark" names the state bit its writer looks for:
// the target frame formulas live in "$HTMLCode", which is rewritten only when marked, while the
// others are written at every full save and pass 0.
#define KV_VIEW_FORMULA_ACCESSORS(Name, member, mark)                                                        \
    KVSTATUS KVViewFolderBody::Get##Name(KVFormula *formula) const {                                         \
        KVSTATUS status = CheckLoadedStatus();                                                               \
        if (status != KVNOERROR)                                                                             \
            return KVReturnError(status);                                                                    \
        return ShareFormula(member, formula);                                                                \
    }                                                                                                        \
    KVSTATUS KVViewFolderBody::Set##Name(const KVFormula &formula) {                                         \
        KVSTATUS status = CheckLoadedStatus();                                                               \
        if (status != KVNOERROR)                                                                             \
            return KVReturnError(status);                                                                    \
        member = formula;                                                                                    \
        state_ |= (mark) | KVVFSTATE_MODIFIED;                                                               \
        return KVNOERROR;                                                                                    \
    }

KV_VIEW_FORMULA_ACCESSORS(FormFormula, formFormula_, 0)
KV_VIEW_FORMULA_ACCESSORS(HelpRequestFormula, helpRequestFormula_, 0)
KV_VIEW_FORMULA_ACCESSORS(TargetFrameFormula, targetFrameFormula_, KVVFSTATE_TARGET_FRAME_CHANGED)
KV_VIEW_FORMULA_ACCESSORS(TargetFrameFormulaDoubleClick, targetFrameDoubleClickFormula_,
                          KVVFSTATE_TARGET_DOUBLE_CLICK_CHANGED)
#undef KV_VIEW_FORMULA_ACCESSORS

namespace {

KVSTATUS ShareScript(const KVOrielScript &stored, KVOrielScript *script) {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *script = stored;
    return stored.IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

} // namespace

KVSTATUS KVViewFolderBody::GetOrielScript(KVOrielScript *script) const {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return ShareScript(viewScript_, script);
}

// The script is only kept in memory and marked here. WriteScripts puts it into the note and
// compiles it, so an error in the source shows up at the save and not in this call.
KVSTATUS KVViewFolderBody::SetOrielScript(const KVOrielScript &script) {
    viewScript_ = script;
    state_ |= KVVFSTATE_VIEW_SCRIPT_CHANGED | KVVFSTATE_MODIFIED;
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::GetGlobalOrielScript(KVOrielScript *script) const {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return ShareScript(globalScript_, script);
}

KVSTATUS KVViewFolderBody::SetGlobalOrielScript(const KVOrielScript &script) {
    globalScript_ = script;
    state_ |= KVVFSTATE_GLOBAL_SCRIPT_CHANGED | KVVFSTATE_MODIFIED;
    return KVNOERROR;
}

// Translates event numbers into positions of eventFormulas_: 15 and 16 become 0 and 1, 20 to 27
// become 2 to 9, and 30 becomes 10. Others give 12, and the callers refuse a result that is not
// below KVVF_EVENT_COUNT.
uint32_t KVViewFolderBody::MapFormulaEventToVFFormulaEvent(KVFORMULAEVENT event) {
    if (event == 15)
        return 0;
    if (event == 16)
        return 1;
    if (event >= 20 && event <= 27)
        return event - 18;
    if (event == 30)
        return 10;
    return 12;
}

// The item name carries the position in the table and not the event number: event 22 maps to 4 and
// is stored as "$ViewAction4".
KVString KVViewFolderBody::GetFormulaItemName(KVVFQSEVENT event) {
    KVString name("$ViewAction");
    name += KVString(static_cast<uint32_t>(event));
    return name;
}

// Events 5 and 7 to 10 lead to formulas with accessors of their own; the rest are looked up in the
// event table. A formula that is not set gives KVWARN_NOT_FOUND either way.
KVSTATUS KVViewFolderBody::GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (formula == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    switch (event) {
    case 5:
        status = GetHelpRequestFormula(formula);
        break;
    case 7:
        if (IsFolder())
            return KVReturnError(KVERR_UNSUPPORTED_EVENT);
        status = GetSelectionFormula(formula);
        break;
    case 8:
        status = GetFormFormula(formula);
        break;
    case 9:
        status = GetTargetFrameFormula(formula);
        break;
    case 10:
        status = GetTargetFrameFormulaDoubleClick(formula);
        break;
    default: {
        uint32_t index = MapFormulaEventToVFFormulaEvent(event);
        if (index >= KVVF_EVENT_COUNT)
            return KVReturnError(KVERR_UNSUPPORTED_EVENT);
        *formula = eventFormulas_[index];
        status = KVNOERROR;
    }
    }
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    return formula->IsNull() ? KVWARN_NOT_FOUND : KVNOERROR;
}

// The counterpart of GetEventFormula with the same routing. Only formulas of the event table set
// the events mark, on which SaveDesign rewrites the "$ViewAction" items.
KVSTATUS KVViewFolderBody::SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    switch (event) {
    case 5:
        return SetHelpRequestFormula(formula);
    case 7:
        if (IsFolder())
            return KVReturnError(KVERR_UNSUPPORTED_EVENT);
        return SetSelectionFormula(formula);
    case 8:
        return SetFormFormula(formula);
    case 9:
        return SetTargetFrameFormula(formula);
    case 10:
        return SetTargetFrameFormulaDoubleClick(formula);
    default: {
        uint32_t index = MapFormulaEventToVFFormulaEvent(event);
        if (index >= KVVF_EVENT_COUNT)
            return KVReturnError(KVERR_UNSUPPORTED_EVENT);
        eventFormulas_[index] = formula;
        state_ |= KVVFSTATE_EVENTS_CHANGED | KVVFSTATE_MODIFIED;
        return KVNOERROR;
    }
    }
}

// --- Properties kept in the state word and the view record ----------------------------------

uint16_t KVViewFolderBody::GetViewFlags() const {
    CheckLoaded();
    return viewRecord_.ViewFlags;
}

namespace {

// Bits of ViewFlags in the view record. kFlat and kHideMargin mean the opposite of the properties
// built on them, so those accessors negate. kContentsAsHTML belongs to ViewFlags2 of the second
// record instead.
constexpr WORD kCollapse = 0x0001;
constexpr WORD kFlat = 0x0002;
constexpr WORD kConflicts = 0x0008;
constexpr WORD kAlternateRows = 0x0080;
constexpr WORD kHideMargin = 0x0200;
constexpr WORD kShrinkRows = 0x0800;
constexpr WORD kExtendLast = 0x4000;
// The masks cover fields of two bits, 0x0020 and 0x0040 here, which are cleared together before a
// new value goes in.
constexpr WORD kOpenMask = 0x0060;
constexpr WORD kUnreadMask = 0x0014;
constexpr WORD kRefreshMask = 0x3000;
constexpr WORD kHeadingSimple = 0x0100;
constexpr WORD kHeadingBeveled = 0x0400;
constexpr BYTE kContentsAsHTML = 0x02;

void SetWordBits(WORD *word, WORD mask, int on) {
    *word = static_cast<WORD>(on ? (*word | mask) : (*word & ~mask));
}

} // namespace

void KVViewFolderBody::CheckNotCalendar() const {
    CheckLoaded();
    if (HasDesignFlag('c'))
        throw KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR);
}

KVSTATUS KVViewFolderBody::CheckNotCalendarStatus() const {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && HasDesignFlag('c'))
        status = KVERR_NOT_SUPPORTED_FOR_CALENDAR;
    return status;
}

// Does not test that the design is loaded; the caller must have done so, directly or through a
// getter.
void KVViewFolderBody::SetViewFlag(WORD mask, int on) {
    SetWordBits(&viewRecord_.ViewFlags, mask, on);
    MarkModified();
}

int KVViewFolderBody::GetCollapseOnOpen() const {
    return (GetViewFlags() & kCollapse) != 0;
}
void KVViewFolderBody::SetCollapseOnOpen(int on) {
    CheckLoaded();
    SetViewFlag(kCollapse, on);
}
int KVViewFolderBody::GetShowResponseHierarchy() const {
    return (GetViewFlags() & kFlat) == 0;
}
// The getter also performs the load check. An unchanged value returns early, which spares the next
// save the assembling of the formulas.
void KVViewFolderBody::SetShowResponseHierarchy(int on) {
    if (GetShowResponseHierarchy() == (on != 0))
        return;
    SetViewFlag(kFlat, !on);
    // "$Formula" names "$REF" only while the hierarchy is shown, so the formula has to be
    // assembled again.
    state_ |= KVVFSTATE_REBUILD_FORMULAS;
}
int KVViewFolderBody::GetShowReplicationConflicts() const {
    return (GetViewFlags() & kConflicts) != 0;
}
void KVViewFolderBody::SetShowReplicationConflicts(int on) {
    if (GetShowReplicationConflicts() == (on != 0))
        return;
    SetViewFlag(kConflicts, on);
    // "$Formula" names "$Conflict" only while conflicts are shown, so this switch too reaches
    // beyond the view record.
    state_ |= KVVFSTATE_REBUILD_FORMULAS;
}
int KVViewFolderBody::GetUseAlternateRowColor() const {
    CheckNotCalendar();
    return (viewRecord_.ViewFlags & kAlternateRows) != 0;
}
void KVViewFolderBody::SetUseAlternateRowColor(int on) {
    CheckNotCalendar();
    SetViewFlag(kAlternateRows, on);
}
int KVViewFolderBody::GetShowSelectionMargin() const {
    return (GetViewFlags() & kHideMargin) == 0;
}
void KVViewFolderBody::SetShowSelectionMargin(int on) {
    CheckLoaded();
    SetViewFlag(kHideMargin, !on);
}
int KVViewFolderBody::GetShrinkRows() const {
    return (GetViewFlags() & kShrinkRows) != 0;
}
void KVViewFolderBody::SetShrinkRows(int on) {
    CheckLoaded();
    SetViewFlag(kShrinkRows, on);
}
int KVViewFolderBody::GetExtendLastColumn() const {
    return (GetViewFlags() & kExtendLast) != 0;
}
void KVViewFolderBody::SetExtendLastColumn(int on) {
    CheckLoaded();
    SetViewFlag(kExtendLast, on);
}

// If a stored record has both bits of the field set, 0x0020 wins; the caller gets a single value
// of the enumeration.
KVVFOPENPOSITION KVViewFolderBody::GetOpenPosition() const {
    WORD flags = GetViewFlags();
    return static_cast<KVVFOPENPOSITION>((flags & 0x0020) ? 0x0020 : (flags & 0x0040));
}

// Accepts 0, 0x0020 and 0x0040. The values are the bits themselves, so the checked position can be
// put into the cleared field without translation.
KVSTATUS KVViewFolderBody::SetOpenPosition(KVVFOPENPOSITION position) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && position != 0 && position != 0x0020 && position != 0x0040)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    viewRecord_.ViewFlags = static_cast<WORD>((viewRecord_.ViewFlags & ~kOpenMask) | position);
    MarkModified();
    return KVNOERROR;
}

// Should both bits be set, 0x0004 wins over 0x0010.
KVVFUNREADMARKDISPLAY KVViewFolderBody::GetUnreadMarkDisplay() const {
    WORD flags = GetViewFlags();
    return static_cast<KVVFUNREADMARKDISPLAY>((flags & 0x0004) ? 0x0004 : (flags & 0x0010));
}

KVSTATUS KVViewFolderBody::SetUnreadMarkDisplay(KVVFUNREADMARKDISPLAY display) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && display != 0 && display != 0x0004 && display != 0x0010)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    viewRecord_.ViewFlags = static_cast<WORD>((viewRecord_.ViewFlags & ~kUnreadMask) | display);
    MarkModified();
    return KVNOERROR;
}

KVVFREFRESHOPTION KVViewFolderBody::GetRefreshOption() const {
    return static_cast<KVVFREFRESHOPTION>(GetViewFlags() & kRefreshMask);
}

// Both bits of the field may be combined, so 0, 0x1000, 0x2000 and 0x3000 pass and a bit outside
// the mask is refused.
KVSTATUS KVViewFolderBody::SetRefreshOption(KVVFREFRESHOPTION option) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && (option & ~kRefreshMask) != 0)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    viewRecord_.ViewFlags = static_cast<WORD>((viewRecord_.ViewFlags & ~kRefreshMask) | option);
    MarkModified();
    return KVNOERROR;
}

// The simple style is tested first and wins if both bits are stored. Neither bit means no heading.
KVVFHEADINGDISPLAY KVViewFolderBody::GetHeadingDisplay() const {
    CheckNotCalendar();
    if (viewRecord_.ViewFlags & kHeadingSimple)
        return KVVFHEADING_SIMPLE;
    return (viewRecord_.ViewFlags & kHeadingBeveled) ? KVVFHEADING_BEVELED : KVVFHEADING_NONE;
}

KVSTATUS KVViewFolderBody::SetHeadingDisplay(KVVFHEADINGDISPLAY display) {
    KVSTATUS status = CheckNotCalendarStatus();
    if (status == KVNOERROR && display > KVVFHEADING_NONE)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    WORD flags = static_cast<WORD>(viewRecord_.ViewFlags & ~(kHeadingSimple | kHeadingBeveled));
    if (display == KVVFHEADING_SIMPLE)
        flags |= kHeadingSimple;
    else if (display == KVVFHEADING_BEVELED)
        flags |= kHeadingBeveled;
    viewRecord_.ViewFlags = flags;
    MarkModified();
    return KVNOERROR;
}

uint32_t KVViewFolderBody::GetLinesPerRow() const {
    CheckLoaded();
    return viewRecord2_.LinesPerRow;
}

// Shared by the setters of small numbers. The caller passes the result of its state check as
// "guard"; an error there goes before the range error, and in either case the field stays
// unchanged. The limits are inclusive and must fit a BYTE.
KVSTATUS KVViewFolderBody::SetRangedByte(KVSTATUS guard, BYTE *field, uint32_t value, uint32_t low,
                                         uint32_t high) {
    if (guard == KVNOERROR && (value < low || value > high))
        guard = KVERR_PARAMETER_OUT_OF_RANGE;
    if (guard != KVNOERROR)
        return KVReturnError(guard);
    *field = static_cast<BYTE>(value);
    MarkModified();
    return KVNOERROR;
}

KVSTATUS KVViewFolderBody::SetLinesPerRow(uint32_t lines) {
    return SetRangedByte(CheckLoadedStatus(), &viewRecord2_.LinesPerRow, lines, 1, 9);
}

KVVFROWSPACING KVViewFolderBody::GetRowSpacing() const {
    CheckLoaded();
    return static_cast<KVVFROWSPACING>(viewRecord2_.RowSpacing);
}

KVSTATUS KVViewFolderBody::SetRowSpacing(KVVFROWSPACING spacing) {
    return SetRangedByte(CheckLoadedStatus(), &viewRecord2_.RowSpacing, static_cast<uint32_t>(spacing), 0,
                         KVVFROWSPACING_DOUBLE);
}

uint32_t KVViewFolderBody::GetLinesPerHeading() const {
    CheckNotCalendar();
    return viewRecord2_.LinesPerHeading;
}

KVSTATUS KVViewFolderBody::SetLinesPerHeading(uint32_t lines) {
    return SetRangedByte(CheckNotCalendarStatus(), &viewRecord2_.LinesPerHeading, lines, 1, 5);
}

int KVViewFolderBody::GetTreatContentsAsHTML() const {
    CheckLoaded();
    return (viewRecord2_.ViewFlags2 & kContentsAsHTML) != 0;
}

// Contents treated as HTML and the browser applet exclude each other: switching one on switches
// the other off. Switching one off leaves the other as it is. SetUseAppletInBrowser keeps the same
// rule from its side.
void KVViewFolderBody::SetTreatContentsAsHTML(int on) {
    CheckLoaded();
    viewRecord2_.ViewFlags2 = static_cast<BYTE>(on ? (viewRecord2_.ViewFlags2 | kContentsAsHTML)
                                                   : (viewRecord2_.ViewFlags2 & ~kContentsAsHTML));
    if (on)
        webFlags_.SetUseAppletInBrowser(0);
    MarkModified();
}

int KVViewFolderBody::GetUseAppletInBrowser() const {
    CheckNotCalendar();
    return webFlags_.GetUseAppletInBrowser();
}

void KVViewFolderBody::SetUseAppletInBrowser(int on) {
    CheckNotCalendar();
    webFlags_.SetUseAppletInBrowser(on);
    if (on)
        viewRecord2_.ViewFlags2 = static_cast<BYTE>(viewRecord2_.ViewFlags2 & ~kContentsAsHTML);
    MarkModified();
}

uint32_t KVViewFolderBody::GetVersion() const {
    CheckLoaded();
    return viewRecord_.FormatVersion;
}

// Makes the accessors of a font ID in the second view record. The check functions are parameters
// because the totals font is refused for calendars while the others are not. "check" throws for
// the getter, and "checkStatus" returns a status for the setter.
#define KV_VIEW_FONT_ID(Name, field, check, checkStatus)                                                     \
    DWORD KVViewFolderBody::Get##Name() const {                                                              \
        check();                                                                                             \
        return viewRecord2_.field;                                                                           \
    }                                                                                                        \
    KVSTATUS KVViewFolderBody::Set##Name(DWORD id) {                                                         \
        KVSTATUS status = checkStatus();                                                                     \
        if (status != KVNOERROR)                                                                             \
            return KVReturnError(status);                                                                    \
        viewRecord2_.field = id;                                                                             \
        MarkModified();                                                                                      \
        return KVNOERROR;                                                                                    \
    }

KV_VIEW_FONT_ID(BorderFontID, BorderFontID, CheckLoaded, CheckLoadedStatus)
KV_VIEW_FONT_ID(UnreadFontID, UnreadFontID, CheckLoaded, CheckLoadedStatus)
KV_VIEW_FONT_ID(TotalsFontID, TotalsFontID, CheckNotCalendar, CheckNotCalendarStatus)
#undef KV_VIEW_FONT_ID

int KVViewFolderBody::GetAllowDesignRefreshToModify() const {
    CheckLoaded();
    return !HasDesignFlag('P');
}
// The letter "P" says the opposite of this property. It also keeps the template name out of the
// note, since SaveDesign removes "$Class" while the letter is set.
void KVViewFolderBody::SetAllowDesignRefreshToModify(int on) {
    CheckLoaded();
    SetDesignFlag('P', on == 0);
}
int KVViewFolderBody::GetPropagateAllowDesignChange() const {
    CheckLoaded();
    return HasDesignFlag('r');
}
void KVViewFolderBody::SetPropagateAllowDesignChange(int on) {
    CheckLoaded();
    SetDesignFlag('r', on == 1);
}
int KVViewFolderBody::GetHideFromBrowsers() const {
    CheckLoaded();
    return HasDesignFlag('w');
}
void KVViewFolderBody::SetHideFromBrowsers(int on) {
    CheckLoaded();
    SetDesignFlag('w', on);
}
int KVViewFolderBody::GetHideFromClients() const {
    CheckLoaded();
    return HasDesignFlag('n');
}
void KVViewFolderBody::SetHideFromClients(int on) {
    CheckLoaded();
    SetDesignFlag('n', on);
}
// The property stands for the six letters "4" to "9" together. A design with only some of them
// counts as not hidden, and the setter adds or removes them as a group.
int KVViewFolderBody::GetHideFromR4Clients() const {
    CheckLoaded();
    for (char letter = '4'; letter <= '9'; ++letter)
        if (!HasDesignFlag(letter))
            return 0;
    return 1;
}
void KVViewFolderBody::SetHideFromR4Clients(int on) {
    CheckLoaded();
    for (char letter = '4'; letter <= '9'; ++letter)
        SetDesignFlag(letter, on);
}
int KVViewFolderBody::GetIsDefaultDesign() const {
    CheckLoaded();
    return HasDesignFlag('d');
}
void KVViewFolderBody::SetIsDefaultDesign(int on) {
    CheckLoaded();
    SetDesignFlag('d', on);
}
int KVViewFolderBody::GetShowInViewMenu() const {
    CheckLoaded();
    return !HasDesignFlag('Y');
}
// "Y" keeps the design out of the menu, so showing it means removing the letter. A note without
// "$Flags" is loaded as if it had this letter.
void KVViewFolderBody::SetShowInViewMenu(int on) {
    CheckLoaded();
    SetDesignFlag('Y', on == 0);
}
KVVFSTYLE KVViewFolderBody::GetStyle() const {
    CheckLoaded();
    return HasDesignFlag('c') ? KVVFSTYLE_CALENDAR : KVVFSTYLE_STANDARD;
}
KVSTATUS KVViewFolderBody::SetStyle(KVVFSTYLE style) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && style > KVVFSTYLE_CALENDAR)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The letter "c" is the style. It decides which accessors are allowed from now on: the
    // calendar settings require it, and those guarded by CheckNotCalendar refuse it.
    return SetDesignFlag('c', style == KVVFSTYLE_CALENDAR);
}

// Returns a copy, so changes to the result do not reach the design. A null list gives an empty
// text.
KVText KVViewFolderBody::GetReaders() const {
    CheckLoaded();
    KVText copy;
    if (!readers_.IsNull())
        copy.SetValue(readers_);
    return copy;
}

KVText KVViewFolderBody::GetAuthors() {
    CheckLoaded();
    if (!IsFolder())
        throw KVSTATUS(KVERR_NOT_FOLDER);
    KVText copy;
    if (!authors_.IsNull())
        copy.SetValue(authors_);
    return copy;
}

// Keeps a copy of the list but leaves the all-readers mark alone. The list is written to the note
// only while that mark is off, so restricting access takes SetAllowAllReaders(0) as well.
KVSTATUS KVViewFolderBody::SetReaders(const KVText &readers) {
    KVSTATUS status = CheckLoadedStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVText copy;
    if (!readers.IsNull())
        copy.SetValue(readers);
    readers_ = copy;
    MarkModified();
    return KVNOERROR;
}

// For folders only. As with the readers, the list takes effect in the note only while the
// all-authors mark is off.
KVSTATUS KVViewFolderBody::SetAuthors(const KVText &authors) {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && !IsFolder())
        status = KVERR_NOT_FOLDER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVText copy;
    if (!authors.IsNull())
        copy.SetValue(authors);
    authors_ = copy;
    MarkModified();
    return KVNOERROR;
}

namespace {
void SetStateBit(uint32_t *state, uint32_t bit, int on) {
    if (on)
        *state |= bit;
    else
        *state &= ~bit;
    *state |= KVVFSTATE_MODIFIED;
}
} // namespace

// Switching this off requires a list of readers by the next save: SaveDesign fails with
// KVERR_EMPTY_READERS_LIST if there is none.
void KVViewFolderBody::SetAllowAllReaders(int on) {
    CheckLoaded();
    SetStateBit(&state_, KVVFSTATE_ALL_READERS, on);
}

void KVViewFolderBody::SetAllowAllAuthors(int on) {
    CheckLoaded();
    SetStateBit(&state_, KVVFSTATE_ALL_AUTHORS, on);
}

// The mark becomes the bit 0x8000 of the note type at the next save, the same bit InitDesign reads
// back.
void KVViewFolderBody::SetIsDefaultViewFolder(int on) {
    CheckLoaded();
    SetStateBit(&state_, KVVFSTATE_DEFAULT_VIEW, on);
}

void KVViewFolderBody::SetGenerateUniqueKeys(int on) {
    CheckLoaded();
    SetStateBit(&state_, KVVFSTATE_UNIQUE_KEYS, on);
    // The collation has to be written again even when the mark is switched off, since
    // WriteCollations is then the one to remove or rebuild "$Collation". The columns mark brings
    // that about.
    state_ |= KVVFSTATE_COLUMNS_CHANGED;
}

void KVViewFolderBody::SetAllowPublicAccessUsers(int on) {
    CheckLoaded();
    SetStateBit(&state_, KVVFSTATE_PUBLIC_ACCESS, on);
}

// --- Saving ---------------------------------------------------------------------------------

void KVViewFolderBody::WriteText(const char *name, const KVString &value, uint16_t flags) {
    KVText text;
    KVSTATUS status = text.SetValue(value, 1);
    if (status == KVNOERROR)
        status = CreateItem(KVString(name), text, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

void KVViewFolderBody::WriteList(const char *name, const KVText &list, uint16_t flags) {
    KVSTATUS status = CreateItem(KVString(name), list, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

void KVViewFolderBody::WriteFormula(const char *name, const KVFormula &formula, uint16_t flags) {
    uint32_t length = formula.GetCodeLength();
    KVSTATUS status = CreateItem(KVString(name), kTypeFormula, formula.GetCode(), length, flags,
                                 KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

// Being absent already is the wanted result, so the not-found warning is swallowed and other
// failures are thrown.
void KVViewFolderBody::DeleteIfPresent(const char *name) {
    KVSTATUS status = DeleteItem(KVString(name), 1);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw status;
}

namespace {
// Item flags of a formula item: summary only while the code is short.
uint16_t FormulaFlags(const KVFormula &formula) {
    // The limit is 0x3FF = 1023 bytes: code of 1023 bytes still gets 0x0005, and code of 1024
    // bytes gets 0x0001.
    return formula.GetCodeLength() > 0x3FF ? 0x0001 : 0x0005;
}
} // namespace

// Assembles "$Formula" from the select-all prefix, the view's own selection, and the item name and
// formula of each column that is not constant. It also works out whether a part depends on the
// time, which SaveDesign uses for "$FormulaTV". The column order is kept, since
// InitializeSummaryIndex counts on it.
void KVViewFolderBody::WriteSelectionFormula() {
    KVFormula assembled(kSelectAll);
    KVFormulaBody *code = assembled.GetFormulaBody();
    if ((state_ & KVVFSTATE_SELECTION_CHANGED) == 0 && !selectionFormula_.IsNull()) {
        // Rebuilding from the view's own text drops the columns merged in
        // by the last save.
        KVFormula own(selectionFormula_.GetText());
        selectionFormula_ = own;
    }
    // One particular failure of the merge is expected and handled below, so the throw switch is
    // turned off to get the status back, and restored right after.
    int thrown = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSTATUS status = code->Merge(selectionFormula_.GetFormulaBody());
    KVSetThrowAllErrors(thrown);
    if ((status & 0x3FFF) == 0x253) {
        // The view's formula is an assembled one already: it is written as
        // it stands, from a copy, so that the names added below stay out of
        // the view's own formula.
        assembled = KVFormula(selectionFormula_.GetCode(), selectionFormula_.GetCodeLength(), 1);
        code = assembled.GetFormulaBody();
    } else if (status != KVNOERROR) {
        throw status;
    }
    // Unlike the assembled copy, the view's own formula keeps its text and
    // code, so that a later save assembles from it again rather than from
    // the select-all prefix.
    state_ |= KVVFSTATE_NOT_TIME_VARIANT;
    if (selectionFormula_.GetFormulaBody()->IsFormulaTimeVariant())
        state_ &= ~KVVFSTATE_NOT_TIME_VARIANT;
    uint32_t names = 0;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        KVVFColumnBody *column = columns_[i];
        column->UpdateConstantValue();
        // A column with a constant value needs nothing from the notes, so it adds neither a name
        // nor a formula. It therefore has no item in the summaries and keeps no summary index.
        if (column->GetConstantValueSize() != 0)
            continue;
        // The internal name must be up to date before it goes into the formula, and the column's
        // formula is updated before it is merged.
        column->UpdateInternalName();
        KVString internal = column->GetInternalName();
        if (!internal.IsNull()) {
            status = code->AddItemName(internal);
            if (status != KVNOERROR)
                throw status;
            ++names;
        }
        status = column->UpdateFormula();
        if (status != KVNOERROR)
            throw status;
        KVFormula formula;
        if (column->GetFormula(&formula) == KVNOERROR) {
            if (formula.GetFormulaBody()->IsFormulaTimeVariant())
                state_ &= ~KVVFSTATE_NOT_TIME_VARIANT;
            status = code->Merge(formula.GetFormulaBody());
            if (status != KVNOERROR)
                throw status;
        }
    }
    if (viewRecord_.ViewFlags & 0x0008) {
        status = code->AddItemName(KVString("$Conflict"));
        if (status != KVNOERROR)
            throw status;
        ++names;
    }
    if ((viewRecord_.ViewFlags & 0x0002) == 0) {
        status = code->AddItemName(KVString("$REF"));
        if (status != KVNOERROR)
            throw status;
        ++names;
    }
    // Without columns that add a name, and with both switches off, the formula would name no item
    // at all; a placeholder name is added then.
    if (names == 0) {
        status = code->AddItemName(KVString("$$$$"));
        if (status != KVNOERROR)
            throw status;
    }
    // The assembled formula is asked once more at the end. The mark started as "not time variant",
    // and one time-dependent part is enough to clear it.
    if (code->IsFormulaTimeVariant())
        state_ &= ~KVVFSTATE_NOT_TIME_VARIANT;
    WriteFormula("$Formula", assembled, FormulaFlags(assembled));
    KVText formulaClass;
    formulaClass << KVString("1");
    WriteList("$FormulaClass", formulaClass, 0x0005);
}

// Replaces all collation items of the note. The old ones are deleted first, because their number
// depends on the columns and leftovers would describe sort orders that no longer exist.
void KVViewFolderBody::WriteCollations() {
    KVItemArray collations;
    KVSTATUS status = GetItems(&collations, kTypeCollation);
    if (status == KVNOERROR) {
        for (uint32_t i = collations.GetCount(); i > 0; --i) {
            KVItem item = collations[i - 1];
            status = DeleteItem(&item);
            if (status != KVNOERROR)
                throw status;
        }
    } else if (status != KVWARN_NOT_FOUND) {
        throw status;
    }
    uint32_t itemNumber = 1;
    uint32_t sorted = 0;
    uint32_t nameBytes = 0;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        KVVFColumnBody *column = columns_[i];
        column->UpdateInternalName();
        // Columns may store collations of their own as separate items. The shared counter is
        // passed by address so that their numbering can run on from column to column.
        status = column->SaveAlternateCollation(&itemNumber);
        if (status != KVNOERROR)
            throw status;
        if (column->GetColumnRecord().Flags1 & 0x0001) {
            ++sorted;
            nameBytes += column->GetInternalName().GetByteCount();
        }
    }
    int unique = (state_ & KVVFSTATE_UNIQUE_KEYS) != 0;
    // Unique keys need the collation header for their bit even if no column is sorted; the item
    // then consists of the header alone.
    if (sorted != 0 || unique) {
        WORD headerLength = KVVFLength(ODS_COLLATION_HEADER);
        WORD descriptorLength = KVVFLength(ODS_COLLATE_DESCRIPTOR);
        // The buffer holds the header, one descriptor per sorted column and then all their names
        // without separators. The names are found by offset and length: names of 5 and 7 bytes
        // give nameBytes = 12 and the offsets 0 and 5.
        WORD size = static_cast<WORD>(headerLength + sorted * descriptorLength + nameBytes);
        KVBuffer buffer(size);
        char *base = reinterpret_cast<char *>(buffer.GetBufferPtr());
        COLLATION_HEADER header = {};
        header.BufferSize = size;
        header.Items = static_cast<WORD>(sorted);
        header.Flags = unique ? 0x01 : 0x00;
        header.Signature = 0x44;
        char *record = base;
        KVVFWrite(&record, ODS_COLLATION_HEADER, &header);
        char *names = base + headerLength + sorted * descriptorLength;
        WORD offset = 0;
        for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
            KVVFColumnBody *column = columns_[i];
            // The loop must pick the same columns as the counting loop above, or the records would
            // not fill the buffer as measured.
            if ((column->GetColumnRecord().Flags1 & 0x0001) == 0)
                continue;
            COLLATE_DESCRIPTOR descriptor = {};
            column->UpdateCollateDescriptor(&descriptor);
            descriptor.NameOffset = offset;
            KVVFWrite(&record, ODS_COLLATE_DESCRIPTOR, &descriptor);
            std::memcpy(names + offset, column->GetInternalName().GetBuf(), descriptor.NameLength);
            offset = static_cast<WORD>(offset + descriptor.NameLength);
        }
        status = CreateItem(KVString("$Collation"), kTypeCollation, base, size, 0x0004,
                            KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        if (status != KVNOERROR)
            throw status;
    }
    KVText totals;
    int anyTotals = 0;
    for (uint32_t i = 0; i < columns_.GetCount(); ++i) {
        // The totals option sits in bits 2 to 5, so dividing by 4 moves it down: 0x0C becomes 3.
        // Columns without totals add a 0, which keeps the list aligned with the column positions.
        uint32_t option = columns_[i]->GetColumnRecord().Flags2 & 0x003C;
        anyTotals |= option != 0;
        totals << KVString(option / 4);
    }
    if (anyTotals) {
        WriteList("$Totals", totals, 0x0005);
        KVItem item;
        if (GetItem(KVString("$Totals"), &item) == KVNOERROR)
            item.SetExpandOnSave(1);
    } else {
        DeleteIfPresent("$Totals");
    }
}

// Builds the value in the order LoadViewFormat reads it. The total size is computed first, then
// three cursors fill the buffer: the fixed records, the packed column data and everything from the
// second view record on.
void KVViewFolderBody::WriteViewFormat() {
    uint32_t count = columns_.GetCount();
    // The count in the record is refreshed from the list, since inserting and deleting columns
    // does not touch the record.
    viewRecord_.ColumnCount = static_cast<WORD>(count);
    uint32_t data = 0;
    for (uint32_t i = 0; i < count; ++i)
        data += columns_[i]->GetPackedDataSize();
    uint32_t length1 = KVVFLength(ODS_VIEW_RECORD);
    uint32_t columnLength = KVVFLength(ODS_COLUMN_RECORD);
    uint32_t size = length1 + count * columnLength + data + KVVFLength(ODS_VIEW_RECORD2) +
                    count * KVVFLength(ODS_COLUMN_RECORD2) + KVVFLength(ODS_VIEW_RECORD3) +
                    tail_.GetByteCount();
    // The value must fit one item: the platform's item limit answers the
    // rest, before anything is written.
    KVBuffer buffer(size);
    char *base = reinterpret_cast<char *>(buffer.GetBufferPtr());
    char *record = base;
    char *dataPointer = base + length1 + count * columnLength;
    // This start is right only if each column writes exactly the number of bytes GetPackedDataSize
    // announced. A change to one of the two needs the same change to the other.
    char *record2 = dataPointer + data;
    KVVFWrite(&record, ODS_VIEW_RECORD, &viewRecord_);
    KVVFWrite(&record2, ODS_VIEW_RECORD2, &viewRecord2_);
    for (uint32_t i = 0; i < count; ++i) {
        // Save moves the three cursors forward, so the columns must be saved in order and the
        // third view record can follow directly afterwards.
        KVSTATUS status = columns_[i]->Save(&record, &dataPointer, &record2);
        if (status != KVNOERROR)
            throw status;
    }
    KVVFWrite(&record2, ODS_VIEW_RECORD3, &viewRecord3_);
    if (tail_.GetByteCount() != 0)
        std::memcpy(record2, tail_.GetBufferPtr(), tail_.GetByteCount());
    KVSTATUS status = CreateItem(KVString(kViewFormatItem), kTypeViewFormat, base, size, 0x0005,
                                 KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    if (status != KVNOERROR)
        throw status;
}

// Without letters the item is removed. The mark is cleared after the write, so a failure that
// throws leaves the letters to be written next time.
void KVViewFolderBody::WriteDesignFlags() {
    if (designFlags_.IsNull())
        DeleteIfPresent("$Flags");
    else
        WriteText("$Flags", designFlags_, 0x0005);
    designFlagsModified_ = 0;
}

void KVViewFolderBody::WriteScripts() {
    const uint32_t scripts = KVVFSTATE_VIEW_SCRIPT_CHANGED | KVVFSTATE_GLOBAL_SCRIPT_CHANGED;
    if ((state_ & scripts) == 0)
        return;
    // The scripts come last, once every other design item is written, and
    // only the item cache is matched to the note afterwards: the design in
    // memory is what was just written, and nothing of it is read back.
    if (state_ & KVVFSTATE_VIEW_SCRIPT_CHANGED) {
        // The base class setter is named explicitly: this class's SetOrielScript would just store
        // the script in memory again.
        KVSTATUS status =
            KVNoteBody::SetOrielScript(viewScript_, KVString("$ViewScript"), KVString("$ViewScript_O"), 0);
        if (status != KVNOERROR)
            throw status;
    }
    if (state_ & KVVFSTATE_GLOBAL_SCRIPT_CHANGED) {
        KVSTATUS status = KVNoteBody::SetOrielScript(globalScript_, KVString("$ViewGlobalScript"),
                                                     KVString("$ViewGlobalScript_O"), 0);
        if (status != KVNOERROR)
            throw status;
    }
    // Removing scripts leaves nothing to compile.
    int source = ((state_ & KVVFSTATE_VIEW_SCRIPT_CHANGED) && viewScript_.HasSource()) ||
                 ((state_ & KVVFSTATE_GLOBAL_SCRIPT_CHANGED) && globalScript_.HasSource());
    STATUS compiled = source ? VDBNoteQSCompile(GetDbHandle(), GetNoteHandle(), 0) : NOERROR;
    // The base class refresh is called on purpose. The override in this class would load the
    // design from the note again and replace the columns. It runs before the compile result is
    // examined, so the item cache matches the note even if the compile failed.
    KVSTATUS status = source ? KVNoteBody::RefreshObjectFromNoteHandle() : KVNOERROR;
    // A script that does not compile is a failed save, not a saved script
    // without object code.
    if (compiled != NOERROR)
        throw KVMakeKVSTATUS(static_cast<uint16_t>(compiled & 0x3FFF));
    if (status != KVNOERROR)
        throw status;
    // Reached only when everything went well; after a failed compile the scripts stay marked and
    // the next save tries them again.
    state_ &= ~scripts;
}

// Writes the design in memory into the note's items and returns the first failure. The steps
// throw, and the catch at the end turns that into a status. Items written before a failure stay in
// the open note, and the modified mark stays set, so a later save writes them again.
KVSTATUS KVViewFolderBody::SaveDesign() {
    // If neither new nor modified, at most the design letters or the web flags have to be written,
    // and the other items remain as they are stored.
    if ((state_ & (KVVFSTATE_NEW_NOTE | KVVFSTATE_MODIFIED)) == 0) {
        if (!designFlagsModified_)
            return webFlags_.IsModified() ? webFlags_.Save(this) : KVNOERROR;
        try {
            WriteDesignFlags();
        } catch (KVSTATUS thrown) {
            return thrown;
        }
        return KVNOERROR;
    }
    // With this switch on, failures inside the steps are thrown to the one handler below. The
    // earlier setting is restored on success and in the handler.
    int thrown = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    try {
        KVString title = name_;
        // A renamed folder gets an interim title here: "My_List" is written as "My$List$". For a
        // folder that is already stored, RenameFolder later writes the plain title, so name_
        // itself stays unchanged.
        if ((state_ & KVVFSTATE_NAME_CHANGED) && IsFolder() && !title.IsNull()) {
            std::string text(title.GetBuf());
            for (char &c : text)
                if (c == '_')
                    c = '$';
            text.push_back('$');
            title = KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
        }
        if (!alias_.IsNull()) {
            title += KVString("|");
            title += alias_;
        }
        {
            // The title is checked in its full form with the alias, before the first item is
            // written. The copy gives the platform function a buffer it may write to.
            std::string checked(title.GetBuf(), title.GetBufLength());
            KVSTATUS status = DesignValidateName(&checked[0], 0x0008);
            if (status != KVNOERROR)
                throw status;
        }
        WriteText("$TITLE", title, 0x0005);
        if (IsFolder())
            WriteText("$Name", title, 0x0005);
        if (state_ & KVVFSTATE_PUBLIC_ACCESS)
            WriteText("$PublicAccess", KVString("1"), 0x0004);
        else
            DeleteIfPresent("$PublicAccess");
        // Noted before the formula is assembled, so that below "$FormulaTV" is created or deleted
        // only when its presence really has to change.
        int hadTimeVariant = HasItem(KVString("$FormulaTV"));
        // A view without a selection formula selects every note. The mark forces "$Formula" to be
        // written in this save.
        if (selectionFormula_.IsNull()) {
            selectionFormula_ = KVFormula(kSelectAll);
            state_ |= KVVFSTATE_SELECTION_CHANGED;
        }
        if (state_ & (KVVFSTATE_SELECTION_CHANGED | KVVFSTATE_REBUILD_FORMULAS)) {
            WriteSelectionFormula();
            int timeVariant = (state_ & KVVFSTATE_NOT_TIME_VARIANT) == 0;
            if (!timeVariant && hadTimeVariant) {
                KVSTATUS status = DeleteItem(KVString("$FormulaTV"), 0);
                if (status != KVNOERROR)
                    throw status;
            } else if (timeVariant && !hadTimeVariant) {
                KVSTATUS status = CreateNullItem(KVString("$FormulaTV"), kTypeText, 0x0004);
                if (status != KVNOERROR)
                    throw status;
            }
            DeleteIfPresent("$SelQuery");
            state_ &= ~(KVVFSTATE_SELECTION_CHANGED | KVVFSTATE_REBUILD_FORMULAS);
        }
        // With unique keys the collations are rewritten at every full save, otherwise only after a
        // change of the columns.
        if (state_ & (KVVFSTATE_UNIQUE_KEYS | KVVFSTATE_COLUMNS_CHANGED))
            WriteCollations();
        WriteViewFormat();
        if (HasDesignFlag('c'))
            WriteCalendarFormat();
        else
            DeleteIfPresent("$CalendarFormat");
        if (formFormula_.IsNull())
            DeleteIfPresent("$FormFormula");
        else
            WriteFormula("$FormFormula", formFormula_, FormulaFlags(formFormula_));
        if (helpRequestFormula_.IsNull())
            DeleteIfPresent("$AppHelpFormula");
        else
            WriteFormula("$AppHelpFormula", helpRequestFormula_, FormulaFlags(helpRequestFormula_));
        KVText comment;
        comment << comment_;
        WriteList("$Comment", comment, 0x0005);
        // The letter "T" spoke for the old columns. It must go before the letters are written in
        // the next step, or the note would keep a wrong shortcut for IsCategorized.
        if (state_ & KVVFSTATE_COLUMNS_CHANGED)
            SetDesignFlag('T', 0);
        WriteDesignFlags();
        if (webFlags_.IsModified()) {
            KVSTATUS webStatus = webFlags_.Save(this);
            if (webStatus != KVNOERROR)
                throw webStatus;
        }
        if (!HasDesignFlag('P') && !templateName_.IsNull()) {
            KVText templateName;
            templateName << templateName_;
            WriteList("$Class", templateName, 0x0004);
        } else {
            DeleteIfPresent("$Class");
        }
        // Either the note is open to all readers and has no list, or it has a list with at least
        // one entry. An empty list stops the save and is not taken to mean everyone or no one.
        if (state_ & KVVFSTATE_ALL_READERS) {
            DeleteIfPresent("$Readers");
        } else {
            if (readers_.IsNull() || readers_.GetCount() == 0)
                throw KVSTATUS(KVERR_EMPTY_READERS_LIST);
            WriteList("$Readers", readers_, 0x0405);
        }
        if (state_ & KVVFSTATE_EVENTS_CHANGED) {
            for (uint32_t event = 0; event < KVVF_EVENT_COUNT; ++event) {
                const KVFormula &formula = eventFormulas_[event];
                KVString name = GetFormulaItemName(event);
                // An event without code has no item; deleting it also removes what an earlier save
                // stored under that name.
                if (!formula.IsNull() && formula.GetCodeLength() != 0)
                    WriteFormula(name.GetBuf(), formula, 0x0001);
                else
                    DeleteIfPresent(name.GetBuf());
            }
            state_ &= ~KVVFSTATE_EVENTS_CHANGED;
        }
        WriteViewFonts();
        WriteFrameFormulas();
        if (IsFolder()) {
            if (state_ & KVVFSTATE_ALL_AUTHORS) {
                DeleteIfPresent("$Updaters");
            } else {
                if (authors_.IsNull() || authors_.GetCount() == 0)
                    throw KVSTATUS(KVERR_EMPTY_AUTHORS_LIST);
                WriteList("$Updaters", authors_, 0x0025);
            }
        }
        uint32_t type = GetNoteType();
        if (state_ & KVVFSTATE_DEFAULT_VIEW)
            type |= 0x8000u;
        else
            type &= ~0x8000u;
        // The default-view bit lives in the note type and not in an item. The other bits of the
        // type are kept.
        SetNoteType(type);
        WriteScripts();
        // Cleared after the last step, so a save that failed anywhere above is repeated in full
        // next time.
        state_ &= ~(KVVFSTATE_MODIFIED | KVVFSTATE_COLUMNS_CHANGED);
    } catch (KVSTATUS status) {
        KVSetThrowAllErrors(thrown);
        return status;
    }
    KVSetThrowAllErrors(thrown);
    return KVNOERROR;
}

// --- The handle -----------------------------------------------------------------------------

KVViewFolder::KVViewFolder(const KVViewFolder &other) : KVNote(other) {}

// The type is checked only if a database was given and the handle refers to something; otherwise
// there is no type to ask for. A note of another kind makes the constructor throw.
KVViewFolder::KVViewFolder(KVDatabaseBody *db, uint32_t noteID) : KVNote(db, noteID) {
    if (db != nullptr && !IsNull())
        ValidateNoteType(GetNoteType());
}

// Turns a general note handle into a view handle. The copy is made first and the source is then
// checked by class, body and type, so a mismatch leaves as an exception.
KVViewFolder::KVViewFolder(const KVNote &note) : KVNote(note) {
    ValidateNoteType(note);
}

KVViewFolder &KVViewFolder::operator=(const KVViewFolder &other) {
    if (this != &other)
        KVNote::operator=(other);
    return *this;
}

KVViewFolder &KVViewFolder::operator=(const KVNote &note) {
    if (this != &note)
        KVNote::operator=(note);
    return *this;
}

KVViewFolder &KVViewFolder::operator=(KVViewFolderBody *body) {
    KVNote::operator=(static_cast<KVNoteBody *>(body));
    return *this;
}

// The class ID is tested before the cast. The answer is null both for a handle without a body and
// for a body of another class.
KVViewFolderBody *KVViewFolder::GetViewFolderBody() const {
    KVNoteBody *body = GetNoteBody();
    if (body == nullptr || body->GetClassID() != KVCLASSID_ViewFolderBody)
        return nullptr;
    return static_cast<KVViewFolderBody *>(body);
}

// Goes from the cheapest to the most specific test: the class of the handle, the class of its body
// if it has one, and the note type if the note is not null. An empty handle of a fitting class
// passes.
void KVViewFolder::ValidateNoteType(const KVNote &other) const {
    if (other.GetClassID() != KVCLASSID_ViewFolder && other.GetClassID() != KVCLASSID_Note)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    ValidateNoteType(other.GetNoteBody());
    if (!other.IsNull())
        ValidateNoteType(other.GetNoteType());
}

void KVViewFolder::ValidateNoteType(const KVNoteBody *body) const {
    if (body != nullptr && body->GetClassID() != KVCLASSID_ViewFolderBody)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

void KVViewFolder::ValidateNoteType(uint32_t noteType) const {
    if ((noteType >> 16) != KVNOTETYPEEXT_VIEWFOLDER)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
}

// Turns a handle that knows just its database and note ID into one with a loaded body. An existing
// body is kept and the call succeeds at once. The database must be open, because the note is
// opened through its handle.
KVSTATUS KVViewFolder::CreateNoteBody(uint32_t openFlags, uint32_t viewOpenFlags, int useViewOpenFlags) {
    (void)useViewOpenFlags;
    if (GetNoteBody() != nullptr)
        return KVNOERROR;
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVDatabaseBody *db = GetDatabaseBody();
    if (db == nullptr || !db->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVSTATUS status = CheckNoteType();
    if (status != KVNOERROR)
        return KVReturnError(status);
    DHANDLE note = 0;
    STATUS error = VDBNoteOpenExt(db->GetDbHandle(), GetNoteID(), openFlags, &note);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVViewFolderBody *body = nullptr;
    try {
        // The kind is passed as unknown, so the body takes it from the design letters. "status" is
        // filled by the constructor and has to be tested even though nothing was thrown.
        body = new KVViewFolderBody(db, note, &status, KVVFTYPE_UNKNOWN, viewOpenFlags);
    } catch (KVSTATUS thrown) {
        // If the constructor throws there is no body to own the platform note, so it is closed
        // here. In the branch below the body owns it, and closing it here too would close it
        // twice.
        VDBNoteClose(note);
        return KVReturnError(thrown);
    }
    if (status != KVNOERROR) {
        // Deleting the failed body closes the platform note it holds.
        delete body;
        return KVReturnError(status);
    }
    body->SetAdopted();
    KVNote::operator=(static_cast<KVNoteBody *>(body));
    // A handle that came from an ID table passes the new body on to the table. The handle already
    // holds the body at this point, even if the table reports an error.
    if (KVIDTable *table = GetIDTable())
        return KVReturnError(table->AddNoteBody(body));
    return KVNOERROR;
}

// --- Calendar settings ----------------------------------------------------------------------

void KVViewFolderBody::CheckCalendar() const {
    CheckLoaded();
    if (!HasDesignFlag('c'))
        throw KVSTATUS(KVERR_NOT_CALENDAR);
}

KVSTATUS KVViewFolderBody::CheckCalendarStatus() const {
    KVSTATUS status = CheckLoadedStatus();
    if (status == KVNOERROR && !HasDesignFlag('c'))
        status = KVERR_NOT_CALENDAR;
    return status;
}

// Makes the calendar check itself, unlike SetViewFlag, so the setters built on it can call it
// directly.
void KVViewFolderBody::SetCalendarFlag(WORD mask, int on) {
    CheckCalendar();
    calendar_.CalendarFlags =
        static_cast<WORD>(on ? (calendar_.CalendarFlags | mask) : (calendar_.CalendarFlags & ~mask));
    MarkModified();
}

uint8_t KVViewFolderBody::GetCalendarFormats() const {
    CheckCalendar();
    return calendar_.Formats;
}

KVSTATUS KVViewFolderBody::SetCalendarFormats(uint8_t formats) {
    KVSTATUS status = CheckCalendarStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    calendar_.Formats = formats;
    MarkModified();
    return KVNOERROR;
}

KVVFCALENDARINITIALFORMAT KVViewFolderBody::GetCalendarInitialFormat() const {
    CheckCalendar();
    return calendar_.InitialFormat;
}

KVSTATUS KVViewFolderBody::SetCalendarInitialFormat(KVVFCALENDARINITIALFORMAT format) {
    KVSTATUS status = CheckCalendarStatus();
    if (status != KVNOERROR)
        return KVReturnError(status);
    calendar_.InitialFormat = static_cast<BYTE>(format);
    MarkModified();
    return KVNOERROR;
}

int KVViewFolderBody::GetShowCalendarConflicts() const {
    CheckCalendar();
    return (calendar_.CalendarFlags & 0x0001) != 0;
}
void KVViewFolderBody::SetShowCalendarConflicts(int on) {
    SetCalendarFlag(0x0001, on);
}
int KVViewFolderBody::GetEnableTimeGrouping() const {
    CheckCalendar();
    return (calendar_.CalendarFlags & 0x0008) != 0;
}
void KVViewFolderBody::SetEnableTimeGrouping(int on) {
    SetCalendarFlag(0x0008, on);
}
int KVViewFolderBody::GetAllowToOverrideTimes() const {
    CheckCalendar();
    return (calendar_.CalendarFlags & 0x0010) != 0;
}
void KVViewFolderBody::SetAllowToOverrideTimes(int on) {
    SetCalendarFlag(0x0010, on);
}

// Bit 0x0002 says whether slots are shown at all, and 0x0004 chooses the second form. The latter
// counts only while the first is set.
KVVFTIMESLOTDISPLAY KVViewFolderBody::GetTimeSlotDisplay() const {
    CheckCalendar();
    if ((calendar_.CalendarFlags & 0x0002) == 0)
        return KVVFTIMESLOTS_HIDDEN;
    return (calendar_.CalendarFlags & 0x0004) ? KVVFTIMESLOTS_SHOWN2 : KVVFTIMESLOTS_SHOWN;
}

KVSTATUS KVViewFolderBody::SetTimeSlotDisplay(KVVFTIMESLOTDISPLAY display) {
    KVSTATUS status = CheckCalendarStatus();
    if (status == KVNOERROR && display > KVVFTIMESLOTS_SHOWN2)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Both bits are cleared first. The second form then sets 0x0006, because 0x0004 alone would
    // read back as hidden.
    WORD flags = static_cast<WORD>(calendar_.CalendarFlags & ~0x0006);
    if (display == KVVFTIMESLOTS_SHOWN)
        flags |= 0x0002;
    else if (display == KVVFTIMESLOTS_SHOWN2)
        flags |= 0x0006;
    calendar_.CalendarFlags = flags;
    MarkModified();
    return KVNOERROR;
}

// A stored duration other than 15, 30 or 120 minutes is reported as 60, so the caller gets a value
// SetTimeSlotDuration would accept. The record itself is not changed.
KVVFTIMESLOTDURATION KVViewFolderBody::GetTimeSlotDuration() const {
    CheckCalendar();
    WORD minutes = calendar_.TimeSlotDuration;
    if (minutes == 15 || minutes == 30 || minutes == 120)
        return static_cast<KVVFTIMESLOTDURATION>(minutes);
    return KVVFTIMESLOT_60;
}

KVSTATUS KVViewFolderBody::SetTimeSlotDuration(KVVFTIMESLOTDURATION minutes) {
    KVSTATUS status = CheckCalendarStatus();
    if (status == KVNOERROR && minutes != 15 && minutes != 30 && minutes != 60 && minutes != 120)
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    calendar_.TimeSlotDuration = static_cast<WORD>(minutes);
    MarkModified();
    return KVNOERROR;
}

// Stored minutes are cut to the full hour: 510 gives 8.
uint32_t KVViewFolderBody::GetTimeSlotStartHour() const {
    CheckCalendar();
    return calendar_.TimeSlotStart / 60u;
}

// The start must lie before the end. With the default end of 1080, hour 17 gives 1020 and passes,
// while 18 gives 1080 and is refused. To move both limits to a later range, set the end first.
KVSTATUS KVViewFolderBody::SetTimeSlotStartHour(uint32_t hour) {
    KVSTATUS status = CheckCalendarStatus();
    if (status == KVNOERROR && hour > 23)
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status == KVNOERROR && hour * 60 >= calendar_.TimeSlotEnd)
        status = KVERR_TIME_SLOTS_OVERLAP;
    if (status != KVNOERROR)
        return KVReturnError(status);
    calendar_.TimeSlotStart = static_cast<WORD>(hour * 60);
    MarkModified();
    return KVNOERROR;
}

uint32_t KVViewFolderBody::GetTimeSlotEndHour() const {
    CheckCalendar();
    return calendar_.TimeSlotEnd / 60u;
}

// The mirror of the start hour: with a start of 480, hour 8 is refused and 9 accepted. The latest
// end is hour 23, stored as 1380. To move both limits to an earlier range, set the start first.
KVSTATUS KVViewFolderBody::SetTimeSlotEndHour(uint32_t hour) {
    KVSTATUS status = CheckCalendarStatus();
    if (status == KVNOERROR && hour > 23)
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status == KVNOERROR && hour * 60 <= calendar_.TimeSlotStart)
        status = KVERR_TIME_SLOTS_OVERLAP;
    if (status != KVNOERROR)
        return KVReturnError(status);
    calendar_.TimeSlotEnd = static_cast<WORD>(hour * 60);
    MarkModified();
    return KVNOERROR;
}

// --- Action bar ---------------------------------------------------------------------------------

KVSTATUS KVViewFolderBody::GetActions(KVActions *actions) {
    if (actions == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return actions->Load(this, 1);
}

KVSTATUS KVViewFolderBody::SetActions(const KVActions &actions) {
    return actions.SetNewActions(this);
}
