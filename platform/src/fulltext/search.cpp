// Full-text searches: search handles, the query turned into an FTS5 match
// expression of quoted terms (bound as a parameter, never spliced into SQL),
// field conditions checked against the items themselves, scores, order and
// the result block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "acl/enforce.h"
#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "fulltext/index.h"
#include "fulltext/query.h"
#include "fulltext/text.h"
#include "fulltext/weight.h"
#include "storage/api.h"
#include "storage/note.h"
#include "storage/sql.h"

namespace folio::fulltext {

namespace {

// --- Search handles ----------------------------------------------------------------------------

std::mutex searchMutex;
std::unordered_set<DHANDLE> searches;
DHANDLE nextSearch = 0x70000001; // away from the other handle counters

bool SearchIsOpen(DHANDLE handle) {
    std::lock_guard<std::mutex> hold(searchMutex);
    return searches.count(handle) != 0;
}

// --- Terms ------------------------------------------------------------------------------------

// One word of a term as the index is asked for it.
struct WordPattern {
    std::vector<std::string> tokens; // folded words, in order (a written word may hold several)
    bool prefix = false;             // the last token stands for any word it begins
    std::string glob;                // instead: one indexed word matching this pattern
    // The index words the pattern stands for (the bounds count them).
    size_t Words() const { return glob.empty() ? tokens.size() : 1; }
};

// A compiled subtree of the query.
struct Compiled {
    enum Kind { kExpr, kEmpty, kFalse } kind = kEmpty; // kEmpty: no word in it; kFalse: matches nothing
    std::string expr;                                  // kExpr: the FTS5 match expression
};

std::string Quote(std::string_view word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

bool IsWildcard(char c) {
    return c == '*' || c == '?';
}

// The folded words of a written word, and its wildcard form. A word without
// any word character has no tokens (it is left out like a blank). A written
// word the index splits into more than kMaxTermWords words, and a word the
// index cannot keep whole, are ERR_FT_QUERY_TOO_COMPLEX.
STATUS ReadWord(const std::string &word, WordPattern *pattern) {
    std::vector<Word> words;
    size_t end = word.size();
    while (end > 0 && word[end - 1] == '*')
        --end;
    const std::string core = word.substr(0, end);
    const bool wild = std::any_of(core.begin(), core.end(), IsWildcard);
    if (!SplitWords(wild ? word : core, true, &words))
        return ERR_MEMORY;
    if (words.size() > kMaxTermWords)
        return ERR_FT_QUERY_TOO_COMPLEX;
    for (const Word &w : words)
        if (w.folded.size() >= kMaxWordBytes)
            return ERR_FT_QUERY_TOO_COMPLEX;
    if (!wild) {
        if (words.empty())
            return end < word.size() ? ERR_FT_QUERY_SYNTAX : NOERROR; // "*" or "-*" alone
        for (Word &w : words)
            pattern->tokens.push_back(std::move(w.folded));
        pattern->prefix = end < word.size();
        return NOERROR;
    }
    // A wildcard inside the word: letters, digits and wildcards only.
    if (words.empty())
        return ERR_FT_QUERY_SYNTAX;
    size_t at = 0;
    for (const Word &w : words) {
        for (; at < w.start; ++at) {
            if (!IsWildcard(word[at]))
                return ERR_FT_QUERY_SYNTAX;
            pattern->glob.push_back(word[at]);
        }
        pattern->glob += w.folded;
        at = w.end;
    }
    for (; at < word.size(); ++at) {
        if (!IsWildcard(word[at]))
            return ERR_FT_QUERY_SYNTAX;
        pattern->glob.push_back(word[at]);
    }
    return NOERROR;
}

// The words of a term node; a term with no word at all has none. A term of
// more than kMaxTermWords words as the index splits them is
// ERR_FT_QUERY_TOO_COMPLEX.
STATUS ReadTerm(const QueryNode &node, std::vector<WordPattern> *patterns) {
    size_t count = 0;
    for (const std::string &word : node.words) {
        WordPattern pattern;
        if (const STATUS status = ReadWord(word, &pattern))
            return status;
        if (!pattern.glob.empty() && node.phrase && node.words.size() > 1)
            return ERR_FT_QUERY_SYNTAX; // in a phrase only a trailing * is a wildcard
        count += pattern.Words();
        if (count > kMaxTermWords)
            return ERR_FT_QUERY_TOO_COMPLEX;
        if (!pattern.tokens.empty() || !pattern.glob.empty())
            patterns->push_back(std::move(pattern));
    }
    return NOERROR;
}

// --- Compiling into a match expression --------------------------------------------------------

STATUS QueryFailure(int rc);

class Compiler {
public:
    // relaxed: field conditions become plain terms and negated subtrees that
    // hold one are dropped, so the expression matches at least every note
    // the query does (the exact answer is then worked out from the items).
    // readable: what the searching user reads; a wildcard stands only for
    // words of documents she reads.
    Compiler(sqlite3 *conn, bool relaxed, const acl::Filter &readable, const std::unordered_set<NOTEID> &gone)
        : conn_(conn), relaxed_(relaxed), readable_(readable), gone_(gone) {}

    STATUS Compile(const QueryNode &node, Compiled *out) {
        switch (node.kind) {
        case QueryNode::kTerm:
        case QueryNode::kField:
            return Term(node, out);
        case QueryNode::kAnd:
            return And(node, out);
        case QueryNode::kOr:
            return Or(node, out);
        case QueryNode::kNot:
        default:
            return ERR_FT_QUERY_NO_TERM; // NOT needs a term that must be present beside it
        }
    }

    // The patterns of each term node compiled, for the check of fields.
    const std::map<const QueryNode *, std::vector<WordPattern>> &Patterns() const { return patterns_; }

private:
    STATUS Term(const QueryNode &node, Compiled *out) {
        std::vector<WordPattern> &patterns = patterns_[&node];
        patterns.clear();
        if (const STATUS status = ReadTerm(node, &patterns))
            return status;
        for (const WordPattern &pattern : patterns)
            words_ += pattern.Words();
        if (words_ > kMaxQueryWords)
            return ERR_FT_QUERY_TOO_COMPLEX;
        std::string expr;
        for (const WordPattern &pattern : patterns) {
            if (!pattern.glob.empty()) {
                // Only a lone word gets here (ReadTerm).
                std::vector<std::string> words;
                if (const STATUS status = Expand(pattern.glob, &words))
                    return status;
                if (words.empty()) {
                    out->kind = Compiled::kFalse;
                    return NOERROR;
                }
                expr = "(";
                for (size_t i = 0; i < words.size(); ++i)
                    expr += (i ? " OR " : "") + Quote(words[i]);
                expr += ")";
                continue;
            }
            std::string written;
            for (const std::string &token : pattern.tokens)
                written += (written.empty() ? "" : " ") + token;
            expr += (expr.empty() ? "" : " + ") + Quote(written) + (pattern.prefix ? " *" : "");
        }
        out->kind = expr.empty() ? Compiled::kEmpty : Compiled::kExpr;
        out->expr = std::move(expr);
        return NOERROR;
    }

    STATUS And(const QueryNode &node, Compiled *out) {
        std::vector<std::string> positive, negative;
        bool hadNegative = false;
        for (const QueryNode &child : node.children) {
            const bool isNot = child.kind == QueryNode::kNot;
            const QueryNode &operand = isNot ? child.children.front() : child;
            if (isNot && relaxed_ && HasField(operand)) {
                hadNegative = true;
                continue;
            }
            Compiled compiled;
            if (const STATUS status = Compile(operand, &compiled))
                return status;
            if (!isNot && compiled.kind == Compiled::kFalse) {
                out->kind = Compiled::kFalse;
                return NOERROR;
            }
            hadNegative |= isNot;
            if (compiled.kind == Compiled::kExpr)
                (isNot ? negative : positive).push_back("(" + compiled.expr + ")");
        }
        if (positive.empty()) {
            if (hadNegative)
                return ERR_FT_QUERY_NO_TERM;
            out->kind = Compiled::kEmpty;
            return NOERROR;
        }
        std::string expr = "(";
        for (size_t i = 0; i < positive.size(); ++i)
            expr += (i ? " AND " : "") + positive[i];
        expr += ")";
        for (const std::string &operand : negative)
            expr += " NOT " + operand;
        out->kind = Compiled::kExpr;
        out->expr = std::move(expr);
        return NOERROR;
    }

    STATUS Or(const QueryNode &node, Compiled *out) {
        std::vector<std::string> operands;
        bool sawFalse = false;
        for (const QueryNode &child : node.children) {
            Compiled compiled;
            if (const STATUS status = Compile(child, &compiled))
                return status;
            if (compiled.kind == Compiled::kExpr)
                operands.push_back("(" + compiled.expr + ")");
            sawFalse |= compiled.kind == Compiled::kFalse;
        }
        if (operands.empty()) {
            out->kind = sawFalse ? Compiled::kFalse : Compiled::kEmpty;
            return NOERROR;
        }
        out->kind = Compiled::kExpr;
        out->expr.clear();
        for (size_t i = 0; i < operands.size(); ++i)
            out->expr += (i ? " OR " : "") + operands[i];
        return NOERROR;
    }

    // The indexed words matching a wildcard pattern (bound, never spliced);
    // the wildcards of one query stand for FT_MAX_WILDCARD_WORDS words at
    // most together. Only words of documents the user reads count: a word
    // that only hidden documents hold changes no answer, not even whether
    // the wildcard is too broad.
    STATUS Expand(const std::string &glob, std::vector<std::string> *words) {
        const size_t room = FT_MAX_WILDCARD_WORDS - expanded_;
        if (!readable_.ReadsDocuments())
            return NOERROR; // no word is hers
        const bool every = readable_.HidesNothing() && gone_.empty();
        storage::Statement query(conn_,
                                 every ? "SELECT term FROM ft_vocab WHERE term GLOB ?1 ORDER BY term LIMIT ?2"
                                       : "SELECT term FROM ft_vocab WHERE term GLOB ?1 ORDER BY term");
        query.BindText(1, glob);
        if (every)
            query.Bind(2, static_cast<int64_t>(room) + 1);
        int rc = SQLITE_DONE;
        while (words->size() <= room && (rc = query.Step()) == SQLITE_ROW) {
            std::string term(query.Blob(0));
            bool read = every;
            if (!read)
                if (const STATUS status = ReadsWord(term, &read))
                    return status;
            if (read)
                words->push_back(std::move(term));
        }
        if (words->size() <= room && rc != SQLITE_DONE)
            return storage::SqlStatus(rc);
        if (words->size() > room)
            return ERR_FT_WILDCARD_TOO_BROAD;
        expanded_ += words->size();
        return NOERROR;
    }

    // Whether a document the user reads holds the indexed word.
    STATUS ReadsWord(const std::string &term, bool *read) {
        if (!holders_)
            holders_ = std::make_unique<storage::Statement>(
                conn_, "SELECT rowid FROM ft_notes WHERE ft_notes MATCH ?1");
        storage::Statement &query = *holders_;
        const std::string quoted = Quote(term);
        query.BindText(1, quoted);
        int rc = SQLITE_DONE;
        *read = false;
        while (!*read && (rc = query.Step()) == SQLITE_ROW) {
            const NOTEID id = static_cast<NOTEID>(query.Int(0));
            *read = !readable_.Hides(id, NOTE_CLASS_DOCUMENT) && !gone_.count(id);
        }
        const bool failed = !*read && rc != SQLITE_DONE;
        query.Reset();
        return failed ? QueryFailure(rc) : STATUS(NOERROR);
    }

    sqlite3 *conn_;
    bool relaxed_;
    const acl::Filter &readable_;
    const std::unordered_set<NOTEID> &gone_;
    std::unique_ptr<storage::Statement> holders_; // the documents holding a word
    size_t expanded_ = 0;                         // words the query's wildcards stand for so far
    size_t words_ = 0;                            // words of the terms compiled so far
    std::map<const QueryNode *, std::vector<WordPattern>> patterns_;
};

// --- Hits ---------------------------------------------------------------------------------------

struct Hit {
    NOTEID id = 0;
    double weight = 0;    // how well it matches (weight.h): higher is better
    int64_t modified = 0; // instant
};

// A statement of the search's own: the hits need a column as a double,
// which the storage family's statements do not read.
class HitQuery {
public:
    HitQuery(sqlite3 *conn, const char *sql) {
        rc_ = sqlite3_prepare_v2(conn, sql, -1, &statement_, nullptr);
    }
    ~HitQuery() { sqlite3_finalize(statement_); }
    HitQuery(const HitQuery &) = delete;
    HitQuery &operator=(const HitQuery &) = delete;
    // The expression is bound as a parameter: it is never SQL.
    void Bind(const std::string &expr, const Weights &weights) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text64(statement_, 1, expr.data(), expr.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc_ == SQLITE_OK)
            rc_ = BindWeights(statement_, 2, &weights);
    }
    int Step() { return rc_ == SQLITE_OK ? sqlite3_step(statement_) : rc_; }
    Hit Row() const {
        return Hit{static_cast<NOTEID>(sqlite3_column_int64(statement_, 0)),
                   sqlite3_column_double(statement_, 1), sqlite3_column_int64(statement_, 2)};
    }

private:
    sqlite3_stmt *statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

// A match expression FTS5 refuses (it cannot happen with quoted terms, but
// the answer must not look like damage of the file).
STATUS QueryFailure(int rc) {
    return (rc & 0xFF) == SQLITE_ERROR ? ERR_FT_QUERY_SYNTAX : storage::SqlStatus(rc);
}

// The notes an expression matches (IDs ascending).
STATUS MatchIDs(sqlite3 *conn, const std::string &expr, std::vector<NOTEID> *ids) {
    storage::Statement query(conn, "SELECT rowid FROM ft_notes WHERE ft_notes MATCH ?1 ORDER BY rowid");
    query.BindText(1, expr);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
        ids->push_back(static_cast<NOTEID>(query.Int(0)));
    return rc == SQLITE_DONE ? NOERROR : QueryFailure(rc);
}

// What one search needs from the index, read in one read transaction.
struct Reading {
    std::vector<Hit> hits;                                   // matches of the (relaxed) expression
    std::map<const QueryNode *, std::vector<NOTEID>> leaves; // exact search: each term's matches
    std::map<const QueryNode *, std::vector<WordPattern>> patterns;
    bool matchesNothing = false;
    folio::acl::Filter readable;            // hits the searching user cannot read are left out
    std::shared_ptr<const LeftOut> leftOut; // and what the weighing leaves out (weight.h)
};

// The notes matching one term node (kEmpty: no condition, all == true).
struct IDSet {
    bool all = false;
    std::vector<NOTEID> ids; // ascending
};

IDSet Intersect(const IDSet &a, const IDSet &b) {
    if (a.all)
        return b;
    if (b.all)
        return a;
    IDSet out;
    std::set_intersection(a.ids.begin(), a.ids.end(), b.ids.begin(), b.ids.end(),
                          std::back_inserter(out.ids));
    return out;
}

// --- Field conditions ------------------------------------------------------------------------------

// Whether the folded words hold the term's words one after another.
bool WordsHold(const std::vector<Word> &words, const std::vector<WordPattern> &patterns) {
    if (patterns.size() == 1 && !patterns.front().glob.empty()) {
        for (const Word &word : words)
            if (sqlite3_strglob(patterns.front().glob.c_str(), word.folded.c_str()) == 0)
                return true;
        return false;
    }
    std::vector<std::pair<const std::string *, bool>> sequence; // token, may be a prefix
    for (const WordPattern &pattern : patterns)
        for (size_t i = 0; i < pattern.tokens.size(); ++i)
            sequence.emplace_back(&pattern.tokens[i], pattern.prefix && i + 1 == pattern.tokens.size());
    if (sequence.empty())
        return true;
    for (size_t start = 0; start + sequence.size() <= words.size(); ++start) {
        size_t k = 0;
        for (; k < sequence.size(); ++k) {
            const std::string &word = words[start + k].folded;
            const std::string &token = *sequence[k].first;
            if (sequence[k].second ? word.compare(0, token.size(), token) != 0 : word != token)
                break;
        }
        if (k == sequence.size())
            return true;
    }
    return false;
}

// Keeps the notes whose items named field hold the term.
STATUS FilterByField(storage::Database &db, const std::string &field,
                     const std::vector<WordPattern> &patterns, std::vector<NOTEID> *ids) {
    const std::string name = Utf8ToOmbcs(field);
    std::vector<NOTEID> kept;
    std::vector<storage::StoredItem> items;
    std::vector<Word> words;
    for (NOTEID id : *ids) {
        storage::NoteRow row;
        STATUS status = db.LoadNote(id, &row, &items);
        if (status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED || status == ERR_FILE_CORRUPT)
            continue; // gone since it was indexed, or damaged: not a hit
        if (status != NOERROR)
            return status;
        bool holds = false;
        for (const storage::StoredItem &item : items) {
            if (holds || !storage::SameItemName(item.name, name))
                continue;
            std::string text;
            AppendItemText(item, &text);
            if (!SplitWords(text, false, &words))
                return ERR_MEMORY;
            holds = WordsHold(words, patterns);
        }
        if (holds)
            kept.push_back(id);
    }
    ids->swap(kept);
    return NOERROR;
}

// The exact answer of the query tree from the matches of its terms (with
// field conditions already checked).
IDSet Evaluate(const QueryNode &node, const std::map<const QueryNode *, std::vector<NOTEID>> &leaves) {
    switch (node.kind) {
    case QueryNode::kTerm:
    case QueryNode::kField: {
        IDSet set;
        auto found = leaves.find(&node);
        if (found == leaves.end())
            set.all = true; // no word in the term: no condition
        else
            set.ids = found->second;
        return set;
    }
    case QueryNode::kAnd: {
        IDSet result;
        result.all = true;
        std::vector<IDSet> negatives;
        for (const QueryNode &child : node.children) {
            if (child.kind == QueryNode::kNot)
                negatives.push_back(Evaluate(child.children.front(), leaves));
            else
                result = Intersect(result, Evaluate(child, leaves));
        }
        for (const IDSet &negative : negatives) {
            if (negative.all)
                continue;
            std::vector<NOTEID> left;
            std::set_difference(result.ids.begin(), result.ids.end(), negative.ids.begin(),
                                negative.ids.end(), std::back_inserter(left));
            result.ids.swap(left);
        }
        return result;
    }
    case QueryNode::kOr: {
        IDSet result;
        bool any = false;
        for (const QueryNode &child : node.children) {
            IDSet operand = Evaluate(child, leaves);
            if (operand.all)
                continue;
            any = true;
            std::vector<NOTEID> both;
            std::set_union(result.ids.begin(), result.ids.end(), operand.ids.begin(), operand.ids.end(),
                           std::back_inserter(both));
            result.ids.swap(both);
        }
        result.all = !any;
        return result;
    }
    default:
        return IDSet{};
    }
}

// Every term node of the tree, with or without a field.
void TermNodes(const QueryNode &node, std::vector<const QueryNode *> *out) {
    if (node.kind == QueryNode::kTerm || node.kind == QueryNode::kField)
        out->push_back(&node);
    for (const QueryNode &child : node.children)
        TermNodes(child, out);
}

// --- The search --------------------------------------------------------------------------------------

struct Request {
    DWORD options = 0;
    WORD maxDocs = 0;
    DHANDLE refine = NULLHANDLE; // with FT_SEARCH_REFINE
};

STATUS ReadIndex(const std::shared_ptr<storage::Database> &db, const QueryNode &root, const Request &request,
                 Reading *reading) {
    const bool exact = HasField(root);
    const bool byScore = (request.options & (FT_SEARCH_SORT_DATE | FT_SEARCH_SCORES)) == FT_SEARCH_SCORES;
    return InTransaction(*db, false, [&](sqlite3 *conn) -> STATUS {
        IndexState state;
        if (const STATUS status = ReadIndexState(conn, &state))
            return status;
        // Documents deleted since the index last read the file: it still
        // holds their words, but none of them is a hit, nor a word a
        // wildcard stands for (a hidden one's would tell what it held).
        if (const STATUS status = FindLeftOut(db, conn, state, reading->readable, &reading->leftOut))
            return status;
        const std::unordered_set<NOTEID> &gone = reading->leftOut->gone;
        Compiler compiler(conn, true, reading->readable, gone);
        Compiled compiled;
        if (const STATUS status = compiler.Compile(root, &compiled))
            return status;
        if (compiled.kind == Compiled::kEmpty)
            return ERR_FT_QUERY_NO_TERM;
        if (compiled.kind == Compiled::kFalse) {
            reading->matchesNothing = true;
            return NOERROR;
        }
        // Every hit is weighed by what the user reads alone.
        const Weights weights(reading->readable, *reading->leftOut);
        if (const STATUS status = RegisterWeight(conn))
            return status;
        // The modification instant is read only for the order by date: in
        // score order every hit is weighed before the first comes back, and
        // reading it too would read each hit's row.
        const bool byDate = (request.options & FT_SEARCH_SORT_DATE) != 0;
        HitQuery query(conn, byScore  ? "SELECT rowid, kv_weight(ft_notes, ?2), 0 FROM ft_notes "
                                        "WHERE ft_notes MATCH ?1 ORDER BY 2 DESC, rowid"
                             : byDate ? "SELECT rowid, kv_weight(ft_notes, ?2), modified FROM ft_notes "
                                        "WHERE ft_notes MATCH ?1"
                                      : "SELECT rowid, kv_weight(ft_notes, ?2), 0 FROM ft_notes "
                                        "WHERE ft_notes MATCH ?1");
        query.Bind(compiled.expr, weights);
        // In score order the best hits come first: the maximum ends the
        // reading unless the items still have to be checked.
        const size_t enough = byScore && !exact && request.maxDocs != 0 ? request.maxDocs : SIZE_MAX;
        int rc = SQLITE_DONE;
        while (reading->hits.size() < enough && (rc = query.Step()) == SQLITE_ROW) {
            const Hit hit = query.Row();
            if (request.refine != NULLHANDLE && !IDIsPresent(request.refine, hit.id))
                continue;
            if (reading->readable.Hides(hit.id, NOTE_CLASS_DOCUMENT) || gone.count(hit.id))
                continue;
            reading->hits.push_back(hit);
        }
        if (reading->hits.size() < enough && rc != SQLITE_DONE)
            return QueryFailure(rc);
        if (!exact)
            return NOERROR;
        // Each term on its own, for the exact answer.
        std::vector<const QueryNode *> terms;
        TermNodes(root, &terms);
        Compiler single(conn, false, reading->readable, gone);
        for (const QueryNode *term : terms) {
            Compiled operand;
            if (const STATUS status = single.Compile(*term, &operand))
                return status;
            if (operand.kind == Compiled::kEmpty)
                continue;
            std::vector<NOTEID> &ids = reading->leaves[term];
            if (operand.kind == Compiled::kExpr)
                if (const STATUS status = MatchIDs(conn, operand.expr, &ids))
                    return status;
            reading->patterns[term] = single.Patterns().at(term);
        }
        return NOERROR;
    });
}

STATUS Search(DBHANDLE hDb, const char *query, const Request &request, DWORD *count, DHANDLE *results) {
    std::shared_ptr<storage::Database> db;
    STATUS status = OpenDatabase(hDb, &db);
    if (status != NOERROR)
        return status;
    // The query's length is bounded before its text is converted or read.
    if (strnlen(query, kMaxQueryBytes + 1) > kMaxQueryBytes)
        return ERR_FT_QUERY_TOO_COMPLEX;
    QueryNode root;
    status = ParseQuery(OmbcsToUtf8(query), &root);
    if (status != NOERROR)
        return status;

    Reading reading;
    status = folio::acl::FilterForHandle(hDb, &reading.readable);
    if (status == NOERROR)
        status = ReadIndex(db, root, request, &reading);
    if (status != NOERROR)
        return status;
    std::vector<Hit> &hits = reading.hits;

    if (HasField(root) && !hits.empty()) {
        // Only the notes the expression found can be in the answer.
        std::vector<NOTEID> candidates;
        for (const Hit &hit : hits)
            candidates.push_back(hit.id);
        std::sort(candidates.begin(), candidates.end());
        for (auto &[node, ids] : reading.leaves) {
            std::vector<NOTEID> narrowed;
            std::set_intersection(ids.begin(), ids.end(), candidates.begin(), candidates.end(),
                                  std::back_inserter(narrowed));
            ids.swap(narrowed);
            if (node->kind == QueryNode::kField)
                if (const STATUS failed = FilterByField(*db, node->field, reading.patterns[node], &ids))
                    return failed;
        }
        const IDSet answer = Evaluate(root, reading.leaves);
        if (!answer.all) {
            hits.erase(std::remove_if(hits.begin(), hits.end(),
                                      [&](const Hit &hit) {
                                          return !std::binary_search(answer.ids.begin(), answer.ids.end(),
                                                                     hit.id);
                                      }),
                       hits.end());
        }
    }
    if (hits.empty() || reading.matchesNothing)
        return ERR_FT_NO_MATCH;

    // Scores: the best hit 100, the others by their share of its weight.
    double best = 0;
    for (const Hit &hit : hits)
        best = std::max(best, hit.weight);
    if (request.options & FT_SEARCH_SORT_DATE) {
        const bool ascending = (request.options & FT_SEARCH_SORT_ASCEND) != 0;
        std::sort(hits.begin(), hits.end(), [ascending](const Hit &a, const Hit &b) {
            if (a.modified != b.modified)
                return ascending ? a.modified < b.modified : a.modified > b.modified;
            return a.id < b.id;
        });
    } else if (request.options & FT_SEARCH_SCORES) {
        // The index gave them best first already.
    } else {
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.id < b.id; });
    }
    if (request.maxDocs != 0 && hits.size() > request.maxDocs)
        hits.resize(request.maxDocs);

    const DWORD n = static_cast<DWORD>(hits.size());
    DHANDLE block = NULLHANDLE;
    status = OSMemAlloc(0, 8 + 5 * n, &block);
    if (status != NOERROR)
        return status;
    auto *p = static_cast<unsigned char *>(OSLockObject(block));
    const WORD flags = FT_RESULTS_SCORES;
    std::memcpy(p, &n, sizeof n);
    std::memcpy(p + 4, &flags, sizeof flags);
    for (DWORD i = 0; i < n; ++i) {
        std::memcpy(p + 8 + 4 * i, &hits[i].id, sizeof(NOTEID));
        const double share = best > 0 ? hits[i].weight / best : 1.0;
        p[8 + 4 * n + i] = static_cast<unsigned char>(std::clamp(std::lround(100 * share), 1L, 100L));
    }
    OSUnlockObject(block);
    if (count != nullptr)
        *count = n;
    if (results != nullptr)
        *results = block;
    else
        OSMemFree(block);
    return NOERROR;
}

} // namespace

} // namespace folio::fulltext

using namespace folio;

FOLIO_API STATUS FTOpenSearch(DHANDLE *hSearch) {
    if (hSearch == nullptr)
        return ERR_BAD_PARAMETER;
    return storage::Guarded([&]() -> STATUS {
        std::lock_guard<std::mutex> hold(fulltext::searchMutex);
        DHANDLE handle = fulltext::nextSearch++;
        while (handle == NULLHANDLE || fulltext::searches.count(handle) != 0)
            handle = fulltext::nextSearch++;
        fulltext::searches.insert(handle);
        *hSearch = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS FTCloseSearch(DHANDLE hSearch) {
    std::lock_guard<std::mutex> hold(fulltext::searchMutex);
    return fulltext::searches.erase(hSearch) != 0 ? NOERROR : ERR_BAD_HANDLE;
}

FOLIO_API STATUS FTSearch(DBHANDLE hDb, DHANDLE *hSearch, DHANDLE hColl, const char *query, DWORD options,
                          WORD maxDocs, DHANDLE hRefine, DWORD *retNumDocs, void *reserved,
                          DHANDLE *hResults) {
    if (retNumDocs != nullptr)
        *retNumDocs = 0;
    if (hResults != nullptr)
        *hResults = NULLHANDLE;
    if (hSearch == nullptr || query == nullptr || reserved != nullptr)
        return ERR_BAD_PARAMETER;
    if (!fulltext::SearchIsOpen(*hSearch))
        return ERR_BAD_HANDLE;
    // No collections here yet, and no index of several databases.
    if (hColl != NULLHANDLE ||
        (options & (FT_SEARCH_DOMAIN | FT_SEARCH_FILE_INDEX | FT_SEARCH_DB_INDEX)) != 0)
        return ERR_NOT_SUPPORTED;
    fulltext::Request request;
    request.options = options;
    request.maxDocs = maxDocs;
    if (options & FT_SEARCH_REFINE) {
        if (hRefine == NULLHANDLE)
            return ERR_BAD_PARAMETER;
        request.refine = hRefine;
    }
    return storage::Guarded([&]() { return fulltext::Search(hDb, query, request, retNumDocs, hResults); });
}
