// A search of the full-text tests: its handle, and its answer read from the
// result block (checked as the block's layout wants it).
#ifndef TESTS_FULLTEXT_SEARCH_SUPPORT_H
#define TESTS_FULLTEXT_SEARCH_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "folio/ft.h"
#include "folio/os.h"

namespace fulltexttest {

// A search handle closed at the end.
class Search {
public:
    Search() { EXPECT_EQ(NOERROR, FTOpenSearch(&handle_)); }
    ~Search() { FTCloseSearch(handle_); }
    DHANDLE *Get() { return &handle_; }

private:
    DHANDLE handle_ = NULLHANDLE;
};

struct Result {
    STATUS status = NOERROR;
    std::vector<NOTEID> ids; // in result order
    std::vector<unsigned> scores;
    // The status counts as well, so two searches that fail with different statuses differ although
    // both have empty lists.
    bool operator==(const Result &other) const {
        return status == other.status && ids == other.ids && scores == other.scores;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Result &result) {
    out << "status " << result.status << ":";
    for (size_t i = 0; i < result.ids.size(); ++i)
        out << ' ' << result.ids[i] << '=' << result.scores[i];
    return out;
}

inline Result Find(DBHANDLE db, const std::string &query, DWORD options = FT_SEARCH_SCORES, WORD maxDocs = 0,
                   DHANDLE refine = NULLHANDLE) {
    // The handle lives in a local object, so both returns below close it.
    Search search;
    Result result;
    DWORD count = 0;
    DHANDLE block = NULLHANDLE;
    result.status = FTSearch(db, search.Get(), NULLHANDLE, query.c_str(), options, maxDocs, refine, &count,
                             nullptr, &block);
    // Without a block there is nothing to lock or free: the answer is the status with empty lists.
    if (block == NULLHANDLE)
        return result;
    const auto *p = static_cast<const unsigned char *>(OSLockObject(block));
    DWORD n = 0;
    WORD flags = 0;
    std::memcpy(&n, p, 4);
    std::memcpy(&flags, p + 4, 2);
    EXPECT_EQ(count, n);
    // The reading below expects scores, so a block with other flags fails here; options passed by
    // a caller have to keep FT_SEARCH_SCORES.
    EXPECT_EQ(FT_RESULTS_SCORES, flags);
    DWORD size = 0;
    EXPECT_EQ(NOERROR, OSMemGetSize(block, &size));
    // Eight bytes of header, then four for each id and one for each score: three hits take 8 + 15
    // = 23 bytes.
    EXPECT_EQ(8u + 5u * n, size);
    for (DWORD i = 0; i < n; ++i) {
        NOTEID id = 0;
        std::memcpy(&id, p + 8 + 4 * i, 4);
        result.ids.push_back(id);
        // The scores follow the last id, in the same order: with three hits the second score is at
        // 8 + 12 + 1 = 21.
        result.scores.push_back(p[8 + 4 * n + i]);
    }
    OSUnlockObject(block);
    OSMemFree(block);
    return result;
}

} // namespace fulltexttest

#endif
