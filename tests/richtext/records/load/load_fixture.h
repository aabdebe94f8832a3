// Fixture of the loading tests: records built byte by byte (text runs in
// both header forms, begin and end records, extended-font records), cut into
// item values as a stored rich text holds them, and notes whose "Body" items
// hold them.
#ifndef TESTS_RICHTEXT_LOAD_LOAD_FIXTURE_H
#define TESTS_RICHTEXT_LOAD_LOAD_FIXTURE_H
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace loadtest {

inline std::string Word(uint16_t word) {
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}
inline std::string Dword(uint32_t value) {
    return Word(static_cast<uint16_t>(value & 0xFFFF)) + Word(static_cast<uint16_t>(value >> 16));
}
inline std::string Begin(uint16_t bracketed = 0xFF85) {
    return std::string("\xDD\x06", 2) + Word(0) + Word(bracketed);
}
inline std::string End(uint16_t bracketed = 0xFF85) {
    return std::string("\xDE\x06", 2) + Word(0) + Word(bracketed);
}
inline std::string Padded(std::string record) {
    return record.size() % 2 ? record + '\0' : record;
}
// A text record in the word form, or in the long form (signature word
// 0x0085, 32-bit length).
inline std::string WordRun(uint32_t fontID, const std::string &text) {
    return Padded(Word(0xFF85) + Word(static_cast<uint16_t>(8 + text.size())) + Dword(fontID) + text);
}
inline std::string LongRun(uint32_t fontID, const std::string &text) {
    return Padded(Word(0x0085) + Dword(static_cast<uint32_t>(10 + text.size())) + Dword(fontID) + text);
}
inline std::string ExtendedFont(uint32_t fontID) {
    return Word(0xFFC3) + Word(8) + Dword(fontID);
}

// Records cut into item values of at most 40,960 bytes (type word included).
inline std::vector<std::string> Segments(const std::vector<std::string> &records) {
    std::vector<std::string> segments(1);
    for (const std::string &record : records) {
        if (segments.back().size() + record.size() > CD_MAX_SEGMENT_SIZE - 2)
            segments.emplace_back();
        segments.back() += record;
    }
    return segments;
}

// Groups one inside another around the records.
inline std::vector<std::string> Nested(size_t groups, const std::vector<std::string> &inner) {
    std::vector<std::string> records(groups, Begin());
    records.insert(records.end(), inner.begin(), inner.end());
    records.insert(records.end(), groups, End());
    return records;
}

inline std::string Joined(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &part : parts)
        all += part;
    return all;
}

// Text of n bytes, OMBCS-safe (ASCII), varied so that a misplaced cut shows.
inline std::string Text(size_t n) {
    std::string text(n, ' ');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

// The innermost object on the path through each container's first child,
// and the number of levels down to it.
inline uint32_t DepthOfFirstPath(const KVRTBaseContainerBody *top) {
    uint32_t depth = 0;
    const KVRTObjectBody *at = top;
    while (at->IsBaseContainer() && static_cast<const KVRTBaseContainerBody *>(at)->HasChildren()) {
        at = static_cast<const KVRTBaseContainerBody *>(at)->GetChild(0);
        ++depth;
    }
    return depth;
}

// What the parser error handler Excuse was given, call by call; Excuse
// keeps the tree read so far.
inline std::vector<KVRTPARSERERRORDATA> gCalls;
inline uint32_t Excuse(const KVRTPARSERERRORDATA &data) {
    gCalls.push_back(data);
    return KVNOERROR;
}

class RichTextLoadTest : public notetest::NotesTest {
protected:
    void TearDown() override {
        Session().SetRTParserErrorHandler(nullptr);
        notetest::NotesTest::TearDown();
    }
    // A note whose "Body" items hold the records.
    NOTEID StoreBody(const std::vector<std::string> &records) { return StoreSegments(Segments(records)); }
    NOTEID StoreSegments(const std::vector<std::string> &segments) {
        std::vector<kvtest::RawItem> items;
        for (const std::string &segment : segments)
            items.push_back({"Body", TYPE_COMPOSITE, segment});
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // The record stream the tree writes.
    static std::string Stream(KVRichTextBody *body) {
        std::string all(4 << 20, '\0');
        uint32_t copied = 0;
        EXPECT_EQ(KVWARN_END_OF_DATA,
                  body->ReadStream(0, static_cast<uint32_t>(all.size()), &all[0], &copied));
        all.resize(copied);
        return all;
    }
    // The stored values of the note's "Body" items, in order.
    std::vector<std::string> StoredSegments(NOTEID id) {
        std::vector<std::string> out;
        for (const kvtest::RawItem &item : ReadNote(id))
            if (item.name == "Body")
                out.push_back(item.data);
        return out;
    }
};

} // namespace loadtest

#endif
