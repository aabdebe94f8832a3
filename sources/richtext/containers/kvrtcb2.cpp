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
#include <cstring>
#include <string>
#include <vector>

#include "folio/nls.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtchar.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

void ConvertString(KVString &text, uint32_t options) {
    if ((options & KVRTSEARCHFLAGS_CASE_SENSITIVE) == 0)
        text.ToLower();
    if ((options & KVRTSEARCHFLAGS_ACCENT_SENSITIVE) == 0)
        text.RemoveAccent();
}

uint32_t KVRTMapSearchOffset(const KVRTObjectBody *run, uint32_t options, uint32_t offset, int toConverted) {
    const uint32_t exact = KVRTSEARCHFLAGS_CASE_SENSITIVE | KVRTSEARCHFLAGS_ACCENT_SENSITIVE;
    const char *text = nullptr;
    const uint32_t bytes = KVRTGetRunText(run, &text);
    if ((options & exact) == exact || bytes == 0)
        return offset;
    // Character by character: its bytes, folded, counted.
    uint32_t original = 1, converted = 1;
    char folded[64];
    for (const char *p = text, *end = text + bytes; p < end;) {
        if (toConverted && original >= offset)
            return converted;
        const char *next = p;
        WORD length = NLS_goto_next(&next, static_cast<WORD>(end - p), OSGetOMBCSCLS());
        if (length == 0)
            length = 1;
        const DWORD written = NLS_fold_text(p, length, folded, sizeof folded, options & exact, nullptr);
        WORD produced = 0;
        if (written > 0 &&
            NLS_string_chars(folded, static_cast<WORD>(written), &produced, OSGetOMBCSCLS()) != NOERROR)
            produced = 1;
        if (!toConverted && offset < converted + produced)
            return original;
        converted += produced;
        ++original;
        p += length;
    }
    return toConverted ? converted + (offset > original ? offset - original : 0)
                       : original + (offset > converted ? offset - converted : 0);
}

namespace {
// The platform counts at most 16 bits' worth at a time (and takes a limit of
// 0xFFFF for "up to a NUL"): a longer text is walked character by character.
constexpr uint32_t kCountLimit = 0xFFF0;

// Where the character at p (before end) ends.
const char *NextChar(const char *p, const char *end) {
    const char *next = p;
    const size_t left = static_cast<size_t>(end - p);
    const WORD length = NLS_goto_next(&next, static_cast<WORD>(std::min<size_t>(left, 4)), OSGetOMBCSCLS());
    return length == 0 ? p + 1 : std::min(next, end);
}

// Characters in the first bytes of an OMBCS text.
uint32_t CharsIn(const char *text, uint32_t bytes) {
    if (bytes == 0)
        return 0;
    if (bytes <= kCountLimit) {
        WORD chars = 0;
        if (NLS_string_chars(text, static_cast<WORD>(bytes), &chars, OSGetOMBCSCLS()) != NOERROR)
            return 0;
        return chars;
    }
    uint32_t chars = 0;
    for (const char *p = text, *end = text + bytes; p < end; p = NextChar(p, end))
        ++chars;
    return chars;
}

// Bytes of the first characters of an OMBCS text of size bytes (all of it
// when shorter). Walked within the text: a count past its characters reads
// nothing after it.
uint32_t BytesOf(const char *text, size_t size, uint32_t chars) {
    const char *p = text, *end = text + size;
    for (uint32_t c = 0; c < chars && p < end; ++c)
        p = NextChar(p, end);
    return static_cast<uint32_t>(p - text);
}

// TRUE when a byte offset of a text of size bytes falls between two
// characters.
bool OnBoundary(const char *text, size_t size, uint32_t bytes) {
    return bytes == 0 || bytes >= size || BytesOf(text, size, CharsIn(text, bytes)) == bytes;
}

// Appends the text of a run, converted for searching, to out (line breaks,
// stored as NUL bytes, read as line feeds). The platform folds the text in
// one pass, character by character as ConvertString converts a string.
void AppendConverted(const KVRTObjectBody *run, uint32_t options, std::string *out) {
    const char *text = nullptr;
    const uint32_t bytes = KVRTGetRunText(run, &text);
    if (bytes == 0)
        return;
    const size_t start = out->size();
    const uint32_t exact = KVRTSEARCHFLAGS_CASE_SENSITIVE | KVRTSEARCHFLAGS_ACCENT_SENSITIVE;
    if ((options & exact) == exact) {
        out->append(text, bytes);
    } else {
        // The option bits have the values of the platform's comparison flags.
        const DWORD flags = options & exact;
        for (uint32_t done = 0; done < bytes;) {
            const size_t at = out->size();
            const uint32_t left = bytes - done;
            out->resize(at + 2 * static_cast<size_t>(left) + 16);
            DWORD consumed = 0;
            const DWORD written = NLS_fold_text(text + done, left, &(*out)[at],
                                                static_cast<DWORD>(out->size() - at), flags, &consumed);
            out->resize(at + written);
            if (consumed == 0) { // no room helps: keep the rest as it stands
                out->append(text + done, left);
                break;
            }
            done += consumed;
        }
    }
    char *p = &(*out)[0] + start;
    char *const end = &(*out)[0] + out->size();
    while ((p = static_cast<char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)))) != nullptr)
        *p++ = '\n';
}

// The converted text of a run.
std::string Converted(const KVRTObjectBody *run, uint32_t options) {
    std::string text;
    AppendConverted(run, options, &text);
    return text;
}

// Walks the objects of a container's subtree in document order (a
// container before its contents), keeping its path so that each step costs
// nothing more than the step itself, and stops at text runs.
class RunWalker {
public:
    explicit RunWalker(const KVRTBaseContainerBody *self) : self_(self) {}
    // Before the first object, or after the last.
    void AtStart() { path_.assign(1, Level{self_, -1}); }
    void AtEnd() { path_.assign(1, Level{self_, static_cast<int32_t>(self_->GetChildCount())}); }
    // On an object inside the container; FALSE when it is not inside.
    bool At(const KVRTObjectBody *object) {
        std::vector<Level> reversed;
        for (const KVRTObjectBody *at = object; at != self_; at = at->GetParentBody()) {
            const KVRTBaseContainerBody *parent = at->GetParentBody();
            if (parent == nullptr)
                return false;
            reversed.push_back(Level{parent, parent->FindChild(at)});
        }
        path_.assign(reversed.rbegin(), reversed.rend());
        return !path_.empty();
    }
    // The next (previous) text run; null at the end.
    const KVRTObjectBody *NextRun() {
        for (const KVRTObjectBody *at = Forward(); at != nullptr; at = Forward())
            if (KVRTIsTextRun(at))
                return at;
        return nullptr;
    }
    const KVRTObjectBody *PreviousRun() {
        for (const KVRTObjectBody *at = Backward(); at != nullptr; at = Backward())
            if (KVRTIsTextRun(at))
                return at;
        return nullptr;
    }

private:
    struct Level {
        const KVRTBaseContainerBody *container;
        int32_t index; // of the current child
    };
    static constexpr int32_t kAhead = 6;
    static int32_t Count(const KVRTBaseContainerBody *c) { return static_cast<int32_t>(c->GetChildCount()); }
    static bool Enterable(const KVRTObjectBody *body) {
        return body->IsBaseContainer() && body->GetType() != KVRTTYPE_COMPOSITEDATA &&
               static_cast<const KVRTBaseContainerBody *>(body)->HasChildren();
    }
    const KVRTObjectBody *Forward() {
        Level &here = path_.back();
        if (here.index >= 0 && here.index < Count(here.container)) {
            const KVRTObjectBody *current = here.container->GetChild(static_cast<uint32_t>(here.index));
            if (Enterable(current)) {
                const KVRTBaseContainerBody *inner = static_cast<const KVRTBaseContainerBody *>(current);
                path_.push_back(Level{inner, 0});
                return inner->GetChild(0);
            }
        }
        for (;;) {
            Level &level = path_.back();
            if (level.index + 1 < Count(level.container)) {
                // The walk reads the bodies one after the other: ask for one
                // a few steps ahead while this one is looked at.
                if (level.index + kAhead < Count(level.container))
                    __builtin_prefetch(
                        level.container->GetChild(static_cast<uint32_t>(level.index + kAhead)));
                return level.container->GetChild(static_cast<uint32_t>(++level.index));
            }
            if (path_.size() == 1) {
                level.index = Count(level.container);
                return nullptr;
            }
            path_.pop_back();
        }
    }
    const KVRTObjectBody *Backward() {
        Level &level = path_.back();
        if (level.index > 0) {
            const KVRTObjectBody *current = level.container->GetChild(static_cast<uint32_t>(--level.index));
            while (Enterable(current)) {
                const KVRTBaseContainerBody *inner = static_cast<const KVRTBaseContainerBody *>(current);
                path_.push_back(Level{inner, Count(inner) - 1});
                current = inner->GetChild(static_cast<uint32_t>(Count(inner) - 1));
            }
            return current;
        }
        if (path_.size() == 1) {
            level.index = -1;
            return nullptr;
        }
        path_.pop_back();
        const Level &up = path_.back();
        return up.container->GetChild(static_cast<uint32_t>(up.index)); // the container itself
    }

    const KVRTBaseContainerBody *self_;
    std::vector<Level> path_;
};

KVRTObject Handle(const KVRTObjectBody *body) {
    return KVRTObject(const_cast<KVRTObjectBody *>(body));
}

// One run of the window and where its text starts in the joined text (it
// ends where the next node's starts).
struct Node {
    const KVRTObjectBody *run;
    size_t start;
};

KVSTATUS Prepare(const KVString &pattern, uint32_t options, std::string *converted) {
    if (pattern.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVString copy(pattern);
    ConvertString(copy, options);
    converted->assign(copy.GetBuf(), copy.GetByteCount());
    return converted->empty() ? KVReturnError(KVERR_INVALID_PARAMETER) : KVNOERROR;
}

// Bytes of runs already searched that the forward window lets gather
// before it drops them.
constexpr size_t kWindowSlack = 64 * 1024;

// Forward search from character `from` (0-based) of the walker's current
// run onwards. The window is one buffer that the runs' converted texts are
// appended to and trimmed from, so each run is converted once and nothing
// is allocated per run.
KVSTATUS SearchForward(RunWalker walker, const KVRTObjectBody *start, const std::string &pattern,
                       uint32_t options, uint32_t from, KVRTObject &found, uint32_t &offset) {
    std::vector<Node> nodes{Node{start, 0}};
    std::string joined;
    AppendConverted(start, options, &joined);
    size_t at = BytesOf(joined.data(), joined.size(), from);
    for (;;) {
        for (size_t hit = joined.find(pattern, at); hit != std::string::npos;
             hit = joined.find(pattern, hit + 1)) {
            size_t n = nodes.size() - 1;
            while (nodes[n].start > hit)
                --n;
            const size_t end = n + 1 < nodes.size() ? nodes[n + 1].start : joined.size();
            const char *text = joined.data() + nodes[n].start;
            const uint32_t inNode = static_cast<uint32_t>(hit - nodes[n].start);
            if (!OnBoundary(text, end - nodes[n].start, inNode))
                continue;
            found = Handle(nodes[n].run);
            offset = CharsIn(text, inNode) + 1;
            return KVNOERROR;
        }
        // Only the last pattern-length-less-one bytes can still begin a
        // match (and none before the start); runs wholly before them leave
        // the window.
        const size_t keep = pattern.size() - 1;
        at = std::max(at, joined.size() > keep ? joined.size() - keep : size_t(0));
        size_t drop = 0;
        while (drop < nodes.size() && (drop + 1 < nodes.size() ? nodes[drop + 1].start : joined.size()) <= at)
            ++drop;
        nodes.erase(nodes.begin(), nodes.begin() + static_cast<long>(drop));
        // Their bytes go once they fill most of the buffer, not run by run,
        // so that the kept tail is moved seldom.
        const size_t cut = nodes.empty() ? joined.size() : nodes.front().start;
        if (cut >= kWindowSlack && 2 * cut >= joined.size()) {
            joined.erase(0, cut);
            for (Node &node : nodes)
                node.start -= cut;
            at -= cut;
        }
        const KVRTObjectBody *next = walker.NextRun();
        if (next == nullptr)
            return KVWARN_NOT_FOUND;
        nodes.push_back(Node{next, joined.size()});
        AppendConverted(next, options, &joined);
    }
}

// Where a backward search may find matches in the run it starts from.
constexpr uint64_t kWholeRun = ~uint64_t(0);   // anywhere in it
constexpr uint64_t kNoneOfRun = kWholeRun - 1; // only in the runs before it

// Backward search from the walker's current run for the last match that
// begins at or before character `upto` (0-based) of it, or as kWholeRun and
// kNoneOfRun say. A match may run on into later runs: the window takes as
// much of the following text as the pattern can reach.
KVSTATUS SearchBackward(RunWalker walker, const KVRTObjectBody *start, const std::string &pattern,
                        uint32_t options, uint64_t upto, KVRTObject &found, uint32_t &offset) {
    const size_t reach = pattern.size() - 1;
    const KVRTObjectBody *run = start;
    std::string text = Converted(run, options);
    std::string tail;
    RunWalker ahead = walker;
    for (const KVRTObjectBody *after = nullptr; tail.size() < reach && (after = ahead.NextRun()) != nullptr;)
        tail += Converted(after, options);
    if (tail.size() > reach)
        tail.resize(reach);
    size_t last = text.size(); // byte offset of the last possible start; past the end for none
    if (upto == kWholeRun)
        last = text.empty() ? 0 : text.size() - 1;
    else if (upto != kNoneOfRun && !text.empty())
        last =
            std::min<size_t>(BytesOf(text.data(), text.size(), static_cast<uint32_t>(upto)), text.size() - 1);
    for (;;) {
        if (last < text.size()) {
            const std::string window = text + tail;
            for (size_t hit = window.rfind(pattern, last); hit != std::string::npos;
                 hit = hit == 0 ? std::string::npos : window.rfind(pattern, hit - 1)) {
                if (!OnBoundary(text.data(), text.size(), static_cast<uint32_t>(hit)))
                    continue;
                found = Handle(run);
                offset = CharsIn(text.data(), static_cast<uint32_t>(hit)) + 1;
                return KVNOERROR;
            }
        }
        // The run before: the text searched so far is what may follow it.
        tail = text.size() >= reach ? text.substr(0, reach) : text + tail.substr(0, reach - text.size());
        run = walker.PreviousRun();
        if (run == nullptr)
            return KVWARN_NOT_FOUND;
        text = Converted(run, options);
        last = text.empty() ? 0 : text.size() - 1;
    }
}

// Character search in the converted texts of the runs from the walker's
// current run on, forward or backward: the first (last) place where the
// character's bytes stand on a character boundary, beginning at character
// `from` (0-based) of the first run, or as kWholeRun and kNoneOfRun say.
// The character is compared exactly, as the forward search compares it,
// so a search that respects case or accents does so both ways.
KVSTATUS SearchChar(RunWalker walker, const KVRTObjectBody *run, const std::string &character,
                    uint32_t options, bool forward, uint64_t from, KVRTObject &found, KVString &text,
                    uint32_t &offset) {
    std::string converted;
    for (; run != nullptr; run = forward ? walker.NextRun() : walker.PreviousRun(), from = kWholeRun) {
        converted.clear();
        AppendConverted(run, options, &converted);
        if (converted.empty() || from == kNoneOfRun)
            continue; // a run without text holds no match
        const char *data = converted.data();
        const size_t size = converted.size();
        size_t hit = std::string::npos;
        if (forward) {
            const size_t at = from == kWholeRun ? 0
                              : from >= size    ? size // more characters than the text has
                                                : BytesOf(data, size, static_cast<uint32_t>(from));
            for (hit = converted.find(character, at);
                 hit != std::string::npos && !OnBoundary(data, size, static_cast<uint32_t>(hit));
                 hit = converted.find(character, hit + 1)) {
            }
        } else {
            const size_t last =
                from == kWholeRun || from >= size
                    ? size - 1
                    : std::min<size_t>(BytesOf(data, size, static_cast<uint32_t>(from)), size - 1);
            for (hit = converted.rfind(character, last);
                 hit != std::string::npos && !OnBoundary(data, size, static_cast<uint32_t>(hit));
                 hit = hit == 0 ? std::string::npos : converted.rfind(character, hit - 1)) {
            }
        }
        if (hit == std::string::npos)
            continue;
        found = Handle(run);
        text = KVString(reinterpret_cast<const int *>(data), static_cast<uint32_t>(size));
        offset = CharsIn(data, static_cast<uint32_t>(hit)) + 1;
        return KVNOERROR;
    }
    return KVWARN_NOT_FOUND;
}

// The bytes of the character searched for; a null character is refused.
KVSTATUS CharacterBytes(const KVChar &character, std::string *bytes) {
    if (character.IsNull() || character.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    bytes->assign(character.GetTextPtr(), character.GetByteCount());
    return KVNOERROR;
}

// The first character of a converted pattern when the caller's pattern is
// one character long (that search is a character search), else empty.
std::string SingleCharacter(const KVString &pattern, const std::string &converted) {
    if (pattern.GetCharacterCount() != 1)
        return std::string();
    return converted.substr(0, BytesOf(converted.data(), converted.size(), 1));
}

// The character forms: from the first (forward) or last run, or (fromRun)
// from the given run, at the character after (forward) or before the
// current one.
KVSTATUS FindCharacter(const KVRTBaseContainerBody *self, const KVChar &character, uint32_t options,
                       bool forward, bool fromRun, KVRTObject &run, KVString &text, uint32_t &offset) {
    RunWalker walker(self);
    const KVRTObjectBody *start = nullptr;
    uint64_t from = kWholeRun;
    if (fromRun) {
        start = run.GetRTObjectBody();
        if (start == nullptr || !walker.At(start))
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // Index offset is the character after the current one, offset - 2
        // the one before it; at the start of its run only the runs before.
        from = forward ? offset : offset > 1 ? offset - 2 : kNoneOfRun;
    }
    std::string bytes;
    KVSTATUS status = CharacterBytes(character, &bytes);
    if (status != KVNOERROR)
        return status;
    if (!fromRun) {
        if (forward)
            walker.AtStart();
        else
            walker.AtEnd();
        start = forward ? walker.NextRun() : walker.PreviousRun();
        if (start == nullptr)
            return KVWARN_NOT_FOUND;
    }
    return SearchChar(walker, start, bytes, options, forward, from, run, text, offset);
}

// Searches from the start run on (forward) or back: a one-character pattern
// by the character search, a longer one by the string searches. charFrom
// and stringFrom are where each begins in the start run (a search of the
// whole run is kWholeRun for the character search, 0 for the forward one).
KVSTATUS SearchPattern(RunWalker walker, const KVRTObjectBody *start, const KVString &pattern,
                       const std::string &converted, uint32_t options, bool forward, uint64_t charFrom,
                       uint64_t stringFrom, KVRTObject &run, uint32_t &offset) {
    const std::string single = SingleCharacter(pattern, converted);
    if (!single.empty()) {
        KVString text;
        return SearchChar(walker, start, single, options, forward, charFrom, run, text, offset);
    }
    return forward ? SearchForward(walker, start, converted, options, static_cast<uint32_t>(stringFrom), run,
                                   offset)
                   : SearchBackward(walker, start, converted, options, stringFrom, run, offset);
}

// The search of the whole container from its first (last) run.
KVSTATUS SearchWhole(const KVRTBaseContainerBody *container, const KVString &pattern, uint32_t options,
                     bool forward, KVRTObject &run, uint32_t &offset) {
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    RunWalker walker(container);
    if (forward)
        walker.AtStart();
    else
        walker.AtEnd();
    const KVRTObjectBody *start = forward ? walker.NextRun() : walker.PreviousRun();
    if (start == nullptr)
        return KVWARN_NOT_FOUND;
    return SearchPattern(walker, start, pattern, converted, options, forward, kWholeRun,
                         forward ? 0 : kWholeRun, run, offset);
}
} // namespace

KVSTATUS KVRTContainerBody::FindFirstStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                         uint32_t &offset) const {
    return SearchWhole(this, pattern, options, true, run, offset);
}

KVSTATUS KVRTContainerBody::FindNextStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                        uint32_t &offset) const {
    RunWalker walker(this);
    const KVRTObjectBody *from = run.GetRTObjectBody();
    if (from == nullptr || !walker.At(from))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t at = offset;
    // Past the end of its run the search goes on with the next run.
    if (at > KVRTGetRunCharacterCount(from)) {
        from = walker.NextRun();
        if (from == nullptr)
            return KVWARN_NOT_FOUND;
        at = 0;
    }
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    // The search begins at the character after the current one.
    return SearchPattern(walker, from, pattern, converted, options, true, at, at, run, offset);
}

KVSTATUS KVRTContainerBody::FindLastStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                        uint32_t &offset) const {
    return SearchWhole(this, pattern, options, false, run, offset);
}

KVSTATUS KVRTContainerBody::FindPreviousStr(const KVString &pattern, uint32_t options, KVRTObject &run,
                                            uint32_t &offset) const {
    RunWalker walker(this);
    const KVRTObjectBody *from = run.GetRTObjectBody();
    if (from == nullptr || !walker.At(from))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::string converted;
    KVSTATUS status = Prepare(pattern, options, &converted);
    if (status != KVNOERROR)
        return status;
    // Matches must begin before the current character (offset - 1, 0-based);
    // at the start of its run only the runs before it are searched.
    const uint64_t upto = offset > 1 ? offset - 2 : kNoneOfRun;
    return SearchPattern(walker, from, pattern, converted, options, false, upto, upto, run, offset);
}

KVSTATUS KVRTContainerBody::FindFirstChar(const KVChar &character, uint32_t options, KVRTObject &run,
                                          KVString &text, uint32_t &offset) const {
    return FindCharacter(this, character, options, true, false, run, text, offset);
}

KVSTATUS KVRTContainerBody::FindNextChar(const KVChar &character, uint32_t options, KVRTObject &run,
                                         KVString &text, uint32_t &offset) const {
    return FindCharacter(this, character, options, true, true, run, text, offset);
}

KVSTATUS KVRTContainerBody::FindLastChar(const KVChar &character, uint32_t options, KVRTObject &run,
                                         KVString &text, uint32_t &offset) const {
    return FindCharacter(this, character, options, false, false, run, text, offset);
}

KVSTATUS KVRTContainerBody::FindPreviousChar(const KVChar &character, uint32_t options, KVRTObject &run,
                                             KVString &text, uint32_t &offset) const {
    return FindCharacter(this, character, options, false, true, run, text, offset);
}

// --- Selection checks --------------------------------------------------------------------------
//
// The ends of a range are kept as object handles whose position word holds
// a character offset when they stand on a character of a text run; they are
// not registered with the run, so the splits below move them by hand.

namespace {
constexpr KVRTTYPE kTableType = 36;
constexpr KVRTTYPE kTableCellType = 37;

// Throws every status but 0 and (when allowed) KVWARN_NOT_FOUND.
KVSTATUS Checked(KVSTATUS status, bool notFoundPasses = true) {
    if (status == KVNOERROR || (notFoundPasses && status == KVWARN_NOT_FOUND))
        return status;
    throw status == KVWARN_NOT_FOUND ? KVSTATUS(KVERR_OBJECT_CORRUPTED) : status;
}

// A handle on the character at offset of the run (after flag clear).
KVRTObject CharacterOf(KVRTObjectBody *run, uint32_t offset) {
    KVRTObject at(run);
    at.SetOffset(offset);
    return at;
}

// The element a cursor stands on, as an object handle; a cursor with none
// throws KVERR_OBJECT_CORRUPTED.
KVRTObject ElementOf(const KVRTCursor &cursor) {
    KVRTChar element;
    Checked(cursor.GetRTElement(&element), false);
    return element.GetPositionObject();
}

// The object after (forward) or before a position in top's tree: a
// character steps to its neighbour in the same run first.
KVSTATUS Beside(const KVRTBaseContainerBody *top, const KVRTObject &from, bool forward, KVRTTYPE type,
                KVRTObject *out) {
    *out = KVRTObject();
    if (from.HasOffset()) {
        const uint32_t at = from.GetRawOffset();
        if (forward ? at < KVRTGetRunCharacterCount(from.GetRTObjectBody()) : at > 1) {
            *out = CharacterOf(from.GetRTObjectBody(), forward ? at + 1 : at - 1);
            return KVNOERROR;
        }
    }
    KVRTObject whole(from.GetRTObjectBody());
    return forward ? top->FindNext(whole, type, *out) : top->FindPrevious(whole, type, *out);
}

// The nearest container of the type enclosing the object (not the object
// itself); null when none.
KVRTObject Enclosing(const KVRTObject &object, KVRTTYPE type) {
    KVRTObject found;
    const KVRTBaseContainerBody *parent = object.GetRTObjectBody()->GetParentBody();
    if (parent != nullptr)
        Checked(parent->FindContainer(type, &found));
    return found;
}

KVRTBaseContainerBody *AsBase(const KVRTObject &object) {
    return static_cast<KVRTBaseContainerBody *>(object.GetRTObjectBody());
}

// The run that follows a table (from the object after it, exclusive), as a
// character handle on character 1 when it is empty and not alone there;
// else the object after the table.
KVRTObject AfterTable(const KVRTBaseContainerBody *scope, const KVRTObject &next, bool alone) {
    KVRTObject run;
    if (Checked(scope->FindNext(next, KVRTTYPE_STYLIZEDTEXT, run)) == KVNOERROR &&
        KVRTGetRunCharacterCount(run.GetRTObjectBody()) == 0) {
        KVRTObject after;
        if (run.GetRTObjectBody()->GetNextSibling(&after) == KVNOERROR || !alone)
            return CharacterOf(run.GetRTObjectBody(), 1);
    }
    return next;
}

// Splits the run of a character handle before its character (when it has
// one there) and answers the run that now starts with it.
KVStylizedTextBody *SplitAt(const KVRTObject &at) {
    KVStylizedText run;
    run = KVRTObject(at.GetRTObjectBody()); // refuses what is no text run
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    if (body->GetClassID() != KVCLASSID_StylizedTextBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    const uint32_t offset = at.GetNormalizedOffset();
    if (offset > body->GetCharacterCount())
        return nullptr;
    Checked(body->SplitText(offset), false);
    KVRTObject next;
    Checked(body->GetNextSibling(&next), false);
    return static_cast<KVStylizedTextBody *>(next.GetRTObjectBody());
}

// For a cursor in a table cell: the table around the cell, and whether the
// cursor stands at the table's start (or end). False without a cell.
bool AtTableEdge(const KVRTObject &cell, const KVRTCursor &cursor, bool start, KVRTObject *table) {
    if (cell.IsNull())
        return false;
    *table = Enclosing(cell, kTableType);
    if (table->IsNull())
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    KVRTCursor edge;
    const KVRTContainer container(*table);
    Checked(start ? edge.GotoStart(container) : edge.GotoEnd(container), false);
    return cursor == edge;
}

// The object before a table, past the paragraph records that give the
// table its own paragraph definition: the new paragraph that opens the
// table's paragraph (or whatever else stands there; null when nothing).
KVRTObject ParagraphBefore(const KVRTObject &table) {
    KVRTObject at(table.GetRTObjectBody()), before;
    for (;;) {
        before = KVRTObject();
        at.GetRTObjectBody()->GetPreviousSibling(&before);
        if (before.IsNull() || KVRTGetParagraphKind(before.GetRTObjectBody()) == 0 ||
            before.IsType(KVRTTYPE_NEWPARAGRAPH))
            return before;
        at = before;
    }
}

// A handle on a character that moved into the run split off at offset.
void Follow(KVRTObject *handle, const KVRTObjectBody *old, KVStylizedTextBody *moved, uint32_t offset) {
    if (handle->GetRTObjectBody() != old || !handle->HasOffset() || handle->GetRawOffset() < offset)
        return;
    const int after = handle->IsAfterElement();
    *handle = CharacterOf(moved, handle->GetRawOffset() - (offset - 1));
    handle->SetAfterElement(after);
}
} // namespace

int KVRTContainerBody::IsSelectionValid(const KVRTCursor &start, const KVRTCursor &end, int split,
                                        KVRTSelection *selection) const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (selection == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (start >= end)
        return 0;
    KVRTObject top;
    if (GetTopParentContainer(&top, 0) != KVNOERROR)
        return 0;
    const KVRTBaseContainerBody *topBody = AsBase(top);
    const KVRTObject e1 = ElementOf(start), e2 = ElementOf(end);
    const KVRTObject cell1 = Enclosing(e1, kTableCellType), cell2 = Enclosing(e2, kTableCellType);

    KVRTObject first, last, following;
    if (start.IsAtStart() && cell1.IsNull()) {
        if (topBody->FindFirst(KVRTTYPE_OBJECT, first) != KVNOERROR)
            return 0;
    } else if (start.IsAfterElement()) {
        Checked(Beside(topBody, e1, true, KVRTTYPE_OBJECT, &first));
    } else {
        first = e1;
    }
    if (end.IsAtEnd() && cell2.IsNull()) {
        if (Checked(topBody->FindLast(KVRTTYPE_OBJECT, last)) != KVNOERROR)
            return 0;
        if (last.GetRTObjectBody() == e2.GetRTObjectBody())
            last = e2; // with its character position
    } else if (end.IsAfterElement()) {
        last = e2;
        Checked(Beside(topBody, e2, true, KVRTTYPE_OBJECT, &following));
    } else {
        following = e2;
        Checked(Beside(topBody, e2, false, KVRTTYPE_OBJECT, &last), false);
    }
    // Down to the first and last objects inside containers (an empty
    // container leaves a null handle, whose type test throws). A table is
    // taken whole: a range beside it, with no paragraph records between,
    // would otherwise end in its cells and have the table for its ancestor.
    const auto enters = [](const KVRTObject &object) {
        return object.IsType(KVRTTYPE_CONTAINER) && !object.IsType(KVRTTYPE_STYLIZEDTEXT) &&
               !object.IsType(kTableType);
    };
    while (enters(first))
        AsBase(first)->GetFirstChild(&first);
    while (enters(last))
        AsBase(last)->GetLastChild(&last);
    // Both ends inside this container.
    if (!Contains(first) || !Contains(last))
        return 0;

    // Tables are entered or left only whole.
    KVRTObject table1, table2;
    const bool atTableStart = AtTableEdge(cell1, start, true, &table1);
    const bool atTableEnd = AtTableEdge(cell2, end, false, &table2);
    bool extendStart = false, extendEnd = false;
    if (!cell1.IsNull() && cell2.IsNull()) {
        if (!atTableStart)
            return 0;
        extendStart = true;
    } else if (cell1.IsNull() && !cell2.IsNull()) {
        if (!atTableEnd)
            return 0;
        extendEnd = true;
    } else if (!cell1.IsNull() && cell1.GetRTObjectBody() != cell2.GetRTObjectBody()) {
        if (!atTableStart || !atTableEnd)
            return 0;
        extendStart = extendEnd = true;
    }
    if (extendStart) {
        const KVRTObject before = ParagraphBefore(table1);
        if (before.IsNull() || !before.IsType(KVRTTYPE_NEWPARAGRAPH))
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        first = before;
    }
    if (extendEnd) {
        KVRTObject next, previous;
        table2.GetRTObjectBody()->GetNextSibling(&next);
        if (next.IsNull())
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        const bool alone = table2.GetRTObjectBody()->GetPreviousSibling(&previous) != KVNOERROR;
        last = AfterTable(topBody, next, alone);
        Checked(Beside(topBody, last, true, KVRTTYPE_OBJECT, &following));
    }

    // Raw records are taken only alone or with the whole item.
    if (last != first && !(start.IsAtStart() && end.IsAtEnd())) {
        if (first.IsType(KVRTTYPE_COMPOSITEDATA))
            return 0;
        KVRTCursor probe;
        Checked(probe.Copy(start), false);
        if (Checked(probe.GotoNext(KVRTTYPE_COMPOSITEDATA)) == KVNOERROR && probe < end)
            return 0;
    }

    if (split) {
        // The end first, then the start: each cut moves the characters
        // after it into a new run that follows.
        const uint32_t startOffset = first.GetNormalizedOffset();
        const uint32_t endOffset = following.IsNull() ? 0 : following.GetNormalizedOffset();
        if (endOffset >= 2 && !end.IsAtEnd()) {
            const KVRTObjectBody *old = following.GetRTObjectBody();
            if (KVStylizedTextBody *moved = SplitAt(following)) {
                Follow(&following, old, moved, endOffset);
                Follow(&last, old, moved, endOffset);
                Follow(&first, old, moved, endOffset);
            }
        }
        if (startOffset >= 2) {
            const KVRTObjectBody *old = first.GetRTObjectBody();
            if (KVStylizedTextBody *moved = SplitAt(first)) {
                Follow(&first, old, moved, startOffset);
                // The split run as a whole (the range ends with its last
                // character) ends the range in the run split off now.
                if (last.GetRTObjectBody() == old && !last.HasOffset())
                    last = KVRTObject(moved);
                else
                    Follow(&last, old, moved, startOffset);
                Follow(&following, old, moved, startOffset);
            }
        }
    }

    KVRTObject ancestor;
    if (Checked(first.GetRTObjectBody()->GetClosestCommonAncestor(last.IsNull() ? following : last,
                                                                  &ancestor)) != KVNOERROR)
        return 0;
    // A range that is one whole table lies in the table's container.
    if (ancestor.IsType(kTableType) && (ancestor.GetBody() == first.GetBody() || ancestor.GetBody() == last.GetBody()))
        ancestor = KVRTObject(ancestor.GetRTObjectBody()->GetParentBody());
    selection->First = first;
    selection->Last = last;
    selection->CommonAncestor = ancestor;
    selection->Following = following;
    return 1;
}

int KVRTContainerBody::IsSelectionValid(const KVRTCursor &start, uint32_t count, int split,
                                        KVRTSelection *selection) const {
    const KVRTCursor end = start + count;
    return IsSelectionValid(start, end, split, selection);
}

int KVRTContainerBody::IsSelectionValid(const KVRTCursor &cursor, KVRTTYPE type,
                                        KVRTSelection *selection) const {
    KVRTContainer container;
    try {
        if (cursor.GetParentContainer(type, &container) != KVNOERROR)
            return 0;
    } catch (KVSTATUS) {
        return 0;
    }
    return IsSelectionValid(static_cast<const KVRTObject &>(container), selection);
}

int KVRTContainerBody::IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (object.IsType(kTableCellType))
        return 0;
    if (selection == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *body = object.GetRTObjectBody();
    selection->CommonAncestor = object;
    KVRTObject top, following;
    const KVSTATUS kept = Checked(body->GetTopParentContainer(&top, 0));
    if (kept == KVNOERROR)
        Checked(Beside(AsBase(top), object, true, KVRTTYPE_OBJECT, &following));
    selection->Following = following;
    KVRTObject parent;
    body->GetParentContainer(&parent);

    if (object.IsType(KVRTTYPE_STYLIZEDTEXT)) {
        const uint32_t count = KVRTGetRunCharacterCount(body);
        selection->First = count == 0 ? object : CharacterOf(body, 1);
        selection->Last = count == 0 ? object : CharacterOf(body, count);
        return 1;
    }
    if (object.IsType(kTableType) && !parent.IsNull()) {
        selection->CommonAncestor = parent;
        const KVRTObject before = ParagraphBefore(object);
        KVRTObject next;
        if (before.IsNull())
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        if (kept != KVNOERROR)
            throw kept;
        if (!before.IsType(KVRTTYPE_NEWPARAGRAPH))
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        selection->First = before;
        body->GetNextSibling(&next);
        if (next.IsNull())
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        const KVRTObject last = AfterTable(AsBase(parent), next, true);
        KVRTObject after;
        Checked(Beside(AsBase(top), last, true, KVRTTYPE_OBJECT, &after));
        selection->Last = last;
        selection->Following = after;
        return 1;
    }
    if (!object.HasOffset() && body->IsBaseContainer() && AsBase(object)->HasChildren()) {
        KVRTObject first, last;
        // The whole content, also of an element that hides it from searches.
        if (AsBase(object)->KVRTBaseContainerBody::FindFirst(KVRTTYPE_OBJECT, first) != KVNOERROR ||
            AsBase(object)->KVRTBaseContainerBody::FindLast(KVRTTYPE_OBJECT, last) != KVNOERROR)
            return 0;
        selection->First = first;
        selection->Last = last;
        return 1;
    }
    selection->First = object;
    selection->Last = object;
    return 1;
}
