// The texts OSLoadString answers for the full-text family's statuses.
#include "core/statustext.h"
#include "folio/ft.h"

namespace {

// Pairs full-text status codes with their English messages and hands the table over during static
// initialization, so nothing has to call into it.
const folio::StatusText kFullTextTexts[] = {
    {ERR_FT_QUERY_SYNTAX, "The full-text query is not well formed"},
    {ERR_FT_QUERY_TOO_COMPLEX, "The full-text query has too many words or is nested too deeply"},
    {ERR_FT_WILDCARD_TOO_BROAD, "A wildcard in the full-text query matches too many words"},
    {ERR_FT_QUERY_NO_TERM, "The full-text query names no word that must be present"},
    {ERR_FT_STOP_FILE, "A stop-word file cannot be used for the full-text index here"},
};

// Initialized only for the call's side effect; the count follows the table, so a new row needs no
// change here.
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kFullTextTexts, sizeof kFullTextTexts / sizeof kFullTextTexts[0]);

} // namespace
