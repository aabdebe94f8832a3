// Image and applet resources: pictures imported in segments and exported
// byte for byte, refused files that leave the stored picture alone, the
// display properties read from stored items, and applets whose files are
// attached, listed, reordered, removed and extracted at their saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../richtext/objects/graphics/picrecords.h"
#include "folio/ods.h"
#include "folio/vix.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/resources/kvapplt.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvdbtest.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;

// Fixture of the image tests and base of the applet fixture. Tests make small files below the data
// directory, pass them to the database or a resource handle, and judge the result by exporting it
// again or by reading the stored items.
class ResourcesTest : public kvtest::OpenDatabaseTest {
protected:
    ResourcesTest() : OpenDatabaseTest("resources.vdb") {}
    void SetUp() override {
        // The base opens the database that Db() needs. A fatal failure in there ends the base
        // function but not this one, which is why it is asked for before Db() is used.
        OpenDatabaseTest::SetUp();
        // New image resources are signed when saved; these tests have no ID.
        if (!HasFatalFailure())
            Db()->SetSignDesignNotes(0);
    }

    // Runs through the shell: an existing directory is fine, and a name with a single quote in it
    // would end the quoting.
    std::string Dir(const std::string &name) {
        const std::string dir = DataDir().File(name);
        EXPECT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
        return dir;
    }
    // Replaces an existing file. The stream is a temporary, so the content is flushed and the file
    // closed when the statement ends.
    static void WriteFile(const std::string &path, const std::string &content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    // A file that does not exist reads as an empty string, just like an empty one. Tests below use
    // this to show that nothing was written at a path.
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Bytes that differ from one position to the next.
    static std::string Picture(size_t size) {
        std::string bytes(size, '\0');
        // Without the second term the pattern would repeat every 256 bytes, and since 10240 is 40
        // * 256 all full segments would be equal. With it byte 0 is 0 but byte 10240 is 40, so
        // segments swapped or repeated show up in a comparison.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }
    // Answers 0 for every failure, so tests read 0 as "not stored". Image and applet resources are
    // both found under the form class.
    NOTEID Find(const char *name) {
        NOTEID id = 0;
        return VIXFindDesignNote(DbHandle(), name, KVNOTECLASS_FORM, &id) == NOERROR ? id : 0;
    }
    // A stored image resource note with the items given.
    NOTEID StoredImage(std::vector<RawItem> items) {
        // The letters are the ones a new image resource gets. They make the opened note an image
        // resource body and not an ordinary form. The list is taken by value, so the caller's
        // table keeps its own items.
        items.push_back({"$TITLE", TYPE_TEXT, "Stored"});
        items.push_back({"$Flags", TYPE_TEXT, "CiQP34"});
        return StoreNote(KVNOTECLASS_FORM, items);
    }
    // The eight bytes of the double in the machine's own order, as the value of a number item.
    static std::string Number(double value) { return kvtest::Bytes(&value, sizeof value); }
    // Data size and segment size of each stored segment of the picture: the
    // graphic's own, then those stored after it.
    static std::vector<std::pair<int, int>> Segments(KVImageResource &image) {
        std::vector<std::pair<int, int>> sizes;
        KVItem item;
        // The first item of the name is enough to reach the whole picture, because its rich text
        // takes in the later values as well.
        EXPECT_EQ(KVNOERROR, image.GetItem(KVString("$ImageData"), &item));
        KVRichText rt(item);
        KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        // One graphic holds the whole picture, however many item values
        // it spans.
        EXPECT_EQ(1u, top->GetChildCount());
        EXPECT_TRUE(top->GetChild(0)->IsType(KVRTTYPE_GRAPHIC));
        const auto *graphic = static_cast<KVRTBaseContainerBody *>(top->GetChild(0));
        std::vector<const KVRTObjectBody *> records;
        for (uint32_t i = 0; i < graphic->GetChildCount(); ++i)
            records.push_back(graphic->GetChild(i));
        // Child 0 is the graphic, whose records were just taken. With the single child expected
        // above this loop adds nothing; it makes stray segments visible in the comparison when
        // that check fails.
        for (uint32_t i = 1; i < top->GetChildCount(); ++i)
            records.push_back(top->GetChild(i));
        for (const KVRTObjectBody *record : records) {
            CDIMAGESEGMENT segment;
            // The signature is tested first, so the header and other records are passed over
            // without being read as segments. A segment that cannot be read is left out and the
            // lists then differ.
            if (record->GetCDSignature() == SIG_CD_IMAGESEGMENT &&
                record->ReadODS(ODS_CDIMAGESEGMENT, &segment, 0, 1) == KVNOERROR)
                sizes.emplace_back(segment.DataSize, segment.SegSize);
        }
        return sizes;
    }
};

TEST_F(ResourcesTest, ImportedPicturesAreCutIntoSegmentsAndExportedEqual) {
    const std::string in = Dir("in"), out = Dir("out");
    // Each pair is data size and stored size. A full segment holds 10240 bytes and an odd last
    // piece is padded to an even size: 25 is stored as 26, and 10241 leaves 1 byte stored as 2.
    // 25000 is two full segments and 4520.
    const struct {
        size_t size;
        std::vector<std::pair<int, int>> segments;
    } cases[] = {
        {25, {{25, 26}}},
        {10240, {{10240, 10240}}},
        {10241, {{10240, 10240}, {1, 2}}},
        {25000, {{10240, 10240}, {10240, 10240}, {4520, 4520}}},
        // Larger than one item value: the picture spans several items.
        {200000, std::vector<std::pair<int, int>>(19, {10240, 10240})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // A name for each size keeps the lookup from finding the note of an earlier case.
        const std::string name = "logo" + std::to_string(c.size);
        const std::string bytes = Picture(c.size);
        WriteFile(in + "/" + name + ".GIF", bytes);
        // No handle is asked for, yet the lookup that follows finds the note: in this form the
        // call stores the resource itself.
        ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString(name.c_str()),
                                             KVString((in + "/" + name + ".GIF").c_str()), nullptr));
        KVImageResource image(Db(), Find(name.c_str()));
        ASSERT_EQ(KVNOERROR, image.Open());
        // The stored name is the last part of the path with its case kept. The bytes are no real
        // GIF, so the format can only have come from the extension, and capitals are accepted in
        // it.
        EXPECT_EQ(name + ".GIF", Str(image.GetImageFilename()));
        EXPECT_EQ(KVIMAGERESOURCE_GIF, image.GetImageFormat());
        std::vector<std::pair<int, int>> segments = c.segments;
        // The table's list holds 19 equal pairs, 19 * 10240 = 194560 bytes. The remaining 5440
        // have to be added by hand.
        if (c.size == 200000)
            segments.emplace_back(5440, 5440);
        EXPECT_EQ(segments, Segments(image));
        // The graphic record is not wanted, so null is passed for it and the image header alone is
        // read.
        CDIMAGEHEADER header;
        ASSERT_EQ(KVNOERROR, image.GetBody()->HeadersReadODS(nullptr, &header));
        EXPECT_EQ(c.size, header.ImageDataSize);
        EXPECT_EQ(segments.size(), header.SegCount);
        // The import finds no dimensions for these made-up bytes, and the header then carries
        // zeros.
        EXPECT_EQ(0, header.Width);
        EXPECT_EQ(0, header.Height);
        // The stored name, and a name given.
        ASSERT_EQ(KVNOERROR, image.ExportImage(KVString(out.c_str()), KVString("")));
        // Compared as a truth value, so a failure does not print up to 200000 bytes of binary.
        EXPECT_TRUE(bytes == ReadFile(out + "/" + name + ".GIF"));
        // A directory is accepted with or without its closing slash. The name given here takes the
        // place of the stored one.
        ASSERT_EQ(KVNOERROR, image.ExportImage(KVString((out + "/").c_str()), KVString("copy.gif")));
        EXPECT_TRUE(bytes == ReadFile(out + "/copy.gif"));
    }
}

// A new image resource reads its file straight into the item values it
// writes; a picture replacing another is read into a graphic first. Both
// store the same values, and the resource just made answers for its
// picture at once (read from those values).
TEST_F(ResourcesTest, APictureWrittenFromItsFileIsStoredAsAReplacingOneIs) {
    const std::string in = Dir("in"), out = Dir("out");
    WriteFile(in + "/first.GIF", Picture(40));
    // Odd and even last pieces, several item values, a record file's size.
    for (const size_t size : {size_t{1}, size_t{10241}, size_t{200000}, size_t{KVRT_RECORD_FILE_FROM + 3}}) {
        SCOPED_TRACE(size);
        const std::string bytes = Picture(size), file = in + "/pic" + std::to_string(size) + ".GIF";
        WriteFile(file, bytes);
        // One resource per route: "made" gets the tested file at its creation, "replaced" starts
        // with a 40-byte picture and gets the tested file afterwards.
        KVImageResource made, replaced;
        ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString(("Made" + std::to_string(size)).c_str()),
                                             KVString(file.c_str()), &made));
        ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString(("Replaced" + std::to_string(size)).c_str()),
                                             KVString((in + "/first.GIF").c_str()), &replaced));
        ASSERT_EQ(KVNOERROR, replaced.RefreshImage(KVString(file.c_str())));
        ASSERT_EQ(KVNOERROR, replaced.Save());
        CDIMAGEHEADER header;
        // Asked before any save or reopen, so the answer has to come from the values the creation
        // has just written.
        ASSERT_EQ(KVNOERROR, made.GetBody()->HeadersReadODS(nullptr, &header));
        EXPECT_EQ(size, header.ImageDataSize);
        ASSERT_EQ(KVNOERROR, made.ExportImage(KVString(out.c_str()), KVString("made.gif")));
        EXPECT_TRUE(bytes == ReadFile(out + "/made.gif"));
        // Reading and exporting came first on purpose: this save must still leave the same values
        // behind.
        ASSERT_EQ(KVNOERROR, made.Save());
        // Both are read back from the database by ID, so stored bytes are compared and not what
        // the two handles hold in memory.
        const auto written = kvtest::ItemsNamed(ReadNote(made.GetNoteID()), "$ImageData"),
                   built = kvtest::ItemsNamed(ReadNote(replaced.GetNoteID()), "$ImageData");
        // An equal number of values means the picture was split at the same places. It also has to
        // hold before the loop indexes both lists.
        ASSERT_EQ(built.size(), written.size());
        for (size_t i = 0; i < built.size(); ++i)
            EXPECT_TRUE(built[i].data == written[i].data) << "value " << i;
        // Reopened, the resource answers with the same picture.
        KVImageResource again(Db(), made.GetNoteID());
        ASSERT_EQ(KVNOERROR, again.Open());
        // Exported under a new name, so the file left by the first export cannot pass for this
        // one.
        ASSERT_EQ(KVNOERROR, again.ExportImage(KVString(out.c_str()), KVString("again.gif")));
        EXPECT_TRUE(bytes == ReadFile(out + "/again.gif"));
    }
}

// A graphic whose segments its write reads: a reader failing half way fails
// the item's save with its status and leaves none of the picture in the
// note; a scratch write is refused before the reader is used.
TEST_F(ResourcesTest, AGraphicWrittenFromAFailingReaderStoresNothingOfIt) {
    KVImageResource image;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Empty"), &image));
    KVRichText item;
    // Creates the empty rich text item in the note. It is the one value expected to be left at the
    // end.
    ASSERT_EQ(KVNOERROR, image.CreateItem(KVString("Picture"), &item, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    CDGRAPHIC record;
    KVImageResourceBody::SetGraphicRecordDefaults(&record);
    KVGraphic graphic(new KVGraphicBody(record));
    const std::string bytes = Picture(100000);
    // The lambda holds both by reference: the position moves on with each piece delivered, and the
    // counter lets the checks below see whether the reader was used.
    size_t at = 0, reads = 0;
    ASSERT_EQ(KVNOERROR, graphic.GetGraphicBody()->SetImageWrittenFrom(
                             bytes.size(), KVGRAPHICTYPE_GIF, [&](char *buffer, uint32_t count) -> KVSTATUS {
                                 // The fifth call fails before it copies anything, after four
                                 // pieces have been handed over.
                                 if (++reads == 5)
                                     return KVERR_FILE_READ;
                                 // Copies without checking the end, so the writer may not ask for
                                 // more than the size announced above in total.
                                 std::memcpy(buffer, bytes.data() + at, count);
                                 at += count;
                                 return KVNOERROR;
                             }));
    KVCompositeDataArray scratch;
    EXPECT_NE(KVNOERROR, KVGetCDRecords(graphic.GetGraphicBody(), &scratch));
    // The reader moves forward and cannot start again, so a scratch write that used it would take
    // the bytes away from the real one.
    EXPECT_EQ(0u, reads);
    KVRTBaseContainerBody *top = item.GetRTContainer().GetRTBaseContainerBody();
    ASSERT_EQ(KVNOERROR, top->AppendChild(graphic.GetGraphicBody()));
    // The status of the reader comes out of the save unchanged, not replaced by a general one.
    EXPECT_EQ(KVERR_FILE_READ, item.Save());
    // The failed call was the last. The writer does not try the reader again or go on to the next
    // segment.
    EXPECT_EQ(5u, reads);
    // A later write finds the segments gone rather than writing the header
    // alone.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, item.Save());
    // No sixth call: the second save is refused before it turns to the reader.
    EXPECT_EQ(5u, reads);
    // The note holds the empty rich text the item was made with, alone.
    std::vector<DWORD> lengths;
    // The items are walked with the database functions on the open note, so the check does not
    // depend on the rich text object whose save failed.
    NOTEHANDLE note = image.GetBody()->GetNoteHandle();
    BLOCKID found = {}, value = {};
    DWORD length = 0;
    // The length argument 7 is the length of "Picture". Each step passes the item found last and
    // gets the next one in the same variable, until no more item of that name is found.
    for (STATUS s = VDBItemInfo(note, "Picture", 7, &found, nullptr, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, found, "Picture", 7, &found, nullptr, &value, &length))
        lengths.push_back(length);
    // One value shorter than 1000 bytes cannot contain a full segment of 10240, so none of the
    // pieces already read was left behind.
    ASSERT_EQ(1u, lengths.size());
    EXPECT_GT(1000u, lengths[0]);
}

TEST_F(ResourcesTest, RefusedFilesLeaveTheStoredPictureAsItWas) {
    const std::string in = Dir("in");
    const std::string picture = Picture(300);
    WriteFile(in + "/logo.JPG", picture);
    // "gif" and "logoXgif" end in the right letters without a dot, which is not enough for an
    // extension. "missing.GIF" of the table below is left out here, so that opening it fails.
    for (const char *name : {"logo.JPEG", "logo.BMP", "logo.PNG", "gif", "logoXgif", "empty.GIF"})
        WriteFile(in + "/" + name, std::string(name).find("empty") == 0 ? "" : "data");
    KVImageResource image;
    // ".JPG" is an accepted extension, while ".JPEG" is among the refused ones below.
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), KVString((in + "/logo.JPG").c_str()), &image));
    EXPECT_EQ(KVIMAGERESOURCE_JPEG, image.GetImageFormat());
    const struct {
        const char *file;
        KVSTATUS expected;
    } cases[] = {
        {"logo.JPEG", KVERR_INVALID_PARAMETER},
        {"logo.BMP", KVERR_BMP_IMAGE_NOT_SUPPORTED},
        {"logo.PNG", KVERR_UNSUPPORTED_FILE_FORMAT},
        {"gif", KVERR_INVALID_PARAMETER},
        {"logoXgif", KVERR_INVALID_PARAMETER},
        {"empty.GIF", KVERR_INVALID_PARAMETER},
        {"missing.GIF", KVERR_FILE_OPEN},
    };
    // All cases run on the same handle, so a refusal that damaged name or format would also show
    // in the cases after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.expected, image.RefreshImage(KVString((in + "/" + c.file).c_str())));
        EXPECT_EQ("logo.JPG", Str(image.GetImageFilename()));
        EXPECT_EQ(KVIMAGERESOURCE_JPEG, image.GetImageFormat());
    }
    // An empty path has a status of its own, different from the one for a name without a usable
    // extension.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, image.RefreshImage(KVString("")));
    // A file name not given is refused, not taken for an empty image.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateImage(KVString("Unnamed"), KVString(), nullptr));
    // The refusal comes before anything is stored, so no note without a picture is left under the
    // name.
    EXPECT_EQ(0u, Find("Unnamed"));
    // A new resource of a refused file is not stored.
    EXPECT_EQ(KVERR_BMP_IMAGE_NOT_SUPPORTED,
              db_.CreateImage(KVString("Bad"), KVString((in + "/logo.BMP").c_str()), nullptr));
    EXPECT_EQ(0u, Find("Bad"));
    // A file of a directory with a colon or backslash in its path is named
    // by its last part.
    WriteFile(in + "/a:b\\logo.GIF", picture);
    // On disk this is one file called a:b\logo.GIF. It is opened by its full path but stored under
    // the part after the backslash.
    ASSERT_EQ(KVNOERROR, image.RefreshImage(KVString((in + "/a:b\\logo.GIF").c_str())));
    EXPECT_EQ("logo.GIF", Str(image.GetImageFilename()));
}

// A body made from a name alone is a resource without a picture, with the
// same letters and display defaults as one made with a file.
TEST_F(ResourcesTest, ANewBodyFromANameAloneHasNoPicture) {
    KVSTATUS status = KVNOERROR;
    // A constructor has no return value, so its outcome arrives through the status pointer and is
    // checked before the body is used.
    auto *body = new KVImageResourceBody(Db(), KVString("Bare"), &status);
    ASSERT_EQ(KVNOERROR, status);
    KVImageResource image;
    image = body;
    EXPECT_EQ(1u, image.GetImagesAcross());
    EXPECT_EQ(1u, image.GetImagesDown());
    EXPECT_EQ("CiQP34", body->GetFlags());
    // The getter returns the format itself and has no room for a status, so a resource without a
    // picture is reported by throwing.
    EXPECT_THROW(image.GetImageFormat(), KVSTATUS);
}

TEST_F(ResourcesTest, DisplayPropertiesAreReadFromTheStoredItems) {
    // The notes are stored item by item, because the setters would not produce values such as 2.9
    // or -1. Items that are left out read as zero or as an empty name.
    const struct {
        const char *what;
        std::vector<RawItem> items;
        // Fractions are cut off, so 2.9 becomes 2. A negative count wraps round as a 32-bit
        // number: -1 reads as 0xFFFFFFFF, also where unsigned long is wider.
        unsigned long across, down;
        // 1 alone switches this on. A stored 2 reads as 0.
        int colorize;
        // Several stored names are joined with a semicolon.
        const char *names;
    } cases[] = {
        {"no items", {}, 0, 0, 0, ""},
        {"fractions and a negative count",
         {{"$ImagesWide", TYPE_NUMBER, Number(2.9)}, {"$ImagesHigh", TYPE_NUMBER, Number(-1.0)}},
         2,
         0xFFFFFFFFul,
         0,
         ""},
        {"colorize 2 is not 1", {{"$ImagesColorize", TYPE_NUMBER, Number(2)}}, 0, 0, 0, ""},
        {"colorize 1", {{"$ImagesColorize", TYPE_NUMBER, Number(1)}}, 0, 0, 1, ""},
        {"two names",
         {{"$ImageNames", TYPE_TEXT_LIST, kvtest::TextList({"a.gif", "b.gif"})}},
         0,
         0,
         0,
         "a.gif;b.gif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVImageResource image(Db(), StoredImage(c.items));
        ASSERT_EQ(KVNOERROR, image.Open());
        // Confirms that the stored letters led to the image resource class before its own getters
        // are used.
        ASSERT_EQ(KVCLASSID_ImageResourceBody, image.GetBody()->GetClassID());
        EXPECT_EQ(c.across, image.GetImagesAcross());
        EXPECT_EQ(c.down, image.GetImagesDown());
        EXPECT_EQ(c.colorize, image.GetColorizeGrays());
        EXPECT_EQ(c.names, Str(image.GetImageFilename()));
        // Without a picture the format cannot be read.
        EXPECT_THROW(image.GetImageFormat(), KVSTATUS);
    }
    // A new resource starts with one image across and down.
    KVImageResource fresh;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Fresh"), &fresh));
    // The 1 is set when a resource is made. A stored note without the item reads as 0, as in the
    // table's first case.
    EXPECT_EQ(1u, fresh.GetImagesAcross());
    EXPECT_EQ(1u, fresh.GetImagesDown());
    // Its letters are written in their fixed order.
    ASSERT_EQ(KVNOERROR, fresh.Save());
    EXPECT_EQ("CiQP34", kvtest::ItemsNamed(ReadNote(fresh.GetNoteID()), "$Flags").at(0).data);
    // The setter follows the same rule as the reader: a value other than 1 counts as off.
    fresh.SetColorizeGrays(2);
    EXPECT_EQ(0, fresh.GetColorizeGrays());
    fresh.SetColorizeGrays(1);
    EXPECT_EQ(1, fresh.GetColorizeGrays());
    ASSERT_EQ(KVNOERROR, fresh.SetImagesAcross(4));
    EXPECT_EQ(4u, fresh.GetImagesAcross());
    // A handle without a note: thrown by getters, returned by the others.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVImageResource().SetImagesDown(1));
    EXPECT_THROW(KVImageResource().GetImagesDown(), KVSTATUS);
}

TEST_F(ResourcesTest, StoredNamesThatLeaveTheDirectoryAreNotWrittenTo) {
    const std::string in = Dir("in"), out = Dir("out");
    WriteFile(in + "/logo.GIF", Picture(40));
    KVImageResource image;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), KVString((in + "/logo.GIF").c_str()), &image));
    // "../escape.gif" and "sub/x.gif" still have a usable last part, ".." has none.
    for (const char *stored : {"../escape.gif", "..", "sub/x.gif"}) {
        SCOPED_TRACE(stored);
        KVText names;
        ASSERT_EQ(KVNOERROR, names.SetValue(KVString(stored), 1));
        // Replaces the name in the open note without a save, and the export below already goes by
        // it.
        ASSERT_EQ(KVNOERROR, image.GetNoteBody()->CreateItem(KVString("$ImageNames"), names, 8,
                                                             KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        // The empty name asks for the stored one, which is how the prepared value gets into the
        // path.
        const KVSTATUS status = image.ExportImage(KVString(out.c_str()), KVString(""));
        // Compared as strings, since comparing the two pointers would not compare their letters.
        if (std::string(stored) == "..")
            EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
        else
            EXPECT_EQ(KVNOERROR, status); // under its last part, inside out
    }
    // Both files lie directly in "out". The "sub" of the stored name was dropped, so that
    // directory need not exist.
    EXPECT_EQ(Picture(40), ReadFile(out + "/escape.gif"));
    EXPECT_EQ(Picture(40), ReadFile(out + "/x.gif"));
    // This is where "out/../escape.gif" would have led. An empty answer means there is no such
    // content.
    EXPECT_EQ("", ReadFile(DataDir().File("escape.gif")));
}

TEST_F(ResourcesTest, AStoredSegmentLongerThanItsRecordIsNotExported) {
    const std::string out = Dir("out");
    std::string segment = pictest::ImageSegment("0123456789");
    // The two bytes at offset 6 are the segment's data size. The record still holds 10 bytes but
    // now claims 400.
    segment.replace(6, 2, kvtest::Word(400)); // data size past the record
    // The header announces 20 bytes in 2 segments and one segment of 10 follows. The cases that
    // use it add the second, damaged or whole.
    const std::string good =
        pictest::Graphic() + pictest::ImageHeader(1, 0, 0, 20, 2) + pictest::ImageSegment("0123456789");
    const struct {
        const char *what;
        std::string records;
        KVSTATUS expected;
    } cases[] = {
        {"a segment too short for its size", good + segment, KVERR_OBJECT_CORRUPTED},
        {"no graphic first", pictest::ImageHeader(1, 0, 0, 10, 1) + pictest::ImageSegment("0123456789"),
         KVERR_OBJECT_CORRUPTED},
        {"whole", good + pictest::ImageSegment("abcdefghij"), KVNOERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVImageResource image(Db(), StoredImage({{"$ImageData", TYPE_COMPOSITE, c.records},
                                                 {"$ImageNames", TYPE_TEXT, "x.gif"}}));
        ASSERT_EQ(KVNOERROR, image.Open());
        // Clears what the case before left, so the existence check answers for this export.
        // Removing a file that is not there does no harm.
        std::remove((out + "/x.gif").c_str());
        EXPECT_EQ(c.expected, image.ExportImage(KVString(out.c_str()), KVString("")));
        // A failed export leaves no file, not even an empty one, and a file
        // already there as it was.
        EXPECT_EQ(c.expected == KVNOERROR, std::filesystem::exists(out + "/x.gif"));
        if (c.expected != KVNOERROR) {
            WriteFile(out + "/x.gif", "the old picture");
            // Exported once more over a file with known content, because a failed export may
            // neither empty nor replace it.
            EXPECT_EQ(c.expected, image.ExportImage(KVString(out.c_str()), KVString("")));
            EXPECT_EQ("the old picture", ReadFile(out + "/x.gif"));
        }
    }
    // Reads the file of the last case, so "whole" has to stay at the end of the table. The two
    // segments follow each other without a gap or padding.
    EXPECT_EQ("0123456789abcdefghij", ReadFile(out + "/x.gif"));
}

// A picture not read into a tree is exported straight from its stored
// values, whatever they hold: the file and the status are those of the
// export through the tree, and the tree is not built for it.
TEST_F(ResourcesTest, AStoredPictureExportsFromItsValuesAsThroughItsTree) {
    using namespace pictest;
    const std::string out = Dir("out");
    // One full segment, one shorter one, and one of odd length, whose padding byte must not reach
    // the file.
    const std::string a(10240, 'a'), b(3000, 'b'), c(777, 'c');
    std::string damaged = Graphic() + ImageHeader(1, 0, 0, 20, 2) + ImageSegment(b);
    damaged.resize(damaged.size() - 100); // the last record runs past its value
    // The table says which route an export takes, not which status it gives: the two routes have
    // to agree on that, whatever it is. Headers with zero size and count are included to show that
    // both treat them alike.
    const struct {
        const char *what;
        std::vector<std::string> values; // the stored items of "$ImageData"
        bool built;                      // the export built the tree (the stream did not serve)
    } cases[] = {
        {"one value",
         {Graphic() + ImageHeader(1, 0, 0, 13240, 2) + ImageSegment(a) + ImageSegment(b)},
         false},
        {"several values",
         {Graphic() + ImageHeader(2, 0, 0, 0, 0) + ImageSegment(a), ImageSegment(b) + ImageSegment(a),
          ImageSegment(c)},
         false},
        {"no segment", {Graphic() + ImageHeader(2, 0, 0, 0, 0)}, false},
        {"an empty segment", {Graphic() + ImageHeader(2, 0, 0, 0, 1) + ImageSegment("")}, false},
        {"bracketed", {Bracketed(Graphic() + ImageHeader(1, 0, 0, 777, 1) + ImageSegment(c))}, true},
        {"a layout record first",
         {Graphic() + ByteRecord(0xE0, "fp") + ImageHeader(1, 0, 0, 777, 1) + ImageSegment(c)},
         true},
        {"text between segments",
         {Graphic() + ImageHeader(1, 0, 0, 0, 2) + ImageSegment(c) + Text("t") + ImageSegment(b)},
         true},
        {"no header", {Graphic() + ImageSegment(c)}, true},
        // The tree's build fails: nothing is built either way.
        {"damaged", {damaged}, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // The name comes first, then one "$ImageData" item for each value in order, which is how a
        // picture spanning several items is stored.
        std::vector<RawItem> items = {{"$ImageNames", TYPE_TEXT, "x.gif"}};
        for (const std::string &value : k.values)
            items.push_back({"$ImageData", TYPE_COMPOSITE, value});
        const NOTEID id = StoredImage(items);
        std::remove((out + "/x.gif").c_str());
        KVImageResource fresh(Db(), id);
        ASSERT_EQ(KVNOERROR, fresh.Open());
        // Turns a thrown status into a returned one, so the two routes can be compared however a
        // failure is reported.
        auto exported = [&] {
            try {
                return fresh.ExportImage(KVString(out.c_str()), KVString(""));
            } catch (KVSTATUS thrown) {
                return thrown;
            }
        };
        // Has to run before anything builds the tree, otherwise the export would have no reason to
        // read the stored values.
        const KVSTATUS streamed = exported();
        // Read at once, because the file is removed before the second export.
        const std::string streamedBytes = ReadFile(out + "/x.gif");
        KVItem item;
        ASSERT_EQ(KVNOERROR, fresh.GetItem(KVString("$ImageData"), &item));
        KVRichText rt(item);
        // Making the rich text handle does not build the tree, so this still shows what the export
        // did.
        EXPECT_EQ(k.built, rt.GetRichTextBody()->IsInitialized() != 0);
        // The same through the tree.
        std::remove((out + "/x.gif").c_str());
        // The status is not checked: for the damaged picture the build fails, and the export that
        // follows must then answer as the first one did.
        rt.GetRichTextBody()->Initialize();
        EXPECT_EQ(streamed, exported());
        // If both exports failed, both files are absent and read as empty, so the comparison holds
        // for failures too.
        EXPECT_TRUE(streamedBytes == ReadFile(out + "/x.gif"));
    }
}

TEST_F(ResourcesTest, APictureStoredAsAGraphicAndAReferenceToIt) {
    KVImageResource image;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Icon"), &image));
    KVGraphic graphic(new KVGraphicBody());
    {
        // Only a graphic made from this prepared record is used further on. It replaces the one
        // made by the plain constructor above.
        CDGRAPHIC record;
        KVImageResourceBody::SetGraphicRecordDefaults(&record);
        graphic = KVGraphic(new KVGraphicBody(record));
    }
    const std::string bytes = Picture(5000);
    ASSERT_EQ(KVNOERROR,
              graphic.SetImage(bytes.data(), static_cast<uint32_t>(bytes.size()), KVGRAPHICTYPE_JPEG));
    // The graphic comes from memory and has no file name, so the name to store is passed with it.
    ASSERT_EQ(KVNOERROR, image.SetGraphic(KVString("icon.jpg"), graphic));
    ASSERT_EQ(KVNOERROR, image.Save());
    const NOTEID id = Find("Icon");
    // Lets go of the resource that was saved, so the checks below are answered by a handle opened
    // from the database.
    image = KVImageResource();
    KVImageResource back(Db(), id);
    ASSERT_EQ(KVNOERROR, back.Open());
    EXPECT_EQ("icon.jpg", Str(back.GetImageFilename()));
    EXPECT_EQ(KVIMAGERESOURCE_JPEG, back.GetImageFormat());
    const std::string out = Dir("out");
    ASSERT_EQ(KVNOERROR, back.ExportImage(KVString(out.c_str()), KVString("")));
    EXPECT_EQ(bytes, ReadFile(out + "/icon.jpg"));
    KVGraphic reference;
    ASSERT_EQ(KVNOERROR, back.GetRTImageResource(120, 80, &reference));
    // The picture itself is a JPEG, but the reference has a type of its own because it points to
    // the resource.
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_RESOURCE, reference.GetGraphicType());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, back.GetRTImageResource(1, 1, nullptr));
    // A size its 16-bit header field cannot hold is refused, not cut.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, back.GetRTImageResource(70000, 80, &reference));
    // 65535 is the largest value 16 bits can hold, so 65536 is the first that is refused. Cut to
    // 16 bits it would have become 0.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, back.GetRTImageResource(120, 65536, &reference));
    EXPECT_THROW(KVImageResourceBody::SetImageHeaderRecordDefaults(nullptr), KVSTATUS);
}

// A reference to an image resource built in rich text answers every failure
// as a status: nothing is thrown, with throw-all-errors off, and the rich
// text is left as it was.
TEST_F(ResourcesTest, AReferenceThatCannotBeBuiltAnswersAStatus) {
    using namespace pictest;
    // The segment's ten data bytes lose their last six, while its record still states the full
    // length.
    std::string cut = Graphic() + ImageHeader(1, 0, 0, 20, 1) + ImageSegment("0123456789");
    cut.resize(cut.size() - 6); // the last record runs past its value
    const NOTEID docID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Text("text")}});
    KVNote doc(Db(), docID);
    ASSERT_EQ(KVNOERROR, doc.Open());
    KVItem item;
    ASSERT_EQ(KVNOERROR, doc.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    // Counted before the first attempt and compared after the last one, so a single record added
    // by any refused insertion would show.
    const uint32_t before = rt.GetRTContainer().GetRTBaseContainerBody()->GetChildCount();
    // A thrown status is recorded as a failure and still returned, so the comparison around the
    // call also runs and shows which status it was.
    auto answered = [](auto call) {
        try {
            return call();
        } catch (KVSTATUS thrown) {
            ADD_FAILURE() << "thrown: 0x" << std::hex << thrown;
            return thrown;
        }
    };
    const struct {
        const char *what;
        std::vector<RawItem> items; // of the image resource
        KVSTATUS status;
    } images[] = {
        {"no picture", {}, KVERR_OBJECT_CORRUPTED},
        {"a picture item of text", {{"$ImageData", TYPE_TEXT, "not a picture"}}, KVERR_OBJECT_CORRUPTED},
        {"no graphic first",
         {{"$ImageData", TYPE_COMPOSITE, ImageHeader(1, 0, 0, 10, 1)}},
         KVERR_OBJECT_CORRUPTED},
        {"records cut short", {{"$ImageData", TYPE_COMPOSITE, cut}}, KVERR_OBJECT_CORRUPTED},
    };
    for (const auto &c : images) {
        SCOPED_TRACE(c.what);
        // Each resource differs in its picture items alone. Title and letters are in order, so the
        // refusal can be put down to the picture.
        KVImageResource image(Db(), StoredImage(c.items));
        ASSERT_EQ(KVNOERROR, image.Open());
        KVGraphic graphic;
        EXPECT_EQ(c.status, answered([&] { return image.GetRTImageResource(10, 10, &graphic); }));
        // A refused call leaves the handle null, so a caller cannot take a half-built graphic for
        // a result.
        EXPECT_TRUE(graphic.IsNull());
        KVRTObject made;
        // The same failure through the rich text: the insertion has to pass on the resource's
        // status and leave the object handle null.
        EXPECT_EQ(c.status, answered([&] { return rt.InsertImageResource(image, 10, 10, nullptr, &made); }));
        EXPECT_TRUE(made.IsNull());
    }
    // A reference by name needs a name, and so does one to an image
    // resource whose note has none.
    for (const KVString &name : {KVString(), KVString("")}) {
        KVRTObject made;
        EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
                  answered([&] { return rt.InsertImageResource(name, 10, 10, nullptr, &made); }));
        EXPECT_TRUE(made.IsNull());
    }
    // Stored directly, because StoredImage would add a title. The picture is complete, which
    // leaves the empty name as the reason for the refusal.
    KVImageResource unnamed(Db(), StoreNote(KVNOTECLASS_FORM, {{"$TITLE", TYPE_TEXT, ""},
                                                               {"$Flags", TYPE_TEXT, "CiQP34"},
                                                               {"$ImageData", TYPE_COMPOSITE,
                                                                Graphic() + ImageHeader(1, 0, 0, 10, 1) +
                                                                    ImageSegment("0123456789")}}));
    ASSERT_EQ(KVNOERROR, unnamed.Open());
    KVGraphic graphic;
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              answered([&] { return unnamed.GetRTImageResource(10, 10, &graphic); }));
    EXPECT_TRUE(graphic.IsNull());
    // An image resource handle that names no note.
    KVRTObject made;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              answered([&] { return rt.InsertImageResource(KVImageResource(), 10, 10, nullptr, &made); }));
    // None of the insertions above left anything in the rich text, neither those by handle nor
    // those by name.
    EXPECT_EQ(before, rt.GetRTContainer().GetRTBaseContainerBody()->GetChildCount());
}

// --- Applet resources ----------------------------------------------------------------------------

class AppletResourceTest : public ResourcesTest {
protected:
    // Builds the list entry by entry, so the order given is the order the applet receives.
    static KVText Names(const std::vector<std::string> &names) {
        KVText text;
        for (const std::string &name : names)
            text.Append(KVString(name.c_str()));
        return text;
    }
    // The applet's own list in its own order. It changes at once when files are reordered, removed
    // or imported, without waiting for a save.
    static std::vector<std::string> Listed(const KVAppletResource &applet) {
        std::vector<std::string> names;
        KVText text = applet.GetFilenames();
        for (uint32_t i = 0; i < text.GetCount(); ++i)
            names.push_back(Str(KVString(text[i])));
        return names;
    }
    // The files attached to the note, which can differ from the applet's list until a save brings
    // the two together.
    std::vector<std::string> Attached(KVAppletResource &applet) {
        std::vector<std::string> names;
        KVAttachmentArray attachments;
        // A note without attachments and a failed call both give an empty list.
        if (applet.GetNoteBody()->GetAttachments(&attachments) == KVNOERROR)
            for (uint32_t i = 0; i < attachments.GetCount(); ++i)
                names.push_back(Str(attachments[i].GetAttachmentName()));
        return names;
    }
};

TEST_F(AppletResourceTest, AnAppletWithThreeFilesIsSavedReloadedAndItsFilesExtracted) {
    const std::string in = Dir("in"), out = Dir("out");
    // The length is given for the first content, so it is taken as 9 bytes of binary: four above
    // 0x7F and then " main".
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Main.class", std::string("\xCA\xFE\xBA\xBE main", 9)},
        {"util.class", "util"},
        {"lib.jar", "PK jar"}};
    for (const auto &f : files)
        WriteFile(in + "/" + f.first, f.second);
    // Without a handle to return, the applet is stored by the call itself, its files attached.
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(KVString("Clock"), KVString(in.c_str()),
                                          Names({"Main.class", "util.class", "lib.jar"}), nullptr));
    const NOTEID id = Find("Clock");
    ASSERT_NE(0u, id);
    // The second letter tells the kinds apart: "@" here, "i" for an image resource.
    EXPECT_EQ("C@QP34", kvtest::ItemsNamed(ReadNote(id), "$Flags").at(0).data);
    KVAppletResource applet(Db(), id);
    ASSERT_EQ(KVNOERROR, applet.Open());
    ASSERT_EQ(KVCLASSID_AppletResourceBody, applet.GetAppletBody()->GetClassID());
    EXPECT_EQ((std::vector<std::string>{"Main.class", "util.class", "lib.jar"}), Listed(applet));
    // Null in place of a list of names means every file in the applet's list.
    ASSERT_EQ(KVNOERROR, applet.ExportFiles(KVString(out.c_str()), nullptr));
    for (const auto &f : files)
        EXPECT_EQ(f.second, ReadFile(out + "/" + f.first));

    // Reordered, one removed, one imported anew from another directory.
    const std::string next = Dir("next");
    WriteFile(next + "/util.class", "util 2");
    // The list becomes lib.jar, Main.class, util.class. Removing Main.class leaves lib.jar,
    // util.class.
    ASSERT_EQ(KVNOERROR, applet.ReorderFilename(KVString("lib.jar"), 0));
    KVText removed = Names({"Main.class"});
    ASSERT_EQ(KVNOERROR, applet.RemoveFiles(&removed));
    KVText again = Names({"util.class"});
    // The name is already listed, so it keeps its place and no entry is added. Its content is to
    // come from the new directory.
    ASSERT_EQ(KVNOERROR, applet.ImportFiles(KVString(next.c_str()), &again));
    EXPECT_EQ((std::vector<std::string>{"lib.jar", "util.class"}), Listed(applet));
    ASSERT_EQ(KVNOERROR, applet.Save());
    ASSERT_EQ(KVNOERROR, applet.Close());
    // A new handle on the same note, so list and attachments are what the save has stored.
    KVAppletResource reopened(Db(), id);
    ASSERT_EQ(KVNOERROR, reopened.Open());
    EXPECT_EQ((std::vector<std::string>{"lib.jar", "util.class"}), Listed(reopened));
    std::vector<std::string> attached = Attached(reopened);
    // The attachments are sorted first, because the test makes no demand on their order. The list
    // above is compared in order.
    std::sort(attached.begin(), attached.end());
    EXPECT_EQ((std::vector<std::string>{"lib.jar", "util.class"}), attached);
    // A new directory, because "out" still contains the files of the first export and the old
    // "util.class" among them.
    const std::string fresh = Dir("fresh");
    ASSERT_EQ(KVNOERROR, reopened.ExportFiles(KVString(fresh.c_str()), nullptr));
    EXPECT_EQ("util 2", ReadFile(fresh + "/util.class"));
    EXPECT_EQ("PK jar", ReadFile(fresh + "/lib.jar"));
}

TEST_F(AppletResourceTest, ListOperationsAndTheirRefusals) {
    const std::string in = Dir("in");
    for (const char *name : {"a", "b", "c"})
        WriteFile(in + "/" + name, name);
    // With a handle to return, the applet stays unsaved until Save is called. The checks up to
    // that call run on names that have no attachment yet.
    KVAppletResource applet;
    ASSERT_EQ(KVNOERROR,
              db_.CreateApplet(KVString("List"), KVString(in.c_str()), Names({"a", "b", "c"}), &applet));
    ASSERT_EQ(KVNOERROR, applet.ReorderFilename(KVString("b"), 0));
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), Listed(applet));
    // The position counts in the list as it is after the move: "a" is taken out of b, a, c,
    // leaving b, c, and goes in at 2.
    ASSERT_EQ(KVNOERROR, applet.ReorderFilename(KVString("a"), 2));
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), Listed(applet));
    // Three names have the positions 0 to 2, so 3 is refused and not taken as "to the end".
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, applet.ReorderFilename(KVString("c"), 3));
    EXPECT_EQ(KVERR_JAVA_FILE_NOT_IN_LIST, applet.ReorderFilename(KVString("z"), 0));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, applet.ReorderFilename(KVString(""), 0));
    // A name already listed adds no second entry.
    KVText a = Names({"a"});
    ASSERT_EQ(KVNOERROR, applet.ImportFiles(KVString(in.c_str()), &a));
    EXPECT_EQ(3u, applet.GetFilenames().GetCount());
    // The first name stays marked when the second is not listed.
    KVText partly = Names({"b", "z"});
    // An unlisted name does not undo the removals before it: "b" is gone although the call reports
    // an error.
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, applet.RemoveFiles(&partly));
    EXPECT_EQ((std::vector<std::string>{"c", "a"}), Listed(applet));
    // Names with a path in them are refused before anything is marked.
    for (const char *bad : {"../x", "sub/x", "..", "c:x"}) {
        // The good name stands first, so a check made name by name would already have marked it
        // before reaching the bad one.
        KVText names = Names({"a", bad});
        EXPECT_EQ(KVERR_INVALID_PARAMETER, applet.ImportFiles(KVString(in.c_str()), &names)) << bad;
    }
    // Not yet saved: nothing to extract.
    KVText c = Names({"c"});
    // "c" is in the list but has no attachment before the first save, so the call fails. This
    // check has to stay in front of that save.
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, applet.ExportFiles(KVString(in.c_str()), &c));
    ASSERT_EQ(KVNOERROR, applet.Save());
    // Every file removed: attachments and the list go.
    ASSERT_EQ(KVNOERROR, applet.RemoveFiles(nullptr));
    // Removing the files marks them. The attachments and the stored list are dropped by this save.
    ASSERT_EQ(KVNOERROR, applet.Save());
    EXPECT_TRUE(Attached(applet).empty());
    // The item itself is gone, not stored as an empty list.
    EXPECT_FALSE(applet.HasItem(KVString("$JavaFiles")));
    // With nothing in the list, asking for all files gives a warning. Asking for a named file that
    // cannot be had is an error, as above.
    EXPECT_EQ(KVWARN_NOT_FOUND, applet.ExportFiles(KVString(in.c_str()), nullptr));
    KVString slashed;
    AddSlash(KVString(""), &slashed);
    // An empty path stays empty. With a slash added it would name the root directory.
    EXPECT_EQ("", Str(slashed));
    AddSlash(KVString("d"), &slashed);
    EXPECT_EQ("d/", Str(slashed));
    AddSlash(KVString("d/"), &slashed);
    EXPECT_EQ("d/", Str(slashed));
}

TEST_F(AppletResourceTest, ASaveKeepsOnlyTheListedAttachmentsAndAStoredListIsChecked) {
    const std::string in = Dir("in"), out = Dir("out");
    WriteFile(in + "/a", "a");
    WriteFile(in + "/other", "other");
    KVAppletResource applet;
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(KVString("Sweep"), KVString(in.c_str()), Names({"a"}), &applet));
    ASSERT_EQ(KVNOERROR, applet.Save());
    // Attached past the applet, directly on the note, so its list knows nothing of "other".
    ASSERT_EQ(KVNOERROR, applet.GetNoteBody()->CreateAttachment(KVString((in + "/other").c_str()), 0,
                                                                KVString(""), 0, nullptr));
    KVText a = Names({"a"});
    // Importing the listed file again gives the next save something to do. A save without pending
    // changes leaves strange attachments where they are, as the next test shows.
    ASSERT_EQ(KVNOERROR, applet.ImportFiles(KVString(in.c_str()), &a));
    ASSERT_EQ(KVNOERROR, applet.Save());
    EXPECT_EQ((std::vector<std::string>{"a"}), Attached(applet));
    // A stored list naming a file outside the directory is not written to.
    KVText stored = Names({"../evil"});
    // Written straight into the item, because ImportFiles refuses such a name.
    ASSERT_EQ(KVNOERROR, applet.GetNoteBody()->CreateItem(KVString("$JavaFiles"), stored, 4,
                                                          KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    // Saved, closed and opened again, so the applet takes its list from the stored item and not
    // from the one it held in memory.
    ASSERT_EQ(KVNOERROR, applet.Save());
    ASSERT_EQ(KVNOERROR, applet.Close());
    ASSERT_EQ(KVNOERROR, applet.Open());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, applet.ExportFiles(KVString(out.c_str()), nullptr));
    // "out/../evil" would have been this path.
    EXPECT_EQ("", ReadFile(DataDir().File("evil")));
}

TEST_F(AppletResourceTest, RemovingEveryFileAlsoSweepsAttachmentsTheListNeverNamed) {
    const std::string in = Dir("in");
    WriteFile(in + "/a", "a");
    WriteFile(in + "/other", "other");
    KVAppletResource applet;
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(KVString("Empty"), KVString(in.c_str()), Names({"a"}), &applet));
    ASSERT_EQ(KVNOERROR, applet.Save());
    ASSERT_EQ(KVNOERROR, applet.GetNoteBody()->CreateAttachment(KVString((in + "/other").c_str()), 0,
                                                                KVString(""), 0, nullptr));
    ASSERT_EQ(KVNOERROR, applet.Save());
    // No file was imported or removed since the last save, so this one swept nothing and both
    // attachments are still there.
    EXPECT_EQ((std::vector<std::string>{"a", "other"}), Attached(applet));
    // The list left empty: no name is looked up in it, every attachment goes.
    ASSERT_EQ(KVNOERROR, applet.RemoveFiles(nullptr));
    // The removal made before this save is what starts the sweep, which now also takes "other".
    ASSERT_EQ(KVNOERROR, applet.Save());
    EXPECT_TRUE(Attached(applet).empty());
    EXPECT_FALSE(applet.HasItem(KVString("$JavaFiles")));
}

// --- Members shared with framesets ---------------------------------------------------------------

TEST_F(ResourcesTest, TheFramesetsIDNameValueIsCopiedSetSavedAndRemoved) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Tagged"), KVFrameSplitOptions(), &frameset));
    KVFramesetBody *body = frameset.GetFramesetBody();
    EXPECT_EQ(KVCLASSID_Framesets, body->tree.GetClassID());
    // Null until something is set, so a frameset without tags can be told from one that has them.
    EXPECT_TRUE(body->tree.GetHTMLTags().IsNull());
    KVHTMLTags tags;
    tags.SetIdTag(KVString("main"));
    tags.SetString(1, KVString("wide"));
    ASSERT_EQ(KVNOERROR, body->SetHTMLTags(tags));
    // The value handed out is a copy.
    KVHTMLTags copy = body->tree.GetHTMLTags();
    // Changes the copy alone. The tree still answers "main" below, so a change has to go back
    // through SetHTMLTags.
    copy.SetIdTag(KVString("other"));
    EXPECT_EQ("main", Str(body->tree.GetHTMLTags().GetIdTag()));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    KVHTMLTags back;
    // The body's getter hands the tags out through a pointer and returns a status, while the
    // tree's getter returns them directly.
    ASSERT_EQ(KVNOERROR, again.GetFramesetBody()->GetHTMLTags(&back));
    EXPECT_EQ("main", Str(back.GetIdTag()));
    EXPECT_EQ("wide", Str(back.GetString(1)));
    // Setting an empty value removes the tags, and the getter is null again.
    ASSERT_EQ(KVNOERROR, again.GetFramesetBody()->SetHTMLTags(KVHTMLTags()));
    EXPECT_TRUE(again.GetFramesetBody()->tree.GetHTMLTags().IsNull());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, again.GetFramesetBody()->GetHTMLTags(nullptr));
    // Without a root there is nothing to set.
    KVFramesets empty;
    // Without a root the getter answers null, but the setter throws, since the value would
    // otherwise be lost without notice.
    EXPECT_TRUE(empty.GetHTMLTags().IsNull());
    EXPECT_THROW(empty.SetHTMLTags(tags), KVSTATUS);
    // A node fresh from its constructor belongs to no tree.
    KVFrameBody *node = new KVFrameBody();
    // Takes a reference, so that the release at the end brings the count back to zero.
    node->IncRef();
    EXPECT_EQ(nullptr, node->owner);
    EXPECT_EQ(0u, node->position);
    EXPECT_EQ(nullptr, node->parent);
    // DecRef reports the remaining count and leaves the deletion to the caller that reaches zero.
    if (node->DecRef() == 0)
        delete node;
}

} // namespace

// --- Lookups and copies through the database -------------------------------------------------------

// A new note saved, closed and opened again from the database.
template <class Handle> Handle Reopened(KVDatabaseBody *db, Handle &made) {
    // The checks in here do not stop the function, because the stopping kind needs a void
    // function. Callers therefore test IsOpen on the result before they use it.
    EXPECT_EQ(KVNOERROR, made.Save());
    // Taken after the save, which is what stores the new note, and before the close.
    const NOTEID id = made.GetNoteID();
    EXPECT_EQ(KVNOERROR, made.Close());
    Handle stored(db, id);
    EXPECT_EQ(KVNOERROR, stored.Open());
    return stored;
}

TEST_F(AppletResourceTest, ResourcesAreFoundListedAndDeletedByKind) {
    const std::string in = Dir("in");
    WriteFile(in + "/logo.gif", Picture(40));
    WriteFile(in + "/a", "a");
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), KVString((in + "/logo.gif").c_str()), nullptr));
    // The bar separates the name from an alias, so this resource answers to "Icon" and to "Small".
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Icon|Small"), nullptr));
    ASSERT_EQ(KVNOERROR,
              db_.CreateApplet(KVString("Clock|Tick"), KVString(in.c_str()), Names({"a"}), nullptr));
    const NOTEID logo = Find("Logo"), clock = Find("Clock");
    ASSERT_NE(0u, logo);
    ASSERT_NE(0u, clock);

    // Each kind finds its own, by name or alias, and not the other's.
    EXPECT_EQ(1, db_.ImageExists(KVString("Logo")));
    EXPECT_EQ(1, db_.ImageExists(KVString("Small")));
    EXPECT_EQ(0, db_.ImageExists(KVString("Clock")));
    EXPECT_EQ(1, db_.AppletExists(KVString("Tick")));
    EXPECT_EQ(0, db_.AppletExists(KVString("Logo")));
    KVImageResource byName, byID, byUNID;
    // Lookups return a handle to a note that is not open yet. Items are read after Open, as
    // further down.
    ASSERT_EQ(KVNOERROR, db_.GetImage(KVString("Logo"), &byName));
    ASSERT_EQ(KVNOERROR, db_.GetImage(logo, &byID));
    ASSERT_EQ(KVNOERROR, byID.Open());
    // Copied out, so that the lookup works on a value of its own and not on memory behind the
    // pointer the handle returned.
    const UNIVERSALNOTEID unid = *byID.GetUniversalID();
    ASSERT_EQ(KVNOERROR, db_.GetImage(&unid, &byUNID));
    EXPECT_EQ(logo, byName.GetNoteID());
    EXPECT_EQ(logo, byUNID.GetNoteID());
    ASSERT_EQ(KVNOERROR, byName.Open());
    EXPECT_EQ("logo.gif", Str(byName.GetImageFilename()));
    KVAppletResource applet;
    // By name, the other kind is simply not found and a status says so. By ID the note does exist,
    // and there the image handle refuses it by throwing.
    EXPECT_NE(KVNOERROR, db_.GetApplet(KVString("Logo"), &applet));
    ASSERT_EQ(KVNOERROR, db_.GetApplet(KVString("Tick"), &applet));
    EXPECT_EQ(clock, applet.GetNoteID());
    KVAppletResource appletByID;
    ASSERT_EQ(KVNOERROR, db_.GetApplet(clock, &appletByID));
    ASSERT_EQ(KVNOERROR, appletByID.Open());
    EXPECT_EQ((std::vector<std::string>{"a"}), Listed(appletByID));
    // A note of the other kind is refused by the handle.
    KVImageResource wrong;
    EXPECT_THROW(db_.GetImage(clock, &wrong), KVSTATUS);

    // The arrays list every resource of their kind and give its handles.
    KVImageResourceArray images;
    ASSERT_EQ(KVNOERROR, db_.GetImages(&images));
    EXPECT_EQ(KVCLASSID_ImageResourceArray, images.GetClassID());
    ASSERT_EQ(2u, images.GetCount());
    // Both handles are searched for the ID, because the test expects no particular order.
    std::vector<NOTEID> listed = {images[0].GetNoteID(), images[1].GetNoteID()};
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), logo));
    EXPECT_EQ(KVCLASSID_ImageResource, images[0].GetClassID());
    KVAppletResourceArray applets;
    ASSERT_EQ(KVNOERROR, db_.GetApplets(&applets));
    ASSERT_EQ(1u, applets.GetCount());
    EXPECT_EQ(clock, applets[0].GetNoteID());
    EXPECT_THROW(KVAppletResourceArray()[0], KVSTATUS);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetImages(nullptr));

    // Deleted by handle and by name.
    ASSERT_EQ(KVNOERROR, db_.DeleteImage(&byName));
    EXPECT_EQ(0, db_.ImageExists(KVString("Logo")));
    ASSERT_EQ(KVNOERROR, db_.DeleteImage(KVString("Small")));
    ASSERT_EQ(KVNOERROR, db_.DeleteApplet(KVString("Clock")));
    // The applet was deleted by its name, and its alias has gone with it.
    EXPECT_EQ(0, db_.AppletExists(KVString("Tick")));
    // With none left the call gives a warning and empties the array, which still held two entries
    // from before.
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetImages(&images));
    EXPECT_EQ(0u, images.GetCount());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().DeleteApplet(KVString("Clock")));
}

TEST_F(AppletResourceTest, ACopyCarriesTheChangesTheSourceHoldsInMemory) {
    const std::string in = Dir("in"), out = Dir("out");
    // More than one segment: 10240 bytes and a second piece of 1760.
    const std::string bytes = Picture(12000);
    WriteFile(in + "/logo.gif", bytes);
    KVImageResource image;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), KVString((in + "/logo.gif").c_str()), &image));
    // The source is not saved after these two changes, so the copy can have them from the open
    // note alone.
    ASSERT_EQ(KVNOERROR, image.SetImagesAcross(3));
    image.SetColorizeGrays(1);
    KVImageResource imageCopy;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(image, &imageCopy));
    // Checked on the stored copy, so the values were written with it and not merely shared in
    // memory.
    KVImageResource storedImage = Reopened(Db(), imageCopy);
    ASSERT_TRUE(storedImage.IsOpen());
    EXPECT_EQ(3u, storedImage.GetImagesAcross());
    EXPECT_EQ(1, storedImage.GetColorizeGrays());
    ASSERT_EQ(KVNOERROR, storedImage.ExportImage(KVString(out.c_str()), KVString("copy.gif")));
    EXPECT_TRUE(bytes == ReadFile(out + "/copy.gif"));

    // An applet never saved: its files are attached before the copy.
    WriteFile(in + "/Main.class", "main");
    WriteFile(in + "/lib.jar", "jar");
    KVAppletResource applet;
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(KVString("Clock"), KVString(in.c_str()),
                                          Names({"Main.class", "lib.jar"}), &applet));
    KVAppletResource appletCopy;
    ASSERT_EQ(KVNOERROR, db_.CreateApplet(applet, &appletCopy));
    KVAppletResource storedApplet = Reopened(Db(), appletCopy);
    ASSERT_TRUE(storedApplet.IsOpen());
    EXPECT_EQ((std::vector<std::string>{"Main.class", "lib.jar"}), Listed(storedApplet));
    // The files can be extracted from the copy although the source applet was never saved.
    ASSERT_EQ(KVNOERROR, storedApplet.ExportFiles(KVString(out.c_str()), nullptr));
    EXPECT_EQ("main", ReadFile(out + "/Main.class"));
    EXPECT_EQ("jar", ReadFile(out + "/lib.jar"));

    // A source that is not open.
    KVAppletResource closed(Db(), storedApplet.GetNoteID());
    // The note exists in the database, but the handle was never opened. The copy does not open it
    // on its own.
    EXPECT_EQ(KVERR_NOTE_CLOSED, db_.CreateApplet(closed, nullptr));
    KVImageResource none;
    // A handle without any note gets the same answer as one that is closed.
    EXPECT_EQ(KVERR_NOTE_CLOSED, db_.CreateImage(none, nullptr));
}
