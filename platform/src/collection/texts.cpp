// The texts OSLoadString answers for the collection family's statuses.
#include "core/statustext.h"
#include "folio/vix.h"

namespace {

// Pairs each collection status code with its message and hands the whole table to the status text
// registry during static initialization, so no other code has to call into it. A new status needs
// just a row here.
const folio::StatusText kCollectionTexts[] = {
    {ERR_VIX_VIEW_FORMAT, "The view's format or collation item is damaged"},
    {ERR_VIX_BAD_POSITION, "A collection position has a level above 31"},
    {ERR_VIX_NOT_VIEW, "The note is not a view or folder"},
    {ERR_VIX_TOO_MANY_HANDLES, "Too many collections are open"},
    {ERR_VIX_BAD_KEY, "The find key table is damaged"},
    {ERR_VIX_NOT_FOLDER, "The note is a view, not a folder"},
    {ERR_VIX_OTHER_DATABASE, "The folder and its documents must be in the same database"},
    {ERR_VIX_FOLDER_NAME, "The folder name is empty, too long or badly formed"},
    {ERR_VIX_SPECIAL_TOO_BIG, "The translated special value does not fit its buffer"},
    {ERR_VIX_BAD_NAVIGATION, "Unknown navigation code"},
    {ERR_VIX_FOLDER_CYCLE, "A folder cannot be moved below itself"},
    {ERR_VIX_INDEX_DAMAGED, "The stored view index is damaged; it is rebuilt from the documents"},
    {ERR_VIX_FULLTEXT_MODE, "The collection holds a full-text search result"},
    {ERR_VIX_TOO_MANY_ENTRIES,
     "The view would hold more than 1,000,000 entries or 512 MB of entry data; it is not built"},
};

// The initializer is there for its side effect: it makes the registration call, and the bool gives
// that call a place to run at namespace scope. Nothing here reads the result, hence maybe_unused.
// The count is the array's size divided by one row's, 14 for the present rows, so it follows the
// table when rows are added or removed.
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kCollectionTexts, sizeof kCollectionTexts / sizeof kCollectionTexts[0]);

} // namespace
