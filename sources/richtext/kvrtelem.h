// Objects that hold other objects: the base-container body (children in
// order, begin and end records), element bodies (a leaf of the document
// flow is a base container, so it can carry records of its own), container
// bodies, composite containers (a group of records bracketed by a begin
// record 0xDD and an end record 0xDE, kept as read) and the top container of
// a rich-text item; with their handles.
//
// Ownership: a container holds one counted reference on each child and on
// its begin and end records. Library internal bodies; programs use the
// handles. Thread rule: a tree belongs to one thread.
#ifndef KVRTELEM_H
#define KVRTELEM_H
#include <vector>

#include "kvapi/richtext/kvrtobj.h"

class KVRichTextBody;

// Library internal.
class KVRTBaseContainerBody : public KVRTObjectBody {
public:
    explicit KVRTBaseContainerBody(uint16_t signature);
    KVRTBaseContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVRTBaseContainerBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTBaseContainerBody; }
    int IsBaseContainer() const override { return 1; }
    // Lets go of the children and of the begin and end records.
    KVSTATUS Close() override;

    // --- Children ---
    uint32_t GetChildCount() const { return static_cast<uint32_t>(children_.size()); }
    KVRTObjectBody *GetChild(uint32_t index) const { return children_[index]; }
    // Appends (or inserts before index) a child that belongs to no
    // container: KVERR_RTOBJECT_ALREADY_IN_CONTAINER otherwise,
    // KVERR_INVALID_PARAMETER for a null or closed child or for this body or
    // one of its ancestors. On any failure the tree is as it was. Marks this
    // container modified.
    KVSTATUS AppendChild(KVRTObjectBody *child);
    KVSTATUS InsertChild(uint32_t index, KVRTObjectBody *child);
    // Unlinks a child; KVWARN_NOT_FOUND when it is not a child of this body.
    KVSTATUS RemoveChild(KVRTObjectBody *child);
    // Position of a child, or -1.
    int32_t FindChild(const KVRTObjectBody *child) const;
    void RemoveAllChildren();

    // --- Bracketing records (null when absent) ---
    KVRTObjectBody *GetBeginRecord() const { return begin_; }
    KVRTObjectBody *GetEndRecord() const { return end_; }
    void SetBeginRecord(KVRTObjectBody *record) { Hold(&begin_, record); }
    void SetEndRecord(KVRTObjectBody *record) { Hold(&end_, record); }
    // Builds a new begin or end record bracketing records of the signature.
    KVSTATUS SetBeginRecord(uint16_t bracketed);
    KVSTATUS SetEndRecord(uint16_t bracketed);

    // --- Index values ---
    uint32_t GetEndIndexValue() const override { return endIndex_; }
    void SetEndIndexValue(uint32_t end) { endIndex_ = end; }
    // 2 (begin and end) plus the children's counts.
    uint32_t GetIndexIntervalCount() const override;
    // Spreads the children (and their descendants) evenly over this
    // container's range.
    void IndexAllChildren();
    // Brings the index values of the tree this container is the root of up
    // to date after a change (a root that was never placed takes the whole
    // number line).
    void EnsureIndexed();
    // Marks the index values of the root's tree out of date.
    void InvalidateIndexes();

    // Begin record, own record, children, end record.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

    // Copies the record, begin, end and deep copies of the children into
    // other (an empty body); throws on failure.
    void CopyContentInto(KVRTBaseContainerBody *other) const;

private:
    static void Hold(KVRTObjectBody **slot, KVRTObjectBody *record);
    std::vector<KVRTObjectBody *> children_;
    uint32_t endIndex_ = KVRTINDEX_UNPLACED;
    bool indexStale_ = true; // used on the root of a tree
    KVRTObjectBody *begin_ = nullptr;
    KVRTObjectBody *end_ = nullptr;
};

// Library internal. An element; with type 3 a raw record kept as bytes.
class KVRTElementBody : public KVRTBaseContainerBody {
public:
    explicit KVRTElementBody(uint16_t signature);
    KVRTElementBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTElementBody; }
    KVRTObjectBody *Clone() const override;
};

// Library internal. A container (type 6).
class KVRTContainerBody : public KVRTBaseContainerBody {
public:
    explicit KVRTContainerBody(uint16_t signature);
    KVRTContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTContainerBody; }
    KVRTObjectBody *Clone() const override;
};

// Library internal. A bracketed group of records (type 4, or 106 for a
// pre-table group), written back as read.
class KVCompositeContainerBody : public KVRTContainerBody {
public:
    KVCompositeContainerBody();
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeContainerBody; }
    // Takes the record over which the container was built as its own.
    void SetOwnRecord(const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVRTObjectBody *Clone() const override;
};

// Library internal. The root of a rich-text item's tree (type 35): index
// value 1, end index 4,000,000,000, and a link to its item body.
class KVRTTopContainerBody : public KVRTContainerBody {
public:
    explicit KVRTTopContainerBody(KVRichTextBody *item);
    KVRichTextBody *GetRichTextBody() const { return item_; }
    void DetachItem() { item_ = nullptr; }
    KVSTATUS GetRichTextItem(KVRichText *item) const override;

private:
    KVRichTextBody *item_;
};

// Handle of an element (type 2 or below).
class KVRTElement : public KVRTObject {
public:
    KVRTElement() = default;
    explicit KVRTElement(const KVRTObject &object) : KVRTObject(object) {}
    KVRTElement(const KVRTElement &other) : KVRTObject(other) {}
    explicit KVRTElement(KVRTElementBody *body) : KVRTObject(body) {}
    KVRTElement &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTElement &operator=(const KVRTElement &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTElement; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
};

// Handle of a container (type 6 or below).
class KVRTContainer : public KVRTObject {
public:
    KVRTContainer() = default;
    explicit KVRTContainer(const KVRTObject &object) : KVRTObject(object) {}
    KVRTContainer(const KVRTContainer &other) : KVRTObject(other) {}
    explicit KVRTContainer(KVRTContainerBody *body) : KVRTObject(body) {}
    KVRTContainer &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTContainer &operator=(const KVRTContainer &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTContainer; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Number of children; 0 for a null handle.
    uint32_t GetChildCount() const;
    // The child at index: KVERR_PARAMETER_OUT_OF_RANGE past the end,
    // KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    KVSTATUS GetChild(uint32_t index, KVRTObject *child) const;
    // Appends an object that sits in no container (a new raw record, or one
    // removed from elsewhere).
    KVSTATUS AppendChild(const KVRTObject &child);
    KVSTATUS InsertChild(uint32_t index, const KVRTObject &child);
};

// Handle of a composite container (type 4 or below).
class KVCompositeContainer : public KVRTContainer {
public:
    KVCompositeContainer() = default;
    explicit KVCompositeContainer(const KVRTObject &object) : KVRTContainer(object) {}
    KVCompositeContainer &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeContainer; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // The signature of the records the begin record brackets; 0 without one.
    uint16_t GetBracketedSignature() const;
};

#endif
