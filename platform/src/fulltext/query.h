// The full-text query language, parsed into a tree. Nothing of a query's
// text reaches the index as syntax: the search turns each word and phrase
// into quoted index terms (see search.cpp).
//
//   query   := or
//   or      := and ( OR and )*
//   and     := unary ( [AND] unary )*        terms side by side mean AND
//   unary   := NOT unary | primary
//   primary := ( query ) | [field] CONTAINS term | term
//   term    := "words of a phrase" | word    * and ? are wildcards in words
//
// Operators and CONTAINS are matched without regard to ASCII case. A word is
// a run of characters other than blanks, quotes, parentheses and brackets.
#ifndef FOLIO_FULLTEXT_QUERY_H
#define FOLIO_FULLTEXT_QUERY_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "folio/global.h"

namespace folio::fulltext {

struct QueryNode {
    enum Kind { kTerm, kField, kAnd, kOr, kNot } kind = kTerm;
    // kTerm and kField: the words (UTF-8) of a word (one) or of a phrase
    // (several, in order); phrase tells a quoted term.
    std::vector<std::string> words;
    bool phrase = false;
    std::string field;               // kField: the item name (UTF-8)
    std::vector<QueryNode> children; // kAnd, kOr: two or more; kNot: one
};

// Bounds of a query, each checked before the work it bounds; beyond them a
// query answers ERR_FT_QUERY_TOO_COMPLEX.
//
// The longest query, in bytes of its text as given (before any conversion).
constexpr size_t kMaxQueryBytes = 65535;
// The most words of one term: the words of a phrase, or the words the index
// splits one written word into ("a-b-c" is three).
constexpr size_t kMaxTermWords = 64;
// The most words of all terms together, as the index splits them (each
// costs the index a lookup, whatever the terms).
constexpr size_t kMaxQueryWords = 1024;
// The index keeps no more than the first kMaxWordBytes bytes (UTF-8, folded)
// of a word, so a query word of that length or longer could match any word
// sharing those bytes: such a word is refused rather than answered wrongly.
constexpr size_t kMaxWordBytes = 32768;

// Parses a UTF-8 query: ERR_FT_QUERY_SYNTAX for text the language does not
// allow, ERR_FT_QUERY_TOO_COMPLEX beyond FT_MAX_QUERY_TERMS terms,
// FT_MAX_QUERY_DEPTH levels or a phrase of more than kMaxTermWords words
// (tokens are counted as they are read, so an endless query stops early),
// ERR_FT_QUERY_NO_TERM for an empty query.
STATUS ParseQuery(std::string_view text, QueryNode *root);

// Whether the tree has a field condition anywhere.
bool HasField(const QueryNode &node);

} // namespace folio::fulltext

#endif
