// The design of a view or folder: its body (KVViewFolderBody, a note body
// that holds the whole design in memory while the note is open) and its
// handle (KVViewFolder).
//
// Opening the note loads the design from the note's items ("$ViewFormat",
// "$TITLE", the formulas, collations, readers and the rest); the property
// operations change only the members; saving the note writes the design
// back item by item before the note itself is stored. Columns are counted
// bodies held by the design's column array (vcolbarr.h); a column handle
// outlives its view only as a closed column.
//
// Thread rule: one session per thread; a view body belongs to the session
// whose database made it.
#ifndef KVVDESIGN_H
#define KVVDESIGN_H

#include <cstdint>

#include "folio/vdb.h"
#include "kvapi/design/flags/webflags.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/views/vcolbarr.h"
#include "kvapi/views/vcolbody.h"
#include "kvapi/views/vfcache.h"
#include "kvapi/views/vformat.h"

enum KVVFTYPE : uint32_t { KVVFTYPE_VIEW = 0, KVVFTYPE_FOLDER = 1, KVVFTYPE_UNKNOWN = 2 };
// The bodies behind the handles, declared at the end of this header.
class KVViewFolderBody;

enum KVVFSHARINGOPTION : uint32_t {
    KVVFSHARING_SHARED = 0,
    KVVFSHARING_PRIVATE = 1,
    KVVFSHARING_PRIVATE_ON_FIRST_USE = 2,
    KVVFSHARING_PRIVATE_ON_FIRST_USE_DESKTOP = 3
};
enum KVVFOPENPOSITION : uint32_t { KVVFOPEN_LAST = 0, KVVFOPEN_TOP = 0x0020, KVVFOPEN_BOTTOM = 0x0040 };
enum KVVFUNREADMARKDISPLAY : uint32_t {
    KVVFUNREAD_NONE = 0,
    KVVFUNREAD_STANDARD = 0x0004,
    KVVFUNREAD_ALL = 0x0010
};
enum KVVFREFRESHOPTION : uint32_t {
    KVVFREFRESH_DISPLAY_INDICATOR = 0,
    KVVFREFRESH_AUTOMATIC = 0x1000,
    KVVFREFRESH_DISPLAY_TOP = 0x2000,
    KVVFREFRESH_MANUAL = 0x3000
};
enum KVVFHEADINGDISPLAY : uint32_t { KVVFHEADING_SIMPLE = 0, KVVFHEADING_BEVELED = 1, KVVFHEADING_NONE = 2 };
enum KVVFROWSPACING : uint32_t {
    KVVFROWSPACING_SINGLE = 0,
    KVVFROWSPACING_ONE_QUARTER = 1,
    KVVFROWSPACING_ONE_HALF = 2,
    KVVFROWSPACING_THREE_QUARTERS = 3,
    KVVFROWSPACING_DOUBLE = 4
};
enum KVVFTIMESLOTDISPLAY : uint32_t {
    KVVFTIMESLOTS_HIDDEN = 0,
    KVVFTIMESLOTS_SHOWN = 1,
    KVVFTIMESLOTS_SHOWN2 = 2
};
enum KVVFTIMESLOTDURATION : uint32_t {
    KVVFTIMESLOT_15 = 15,
    KVVFTIMESLOT_30 = 30,
    KVVFTIMESLOT_60 = 60,
    KVVFTIMESLOT_120 = 120
};
// The calendar format a calendar view opens with (stored unchecked).
typedef uint32_t KVVFCALENDARINITIALFORMAT;
enum KVVFSTYLE : uint32_t { KVVFSTYLE_STANDARD = 0, KVVFSTYLE_CALENDAR = 1 };
// A view event whose formula the view keeps, 0 to 10.
typedef uint32_t KVVFQSEVENT;
constexpr uint32_t KVVF_EVENT_COUNT = 11;
// The library-wide formula events; a view answers for 5, 7 to 10, 15, 16,
// 20 to 27 and 30.
typedef uint32_t KVFORMULAEVENT;

// Bits of the design state word.
constexpr uint32_t KVVFSTATE_NEW_NOTE = 0x00000001u;
constexpr uint32_t KVVFSTATE_OPEN = 0x00000002u;
constexpr uint32_t KVVFSTATE_TYPE_KNOWN = 0x00000004u;
constexpr uint32_t KVVFSTATE_MODIFIED = 0x00000020u;
constexpr uint32_t KVVFSTATE_DEFAULT_VIEW = 0x00000040u;
constexpr uint32_t KVVFSTATE_INITIALIZED = 0x00000080u;
constexpr uint32_t KVVFSTATE_COLUMNS_CHANGED = 0x00000100u;
constexpr uint32_t KVVFSTATE_FIRST_RESPONSE_CACHED = 0x00000200u;
constexpr uint32_t KVVFSTATE_ALL_AUTHORS = 0x00000400u;
constexpr uint32_t KVVFSTATE_ALL_READERS = 0x00000800u;
constexpr uint32_t KVVFSTATE_NAME_CHANGED = 0x00001000u;
constexpr uint32_t KVVFSTATE_UNIQUE_KEYS = 0x00002000u;
constexpr uint32_t KVVFSTATE_FLAGS_LOADED = 0x00004000u;
constexpr uint32_t KVVFSTATE_PUBLIC_ACCESS = 0x00008000u;
constexpr uint32_t KVVFSTATE_SELECTION_CHANGED = 0x00010000u;
constexpr uint32_t KVVFSTATE_REBUILD_FORMULAS = 0x00020000u;
constexpr uint32_t KVVFSTATE_NOT_TIME_VARIANT = 0x00040000u;
constexpr uint32_t KVVFSTATE_GLOBAL_SCRIPT_CHANGED = 0x00080000u;
constexpr uint32_t KVVFSTATE_VIEW_SCRIPT_CHANGED = 0x00100000u;
constexpr uint32_t KVVFSTATE_EVENTS_CHANGED = 0x00200000u;
constexpr uint32_t KVVFSTATE_LINK_COLORS_CHANGED = 0x00400000u;
constexpr uint32_t KVVFSTATE_TARGET_FRAME_CHANGED = 0x00800000u;
constexpr uint32_t KVVFSTATE_TARGET_DOUBLE_CLICK_CHANGED = 0x01000000u;

class KVViewFolder;
class KVDatabase;
class KVFTSearchOptions;
class KVNoteArray;
class KVVFEntry;
class KVVFNavigator;
class KVVFNavigatorBody;
class KVVFPosition;
class KVVFFindKeys;
class KVVFFindOptions;

// The colour and font properties of KVViewFolder: value type and name.
// clang-format off
#define KV_VIEW_STYLE_PROPERTIES(X) \
    X(KVColor, BackgroundColor) \
    X(KVColor, AlternateRowColor) \
    X(KVColor, ActiveLinkColor) \
    X(KVColor, UnvisitedLinkColor) \
    X(KVColor, VisitedLinkColor) \
    X(KVFontStyle, BorderFontStyle) \
    X(KVFontStyle, UnreadFontStyle) \
    X(KVFontStyle, TotalsFontStyle) \
    X(KVFontStyle, DateFontStyle) \
    X(KVFontStyle, TimeSlotFontStyle) \
    X(KVFontStyle, CalendarHeaderFontStyle) \
    X(KVColor, DaySeparatorColor) \
    X(KVColor, BusyRowColor) \
    X(KVColor, TodayColor) \
    X(KVColor, DateBackgroundColor) \
    X(KVColor, NonMonthBackgroundColor) \
    X(KVColor, NonMonthTextColor)
// clang-format on

// The handle of a view or folder design note.
class KVViewFolder : public KVNote {
public:
    KVViewFolder() = default;
    KVViewFolder(const KVViewFolder &other);
    KVViewFolder(KVDatabaseBody *db, uint32_t noteID);
    // A plain note handle (or one with a view body) of a view or folder;
    // KVERR_NOTE_MISMATCH (thrown) for any other.
    KVViewFolder(const KVNote &note);
    KVViewFolder &operator=(const KVViewFolder &other);
    KVViewFolder &operator=(const KVNote &note);
    KVViewFolder &operator=(KVViewFolderBody *body);
    ~KVViewFolder() override = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_ViewFolder; }
    KVViewFolderBody *GetViewFolderBody() const;
    // The body with its design, for the library's own use: thrown as the
    // value-returning members throw (KVERR_OBJECT_NOT_INITIALIZED, else
    // KVERR_VIEW_FOLDER_CLOSED without a body).
    KVViewFolderBody *Design() const;
    // A closed body for a named handle (the note's design is not loaded):
    // 0 at once when the handle has a body.
    KVSTATUS CreateViewFolderBody();

    // --- Name, alias, columns and kind (families as the design properties;
    // SetName and the kind make a closed body on demand) ---
    KVString GetName() const;
    KVSTATUS SetName(const KVString &name);
    KVString GetAlias() const;
    KVSTATUS SetAlias(const KVString &alias) const;
    uint32_t GetColumnCount() const;
    KVString GetColumnTitle(uint32_t position) const;
    KVSTATUS GetColumn(uint32_t position, KVVFColumn *column) const;
    KVSTATUS GetColumn(const KVString &title, KVVFColumn *column) const;
    KVSTATUS AppendColumn(KVVFColumn *column) const;
    KVSTATUS AppendColumn(const KVVFColumn &model, KVVFColumn *column) const;
    KVSTATUS AppendColumns(uint32_t count) const;
    KVSTATUS InsertColumn(uint32_t position, KVVFColumn *column) const;
    KVSTATUS InsertColumn(uint32_t position, const KVVFColumn &model, KVVFColumn *column) const;
    KVSTATUS InsertColumns(uint32_t position, uint32_t count) const;
    KVSTATUS DeleteColumn(uint32_t position) const;
    KVSTATUS DeleteColumn(KVVFColumn *column) const;
    KVSTATUS DeleteColumns(uint32_t position, uint32_t count) const;
    KVSTATUS GetSelectionFormula(KVFormula *formula) const;
    KVSTATUS SetSelectionFormula(const KVFormula &formula) const;
    int IsFolder();
    int IsView();
    KVVFTYPE GetType();
    KVVFSHARINGOPTION GetSharingOption() const;

    // --- Design properties (view.cpp family checks: values thrown, statuses returned) ---
    int GetAllowAllAuthors() const;
    void SetAllowAllAuthors(int on) const;
    int GetAllowAllReaders() const;
    void SetAllowAllReaders(int on) const;
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on) const;
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on) const;
    int GetAllowToOverrideTimes() const;
    void SetAllowToOverrideTimes(int on) const;
    int GetAllowPublicAccessUsers() const;
    void SetAllowPublicAccessUsers(int on) const;
    int GetCollapseOnOpen() const;
    void SetCollapseOnOpen(int on) const;
    int GetEnableTimeGrouping() const;
    void SetEnableTimeGrouping(int on) const;
    int GetExtendLastColumn() const;
    void SetExtendLastColumn(int on) const;
    int GetGenerateUniqueKeys() const;
    void SetGenerateUniqueKeys(int on) const;
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on) const;
    int GetHideFromClients() const;
    void SetHideFromClients(int on) const;
    int GetHideFromR4Clients() const;
    void SetHideFromR4Clients(int on) const;
    int GetIsDefaultDesign() const;
    void SetIsDefaultDesign(int on) const;
    int GetIsDefaultViewFolder() const;
    void SetIsDefaultViewFolder(int on) const;
    int GetShowCalendarConflicts() const;
    void SetShowCalendarConflicts(int on) const;
    int GetShowInViewMenu() const;
    void SetShowInViewMenu(int on) const;
    int GetShowReplicationConflicts() const;
    void SetShowReplicationConflicts(int on) const;
    int GetShowResponseHierarchy() const;
    void SetShowResponseHierarchy(int on) const;
    int GetShowSelectionMargin() const;
    void SetShowSelectionMargin(int on) const;
    int GetShrinkRows() const;
    void SetShrinkRows(int on) const;
    int GetTreatContentsAsHTML() const;
    void SetTreatContentsAsHTML(int on) const;
    int GetUseAppletInBrowser() const;
    void SetUseAppletInBrowser(int on) const;
    int GetUseAlternateRowColor() const;
    void SetUseAlternateRowColor(int on) const;
    // clang-format off
    // --- Colours and fonts: values thrown, statuses returned ---
#define KV_VIEW_STYLE_PROPERTY(Type, Name)                                                                   \
    Type Get##Name() const;                                                                                  \
    KVSTATUS Set##Name(const Type &value) const;
    KV_VIEW_STYLE_PROPERTIES(KV_VIEW_STYLE_PROPERTY)
#undef KV_VIEW_STYLE_PROPERTY
    // --- End of colours and fonts ---
    // clang-format on
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &value) const;
    KVText GetReaders() const;
    KVSTATUS SetReaders(const KVText &value) const;
    KVText GetAuthors() const;
    KVSTATUS SetAuthors(const KVText &value) const;
    KVVFSTYLE GetStyle() const;
    KVSTATUS SetStyle(KVVFSTYLE value) const;
    KVVFROWSPACING GetRowSpacing() const;
    KVSTATUS SetRowSpacing(KVVFROWSPACING value) const;
    KVVFHEADINGDISPLAY GetHeadingDisplay() const;
    KVSTATUS SetHeadingDisplay(KVVFHEADINGDISPLAY value) const;
    KVVFOPENPOSITION GetOpenPosition() const;
    KVSTATUS SetOpenPosition(KVVFOPENPOSITION value) const;
    KVVFREFRESHOPTION GetRefreshOption() const;
    KVSTATUS SetRefreshOption(KVVFREFRESHOPTION value) const;
    KVVFUNREADMARKDISPLAY GetUnreadMarkDisplay() const;
    KVSTATUS SetUnreadMarkDisplay(KVVFUNREADMARKDISPLAY value) const;
    KVVFTIMESLOTDISPLAY GetTimeSlotDisplay() const;
    KVSTATUS SetTimeSlotDisplay(KVVFTIMESLOTDISPLAY value) const;
    KVVFTIMESLOTDURATION GetTimeSlotDuration() const;
    KVSTATUS SetTimeSlotDuration(KVVFTIMESLOTDURATION value) const;
    KVVFCALENDARINITIALFORMAT GetCalendarInitialFormat() const;
    KVSTATUS SetCalendarInitialFormat(KVVFCALENDARINITIALFORMAT value) const;
    uint8_t GetCalendarFormats() const;
    KVSTATUS SetCalendarFormats(uint8_t value) const;
    uint32_t GetLinesPerHeading() const;
    KVSTATUS SetLinesPerHeading(uint32_t value) const;
    uint32_t GetLinesPerRow() const;
    KVSTATUS SetLinesPerRow(uint32_t value) const;
    uint32_t GetTimeSlotStartHour() const;
    KVSTATUS SetTimeSlotStartHour(uint32_t value) const;
    uint32_t GetTimeSlotEndHour() const;
    KVSTATUS SetTimeSlotEndHour(uint32_t value) const;
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name) const;
    KVSTATUS GetFormFormula(KVFormula *formula) const;
    KVSTATUS SetFormFormula(const KVFormula &formula) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script) const;
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script) const;
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const;
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) const;
    // --- Action bar ---
    KVSTATUS GetActions(KVActions *actions) const;
    KVSTATUS SetActions(const KVActions &actions) const;
    // --- end of action bar ---

    // --- Opening and the collection (view.cpp) ---
    // Opens the design and, unless KVVFOPENFLAGS_DESIGN_ONLY, the collection
    // over the note's own database, over entryDb, or over the database at
    // path on server.
    KVSTATUS Open(uint32_t flags = 0) override;
    KVSTATUS Open(uint32_t flags, const KVDatabase &entryDb);
    // With an entry database (or its server and path) the design-only flag
    // is refused: such a view has no collection to index that database.
    KVSTATUS Open(uint32_t flags, const KVString &server, const KVString &path);
    int IsPrivate() const;
    int IsCalendar() const;
    int IsCategorized() const;
    uint32_t GetVersion() const;
    KVVFEntry operator[](uint32_t index) const;
    KVSTATUS GetEntry(KVVFEntry *entry) const;
    KVSTATUS GetEntry(KVVFEntry *entry, const KVVFPosition &position) const;
    KVSTATUS GetEntries(KVVFNavigator *navigator) const;
    KVSTATUS GetDescendants(KVVFNavigator *navigator) const;
    KVSTATUS GetDescendants(KVVFNavigator *navigator, uint32_t levels) const;
    KVSTATUS GetChildren(KVVFNavigator *navigator) const {
        return GetDescendants(navigator, 1);
    }
    KVSTATUS Goto(KVNAVIGATION how, KVVFEntry *entry) const;
    KVSTATUS GotoChild(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_CHILD, entry);
    }
    KVSTATUS GotoFirst(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_FIRST, entry);
    }
    KVSTATUS GotoFirstSibling(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_FIRST_SIBLING, entry);
    }
    KVSTATUS GotoLast(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_LAST, entry);
    }
    KVSTATUS GotoLastSibling(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_LAST_SIBLING, entry);
    }
    KVSTATUS GotoMain(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_MAIN, entry);
    }
    KVSTATUS GotoNext(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT, entry);
    }
    KVSTATUS GotoNextCategory(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_CATEGORY, entry);
    }
    KVSTATUS GotoNextMain(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_MAIN, entry);
    }
    KVSTATUS GotoNextNonCategory(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_NONCATEGORY, entry);
    }
    KVSTATUS GotoNextParent(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_PARENT, entry);
    }
    KVSTATUS GotoNextSibling(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_SIBLING, entry);
    }
    KVSTATUS GotoNextUnread(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_UNREAD, entry);
    }
    KVSTATUS GotoNextUnreadMain(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_NEXT_UNREAD_MAIN, entry);
    }
    KVSTATUS GotoParent(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PARENT, entry);
    }
    KVSTATUS GotoPrevious(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS, entry);
    }
    KVSTATUS GotoPreviousCategory(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_CATEGORY, entry);
    }
    KVSTATUS GotoPreviousMain(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_MAIN, entry);
    }
    KVSTATUS GotoPreviousNonCategory(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_NONCATEGORY, entry);
    }
    KVSTATUS GotoPreviousParent(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_PARENT, entry);
    }
    KVSTATUS GotoPreviousSibling(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_SIBLING, entry);
    }
    KVSTATUS GotoPreviousUnread(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_UNREAD, entry);
    }
    KVSTATUS GotoPreviousUnreadMain(KVVFEntry *entry = nullptr) const {
        return Goto(KVNAV_PREVIOUS_UNREAD_MAIN, entry);
    }
    KVSTATUS GetPosition(KVVFPosition *position) const;
    KVSTATUS SetPosition(const KVVFPosition &position) const;
    KVSTATUS ResetPosition() const;
    KVSTATUS Refresh() const;
    uint32_t GetEntryCount() const;
    KVSTATUS DeleteEntries(KVVFEntry *entry, int descendants) const;
    KVSTATUS DeleteEntries(const KVVFPosition &position, int descendants) const;
    KVSTATUS DeleteAllEntries() const;
    KVDatabase GetEntryDatabase() const;
    // The notes of every document entry (the table stays the view's).
    KVSTATUS GetIDTable(DHANDLE *table) const;
    using KVNote::GetIDTable;
    uint32_t GetCacheSize() const;
    KVSTATUS SetCacheSize(uint32_t size) const;
    KVSTATUS Find(const KVVFFindKeys &keys, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) const;
    KVSTATUS Find(const KVVFFindKeys &keys, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result) const;
    // A find by one value; the key's own failure (an empty text, one too
    // long) comes before the handle's checks.
    KVSTATUS Find(const KVString &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) const;
    KVSTATUS Find(const KVString &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result) const;
    KVSTATUS Find(const KVDatetime &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) const;
    KVSTATUS Find(const KVDatetime &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result) const;
    KVSTATUS Find(const double &key, KVVFEntry *entry, uint32_t *count, KVVFNavigator *result) const;
    KVSTATUS Find(const double &key, const KVVFFindOptions &options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result) const;
    KVSTATUS FTSearch(const KVString &query, KVVFNavigator *result) const;
    KVSTATUS FTSearch(const KVString &query, KVVFNavigator *result, const KVFTSearchOptions &options) const;
    KVSTATUS FTSearch(const KVString &query, KVVFNavigator *result, const KVFTSearchOptions &options,
                      const KVVFNavigator &refine) const;
    // Folder contents (a body is made on demand).
    KVSTATUS FolderAddDocument(const KVNote &note);
    KVSTATUS FolderAddDocument(uint32_t noteID);
    KVSTATUS FolderAddDocuments(const KVNoteArray &notes);
    KVSTATUS FolderAddDocuments(const KVViewFolder &view);
    KVSTATUS FolderAddDocuments(const KVVFNavigator &navigator);
    // The notes of a platform ID table (it stays the caller's).
    KVSTATUS FolderAddDocuments(DHANDLE table);
    KVSTATUS FolderRemoveDocument(const KVNote &note);
    KVSTATUS FolderRemoveDocument(uint32_t noteID);
    KVSTATUS FolderRemoveDocuments(DHANDLE table);
    KVSTATUS FolderRemoveDocuments(const KVNoteArray &notes);
    KVSTATUS FolderRemoveDocuments(const KVViewFolder &view);
    KVSTATUS FolderRemoveDocuments(const KVVFNavigator &navigator);
    KVSTATUS FolderRemoveAllDocuments();

protected:
    KVSTATUS CreateNoteBody(uint32_t openFlags, uint32_t viewOpenFlags, int useViewOpenFlags) override;
    // The open body (KVERR_OBJECT_NOT_INITIALIZED empty, else
    // KVERR_VIEW_FOLDER_CLOSED without one): as a status, or thrown.
    KVSTATUS Usable(KVViewFolderBody **body) const;
    KVViewFolderBody *Value() const;
    // A body made on demand (closed, design not loaded when made here): as a
    // status through KVReturnError, or thrown.
    KVSTATUS OnDemand(KVViewFolderBody **body);
    KVViewFolderBody *OnDemandValue();
    // call(body) for an open body, else why there is none (the status
    // family of the handle's members).
    template <typename Call> KVSTATUS Status(Call call) const {
        KVViewFolderBody *body = nullptr;
        KVSTATUS status = Usable(&body);
        return status != KVNOERROR ? status : call(body);
    }
    // call(body) for a body made on demand, else why there is none.
    template <typename Call> KVSTATUS OnDemandStatus(Call call) {
        KVViewFolderBody *body = nullptr;
        KVSTATUS status = OnDemand(&body);
        return status != KVNOERROR ? status : call(body);
    }
    // A find with one key of a value: the key's failure before the handle's.
    template <typename Key>
    KVSTATUS FindValue(const Key &key, const KVVFFindOptions *options, KVVFEntry *entry, uint32_t *count,
                       KVVFNavigator *result) const;
    // Checks the open flags and makes the body when there is none yet; the
    // body's Open then does the opening.
    KVSTATUS PrepareToOpen(uint32_t flags);
    void ValidateNoteType(const KVNote &other) const override;
    void ValidateNoteType(const KVNoteBody *body) const override;
    void ValidateNoteType(uint32_t noteType) const override;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: programs reach it through KVViewFolder.
class KVViewFolderBody : public KVNoteBody {
public:
    // The body of an open platform note (owned from then on) whose note type
    // word must be 0x000E0008, 0x000E1008 or 0x000E8008; the design is loaded
    // at once. *error: 0, KVERR_NOTE_MISMATCH or the loading's status.
    KVViewFolderBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *error, KVVFTYPE kind,
                     uint32_t viewOpenFlags);
    ~KVViewFolderBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ViewFolderBody; }
    KVSTATUS Close() override;
    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;
    int IsModified() override;
    KVSTATUS RefreshObjectFromNoteHandle() override;
    KVSTATUS RefreshNoteHandleFromObject() override;

    // --- Design life cycle ---
    void Defaults();
    KVSTATUS InitDesign();
    KVSTATUS LoadViewFormat();
    KVSTATUS InitTableFormat2();
    KVSTATUS InitTableFormat3();
    KVSTATUS SaveDesign();
    // The defaults of a new body: cache size 100 (not set), state 0, open
    // flags 0, closed status KVERR_VIEW_FOLDER_CLOSED, the kind (asserted
    // view, folder or unknown); the column array learns its owner.
    void Init(KVVFTYPE kind, KVDatabaseBody *db);
    // Releases the design state: empties the design and sets the state word
    // to 0 (the note body's own Free is KVNoteBody::Free).
    void Free();
    void ChangeFolderToView();
    void SetClosedErrorCode(KVSTATUS status) { designStatus_ = status; }
    KVSTATUS GetDesignStatus() const { return designStatus_; }
    uint32_t GetVFOpenFlags() const { return viewOpenFlags_; }
    uint32_t GetDesignStateFlags() const { return state_; }

    // --- Marks ---
    void MarkModified() { state_ |= KVVFSTATE_MODIFIED; }
    void MarkColumnModified() { state_ |= KVVFSTATE_MODIFIED | KVVFSTATE_COLUMNS_CHANGED; }
    void MarkColumnFormulaModified() { state_ |= KVVFSTATE_REBUILD_FORMULAS; }
    void InvalidateFirstResponseColumn() { state_ &= ~KVVFSTATE_FIRST_RESPONSE_CACHED; }

    // --- Kind ---
    KVVFTYPE GetType();
    int IsFolder() { return GetType() == KVVFTYPE_FOLDER; }
    int IsView() { return GetType() == KVVFTYPE_VIEW; }
    int IsCalendar() const;
    int IsCategorized() const;
    // The letters of "$Flags" as loaded or changed.
    const KVString &GetDesignFlags() const { return designFlags_; }
    int HasDesignFlag(char letter) const;

    // --- Name and alias ---
    // The name and alias of the design in memory (not "$TITLE" of the note).
    KVString GetName() override;
    KVString GetAlias() override;
    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetAlias(const KVString &alias);
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);

    // --- Columns ---
    uint32_t GetColumnCount() const;
    KVSTATUS GetColumn(uint32_t position, KVVFColumn *column) const;
    KVSTATUS GetColumn(const KVString &title, KVVFColumn *column) const;
    KVString GetColumnTitle(uint32_t position) const;
    KVSTATUS MapColumnTitle(const KVString *title, uint32_t *position) const;
    KVSTATUS InsertColumn(uint32_t position, KVVFColumn *column);
    KVSTATUS InsertColumn(uint32_t position, const KVVFColumn &source, KVVFColumn *column);
    KVSTATUS InsertColumns(uint32_t position, uint32_t count);
    // At the end, and by position: the checks and failures of the insertion
    // and deletion they make (a design not loaded answers its status).
    KVSTATUS AppendColumns(uint32_t count) { return InsertColumns(columns_.GetCount(), count); }
    KVSTATUS AppendColumn(KVVFColumn *column) { return InsertColumn(columns_.GetCount(), column); }
    KVSTATUS AppendColumn(const KVVFColumn &model, KVVFColumn *column) {
        return InsertColumn(columns_.GetCount(), model, column);
    }
    KVSTATUS DeleteColumn(uint32_t position) { return DeleteColumns(position, 1); }
    KVSTATUS DeleteColumn(KVVFColumn *column);
    KVSTATUS DeleteColumns(uint32_t position, uint32_t count);
    KVVFColumnBody *GetColumnBody(uint32_t position) const { return columns_[position]; }
    uint32_t GetFirstResponseColumn();
    // Whether the columns' summary indexes are set and trusted.
    int IsSummaryIndexInitialized() const { return summaryIndexInitialized_; }
    // Sets every column's summary index from an entry summary (asserted): the
    // columns in order are matched against the summary's items in order by
    // internal name; unmatched columns get NOVFSUMMARYINDEX. summarySize
    // bounds the reading of the table.
    void InitializeSummaryIndex(const ITEM_TABLE *summary, uint32_t summarySize, int markInitialized);
    // The same for a whole summary buffer, bounded by the length it records.
    void InitializeSummaryIndex(ITEM_TABLE *summary, int markInitialized) {
        InitializeSummaryIndex(summary, summary != nullptr ? summary->Length : 0, markInitialized);
    }
    uint16_t GetItemSequenceNumber() const { return viewRecord_.ItemSequenceNumber; }
    void SetItemSequenceNumber(uint16_t number) { viewRecord_.ItemSequenceNumber = number; }

    // --- Formulas ---
    KVSTATUS GetSelectionFormula(KVFormula *formula);
    KVSTATUS SetSelectionFormula(const KVFormula &formula);
    KVSTATUS GetFormFormula(KVFormula *formula) const;
    KVSTATUS SetFormFormula(const KVFormula &formula);
    KVSTATUS GetHelpRequestFormula(KVFormula *formula) const;
    KVSTATUS SetHelpRequestFormula(const KVFormula &formula);
    KVSTATUS GetTargetFrameFormula(KVFormula *formula) const;
    KVSTATUS SetTargetFrameFormula(const KVFormula &formula);
    KVSTATUS GetTargetFrameFormulaDoubleClick(KVFormula *formula) const;
    KVSTATUS SetTargetFrameFormulaDoubleClick(const KVFormula &formula);
    KVSTATUS GetEventFormula(KVFORMULAEVENT event, KVFormula *formula);
    KVSTATUS SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event);
    // The view's scripts; the setters need no loaded design.
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS GetGlobalOrielScript(KVOrielScript *script) const;
    KVSTATUS SetGlobalOrielScript(const KVOrielScript &script);
    static uint32_t MapFormulaEventToVFFormulaEvent(KVFORMULAEVENT event);
    static KVString GetFormulaItemName(KVVFQSEVENT event);
    int GetFormulaItem(const char *name, uint32_t length, KVFormula *formula, int flag) const;
    int GetTextItem(const char *name, uint32_t length, KVText *item);

    // --- Design properties kept in the view records ---
    const VIEW_RECORD &GetViewRecord() const { return viewRecord_; }
    const VIEW_RECORD2 &GetViewRecord2() const { return viewRecord2_; }
    const VIEW_RECORD3 &GetViewRecord3() const { return viewRecord3_; }
    const KVBuffer &GetViewFormatTail() const { return tail_; }
    uint16_t GetViewFlags() const;
    // Boolean view flags; the setters throw the design status.
    int GetCollapseOnOpen() const;
    void SetCollapseOnOpen(int on);
    int GetShowResponseHierarchy() const;
    void SetShowResponseHierarchy(int on);
    int GetShowReplicationConflicts() const;
    void SetShowReplicationConflicts(int on);
    int GetUseAlternateRowColor() const;
    void SetUseAlternateRowColor(int on);
    int GetShowSelectionMargin() const;
    void SetShowSelectionMargin(int on);
    int GetShrinkRows() const;
    void SetShrinkRows(int on);
    int GetExtendLastColumn() const;
    void SetExtendLastColumn(int on);
    // Enumerated view flags: the stored bits (see the enumerations).
    KVVFOPENPOSITION GetOpenPosition() const;
    KVSTATUS SetOpenPosition(KVVFOPENPOSITION position);
    KVVFUNREADMARKDISPLAY GetUnreadMarkDisplay() const;
    KVSTATUS SetUnreadMarkDisplay(KVVFUNREADMARKDISPLAY display);
    KVVFREFRESHOPTION GetRefreshOption() const;
    KVSTATUS SetRefreshOption(KVVFREFRESHOPTION option);
    KVVFHEADINGDISPLAY GetHeadingDisplay() const;
    KVSTATUS SetHeadingDisplay(KVVFHEADINGDISPLAY display);
    // Row and heading settings of the second view record.
    uint32_t GetLinesPerRow() const;
    KVSTATUS SetLinesPerRow(uint32_t lines);
    KVVFROWSPACING GetRowSpacing() const;
    KVSTATUS SetRowSpacing(KVVFROWSPACING spacing);
    uint32_t GetLinesPerHeading() const;
    KVSTATUS SetLinesPerHeading(uint32_t lines);
    int GetTreatContentsAsHTML() const;
    void SetTreatContentsAsHTML(int on);
    // The web-flag letter "B" (not for calendars); setting it clears the
    // treat-contents-as-HTML bit.
    int GetUseAppletInBrowser() const;
    void SetUseAppletInBrowser(int on);
    // The "$WebFlags" letters as loaded or changed.
    const KVWebFlags &GetWebFlags() const { return webFlags_; }
    uint32_t GetVersion() const;
    // Font IDs of the second view record (face numbers of the note's "$Fonts").
    DWORD GetBorderFontID() const;
    KVSTATUS SetBorderFontID(DWORD id);
    DWORD GetUnreadFontID() const;
    KVSTATUS SetUnreadFontID(DWORD id);
    DWORD GetTotalsFontID() const;
    KVSTATUS SetTotalsFontID(DWORD id);
    // Design-flag properties; their change reaches the note with "$Flags".
    int GetAllowDesignRefreshToModify() const;
    void SetAllowDesignRefreshToModify(int on);
    int GetPropagateAllowDesignChange() const;
    void SetPropagateAllowDesignChange(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetHideFromR4Clients() const;
    void SetHideFromR4Clients(int on);
    int GetIsDefaultDesign() const;
    void SetIsDefaultDesign(int on);
    int GetShowInViewMenu() const;
    void SetShowInViewMenu(int on);
    KVVFSTYLE GetStyle() const;
    KVSTATUS SetStyle(KVVFSTYLE style);
    // A copy of the reader names (a null list when there are none); a null
    // list given empties the readers.
    KVText GetReaders() const;
    KVSTATUS SetReaders(const KVText &readers);
    // As the readers, for folders only (KVERR_NOT_FOLDER).
    KVText GetAuthors();
    KVSTATUS SetAuthors(const KVText &authors);
    int GetAllowAllReaders() const { return (state_ & KVVFSTATE_ALL_READERS) != 0; }
    void SetAllowAllReaders(int on);
    int GetAllowAllAuthors() const { return (state_ & KVVFSTATE_ALL_AUTHORS) != 0; }
    void SetAllowAllAuthors(int on);
    int GetIsDefaultViewFolder() const { return (state_ & KVVFSTATE_DEFAULT_VIEW) != 0; }
    void SetIsDefaultViewFolder(int on);
    int GetGenerateUniqueKeys() const { return (state_ & KVVFSTATE_UNIQUE_KEYS) != 0; }
    void SetGenerateUniqueKeys(int on);
    int GetAllowPublicAccessUsers() const { return (state_ & KVVFSTATE_PUBLIC_ACCESS) != 0; }
    void SetAllowPublicAccessUsers(int on);
    // From the design letters: "V" private (1); "p" private on first use (2),
    // with "o" kept on the user's desktop (3); else shared (0).
    KVVFSHARINGOPTION GetSharingOption() const;
    // --- Colours and fonts (vdesignf.cpp) ---
    // Colours: getters read the full colour values; setters write every
    // form the records keep (old 16-colour index, palette index, value).
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(const KVColor &color);
    // Not for calendars; a colour with the no-colour flag turns the
    // alternate rows off.
    KVColor GetAlternateRowColor() const;
    KVSTATUS SetAlternateRowColor(const KVColor &color);
    // Web link colours; a setter changes (and marks) only a different colour.
    KVColor GetActiveLinkColor() const;
    KVSTATUS SetActiveLinkColor(const KVColor &color);
    KVColor GetUnvisitedLinkColor() const;
    KVSTATUS SetUnvisitedLinkColor(const KVColor &color);
    KVColor GetVisitedLinkColor() const;
    KVSTATUS SetVisitedLinkColor(const KVColor &color);
    // Fonts: getters build a style from the stored font ID and this note's
    // font table; setters enter the style's face in the table first
    // (KVERR_UNINITIALIZED_OBJECT_PARAMETER for a style without body).
    KVFontStyle GetBorderFontStyle() const;
    KVSTATUS SetBorderFontStyle(const KVFontStyle &style);
    KVFontStyle GetUnreadFontStyle() const;
    KVSTATUS SetUnreadFontStyle(const KVFontStyle &style);
    // Not for calendars.
    KVFontStyle GetTotalsFontStyle() const;
    KVSTATUS SetTotalsFontStyle(const KVFontStyle &style);
    // Calendar fonts and colours (KVERR_NOT_CALENDAR on other designs).
    KVFontStyle GetDateFontStyle() const;
    KVSTATUS SetDateFontStyle(const KVFontStyle &style);
    KVFontStyle GetTimeSlotFontStyle() const;
    KVSTATUS SetTimeSlotFontStyle(const KVFontStyle &style);
    KVFontStyle GetCalendarHeaderFontStyle() const;
    KVSTATUS SetCalendarHeaderFontStyle(const KVFontStyle &style);
    KVColor GetDaySeparatorColor() const;
    KVSTATUS SetDaySeparatorColor(const KVColor &color);
    KVColor GetBusyRowColor() const;
    KVSTATUS SetBusyRowColor(const KVColor &color);
    // The palette index only.
    KVColor GetTodayColor() const;
    KVSTATUS SetTodayColor(const KVColor &color);
    KVColor GetDateBackgroundColor() const;
    KVSTATUS SetDateBackgroundColor(const KVColor &color);
    KVColor GetNonMonthBackgroundColor() const;
    KVSTATUS SetNonMonthBackgroundColor(const KVColor &color);
    KVColor GetNonMonthTextColor() const;
    KVSTATUS SetNonMonthTextColor(const KVColor &color);
    // --- End of colours and fonts ---
    // --- Calendar settings ("$CalendarFormat"); each answers KVERR_NOT_CALENDAR
    // on a design without the calendar letter ---
    const CALENDAR_RECORD &GetCalendarRecord() const { return calendar_; }
    const CALENDAR_RECORD2 &GetCalendarRecord2() const { return calendar2_; }
    uint8_t GetCalendarFormats() const;
    KVSTATUS SetCalendarFormats(uint8_t formats);
    KVVFCALENDARINITIALFORMAT GetCalendarInitialFormat() const;
    KVSTATUS SetCalendarInitialFormat(KVVFCALENDARINITIALFORMAT format);
    int GetShowCalendarConflicts() const;
    void SetShowCalendarConflicts(int on);
    int GetEnableTimeGrouping() const;
    void SetEnableTimeGrouping(int on);
    int GetAllowToOverrideTimes() const;
    void SetAllowToOverrideTimes(int on);
    KVVFTIMESLOTDISPLAY GetTimeSlotDisplay() const;
    KVSTATUS SetTimeSlotDisplay(KVVFTIMESLOTDISPLAY display);
    KVVFTIMESLOTDURATION GetTimeSlotDuration() const;
    KVSTATUS SetTimeSlotDuration(KVVFTIMESLOTDURATION minutes);
    uint32_t GetTimeSlotStartHour() const;
    KVSTATUS SetTimeSlotStartHour(uint32_t hour);
    uint32_t GetTimeSlotEndHour() const;
    KVSTATUS SetTimeSlotEndHour(uint32_t hour);
    // "$Flags" letters; the change reaches the note with the next save.
    KVSTATUS SetDesignFlag(char letter, int on);
    // --- Action bar ---
    // Loads the view's bar into actions (a new bar gets the six system
    // actions); KVERR_NULL_POINTER_PARAMETER for a null pointer.
    KVSTATUS GetActions(KVActions *actions);
    // Writes the bar into the view's two action-bar items at once.
    KVSTATUS SetActions(const KVActions &actions);
    // --- end of action bar ---

    // --- Collection, navigators and folder contents (viewbody.cpp) ---
    // Opens the view for its entries: validates flags (bits within 0x30007;
    // 0x20000 alone), keeps them and, unless design only or new, opens the
    // collection over entryDb (null: the note's own database). An open
    // design-only view is upgraded in place.
    KVSTATUS Open(uint32_t flags, KVDatabaseBody *entryDb);
    // Open over the handle's database (null: the note's own).
    KVSTATUS Open(uint32_t flags, const KVDatabase *entryDb);
    // Open over the database of the path on the server, made for the note's
    // session; a database that cannot be made is answered and let go.
    KVSTATUS Open(uint32_t flags, const KVString *path, const KVString *server);
    // Reads the note again from the database, through the note body's own
    // Close and Open with the flags it was open with, keeping its
    // delete-on-close mark. Without force nothing is done for a note that is
    // not open or has unsaved changes.
    KVSTATUS ReopenNote(int force);
    KVSTATUS OpenCollection(uint32_t flags);
    // Closes the main navigator (and the entry database when opened here).
    void CloseCollection();
    // An open folder marked for deletion on close.
    int IsFolderToDelete();
    // Closes the folder and deletes it through the platform's folder
    // service; the deletion's status is answered.
    KVSTATUS CloseAndDeleteFolder();
    KVSTATUS CreateNavigator(KVVFNavigatorBody **body, const KVVFPosition *start, uint32_t levels,
                             uint32_t flags);
    // With the body's open flags as the navigator flags.
    KVSTATUS CreateNavigator(KVVFNavigatorBody **body, const KVVFPosition *start, uint32_t levels) {
        return CreateNavigator(body, start, levels, GetVFOpenFlags());
    }
    KVSTATUS GetEntries(KVVFNavigator *navigator, const KVVFPosition *start, uint32_t levels);
    KVSTATUS GetDescendants(KVVFNavigator *navigator, uint32_t levels = 0);
    KVSTATUS FTSearch(const KVString *query, KVVFNavigator *result, const KVFTSearchOptions *options,
                      const KVVFNavigator *refine);
    // The main navigator (its collection opened on first use); a handle
    // without a body answers why there is no collection.
    KVVFNavigator &GetMainNavigator();
    // The collection through the main navigator (its answers unchanged).
    KVSTATUS ResetPosition();
    KVSTATUS Refresh();
    KVSTATUS Goto(KVNAVIGATION how, KVVFEntry *entry);
    KVSTATUS SetPosition(const KVVFPosition *position);
    KVSTATUS GetPosition(KVVFPosition *position);
    KVSTATUS GetIDTable(DHANDLE *table);
    uint32_t GetEntryCount();
    KVSTATUS GetEntry(KVVFEntry *entry, const KVVFPosition *position);
    KVSTATUS GetEntry(KVVFEntry *entry);
    KVSTATUS Find(const KVVFFindKeys *keys, const KVVFFindOptions *options, KVVFEntry *entry, uint32_t *count,
                  KVVFNavigator *result);
    KVSTATUS DeleteEntries(const KVVFPosition *position, int descendants);
    KVSTATUS DeleteEntries(KVVFEntry *entry, int descendants);
    KVSTATUS DeleteAllEntries();
    KVVFEntry operator[](uint32_t index);
    // The database whose documents the collection shows.
    KVDatabase GetEntryDatabase() const;
    uint32_t GetCacheSize();
    KVSTATUS SetCacheSize(uint32_t size);
    KVDatabaseBody *GetEntryDatabaseBody() const;
    int IsPrivate() const { return GetSharingOption() == KVVFSHARING_PRIVATE; }
    KVSTATUS FolderAddDocument(const KVNote &note);
    KVSTATUS FolderAddDocument(uint32_t noteID);
    KVSTATUS FolderAddDocuments(const KVNoteArray &notes);
    KVSTATUS FolderAddDocuments(const KVViewFolder &view);
    KVSTATUS FolderAddDocuments(const KVVFNavigator &navigator);
    KVSTATUS FolderAddDocuments(DHANDLE table);
    KVSTATUS FolderRemoveDocument(const KVNote &note);
    KVSTATUS FolderRemoveDocument(uint32_t noteID);
    KVSTATUS FolderRemoveDocuments(const KVNoteArray &notes);
    KVSTATUS FolderRemoveDocuments(const KVViewFolder &view);
    KVSTATUS FolderRemoveDocuments(const KVVFNavigator &navigator);
    KVSTATUS FolderRemoveDocuments(DHANDLE table);
    KVSTATUS FolderRemoveAllDocuments();

private:
    // The design status (thrown) while the design is not loaded.
    void CheckLoaded() const;
    KVSTATUS CheckLoadedStatus() const;
    // Stores value into a byte of the design and marks it modified when
    // guard is 0 and value lies in [low, high]; else the failure, reported.
    KVSTATUS SetRangedByte(KVSTATUS guard, BYTE *field, uint32_t value, uint32_t low, uint32_t high);
    // The design-loaded check, then KVERR_NOT_SUPPORTED_FOR_CALENDAR for a
    // calendar design.
    void CheckNotCalendar() const;
    KVSTATUS CheckNotCalendarStatus() const;
    void SetViewFlag(WORD mask, int on);
    // The design-loaded check, then KVERR_NOT_CALENDAR for a design without
    // the calendar letter.
    void CheckCalendar() const;
    KVSTATUS CheckCalendarStatus() const;
    void SetCalendarFlag(WORD mask, int on);
    void CalendarDefaults();
    void LoadCalendarFormat();
    void WriteCalendarFormat();
    // The note body's save, keeping the design in memory.
    KVSTATUS SaveNote(uint16_t updateFlags);
    // After the save of a renamed folder: the platform's rename, then the
    // note opened again with its plain title.
    KVSTATUS RenameFolder(uint16_t updateFlags);
    // Writers used by SaveDesign; every failure is thrown.
    void WriteText(const char *name, const KVString &value, uint16_t flags);
    void WriteFormula(const char *name, const KVFormula &formula, uint16_t flags);
    void WriteList(const char *name, const KVText &list, uint16_t flags);
    void DeleteIfPresent(const char *name);
    void WriteSelectionFormula();
    void WriteCollations();
    void WriteViewFormat();
    void WriteDesignFlags();
    void WriteScripts();
    // The target-frame formulas in the records of "$HTMLCode".
    void LoadFrameFormulas();
    void WriteFrameFormulas();
    void ReadNameAndAlias();

    // --- Colours and fonts (vdesignf.cpp) ---
    // The link colours of a 0xFF77 record of "$HTMLCode".
    void LoadLinkColors(const KVCompositeData &record);
    // The link-colour record to write; a null record for the default colours.
    KVCompositeData LinkColorRecord() const;
    // The text form of "$Fonts" read into, and written from, the note's table.
    void LoadViewFonts();
    void WriteViewFonts();
    KVFontStyle FontStyleOf(DWORD fontID) const;
    // Enters the style's face, then stores its font ID (and its colour when
    // colour is given and the view keeps colour values).
    KVSTATUS SetFontField(KVSTATUS check, const KVFontStyle &style, void *field, COLOR_VALUE *colour);
    KVSTATUS SetLinkColor(const KVColor &color, KVColor *member);
    KVColor activeLinkColor_ = KVColor(static_cast<uint16_t>(2));
    KVColor unvisitedLinkColor_ = KVColor(static_cast<uint16_t>(4));
    KVColor visitedLinkColor_ = KVColor(static_cast<uint16_t>(5));
    // --- End of colours and fonts ---
    KVString alias_;
    KVText authors_;
    KVSTATUS designStatus_ = KVERR_OBJECT_NOT_INITIALIZED;
    KVVFColumnBodyArray columns_;
    KVString comment_;
    KVString designFlags_;
    int designFlagsModified_ = 0;
    KVWebFlags webFlags_;
    uint32_t firstResponseColumn_ = 0xFFFFFFFFu;
    uint32_t state_ = 0;
    KVFormula formFormula_;
    KVString name_;
    KVText readers_;
    KVFormula selectionFormula_;
    KVFormula helpRequestFormula_;
    KVFormula targetFrameFormula_;
    KVFormula targetFrameDoubleClickFormula_;
    KVString templateName_;
    CALENDAR_RECORD calendar_ = {};
    CALENDAR_RECORD2 calendar2_ = {};
    VIEW_RECORD viewRecord_ = {};
    VIEW_RECORD2 viewRecord2_ = {};
    VIEW_RECORD3 viewRecord3_ = {};
    KVBuffer tail_;
    KVFormula eventFormulas_[KVVF_EVENT_COUNT];
    KVOrielScript viewScript_;
    KVOrielScript globalScript_;
    KVVFTYPE kind_ = KVVFTYPE_UNKNOWN;
    uint32_t viewOpenFlags_ = 0;
    int savingNote_ = 0; // inside the note save of Save
    // Collection state (viewbody.cpp).
    KVSTATUS EntriesStatus() const;
    // Opened for its entries, but the collection failed to open.
    int CollectionFailed() const;
    KVSTATUS FolderChange(DHANDLE table, int add);
    KVSTATUS FolderSetStatus(const KVNote *note, int add, uint32_t *noteID);
    KVVFNavigator *mainNavigator_ = nullptr; // owned; made on first use
    struct EntryDatabase;                    // a database handle (viewbody.cpp)
    EntryDatabase *entryDatabase_ = nullptr; // owned; null: the note's own database
    uint32_t cacheSize_ = 100;
    int cacheSizeSet_ = 0;
    int openedEntryDb_ = 0;
    int viewOpened_ = 0; // OpenView passed its checks
    int summaryIndexInitialized_ = 0;
};

// ---- Inline members of the handles above that need the bodies ----
inline KVViewFolderBody *KVViewFolder::Design() const {
    return Value();
}
inline KVSTATUS KVViewFolder::SetName(const KVString &name) {
    return OnDemandStatus([&](KVViewFolderBody *body) { return body->SetName(name); });
}
inline KVSTATUS KVViewFolder::SetAlias(const KVString &alias) const {
    return Status([&](KVViewFolderBody *body) { return body->SetAlias(alias); });
}
inline KVSTATUS KVViewFolder::GetColumn(uint32_t position, KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->GetColumn(position, column); });
}
inline KVSTATUS KVViewFolder::GetColumn(const KVString &title, KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->GetColumn(title, column); });
}
inline KVSTATUS KVViewFolder::AppendColumn(KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->AppendColumn(column); });
}
inline KVSTATUS KVViewFolder::AppendColumn(const KVVFColumn &model, KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->AppendColumn(model, column); });
}
inline KVSTATUS KVViewFolder::AppendColumns(uint32_t count) const {
    return Status([&](KVViewFolderBody *body) { return body->AppendColumns(count); });
}
inline KVSTATUS KVViewFolder::InsertColumn(uint32_t position, KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->InsertColumn(position, column); });
}
inline KVSTATUS KVViewFolder::InsertColumn(uint32_t position, const KVVFColumn &model,
                                           KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->InsertColumn(position, model, column); });
}
inline KVSTATUS KVViewFolder::InsertColumns(uint32_t position, uint32_t count) const {
    return Status([&](KVViewFolderBody *body) { return body->InsertColumns(position, count); });
}
inline KVSTATUS KVViewFolder::DeleteColumn(uint32_t position) const {
    return Status([&](KVViewFolderBody *body) { return body->DeleteColumn(position); });
}
inline KVSTATUS KVViewFolder::DeleteColumn(KVVFColumn *column) const {
    return Status([&](KVViewFolderBody *body) { return body->DeleteColumn(column); });
}
inline KVSTATUS KVViewFolder::DeleteColumns(uint32_t position, uint32_t count) const {
    return Status([&](KVViewFolderBody *body) { return body->DeleteColumns(position, count); });
}
inline KVSTATUS KVViewFolder::GetSelectionFormula(KVFormula *formula) const {
    return Status([&](KVViewFolderBody *body) { return body->GetSelectionFormula(formula); });
}
inline KVSTATUS KVViewFolder::SetSelectionFormula(const KVFormula &formula) const {
    return Status([&](KVViewFolderBody *body) { return body->SetSelectionFormula(formula); });
}
inline KVSTATUS KVViewFolder::SetComment(const KVString &value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetComment(value); });
}
inline KVSTATUS KVViewFolder::SetReaders(const KVText &value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetReaders(value); });
}
inline KVSTATUS KVViewFolder::SetAuthors(const KVText &value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetAuthors(value); });
}
inline KVSTATUS KVViewFolder::SetStyle(KVVFSTYLE value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetStyle(value); });
}
inline KVSTATUS KVViewFolder::SetRowSpacing(KVVFROWSPACING value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetRowSpacing(value); });
}
inline KVSTATUS KVViewFolder::SetHeadingDisplay(KVVFHEADINGDISPLAY value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetHeadingDisplay(value); });
}
inline KVSTATUS KVViewFolder::SetOpenPosition(KVVFOPENPOSITION value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetOpenPosition(value); });
}
inline KVSTATUS KVViewFolder::SetRefreshOption(KVVFREFRESHOPTION value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetRefreshOption(value); });
}
inline KVSTATUS KVViewFolder::SetUnreadMarkDisplay(KVVFUNREADMARKDISPLAY value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetUnreadMarkDisplay(value); });
}
inline KVSTATUS KVViewFolder::SetTimeSlotDisplay(KVVFTIMESLOTDISPLAY value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetTimeSlotDisplay(value); });
}
inline KVSTATUS KVViewFolder::SetTimeSlotDuration(KVVFTIMESLOTDURATION value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetTimeSlotDuration(value); });
}
inline KVSTATUS KVViewFolder::SetCalendarInitialFormat(KVVFCALENDARINITIALFORMAT value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetCalendarInitialFormat(value); });
}
inline KVSTATUS KVViewFolder::SetCalendarFormats(uint8_t value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetCalendarFormats(value); });
}
inline KVSTATUS KVViewFolder::SetLinesPerHeading(uint32_t value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetLinesPerHeading(value); });
}
inline KVSTATUS KVViewFolder::SetLinesPerRow(uint32_t value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetLinesPerRow(value); });
}
inline KVSTATUS KVViewFolder::SetTimeSlotStartHour(uint32_t value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetTimeSlotStartHour(value); });
}
inline KVSTATUS KVViewFolder::SetTimeSlotEndHour(uint32_t value) const {
    return Status([&](KVViewFolderBody *body) { return body->SetTimeSlotEndHour(value); });
}
inline KVSTATUS KVViewFolder::SetInheritsFromTemplateName(const KVString &name) const {
    return Status([&](KVViewFolderBody *body) { return body->SetInheritsFromTemplateName(name); });
}
inline KVSTATUS KVViewFolder::GetFormFormula(KVFormula *formula) const {
    return Status([&](KVViewFolderBody *body) { return body->GetFormFormula(formula); });
}
inline KVSTATUS KVViewFolder::SetFormFormula(const KVFormula &formula) const {
    return Status([&](KVViewFolderBody *body) { return body->SetFormFormula(formula); });
}
inline KVSTATUS KVViewFolder::GetOrielScript(KVOrielScript *script) const {
    return Status([&](KVViewFolderBody *body) { return body->GetOrielScript(script); });
}
inline KVSTATUS KVViewFolder::SetOrielScript(const KVOrielScript &script) const {
    return Status([&](KVViewFolderBody *body) { return body->SetOrielScript(script); });
}
inline KVSTATUS KVViewFolder::GetGlobalOrielScript(KVOrielScript *script) const {
    return Status([&](KVViewFolderBody *body) { return body->GetGlobalOrielScript(script); });
}
inline KVSTATUS KVViewFolder::SetGlobalOrielScript(const KVOrielScript &script) const {
    return Status([&](KVViewFolderBody *body) { return body->SetGlobalOrielScript(script); });
}
inline KVSTATUS KVViewFolder::GetEventFormula(KVFORMULAEVENT event, KVFormula *formula) const {
    return Status([&](KVViewFolderBody *body) { return body->GetEventFormula(event, formula); });
}
inline KVSTATUS KVViewFolder::SetEventFormula(const KVFormula &formula, KVFORMULAEVENT event) const {
    return Status([&](KVViewFolderBody *body) { return body->SetEventFormula(formula, event); });
}
inline KVSTATUS KVViewFolder::GetActions(KVActions *actions) const {
    return Status([&](KVViewFolderBody *body) { return body->GetActions(actions); });
}
inline KVSTATUS KVViewFolder::SetActions(const KVActions &actions) const {
    return Status([&](KVViewFolderBody *body) { return body->SetActions(actions); });
}

inline KVString KVViewFolder::GetName() const {
    return Value()->GetName();
}
inline KVString KVViewFolder::GetAlias() const {
    return Value()->GetAlias();
}
inline uint32_t KVViewFolder::GetColumnCount() const {
    return Value()->GetColumnCount();
}
inline KVString KVViewFolder::GetColumnTitle(uint32_t position) const {
    return Value()->GetColumnTitle(position);
}
inline int KVViewFolder::IsFolder() {
    return OnDemandValue()->IsFolder();
}
inline int KVViewFolder::IsView() {
    return OnDemandValue()->IsView();
}
inline KVVFTYPE KVViewFolder::GetType() {
    return OnDemandValue()->GetType();
}
inline KVVFSHARINGOPTION KVViewFolder::GetSharingOption() const {
    return Value()->GetSharingOption();
}
inline int KVViewFolder::GetAllowAllAuthors() const {
    return Value()->GetAllowAllAuthors();
}
inline void KVViewFolder::SetAllowAllAuthors(int on) const {
    Value()->SetAllowAllAuthors(on);
}
inline int KVViewFolder::GetAllowAllReaders() const {
    return Value()->GetAllowAllReaders();
}
inline void KVViewFolder::SetAllowAllReaders(int on) const {
    Value()->SetAllowAllReaders(on);
}
inline int KVViewFolder::GetAllowDesignRefreshToModify() const {
    return Value()->GetAllowDesignRefreshToModify();
}
inline void KVViewFolder::SetAllowDesignRefreshToModify(int on) const {
    Value()->SetAllowDesignRefreshToModify(on);
}
inline int KVViewFolder::GetPropagateAllowDesignChange() const {
    return Value()->GetPropagateAllowDesignChange();
}
inline void KVViewFolder::SetPropagateAllowDesignChange(int on) const {
    Value()->SetPropagateAllowDesignChange(on);
}
inline int KVViewFolder::GetAllowToOverrideTimes() const {
    return Value()->GetAllowToOverrideTimes();
}
inline void KVViewFolder::SetAllowToOverrideTimes(int on) const {
    Value()->SetAllowToOverrideTimes(on);
}
inline int KVViewFolder::GetAllowPublicAccessUsers() const {
    return Value()->GetAllowPublicAccessUsers();
}
inline void KVViewFolder::SetAllowPublicAccessUsers(int on) const {
    Value()->SetAllowPublicAccessUsers(on);
}
inline int KVViewFolder::GetCollapseOnOpen() const {
    return Value()->GetCollapseOnOpen();
}
inline void KVViewFolder::SetCollapseOnOpen(int on) const {
    Value()->SetCollapseOnOpen(on);
}
inline int KVViewFolder::GetEnableTimeGrouping() const {
    return Value()->GetEnableTimeGrouping();
}
inline void KVViewFolder::SetEnableTimeGrouping(int on) const {
    Value()->SetEnableTimeGrouping(on);
}
inline int KVViewFolder::GetExtendLastColumn() const {
    return Value()->GetExtendLastColumn();
}
inline void KVViewFolder::SetExtendLastColumn(int on) const {
    Value()->SetExtendLastColumn(on);
}
inline int KVViewFolder::GetGenerateUniqueKeys() const {
    return Value()->GetGenerateUniqueKeys();
}
inline void KVViewFolder::SetGenerateUniqueKeys(int on) const {
    Value()->SetGenerateUniqueKeys(on);
}
inline int KVViewFolder::GetHideFromBrowsers() const {
    return Value()->GetHideFromBrowsers();
}
inline void KVViewFolder::SetHideFromBrowsers(int on) const {
    Value()->SetHideFromBrowsers(on);
}
inline int KVViewFolder::GetHideFromClients() const {
    return Value()->GetHideFromClients();
}
inline void KVViewFolder::SetHideFromClients(int on) const {
    Value()->SetHideFromClients(on);
}
inline int KVViewFolder::GetHideFromR4Clients() const {
    return Value()->GetHideFromR4Clients();
}
inline void KVViewFolder::SetHideFromR4Clients(int on) const {
    Value()->SetHideFromR4Clients(on);
}
inline int KVViewFolder::GetIsDefaultDesign() const {
    return Value()->GetIsDefaultDesign();
}
inline void KVViewFolder::SetIsDefaultDesign(int on) const {
    Value()->SetIsDefaultDesign(on);
}
inline int KVViewFolder::GetIsDefaultViewFolder() const {
    return Value()->GetIsDefaultViewFolder();
}
inline void KVViewFolder::SetIsDefaultViewFolder(int on) const {
    Value()->SetIsDefaultViewFolder(on);
}
inline int KVViewFolder::GetShowCalendarConflicts() const {
    return Value()->GetShowCalendarConflicts();
}
inline void KVViewFolder::SetShowCalendarConflicts(int on) const {
    Value()->SetShowCalendarConflicts(on);
}
inline int KVViewFolder::GetShowInViewMenu() const {
    return Value()->GetShowInViewMenu();
}
inline void KVViewFolder::SetShowInViewMenu(int on) const {
    Value()->SetShowInViewMenu(on);
}
inline int KVViewFolder::GetShowReplicationConflicts() const {
    return Value()->GetShowReplicationConflicts();
}
inline void KVViewFolder::SetShowReplicationConflicts(int on) const {
    Value()->SetShowReplicationConflicts(on);
}
inline int KVViewFolder::GetShowResponseHierarchy() const {
    return Value()->GetShowResponseHierarchy();
}
inline void KVViewFolder::SetShowResponseHierarchy(int on) const {
    Value()->SetShowResponseHierarchy(on);
}
inline int KVViewFolder::GetShowSelectionMargin() const {
    return Value()->GetShowSelectionMargin();
}
inline void KVViewFolder::SetShowSelectionMargin(int on) const {
    Value()->SetShowSelectionMargin(on);
}
inline int KVViewFolder::GetShrinkRows() const {
    return Value()->GetShrinkRows();
}
inline void KVViewFolder::SetShrinkRows(int on) const {
    Value()->SetShrinkRows(on);
}
inline int KVViewFolder::GetTreatContentsAsHTML() const {
    return Value()->GetTreatContentsAsHTML();
}
inline void KVViewFolder::SetTreatContentsAsHTML(int on) const {
    Value()->SetTreatContentsAsHTML(on);
}
inline int KVViewFolder::GetUseAppletInBrowser() const {
    return Value()->GetUseAppletInBrowser();
}
inline void KVViewFolder::SetUseAppletInBrowser(int on) const {
    Value()->SetUseAppletInBrowser(on);
}
inline int KVViewFolder::GetUseAlternateRowColor() const {
    return Value()->GetUseAlternateRowColor();
}
inline void KVViewFolder::SetUseAlternateRowColor(int on) const {
    Value()->SetUseAlternateRowColor(on);
}
inline KVString KVViewFolder::GetComment() const {
    return Value()->GetComment();
}
inline KVText KVViewFolder::GetReaders() const {
    return Value()->GetReaders();
}
inline KVText KVViewFolder::GetAuthors() const {
    return Value()->GetAuthors();
}
inline KVVFSTYLE KVViewFolder::GetStyle() const {
    return Value()->GetStyle();
}
inline KVVFROWSPACING KVViewFolder::GetRowSpacing() const {
    return Value()->GetRowSpacing();
}
inline KVVFHEADINGDISPLAY KVViewFolder::GetHeadingDisplay() const {
    return Value()->GetHeadingDisplay();
}
inline KVVFOPENPOSITION KVViewFolder::GetOpenPosition() const {
    return Value()->GetOpenPosition();
}
inline KVVFREFRESHOPTION KVViewFolder::GetRefreshOption() const {
    return Value()->GetRefreshOption();
}
inline KVVFUNREADMARKDISPLAY KVViewFolder::GetUnreadMarkDisplay() const {
    return Value()->GetUnreadMarkDisplay();
}
inline KVVFTIMESLOTDISPLAY KVViewFolder::GetTimeSlotDisplay() const {
    return Value()->GetTimeSlotDisplay();
}
inline KVVFTIMESLOTDURATION KVViewFolder::GetTimeSlotDuration() const {
    return Value()->GetTimeSlotDuration();
}
inline KVVFCALENDARINITIALFORMAT KVViewFolder::GetCalendarInitialFormat() const {
    return Value()->GetCalendarInitialFormat();
}
inline uint8_t KVViewFolder::GetCalendarFormats() const {
    return Value()->GetCalendarFormats();
}
inline uint32_t KVViewFolder::GetLinesPerHeading() const {
    return Value()->GetLinesPerHeading();
}
inline uint32_t KVViewFolder::GetLinesPerRow() const {
    return Value()->GetLinesPerRow();
}
inline uint32_t KVViewFolder::GetTimeSlotStartHour() const {
    return Value()->GetTimeSlotStartHour();
}
inline uint32_t KVViewFolder::GetTimeSlotEndHour() const {
    return Value()->GetTimeSlotEndHour();
}
inline KVString KVViewFolder::GetInheritsFromTemplateName() const {
    return Value()->GetInheritsFromTemplateName();
}
inline int KVViewFolder::IsPrivate() const {
    return Value()->IsPrivate();
}
inline int KVViewFolder::IsCalendar() const {
    return Value()->IsCalendar();
}
inline int KVViewFolder::IsCategorized() const {
    return Value()->IsCategorized();
}
inline uint32_t KVViewFolder::GetVersion() const {
    return Value()->GetVersion();
}
inline uint32_t KVViewFolder::GetCacheSize() const {
    return Value()->GetCacheSize();
}

// clang-format off
#define KV_VIEW_STYLE_PROPERTY(Type, Name)                                                                   \
    inline Type KVViewFolder::Get##Name() const { return Value()->Get##Name(); }                             \
    inline KVSTATUS KVViewFolder::Set##Name(const Type &value) const {                                       \
        return Status([&](KVViewFolderBody *body) { return body->Set##Name(value); });                       \
    }
KV_VIEW_STYLE_PROPERTIES(KV_VIEW_STYLE_PROPERTY)
#undef KV_VIEW_STYLE_PROPERTY
#undef KV_VIEW_STYLE_PROPERTIES
// clang-format on

#endif
