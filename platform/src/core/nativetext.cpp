// Conversion between OMBCS and native text of any length, through
// OSTranslate in chunks that end on character boundaries.
#include "core/nativetext.h"

#include "core/textcut.h"
#include "folio/nls.h"

namespace folio {

namespace {

// Input bytes per OSTranslate call: the result of the largest growth (3x)
// still fits its 16-bit room.
constexpr size_t kChunk = 16384;

// The longest prefix of at most max bytes of UTF-8 text that does not end
// inside a character: it never ends just before a continuation byte.
size_t CutUtf8(std::string_view text, size_t max) {
    if (text.size() <= max)
        return text.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 && max - n < 3)
        --n;
    return n > 0 ? n : max; // a run of stray continuation bytes is cut anywhere
}

template <class Cut> std::string Convert(std::string_view in, WORD mode, Cut cut) {
    std::string out;
    std::string room(kChunk * 3 + 1, '\0');
    while (!in.empty()) {
        const size_t n = cut(in, kChunk);
        const WORD written =
            OSTranslate(mode, in.data(), static_cast<WORD>(n), room.data(), static_cast<WORD>(room.size()));
        out.append(room.data(), written);
        in.remove_prefix(n);
    }
    return out;
}

} // namespace

std::string NativeText(std::string_view ombcs) {
    return Convert(ombcs, OS_TRANSLATE_OMBCS_TO_NATIVE, [](std::string_view text, size_t max) {
        return CutAtCharacter(text.data(), text.size(), max);
    });
}

std::string PlatformText(std::string_view native) {
    return Convert(native, OS_TRANSLATE_NATIVE_TO_OMBCS, CutUtf8);
}

std::string QuotedPath(std::string_view native) {
    return "\"" + PlatformText(native) + "\"";
}

} // namespace folio
