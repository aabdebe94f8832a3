// Fixture of the section tests: stored rich text opened, saved and read
// again, the first section of a rich text, and stored access fields.
#ifndef TESTS_RICHTEXT_TABLES_SECTIONS_SECTIONS_FIXTURE_H
#define TESTS_RICHTEXT_TABLES_SECTIONS_SECTIONS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "../../../design/fields/fields_fixture.h"
#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace sectiontest {

// The field record of a stored access field: flag 0x0020 and a text list,
// named and described by name, its value formula the compiled code given.
inline std::string AccessField(const std::string &name, const std::string &code = "") {
    fieldtest::FieldParts parts;
    parts.flags = 0x002A;
    parts.dataType = 0x0501;
    parts.separators = 0x0002;
    parts.name = parts.help = name;
    parts.value = code;
    return fieldtest::FieldRecord(parts);
}

// The compiled code of a formula.
inline std::string Code(const char *formula) {
    KVFormula compiled(formula);
    return std::string(compiled.GetCode(), compiled.GetCodeLength());
}

class SectionsTest : public loadtest::RichTextLoadTest {
protected:
    void TearDown() override {
        // The session's stop looks for objects still alive.
        rt_ = KVRichText();
        note_ = reopened_ = KVNote();
        RichTextLoadTest::TearDown();
    }
    // The stored rich text, opened.
    void Open(const std::string &records) {
        note_ = OpenNote(StoreBody({records}));
        rt_ = Body(note_);
    }
    // Cursors at the start of the rich text plus from and to positions.
    void Range(uint32_t from, uint32_t to, KVRTCursor *start, KVRTCursor *end) {
        ASSERT_EQ(KVNOERROR, rt_.GetCursor(start));
        ASSERT_EQ(KVNOERROR, rt_.GetCursor(end));
        *start += from;
        *end += to;
    }
    KVRichText SaveAndReopen() {
        EXPECT_EQ(KVNOERROR, rt_.Save("Body"));
        EXPECT_EQ(KVNOERROR, note_.Save());
        reopened_ = OpenNote(note_.GetNoteID());
        return Body(reopened_);
    }
    static KVSection FirstSection(KVRichText &rt) {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR,
                  rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_SECTION, found));
        return KVSection(found);
    }
    static std::string Text(const KVString &text) {
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    static std::string TextOf(KVRichText &rt) {
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetText(&text, nullptr));
        return Text(text);
    }
    KVNote note_, reopened_;
    KVRichText rt_;
};

} // namespace sectiontest

#endif
