// Fields in the rich text of a form note: the note's field list follows
// fields created, inserted and removed; renames and deletions carry the
// field's items along; pages and documents refuse fields.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "kvapi/design/forms/kvformup.h"

namespace {

using namespace fieldtest;

// Stores notes, opens them and compares two views of the same fields: the records in the rich text
// and the names in the note's list. StoreForm writes the raw items and returns the ID for
// OpenNote, Top gives the container body that the field functions take, and Listed reads the names
// from the open note, so changes show before a save.
class FormFieldsTest : public FieldsTest {
protected:
    // A form-class note (a "$Flags" letter makes it a page or subform)
    // whose "Body" holds the stored fields and whose "$Fields" lists them.
    NOTEID StoreForm(const std::string &flags, const std::vector<std::string> &names,
                     WORD noteClass = 0x0004) {
        // The reference comes first, then one record per name with default parts, so the stored
        // fields differ in name alone and stand in the order of the list.
        std::string records = Reference(1);
        for (const std::string &name : names) {
            FieldParts parts;
            parts.name = name;
            records += FieldRecord(parts);
        }
        std::vector<kvtest::RawItem> items = {{"Body", DATATYPE_COMPOSITE, records}};
        if (!flags.empty())
            items.push_back({"$Flags", DATATYPE_TEXT, flags});
        // Without names the note has no "$Fields" item at all, so the first field created in it
        // has to start the list.
        if (!names.empty())
            items.push_back({"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList(names)});
        return StoreNote(noteClass, items);
    }
    static std::string Reference(uint16_t id) { return std::string("\x83\x04", 2) + Word(id); }
    // A paragraph of text, a field of the name, more text.
    static std::string BetweenText(const std::string &name) {
        FieldParts parts;
        parts.name = name;
        // The text on both sides has the default font ID of FieldParts, 0x0A000001, so text and
        // field start out in the same font.
        return Reference(1) + loadtest::WordRun(0x0A000001, "before ") + FieldRecord(parts) +
               loadtest::WordRun(0x0A000001, " after");
    }
    static std::vector<std::string> Listed(KVNote &note) {
        KVText names = KVGetFormFieldNames(note.GetNoteBody());
        std::vector<std::string> out;
        for (uint32_t i = 0; i < names.GetCount(); ++i)
            out.push_back(KVString(names[i]).GetTextPtr());
        return out;
    }
    static KVRTContainerBody *Top(KVRichText &rt) {
        // The cast is unchecked: it relies on the top container of a rich text being a
        // KVRTContainerBody.
        return static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    }
};

TEST_F(FormFieldsTest, CreatingAFieldRegistersItAndADuplicateNameIsRefused) {
    NOTEID id = StoreForm("", {"Existing"});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field;
    ASSERT_EQ(KVNOERROR, KVCreateFormField(Top(rt), KVString("Amount"), 47, nullptr, &field));
    EXPECT_EQ(47u, field.GetType());
    EXPECT_EQ((std::vector<std::string>{"Existing", "Amount"}), Listed(note));
    // The second name differs from the stored "Existing" in case, and both tries ask for type 45
    // where "Amount" has 47: neither case nor type makes a taken name free.
    for (const char *name : {"Amount", "existing"})
        EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM,
                  KVCreateFormField(Top(rt), KVString(name), 45, nullptr, nullptr))
            << name;
    EXPECT_EQ((std::vector<std::string>{"Existing", "Amount"}), Listed(note));
    // A type that makes no field is reported by a thrown status, unlike the duplicate name, which
    // comes back as the return value.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { KVCreateFormField(Top(rt), KVString("Run"), 7, nullptr, nullptr); }));
    // Saved and loaded again, the new field is there.
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    // The order counts: the rich text is first written to the "Body" item, and the note is then
    // stored with it.
    ASSERT_EQ(KVNOERROR, note.Save());
    KVNote reopened = OpenNote(id);
    KVRichText back = Body(reopened);
    KVRTObject found;
    std::vector<std::string> names;
    KVRTBaseContainerBody *top = back.GetRTContainer().GetRTBaseContainerBody();
    // Type 44 finds both fields although "Amount" was created as 47. The search goes on from the
    // last hit, so the next one is taken into an object of its own and copied over after the call.
    // The loop ends on the first status other than KVNOERROR.
    for (KVSTATUS status = top->FindFirst(44, found); status == KVNOERROR;) {
        names.push_back(KVFormField(found).GetName().GetTextPtr());
        KVRTObject next;
        status = top->FindNext(found, 44, next);
        found = next;
    }
    EXPECT_EQ((std::vector<std::string>{"Existing", "Amount"}), names);
    EXPECT_EQ((std::vector<std::string>{"Existing", "Amount"}), Listed(reopened));
}

TEST_F(FormFieldsTest, PagesDocumentsAndFreeStandingRichTextTreatFieldsAsTheyMust) {
    struct Case {
        const char *what;
        std::string flags;
        WORD noteClass;
        KVSTATUS status;
    };
    // Page and subform share the class 0x0004, so the "$Flags" letter decides between them; the
    // document has no flags and is refused for its class.
    const Case cases[] = {
        {"page", "W", 0x0004, KVERR_CANNOT_INSERT_INTO_PAGE},
        {"document", "", 0x0001, KVERR_NOT_FORM_NOTE},
        {"subform", "U", 0x0004, KVNOERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreForm(c.flags, {}, c.noteClass);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // The field itself is not wanted here, so the result pointer is null. A refusal must show
        // in the status and also leave the list empty.
        EXPECT_EQ(c.status, KVCreateFormField(Top(rt), KVString("F"), 45, nullptr, nullptr));
        EXPECT_EQ(c.status == KVNOERROR ? std::vector<std::string>{"F"} : std::vector<std::string>{},
                  Listed(note));
    }
    // A free-standing container still refuses a duplicate, registers nothing.
    KVRTContainer loose(new KVRTContainerBody(0));
    auto *body = static_cast<KVRTContainerBody *>(loose.GetRTBaseContainerBody());
    ASSERT_EQ(KVNOERROR, KVCreateFormField(body, KVString("A"), 45, nullptr, nullptr));
    // There is no note's list to look in, so the clash has to be found among the container's own
    // fields. The other type, 46 against 45, makes no difference.
    EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, KVCreateFormField(body, KVString("A"), 46, nullptr, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, KVCreateFormField(body, KVString(), 45, nullptr, nullptr));
}

// Fields copied in are judged by the note they were copied out of: from a
// document they are refused, whether one field or a whole rich text comes.
TEST_F(FormFieldsTest, FieldsCopiedOutOfADocumentAreRefused) {
    struct Case {
        const char *what;
        WORD sourceClass;
        bool whole; // the source's whole rich text, else its field alone
        KVSTATUS status;
    };
    const Case cases[] = {
        {"a field of a document", 0x0001, false, KVERR_NOT_FORM_NOTE},
        {"a document's rich text", 0x0001, true, KVERR_NOT_FORM_NOTE},
        {"a field of a form", 0x0004, false, KVNOERROR},
        {"a form's rich text", 0x0004, true, KVNOERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A document gets the same field record and "$Fields" list here as a form does, so the
        // note class alone decides the outcome.
        KVNote source = OpenNote(StoreForm("", {"Copied"}, c.sourceClass));
        KVRichText from = Body(source);
        KVNote target = OpenNote(StoreForm("", {}));
        KVRichText into = Body(target);
        KVRTObject field;
        ASSERT_EQ(KVNOERROR, from.GetRTContainer().FindFirst(KVRTTYPE_FORMFIELD, &field));
        KVRTObject placed;
        // The target starts without fields and no field function is called on it, so a copied
        // field has to be registered by Append itself, in both of its forms.
        EXPECT_EQ(c.status, c.whole ? into.Append(from) : into.Append(field, &placed));
        EXPECT_EQ(c.status == KVNOERROR ? std::vector<std::string>{"Copied"} : std::vector<std::string>{},
                  Listed(target));
        KVRTObject landed;
        // The list alone would not show a field that was copied in but left unregistered, so the
        // target's rich text is searched as well.
        EXPECT_EQ(c.status == KVNOERROR ? KVNOERROR : KVWARN_NOT_FOUND,
                  into.GetRTContainer().FindFirst(KVRTTYPE_FORMFIELD, &landed));
    }
}

TEST_F(FormFieldsTest, RemovingFieldsTakesThemOffTheList) {
    NOTEID id = StoreForm("", {"One", "Two", "Three"});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer part(new KVRTContainerBody(0));
    // The name matches the listed "Two" except for case, but the container this field is put into
    // belongs to no note.
    KVFormField two(KVString("two"), 45);
    ASSERT_EQ(KVNOERROR, part.GetRTBaseContainerBody()->AppendChild(two.GetRTObjectBody()));
    // A container outside any note belongs to no form: nothing to remove.
    EXPECT_EQ(KVNOERROR, part.GetRTContainerBody()->RemoveFieldsFromForm());
    // One call on the top container takes the names of its three fields off the list.
    ASSERT_EQ(KVNOERROR, KVRemoveFieldsFromForm(Top(rt)));
    EXPECT_EQ(std::vector<std::string>{}, Listed(note));
    NOTEID doc = StoreForm("", {}, 0x0001);
    KVNote document = OpenNote(doc);
    KVRichText text = Body(document);
    // The document has no fields either, yet this is an error and not the quiet success of the
    // free-standing container: the class of the note is what counts.
    EXPECT_EQ(KVERR_NOT_FORM_NOTE, KVRemoveFieldsFromForm(Top(text)));
}

// The members of the container, its handle and the item: a field created
// through each is found by name (in any case), registered, and deleted
// again by name; the list forgets what the item takes off.
TEST_F(FormFieldsTest, FieldsAreCreatedFoundAndDeletedByNameThroughEveryHandle) {
    NOTEID id = StoreForm("", {"Existing"});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top = rt.GetRTContainer();
    KVFormField a, b, c;
    // A is made through the container body, B through the container handle and C through the rich
    // text item, each with a type of its own that the lookups below can check.
    ASSERT_EQ(KVNOERROR, Top(rt)->CreateFormField(KVString("A"), 45, nullptr, &a));
    ASSERT_EQ(KVNOERROR, top.CreateFormField(KVString("B"), 47, nullptr, &b));
    ASSERT_EQ(KVNOERROR, rt.CreateFormField(KVString("C"), 46, nullptr, &c));
    EXPECT_EQ((std::vector<std::string>{"Existing", "A", "B", "C"}), Listed(note));
    EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, rt.CreateFormField(KVString("b"), 45, nullptr, nullptr));
    // "a" and "c" look for names created in capitals. "Existing" comes from a stored record, whose
    // default data type 0x0500 loads as type 45.
    struct Case {
        const char *name;
        KVRTTYPE type;
    } cases[] = {{"a", 45}, {"B", 47}, {"c", 46}, {"Existing", 45}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        KVFormField viaBody, viaHandle, viaItem;
        ASSERT_EQ(KVNOERROR, Top(rt)->GetFormField(KVString(k.name), &viaBody));
        ASSERT_EQ(KVNOERROR, top.GetFormField(KVString(k.name), &viaHandle));
        ASSERT_EQ(KVNOERROR, rt.GetFormField(KVString(k.name), &viaItem));
        EXPECT_EQ(k.type, viaItem.GetType());
        // Comparing the bodies themselves, not their names, shows that the three lookups lead to
        // one field object and not to copies of it.
        EXPECT_TRUE(viaBody.GetRTObjectBody() == viaItem.GetRTObjectBody());
        EXPECT_TRUE(viaHandle.GetRTObjectBody() == viaItem.GetRTObjectBody());
    }
    // The handle starts out holding field A, so the null check proves that a failed search clears
    // the result instead of leaving the old field in it.
    KVFormField none = a;
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetFormField(KVString("Missing"), &none));
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, rt.GetFormField(KVString(), nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.DeleteFormField(KVString("Missing")));
    ASSERT_EQ(KVNOERROR, rt.DeleteFormField(KVString("a")));
    ASSERT_EQ(KVNOERROR, top.DeleteFormField(KVString("B")));
    // A null result pointer is allowed: the status alone tells whether the name is there. The
    // capitals show that the deletion by "a" hit the field "A".
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetFormField(KVString("A"), nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetFormField(KVString("B"), nullptr));
    EXPECT_EQ(KVNOERROR, rt.GetFormField(KVString("C"), nullptr));
    // The item takes every field of its rich text off the list.
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->RemoveFieldsFromForm());
    // "Existing" and "C" were the fields left in the rich text, so an empty list also needs A and
    // B to have gone from it when they were deleted.
    EXPECT_EQ(std::vector<std::string>{}, Listed(note));
    // Empty handles.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().GetFormField(KVString("C"), nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTContainer().DeleteFormField(KVString("C")));
}

TEST_F(FormFieldsTest, ARenameInAFormCarriesTheFieldsItemsAndDeletionDropsItsScripts) {
    // "Kept" is listed but has no field in "Body", so a list rebuilt from the rich text would lose
    // it: the rename and the deletions must touch just their own entry. "Other" is an item that
    // goes with none of the fields.
    NOTEID id = StoreNote(0x0004, {{"Body", DATATYPE_COMPOSITE,
                                    Reference(1) +
                                        [] {
                                            // The lambda is called on the spot, so that a record
                                            // with its own name can be built inside the item list.
                                            FieldParts parts;
                                            parts.name = "Old";
                                            return FieldRecord(parts);
                                        }()},
                                   {"Old", DATATYPE_TEXT, "value"},
                                   {"$$Old", DATATYPE_TEXT, "Sub Click"},
                                   {"Other", DATATYPE_TEXT, "x"},
                                   {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList({"Old", "Kept"})}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    ASSERT_FALSE(field.IsNull());
    ASSERT_EQ(KVNOERROR, field.SetName(KVString("New")));
    EXPECT_TRUE(note.HasItem(KVString("New")));
    EXPECT_TRUE(note.HasItem(KVString("$$New")));
    EXPECT_FALSE(note.HasItem(KVString("Old")));
    EXPECT_FALSE(note.HasItem(KVString("$$Old")));
    EXPECT_FALSE(note.HasItem(KVString("$New_O"))); // none was there, none is made
    // The new name takes the place of the old one: Old, Kept becomes New, Kept and not Kept, New.
    EXPECT_EQ((std::vector<std::string>{"New", "Kept"}), Listed(note));
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->DeleteThis());
    // The script had moved to "$$New" with the rename, so the deletion has to look for it under
    // the field's present name.
    EXPECT_FALSE(note.HasItem(KVString("$$New")));
    EXPECT_TRUE(note.HasItem(KVString("Other")));
    EXPECT_EQ((std::vector<std::string>{"Kept"}), Listed(note));
    KVFormField gone;
    // This field has no items in the note, so its deletion must also succeed when there is no
    // script to drop.
    ASSERT_EQ(KVNOERROR, KVCreateFormField(Top(rt), KVString("Gone"), 45, nullptr, &gone));
    EXPECT_EQ((std::vector<std::string>{"Kept", "Gone"}), Listed(note));
    ASSERT_EQ(KVNOERROR, gone.GetFormFieldBody()->DeleteThis());
    EXPECT_EQ((std::vector<std::string>{"Kept"}), Listed(note));
    // Both fields are deleted by now, so the search finds nothing and the handle is null.
    EXPECT_TRUE(FirstField(rt).IsNull());
}

// The field's own item follows a rename only when the form has it: an item
// already under the new name then refuses the rename of the item, and
// without an item of the old name it is left alone.
TEST_F(FormFieldsTest, ARenameMovesTheFieldsItemOnlyWhenTheFormHasOne) {
    struct Case {
        const char *what;
        bool oldItem;
        KVSTATUS expected;
    } cases[] = {
        {"item of the old name and of the new", true, KVERR_ITEM_ALREADY_EXISTS},
        {"item of the new name alone", false, KVNOERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FieldParts parts;
        parts.name = "Old";
        std::vector<kvtest::RawItem> items = {{"Body", DATATYPE_COMPOSITE, Reference(1) + FieldRecord(parts)},
                                              {"New", DATATYPE_TEXT, "there before"}};
        if (c.oldItem)
            items.push_back({"Old", DATATYPE_TEXT, "value"});
        KVNote note = OpenNote(StoreNote(0x0004, items));
        KVRichText rt = Body(note);
        KVFormField field = FirstField(rt);
        ASSERT_FALSE(field.IsNull());
        // The status speaks of the item. In the first case the item "Old" cannot move, yet the
        // field itself is renamed, as the next check shows. In the second there is no item to
        // move, so the "New" already there is no obstacle.
        EXPECT_EQ(c.expected, field.SetName(KVString("New")));
        EXPECT_EQ(std::string("New"), field.GetName().GetTextPtr());
        // An item that could not move stays under its old name, and the text read below shows that
        // the one under "New" was not overwritten.
        EXPECT_EQ(c.oldItem, note.HasItem(KVString("Old")) != 0);
        KVText before;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("New"), &before));
        EXPECT_EQ(std::string("there before"), KVString(before[0]).GetTextPtr());
    }
}

// Renames that hand each name on to the next field, and an item deleted
// between them: every item keeps its body and its value under its last
// name, in the note and once saved.
TEST_F(FormFieldsTest, RenamesHandingNamesOnKeepEveryItemWithItsValue) {
    std::string records = Reference(1);
    for (const char *name : {"A", "B", "C"}) {
        FieldParts parts;
        parts.name = name;
        records += FieldRecord(parts);
    }
    NOTEID id = StoreNote(0x0004, {{"Body", DATATYPE_COMPOSITE, records},
                                   {"A", DATATYPE_TEXT, "a"},
                                   {"B", DATATYPE_TEXT, "b"},
                                   {"C", DATATYPE_TEXT, "c"},
                                   {"$$B", DATATYPE_TEXT, "Sub Click"},
                                   {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList({"A", "B", "C"})}});
    KVNote note = OpenNote(id);
    // Gives the body behind an item name, so that later checks can tell whether a name still leads
    // to the same item and not just to some item.
    auto bodyOf = [&](const char *name) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString(name), &item)) << name;
        return item.GetItemBody();
    };
    KVItemBody *a = bodyOf("A"), *b = bodyOf("B");
    KVRichText rt = Body(note);
    std::vector<KVFormField> fields;
    // The handles are collected before the renames, in the order of the records: index 0 is A, 1
    // is B, 2 is C. From here on the index identifies a field, as the names change hands.
    KVForEachFormField(Top(rt), [&](KVFormFieldBody *field) { fields.push_back(KVFormField(field)); });
    ASSERT_EQ(3u, fields.size());
    // A to X, B to A, C to B, X to C.
    ASSERT_EQ(KVNOERROR, fields[0].SetName(KVString("X")));
    // This works because A has just been vacated; an item still there would refuse the item of B.
    // The values travel like this: "a" from A over X to C, "b" from B to A, "c" from C to B.
    ASSERT_EQ(KVNOERROR, fields[1].SetName(KVString("A")));
    ASSERT_EQ(KVNOERROR, fields[2].SetName(KVString("B")));
    ASSERT_EQ(KVNOERROR, fields[0].SetName(KVString("C")));
    EXPECT_EQ(a, bodyOf("C"));
    EXPECT_EQ(b, bodyOf("A"));
    EXPECT_TRUE(note.HasItem(KVString("$$A")));
    // The third field's item goes; its name is taken again at once.
    ASSERT_EQ(KVNOERROR, note.DeleteItem(KVString("B")));
    // The third field has no item any more, so the field alone is renamed and no item "D" may
    // appear. That leaves B free for the second field, whose item and script come back from "A"
    // and "$$A".
    ASSERT_EQ(KVNOERROR, fields[2].SetName(KVString("D")));
    ASSERT_EQ(KVNOERROR, fields[1].SetName(KVString("B")));
    EXPECT_EQ(b, bodyOf("B"));
    EXPECT_EQ(a, bodyOf("C"));
    EXPECT_TRUE(note.HasItem(KVString("$$B")));
    EXPECT_FALSE(note.HasItem(KVString("A")));
    ASSERT_EQ(KVNOERROR, note.Save());

    std::map<std::string, std::string> saved;
    // The stored note is read item by item, and the filter includes the passing names X and D, so
    // an item left behind under one of them would show up in the map.
    for (const kvtest::RawItem &item : ReadNote(id))
        for (const char *name : {"A", "B", "C", "D", "X", "$$A", "$$B", "$$C", "$$D", "$$X"})
            if (item.name == name)
                saved[item.name] = item.data;
    // The value "c" is absent because its item was deleted above.
    EXPECT_EQ((std::map<std::string, std::string>{{"B", "b"}, {"C", "a"}, {"$$B", "Sub Click"}}), saved);
}

TEST_F(FormFieldsTest, RichTextWithFieldsComingFromAnotherNoteBringsTheListInStep) {
    NOTEID source = StoreForm("", {"Alpha", "Beta"});
    NOTEID target = StoreForm("", {"Stale"});
    KVNote from = OpenNote(source);
    KVNote to = OpenNote(target);
    KVRichText rt = Body(from);
    // The target already has a "Body" with the field "Stale", which the source's rich text
    // replaces. No field function is called, so the list has to be brought in step by CreateItem
    // itself: "Stale" goes, and the two new names come in the source's order.
    ASSERT_EQ(KVNOERROR,
              to.GetNoteBody()->CreateItem(KVString("Body"), rt, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta"}), Listed(to));
}

// A font applied over a stretch of a form's rich text reaches the fields in
// it: the field's font style and the font ID of its record change, and the
// form saved and read again shows the new font on the field.
TEST_F(FormFieldsTest, AFontOverARangeCoveringAFieldChangesTheFieldsFontForGood) {
    struct Case {
        const char *what;
        KVFontStyle style;
        const char *face;
        uint32_t size;
        uint16_t attributes;
    };
    // The top byte 0x0E gives the 14 points, the byte 0x01 the bold flag and the low byte 4 the
    // standard face, so this style needs no font table.
    KVFontStyle courier(0x0E000104u, static_cast<const KVFontTable *>(nullptr));
    // This face is given by name, and the stored note has no item for fonts. The name therefore
    // has to be saved along with the form and found again for the checks on the reopened note to
    // hold.
    KVFontStyle own(0, 0, KVString("Palatino Linotype"), 1, 0);
    ASSERT_EQ(KVNOERROR, own.SetPointSize(18));
    ASSERT_EQ(KVNOERROR, own.SetAttributes(KVSETFONTSTYLEFLAGS_ITALIC));
    const Case cases[] = {
        {"standard face, bold, 14 points", courier, "Default Monospace", 14, KVSETFONTSTYLEFLAGS_BOLD},
        {"a face of the note's own font table", own, "Palatino Linotype", 18, KVSETFONTSTYLEFLAGS_ITALIC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreNote(0x0004, {{"Body", DATATYPE_COMPOSITE, BetweenText("Amount")},
                                       {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList({"Amount"})}});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        // The range runs from the start of the rich text to its end, so it takes in the text on
        // both sides and the field between them.
        ASSERT_EQ(KVNOERROR, rt.SetFontStyle(start, end, c.style, KVSETFONTSTYLEFLAGS_ALL));
        // Looking at the field before the save tells a style that was not applied from one that
        // was not stored.
        EXPECT_STREQ(c.face, FirstField(rt).GetFontStyle().GetFaceName().GetTextPtr());
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());

        KVNote reopened = OpenNote(id);
        KVRichText back = Body(reopened);
        KVFormField field = FirstField(back);
        ASSERT_FALSE(field.IsNull());
        const KVFontStyle font = field.GetFontStyle();
        EXPECT_STREQ(c.face, font.GetFaceName().GetTextPtr());
        EXPECT_EQ(c.size, font.GetPointSize());
        EXPECT_EQ(c.attributes, font.GetAttributes());
        // The ID for the named face is not fixed beforehand, so the style is compared with the
        // record instead of a constant.
        EXPECT_EQ(font.GetFontID(), uint32_t(ReadField(field).FontID));
    }
}

// The field's own cursor forms: the range form leaves a field the range
// does not cover alone, the cursor form takes only a cursor at the field.
TEST_F(FormFieldsTest, TheFieldsCursorFormsOfSetFontStyleKeepToTheirRange) {
    NOTEID id = StoreNote(0x0004, {{"Body", DATATYPE_COMPOSITE, BetweenText("Amount")}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    KVFormFieldBody *body = field.GetFormFieldBody();
    KVRTCursor first, last, atField;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&first));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&last));
    ASSERT_EQ(KVNOERROR, body->GetCursor(&atField));
    const KVFontStyle bold(0x0A000101u, static_cast<const KVFontTable *>(nullptr));
    struct Case {
        const char *what;
        // The table refers to the cursors and does not copy them, so they must outlive it.
        const KVRTCursor &start, &end;
        KVSTATUS status;
        uint32_t fontID;
    };
    // The cases share one field, so their order matters: the first three must leave its font as
    // stored, and the last changes it for the checks after the loop. A range includes its start
    // but not its end: one ending at the field misses it, one starting there covers it.
    const Case cases[] = {
        {"range ending where the field starts", first, atField, KVNOERROR, 0x0A000001},
        {"range starting at the end", last, last, KVNOERROR, 0x0A000001},
        {"end before start", last, first, KVERR_INVALID_PARAMETER, 0x0A000001},
        {"range from the field to the end", atField, last, KVNOERROR, 0x0A000101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, body->SetFontStyle(c.start, c.end, bold, KVSETFONTSTYLEFLAGS_BOLD));
        EXPECT_EQ(c.fontID, field.GetFontStyle().GetFontID());
        // The style object and the stored record are checked apart, since a change has to reach
        // both.
        EXPECT_EQ(c.fontID, uint32_t(ReadField(field).FontID));
    }
    const KVFontStyle large(0x10000001u, static_cast<const KVFontTable *>(nullptr));
    // This cursor stands at the start of the text before the field, so the style is refused and
    // the record keeps the 0x0A000101 of the last case.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetFontStyle(first, large));
    EXPECT_EQ(0x0A000101u, uint32_t(ReadField(field).FontID));
    EXPECT_EQ(KVNOERROR, body->SetFontStyle(atField, large));
    // Called without flags, the cursor form takes over the whole style: the size byte goes from
    // 0x0A to 0x10, and the bold 0x0100 set above is gone.
    EXPECT_EQ(0x10000001u, uint32_t(ReadField(field).FontID));
    // An empty style is an error even though the range covers the field.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->SetFontStyle(first, last, KVFontStyle(), 0));
}

} // namespace
