// Base containers, elements, containers, composite containers and the top
// container, with their handles.
#include "kvapi/richtext/model/kvrtelem.h"

#include <algorithm>
#include <memory>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

// --- Base container ----------------------------------------------------------------------------

KVRTBaseContainerBody::KVRTBaseContainerBody(uint16_t signature) : KVRTObjectBody(signature) {
    SetRTType(KVRTTYPE_BASECONTAINER);
}

KVRTBaseContainerBody::KVRTBaseContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                             uint32_t length)
    : KVRTObjectBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_BASECONTAINER);
}

KVRTBaseContainerBody::~KVRTBaseContainerBody() {
    ReleaseChildren();
    Hold(&begin_, nullptr);
    Hold(&end_, nullptr);
    Hold(&target_, nullptr);
    Hold(&idName_, nullptr);
}

void KVRTBaseContainerBody::Hold(KVRTObjectBody **slot, KVRTObjectBody *record) {
    if (record != nullptr)
        record->IncRef();
    KVRTObjectBody *old = *slot;
    *slot = record;
    if (old != nullptr && old->DecRef() == 0)
        delete old;
}

KVSTATUS KVRTBaseContainerBody::Close() {
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    ReleaseChildren();
    Hold(&begin_, nullptr);
    Hold(&end_, nullptr);
    Hold(&target_, nullptr);
    Hold(&idName_, nullptr);
    return KVRTObjectBody::Close();
}

void KVRTBaseContainerBody::ReserveChildren(size_t count) {
    children_.reserve(count);
}

int32_t KVRTBaseContainerBody::FindChild(const KVRTObjectBody *child) const {
    // Outwards from where the child last stood: each insertion or removal
    // before it since moved it by one place. Every position is still looked
    // at once at most, so one that is not a child costs a full search.
    const size_t n = children_.size();
    if (child == nullptr || n == 0)
        return -1;
    const size_t hint = std::min<size_t>(child->GetChildPosition(), n - 1);
    for (size_t d = 0; d <= hint || hint + d < n; ++d) {
        size_t at = hint + d;
        if ((at < n && children_[at] == child) ||
            (d != 0 && d <= hint && children_[at = hint - d] == child)) {
            child->SetChildPosition(static_cast<uint32_t>(at));
            return static_cast<int32_t>(at);
        }
    }
    return -1;
}

namespace {
// Visits the object and then each of its descendants in document order,
// with its depth below the object. Neither recursion nor allocation: the
// walk climbs back by the parent links, and the containers' search hints
// find each next sibling at once.
template <class Visit> void ForEachBelow(KVRTObjectBody *root, Visit visit) {
    visit(root, 0u);
    KVRTObjectBody *at = root;
    uint32_t depth = 0;
    for (;;) {
        if (at->IsBaseContainer() && static_cast<KVRTBaseContainerBody *>(at)->HasChildren()) {
            at = static_cast<KVRTBaseContainerBody *>(at)->GetChild(0);
            visit(at, ++depth);
            continue;
        }
        // The next sibling of the nearest object on the way up that has one.
        for (;;) {
            if (at == root)
                return;
            // A body closed where it stood has lost its link up: the walk
            // ends there rather than go astray.
            KVRTBaseContainerBody *parent = at->GetParentBody();
            const int32_t found = parent != nullptr ? parent->FindChild(at) : -1;
            if (found < 0)
                return;
            const uint32_t next = static_cast<uint32_t>(found) + 1;
            if (next < parent->GetChildCount()) {
                at = parent->GetChild(next);
                visit(at, depth);
                break;
            }
            at = parent;
            --depth;
        }
    }
}

// Gives the object the level and its descendants the levels below it.
void SetLevels(KVRTObjectBody *object, uint32_t level) {
    ForEachBelow(object,
                 [level](KVRTObjectBody *body, uint32_t depth) { body->SetNestingLevel(level + depth); });
}
} // namespace

KVSTATUS KVRTBaseContainerBody::AppendChild(KVRTObjectBody *child) {
    return Link(GetChildCount(), child, true);
}

KVSTATUS KVRTBaseContainerBody::InsertChild(uint32_t index, KVRTObjectBody *child) {
    return Link(index, child, true);
}

KVSTATUS KVRTBaseContainerBody::AppendChildAsRead(KVRTObjectBody *child) {
    return Link(GetChildCount(), child, false);
}

KVSTATUS KVRTBaseContainerBody::CheckNewChild(const KVRTObjectBody *) const {
    return KVNOERROR;
}

KVSTATUS KVRTBaseContainerBody::Link(uint32_t index, KVRTObjectBody *child, bool mark) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (child == nullptr || child->IsClosed())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (mark) {
        if (KVSTATUS refused = CheckNewChild(child))
            return KVReturnError(refused);
    }
    if (child->GetParentBody() != nullptr)
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    // The child is a root: this body is the child or one of its descendants
    // exactly when the child is this body or one of its ancestors. The same
    // walk measures how deep the child's own tree goes (a record: at once).
    bool holdsThis = false;
    uint32_t height = 0;
    ForEachBelow(child, [&](KVRTObjectBody *body, uint32_t depth) {
        holdsThis = holdsThis || body == this;
        height = std::max(height, depth);
    });
    if (holdsThis)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (index > children_.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    if (uint64_t(GetNestingLevel()) + 1 + height > KVRT_MAX_NESTING)
        return KVReturnError(KVERR_CANNOT_ADD_CHILD_TO_ELEMENT);
    // Everything that can fail (the list growing) happens before the child
    // is linked, so a failure leaves both sides as they were.
    try {
        children_.insert(children_.begin() + index, child);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    child->IncRef(); // before leaving a row of free siblings that may hold it
    child->LeaveFreeSiblings();
    child->SetChildPosition(index);
    child->SetParentBody(this);
    SetLevels(child, GetNestingLevel() + 1);
    if (!PlaceInGap(index, child))
        InvalidateIndexes();
    if (mark)
        SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTBaseContainerBody::RemoveChild(KVRTObjectBody *child) {
    return Unlink(child, true);
}

KVSTATUS KVRTBaseContainerBody::RemoveChildAsRead(KVRTObjectBody *child) {
    return Unlink(child, false);
}

KVSTATUS KVRTBaseContainerBody::Unlink(KVRTObjectBody *child, bool mark) {
    int32_t at = FindChild(child);
    if (at < 0)
        return KVWARN_NOT_FOUND;
    if (mark) {
        // The paragraph IDs of a tree as read are counted when first asked
        // for: they are counted now, while the records that go still count,
        // so that no ID of the item is handed out again.
        if (const auto *container = dynamic_cast<const KVRTContainerBody *>(GetRoot()))
            container->GetHighestPABID();
    }
    children_.erase(children_.begin() + at);
    child->SetParentBody(nullptr);
    child->SetIndexValue(KVRTINDEX_UNPLACED);
    if (child->IsBaseContainer()) {
        KVRTBaseContainerBody *container = static_cast<KVRTBaseContainerBody *>(child);
        container->SetEndIndexValue(KVRTINDEX_UNPLACED);
        container->indexStale_ = true; // the root of a tree of its own now
    }
    SetLevels(child, 0);
    // The objects that stay keep their order, and so their index values.
    if (mark)
        SetDirty(1);
    if (child->DecRef() == 0)
        delete child;
    return KVNOERROR;
}

void KVRTBaseContainerBody::DetachChildren() {
    if (children_.empty())
        return;
    // Counted while the records that go still count (see Unlink).
    if (const auto *container = dynamic_cast<const KVRTContainerBody *>(GetRoot()))
        container->GetHighestPABID();
    std::vector<KVRTObjectBody *> children;
    children.swap(children_);
    for (KVRTObjectBody *child : children) {
        child->SetParentBody(nullptr);
        child->SetIndexValue(KVRTINDEX_UNPLACED);
        if (child->IsBaseContainer()) {
            auto *container = static_cast<KVRTBaseContainerBody *>(child);
            container->SetEndIndexValue(KVRTINDEX_UNPLACED);
            container->indexStale_ = true;
        }
        SetLevels(child, 0);
        if (child->DecRef() == 0)
            delete child;
    }
    SetDirty(1);
}

KVSTATUS KVRTBaseContainerBody::RemoveAllChildren() {
    if (children_.empty())
        return KVNOERROR;
    // Counted while the records that go still count (see Unlink).
    if (const auto *container = dynamic_cast<const KVRTContainerBody *>(GetRoot()))
        container->GetHighestPABID();
    ReleaseChildren();
    return SetDirty(1);
}

void KVRTBaseContainerBody::CloseBelow() {
    // Document order puts every container before what it holds: backwards,
    // a container closes once its children are closed where they stand.
    std::vector<KVRTObjectBody *> below;
    ForEachBelow(this, [&](KVRTObjectBody *body, uint32_t depth) {
        if (depth != 0)
            below.push_back(body);
    });
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        (*it)->Close();
}

void KVRTBaseContainerBody::ReleaseChildren() {
    std::vector<KVRTObjectBody *> children;
    children.swap(children_);
    Release(&children);
}

KVSTATUS KVRTBaseContainerBody::SetDirty(int dirty) {
    if (dirty)
        return KVRTObjectBody::SetDirty(dirty);
    // Every level down, without a call per level.
    ForEachBelow(this, [](KVRTObjectBody *body, uint32_t) { body->KVRTObjectBody::SetDirty(0); });
    return KVNOERROR;
}

void KVRTBaseContainerBody::Release(std::vector<KVRTObjectBody *> *objects) {
    for (KVRTObjectBody *object : *objects) {
        // Bottom up through the containers that go with the object: one
        // whose last reference is its container's goes once its children
        // have gone, the last child first.
        KVRTObjectBody *at = object;
        for (;;) {
            auto *container = at->IsBaseContainer() ? static_cast<KVRTBaseContainerBody *>(at) : nullptr;
            if (at->GetRefCount() == 1 && container != nullptr && container->HasChildren()) {
                at = container->children_.back();
                at->SetParentBody(container); // the way back up, even for a body closed where it stood
                continue;
            }
            KVRTBaseContainerBody *parent = at == object ? nullptr : at->GetParentBody();
            if (parent != nullptr)
                parent->children_.pop_back();
            at->SetParentBody(nullptr);
            if (at->DecRef() == 0) {
                delete at; // its children are gone already
            } else {
                // Held elsewhere: it stays, the root of its own tree.
                SetLevels(at, 0);
                if (container != nullptr)
                    container->indexStale_ = true;
            }
            if (parent == nullptr)
                break;
            at = parent;
        }
    }
    objects->clear();
}

uint32_t KVRTBaseContainerBody::GetIndexIntervalCount() const {
    uint64_t count = 2;
    for (const KVRTObjectBody *child : children_)
        count += child->GetIndexIntervalCount();
    return static_cast<uint32_t>(std::min<uint64_t>(count, KVRT_MAX_INDEX_VALUE));
}

KVSTATUS KVRTBaseContainerBody::IndexAllChildren() {
    const KVSTATUS status = SpreadIndexValues();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTBaseContainerBody::SpreadIndexValues() {
    if (children_.empty())
        return KVNOERROR;
    uint64_t intervals = 1;
    for (const KVRTObjectBody *child : children_)
        intervals += child->GetIndexIntervalCount();
    const uint64_t span = endIndex_ > GetIndexValue() ? endIndex_ - GetIndexValue() : 0;
    const uint64_t step = span / intervals;
    if (step == 0)
        return KVERR_OBJECT_CORRUPTED; // more objects than index values
    uint64_t at = GetIndexValue();
    for (KVRTObjectBody *child : children_) {
        at += step;
        child->SetIndexValue(static_cast<uint32_t>(at));
        if (child->IsBaseContainer()) {
            KVRTBaseContainerBody *container = static_cast<KVRTBaseContainerBody *>(child);
            at += (child->GetIndexIntervalCount() - 1) * step;
            container->SetEndIndexValue(static_cast<uint32_t>(at));
            container->indexStale_ = false; // up to date with its root's once the walk ends
            const KVSTATUS status = container->SpreadIndexValues();
            if (status != KVNOERROR)
                return status;
        }
    }
    return KVNOERROR;
}

bool KVRTBaseContainerBody::PlaceInGap(uint32_t index, KVRTObjectBody *child) {
    const KVRTBaseContainerBody *root = this;
    while (root->GetParentBody() != nullptr)
        root = root->GetParentBody();
    if (root->indexStale_)
        return false;
    const uint64_t lower = index > 0 ? children_[index - 1]->GetEndIndexValue() : GetIndexValue();
    const uint64_t upper = index + 1 < children_.size() ? children_[index + 1]->GetIndexValue() : endIndex_;
    const uint64_t need = child->GetIndexIntervalCount();
    // The same spacing IndexAllChildren gives: one step before the child,
    // need - 1 steps across it, at least one after it.
    const uint64_t step = upper > lower ? (upper - lower) / (need + 1) : 0;
    if (step == 0)
        return false;
    child->SetIndexValue(static_cast<uint32_t>(lower + step));
    if (child->IsBaseContainer()) {
        auto *container = static_cast<KVRTBaseContainerBody *>(child);
        container->SetEndIndexValue(static_cast<uint32_t>(lower + need * step));
        container->indexStale_ = false;
        if (container->SpreadIndexValues() != KVNOERROR)
            return false; // the caller marks the tree for a whole re-index
    }
    return true;
}

void KVRTBaseContainerBody::InvalidateIndexes() {
    // A container marked already has its root marked.
    for (KVRTBaseContainerBody *container = this; container != nullptr && !container->indexStale_;
         container = container->GetParentBody())
        container->indexStale_ = true;
}

void KVRTBaseContainerBody::EnsureIndexed() {
    if (!indexStale_)
        return;
    if (GetIndexValue() == KVRTINDEX_UNPLACED || endIndex_ == KVRTINDEX_UNPLACED) {
        SetIndexValue(KVRT_MIN_INDEX_VALUE);
        endIndex_ = KVRT_MAX_INDEX_VALUE;
    }
    const KVSTATUS status = SpreadIndexValues();
    if (status != KVNOERROR)
        throw status;
    indexStale_ = false;
}

namespace {
KVRTObjectBody *NewBracketRecord(uint8_t signature, uint16_t bracketed) {
    CDBEGINRECORD record = {};
    record.Header.Signature = signature;
    record.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDBEGINRECORD));
    record.Version = 0;
    record.Signature = bracketed;
    std::unique_ptr<KVRTElementBody> body(new KVRTElementBody(signature));
    KVSTATUS status = body->WriteODS(ODS_CDBEGINRECORD, &record, 0, 0, 1);
    if (status != KVNOERROR)
        throw status;
    body->SetRTType(signature == SIG_CD_BEGIN ? KVRTTYPE_BEGINRECORD : KVRTTYPE_ENDRECORD);
    return body.release();
}
} // namespace

KVSTATUS KVRTBaseContainerBody::SetBeginRecord(uint16_t bracketed) {
    try {
        SetBeginRecord(NewBracketRecord(SIG_CD_BEGIN, bracketed));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTBaseContainerBody::SetEndRecord(uint16_t bracketed) {
    try {
        SetEndRecord(NewBracketRecord(SIG_CD_END, bracketed));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVRTBaseContainerBody::GetSize() const {
    // In raw-record mode the object is what its records say.
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    uint64_t size = GetRecordSize();
    if (begin_ != nullptr)
        size += begin_->GetSize();
    if (end_ != nullptr)
        size += end_->GetSize();
    if (target_ != nullptr)
        size += target_->GetSize();
    if (idName_ != nullptr)
        size += idName_->GetSize();
    for (const KVRTObjectBody *child : children_)
        size += child->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVRTBaseContainerBody::Update(KVRTOutputStream &out) {
    // The target frame and the HTML attributes go ahead of the object's own
    // record.
    return WriteRecords(out, false);
}

KVSTATUS KVRTBaseContainerBody::WriteRecords(KVRTOutputStream &out, bool companionsLast) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVSTATUS status = begin_ ? begin_->Update(out) : KVNOERROR;
    if (!companionsLast) {
        if (status == KVNOERROR && target_ != nullptr)
            status = target_->Update(out);
        if (status == KVNOERROR && idName_ != nullptr)
            status = idName_->Update(out);
    }
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    // The children's bodies lie wherever the heap put them: each is asked
    // for ahead of its turn, so that the wait for it overlaps the writes
    // before it.
    constexpr size_t kAhead = 4;
    for (size_t i = 0; status == KVNOERROR && i < children_.size(); ++i) {
        if (i + kAhead < children_.size())
            __builtin_prefetch(children_[i + kAhead]);
        status = children_[i]->Update(out);
    }
    if (companionsLast) {
        if (status == KVNOERROR && idName_ != nullptr)
            status = idName_->Update(out);
        if (status == KVNOERROR && target_ != nullptr)
            status = target_->Update(out);
    }
    if (status == KVNOERROR && end_ != nullptr)
        status = end_->Update(out);
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

void KVRTBaseContainerBody::CopyContentInto(KVRTBaseContainerBody *other) const {
    CopyRecordInto(other);
    if (begin_ != nullptr)
        other->SetBeginRecord(begin_->Clone());
    if (end_ != nullptr)
        other->SetEndRecord(end_->Clone());
    if (target_ != nullptr)
        other->SetTargetRecord(target_->Clone());
    if (idName_ != nullptr)
        other->SetIDNameRecord(idName_->Clone());
    for (const KVRTObjectBody *child : children_) {
        std::unique_ptr<KVRTObjectBody> copy(child->Clone());
        KVSTATUS status = other->AppendChild(copy.get());
        if (status != KVNOERROR)
            throw status;
        copy.release();
    }
    other->KVRTObjectBody::SetDirty(0);
}

namespace {
// Builds an empty body of the class and copies the content; a failure
// frees the half-made copy.
template <class Body, class... Args>
KVRTObjectBody *CloneAs(const KVRTBaseContainerBody *self, Args... args) {
    if (self->IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<Body> body(new Body(args...));
    self->CopyContentInto(body.get());
    return body.release();
}
} // namespace

KVRTObjectBody *KVRTBaseContainerBody::Clone() const {
    return CloneAs<KVRTBaseContainerBody>(this, uint16_t(0));
}

// --- Element, container, composite container, top container ------------------------------------

KVRTElementBody::KVRTElementBody(uint16_t signature) : KVRTBaseContainerBody(signature) {
    SetRTType(KVRTTYPE_ELEMENT);
}

KVRTElementBody::KVRTElementBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length)
    : KVRTBaseContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_ELEMENT);
}

KVRTObjectBody *KVRTElementBody::Clone() const {
    std::unique_ptr<KVRTObjectBody> copy(CloneAs<KVRTElementBody>(this, uint16_t(0)));
    static_cast<KVRTElementBody *>(copy.get())->CarryFaceOf(this);
    return copy.release();
}

KVSTATUS KVRTElementBody::GetCursor(KVRTCursor *cursor) const {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *cursor = KVRTCursor(KVRTElement(const_cast<KVRTElementBody *>(this)), 0);
    return KVNOERROR;
}

KVSTATUS KVRTElementBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) {
    KVSTATUS status = KVRTBaseContainerBody::CopyRTObject(source, option);
    if (status == KVNOERROR)
        CarryFaceOf(source);
    return status;
}

void KVRTElementBody::CarryFaceOf(const KVRTObjectBody *source) {
    auto *element = dynamic_cast<const KVRTElementBody *>(source);
    face_ = element != nullptr && element->face_ != nullptr ? element->face_ : KVRTRecordFace(source);
}

KVRTContainerBody::KVRTContainerBody(uint16_t signature) : KVRTBaseContainerBody(signature) {
    SetRTType(KVRTTYPE_CONTAINER);
}

KVRTContainerBody::KVRTContainerBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                     uint32_t length)
    : KVRTBaseContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_CONTAINER);
}

KVRTObjectBody *KVRTContainerBody::Clone() const {
    return CloneAs<KVRTContainerBody>(this, uint16_t(0));
}

KVCompositeContainerBody::KVCompositeContainerBody() : KVRTContainerBody(0) {
    SetRTType(KVRTTYPE_COMPOSITECONTAINER);
}

KVCompositeContainerBody::KVCompositeContainerBody(uint16_t signature, const KVRTValueRef &value,
                                                   uint32_t offset, uint32_t length)
    : KVRTContainerBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_COMPOSITECONTAINER);
}

KVSTATUS KVCompositeContainerBody::Update(KVRTOutputStream &out) {
    // A group keeps its ID-name and target-frame records after what it
    // holds, right before its end record.
    return WriteRecords(out, true);
}

void KVCompositeContainerBody::SetOwnRecord(const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    SetRecordInPlace(value, offset, length);
}

KVRTObjectBody *KVCompositeContainerBody::Clone() const {
    return CloneAs<KVCompositeContainerBody>(this);
}

KVRTTopContainerBody::KVRTTopContainerBody(KVRichTextBody *item) : KVRTContainerBody(0), item_(item) {
    SetRTType(KVRTTYPE_TOPCONTAINER);
    SetIndexValue(KVRT_MIN_INDEX_VALUE);
    SetEndIndexValue(KVRT_MAX_INDEX_VALUE);
}

KVSTATUS KVRTTopContainerBody::GetRichTextItem(KVRichText *item) const {
    if (item_ == nullptr)
        return KVWARN_NOT_FOUND;
    if (item != nullptr)
        *item = KVRichText(item_);
    return KVNOERROR;
}

// --- Handles -----------------------------------------------------------------------------------

namespace {
// An object is tested by its own type: a handle standing for a character
// of a text run is a character (an element), not its run.
void Validate(const KVRTObject &object, KVRTTYPE type) {
    if (object.GetBody() != nullptr && !object.IsType(type))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}
} // namespace

void KVRTElement::ValidateRTType(const KVRTObject &object) const {
    Validate(object, KVRTTYPE_ELEMENT);
}
void KVRTElement::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_ELEMENT);
}
void KVRTContainer::ValidateRTType(const KVRTObject &object) const {
    Validate(object, KVRTTYPE_CONTAINER);
}
void KVRTContainer::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_CONTAINER);
}
void KVCompositeContainer::ValidateRTType(const KVRTObject &object) const {
    Validate(object, KVRTTYPE_COMPOSITECONTAINER);
}
void KVCompositeContainer::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_COMPOSITECONTAINER);
}

KVRTElement &KVRTElement::operator=(KVRTElementBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVSTATUS KVRTElement::GetCursor(KVRTCursor *cursor) const {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (HasOffset()) { // a character: the cursor stands before it, not at its run's start
        *cursor = KVRTCursor(*this, 0);
        return KVNOERROR;
    }
    KVRTObjectBody *body = GetRTObjectBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetCursor(cursor);
}

KVRTContainer::KVRTContainer(const KVRTContainer &other) : KVRTObject(other) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
}

KVRTContainer &KVRTContainer::operator=(KVRTContainerBody *body) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    KVRTObject::operator=(body);
    return *this;
}

KVCompositeContainer &KVCompositeContainer::operator=(KVRTContainerBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

KVCompositeContainerBody *KVCompositeContainer::GetCompositeContainerBody() const {
    return dynamic_cast<KVCompositeContainerBody *>(GetRTObjectBody());
}

uint32_t KVRTContainer::GetChildCount() const {
    KVRTBaseContainerBody *body = GetRTBaseContainerBody();
    return body ? body->GetChildCount() : 0;
}

KVSTATUS KVRTContainer::GetChild(uint32_t index, KVRTObject *child) const {
    if (child == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTBaseContainerBody *body = GetRTBaseContainerBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= body->GetChildCount())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    *child = body->GetChild(index);
    return KVNOERROR;
}

KVSTATUS KVRTContainer::InsertChild(uint32_t index, const KVRTObject &child) {
    KVRTBaseContainerBody *body = GetRTBaseContainerBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return body->InsertChild(index, child.GetRTObjectBody());
}

namespace {
// The signature a begin or end record brackets (both have the same
// layout); 0 without a record or for one too short to name it.
uint16_t BracketedBy(const KVRTObjectBody *record) {
    if (record == nullptr)
        return 0;
    // Measured first: a short record is no failure to report.
    uint32_t length = 0;
    record->GetCDSignatureAndLength(&length);
    if (length < ODSLength(ODS_CDBEGINRECORD))
        return 0;
    CDBEGINRECORD fields = {};
    if (record->ReadODS(ODS_CDBEGINRECORD, &fields, 0, 1) != KVNOERROR)
        return 0;
    return fields.Signature;
}

// The records whose own classes read and write them: hotspot begin, style
// name, table begin, cell and end, text run.
bool IsOwnedSignature(uint16_t signature) {
    switch (signature) {
    case 0xFFAD:
    case 0xFFA9:
    case 0xA6:
    case 0xA3:
    case 0xA4:
    case 0xA5:
    case 0xFF85:
        return true;
    default:
        return false;
    }
}

// The same records by their platform structure types.
bool IsOwnedStructure(uint16_t type) {
    switch (type) {
    case 230: // hotspot begin
    case 188: // style name
    case 176: // table begin
    case 177: // table cell
    case 178: // table end
    case 113: // text run
        return true;
    default:
        return false;
    }
}
} // namespace

uint16_t KVCompositeContainerBody::GetBeginCDSignature() const {
    return BracketedBy(GetBeginRecord());
}

uint16_t KVCompositeContainerBody::GetEndCDSignature() const {
    return BracketedBy(GetEndRecord());
}

uint16_t KVCompositeContainer::GetBracketedSignature() const {
    CheckBody();
    return BracketedBy(GetRTBaseContainerBody()->GetBeginRecord());
}

uint16_t KVCompositeContainer::GetCDSignature() const {
    CheckBody();
    return GetRTObjectBody()->GetCDSignature();
}

uint32_t KVCompositeContainer::GetSize() const {
    return GetBody() == nullptr ? 0 : GetRTObjectBody()->GetSize();
}

KVSTATUS KVCompositeContainer::Read(uint32_t length, void *buffer, uint32_t offset) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->Read(length, buffer, offset);
}

KVSTATUS KVCompositeContainer::ReadODS(uint16_t type, void *buffer, uint32_t offset) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->ReadODS(type, buffer, offset, 1);
}

namespace {
// A null handle gets a new composite container of its own.
void MakeComposite(KVCompositeContainer *handle) {
    if (handle->GetBody() == nullptr)
        *handle = KVRTObject(new KVCompositeContainerBody());
}
} // namespace

KVSTATUS KVCompositeContainer::Write(uint32_t length, const void *buffer, uint32_t offset) {
    if (buffer == nullptr || offset > GetSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        MakeComposite(this);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status = GetRTObjectBody()->Write(length, buffer, offset, 0);
    if (status != KVNOERROR)
        return status;
    GetRTObjectBody()->SetDirty(1);
    return offset == 0 && IsOwnedSignature(GetRTObjectBody()->GetCDSignature()) ? KVWARN_UNEXPECTED_CDRECORD
                                                                                : KVNOERROR;
}

KVSTATUS KVCompositeContainer::WriteODS(uint16_t type, const void *buffer, uint32_t offset) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        MakeComposite(this);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status = GetRTObjectBody()->WriteODS(type, buffer, offset, 0, 1);
    if (status != KVNOERROR)
        return status;
    GetRTObjectBody()->SetDirty(1);
    return IsOwnedStructure(type) ? KVWARN_UNEXPECTED_CDRECORD : KVNOERROR;
}

// --- Container handle: selection checks --------------------------------------------------------

namespace {
const KVRTContainerBody *SelectionBody(const KVRTContainer &container) {
    const KVRTContainerBody *body = container.GetRTContainerBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}
} // namespace

int KVRTContainer::IsSelectionValid(const KVRTCursor &start, const KVRTCursor &end, int split,
                                    KVRTSelection *selection) const {
    return SelectionBody(*this)->IsSelectionValid(start, end, split, selection);
}

int KVRTContainer::IsSelectionValid(const KVRTCursor &start, uint32_t count, int split,
                                    KVRTSelection *selection) const {
    return SelectionBody(*this)->IsSelectionValid(start, count, split, selection);
}

int KVRTContainer::IsSelectionValid(const KVRTCursor &cursor, KVRTTYPE type, KVRTSelection *selection) const {
    return SelectionBody(*this)->IsSelectionValid(cursor, type, selection);
}

int KVRTContainer::IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const {
    return SelectionBody(*this)->IsSelectionValid(object, selection);
}

// --- Sibling records ----------------------------------------------------------------------------

namespace {
constexpr KVRTTYPE kTableCell = 37;
} // namespace

KVSTATUS KVRTBaseContainerBody::InsertSiblingRecords(int before, int after, KVRTCursor *cursor) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (KVRTGetParagraphKind(this) != 0)
        return KVRTObjectBody::InsertSiblingRecords(before, after, cursor);
    if (GetType() == KVRTTYPE_COMPOSITEDATA || IsType(KVRTTYPE_STYLIZEDTEXT) || IsType(kTableCell))
        return KVNOERROR;
    KVRTObject previous, next;
    if (before &&
        (GetPreviousSibling(&previous) != KVNOERROR || !KVRTIsTextRun(previous.GetRTObjectBody()))) {
        KVRTObject run(KVNewEmptyStylizedTextBody());
        KVSTATUS status = InsertPreviousSibling(&run);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (!after || (GetNextSibling(&next) == KVNOERROR && KVRTIsTextRun(next.GetRTObjectBody())))
        return KVNOERROR;
    return KVRTInsertEmptyRunAfter(this, cursor);
}

KVSTATUS KVRTInsertEmptyRunAfter(KVRTObjectBody *object, KVRTCursor *cursor) {
    KVStylizedText run(static_cast<KVStylizedTextBody *>(KVNewEmptyStylizedTextBody()));
    KVSTATUS status = object->InsertNextSibling(&run);
    if (status == KVNOERROR && cursor != nullptr) {
        KVRTCursor end;
        status = run.GetEndCursor(&end);
        if (status == KVNOERROR)
            status = cursor->Copy(end);
    }
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}
