// Simple field values and the fields-in-form simple action (0xFF89): a form
// name and a list of entries, each a field name, an operator and a whole
// item value (its data type word first). See kvsactio.h for what handles
// share and how records are kept. Field values are always copied: an array
// never shares a value's body with its caller.
#ifndef KVSFIELD_H
#define KVSFIELD_H

#include "kvapi/agents/simpleactions/kvsact_1.h"
#include "kvapi/foundation/kvitem.h"

// What a fields-in-form action does with the value (read from codes 1 to 3).
enum KVSIMPLEACTIONOPERATOR : uint32_t {
    KVSIMPLEACTIONOPERATOR_NONE = 0,
    KVSIMPLEACTIONOPERATOR_REPLACE = 1,
    KVSIMPLEACTIONOPERATOR_APPEND = 2,
    KVSIMPLEACTIONOPERATOR_REMOVE = 3,
};

// How a search by form compares the value (read from codes 1 to 12).
enum KVSIMPLESEARCHOPERATOR : uint32_t {
    KVSIMPLESEARCHOPERATOR_NONE = 0,
    KVSIMPLESEARCHOPERATOR_EQUAL = 1,
    KVSIMPLESEARCHOPERATOR_NOT_EQUAL = 2,
    KVSIMPLESEARCHOPERATOR_GREATER = 3,
    KVSIMPLESEARCHOPERATOR_LESS = 4,
    KVSIMPLESEARCHOPERATOR_GREATER_EQUAL = 5,
    KVSIMPLESEARCHOPERATOR_LESS_EQUAL = 6,
    KVSIMPLESEARCHOPERATOR_CONTAINS = 7,
    KVSIMPLESEARCHOPERATOR_NOT_CONTAINS = 8,
    KVSIMPLESEARCHOPERATOR_IN_RANGE = 9,
    KVSIMPLESEARCHOPERATOR_REMOVE = 10,
    KVSIMPLESEARCHOPERATOR_REPLACE = 11,
    KVSIMPLESEARCHOPERATOR_APPEND = 12,
};

class KVSimpleFieldValueBody;

class KVSimpleFieldValue : public KVSmartPtr {
public:
    KVSimpleFieldValue() = default;
    // A new body copied from the other's; a null source throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSimpleFieldValue(const KVSimpleFieldValue &other);
    explicit KVSimpleFieldValue(KVSimpleFieldValueBody *body);
    ~KVSimpleFieldValue() = default;
    KVSimpleFieldValue &operator=(const KVSimpleFieldValue &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleFieldValue; }
    void CreateBody(KVSimpleFieldValueBody *source = nullptr);
    KVSimpleFieldValueBody *GetSimpleFieldValueBody() const;

    KVString GetFieldName() const;
    KVSIMPLEACTIONOPERATOR GetActionOperator() const;
    KVSIMPLESEARCHOPERATOR GetSearchOperator() const;
    uint32_t GetValueItemType() const;
    virtual uint32_t GetSize() const;
    KVSTATUS SetFieldName(const KVString &name);
    KVSTATUS SetActionOperator(KVSIMPLEACTIONOPERATOR op);
    KVSTATUS SetSearchOperator(KVSIMPLESEARCHOPERATOR op);
    KVSTATUS SetValueItem(KVItem &item);
    KVSTATUS GetValueItem(KVItem *item) const;
    virtual KVSTATUS Update(void *dest, void **end);

private:
    KVSimpleFieldValueBody *Prepared();
};

class KVSimpleFieldsInFormActionBody;

class KVSimpleFieldsInFormAction
    : public KVSimpleActionOf<KVSimpleFieldsInFormActionBody, KVCLASSID_SimpleFieldsInFormAction> {
    using Base = KVSimpleActionOf<KVSimpleFieldsInFormActionBody, KVCLASSID_SimpleFieldsInFormAction>;

public:
    KV_SIMPLE_HANDLE(KVSimpleFieldsInFormAction, Base, KVSimpleFieldsInFormActionBody)
    KVSimpleFieldsInFormActionBody *GetSimpleFieldsInFormActionBody() const;

    KVString GetFormName() const;
    uint32_t GetFieldCount() const;
    KVSimpleFieldValue operator[](uint32_t index);
    KVSTATUS SetFormName(const KVString &name);
    KVSTATUS Append(const KVSimpleFieldValue &value);
    KVSTATUS Insert(uint32_t index, const KVSimpleFieldValue &value);
    KVSTATUS Delete(uint32_t index, uint32_t number);
};

// ==== Library internal (not for programs) ====
class KVSimpleFieldValueBody : public KVBody {
public:
    KVSimpleFieldValueBody();
    // Reads the entry at entry of at most available bytes; *used receives
    // the bytes it takes and *end the position after it (either may be
    // null). An entry that does not fit throws KVERR_INVALID_RICHTEXT.
    KVSimpleFieldValueBody(const void *entry, uint32_t available, uint32_t *used, const void **end);
    ~KVSimpleFieldValueBody() override = default;
    KVSimpleFieldValueBody(const KVSimpleFieldValueBody &) = delete;
    KVSimpleFieldValueBody &operator=(const KVSimpleFieldValueBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleFieldValueBody; }
    virtual KVSTATUS CopyBody(const KVSimpleFieldValueBody *source);
    virtual uint32_t GetSize() const;
    virtual KVSTATUS Update(void *dest, void **end);

    KVString GetFieldName() const { return name_; }
    KVSIMPLEACTIONOPERATOR GetActionOperator() const { return actionOperator_; }
    KVSIMPLESEARCHOPERATOR GetSearchOperator() const { return searchOperator_; }
    uint32_t GetValueItemType() const { return itemType_; }
    KVSTATUS SetFieldName(const KVString &name);
    KVSTATUS SetActionOperator(KVSIMPLEACTIONOPERATOR op);
    KVSTATUS SetSearchOperator(KVSIMPLESEARCHOPERATOR op);
    KVSTATUS SetValueItem(KVItem &item);
    KVSTATUS GetValueItem(KVItem *item) const;
    const SACT_FIELD_ENTRY &GetEntry() const { return entry_; }

private:
    SACT_FIELD_ENTRY entry_ = {};
    KVSIMPLEACTIONOPERATOR actionOperator_ = KVSIMPLEACTIONOPERATOR_NONE;
    KVSIMPLESEARCHOPERATOR searchOperator_ = KVSIMPLESEARCHOPERATOR_NONE;
    KVString name_;
    uint32_t itemType_ = 0x80000000u;
    KVBuffer value_;
    KVBuffer trailing_;
};

// A growable array of field values, in record order; capacity in tens.
class KVSimpleFieldValueArray : public KVFolioClass {
public:
    KVSimpleFieldValueArray();
    KVSimpleFieldValueArray(const KVSimpleFieldValueArray &other);
    ~KVSimpleFieldValueArray() override;
    KVSimpleFieldValueArray &operator=(const KVSimpleFieldValueArray &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleFieldValueArray; }
    KVSimpleFieldValue &operator[](uint32_t index);
    KVSTATUS Append(const KVSimpleFieldValue &value);
    KVSTATUS Insert(uint32_t index, const KVSimpleFieldValue &value);
    KVSTATUS Delete(uint32_t index, uint32_t number);
    uint32_t GetFieldCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    uint32_t GetSize() const;
    KVSTATUS Update(void *dest, void **end);

private:
    // New storage holding copies of first[0, n), a gap of null slots, then
    // copies of second[0, m); the old storage is the caller's to free.
    KVSTATUS ReallocateAndCopyArray(const KVSimpleFieldValue *first, uint32_t n, uint32_t gap,
                                    const KVSimpleFieldValue *second, uint32_t m);

    KVSimpleFieldValue *slots_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

class KVSimpleFieldsInFormActionBody : public KVSimpleActionBody {
public:
    KV_SIMPLE_BODY_FACTS(KVSimpleFieldsInFormActionBody, KVCLASSID_SimpleFieldsInFormActionBody, true, true)
    static bool AcceptsType(KVSIMPLEACTIONTYPE type) { return type == KVSIMPLEACTIONTYPE_FIELDS_IN_FORM; }
    static KVSimpleFieldsInFormActionBody *NewLike(const KVSimpleFieldsInFormActionBody *) {
        return new KVSimpleFieldsInFormActionBody();
    }
    KVSimpleFieldsInFormActionBody();
    KVSimpleFieldsInFormActionBody(unsigned short signature, void *record, uint32_t length);

    KVString GetFormName() const { return texts_[0]; }
    KVSTATUS SetFormName(const KVString &name) { return SetPartText(0, name); }
    uint32_t GetFieldCount() const { return fields_.GetFieldCount(); }
    // A copy of the value at index.
    KVSimpleFieldValue operator[](uint32_t index);
    KVSTATUS Append(const KVSimpleFieldValue &value);
    KVSTATUS Insert(uint32_t index, const KVSimpleFieldValue &value);
    KVSTATUS Delete(uint32_t index, uint32_t number);

protected:
    void ReadEntries(Cursor *cursor) override;
    uint32_t EntriesSize() const override { return fields_.GetSize(); }
    KVSTATUS WriteEntries(unsigned char **position) override;
    KVSTATUS CopyEntries(const KVSimpleActionBody *source) override;

private:
    // Keeps the count and length fields in step after a change of entries.
    KVSTATUS Changed(KVSTATUS status);

    KVSimpleFieldValueArray fields_;
};

// The fields-in-form handle's members, which need its body.
KV_SIMPLE_HANDLE_DEFS(KVSimpleFieldsInFormAction, KVSimpleFieldsInFormActionBody)
inline KVSimpleFieldsInFormActionBody *KVSimpleFieldsInFormAction::GetSimpleFieldsInFormActionBody() const {
    return GetTypedBody();
}
inline KVString KVSimpleFieldsInFormAction::GetFormName() const {
    return GetTypedBody()->GetFormName();
}
inline uint32_t KVSimpleFieldsInFormAction::GetFieldCount() const {
    return GetTypedBody()->GetFieldCount();
}
inline KVSimpleFieldValue KVSimpleFieldsInFormAction::operator[](uint32_t index) {
    return (*GetTypedBody())[index];
}
inline KVSTATUS KVSimpleFieldsInFormAction::SetFormName(const KVString &name) {
    KV_SIMPLE_SET(SetFormName(name));
}
inline KVSTATUS KVSimpleFieldsInFormAction::Append(const KVSimpleFieldValue &value) {
    KV_SIMPLE_SET(Append(value));
}
inline KVSTATUS KVSimpleFieldsInFormAction::Insert(uint32_t index, const KVSimpleFieldValue &value) {
    KV_SIMPLE_SET(Insert(index, value));
}
inline KVSTATUS KVSimpleFieldsInFormAction::Delete(uint32_t index, uint32_t number) {
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTypedBody()->Delete(index, number);
}

#endif
