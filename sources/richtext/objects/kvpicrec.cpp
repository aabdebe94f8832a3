// Helpers shared by the picture records of graphics.
#include "kvapi/richtext/objects/kvpicrec.h"

#include <algorithm>

#include "folio/cdrec.h"
#include "folio/cdtext.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

// Reads and copies the records behind pictures with their bounds checked, and walks the stored
// records of an object. The rewrite class serves that walk: its user steps along with
// KVStoredRecordAt, hands over each long text record in rising offset order, and calls Finish
// last. Everything between those records is copied as stored, so records passed out of order would
// break the copy position that Append and Runs share.
KVSTATUS KVReadPictureData(const KVRTObjectBody *body, uint16_t type, uint64_t limit, uint32_t count,
                           void *buffer, uint32_t offset) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFFF with count 2 gives
    // 0x100000001, which fails the test, where 32 bits would give 1.
    if (static_cast<uint64_t>(offset) + count > limit)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return body->Read(count, buffer, offset + ODSLength(type));
}

KVSTATUS KVCheckCopyTarget(const KVRTObjectBody *target) {
    return target->IsClosed() ? KVReturnError(KVERR_OBJECT_CLOSED) : KVNOERROR;
}

KVSTATUS KVCopyPictureContainer(KVRTBaseContainerBody *target, const KVRTObjectBody *source,
                                KVRTCOPYOPTIONS options) {
    KVSTATUS status = KVRTCheckCopySource(target, source, target->GetType());
    return status != KVNOERROR ? status : target->KVRTBaseContainerBody::CopyRTObject(source, options);
}

bool KVStoredRecordAt(const std::vector<uint8_t> &value, uint32_t offset, KVStoredRecord *record) {
    uint32_t header = 0;
    if (offset >= value.size() ||
        !KVReadCDHeader(value.data() + offset, static_cast<uint32_t>(value.size()) - offset,
                        &record->signature, &record->length, &header) ||
        record->length > value.size() - offset)
        return false;
    record->offset = offset;
    // Records start on even offsets: offset 10 and length 7 give 18, not 17. For an odd last
    // record this is one past the value, which Append allows for.
    record->next = offset + ((record->length + 1) & ~1u);
    return true;
}

bool KVStoredRunsRewrite::IsLongText(const KVStoredRecord &record) const {
    return KVRTIsLongTextRecord(value_.data() + record.offset, static_cast<uint32_t>(value_.size()) - record.offset,
                                record.signature, record.length);
}

void KVStoredRunsRewrite::Append(uint32_t to) {
    // When to is the pad byte past the value, only the stored bytes are copied and the line after
    // the insert adds the missing zero.
    const uint32_t stored = std::min<uint32_t>(to, static_cast<uint32_t>(value_.size()));
    written_->insert(written_->end(), value_.begin() + copied_, value_.begin() + stored);
    written_->resize(written_->size() + (to - stored), 0);
    copied_ = to;
}

bool KVStoredRunsRewrite::Runs(const KVStoredRecord &record, const KVFontTable *fonts,
                               std::vector<KVRTObject> *runs) {
    uint32_t fontID = 0, left = 0;
    const char *text = nullptr;
    // Tested before anything is appended, so a refused record leaves the written records as they
    // were.
    if (!KVRTLongRunParts(value_.data() + record.offset, record.length, &fontID, &text, &left))
        return false;
    Append(record.offset);
    runs->clear();
    for (const KVRTRunPiece &piece : KVRTLongRunPieces(text, left, fontID, KVRT_MAX_RUN_TEXT)) {
        runs->emplace_back(KVNewStylizedTextBody(SIG_CD_TEXT, piece.Value, 0, piece.Length, nullptr, fonts));
        written_->insert(written_->end(), piece.Value->begin(), piece.Value->end());
    }
    copied_ = record.next;
    rewritten_ = true;
    return true;
}

void KVStoredRunsRewrite::Finish(uint32_t end) {
    if (rewritten_)
        Append(end);
}

uint16_t KVStoredBracket(const std::vector<uint8_t> &value, const KVStoredRecord &record) {
    if (record.length < ODSLength(ODS_CDBEGINRECORD))
        return 0;
    CDBEGINRECORD bracket;
    void *p = const_cast<uint8_t *>(value.data() + record.offset);
    ODSReadMemory(&p, ODS_CDBEGINRECORD, &bracket, 1);
    return bracket.Signature;
}
