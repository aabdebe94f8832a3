// Helpers shared by the picture records of graphics (bitmaps, metafiles,
// image segments): reading a record's fixed part, bounded reads of the data
// after it, the type tests of a body copy, and the one-class clone.
//
// Library internal. Thread rule: a tree belongs to one thread.
#ifndef KVPICREC_H
#define KVPICREC_H

#include <memory>
#include <vector>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVFontTable;

// ==== Library internal (not for programs) ====
// Everything below serves the library's own rich-text sources; programs
// never name it.

// The fixed part of the body's record; a read failure is thrown (getters
// answer values, not statuses).
template <class Fixed> Fixed KVReadFixedPart(const KVRTObjectBody *body, uint16_t type) {
    Fixed fixed{};
    KVSTATUS status = body->ReadODS(type, &fixed, 0, 1);
    if (status != KVNOERROR)
        throw status;
    return fixed;
}

// Copies count bytes of the data after the record's fixed part, from offset
// into the data, checked against limit (the bytes the record says it
// carries): a null buffer KVERR_NULL_POINTER_PARAMETER, a range past the
// limit KVERR_PARAMETER_OUT_OF_RANGE, a count of 0 KVERR_INVALID_PARAMETER,
// a range past the stored record KVERR_INVALID_RICHTEXT.
KVSTATUS KVReadPictureData(const KVRTObjectBody *body, uint16_t type, uint64_t limit, uint32_t count,
                           void *buffer, uint32_t offset);

// The checks of a copy into target: a closed target KVERR_OBJECT_CLOSED
// (the base copy checks the source).
KVSTATUS KVCheckCopyTarget(const KVRTObjectBody *target);

// The copy into a bitmap or metafile body: from a body of its own kind only
// (KVERR_ILLEGAL_OPERATION for another picture or any other container, which
// the base container's copy would take), then the base container's copy.
KVSTATUS KVCopyPictureContainer(KVRTBaseContainerBody *target, const KVRTObjectBody *source,
                                KVRTCOPYOPTIONS options);

// A new body of the class with the record (and, for containers, the
// records and children) of the source.
template <class Body> KVRTObjectBody *KVClonePart(const Body *source) {
    if (source->IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<Body> copy(new Body());
    source->CopyPartInto(copy.get());
    return copy.release();
}

// The handle's body of the given class, or KVERR_OBJECT_NOT_INITIALIZED
// thrown for a null handle.
template <class Body> Body *KVPictureBody(const KVRTObject &handle) {
    if (handle.GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<Body *>(handle.GetRTObjectBody());
}

// Status operations of a handle answer a null handle with the status
// (through KVReturnError), not a throw.
template <class Body, class Handle, class Call> KVSTATUS KVForwardPicture(const Handle &handle, Call call) {
    if (handle.GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return call(static_cast<Body *>(handle.GetRTObjectBody()));
}

// The type tests and body accessor of a picture handle class.
#define KV_PICTURE_HANDLE(Handle, Body, Accessor, Type)                                                      \
    void Handle::ValidateRTType(const KVRTObject &object) const {                                            \
        KVRTRefuseOtherKind(object.GetRTObjectBody(), Type);                                                 \
    }                                                                                                        \
    void Handle::ValidateRTType(const KVRTObjectBody *body) const {                                          \
        KVRTRefuseOtherKind(body, Type);                                                                     \
    }                                                                                                        \
    Body *Handle::Accessor() const {                                                                         \
        return KVPictureBody<Body>(*this);                                                                   \
    }

// --- Stored records read whole by the objects that hold them ---

// One stored record of a value: where it starts, its length and signature,
// and where the next record starts.
struct KVStoredRecord {
    uint32_t offset = 0, length = 0, next = 0;
    uint16_t signature = 0;
};

// The record at offset of the value; false when none fits in the value.
bool KVStoredRecordAt(const std::vector<uint8_t> &value, uint32_t offset, KVStoredRecord *record);

// The signature a stored begin or end record brackets (0 when too short).
uint16_t KVStoredBracket(const std::vector<uint8_t> &value, const KVStoredRecord &record);

// The records of an object read whole, as a save writes them back. A text
// record no single run holds (the long form, or a word-form one longer than
// a segment) is read as the runs the reader makes of it anywhere else, and
// a save writes those as word-form records, where the next load reads the
// object from them; such an object is checked against those records, so
// that it is the same object at both loads. *written receives the stored
// records from offset on, each such record replaced by its runs' records;
// it stays empty while no such record is met.
class KVStoredRunsRewrite {
public:
    KVStoredRunsRewrite(const std::vector<uint8_t> &value, uint32_t offset, std::vector<uint8_t> *written)
        : value_(value), copied_(offset), written_(written) {
        written_->clear();
    }
    // Whether the record is a text record no single run holds.
    bool IsLongText(const KVStoredRecord &record) const;
    // The runs it is read as (fonts as for any run), their records put in
    // its place; false when it is too short to hold a font ID.
    bool Runs(const KVStoredRecord &record, const KVFontTable *fonts, std::vector<KVRTObject> *runs);
    // The stored records after the last such record, up to end (which may
    // be one pad byte past the value); nothing when none was met.
    void Finish(uint32_t end);

private:
    void Append(uint32_t to);
    const std::vector<uint8_t> &value_;
    uint32_t copied_; // the stored records before it are in *written_
    bool rewritten_ = false;
    std::vector<uint8_t> *written_;
};

// Builds an object with read (which answers false for records that do not
// hold together, or throws); null when it is none. The body is handed to
// the caller with no reference held.
template <class Read> KVRTObjectBody *KVBuildFromRecords(Read read) {
    KVRTObject object;
    try {
        if (!read(&object))
            return nullptr;
    } catch (KVSTATUS) {
        return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    KVRTObjectBody *body = object.GetRTObjectBody();
    if (body == nullptr)
        return nullptr;
    body->IncRef(); // handed over: the handle lets go without freeing it
    object = KVRTObject();
    body->DecRef();
    return body;
}

#endif
