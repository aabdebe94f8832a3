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
#include "kvapi/richtext/item/kvrt.h"

class KVFormFieldArrayBody;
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
    // Refers to the body; a null body fails an assertion.
    void Assign(KVFormFieldArrayBody *fields);
    KVFormFieldArrayBody *GetFormFieldArrayBody() const;
};

// Fills the array with the fields of the type (44: every field) in the
// rich text; KVWARN_NOT_FOUND, with a valid empty array, when none matched.
KVSTATUS KVGetFormFields(const KVRichText &richText, KVFormFieldArray *fields, KVRTTYPE type);

// ==== Library internal (not for programs) ====

class KVFormFieldArrayBody : public KVBody {
public:
    // Over the fields of the rich text's tree (a null rich text fails an
    // assertion); filled at once.
    KVFormFieldArrayBody(const KVRichText &richText, KVRTTYPE type);
    // A snapshot of those of the given fields that are of the type, in
    // their order; Refresh keeps it as taken.
    KVFormFieldArrayBody(const std::vector<KVFormFieldBody *> &fields, KVRTTYPE type);
    ~KVFormFieldArrayBody() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_FormFieldArrayBody; }

    KVFormField operator[](uint32_t index) const;
    uint32_t GetCount() const;
    // Fills the array again from the rich text; KVERR_OBJECT_NOT_INITIALIZED
    // once closed.
    KVSTATUS Refresh();
    // Lets go of every entry.
    void Purge();
    // KVWARN_NOT_OPEN when already closed.
    KVSTATUS Close() override;

private:
    std::vector<KVFormFieldBody *> fields_; // each counted
    KVRTTYPE type_;
    KVRichText richText_; // null once closed, and for a snapshot
    int open_ = 0;
};

#endif
