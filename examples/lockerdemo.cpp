// The databases of the locker demo, made and read through the library.
//
//   lockerdemo setup    creates the configuration database named by the ini
//                       variable LockerConfigDB and the databases it names,
//                       and fills those with documents
//   lockerdemo add-new  adds one fresh document to each of them
//   lockerdemo show     lists the documents each of them holds, with their age
//
// Run it with FOLIO_INI naming a folio.ini (examples/run-demo.sh makes one).
#include <cstdio>
#include <cstring>
#include <string>

#include <kvapi/kvapi.h>

namespace {

// The databases that the configuration names; the last one is never
// created, to show what locker says about a database it cannot open.
struct Target {
    const char *path;
    const char *oldSubjects[3];
    const char *newSubject;
};
const Target kTargets[] = {
    {"sales.vdb", {"Order 1041 (March)", "Order 1042 (March)", "Order 1043 (April)"}, "Order 1187 (today)"},
    {"support.vdb", {"Ticket: printer offline", "Ticket: password reset", nullptr}, "Ticket: new laptop"},
    {"archive.vdb", {nullptr, nullptr, nullptr}, nullptr},
};

// Creates a document with a text item "Subject" (and "Form" and "path" for a
// configuration document) and saves it.
void AddDocument(KVDatabase &db, const char *form, const char *subject, const char *path) {
    KVDocument doc;
    KVSTATUS status = db.CreateDocument(&doc); // new and unsaved until Save
    if (status != KVNOERROR)
        throw status;
    auto addText = [&](const char *name, const char *value) {
        KVText text;
        doc.CreateItem(name, &text, 0x0004 /* summary */, KVITEMOPTION_REPLACE_SAME_NAME);
        text.Append(value);
    };
    if (form != nullptr)
        addText("Form", form);
    addText("Subject", subject);
    if (path != nullptr)
        addText("path", path);
    doc.Save();
    doc.Close();
}

void Setup(KVFolioSession &session) {
    KVString configPath = session.GetEnvironmentString("LockerConfigDB");
    KVDatabase config;
    session.CreateDatabase(configPath, "", &config);
    std::printf("  %s: the configuration database\n", static_cast<const char *>(configPath));
    for (const Target &target : kTargets) {
        std::string subject = std::string("Clean ") + target.path;
        AddDocument(config, "LcleanConfigForm", subject.c_str(), target.path);
        std::printf("    configuration document: path = %s\n", target.path);
    }
    config.Close();

    for (const Target &target : kTargets) {
        if (target.oldSubjects[0] == nullptr) {
            std::printf("  %s: not created (locker will report it)\n", target.path);
            continue;
        }
        KVDatabase db;
        session.CreateDatabase(target.path, "", &db);
        std::printf("  %s:\n", target.path);
        for (const char *subject : target.oldSubjects) {
            if (subject != nullptr) {
                AddDocument(db, nullptr, subject, nullptr);
                std::printf("    %s\n", subject);
            }
        }
        db.Close();
    }
}

void AddNew(KVFolioSession &session) {
    for (const Target &target : kTargets) {
        if (target.newSubject == nullptr)
            continue;
        KVDatabase db;
        session.GetDatabase(target.path, &db, "");
        db.Open();
        AddDocument(db, nullptr, target.newSubject, nullptr);
        db.Close();
        std::printf("  %s: %s\n", target.path, target.newSubject);
    }
}

void Show(KVFolioSession &session) {
    KVDatetime now = session.GetCurrentDatetime();
    for (const Target &target : kTargets) {
        if (target.oldSubjects[0] == nullptr)
            continue;
        KVDatabase db;
        session.GetDatabase(target.path, &db, "");
        db.Open();
        KVDocumentArray docs;
        db.Search(KVFormula("@All"), &docs);
        std::printf("  %s: %u document(s)\n", target.path, docs.GetCount());
        for (uint32_t i = 0; i < docs.GetCount(); ++i) {
            KVDocument doc = docs[i];
            doc.Open();
            KVText subject;
            doc.GetItem("Subject", &subject);
            int32_t seconds = now - doc.GetLastModified();
            std::printf("    %-28s last modified %d platform minute(s) ago\n",
                        static_cast<const char *>(KVString(subject[0])), seconds / 60);
            doc.Close();
        }
        db.Close();
    }
}

} // namespace

int main(int argc, char **argv) {
    const char *command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "setup") != 0 && std::strcmp(command, "add-new") != 0 &&
        std::strcmp(command, "show") != 0) {
        std::fprintf(stderr, "usage: lockerdemo setup | add-new | show\n");
        return 2;
    }
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1);
    try {
        session.Init(argc, argv);
        if (std::strcmp(command, "setup") == 0)
            Setup(session);
        else if (std::strcmp(command, "add-new") == 0)
            AddNew(session);
        else
            Show(session);
    } catch (KVSTATUS status) {
        char text[512];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "lockerdemo %s: %s (0x%08X)\n", command, text, status);
        session.Term(0);
        return 1;
    }
    session.Term(0);
    return 0;
}
