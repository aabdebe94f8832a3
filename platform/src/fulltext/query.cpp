// Parsing of full-text queries (grammar in query.h).
#include "fulltext/query.h"

#include "folio/ft.h"
#include "folio/status.h"

namespace folio::fulltext {

namespace {

// Turns the text of a query into a tree of QueryNode in two passes. Tokenize first cuts the whole
// text into a flat list closed by a kEnd token, and Parser then walks that list by recursive
// descent, with one method for each level of the grammar. ParseOr calls ParseAnd, which calls
// ParseUnary, which goes back to ParseOr for a parenthesis. The first status other than NOERROR
// ends the parse, so the tree is meaningful only after NOERROR.
struct Token {
    enum Kind { kEnd, kWord, kPhrase, kField, kOpen, kClose, kAnd, kOr, kNot, kContains } kind = kEnd;
    std::string text; // kWord: the word; kPhrase: its inside; kField: the name
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Each delimiter is ASCII, and the bytes of a multi-byte UTF-8 character are all 0x80 or above, so
// scanning byte by byte never cuts a character in two.
bool IsDelimiter(char c) {
    return IsBlank(c) || c == '"' || c == '(' || c == ')' || c == '[' || c == ']';
}

// Only word is folded, so keyword must be given in capitals.
bool SameWord(std::string_view word, const char *keyword) {
    size_t i = 0;
    for (; keyword[i] != '\0'; ++i) {
        if (i >= word.size())
            return false;
        char c = word[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != keyword[i])
            return false;
    }
    // The whole word has to be used up: "and" equals AND, but "android" stops at i = 3 of 7 and
    // stays an ordinary word.
    return i == word.size();
}

// More tokens than terms and operators a query may hold cannot parse.
constexpr size_t kMaxTokens = 4u * FT_MAX_QUERY_TERMS + 2u * FT_MAX_QUERY_DEPTH;

// Splits the query into tokens; ERR_FT_QUERY_SYNTAX for an unclosed quote or
// bracket and for an empty field name, ERR_FT_QUERY_TOO_COMPLEX as soon as
// there are more tokens than a query may hold.
STATUS Tokenize(std::string_view text, std::vector<Token> *tokens) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        if (tokens->size() >= kMaxTokens)
            return ERR_FT_QUERY_TOO_COMPLEX;
        Token token;
        if (c == '(' || c == ')') {
            token.kind = c == '(' ? Token::kOpen : Token::kClose;
            ++i;
        } else if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            // Everything up to the closing mark is taken as it stands, so parentheses and
            // operators inside quotes are plain text. There is no escape for the closing mark
            // itself.
            const size_t end = text.find(close, i + 1);
            if (end == std::string_view::npos)
                return ERR_FT_QUERY_SYNTAX;
            token.kind = c == '"' ? Token::kPhrase : Token::kField;
            token.text.assign(text.substr(i + 1, end - i - 1));
            if (token.kind == Token::kField && token.text.empty())
                return ERR_FT_QUERY_SYNTAX;
            i = end + 1;
        } else if (c == ']') {
            return ERR_FT_QUERY_SYNTAX;
        } else {
            // The branches above took every delimiter, so this run holds at least one character
            // and the outer loop always advances.
            size_t end = i;
            while (end < text.size() && !IsDelimiter(text[end]))
                ++end;
            const std::string_view word = text.substr(i, end - i);
            token.kind = SameWord(word, "AND")        ? Token::kAnd
                         : SameWord(word, "OR")       ? Token::kOr
                         : SameWord(word, "NOT")      ? Token::kNot
                         : SameWord(word, "CONTAINS") ? Token::kContains
                                                      : Token::kWord;
            token.text.assign(word);
            i = end;
        }
        tokens->push_back(std::move(token));
    }
    // The end mark is added outside the kMaxTokens count; Peek relies on it to stay inside the
    // list.
    tokens->push_back(Token{});
    return NOERROR;
}

// The words of a phrase, split at blanks; false (and no more words read)
// beyond kMaxTermWords.
bool PhraseWords(const std::string &inside, std::vector<std::string> *words) {
    size_t i = 0;
    while (i < inside.size()) {
        while (i < inside.size() && IsBlank(inside[i]))
            ++i;
        size_t end = i;
        while (end < inside.size() && !IsBlank(inside[end]))
            ++end;
        // Blanks at the end of the phrase leave an empty run here, which is not a word.
        if (end > i) {
            if (words->size() >= kMaxTermWords)
                return false;
            words->emplace_back(inside.substr(i, end - i));
        }
        i = end;
    }
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    STATUS Parse(QueryNode *root) {
        if (Peek().kind == Token::kEnd)
            return ERR_FT_QUERY_NO_TERM;
        STATUS status = ParseOr(root, 0);
        if (status == NOERROR && Peek().kind != Token::kEnd)
            status = ERR_FT_QUERY_SYNTAX; // a closing parenthesis too many
        return status;
    }

private:
    const Token &Peek() const { return tokens_[position_]; }
    // This may step past kEnd, but only where the caller then returns an error, and after an error
    // nothing calls Peek or Next again.
    const Token &Next() { return tokens_[position_++]; }

    // A single operand takes the place of its parent, so kAnd and kOr nodes have at least two
    // children.
    static void Join(QueryNode::Kind kind, std::vector<QueryNode> operands, QueryNode *out) {
        if (operands.size() == 1) {
            *out = std::move(operands.front());
            return;
        }
        out->kind = kind;
        out->children = std::move(operands);
    }

    // OR binds loosest: "a b OR c" becomes kOr(kAnd(a, b), c).
    STATUS ParseOr(QueryNode *out, int depth) {
        std::vector<QueryNode> operands(1);
        STATUS status = ParseAnd(&operands.back(), depth);
        while (status == NOERROR && Peek().kind == Token::kOr) {
            Next();
            operands.emplace_back();
            // The pointer is taken anew for each operand, because emplace_back may move the
            // earlier ones.
            status = ParseAnd(&operands.back(), depth);
        }
        if (status == NOERROR)
            Join(QueryNode::kOr, std::move(operands), out);
        return status;
    }

    // kContains is absent, so a stray CONTAINS ends the operand list and is refused by whoever
    // reads the next token.
    static bool StartsUnary(Token::Kind kind) {
        return kind == Token::kWord || kind == Token::kPhrase || kind == Token::kField ||
               kind == Token::kOpen || kind == Token::kNot;
    }

    STATUS ParseAnd(QueryNode *out, int depth) {
        std::vector<QueryNode> operands(1);
        STATUS status = ParseUnary(&operands.back(), depth);
        while (status == NOERROR) {
            // An explicit AND must be followed by an operand: "a AND" reaches ParseUnary with kEnd
            // and is a syntax error.
            if (Peek().kind == Token::kAnd)
                Next();
            else if (!StartsUnary(Peek().kind))
                break;
            operands.emplace_back();
            status = ParseUnary(&operands.back(), depth);
        }
        if (status == NOERROR)
            Join(QueryNode::kAnd, std::move(operands), out);
        return status;
    }

    STATUS ParseUnary(QueryNode *out, int depth) {
        // NOT and an opening parenthesis each add a level, so this check bounds the recursion as
        // well as the depth of the tree.
        if (depth >= FT_MAX_QUERY_DEPTH)
            return ERR_FT_QUERY_TOO_COMPLEX;
        const Token &token = Next();
        switch (token.kind) {
        case Token::kNot:
            out->kind = QueryNode::kNot;
            out->children.resize(1);
            return ParseUnary(&out->children.front(), depth + 1);
        case Token::kOpen: {
            // The inner query is written straight into out, so parentheses leave no node of their
            // own.
            STATUS status = ParseOr(out, depth + 1);
            if (status == NOERROR && Next().kind != Token::kClose)
                status = ERR_FT_QUERY_SYNTAX;
            return status;
        }
        case Token::kField: {
            out->kind = QueryNode::kField;
            out->field = token.text;
            if (Next().kind != Token::kContains)
                return ERR_FT_QUERY_SYNTAX;
            const Token &term = Next();
            if (term.kind != Token::kWord && term.kind != Token::kPhrase)
                return ERR_FT_QUERY_SYNTAX;
            return Term(term, out);
        }
        case Token::kWord:
        case Token::kPhrase:
            out->kind = QueryNode::kTerm;
            return Term(token, out);
        default:
            return ERR_FT_QUERY_SYNTAX;
        }
    }

    STATUS Term(const Token &token, QueryNode *out) {
        // Counts terms across the whole query, a phrase being one term however many words it has.
        if (++terms_ > FT_MAX_QUERY_TERMS)
            return ERR_FT_QUERY_TOO_COMPLEX;
        out->phrase = token.kind == Token::kPhrase;
        if (out->phrase) {
            if (!PhraseWords(token.text, &out->words))
                return ERR_FT_QUERY_TOO_COMPLEX;
        } else {
            out->words.push_back(token.text);
        }
        // Only a phrase can be without words here, such as "" or a quoted blank.
        return out->words.empty() ? ERR_FT_QUERY_SYNTAX : NOERROR;
    }

    std::vector<Token> tokens_;
    size_t position_ = 0;
    int terms_ = 0;
};

} // namespace

STATUS ParseQuery(std::string_view text, QueryNode *root) {
    std::vector<Token> tokens;
    STATUS status = Tokenize(text, &tokens);
    if (status != NOERROR)
        return status;
    return Parser(std::move(tokens)).Parse(root);
}

// The search uses this to choose whether items must be checked, and which negated subtrees its
// relaxed expression drops.
bool HasField(const QueryNode &node) {
    if (node.kind == QueryNode::kField)
        return true;
    for (const QueryNode &child : node.children)
        if (HasField(child))
            return true;
    return false;
}

} // namespace folio::fulltext
