// The rules behind the checks of enforce.h, for the other files of this
// family: what a grant lets a user do with one note, judged from the note as
// stored. Nothing outside src/acl includes this header.
#ifndef FOLIO_ACL_RULES_H
#define FOLIO_ACL_RULES_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acl/enforce.h"

namespace folio::acl {

// Text in ASCII lower case.
std::string Lower(std::string text);
// The canonical form of a name as stored in a list, an item or a group, in
// lower case: the key names are compared by.
std::string Key(const std::string &name);
// The text entries of a stored text or text-list item.
std::vector<std::string> Texts(const storage::StoredItem &item);

// The user's grant as the list stands now; ERR_NOACCESS without an access.
STATUS GrantOf(const AccessPtr &access, std::shared_ptr<const Grant> *grant);
// ERR_NOACCESS: the one answer of every refusal.
STATUS Refuse();
// The user's level is the level given or above.
STATUS AtLeast(const AccessPtr &access, WORD level);

// The names of a stored note's readers and authors items into *allowed;
// whether it has readers items at all.
bool Restricted(const std::vector<storage::StoredItem> &items, std::vector<std::string> *allowed);
// The names of a stored note's authors items.
std::vector<std::string> Authors(const std::vector<storage::StoredItem> &items);
// Whether the grant reads a stored note of the class with these items.
bool Readable(const Grant &grant, WORD noteClass, const std::vector<storage::StoredItem> &items);
// A document the user may change as its author or as an editor.
bool MayEdit(const Grant &grant, const std::vector<storage::StoredItem> &stored);
// Writing a note of the class at all (the list's note, design, documents).
STATUS MayWriteClass(const Grant &grant, WORD noteClass);
// What LoadStored keeps of a stored note besides the items MayChangeStored
// reads: its object items (for CheckNoteObjects), its "$UpdatedBy" (for
// AgentWriterOf).
enum StoredAlso : unsigned { kStoredObjects = 1, kStoredWriter = 2 };
// The stored note a change is judged by: its header and the items the
// rules read (readers and authors items, the private owner item, and what
// also asks for); a note whose items are damaged comes back with its header
// alone (see enforce.cpp).
STATUS LoadStored(storage::Database &db, NOTEID id, storage::NoteRow *row,
                  std::vector<storage::StoredItem> *items, unsigned also = 0);
// Changing a stored note, by the rules of its stored class and items.
STATUS MayChangeStored(const Grant &grant, const storage::NoteRow &row,
                       const std::vector<storage::StoredItem> &stored);
// Changing stored note id of db (loaded as LoadStored does), by the rules of
// MayChangeStored; *noteClass (may be null) gets its stored class.
STATUS MayChangeNote(const Grant &grant, storage::Database &db, NOTEID id, WORD *noteClass);
// Changing a private design note: its owner's, or a designer's.
STATUS MayWritePrivate(const Grant &grant, WORD noteClass, const std::string &owner);
// The owner a private design note's items name in their one
// "$PrivateOwner" item ("" for none); false (and "") when they name more
// than one, or give a value that is not text: such a note is nobody's.
// Every check and lookup reads a note's owner through here.
bool PrivateOwner(const std::vector<storage::StoredItem> &items, std::string *owner);
// A value (type word first) for an item of the flags: a readers item holds
// text entries, each empty or a name (ERR_READERS_NAME_INVALID otherwise).
STATUS CheckNamesValue(WORD flags, std::string_view value);
// Making a new note of the class.
STATUS MayCreate(const Grant &grant, WORD noteClass);
// Deleting a stored note (a note already gone may be "deleted" again);
// judged, when given, gets the version the verdict rests on.
STATUS MayDelete(const Grant &grant, storage::Database &db, NOTEID id, storage::StoreCondition *judged = nullptr);
// Deleting some note of the class: the rights without which no note of it
// may be deleted.
STATUS MayDeleteClass(const Grant &grant, WORD noteClass);
// The last writer an agent note's items name: the last name of its one
// text "$UpdatedBy" ("" when it has none, or two, or one that is no text).
std::string AgentWriterOf(const std::vector<storage::StoredItem> &items);
// The live notes whose object items name the object.
STATUS NotesNaming(storage::Database &db, DWORD objectID, std::vector<NOTEID> *notes);

} // namespace folio::acl

#endif
