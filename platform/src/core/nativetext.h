// Text that crosses to the operating system: file paths and the ini file.
//
// Inside the platform every text is OMBCS; the operating system names files
// in native text (UTF-8). Whatever hands a path to the system (opening,
// creating, listing, removing files) converts it here, and whatever the
// system answers (a directory entry, the working directory) comes back
// through here, so a name on disk is the name the user gave.
#ifndef FOLIO_CORE_NATIVETEXT_H
#define FOLIO_CORE_NATIVETEXT_H

#include <string>
#include <string_view>

#include "folio/global.h"

namespace folio {

// The native (UTF-8) form of OMBCS text, such as a path about to be handed
// to the operating system.
FOLIO_API std::string NativeText(std::string_view ombcs);
// The OMBCS form of native text, such as a path the operating system
// answered or a line of the ini file. Bytes that are not UTF-8 are taken as
// the Latin-1 characters of their values.
FOLIO_API std::string PlatformText(std::string_view native);
// A native path as a detail text names it: OMBCS, in double quotes.
FOLIO_API std::string QuotedPath(std::string_view native);

} // namespace folio

#endif
