// The address book "names.vdb" of the data directory as the security family
// uses it: registration adds a person or server document holding the name
// and certificate (a person's names the person as its author); sealing
// looks a recipient's certificate up by name.
#ifndef FOLIO_SECURITY_ADDRBOOK_H
#define FOLIO_SECURITY_ADDRBOOK_H

#include <string>
#include <utility>
#include <vector>

#include "folio/global.h"

namespace folio::security {

constexpr const char *kAddressBook = "names.vdb";
constexpr const char *kPersonForm = "Person";
// The authors item of a person document, naming the person.
constexpr const char *kOwnerItem = "Owner";

struct AddressEntry {
    std::string form;                                       // "Person" or "Server"
    std::string fullName;                                   // canonical
    std::string certificates;                               // DER, one after the other: own certificate first
    std::vector<std::pair<std::string, std::string>> texts; // further text items, empty ones left out
};

// Adds the document to the address book on the server (empty: this
// machine), making the book, with its list, when it does not exist.
STATUS AddAddressEntry(const std::string &server, const AddressEntry &entry);
// The DER certificates (own first, one after the other) of the person or server of that canonical name in the
// local address book; ERR_ENCRYPT_KEY_NOT_FOUND when there is none.
STATUS FindCertificate(const std::string &canonicalName, std::string *der);

} // namespace folio::security

#endif
