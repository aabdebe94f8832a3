// Compiling the OrielScript a form or subform note holds: its own two
// scripts and the scripts of its fields.
#ifndef KVDESIGN_INTERNAL_KVSCRIPTS_H
#define KVDESIGN_INTERNAL_KVSCRIPTS_H

class KVNoteBody;

// 1 when a field named in the note's "$Fields" list has a script source
// item ("$$" and the field's name).
int KVHasFieldScriptSource(KVNoteBody *note);
// Has the platform compile every script source item of the note into its
// object-code item; the platform's status is not looked at (a note it
// cannot compile keeps its sources).
void KVCompileNoteScripts(KVNoteBody *note);

#endif
