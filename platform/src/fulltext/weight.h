// How well a document matches a query, weighed only by what the searching
// user may read: the bm25 of FTS5, with the number of documents, their
// average length and each phrase's number of documents taken over the
// documents of the index that she reads, so that no score tells what a
// document hidden from her holds.
#ifndef FOLIO_FULLTEXT_WEIGHT_H
#define FOLIO_FULLTEXT_WEIGHT_H

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "acl/enforce.h"
#include "folio/global.h"
#include "fulltext/index.h"

namespace folio::fulltext {

// What the weighing leaves out for one user: documents hidden from her and
// documents deleted since the index last read the file (their rows are
// still in the index), with the rows and words the index holds of them.
struct LeftOut {
    std::unordered_set<NOTEID> gone; // deleted since the index last read the file
    int64_t rows = 0;                // rows of the index left out
    int64_t words = 0;               // their words
};

// What the user's search of the file leaves out, read inside the search's
// transaction (conn). Counting it costs a pass over the index's sizes when
// many documents are hidden, so the answer is kept and given again to the
// searches that follow while the file's notes (its change sequence), the
// index (its last run) and the documents hidden from the user (the set her
// access keeps, which a change of her rights or of any note replaces) stay
// the same. A file that counts no changes has it counted for every search.
STATUS FindLeftOut(const std::shared_ptr<storage::Database> &file, sqlite3 *conn, const IndexState &state,
                   const acl::Filter &readable, std::shared_ptr<const LeftOut> *out);

// What one search weighs by.
class Weights {
public:
    Weights(const acl::Filter &readable, const LeftOut &leftOut)
        : readable_(readable), leftOut_(leftOut), all_(readable.HidesNothing() && leftOut.gone.empty()) {}

    bool LeavesOut(NOTEID id) const {
        return !all_ && (readable_.Hides(id, NOTE_CLASS_DOCUMENT) || leftOut_.gone.count(id) != 0);
    }
    bool All() const { return all_; }
    int64_t RowsLeftOut() const { return leftOut_.rows; }
    int64_t WordsLeftOut() const { return leftOut_.words; }

private:
    const acl::Filter &readable_;
    const LeftOut &leftOut_;
    bool all_;
};

// Makes the weight function known to the connection (once for its life):
// in a query of ft_notes, "kv_weight(ft_notes, ?)" with the Weights bound
// by BindWeights answers the row's weight, higher for a better match.
STATUS RegisterWeight(sqlite3 *conn);
int BindWeights(sqlite3_stmt *statement, int index, const Weights *weights);

} // namespace folio::fulltext

#endif
