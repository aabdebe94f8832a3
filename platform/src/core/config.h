// The started platform's configuration, for the stand-in's other families.
//
// The configuration is the ini file loaded by the outermost FolioInitExtended
// or FolioInitIni; OSSetEnvironmentVariable changes it for the whole process.
// Every function here is thread-safe.
#ifndef FOLIO_CORE_CONFIG_H
#define FOLIO_CORE_CONFIG_H

#include <cstdint>
#include <string>

#include "folio/global.h"

namespace folio {

// The value of the ini variable (name compared without regard to ASCII
// case) into *value; false when it is absent or the platform is not started
// (*value is then left alone).
FOLIO_API bool ConfigGet(const std::string &name, std::string *value);
// The data directory: absolute, without a trailing "/"; empty when the
// platform is not started.
FOLIO_API std::string DataDirectory();
// True between the outermost start and its matching stop.
FOLIO_API bool PlatformStarted();
// Whether the ini file the platform started from lies in the data directory
// itself: the data directory's own configuration, not a visitor's.
FOLIO_API bool ConfigInDataDirectory();
// The value of a variable of another ini file (an OMBCS path), read as the
// platform reads its own; false when the file or the variable is absent.
FOLIO_API bool ConfigGetFromFile(const std::string &path, const std::string &name, std::string *value);
// A number that changes whenever the configuration does (a start, a stop,
// a variable set), so that what was read from it can be kept until then;
// 0 when the platform is not started.
FOLIO_API uint64_t ConfigVersion();

} // namespace folio

#endif
