// Formula search options and design-flag patterns.
//
// KVSearchOptions narrows a database's formula search (KVDatabase::Search):
// the note type to search for, a window on the modification time (both ends
// inclusive; the all-ones date sets no limit), the most notes to collect (0:
// no limit) and a design-flags pattern. After a search the options hold the
// end time the platform reported for it (the completed date). The options are
// a plain value owned by their creator and hold no platform resource.
//
// A design-flags pattern names three sets of $Flags letters:
//   ""                 no condition
//   "+letters"         at least one of the letters must be present
//   "-letters"         none of the letters may be present
//   "*letters"         all of the letters must be present
//   "(+any-none*all"   the three at once; each group may be empty. The last
//                      "+", "-" and "*" are the markers and must stand in
//                      that order; there is no closing bracket.
// An empty or absent $Flags text matches only when the any- and all-sets are
// empty. Any other first character is malformed (KVERR_INVALID_PARAMETER).
//
// Thread rule: an options object belongs to one session's thread.
#ifndef KVSRCH_H
#define KVSRCH_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

class KVDatetime;

class KVSearchOptions : public KVFolioClass {
public:
    // Documents (note type 1), no date window, no limit, no pattern.
    KVSearchOptions();
    // Copies dates, maximum, note type and pattern; the three letter sets
    // are derived from the pattern again.
    KVSearchOptions(const KVSearchOptions &other);
    KVSearchOptions &operator=(const KVSearchOptions &other);
    ~KVSearchOptions() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_SearchOptions; }

    KVDatetime GetBeginDate() const;
    KVDatetime GetEndDate() const;
    KVDatetime GetCompletedDate() const;
    // Store the value's stamp (an undefined value throws
    // KVERR_OBJECT_NOT_INITIALIZED).
    KVSTATUS SetBeginDate(const KVDatetime &date);
    KVSTATUS SetEndDate(const KVDatetime &date);
    // Convert the text; a conversion failure goes through KVReturnError and
    // leaves the date as it was.
    KVSTATUS SetBeginDate(const KVString &text);
    KVSTATUS SetEndDate(const KVString &text);
    // Copies the 8 bytes (a null pointer answers KVERR_NULL_POINTER_PARAMETER).
    KVSTATUS SetCompletedDate(const TIMEDATE *date);

    uint32_t GetMaxNotes() const { return maxNotes_; }
    KVSTATUS SetMaxNotes(uint32_t maxNotes) {
        maxNotes_ = maxNotes;
        return KVNOERROR;
    }
    // Note class in the low 16 bits, design type in the high 16 bits.
    uint32_t GetNoteType() const { return noteType_; }
    KVSTATUS SetNoteType(uint32_t noteType) {
        noteType_ = noteType;
        return KVNOERROR;
    }

    const KVString &GetDesignFlagsPattern() const { return pattern_; }
    // Keeps the text even when it is malformed; then the sets are empty (no
    // condition) and KVERR_INVALID_PARAMETER goes through KVReturnError.
    KVSTATUS SetDesignFlagsPattern(const KVString &pattern);
    const KVString &GetDesignFlagsAny() const { return any_; }
    const KVString &GetDesignFlagsNone() const { return none_; }
    const KVString &GetDesignFlagsAll() const { return all_; }

    // The raw stamps, as the search hands them to the platform.
    const TIMEDATE &GetBeginTIMEDATE() const { return begin_; }
    const TIMEDATE &GetEndTIMEDATE() const { return end_; }

private:
    void CopyFrom(const KVSearchOptions &other);

    TIMEDATE begin_;        // earliest modification time admitted
    TIMEDATE completed_;    // end time reported by the last search with these options
    TIMEDATE end_;          // latest modification time admitted
    uint32_t maxNotes_ = 0; // most notes collected; 0 = no limit
    uint32_t noteType_ = 1; // note type word searched for
    KVString pattern_;      // design-flags pattern as set
    KVString any_;          // derived from pattern_: letters of which one must be present
    KVString none_;         // letters of which none may be present
    KVString all_;          // letters that must all be present
};

// Fills the any-, none- and all-set from pattern (see the top of this
// header); a malformed pattern leaves them empty and answers
// KVERR_INVALID_PARAMETER through KVReturnError.
KVSTATUS _ParsePattern(const KVString &pattern, KVString *any, KVString *none, KVString *all);
// Whether the $Flags text flags matches the three sets.
int _CheckFlags(const KVString &flags, const KVString &any, const KVString &none, const KVString &all);

#endif
