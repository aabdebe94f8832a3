// The address book (see addrbook.h), written and read through the storage
// family's public calls, so its rows carry their checksums like any other.
#include "security/addrbook.h"

#include <cstring>
#include <openssl/evp.h>

#include "folio/names.h"
#include "folio/os.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"
#include "storage/mailbox.h"

namespace folio::security {

namespace {

// Writes person and server documents into the address book and finds a certificate there again by
// name. AddAddressEntry opens the book, builds one note from text items through AppendText and
// saves it, with the binary certificates turned into Base64 text. FindCertificate goes the other
// way: it searches the local book with FindOne as callback, which reads items through ItemText,
// decodes the text and leaves the bytes in the FindState the two share. The item names FullName
// and Certificate must stay the same on both sides, or stored entries are no longer found.
std::string Base64(const std::string &bytes) {
    // Three bytes become four characters, and EVP_EncodeBlock also writes a closing NUL, hence the
    // extra one: 5 bytes need 4 * 2 + 1 = 9, and the resize then cuts the text to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                                 reinterpret_cast<const unsigned char *>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

bool Unbase64(const std::string &text, std::string *bytes) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::string out(text.size() / 4 * 3, '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                        reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so these are cut off here: "QUI="
    // gives length 3, has one '=' and leaves 2 bytes.
    size_t pad = (text[text.size() - 1] == '=') + (text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(length) - pad);
    *bytes = out;
    return true;
}

STATUS AppendText(NOTEHANDLE note, WORD flags, const std::string &name, const std::string &value) {
    if (value.empty())
        return NOERROR;
    return VDBItemAppend(note, flags, name.c_str(), static_cast<WORD>(name.size()), DATATYPE_TEXT,
                         value.data(), static_cast<DWORD>(value.size()));
}

// The text of the note's first item of the name (a text value).
bool ItemText(NOTEHANDLE note, const char *name, std::string *text) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(note, name, static_cast<WORD>(strlen(name)), &item, &type, &value, &length) != NOERROR ||
        type != DATATYPE_TEXT || length < 2)
        return false;
    const char *p = static_cast<const char *>(OSLockObject(value.pool));
    if (!p)
        return false;
    // The length includes two bytes ahead of the text, which are skipped: a length of 8 gives 6
    // characters.
    text->assign(p + value.block + 2, length - 2);
    OSUnlockObject(value.pool);
    return true;
}

struct FindState {
    DBHANDLE db;
    const std::string *name;
    std::string der;
    bool found = false;
};

// Returns NOERROR even when a note cannot be opened or its certificate does not decode, so the
// search goes on and a later document of the same name can still match. The first usable one wins.
STATUS FindOne(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    auto *state = static_cast<FindState *>(param);
    if (state->found)
        return NOERROR;
    NOTEHANDLE note = NULLHANDLE;
    if (VDBNoteOpen(state->db, match->NoteID, 0, &note) != NOERROR)
        return NOERROR;
    std::string fullName, certificate;
    if (ItemText(note, "FullName", &fullName) && fullName == *state->name &&
        ItemText(note, "Certificate", &certificate) && Unbase64(certificate, &state->der))
        state->found = true;
    VDBNoteClose(note);
    return NOERROR;
}

} // namespace

STATUS AddAddressEntry(const std::string &server, const AddressEntry &entry) {
    std::string path = server.empty() ? std::string(kAddressBook) : server + "!!" + kAddressBook;
    storage::ResolvedPath resolved;
    // The shared book is set up under its resolved absolute path, so resolving comes first, and
    // both steps must succeed before the open.
    STATUS status = storage::ResolvePath(path.c_str(), &resolved);
    if (status == NOERROR)
        status = storage::MakeShared(resolved.absolute, acl::Shared::AddressBook);
    DBHANDLE db = NULLHANDLE;
    if (status == NOERROR)
        status = VDBDbOpen(path.c_str(), &db);
    if (status != NOERROR)
        return status;
    NOTEHANDLE note = NULLHANDLE;
    status = VDBNoteCreate(db, &note);
    if (status == NOERROR) {
        status = AppendText(note, ITEM_SUMMARY, "Form", entry.form);
        if (status == NOERROR)
            status = AppendText(note, ITEM_SUMMARY, "Type", entry.form);
        if (status == NOERROR)
            status = AppendText(note, ITEM_SUMMARY | ITEM_NAMES, "FullName", entry.fullName);
        // A person is an author of their own document, for a list that lets
        // users change what they author.
        if (status == NOERROR && entry.form == kPersonForm)
            status =
                AppendText(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS, kOwnerItem, entry.fullName);
        if (status == NOERROR)
            status = AppendText(note, 0, "Certificate", Base64(entry.certificates));
        for (const auto &[name, value] : entry.texts)
            if (status == NOERROR)
                status = AppendText(note, ITEM_SUMMARY, name, value);
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        VDBNoteClose(note);
    }
    STATUS closed = VDBDbClose(db);
    // A failure while building the note outranks one from closing, which is reported only when the
    // rest worked.
    return status != NOERROR ? status : closed;
}

STATUS FindCertificate(const std::string &canonicalName, std::string *der) {
    DBHANDLE db = NULLHANDLE;
    STATUS status = VDBDbOpen(kAddressBook, &db);
    // A book that does not exist holds no certificates, so the caller gets the same answer as for
    // an unknown name.
    if (status == ERR_DB_NOT_FOUND)
        return ERR_ENCRYPT_KEY_NOT_FOUND;
    if (status != NOERROR)
        return status;
    FindState state{db, &canonicalName, {}, false};
    status = VDBSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, FindOne, &state, nullptr);
    VDBDbClose(db);
    if (status != NOERROR)
        return status;
    if (!state.found)
        return ERR_ENCRYPT_KEY_NOT_FOUND;
    *der = state.der;
    return NOERROR;
}

} // namespace folio::security
