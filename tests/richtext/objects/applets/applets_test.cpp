// Active objects and Java applets: the records a new applet writes, its
// setters and their limits, stored objects read back and written back
// unchanged, and an applet's files kept as attachments of its note.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../model/objects/parsed_fixture.h"
#include "../../records/load/load_fixture.h"
#include "../graphics/picrecords.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvrtjava.h"
#include "kvdbtest.h"

namespace {

using namespace pictest;
using ActiveObjectReadTest = rtparsed::ParsedRichTextTest;

std::string Str(const KVString &s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetBufLength());
}

// An active object's hotspot record: type, sizes, the four strings, the
// parameters ("name=value" texts) and links.
std::string ObjectRecord(uint16_t type, uint8_t heightUnit, const std::string &url, const std::string &code,
                         const std::vector<std::string> &parameters, const std::vector<std::string> &links) {
    std::string tail;
    for (const std::string &p : parameters)
        tail += Word(static_cast<uint16_t>(p.size())) + Word(0) + Word(0) + p;
    for (const std::string &l : links)
        tail += Word(static_cast<uint16_t>(l.size())) + Word(0) + DWord(0) + l;
    const std::string object =
        Word(0) + Word(type) + DWord(0) + std::string(1, '\0') +
        std::string(1, static_cast<char>(heightUnit)) + DWord(320) + DWord(240) + Word(0) + Word(0) +
        Word(0) + Word(static_cast<uint16_t>(url.size())) + Word(0) +
        Word(static_cast<uint16_t>(code.size())) + Word(0) + Word(static_cast<uint16_t>(links.size())) +
        Word(static_cast<uint16_t>(parameters.size())) + std::string(16, '\0') + url + code + tail;
    return Padded(Word(0xFFAD) + Word(static_cast<uint16_t>(12 + object.size())) + Word(15) + DWord(9) +
                  Word(static_cast<uint16_t>(object.size())) + object);
}
// A record whose link count says 1 with no link after its strings.
std::string LinkCountPastTheRecord() {
    std::string record = ObjectRecord(1, 0, "", "C", {}, {});
    record[12 + 32] = 1;
    return record;
}
std::string AltText(const std::string &text) {
    return Padded(Word(0xFFCA) + Word(static_cast<uint16_t>(12 + text.size())) +
                  Word(static_cast<uint16_t>(text.size())) + Word(0) + DWord(0) + text);
}
std::string HotspotEnd() {
    return std::string("\xAE\x02", 2);
}
std::string Group(const std::string &inner) {
    return rttest::Bracket(0xDD, 0xFFAD) + inner + rttest::Bracket(0xDE, 0xAE);
}

TEST_F(ActiveObjectReadTest, StoredObjectsRoundTrip) {
    const struct {
        const char *what;
        std::string records;
        KVCLASSID made; // 0: stays raw
    } cases[] = {
        {"applet with parameters, links, alternate text and runs",
         Group(ObjectRecord(1, 3, "http://x/", "Main.class", {"speed=3", "mode=fast"},
                            {"Main.class", "lib.jar"}) +
               AltText("an applet") + Text("before") + Text("after") + HotspotEnd()),
         KVCLASSID_RTJavaAppletBody},
        {"another object type", Group(ObjectRecord(2, 0, "", "", {}, {}) + HotspotEnd()),
         KVCLASSID_ActiveObjectBody},
        {"without brackets", ObjectRecord(1, 0, "", "C", {}, {}) + HotspotEnd() + Text("x"),
         KVCLASSID_RTJavaAppletBody},
        {"three runs stay raw",
         Group(ObjectRecord(1, 0, "", "C", {}, {}) + Text("1") + Text("2") + Text("3") + HotspotEnd()),
         KVCLASSID(0)},
        {"a link count past the record stays raw", Group(LinkCountPastTheRecord() + HotspotEnd()),
         KVCLASSID(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.records));
        EXPECT_EQ(c.records, Written());
        KVRTObject found;
        const KVSTATUS status = Top()->FindFirst(KVRTTYPE_ACTIVEOBJECT, found);
        if (c.made == 0) {
            EXPECT_EQ(KVWARN_NOT_FOUND, status);
            continue;
        }
        ASSERT_EQ(KVNOERROR, status);
        EXPECT_EQ(c.made, found.GetRTObjectBody()->GetClassID());
        KVRTObject copy;
        ASSERT_EQ(KVNOERROR, copy.Copy(found));
        EXPECT_EQ(c.made, copy.GetRTObjectBody()->GetClassID());
    }
}

// An applet whose hotspot end record is doubled is no applet: the second
// end record is kept raw where it was, so the stream is written as read and
// reads as the same tree again (before, the write dropped it and the next
// load found an applet).
TEST_F(ActiveObjectReadTest, ADoubledHotspotEndIsWrittenAsRead) {
    const std::string records =
        Group(ObjectRecord(1, 3, "http://x/", "Main.class", {"speed=3"}, {"Main.class"}) + AltText("alt") +
              HotspotEnd() + HotspotEnd());
    ASSERT_EQ(KVNOERROR, Read(records));
    KVRTObject found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Top()->FindFirst(KVRTTYPE_ACTIVEOBJECT, found));
    const std::string written = Written();
    EXPECT_EQ(records, written);
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(KVWARN_NOT_FOUND, Top()->FindFirst(KVRTTYPE_ACTIVEOBJECT, found));
}

// The items of a rich text are read as one value: an applet whose records
// two items share is read as the applet it is, as it is once a save writes
// it into one item.
TEST_F(ActiveObjectReadTest, AnAppletCutIntoTwoItemsIsReadWhole) {
    const std::string whole =
        Group(ObjectRecord(1, 3, "http://x/", "Main.class", {"speed=3"}, {"Main.class"}) + AltText("alt") +
              HotspotEnd());
    const size_t bracket = 6; // after the begin record
    for (size_t cut : {bracket, whole.size() - bracket}) {
        SCOPED_TRACE(cut);
        std::vector<DHANDLE> values;
        for (const std::string &part : {whole.substr(0, cut), whole.substr(cut)}) {
            DHANDLE handle = 0;
            ASSERT_EQ(NOERROR, OSMemAlloc(0, DWORD(part.size() + 2), &handle));
            auto *p = static_cast<char *>(OSLockObject(handle));
            p[0] = CD_VALUE_TYPE;
            p[1] = 0;
            std::memcpy(p + 2, part.data(), part.size());
            OSUnlockObject(handle);
            values.push_back(handle);
        }
        {
            auto *body = new KVRichTextBody();
            KVRichText rt(body);
            body->SetValueBlockID(BLOCKID{values[0], 0, 0});
            body->SetValueSize(uint32_t(cut + 2));
            body->AddItemInfo(BLOCKID{}, BLOCKID{values[1], 0, 0}, uint32_t(whole.size() - cut + 2));
            KVRTObject found;
            EXPECT_EQ(KVNOERROR,
                      rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
        }
        for (DHANDLE value : values)
            OSMemFree(value);
    }
}

// A text record in the long form (or one too long for a segment) is read as
// the runs it holds, and a save writes those in the word form, where the
// next load reads the object: the first load reads it there too, and its
// save writes what loads again unchanged. (Before, the first load kept the
// records raw, and the next load found an applet.)
TEST_F(ActiveObjectReadTest, AnObjectHoldingALongFormRunIsTheSameObjectAtTheNextLoad) {
    const std::string object = ObjectRecord(1, 3, "http://x/", "Main.class", {"speed=3"}, {"Main.class"});
    const struct {
        const char *what;
        std::string records;
        std::string written; // what the save writes
        KVCLASSID made;      // 0: stays raw
    } cases[] = {
        {"its only run", Group(object + AltText("alt") + loadtest::LongRun(0x0A000001, "run") + HotspotEnd()),
         Group(object + AltText("alt") + Text("run") + HotspotEnd()), KVCLASSID_RTJavaAppletBody},
        {"its second run, without brackets",
         object + Text("one") + loadtest::LongRun(0x0A000001, "two!") + HotspotEnd() + Text("x"),
         object + Text("one") + Text("two!") + HotspotEnd() + Text("x"), KVCLASSID_RTJavaAppletBody},
        {"a third run stays raw",
         Group(object + Text("1") + Text("2") + loadtest::LongRun(0x0A000001, "3") + HotspotEnd()),
         Group(object + Text("1") + Text("2") + Text("3") + HotspotEnd()), KVCLASSID(0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.records));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            KVRTObject found;
            const KVSTATUS status = Top()->FindFirst(KVRTTYPE_ACTIVEOBJECT, found);
            EXPECT_EQ(c.made == 0 ? KVWARN_NOT_FOUND : KVNOERROR, status);
            if (c.made != 0 && status == KVNOERROR)
                EXPECT_EQ(c.made, found.GetRTObjectBody()->GetClassID());
            const std::string written = Written();
            EXPECT_EQ(c.written, written);
            ASSERT_EQ(KVNOERROR, Read(written));
        }
    }
}

TEST_F(ActiveObjectReadTest, FieldsOfAStoredApplet) {
    ASSERT_EQ(KVNOERROR,
              Read(Group(ObjectRecord(1, 1, "http://x/", "Main.class", {"speed=3", "flag"}, {"lib.jar"}) +
                         AltText("an applet") + HotspotEnd())));
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
    KVRTJavaApplet applet(found);
    EXPECT_EQ(1u, applet.GetActiveObjectType());
    EXPECT_EQ("http://x/", Str(applet.GetURL()));
    EXPECT_EQ("Main.class", Str(applet.GetBaseClassName()));
    EXPECT_EQ("an applet", Str(applet.GetAlternateText()));
    EXPECT_EQ(320u, applet.GetWidth());
    EXPECT_EQ(KVACTIVEOBJECTUNITTYPE_0, applet.GetWidthUnits());
    try {
        applet.GetHeightUnits(); // code 1 is no unit
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_UNKNOWN_FIELD_VALUE, status);
    }
    KVActiveObjectParameters parameters;
    ASSERT_EQ(KVNOERROR, applet.GetActiveObjectParameters(&parameters));
    ASSERT_EQ(2u, parameters.GetCount());
    EXPECT_EQ("speed", Str(parameters[0].GetParameterName()));
    EXPECT_EQ("3", Str(parameters[0].GetValueString()));
    EXPECT_EQ("flag", Str(parameters[1].GetParameterName())); // no "=": name and value are the text
    EXPECT_EQ("flag", Str(parameters[1].GetValueString()));
    KVText files = applet.GetFilenames();
    ASSERT_EQ(1u, files.GetCount());
    EXPECT_EQ("lib.jar", Str(KVString(files[0])));
    EXPECT_THROW(KVRTJavaApplet{KVRTObject(Top()->GetChild(0)->GetParentBody())}, KVSTATUS);
}

TEST_F(ActiveObjectReadTest, UnknownObjectTypeThrowsWhileOtherFieldsAnswer) {
    ASSERT_EQ(KVNOERROR, Read(Group(ObjectRecord(4, 0, "", "", {}, {}) + HotspotEnd())));
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_ACTIVEOBJECT, found));
    KVActiveObject object(found);
    EXPECT_THROW(object.GetActiveObjectType(), KVSTATUS);
    EXPECT_THROW(KVRTJavaApplet{found}, KVSTATUS); // a plain active object is no applet
    EXPECT_EQ(320u, object.GetWidth());
}

TEST_F(ActiveObjectReadTest, ANewAppletWritesItsRecordsAndSettersRebuildThem) {
    KVRTJavaApplet applet;
    ASSERT_EQ(KVNOERROR, applet.SetBaseClassName(KVString("Hello.class")));
    EXPECT_EQ(200u, applet.GetWidth());
    EXPECT_EQ("folio:///./$FILE", Str(applet.GetCodeBase()));
    EXPECT_EQ("", Str(applet.GetAlternateText()));
    ASSERT_EQ(KVNOERROR, applet.SetAlternateText(KVString("hello")));
    ASSERT_EQ(KVNOERROR, applet.SetURL(KVString("http://h/")));
    EXPECT_EQ(KVNOERROR, applet.SetWidthUnits(KVACTIVEOBJECTUNITTYPE_1));
    EXPECT_EQ(KVACTIVEOBJECTUNITTYPE_1, applet.GetWidthUnits());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, applet.SetWidthUnits(KVACTIVEOBJECTUNITTYPE(2)));
    EXPECT_EQ(KVACTIVEOBJECTUNITTYPE_1, applet.GetWidthUnits());
    KVActiveObjectParameters parameters;
    ASSERT_EQ(KVNOERROR, parameters.CreateStringParameter(KVString("speed"), KVString("3")));
    ASSERT_EQ(KVNOERROR, parameters.CreateFormulaParameter(KVString("when"), KVFormula("@Now")));
    ASSERT_EQ(KVNOERROR, applet.SetActiveObjectParameters(parameters));

    KVCompositeDataArray out;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(applet.GetRTObjectBody(), &out));
    uint32_t length = 0;
    const uint8_t *bytes = out.GetCompositeBuffer(&length);
    const std::string written(reinterpret_cast<const char *>(bytes), length);
    // Brackets, the hotspot record, the alternate text right after it, the
    // hotspot end: and the reader gives the same applet back.
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(written, Written());
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
    KVRTJavaApplet read(found);
    EXPECT_EQ("Hello.class", Str(read.GetBaseClassName()));
    EXPECT_EQ("hello", Str(read.GetAlternateText()));
    EXPECT_EQ("http://h/", Str(read.GetURL()));
    KVActiveObjectParameters back;
    ASSERT_EQ(KVNOERROR, read.GetActiveObjectParameters(&back));
    ASSERT_EQ(2u, back.GetCount());
    EXPECT_TRUE(back[1].IsValueFormula());
    EXPECT_EQ("when", Str(back[1].GetParameterName()));
}

TEST_F(ActiveObjectReadTest, ParameterListsCopyAndCheckTheirRanges) {
    KVActiveObjectParameters list;
    ASSERT_EQ(KVNOERROR, list.CreateStringParameter(KVString("a"), KVString("1")));
    KVActiveObjectParameters copy(list);
    ASSERT_EQ(KVNOERROR, copy[0].SetValueString(KVString("2")));
    EXPECT_EQ("1", Str(list[0].GetValueString())); // copies never share
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, list.Delete(1, 1));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, list.Delete(0, 2));
    EXPECT_THROW(list[1], KVSTATUS);
    KVActiveObjectParameter unnamed(KVString(""));
    EXPECT_THROW(list.Append(unnamed), KVSTATUS);
    KVFormula formula;
    EXPECT_EQ(KVERR_FIELD_CONTAINS_STRING, list[0].GetValueFormula(&formula));
    KVActiveObjectInternalLinks links;
    ASSERT_EQ(KVNOERROR, links.Append(KVActiveObjectInternalLink(KVString("a.class"))));
    EXPECT_EQ(0u, links.FindName(KVString("a.class")));
    EXPECT_EQ(0xFFFFFFFFu, links.FindName(KVString("b.class")));
}

// The lists read the entries the record announces one after another, the
// offset running on; a record too short for them, or a parameter stored
// without a name, is refused.
TEST_F(ActiveObjectReadTest, ListsReadTheAnnouncedEntriesFromARecord) {
    auto param = [](const std::string &text) {
        return Word(static_cast<uint16_t>(text.size())) + Word(0) + Word(0) + text;
    };
    auto link = [](const std::string &name) {
        return Word(static_cast<uint16_t>(name.size())) + Word(0) + DWord(0) + name;
    };
    const std::string bytes =
        "xx" + param("width=200") + param("a=") + param("bare") + link("one.jar") + link("two.jar") + "tail";
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data());
    uint32_t offset = 2;
    KVActiveObjectParameters parameters;
    ASSERT_EQ(KVNOERROR, KVActiveObjectParametersBody::Read(data, uint32_t(bytes.size()), &offset, 3,
                                                            parameters.GetActiveObjectParametersBody()));
    ASSERT_EQ(3u, parameters.GetCount());
    EXPECT_EQ("width", Str(parameters[0].GetParameterName()));
    EXPECT_EQ("200", Str(parameters[0].GetValueString()));
    EXPECT_EQ("", Str(parameters[1].GetValueString()));
    EXPECT_EQ("bare", Str(parameters[2].GetValueString())); // no "=": the name and the value
    KVActiveObjectInternalLinks links;
    ASSERT_EQ(KVNOERROR, KVActiveObjectInternalLinks::Read(data, uint32_t(bytes.size()), &offset, 2, &links));
    ASSERT_EQ(2u, links.GetCount());
    EXPECT_EQ("two.jar", Str(links[1].GetLinkString()));
    EXPECT_EQ(bytes.size() - 4, offset); // the offset stands behind the last entry

    const struct {
        const char *what;
        std::string bytes;
        uint32_t parameters, links;
    } refused[] = {
        {"three parameters announced, two stored", param("a=1") + param("b=2"), 3, 0},
        {"a parameter cut short", param("width=200").substr(0, 10), 1, 0},
        {"a parameter without a name", param(""), 1, 0},
        {"two links announced, one stored", link("one.jar"), 0, 2},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        uint32_t from = 0;
        KVActiveObjectParametersBody list;
        KVActiveObjectInternalLinks stored;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.bytes.data());
        KVSTATUS status =
            KVActiveObjectParametersBody::Read(p, uint32_t(c.bytes.size()), &from, c.parameters, &list);
        if (status == KVNOERROR)
            status = KVActiveObjectInternalLinks::Read(p, uint32_t(c.bytes.size()), &from, c.links, &stored);
        EXPECT_EQ(KVERR_INVALID_RICHTEXT, status);
    }
}

// --- Files of an applet in a note ------------------------------------------------------------------

class AppletNoteTest : public notetest::NotesTest {
protected:
    std::string Dir(const std::string &name) {
        const std::string dir = DataDir().File(name);
        std::string command = "mkdir -p '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
        return dir;
    }
    static void WriteFile(const std::string &path, const std::string &content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    NOTEID NoteWithBody() {
        const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
        std::vector<kvtest::RawItem> items = {
            {"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}};
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
};

TEST_F(AppletNoteTest, AnAppletWithThreeFilesIsSavedReloadedAndItsFilesExtracted) {
    const std::string in = Dir("in"), out = Dir("out");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Main.class", std::string("\xCA\xFE\xBA\xBE main", 9)},
        {"util.class", "util bytes"},
        {"lib.jar", "PK jar"}};
    KVText names;
    for (const auto &f : files) {
        WriteFile(in + "/" + f.first, f.second);
        names.Append(KVString(f.first.c_str()));
    }
    const NOTEID id = NoteWithBody();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTJavaApplet applet;
        ASSERT_EQ(KVNOERROR,
                  rt.GetRTContainer().CreateJavaApplet(KVString("Main.class"), KVString("demo"), names,
                                                       KVString(in.c_str()), nullptr, &applet));
        KVActiveObjectParameters parameters;
        ASSERT_EQ(KVNOERROR, parameters.CreateStringParameter(KVString("speed"), KVString("3")));
        ASSERT_EQ(KVNOERROR, applet.SetActiveObjectParameters(parameters));
        // A name already listed, and one that would leave the directory.
        EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, applet.ImportFile(KVString("lib.jar"), KVString(in.c_str())));
        EXPECT_EQ(KVERR_INVALID_PARAMETER, applet.ImportFile(KVString("../x"), KVString(in.c_str())));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
    KVRTJavaApplet applet(found);
    EXPECT_EQ("Main.class", Str(applet.GetBaseClassName()));
    EXPECT_EQ("demo", Str(applet.GetAlternateText()));
    KVText listed = applet.GetFilenames();
    ASSERT_EQ(3u, listed.GetCount());
    KVActiveObjectParameters parameters;
    ASSERT_EQ(KVNOERROR, applet.GetActiveObjectParameters(&parameters));
    ASSERT_EQ(1u, parameters.GetCount());
    EXPECT_EQ("3", Str(parameters[0].GetValueString()));
    ASSERT_EQ(KVNOERROR, applet.ExportAllFiles(KVString(out.c_str())));
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].first, Str(KVString(listed[static_cast<uint32_t>(i)])));
        EXPECT_EQ(files[i].second, ReadFile(out + "/" + files[i].first));
    }
    // No directory is a status, not a throw.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, applet.ExportAllFiles(KVString("")));
    // Reordering and removal keep the list and the note in step.
    ASSERT_EQ(KVNOERROR, applet.ReorderFilename(KVString("lib.jar"), 0));
    EXPECT_EQ("lib.jar", Str(KVString(applet.GetFilenames()[0])));
    ASSERT_EQ(KVNOERROR, applet.RemoveFile(KVString("util.class")));
    EXPECT_EQ(2u, applet.GetFilenames().GetCount());
    KVAttachment gone;
    EXPECT_NE(KVNOERROR, note.GetAttachment(KVString("util.class"), &gone));
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, applet.ExportFile(KVString("util.class"), KVString(out.c_str())));
}

// Reordering answers a place past the list before looking for the name, and
// a name not listed as not found; a listed file the note no longer holds
// cannot be removed and stays listed.
TEST_F(AppletNoteTest, ReorderAndRemoveAnswerTheirOwnStatuses) {
    const std::string in = Dir("in4");
    KVText names;
    for (const char *name : {"a.class", "b.class", "c.class"}) {
        WriteFile(in + "/" + name, name);
        names.Append(KVString(name));
    }
    const NOTEID id = NoteWithBody();
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTJavaApplet applet;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().CreateJavaApplet(KVString("A"), KVString(""), names,
                                                              KVString(in.c_str()), nullptr, &applet));
    auto listed = [&applet] {
        std::string all;
        KVText now = applet.GetFilenames();
        for (uint32_t i = 0; i < now.GetCount(); ++i)
            all += (i ? "," : "") + Str(KVString(now[i]));
        return all;
    };
    const struct {
        const char *name;
        unsigned long position;
        KVSTATUS status;
        const char *after;
    } moves[] = {
        {"c.class", 0, KVNOERROR, "c.class,a.class,b.class"},
        {"a.class", 3, KVERR_SUBSCRIPT_OUT_OF_RANGE, "c.class,a.class,b.class"},
        {"none", 3, KVERR_SUBSCRIPT_OUT_OF_RANGE, "c.class,a.class,b.class"},
        {"none", 0, KVERR_NOT_FOUND, "c.class,a.class,b.class"},
        {"c.class", 2, KVNOERROR, "a.class,b.class,c.class"},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(std::string(m.name) + " to " + std::to_string(m.position));
        EXPECT_EQ(m.status, applet.ReorderFilename(KVString(m.name), m.position));
        EXPECT_EQ(m.after, listed());
    }
    ASSERT_EQ(KVNOERROR, note.DeleteAttachment(KVString("b.class"), 0));
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, applet.RemoveFile(KVString("b.class")));
    EXPECT_EQ("a.class,b.class,c.class", listed());
    // Removing them all stops at it, the names before it gone.
    EXPECT_EQ(KVERR_JAVA_CODE_IS_MISSING, applet.RemoveAllFiles());
    EXPECT_EQ("b.class,c.class", listed());
    KVAttachment still;
    EXPECT_EQ(KVNOERROR, note.GetAttachment(KVString("c.class"), &still));
    // Imported again, it goes like any other.
    ASSERT_EQ(KVNOERROR, applet.ReimportFile(KVString("b.class"), KVString(in.c_str())));
    ASSERT_EQ(KVNOERROR, applet.RemoveAllFiles());
    EXPECT_EQ("", listed());
}

TEST_F(AppletNoteTest, ImportLeavesOtherAttachmentsOfTheNoteAlone) {
    const std::string in = Dir("in2");
    WriteFile(in + "/a.class", "applet file");
    WriteFile(in + "/other.txt", "someone else's");
    const NOTEID id = NoteWithBody();
    KVNote note = OpenNote(id);
    KVAttachment other;
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(KVString((in + "/other.txt").c_str()), &other));
    KVRichText rt = Body(note);
    KVRTJavaApplet applet;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().CreateJavaApplet(KVString("A"), nullptr, &applet));
    WriteFile(in + "/other.txt", "applet's version");
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, applet.ImportFile(KVString("other.txt"), KVString(in.c_str())));
    EXPECT_EQ(0u, applet.GetFilenames().GetCount());
    const std::string out = DataDir().File("other.out");
    ASSERT_EQ(KVNOERROR, note.Detach(KVString("other.txt"), KVString(out.c_str())));
    EXPECT_EQ("someone else's", ReadFile(out));
    // A file that cannot be read leaves the listed one as it was.
    ASSERT_EQ(KVNOERROR, applet.ImportFile(KVString("a.class"), KVString(in.c_str())));
    EXPECT_NE(KVNOERROR, applet.ReimportFile(KVString("a.class"), KVString((in + "/missing").c_str())));
    ASSERT_EQ(KVNOERROR, note.Detach(KVString("a.class"), KVString(out.c_str())));
    EXPECT_EQ("applet file", ReadFile(out));
    // An applet outside any note has nowhere to keep its files.
    KVRTJavaApplet free;
    ASSERT_EQ(KVNOERROR, free.SetBaseClassName(KVString("F")));
    EXPECT_EQ(KVWARN_NOT_FOUND, free.ImportFile(KVString("a.class"), KVString(in.c_str())));
}

} // namespace

namespace {
TEST_F(AppletNoteTest, TheRichTextItemInsertsPicturesAndAppletsThatReloadWithTheNote) {
    const std::string in = Dir("in3");
    WriteFile(in + "/Run.class", "run bytes");
    const NOTEID id = NoteWithBody();
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTObject byName, byFormula;
        KVRTJavaApplet plain, withFile, withList;
        ASSERT_EQ(KVNOERROR, rt.InsertImageResource(KVString("logo.gif"), 32, 16, nullptr, &byName));
        ASSERT_EQ(KVNOERROR, rt.InsertImageResourceFormula(KVFormula("\"a.gif\""), nullptr, &byFormula));
        ASSERT_EQ(KVNOERROR, rt.CreateJavaApplet(KVString("Plain"), nullptr, &plain));
        ASSERT_EQ(KVNOERROR,
                  rt.CreateJavaApplet(KVString("Run.class"), KVString("one"), KVString("Run.class"),
                                      KVString(in.c_str()), nullptr, &withFile));
        KVText none;
        ASSERT_EQ(KVNOERROR, rt.CreateJavaApplet(KVString("L"), KVString("list"), none, KVString(in.c_str()),
                                                 nullptr, &withList));
        EXPECT_EQ(200u, plain.GetWidth());
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    std::vector<std::string> applets;
    KVRTObject at;
    for (KVSTATUS s = top->FindFirst(KVRTTYPE_JAVAAPPLET, at); s == KVNOERROR;) {
        KVRTJavaApplet applet(at);
        applets.push_back(Str(applet.GetBaseClassName()) + "/" + Str(applet.GetAlternateText()) + "/" +
                          std::to_string(applet.GetFilenames().GetCount()));
        KVRTObject next;
        s = top->FindNext(at, KVRTTYPE_JAVAAPPLET, next);
        at = next;
    }
    EXPECT_EQ((std::vector<std::string>{"Plain//0", "Run.class/one/1", "L/list/0"}), applets);
    KVAttachment file;
    EXPECT_EQ(KVNOERROR, note.GetAttachment(KVString("Run.class"), &file));
    std::vector<KVGRAPHICTYPE> pictures;
    for (KVSTATUS s = top->FindFirst(KVRTTYPE_GRAPHIC, at); s == KVNOERROR;) {
        pictures.push_back(KVGraphic(at).GetGraphicType());
        KVRTObject next;
        s = top->FindNext(at, KVRTTYPE_GRAPHIC, next);
        at = next;
    }
    EXPECT_EQ((std::vector<KVGRAPHICTYPE>{KVGRAPHICTYPE_IMAGE_RESOURCE, KVGRAPHICTYPE_IMAGE_FORMULA}),
              pictures);
}

TEST_F(AppletNoteTest, TheItemFormsAnswerForAnEmptyHandleAndAClosedItem) {
    KVSetThrowAllErrors(0);
    const NOTEID id = NoteWithBody();
    KVNote note = OpenNote(id);
    KVRichText closed = Body(note);
    ASSERT_EQ(KVNOERROR, closed.GetRichTextBody()->Close());
    struct Case {
        KVRichText rt;
        KVSTATUS expected;
    } cases[] = {{KVRichText(), KVERR_OBJECT_NOT_INITIALIZED}, {closed, KVERR_OBJECT_CLOSED}};
    for (Case &c : cases) {
        KVRTObject object;
        KVRTJavaApplet applet;
        KVText files;
        EXPECT_EQ(c.expected, c.rt.InsertImageResource(KVString("a"), 1, 1, nullptr, &object));
        EXPECT_EQ(c.expected, c.rt.InsertImageResourceFormula(KVFormula("\"a\""), nullptr, &object));
        EXPECT_EQ(c.expected, c.rt.CreateJavaApplet(KVString("A"), nullptr, &applet));
        EXPECT_EQ(c.expected, c.rt.CreateJavaApplet(KVString("A"), KVString(""), KVString("f"), KVString("/"),
                                                    nullptr, &applet));
        EXPECT_EQ(c.expected,
                  c.rt.CreateJavaApplet(KVString("A"), KVString(""), files, KVString("/"), nullptr, &applet));
        EXPECT_TRUE(applet.IsNull());
    }
}

// An applet whose alternate-text record carries a hotspot begin's signature
// (either form) is read from a stored note, which is saved with no change:
// the item's bytes stay as stored. (The record reads as a button: a save of
// the rich text itself writes it with the note-class flag its note's class
// asks for, as every button read from a note is written.)
TEST_F(AppletNoteTest, AnAlternateTextRecordWithAHotspotSignatureIsSavedAsStored) {
    for (uint16_t signature : {uint16_t(SIG_CD_HOTSPOTBEGIN), uint16_t(SIG_CD_V4HOTSPOTBEGIN)}) {
        SCOPED_TRACE(signature);
        std::string alt = AltText("alt");
        alt.replace(0, 2, Word(signature));
        const std::string records =
            Group(ObjectRecord(1, 3, "http://x/", "Main.class", {"speed=3"}, {"Main.class"}) + alt +
                  Text("run") + HotspotEnd());
        const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, records}});
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVString text;
            EXPECT_EQ(KVNOERROR, rt.GetText(&text, nullptr));
            KVRTObject found;
            rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_HOTSPOT, found);
            EXPECT_FALSE(rt.IsDirty());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        const std::vector<kvtest::RawItem> body = kvtest::ItemsNamed(ReadNote(id), "Body");
        ASSERT_EQ(1u, body.size());
        EXPECT_EQ(records, body[0].data);
    }
}
} // namespace

namespace {

// The first applet of a rich text.
KVRTJavaApplet FirstApplet(KVRichText &rt) {
    KVRTObject found;
    EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
    return found.IsNull() ? KVRTJavaApplet() : KVRTJavaApplet(found);
}

// An applet copied into another note's rich text brings its files there:
// a file of the same name the receiving note had is replaced, one the
// source note no longer has is skipped; the copy is saved and reloads with
// its files.
TEST_F(AppletNoteTest, AnAppletCopiedIntoAnotherNoteBringsItsFiles) {
    const std::string in = Dir("copyin"), out = Dir("copyout");
    WriteFile(in + "/a.class", "applet a");
    WriteFile(in + "/b.jar", "applet b");
    WriteFile(in + "/gone.class", "deleted later");
    WriteFile(in + "/stale", "the receiver's own a");
    const NOTEID from = NoteWithBody();
    {
        KVNote note = OpenNote(from);
        KVRichText rt = Body(note);
        KVText names;
        for (const char *name : {"a.class", "b.jar", "gone.class"})
            names.Append(KVString(name));
        KVRTJavaApplet applet;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().CreateJavaApplet(KVString("a.class"), KVString("alt"), names,
                                                                  KVString(in.c_str()), nullptr, &applet));
        ASSERT_EQ(KVNOERROR, note.DeleteAttachment(KVString("gone.class"), 0));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    struct Way {
        const char *what;
        std::function<KVSTATUS(KVRichText &source, KVRichText &target)> copy;
    };
    const Way ways[] = {
        {"the applet appended",
         [](KVRichText &s, KVRichText &t) { return t.Append(FirstApplet(s), nullptr); }},
        {"the whole rich text appended", [](KVRichText &s, KVRichText &t) { return t.Append(s); }},
        {"a free-standing copy appended",
         [](KVRichText &s, KVRichText &t) {
             KVRTJavaApplet source = FirstApplet(s);
             KVRTObject copy;
             KVSTATUS status = copy.Copy(source);
             return status != KVNOERROR ? status : t.Append(copy, nullptr);
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        const NOTEID to = NoteWithBody();
        {
            KVNote source = OpenNote(from), target = OpenNote(to);
            KVAttachment own;
            ASSERT_EQ(KVNOERROR, target.CreateAttachment(KVString((in + "/stale").c_str()),
                                                         KVString("a.class"), 0, &own));
            KVRichText s = Body(source), t = Body(target);
            ASSERT_EQ(KVNOERROR, way.copy(s, t));
            ASSERT_EQ(KVNOERROR, t.Save());
            ASSERT_EQ(KVNOERROR, target.Save());
        }
        KVNote target = OpenNote(to);
        KVRichText t = Body(target);
        KVRTJavaApplet copied = FirstApplet(t);
        ASSERT_FALSE(copied.IsNull());
        EXPECT_EQ(3u, copied.GetFilenames().GetCount());
        for (const char *name : {"a.class", "b.jar"})
            ASSERT_EQ(KVNOERROR, copied.ExportFile(KVString(name), KVString((out + "/" + name).c_str())))
                << name;
        EXPECT_EQ("applet a", ReadFile(out + "/a.class"));
        EXPECT_EQ("applet b", ReadFile(out + "/b.jar"));
        EXPECT_EQ(0, target.HasAttachment(KVString("gone.class")));
    }
}

TEST_F(AppletNoteTest, TheCopyingMembersAnswerForMissingPieces) {
    const std::string in = Dir("piecesin");
    WriteFile(in + "/f.class", "f");
    const NOTEID id = NoteWithBody();
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTJavaApplet applet;
    ASSERT_EQ(KVNOERROR,
              rt.GetRTContainer().CreateJavaApplet(KVString("f.class"), KVString(""), KVString("f.class"),
                                                   KVString(in.c_str()), nullptr, &applet));
    KVRTJavaAppletBody *body = applet.GetRTJavaAppletBody();
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL,
              body->GetOriginalAttachment(nullptr, KVString("f.class"), nullptr));
    // Without a source note: the note the applet lies in.
    KVAttachment found;
    ASSERT_EQ(KVNOERROR, body->GetOriginalAttachment(nullptr, KVString("f.class"), &found));
    EXPECT_EQ("f.class", Str(found.GetAttachmentName()));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetOriginalAttachment(nullptr, KVString("none"), &found));
    KVNote original;
    ASSERT_EQ(KVNOERROR, body->GetOriginalNote(original));
    EXPECT_EQ(note.GetNoteBody(), original.GetNoteBody());
    // A receiving rich text in no note has nowhere to keep the file; a file
    // the source lacks is no failure.
    KVRichText loose(KVString("loose"));
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE,
              body->CopyOneEmbeddedObject(nullptr, KVString("f.class"), loose));
    EXPECT_EQ(KVNOERROR, body->CopyOneEmbeddedObject(nullptr, KVString("none"), loose));
    // A free-standing applet comes from no note.
    KVRTJavaApplet free;
    ASSERT_EQ(KVNOERROR, free.SetBaseClassName(KVString("F")));
    EXPECT_EQ(KVWARN_NOT_FOUND, free.GetRTJavaAppletBody()->GetOriginalNote(original));
}

} // namespace
