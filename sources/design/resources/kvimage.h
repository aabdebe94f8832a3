// Image resources: named design notes holding one GIF or JPEG picture for
// forms, pages and other rich text to show by the resource's name. The
// picture is the rich-text item "$ImageData": one graphic whose image
// header and segments carry the file's bytes unchanged (never decoded);
// "$ImageNames" names the file it came from, and "$ImagesWide",
// "$ImagesHigh" and "$ImagesColorize" hold how it is shown.
//
// An import builds the whole new picture before the old one is replaced,
// so a file that cannot be read leaves the stored picture as it was. File
// names taken from the note are reduced to their last part before a file
// is written under them.
//
// Thread rule: a note and its handles belong to one thread.
#ifndef KVIMAGE_H
#define KVIMAGE_H

#include "folio/cdole.h"
#include "kvapi/design/navigators/kvscript.h"
#include "kvapi/notes/kvnotea.h"

class KVGraphic;
class KVImageResourceBody;
class KVRichText;
class KVRTObject;
class KVRTObjectBody;

// The image format a resource's picture holds.
constexpr uint32_t KVIMAGERESOURCE_GIF = 0;
constexpr uint32_t KVIMAGERESOURCE_JPEG = 1;
constexpr uint32_t KVIMAGERESOURCE_OTHER = 3;

class KVImageResource : public KVDesignHandle<KVImageResourceBody, KVCLASSID_ImageResource,
                                              KVCLASSID_ImageResourceBody, KVNOTETYPE_IMAGERESOURCE> {
public:
    using KVDesignHandle::KVDesignHandle;
    using KVDesignHandle::operator=;

    // Each forwards to the open body: the handle's failures (no note:
    // KVERR_OBJECT_NOT_INITIALIZED, not open: KVERR_NOTE_CLOSED) are thrown
    // by the getters and the setters without a result, and returned through
    // KVReturnError by the others.
    int GetColorizeGrays() const;
    void SetColorizeGrays(int colorize);
    unsigned long GetImagesAcross() const;
    unsigned long GetImagesDown() const;
    KVSTATUS SetImagesAcross(unsigned long count);
    KVSTATUS SetImagesDown(unsigned long count);
    KVString GetImageFilename() const;
    uint32_t GetImageFormat() const;
    KVSTATUS RefreshImage(const KVString &path);
    KVSTATUS SetGraphic(const KVString &name, KVGraphic &graphic);
    KVSTATUS ExportImage(const KVString &directory, const KVString &name) const;
    KVSTATUS GetRTImageResource(unsigned long width, unsigned long height, KVGraphic *graphic) const;
};

// A note array whose elements are image resources (KVDatabase::GetImages).
class KVImageResourceArray : public KVDesignNoteArray<KVImageResource, KVCLASSID_ImageResourceArray> {};

// ==== Library internal (not for programs) ====

class KVFile;

// Writes the image data of a graphic to an open file: the data of its image
// segments in order, then of the segments stored right after it (a picture
// longer than one item value continues in the next). A segment whose data
// size does not fit its record: KVERR_OBJECT_CORRUPTED.
KVSTATUS KVWriteImageSegments(const KVRTObjectBody *graphic, KVFile *file);

class KVImageResourceBody : public KVNamedDesignBody {
public:
    // A new resource: letters C, i, Q, P, 3 and 4, one image across and down,
    // no colorizing, and the picture imported from path (none when path is
    // null), all written at once; an unreadable file is the status.
    KVImageResourceBody(KVDatabaseBody *db, const KVString &name, const KVString &path, KVSTATUS *status);
    // A new resource without a picture.
    KVImageResourceBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status);
    // An existing resource over an open platform note.
    KVImageResourceBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status);
    KVCLASSID GetClassID() const override { return KVCLASSID_ImageResourceBody; }

    KVSTATUS Open(uint32_t openFlags) override;
    KVSTATUS Save(uint16_t updateFlags) override;

    // The note's items, read and written at once (a note that is not open:
    // KVERR_NOTE_CLOSED, thrown by the getters and SetColorizeGrays).
    int GetColorizeGrays();
    void SetColorizeGrays(int colorize);
    unsigned long GetImagesAcross();
    unsigned long GetImagesDown();
    KVSTATUS SetImagesAcross(unsigned long count);
    KVSTATUS SetImagesDown(unsigned long count);
    // The entries of "$ImageNames" joined with ";" (empty without it).
    KVString GetImageFilename();
    // 0 GIF, 1 JPEG, 3 other; a picture that cannot be read throws.
    uint32_t GetImageFormat();

    // Replaces the picture by the GIF or JPEG file at path: its name must
    // end in ".GIF" or ".JPG" (KVERR_BMP_IMAGE_NOT_SUPPORTED for ".BMP",
    // KVERR_UNSUPPORTED_FILE_FORMAT for another, KVERR_INVALID_PARAMETER for
    // none); an empty file is KVERR_INVALID_PARAMETER.
    KVSTATUS RefreshImage(const KVString &path);
    // Stores a copy of the graphic as the picture, named name.
    KVSTATUS SetGraphic(const KVString &name, KVGraphic &graphic);
    // The stored graphic and image-header records (either pointer may be
    // null); KVERR_OBJECT_CORRUPTED when the picture does not begin with
    // them.
    KVSTATUS HeadersReadODS(CDGRAPHIC *graphic, CDIMAGEHEADER *header);
    // Writes the image bytes to directory + name (the stored name, reduced
    // to its last part, when name is empty).
    KVSTATUS ExportImage(const KVString &directory, const KVString &name);
    // A graphic naming this resource, drawn at width by height pixels.
    KVSTATUS GetRTImageResource(unsigned long width, unsigned long height, KVGraphic *graphic);

    static void SetGraphicRecordDefaults(CDGRAPHIC *record);
    static void SetImageHeaderRecordDefaults(CDIMAGEHEADER *record);
    // Writes the marked display properties (and the picture named by the
    // kept path) to the note.
    KVSTATUS SyncImageProperties();

private:
    enum : uint32_t { kImage = 0x01, kColorize = 0x02, kAcross = 0x04, kDown = 0x08, kAll = 0x0F };
    // Reads the marked display properties.
    KVSTATUS LoadImageProperties();
    // Puts the graphic as the whole "$ImageData" and name as "$ImageNames".
    // With written (a graphic whose segments its write reads from the
    // file), the item's tree goes once it is written, whatever the outcome:
    // the picture is read from the item's values when it is next asked for.
    KVSTATUS StorePicture(KVRTObjectBody *graphic, const KVString &name, bool written = false);
    // The stored graphic, or KVERR_OBJECT_CORRUPTED.
    KVSTATUS FindPicture(KVRichText *item, KVRTObject *graphic);
    KVSTATUS ReadNumber(const char *item, double *value, int *present);

    KVString imageFile_;
    int colorize_ = 0;
    double across_ = 1.0;
    double down_ = 1.0;
    uint32_t imageMarks_ = 0;
};

#endif
