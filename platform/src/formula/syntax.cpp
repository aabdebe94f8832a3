// Tokenizer, parser and canonical printer of the formula language.
#include "formula/syntax.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "folio/formula.h"
#include "folio/time.h"
#include "formula/functions.h"
#include "formula/value.h"

namespace folio::formula {

namespace {

// Ne and NeAngle stay separate because the printer writes an operator back as it was spelled, !=
// or <>. End and Error are the two kinds that close a token list, so the parser can count on one
// of them being last.
enum class Tok : uint8_t {
    End,
    Number,
    Text,
    DateTime,
    Keyword,
    Name,
    Function,
    Plus,
    Minus,
    Star,
    Slash,
    Colon,
    Assign,
    Eq,
    Ne,
    NeAngle,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Not,
    Semi,
    LParen,
    RParen,
    Error,
};

// offset and length count bytes of the formula text, not characters, and ParseError hands them on
// to the caller. For a Text token the length covers the quotes and backslashes too, so it can be
// larger than the size of its text.
struct Token {
    Tok type = Tok::End;
    uint32_t offset = 0;
    uint32_t length = 0;
    // Text: its value; DateTime, Keyword: inside the brackets, trimmed; Name, Function: as written.
    std::string text;
    double number = 0; // Number
    TIMEDATE time{};   // DateTime
    STATUS error = 0;  // Error
};

// The parameter is unsigned so that bytes from 0x80 up compare as large numbers; the test does not
// depend on the locale.
bool IsAsciiLetter(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}
bool IsBlank(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}
// Names may hold letters of any script: every byte of a multi-byte OMBCS
// character is a lead byte (0x01, 0x10-0x14) or at least 0x80.
bool IsNameStart(uint8_t b) {
    return IsAsciiLetter(b) || b == '_' || b == '$' || b >= 0x80 || b == 0x01 || (b >= 0x10 && b <= 0x14);
}
bool IsNameChar(uint8_t b) {
    return IsNameStart(b) || IsDigit(b);
}

// These two words cannot name a field or variable in any case, so "select" counts too. The parser
// asks this wherever it is about to accept a name.
bool IsReserved(const std::string &name) {
    return EqualsIgnoringAsciiCase(name, "SELECT") || EqualsIgnoringAsciiCase(name, "FIELD");
}

// One pass over borrowed bytes, which must stay valid until ReadAll returns; the tokens hold
// copies of their texts. Each reader starts with i_ on the first byte of its token and, when it
// succeeds, leaves it just behind the last.
class Lexer {
public:
    Lexer(const char *text, size_t length) : p_(reinterpret_cast<const uint8_t *>(text)), n_(length) {}

    // Reads every token up to the end or the first lexical error, which
    // becomes the last token (an Error token) so that the parser reports any
    // syntax error before it first.
    std::vector<Token> ReadAll() {
        // The loop ends because Next either consumes at least one byte or returns End or Error.
        // The result is therefore never empty, which Peek relies on.
        std::vector<Token> tokens;
        for (;;) {
            tokens.push_back(Next());
            const Tok t = tokens.back().type;
            if (t == Tok::End || t == Tok::Error)
                return tokens;
        }
    }

private:
    // Call this only once i_ stands behind the token, since the length is taken from it.
    Token Make(Tok type, size_t start) const {
        Token t;
        t.type = type;
        t.offset = uint32_t(start);
        t.length = uint32_t(i_ - start);
        return t;
    }
    // The end is passed in because the reported stretch need not stop at i_: an unclosed quote,
    // for example, is reported up to the end of the text.
    Token Fail(STATUS status, size_t start, size_t end) const {
        Token t;
        t.type = Tok::Error;
        t.offset = uint32_t(start);
        t.length = uint32_t(end - start);
        t.error = status;
        return t;
    }
    // Looking past the end yields 0, which equals none of the characters the lexer looks ahead
    // for, so callers need no bounds check of their own.
    uint8_t At(size_t k) const { return k < n_ ? p_[k] : 0; }

    Token Next() {
        while (i_ < n_ && IsBlank(p_[i_]))
            ++i_;
        const size_t start = i_;
        if (i_ >= n_)
            return Make(Tok::End, start);
        const uint8_t c = p_[i_];
        // A point starts a number only when a digit follows: ".5" is a number, while a lone "."
        // ends up as an unexpected character.
        if (IsDigit(c) || (c == '.' && IsDigit(At(i_ + 1))))
            return ReadNumber();
        if (c == '"')
            return ReadQuoted();
        if (c == '{')
            return ReadBraced();
        if (c == '[')
            return ReadBracketed();
        if (c == '@') {
            ++i_;
            // A function name needs a letter right after the "@"; otherwise only the "@" itself is
            // reported. The rest may be ASCII letters and digits but not "_" or "$", which are
            // allowed in plain names.
            if (!IsAsciiLetter(At(i_)))
                return Fail(ERR_FORMULA_UNEXPECTED, start, start + 1);
            while (i_ < n_ && (IsAsciiLetter(p_[i_]) || IsDigit(p_[i_])))
                ++i_;
            Token t = Make(Tok::Function, start);
            t.text.assign(reinterpret_cast<const char *>(p_ + start), i_ - start);
            return t;
        }
        if (IsNameStart(c)) {
            while (i_ < n_ && IsNameChar(p_[i_]))
                ++i_;
            Token t = Make(Tok::Name, start);
            t.text.assign(reinterpret_cast<const char *>(p_ + start), i_ - start);
            return t;
        }
        // Step over c before the switch, so that At(i_) is the character after it and Make counts
        // c in the length: ":" gives 1, ":=" gives 2.
        ++i_;
        switch (c) {
        case '+':
            return Make(Tok::Plus, start);
        case '-':
            return Make(Tok::Minus, start);
        case '*':
            return Make(Tok::Star, start);
        case '/':
            return Make(Tok::Slash, start);
        case ':':
            // The longer operator wins, so ":=" is read as an assignment even where a list
            // operator followed by "=" might be meant. The same holds for "!=", "<>", "<=" and
            // ">=".
            if (At(i_) == '=') {
                ++i_;
                return Make(Tok::Assign, start);
            }
            return Make(Tok::Colon, start);
        case '=':
            return Make(Tok::Eq, start);
        case '!':
            if (At(i_) == '=') {
                ++i_;
                return Make(Tok::Ne, start);
            }
            return Make(Tok::Not, start);
        case '<':
            if (At(i_) == '>') {
                ++i_;
                return Make(Tok::NeAngle, start);
            }
            if (At(i_) == '=') {
                ++i_;
                return Make(Tok::Le, start);
            }
            return Make(Tok::Lt, start);
        case '>':
            if (At(i_) == '=') {
                ++i_;
                return Make(Tok::Ge, start);
            }
            return Make(Tok::Gt, start);
        case '&':
            return Make(Tok::And, start);
        case '|':
            return Make(Tok::Or, start);
        case ';':
            return Make(Tok::Semi, start);
        case '(':
            return Make(Tok::LParen, start);
        case ')':
            return Make(Tok::RParen, start);
        default:
            break;
        }
        // Report the whole character, however many bytes it takes.
        size_t end = i_;
        while (end < n_ && p_[end] >= 0x80 && end - start < 4)
            ++end;
        return Fail(ERR_FORMULA_UNEXPECTED, start, end);
    }

    // Finds the extent of the number by hand and leaves the conversion to from_chars. There is no
    // sign here: in "-5" the minus is a token of its own and becomes a unary operator.
    Token ReadNumber() {
        const size_t start = i_;
        while (i_ < n_ && IsDigit(p_[i_]))
            ++i_;
        if (At(i_) == '.') {
            ++i_;
            while (i_ < n_ && IsDigit(p_[i_]))
                ++i_;
        }
        bool bad = false;
        if (At(i_) == 'e' || At(i_) == 'E') {
            // k looks ahead, and i_ follows only when a digit comes after the optional sign.
            // "2e-3" is taken whole; in "2e+" i_ stays on the "e", and the error covers "2e".
            size_t k = i_ + 1;
            if (At(k) == '+' || At(k) == '-')
                ++k;
            if (IsDigit(At(k))) {
                i_ = k;
                while (i_ < n_ && IsDigit(p_[i_]))
                    ++i_;
            } else {
                bad = true;
            }
        }
        // A number runs straight into a name or another point: "12ab", "1.2.3".
        if (bad || (i_ < n_ && (IsNameChar(p_[i_]) || p_[i_] == '.'))) {
            // Swallow the rest of the run so that the error marks all of "12ab" or "1.2.3", not
            // just the part that looked like a number.
            while (i_ < n_ && (IsNameChar(p_[i_]) || p_[i_] == '.'))
                ++i_;
            return Fail(ERR_FORMULA_BAD_NUMBER, start, i_);
        }
        Token t = Make(Tok::Number, start);
        const char *first = reinterpret_cast<const char *>(p_ + start);
        // from_chars ignores the locale and needs no terminating null, so it can read straight
        // from the formula text. A value too large for a double, such as 1e999, comes back with an
        // error code and is reported as a bad number.
        const auto result = std::from_chars(first, first + (i_ - start), t.number);
        if (result.ec != std::errc() || result.ptr != first + (i_ - start))
            return Fail(ERR_FORMULA_BAD_NUMBER, start, i_);
        return t;
    }

    // "text": a backslash makes the next " or \ part of the text; before any
    // other character it is kept as it is.
    Token ReadQuoted() {
        const size_t start = i_++;
        std::string value;
        while (i_ < n_) {
            const uint8_t c = p_[i_];
            if (c == '"') {
                ++i_;
                Token t = Make(Tok::Text, start);
                t.text = std::move(value);
                return t;
            }
            // The pair is consumed in one step, so its second character is never looked at alone.
            // In "a\\" the two backslashes give one, and the quote after them ends the text
            // instead of being escaped.
            if (c == '\\' && (At(i_ + 1) == '"' || At(i_ + 1) == '\\') && i_ + 1 < n_) {
                value.push_back(char(p_[i_ + 1]));
                i_ += 2;
                continue;
            }
            value.push_back(char(c));
            ++i_;
        }
        return Fail(ERR_FORMULA_UNTERMINATED_TEXT, start, n_);
    }

    // Braces know no escapes: the text runs to the first "}", and backslashes and quotes in it are
    // plain characters. The result is the same kind of token as a quoted text, so {say "hi"} is
    // printed back as "say \"hi\"".
    Token ReadBraced() {
        const size_t start = i_++;
        // When the brace is the last byte the length is 0 and memchr finds nothing, which is
        // reported as unterminated.
        const void *close = std::memchr(p_ + i_, '}', n_ - i_);
        if (!close)
            return Fail(ERR_FORMULA_UNTERMINATED_BRACES, start, n_);
        const size_t end = size_t(static_cast<const uint8_t *>(close) - p_);
        const size_t first = i_;
        i_ = end + 1;
        Token t = Make(Tok::Text, start);
        t.text.assign(reinterpret_cast<const char *>(p_ + first), end - first);
        return t;
    }

    // [keyword] when the brackets start with a letter, else [date-time].
    Token ReadBracketed() {
        // The first "]" ends the token, whatever stands before it. Blanks inside are dropped at
        // both ends, so "[ OK ]" becomes the keyword "OK".
        const size_t start = i_++;
        const void *close = std::memchr(p_ + i_, ']', n_ - i_);
        if (!close)
            return Fail(ERR_FORMULA_UNTERMINATED_BRACKET, start, n_);
        size_t first = i_, last = size_t(static_cast<const uint8_t *>(close) - p_);
        i_ = last + 1;
        while (first < last && IsBlank(p_[first]))
            ++first;
        while (last > first && IsBlank(p_[last - 1]))
            --last;
        const std::string inside(reinterpret_cast<const char *>(p_ + first), last - first);
        // The first character alone decides. Whether the keyword is known or allowed at this place
        // is left to the parser, which knows the function around it.
        if (!inside.empty() && IsAsciiLetter(uint8_t(inside[0]))) {
            Token t = Make(Tok::Keyword, start);
            t.text = inside;
            return t;
        }
        Token t = Make(Tok::DateTime, start);
        t.text = inside;
        // The length is passed on as a WORD, so longer texts are refused before the cast could cut
        // them. Empty brackets and embedded null bytes are refused here as well.
        if (inside.empty() || inside.size() > 0xFFFE || std::memchr(inside.data(), 0, inside.size()))
            return Fail(ERR_FORMULA_BAD_DATETIME, start, i_);
        // The conversion takes a pointer to a writable cursor, hence the copy. The cursor must end
        // up behind the last character, or text left over after a valid date-time would be dropped
        // silently. t.text keeps the spelling as written for the printer.
        std::string buffer = inside;
        char *cursor = buffer.data();
        if (ConvertTextToTIMEDATE(nullptr, nullptr, &cursor, WORD(buffer.size()), &t.time) != NOERROR ||
            cursor != buffer.data() + buffer.size())
            return Fail(ERR_FORMULA_BAD_DATETIME, start, i_);
        return t;
    }

    const uint8_t *p_;
    size_t n_;
    // The next unread byte; never beyond n_.
    size_t i_ = 0;
};

// Tells whether a token is a binary operator of the given level, and which; *op is set only when
// it is. Level 0 binds loosest and level 4 tightest, so 1 + 2 * 3 adds 1 to the product and 1 : 2
// + 3 adds 3 to the list. Operators of one level share a chain; "&" and "|" have no precedence
// over each other.
bool ChainOp(Tok t, int level, Op *op) {
    switch (level) {
    case 0:
        if (t == Tok::And)
            *op = Op::And;
        else if (t == Tok::Or)
            *op = Op::Or;
        else
            return false;
        return true;
    case 1:
        switch (t) {
        case Tok::Eq:
            *op = Op::Eq;
            return true;
        case Tok::Ne:
            *op = Op::Ne;
            return true;
        case Tok::NeAngle:
            *op = Op::NeAngle;
            return true;
        case Tok::Lt:
            *op = Op::Lt;
            return true;
        case Tok::Gt:
            *op = Op::Gt;
            return true;
        case Tok::Le:
            *op = Op::Le;
            return true;
        case Tok::Ge:
            *op = Op::Ge;
            return true;
        default:
            return false;
        }
    case 2:
        if (t == Tok::Plus)
            *op = Op::Add;
        else if (t == Tok::Minus)
            *op = Op::Sub;
        else
            return false;
        return true;
    case 3:
        if (t == Tok::Star)
            *op = Op::Mul;
        else if (t == Tok::Slash)
            *op = Op::Div;
        else
            return false;
        return true;
    case 4:
        if (t != Tok::Colon)
            return false;
        *op = Op::List;
        return true;
    default:
        return false;
    }
}
// One more than the last level of ChainOp, so a sign or "!" binds tighter than any binary
// operator: -1 : 2 is a list of -1 and 2, and !a = b compares !a with b. A new operator level has
// to move this number too.
constexpr int kUnaryLevel = 5;

// Recursive descent over the finished token list. tokens_ does not change after construction, so
// references from Peek stay valid while pos_ moves on. Errors leave as a thrown ParseError that
// ParseFormula catches; a Parser is used for one parse and then dropped.
class Parser {
public:
    Parser(const char *text, size_t length) : tokens_(Lexer(text, length).ReadAll()) {}

    void ParseAll(ParsedFormula *formula) {
        for (;;) {
            const Token &t = Peek();
            // Empty statements are skipped, so ";;a;" yields one statement and an empty text
            // yields none.
            if (t.type == Tok::Semi) {
                ++pos_;
                continue;
            }
            if (t.type == Tok::End)
                return;
            formula->statements.push_back(ParseStatement(formula));
            const Token &after = Peek();
            switch (after.type) {
            case Tok::Semi:
                ++pos_;
                break;
            case Tok::End:
                return;
            case Tok::RParen:
                Throw(ERR_FORMULA_EXTRA_PAREN, after);
            case Tok::Assign:
                Throw(ERR_FORMULA_BAD_ASSIGNMENT, after);
            default:
                // Two expressions side by side, as in "a b", are reported at the second one,
                // unless that token is itself a lexical error.
                ThrowAt(after, ERR_FORMULA_MISSING_SEMICOLON);
            }
        }
    }

private:
    // Raises the error of a lexical Error token, or status at the token.
    [[noreturn]] void ThrowAt(const Token &t, STATUS status) {
        // Lexical errors surface only when the parser reaches them: in a b "open the missing
        // semicolon before b is reported, not the open quote.
        if (t.type == Tok::Error)
            throw ParseError{t.error, t.offset, t.length};
        Throw(status, t);
    }
    [[noreturn]] void Throw(STATUS status, const Token &t) {
        throw ParseError{status, t.offset, t.type == Tok::End ? 0 : t.length};
    }

    // Positions past the end answer the last token again, so looking one token ahead needs no
    // check and End or Error can be read repeatedly.
    const Token &Peek(size_t k = 0) const {
        const size_t i = pos_ + k;
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }

    // Bounds the recursion, and so the use of the stack, for deeply nested input. Each expression
    // and each unary operator counts while it is being parsed: "((1))" reaches 3, and so does
    // "--1". When the constructor throws, its destructor does not run and depth_ stays raised,
    // which does not matter because the exception ends the parse.
    struct DepthGuard {
        DepthGuard(Parser &p) : parser(p) {
            if (++parser.depth_ > kMaxDepth)
                parser.Throw(ERR_FORMULA_TOO_DEEP, parser.Peek());
        }
        ~DepthGuard() { --parser.depth_; }
        Parser &parser;
    };

    static std::unique_ptr<Node> MakeNode(NodeKind kind, uint32_t offset) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->offset = offset;
        return n;
    }

    // SELECT is recognized only here, at the start of a statement; anywhere else ParsePrimary
    // rejects it as misplaced.
    std::unique_ptr<Node> ParseStatement(ParsedFormula *formula) {
        const Token &t = Peek();
        if (t.type == Tok::Name && EqualsIgnoringAsciiCase(t.text, "SELECT")) {
            auto n = MakeNode(NodeKind::Select, t.offset);
            ++pos_;
            n->children.push_back(ParseExpression());
            formula->hasSelect = true;
            return n;
        }
        if (auto assignment = ParseAssignment())
            return assignment;
        return ParseExpression();
    }

    // FIELD name := value, or name := value; null when the tokens start
    // neither.
    std::unique_ptr<Node> ParseAssignment() {
        // Nothing has been consumed when null is returned, so the caller can go on to parse the
        // same tokens as an expression.
        const Token &t = Peek();
        if (t.type != Tok::Name)
            return nullptr;
        // Once FIELD is seen there is no way back: anything but an unreserved name and ":=" after
        // it is an error.
        if (EqualsIgnoringAsciiCase(t.text, "FIELD")) {
            auto n = MakeNode(NodeKind::Field, t.offset);
            ++pos_;
            const Token &name = Peek();
            if (name.type != Tok::Name || IsReserved(name.text))
                ThrowAt(name, ERR_FORMULA_FIELD_SYNTAX);
            n->text = name.text;
            ++pos_;
            if (Peek().type != Tok::Assign)
                ThrowAt(Peek(), ERR_FORMULA_FIELD_SYNTAX);
            ++pos_;
            n->children.push_back(ParseExpression());
            return n;
        }
        // A second token of lookahead tells "a := 1" from an expression that starts with a.
        if (Peek(1).type != Tok::Assign || IsReserved(t.text))
            return nullptr;
        auto n = MakeNode(NodeKind::Assign, t.offset);
        n->text = t.text;
        pos_ += 2;
        // The right side is an expression, not another assignment. In "a := b := 1" it ends after
        // b, and the caller reports the second ":=" as a bad assignment.
        n->children.push_back(ParseExpression());
        return n;
    }

    std::unique_ptr<Node> ParseExpression() {
        DepthGuard guard(*this);
        return ParseLevel(0);
    }

    // Reads operands one level tighter and joins them while operators of this level follow.
    // Without an operator the operand is returned as it is, so a Chain has at least one operator
    // and always one child more than it has ops; PrintNode and Flatten index by that rule.
    std::unique_ptr<Node> ParseLevel(int level) {
        if (level == kUnaryLevel)
            return ParseUnary();
        std::unique_ptr<Node> first = ParseLevel(level + 1);
        Op op;
        if (!ChainOp(Peek().type, level, &op))
            return first;
        auto chain = MakeNode(NodeKind::Chain, first->offset);
        chain->children.push_back(std::move(first));
        // A loop rather than recursion: 1 + 2 - 3 becomes one chain with three children and the
        // ops Add and Sub, and a long sum does not add to the depth.
        while (ChainOp(Peek().type, level, &op)) {
            ++pos_;
            chain->ops.push_back(op);
            chain->children.push_back(ParseLevel(level + 1));
        }
        return chain;
    }

    std::unique_ptr<Node> ParseUnary() {
        const Token &t = Peek();
        if (t.type == Tok::Minus || t.type == Tok::Not) {
            // This recursion does not pass through ParseExpression, so a long row of "-" or "!"
            // needs a guard of its own.
            DepthGuard guard(*this);
            auto n = MakeNode(NodeKind::Unary, t.offset);
            n->op = t.type == Tok::Minus ? Op::Neg : Op::Not;
            ++pos_;
            n->children.push_back(ParseUnary());
            return n;
        }
        return ParsePrimary();
    }

    std::unique_ptr<Node> ParsePrimary() {
        const Token &t = Peek();
        switch (t.type) {
        case Tok::Number: {
            auto n = MakeNode(NodeKind::Number, t.offset);
            n->number = t.number;
            ++pos_;
            return n;
        }
        case Tok::Text: {
            auto n = MakeNode(NodeKind::Text, t.offset);
            n->text = t.text;
            ++pos_;
            return n;
        }
        case Tok::DateTime: {
            auto n = MakeNode(NodeKind::Time, t.offset);
            n->text = t.text;
            n->time = t.time;
            ++pos_;
            return n;
        }
        case Tok::Keyword: {
            // Functions that ask the user take keywords of the interface
            // anywhere in their arguments; they are kept as written.
            if (!keywordsAllowed_)
                Throw(ERR_FORMULA_KEYWORD_NOT_ALLOWED, t);
            auto n = MakeNode(NodeKind::Keyword, t.offset);
            n->text = t.text;
            ++pos_;
            return n;
        }
        case Tok::Name: {
            if (IsReserved(t.text))
                Throw(ERR_FORMULA_MISPLACED_KEYWORD, t);
            auto n = MakeNode(NodeKind::Name, t.offset);
            n->text = t.text;
            ++pos_;
            return n;
        }
        case Tok::Function:
            return ParseCall();
        case Tok::LParen: {
            // Parentheses get a node although the tree already holds the grouping, because the
            // printer relies on these nodes to write them back.
            auto n = MakeNode(NodeKind::Paren, t.offset);
            ++pos_;
            n->children.push_back(ParseExpression());
            if (Peek().type != Tok::RParen)
                ThrowAt(Peek(),
                        Peek().type == Tok::Assign ? ERR_FORMULA_BAD_ASSIGNMENT : ERR_FORMULA_MISSING_PAREN);
            ++pos_;
            return n;
        }
        case Tok::Assign:
            Throw(ERR_FORMULA_BAD_ASSIGNMENT, t);
        default:
            // Reached when an operand is due but something else stands there: "1 +" is reported at
            // the end of the text with length 0.
            ThrowAt(t, ERR_FORMULA_MISSING_OPERAND);
        }
    }

    // The name is looked up before the arguments are read, so an unknown function is reported
    // ahead of any error inside its parentheses. The number of arguments is checked last and
    // reported at the name.
    std::unique_ptr<Node> ParseCall() {
        const Token &name = Peek();
        uint16_t index = 0;
        const FunctionDef *def = FindFunction(name.text.data(), name.text.size(), &index);
        if (!def)
            Throw(ERR_FORMULA_UNKNOWN_FUNCTION, name);
        auto n = MakeNode(NodeKind::Call, name.offset);
        n->function = index;
        ++pos_;
        // Each call decides for its own arguments only: a function nested inside one of
        // kAnyKeyword does not inherit the permission, and the outer setting returns once the
        // inner call has been read.
        const bool keywordsBefore = keywordsAllowed_;
        keywordsAllowed_ = (def->flags & kAnyKeyword) != 0;
        // Parentheses are optional. A call without them and one with empty ones give the same
        // node, with no children.
        if (Peek().type == Tok::LParen) {
            ++pos_;
            if (Peek().type == Tok::RParen) {
                ++pos_;
            } else {
                for (;;) {
                    // The number of children so far is the position of the argument about to be
                    // read. Arguments cannot be left out: after a ";" another one must follow, so
                    // a ")" right behind it is an error.
                    n->children.push_back(ParseArgument(*def, n->children.size()));
                    const Token &after = Peek();
                    if (after.type == Tok::Semi) {
                        ++pos_;
                        continue;
                    }
                    if (after.type == Tok::RParen) {
                        ++pos_;
                        break;
                    }
                    ThrowAt(after, after.type == Tok::Assign ? ERR_FORMULA_BAD_ASSIGNMENT
                                                             : ERR_FORMULA_MISSING_PAREN);
                }
            }
        }
        keywordsAllowed_ = keywordsBefore;
        if (!TakesArguments(*def, n->children.size()))
            Throw(ERR_FORMULA_ARG_COUNT, name);
        return n;
    }

    std::unique_ptr<Node> ParseArgument(const FunctionDef &def, size_t position) {
        const Token &t = Peek();
        // For functions of kAnyKeyword the token goes on to ParseExpression instead, where it can
        // be part of a larger expression and is not checked against a list.
        if (t.type == Tok::Keyword && !(def.flags & kAnyKeyword)) {
            if (!(def.flags & kKeywordFirst) || position != 0)
                Throw(ERR_FORMULA_KEYWORD_NOT_ALLOWED, t);
            const char *keyword = FindKeyword(def, t.text.data(), t.text.size());
            if (!keyword)
                Throw(ERR_FORMULA_BAD_KEYWORD, t);
            auto n = MakeNode(NodeKind::Keyword, t.offset);
            // The node takes the spelling from the function's table, not the one in the formula,
            // so this is also what gets printed. The keyword is the whole argument; an operator
            // after it is reported as a missing parenthesis.
            n->text = keyword;
            ++pos_;
            return n;
        }
        // Only the bare name is taken. With "a + b" the "+" is then found where ";" or ")" is due.
        if (def.flags & kFieldNameArg) {
            if (t.type != Tok::Name || IsReserved(t.text))
                ThrowAt(t, ERR_FORMULA_NEEDS_FIELD_NAME);
            auto n = MakeNode(NodeKind::Name, t.offset);
            n->text = t.text;
            ++pos_;
            return n;
        }
        if (def.flags & kStatementArgs) {
            if (auto assignment = ParseAssignment())
                return assignment;
        }
        return ParseExpression();
    }

    std::vector<Token> tokens_; // ends with End or Error
    // Index of the next token to read.
    size_t pos_ = 0;
    unsigned depth_ = 0;
    bool keywordsAllowed_ = false; // inside the arguments of a function of kAnyKeyword
};

// Without a format, to_chars writes the shortest text that reads back as the same double,
// regardless of locale. That text is far shorter than the buffer, so the error code needs no
// check. An exponent such as 1e+30 is a form ReadNumber accepts.
void PrintNumber(double number, std::string &out) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// The reverse of ReadQuoted. Every backslash is doubled, not only one before a quote; otherwise a
// text ending in a backslash would escape its own closing quote.
void PrintText(const std::string &text, std::string &out) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

const char *OpText(Op op) {
    switch (op) {
    case Op::Neg:
        return "-";
    case Op::Not:
        return "!";
    case Op::List:
        return ":";
    case Op::Mul:
        return " * ";
    case Op::Div:
        return " / ";
    case Op::Add:
        return " + ";
    case Op::Sub:
        return " - ";
    case Op::Eq:
        return " = ";
    case Op::Ne:
        return " != ";
    case Op::NeAngle:
        return " <> ";
    case Op::Lt:
        return " < ";
    case Op::Gt:
        return " > ";
    case Op::Le:
        return " <= ";
    case Op::Ge:
        return " >= ";
    case Op::And:
        return " & ";
    case Op::Or:
        return " | ";
    }
    return "";
}

// Adds no parentheses of its own: grouping comes back from the Paren nodes the parser kept. A tree
// put together in another way could print as a formula with a different meaning.
void PrintNode(const Node &n, std::string &out) {
    switch (n.kind) {
    case NodeKind::Number:
        PrintNumber(n.number, out);
        break;
    case NodeKind::Text:
        PrintText(n.text, out);
        break;
    // Date-times are printed from their trimmed source text and not formatted again from the
    // stored time.
    case NodeKind::Time:
    case NodeKind::Keyword:
        out.push_back('[');
        out.append(n.text);
        out.push_back(']');
        break;
    case NodeKind::Name:
        out.append(n.text);
        break;
    case NodeKind::Call:
        // The name comes from the function table, so a call written in another case is printed in
        // the standard spelling.
        out.append(FunctionAt(n.function).name);
        if (!n.children.empty()) {
            out.push_back('(');
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (i)
                    out.append("; ");
                PrintNode(*n.children[i], out);
            }
            out.push_back(')');
        }
        break;
    case NodeKind::Unary:
        out.append(OpText(n.op));
        PrintNode(*n.children[0], out);
        break;
    case NodeKind::Chain:
        PrintNode(*n.children[0], out);
        // ops[i] stands between children i and i + 1.
        for (size_t i = 0; i < n.ops.size(); ++i) {
            out.append(OpText(n.ops[i]));
            PrintNode(*n.children[i + 1], out);
        }
        break;
    case NodeKind::Paren:
        out.push_back('(');
        PrintNode(*n.children[0], out);
        out.push_back(')');
        break;
    case NodeKind::Select:
        out.append("SELECT ");
        PrintNode(*n.children[0], out);
        break;
    case NodeKind::Assign:
        out.append(n.text);
        out.append(" := ");
        PrintNode(*n.children[0], out);
        break;
    case NodeKind::Field:
        out.append("FIELD ");
        out.append(n.text);
        out.append(" := ");
        PrintNode(*n.children[0], out);
        break;
    }
}

// Marks the subtrees the evaluator may run on its scalar path: literals,
// arithmetic and comparisons of them, and calls of functions with a scalar
// form whose arguments are scalar. Names (items may be lists or texts),
// texts and ":" are not.
bool MarkScalar(Node &n) {
    // The recursive call must come before "&& all": the other way round, the first child that is
    // not scalar would stop the marking of those after it. In a + (1 + 2) the name fails, yet the
    // parentheses still have to be marked to get a program.
    bool all = true;
    for (const std::unique_ptr<Node> &child : n.children)
        all = MarkScalar(*child) && all;
    switch (n.kind) {
    case NodeKind::Number:
    case NodeKind::Time:
        n.scalar = true;
        break;
    case NodeKind::Paren:
    case NodeKind::Unary:
        n.scalar = all;
        break;
    case NodeKind::Chain:
        // One ":" anywhere in the chain makes its result a list, which does not fit in a single
        // scalar.
        n.scalar = all && std::find(n.ops.begin(), n.ops.end(), Op::List) == n.ops.end();
        break;
    case NodeKind::Call: {
        const FunctionDef &def = FunctionAt(n.function);
        // Lazy functions are left out because they evaluate their arguments themselves, while a
        // scalar call gets them ready-made. A call without arguments passes the first test, as all
        // is still true.
        n.scalar = all && def.scalar && !(def.flags & kLazy) && n.children.size() <= kMaxScalarArguments;
        break;
    }
    default:
        n.scalar = false;
        break;
    }
    return n.scalar;
}

// Appends the steps of a scalar subtree; *height follows the stack.
void Flatten(const Node &n, std::vector<ScalarStep> &out, uint32_t *height, uint32_t *maxHeight) {
    // Writes the tree as steps for a stack machine, operands first. 1 + 2 * 3 becomes push 1, push
    // 2, push 3, multiply, add, and *maxHeight ends at 3. Whatever the subtree, it leaves *height
    // exactly one higher than before.
    ScalarStep step;
    switch (n.kind) {
    case NodeKind::Number:
        step.code = ScalarStep::PushNumber;
        step.number = n.number;
        out.push_back(step);
        *maxHeight = std::max(*maxHeight, ++*height);
        return;
    case NodeKind::Time:
        step.code = ScalarStep::PushTime;
        step.time = n.time;
        out.push_back(step);
        *maxHeight = std::max(*maxHeight, ++*height);
        return;
    case NodeKind::Paren:
        // Parentheses need no step, since the order of the steps already expresses the grouping.
        Flatten(*n.children[0], out, height, maxHeight);
        return;
    case NodeKind::Unary:
        // The operator replaces the value on top of the stack, so the height stays the same.
        Flatten(*n.children[0], out, height, maxHeight);
        step.code = n.op == Op::Not ? ScalarStep::Not : ScalarStep::Negate;
        out.push_back(step);
        return;
    case NodeKind::Call:
        for (const std::unique_ptr<Node> &child : n.children)
            Flatten(*child, out, height, maxHeight);
        step.code = ScalarStep::Call;
        step.function = FunctionAt(n.function).scalar;
        // The cast loses nothing because MarkScalar admits at most kMaxScalarArguments arguments.
        // The call takes count values off the stack and puts one back.
        step.count = uint8_t(n.children.size());
        out.push_back(step);
        *height -= step.count;
        *maxHeight = std::max(*maxHeight, ++*height);
        return;
    case NodeKind::Chain:
        Flatten(*n.children[0], out, height, maxHeight);
        for (size_t i = 0; i < n.ops.size(); ++i) {
            // The test step goes between the operands so that the right one can be skipped. 1 & 0
            // gives step 0 push 1, step 1 AndTest with target 4, step 2 push 0, step 3 ToTruth;
            // target 4 is the first step behind the right operand.
            if (n.ops[i] == Op::And || n.ops[i] == Op::Or) {
                // Remember the index, not a reference: the steps appended for the right operand
                // may move the vector's storage.
                const size_t test = out.size();
                step.code = n.ops[i] == Op::And ? ScalarStep::AndTest : ScalarStep::OrTest;
                out.push_back(step);
                // The height is counted for the path that goes on to the right operand, with the
                // left value already taken off; the right operand then brings it back up by one.
                --*height;
                Flatten(*n.children[i + 1], out, height, maxHeight);
                step.code = ScalarStep::ToTruth;
                out.push_back(step);
                out[test].target = uint32_t(out.size());
            } else {
                Flatten(*n.children[i + 1], out, height, maxHeight);
                step.code = ScalarStep::Binary;
                step.op = n.ops[i];
                out.push_back(step);
                // Two operands become one result.
                --*height;
            }
        }
        return;
    default:
        return; // MarkScalar marks no other node
    }
}

// Gives every scalar node whose parent is not scalar its program.
void PrepareScalarRoots(Node &n) {
    // Run MarkScalar on the whole tree first. The descent stops at the topmost scalar node, whose
    // program covers everything below it: in a + (1 + 2) only the parentheses get one, with a
    // depth of 2. Flatten appends to the program, so a node must be prepared only once.
    if (n.scalar) {
        uint32_t height = 0;
        Flatten(n, n.program, &height, &n.programDepth);
        return;
    }
    for (const std::unique_ptr<Node> &child : n.children)
        PrepareScalarRoots(*child);
}

} // namespace

// Turns the exceptions of the parser into a result: on failure *error is filled and *formula is
// left empty, never half built; on success *error is not touched. Other exceptions, such as
// running out of memory, pass through to the caller.
bool ParseFormula(const char *text, size_t length, ParsedFormula *formula, ParseError *error) {
    *formula = ParsedFormula();
    try {
        Parser(text, length).ParseAll(formula);
        for (const std::unique_ptr<Node> &statement : formula->statements) {
            MarkScalar(*statement);
            PrepareScalarRoots(*statement);
        }
        return true;
    } catch (const ParseError &e) {
        *error = e;
        *formula = ParsedFormula();
        return false;
    }
}

// Expects a tree as ParseFormula builds it. Blanks and empty statements of the source are gone, so
// "a;;b;" comes out as "a; b", and a formula without statements gives an empty text.
std::string PrintFormula(const ParsedFormula &formula) {
    std::string out;
    for (size_t i = 0; i < formula.statements.size(); ++i) {
        if (i)
            out.append("; ");
        PrintNode(*formula.statements[i], out);
    }
    return out;
}

} // namespace folio::formula
