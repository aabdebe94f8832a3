// Image resources and the database's members that create them.
#include "kvapi/design/resources/kvimage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "folio/ods.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvformfw.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
const char kImageData[] = "$ImageData";
const char kImageNames[] = "$ImageNames";
const char kImagesWide[] = "$ImagesWide";
const char kImagesHigh[] = "$ImagesHigh";
const char kImagesColorize[] = "$ImagesColorize";
// Summary where the platform allows it; written by Sync; by the setters.
constexpr uint16_t kNamesFlags = 8;
constexpr uint16_t kSyncFlags = 4;
constexpr uint16_t kSetterFlags = 5;

// Goes through a one-element KVNumbers list, and replaces any item of the same name, so a repeated
// write does not pile up values. SyncImageProperties and the setters share it and differ in the
// flags they pass. The note itself is not saved here.
KVSTATUS WriteNumber(KVNoteBody *note, const char *item, double value, uint16_t flags) {
    KVNumbers numbers;
    KVSTATUS status = numbers.Append(value);
    if (status == KVNOERROR)
        status = note->CreateItem(KVString(item), numbers, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

// A stored count: truncated toward zero, its low 32 bits; values that no
// integer holds count as 0.
unsigned long CountOf(double value) {
    // The limits lie just inside the int64_t range (2^63 is about 9.223e18). Converting NaN, an
    // infinity or a value outside that range to int64_t is undefined in C++, so the test has to
    // come before the cast.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        return 0;
    // The step through int64_t gives negative values a defined result: 2.9 becomes 2, -1.0 becomes
    // 4294967295, and 4294967297.0 becomes 1.
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// The picture kind of a file name: the three letters after its last dot.
KVSTATUS ImageTypeOf(const KVString &fileName, KVGRAPHICTYPE *type) {
    const std::string name(fileName.GetTextPtr(), fileName.GetByteCount());
    // The size test comes first because size() - 4 would wrap for a shorter name. "a.gif" has its
    // dot at index 1 and passes, as does ".gif" at index 0; "photo.jpeg" has a "j" in that place
    // and is refused as a name without an extension.
    if (name.size() <= 3 || name[name.size() - 4] != '.')
        return KVERR_INVALID_PARAMETER;
    // From here on the dot is known to stand before the last three bytes. *type is set for GIF and
    // JPG alone; on an error the caller's value stays as it was.
    const KVString extension(name.substr(name.size() - 3).c_str());
    if (KVStringCompare(extension, KVString("GIF"), 0) == 0)
        *type = KVGRAPHICTYPE_GIF;
    else if (KVStringCompare(extension, KVString("JPG"), 0) == 0)
        *type = KVGRAPHICTYPE_JPEG;
    else if (KVStringCompare(extension, KVString("BMP"), 0) == 0)
        return KVERR_BMP_IMAGE_NOT_SUPPORTED;
    else
        return KVERR_UNSUPPORTED_FILE_FORMAT;
    return KVNOERROR;
}
} // namespace

// ---- Records ---------------------------------------------------------------------------

void KVImageResourceBody::SetGraphicRecordDefaults(CDGRAPHIC *record) {
    if (record == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // Clearing the whole struct first makes every field not set below zero. The record is cleared
    // by its size in memory, but Header.Length takes its size as stored, which ODSLength gives and
    // which can differ from sizeof.
    std::memset(record, 0, sizeof *record);
    record->Header.Signature = SIG_CD_GRAPHIC;
    record->Header.Length = ODSLength(ODS_CDGRAPHIC);
    record->Version = 1;
}

void KVImageResourceBody::SetImageHeaderRecordDefaults(CDIMAGEHEADER *record) {
    if (record == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // Same scheme as for the graphic record: clear, then signature and stored length. Image type,
    // sizes and segment counts stay zero for the caller to fill in.
    std::memset(record, 0, sizeof *record);
    record->Header.Signature = SIG_CD_IMAGEHEADER;
    record->Header.Length = ODSLength(ODS_CDIMAGEHEADER);
}

// ---- Body ------------------------------------------------------------------------------

KVImageResourceBody::KVImageResourceBody(KVDatabaseBody *db, const KVString &name, const KVString &path,
                                         KVSTATUS *status)
    : KVNamedDesignBody(db, name, KVNOTETYPE_IMAGERESOURCE, status) {
    FinishNew(db, status, "CiQP34", "sources/kvimage", __LINE__);
    if (*status != KVNOERROR)
        return;
    // For a new note a mark means "still to be written". The three display properties are marked
    // although their fields hold the defaults, so that SyncImageProperties puts 1, 1 and 0 on the
    // note as real items.
    imageMarks_ = kColorize | kAcross | kDown;
    if (!path.IsNull()) {
        // The picture is marked only when there is a path. With the mark set and no path,
        // SyncImageProperties would call RefreshImage with a null string and the creation would
        // fail with KVERR_NULL_STRING_PARAMETER. A path that is empty but not null is marked, and
        // fails in just that way.
        imageMarks_ |= kImage;
        imageFile_ = path;
    }
    *status = Sync();
    // This is where the file is read, so a missing or unsuitable picture file becomes the
    // constructor's status.
    if (*status == KVNOERROR)
        *status = SyncImageProperties();
    // Reached only when every item has been written; a resource that failed on the way is not set
    // to be signed.
    if (*status == KVNOERROR)
        SetSignOnSave(1);
}

// Passes a null path on, which leaves the picture unmarked: the display items are written but no
// "$ImageData".
KVImageResourceBody::KVImageResourceBody(KVDatabaseBody *db, const KVString &name, KVSTATUS *status)
    : KVImageResourceBody(db, name, KVString(), status) {}

KVImageResourceBody::KVImageResourceBody(KVDatabaseBody *db, DHANDLE noteHandle, KVSTATUS *status)
    : KVNamedDesignBody(db, noteHandle, status) {
    FinishExisting(KVNOTETYPEEXT_IMAGERESOURCE, status);
    if (*status != KVNOERROR)
        return;
    // For an existing note the same marks mean "still to be read": LoadImageProperties fills each
    // marked field and clears its mark, so that a later Save finds nothing left to write.
    imageMarks_ = kAll;
    *status = LoadImageProperties();
}

KVSTATUS KVImageResourceBody::Open(uint32_t openFlags) {
    KVSTATUS status = KVNamedDesignBody::Open(openFlags);
    if (status != KVNOERROR)
        return status;
    // The fields may hold values from before the note was opened, so all of them are marked and
    // read again from the items.
    imageMarks_ = kAll;
    return KVReturnError(LoadImageProperties());
}

KVSTATUS KVImageResourceBody::Save(uint16_t updateFlags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Marked properties have to reach the note's items before the base class saves the note. If
    // one cannot be written, the picture included, the note is not saved at all. The setters write
    // their items directly and set no mark, so their changes need nothing here.
    KVSTATUS status = SyncImageProperties();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVNamedDesignBody::Save(updateFlags);
}

// A missing item and an item with an empty list both give KVNOERROR with *present 0, and *value is
// then left untouched, so callers must test *present before they use the value. Of a longer list
// only the first number counts.
KVSTATUS KVImageResourceBody::ReadNumber(const char *item, double *value, int *present) {
    *present = HasItem(KVString(item));
    if (!*present)
        return KVNOERROR;
    KVNumbers numbers;
    KVSTATUS status = GetItem(KVString(item), &numbers);
    if (status != KVNOERROR)
        return status;
    *present = numbers.GetCount() > 0;
    if (*present)
        *value = numbers[0];
    return KVNOERROR;
}

// Each mark is cleared right after its own property has been read. On a failure the function
// returns at once, and the property that failed and those after it keep their marks.
KVSTATUS KVImageResourceBody::LoadImageProperties() {
    int present = 0;
    double value = 0;
    KVSTATUS status = KVNOERROR;
    if (imageMarks_ & kAcross) {
        if ((status = ReadNumber(kImagesWide, &value, &present)) != KVNOERROR)
            return status;
        // A note without the item counts as one image across here, whereas GetImagesAcross answers
        // 0 for the same note.
        across_ = present ? value : 1.0;
        imageMarks_ &= ~kAcross;
    }
    if (imageMarks_ & kDown) {
        if ((status = ReadNumber(kImagesHigh, &value, &present)) != KVNOERROR)
            return status;
        down_ = present ? value : 1.0;
        imageMarks_ &= ~kDown;
    }
    if (imageMarks_ & kColorize) {
        if ((status = ReadNumber(kImagesColorize, &value, &present)) != KVNOERROR)
            return status;
        // Any number but zero counts as set, so a stored 2 gives colorize_ 1. GetColorizeGrays
        // judges by the item's text instead.
        colorize_ = present && value != 0;
        imageMarks_ &= ~kColorize;
    }
    if (imageMarks_ & kImage) {
        // Set before the lookup, so that a note without "$ImageNames", or with an empty list, ends
        // with an empty name and not with the one kept from earlier.
        imageFile_ = KVString("");
        if (HasItem(KVString(kImageNames))) {
            KVText names;
            if ((status = GetItem(KVString(kImageNames), &names)) != KVNOERROR)
                return status;
            if (names.GetCount() > 0)
                imageFile_ = KVString(names[0]);
        }
        imageMarks_ &= ~kImage;
    }
    return KVNOERROR;
}

// Writes whatever is marked and clears each mark only after its write succeeded, so a repeated
// call resumes at the property that failed. The picture comes last: when its file is refused, the
// display items are already on the note.
KVSTATUS KVImageResourceBody::SyncImageProperties() {
    KVSTATUS status = KVNOERROR;
    if (imageMarks_ & kAcross) {
        if ((status = WriteNumber(this, kImagesWide, across_, kSyncFlags)) != KVNOERROR)
            return status;
        imageMarks_ &= ~kAcross;
    }
    if (imageMarks_ & kDown) {
        if ((status = WriteNumber(this, kImagesHigh, down_, kSyncFlags)) != KVNOERROR)
            return status;
        imageMarks_ &= ~kDown;
    }
    if (imageMarks_ & kColorize) {
        if ((status = WriteNumber(this, kImagesColorize, colorize_, kSyncFlags)) != KVNOERROR)
            return status;
        imageMarks_ &= ~kColorize;
    }
    if (imageMarks_ & kImage) {
        // imageFile_ is used here as the full path given to the constructor; RefreshImage opens
        // the file and stores only the last part of the path as its name. It throws when the note
        // is not open, unlike the number writes above.
        if ((status = RefreshImage(imageFile_)) != KVNOERROR)
            return status;
        imageMarks_ &= ~kImage;
    }
    return KVNOERROR;
}

// ---- Display properties on the note's items --------------------------------------------

int KVImageResourceBody::GetColorizeGrays() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // A missing item means no colorizing; it is not an error.
    if (!HasItem(KVString(kImagesColorize)))
        return 0;
    KVNumbers numbers;
    KVSTATUS status = GetItem(KVString(kImagesColorize), &numbers);
    KVString text;
    if (status == KVNOERROR)
        status = numbers.GetText(&text, KVString(";"));
    if (status != KVNOERROR)
        throw status;
    // The whole list is compared as text, so the answer rests on all its values and not just on
    // the first: a list of 1 and 0 is joined with ";" and is no longer the plain "1".
    return KVStringCompare(text, KVString("1"), 3) == 0;
}

void KVImageResourceBody::SetColorizeGrays(int colorize) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    // Only the argument 1 switches colorizing on; 2 or -1 store 0.0 like 0 does. The item is
    // written at once, while colorize_ and its mark stay as they are.
    KVSTATUS status = WriteNumber(this, kImagesColorize, colorize == 1 ? 1.0 : 0.0, kSetterFlags);
    if (status != KVNOERROR)
        throw status;
}

unsigned long KVImageResourceBody::GetImagesAcross() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    int present = 0;
    double value = 0;
    KVSTATUS status = ReadNumber(kImagesWide, &value, &present);
    if (status != KVNOERROR)
        throw status;
    // Read from the item on each call, not from across_. A missing or empty item gives 0, and a
    // stored 3.7 gives 3.
    return present ? CountOf(value) : 0;
}

unsigned long KVImageResourceBody::GetImagesDown() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    int present = 0;
    double value = 0;
    KVSTATUS status = ReadNumber(kImagesHigh, &value, &present);
    if (status != KVNOERROR)
        throw status;
    return present ? CountOf(value) : 0;
}

KVSTATUS KVImageResourceBody::SetImagesAcross(unsigned long count) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Changes the item in the open note; the note still has to be saved for the change to last.
    // The value is not checked, so 0 is stored as given.
    return KVReturnError(WriteNumber(this, kImagesWide, double(count), kSetterFlags));
}

KVSTATUS KVImageResourceBody::SetImagesDown(unsigned long count) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    return KVReturnError(WriteNumber(this, kImagesHigh, double(count), kSetterFlags));
}

// Joins all entries, unlike LoadImageProperties, which keeps the first alone. Failures are thrown,
// since the string result leaves no room for a status; ExportImage catches them for that reason.
KVString KVImageResourceBody::GetImageFilename() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (!HasItem(KVString(kImageNames)))
        return KVString("");
    KVText names;
    KVString joined;
    KVSTATUS status = GetItem(KVString(kImageNames), &names);
    if (status == KVNOERROR)
        status = names.GetText(&joined, KVString(";"));
    if (status != KVNOERROR)
        throw status;
    return joined;
}

uint32_t KVImageResourceBody::GetImageFormat() {
    CDIMAGEHEADER header{};
    KVSTATUS status = HeadersReadODS(nullptr, &header);
    if (status != KVNOERROR)
        throw status;
    // Any type in the image header other than GIF and JPEG is answered as KVIMAGERESOURCE_OTHER
    // rather than as an error.
    return header.ImageType == CDIMAGETYPE_GIF    ? KVIMAGERESOURCE_GIF
           : header.ImageType == CDIMAGETYPE_JPEG ? KVIMAGERESOURCE_JPEG
                                                  : KVIMAGERESOURCE_OTHER;
}

// ---- The picture -----------------------------------------------------------------------

KVSTATUS KVImageResourceBody::StorePicture(KVRTObjectBody *graphic, const KVString &name, bool written) {
    // A handle on the graphic for the whole call. It is declared before item and drop and
    // therefore destroyed after both, so the body stays held while the item's tree is emptied and
    // dropped.
    KVRTObject hold(graphic);
    KVRichText item;
    // The new item replaces every stored "$ImageData" only now that the
    // new picture is whole.
    KVSTATUS status = CreateItem(KVString(kImageData), &item, 0, KVITEMOPTION_REPLACE_SAME_NAME);
    if (status != KVNOERROR)
        return status;
    KVRTBaseContainerBody *top = item.GetRTContainer().GetRTBaseContainerBody();
    if (top == nullptr)
        return KVERR_OBJECT_NOT_INITIALIZED;
    // The tree's graphic holds no segments of a picture written from the
    // file: once it is written (or fails), nothing reads or writes it again.
    struct DropTree {
        // Runs at every way out below, early returns and exceptions included. As drop is declared
        // after item, it is destroyed first, while the rich-text body it points to still exists. A
        // null body, for a graphic already read whole, does nothing.
        KVRichTextBody *body;
        ~DropTree() {
            if (body != nullptr)
                body->DropTree();
        }
    } drop{written ? item.GetRichTextBody() : nullptr};
    // The picture alone: no paragraph records around it.
    top->RemoveAllChildren();
    // Save turns the tree into the item's values. With written set, this is also the moment the
    // picture's bytes are drawn from the file, so the caller must keep the file open until
    // StorePicture returns.
    status = top->AppendChild(graphic);
    if (status == KVNOERROR)
        status = item.Save();
    // The name follows only after the picture has been saved, so a failed save does not put the
    // new file name beside an older picture.
    KVText names;
    if (status == KVNOERROR)
        status = names.SetValue(name, 1);
    if (status == KVNOERROR)
        status =
            CreateItem(KVString(kImageNames), names, kNamesFlags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

KVSTATUS KVImageResourceBody::RefreshImage(const KVString &path) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (path.IsNull() || path.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // The last part of the path serves twice: its extension decides the picture type, and it
    // becomes the "$ImageNames" entry. The bytes of the file are not consulted for the type in
    // this function. Checking the name before the file is opened refuses a wrong extension without
    // touching the file.
    const KVString fileName = KVExtractFilename(path);
    KVGRAPHICTYPE type = KVGRAPHICTYPE_GIF;
    KVSTATUS status = ImageTypeOf(fileName, &type);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVFile file(path);
    if ((status = file.Open(KVFILEOPENMODE_READ_BINARY)) != KVNOERROR)
        return status;
    uint32_t size = 0;
    status = file.GetOffset(&size);
    // An empty file is refused before "$ImageData" is touched.
    if (status == KVNOERROR && size == 0)
        status = KVERR_INVALID_PARAMETER;
    // A note without a picture yet (a new image resource) takes the file's
    // bytes straight into its item values as they are written: read once,
    // written once. A picture being replaced is read whole first (segment by
    // segment into a record file, never the whole file in memory), so that a
    // file that fails half way leaves the old picture.
    const bool written = !HasItem(KVString(kImageData));
    KVRTObject graphic;
    if (status == KVNOERROR) {
        // What building the graphic or storing it throws is turned into a status here, so that
        // control still reaches the Close below.
        try {
            CDGRAPHIC record;
            SetGraphicRecordDefaults(&record);
            graphic = KVRTObject(new KVGraphicBody(record));
            // Hands the file out piece by piece in its order; the graphic calls it for as many
            // bytes as it wants. The lambda ends with the try block, so a graphic that still has
            // to read from it must be stored before that.
            auto read = [&](char *buffer, uint32_t count) { return file.Read(count, buffer); };
            auto *body = static_cast<KVGraphicBody *>(graphic.GetRTObjectBody());
            // SetImageWrittenFrom leaves the reading to the later write of the item, which is why
            // StorePicture follows inside this block with the file still open. SetImageFrom reads
            // everything now, so its graphic can wait until the file is closed.
            status =
                written ? body->SetImageWrittenFrom(size, type, read) : body->SetImageFrom(size, type, read);
            if (status == KVNOERROR && written)
                status = StorePicture(body, fileName, true);
        } catch (KVSTATUS thrown) {
            status = thrown;
        } catch (const std::bad_alloc &) {
            status = KVERR_NO_MEMORY;
        }
    }
    // Closed on success and failure alike. A close error is reported only when nothing failed
    // before it, so the first cause is kept.
    KVSTATUS closed = file.Close();
    if (status == KVNOERROR)
        status = closed;
    // The replacement path: the old picture is given up only after the new one was read to its end
    // and the file closed without error.
    if (status == KVNOERROR && !written)
        status = StorePicture(graphic.GetRTObjectBody(), fileName);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVImageResourceBody::SetGraphic(const KVString &name, KVGraphic &graphic) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    if (graphic.GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // A copy is stored because StorePicture puts the graphic it is given into the item's tree; the
    // caller's graphic stays where it is. The name is taken as given, without the extension test
    // RefreshImage makes.
    KVRTObject copy;
    KVSTATUS status = copy.Copy(graphic);
    if (status == KVNOERROR)
        status = StorePicture(copy.GetRTObjectBody(), name);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// The graphic found lies in the tree of *item, so the caller keeps both handles for as long as it
// uses the graphic. A note without "$ImageData" is answered like a damaged picture, with
// KVERR_OBJECT_CORRUPTED.
KVSTATUS KVImageResourceBody::FindPicture(KVRichText *item, KVRTObject *graphic) {
    if (!HasItem(KVString(kImageData)))
        return KVERR_OBJECT_CORRUPTED;
    KVItem stored;
    if (GetItem(KVString(kImageData), &stored) != KVNOERROR)
        return KVERR_OBJECT_CORRUPTED;
    // A picture item that is no rich text, or whose records cannot be read,
    // is a damaged picture: answered, never thrown.
    try {
        *item = KVRichText(stored);
        KVRTBaseContainerBody *top =
            item->IsNull() ? nullptr : item->GetRTContainer().GetRTBaseContainerBody();
        // The order matters: a tree must exist, then a first child, before its type is asked.
        // Callers rely on the type test when they cast the graphic to KVRTBaseContainerBody. Only
        // the first child is considered.
        if (top == nullptr || top->GetChildCount() == 0 || !top->GetChild(0)->IsType(KVRTTYPE_GRAPHIC))
            return KVERR_OBJECT_CORRUPTED;
        *graphic = KVRTObject(top->GetChild(0));
    } catch (KVSTATUS) {
        return KVERR_OBJECT_CORRUPTED;
    } catch (const std::bad_alloc &) {
        // Kept apart from the damaged case, since lack of memory says nothing about the picture.
        return KVERR_NO_MEMORY;
    }
    return KVNOERROR;
}

KVSTATUS KVImageResourceBody::HeadersReadODS(CDGRAPHIC *graphic, CDIMAGEHEADER *header) {
    KVRichText item;
    KVRTObject found;
    KVSTATUS status = FindPicture(&item, &found);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The image header is expected as the graphic's first child, so a graphic without children
    // fails before GetChild(0) is asked for.
    const auto *body = static_cast<const KVRTBaseContainerBody *>(found.GetRTObjectBody());
    CDGRAPHIC record;
    CDIMAGEHEADER first;
    if (body->ReadODS(ODS_CDGRAPHIC, &record, 0, 1) != KVNOERROR ||
        record.Header.Signature != SIG_CD_GRAPHIC || body->GetChildCount() == 0 ||
        body->GetChild(0)->ReadODS(ODS_CDIMAGEHEADER, &first, 0, 1) != KVNOERROR ||
        first.Header.Signature != SIG_CD_IMAGEHEADER)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // Both records are read into locals and copied out only after both passed, so on a failure the
    // caller's structs are unchanged.
    if (graphic != nullptr)
        *graphic = record;
    if (header != nullptr)
        *header = first;
    return KVNOERROR;
}

namespace {
// Bytes bound for a file, gathered and written in pieces of kGathered: a
// picture comes in segments of at most 10 kB, and a system call for each
// 64 kB of the stream's buffer (with a copy into it) costs more than the
// bytes on this way. Whatever is gathered is written by Flush, which the
// owner calls at the end and after a failure alike, so that the file holds
// the same bytes as when each segment was written at once.
class GatheredWrite {
public:
    // This is 262144 bytes, enough for at least 25 segments of 10 kB in one write.
    static constexpr uint32_t kGathered = 256 * 1024;

    // The file is borrowed: it has to be open and outlive this object. There is no destructor that
    // flushes, so the owner must call Flush or lose what is still gathered.
    explicit GatheredWrite(KVFile *file) : file_(file) {}
    // Copying is ruled out because two copies would each write the same gathered bytes.
    GatheredWrite(const GatheredWrite &) = delete;
    GatheredWrite &operator=(const GatheredWrite &) = delete;

    // Room for size more bytes, writing out what is gathered first when
    // they do not fit: *at receives where they go, taken by Used(size).
    KVSTATUS Room(uint32_t size, uint8_t **at) {
        // With 260000 bytes gathered and 10000 more asked for, 270000 exceeds 262144, so the
        // 260000 are written and the new bytes start at the front of the buffer.
        if (used_ + size > bytes_.size() && used_ > 0) {
            if (const KVSTATUS status = Flush())
                return status;
        }
        // True at the first use and for a piece larger than the buffer, for example 300000 bytes.
        // Whatever was gathered has been flushed above by then, so used_ is 0 when the buffer
        // grows. The pointer handed out holds only until the next call of Room, which may move the
        // buffer.
        if (size > bytes_.size()) {
            try {
                bytes_.resize(std::max(size, kGathered));
            } catch (const std::bad_alloc &) {
                return KVERR_NO_MEMORY;
            }
        }
        *at = bytes_.data() + used_;
        return KVNOERROR;
    }
    // Separate from Room so that a caller can fill the space and then decide: if reading into it
    // fails, Used is not called and those bytes do not reach the file.
    void Used(uint32_t size) { used_ += size; }
    KVSTATUS Append(uint32_t size, const uint8_t *bytes) {
        uint8_t *at = nullptr;
        if (const KVSTATUS status = Room(size, &at))
            return status;
        std::memcpy(at, bytes, size);
        Used(size);
        return KVNOERROR;
    }
    KVSTATUS Flush() {
        if (used_ == 0)
            return KVNOERROR;
        const uint32_t size = used_;
        // Reset before the write, so that the closing Flush after a failed write does not write
        // the same bytes again. That closing Flush then answers KVNOERROR, so the caller must keep
        // the status of the first failure.
        used_ = 0;
        return file_->Write(size, bytes_.data());
    }

private:
    KVFile *file_;
    std::vector<uint8_t> bytes_;
    // Bytes gathered at the front of bytes_ and not yet written; at most bytes_.size().
    uint32_t used_ = 0;
};

// Writes the picture of stored rich text to the file straight from its
// values, one at a time (each continuation value let go once read), when
// the records are the plain form a picture is saved in: the graphic record,
// its image header, then image segments only. KVWARN_NOT_FOUND when they
// are anything else, damaged ones included (what was written is to be
// thrown away: the tree's way takes over and answers for them); a segment
// whose data does not fit it: KVERR_OBJECT_CORRUPTED, as the tree's way
// answers; a value the note cannot give or a failed write: its status.
KVSTATUS StreamStoredPicture(KVRichTextBody *body, KVFile *file) {
    const uint32_t fixed = ODSLength(ODS_CDIMAGESEGMENT);
    // The required order of records. next moves from 0 to 2 and then stays, so from the third
    // record on nothing but image segments is accepted.
    const struct {
        uint16_t signature;
        uint32_t least; // the shortest record the reader takes for it
    } expected[] = {{SIG_CD_GRAPHIC, ODSLength(ODS_CDGRAPHIC)},
                    {SIG_CD_IMAGEHEADER, ODSLength(ODS_CDIMAGEHEADER)},
                    {SIG_CD_IMAGESEGMENT, fixed}};
    size_t next = 0; // index into expected; 2 from the first segment on
    KVSTATUS result = KVNOERROR;
    GatheredWrite out(file);
    // Called once for each stored value. next, result and out live outside the lambda, so a
    // picture continued in a further value goes on with its segments there. Returning false stops
    // the visit, with the reason left in result.
    KVSTATUS read = body->VisitValues(0, [&](const uint8_t *p, uint32_t size) {
        // The records begin behind the first two bytes of a value. Each turn advances by at least
        // the shortest length allowed for the record, so the loop ends.
        for (uint32_t offset = 2; offset < size;) {
            uint16_t signature = 0;
            uint32_t length = 0, header = 0;
            if (!KVReadCDHeader(p + offset, size - offset, &signature, &length, &header) ||
                signature != expected[next].signature || length < expected[next].least) {
                result = KVWARN_NOT_FOUND;
                return false;
            }
            // Records are padded to even length: 5001 takes up 5002 bytes, 5000 stays 5000. The
            // min covers a last record whose padding byte is not there.
            const uint32_t stored = std::min((length + 1) & ~1u, size - offset);
            if (next == 2) {
                CDIMAGESEGMENT segment;
                // ODSReadMemory moves the pointer it is given, so it gets a pointer of its own,
                // and p and offset keep marking the start of the record.
                void *at = const_cast<uint8_t *>(p + offset);
                ODSReadMemory(&at, ODS_CDIMAGESEGMENT, &segment, 1);
                // What follows the fixed part is the room for data; a larger DataSize would make
                // Append read past the record. The length test above has already ensured that the
                // record is as long as its fixed part.
                if (segment.DataSize > stored - fixed) {
                    result = KVERR_OBJECT_CORRUPTED;
                    return false;
                }
                if (segment.DataSize != 0)
                    result = out.Append(segment.DataSize, p + offset + fixed);
                if (result != KVNOERROR)
                    return false;
            } else {
                ++next;
            }
            offset += stored;
        }
        return true;
    });
    // Comes before any result is looked at, so the gathered bytes are written even after a
    // failure. A failure to read the note outranks the others, then the reason the visit stopped,
    // then this flush.
    const KVSTATUS flushed = out.Flush();
    if (read != KVNOERROR)
        return read;
    if (result == KVNOERROR)
        result = flushed;
    // Values that ended before both the graphic and its image header were seen are not the plain
    // form either, so the caller is sent to the tree.
    return result == KVNOERROR && next != 2 ? KVSTATUS(KVWARN_NOT_FOUND) : result;
}
} // namespace

KVSTATUS KVImageResourceBody::ExportImage(const KVString &directory, const KVString &name) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    KVString fileName = name;
    if (fileName.IsNull() || fileName.GetByteCount() == 0) {
        // The stored name comes from the note: only its last part is used.
        try {
            fileName = KVExtractFilename(GetImageFilename());
        } catch (KVSTATUS) {
            // Whatever kept the stored name from being read, the caller gets the one status for a
            // resource that cannot be exported.
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        }
        // The name came out of the note, so it is tested again after the reduction to its last
        // part; one that does not pass ends the export before a path is built.
        if (!KVIsPlainFileName(fileName))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    KVString folder;
    AddSlash(directory, &folder);
    std::string path(folder.GetTextPtr(), folder.GetByteCount());
    path.append(fileName.GetTextPtr(), fileName.GetByteCount());
    // Written beside the path and renamed to it when whole: a failed export
    // leaves no file behind, empty or cut, and a file already there as it
    // was.
    const KVString target(reinterpret_cast<const int *>(path.c_str()));
    // A stored picture not read into a tree is written out value by value,
    // so that the whole picture is never in memory.
    KVItem stored;
    // The class ID is checked before the cast below. When any of these tests fails, the export
    // does not stop here but goes on to the tree's way, which gives the error.
    if (HasItem(KVString(kImageData)) && GetItem(KVString(kImageData), &stored) == KVNOERROR &&
        stored.GetItemBody() != nullptr && stored.GetItemBody()->GetClassID() == KVCLASSID_RichTextBody) {
        KVRichTextBody *body = static_cast<KVRichTextBody *>(stored.GetItemBody());
        // Once the tree has been read or changed, it may differ from the stored values, so the
        // picture is then taken from the tree.
        if (!body->IsInitialized() && !body->IsDirty()) {
            const KVSTATUS status =
                KVWriteFileReplacing(target, [&](KVFile &file) { return StreamStoredPicture(body, &file); });
            // KVWARN_NOT_FOUND is the one status that leads on to the tree; the failed write has
            // left the target as it was. Success and every other error end the export here.
            if (status != KVWARN_NOT_FOUND)
                return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
        }
    }
    KVRichText item;
    KVRTObject found;
    KVSTATUS status = FindPicture(&item, &found);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const KVRTObjectBody *graphic = found.GetRTObjectBody();
    // FindPicture checks the graphic's type but not that it has children; without this test a
    // graphic without any would be exported as an empty file.
    if (static_cast<const KVRTBaseContainerBody *>(graphic)->GetChildCount() == 0)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    status = KVWriteFileReplacing(target, [&](KVFile &file) { return KVWriteImageSegments(graphic, &file); });
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVImageResourceBody::GetRTImageResource(unsigned long width, unsigned long height,
                                                 KVGraphic *graphic) {
    // Checked before the picture is looked up, and *graphic is assigned only at the end, so on
    // failure the caller's graphic keeps what it held.
    if (graphic == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDIMAGEHEADER header{};
    KVSTATUS status = HeadersReadODS(nullptr, &header);
    // HeadersReadODS has already passed its status through KVReturnError, so it is returned as it
    // is. A resource without a readable picture ends here, although only the image type is needed
    // from it.
    if (status != KVNOERROR)
        return status;
    try {
        // The new graphic carries the resource's name, the size and the type, not the image bytes.
        // Only JPEG is told apart; any other stored type goes out as GIF.
        const KVGRAPHICTYPE type =
            header.ImageType == CDIMAGETYPE_JPEG ? KVGRAPHICTYPE_JPEG : KVGRAPHICTYPE_GIF;
        *graphic = KVGraphic(new KVGraphicBody(GetName(), width, height, type));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVWriteImageSegments(const KVRTObjectBody *graphic, KVFile *file) {
    const uint32_t fixed = ODSLength(ODS_CDIMAGESEGMENT);
    // Each segment's data is read into the gathered bytes and written from
    // there: a record kept in a record file stays there.
    GatheredWrite out(file);
    auto write = [&](const KVRTObjectBody *record) {
        CDIMAGESEGMENT segment;
        // The record size is compared with the fixed part before the subtraction, because the
        // unsigned difference would wrap for a shorter record and let any DataSize pass.
        if (record->ReadODS(ODS_CDIMAGESEGMENT, &segment, 0, 1) != KVNOERROR ||
            record->GetRecordSize() < fixed || segment.DataSize > record->GetRecordSize() - fixed)
            return KVSTATUS(KVERR_OBJECT_CORRUPTED);
        // The explicit KVSTATUS gives all returns of the lambda the same type, which its deduced
        // result requires. A segment without data is skipped, not refused.
        if (segment.DataSize == 0)
            return KVSTATUS(KVNOERROR);
        uint8_t *at = nullptr;
        KVSTATUS status = out.Room(segment.DataSize, &at);
        // The data is read from behind the fixed part straight into the gathered bytes. Used
        // follows only a successful read, so a half-read segment is not written.
        if (status == KVNOERROR && (status = record->Read(segment.DataSize, at, fixed)) == KVNOERROR)
            out.Used(segment.DataSize);
        return status;
    };
    const auto *container = static_cast<const KVRTBaseContainerBody *>(graphic);
    KVSTATUS status = KVNOERROR;
    // The image header is also a child of the graphic; the signature test passes over it and over
    // anything else that is no segment.
    for (uint32_t i = 0; status == KVNOERROR && i < container->GetChildCount(); ++i)
        if (container->GetChild(i)->GetCDSignature() == SIG_CD_IMAGESEGMENT)
            status = write(container->GetChild(i));
    const KVRTBaseContainerBody *parent = graphic->GetParentBody();
    // Continues with the graphic's siblings, up to the first that is no segment. With the graphic
    // at index 0, segments at 1 and 2 and another record at 3, it writes 1 and 2. A graphic
    // outside any tree has no parent and ends with its own children.
    if (parent != nullptr)
        for (uint32_t i = static_cast<uint32_t>(parent->FindChild(graphic)) + 1;
             status == KVNOERROR && i < parent->GetChildCount() &&
             parent->GetChild(i)->GetCDSignature() == SIG_CD_IMAGESEGMENT;
             ++i)
            status = write(parent->GetChild(i));
    // Flushed even when a segment failed, but the earlier failure is the one returned.
    const KVSTATUS flushed = out.Flush();
    return status == KVNOERROR ? flushed : status;
}

// ---- Handle ----------------------------------------------------------------------------

#define KV_IMAGE_THROWN(Call)                                                                                \
    if (KVSTATUS status = CheckDesign())                                                                     \
        throw status;                                                                                        \
    return GetBody()->Call;
// For methods whose result is a KVSTATUS: a failed check of the handle is returned, where the
// other macro throws it. Both supply the final semicolon themselves, so the uses below have none.
#define KV_IMAGE_RETURNED(Call)                                                                              \
    if (KVSTATUS status = CheckDesign())                                                                     \
        return KVReturnError(status);                                                                        \
    return GetBody()->Call;

int KVImageResource::GetColorizeGrays() const {
    KV_IMAGE_THROWN(GetColorizeGrays())
}
void KVImageResource::SetColorizeGrays(int colorize) {
    KV_IMAGE_THROWN(SetColorizeGrays(colorize))
}
unsigned long KVImageResource::GetImagesAcross() const {
    KV_IMAGE_THROWN(GetImagesAcross())
}
unsigned long KVImageResource::GetImagesDown() const {
    KV_IMAGE_THROWN(GetImagesDown())} KVString KVImageResource::GetImageFilename() const {
    KV_IMAGE_THROWN(GetImageFilename())} uint32_t KVImageResource::GetImageFormat() const {
    KV_IMAGE_THROWN(GetImageFormat())} KVSTATUS KVImageResource::ExportImage(const KVString &directory,
                                                                             const KVString &name) const {
    // Uses the throwing form: a handle without an open note throws its KVSTATUS, while failures of
    // the export itself are returned.
    KV_IMAGE_THROWN(ExportImage(directory,
                                name))} KVSTATUS KVImageResource::SetImagesAcross(unsigned long count){
    KV_IMAGE_RETURNED(SetImagesAcross(count))} KVSTATUS KVImageResource::SetImagesDown(unsigned long count){
    KV_IMAGE_RETURNED(SetImagesDown(count))} KVSTATUS KVImageResource::RefreshImage(const KVString &path){
    KV_IMAGE_RETURNED(RefreshImage(path))} KVSTATUS KVImageResource::SetGraphic(const KVString &name,
                                                                                KVGraphic &graphic){
    KV_IMAGE_RETURNED(SetGraphic(name, graphic))} KVSTATUS
    KVImageResource::GetRTImageResource(unsigned long width, unsigned long height, KVGraphic *graphic) const {
    KV_IMAGE_RETURNED(GetRTImageResource(width, height, graphic))
}
#undef KV_IMAGE_THROWN
#undef KV_IMAGE_RETURNED

// ---- Database --------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateImage(const KVString &name, KVImageResource *image) {
    // CreateIn is given a function that builds the body and reports through *status, so the same
    // routine serves this form and the one with a path.
    return KVNamedDesignNote::CreateIn(
        this, name,
        [](KVDatabaseBody *db, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
            return new KVImageResourceBody(db, text, status);
        },
        image);
}

KVSTATUS KVDatabaseBody::CreateImage(const KVString &name, const KVString &path, KVImageResource *image) {
    return KVNamedDesignNote::CreateIn(
        this, name,
        [&path](KVDatabaseBody *db, const KVString &text, KVSTATUS *status) -> KVNamedDesignBody * {
            // A file not named is refused like a name not given: it makes
            // no empty image.
            if (path.IsNull()) {
                *status = KVERR_INVALID_PARAMETER;
                // Without a body the reason has to be in *status, which is set just before. The
                // captured path is a reference to the caller's argument.
                return nullptr;
            }
            return new KVImageResourceBody(db, text, path, status);
        },
        image);
}

KV_DATABASE_DESIGN_KIND(ImageExists, GetImage, DeleteImage, KVImageResource, KVNOTETYPE_IMAGERESOURCE)

KVSTATUS KVDatabase::GetImages(KVImageResourceArray *images) const {
    // GetDesignNotes is asked for notes of the image resource type with an empty name, so the name
    // does not narrow the choice.
    return Forward([&](KVDatabaseBody *db) {
        return db->GetDesignNotes(KVNOTETYPE_IMAGERESOURCE, images, KVString(), 0);
    });
}

KVSTATUS KVDatabaseBody::CreateImage(KVImageResource &source, KVImageResource *image) {
    // The class ID and the member that writes marked properties are the parts of the copy
    // particular to image resources; KVCopyResource is the shared routine.
    return KVCopyResource(this, KVCLASSID_ImageResourceBody, source, image,
                          &KVImageResourceBody::SyncImageProperties);
}
