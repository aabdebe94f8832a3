// Fuzz target: any bytes as one item of a navigator, an outline, a script
// library, an image resource, an applet resource or an agent. The first byte
// picks the kind, the second the item, the third its data type; the rest is
// the value.
// The note is opened through the library (which makes the kind's own body)
// and saved without a change, twice: the item must be stored as the library
// read it each time. No step may crash, read out of bounds or hang.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_design.h"
#include "fuzz_support.h"
#include "kvapi/foundation/kverrors.h"

namespace {

using fuzzsupport::Check;

struct Kind {
    WORD noteClass;
    const char *letters;
};
const Kind kKinds[] = {
    {0x0008, "G"},  // navigator
    {0x0200, "Om"}, // outline
    {0x0200, "s"},  // script library
    {0x0004, "i"},  // image resource
    {0x0004, "U@"}, // applet resource
    {0x0200, "f3"}, // agent
};
const char *const kItems[] = {"$ScriptLib_O", "$ImageData",    "$ImageNames", "$ImagesWide", "$JavaFiles",
                              "$Comment",     "$PublicAccess", "$Class",      "$ScriptLib",  "$AssistAction",
                              "$AssistType",  "$AssistInfo",   "$AssistQuery"};
// Text, text list, composite, the script value's type, numbers, times and
// their lists, and the agent's action and information types.
const WORD kTypes[] = {0x0500, 0x0501, 0x0001, 0x0019, 0x0300, 0x0301, 0x0400, 0x0401, 0x0010, 0x0011};

// Opens the note and saves it unchanged; false when it does not open.
bool OpenAndSave(KVDatabase &db, NOTEID id) {
    KVNote note(db.GetDatabaseBody(), id);
    if (note.Open(0) != KVNOERROR)
        return false;
    const KVSTATUS saved = note.Save(0);
    note.Close();
    return saved == KVNOERROR;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3 || size > 60000)
        return 0;
    KVDatabase &db = fuzzsupport::DesignDatabase("fuzz_design_notes");
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    const Kind &kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    const std::string item = kItems[data[1] % (sizeof kItems / sizeof kItems[0])];
    const WORD type = kTypes[data[2] % (sizeof kTypes / sizeof kTypes[0])];
    const std::string value(reinterpret_cast<const char *>(data + 3), size - 3);
    const NOTEID id = fuzzsupport::StoreDesignNote(
        db, kind.noteClass,
        {{"$TITLE", 0x0500, "Element"}, {"$Flags", 0x0500, kind.letters}, {item, type, value}});
    // What the platform stored is what the library read.
    const std::string read = id != 0 ? fuzzsupport::StoredValue(db, id, item) : std::string();
    if (id != 0 && OpenAndSave(db, id)) {
        const std::string stored = fuzzsupport::StoredValue(db, id, item);
        if (stored != read)
            std::fprintf(stderr, "%s: %zu bytes stored, %zu read\n", item.c_str(), stored.size(),
                         read.size());
        Check(stored == read, "an unchanged item is stored as it was");
        Check(OpenAndSave(db, id), "a note saved unchanged opens and saves again");
        Check(fuzzsupport::StoredValue(db, id, item) == read, "an unchanged item stays as it was");
    }
    fuzzsupport::DropNote(db, id);
    KVSetThrowAllErrors(previous);
    return 0;
}
