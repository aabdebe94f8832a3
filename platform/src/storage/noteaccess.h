// The formula engine's view of notes (formula/noteaccess.h), two ways:
// over the items of a stored note read for a search, and over an open
// in-memory note (VDBComputeEvaluate with a note handle).
#ifndef FOLIO_STORAGE_NOTEACCESS_H
#define FOLIO_STORAGE_NOTEACCESS_H

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formula/noteaccess.h"
#include "storage/database.h"
#include "storage/note.h"

namespace folio::storage {

// A stored note as a search reads it. Writes by the formula go to a private
// copy of the items and are never stored.
class StoredNoteAccess : public formula::NoteAccess {
public:
    StoredNoteAccess(const NoteRow &row, const std::vector<StoredItem> &items) : row_(row), items_(&items) {}

    bool ReadItem(std::string_view name, std::string *value) override;
    STATUS WriteItem(std::string_view name, const void *value, size_t length) override;
    STATUS DeleteItem(std::string_view name) override;
    bool GetTime(formula::NoteTime which, TIMEDATE *time) override;
    NOTEID GetNoteID() override { return row_.id; }
    bool GetUNID(UNIVERSALNOTEID *unid) override;
    bool IsResponse() override { return row_.hasParent; }

private:
    std::vector<StoredItem> &Own();
    // Numbers the items of own_ again (after a delete).
    void Index();

    const NoteRow &row_;
    const std::vector<StoredItem> *items_;
    std::vector<StoredItem> own_; // the items once the formula changed them
    // The first of own_'s items of each name (ASCII lower case), so that a
    // formula writing many new fields does not walk every item each time;
    // twice: the names own_ holds more than once.
    std::unordered_map<std::string, size_t> first_;
    std::unordered_set<std::string> twice_;
};

// An open note: reads and writes go to the note's items in memory.
class OpenNoteAccess : public formula::NoteAccess {
public:
    explicit OpenNoteAccess(std::shared_ptr<Note> note) : note_(std::move(note)) {}

    bool ReadItem(std::string_view name, std::string *value) override;
    STATUS WriteItem(std::string_view name, const void *value, size_t length) override;
    STATUS DeleteItem(std::string_view name) override;
    bool GetTime(formula::NoteTime which, TIMEDATE *time) override;
    NOTEID GetNoteID() override { return note_->id; }
    bool GetUNID(UNIVERSALNOTEID *unid) override;
    bool IsResponse() override;

private:
    // The bytes of the note's summary items, counted at the first write and
    // kept as the formula writes: Note::SummaryRefused walks every item, so
    // a formula adding many fields would walk them once per field.
    size_t &SummaryBytes();
    void Uncount(size_t index);

    std::shared_ptr<Note> note_;
    size_t summaryBytes_ = 0;
    size_t countedItems_ = ~size_t(0); // the note's item count when summaryBytes_ was right
};

} // namespace folio::storage

#endif
