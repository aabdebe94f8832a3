// The item-content tests by which the item-body factory and the handle
// checks recognise attachments, OLE object information and action bars.
#include "attach_fixture.h"

namespace attachtest {
namespace {

// A value block (type word first) freed at the end.
class Value {
public:
    // The two extra bytes in size_ are the type word, so data "abc" gives a 5-byte value. size_
    // has to be set before the body runs, which allocates and fills by it.
    Value(WORD type, const std::string &data) : size_(static_cast<uint32_t>(data.size() + 2)) {
        Check(OSMemAlloc(0, size_, &handle_), "OSMemAlloc");
        char *p = static_cast<char *>(OSLockObject(handle_));
        std::memcpy(p, &type, 2);
        std::memcpy(p + 2, data.data(), data.size());
        OSUnlockObject(handle_);
    }
    ~Value() { OSMemFree(handle_); }
    // The ID names the start of the allocation, where the type word sits, and holds only while
    // this Value lives.
    BLOCKID Id() const { return {handle_, 0, 0}; }
    uint32_t Size() const { return size_; }

private:
    DHANDLE handle_ = 0;
    uint32_t size_;
};

// Taking the length explicitly keeps zero bytes inside a record and lets a caller cut the record
// short.
std::string Record(const void *bytes, size_t length) {
    return std::string(static_cast<const char *>(bytes), length);
}

// One value and what a content test answers for it.
struct Case {
    const char *what;
    WORD type;
    std::string data;
    int expected;
};

// The type goes in twice, as an argument and inside the block, and the size passed counts the type
// word. EXPECT_EQ lets the remaining rows run after a mismatch, with the row's text naming it.
template <size_t N> void Expect(int (*test)(uint16_t, BLOCKID, uint32_t), const Case (&cases)[N]) {
    for (const Case &c : cases) {
        Value v(c.type, c.data);
        EXPECT_EQ(c.expected, test(c.type, v.Id(), v.Size())) << c.what;
    }
}

class ContentTest : public AttachTest {};

TEST_F(ContentTest, Attachments) {
    FILEOBJECT file = {};
    FILEOBJECT other = {};
    other.Header.ObjectType = 0x0002;
    FILEOBJECT flagged = {};
    // Differs from the zeroed record only in the top two bits, so the answer must stay 1.
    flagged.Header.ObjectType = 0xC000;
    // The short row holds 35 of the record's 36 bytes. With the type word the value is 37 bytes,
    // so a size check that forgot to deduct the type word would let it through.
    const Case cases[] = {
        {"file object", TYPE_OBJECT, FileData(file, "a"), 1},
        {"top bits ignored", TYPE_OBJECT, FileData(flagged, "a"), 1},
        {"other object", TYPE_OBJECT, FileData(other, "a"), 0},
        {"shorter than the record", TYPE_OBJECT, Record(&file, sizeof file - 1), 0},
        {"not an object", TYPE_COMPOSITE, FileData(file, "a"), 0},
    };
    Expect(IsAttachment, cases);
    // Type and size would both pass here, so the null block alone must give 0. Value can't build
    // this case because it always allocates.
    EXPECT_EQ(0, IsAttachment(TYPE_OBJECT, BLOCKID{0, 0, 0}, 100));
}

TEST_F(ContentTest, OleObjectInformation) {
    OLEOBJINFO info = {};
    OLEOBJINFO notInfo = {};
    notInfo.Signature = SIG_CD_FONTTABLE;
    const Case cases[] = {
        {"record and names", TYPE_COMPOSITE, OleData(info, "a", "b"), 1},
        {"record alone", TYPE_COMPOSITE, OleData(info, "", ""), 1},
        {"another signature", TYPE_COMPOSITE, Record(&notInfo, sizeof notInfo), 0},
        {"shorter than the record", TYPE_COMPOSITE, OleData(info, "", "").substr(0, 47), 0},
        {"not composite", TYPE_OBJECT, OleData(info, "a", "b"), 0},
    };
    Expect(IsOLEObject, cases);
}

TEST_F(ContentTest, ActionBars) {
    CDACTIONBAR bar = {};
    bar.Signature = SIG_CD_ACTIONBAR;
    bar.Length = sizeof bar;
    CDFONTTABLE fonts = {};
    fonts.Signature = SIG_CD_FONTTABLE;
    fonts.Length = sizeof fonts;
    // The action bar's bytes directly follow this table in the row below, yet the answer is 0: the
    // next record is reached by the table's Length, not by its struct size.
    CDFONTTABLE longFonts = fonts;
    longFonts.Length = 200; // runs past the value
    // Keeps the real bar's length, so only the signature can turn it down.
    CDACTIONBAR notBar = bar;
    notBar.Signature = 0xBE;
    const std::string barBytes = Record(&bar, sizeof bar);
    const Case cases[] = {
        {"action bar first", TYPE_COMPOSITE, barBytes, 1},
        {"font table, then action bar", TYPE_COMPOSITE, Record(&fonts, sizeof fonts) + barBytes, 1},
        {"font table, then something else", TYPE_COMPOSITE,
         Record(&fonts, sizeof fonts) + Record(&notBar, sizeof notBar), 0},
        {"font table running past the value", TYPE_COMPOSITE, Record(&longFonts, sizeof longFonts) + barBytes,
         0},
        {"another record", TYPE_COMPOSITE, Record(&notBar, sizeof notBar), 0},
        {"too short", TYPE_COMPOSITE, barBytes.substr(0, 20), 0},
        {"not composite", TYPE_TEXT, barBytes, 0},
    };
    Expect(IsFormViewActionsObject, cases);
}

} // namespace
} // namespace attachtest
