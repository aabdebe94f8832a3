// The "$Flags" letters as text, for the bodies that keep them so: the
// letter table of desflags.cpp orders them, and one writer stores them.
#ifndef KVDESIGN_INTERNAL_KVLETTERS_H
#define KVDESIGN_INTERNAL_KVLETTERS_H

#include <string>

#include "kvapi/foundation/kverrors.h"

class KVNoteBody;

// The letters of the table in its fixed order, each once, then every other
// character in the order it came.
std::string KVOrderDesignLetters(const std::string &letters);
// Writes "$Flags" (summary, replacing every item of the name) from the
// letters in their fixed order; on success *written (when given) holds what
// was stored. The status is returned as it came.
KVSTATUS KVSaveDesignLetters(KVNoteBody *note, const std::string &letters, std::string *written);

#endif
