// How well a document matches a query, weighed only by what the searching
// user may read: the bm25 of FTS5, with the number of documents, their
// average length and each phrase's number of documents taken over the
// documents of the index that she reads, so that no score tells what a
// document hidden from her holds.
#ifndef FOLIO_FULLTEXT_WEIGHT_H
#define FOLIO_FULLTEXT_WEIGHT_H

#include <sqlite3.h>

#include <cstdint>
#include <unordered_set>

#include "acl/enforce.h"
#include "folio/global.h"

namespace folio::fulltext {

// What the weighing leaves out: documents hidden from the user and
// documents deleted since the index last read the file (their rows are
// still in the index).
class Weights {
public:
    Weights(const acl::Filter &readable, const std::unordered_set<NOTEID> &gone)
        : readable_(readable), gone_(gone), all_(readable.HidesNothing() && gone.empty()) {}

    // Counts the rows and words of the index that are left out; needed
    // before the weight function runs (inside the search's transaction).
    STATUS CountLeftOut(sqlite3 *conn);

    bool LeavesOut(NOTEID id) const {
        return !all_ && (readable_.Hides(id, NOTE_CLASS_DOCUMENT) || gone_.count(id) != 0);
    }
    bool All() const { return all_; }
    int64_t RowsLeftOut() const { return rows_; }
    int64_t WordsLeftOut() const { return words_; }

private:
    const acl::Filter &readable_;
    const std::unordered_set<NOTEID> &gone_;
    bool all_;
    int64_t rows_ = 0;
    int64_t words_ = 0;
};

// Makes the weight function known to the connection (once for its life):
// in a query of ft_notes, "kv_weight(ft_notes, ?)" with the Weights bound
// by BindWeights answers the row's weight, higher for a better match.
STATUS RegisterWeight(sqlite3 *conn);
int BindWeights(sqlite3_stmt *statement, int index, const Weights *weights);

} // namespace folio::fulltext

#endif
