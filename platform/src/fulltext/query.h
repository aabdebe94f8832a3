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

// Parses a UTF-8 query: ERR_FT_QUERY_SYNTAX for text the language does not
// allow, ERR_FT_QUERY_TOO_COMPLEX beyond FT_MAX_QUERY_TERMS terms or
// FT_MAX_QUERY_DEPTH levels, ERR_FT_QUERY_NO_TERM for an empty query.
STATUS ParseQuery(std::string_view text, QueryNode *root);

// Whether the tree has a field condition anywhere.
bool HasField(const QueryNode &node);

} // namespace folio::fulltext

#endif
