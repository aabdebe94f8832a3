// KVDatabaseArray: a list of databases (path and title) that the session
// hands out: the databases of a directory (KVFolioSession::GetDatabases) or
// the address books (GetAddressBooks). The array keeps names only; its
// element operator makes a closed database handle for an entry on first
// demand and keeps that body for later calls.
//
// The array body is owned by the session's object list and the handles that
// share it. Each entry holds one reference on the database body made for it;
// those bodies are listed with the session too, and a handle taken from the
// array is independent of the array once made.
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVDBARRAY_H
#define KVDBARRAY_H

#include <cstdint>

#include "folio/global.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVDatabaseArrayBody;

// Kinds of files a directory listing takes (GetDatabases).
constexpr uint16_t KVDBARRAY_DATABASES = 0x0001;      // databases (".vdb")
constexpr uint16_t KVDBARRAY_TEMPLATES = 0x0002;      // templates (".vtf")
constexpr uint16_t KVDBARRAY_SUBDIRECTORIES = 0x0004; // subdirectories too

class KVDatabaseArray : public KVSmartPtr {
public:
    KVDatabaseArray() = default;
    KVDatabaseArray(const KVDatabaseArray &other) : KVSmartPtr(other) {}
    KVDatabaseArray &operator=(const KVDatabaseArray &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVDatabaseArray &operator=(KVDatabaseArrayBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_DatabaseArray; }
    KVDatabaseArrayBody *GetDatabaseArrayBody() const;

    // 0 for a handle without body.
    uint32_t GetCount() const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a handle without body.
    KVDatabase operator[](uint32_t index);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: programs reach this body only through KVDatabaseArray.
class KVDatabaseArrayBody : public KVBody {
public:
    // The address books of server (empty: this machine). *status receives
    // 0, KVWARN_NOT_FOUND for none, or the platform's status.
    KVDatabaseArrayBody(const KVFolioSession *session, const KVString &server, uint32_t *status);
    // The database files of directory (empty: the data directory) on server,
    // of the kinds (KVDBARRAY_* bits). Files that are no databases of this
    // platform are listed with an empty title; their Open reports them.
    KVDatabaseArrayBody(const KVFolioSession *session, const KVString &server, const KVString &directory,
                        uint16_t kinds, uint32_t *status);
    ~KVDatabaseArrayBody() override;
    KVDatabaseArrayBody(const KVDatabaseArrayBody &) = delete;
    KVDatabaseArrayBody &operator=(const KVDatabaseArrayBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_DatabaseArrayBody; }
    // Releases the entries and their database bodies; always 0.
    KVSTATUS Close() override;

    uint32_t GetCount() const { return count_; }
    // A closed database handle for entry index, the same body each time.
    // KVERR_SUBSCRIPT_OUT_OF_RANGE for an index not below the count; a path
    // that cannot be split or a body that cannot be made throws its status.
    KVDatabase operator[](uint32_t index);

    // Appends one entry (OMBCS path and title of the given byte lengths).
    void AppendDatabase(const char *path, uint16_t pathLength, const char *title, uint16_t titleLength);
    // Builds the index once every entry is appended.
    void CreateIndex();
    // The directory search's callback (param: the array body).
    static STATUS DatabaseArrayEnumFunc(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *summary);

private:
    struct Entry;
    void Init(const KVString &server);
    // The directory listing, its status.
    KVSTATUS ListDirectory(const KVString &directory, uint16_t kinds);

    uint32_t count_ = 0;         // entries
    Entry *list_ = nullptr;      // newest entry first, while the array is filled
    Entry **index_ = nullptr;    // count_ entries in the order appended
    KVString server_;            // the server the array was made for (empty: local)
    KVSTATUS callbackError_ = 0; // a failure met inside the directory search
};

// ---- Inline members of the handles above that need the bodies ----
inline KVDatabaseArrayBody *KVDatabaseArray::GetDatabaseArrayBody() const {
    return static_cast<KVDatabaseArrayBody *>(body_);
}
inline uint32_t KVDatabaseArray::GetCount() const {
    return body_ ? GetDatabaseArrayBody()->GetCount() : 0;
}

inline KVDatabaseArray &KVDatabaseArray::operator=(KVDatabaseArrayBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

#endif
