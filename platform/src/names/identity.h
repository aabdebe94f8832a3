// Names and identity, for the stand-in's other families (storage decides
// with IsThisMachine whether a "server!!path" is local).
//
// Names are OMBCS. Every function is thread-safe.
#ifndef FOLIO_NAMES_IDENTITY_H
#define FOLIO_NAMES_IDENTITY_H

#include <string>

#include "folio/global.h"

namespace folio {

// The canonical form of a hierarchical name (see DNCanonicalize); a STATUS
// other than 0 when the name is not valid.
FOLIO_API STATUS CanonicalName(const std::string &name, std::string *canonical);
// The abbreviated form (see DNAbbreviate).
FOLIO_API STATUS AbbreviatedName(const std::string &name, std::string *abbreviated);
// Whether two names are the same person or server: their canonical forms
// are equal without regard to ASCII case. Invalid names compare as given.
FOLIO_API bool SameName(const std::string &a, const std::string &b);

// The canonical name of this machine's server (ini ServerName); empty on a
// workstation or before the platform is started.
FOLIO_API std::string LocalServerName();
// The process's identity: LocalServerName() when set, else the canonical
// ini UserName; empty when neither is set.
FOLIO_API std::string ProcessIdentity();
// The identity that configures the data directory: the process's identity
// when its ini file lies in the data directory, else the identity the data
// directory's own "folio.ini" names (read as ProcessIdentity reads the
// process's); empty when the data directory has no ini file of its own.
FOLIO_API std::string DirectoryIdentity();
// Whether a server part names this machine: empty, or the same name as the
// process's identity.
FOLIO_API bool IsThisMachine(const std::string &server);
// Whether `server` is this machine's own server (ServerName set and equal).
FOLIO_API bool IsOwnServer(const std::string &server);

} // namespace folio

#endif
