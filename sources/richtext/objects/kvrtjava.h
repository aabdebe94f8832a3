// Java applets in rich text (rich-text type 59): an active object of object
// type 1 whose code string is the base class name and whose storage links
// are its files, each kept as an attachment of the note that holds the rich
// text. Nothing is run: the files are attached, listed, exported and
// removed, never read.
//
// File names come from records any document can carry, so a name that
// would leave the directory it is imported from or exported to is refused.
// Thread rule: a tree belongs to one thread.
#ifndef KVRTJAVA_H
#define KVRTJAVA_H

#include "kvapi/foundation/kvtext.h"
#include "kvapi/richtext/objects/kvactobj.h"

class KVNoteBody;
class KVRTJavaAppletBody;

class KVRTJavaApplet : public KVActiveObject {
public:
    KVRTJavaApplet() = default;
    KVRTJavaApplet(const KVRTObject &other);
    KVRTJavaApplet(const KVRTJavaApplet &other) : KVActiveObject(other) {}
    explicit KVRTJavaApplet(KVRTJavaAppletBody *body);
    KVRTJavaApplet &operator=(const KVRTObject &other);
    KVRTJavaApplet &operator=(const KVRTJavaApplet &other);
    // Type-tested: a body that is no applet throws KVERR_INVALID_CONVERSION.
    KVRTJavaApplet &operator=(KVRTJavaAppletBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTJavaApplet; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Null for a null handle.
    KVRTJavaAppletBody *GetRTJavaAppletBody() const;

    // These give a null handle a new applet first.
    KVSTATUS ImportFile(const KVString &name, const KVString &directory);
    KVSTATUS ImportFiles(const KVText &names, const KVString &directory);
    KVSTATUS ReimportFile(const KVString &name, const KVString &directory);
    KVSTATUS ReimportAllFiles(const KVString &directory);
    KVSTATUS SetBaseClassName(const KVString &name);
    KVSTATUS SetObjectName(const KVString &name);
    // These answer KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVSTATUS ExportFile(const KVString &name, const KVString &path) const;
    KVSTATUS ExportAllFiles(const KVString &directory) const;
    KVSTATUS RemoveFile(const KVString &name);
    KVSTATUS RemoveAllFiles();
    KVSTATUS ReorderFilename(const KVString &name, unsigned long position);
    // These throw KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVString GetBaseClassName() const;
    KVString GetObjectName() const;
    KVText GetFilenames() const;

private:
    KVRTJavaAppletBody *MadeBody();
};

// ==== Library internal (not for programs) ====
// The applet body and its default code base. They stay in this header
// because the handles' inline members and the library's own sources need
// them; programs never name them.

// The code base of a new applet: the note's own attachments.
extern char DefaultCodeBaseString[17];

class KVRTJavaAppletBody : public KVActiveObjectBody {
public:
    // A new applet: object type 1, 200 by 200, the default code base, no
    // files; the record is written at once (a failure is thrown).
    explicit KVRTJavaAppletBody(uint16_t signature);
    KVRTJavaAppletBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // An empty body for copies.
    explicit KVRTJavaAppletBody(Empty);
    KVCLASSID GetClassID() const override { return KVCLASSID_RTJavaAppletBody; }

    KVString GetBaseClassName() const { return code_; }
    KVString GetObjectName() const { return objectName_; }
    KVText GetFilenames() const;
    KVSTATUS SetBaseClassName(const KVString &name);
    KVSTATUS SetObjectName(const KVString &name);

    KVSTATUS ImportFile(const KVString &name, const KVString &directory);
    KVSTATUS ImportFiles(const KVText &names, const KVString &directory);
    KVSTATUS ReimportFile(const KVString &name, const KVString &directory);
    KVSTATUS ReimportAllFiles(const KVString &directory);
    KVSTATUS ExportFile(const KVString &name, const KVString &path) const;
    KVSTATUS ExportAllFiles(const KVString &directory) const;
    KVSTATUS RemoveFile(const KVString &name);
    KVSTATUS RemoveAllFiles();
    KVSTATUS ReorderFilename(const KVString &name, unsigned long position);

    // --- The files, when the applet's rich text moves into another note ---
    // Each listed file, in list order, copied from the source note (null:
    // the note the applet came from) into the note of the receiving rich
    // text; the first failure is returned.
    KVSTATUS CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) override;
    // One file: a file the source does not have is skipped; one of that
    // name the receiving note has is replaced. KVERR_ATTACHMENT_MUST_HAVE_NOTE
    // when the receiving rich text lies in no note.
    virtual KVSTATUS CopyOneEmbeddedObject(KVNoteBody *source, const KVString &name, const KVRichText &to);
    // The source note's attachment of the name (null source: the note the
    // applet came from); KVWARN_NOT_FOUND when there is none;
    // KVERR_ARGUMENT_CANNOT_BE_NULL without a handle to fill.
    KVSTATUS GetOriginalAttachment(KVNoteBody *source, const KVString &name, KVAttachment *attachment);

private:
    KVSTATUS FindNote(KVNoteBody **note) const;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVRTJavaApplet::KVRTJavaApplet(KVRTJavaAppletBody *body) : KVActiveObject(body) {}

inline KVRTJavaAppletBody *KVRTJavaApplet::GetRTJavaAppletBody() const {
    return static_cast<KVRTJavaAppletBody *>(GetRTObjectBody());
}

#endif
