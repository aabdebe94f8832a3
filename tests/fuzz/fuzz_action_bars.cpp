// Fuzz target: any bytes as the stored value of a form's action bar, the
// newer item ("$V5ACTIONS") or the older one ("$ACTIONS") as the first byte
// says. Read or refused, the bar is saved without a change and must leave the
// stored value as it was; a bar that loads is then written, and what it wrote
// must load and write again to the same bytes. A bar refused when read is
// never written. No step may crash, read out of bounds or hang.
#include <cstdint>
#include <string>

#include "fuzz_design.h"
#include "fuzz_support.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/foundation/kverrors.h"

namespace {

using fuzzsupport::Check;

constexpr WORD kComposite = 1;

// The bar of the open note's item; false when it cannot be read.
bool LoadBar(KVNote &note, const char *name, KVActions *bar) {
    try {
        KVItem item;
        if (note.GetNoteBody()->GetItem(KVString(name), &item) != KVNOERROR)
            return false;
        *bar = KVActions(item);
        bar->GetCount();
    } catch (KVSTATUS) {
        return false;
    }
    return true;
}

// Opens the note, reads the bar and, when asked and it loaded, writes it;
// the note is saved either way. False when the bar cannot be read.
bool OpenAndSave(KVDatabase &db, NOTEID id, const char *name, bool write) {
    KVNote note(db.GetDatabaseBody(), id);
    Check(note.Open(0) == KVNOERROR, "a form opens whatever its bar holds");
    KVActions bar;
    bool loaded = LoadBar(note, name, &bar);
    if (loaded && write)
        bar.GetActionsBody()->SetDirty(1);
    Check(note.Save(0) == KVNOERROR, "the form is saved");
    bar = KVActions();
    note.Close();
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 60000)
        return 0;
    KVDatabase &db = fuzzsupport::DesignDatabase("fuzz_action_bars");
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    const char *name = (data[0] & 1) ? "$ACTIONS" : "$V5ACTIONS";
    const std::string value(reinterpret_cast<const char *>(data + 1), size - 1);
    const NOTEID id = fuzzsupport::StoreDesignNote(
        db, 0x0004, {{"$TITLE", 0x0500, "Form"}, {"$Flags", 0x0500, ""}, {name, kComposite, value}});
    const bool loaded = id != 0 && OpenAndSave(db, id, name, false);
    if (id != 0)
        Check(fuzzsupport::StoredValue(db, id, name) == value, "an unchanged bar is stored as it was");
    if (loaded) {
        Check(OpenAndSave(db, id, name, true), "the bar read back before its write");
        const std::string first = fuzzsupport::StoredValue(db, id, name);
        Check(OpenAndSave(db, id, name, true), "the written bar reads back");
        Check(fuzzsupport::StoredValue(db, id, name) == first, "the written bar writes back the same");
    }
    fuzzsupport::DropNote(db, id);
    KVSetThrowAllErrors(previous);
    return 0;
}
