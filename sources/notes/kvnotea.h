// Note arrays: a set of notes of one database, held as a platform ID table
// of note IDs (KVIDTable, or for a full-text search result the table body
// that also keeps a score per entry).
//
// Searches and response lookups deliver their results as note arrays
// (Assign); a program can also make the empty array of a database, combine
// arrays and walk one by index. Indexing gives a note handle of the array's
// element class that is assigned to the note but not opened; when that
// handle opens its note, the body registers with the array's ID table, so
// that indexing the same note again gives the open body. KVDocumentArray
// differs from KVNoteArray only in giving document handles (kvdoc.h) that
// carry their full-text score.
//
// Ownership: the ID table body is listed by the database body (closing the
// database closes it) and shared by every copy of the array handle and by
// the note handles taken from it. A full-text result can be read but never
// changed. Note IDs are 32 bits; 0 is never added.
//
// Thread rule: an array and its ID table belong to one session's thread.
#ifndef KVNOTEA_H
#define KVNOTEA_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/notes/kvnote.h"

class KVDatabase;
class KVDatabaseBody;
class KVDocument;
class KVViewFolder;
class KVVFNavigator;
struct KVEntryTable;

class KVNoteArray : public KVSmartPtr {
public:
    // An empty handle: no table, no database, note type 0.
    KVNoteArray() = default;
    // The empty array of a database (a new platform table listed with it).
    // A null database throws KVERR_UNINITIALIZED_OBJECT_PARAMETER; platform
    // failures are thrown.
    explicit KVNoteArray(const KVDatabase &database);
    // A copy of the notes of a view's or navigator's non-category entries,
    // of its entry database, note type 1; a null view or navigator gives an
    // empty handle. Failures reading or copying its table are thrown.
    explicit KVNoteArray(const KVViewFolder &view);
    explicit KVNoteArray(const KVVFNavigator &navigator);
    // Shares the table; copies database and note type.
    KVNoteArray(const KVNoteArray &other);
    KVNoteArray &operator=(const KVNoteArray &other);
    virtual ~KVNoteArray();

    KVCLASSID GetClassID() const override { return KVCLASSID_NoteArray; }
    // The session of the array's database.
    const KVFolioSession *GetSession() const override;

    // How searches and lookups deliver results: database and note type are
    // taken; with a database and no table a new empty table is made (its
    // failure is thrown, leaving the handle without table); otherwise the
    // handle shares table (null empties it).
    void Assign(KVDatabaseBody *database, KVIDTable *table, uint32_t noteType);

    // --- Changes (statuses through KVReturnError) ---
    // A note of this array's database (KVERR_WRONG_DATABASE otherwise) that
    // has been saved (KVERR_CANNOT_ADD_NEW_NOTE otherwise).
    virtual KVSTATUS Add(const KVNote &note);
    virtual KVSTATUS Add(uint32_t noteID);
    // Every note of another array of this database.
    virtual KVSTATUS Add(const KVNoteArray &other);
    // The notes of a view's or navigator's non-category entries, which must
    // be of this array's database.
    virtual KVSTATUS Add(const KVViewFolder &view);
    virtual KVSTATUS Add(const KVVFNavigator &navigator);
    // Every note ID of a platform ID table (which must hold some:
    // KVERR_EMPTY_ARRAY_PARAMETER).
    virtual KVSTATUS AddTable(DHANDLE idTable);
    // Makes target an independent copy of this array.
    virtual KVSTATUS Copy(KVNoteArray *target) const;
    // Whether the note is in the array (throw their errors). A note never
    // saved is not; a null note handle throws
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER, note ID 0 KVERR_INVALID_PARAMETER.
    virtual int Contains(const KVNote &note) const;
    virtual int Contains(uint32_t noteID) const;
    // Remove does not check the database of what it is given.
    virtual KVSTATUS Remove(const KVNote &note);
    virtual KVSTATUS Remove(uint32_t noteID);
    virtual KVSTATUS Remove(const KVNoteArray &other);
    virtual KVSTATUS Remove(const KVViewFolder &view);
    virtual KVSTATUS Remove(const KVVFNavigator &navigator);
    virtual KVSTATUS RemoveTable(DHANDLE idTable);
    virtual KVSTATUS RemoveAll();

    // --- Reading (an empty handle throws KVERR_OBJECT_NOT_INITIALIZED) ---
    // Number of note IDs; 0 for an empty handle.
    uint32_t GetCount() const;
    // The platform table, for platform calls that take one.
    DHANDLE GetIDTable() const;
    // The note ID at index (from 0, ascending); KVERR_SUBSCRIPT_OUT_OF_RANGE
    // past the end.
    uint32_t GetNoteID(uint32_t index) const;
    // Binds note to the note at index: the open body when one registered
    // with the table, else assigned by note ID without opening (its handle
    // class checks the note's kind). The handle joins the array.
    void GetNote(uint32_t index, KVNote *note) const;
    KVNote operator[](uint32_t index) const;

    KVDatabase GetDatabase() const;
    KVDatabaseBody *GetDatabaseBody() const { return database_.Get(); }
    // The note type recorded by whoever filled the array (not interpreted).
    uint32_t GetNoteType() const { return noteType_; }

protected:
    // Wraps a platform table in a new ID table listed with the database
    // (asserted, with the table) and takes it as the body. On failure the
    // platform table is destroyed and the status thrown.
    void CreateKVIDTable(DHANDLE idTable);
    KVIDTable *Table() const { return static_cast<KVIDTable *>(body_); }
    // The body holds a full-text search result.
    int IsFTResult() const;
    // 0, or KVERR_OBJECT_NOT_INITIALIZED for an empty handle (not through
    // KVReturnError).
    KVSTATUS CheckArray() const;
    // The checks of a change to the table: an empty handle, and a full-text
    // result (KVERR_NOT_SUPPORTED_FOR_FT_RESULT); 0 when it may be changed.
    KVSTATUS CheckChangeable() const;
    // Adds or removes every ID of a platform table after the checks both
    // share.
    KVSTATUS ChangeByTable(DHANDLE idTable, int add);
    // Takes an independent copy of a view's or navigator's table of entry
    // notes (see the constructors).
    void CopyEntryTable(const KVEntryTable &entries);
    // Adds or removes the entry notes of a view or navigator, given what was
    // read from it: its entry database and its table, or the failure reading
    // them. Only Add checks the database.
    KVSTATUS ChangeByEntries(const KVSmartPtr &collection, const KVEntryTable &entries, int add);
    // Adds or removes one note ID after the checks both share.
    KVSTATUS ChangeByID(uint32_t noteID, int add);

private:
    KVNoteDatabaseRef database_; // the database whose notes the IDs name
    uint32_t noteType_ = 0;      // recorded by the filler, copied with the array
};

// The shape of the arrays of one design kind: a note array whose indexing
// gives handles of the element class. Element is the kind's note handle,
// classID the array's class ID.
template <class Element, KVCLASSID classID> class KVDesignNoteArray : public KVNoteArray {
public:
    KVCLASSID GetClassID() const override { return classID; }
    // The element at index, bound but not opened (see GetNote); an empty
    // handle throws KVERR_OBJECT_NOT_INITIALIZED.
    Element operator[](uint32_t index) const {
        if (KVSTATUS status = CheckArray())
            throw status;
        Element element;
        GetNote(index, &element);
        return element;
    }
};

class KVDocumentArray : public KVNoteArray {
public:
    KVDocumentArray() = default;
    KVDocumentArray(const KVDocumentArray &other) = default;
    KVDocumentArray &operator=(const KVDocumentArray &other) = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_DocumentArray; }
    // The document at index (see GetNote), carrying its full-text score.
    KVDocument operator[](uint32_t index) const;
    // The score of the entry when the array is a full-text result, else 0;
    // an empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    uint32_t GetFTSearchScore(uint32_t index) const;
    // Whether the array holds a full-text search result (0 for an empty handle).
    int IsFTSearch() const { return IsFTResult(); }
};

// ---- Arrays of views and folders ----
class KVViewFolder;

// A note array whose elements are views and folders.
class KVViewFolderArray : public KVNoteArray {
public:
    KVViewFolderArray() = default;
    KVViewFolderArray(const KVViewFolderArray &other) = default;
    KVViewFolderArray &operator=(const KVViewFolderArray &other) = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_ViewFolderArray; }
    // The view or folder at index, bound but not opened (see GetNote).
    KVViewFolder operator[](uint32_t index) const;
};
// ---- end of arrays of views and folders ----

#endif
