// Test helpers: the entries of an access control list as plain rows, read
// through the platform's enumeration, from a list handle or from what a
// database has stored.
#ifndef LOCKER_TEST_ACL_ROWS_H
#define LOCKER_TEST_ACL_ROWS_H

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "folio/acl.h"
#include "folio/os.h"
#include "folio/vdb.h"

namespace lockertest {

struct AclRow {
    std::string name;
    WORD level;
    WORD flags;
    std::array<BYTE, sizeof(ACL_PRIVILEGES)> privileges{};

    bool operator==(const AclRow &o) const {
        return name == o.name && level == o.level && flags == o.flags && privileges == o.privileges;
    }
};

inline std::ostream &operator<<(std::ostream &out, const AclRow &row) {
    out << "{" << row.name << ", level " << row.level << ", flags 0x" << std::hex << row.flags
        << ", privileges";
    for (BYTE b : row.privileges)
        out << " " << unsigned(b);
    return out << std::dec << "}";
}

inline AclRow Row(const std::string &name, WORD level, WORD flags = 0) {
    return AclRow{name, level, flags, {}};
}

inline std::vector<AclRow> Rows(DHANDLE acl, STATUS *status = nullptr) {
    std::vector<AclRow> rows;
    STATUS result = ACLEnumEntries(
        acl,
        [](void *param, char *name, WORD level, ACL_PRIVILEGES *privileges, WORD flags) {
            AclRow row{name, level, flags, {}};
            std::memcpy(row.privileges.data(), privileges->BitMask, row.privileges.size());
            static_cast<std::vector<AclRow> *>(param)->push_back(row);
        },
        &rows);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_EQ(NOERROR, result);
    return rows;
}

// The list stored in the database at path (relative to the data directory).
inline std::vector<AclRow> StoredRows(const std::string &path) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBDbOpen(path.c_str(), &db));
    DHANDLE acl = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBDbReadACL(db, &acl));
    std::vector<AclRow> rows = acl != NULLHANDLE ? Rows(acl) : std::vector<AclRow>();
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    if (db != NULLHANDLE)
        VDBDbClose(db);
    return rows;
}

// The text under which the default entry is listed.
inline std::string DefaultName() {
    char name[256];
    OSLoadString(0, STR_ACL_DEFAULT_ENTRY, name, sizeof name);
    return name;
}

} // namespace lockertest

#endif
