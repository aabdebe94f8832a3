// Form-field arrays: the fields of a form's rich text of one type, as they
// stood at the last Refresh. KVFormFieldArray is the handle, sharing a
// KVFormFieldArrayBody; each entry holds its field body, so a field handle
// taken from the array lives on after the array.
//
// An array made by a form lists the fields of the form's field list; one
// made over a rich text lists the fields of that rich text.
//
// Thread rule: used on the thread of the form's session.
#ifndef KVFORMFA_H
#define KVFORMFA_H

#include <cstdint>
#include <vector>

#include "kvapi/design/fields/kvformf.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/item/kvrt.h"

class KVFormBody;
class KVFormFieldArrayBody;
class KVObjectList;
class KVRichText;

class KVFormFieldArray : public KVSmartPtr {
public:
    KVFormFieldArray() = default;
    KVFormFieldArray(const KVFormFieldArray &other) : KVSmartPtr(other) {}
    KVFormFieldArray &operator=(const KVFormFieldArray &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_FormFieldArray; }

    // A handle without a body, or a closed body, throws
    // KVERR_OBJECT_NOT_INITIALIZED; an index not below the count
    // KVERR_SUBSCRIPT_OUT_OF_RANGE.
    KVFormField operator[](uint32_t index) const;
    uint32_t GetCount() const;
    // Refers to the array body, then to the form body whose fields it
    // lists, which it keeps alive; a null form or array body fails an
    // assertion.
    void Assign(KVFormBody *form, KVFormFieldArrayBody *fields);
    // Refers to an array over a rich text; a null body fails an assertion.
    void Assign(KVFormFieldArrayBody *fields);
    KVFormFieldArrayBody *GetFormFieldArrayBody() const;

private:
    KVNote form_; // the form body of the fields, kept alive with the array
};

// Fills the array with the fields of the type (44: every field) in the
// rich text; KVWARN_NOT_FOUND, with a valid empty array, when none matched.
KVSTATUS KVGetFormFields(const KVRichText &richText, KVFormFieldArray *fields, KVRTTYPE type);

// ==== Library internal (not for programs) ====

class KVFormFieldArrayBody : public KVBody {
public:
    // Over the form body's field list (a null form body fails an
    // assertion), keeping the form body alive; filled at once. The form
    // lists the array among its note's objects, so closing the form closes
    // the array.
    KVFormFieldArrayBody(KVFormBody *form, KVRTTYPE type);
    // Over the fields of the rich text's tree (a null rich text fails an
    // assertion); filled at once.
    KVFormFieldArrayBody(const KVRichText &richText, KVRTTYPE type);
    ~KVFormFieldArrayBody() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_FormFieldArrayBody; }

    KVFormField operator[](uint32_t index) const;
    uint32_t GetCount() const;
    // Fills the array again from the form's field list or the rich text;
    // KVERR_OBJECT_NOT_INITIALIZED once closed.
    KVSTATUS Refresh();
    // Lets go of every entry; the count stays.
    void Purge();
    // Gives the array exactly n entries, not yet filled (Refresh fills
    // them); KVERR_NO_MEMORY is thrown when they cannot be had.
    void ReallocArrayBuffer(uint32_t n);
    // KVWARN_NOT_OPEN when already closed.
    KVSTATUS Close() override;

private:
    KVSTATUS RefreshFromFieldList();

    std::vector<KVFormFieldBody *> fields_; // each counted
    KVRTTYPE type_;
    KVRichText richText_;               // null once closed, and for a snapshot
    KVNote form_;                       // the form body, kept alive
    KVObjectList *fieldList_ = nullptr; // the form body's field list; null once closed
    int open_ = 0;
};

#endif
