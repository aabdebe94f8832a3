// Helpers of the text-run tests: native text in and out, a small tree of
// runs and records, and writing runs out and reading them back the way the
// reader builds them (the text record group: 0xFFC3, 0xDD, 0xFF85, 0xD2,
// 0xDE).
#ifndef TEXT_UTIL_H
#define TEXT_UTIL_H

#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "folio/os.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace rttext {

// Native (UTF-8) text of a string.
inline std::string Native(const KVString &s) {
    return std::string(static_cast<const char *>(s), s.GetByteLength());
}

inline std::string TextOf(KVStylizedTextBody *run) {
    KVString text;
    EXPECT_EQ(KVNOERROR, run->GetText(&text));
    return Native(text);
}

// The stored text record bytes (header, text, pad).
inline std::vector<uint8_t> RecordOf(const KVRTObjectBody *body) {
    const uint8_t *p = body->GetBytes();
    return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + body->GetHeldSize());
}

inline uint16_t Word(const std::vector<uint8_t> &bytes, size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// Writes the objects in order and answers the record bytes (type words of
// the segments left out).
inline std::vector<uint8_t> Write(const std::vector<KVRTObjectBody *> &objects) {
    uint32_t total = 0;
    for (KVRTObjectBody *object : objects)
        total += object->GetSize();
    KVRTOutputStream out(total, 0);
    for (KVRTObjectBody *object : objects)
        EXPECT_EQ(KVNOERROR, object->Update(out));
    EXPECT_EQ(KVNOERROR, out.Finish());
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < out.GetSegmentCount(); ++i) {
        const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(out.GetSegment(i)));
        bytes.insert(bytes.end(), p + 2, p + out.GetSegmentUsed(i));
        OSUnlockObject(out.GetSegment(i));
    }
    return bytes;
}

// Signatures of the records in the bytes.
inline std::vector<uint16_t> Signatures(const std::vector<uint8_t> &bytes) {
    std::vector<uint16_t> result;
    for (uint32_t at = 0; at < bytes.size();) {
        uint16_t signature;
        uint32_t length, header;
        if (!KVReadCDHeader(bytes.data() + at, uint32_t(bytes.size() - at), &signature, &length, &header))
            break;
        result.push_back(signature);
        at += length + (length & 1);
    }
    return result;
}

// Reads the record bytes back into runs, as the reader's dispatch does: an
// extended-font record waits for the text record after it, a colour record
// goes to the run before it, begin and end records come back with the
// colour record.
inline std::vector<KVStylizedText> ReadRuns(const std::vector<uint8_t> &bytes) {
    auto value = std::make_shared<const std::vector<uint8_t>>(bytes);
    std::vector<KVStylizedText> runs;
    KVRTObject extFont;
    for (uint32_t at = 0; at < bytes.size();) {
        uint16_t signature;
        uint32_t length, header;
        if (!KVReadCDHeader(bytes.data() + at, uint32_t(bytes.size() - at), &signature, &length, &header)) {
            ADD_FAILURE() << "bad record at " << at;
            break;
        }
        if (signature == SIG_CD_EXTFONT) {
            extFont = KVNewCDExtFontBody(value, at, length);
        } else if (signature == SIG_CD_TEXT) {
            runs.emplace_back(static_cast<KVStylizedTextBody *>(
                KVNewStylizedTextBody(signature, value, at, length, extFont.GetRTObjectBody())));
            extFont = KVRTObject();
        } else if (signature == SIG_CD_TEXTCOLOR) {
            KVRTObject color(KVNewCDColorRecordBody(value, at, length));
            EXPECT_EQ(KVNOERROR, runs.back().GetStylizedTextBody()->SetCDColorRecord(&color));
        }
        at += length + (length & 1);
    }
    return runs;
}

} // namespace rttext

#endif
