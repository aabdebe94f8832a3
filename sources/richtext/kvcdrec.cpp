// Raw Composite Data records and arrays of them.
#include "kvapi/richtext/kvcdrec.h"

#include <cstring>

uint16_t KVCompositeData::GetCDSignature() const {
    const KVCompositeDataBody *body = GetCompositeDataBody();
    if (body == nullptr || body->bytes.size() < 2)
        return 0;
    std::string copy = body->bytes;
    return KVGetCDSignatureAndLength(&copy[0], nullptr);
}

uint32_t KVCompositeData::GetSize() const {
    const KVCompositeDataBody *body = GetCompositeDataBody();
    return body != nullptr ? static_cast<uint32_t>(body->bytes.size()) : 0;
}

KVSTATUS KVCompositeData::Read(uint32_t count, void *buffer, uint32_t offset) const {
    if (buffer == nullptr && count != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const KVCompositeDataBody *body = GetCompositeDataBody();
    uint64_t end = uint64_t(offset) + count;
    if (body == nullptr || end > body->bytes.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    if (count != 0)
        memcpy(buffer, body->bytes.data() + offset, count);
    return KVNOERROR;
}

KVSTATUS KVCompositeData::Write(uint32_t count, const void *bytes, uint32_t offset) {
    if (bytes == nullptr && count != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (body_ == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVCompositeDataBody));
    std::string &record = GetCompositeDataBody()->bytes;
    if (record.size() < size_t(offset) + count)
        record.resize(size_t(offset) + count, '\0');
    if (count != 0)
        memcpy(&record[offset], bytes, count);
    return KVNOERROR;
}

KVCompositeDataArrayBody *KVCompositeDataArray::MakeBody() {
    if (body_ == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVCompositeDataArrayBody));
    return Body();
}

uint32_t KVCompositeDataArray::GetCount() const {
    return Body() != nullptr ? static_cast<uint32_t>(Body()->records.size()) : 0;
}

KVCompositeData KVCompositeDataArray::operator[](uint32_t index) const {
    if (index >= GetCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return Body()->records[index];
}

KVSTATUS KVCompositeDataArray::Append(const KVCompositeData &record) {
    return Insert(GetCount(), record);
}

KVCompositeDataArray &KVCompositeDataArray::operator<<(const KVCompositeData &record) {
    if (KVSTATUS status = Append(record))
        throw status;
    return *this;
}

KVSTATUS KVCompositeDataArray::Insert(uint32_t index, const KVCompositeData &record) {
    if (index > GetCount())
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    std::vector<KVCompositeData> &records = MakeBody()->records;
    records.insert(records.begin() + index, record);
    return KVNOERROR;
}

KVSTATUS KVCompositeDataArray::FindEntry(uint16_t signature, KVCompositeData *record, uint32_t *index) const {
    for (uint32_t i = 0; i < GetCount(); ++i)
        if (Body()->records[i].GetCDSignature() == signature) {
            if (record != nullptr)
                *record = Body()->records[i];
            if (index != nullptr)
                *index = i;
            return KVNOERROR;
        }
    return KVWARN_NOT_FOUND;
}
