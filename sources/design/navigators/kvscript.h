// Named design elements whose content the library keeps whole: the name and
// alias ("$TITLE"), the comment ("$Comment"), the template name ("$Class"),
// the public-access setting ("$PublicAccess") and the design-flag letters
// ("$Flags") are read into the body, changed there and written by the next
// save; every other item of the note stays as it is. Navigators, outlines
// and script libraries are built on these two classes.
//
// KVNamedDesignNote is the handle base: its forwarders test the handle
// first (KVERR_OBJECT_NOT_INITIALIZED for a handle that names no note,
// KVERR_NOTE_CLOSED without an open body). Every getter that cannot answer
// throws its status; a getter never hands a status back as its value.
//
// Thread rule: a design element belongs to one session's thread.
#ifndef KVSCRIPT_H
#define KVSCRIPT_H

#include <cstdint>
#include <functional>
#include <string>

#include "kvapi/notes/kvnote.h"

class KVNamedDesignBody;
class KVDatabaseBody;

class KVNamedDesignNote : public KVNote {
public:
    // A new element for a database: the body make() builds is handed to out
    // or, without out, saved and closed at once (a failure of either is
    // answered). KVERR_DATABASE_CLOSED, KVERR_INVALID_PARAMETER for a name
    // not given; a body that fails to build is deleted.
    using MakeBody =
        std::function<KVNamedDesignBody *(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)>;
    static KVSTATUS CreateIn(KVDatabaseBody *db, const KVString &name, const MakeBody &make,
                             KVNamedDesignNote *out);
    // A copy of an open element of body class bodyClass into db: the source
    // writes its properties to its note first.
    static KVSTATUS CopyIn(KVDatabaseBody *db, KVNamedDesignNote &source, KVCLASSID bodyClass,
                           KVNamedDesignNote *out);

    // Forwarded design properties. The getters throw the handle's failure;
    // the status-returning setters return it through KVReturnError; the
    // setters without a result throw it.
    KVString GetComment() const;
    KVSTATUS SetComment(const KVString &comment);
    KVSTATUS SetName(const KVString &name);
    KVSTATUS SetAlias(const KVString &alias);
    int GetHideFromBrowsers() const;
    int GetHideFromClients() const;
    void SetHideFromBrowsers(int hide);
    void SetHideFromClients(int hide);
    // The template the design is inherited from ("$Class"; empty: none).
    KVString GetInheritsFromTemplateName() const;
    KVSTATUS SetInheritsFromTemplateName(const KVString &name);
    // Whether a design refresh may change the element (letter P clear;
    // setting 0 forbids it, any other value allows it), and whether that
    // setting is passed on (letter r; set by 1 only).
    int GetAllowDesignRefreshToModify() const;
    int GetPropagateAllowDesignChange() const;
    void SetAllowDesignRefreshToModify(int allow);
    void SetPropagateAllowDesignChange(int propagate);
    // Whether users with public access may read the element
    // ("$PublicAccess"); a new element allows it.
    int GetAllowPublicAccessUsers() const;
    void SetAllowPublicAccessUsers(int allow);

    // Throw KVERR_NOTE_MISMATCH for a handle of another class, a body of
    // another class, or a note type that lacks the kind's bits.
    void ValidateNoteType(const KVNote &other) const override;
    void ValidateNoteType(const KVNoteBody *body) const override;
    void ValidateNoteType(uint32_t noteType) const override;

protected:
    // handleClass and bodyClass: the class IDs the type checks accept;
    // noteType: the bits a stored note's type must all carry.
    KVNamedDesignNote(KVCLASSID handleClass, KVCLASSID bodyClass, uint32_t noteType)
        : handleClass_(handleClass), bodyClass_(bodyClass), noteType_(noteType) {}
    KVNamedDesignNote(const KVNamedDesignNote &other) = default;
    KVNamedDesignNote(const KVNote &note, KVCLASSID handleClass, KVCLASSID bodyClass, uint32_t noteType)
        : KVNote(note), handleClass_(handleClass), bodyClass_(bodyClass), noteType_(noteType) {}
    // Binds to a stored note, then checks its type when db is given.
    void BindNote(KVDatabaseBody *db, uint32_t noteID);
    // Takes a body of the accepted class (any other throws
    // KVERR_NOTE_MISMATCH; null empties the handle).
    void TakeBody(KVNoteBody *body);

    // The open body after the handle's checks, which throw.
    KVNamedDesignBody *DesignBody() const;
    // The handle's checks as a status (0 when there is an open body).
    KVSTATUS CheckDesign() const;

private:
    KVCLASSID handleClass_;
    KVCLASSID bodyClass_;
    uint32_t noteType_;
};

// The handle of one kind of named design element: BodyClass its body class,
// handleClass and bodyClass the class IDs, noteType the bits every note of
// the kind carries.
template <class BodyClass, KVCLASSID handleClass, KVCLASSID bodyClass, uint32_t noteType>
class KVDesignHandle : public KVNamedDesignNote {
public:
    KVDesignHandle() : KVNamedDesignNote(handleClass, bodyClass, noteType) {}
    // Throw KVERR_NOTE_MISMATCH for a note of another kind.
    KVDesignHandle(const KVNote &note) : KVNamedDesignNote(note, handleClass, bodyClass, noteType) {
        ValidateNoteType(note);
    }
    KVDesignHandle(const KVDesignHandle &other) : KVNamedDesignNote(other) { ValidateNoteType(other); }
    KVDesignHandle(KVDatabaseBody *db, uint32_t noteID)
        : KVNamedDesignNote(handleClass, bodyClass, noteType) {
        BindNote(db, noteID);
        if (db != nullptr)
            ValidateNoteType(GetNoteType());
    }
    KVDesignHandle &operator=(const KVDesignHandle &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVDesignHandle &operator=(const KVNote &other) {
        KVNote::operator=(other);
        return *this;
    }
    KVDesignHandle &operator=(BodyClass *body) {
        TakeBody(body);
        return *this;
    }
    KVCLASSID GetClassID() const override { return handleClass; }
    // Null when the note is not open.
    BodyClass *GetBody() const { return static_cast<BodyClass *>(GetNoteBody()); }
};

// ==== Library internal (not for programs) ====

// Marks of the stored properties to be read or written.
enum : uint32_t {
    KVDESIGNMARK_TITLE = 0x01,
    KVDESIGNMARK_COMMENT = 0x02,
    KVDESIGNMARK_FLAGS = 0x04,
    KVDESIGNMARK_CLASS = 0x08,
    KVDESIGNMARK_PUBLIC = 0x10,
    KVDESIGNMARK_ALL = 0x1F,
};

class KVNamedDesignBody : public KVNoteBody {
public:
    // A new note of noteType in db named name, open and not yet saved; every
    // property is marked to be written.
    KVNamedDesignBody(KVDatabaseBody *db, const KVString &name, uint32_t noteType, KVSTATUS *status);
    // The body over an open platform note: its properties are loaded.
    KVNamedDesignBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);

    // KVWARN_ALREADY_OPEN when open; else opens the note and loads every
    // property.
    KVSTATUS Open(uint32_t openFlags) override;
    // KVERR_NOTE_CLOSED without an open note; else writes the marked
    // properties and stores the note.
    KVSTATUS Save(uint16_t updateFlags) override;
    KVSTATUS Close() override;
    // The note changed beneath: refresh the items and load every property.
    KVSTATUS RefreshObjectFromNoteHandle() override;

    // 1 marks every property to be read or written, 0 unmarks them.
    void InitializeFlags(int all) { marks_ = all ? uint32_t(KVDESIGNMARK_ALL) : 0u; }
    // Reads, or writes, the marked properties and unmarks them.
    KVSTATUS Load();
    KVSTATUS Sync();

    KVString GetName() override { return name_; }
    KVString GetAlias() override { return alias_; }
    const KVString &GetComment() const { return comment_; }
    void SetName(const KVString &name);
    void SetAlias(const KVString &alias);
    void SetComment(const KVString &comment);
    const KVString &GetTemplateName() const { return templateName_; }
    void SetTemplateName(const KVString &name);
    int GetPublicAccess() const { return publicAccess_; }
    void SetPublicAccess(int allow);
    // The letters of "$Flags" as held in memory.
    const std::string &GetFlags() const { return flags_; }
    int HasLetter(char letter) const { return flags_.find(letter) != std::string::npos; }
    // Sets or clears a letter and marks the flags; the letters stay in
    // the fixed order "$Flags" is written in.
    void SetLetter(char letter, int on);
    int IsDesignOpen() const { return designOpen_; }
    // The design type a stored note must have (0: any).
    uint32_t GetMarks() const { return marks_; }

    // The letters of the note's own "$Flags" item: KVWARN_NOT_FOUND (and no
    // letters) without it. Writing replaces the item and the letters held
    // in memory.
    KVSTATUS ReadStoredFlags(std::string *flags);
    KVSTATUS WriteStoredFlags(const std::string &flags);

protected:
    // The last steps of the constructors of derived bodies. A new element:
    // db and status are asserted (file names the source), then the letters
    // are set in their order. An existing one: a design type other than
    // designType becomes the status unless an earlier failure is there; the
    // properties are loaded again all the same.
    void FinishNew(KVDatabaseBody *db, KVSTATUS *status, const char *letters, const char *file, int line);
    void FinishExisting(KVNOTETYPEEXT designType, KVSTATUS *status);

private:
    KVString name_;
    KVString alias_;
    KVString comment_;
    KVString templateName_;
    int publicAccess_ = 0;
    std::string flags_;
    uint32_t marks_ = 0;
    int designOpen_ = 0;
};

// The body of a kind whose content is kept whole: bodyClass its class ID,
// designType and noteType those of its notes. A new element gets letters in
// their order; file names the source in an assertion.
template <KVCLASSID bodyClass, KVNOTETYPEEXT designType, uint32_t noteType>
class KVKeptDesignBody : public KVNamedDesignBody {
public:
    KVKeptDesignBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
        : KVNamedDesignBody(db, noteHandle, status) {
        FinishExisting(designType, status);
    }
    KVKeptDesignBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status, const char *letters,
                     const char *file)
        : KVNamedDesignBody(db, name, noteType, status) {
        FinishNew(db, status, letters, file, __LINE__);
    }
    KVCLASSID GetClassID() const override { return bodyClass; }

    // The database's two ways of making one: from a name, and a copy of an
    // open element.
    template <class Body>
    static KVSTATUS Create(KVDatabaseBody *db, const KVString &name, KVNamedDesignNote *out) {
        return KVNamedDesignNote::CreateIn(
            db, name,
            [](KVDatabaseBody *in, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
                return new Body(in, text, status);
            },
            out);
    }
    static KVSTATUS Copy(KVDatabaseBody *db, KVNamedDesignNote &source, KVNamedDesignNote *out) {
        return KVNamedDesignNote::CopyIn(db, source, bodyClass, out);
    }
};

#endif
