// Fixture of the attachment and OLE object tests: files in the test's data
// directory, and raw "$FILE" and "$OLEOBJINFO" values for items that the
// library must read as they were stored.
#ifndef TESTS_NOTES_ATTACHMENTS_ATTACH_FIXTURE_H
#define TESTS_NOTES_ATTACHMENTS_ATTACH_FIXTURE_H

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../notes_fixture.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvoleobj.h"

namespace attachtest {

using namespace notetest;

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The names in a directory (without "." and "..").
inline std::set<std::string> Listing(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The data of a "$FILE" value (after its type word).
inline std::string FileData(FILEOBJECT record, const std::string &name, const std::string &tail = "") {
    record.NameLength = static_cast<WORD>(name.size());
    return Bytes(&record, sizeof record) + name + tail;
}

// The data of a "$OLEOBJINFO" value (after its type word).
inline std::string OleData(OLEOBJINFO record, const std::string &attachment, const std::string &userType,
                           const std::string &field = "", const std::string &ftIndex = "") {
    record.Signature = SIG_OLEOBJINFO;
    record.AttachmentNameLength = static_cast<WORD>(attachment.size());
    record.UserTypeLength = static_cast<WORD>(userType.size());
    record.FieldNameLength = static_cast<WORD>(field.size());
    record.FullTextIndexObjectNameLength = static_cast<WORD>(ftIndex.size());
    std::string data = Bytes(&record, sizeof record) + attachment + userType + field + ftIndex;
    if (data.size() & 1)
        data += '\0';
    return data;
}

class AttachTest : public NotesTest {
protected:
    std::string File(const std::string &name) const { return DataDir().File(name); }
    KVString P(const std::string &name) const { return KVString(File(name).c_str()); }

    // A new object of the database holding the bytes.
    DWORD NewObject(const std::string &bytes) const {
        DWORD id = 0;
        Check(VDBDbAllocObject(DbHandle(), static_cast<DWORD>(bytes.size()), 0, 0, &id), "VDBDbAllocObject");
        if (!bytes.empty()) {
            DHANDLE block = 0;
            Check(OSMemAlloc(0, static_cast<DWORD>(bytes.size()), &block), "OSMemAlloc");
            std::memcpy(OSLockObject(block), bytes.data(), bytes.size());
            OSUnlockObject(block);
            Check(VDBDbWriteObject(DbHandle(), id, block, 0, static_cast<DWORD>(bytes.size())),
                  "VDBDbWriteObject");
            OSMemFree(block);
        }
        return id;
    }
    // Whether the database still has the object.
    bool HasObject(DWORD id) const {
        DWORD size = 0;
        return VDBDbGetObjectSize(DbHandle(), id, 0, &size, nullptr, nullptr) == NOERROR;
    }
};

} // namespace attachtest

#endif
