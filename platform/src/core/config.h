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
// A number that changes whenever the configuration does (a start, a stop,
// a variable set), so that what was read from it can be kept until then;
// 0 when the platform is not started.
FOLIO_API uint64_t ConfigVersion();

} // namespace folio

#endif
