// Registering the form fields of rich text with the note that holds it.
#include "kvapi/design/forms/kvformup.h"

#include <cstring>
#include <vector>

#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace {

constexpr char kFieldsItem[] = "$Fields";
constexpr uint32_t kTypeText = 0x0500;
constexpr uint32_t kTypeTextList = 0x0501;

enum class Target { kNone, kSharedField, kForm, kSubform };

// The note whose rich text holds the object's tree; null when none.
KVNoteBody *NoteOf(const KVRTObjectBody *object) {
    KVRichText item;
    return KVHoldingNote(object, &item);
}

// What receives fields, by the note type word; refusals as statuses.
KVSTATUS Classify(KVNoteBody *note, Target *target) {
    *target = Target::kNone;
    if (note == nullptr)
        return KVNOERROR;
    switch (note->GetNoteType()) {
    case 0x0400:
        *target = Target::kSharedField;
        return KVNOERROR;
    case 0x10004:
    case 0x18004:
        *target = Target::kForm;
        return KVNOERROR;
    case 0x20004:
        *target = Target::kSubform;
        return KVNOERROR;
    case 0x30004:
        return KVERR_CANNOT_INSERT_INTO_PAGE;
    default:
        return KVERR_NOT_FORM_NOTE;
    }
}

// The fields of the object's subtree in document order (the object itself
// when it is one).
KVSTATUS FieldsOf(const KVRTObjectBody *object, std::vector<KVFormFieldBody *> *fields) {
    if (object->IsType(KVRTTYPE_FORMFIELD)) {
        fields->push_back(const_cast<KVFormFieldBody *>(static_cast<const KVFormFieldBody *>(object)));
        return KVNOERROR;
    }
    if (!object->IsType(KVRTTYPE_CONTAINER) || !object->IsBaseContainer())
        return KVNOERROR;
    KVForEachFormField(static_cast<const KVRTBaseContainerBody *>(object),
                       [&](KVFormFieldBody *field) { fields->push_back(field); });
    return KVNOERROR;
}

// The named subform elements of the object's subtree in document order
// (the object itself when it is one); *any tells whether a subform of
// either kind is there.
void SubformsOf(const KVRTObjectBody *object, std::vector<const KVRTSubformBody *> *named, bool *any) {
    auto take = [&](const KVRTObjectBody *candidate) {
        if (candidate->GetClassID() != KVCLASSID_RTSubformBody)
            return;
        *any = true;
        if (candidate->GetType() == KVRTTYPE_SUBFORM)
            named->push_back(static_cast<const KVRTSubformBody *>(candidate));
    };
    take(object);
    if (object->IsType(KVRTTYPE_CONTAINER) && object->IsBaseContainer())
        KVWalkRTObjects(static_cast<const KVRTBaseContainerBody *>(object), [&](KVRTObjectBody *child) {
            take(child);
            return true;
        });
}

// The field names of the subform design of that name in the note's
// database: false when the database holds none, or one that cannot be
// opened or read (then it brings no fields and is not listed).
bool DesignFieldNames(KVNoteBody *note, const KVString &name, std::vector<KVString> *names) {
    if (note == nullptr || note->GetDatabaseBody() == nullptr || name.GetByteCount() == 0)
        return false;
    KVDatabase db;
    db = note->GetDatabaseBody();
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    bool found = false;
    try {
        KVSubform subform;
        KVRichText body;
        if (db.SubformExists(name) && db.GetSubform(name, &subform) == KVNOERROR &&
            subform.Open() == KVNOERROR) {
            if (subform.GetSubformBody(&body) == KVNOERROR) {
                KVForEachFormField(body.GetRTContainer().GetRTBaseContainerBody(),
                                   [&](KVFormFieldBody *field) { names->push_back(field->GetName()); });
                found = true;
            }
            subform.Close();
        }
    } catch (KVSTATUS) {
        names->clear();
        found = false;
    }
    KVSetThrowAllErrors(throwAll);
    return found;
}

bool SameName(const KVString &a, const KVString &b) {
    return KVSameFieldName(a, b);
}

std::vector<KVString> ReadNames(KVNoteBody *note) {
    std::vector<KVString> names;
    KVItemBody *body = note->GetItemBody(kFieldsItem, sizeof kFieldsItem - 1);
    if (body == nullptr || (body->GetVDBType() != kTypeText && body->GetVDBType() != kTypeTextList))
        return names;
    KVText text;
    text.Assign(note, static_cast<KVTextBody *>(body));
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        names.emplace_back(text[i]);
    return names;
}

// The form or page body that keeps the field list of the object's rich
// text itself: the note's, when it is opened as a form or page and the
// rich text is its "$Body"; else null.
KVFormBody *ListOwner(KVNoteBody *note, const KVRTObjectBody *object) {
    if (note == nullptr)
        return nullptr;
    const KVCLASSID id = note->GetClassID();
    if (id != KVCLASSID_FormBody && id != KVCLASSID_PageBody)
        return nullptr;
    auto *form = static_cast<KVFormBody *>(note);
    KVRichText item, body;
    if (!form->isOpen || !note->HasItem(KVString("$Body")) || object->GetRichTextItem(&item) != KVNOERROR ||
        item.GetRichTextBody() == nullptr || form->GetFormBody(&body) != KVNOERROR)
        return nullptr;
    return body.GetRichTextBody() == item.GetRichTextBody() ? form : nullptr;
}

bool SameList(const std::vector<KVString> &a, const std::vector<KVString> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].GetByteCount() != b[i].GetByteCount() ||
            std::memcmp(a[i].GetTextPtr(), b[i].GetTextPtr(), a[i].GetByteCount()) != 0)
            return false;
    return true;
}

KVSTATUS WriteNames(KVNoteBody *note, const std::vector<KVString> &names) {
    if (names.empty())
        return note->DeleteItem(KVString(kFieldsItem), 1);
    // An unchanged list stays as stored.
    if (SameList(ReadNames(note), names))
        return KVNOERROR;
    KVText text;
    for (const KVString &name : names) {
        KVSTATUS status = text.Append(name);
        if (status != KVNOERROR)
            return status;
    }
    return note->CreateItem(KVString(kFieldsItem), text, 0x0004, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

bool Listed(const std::vector<KVString> &names, const KVString &name) {
    for (const KVString &listed : names)
        if (SameName(listed, name))
            return true;
    return false;
}

// Whether the two notes lie in different databases.
bool OtherDatabase(KVDatabaseBody *target, KVDatabaseBody *source) {
    if (target == nullptr || source == nullptr || target == source)
        return false;
    const TIMEDATE a = target->GetDatabaseID();
    const TIMEDATE b = source->GetDatabaseID();
    return a.Innards[0] != b.Innards[0] || a.Innards[1] != b.Innards[1];
}

bool OtherDatabase(KVNoteBody *target, KVNoteBody *source) {
    return target != nullptr && source != nullptr &&
           OtherDatabase(target->GetDatabaseBody(), source->GetDatabaseBody());
}

// Whether a shared-field reference comes from another database than the
// target's: by its source note, or, for a copy that lies in no note, by
// the shared field the copy carries along.
bool ReferenceFromOtherDatabase(KVNoteBody *target, KVNoteBody *source, const KVFormFieldBody *field) {
    if (source != nullptr)
        return OtherDatabase(target, source);
    const KVSharedField shared = field->GetSharedField();
    return target != nullptr && OtherDatabase(target->GetDatabaseBody(), shared.GetDatabaseBody());
}

} // namespace

KVSTATUS KVAddFieldsToForm(KVRTContainerBody *target, const KVRTObjectBody *object) {
    if (target == nullptr || object == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVAddFieldsToForm(target, object, NoteOf(object));
}

KVSTATUS KVAddFieldsToForm(KVRTContainerBody *target, const KVRTObjectBody *object, KVNoteBody *source) {
    if (target == nullptr || object == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        std::vector<KVFormFieldBody *> fields;
        KVSTATUS status = FieldsOf(object, &fields);
        if (status != KVNOERROR)
            return KVReturnError(status);
        std::vector<const KVRTSubformBody *> subforms;
        bool anySubform = false;
        SubformsOf(object, &subforms, &anySubform);
        if (fields.empty() && !anySubform)
            return KVNOERROR;
        KVNoteBody *note = NoteOf(target);
        Target kind;
        if ((status = Classify(note, &kind)) != KVNOERROR)
            return KVReturnError(status);
        if (source != nullptr && (source->GetNoteType() & 0x0004) == 0)
            return KVReturnError(KVERR_NOT_FORM_NOTE);
        const bool otherDatabase = OtherDatabase(note, source);
        KVRTObject top;
        if ((status = target->GetTopParentContainer(&top, 0)) != KVNOERROR)
            return KVReturnError(status);
        KVRTObject objectTop;
        const bool elsewhere = object->GetTopParentContainer(&objectTop, 0) != KVNOERROR ||
                               objectTop.GetRTObjectBody() != static_cast<KVRTObjectBody *>(target);
        std::vector<KVFormFieldBody *> present;
        if ((status = FieldsOf(top.GetRTObjectBody(), &present)) != KVNOERROR)
            return KVReturnError(status);
        // The fields of the subform designs that the named subforms bring
        // along (none from another database, where the designs are not).
        std::vector<std::vector<KVString>> designFields(subforms.size());
        std::vector<bool> designed(subforms.size(), false);
        for (size_t i = 0; i < subforms.size(); ++i)
            designed[i] = DesignFieldNames(note, subforms[i]->GetName(), &designFields[i]);
        if (elsewhere) {
            for (KVFormFieldBody *field : fields)
                for (KVFormFieldBody *other : present)
                    if (other != field && SameName(field->GetName(), other->GetName()))
                        return KVReturnError(KVERR_FIELD_ALREADY_IN_FORM);
            std::vector<const KVRTSubformBody *> presentSubforms;
            bool ignored = false;
            SubformsOf(top.GetRTObjectBody(), &presentSubforms, &ignored);
            for (size_t i = 0; i < subforms.size(); ++i) {
                for (const KVRTSubformBody *other : presentSubforms)
                    if (other != subforms[i] && SameName(subforms[i]->GetName(), other->GetName()))
                        return KVReturnError(KVERR_SUBFORM_DUPLICATE_NAME);
                for (const KVString &name : designFields[i])
                    for (KVFormFieldBody *other : present)
                        if (SameName(name, other->GetName()))
                            return KVReturnError(KVERR_FIELD_ALREADY_IN_FORM);
            }
        }
        if (kind == Target::kNone || kind == Target::kSharedField)
            return KVNOERROR;
        const KVSTATUS whenListed = kind == Target::kSubform ? KVERR_ITEM_ALREADY_EXISTS : KVNOERROR;
        if (!elsewhere) {
            // The whole rich text came in: the list is built from it again
            // and its named subforms are listed (those listed stay once).
            if (KVFormBody *form = ListOwner(note, target)) {
                if ((status = form->ReloadFormFieldObjectList()) != KVNOERROR)
                    return status;
            } else {
                // Its fields make the list, those already listed keep their
                // places.
                std::vector<KVString> names = ReadNames(note), fresh;
                for (const KVString &name : names)
                    for (KVFormFieldBody *field : present)
                        if (SameName(name, field->GetName()) && !Listed(fresh, name))
                            fresh.push_back(name);
                for (KVFormFieldBody *field : present)
                    if (!Listed(fresh, field->GetName()))
                        fresh.push_back(field->GetName());
                if ((status = WriteNames(note, fresh)) != KVNOERROR)
                    return KVReturnError(status);
            }
            for (const KVRTSubformBody *subform : subforms)
                if ((status = KVAddSubformName(note, subform->GetName(), KVNOERROR)) != KVNOERROR)
                    return status;
            return KVNOERROR;
        }
        KVFormBody *form = ListOwner(note, target);
        std::vector<KVString> names = form == nullptr ? ReadNames(note) : std::vector<KVString>();
        for (KVFormFieldBody *field : fields) {
            if (field->IsShared() && ReferenceFromOtherDatabase(note, source, field) &&
                (status = field->Unshare()) != KVNOERROR)
                return KVReturnError(status);
            if (form != nullptr) {
                if (!form->IsListedFormField(field) && (status = form->AddFormField(field)) != KVNOERROR)
                    return status;
            } else if (!Listed(names, field->GetName())) {
                names.push_back(field->GetName());
            }
        }
        // A subform keeps its fields' placeholders at once; a form body
        // writes them when saved.
        if (form == nullptr && kind == Target::kSubform)
            for (KVFormFieldBody *field : fields)
                if ((status = KVWriteFieldPlaceholder(note, field)) != KVNOERROR)
                    return status;
        // The fields of an included subform's design live in that design: a
        // form body lists only its own rich text's fields, other notes list
        // their names.
        if (!otherDatabase && form == nullptr)
            for (size_t i = 0; i < subforms.size(); ++i)
                for (const KVString &name : designFields[i])
                    if (!Listed(names, name))
                        names.push_back(name);
        if (form == nullptr && (status = WriteNames(note, names)) != KVNOERROR)
            return KVReturnError(status);
        if (!otherDatabase)
            for (size_t i = 0; i < subforms.size(); ++i)
                if (designed[i] &&
                    (status = KVAddSubformName(note, subforms[i]->GetName(), whenListed)) != KVNOERROR)
                    return status;
        return KVNOERROR;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRemoveFieldsFromForm(KVRTContainerBody *container) {
    if (container == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        KVNoteBody *note = NoteOf(container);
        Target kind;
        KVSTATUS status = Classify(note, &kind);
        // A page keeps a field list too.
        if (status == KVERR_CANNOT_INSERT_INTO_PAGE)
            status = KVNOERROR;
        // A rich text of no note belongs to no form: nothing to take off.
        if (note == nullptr)
            return KVNOERROR;
        if (kind == Target::kSharedField)
            status = KVERR_NOT_FORM_NOTE;
        if (status != KVNOERROR)
            return KVReturnError(status);
        std::vector<KVFormFieldBody *> fields;
        if ((status = FieldsOf(container, &fields)) != KVNOERROR)
            return KVReturnError(status);
        if (KVFormBody *form = ListOwner(note, container)) {
            for (KVFormFieldBody *field : fields)
                if (form->IsListedFormField(field) && (status = form->RemoveFormField(field)) != KVNOERROR)
                    return status;
            return KVNOERROR;
        }
        std::vector<KVString> names = ReadNames(note), kept;
        for (const KVString &name : names) {
            bool leaving = false;
            for (KVFormFieldBody *field : fields)
                leaving = leaving || SameName(name, field->GetName());
            if (!leaving)
                kept.push_back(name);
        }
        if (kept.size() == names.size())
            return KVNOERROR;
        status = WriteNames(note, kept);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVConvertFieldsAndSubforms(KVRTContainerBody *container) {
    if (container == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<KVFormFieldBody *> fields;
    KVSTATUS status = FieldsOf(container, &fields);
    for (size_t i = 0; status == KVNOERROR && i < fields.size(); ++i)
        if (fields[i]->IsShared())
            status = fields[i]->Unshare();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVCreateFormField(KVRTContainerBody *container, const KVString &name, KVRTTYPE type,
                           KVRTCursor *cursor, KVFormField *field) {
    if (container == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVFormField created(name, type); // its refusals are thrown
    KVRTObject placed;
    KVSTATUS status = container->InsertObject(created, 1, 0, 1, cursor, &placed);
    if (status == KVNOERROR && field != nullptr)
        *field = created;
    return status;
}

KVSTATUS KVRemoveFormFieldName(KVNoteBody *note, const KVString &name) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::vector<KVString> names = ReadNames(note), kept;
    for (const KVString &listed : names)
        if (!SameName(listed, name))
            kept.push_back(listed);
    if (kept.size() == names.size())
        return KVNOERROR;
    KVSTATUS status = WriteNames(note, kept);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRenameFormFieldName(KVNoteBody *note, const KVString &oldName, const KVString &newName) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::vector<KVString> names = ReadNames(note);
    bool renamed = false;
    for (KVString &listed : names)
        if (SameName(listed, oldName)) {
            listed = newName;
            renamed = true;
        }
    if (!renamed)
        return KVNOERROR;
    KVSTATUS status = WriteNames(note, names);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVText KVGetFormFieldNames(KVNoteBody *note) {
    KVText text;
    if (note != nullptr)
        for (const KVString &name : ReadNames(note))
            text.Append(name);
    return text;
}

namespace {

// Whether the item of that name holds what the field list wrote there: a
// marked placeholder, or the one number 0.0 or minimum time of a number or
// time field's.
bool IsPlaceholder(KVNoteBody *note, const KVString &name) {
    KVItemBody *body = note->GetItemBody(name.GetTextPtr(), name.GetByteCount());
    if (body == nullptr)
        return false;
    if (body->GetFlags() & 0x0100)
        return true;
    const uint16_t type = body->GetVDBType();
    if (type == 0x0300 || type == 0x0301) {
        KVNumbers numbers;
        return note->GetItem(name, &numbers) == KVNOERROR && numbers.GetCount() == 1 && numbers[0] == 0.0;
    }
    if (type == 0x0400 || type == 0x0401) {
        KVDatetimes times;
        if (note->GetItem(name, &times) != KVNOERROR || times.GetCount() != 1)
            return false;
        const KVDatetime held = times[0], minimum(KVDATETIMESPECIAL_MINIMUM);
        return std::memcmp(held.GetTIMEDATE(), minimum.GetTIMEDATE(), sizeof(TIMEDATE)) == 0;
    }
    return false;
}

} // namespace

KVSTATUS KVWriteFieldPlaceholder(KVNoteBody *note, KVFormFieldBody *field) {
    if (note == nullptr || field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        const KVString name = field->GetName();
        const uint16_t type = field->GetDataType();
        KVItemBody *held = note->GetItemBody(name.GetTextPtr(), name.GetByteCount());
        if (held != nullptr && (held->GetFlags() & 0x0100) == 0)
            return KVNOERROR;
        KVSTATUS status;
        if (type == 0x0300 || type == 0x0301) {
            KVNumbers numbers;
            if ((status = note->CreateItem(name, &numbers, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME)) ==
                KVNOERROR)
                numbers << 0.0;
        } else if (type == 0x0400 || type == 0x0401) {
            KVDatetimes times;
            if ((status = note->CreateItem(name, &times, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME)) ==
                KVNOERROR)
                times << KVDatetime(KVDATETIMESPECIAL_MINIMUM);
        } else {
            // A placeholder of this kind already there stays as it is.
            if (held != nullptr && held->GetVDBType() == 0)
                return KVNOERROR;
            status = note->CreateItem(name, 0, nullptr, 0, 0x0100, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        }
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVWriteFormFieldItems(KVNoteBody *note, const std::vector<KVFormFieldBody *> &fields) {
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        std::vector<KVString> names;
        for (KVFormFieldBody *field : fields)
            names.push_back(field->GetName());
        // Placeholders of fields gone since the list was last written; the
        // names come from the note, so only placeholders go, never an item
        // of the design.
        for (const KVString &stale : ReadNames(note)) {
            if (Listed(names, stale) || stale.GetByteCount() == 0 || stale.GetTextPtr()[0] == '$')
                continue;
            if (IsPlaceholder(note, stale)) {
                KVSTATUS status = note->DeleteItem(stale, 1);
                if (status != KVNOERROR)
                    return KVReturnError(status);
            }
        }
        for (KVFormFieldBody *field : fields) {
            KVSTATUS status = KVWriteFieldPlaceholder(note, field);
            if (status != KVNOERROR)
                return status;
        }
        KVSTATUS status = WriteNames(note, names);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVAddFormFieldName(KVNoteBody *note, KVFormFieldBody *field) {
    if (note == nullptr || field == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    try {
        std::vector<KVString> names = ReadNames(note);
        const KVString name = field->GetName();
        if (!Listed(names, name)) {
            names.push_back(name);
            KVSTATUS status = WriteNames(note, names);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        KVSTATUS status = KVWriteFieldPlaceholder(note, field);
        if (status != KVNOERROR)
            return status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // The field's script follows it into the note; a script that cannot be
    // copied is left behind (throw-all is on for the copy and put back
    // after), and the field stays registered.
    kvaction::ThrowAll on(1);
    try {
        KVOrielScript script;
        if (field->GetOrielScript(&script) == KVNOERROR && !script.IsNull())
            field->SetOrielScript(script, note);
    } catch (KVSTATUS) {
    }
    return KVNOERROR;
}
