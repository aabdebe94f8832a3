// Script compilation. No script engine exists in this platform: compiling
// keeps each script's source as its object code, in the form described in
// folio/vdb.h, so design elements that hold scripts save and reload whole.
// Nothing here ever runs a script.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace {

struct ScriptPair {
    std::string source;
    std::string object;
};

// The object item of a source item name, or an empty name for an item that
// is not a script source. The fixed pairs come first: "$$FormScript" also
// has the form of a field script.
std::string ObjectItemName(const std::string &source) {
    static const ScriptPair kFixed[] = {
        {"$ScriptLib", "$ScriptLib_O"},
        {"$$FormScript", "$$FormScript_O"},
        {"$Script", "$$Script_O"},
        {"$ViewScript", "$ViewScript_O"},
        {"$ViewGlobalScript", "$ViewGlobalScript_O"},
    };
    for (const ScriptPair &pair : kFixed)
        if (source.size() == pair.source.size() &&
            strncasecmp(source.c_str(), pair.source.c_str(), source.size()) == 0)
            return pair.object;
    // A field script "$$name" compiles into "$name_O".
    if (source.size() > 2 && source[0] == '$' && source[1] == '$')
        return source.substr(1) + "_O";
    return std::string();
}

// The first text of a text or text-list value (after its data-type word);
// false for any other type or a malformed list.
bool FirstText(WORD type, const unsigned char *value, DWORD length, std::string *text) {
    if (type == DATATYPE_TEXT) {
        text->assign(reinterpret_cast<const char *>(value), length);
        return true;
    }
    if (type != DATATYPE_TEXT_LIST || length < 2)
        return false;
    WORD count = 0;
    std::memcpy(&count, value, 2);
    if (count == 0 || length < 2u + 2u * count)
        return false;
    WORD first = 0;
    std::memcpy(&first, value + 2, 2);
    const DWORD start = 2u + 2u * count;
    if (first > length - start)
        return false;
    text->assign(reinterpret_cast<const char *>(value) + start, first);
    return true;
}

struct Compiled {
    std::string objectName;
    std::vector<unsigned char> code;
};

std::vector<unsigned char> ObjectCode(const std::string &source) {
    std::vector<unsigned char> code(SCRIPT_OBJECT_HEADER_SIZE + source.size());
    std::memcpy(code.data(), SCRIPT_OBJECT_TAG, 4);
    const WORD version = SCRIPT_OBJECT_VERSION;
    std::memcpy(code.data() + 4, &version, 2);
    const DWORD length = static_cast<DWORD>(source.size());
    std::memcpy(code.data() + 6, &length, 4);
    if (!source.empty())
        std::memcpy(code.data() + SCRIPT_OBJECT_HEADER_SIZE, source.data(), source.size());
    return code;
}

// Reads every script source of the note before anything is written, so the
// walk never meets an item this compile appended.
STATUS CollectScripts(NOTEHANDLE note, std::vector<Compiled> *out) {
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (status == NOERROR) {
        char name[MAXITEMNAME + 1] = {};
        WORD nameLength = 0;
        STATUS query =
            VDBItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (query != NOERROR)
            return query;
        std::string objectName = ObjectItemName(std::string(name, nameLength));
        if (!objectName.empty() && length >= 2) {
            const unsigned char *bytes = static_cast<const unsigned char *>(OSLockBlock(value));
            if (bytes == nullptr)
                return ERR_BAD_HANDLE;
            std::string text;
            bool isText = FirstText(type, bytes + 2, length - 2, &text);
            OSUnlockBlock(value);
            if (isText && !text.empty())
                out->push_back({objectName, ObjectCode(text)});
        }
        status = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
    }
    return ERR(status) == ERR_ITEM_NOT_FOUND ? NOERROR : status;
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBNoteQSCompile(DBHANDLE db, NOTEHANDLE note, DWORD flags) {
    (void)flags;
    // Asking for the note's class and the database's access level checks
    // both handles before anything changes.
    WORD noteClass = 0;
    if (STATUS status = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass))
        return status;
    if (STATUS status = VDBDbAccessGet(db, nullptr, nullptr))
        return status;
    std::vector<Compiled> scripts;
    if (STATUS status = CollectScripts(note, &scripts))
        return status;
    for (const Compiled &script : scripts) {
        if (script.code.size() + 2 > MAXITEMVALUE)
            return ERR_VALUE_TOO_BIG;
        const WORD nameLength = static_cast<WORD>(script.objectName.size());
        STATUS status = VDBItemDelete(note, script.objectName.c_str(), nameLength);
        if (status != NOERROR && ERR(status) != ERR_ITEM_NOT_FOUND)
            return status;
        status = VDBItemAppend(note, 0, script.objectName.c_str(), nameLength, DATATYPE_SCRIPT_OBJECT,
                               script.code.data(), static_cast<DWORD>(script.code.size()));
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

} // extern "C"
