// Helpers of the paragraph tests: stored paragraph records built byte by
// byte, bodies read over them, and the bytes a body writes when saved.
#ifndef PARA_SUPPORT_H
#define PARA_SUPPORT_H

#include <cstring>
#include <memory>
#include <vector>

#include "folio/cdpara.h"
#include "kvapi/kvapi.h"

namespace paratest {

// A loaded item value: the type word, then the record's bytes.
inline KVRTValueRef Value(const std::vector<uint8_t> &record) {
    auto value = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0});
    value->insert(value->end(), record.begin(), record.end());
    if (value->size() % 2)
        value->push_back(0);
    return value;
}

inline void PutWord(std::vector<uint8_t> *bytes, size_t at, uint16_t word) {
    (*bytes)[at] = static_cast<uint8_t>(word);
    (*bytes)[at + 1] = static_cast<uint8_t>(word >> 8);
}

inline uint16_t Word(const uint8_t *bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// A paragraph definition record of the length: the record proper from pab
// (its Length replaced), then extension words and trailing bytes 0xA0, 0xA1...
inline std::vector<uint8_t> PabRecord(CDPABDEFINITION pab, uint16_t length,
                                      const uint16_t *extension = nullptr) {
    std::vector<uint8_t> bytes(length < 70 ? 70 : length, 0);
    pab.Signature = SIG_CD_PABDEFINITION;
    pab.Length = length;
    std::memcpy(bytes.data(), &pab, sizeof pab);
    for (size_t i = 0; i < 6 && 70 + 2 * i + 1 < bytes.size(); ++i)
        PutWord(&bytes, 70 + 2 * i, extension ? extension[i] : 0);
    for (size_t i = 82; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xA0 + (i - 82));
    bytes.resize(length);
    return bytes;
}

// The record bytes the object holds after it was written out.
inline std::vector<uint8_t> Saved(KVRTObjectBody *body) {
    KVRTOutputStream out(body->GetSize(), 1);
    KVSTATUS status = body->Update(out);
    if (status != KVNOERROR)
        throw status;
    const uint8_t *p = body->GetBytes();
    return std::vector<uint8_t>(p, p + body->GetRecordSize());
}

} // namespace paratest

#endif
