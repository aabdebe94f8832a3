// locker: the sample add-in task of a Tessel server (the Folio platform's
// server), which purges old documents.
//
// Every 300 seconds it opens the configuration database named by the
// server's ini variable LockerConfigDB, takes from each configuration
// document (form "LcleanConfigForm") the first value of its item "path", and
// deletes from the database of that path every document last modified more
// than five minutes before. It reports what it does as log lines on the
// server console and through its status line, and ends when the server asks
// it to stop or at the first error. On the platform stand-in it runs as an
// ordinary program: its log lines go to standard output, and SIGINT or
// SIGTERM is the server's request to stop.
//
// The program uses only the library's exported classes. The objects the
// library hands out are handles whose bodies the library owns; leaving a
// scope releases them.
#include <kvapi/kvapi.h>

namespace {

const char kConfigVariable[] = "LockerConfigDB";
const uint32_t kCycleSeconds = 300;
const uint32_t kErrorTextSize = 512; // the library's message buffer size
// The configuration documents, and the documents to delete: the whole
// seconds since the last change, divided by 60, exceed 5.
const char kConfigFormula[] = "(Form=\"LcleanConfigForm\") & (path <> \"\")";
const char kOldDocumentsFormula[] = "((@Integer(@Now -  @Modified) / 60 ) > 5)";

const char kStarted[] = "Locker Server: Started";
const char kShuttingDown[] = "Locker Server: Shutting down...";

// Builds one log line in line from its pieces, joined as they are, and logs it.
void AppendPieces(KVString &) {}
template <class... Rest> void AppendPieces(KVString &line, const KVString &piece, const Rest &...rest) {
    line.Append(piece);
    AppendPieces(line, rest...);
}
template <class... Pieces>
void LogLine(KVServerAddin &addin, KVString &line, const char *first, const Pieces &...pieces) {
    line.Assign(first);
    AppendPieces(line, KVString(pieces)...);
    addin.AppendLogMessage(line);
}

} // namespace

// True when the database opens, false when anything at all is thrown out of
// Open. The copy shares the caller's body, so an opened database stays open
// for the caller to close.
bool DBExist(KVDatabase database) {
    try {
        database.Open();
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// Deletes the old documents from the database a configuration document names.
void CleanDatabase(KVFolioSession &session, KVServerAddin &addin, KVString &line, const KVString &path) {
    KVDatabase target;
    session.GetDatabase(path, &target, "");
    if (!DBExist(target)) {
        LogLine(addin, line, "Locker Server: Cannot open database [", path,
                "], please check if database exists...");
        return;
    }
    KVDocumentArray oldDocuments;
    target.Search(KVFormula(kOldDocumentsFormula), &oldDocuments);
    uint32_t count = oldDocuments.GetCount();
    if (count != 0) {
        LogLine(addin, line, "Locker Server: Removing ", KVString(count), " document(s) from database [",
                path, "]...");
        for (uint32_t i = 0; i < count; ++i) {
            KVDocument document = oldDocuments[i];
            target.DeleteDocument(&document);
        }
    }
    target.Close();
}

// One cleaning cycle over the configuration documents, in array order.
void RunCycle(KVFolioSession &session, KVServerAddin &addin, const KVString &configPath) {
    KVString line;
    KVDatabase config;
    session.GetDatabase(configPath, &config, "");
    if (!DBExist(config)) {
        LogLine(addin, line, "Locker Server: Cannot open configuration database [", configPath,
                "], check if database exist...");
        return;
    }
    KVDocumentArray configDocuments;
    config.Search(KVFormula(kConfigFormula), &configDocuments);
    uint32_t count = configDocuments.GetCount();
    if (count == 0) {
        LogLine(addin, line, "Locker Server: Configuration database [", configPath,
                "] does not contain any documents...");
        config.Close();
        return;
    }
    addin.SetDefaultStatusLineText("Removing old documents");
    for (uint32_t i = 0; i < count; ++i) {
        KVString path;
        {
            KVDocument document = configDocuments[i];
            document.Open(0);
            KVText paths;
            document.GetItem("path", &paths);
            path = paths[0];
            document.Close();
        }
        CleanDatabase(session, addin, line, path);
        addin.SetDefaultStatusLineText("Idle");
    }
    config.Close();
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVServerAddin addin;
    KVString configPath;

    // From here on every library error is thrown, also for this session.
    KVSetThrowAllErrorsGlobal(1);
    try {
        session.Init(argc, argv);
        session.GetServerAddin("Locker", "Locker server", &addin);
        addin.SetDefaultStatusLineText("Loading");
        configPath = session.GetEnvironmentString(kConfigVariable);
        if (KVStringCompare(configPath, KVString(""), 0) == 0) {
            addin.AppendLogMessage("Locker Server: Cannot find folio.ini parameter or parameter is empty...");
            addin.AppendLogMessage(
                "Locker Server: Please check the folio.ini variable 'LockerConfigDB'( path "
                "to configuration database )...");
            addin.AppendLogMessage(kShuttingDown);
            // Destroying the session ends it.
            return 0;
        }
        addin.AppendLogMessage(kStarted);
        addin.SetDefaultStatusLineText("Idle");

        // A stop request is seen only between cycles.
        while (!addin.Idle()) {
            if (addin.HaveSecondsElapsed(kCycleSeconds))
                RunCycle(session, addin, configPath);
        }
        addin.AppendLogMessage(kShuttingDown);
    } catch (KVSTATUS status) {
        char text[kErrorTextSize];
        KVGetErrorMessageText(status, text, kErrorTextSize, 0);
        KVString line;
        LogLine(addin, line, "Locker Server: Error: ", text);
        addin.AppendLogMessage(kShuttingDown);
        session.Term(0);
    }
    // After an error the session has ended already: this Term answers
    // KVERR_SESSION_NOT_INITIALIZED without throwing.
    session.Term(0);
    return 0;
}
