// Helpers of the access tests: documents with readers and authors items, a
// list stored in one call, and databases opened as another user.
#ifndef TESTS_ACL_FIXTURE_H
#define TESTS_ACL_FIXTURE_H

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../storage/storage_fixture.h"
#include "acl_support.h"
#include "folio/acl.h"
#include "folio/idtable.h"
#include "folio/time.h"

namespace acltest {

using namespace storagetest;
using aclsupport::InAnotherProcess;
using aclsupport::TextListValue;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kAnn[] = "CN=Ann/O=Example";
const char kBob[] = "CN=Bob/O=Example";
const char kAdmin[] = "CN=Admin/O=Example"; // manages the file in every list below

// A document with a subject, a body word every document shares and,
// when given, an authors and a readers item.
inline NOTEID StoreDoc(DBHANDLE db, const std::string &subject, const std::vector<std::string> &authors,
                       const std::vector<std::string> &readers) {
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Subject", subject));
    EXPECT_EQ(NOERROR, AppendText(note, "Body", "apple " + subject));
    if (!authors.empty()) {
        EXPECT_EQ(NOERROR, AppendValue(note, "DocAuthors", TextListValue(authors),
                                       ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS));
    }
    if (!readers.empty()) {
        EXPECT_EQ(NOERROR, AppendValue(note, "DocReaders", TextListValue(readers),
                                       ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
    }
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    return note.ID();
}

// Stores a list into the database: the default entry and named entries.
struct ListEntry {
    std::string name;
    WORD level;
    WORD flags;
    std::vector<WORD> roles; // privilege slots held
};
inline STATUS StoreList(DBHANDLE db, WORD defaultLevel, const std::vector<ListEntry> &entries,
                        const std::vector<std::pair<WORD, std::string>> &roleNames = {}) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, defaultLevel, &acl);
    for (const auto &[slot, name] : roleNames)
        if (status == NOERROR)
            status = ACLSetPrivName(acl, slot, name.c_str());
    for (const ListEntry &entry : entries) {
        ACL_PRIVILEGES privileges{};
        for (WORD slot : entry.roles)
            privileges.BitMask[slot / 8] |= BYTE(1u << (slot % 8));
        if (status == NOERROR)
            status = ACLAddEntry(acl, entry.name.c_str(), entry.level, &privileges, entry.flags);
    }
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

// Opens a database as another user.
inline STATUS OpenAs(const std::string &path, const char *user, DBHANDLE *db) {
    DHANDLE names = NULLHANDLE;
    STATUS status = VDBBuildNamesList(user, 0, &names);
    if (status != NOERROR)
        return status;
    status = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, db, nullptr, nullptr);
    OSMemFree(names);
    return status;
}

inline STATUS Edit(DBHANDLE db, NOTEID id) {
    Note note;
    STATUS status = note.Open(db, id);
    if (status == NOERROR)
        status = AppendText(note, "Edited", "yes");
    return status == NOERROR ? VDBNoteUpdate(note, 0) : status;
}

inline STATUS Create(DBHANDLE db, WORD noteClass) {
    NOTEHANDLE h = NULLHANDLE;
    STATUS status = VDBNoteCreate(db, &h);
    if (status != NOERROR)
        return status;
    Note note(h);
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    status = AppendText(note, "$TITLE", "made");
    return status == NOERROR ? VDBNoteUpdate(note, 0) : status;
}

// Every note of the file (stubs included) with its version and class.
inline std::string NotesOnDisk(DBHANDLE db) {
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, &until, &table) != NOERROR)
        return "<unreadable>";
    std::ostringstream out;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        ORIGINATORID oid{};
        TIMEDATE modified{};
        WORD noteClass = 0;
        const STATUS status = VDBDbGetNoteInfo(db, id, &oid, &modified, &noteClass);
        out << id << ':' << status << ':' << oid.Sequence << ':' << modified.Innards[0] << '.'
            << modified.Innards[1] << ':' << noteClass << ' ';
    }
    IDDestroyTable(table);
    return out.str();
}

} // namespace acltest

#endif
