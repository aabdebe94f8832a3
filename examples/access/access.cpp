// Access control: a database's access control list with levels and a role,
// a document whose Readers item keeps it from everyone the item does not
// name and whose Authors item lets an author edit it, and the database
// opened as other users to see what each may do. Run it with a folio.ini
// naming a data directory; it runs again in the same directory.
#include <cstdio>
#include <kvapi/kvapi.h>
#include <string>

namespace {

const char *const kReader = "CN=Bea Reader/O=Example";
const char *const kAuthor = "CN=Al Author/O=Example";

// A text item holding names. ITEM_READERS, ITEM_READWRITERS (authors) and
// ITEM_NAMES are the platform's item flags; a readers or authors item is a
// names item too.
void AddNames(KVDocument &doc, const char *name, uint16_t flags, std::initializer_list<const char *> names) {
    KVText item;
    doc.CreateItem(name, &item, static_cast<uint16_t>(flags | ITEM_NAMES | KVITEMFLAG_SUMMARY),
                   KVITEMOPTION_REPLACE_SAME_NAME);
    for (const char *n : names)
        item.Append(n);
}

void AddText(KVDocument &doc, const char *name, const char *value) {
    KVText item;
    doc.CreateItem(name, &item, KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME);
    item.Append(value);
}

std::string StatusText(KVSTATUS status) {
    char text[256];
    KVGetErrorMessageText(status, text, sizeof text);
    return text;
}

// What the user sees and may change: the documents a search finds, and
// whether saving each of them is allowed.
void ShowAs(KVFolioSession &session, const char *user) {
    KVDatabase db;
    session.GetDatabase("sales.vdb", &db);
    db.Open(0, KVString(user)); // the database opened for another user
    KVDocumentArray found;
    db.Search(KVFormula("@All"), &found);
    std::printf("%s sees %u document(s)\n", user, found.GetCount());
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        KVDocument doc = found[i];
        doc.Open();
        KVText subject;
        doc.GetItem("Subject", &subject);
        AddText(doc, "Seen", user);
        std::string saved = "saved";
        try {
            doc.Save();
        } catch (KVSTATUS status) {
            saved = "refused: " + StatusText(status);
        }
        std::printf("  %s: %s\n", static_cast<const char *>(KVString(subject[0])), saved.c_str());
    }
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
            session.CreateDatabase("sales.vdb", "", options, &db); // its maker manages it

            // The list: every other user reads, a reader by name, an author
            // who holds the role "Sales".
            KVACL acl;
            db.GetACL(&acl);
            acl.SetDefaultAccessLevel(KVACLLEVEL_READER);
            acl.CreateRole("Sales");
            KVACLEntry reader, author;
            acl.CreateEntry(kReader, KVACLLEVEL_READER, &reader);
            acl.CreateEntry(kAuthor, KVACLLEVEL_AUTHOR, &author);
            author.EnableRole("Sales");
            acl.Save();

            KVDocument open;
            db.CreateDocument(&open, "Note");
            AddText(open, "Subject", "Price list");
            open.Save();

            // Only the holders of the role "Sales" and the names of its
            // Authors item read it, managers included; Al, an author named
            // in the Authors item, may also change it.
            KVDocument restricted;
            db.CreateDocument(&restricted, "Note");
            AddText(restricted, "Subject", "Discounts");
            AddNames(restricted, "Readers", ITEM_READERS, {"[Sales]"});
            AddNames(restricted, "Authors", ITEM_READWRITERS, {kAuthor});
            restricted.Save();
        }
        ShowAs(session, kReader);
        ShowAs(session, kAuthor);
        if (session.Term(1) != KVNOERROR)
            return 1;
    } catch (KVSTATUS status) {
        std::fprintf(stderr, "error 0x%08X: %s\n", status, StatusText(status).c_str());
        return 1;
    }
    return 0;
}
