// Container body: text search over the text runs of a container and the
// containers nested in it.
//
// The texts of consecutive runs are joined into one search window, so a
// match may span runs whatever lies between them. Pattern and texts are
// converted alike (lower case, accents removed, unless the options ask
// otherwise), compared byte for byte, and a match counts only where it
// begins on a character boundary, which is what a character-wise search of
// the converted texts finds. Positions are 1-based character offsets in the
// converted text of the run where the match begins.
#include <algorithm>
#include <string>
#include <vector>

#include "folio/nls.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/kvrtbcnt.h"

void ConvertString(KVString &text, uint32_t options) {
    if ((options & KVRTSEARCHFLAGS_CASE_SENSITIVE) == 0)
        text.ToLower();
    if ((options & KVRTSEARCHFLAGS_ACCENT_SENSITIVE) == 0)
        text.RemoveAccent();
}

namespace {
// Characters in the first bytes of an OMBCS text.
uint32_t CharsIn(const std::string &text, uint32_t bytes) {
    WORD chars = 0;
    if (bytes == 0 ||
        NLS_string_chars(text.data(), static_cast<WORD>(bytes), &chars, OSGetOMBCSCLS()) != NOERROR)
        return 0;
    return chars;
}

// Bytes of the first characters of an OMBCS text (all of it when shorter).
uint32_t BytesOf(const std::string &text, uint32_t chars) {
    WORD bytes = 0;
    if (chars == 0)
        return 0;
    if (NLS_string_bytes(text.data(), static_cast<WORD>(chars), &bytes, OSGetOMBCSCLS()) != NOERROR)
        return static_cast<uint32_t>(text.size());
    return bytes > text.size() ? static_cast<uint32_t>(text.size()) : bytes;
}

// TRUE when a byte offset of a text falls between two characters.
bool OnBoundary(const std::string &text, uint32_t bytes) {
    return bytes == 0 || bytes >= text.size() || BytesOf(text, CharsIn(text, bytes)) == bytes;
}

// The converted text of a run.
std::string Converted(const KVRTObjectBody *run, uint32_t options) {
    const std::string text = KVRTGetRunString(run);
    if (text.empty())
        return text;
    KVString converted(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
    ConvertString(converted, options);
    return std::string(converted.GetBuf(), converted.GetByteCount());
}

// The next (previous) text run after (before) at inside self.
KVSTATUS StepRun(const KVRTBaseContainerBody *self, KVRTObject &at, bool forward) {
    for (;;) {
        KVRTObject next;
        KVSTATUS status = forward ? KVRTStepForward(self, at, next) : KVRTStepBackward(self, at, next);
        if (status != KVNOERROR)
            return status;
        at = next;
        if (KVRTIsTextRun(at.GetRTObjectBody()))
            return KVNOERROR;
    }
}

// The first (last) text run of self.
KVSTATUS EndRun(const KVRTBaseContainerBody *self, KVRTObject &run, bool first) {
    if (!self->HasChildren())
        return KVWARN_NOT_FOUND;
    if (first) {
        run = KVRTObject(self->GetChild(0));
        return KVRTIsTextRun(run.GetRTObjectBody()) ? KVNOERROR : StepRun(self, run, true);
    }
    // The last object in document order: the deepest last descendant.
    const KVRTObjectBody *last = self->GetChild(self->GetChildCount() - 1);
    while (last->IsBaseContainer() && last->GetType() != KVRTTYPE_COMPOSITEDATA &&
           static_cast<const KVRTBaseContainerBody *>(last)->HasChildren()) {
        const KVRTBaseContainerBody *container = static_cast<const KVRTBaseContainerBody *>(last);
        last = container->GetChild(container->GetChildCount() - 1);
    }
    run = KVRTObject(const_cast<KVRTObjectBody *>(last));
    return KVRTIsTextRun(last) ? KVNOERROR : StepRun(self, run, false);
}

// One run of the window and where its text starts in the joined text.
struct Node {
    KVRTObject run;
    std::string text;
    uint32_t start;
};

KVSTATUS Prepare(const KVString &pattern, uint32_t options, std::string *converted) {
    if (pattern.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVString copy(pattern);
    ConvertString(copy, options);
    converted->assign(copy.GetBuf(), copy.GetByteCount());
    return converted->empty() ? KVReturnError(KVERR_INVALID_PARAMETER) : KVNOERROR;
}

// Forward search from character `from` (0-based) of run onwards.
KVSTATUS SearchForward(const KVRTBaseContainerBody *self, const std::string &pattern, uint32_t options,
                       KVRTObject run, uint32_t from, KVRTObject &found, uint32_t &offset) {
    std::vector<Node> nodes;
    std::string joined;
    nodes.push_back(Node{run, Converted(run.GetRTObjectBody(), options), 0});
    joined = nodes.back().text;
    size_t at = BytesOf(joined, from);
    for (;;) {
        for (size_t hit = joined.find(pattern, at); hit != std::string::npos;
             hit = joined.find(pattern, hit + 1)) {
            size_t n = nodes.size() - 1;
            while (nodes[n].start > hit)
                --n;
            const uint32_t inNode = static_cast<uint32_t>(hit - nodes[n].start);
            if (!OnBoundary(nodes[n].text, inNode))
                continue;
            found = nodes[n].run;
            offset = CharsIn(nodes[n].text, inNode) + 1;
            return KVNOERROR;
        }
        // Only the last pattern-length-less-one bytes can still begin a
        // match (and none before the start); runs wholly before them leave
        // the window.
        const size_t keep = pattern.size() - 1;
        at = std::max(at, joined.size() > keep ? joined.size() - keep : size_t(0));
        size_t drop = 0;
        while (drop < nodes.size() && nodes[drop].start + nodes[drop].text.size() <= at)
            ++drop;
        if (drop > 0) {
            const uint32_t cut =
                drop < nodes.size() ? nodes[drop].start : static_cast<uint32_t>(joined.size());
            nodes.erase(nodes.begin(), nodes.begin() + static_cast<long>(drop));
            joined.erase(0, cut);
            for (Node &node : nodes)
                node.start -= cut;
            at -= cut;
        }
        KVSTATUS status = StepRun(self, run, true);
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        nodes.push_back(
            Node{run, Converted(run.GetRTObjectBody(), options), static_cast<uint32_t>(joined.size())});
        joined += nodes.back().text;
    }
}

// Where a backward search may find matches in the run it starts from.
constexpr uint64_t kWholeRun = ~uint64_t(0);   // anywhere in it
constexpr uint64_t kNoneOfRun = kWholeRun - 1; // only in the runs before it

// Backward search for the last match that begins at or before character
// `upto` (0-based) of run, or as kWholeRun and kNoneOfRun say. A match may
// run on into later runs: the window takes as much of the following text as
// the pattern can reach.
KVSTATUS SearchBackward(const KVRTBaseContainerBody *self, const std::string &pattern, uint32_t options,
                        KVRTObject run, uint64_t upto, KVRTObject &found, uint32_t &offset) {
    const size_t reach = pattern.size() - 1;
    std::string text = Converted(run.GetRTObjectBody(), options);
    std::string tail;
    KVRTObject after = run;
    while (tail.size() < reach && StepRun(self, after, true) == KVNOERROR)
        tail += Converted(after.GetRTObjectBody(), options);
    if (tail.size() > reach)
        tail.resize(reach);
    size_t last = text.size(); // byte offset of the last possible start, past the end for none
    if (upto == kWholeRun)
        last = text.empty() ? 0 : text.size() - 1;
    else if (upto != kNoneOfRun && !text.empty())
        last = std::min<size_t>(BytesOf(text, static_cast<uint32_t>(upto)), text.size() - 1);
    for (;;) {
        if (last < text.size()) {
            std::string window = text + tail;
            for (size_t hit = window.rfind(pattern, last); hit != std::string::npos;
                 hit = hit == 0 ? std::string::npos : window.rfind(pattern, hit - 1)) {
                if (!OnBoundary(text, static_cast<uint32_t>(hit)))
                    continue;
                found = run;
                offset = CharsIn(text, static_cast<uint32_t>(hit)) + 1;
                return KVNOERROR;
            }
        }
        // The run before: the text searched so far is what may follow it.
        tail = text + tail;
        if (tail.size() > reach)
            tail.resize(reach);
        KVSTATUS status = StepRun(self, run, false);
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        text = Converted(run.GetRTObjectBody(), options);
        last = text.empty() ? 0 : text.size() - 1;
    }
}
} // namespace

KVSTATUS KVRTContainerBody::FindFirstStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                         uint32_t &offset) const {
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    KVRTObject first;
    status = EndRun(this, first, true);
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    return SearchForward(this, converted, options, first, 0, run, offset);
}

KVSTATUS KVRTContainerBody::FindNextStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                        uint32_t &offset) const {
    if (run.GetRTObjectBody() == nullptr || !Contains(run))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject from = run;
    uint32_t at = offset;
    // Past the end of its run the search goes on with the next run.
    if (at > KVRTGetRunCharacterCount(from.GetRTObjectBody())) {
        KVSTATUS status = StepRun(this, from, true);
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        at = 0;
    }
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    // The search begins at the character after the current one.
    return SearchForward(this, converted, options, from, at, run, offset);
}

KVSTATUS KVRTContainerBody::FindLastStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                        uint32_t &offset) const {
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    KVRTObject last;
    status = EndRun(this, last, false);
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    return SearchBackward(this, converted, options, last, kWholeRun, run, offset);
}

KVSTATUS KVRTContainerBody::FindPreviousStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                            uint32_t &offset) const {
    if (run.GetRTObjectBody() == nullptr || !Contains(run))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    KVRTObject from = run;
    // Matches must begin before the current character (offset - 1, 0-based).
    if (offset > 1)
        return SearchBackward(this, converted, options, from, offset - 2, run, offset);
    // At the start of its run: the runs before it.
    return SearchBackward(this, converted, options, from, kNoneOfRun, run, offset);
}
