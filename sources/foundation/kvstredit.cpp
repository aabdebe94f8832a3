// KVString and KVStringBody: search, word moves, sub-strings, editing, case
// and accents. Positions and counts are characters; the body turns them into
// byte offsets with GetCharByteOffset and byte positions back into character
// positions with NLS_string_chars.
#include <cstring>
#include <memory>
#include <new>

#include "folio/nls.h"
#include "folio/status.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/kvtext.h"

namespace {

// What KVStringBody::Search looks for.
enum SearchKind { kSubstring, kCharInSet, kNextWordStart, kNextWordEnd, kPrevWordStart, kPrevWordEnd };

} // namespace

// --- Search and word moves -----------------------------------------------------------------

KVSTATUS KVStringBody::Search(int kind, const KVStringBody *what, uint32_t start, uint32_t *position) const {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // The word moves pass null for what and so get past this test, while an empty pattern or
    // character set is refused before NLS sees it.
    if (!position || (what && what->IsEmpty()))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t n = GetLength();
    // A start equal to the length is accepted, so a backward move can begin behind the last
    // character.
    if (start > n)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // This stands after the argument checks, so a bad argument on an empty text is still an error
    // and not merely "not found".
    if (n == 0)
        return KVWARN_NOT_FOUND;

    NLS_INFO *info = OSGetOMBCSCLS();
    const char *text = GetBuf();
    // The NLS calls below move p itself to the place found, and text stays at the beginning so
    // that the distance can be measured afterwards.
    const char *p = text + GetCharByteOffset(start);
    STATUS s = NOERROR;
    BOOL moved = TRUE;
    switch (kind) {
    case kSubstring:
        // Both lengths here are character counts, unlike the byte count that NLS_find gets from
        // strlen in the next case.
        s = NLS_find_substr(&p, WORD(n - start), what->GetBuf(), WORD(what->GetLength()), info);
        break;
    case kCharInSet:
        s = NLS_find(&p, WORD(strlen(p)), what->GetBuf(), NLS_FIND_CHARINSET, info);
        break;
    case kNextWordStart:
        moved = NLS_goto_next_word_start(&p, NLS_NULLTERM, info);
        break;
    case kNextWordEnd:
        moved = NLS_goto_next_word_end(&p, NLS_NULLTERM, info);
        break;
    case kPrevWordStart:
        // A backward move needs the start of the text as its limit, where the forward moves stop
        // at the terminating NUL.
        moved = NLS_goto_prev_word_start(&p, text, info);
        break;
    default:
        moved = NLS_goto_prev_word_end(&p, text, info);
        break;
    }
    // The searches report a miss through the status and the word moves through their result. Both
    // become one warning, returned directly and not through KVReturnError, with *position left
    // unchanged.
    if (ERR(s) == ERR_NLS_NOT_FOUND || !moved)
        return KVWARN_NOT_FOUND;
    if (s != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(s));

    WORD chars = 0;
    // p - text is a byte distance, while callers count in characters. If the first character takes
    // two bytes and the match lies at byte 3, the answer is 2. The result counts from the
    // beginning of the text, not from start.
    s = NLS_string_chars(text, WORD(p - text), &chars, info);
    if (s != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(s));
    *position = chars;
    return KVNOERROR;
}

KVSTATUS KVStringBody::Find(const KVStringBody &pattern, uint32_t start, uint32_t *position) const {
    return Search(kSubstring, &pattern, start, position);
}

KVSTATUS KVStringBody::FindChar(const KVStringBody &set, uint32_t start, uint32_t *position) const {
    return Search(kCharInSet, &set, start, position);
}

KVSTATUS KVStringBody::FindNextWordStart(uint32_t start, uint32_t *position) const {
    return Search(kNextWordStart, nullptr, start, position);
}

KVSTATUS KVStringBody::FindNextWordEnd(uint32_t start, uint32_t *position) const {
    return Search(kNextWordEnd, nullptr, start, position);
}

KVSTATUS KVStringBody::FindPreviousWordStart(uint32_t start, uint32_t *position) const {
    return Search(kPrevWordStart, nullptr, start, position);
}

KVSTATUS KVStringBody::FindPreviousWordEnd(uint32_t start, uint32_t *position) const {
    return Search(kPrevWordEnd, nullptr, start, position);
}

// --- Sub-strings and editing ------------------------------------------------------------------

KVSTATUS KVStringBody::GetSubString(uint32_t start, uint32_t count, KVString *out) const {
    if (!out || count == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t n = GetLength();
    // Comparing count with n - start avoids the sum start + count, which could wrap: with n 5,
    // start 3 and count 0xFFFFFFFF the sum would be 2 and pass. start > n must be tested first, or
    // n - start would wrap itself.
    if (start > n || count > n - start)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The characters become the byte range from a up to, not including, b, so multi-byte
    // characters are copied whole.
    uint32_t a = GetCharByteOffset(start);
    uint32_t b = GetCharByteOffset(start + count);
    *out = KVString(reinterpret_cast<const int *>(GetBuf() + a), b - a);
    return KVNOERROR;
}

KVSTATUS KVStringBody::Insert(uint32_t position, const KVStringBody &other) {
    // A position equal to the length is allowed and appends.
    if (other.IsEmpty() || position > GetLength())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t own = GetBufLength();
    uint32_t add = other.GetBufLength();
    if (own + add > KV_MAX_STRING_BYTES)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    uint32_t b = GetCharByteOffset(position);
    // other may be this body: everything is copied before the old text goes.
    const char *old = GetBuf();
    char *text = NewText(own + add + 1);
    memcpy(text, old, b);
    memcpy(text + b, other.text_, add);
    // The extra byte carries the terminating NUL along. With own 5, b 2 and add 3, the copies are
    // 2, 3 and 4 bytes, which fill the 9 bytes allocated.
    memcpy(text + b + add, old + b, own - b + 1);
    Adopt(text, own + add);
    return KVNOERROR;
}

KVSTATUS KVStringBody::Delete(uint32_t position, uint32_t count) {
    uint32_t n = GetLength();
    // A position equal to the length passes the second test but fails the third, since count is at
    // least 1 and nothing remains.
    if (count == 0 || position > n || count > n - position)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t a = GetCharByteOffset(position);
    uint32_t b = GetCharByteOffset(position + count);
    uint32_t own = GetBufLength();
    // Source and target may overlap, hence memmove. Deleting 2 characters at 1 from "abcdef" moves
    // the 4 bytes of "def" and its NUL to offset 1, and the new length is 4.
    memmove(text_ + a, text_ + b, own - b + 1);
    Update(own - (b - a));
    return KVNOERROR;
}

KVSTATUS KVStringBody::Replace(uint32_t position, uint32_t count, const int *ombcs) {
    const char *src = reinterpret_cast<const char *>(ombcs);
    uint32_t n = GetLength();
    // Unlike Insert, the position must name an existing character, so Replace cannot append.
    if (!src || count == 0 || position >= n || count > n - position)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t own = GetBufLength();
    uint32_t a = GetCharByteOffset(position);
    uint32_t b = GetCharByteOffset(position + count);
    // The replacement ends at its first NUL and may be empty, in which case the range is simply
    // removed.
    uint32_t m = uint32_t(strlen(src));

    // A replacement taken from this very text is copied out first, since the
    // text moves under it.
    std::unique_ptr<char[]> copy;
    if (src >= text_ && src <= text_ + own) {
        copy.reset(NewText(m + 1));
        memcpy(copy.get(), src, m + 1);
        src = copy.get();
    }

    // A replacement that needs no more bytes than the old range is written in place. With own 6, a
    // 1, b 4 and m 1, one byte is written, 3 bytes (the tail and its NUL) move to offset 2, and
    // the length becomes 4.
    if (m <= b - a) {
        memcpy(text_ + a, src, m);
        if (m < b - a)
            memmove(text_ + a + m, text_ + b, own - b + 1);
        Update(own - (b - a) + m);
        return KVNOERROR;
    }
    uint32_t length = own + m - (b - a);
    // Only the growing case can pass the limit, so it is tested here alone, before anything is
    // changed.
    if (length > KV_MAX_STRING_BYTES)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    char *text = NewText(length + 1);
    memcpy(text, text_, a);
    memcpy(text + a, src, m);
    memcpy(text + a + m, text_ + b, own - b + 1);
    // The old text must stay until this point, because the copies above read its head and tail.
    Adopt(text, length);
    return KVNOERROR;
}

// --- Case and accents -----------------------------------------------------------------------------

void KVStringBody::Translate(uint16_t mode) {
    CheckStarted();
    uint32_t n = GetBufLength();
    if (n == 0)
        return;
    // A character's other case, or its unaccented form, may take more bytes
    // than the character; the room covers the largest growth there is.
    uint32_t room = 3 * n + 4;
    if (room > KV_MAX_STRING_BYTES)
        room = KV_MAX_STRING_BYTES;
    uint32_t r = 0;
    // r receives the byte length of the result, which may differ from n and becomes the new length
    // of the text.
    char *text = OmbcsToNewText(mode, text_, n, room, &r);
    Adopt(text, r);
}

void KVStringBody::ToLower() {
    Translate(OS_TRANSLATE_LOWERCASE);
}
void KVStringBody::ToUpper() {
    Translate(OS_TRANSLATE_UPPERCASE);
}
void KVStringBody::RemoveAccent() {
    Translate(OS_TRANSLATE_REMOVE_ACCENTS);
}

// --- KVString forwarders ---------------------------------------------------------------------------

KVSTATUS KVString::Find(const KVString &pattern, uint32_t start, uint32_t *position) const {
    return Body()->Find(*pattern.Body(), start, position);
}

KVSTATUS KVString::FindChar(const KVString &set, uint32_t start, uint32_t *position) const {
    return Body()->FindChar(*set.Body(), start, position);
}

KVSTATUS KVString::FindChar(char native, uint32_t start, uint32_t *position) const {
    // A NUL character gives an empty set here, which Search refuses as an invalid parameter.
    char text[2] = {native, '\0'};
    return FindChar(KVString(text), start, position);
}

KVSTATUS KVString::FindNextWordStart(uint32_t start, uint32_t *position) const {
    return Body()->FindNextWordStart(start, position);
}

KVSTATUS KVString::FindNextWordEnd(uint32_t start, uint32_t *position) const {
    return Body()->FindNextWordEnd(start, position);
}

KVSTATUS KVString::FindPreviousWordStart(uint32_t start, uint32_t *position) const {
    return Body()->FindPreviousWordStart(start, position);
}

KVSTATUS KVString::FindPreviousWordEnd(uint32_t start, uint32_t *position) const {
    return Body()->FindPreviousWordEnd(start, position);
}

KVSTATUS KVString::GetSubString(uint32_t start, uint32_t count, KVString *out) const {
    return Body()->GetSubString(start, count, out);
}

KVSTATUS KVString::Insert(uint32_t position, const KVString &other) {
    // The body is prepared in its own statement before other.Body() is read, so that inserting a
    // string into itself uses the prepared body on both sides.
    KVStringBody *body = PrepareToModify();
    return body->Insert(position, *other.Body());
}

KVSTATUS KVString::Delete(uint32_t position, uint32_t count) {
    return PrepareToModify()->Delete(position, count);
}

KVSTATUS KVString::Replace(uint32_t position, const KVString &other) {
    KVStringBody *body = PrepareToModify();
    if (position >= body->GetLength())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // This form overwrites as many characters as other has: "XY" at 1 in "abcdef" gives "aXYdef".
    // At 5 it is refused, as only one character remains there.
    return body->Replace(position, other.GetLength(), reinterpret_cast<const int *>(other.GetBuf()));
}

KVSTATUS KVString::Replace(uint32_t position, uint32_t count, const KVString &other) {
    KVStringBody *body = PrepareToModify();
    // count and the length of other are independent, so the text may grow or shrink. When other is
    // this same string, the body copies the replacement out first.
    return body->Replace(position, count, reinterpret_cast<const int *>(other.GetBuf()));
}

void KVString::ToLower() {
    PrepareToModify()->ToLower();
}
void KVString::ToUpper() {
    PrepareToModify()->ToUpper();
}
void KVString::RemoveAccent() {
    PrepareToModify()->RemoveAccent();
}

KVChar KVString::operator[](uint32_t index) const {
    // The KVChar is built on the body itself, so even indexing a const string first prepares it
    // for modification.
    KVStringBody *body = const_cast<KVString *>(this)->PrepareToModify();
    if (index >= body->GetLength())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return KVChar(body, index);
}

KVChar KVString::operator[](int index) const {
    // A negative index turns into a very large unsigned one and is thrown out by the range check.
    return (*this)[uint32_t(index)];
}

// --- Parsing into a text list -----------------------------------------------------------------

namespace {

constexpr uint16_t kParseTrim = 0x0001;      // trim white space from each piece
constexpr uint16_t kParseFirstOnly = 0x0002; // split at the first separator only

// The piece without the white space at either end.
KVString TrimmedPiece(const KVString &piece) {
    uint32_t n = piece.GetLength();
    // Indexing prepares a string for modification, so the scan runs on a copy.
    KVString work(piece);
    uint32_t first = 0;
    while (first < n && work[first].IsSpace())
        ++first;
    // A piece of nothing but white space ends here, which also guarantees a non-zero count for
    // GetSubString below.
    if (first == n)
        return KVString();
    uint32_t last = n;
    while (last > first && work[last - 1].IsSpace())
        --last;
    if (first == 0 && last == n)
        return piece;
    KVString trimmed;
    // last is exclusive: for "  ab " first is 2 and last is 4, so 2 characters are taken.
    piece.GetSubString(first, last - first, &trimmed);
    return trimmed;
}

} // namespace

KVSTATUS KVString::Parse(const KVString &separators, KVText *list, uint16_t options) const {
    return Body()->Parse(separators, list, options);
}

// Pieces are collected in a local list that replaces *list only at the end. Empty stretches
// between separators give no piece: "a,,b," split at "," yields "a" and "b". With trimming, a
// stretch of blanks still counts and is appended as an empty string.
KVSTATUS KVStringBody::Parse(const KVString &separators, KVText *list, uint16_t options) const {
    if (separators.GetLength() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!list)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The two option bits make 3 together, so a larger value holds an unknown bit.
    if (options > (kParseTrim | kParseFirstOnly))
        return KVReturnError(KVERR_INVALID_PARAMETER);

    KVText pieces;
    const uint32_t n = GetLength();
    uint32_t pos = 0;
    bool found = false;
    // Appends the count characters from start as one piece.
    auto appendPiece = [&](uint32_t start, uint32_t count) -> KVSTATUS {
        KVString piece;
        KVSTATUS status = GetSubString(start, count, &piece);
        if (status != KVNOERROR)
            return status;
        return pieces.Append(options & kParseTrim ? TrimmedPiece(piece) : piece);
    };
    while (pos < n) {
        uint32_t separator = 0;
        KVSTATUS status = FindChar(*separators.Body(), pos, &separator);
        if (status == KVWARN_NOT_FOUND)
            break;
        // A separator right at pos has nothing before it. GetSubString would refuse the zero
        // count, so no piece is made.
        if (status == KVNOERROR && separator > pos)
            status = appendPiece(pos, separator - pos);
        if (status != KVNOERROR)
            return status; // the list is left as it was
        pos = separator + 1;
        found = true;
        // The rest then stays whole, further separators included: "a,b,c" gives "a" and "b,c".
        if (options & kParseFirstOnly)
            break;
    }
    KVSTATUS status = KVNOERROR;
    // This takes the text behind the last separator, or the whole text when there was none. If no
    // piece came out at all, as for an empty text or one of separators only, the list gets a
    // single empty string.
    if (pos < n)
        status = appendPiece(pos, n - pos);
    else if (pieces.GetCount() == 0)
        status = pieces.Append(KVString());
    if (status != KVNOERROR)
        return status;
    *list = pieces;
    // The warning means only that no separator occurred; the list has been filled in either case.
    return found ? KVNOERROR : KVWARN_NOT_FOUND;
}
