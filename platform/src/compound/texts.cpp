// Texts of the compound-text statuses.
#include "core/statustext.h"
#include "folio/compound.h"

namespace {

// Pairs compound-text status codes with their messages and registers them during static
// initialization, with no explicit call.
const folio::StatusText kTexts[] = {
    {ERR_COMPOUND_HANDLE, "The handle names no compound-text context"},
    {ERR_COMPOUND_STYLE, "The compound-text context defines no style of that ID"},
    {ERR_COMPOUND_RECORD, "A composite value holds a record that does not fit it"},
    {ERR_COMPOUND_SIZE, "A text run or record would pass the size limits of rich text"},
};
// A namespace-scope initializer is what runs the call; the count follows the array, so added rows
// register too.
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

} // namespace
