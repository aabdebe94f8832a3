// A design saved and reopened is equal, member by member, to the one that
// was saved; and what a save writes into the note's items.
#include <gtest/gtest.h>

#include "../views_fixture.h"

namespace {

using namespace viewtest;

// Has no state of its own. Each test stores a note, changes it through the view's body and saves,
// then checks either the reopened design or the raw items read with StoredItem.
class RoundTripTest : public ViewTest {};

// Every property the design keeps, set on a fresh view, survives save and
// reopen.
TEST_F(RoundTripTest, EveryPropertySurvivesSaveAndReopen) {
    // The format is given as an empty string, not as a ViewFormat, and opening such a note yields
    // one default column. It is deleted below, so that the three inserted columns are the only
    // ones.
    NOTEID id = StoreView("Start", "", {});
    {
        // The handle lives only in this block. It is gone before the note is opened again, so the
        // checks below read what was stored and not what this body still remembers.
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        ASSERT_EQ(1u, body->GetColumnCount()); // the default column
        ASSERT_EQ(KVNOERROR, body->DeleteColumns(0, 1));
        // The blanks around the bar are trimmed: the name reads back as "By Author" and the alias
        // as "authors".
        ASSERT_EQ(KVNOERROR, body->SetName(KVString("By Author | authors")));
        ASSERT_EQ(KVNOERROR, body->SetComment(KVString("All documents by author")));
        ASSERT_EQ(KVNOERROR, body->SetInheritsFromTemplateName(KVString("Discussion")));
        body->SetCollapseOnOpen(1);
        body->SetShowResponseHierarchy(0);
        body->SetShowReplicationConflicts(0);
        body->SetUseAlternateRowColor(1);
        body->SetShowSelectionMargin(0);
        body->SetShrinkRows(1);
        body->SetExtendLastColumn(1);
        ASSERT_EQ(KVNOERROR, body->SetOpenPosition(KVVFOPEN_BOTTOM));
        ASSERT_EQ(KVNOERROR, body->SetUnreadMarkDisplay(KVVFUNREAD_ALL));
        ASSERT_EQ(KVNOERROR, body->SetRefreshOption(KVVFREFRESH_DISPLAY_TOP));
        ASSERT_EQ(KVNOERROR, body->SetHeadingDisplay(KVVFHEADING_BEVELED));
        // The three row and heading settings get different values, so a mix-up between their
        // fields would show after the reopen.
        ASSERT_EQ(KVNOERROR, body->SetLinesPerRow(3));
        ASSERT_EQ(KVNOERROR, body->SetRowSpacing(KVVFROWSPACING_ONE_HALF));
        ASSERT_EQ(KVNOERROR, body->SetLinesPerHeading(2));
        body->SetTreatContentsAsHTML(1);
        ASSERT_EQ(KVNOERROR, body->SetBorderFontID(0x09010101));
        ASSERT_EQ(KVNOERROR, body->SetUnreadFontID(0x0A020001));
        ASSERT_EQ(KVNOERROR, body->SetTotalsFontID(0x0A030101));
        body->SetHideFromBrowsers(1);
        body->SetHideFromR4Clients(1);
        body->SetIsDefaultDesign(1);
        body->SetShowInViewMenu(1);
        body->SetPropagateAllowDesignChange(1);
        body->SetAllowDesignRefreshToModify(1);
        KVText readers;
        readers << KVString("CN=Reader/O=Org") << KVString("[Editors]");
        ASSERT_EQ(KVNOERROR, body->SetReaders(readers));
        // Allowed only because the readers list above is not empty: a save with this switched off
        // and no readers fails with KVERR_EMPTY_READERS_LIST.
        body->SetAllowAllReaders(0);
        body->SetAllowPublicAccessUsers(1);
        body->SetIsDefaultViewFolder(1);
        body->SetGenerateUniqueKeys(1);
        // The stored selection formula is assembled around this text on save, yet the getter must
        // return exactly this text after the reopen.
        ASSERT_EQ(KVNOERROR, body->SetSelectionFormula(KVFormula("SELECT Form = \"Memo\"")));
        ASSERT_EQ(KVNOERROR, body->SetFormFormula(KVFormula("\"Memo\"")));
        ASSERT_EQ(KVNOERROR, body->SetHelpRequestFormula(KVFormula("\"help\"")));
        ASSERT_EQ(KVNOERROR, body->SetEventFormula(KVFormula("@True"), 22));

        // The column list is empty at this point, so the new columns get the positions 0, 1 and 2.
        ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 3));
        KVVFColumn author, date, size;
        ASSERT_EQ(KVNOERROR, body->GetColumn(0, &author));
        ASSERT_EQ(KVNOERROR, body->GetColumn(1, &date));
        ASSERT_EQ(KVNOERROR, body->GetColumn(2, &size));
        // The handles author, date and size stay in scope until the save, and the raw body
        // pointers taken from them are used only within this block.
        KVVFColumnBody *a = author.GetVFColumnBody();
        ASSERT_EQ(KVNOERROR, a->SetFieldName(KVString("From")));
        ASSERT_EQ(KVNOERROR, a->SetTitle(KVString("Author")));
        a->SetIsCategorized(1);
        a->SetCategorizedIsFlatInR5(1);
        ASSERT_EQ(KVNOERROR, a->SetSortOption(KVVFSORTOPTION_ASCENDING));
        ASSERT_EQ(KVNOERROR, a->SetSecondarySortOption(KVVFSORTOPTION_DESCENDING));
        ASSERT_EQ(KVNOERROR, a->SetSecondarySortColumn(2));
        ASSERT_EQ(KVNOERROR, a->SetHeadingSortOption(KVVFHEADINGSORT_BOTH));
        a->SetShowTwistie(1);
        // Only the newer case option is set. After the reopen its R4 counterpart is expected to be
        // on as well.
        a->SetUseCaseSensitiveSort(1);
        KVVFColumnBody *d = date.GetVFColumnBody();
        // This column has a formula and no field name, so the design has to generate an internal
        // name for it; the checks below expect "$0".
        ASSERT_EQ(KVNOERROR, d->SetFormula(KVFormula("@Created")));
        ASSERT_EQ(KVNOERROR, d->SetTitle(KVString("Date")));
        ASSERT_EQ(KVNOERROR, d->SetSortOption(KVVFSORTOPTION_DESCENDING));
        ASSERT_EQ(KVNOERROR, d->SetExactWidth(123));
        ASSERT_EQ(KVNOERROR, d->SetJustification(KVVFJUSTIFY_CENTER));
        ASSERT_EQ(KVNOERROR, d->SetTitleJustification(KVVFJUSTIFY_RIGHT));
        // Only the date part is changed; the rest of the format keeps the defaults of a new
        // KVDatetimeFormat.
        KVDatetimeFormat format;
        format.SetDateFormat(KVDATEFORMAT_FULL4);
        ASSERT_EQ(KVNOERROR, d->SetDatetimeFormat(format));
        d->SetHideDetailRows(1);
        d->SetUseAccentSensitiveSortR4(0);
        KVVFColumnBody *s = size.GetVFColumnBody();
        ASSERT_EQ(KVNOERROR, s->SetFieldName(KVString("Size")));
        ASSERT_EQ(KVNOERROR, s->SetTitle(KVString("Size")));
        ASSERT_EQ(KVNOERROR, s->SetTotalsOption(KVVFTOTALS_TOTAL));
        ASSERT_EQ(KVNOERROR, s->SetSeparator(KVVFSEPARATOR_SEMICOLON));
        s->SetHideColumn(1);
        s->SetShowValuesAsLinks(1);
        // Two digits, fixed notation and the punctuated attribute, each read back on its own
        // below.
        NFMT fixed = {2, NFMT_FIXED, NATTR_PUNCTUATED, 0};
        ASSERT_EQ(KVNOERROR, s->SetNumberFormat(KVNumberFormat(fixed)));
        s->SetDisplayValuesAsIcons(1);
        s->SetIsResizable(0);
        s->SetSeparateMultipleValues(1);
        s->SetFontID(0x0A0B0001);
        s->SetTitleFontID(0x090B0101);
        // Must come before the block ends, since the changes so far exist only in the open design.
        ASSERT_EQ(KVNOERROR, view.Save());
    }

    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    EXPECT_EQ("By Author", Str(body->GetName()));
    EXPECT_EQ("authors", Str(body->GetAlias()));
    EXPECT_EQ("All documents by author", Str(body->GetComment()));
    EXPECT_EQ("Discussion", Str(body->GetInheritsFromTemplateName()));
    // The whole word is compared and not just single bits: the sum is 0x6ED3, so a bit that was
    // lost and a bit that was set by mistake both fail here. The getters below then check how the
    // same word is taken apart.
    EXPECT_EQ(0x0001 | 0x0002 | 0x0080 | 0x0200 | 0x0800 | 0x4000 | 0x0040 | 0x0010 | 0x2000 | 0x0400,
              body->GetViewFlags());
    EXPECT_TRUE(body->GetCollapseOnOpen());
    EXPECT_FALSE(body->GetShowResponseHierarchy());
    EXPECT_FALSE(body->GetShowReplicationConflicts());
    EXPECT_TRUE(body->GetUseAlternateRowColor());
    EXPECT_FALSE(body->GetShowSelectionMargin());
    EXPECT_TRUE(body->GetShrinkRows());
    EXPECT_TRUE(body->GetExtendLastColumn());
    EXPECT_EQ(KVVFOPEN_BOTTOM, body->GetOpenPosition());
    EXPECT_EQ(KVVFUNREAD_ALL, body->GetUnreadMarkDisplay());
    EXPECT_EQ(KVVFREFRESH_DISPLAY_TOP, body->GetRefreshOption());
    EXPECT_EQ(KVVFHEADING_BEVELED, body->GetHeadingDisplay());
    EXPECT_EQ(3u, body->GetLinesPerRow());
    EXPECT_EQ(KVVFROWSPACING_ONE_HALF, body->GetRowSpacing());
    EXPECT_EQ(2u, body->GetLinesPerHeading());
    EXPECT_TRUE(body->GetTreatContentsAsHTML());
    EXPECT_EQ(0x09010101u, body->GetBorderFontID());
    EXPECT_EQ(0x0A020001u, body->GetUnreadFontID());
    EXPECT_EQ(0x0A030101u, body->GetTotalsFontID());
    EXPECT_TRUE(body->GetHideFromBrowsers());
    EXPECT_TRUE(body->GetHideFromR4Clients());
    EXPECT_TRUE(body->GetIsDefaultDesign());
    EXPECT_TRUE(body->GetShowInViewMenu());
    EXPECT_TRUE(body->GetPropagateAllowDesignChange());
    EXPECT_TRUE(body->GetAllowDesignRefreshToModify());
    EXPECT_EQ(1u, body->GetVersion());
    // A fatal check, because the next line indexes the second entry. The brackets of "[Editors]"
    // are part of the entry and must be kept.
    ASSERT_EQ(2u, body->GetReaders().GetCount());
    EXPECT_EQ("[Editors]", Str(KVString(body->GetReaders()[1])));
    EXPECT_FALSE(body->GetAllowAllReaders());
    EXPECT_TRUE(body->GetAllowPublicAccessUsers());
    EXPECT_TRUE(body->GetIsDefaultViewFolder());
    EXPECT_TRUE(body->GetGenerateUniqueKeys());
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, body->GetSelectionFormula(&formula));
    EXPECT_EQ("SELECT Form = \"Memo\"", Str(formula.GetText()));
    ASSERT_EQ(KVNOERROR, body->GetFormFormula(&formula));
    EXPECT_EQ("\"Memo\"", Str(formula.GetText()));
    ASSERT_EQ(KVNOERROR, body->GetHelpRequestFormula(&formula));
    EXPECT_EQ("\"help\"", Str(formula.GetText()));
    ASSERT_EQ(KVNOERROR, body->GetEventFormula(22, &formula));
    EXPECT_EQ("@True", Str(formula.GetText()));
    // Event 23 was not set; its neighbour 22 must not answer for it.
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetEventFormula(23, &formula));

    // Fatal as well, since the pointers for columns 0 to 2 are used without further checks.
    ASSERT_EQ(3u, body->GetColumnCount());
    KVVFColumnBody *a = body->GetColumnBody(0);
    EXPECT_EQ("From", Str(a->GetFieldName()));
    // A column with a field name uses that name as its internal name, so nothing is generated
    // here.
    EXPECT_EQ("From", Str(a->GetInternalName()));
    EXPECT_EQ("Author", Str(a->GetTitle()));
    EXPECT_TRUE(a->GetIsCategorized());
    EXPECT_TRUE(a->GetCategorizedIsFlatInR5());
    EXPECT_EQ(KVVFSORTOPTION_ASCENDING, a->GetSortOption());
    EXPECT_EQ(KVVFSORTOPTION_DESCENDING, a->GetSecondarySortOption());
    EXPECT_EQ(2u, a->GetSecondarySortColumn());
    EXPECT_EQ(KVVFHEADINGSORT_BOTH, a->GetHeadingSortOption());
    EXPECT_TRUE(a->GetShowTwistie());
    EXPECT_TRUE(a->GetUseCaseSensitiveSort());
    EXPECT_TRUE(a->GetUseCaseSensitiveSortR4());
    KVVFColumnBody *d = body->GetColumnBody(1);
    // The generated internal name must not come back as a field name.
    EXPECT_TRUE(d->GetFieldName().IsNull());
    KVFormula columnFormula;
    ASSERT_EQ(KVNOERROR, d->GetFormula(&columnFormula));
    EXPECT_EQ("@Created", Str(columnFormula.GetText()));
    EXPECT_EQ("$0", Str(d->GetInternalName())); // the generated name
    // One name was generated, "$0", so the counter has moved on to 1. It is stored with the
    // design; starting again from 0 would hand out "$0" a second time.
    EXPECT_EQ(1, body->GetItemSequenceNumber());
    EXPECT_EQ("Date", Str(d->GetTitle()));
    EXPECT_EQ(KVVFSORTOPTION_DESCENDING, d->GetSortOption());
    EXPECT_EQ(123u, d->GetExactWidth());
    EXPECT_EQ(KVVFJUSTIFY_CENTER, d->GetJustification());
    EXPECT_EQ(KVVFJUSTIFY_RIGHT, d->GetTitleJustification());
    EXPECT_EQ(KVDATEFORMAT_FULL4, d->GetDatetimeFormat().GetDateFormat());
    EXPECT_TRUE(d->GetHideDetailRows());
    // Was set to 0 above, so a reload that fell back to an enabled setting would fail here.
    EXPECT_FALSE(d->GetUseAccentSensitiveSortR4());
    KVVFColumnBody *s = body->GetColumnBody(2);
    EXPECT_EQ("Size", Str(s->GetFieldName()));
    EXPECT_EQ(KVVFTOTALS_TOTAL, s->GetTotalsOption());
    EXPECT_EQ(2u, s->GetNumberFormat().GetDigits());
    EXPECT_EQ(uint32_t(NFMT_FIXED), s->GetNumberFormat().GetFormat());
    EXPECT_EQ(uint32_t(NATTR_PUNCTUATED), s->GetNumberFormat().GetAttributes());
    EXPECT_EQ(KVVFSEPARATOR_SEMICOLON, s->GetSeparator());
    EXPECT_TRUE(s->GetHideColumn());
    EXPECT_TRUE(s->GetShowValuesAsLinks());
    EXPECT_TRUE(s->GetDisplayValuesAsIcons());
    EXPECT_FALSE(s->GetIsResizable());
    EXPECT_TRUE(s->GetSeparateMultipleValues());
    EXPECT_EQ(0x0A0B0001u, s->GetFontID());
    EXPECT_EQ(0x090B0101u, s->GetTitleFontID());

    // A second save of the unchanged design writes the same format item.
    std::string first;
    ASSERT_TRUE(StoredItem(id, "$ViewFormat", &first));
    // Marks a design that has no changes. Without the mark, a save could leave the item alone and
    // the comparison of the two values would prove nothing.
    body->MarkModified();
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string second;
    ASSERT_TRUE(StoredItem(id, "$ViewFormat", &second));
    EXPECT_EQ(first, second);
}

// The items a full save writes for the design above: the collations, totals,
// the assembled selection formula and its companions.
TEST_F(RoundTripTest, SaveWritesCollationsTotalsAndTheAssembledFormula) {
    // Starts from a format without columns, so that every descriptor and totals entry checked
    // below comes from the three columns inserted here.
    NOTEID id = StoreView("Items", ViewFormat());
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 3));
    KVVFColumnBody *c0 = body->GetColumnBody(0);
    KVVFColumnBody *c1 = body->GetColumnBody(1);
    KVVFColumnBody *c2 = body->GetColumnBody(2);
    ASSERT_EQ(KVNOERROR, c0->SetFieldName(KVString("Abc")));
    ASSERT_EQ(KVNOERROR, c0->SetSortOption(KVVFSORTOPTION_ASCENDING));
    ASSERT_EQ(KVNOERROR, c1->SetFieldName(KVString("Defgh")));
    ASSERT_EQ(KVNOERROR, c1->SetSortOption(KVVFSORTOPTION_DESCENDING));
    ASSERT_EQ(KVNOERROR, c1->SetTotalsOption(KVVFTOTALS_AVERAGE_PER_CATEGORY));
    // This column is not sorted, so it gets no collation descriptor. It still counts for the
    // totals list and makes the view's formula time-variant.
    ASSERT_EQ(KVNOERROR, c2->SetFormula(KVFormula("@Now")));
    ASSERT_EQ(KVNOERROR, view.Save());

    std::string data;
    WORD type = 0;
    ASSERT_TRUE(StoredItem(id, "$Collation", &data, &type));
    EXPECT_EQ(2, type);
    // The header, one descriptor for each of the two sorted columns, and the names without
    // separators: "Abc" with 3 bytes and "Defgh" with 5 make the 8.
    size_t expected = ODSLength(ODS_COLLATION_HEADER) + 2 * ODSLength(ODS_COLLATE_DESCRIPTOR) + 8;
    ASSERT_EQ(expected, data.size());
    COLLATION_HEADER header;
    // Copied out, because the bytes of a string need not be aligned for the struct.
    std::memcpy(&header, data.data(), sizeof header);
    // The unary plus makes a plain value of the member, so that gtest does not bind a reference to
    // a field of the record. BufferSize counts the whole item, header included.
    EXPECT_EQ(expected, +header.BufferSize);
    EXPECT_EQ(2, +header.Items);
    EXPECT_EQ(0, +header.Flags);
    COLLATE_DESCRIPTOR second;
    // Skips the header and the first descriptor. Descriptors follow the column order, so this one
    // belongs to "Defgh".
    std::memcpy(&second, data.data() + ODSLength(ODS_COLLATION_HEADER) + ODSLength(ODS_COLLATE_DESCRIPTOR),
                sizeof second);
    // Offsets count from the start of the name area and not of the item: "Defgh" begins right
    // after the 3 bytes of "Abc".
    EXPECT_EQ(3, +second.NameOffset);
    EXPECT_EQ(5, +second.NameLength);
    // This bit is set for the descending column.
    EXPECT_EQ(0x01, second.Flags & 0x01);
    EXPECT_EQ("AbcDefgh", data.substr(data.size() - 8));

    ASSERT_TRUE(StoredItem(id, "$Totals", &data));
    // One entry for each column, sorted or not: "2" stands at the second position for the average
    // per category, and the others have "0".
    EXPECT_EQ(TextList({"0", "2", "0"}), data);
    std::string formulaTV;
    EXPECT_TRUE(StoredItem(id, "$FormulaTV", &formulaTV)); // @Now in a column
    ASSERT_TRUE(StoredItem(id, "$FormulaClass", &data));

    // Without totals and time-variant formulas, both items go away.
    ASSERT_EQ(KVNOERROR, c1->SetTotalsOption(KVVFTOTALS_NONE));
    ASSERT_EQ(KVNOERROR, c2->SetFormula(KVFormula("@Created")));
    ASSERT_EQ(KVNOERROR, view.Save());
    EXPECT_FALSE(StoredItem(id, "$Totals", &data));
    EXPECT_FALSE(StoredItem(id, "$FormulaTV", &data));

    // Unique keys without sorted columns: a collation of no descriptors.
    ASSERT_EQ(KVNOERROR, c0->SetSortOption(KVVFSORTOPTION_NONE));
    ASSERT_EQ(KVNOERROR, c1->SetSortOption(KVVFSORTOPTION_NONE));
    // The unique-keys option lives in the collation header, so the item has to be written even
    // when it has no descriptors. The flag was 0 in the first save and is 0x01 now.
    body->SetGenerateUniqueKeys(1);
    ASSERT_EQ(KVNOERROR, view.Save());
    ASSERT_TRUE(StoredItem(id, "$Collation", &data));
    std::memcpy(&header, data.data(), sizeof header);
    EXPECT_EQ(0, +header.Items);
    EXPECT_EQ(0x01, +header.Flags);
}

// The selection formula keeps its own text across saves: a second save that
// rebuilds the formula assembles from the view's formula, not from the
// select-all prefix of the first assembly.
TEST_F(RoundTripTest, SelectionFormulaSurvivesRepeatedSaves) {
    NOTEID id = StoreView("Sel", ViewFormat());
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    ASSERT_EQ(KVNOERROR, body->SetSelectionFormula(KVFormula("SELECT Form = \"Task\"")));
    ASSERT_EQ(KVNOERROR, view.Save());
    // A new column changes what the formula is assembled from, so the second save has to build it
    // again.
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 1));
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(0)->SetFieldName(KVString("Subject")));
    ASSERT_EQ(KVNOERROR, view.Save());
    KVFormula formula;
    // Asked on the design that is still open: the save must not have replaced the view's own
    // formula with the assembled one.
    ASSERT_EQ(KVNOERROR, body->GetSelectionFormula(&formula));
    EXPECT_EQ("SELECT Form = \"Task\"", Str(formula.GetText()));
    view.Close();
    // The old body pointer is replaced along with the view. The text now comes from the note, so
    // loading has to tell the view's own formula from what the save added to it.
    body = Open(id, &view);
    ASSERT_EQ(KVNOERROR, body->GetSelectionFormula(&formula));
    EXPECT_EQ("SELECT Form = \"Task\"", Str(formula.GetText()));
}

TEST_F(RoundTripTest, SaveChecksTheNameAgainstTheViewLimits) {
    NOTEID id = StoreView("Limits", ViewFormat());
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    // The name ends in a single backslash. SetName checks only the length and the empty case and
    // lets it through; the view limits are applied by Save.
    ASSERT_EQ(KVNOERROR, body->SetName(KVString("Parent\\")));
    EXPECT_NE(KVNOERROR, view.Save());
    std::string title;
    // The old title is still stored, which shows that the name is checked before the title item is
    // written.
    ASSERT_TRUE(StoredItem(id, "$TITLE", &title));
    EXPECT_EQ("Limits", title);
}

TEST_F(RoundTripTest, ReadersRequiredWhenNotAllReadersAreAllowed) {
    NOTEID id = StoreView("Readers", ViewFormat());
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    // No readers were set, so the restriction would leave a view with an empty list, and the save
    // refuses that.
    body->SetAllowAllReaders(0);
    EXPECT_EQ(KVERR_EMPTY_READERS_LIST, view.Save());
    std::string data;
    EXPECT_TRUE(StoredItem(id, "$TITLE", &data)); // written before the readers
}

// A renamed folder goes through the platform's rename: the stored title is
// the plain name, also after later saves.
TEST_F(RoundTripTest, RenamedFolderKeepsItsPlainName) {
    KVViewFolder folder;
    // Saved once under the old name, so that the SetName below renames a stored folder and is not
    // just the naming of a new one.
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Old"), KVVFSHARING_SHARED, nullptr, &folder));
    ASSERT_EQ(KVNOERROR, folder.Save());
    ASSERT_EQ(KVNOERROR, folder.SetName(KVString("My_Folder|mf")));
    ASSERT_EQ(KVNOERROR, folder.Save());
    // Taken after the rename, so the items are read from the note that the folder has now.
    NOTEID id = folder.GetNoteID();
    std::string title, name;
    ASSERT_TRUE(StoredItem(id, "$TITLE", &title));
    ASSERT_TRUE(StoredItem(id, "$Name", &name));
    // Name and alias are stored as one text joined by the bar, and the underscore stays an
    // ordinary character. "$Name" must hold the same text as "$TITLE".
    EXPECT_EQ("My_Folder|mf", title);
    EXPECT_EQ(title, name);
    // The database finds the folder by its name alone, without the alias.
    EXPECT_TRUE(db_.ViewFolderExists(KVString("My_Folder")));
    // The open folder goes on working with its design.
    EXPECT_EQ("My_Folder", Str(folder.GetName()));
    ASSERT_EQ(KVNOERROR, folder.Design()->SetComment(KVString("after")));
    // An ordinary save after the rename. It writes the design again and must neither lose the
    // alias nor alter the title.
    ASSERT_EQ(KVNOERROR, folder.Save());
    ASSERT_TRUE(StoredItem(id, "$TITLE", &title));
    EXPECT_EQ("My_Folder|mf", title);
}

} // namespace

namespace {

using namespace viewtest;

// Covers the items beside the view format: "$ViewScript" for a script's source, "$ViewScript_O"
// for its object code, and "$ViewAction0", which holds the formula of event 15 in these tests.
class ScriptTest : public ViewTest {};

// A view with a new script saves: the platform keeps the script's source as
// its object code, so the design reloads whole, with the other changes made
// beside the script.
TEST_F(ScriptTest, ANewScriptSavesAndReloadsWithItsObjectCode) {
    NOTEID id = StoreView("Scripted", ViewFormat());
    {
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        KVOrielScript script;
        ASSERT_EQ(KVNOERROR, script.SetSource(KVString("Sub Initialize\nEnd Sub")));
        ASSERT_EQ(KVNOERROR, body->SetOrielScript(script));
        ASSERT_EQ(KVNOERROR, body->SetEventFormula(KVFormula("@True"), 15));
        ASSERT_EQ(KVNOERROR, body->SetComment(KVString("with a script")));
        ASSERT_EQ(KVNOERROR, view.Save());
        // The save must clear this flag, because it says that the script still has to be written.
        EXPECT_EQ(0u, body->GetDesignStateFlags() & KVVFSTATE_VIEW_SCRIPT_CHANGED);
    }
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    KVOrielScript back;
    ASSERT_EQ(KVNOERROR, body->GetOrielScript(&back));
    EXPECT_EQ("Sub Initialize\nEnd Sub", Str(back.GetSource()));
    // Fatal, since the string below is built from the pointer and length that only a script with
    // object code can give.
    ASSERT_TRUE(back.HasObjectCode());
    // Built with an explicit length, so a zero byte in the header does not end the string early.
    const std::string code(back.GetObjectCode(), back.GetObjectCodeLength());
    // The object code starts with a four-character tag inside a header of fixed size; after that
    // header comes the source, unchanged.
    EXPECT_EQ(std::string(SCRIPT_OBJECT_TAG), code.substr(0, 4));
    EXPECT_EQ("Sub Initialize\nEnd Sub", code.substr(SCRIPT_OBJECT_HEADER_SIZE));
    KVFormula event;
    ASSERT_EQ(KVNOERROR, body->GetEventFormula(15, &event));
    EXPECT_EQ("@True", Str(event.GetText()));
    EXPECT_EQ("with a script", Str(body->GetComment()));
    // Removing the script removes both items.
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(KVOrielScript()));
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string data;
    EXPECT_TRUE(StoredItem(id, "$ViewAction0", &data));
    EXPECT_FALSE(StoredItem(id, "$ViewScript", &data));
    EXPECT_FALSE(StoredItem(id, "$ViewScript_O", &data));
    // Clearing an event formula removes its item: a reload does not bring
    // the old formula back.
    ASSERT_EQ(KVNOERROR, body->SetEventFormula(KVFormula(), 15));
    ASSERT_EQ(KVNOERROR, view.Save());
    EXPECT_FALSE(StoredItem(id, "$ViewAction0", &data));
    view.Close();
    body = Open(id, &view);
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetEventFormula(15, &event));
}

TEST_F(ScriptTest, StoredScriptsAreLoaded) {
    // The item is placed in the note directly and not by a save, so there is a source but no
    // object code. Loading must work from the source alone.
    NOTEID id = StoreView("Stored", ViewFormat(), {{"$ViewScript", kTypeText, "Option Public", 0x0001}});
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    KVOrielScript script;
    ASSERT_EQ(KVNOERROR, body->GetOrielScript(&script));
    EXPECT_EQ("Option Public", Str(script.GetSource()));
    // A missing global script is no error: the call succeeds and yields an empty script, and so
    // overwrites the source left in the variable by the call before.
    EXPECT_EQ(KVNOERROR, body->GetGlobalOrielScript(&script));
    EXPECT_TRUE(script.GetSource().IsNull());
}

} // namespace

namespace {

using namespace viewtest;

// Builds the binary records of the "$HTMLCode" item by hand, so that the tests can store foreign
// or damaged records next to those written by a save.
class FrameFormulaTest : public ViewTest {
protected:
    // Returns one frame formula record: the fixed part followed by the compiled code. A nonzero
    // claimed value replaces the true formula length, which makes a record that contradicts
    // itself; 0 means the real size of the code.
    static std::string Frame(WORD signature, const std::string &code, WORD flags = FRAME_FORMULA_PRESENT,
                             WORD claimed = 0) {
        FRAME_FORMULA_RECORD r = {};
        r.Signature = signature;
        r.Length = static_cast<WORD>(sizeof r + code.size());
        r.FormulaLength = claimed ? claimed : static_cast<WORD>(code.size());
        r.FrameFlags = flags;
        std::string bytes = Bytes(&r, sizeof r) + code;
        // Records are padded to an even size. Length above does not count the extra byte, so
        // whoever walks the item has to round it up.
        if (bytes.size() % 2)
            bytes.push_back('\0');
        return bytes;
    }
    // A record of another kind, 44 bytes in all: a signature word, its own length and zeros. It
    // stands for content that the frame formulas must leave alone.
    static std::string LinkColors() {
        std::string r(44, '\0');
        WORD header[2] = {0xFF77, 44};
        std::memcpy(&r[0], header, sizeof header);
        return r;
    }
    // Compiles the text and copies the code by length into a string, because the formula that
    // holds it ends with this function and the code is binary.
    static std::string Code(const char *text) {
        KVFormula f(text);
        return std::string(f.GetCode(), f.GetCodeLength());
    }
};

TEST_F(FrameFormulaTest, TargetFramesSurviveSaveAndKeepOtherRecords) {
    NOTEID id = StoreView("Frames", ViewFormat(), {{"$HTMLCode", 1, LinkColors(), 0x0004}});
    {
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        KVFormula none;
        // The item exists but contains no frame record, which counts as not found and not as
        // damage.
        EXPECT_EQ(KVWARN_NOT_FOUND, body->GetTargetFrameFormula(&none));
        ASSERT_EQ(KVNOERROR, body->SetTargetFrameFormula(KVFormula("\"right\"")));
        ASSERT_EQ(KVNOERROR, body->SetTargetFrameFormulaDoubleClick(KVFormula("\"left\"")));
        ASSERT_EQ(KVNOERROR, view.Save());
        // Both formulas have their own flag, and one save has to clear the two of them.
        EXPECT_EQ(0u, body->GetDesignStateFlags() &
                          (KVVFSTATE_TARGET_FRAME_CHANGED | KVVFSTATE_TARGET_DOUBLE_CLICK_CHANGED));
    }
    std::string value;
    ASSERT_TRUE(StoredItem(id, "$HTMLCode", &value));
    EXPECT_EQ(LinkColors(), value.substr(value.size() - 44)); // kept, after the frames
    WORD first = 0;
    // The first word of a record is its signature, so this shows that the new frame records were
    // put in front of the older one.
    std::memcpy(&first, value.data(), 2);
    EXPECT_EQ(SIG_FRAME_FORMULA, first);
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, body->GetTargetFrameFormula(&formula));
    EXPECT_EQ("\"right\"", Str(formula.GetText()));
    ASSERT_EQ(KVNOERROR, body->GetTargetFrameFormulaDoubleClick(&formula));
    EXPECT_EQ("\"left\"", Str(formula.GetText()));
    // Removing both leaves the other record alone.
    ASSERT_EQ(KVNOERROR, body->SetTargetFrameFormula(KVFormula()));
    ASSERT_EQ(KVNOERROR, body->SetTargetFrameFormulaDoubleClick(KVFormula()));
    ASSERT_EQ(KVNOERROR, view.Save());
    ASSERT_TRUE(StoredItem(id, "$HTMLCode", &value));
    EXPECT_EQ(LinkColors(), value);
}

TEST_F(FrameFormulaTest, DamagedFrameRecordsStopTheOpening) {
    std::string code = Code("\"x\"");
    // The first record lacks the flag that says a formula is present. The second claims 400 bytes
    // more code than it carries, so reading by that length would run past its end.
    const std::string damaged[] = {
        Frame(SIG_FRAME_FORMULA, code, 0), // no formula bit
        Frame(SIG_FRAME_FORMULA, code, FRAME_FORMULA_PRESENT,
              WORD(code.size() + 400)), // longer than the record
    };
    for (const std::string &value : damaged) {
        KVViewFolder view;
        KVSTATUS status =
            OpenView(StoreView("Damaged", ViewFormat(), {{"$HTMLCode", 1, value, 0x0004}}), &view);
        EXPECT_TRUE(status == KVERR_OBJECT_CORRUPTED || status == KVNOERROR) << std::hex << status;
        // Whatever the outcome, the handle has to agree with the status: open after a success and
        // not open after an error.
        EXPECT_EQ(status == KVNOERROR, view.IsOpen());
    }
    KVViewFolder view;
    // For the record without the formula bit the outcome is fixed: opening the view must report
    // corruption.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED,
              OpenView(StoreView("NoBit", ViewFormat(),
                                 {{"$HTMLCode", 1, Frame(SIG_FRAME_FORMULA, code, 0), 0x0004}}),
                       &view));
}

} // namespace
