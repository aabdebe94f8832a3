// Test helpers: documents written straight through the platform into a
// database of the data directory, and read back by their "Subject" items.
#ifndef LOCKER_TEST_DOCUMENTS_H
#define LOCKER_TEST_DOCUMENTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/vdb.h"

namespace lockertest {

using Texts = std::vector<std::string>;

// An item of a test document.
struct Item {
    std::string name;
    std::vector<std::string> texts; // one value: a text; several: a text list
    bool isNumber = false;
    double number = 0;
};
inline Item Text(const std::string &name, const std::string &value) {
    return Item{name, {value}};
}
inline Item TextList(const std::string &name, const std::vector<std::string> &values) {
    return Item{name, values};
}
inline Item Number(const std::string &name, double value) {
    return Item{name, {}, true, value};
}

// The value of the item after its data type.
inline std::string ItemValue(const Item &item, WORD *type) {
    std::string value;
    if (item.isNumber) {
        *type = DATATYPE_NUMBER;
        value.assign(reinterpret_cast<const char *>(&item.number), sizeof item.number);
    } else if (item.texts.size() == 1) {
        *type = DATATYPE_TEXT;
        value = item.texts[0];
    } else {
        *type = DATATYPE_TEXT_LIST;
        WORD count = WORD(item.texts.size());
        value.append(reinterpret_cast<const char *>(&count), sizeof count);
        for (const std::string &text : item.texts) {
            WORD length = WORD(text.size());
            value.append(reinterpret_cast<const char *>(&length), sizeof length);
        }
        for (const std::string &text : item.texts)
            value += text;
    }
    return value;
}

// Stores a document with these items (all summary items) into the database.
inline void AddDocument(const std::string &path, const std::vector<Item> &items) {
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen(path.c_str(), &db)) << path;
    EXPECT_EQ(NOERROR, VDBNoteCreate(db, &note));
    for (const Item &item : items) {
        WORD type = 0;
        const std::string value = ItemValue(item, &type);
        EXPECT_EQ(NOERROR, VDBItemAppend(note, ITEM_SUMMARY, item.name.c_str(), WORD(item.name.size()), type,
                                         value.data(), DWORD(value.size())));
    }
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);
    VDBDbClose(db);
}

// The "Subject" items of the database's documents, in note-ID order.
inline Texts Subjects(const std::string &path) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBDbOpen(path.c_str(), &db)) << path;
    Texts subjects;
    EXPECT_EQ(NOERROR, VDBSearch(
                           db, NULLHANDLE, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *param, const SEARCH_MATCH *, const ITEM_TABLE *summary) -> STATUS {
                               char subject[256] = "";
                               VDBGetSummaryValue(summary, "Subject", subject, sizeof subject);
                               static_cast<Texts *>(param)->push_back(subject);
                               return NOERROR;
                           },
                           &subjects, nullptr));
    VDBDbClose(db);
    return subjects;
}

} // namespace lockertest

#endif
