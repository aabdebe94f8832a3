// Action bars: the actions of a form's, subform's, page's, view's or
// folder's action bar and of a database's shared actions, and the bar that
// holds them in the note items "$ACTIONS" (the older form) and "$V5ACTIONS"
// (the full form).
//
// KVAction is the handle of one action; KVActionBody holds the action record,
// its companion records (image, target frame, an extra record kept whole) and
// its code: a formula, an OrielScript, or raw records (simple actions,
// system commands, JavaScript), which are kept as read and written back.
// KVActions is the item handle of a bar; KVActionsBody (library internal)
// is the item body of an action-bar item: it reads the stored value on first
// use, holds the bar's look and its actions, and writes the value again when
// the note is saved, keeping the two items of a note in step.
//
// Ownership: handles share their bodies by reference count, with no copy on
// write; a bar's slots share the action bodies with the handles programs
// hold. An action knows the bar it was read from only while that bar lives.
//
// Thread rule: like every library object, a bar and its actions belong to
// the thread of their note's session.
#ifndef KVACTION_H
#define KVACTION_H

#include <cstdint>

#include "folio/cdaction.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/format/font.h"

// The bodies behind the handles, declared at the end of this header.
class KVActionBody;

class KVActions;
class KVActionsBody;
class KVNote;
class KVNoteBody;

// The kind of code an action, an agent or an action hotspot runs.
enum KVACTIONTYPE : uint32_t {
    KVACTIONTYPE_NONE = 0,
    KVACTIONTYPE_FORMULA = 1,
    KVACTIONTYPE_ORIELSCRIPT = 2,
    KVACTIONTYPE_SIMPLEACTIONS = 3,
    KVACTIONTYPE_SYSTEMCOMMAND = 4,
    KVACTIONTYPE_JAVA = 5,
    KVACTIONTYPE_JAVASCRIPT = 6,
};

// The system commands an action can stand for.
enum KVACTIONCOMMAND : uint32_t {
    KVACTIONCOMMAND_CATEGORIZE = 1,
    KVACTIONCOMMAND_EDIT_DOCUMENT = 2,
    KVACTIONCOMMAND_SEND_DOCUMENT = 3,
    KVACTIONCOMMAND_FORWARD = 4,
    KVACTIONCOMMAND_MOVE_TO_FOLDER = 5,
    KVACTIONCOMMAND_REMOVE_FROM_FOLDER = 6,
};

// How an action's image is given.
enum KVACTIONIMAGETYPE : uint32_t {
    KVACTIONIMAGETYPE_NONE = 0,
    KVACTIONIMAGETYPE_ICON = 1,
    KVACTIONIMAGETYPE_NAME = 2,
    KVACTIONIMAGETYPE_FORMULA = 3,
};

// Look of a bar.
enum KVACTIONBARLINESTYLE : uint32_t {
    KVACTIONBARLINESTYLE_SINGLE = 1,
    KVACTIONBARLINESTYLE_DOUBLE = 2,
    KVACTIONBARLINESTYLE_TRIPLE = 3,
    KVACTIONBARLINESTYLE_TWO = 4,
};
enum KVACTIONBARLINETYPE : uint32_t {
    KVACTIONBARLINETYPE_NONE = 0,
    KVACTIONBARLINETYPE_UNDER = 1,
    KVACTIONBARLINETYPE_ABOVE = 2,
    KVACTIONBARLINETYPE_BOTH = 3,
};
enum KVACTIONBARBTNHEIGHTOPTION : uint32_t {
    KVACTIONBARBTNHEIGHT_DEFAULT = 0,
    KVACTIONBARBTNHEIGHT_MINIMUM = 1,
    KVACTIONBARBTNHEIGHT_FIXED = 2,
    KVACTIONBARBTNHEIGHT_BACKGROUND = 3,
};
enum KVACTIONBARBTNMARGINOPTION : uint32_t {
    KVACTIONBARBTNMARGIN_DEFAULT = 0,
    KVACTIONBARBTNMARGIN_FIXED = 1,
};
enum KVACTIONBARBTNWIDTHOPTION : uint32_t {
    KVACTIONBARBTNWIDTH_DEFAULT = 0,
    KVACTIONBARBTNWIDTH_BACKGROUND = 1,
};
typedef uint32_t KVACTIONBARBTNBORDERDISPLAYOPTION;

// Action record flags.
constexpr uint32_t KVACTIONFLAG_SHOW_IN_MENU = 0x00000001u;
constexpr uint32_t KVACTIONFLAG_SHOW_IN_BAR = 0x00000002u;
constexpr uint32_t KVACTIONFLAG_SHOW_WHEN_PREVIEWING = 0x00000004u;
constexpr uint32_t KVACTIONFLAG_SHOW_WHEN_READING = 0x00000008u;
constexpr uint32_t KVACTIONFLAG_SHOW_WHEN_EDITING = 0x00000010u;
constexpr uint32_t KVACTIONFLAG_PUBLISH_WITH_OLE = 0x00000020u;
constexpr uint32_t KVACTIONFLAG_CLOSE_OLE = 0x00000040u;
constexpr uint32_t KVACTIONFLAG_NO_FORMULA = 0x00000080u;
constexpr uint32_t KVACTIONFLAG_SHOW_WHEN_PREVEDITING = 0x00000100u;
constexpr uint32_t KVACTIONFLAG_OLE_WINDOW_TO_FRONT = 0x00001000u;
constexpr uint32_t KVACTIONFLAG_HIDE_FROM_FOLIO = 0x00002000u;
constexpr uint32_t KVACTIONFLAG_HIDE_FROM_WEB = 0x00004000u;
constexpr uint32_t KVACTIONFLAG_SHARED = 0x00010000u;
constexpr uint32_t KVACTIONFLAG_ALIGN_IMAGE_RIGHT = 0x00080000u;
constexpr uint32_t KVACTIONFLAG_IMAGE_RESOURCE = 0x00100000u;
constexpr uint32_t KVACTIONFLAG_TARGET_FRAME = 0x00400000u;
constexpr uint32_t KVACTIONFLAG_ICON_ONLY = 0x00800000u;
constexpr uint32_t KVACTIONFLAG_ALIGN_BUTTON_RIGHT = 0x01000000u;

// One row of the system command table: command, platform command id,
// default title.
struct KVActionsSystemCommand {
    KVACTIONCOMMAND command;
    uint16_t platformId;
    const char *title;
};
// The six system commands in bar order, then a row of zeros.
extern const KVActionsSystemCommand KVActionsSystemCommandTable[7];

// The flag getters and setters of KVAction: name and action record flag.
#define KV_ACTION_FLAGS(X)                                                                                   \
    X(ShowInMenu, KVACTIONFLAG_SHOW_IN_MENU)                                                                 \
    X(ShowInButtonBar, KVACTIONFLAG_SHOW_IN_BAR)                                                             \
    X(ShowWhenPreviewing, KVACTIONFLAG_SHOW_WHEN_PREVIEWING)                                                 \
    X(ShowWhenReading, KVACTIONFLAG_SHOW_WHEN_READING)                                                       \
    X(ShowWhenEditing, KVACTIONFLAG_SHOW_WHEN_EDITING)                                                       \
    X(PublishWithOLE, KVACTIONFLAG_PUBLISH_WITH_OLE)                                                         \
    X(CloseOLEObject, KVACTIONFLAG_CLOSE_OLE)                                                                \
    X(ShowWhenEditingPreview, KVACTIONFLAG_SHOW_WHEN_PREVEDITING)                                            \
    X(OLEWindowToFront, KVACTIONFLAG_OLE_WINDOW_TO_FRONT)                                                    \
    X(HideFromFolio, KVACTIONFLAG_HIDE_FROM_FOLIO)                                                           \
    X(HideFromWeb, KVACTIONFLAG_HIDE_FROM_WEB)                                                               \
    X(RightAlignImage, KVACTIONFLAG_ALIGN_IMAGE_RIGHT)                                                       \
    X(ShowIconOnly, KVACTIONFLAG_ICON_ONLY)                                                                  \
    X(RightAlignButton, KVACTIONFLAG_ALIGN_BUTTON_RIGHT)

// One action of a bar.
class KVAction : public KVSmartPtr {
public:
    KVAction() = default;
    KVAction(const KVAction &other) : KVSmartPtr(other) {}
    explicit KVAction(KVActionBody *body);
    KVAction(const KVString &title, const KVFormula &formula);
    KVAction(const KVString &title, const KVOrielScript &script);
    // A simple-actions action holding the list as it is now written.
    KVAction(const KVString &title, const KVSimpleActions &actions);
    KVAction(const KVString &title, const KVSimpleAction &action);
    // A JavaScript action (stored in the full form of the bar only).
    KVAction(const KVString &title, const KVJavaScript &script);
    ~KVAction() = default;
    KVAction &operator=(const KVAction &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_Action; }
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVActionBody *GetActionBody() const;
    // 0 with a body; a null handle gets a new empty body when create is
    // non-zero, else answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS PrepareToModify(int create);

    KVACTIONTYPE GetActionType() const;
    KVACTIONIMAGETYPE GetActionImageType() const;
    KVACTIONCOMMAND GetCommand() const;
    uint32_t GetIconIndex() const;
    KVFormula GetImageFormula() const;
    KVString GetImageName() const;
    KVString GetTargetName() const;
    KVString GetTitle() const;
    uint32_t GetSharedActionID() const;
    int IsShared() const;
    // The action's bytes in the newer item format.
    uint32_t GetSize() const;

#define KV_ACTION_FLAG(Name, bit)                                                                            \
    int Get##Name() const;                                                                                   \
    void Set##Name(int on);
    KV_ACTION_FLAGS(KV_ACTION_FLAG)
#undef KV_ACTION_FLAG

    // Code getters (through KVReturnError); a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS GetHideIfFormula(KVFormula *formula) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    // A JavaScript action's scripts, in a value of the output's own; a null
    // handle throws KVERR_OBJECT_NOT_INITIALIZED, another kind answers
    // KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    // A new list read from the action's simple actions; a null handle
    // answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;

    // Setters that give a null handle a new body first.
    KVSTATUS SetCommand(KVACTIONCOMMAND command);
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetHideIfFormula(const KVFormula &formula);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    KVSTATUS SetSimpleAction(const KVSimpleAction &action);
    KVSTATUS SetTitle(const KVString &title);
    // Setters that answer KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVSTATUS SetIconIndex(uint32_t index);
    KVSTATUS SetImageFormula(const KVFormula &formula);
    KVSTATUS SetImageName(const KVString &name);
    KVSTATUS SetTargetName(const KVString &name);
    KVSTATUS SetSharedActionID(uint32_t id);

private:
    void SetFlagOf(uint32_t bit, int on);
};

// The item handle of an action bar.
class KVActions : public KVItem {
public:
    KVActions() = default;
    KVActions(const KVActions &other) : KVItem(other) {}
    // Shares the item's body: a KVActions or KVItem handle whose body is
    // null or an action bar, else KVERR_ITEM_MISMATCH is thrown.
    KVActions(const KVItem &item);
    // The bar of an open form, subform, page, view, folder or shared-actions
    // note (loaded without default actions); failures are thrown: a note
    // not open KVERR_NOTE_CLOSED, another kind of note KVERR_NOTE_MISMATCH,
    // a handle naming no note KVERR_OBJECT_NOT_INITIALIZED.
    KVActions(const KVNote &note);
    KVActions(KVNoteBody *note, KVActionsBody *body);
    ~KVActions() = default;
    KVActions &operator=(const KVActions &other);
    KVActions &operator=(const KVItem &item);
    KVActions &operator=(KVActionsBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Actions; }
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVActionsBody *GetActionsBody() const;
    uint32_t GetCount() const;
    uint32_t GetSize() const;
    KVAction &operator[](uint32_t index);
    KVSTATUS PrepareToModify(int create);

    KVSTATUS Append(const KVAction &action);
    KVSTATUS Insert(uint32_t index, const KVAction &action);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    uint32_t GetLastSharedActionID() const;
    KVSTATUS SetLastSharedActionID(uint32_t id);

    // The note's bar ($V5ACTIONS, else $ACTIONS, else a new empty $ACTIONS
    // item, with the six system actions when createDefaults is non-zero).
    KVSTATUS Load(KVNoteBody *note, int createDefaults);
    // Writes this bar into the note as both items (a null bar deletes them).
    // A bar that is the note's own bar item stays the note's bar (see
    // KVActionsBody::CanStayNoteBar): what is changed through it later is
    // saved with the note. Any other bar is copied in.
    KVSTATUS SetNewActions(KVNoteBody *note) const;

    // --- Look (see KVActionsBody) ---
    KVACTIONBARLINESTYLE GetActionBarLineStyle() const;
    KVSTATUS SetActionBarLineStyle(KVACTIONBARLINESTYLE style);
    KVACTIONBARLINETYPE GetActionBarLineType() const;
    KVSTATUS SetActionBarLineType(KVACTIONBARLINETYPE type);
    uint32_t GetActionBarLineLength() const;
    KVSTATUS SetActionBarLineLength(uint32_t length);
    KVACTIONBARBTNHEIGHTOPTION GetActionBarButtonHeightOption() const;
    KVSTATUS SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHTOPTION option);
    uint32_t GetActionBarButtonHeight() const;
    KVSTATUS SetActionBarButtonHeight(uint32_t height);
    KVACTIONBARBTNMARGINOPTION GetActionBarButtonMarginOption() const;
    KVSTATUS SetActionBarButtonMarginOption(KVACTIONBARBTNMARGINOPTION option);
    uint32_t GetActionBarButtonMargin() const;
    KVSTATUS SetActionBarButtonMargin(uint32_t margin);
    KVACTIONBARBTNWIDTHOPTION GetActionBarButtonWidthOption() const;
    KVSTATUS SetActionBarButtonWidthOption(KVACTIONBARBTNWIDTHOPTION option);
    KVACTIONBARBTNBORDERDISPLAYOPTION GetActionBarButtonBorderDisplayOption() const;
    KVSTATUS SetActionBarButtonBorderDisplayOption(KVACTIONBARBTNBORDERDISPLAYOPTION option);
    KVString GetActionBarButtonBackgroundImageName() const;
    KVSTATUS SetActionBarButtonBackgroundImageName(const KVString &name);
    KVFormula GetActionBarButtonBackgroundImageFormula() const;
    KVSTATUS SetActionBarButtonBackgroundImageFormula(const KVFormula &formula);
    int IsActionBarButtonBackgroundImageFormula() const;
    int GetActionBarUseSystemColor() const;
    KVSTATUS SetActionBarUseSystemColor(int on);
    KVColor GetActionBarBackgroundColor() const;
    KVSTATUS SetActionBarBackgroundColor(const KVColor &color);
    KVColor GetActionBarLineColor() const;
    KVSTATUS SetActionBarLineColor(const KVColor &color);
    KVColor GetActionBarButtonColor() const;
    KVSTATUS SetActionBarButtonColor(const KVColor &color);
    KVColor GetActionBarFontColor() const;
    KVSTATUS SetActionBarFontColor(const KVColor &color);
    // A face outside the five standard ones comes from the bar's font
    // table; a face the table lacks throws KVERR_TOO_MANY_FONTS or
    // KVERR_EMPTY_FONT_TABLE.
    KVFontStyle GetActionBarFontStyle() const;
    KVSTATUS SetActionBarFontStyle(const KVFontStyle &style);

private:
    static KVActionsBody *Checked(const KVItem &item);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: one action in memory.
class KVActionBody : public KVBody {
public:
    // Code kinds held in memory.
    enum CodeKind : uint32_t { CODE_NONE = 0, CODE_RAW = 1, CODE_FORMULA = 2, CODE_SCRIPT = 3 };

    KVActionBody();
    KVActionBody(const KVString &title, const KVFormula &formula);
    KVActionBody(const KVString &title, const KVOrielScript &script);
    KVActionBody(const KVString &title, const KVSimpleActions &actions);
    KVActionBody(const KVString &title, const KVJavaScript &script);
    // A system-command action; a command outside 1 to 6 throws
    // KVERR_INVALID_PARAMETER. platformId is stored as given.
    KVActionBody(const KVString &title, KVACTIONCOMMAND command, unsigned short platformId);
    KVActionBody(const KVActionBody &other);
    // Reads the action whose record starts offset bytes into the value of
    // the bar's item; *next (when given) receives the offset past its
    // records. Failures are thrown.
    KVActionBody(uint32_t index, KVItemBody *item, uint32_t offset, uint32_t *next, KVActionsBody *bar);
    ~KVActionBody() override;
    KVActionBody &operator=(const KVActionBody &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_ActionBody; }

    KVSTATUS CopyBody(const KVActionBody &other);
    void FreeActionBuffer();
    uint32_t GetCDActionHeaderLength() const;

    KVACTIONTYPE GetActionType() const;
    KVACTIONIMAGETYPE GetActionImageType() const;
    KVACTIONCOMMAND GetCommand() const;
    int GetFlag(uint32_t mask) const { return (record_.Flags & mask) != 0; }
    KVSTATUS SetFlag(uint32_t mask, int on);

    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS GetHideIfFormula(KVFormula *formula) const;
    KVSTATUS GetOrielScript(KVOrielScript *script) const;
    KVSTATUS GetJavaScript(KVJavaScript *script) const;
    // Reads the stored simple actions into a new list that *actions then
    // holds; a list the output shared before is left as it was.
    KVSTATUS GetSimpleActions(KVSimpleActions *actions) const;
    // The raw records of a simple-action or JavaScript action as stored
    // (simple actions: after their leading word); KVERR_UNANTICIPATED_FUNCTION_CALLED
    // for other kinds.
    KVSTATUS GetRawCode(KVBuffer *code) const;

    uint32_t GetIconIndex() const;
    KVFormula GetImageFormula() const;
    KVString GetImageName() const;
    KVString GetTargetName() const;
    KVString GetTitle() const { return title_; }
    uint32_t GetSharedActionID() const { return record_.ShareId; }
    int IsShared() const { return GetFlag(KVACTIONFLAG_SHARED); }
    const CDACTION &GetRecord() const { return record_; }

    KVSTATUS SetCommand(KVACTIONCOMMAND command);
    KVSTATUS SetFormula(const KVFormula &formula);
    KVSTATUS SetHideIfFormula(const KVFormula &formula);
    KVSTATUS SetIconIndex(uint32_t index);
    KVSTATUS SetImageFormula(const KVFormula &formula);
    KVSTATUS SetImageName(const KVString &name);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    // Stores the records the value writes now, as a JavaScript action read
    // from an item keeps them.
    KVSTATUS SetJavaScript(const KVJavaScript &script);
    // Stores the list as it is written now (the word 16, then the stream):
    // the record length always agrees with the bytes saved.
    KVSTATUS SetSimpleActions(const KVSimpleActions &actions);
    KVSTATUS SetSharedActionID(uint32_t id);
    KVSTATUS SetTargetName(const KVString &name);
    KVSTATUS SetTitle(const KVString &title);

    // Bytes Save writes in the newer ($V5ACTIONS) or the older format.
    uint32_t GetSize(int newFormat) const;
    // Writes the action at *pos (advanced) into the value being built for
    // the bar's item.
    KVSTATUS Save(uint32_t index, KVItemBody *item, int newFormat, int shared, unsigned char **pos);

    void SetParentDirty();
    int IsDirty() const { return dirty_; }
    void SetDirty(int dirty) { dirty_ = dirty; }
    // The bar the action was read from (null when none, or gone).
    KVActionsBody *GetBar() const { return bar_; }
    void SetBar(KVActionsBody *bar) { bar_ = bar; }

private:
    void InitDefaults();
    // The constructors of a new titled action: defaults and title, then
    // the code setter's status (thrown when it fails).
    void StartTitled(const KVString &title);
    void Started(KVSTATUS status);
    void StoreLength() { record_.Length = GetCDActionHeaderLength(); }
    // True when Save can write the action: its record agrees with its parts.
    bool IsWritable(int newFormat) const;
    // Sets the image group's name length and the record length it gives.
    void SetImageLength(WORD length);
    // Replaces the code by a copy of raw bytes.
    KVSTATUS SetRawCode(const void *bytes, uint32_t length);
    // Walks the companion records from *position to the end of the value
    // or the next action; javaScript counts the script records as code;
    // *replaced grows by the bytes of an extra record that a later one replaces.
    void ReadCompanions(KVItemBody *item, uint32_t *position, int javaScript, uint32_t *replaced);
    void RememberDatabase(KVItemBody *item);

    CDACTION record_;
    KVBuffer extra_;             // the extra record, whole and even; empty when none
    CDRESOURCE imageResource_;   // image group record
    TIMEDATE imageReplica_;      // the group's replica ID: as read until the image changes
    FRAME_FORMULA_RECORD frame_; // target-frame record
    KVString imageName_;
    KVFormula imageFormula_;
    KVString targetName_;
    KVString title_;
    KVFormula hideWhen_;
    CodeKind codeKind_ = CODE_NONE;
    uint32_t codeLength_ = 0;
    KVBuffer rawCode_;
    KVFormula formulaCode_;
    KVOrielScript scriptCode_;
    KVActionsBody *bar_ = nullptr; // not owned: the bar clears it when it lets go
    // The database the action was last read from or written to: its ID.
    TIMEDATE databaseID_ = {};
    int hasDatabase_ = 0;
    int dirty_ = 0;
};

// Library internal: the item body of an action-bar item.
class KVActionsBody : public KVItemBody {
public:
    // A free-standing bar in no note: a new 2-byte value, parsed, empty.
    KVActionsBody();
    // A free-standing copy of source (isV5Item 1).
    explicit KVActionsBody(KVActionsBody *source);
    // The body of an empty action-bar item the library has just appended.
    KVActionsBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                  uint32_t size);
    // The body of an action-bar item found in a note, read on first use.
    KVActionsBody(KVNoteBody *note, const char *name, uint32_t nameLength, BLOCKID item, uint16_t datatype,
                  uint16_t flags, BLOCKID value, uint32_t size);
    ~KVActionsBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ActionsBody; }
    uint32_t GetCount() const override;
    KVSTATUS Save(const char *unused) override;
    void SetDirty(int dirty) override;

    // --- The list ---
    KVAction &operator[](uint32_t index);
    KVSTATUS Append(const KVAction &action);
    KVSTATUS AppendInternal(const KVAction &action);
    KVSTATUS Insert(uint32_t index, const KVAction &action);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    KVSTATUS CopyActionsBody(KVActionsBody *source);
    KVSTATUS CreateDefaultActions();
    uint32_t GetLastSharedActionID();
    KVSTATUS SetLastSharedActionID(uint32_t id);
    KVSTATUS ReallocateArray(uint32_t n);
    uint32_t GetCapacity() const { return actionCapacity_; }

    // --- Reading and writing the value ---
    KVSTATUS ParseActionData();
    uint32_t GetSize();
    KVSTATUS RewriteActionsBody(int sharedActionsNote, BLOCKID *block, uint32_t *size);
    int IsR4CompatibleAction(const KVAction &action) const;

    // --- State ---
    int IsParsed() const { return parsed_; }
    int HasSystemActions() const { return hasSystemActions_; }
    void SetHasSystemActions(int on) { hasSystemActions_ = on; }
    int GetOmitSystemActions() const { return omitSystemActions_; }
    void SetOmitSystemActions(int on) { omitSystemActions_ = on; }
    int IsV5Item() const { return isV5Item_; }
    void SetV5Item(int on) { isV5Item_ = on; }
    KVActionsBody *GetOtherActionsBody() const { return otherActionsBody_; }
    void SetOtherActionsBodyPtr(KVActionsBody *other);
    // Whether this body can stay the bar of note: an open "$ACTIONS" or
    // "$V5ACTIONS" item of it, not deleted, and not an older item beside a
    // newer one (the older item copies the newer one when it is saved).
    int CanStayNoteBar(KVNoteBody *note) const;
    // This item (CanStayNoteBar) stays its note's bar, written at the next
    // save: it is (or becomes) the newer item, its older partner made anew
    // from it, and both come last in the note as a bar copied in does.
    KVSTATUS KeepAsNoteBar();

    // --- Look ---
    int GetFlag(uint32_t mask);
    KVSTATUS SetFlag(uint32_t mask, int on);
    KVACTIONBARLINESTYLE GetActionBarLineStyle();
    KVSTATUS SetActionBarLineStyle(KVACTIONBARLINESTYLE style);
    KVACTIONBARLINETYPE GetActionBarLineType();
    KVSTATUS SetActionBarLineType(KVACTIONBARLINETYPE type);
    uint32_t GetActionBarLineLength();
    KVSTATUS SetActionBarLineLength(uint32_t length);
    KVACTIONBARBTNHEIGHTOPTION GetActionBarButtonHeightOption();
    KVSTATUS SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHTOPTION option);
    uint32_t GetActionBarButtonHeight();
    KVSTATUS SetActionBarButtonHeight(uint32_t height);
    KVACTIONBARBTNMARGINOPTION GetActionBarButtonMarginOption();
    KVSTATUS SetActionBarButtonMarginOption(KVACTIONBARBTNMARGINOPTION option);
    uint32_t GetActionBarButtonMargin();
    KVSTATUS SetActionBarButtonMargin(uint32_t margin);
    KVACTIONBARBTNWIDTHOPTION GetActionBarButtonWidthOption();
    KVSTATUS SetActionBarButtonWidthOption(KVACTIONBARBTNWIDTHOPTION option);
    KVACTIONBARBTNBORDERDISPLAYOPTION GetActionBarButtonBorderDisplayOption();
    KVSTATUS SetActionBarButtonBorderDisplayOption(KVACTIONBARBTNBORDERDISPLAYOPTION option);
    KVString GetActionBarButtonBackgroundImageName();
    KVSTATUS SetActionBarButtonBackgroundImageName(const KVString &name);
    KVFormula GetActionBarButtonBackgroundImageFormula();
    KVSTATUS SetActionBarButtonBackgroundImageFormula(const KVFormula &formula);
    int IsActionBarButtonBackgroundImageFormula();
    int GetActionBarUseSystemColor();
    KVSTATUS SetActionBarUseSystemColor(int on);
    KVColor GetActionBarBackgroundColor();
    KVSTATUS SetActionBarBackgroundColor(const KVColor &color);
    KVColor GetActionBarLineColor();
    KVSTATUS SetActionBarLineColor(const KVColor &color);
    KVColor GetActionBarButtonColor();
    KVSTATUS SetActionBarButtonColor(const KVColor &color);
    KVColor GetActionBarFontColor();
    KVSTATUS SetActionBarFontColor(const KVColor &color);
    KVFontStyle GetActionBarFontStyle();
    KVSTATUS SetActionBarFontStyle(const KVFontStyle &style);

    const CDACTIONBAR &GetActionBarRecord() const { return actionBar_; }
    const CDACTIONBAREXT &GetActionBarExtRecord() const { return actionBarExt_; }

    void SetActionsBarDefaults();
    void SetActionsBarExtDefaults(const CDACTIONBAR *bar);
    void SetActionsBarResourceDefaults();

private:
    void InitEmpty();
    // Parses when not parsed; a failure is thrown.
    void EnsureParsed();
    // Parses when not parsed; the failure is answered.
    KVSTATUS EnsureParsedStatus();
    // Lets go of every action (and of their links back here) and the array.
    void ReleaseActions();
    // The signature and length of the record at offset of the value; 0 when
    // no record header fits there.
    uint16_t PeekRecord(uint32_t offset, uint32_t *length);
    // Copies a raw record at *offset into buffer and moves past it (even).
    KVSTATUS ReadRawRecord(uint32_t *offset, uint32_t length, KVBuffer *buffer);
    // A stored bar's item before its records are read: long enough for the
    // bar's own records, and the only item of its name in the note;
    // KVERR_OBJECT_CORRUPTED otherwise.
    KVSTATUS CheckStoredShape();
    // A newer item just read against the older item of its note, when that
    // reads: KVERR_OBJECT_CORRUPTED when the newer one holds fewer of the
    // actions the older one can hold (its value ends early).
    KVSTATUS CheckAgainstOlderItem();
    // Appends the older item made from this bar and pairs the two; an
    // "$ACTIONS" item already there is replaced, or kept beside it when
    // keepOther is set (this one is that item and is renamed next).
    KVSTATUS MakeOlderPartner(bool keepOther);
    // Saving, after the partner and design-type steps.
    KVSTATUS WriteValue(int sharedActionsNote);
    KVSTATUS CarrySharedActionsOver();

    int parsed_ = 0;
    KVBuffer fontTableRecord_;
    KVBuffer borderInfoRecord_;
    CDACTIONBAR actionBar_;
    CDACTIONBAREXT actionBarExt_;
    CDRESOURCE imageResource_;
    KVString imageName_;
    KVFormula imageFormula_;
    uint32_t actionCount_ = 0;
    uint32_t actionCapacity_ = 0;
    KVAction *actions_ = nullptr;
    int hasSystemActions_ = 0;
    int omitSystemActions_ = 1;
    int isV5Item_ = 1;
    KVActionsBody *otherActionsBody_ = nullptr; // not owned
};

// A design element's bar as its GetActions and SetActions hand it over:
// a null handle to fill is refused, and withSystemActions asks for the
// system actions when the note has no bar yet.
KVSTATUS KVGetDesignActions(KVNoteBody *note, KVActions *out, int withSystemActions);
KVSTATUS KVSetDesignActions(KVNoteBody *note, const KVActions &actions);

// ---- Inline members of the handles above that need the bodies ----
inline KVACTIONTYPE KVAction::GetActionType() const {
    return GetActionBody()->GetActionType();
}
inline KVACTIONIMAGETYPE KVAction::GetActionImageType() const {
    return GetActionBody()->GetActionImageType();
}
inline KVACTIONCOMMAND KVAction::GetCommand() const {
    return GetActionBody()->GetCommand();
}
inline uint32_t KVAction::GetIconIndex() const {
    return GetActionBody()->GetIconIndex();
}
inline KVFormula KVAction::GetImageFormula() const {
    return GetActionBody()->GetImageFormula();
}
inline KVString KVAction::GetImageName() const {
    return GetActionBody()->GetImageName();
}
inline KVString KVAction::GetTargetName() const {
    return GetActionBody()->GetTargetName();
}
inline KVString KVAction::GetTitle() const {
    return GetActionBody()->GetTitle();
}
inline uint32_t KVAction::GetSharedActionID() const {
    return GetActionBody()->GetSharedActionID();
}
inline int KVAction::IsShared() const {
    return GetActionBody()->IsShared();
}
inline uint32_t KVAction::GetSize() const {
    return GetActionBody()->GetSize(1);
}

inline uint32_t KVActions::GetSize() const {
    return GetActionsBody()->GetSize();
}
inline KVAction &KVActions::operator[](uint32_t index) {
    return (*GetActionsBody())[index];
}
inline uint32_t KVActions::GetLastSharedActionID() const {
    return GetActionsBody()->GetLastSharedActionID();
}
inline KVACTIONBARLINESTYLE KVActions::GetActionBarLineStyle() const {
    return GetActionsBody()->GetActionBarLineStyle();
}
inline KVACTIONBARLINETYPE KVActions::GetActionBarLineType() const {
    return GetActionsBody()->GetActionBarLineType();
}
inline uint32_t KVActions::GetActionBarLineLength() const {
    return GetActionsBody()->GetActionBarLineLength();
}
inline KVACTIONBARBTNHEIGHTOPTION KVActions::GetActionBarButtonHeightOption() const {
    return GetActionsBody()->GetActionBarButtonHeightOption();
}
inline uint32_t KVActions::GetActionBarButtonHeight() const {
    return GetActionsBody()->GetActionBarButtonHeight();
}
inline KVACTIONBARBTNMARGINOPTION KVActions::GetActionBarButtonMarginOption() const {
    return GetActionsBody()->GetActionBarButtonMarginOption();
}
inline uint32_t KVActions::GetActionBarButtonMargin() const {
    return GetActionsBody()->GetActionBarButtonMargin();
}
inline KVACTIONBARBTNWIDTHOPTION KVActions::GetActionBarButtonWidthOption() const {
    return GetActionsBody()->GetActionBarButtonWidthOption();
}
inline KVACTIONBARBTNBORDERDISPLAYOPTION KVActions::GetActionBarButtonBorderDisplayOption() const {
    return GetActionsBody()->GetActionBarButtonBorderDisplayOption();
}
inline KVString KVActions::GetActionBarButtonBackgroundImageName() const {
    return GetActionsBody()->GetActionBarButtonBackgroundImageName();
}
inline KVFormula KVActions::GetActionBarButtonBackgroundImageFormula() const {
    return GetActionsBody()->GetActionBarButtonBackgroundImageFormula();
}
inline int KVActions::IsActionBarButtonBackgroundImageFormula() const {
    return GetActionsBody()->IsActionBarButtonBackgroundImageFormula();
}
inline int KVActions::GetActionBarUseSystemColor() const {
    return GetActionsBody()->GetActionBarUseSystemColor();
}
inline KVColor KVActions::GetActionBarBackgroundColor() const {
    return GetActionsBody()->GetActionBarBackgroundColor();
}
inline KVColor KVActions::GetActionBarLineColor() const {
    return GetActionsBody()->GetActionBarLineColor();
}
inline KVColor KVActions::GetActionBarButtonColor() const {
    return GetActionsBody()->GetActionBarButtonColor();
}
inline KVColor KVActions::GetActionBarFontColor() const {
    return GetActionsBody()->GetActionBarFontColor();
}
inline KVFontStyle KVActions::GetActionBarFontStyle() const {
    return GetActionsBody()->GetActionBarFontStyle();
}

#define KV_ACTION_FLAG(Name, bit)                                                                            \
    inline int KVAction::Get##Name() const {                                                                 \
        return GetActionBody()->GetFlag(bit);                                                                \
    }                                                                                                        \
    inline void KVAction::Set##Name(int on) {                                                                \
        SetFlagOf(bit, on);                                                                                  \
    }
KV_ACTION_FLAGS(KV_ACTION_FLAG)
#undef KV_ACTION_FLAG
#undef KV_ACTION_FLAGS

#endif
