// An address book: people as documents, a view that groups them by city,
// a walk over its categories and entries, finds by key and a full-text
// search. Run it with a folio.ini naming an existing data directory.
#include <cstdio>
#include <kvapi/kvapi.h>

namespace {

struct Person {
    const char *name;
    const char *city;
    const char *note;
};

const Person kPeople[] = {
    {"Ada", "London", "writes programs for the engine"},
    {"Charles", "London", "builds the engine"},
    {"Grace", "Arlington", "writes compilers"},
    {"Alan", "Manchester", "breaks codes"},
    {"Mary", "London", "translates notes"},
};

void AddText(KVDocument &doc, const char *name, const char *value) {
    KVText item;
    // Columns of a view show summary items only.
    doc.CreateItem(name, &item, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
    item.Append(value);
}

// The text of one column of an entry; keep holds it while it is printed.
const char *ColumnText(const KVVFEntry &entry, uint32_t column, KVString *keep) {
    KVText value(entry.GetColumnItem(column, 0));
    *keep = KVString(value[0]);
    return *keep;
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    try {
        session.Init(argc, argv);
        {
            KVCreateDatabaseOptions options;
            options.SetOverwriteExistingFile(1);
            KVDatabase db;
            session.CreateDatabase("contacts.vdb", "", options, &db);
            for (const Person &person : kPeople) {
                KVDocument doc;
                db.CreateDocument(&doc, "Person");
                AddText(doc, "Name", person.name);
                AddText(doc, "City", person.city);
                AddText(doc, "Note", person.note);
                doc.Save();
            }

            // A new view holds one default column: it becomes the category.
            KVViewFolder view;
            db.CreateView("By City", &view);
            KVVFColumn city, name;
            view.GetColumn(0, &city);
            city.SetTitle("City");
            city.SetFieldName("City");
            city.SetIsCategorized(1);
            city.SetSortOption(KVVFSORTOPTION_ASCENDING);
            view.AppendColumn(&name);
            name.SetTitle("Name");
            name.SetFieldName("Name");
            name.SetSortOption(KVVFSORTOPTION_ASCENDING);
            view.SetSelectionFormula(KVFormula("SELECT Form = \"Person\""));
            view.Save();
            view.Close();

            // Opening with flags 0 opens the design and the entries.
            view.Open(0);
            std::printf("%s: %u entries\n", static_cast<const char *>(view.GetName()), view.GetEntryCount());
            KVVFEntry entry;
            KVString text;
            for (KVSTATUS status = view.GotoFirst(&entry); status == KVNOERROR;
                 status = view.GotoNext(&entry)) {
                if (entry.IsCategory())
                    std::printf("%s (%u)\n", ColumnText(entry, 0, &text), entry.GetChildCount());
                else
                    std::printf("  %s\n", ColumnText(entry, 1, &text));
            }

            // One key in a categorised view finds the category; a second
            // key (the next sorted column) finds the document.
            uint32_t count = 0;
            view.Find("London", &entry, &count, nullptr);
            std::printf("find London: %s, %u children\n", entry.IsCategory() ? "a category" : "a document",
                        entry.GetChildCount());
            KVVFFindKeys keys;
            keys.Append("London");
            keys.Append("Mary");
            view.Find(keys, &entry, &count, nullptr);
            KVDocument mary;
            entry.GetDocument(&mary); // bound to the document, not yet open
            mary.Open();
            KVText note;
            mary.GetItem("Note", &note);
            std::printf("find London, Mary: %s\n", static_cast<const char *>(KVString(note[0])));

            // Full text: a view's search brings the database's index up to
            // date first and answers the view's documents; a search of the
            // whole database uses the index as CreateFTIndex last left it.
            KVVFNavigator hits;
            view.FTSearch("engine", &hits);
            std::printf("view full text \"engine\": %u documents\n", hits.GetEntryCount());
            db.CreateFTIndex(0, "", nullptr);
            KVDocumentArray found;
            db.FTSearch("compiler*", &found);
            std::printf("database full text \"compiler*\": %u document\n", found.GetCount());
        } // handles released here: the database closes with its last handle
        // Term answers a warning (never thrown) when objects were left alive.
        if (session.Term(1) != KVNOERROR)
            return 1;
    } catch (KVSTATUS status) {
        char text[256];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "error 0x%08X: %s\n", status, text);
        return 1;
    }
    return 0;
}
