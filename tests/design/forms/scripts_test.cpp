// Scripts of forms, their fields and subforms are stored with their object
// code when saved from source; a subform holds that code at once.
#include <string>

#include "forms_fixture.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/richtext/item/kvrt.h"

namespace notetest {
namespace {

// Checks that saving a form or subform compiles the scripts set as source and stores the object
// code in items next to them. The tests set scripts on a design element, save it, and read the
// note's raw items to find the source text inside the object code. They then ask the same handle,
// and a reopened one, for the script, so both the stored note and the state in memory after the
// save are covered.
class ScriptCompileTest : public DesignTest {
protected:
    static KVOrielScript Source(const char *text) {
        KVOrielScript script;
        Check(script.SetSource(KVString(text)), "SetSource");
        return script;
    }
    // The object-code item holds the source it was compiled from.
    void ExpectCompiled(NOTEID id, const char *item, const char *source) {
        const auto items = ItemsNamed(ReadNote(id), item);
        // This assertion leaves only the helper when it fails, not the calling test. Asking for
        // exactly one item also catches a save that adds a second copy instead of replacing the
        // first.
        ASSERT_EQ(1u, items.size()) << item;
        EXPECT_NE(std::string::npos, items[0].data.find(source)) << item;
    }
};

TEST_F(ScriptCompileTest, AFormItsGlobalScriptAndAFieldScriptAreCompiled) {
    KVForm form = NewForm("Invoice");
    KVRichText rt;
    Check(form.GetFormBody(&rt), "GetFormBody");
    // The field is created inside the form's rich text, so the creating function needs the
    // container body behind the rich text handle.
    auto *top = static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    Check(KVCreateFormField(top, KVString("Amount"), KVRTTYPE_NUMBERFIELD, nullptr, nullptr), "field");
    Check(form.SetOrielScript(Source("Sub Postopen\nEnd Sub")), "form script");
    Check(form.SetGlobalOrielScript(Source("Dim total")), "global script");
    KVFormField amount;
    // The field must be found by name before the form has been saved, since its script is set
    // through this handle.
    Check(form.GetFormField(KVString("Amount"), &amount), "GetFormField");
    Check(amount.SetOrielScript(Source("Sub Exiting\nEnd Sub")), "field script");
    Check(form.Save(), "Save");
    const NOTEID id = form.GetNoteID();
    ExpectCompiled(id, "$$FormScript_O", "Sub Postopen");
    ExpectCompiled(id, "$$Script_O", "Dim total");
    // A field's object code is named after the field: "Amount" gives "$Amount_O".
    ExpectCompiled(id, "$Amount_O", "Sub Exiting");
    // The saved form is loaded again from what the note holds.
    KVOrielScript back;
    Check(form.GetOrielScript(&back), "GetOrielScript");
    EXPECT_EQ("Sub Postopen\nEnd Sub", Str(back.GetSource()));

    KVForm again = SaveAndReopen(form);
    Check(again.GetOrielScript(&back), "GetOrielScript again");
    EXPECT_EQ("Sub Postopen\nEnd Sub", Str(back.GetSource()));
    // SaveAndReopen saved the form a second time with its script unchanged; the item must still be
    // there once.
    ExpectCompiled(again.GetNoteID(), "$$FormScript_O", "Sub Postopen");
}

TEST_F(ScriptCompileTest, ASubformsScriptsAreCompiledAndPendingPropertiesKept) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Lines"), &subform));
    Check(subform.SetOrielScript(Source("Sub Queryopen\nEnd Sub")), "script");
    Check(subform.SetGlobalOrielScript(Source("Dim lines")), "global script");
    // Set in the same run: the reload after compiling must not undo them.
    Check(subform.SetComment(KVString("Order lines")), "comment");
    Check(subform.SetEventFormula(KVFormula(KVString("1+2")), 30), "formula");
    Check(subform.Save(), "Save");
    const NOTEID id = subform.GetNoteID();
    ExpectCompiled(id, "$$FormScript_O", "Sub Queryopen");
    ExpectCompiled(id, "$$Script_O", "Dim lines");
    // Event 30 belongs to slot 2, hence the item name "$$FormAction2".
    EXPECT_EQ(1u, ItemsNamed(ReadNote(id), "$$FormAction2").size());
    EXPECT_EQ("Order lines", Str(subform.GetComment()));
    KVOrielScript back;
    Check(subform.GetOrielScript(&back), "GetOrielScript");
    // The handle that did the save must itself hold the object code, without being closed and
    // opened again.
    EXPECT_TRUE(back.HasObjectCode());

    KVSubform again = SaveAndReopen(subform);
    EXPECT_EQ("Order lines", Str(again.GetComment()));
    Check(again.GetGlobalOrielScript(&back), "GetGlobalOrielScript");
    EXPECT_EQ("Dim lines", Str(back.GetSource()));
    EXPECT_TRUE(back.HasObjectCode());
}

} // namespace
} // namespace notetest
