// Keeping the field list of a form or subform in step with the form fields
// of its rich text: fields coming into the rich text are refused or
// registered, fields leaving it are taken off the list, and shared-field
// references from another database become ordinary fields.
//
// The list is the note's "$Fields" text list (one entry per field name, in
// the order the fields came in). A form or page opened as such keeps it as
// its body's field list and writes it when saved; for any other note it is
// kept here in the note's item directly. Both write it through
// KVWriteFormFieldItems.
//
// Thread rule: used on the thread of the note's session.
#ifndef KVFORMUP_H
#define KVFORMUP_H

#include <vector>

#include "kvapi/design/fields/kvformf.h"

class KVNoteBody;
class KVRTContainerBody;
class KVRTCursor;

// Runs before an object (a field, or any container holding fields) enters
// the target container, and for a whole rich text that has come into a
// note (the object then is the target's own top container, and the list is
// brought in step with the rich text instead). A target in a page answers
// KVERR_CANNOT_INSERT_INTO_PAGE, in a note that is no form, subform or
// shared field KVERR_NOT_FORM_NOTE; fields taken from a note that is not of
// the form class KVERR_NOT_FORM_NOTE; a field named like one of the target's
// rich text KVERR_FIELD_ALREADY_IN_FORM. Nothing is registered for a
// free-standing target or a shared field. Objects without fields: 0.
KVSTATUS KVAddFieldsToForm(KVRTContainerBody *target, const KVRTObjectBody *object);
// The same for a copy about to enter the target: the copy lies in no note,
// so the note its original was taken from (null for none) is the source
// whose class and database decide.
KVSTATUS KVAddFieldsToForm(KVRTContainerBody *target, const KVRTObjectBody *object, KVNoteBody *source);
// Takes the fields of the container off the list of the form, subform or
// page that holds it; KVERR_NOT_FORM_NOTE for any other note.
KVSTATUS KVRemoveFieldsFromForm(KVRTContainerBody *container);
// Every shared-field reference below the container becomes an ordinary
// field.
KVSTATUS KVConvertFieldsAndSubforms(KVRTContainerBody *container);
// A new field of the name and type inserted at the cursor (appended
// without one) and registered; field (may be null) gets it. A null name:
// KVERR_NULL_STRING_PARAMETER; the field's constructor throws its refusals.
KVSTATUS KVCreateFormField(KVRTContainerBody *container, const KVString &name, KVRTTYPE type,
                           KVRTCursor *cursor, KVFormField *field);
// Takes one name off the note's field list (nothing when it is not there).
KVSTATUS KVRemoveFormFieldName(KVNoteBody *note, const KVString &name);
// Renames one entry of the note's field list in its place (nothing when
// the old name is not there).
KVSTATUS KVRenameFormFieldName(KVNoteBody *note, const KVString &oldName, const KVString &newName);
// The entries of the note's field list ("$Fields"); empty without one.
KVText KVGetFormFieldNames(KVNoteBody *note);
// Writes the field list of the fields into the note: "$Fields" with their
// names in order (deleted when there are none; left as it stands when it
// lists them already), each field's placeholder item, and the deletion of
// the placeholder items of names no longer listed. Items that are no
// placeholders, and "$" items, are never deleted or replaced.
KVSTATUS KVWriteFormFieldItems(KVNoteBody *note, const std::vector<KVFormFieldBody *> &fields);
// Lists one field in the note's "$Fields" (unless listed) and writes its
// placeholder and script items: how a subform registers a field.
KVSTATUS KVAddFormFieldName(KVNoteBody *note, KVFormFieldBody *field);
// The placeholder item of one field, named like it: one number 0.0 for a
// number field, the minimum time for a time field (item flag 0x0001), else
// an empty item of data type 0 (flag 0x0100). An item of the name that is
// no placeholder (flag 0x0100 missing) is left alone.
KVSTATUS KVWriteFieldPlaceholder(KVNoteBody *note, KVFormFieldBody *field);

#endif
