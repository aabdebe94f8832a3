// Import and export of rich text through files: the CD exchange file (one
// rich-text value in stored form: the type word, then the records) and the
// filter libraries named by the settings EDITIMP1-EDITIMP99 and
// EDITEXP1-EDITEXP99, which convert between a foreign file and a CD
// exchange file ("DEFAULT.CD" in the current directory).
//
// A setting's value: fields separated by commas; the third is the library
// name, the fourth its argument, and after the fourth comma come the file
// type keys (".TXT,.PRN,"), each ended by a comma.
//
// The filter run installs the dialog handler of its direction and leaves it
// installed; the globals below record the handler in force before, and the
// export entry point last loaded. One filter run at a time is provided for:
// the exchange file's name and the handlers are shared by the process.
#ifndef KVRTFILT_H
#define KVRTFILT_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvstring.h"

extern "C" {
// The handler of the dialog signal before the last import (export) filter
// run installed its own (the platform's signal-handler type).
extern STATUS (*impDlgProc)(DWORD, WORD, void (*)(void));
extern STATUS (*expDlgProc)(DWORD, WORD, void (*)(void));
// The entry point of the export library loaded last (the platform's
// library-entry type).
extern void (*ProcAddress)(void);
// A message callback MyMessageProc passes messages to; never set here.
extern uint16_t (*oldProc)(char *, uint16_t);

// The dialog handlers of a filter run: every request answers 295.
STATUS impDialogProc(DWORD, WORD, void (*)(void));
STATUS expDialogProc(DWORD, WORD, void (*)(void));
// Answers 295 for code 1 or without oldProc, else oldProc's answer.
uint16_t MyMessageProc(char *message, uint16_t code);
}

// ==== Library internal (not for programs) ====

// The file type key of a typed import or export: "." and the type, or the
// file name's extension (from its last dot after the first character;
// ".TXT" without one), in upper case.
KVString KVFileTypeKey(const KVString &path, const KVString &type);
// The first setting prefix1..prefix99 holding the key: its library name and
// argument into *library and *argument, answering 1; 0 when none holds it.
// A chosen setting without four commas, without a library name or without
// keys throws KVERR_INVALID_PARAMETER.
int KVFindFilter(const char *prefix, const KVString &key, KVString *library, KVString *argument);

#endif
