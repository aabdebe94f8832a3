// Resource and ID-name records as values: their parts, their stored form in
// memory, in item values and in rich-text objects, and the refusal of
// stored records whose lengths do not fit the bytes there.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

// The record tests run inside a session; RecordLayouts below is a plain TEST because it calls just
// ODSLength and TimeConstruct.
class RecordValuesTest : public kvtest::SessionTest {};

// Expected sizes are written as F plus the variable bytes, so F + 22 means 22 bytes of strings
// behind the fixed part.
const uint32_t F = 26; // stored size of both fixed parts

// Takes the length from the buffer rather than from a terminator, so a comparison also notices
// surplus bytes or an embedded zero.
std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetBufLength());
}

// The record as Update(char **) writes it.
std::string Stored(const KVResource &resource) {
    // The 0x55 fill exposes bytes that Update leaves unwritten: a zero pad byte at the end of the
    // result must have come from Update itself.
    std::string out(resource.GetSize(), '\x55');
    char *p = &out[0];
    EXPECT_EQ(KVNOERROR, resource.Update(&p));
    // Update moves p past what it wrote, so the distance from the start has to equal GetSize(),
    // pad byte included.
    EXPECT_EQ(out.size(), size_t(p - out.data()));
    return out;
}

// A free composite item value of size bytes (type word included).
std::unique_ptr<KVItemBody> Value(uint32_t size) {
    // size must be at least 2 to hold the type word and must fit in 16 bits, since the constructor
    // call narrows it. Callers ask for 2 plus the space for records, which makes offset 2 the
    // first place a record can stand.
    std::vector<uint8_t> bytes(size, 0);
    bytes[0] = CD_VALUE_TYPE;
    return std::unique_ptr<KVItemBody>(new KVItemBody(bytes.data(), uint16_t(CD_VALUE_TYPE), uint16_t(size)));
}

TEST(RecordLayouts, FixedPartsHaveTheirStoredSizes) {
    EXPECT_EQ(F, ODSLength(ODS_CDRESOURCE));
    EXPECT_EQ(F, ODSLength(ODS_CDIDNAME));
    EXPECT_EQ(40u, ODSLength(ODS_NOTELINK));
    // The special databases' replica IDs: date 0, time 0x0E00 plus the code.
    for (DWORD n = 0; n < 4; ++n) {
        // Both words start at 1, so the checks fail if TimeConstruct leaves either unwritten. The
        // time ends up in Innards[0] and the date in Innards[1].
        TIMEDATE t = {{1, 1}};
        TimeConstruct(0, 0x0E00 + n, &t);
        EXPECT_EQ(0x0E00 + n, t.Innards[0]);
        EXPECT_EQ(0u, t.Innards[1]);
    }
}

TEST_F(RecordValuesTest, PartsAreReplacedInPlaceKeepingTheLength) {
    KVResource resource(SIG_CD_CELLRESOURCE);
    EXPECT_EQ(SIG_CD_CELLRESOURCE, resource.GetCDSignature());
    // Clear drops the signature given to the constructor as well as the data, so the value goes
    // back to a plain resource of 26 bytes.
    resource.Clear();
    EXPECT_EQ(SIG_CD_RESOURCE, resource.GetCDSignature());
    EXPECT_EQ(F, resource.GetSize());
    resource.SetServerHint("server");
    resource.SetFileHint("db.vdb");
    ASSERT_EQ(KVNOERROR, resource.SetURL("http://x/y"));
    // The parts are 6 bytes of server hint, 6 of file hint and 10 of URL, 22 together; the sum is
    // even, so no pad byte is added.
    EXPECT_EQ(F + 22, resource.GetSize());
    // The variable part is now 3 + 6 + 10 = 19 bytes. The file hint and URL are read back because
    // both must have moved by three bytes without damage.
    resource.SetServerHint("srv"); // shorter: what follows moves down
    EXPECT_EQ("srv", Text(resource.GetServerHint()));
    EXPECT_EQ("db.vdb", Text(resource.GetFileHint()));
    KVString url("old");
    ASSERT_EQ(KVNOERROR, resource.GetURL(&url));
    EXPECT_EQ("http://x/y", Text(url));
    EXPECT_EQ(F + 20, resource.GetSize()); // 19 bytes raised to even
    const std::string stored = Stored(resource);
    EXPECT_EQ(0, stored.back()); // the pad byte
    // Bytes 2 and 3 are the header's length word, low byte first. It holds 45, the length without
    // the pad byte, while GetSize() reports 46.
    EXPECT_EQ(F + 19, uint8_t(stored[2]) + 256u * uint8_t(stored[3]));

    // An empty URL leaves the caller's string; other types are refused.
    KVResource empty;
    ASSERT_EQ(KVNOERROR, empty.SetURL(""));
    ASSERT_EQ(KVNOERROR, empty.GetURL(&url));
    EXPECT_EQ("http://x/y", Text(url));
    empty.SetResourceType(KVRESOURCE_NAMEDELEMENT);
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, empty.GetURL(&url));
    // The value still has the wrong type for a URL here, so this also shows that the null pointer
    // is checked before the type.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, empty.GetURL(nullptr));

    // Copies are deep.
    KVResource copy = resource;
    copy.SetFileHint("other.vdb");
    EXPECT_EQ("db.vdb", Text(resource.GetFileHint()));
}

TEST_F(RecordValuesTest, NoteLinksHoldAnIndexOrAWholeLinkBeforeTheAnchor) {
    KVResource resource;
    resource.SetResourceType(KVRESOURCE_LINK);
    // The anchor is stored behind the link data, so it cannot be set until an index or a whole
    // link is in place.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { resource.SetLinkAnchorName("top"); }));
    // The index is kept in 16 bits: of 0x12345 the low word 0x2345 remains and the upper part is
    // dropped without an error.
    resource.SetLinkIndex(0x12345);
    EXPECT_EQ(0x2345u, resource.GetLinkIndex());
    resource.SetLinkAnchorName("top");
    EXPECT_EQ("top", Text(resource.GetLinkAnchorName()));
    const uint32_t before = resource.GetSize();
    NOTELINK link = {};
    link.File.Innards[0] = 7;
    link.Note.Note.Innards[1] = 9;
    resource.SetLink(link);
    // A 2-byte index gives way to a 40-byte NOTELINK, which adds 38 bytes. As 38 is even, the
    // rounding for the pad byte is the same before and after.
    EXPECT_EQ(before + 38, resource.GetSize());
    EXPECT_EQ("top", Text(resource.GetLinkAnchorName()));
    NOTELINK back = {};
    resource.GetLink(&back);
    EXPECT_EQ(0, std::memcmp(&link, &back, sizeof link));
    // The record now holds a whole link, and the index getter throws instead of returning the
    // first two bytes of that link as a number.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { resource.GetLinkIndex(); }));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, ThrownBy([&] { resource.GetLink(nullptr); }));
    resource.SetResourceType(KVRESOURCE_URL);
    // The link and anchor were stored while the type was KVRESOURCE_LINK; the getter goes by the
    // current type and refuses to read them as an anchor.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { resource.GetLinkAnchorName(); }));
    // A type set with no data behind it: refused, never read past.
    KVResource bare;
    bare.SetResourceType(KVRESOURCE_LINK);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { bare.GetLinkIndex(); }));
}

TEST_F(RecordValuesTest, NamedElementsMapKindsAndDatabases) {
    KVResource resource;
    TIMEDATE replica = {{0x1234, 0x5678}};
    // A kind is stored as a class plus flags: kind 4 becomes class 2 with KVRESOURCE_VARIANT.
    // Clearing the flag further down makes the same class 2 read as kind 3, so class and flags
    // must be changed together.
    ASSERT_EQ(KVNOERROR, resource.SetNamedElement("logo.gif", 4, &replica));
    EXPECT_EQ(KVRESOURCE_NAMEDELEMENT, resource.GetResourceType());
    EXPECT_EQ(2u, resource.GetResourceClass());
    EXPECT_EQ(KVRESOURCE_VARIANT, resource.GetResourceFlags());
    KVString name;
    KVNAMEDELEMENT kind = 99;
    TIMEDATE read = {};
    ASSERT_EQ(KVNOERROR, resource.GetNamedElement(&name, &kind, &read));
    EXPECT_EQ("logo.gif", Text(name));
    EXPECT_EQ(4u, kind);
    EXPECT_EQ(0x5678u, read.Innards[1]);
    resource.SetResourceFlags(0);
    // The replica ID is an optional result, and a null pointer for it is accepted.
    ASSERT_EQ(KVNOERROR, resource.GetNamedElement(&name, &kind, nullptr));
    EXPECT_EQ(3u, kind);
    resource.SetResourceClass(5); // a class with no kind: the name is still given
    // Emptied first, so that the name found after the failing call must have been written by that
    // call and not by an earlier one.
    name = "";
    EXPECT_EQ(KVERR_INVALID_PARAMETER, resource.GetNamedElement(&name, &kind, nullptr));
    EXPECT_EQ("logo.gif", Text(name));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, resource.SetNamedElement("x", 8, nullptr));
    // Kind 1 is valid, as the cases below show, so it is the database code 6 that is refused here.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, resource.SetNamedElementSpecial("x", 1, 6));

    struct Case {
        KVNAMEDELEMENTDB code;
        DWORD first, second;
        uint32_t special;
    } cases[] = {{0, 0x0E00, 0, 0x80}, {2, 0x0E02, 0, 0x80}, {3, 0x0E03, 0, 0x80}, {4, 0, 0, 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(KVNOERROR, resource.SetNamedElementSpecial("Home", 1, c.code));
        TIMEDATE id = resource.GetNamedElementReplicaID();
        EXPECT_EQ(c.first, id.Innards[0]) << c.code;
        EXPECT_EQ(c.second, id.Innards[1]) << c.code;
        EXPECT_EQ(c.special, resource.GetResourceFlags() & KVRESOURCE_SPECIAL) << c.code;
        KVNAMEDELEMENTDB code = 99;
        ASSERT_EQ(KVNOERROR, resource.GetNamedElementSpecial(&name, &kind, &code));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(1u, kind);
    }
    // Code 5 keeps whatever replica ID is stored; any other ID reads as 5.
    TIMEDATE other = {{0x0E02, 1}};
    // The first word equals that of code 2 but the second is 1 instead of 0. Both words have to
    // match for a special database, so this ID reads back as code 5.
    resource.SetNamedElementReplicaID(other);
    ASSERT_EQ(KVNOERROR, resource.SetNamedElementSpecial("Home", 1, 5));
    KVNAMEDELEMENTDB code = 0;
    ASSERT_EQ(KVNOERROR, resource.GetNamedElementSpecial(&name, &kind, &code));
    EXPECT_EQ(5u, code);
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { resource.GetNamedElementFormula(); }));
}

TEST_F(RecordValuesTest, ARecordRoundTripsThroughEveryPlace) {
    KVResource resource;
    resource.SetServerHint("s");
    // The variable part is 1 byte of server hint, 8 of replica ID and 4 of name, 13 in all. With
    // the pad byte the stored record takes 26 + 14 = 40 bytes.
    ASSERT_EQ(KVNOERROR, resource.SetNamedElementSpecial("Logo", 0, 1)); // odd variable part
    const std::string stored = Stored(resource);

    // Memory.
    KVResource fromMemory;
    char *p = const_cast<char *>(stored.data());
    ASSERT_EQ(KVNOERROR, fromMemory.Load(&p));
    // Unlike Update, Load does not advance the caller's pointer; code that walks through several
    // records has to step on by itself.
    EXPECT_EQ(stored.data(), p); // left where it was
    EXPECT_EQ(stored, Stored(fromMemory));

    // An item value, at an even offset: the next offset passes the pad.
    std::unique_ptr<KVItemBody> item = Value(2 + 64);
    uint32_t next = 0;
    ASSERT_EQ(KVNOERROR, resource.Update(item.get(), 2, &next));
    // The record starts right behind the type word and is 40 bytes long, so the next offset is 42.
    EXPECT_EQ(2 + stored.size(), next);
    KVResource fromItem;
    ASSERT_EQ(KVNOERROR, fromItem.Load(item.get(), 2, &next));
    EXPECT_EQ(2 + stored.size(), next);
    EXPECT_EQ(stored, Stored(fromItem));
    // A wrong signature answers, never throws, whatever the setting.
    KVSetThrowAllErrors(1);
    EXPECT_EQ(KVERR_EXPECTED_DATA_NOT_FOUND, fromItem.Load(item.get(), 0, &next));
    // Switched off again before the null-pointer check below, which expects a returned status and
    // not an exception.
    KVSetThrowAllErrors(0);
    // The 42 left by the successful load must not survive a failed one, or a caller would go on
    // from a stale offset.
    EXPECT_EQ(0u, next);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, fromItem.Load(item.get(), 2, nullptr));

    // A resource-record object.
    KVRTObject object(new KVRTObjectBody(0));
    // The object has not been given the resource record type yet, and Update refuses it rather
    // than setting the type itself.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, resource.Update(&object));
    object.GetRTObjectBody()->SetRTType(83);
    ASSERT_EQ(KVNOERROR, resource.Update(&object));
    KVResource fromObject;
    ASSERT_EQ(KVNOERROR, fromObject.Load(object));
    EXPECT_EQ(stored, Stored(fromObject));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, fromObject.Load(KVRTObject()));
}

// A stored resource record: the fixed part with the given lengths, then
// variable bytes.
std::string StoredResource(uint16_t length, uint16_t type, uint16_t text, uint16_t server,
                           uint32_t variable) {
    // length and variable are independent, so a record can claim more or fewer bytes than it
    // carries. The struct's own bytes serve as the stored fixed part.
    CDRESOURCE fixed = {};
    fixed.Header.Signature = SIG_CD_RESOURCE;
    fixed.Header.Length = length;
    fixed.Type = type;
    fixed.Length1 = text;
    fixed.ServerHintLength = server;
    std::string out(reinterpret_cast<const char *>(&fixed), sizeof fixed);
    return out + std::string(variable, 'v');
}

TEST_F(RecordValuesTest, StoredResourcesWhoseLengthsDoNotFitAreRefused) {
    // Each record goes through all three loaders. Memory and objects answer KVERR_OBJECT_CORRUPTED
    // for a bad one, an item value KVERR_EXPECTED_DATA_NOT_FOUND.
    struct Case {
        std::string record;
        bool sound;
    } cases[] = {
        {StoredResource(F + 4, KVRESOURCE_URL, 4, 0, 4), true},
        {StoredResource(F - 2, KVRESOURCE_URL, 0, 0, 0), false},            // shorter than its fixed part
        {StoredResource(F + 4, KVRESOURCE_URL, 3, 2, 4), false},            // hint and text past the record
        {StoredResource(F + 10, KVRESOURCE_NAMEDELEMENT, 4, 0, 10), false}, // no room for the replica ID
        {StoredResource(F + 12, KVRESOURCE_NAMEDELEMENT, 4, 0, 12), true},
        {StoredResource(F + 1, KVRESOURCE_LINK, 0, 0, 2), false}, // the link index cut short
    };
    for (const Case &c : cases) {
        KVResource resource;
        resource.SetServerHint("kept");
        // Zero bytes follow the record, so bad lengths must be found from the record's own header:
        // hint 2 plus text 3 is 5, more than the 4 bytes claimed, though the buffer goes on.
        std::string bytes = c.record + std::string(8, '\0');
        char *p = &bytes[0];
        EXPECT_EQ(c.sound ? KVNOERROR : KVERR_OBJECT_CORRUPTED, resource.Load(&p));
        if (!c.sound) {
            EXPECT_EQ("kept", Text(resource.GetServerHint())); // nothing taken over
        }

        std::unique_ptr<KVItemBody> item = Value(2 + static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(KVNOERROR, item->Write(2, static_cast<uint32_t>(bytes.size()), &bytes[0]));
        uint32_t next = 0;
        EXPECT_EQ(c.sound ? KVNOERROR : KVERR_EXPECTED_DATA_NOT_FOUND, resource.Load(item.get(), 2, &next));

        KVRTObject object(new KVRTObjectBody(0));
        object.GetRTObjectBody()->SetRTType(83);
        // The object gets the record without the extra zero bytes, so its size is that of the
        // record alone.
        ASSERT_EQ(KVNOERROR, object.GetRTObjectBody()->Write(static_cast<uint32_t>(c.record.size()),
                                                             c.record.data(), 0, 0));
        EXPECT_EQ(c.sound ? KVNOERROR : KVERR_OBJECT_CORRUPTED, resource.Load(object));
    }
    // A record that claims more than its object holds.
    KVRTObject object(new KVRTObjectBody(0));
    object.GetRTObjectBody()->SetRTType(83);
    // The header claims 66 bytes and the text length agrees with it, but only 32 bytes are
    // written. The lengths fit each other, so the refusal has to come from comparing them with the
    // object's size.
    const std::string cut = StoredResource(F + 40, KVRESOURCE_URL, 40, 0, 6);
    ASSERT_EQ(KVNOERROR,
              object.GetRTObjectBody()->Write(static_cast<uint32_t>(cut.size()), cut.data(), 0, 0));
    KVResource resource;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, resource.Load(object));
}

// --- ID names ---

TEST_F(RecordValuesTest, IDNamesRoundTripWithTheirPadByte) {
    KVHTMLTags tags;
    EXPECT_TRUE(tags.IsNull());
    EXPECT_EQ(F, tags.GetSize());
    std::unique_ptr<KVItemBody> item = Value(2 + 64);
    uint32_t next = 0;
    ASSERT_EQ(KVNOERROR, tags.Update(item.get(), 3, &next)); // empty: nothing written
    // Nothing is stored, yet the odd offset 3 is still raised to 4, where a following record may
    // start.
    EXPECT_EQ(4u, next);

    tags.SetIdTag("abc");
    tags.SetString(5, "xy");
    // The strings take 3 + 2 = 5 bytes, raised to 6. The header length checked below stays at 31,
    // without the pad byte.
    EXPECT_EQ(F + 6, tags.GetSize());
    CDIDNAME fixed;
    tags.UpdateRecordData(&fixed);
    EXPECT_EQ(F + 5, fixed.Header.Length);
    ASSERT_EQ(KVNOERROR, tags.Update(item.get(), 2, &next));
    EXPECT_EQ(2 + F + 6, next);
    uint8_t pad = 0xEE;
    ASSERT_EQ(KVNOERROR, item->Read(2 + F + 5, 1, &pad));
    EXPECT_EQ(0, pad);

    KVHTMLTags back(SIG_CD_CELLIDNAME);
    // Slot 2 has no text in the stored record. Loading must replace the whole set of strings, so
    // this one has to be gone afterwards.
    back.SetString(2, "kept-when-not-stored?");
    ASSERT_EQ(KVNOERROR, back.Load(item.get(), 2, &next));
    EXPECT_EQ(2 + F + 6, next);
    EXPECT_EQ("abc", Text(back.GetIdTag()));
    EXPECT_EQ("xy", Text(back.GetString(5)));
    EXPECT_EQ(0u, back.GetString(2).GetBufLength());
    EXPECT_EQ(SIG_CD_CELLIDNAME, back.GetCDSignature()); // loading keeps the value's own
    // The slots run from 0 to 5, one for each entry of the record's length array, so 6 is the
    // first index out of range.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { back.GetString(6); }));

    // The handle starts out null, and Update has to supply a body of type 81 for it.
    KVRTObject object;
    ASSERT_EQ(KVNOERROR, tags.Update(&object));
    EXPECT_EQ(81u, object.GetType());
    EXPECT_EQ(SIG_CD_IDNAME, object.GetRTObjectBody()->GetCDSignature());
    EXPECT_EQ(F + 6, object.GetRTObjectBody()->GetRecordSize());
    KVHTMLTags fromObject;
    ASSERT_EQ(KVNOERROR, fromObject.Load(object));
    EXPECT_EQ("xy", Text(fromObject.GetString(5)));
    // The cast selects the overload that takes an object; a bare nullptr would not name one.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, tags.Update(static_cast<KVRTObject *>(nullptr)));
}

TEST_F(RecordValuesTest, StoredIDNamesAreCheckedBeforeTheyAreRead) {
    struct Case {
        uint16_t signature, length;
        WORD lengths[6];
        // The same record can fail with different statuses, depending on whether it is read from
        // an item value or from an object.
        KVSTATUS fromItem, fromObject;
    } cases[] = {
        {SIG_CD_CELLIDNAME, F + 4, {2, 0, 0, 0, 0, 2}, KVNOERROR, KVNOERROR},
        {0xFF7C, F, {0}, KVERR_EXPECTED_DATA_NOT_FOUND, KVERR_OBJECT_CORRUPTED}, // another record
        {SIG_CD_IDNAME,
         F + 4,
         {2, 0, 0, 0, 0, 3},
         KVERR_EXPECTED_DATA_NOT_FOUND,
         KVERR_OBJECT_CORRUPTED}, // strings past it
        {SIG_CD_IDNAME,
         F - 4,
         {0},
         KVERR_EXPECTED_DATA_NOT_FOUND,
         KVERR_OBJECT_CORRUPTED}, // below its fixed part
    };
    for (const Case &c : cases) {
        CDIDNAME fixed = {};
        fixed.Header.Signature = c.signature;
        fixed.Header.Length = c.length;
        std::memcpy(fixed.Length, c.lengths, sizeof fixed.Length);
        std::string record(reinterpret_cast<const char *>(&fixed), sizeof fixed);
        // Eight bytes follow the fixed part in each case. The strings of 2 + 3 bytes are therefore
        // present in the buffer, and are refused because the record claims just 4.
        record += "abcdefgh";
        std::unique_ptr<KVItemBody> item = Value(2 + static_cast<uint32_t>(record.size()));
        ASSERT_EQ(KVNOERROR, item->Write(2, static_cast<uint32_t>(record.size()), &record[0]));
        KVHTMLTags tags;
        tags.SetIdTag("kept");
        uint32_t next = 0;
        EXPECT_EQ(c.fromItem, tags.Load(item.get(), 2, &next)) << c.signature << " " << c.length;
        // No record type is set on this object, and the sound record still loads: its signature
        // and lengths decide.
        KVRTObject object(new KVRTObjectBody(0));
        ASSERT_EQ(KVNOERROR,
                  object.GetRTObjectBody()->Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0));
        EXPECT_EQ(c.fromObject, tags.Load(object)) << c.signature << " " << c.length;
        // Checked after both loads, so neither the refused item value nor the refused object may
        // have changed the tags.
        if (c.fromItem != KVNOERROR) {
            EXPECT_EQ("kept", Text(tags.GetIdTag()));
        }
    }
    // Only plain composite values are read.
    std::unique_ptr<KVItemBody> text(new KVItemBody(nullptr, uint16_t(0x0500), uint16_t(8)));
    KVHTMLTags tags;
    uint32_t next = 0;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, tags.Load(text.get(), 2, &next));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, tags.Load(nullptr, 2, &next));
}

} // namespace
