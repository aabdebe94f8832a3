// Fixture of the view design tests: an open database, view and folder notes
// stored through the platform, and a builder of "$ViewFormat" values record
// by record, so that a test can hand the library exactly the bytes it wants
// (damaged ones included).
#ifndef TESTS_VIEWS_VIEWS_FIXTURE_H
#define TESTS_VIEWS_VIEWS_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "folio/formula.h"
#include "folio/ods.h"
#include "kvapi/views/vdesign.h"
#include "kvdbtest.h"

namespace viewtest {

using kvtest::Bytes;
using kvtest::RawItem;
using kvtest::Str;
using kvtest::TextList;

constexpr WORD kTypeText = 0x0500;
constexpr WORD kTypeTextList = 0x0501;

inline std::string Record(const void *record, WORD type) {
    return Bytes(record, ODSLength(type));
}

// One column as stored: its first record (sizes filled in), its variable
// data and its second record.
struct StoredColumn {
    COLUMN_RECORD record = {};
    COLUMN_RECORD2 record2 = {};
    std::string itemName;
    std::string title;
    std::string constant;

    StoredColumn(const std::string &name = "Subject", const std::string &heading = "Title") {
        record.Signature = COLUMN_RECORD_SIGNATURE;
        record.DisplayWidth = 80;
        record.FontID = 0x0A000001;
        record2.Signature = COLUMN_RECORD2_SIGNATURE;
        record2.TitleFontID = 0x09000101;
        itemName = name;
        title = heading;
    }
    std::string First() const {
        COLUMN_RECORD r = record;
        r.ItemNameSize = static_cast<WORD>(itemName.size());
        r.TitleSize = static_cast<WORD>(title.size());
        r.ConstantValueSize = static_cast<WORD>(constant.size());
        return Record(&r, ODS_COLUMN_RECORD);
    }
    std::string Data() const { return itemName + title + constant; }
};

// The parts of a "$ViewFormat" value after its data type word.
struct ViewFormat {
    VIEW_RECORD view = {1, 0, 0, 0, 0x0008, 0};
    std::vector<StoredColumn> columns;
    bool withRecord2 = true;
    bool withColumns2 = true;
    bool withRecord3 = true;
    VIEW_RECORD2 record2 = {};
    VIEW_RECORD3 record3 = {};
    std::string tail;

    ViewFormat() {
        record2.RecordLength = ODSLength(ODS_VIEW_RECORD2);
        record2.BackgroundColorV3 = 1;
        record2.ExtensionMarker = 0x2BAD;
        record2.LinesPerRow = 1;
        record2.LinesPerHeading = 1;
        record2.BackgroundColor = 1;
        record3.RecordLength = ODSLength(ODS_VIEW_RECORD3);
    }
    std::string Bytes() const {
        VIEW_RECORD v = view;
        v.ColumnCount = static_cast<WORD>(columns.size());
        std::string out = Record(&v, ODS_VIEW_RECORD);
        for (const StoredColumn &c : columns)
            out += c.First();
        for (const StoredColumn &c : columns)
            out += c.Data();
        if (!withRecord2)
            return out;
        out += Record(&record2, ODS_VIEW_RECORD2);
        if (withColumns2)
            for (const StoredColumn &c : columns)
                out += Record(&c.record2, ODS_COLUMN_RECORD2);
        if (withRecord3)
            out += Record(&record3, ODS_VIEW_RECORD3);
        return out + tail;
    }
};

inline RawItem Text(const std::string &name, const std::string &value, WORD flags = 0x0004) {
    return {name, kTypeText, value, flags};
}

class ViewTest : public kvtest::OpenDatabaseTest {
protected:
    ViewTest() : OpenDatabaseTest("views.vdb") {}

    // Stores a view (or, with letters holding "F", a folder) note.
    NOTEID StoreView(const std::string &title, const std::string &letters, std::vector<RawItem> items) {
        items.push_back(Text("$TITLE", title));
        items.push_back(Text("$Flags", letters));
        return StoreNote(0x0008, items);
    }
    NOTEID StoreView(const std::string &title, const ViewFormat &format, std::vector<RawItem> items = {},
                     const std::string &letters = "") {
        items.push_back({"$ViewFormat", 5, format.Bytes(), 0x0005});
        return StoreView(title, letters, items);
    }
    // Opens the note as a view; answers the open status.
    KVSTATUS OpenView(NOTEID id, KVViewFolder *view) {
        *view = KVViewFolder(Db(), id);
        return view->Open(0);
    }
    // Stores a view whose columns show the items, each sorted ascending
    // after the ones before it.
    NOTEID StoreSortedView(const std::string &title, const std::vector<std::string> &items) {
        NOTEID id = StoreView(title, ViewFormat());
        KVViewFolder view;
        EXPECT_EQ(KVNOERROR, OpenView(id, &view));
        KVViewFolderBody *body = view.GetViewFolderBody();
        EXPECT_EQ(KVNOERROR, body->InsertColumns(0, static_cast<uint32_t>(items.size())));
        for (size_t i = 0; i < items.size(); ++i) {
            KVVFColumnBody *column = body->GetColumnBody(static_cast<uint32_t>(i));
            EXPECT_EQ(KVNOERROR, column->SetFieldName(KVString(items[i].c_str())));
            EXPECT_EQ(KVNOERROR, column->SetSortOption(KVVFSORTOPTION_ASCENDING));
        }
        EXPECT_EQ(KVNOERROR, view.Save());
        view.Close();
        return id;
    }
    KVViewFolderBody *Open(NOTEID id, KVViewFolder *view) {
        KVSTATUS status = OpenView(id, view);
        if (status != KVNOERROR)
            throw std::runtime_error("opening the view failed: " + kvtest::StatusText(status));
        return view->GetViewFolderBody();
    }
    // The stored value of an item after its type word, and whether it exists.
    bool StoredItem(NOTEID id, const std::string &name, std::string *data, WORD *type = nullptr,
                    WORD *flags = nullptr) {
        for (const RawItem &item : ReadNote(id)) {
            if (item.name == name) {
                *data = item.data;
                if (type)
                    *type = item.type;
                if (flags)
                    *flags = item.flags;
                return true;
            }
        }
        return false;
    }
};

} // namespace viewtest

#endif
