// Script libraries: design notes holding code shared by other design
// elements. An OrielScript library (letter s) keeps its source in
// "$ScriptLib" and the platform's compiled object code in "$ScriptLib_O";
// a Java library (letters s and j) keeps a Java code set. The kind is read
// from the note's "$Flags" each time it is asked for.
#ifndef KVSCRLB_H
#define KVSCRLB_H

#include "kvapi/database/kvdb.h" // KVSCRIPTLIBRARYTYPE
#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/notes/kvnotea.h"

class KVScriptLibraryBody;
class KVAgentJava;

class KVScriptLibrary : public KVDesignHandle<KVScriptLibraryBody, KVCLASSID_ScriptLibrary,
                                              KVCLASSID_ScriptLibraryBody, KVNOTETYPE_SCRIPTLIBRARY> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;

    // The kind; the handle's failures and the body's are thrown.
    KVSCRIPTLIBRARYTYPE GetType() const;
    // The handle's failures through KVReturnError, then the body's answer.
    KVSTATUS GetOrielScript(KVOrielScript *script);
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    // A Java library's code set, bound to the library; a copy of another
    // code set (an agent's or a library's) with its code files.
    KVSTATUS GetJavaCode(KVAgentJava *code) const;
    KVSTATUS CreateJavaCode(const KVAgentJava &code, KVAgentJava *newCode);
    // The design-protection setters answer a status here; the handle's
    // failures are thrown.
    KVSTATUS SetAllowDesignRefreshToModify(int allow);
    KVSTATUS SetPropagateAllowDesignChange(int propagate);
};

// ==== Library internal (not for programs) ====

class KVScriptLibraryBody : public KVNamedDesignBody {
public:
    // A new library of the kind (2 a Java library, anything else an
    // OrielScript library): letters s, (j,) Q, 3 and 4, written at once.
    KVScriptLibraryBody(KVDatabaseBody *db, const KVString &name, KVSCRIPTLIBRARYTYPE kind, KVSTATUS *status);
    // An existing library over an open platform note.
    KVScriptLibraryBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_ScriptLibraryBody; }

    // From the note's "$Flags": KVERR_NOTE_CLOSED, a failed read (the
    // warning for a missing item too) and KVERR_NOTE_MISMATCH without
    // letter s are thrown.
    KVSCRIPTLIBRARYTYPE GetType();
    // KVERR_INVALID_LIBRARY_TYPE for a Java library; a missing item answers
    // KVWARN_NOT_FOUND with that part empty.
    KVSTATUS GetOrielScript(KVOrielScript *script);
    // Stores the source (a Java library becomes an OrielScript library) and
    // has the platform compile it; the value's own object code is never
    // stored. A compile failure is answered.
    KVSTATUS SetOrielScript(const KVOrielScript &script);
    // The code set read from the note, bound to this body: KVERR_NOTE_CLOSED
    // (thrown), KVERR_INVALID_LIBRARY_TYPE for an OrielScript library,
    // KVERR_JAVA_CODE_IS_MISSING while the library has no code set.
    KVSTATUS GetJavaCode(KVAgentJava *code);
    // Makes the library a Java library holding a copy of the code set and
    // of its code files (which the code set's own note must have, else
    // KVERR_JAVA_CODE_IS_MISSING); its script items and its earlier code
    // files go. A code set bound to no note: KVERR_OBJECT_NOT_INITIALIZED;
    // the library's own: nothing changes. Steps done before a failure stay.
    KVSTATUS CreateJavaCode(const KVAgentJava &code, KVAgentJava *newCode);
    // Deletes the code files of a Java library's present code set.
    KVSTATUS ClearJavaAttachments();
    // KVERR_OBJECT_CORRUPTED without letter s; a new library, or another
    // note, with the name and kind of another library of the database:
    // KVERR_DUPLICATE_SCRIPT_LIBRARY_NAME, nothing stored.
    KVSTATUS Save(uint16_t updateFlags) override;
    // Whether the database holds another library of the name and kind than
    // the note except (0: any).
    static int LibraryExists(KVDatabaseBody *db, const KVString &name, KVSCRIPTLIBRARYTYPE kind,
                             uint32_t except);
};

// An array of script libraries (KVDatabase::GetScriptLibraries).
class KVScriptLibraryArray : public KVDesignNoteArray<KVScriptLibrary, KVCLASSID_ScriptLibraryArray> {};

#endif
