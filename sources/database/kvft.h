// Full-text index and search of a database: the search options, the
// statistics of an index run, and the body of a note array that holds a
// full-text result.
//
// KVFTSearchOptions and KVFTIndexStatistics are plain values owned by their
// creator. A full-text result is the library's own body of a document
// array (database/internal/kvftarr.h).
//
// The members of KVDatabaseBody and KVDatabase that index and search are
// declared in kvdb.h.
//
// Thread rule: options, statistics and results belong to one session's
// thread.
#ifndef KVFT_H
#define KVFT_H

#include <cstdint>

#include "folio/ft.h"
#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvidtab.h"

// Bits of the search options word (the platform's search flags).
constexpr uint32_t KVFTSEARCH_SORT_SCORE = 0x00000008;     // best score first
constexpr uint32_t KVFTSEARCH_SORT_DATE = 0x00000020;      // newest first
constexpr uint32_t KVFTSEARCH_SORT_ASCENDING = 0x00000040; // with the date: oldest first
constexpr uint32_t KVFTSEARCH_TOP_SCORES = 0x00000080;     // the maximum keeps the best scores
constexpr uint32_t KVFTSEARCH_STEM_WORDS = 0x00000200;
constexpr uint32_t KVFTSEARCH_THESAURUS = 0x00000400;
constexpr uint32_t KVFTSEARCH_FUZZY = 0x00004000;
constexpr uint32_t KVFTSEARCH_URL_FORMAT = 0x00008000;
constexpr uint32_t KVFTSEARCH_DOMAIN = 0x00040000;
constexpr uint32_t KVFTSEARCH_FILE_INDEX = 0x00100000;
constexpr uint32_t KVFTSEARCH_DATABASE_INDEX = 0x00200000;
// Sort orders of SetSortOrder.
constexpr uint32_t KVFTSORT_SCORE = 0x08;
constexpr uint32_t KVFTSORT_NEWEST_FIRST = 0x20;
constexpr uint32_t KVFTSORT_OLDEST_FIRST = 0x60;
// The index options word of a new index and of every update.
constexpr uint16_t KVFTINDEX_DEFAULT_OPTIONS = 0x0100;

class KVFTSearchOptions : public KVFolioClass {
public:
    // At most 250 documents, best score first (option word 0x288).
    KVFTSearchOptions() = default;
    KVFTSearchOptions(const KVFTSearchOptions &other) = default;
    KVFTSearchOptions &operator=(const KVFTSearchOptions &other);
    ~KVFTSearchOptions() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_FTSearchOptions; }

    uint32_t GetMaxDocuments() const { return maxDocuments_; }
    // KVERR_INVALID_PARAMETER above 0xFFFF (nothing changes). A non-zero
    // maximum with score order also sets KVFTSEARCH_TOP_SCORES.
    KVSTATUS SetMaxDocuments(uint32_t maxDocuments);
    // The whole option word.
    uint32_t GetOptions() const { return options_; }
    // KVFTSORT_SCORE, KVFTSORT_OLDEST_FIRST or KVFTSORT_NEWEST_FIRST.
    uint32_t GetSortOrder() const;
    // One of the three orders (else KVERR_INVALID_PARAMETER, nothing
    // changes); score order with a non-zero maximum also sets
    // KVFTSEARCH_TOP_SCORES.
    KVSTATUS SetSortOrder(uint32_t order);

    int GetStemWords() const { return Has(KVFTSEARCH_STEM_WORDS); }
    void SetStemWords(int on) { Set(KVFTSEARCH_STEM_WORDS, on); }
    int GetThesaurusWords() const { return Has(KVFTSEARCH_THESAURUS); }
    void SetThesaurusWords(int on) { Set(KVFTSEARCH_THESAURUS, on); }
    int GetFuzzySearch() const { return Has(KVFTSEARCH_FUZZY); }
    void SetFuzzySearch(int on) { Set(KVFTSEARCH_FUZZY, on); }
    int GetURLFormat() const { return Has(KVFTSEARCH_URL_FORMAT); }
    void SetURLFormat(int on) { Set(KVFTSEARCH_URL_FORMAT, on); }
    // Domain search; turning it off turns the file and database index off.
    int GetDomainSearch() const { return Has(KVFTSEARCH_DOMAIN); }
    void SetDomainSearch(int on);
    // Each turns domain search on with it; off clears its own bit only.
    int GetFileIndex() const { return Has(KVFTSEARCH_FILE_INDEX); }
    void SetFileIndex(int on);
    int GetDatabaseIndex() const { return Has(KVFTSEARCH_DATABASE_INDEX); }
    void SetDatabaseIndex(int on);

private:
    int Has(uint32_t bit) const { return (options_ & bit) != 0; }
    void Set(uint32_t bits, int on) { options_ = on ? options_ | bits : options_ & ~bits; }

    uint16_t maxDocuments_ = 250; // most documents a search delivers; 0 = no limit
    uint32_t options_ = KVFTSEARCH_SORT_SCORE | KVFTSEARCH_TOP_SCORES | KVFTSEARCH_STEM_WORDS;
};

class KVFTIndexStatistics : public KVFolioClass {
public:
    KVFTIndexStatistics() = default;
    KVFTIndexStatistics(const KVFTIndexStatistics &other) = default;
    KVFTIndexStatistics &operator=(const KVFTIndexStatistics &other);
    ~KVFTIndexStatistics() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_FTIndexStatistics; }

    // Copies the platform's counts of one index run.
    void Assign(const FT_INDEX_STATS &stats);

    uint32_t GetNumberOfDocsAdded() const { return docsAdded_; }
    uint32_t GetNumberOfDocsUpdated() const { return docsUpdated_; }
    uint32_t GetNumberOfDocsDeleted() const { return docsDeleted_; }
    uint32_t GetNumberOfBytesIndexed() const { return bytesIndexed_; }

private:
    uint32_t docsAdded_ = 0;
    uint32_t docsUpdated_ = 0;
    uint32_t docsDeleted_ = 0;
    uint32_t bytesIndexed_ = 0;
};

#endif
