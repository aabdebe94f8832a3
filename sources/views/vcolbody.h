// Columns of a view or folder design: the column body (KVVFColumnBody, one
// column's two stored records, its item name, title, formula and constant
// value) and its handle (KVVFColumn).
//
// The view body owns its columns through its column array; each column
// body is counted, and a handle keeps a column alive after the view let go
// of it, but such a column is closed: it answers KVERR_OBJECT_NOT_INITIALIZED
// from then on. Property setters change only the column in memory and mark
// the view's design modified; the view's save writes them.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVCOLBODY_H
#define KVVCOLBODY_H

#include <cstdint>

#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/number.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/views/vformat.h"

// The bodies behind the handles, declared at the end of this header.
class KVVFColumnBody;

class KVViewFolder;
class KVViewFolderBody;

constexpr uint32_t MAXVFCOLS = 65535;
constexpr uint16_t NOVFSUMMARYINDEX = 0xFFFF;

// Sorting of a column (primary and secondary).
enum KVVFSORTOPTION : uint32_t {
    KVVFSORTOPTION_NONE = 0,
    KVVFSORTOPTION_ASCENDING = 1,
    KVVFSORTOPTION_DESCENDING = 2
};
// What a click on the column heading does; the values are the Flags1 bits.
enum KVVFHEADINGSORTOPTION : uint32_t {
    KVVFHEADINGSORT_NONE = 0,
    KVVFHEADINGSORT_ASCENDING = 0x0100,
    KVVFHEADINGSORT_DESCENDING = 0x0200,
    KVVFHEADINGSORT_BOTH = 0x0300,
    KVVFHEADINGSORT_CHANGE_VIEW = 0x0800
};
enum KVVFJUSTIFICATION : uint32_t { KVVFJUSTIFY_LEFT = 0, KVVFJUSTIFY_RIGHT = 1, KVVFJUSTIFY_CENTER = 2 };
// Separator of multiple values; the values are the ListSeparator bits.
enum KVVFSEPARATOR : uint32_t {
    KVVFSEPARATOR_NONE = 0,
    KVVFSEPARATOR_SPACE = 0x1000,
    KVVFSEPARATOR_COMMA = 0x2000,
    KVVFSEPARATOR_SEMICOLON = 0x3000,
    KVVFSEPARATOR_NEWLINE = 0x4000
};
// Totals of a column; the values are the Flags2 bits.
enum KVVFTOTALSOPTION : uint32_t {
    KVVFTOTALS_NONE = 0,
    KVVFTOTALS_TOTAL = 0x04,
    KVVFTOTALS_AVERAGE_PER_CATEGORY = 0x08,
    KVVFTOTALS_PERCENT_OF_PARENT = 0x0C,
    KVVFTOTALS_PERCENT_OF_ALL = 0x10,
    KVVFTOTALS_AVERAGE_PER_DOCUMENT = 0x14
};

// "$Collation" followed by number in decimal.
KVString GetCollationItemName(uint32_t number);

// Releases one reference of the array on a column: the last deletes it, an
// outstanding handle keeps a closed column.
void DeleteColumn(KVVFColumnBody *column);
// Sets the four words of a universal note ID to 0 (no note).
void ResetUNID(UNIVERSALNOTEID *unid);
// Whether all four words of a universal note ID are 0.
int IsUNIDNull(const UNIVERSALNOTEID &unid);

// A handle on one column; properties are forwarded to the body. A handle
// without body throws KVERR_OBJECT_NOT_INITIALIZED from its getters and its
// true-or-false setters, and returns it through KVReturnError from the
// members that answer a status.
class KVVFColumn : public KVSmartPtr {
public:
    KVVFColumn() = default;
    KVVFColumn(const KVVFColumn &other) : KVSmartPtr(other) {}
    KVVFColumn &operator=(const KVVFColumn &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVVFColumn &operator=(KVVFColumnBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_VFColumn; }
    KVVFColumnBody *GetVFColumnBody() const;

    // The body; throws KVERR_OBJECT_NOT_INITIALIZED without one.
    KVVFColumnBody *Body() const;
    KVString GetTitle() const;
    KVSTATUS SetTitle(const KVString &title);
    KVString GetFieldName() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVString GetInternalName() const;
    KVSTATUS SetInternalName(const KVString &name);
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    uint32_t GetColumnNumber() const;
    KVVFSORTOPTION GetSortOption() const;
    KVSTATUS SetSortOption(KVVFSORTOPTION option);
    uint32_t GetSecondarySortColumn() const;
    KVSTATUS SetSecondarySortColumn(uint32_t column);
    KVSTATUS SetSecondarySortColumn(const KVString &title);
    KVVFSORTOPTION GetSecondarySortOption() const;
    KVSTATUS SetSecondarySortOption(KVVFSORTOPTION option);
    int GetIsCategorized() const;
    void SetIsCategorized(int on);
    int GetCategorizedIsFlatInR5() const;
    void SetCategorizedIsFlatInR5(int on);
    uint32_t GetExactWidth() const;
    KVSTATUS SetExactWidth(uint32_t width);
    uint32_t GetWidthInCharacters() const;
    KVSTATUS SetWidthInCharacters(uint32_t count);
    KVVFTOTALSOPTION GetTotalsOption() const;
    KVSTATUS SetTotalsOption(KVVFTOTALSOPTION option);
    int GetHideColumn() const;
    void SetHideColumn(int on);
    int GetShowResponsesOnly() const;
    void SetShowResponsesOnly(int on);
    KVVFHEADINGSORTOPTION GetHeadingSortOption() const;
    KVSTATUS SetHeadingSortOption(KVVFHEADINGSORTOPTION option);
    // The view or folder the heading switches to, bound and not opened;
    // KVWARN_NOT_FOUND (the handle emptied) when none is named.
    KVSTATUS GetHeadingSortViewFolder(KVViewFolder *view) const;
    KVSTATUS SetHeadingSortViewFolder(const KVViewFolder &view);
    KVDatetimeFormat GetDatetimeFormat() const;
    KVSTATUS SetDatetimeFormat(const KVDatetimeFormat &format);
    KVNumberFormat GetNumberFormat() const;
    KVSTATUS SetNumberFormat(const KVNumberFormat &format);
    KVFontStyle GetFontStyle() const;
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    KVFontStyle GetTitleFontStyle() const;
    KVSTATUS SetTitleFontStyle(const KVFontStyle &style);
    int GetDisplayValuesAsIcons() const;
    void SetDisplayValuesAsIcons(int on);
    int GetHideDetailRows() const;
    void SetHideDetailRows(int on);
    int GetIsResizable() const;
    void SetIsResizable(int on);
    KVVFJUSTIFICATION GetJustification() const;
    KVSTATUS SetJustification(KVVFJUSTIFICATION value);
    int GetSeparateMultipleValues() const;
    void SetSeparateMultipleValues(int on);
    KVVFSEPARATOR GetSeparator() const;
    KVSTATUS SetSeparator(KVVFSEPARATOR separator);
    int GetShowTwistie() const;
    void SetShowTwistie(int on);
    int GetShowValuesAsLinks() const;
    void SetShowValuesAsLinks(int on);
    KVVFJUSTIFICATION GetTitleJustification() const;
    KVSTATUS SetTitleJustification(KVVFJUSTIFICATION value);
    int GetUseAccentSensitiveSort() const;
    void SetUseAccentSensitiveSort(int on);
    int GetUseCaseSensitiveSort() const;
    void SetUseCaseSensitiveSort(int on);
    KVSTATUS GetViewFolder(KVViewFolder *view) const;

private:
    // call(body), or KVERR_OBJECT_NOT_INITIALIZED through KVReturnError
    // without a body (the status-returning members' check).
    template <typename Call> KVSTATUS Status(Call call) const {
        KVSTATUS status = CheckBodyStatus();
        return status != KVNOERROR ? status : call(GetVFColumnBody());
    }
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: reached through KVVFColumn and the view body.
class KVVFColumnBody : public KVBody {
public:
    // A new column of view with the default records.
    explicit KVVFColumnBody(const KVViewFolderBody *view);
    // A copy of col for view (both asserted): records, constant value, names,
    // the formula (shared) and the pending work, but not the modified mark.
    KVVFColumnBody(const KVViewFolderBody *view, const KVVFColumnBody *col);
    // Reads one column from "$ViewFormat": the record at *record, the
    // variable data at *data; both pointers advance, *left decreases by the
    // variable data taken. *status: 0 or KVERR_INVALID_VIEW_FOLDER.
    KVVFColumnBody(const KVViewFolderBody *view, char **record, char **data, uint32_t *left,
                   KVSTATUS *status);
    ~KVVFColumnBody() override;
    KVVFColumnBody(const KVVFColumnBody &) = delete;
    KVVFColumnBody &operator=(const KVVFColumnBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFColumnBody; }
    KVSTATUS Close() override;

    void Init(const KVViewFolderBody *view);
    void Defaults();
    // Drops every value and detaches the column from its view.
    void Free();
    int IsValid() const { return view_ != nullptr; }
    KVViewFolderBody *GetViewFolderBody() const { return view_; }
    void MarkModified();

    // --- Stored form ---
    // Reads the second record at *record (advanced); KVERR_INVALID_VIEW_FOLDER
    // for a wrong signature.
    KVSTATUS SetViewColumnFormat2(char **record);
    // Whether the second record was read or made (a column read from an item
    // without the run of second records gets the defaults of a new column).
    int HasViewColumnFormat2() const { return hasRecord2_; }
    // Writes the first record at *record, the variable data at *data and the
    // second record at *record2, each pointer advancing.
    KVSTATUS Save(char **record, char **data, char **record2);
    // Writes the column's heading re-sort collations as "$Collation<n>",
    // advancing *itemNumber per item written.
    KVSTATUS SaveAlternateCollation(uint32_t *itemNumber);
    void UpdateCollateDescriptor(COLLATE_DESCRIPTOR *descriptor) const;
    void UpdateInternalName();
    KVSTATUS UpdateFormula();
    KVSTATUS UpdateConstantValue();
    // Bytes of variable data Save writes, after the pending work (thrown).
    uint32_t GetPackedDataSize();

    uint32_t GetColumnNumber() const { return columnNumber_; }
    KVSTATUS SetColumnNumber(uint32_t number);
    uint16_t GetSummaryIndex() const { return summaryIndex_; }
    void SetSummaryIndex(uint16_t index) { summaryIndex_ = index; }
    const unsigned char *GetConstantValuePtr() const {
        return constantValue_.GetByteCount() ? constantValue_.GetBufferPtr() : nullptr;
    }
    uint16_t GetConstantValueSize() const { return static_cast<uint16_t>(constantValue_.GetByteCount()); }
    const COLUMN_RECORD &GetColumnRecord() const { return record_; }
    // The internal name without the validity check (the view's own use).
    const KVString &GetInternalNameRef() const { return internalName_; }
    const KVFormula &GetFormulaRef() const { return formula_; }
    const COLUMN_RECORD2 &GetColumnRecord2() const { return record2_; }
    KVSTATUS GetViewFolder(KVViewFolder *view) const;
    // The column array's renumbering: the secondary sort column becomes
    // column; with on 0 the secondary sort is switched off.
    void MoveSecondarySortColumn(uint32_t column, int on);

    // --- Properties (see the class comment of KVVFColumn) ---
    int GetCategorizedIsFlatInR5() const;
    void SetCategorizedIsFlatInR5(int on);
    KVDatetimeFormat GetDatetimeFormat() const;
    KVSTATUS SetDatetimeFormat(const KVDatetimeFormat &format);
    // Digits, format and attributes of the column's numbers; a change keeps
    // the record's fourth byte.
    KVNumberFormat GetNumberFormat() const;
    KVSTATUS SetNumberFormat(const KVNumberFormat &format);
    int GetDisplayValuesAsIcons() const;
    void SetDisplayValuesAsIcons(int on);
    uint32_t GetExactWidth() const;
    KVSTATUS SetExactWidth(uint32_t width);
    uint32_t GetWidthInCharacters() const { return GetExactWidth() / 8; }
    KVSTATUS SetWidthInCharacters(uint32_t characters);
    KVString GetFieldName() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVSTATUS GetFormula(KVFormula *formula) const;
    KVSTATUS SetFormula(const KVFormula &formula);
    KVVFHEADINGSORTOPTION GetHeadingSortOption() const;
    KVSTATUS SetHeadingSortOption(KVVFHEADINGSORTOPTION option);
    const UNIVERSALNOTEID &GetHeadingSortViewUNID() const;
    KVSTATUS SetHeadingSortViewFolder(const UNIVERSALNOTEID &unid);
    // The view or folder named by the heading (bound, not opened);
    // KVWARN_NOT_FOUND, with the handle emptied, when none is named.
    KVSTATUS GetHeadingSortViewFolder(KVViewFolder *view) const;
    KVSTATUS SetHeadingSortViewFolder(const KVViewFolder &view);
    int GetHideColumn() const;
    void SetHideColumn(int on);
    int GetHideDetailRows() const;
    void SetHideDetailRows(int on);
    KVString GetInternalName() const;
    KVSTATUS SetInternalName(const KVString &name);
    int GetIsCategorized() const;
    void SetIsCategorized(int on);
    int GetIsResizable() const;
    void SetIsResizable(int on);
    KVVFJUSTIFICATION GetJustification() const;
    KVSTATUS SetJustification(KVVFJUSTIFICATION justification);
    uint32_t GetSecondarySortColumn() const;
    KVSTATUS SetSecondarySortColumn(uint32_t column);
    KVSTATUS SetSecondarySortColumn(const KVString &title);
    KVVFSORTOPTION GetSecondarySortOption() const;
    KVSTATUS SetSecondarySortOption(KVVFSORTOPTION option);
    int GetSeparateMultipleValues() const;
    void SetSeparateMultipleValues(int on);
    KVVFSEPARATOR GetSeparator() const;
    KVSTATUS SetSeparator(KVVFSEPARATOR separator);
    int GetShowResponsesOnly() const;
    void SetShowResponsesOnly(int on);
    int GetShowTwistie() const;
    void SetShowTwistie(int on);
    int GetShowValuesAsLinks() const;
    void SetShowValuesAsLinks(int on);
    KVVFSORTOPTION GetSortOption() const;
    KVSTATUS SetSortOption(KVVFSORTOPTION option);
    KVString GetTitle() const;
    KVSTATUS SetTitle(const KVString &title);
    KVVFJUSTIFICATION GetTitleJustification() const;
    KVSTATUS SetTitleJustification(KVVFJUSTIFICATION justification);
    KVVFTOTALSOPTION GetTotalsOption() const;
    KVSTATUS SetTotalsOption(KVVFTOTALSOPTION option);
    int GetUseAccentSensitiveSort() const;
    void SetUseAccentSensitiveSort(int on);
    int GetUseAccentSensitiveSortR4() const;
    void SetUseAccentSensitiveSortR4(int on);
    int GetUseCaseSensitiveSort() const;
    void SetUseCaseSensitiveSort(int on);
    int GetUseCaseSensitiveSortR4() const;
    void SetUseCaseSensitiveSortR4(int on);
    DWORD GetFontID() const;
    void SetFontID(DWORD id);
    DWORD GetTitleFontID() const;
    void SetTitleFontID(DWORD id);
    // The fonts of the values and of the title, built from the font ID and
    // the view note's font table; a setter enters the style's face in that
    // table first (KVERR_UNINITIALIZED_OBJECT_PARAMETER for a style without
    // body) and stores the font ID it gets there.
    KVFontStyle GetFontStyle();
    KVSTATUS SetFontStyle(const KVFontStyle &style);
    KVFontStyle GetTitleFontStyle();
    KVSTATUS SetTitleFontStyle(const KVFontStyle &style);

    // Internal flags.
    static constexpr uint16_t kModified = 0x1;
    static constexpr uint16_t kRecompileFormula = 0x2;
    static constexpr uint16_t kDropConstantValue = 0x4;
    static constexpr uint16_t kGenerateInternalName = 0x8;
    uint16_t GetInternalFlags() const { return internalFlags_; }

private:
    // 0, KVERR_OBJECT_NOT_INITIALIZED for a closed column, and with calendar
    // KVERR_NOT_SUPPORTED_FOR_CALENDAR in a calendar view.
    KVSTATUS Check(int calendar) const;
    // Check, throwing its failure.
    void CheckThrow(int calendar) const;
    // A setter's failure through KVReturnError, else the column is marked.
    KVSTATUS Done(KVSTATUS status);
    KVSTATUS SetFontField(const KVFontStyle &style, DWORD *field);
    void SetBits(WORD *word, WORD mask, int on);

    COLUMN_RECORD record_ = {};
    COLUMN_RECORD2 record2_ = {};
    uint32_t columnNumber_ = 0; // position in the view, at most 0xFFFF
    KVBuffer constantValue_;
    KVViewFolderBody *view_ = nullptr; // null once closed
    uint16_t internalFlags_ = 0;
    KVString fieldName_;    // empty for a formula column
    KVFormula formula_;     // null for an item-name column
    KVString internalName_; // written as the record's item name
    uint16_t summaryIndex_ = NOVFSUMMARYINDEX;
    KVString title_;
    int hasRecord2_ = 0;
};

// ---- Inline members of the handles above that need the bodies ----
inline KVVFColumnBody *KVVFColumn::GetVFColumnBody() const {
    return static_cast<KVVFColumnBody *>(body_);
}
inline KVString KVVFColumn::GetTitle() const {
    return Body()->GetTitle();
}
inline KVSTATUS KVVFColumn::SetTitle(const KVString &title) {
    return Status([&](KVVFColumnBody *body) { return body->SetTitle(title); });
}
inline KVString KVVFColumn::GetFieldName() const {
    return Body()->GetFieldName();
}
inline KVSTATUS KVVFColumn::SetFieldName(const KVString &name) {
    return Status([&](KVVFColumnBody *body) { return body->SetFieldName(name); });
}
inline KVString KVVFColumn::GetInternalName() const {
    return Body()->GetInternalName();
}
inline KVSTATUS KVVFColumn::SetInternalName(const KVString &name) {
    return Status([&](KVVFColumnBody *body) { return body->SetInternalName(name); });
}
inline KVSTATUS KVVFColumn::GetFormula(KVFormula *formula) const {
    return Status([&](KVVFColumnBody *body) { return body->GetFormula(formula); });
}
inline KVSTATUS KVVFColumn::SetFormula(const KVFormula &formula) {
    return Status([&](KVVFColumnBody *body) { return body->SetFormula(formula); });
}
inline uint32_t KVVFColumn::GetColumnNumber() const {
    return Body()->GetColumnNumber();
}
inline KVVFSORTOPTION KVVFColumn::GetSortOption() const {
    return Body()->GetSortOption();
}
inline KVSTATUS KVVFColumn::SetSortOption(KVVFSORTOPTION option) {
    return Status([&](KVVFColumnBody *body) { return body->SetSortOption(option); });
}
inline uint32_t KVVFColumn::GetSecondarySortColumn() const {
    return Body()->GetSecondarySortColumn();
}
inline KVSTATUS KVVFColumn::SetSecondarySortColumn(uint32_t column) {
    return Status([&](KVVFColumnBody *body) { return body->SetSecondarySortColumn(column); });
}
inline KVSTATUS KVVFColumn::SetSecondarySortColumn(const KVString &title) {
    return Status([&](KVVFColumnBody *body) { return body->SetSecondarySortColumn(title); });
}
inline KVVFSORTOPTION KVVFColumn::GetSecondarySortOption() const {
    return Body()->GetSecondarySortOption();
}
inline KVSTATUS KVVFColumn::SetSecondarySortOption(KVVFSORTOPTION option) {
    return Status([&](KVVFColumnBody *body) { return body->SetSecondarySortOption(option); });
}
inline int KVVFColumn::GetIsCategorized() const {
    return Body()->GetIsCategorized();
}
inline void KVVFColumn::SetIsCategorized(int on) {
    Body()->SetIsCategorized(on);
}
inline int KVVFColumn::GetCategorizedIsFlatInR5() const {
    return Body()->GetCategorizedIsFlatInR5();
}
inline void KVVFColumn::SetCategorizedIsFlatInR5(int on) {
    Body()->SetCategorizedIsFlatInR5(on);
}
inline uint32_t KVVFColumn::GetExactWidth() const {
    return Body()->GetExactWidth();
}
inline KVSTATUS KVVFColumn::SetExactWidth(uint32_t width) {
    return Status([&](KVVFColumnBody *body) { return body->SetExactWidth(width); });
}
inline uint32_t KVVFColumn::GetWidthInCharacters() const {
    return Body()->GetWidthInCharacters();
}
inline KVSTATUS KVVFColumn::SetWidthInCharacters(uint32_t count) {
    return Status([&](KVVFColumnBody *body) { return body->SetWidthInCharacters(count); });
}
inline KVVFTOTALSOPTION KVVFColumn::GetTotalsOption() const {
    return Body()->GetTotalsOption();
}
inline KVSTATUS KVVFColumn::SetTotalsOption(KVVFTOTALSOPTION option) {
    return Status([&](KVVFColumnBody *body) { return body->SetTotalsOption(option); });
}
inline int KVVFColumn::GetHideColumn() const {
    return Body()->GetHideColumn();
}
inline void KVVFColumn::SetHideColumn(int on) {
    Body()->SetHideColumn(on);
}
inline int KVVFColumn::GetShowResponsesOnly() const {
    return Body()->GetShowResponsesOnly();
}
inline void KVVFColumn::SetShowResponsesOnly(int on) {
    Body()->SetShowResponsesOnly(on);
}
inline KVVFHEADINGSORTOPTION KVVFColumn::GetHeadingSortOption() const {
    return Body()->GetHeadingSortOption();
}
inline KVSTATUS KVVFColumn::SetHeadingSortOption(KVVFHEADINGSORTOPTION option) {
    return Status([&](KVVFColumnBody *body) { return body->SetHeadingSortOption(option); });
}
inline KVSTATUS KVVFColumn::GetHeadingSortViewFolder(KVViewFolder *view) const {
    return Status([&](KVVFColumnBody *body) { return body->GetHeadingSortViewFolder(view); });
}
inline KVSTATUS KVVFColumn::SetHeadingSortViewFolder(const KVViewFolder &view) {
    return Status([&](KVVFColumnBody *body) { return body->SetHeadingSortViewFolder(view); });
}
inline KVDatetimeFormat KVVFColumn::GetDatetimeFormat() const {
    return Body()->GetDatetimeFormat();
}
inline KVSTATUS KVVFColumn::SetDatetimeFormat(const KVDatetimeFormat &format) {
    return Status([&](KVVFColumnBody *body) { return body->SetDatetimeFormat(format); });
}
inline KVNumberFormat KVVFColumn::GetNumberFormat() const {
    return Body()->GetNumberFormat();
}
inline KVSTATUS KVVFColumn::SetNumberFormat(const KVNumberFormat &format) {
    return Status([&](KVVFColumnBody *body) { return body->SetNumberFormat(format); });
}
inline KVFontStyle KVVFColumn::GetFontStyle() const {
    return Body()->GetFontStyle();
}
inline KVSTATUS KVVFColumn::SetFontStyle(const KVFontStyle &style) {
    return Status([&](KVVFColumnBody *body) { return body->SetFontStyle(style); });
}
inline KVFontStyle KVVFColumn::GetTitleFontStyle() const {
    return Body()->GetTitleFontStyle();
}
inline KVSTATUS KVVFColumn::SetTitleFontStyle(const KVFontStyle &style) {
    return Status([&](KVVFColumnBody *body) { return body->SetTitleFontStyle(style); });
}
inline int KVVFColumn::GetDisplayValuesAsIcons() const {
    return Body()->GetDisplayValuesAsIcons();
}
inline void KVVFColumn::SetDisplayValuesAsIcons(int on) {
    Body()->SetDisplayValuesAsIcons(on);
}
inline int KVVFColumn::GetHideDetailRows() const {
    return Body()->GetHideDetailRows();
}
inline void KVVFColumn::SetHideDetailRows(int on) {
    Body()->SetHideDetailRows(on);
}
inline int KVVFColumn::GetIsResizable() const {
    return Body()->GetIsResizable();
}
inline void KVVFColumn::SetIsResizable(int on) {
    Body()->SetIsResizable(on);
}
inline KVVFJUSTIFICATION KVVFColumn::GetJustification() const {
    return Body()->GetJustification();
}
inline KVSTATUS KVVFColumn::SetJustification(KVVFJUSTIFICATION value) {
    return Status([&](KVVFColumnBody *body) { return body->SetJustification(value); });
}
inline int KVVFColumn::GetSeparateMultipleValues() const {
    return Body()->GetSeparateMultipleValues();
}
inline void KVVFColumn::SetSeparateMultipleValues(int on) {
    Body()->SetSeparateMultipleValues(on);
}
inline KVVFSEPARATOR KVVFColumn::GetSeparator() const {
    return Body()->GetSeparator();
}
inline KVSTATUS KVVFColumn::SetSeparator(KVVFSEPARATOR separator) {
    return Status([&](KVVFColumnBody *body) { return body->SetSeparator(separator); });
}
inline int KVVFColumn::GetShowTwistie() const {
    return Body()->GetShowTwistie();
}
inline void KVVFColumn::SetShowTwistie(int on) {
    Body()->SetShowTwistie(on);
}
inline int KVVFColumn::GetShowValuesAsLinks() const {
    return Body()->GetShowValuesAsLinks();
}
inline void KVVFColumn::SetShowValuesAsLinks(int on) {
    Body()->SetShowValuesAsLinks(on);
}
inline KVVFJUSTIFICATION KVVFColumn::GetTitleJustification() const {
    return Body()->GetTitleJustification();
}
inline KVSTATUS KVVFColumn::SetTitleJustification(KVVFJUSTIFICATION value) {
    return Status([&](KVVFColumnBody *body) { return body->SetTitleJustification(value); });
}
inline int KVVFColumn::GetUseAccentSensitiveSort() const {
    return Body()->GetUseAccentSensitiveSort();
}
inline void KVVFColumn::SetUseAccentSensitiveSort(int on) {
    Body()->SetUseAccentSensitiveSort(on);
}
inline int KVVFColumn::GetUseCaseSensitiveSort() const {
    return Body()->GetUseCaseSensitiveSort();
}
inline void KVVFColumn::SetUseCaseSensitiveSort(int on) {
    Body()->SetUseCaseSensitiveSort(on);
}
inline KVSTATUS KVVFColumn::GetViewFolder(KVViewFolder *view) const {
    return Status([&](KVVFColumnBody *body) { return body->GetViewFolder(view); });
}

#endif
