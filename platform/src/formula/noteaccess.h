// How the formula engine reaches the note it evaluates on.
//
// The storage family implements NoteAccess over an open note (its items as
// they stand in memory, its stamps and identity) and, for collections, the
// entry's place in the collection. The engine calls it only from the thread
// that evaluates; an implementation need not be thread-safe.
#ifndef FOLIO_FORMULA_NOTEACCESS_H
#define FOLIO_FORMULA_NOTEACCESS_H

#include <memory>
#include <string>
#include <string_view>

#include "folio/global.h"

namespace folio::formula {

enum class NoteTime { Created, Modified, Accessed };

// Where a note stands in the collection being built; the collection
// functions (@DocNumber, ...) answer the empty text without it.
struct CollectionPosition {
    std::string number;      // "3" or "2.1.4": the entry's position, levels joined by "."
    DWORD children = 0;      // direct responses (or entries of a category)
    DWORD descendants = 0;   // all responses below the entry
    bool isCategory = false; // the row is a category, not a note
};

class NoteAccess {
public:
    virtual ~NoteAccess() = default;

    // The first item of that name (ASCII case ignored) as an item value:
    // data-type word and data, into *value. False when the note has none.
    virtual bool ReadItem(std::string_view name, std::string *value) = 0;
    // Replaces every item of that name by one item holding the value (data
    // type word and data).
    virtual STATUS WriteItem(std::string_view name, const void *value, size_t length) = 0;
    // Deletes every item of that name; deleting an absent item is no error.
    virtual STATUS DeleteItem(std::string_view name) = 0;

    // A stamp of the note; false when it has none (a note never stored).
    virtual bool GetTime(NoteTime which, TIMEDATE *time) = 0;
    virtual NOTEID GetNoteID() = 0;
    // False when the note has no universal ID yet.
    virtual bool GetUNID(UNIVERSALNOTEID *unid) = 0;
    // True for a response document (one with a parent).
    virtual bool IsResponse() = 0;
    // The entry's place while a collection is built; null outside one.
    virtual const CollectionPosition *GetPosition() { return nullptr; }
};

// How the storage family turns a note handle into a NoteAccess, so that
// VDBComputeEvaluate can evaluate on notes named by handle. Without one, a
// note handle other than 0 answers ERR_BAD_HANDLE. Answers the opener it
// replaces.
using NoteOpener = STATUS (*)(NOTEHANDLE note, std::unique_ptr<NoteAccess> *access);
FOLIO_API NoteOpener SetNoteOpener(NoteOpener opener);

} // namespace folio::formula

#endif
