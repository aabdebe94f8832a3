// What the replication tests share: a pair of replicas, runs of
// replication, and the documents and conflicts of a database compared.
#ifndef STORAGETEST_REPLICATION_FIXTURE_H
#define STORAGETEST_REPLICATION_FIXTURE_H

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "folio/idtable.h"
#include "folio/time.h"
#include "storage_fixture.h"

namespace storagetest {

class ReplicateTest : public StorageTest {
protected:
    // A new database "a.vdb" and its replica "sub/b.vdb".
    void MakePair() { MakeReplicaPair(Dir()); }
    // The pair, replicated once with one document of the body made in a:
    // its note ID there.
    NOTEID PairSharingOne(const std::string &body) {
        MakePair();
        NOTEID id = 0;
        {
            Db a("a.vdb", false);
            id = StoreDocument(a, {{"Body", body}});
        }
        EXPECT_EQ(Replicate(), NOERROR);
        return id;
    }
    static STATUS Replicate(DWORD options = REPL_OPTION_DEFAULT, REPLSERVSTATS *stats = nullptr,
                            const std::string &list = "", WORD count = 0) {
        REPLSERVSTATS ignored{};
        return ReplicateWithServerExt(nullptr, "", options, count, count ? list.data() : nullptr, nullptr,
                                      stats ? stats : &ignored);
    }
};

// The text of the note's "Body" item ("" when absent, "<n/a>" when the note
// cannot be opened).
inline std::string Body(DBHANDLE db, NOTEID id) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return "<n/a>";
    const std::string value = Value(note, "Body");
    return value.size() >= 2 ? value.substr(2) : "";
}

inline ORIGINATORID OidOf(DBHANDLE db, NOTEID id) {
    ORIGINATORID oid{};
    VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr);
    return oid;
}

// The note of db holding the UNID of oid: its ID, or 0 when none (a stub
// answers its ID and sets *deleted).
inline NOTEID Find(DBHANDLE db, const ORIGINATORID &oid, bool *deleted = nullptr) {
    const UNIVERSALNOTEID unid{oid.File, oid.Note};
    NOTEID id = 0;
    const STATUS status = VDBDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr);
    if (status != NOERROR && status != ERR_NOTE_DELETED)
        return 0;
    if (deleted)
        *deleted = status == ERR_NOTE_DELETED;
    return id;
}

// The live documents of a database by note ID.
inline std::vector<NOTEID> LiveDocuments(DBHANDLE db) {
    TIMEDATE any{{TIMEDATE_WILDCARD, TIMEDATE_WILDCARD}};
    DHANDLE table = NULLHANDLE;
    std::vector<NOTEID> ids;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, any, nullptr, &table) != NOERROR)
        return ids;
    for (DWORD id : TableIDs(table))
        ids.push_back(id);
    OSMemFree(table);
    return ids;
}

// Body text by UNID of every live document.
inline std::map<std::string, std::string> Documents(DBHANDLE db) {
    std::map<std::string, std::string> docs;
    for (const NOTEID id : LiveDocuments(db)) {
        const ORIGINATORID oid = OidOf(db, id);
        docs[std::string(reinterpret_cast<const char *>(&oid), sizeof(UNIVERSALNOTEID))] = Body(db, id);
    }
    return docs;
}

inline void Rewrite(DBHANDLE db, NOTEID id, const std::string &body, const std::string &item = "Body") {
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    ASSERT_EQ(VDBItemDelete(note, item.data(), WORD(item.size())), NOERROR);
    ASSERT_EQ(AppendText(note, item, body), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

inline std::string UnidText(const ORIGINATORID &oid) {
    return std::string(reinterpret_cast<const char *>(&oid), sizeof(UNIVERSALNOTEID));
}

// Every live document, its items in order, by UNID.
inline std::map<std::string, Items> Everything(DBHANDLE db) {
    std::map<std::string, Items> docs;
    for (const NOTEID id : LiveDocuments(db)) {
        Note note;
        if (note.Open(db, id) == NOERROR)
            docs[UnidText(OidOf(db, id))] = Contents(note);
    }
    return docs;
}

// The replication-conflict responses of a database: the UNID their "$REF"
// names and their "Body", sorted.
inline std::vector<std::pair<std::string, std::string>> Conflicts(DBHANDLE db) {
    std::vector<std::pair<std::string, std::string>> conflicts;
    for (const NOTEID id : LiveDocuments(db)) {
        Note note;
        if (note.Open(db, id) != NOERROR || Value(note, "$Conflict").empty())
            continue;
        const std::string ref = Value(note, "$REF");
        conflicts.emplace_back(
            ref.size() >= 4 + sizeof(UNIVERSALNOTEID) ? ref.substr(4, sizeof(UNIVERSALNOTEID)) : "<no $REF>",
            Body(db, id));
    }
    std::sort(conflicts.begin(), conflicts.end());
    return conflicts;
}

using Conflict = std::pair<std::string, std::string>;

inline void NextHundredth() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace storagetest

#endif
