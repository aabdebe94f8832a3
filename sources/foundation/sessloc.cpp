// The session's location document, mail database, mail server and ports,
// read from the ini file and the location document of the local address
// book.
#include <string>

#include "folio/os.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/viewnav.h"

namespace {

// Works out which location, mail file, mail server and ports apply to the user.
// GetLocationDocument finds the document by the location name from the ini file; GetMailServer,
// GetMailDatabase and GetPorts consult it, and the two mail lookups turn to ini variables when it
// gives no usable answer. Inside these lookups a ThrowAllBracket makes failing steps throw, which
// explains the calls whose results are not tested. SetPortName accepts a name by comparing it with
// the list GetPorts builds.
constexpr KVSTATUS kPortNotFound = 2597;

// Throw-all-errors switched on for the length of a lookup, so that its first
// failing step ends it; the thread's setting comes back on every way out.
class ThrowAllBracket {
public:
    // Reads the old setting before switching it on. Brackets nest: when GetMailServer calls
    // GetLocationDocument, the inner one saves 1 and puts back 1, and the outer one puts back the
    // caller's value.
    ThrowAllBracket() : saved_(KVGetThrowAllErrorsThread()) { KVSetThrowAllErrorsThread(1); }
    ~ThrowAllBracket() { KVSetThrowAllErrorsThread(saved_); }
    ThrowAllBracket(const ThrowAllBracket &) = delete;
    ThrowAllBracket &operator=(const ThrowAllBracket &) = delete;

private:
    int saved_;
};

// The text before the first comma.
KVString FirstField(const KVString &value) {
    std::string text = value.GetBuf();
    // "Office,0,1" gives "Office". Without a comma, find returns npos and substr keeps the whole
    // text.
    size_t comma = text.find(',');
    return KVString(text.substr(0, comma).c_str());
}

// The first entry of an item as text; empty when the note has no such item.
KVString FirstEntry(KVDocument &document, const char *name) {
    if (!document.HasItem(KVString(name)))
        return KVString("");
    KVItem item;
    KVSTATUS status = document.GetItem(KVString(name), &item);
    if (status != KVNOERROR)
        throw status;
    KVText text(item);
    return text.GetCount() == 0 ? KVString("") : KVString(text[0]);
}

// An item entry that is usable as a name: 1 to 255 bytes.
int Usable(const KVString &value) {
    uint32_t length = value.GetBufLength();
    return length >= 1 && length <= 255;
}

} // namespace

// KVWARN_NOT_FOUND covers a missing location name, no matching entry and a status thrown during
// the search, so callers can treat them alike; the document is left empty in these cases.
KVSTATUS KVFolioSession::GetLocationDocument(KVDocument *document) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (document == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *document = KVDocument();
    KVString location = FirstField(GetEnvironmentString(KVString("Location")));
    if (location.GetBufLength() == 0)
        return KVWARN_NOT_FOUND;
    KVSTATUS found = KVWARN_NOT_FOUND;
    try {
        ThrowAllBracket bracket;
        KVString names = FirstField(GetEnvironmentString(KVString("names")));
        if (names.GetBufLength() == 0)
            names = KVString("names.vdb");
        KVDatabase book;
        GetDatabase(names, &book, KVString(""));
        book.Open();
        KVViewFolder locations;
        book.GetViewFolder(KVString("($Locations)"), &locations);
        locations.Open(0);
        KVVFFindOptions options;
        options.SetMatchCase(0);
        options.SetMatchWholeWord(1);
        options.SetComparison(KVVFCOMPARISON_FIRST_EQUAL);
        KVVFEntry entry;
        // An entry under the user's own name is preferred; the one under * is tried if that search
        // fails.
        for (const KVString &owner : {GetUserName(), KVString("*")}) {
            KVVFFindKeys keys;
            keys.Append(owner);
            keys.Append(location);
            KVSTATUS status = KVWARN_NOT_FOUND;
            // With throw-all on, a miss may arrive as an exception. Caught here, it becomes a
            // status and the loop moves on to *; left to the outer handler, it would end the
            // lookup after the first owner.
            try {
                status = locations.Find(keys, options, &entry, nullptr, nullptr);
            } catch (KVSTATUS thrown) {
                status = thrown;
            }
            if (status == KVNOERROR) {
                found = KVNOERROR;
                break;
            }
        }
        if (found == KVNOERROR) {
            entry.GetDocument(document);
            document->SetCloseDatabase(1);
        }
        locations.Close();
    } catch (KVSTATUS) {
        *document = KVDocument();
        return KVWARN_NOT_FOUND;
    }
    return found;
}

KVString KVFolioSession::GetMailServer() {
    ThrowUnlessInitialized();
    KVString server("");
    int found = 0;
    try {
        ThrowAllBracket bracket;
        KVDocument document;
        if (GetLocationDocument(&document) == KVNOERROR) {
            document.Open(1);
            if (!document.HasItem(KVString("MailType")))
                throw KVSTATUS(KVWARN_NOT_FOUND);
            // A MailType of 1 settles the answer as an empty server name, so the ini file is not
            // asked. Otherwise a MailServer of 1 to 255 bytes is needed; an empty or longer one
            // leaves found at 0.
            if (std::string(FirstEntry(document, "MailType").GetBuf()) == "1") {
                found = 1;
            } else {
                KVString named = FirstEntry(document, "MailServer");
                if (Usable(named)) {
                    server = named;
                    found = 1;
                }
            }
            document.Close();
        }
    } catch (KVSTATUS) {
        // A server already read is discarded too, for instance when Close throws, and the ini
        // value is used instead.
        found = 0;
        server = KVString("");
    }
    if (!found)
        server = GetEnvironmentString(KVString("MailServer"));
    return server;
}

KVSTATUS KVFolioSession::GetMailDatabase(KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVString file(""), server(""), mailType("");
    int haveFile = 0;
    KVSTATUS failure = KVNOERROR;
    try {
        ThrowAllBracket bracket;
        KVDocument document;
        if (GetLocationDocument(&document) == KVNOERROR) {
            document.Open(1);
            if (!document.HasItem(KVString("MailType")))
                throw KVSTATUS(KVWARN_NOT_FOUND);
            mailType = FirstEntry(document, "MailType");
            KVString named = FirstEntry(document, "MailFile");
            if (Usable(named)) {
                file = named;
                haveFile = 1;
                if (std::string(mailType.GetBuf()) != "1") {
                    KVString mailServer = FirstEntry(document, "MailServer");
                    server = Usable(mailServer) ? mailServer : GetEnvironmentString(KVString("MailServer"));
                }
            }
            document.Close();
        }
    } catch (KVSTATUS thrown) {
        failure = thrown;
    }
    // Once the document has named the file, a later failure other than KVWARN_NOT_FOUND is
    // reported. Before that point failures are dropped and the ini file decides.
    if (haveFile) {
        if (failure != KVNOERROR && failure != KVWARN_NOT_FOUND)
            return KVReturnError(failure);
        return GetDatabase(file, database, server);
    }
    file = GetEnvironmentString(KVString("MailFile"));
    if (file.GetBufLength() == 0)
        return KVReturnError(KVERR_NO_MAIL_DATABASE);
    // A MailType of 1 read from the document still forces an empty server here, even though the
    // file name now comes from the ini file.
    server =
        std::string(mailType.GetBuf()) == "1" ? KVString("") : GetEnvironmentString(KVString("MailServer"));
    return GetDatabase(file, database, server);
}

uint32_t KVFolioSession::GetMailProgram() {
    ThrowUnlessInitialized();
    // The value is kept until Term sets it back to unknown.
    if (mailProgram_ == kMailProgramUnknown)
        mailProgram_ = static_cast<uint32_t>(OSGetEnvironmentLong("MailSystem"));
    return mailProgram_;
}

KVText KVFolioSession::GetPorts() {
    KVText result;
    KVSTATUS failure = KVNOERROR;
    {
        ThrowAllBracket bracket;
        try {
            KVString variable("Ports");
            // A line ending in the marker continues in Ports1, then Ports2 and so on. With Ports
            // as A,B,*NEXTPORTSLINE* and Ports1 as C, the marker is removed and the result is A,
            // B, C. An empty variable or a line without the marker ends the loop.
            for (uint32_t line = 1;; ++line) {
                KVString value = GetEnvironmentString(variable);
                if (value.GetBufLength() == 0)
                    break;
                KVText pieces;
                value.Parse(KVString(","), &pieces, 1);
                uint32_t count = pieces.GetCount();
                if (count > 0 && std::string(KVString(pieces[count - 1]).GetBuf()) == "*NEXTPORTSLINE*") {
                    pieces.Delete(count - 1, 1);
                    result.Append(pieces);
                    variable = KVString(("Ports" + std::to_string(line)).c_str());
                    continue;
                }
                result.Append(pieces);
                break;
            }
            KVDocument document;
            if (result.GetCount() > 0 && GetLocationDocument(&document) == KVNOERROR) {
                document.Open(0);
                if (document.HasItem(KVString("DisabledPorts"))) {
                    KVItem item;
                    document.GetItem(KVString("DisabledPorts"), &item);
                    KVText disabled(item);
                    // Walks the disabled names while deleting from the other list, so the
                    // deletions do not upset the loop index.
                    for (uint32_t i = 0; i < disabled.GetCount(); ++i) {
                        uint32_t index = 0;
                        if (result.FindEntry(KVString(disabled[i]), &index) == KVNOERROR)
                            result.Delete(index, 1);
                    }
                }
                document.Close();
            }
        } catch (KVSTATUS thrown) {
            failure = thrown;
        }
    }
    // The method returns a list, so a failure can leave only as an exception; a partly built list
    // is not returned.
    if (failure != KVNOERROR)
        throw failure;
    return result;
}

// An empty name clears the choice without a check. A port that GetPorts has dropped as disabled is
// refused, and a KVSTATUS thrown by GetPorts passes on to the caller.
KVSTATUS KVFolioSession::SetPortName(const KVString &name) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (name.GetBufLength() == 0) {
        portName_ = KVString("");
        return KVNOERROR;
    }
    KVText ports = GetPorts();
    for (uint32_t i = 0; i < ports.GetCount(); ++i) {
        if (KVString(ports[i]) == name) {
            portName_ = name;
            return KVNOERROR;
        }
    }
    return KVReturnError(kPortNotFound);
}
