// Text as the full-text index sees it: OMBCS turned into UTF-8, a note's
// text and rich-text items gathered (rich text as its plain text), and
// words split and folded exactly as the index splits and folds them (the
// index's own tokenizer, run on a private in-memory connection of the
// calling thread).
#ifndef FOLIO_FULLTEXT_TEXT_H
#define FOLIO_FULLTEXT_TEXT_H

#include <string>
#include <string_view>
#include <vector>

#include "folio/global.h"
#include "storage/database.h"

namespace folio::fulltext {

// OMBCS bytes as UTF-8 (through OSTranslate, in chunks cut at character
// boundaries). Bytes that are no OMBCS character come out as the Latin-1
// characters of their values, so the result is always valid UTF-8.
std::string OmbcsToUtf8(std::string_view ombcs);
// UTF-8 as OMBCS (invalid bytes as their Latin-1 characters).
std::string Utf8ToOmbcs(std::string_view utf8);

// Appends the UTF-8 text of a text or text-list item (entries on lines of
// their own) or the plain text of a rich-text item to out, followed by a
// line feed; other items add nothing. false when the value is damaged (what
// could be read is kept).
bool AppendItemText(const storage::StoredItem &item, std::string *out);

// Appends the text of a note's items as AppendItemText does, except that
// the rich-text items of one name are read as one rich text (a text run may
// continue in the next item), at the place of the first.
void AppendNoteText(const std::vector<storage::StoredItem> &items, std::string *out);

// One word as the index keeps it, with its place in the text split.
struct Word {
    std::string folded; // case and diacritics folded
    size_t start = 0;   // byte range in the text
    size_t end = 0;
};

// The words of UTF-8 text as the index splits them; false when the
// tokenizer is not available (no memory).
bool SplitWords(std::string_view text, bool query, std::vector<Word> *words);

} // namespace folio::fulltext

#endif
