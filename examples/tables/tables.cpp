// Tables, sections and links in rich text: a report whose body holds a 2x3
// table of figures, a collapsible section around its notes and a URL link;
// then the saved note read back, the cells, the section's title and the
// link's URL found again. Run it with a folio.ini naming a data directory;
// it runs again in the same directory.
#include <cstdio>
#include <kvapi/kvapi.h>
#include <string>

namespace {

std::string TextOf(const KVRTContainer &container) {
    KVString text;
    container.GetText(&text);
    return static_cast<const char *>(text);
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    int failed = 0;
    try {
        session.Init(argc, argv);
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("reports.vdb", "", options, &db);
            uint32_t id = 0;
            {
                KVDocument doc;
                db.CreateDocument(&doc, "Report");
                KVRichText body;
                doc.CreateItem("Body", &body, 0, KVITEMOPTION_REPLACE_SAME_NAME);
                body.Append("Quarterly figures\nNotes on the figures\nSee the archive.", 1);

                // A table at the end: two rows, three columns, a text in
                // each cell, typed at the cell's end.
                KVRTCursor end;
                body.GetEndCursor(&end);
                KVTable table;
                body.CreateTable(2, 3, &end, &table);
                const char *const cells[] = {"Region", "Q1", "Q2", "North", "12", "15"};
                for (uint32_t i = 0; i < 6; ++i) {
                    KVTableCell cell = table(i / 3, i % 3);
                    KVRTCursor at;
                    cell.GetEndCursor(&at);
                    cell.Insert(KVString(cells[i]), &at, 0);
                }

                // A section around the second paragraph, its title shown
                // when collapsed.
                KVRTCursor from, to;
                body.GetCursor(&from);
                from.GotoFirst("Notes on the figures");
                to = from + 20;
                KVSection section;
                body.CreateSection(&from, &to, &section);
                section.SetTitleText(KVString("Notes"));

                // A URL link over new text at the end of the first paragraph.
                KVRTCursor after;
                body.GetCursor(&after);
                after.GotoFirst("Quarterly figures");
                after += 17;
                KVRTObject inserted;
                body.Insert(KVURLLink(KVString("http://example.com/q"), KVString(" (online)")), &after,
                            &inserted);
                body.Save();
                doc.Save();
                id = doc.GetNoteID();
            }

            // Read back from the database: each kind of object found by its
            // rich-text type.
            KVDocument doc;
            db.GetDocument(id, &doc);
            doc.Open();
            KVRichText body;
            doc.GetItem("Body", &body);
            KVRTCursor cursor;
            KVRTObject found;
            body.GetCursor(&cursor);
            cursor.GotoFirst(KVRTTYPE_TABLE, &found);
            KVTable table(found);
            std::printf("table %ux%u, cell (1,2): %s\n", table.GetRowCount(), table.GetColumnCount(),
                        TextOf(table(1, 2)).c_str());
            body.GetCursor(&cursor);
            cursor.GotoFirst(KVRTTYPE_SECTION, &found);
            KVSection section(found);
            std::printf("section \"%s\": %s\n", static_cast<const char *>(section.GetTitleText()),
                        TextOf(section).c_str());
            body.GetCursor(&cursor);
            cursor.GotoFirst(KVRTTYPE_URL_LINK, &found);
            KVURLLink link(found);
            std::printf("link to %s\n", static_cast<const char *>(link.GetURL()));
            failed = TextOf(table(1, 2)) != "15";
        } // handles released here: the database closes with its last handle
        if (session.Term(1) != KVNOERROR)
            failed = 1;
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return failed;
}
