// A test shared by the operations that hand a name to the platform.
// Library internal.
#ifndef KVNAMES_H
#define KVNAMES_H

class KVString;

// True when the text holds a NUL byte (the platform takes names as
// NUL-terminated text and would see only what comes before it), or a line
// break when lineBreaks is set (a design's name cannot hold one: it would be
// stored but never found by it).
bool KVNameHoldsBadByte(const KVString &text, bool lineBreaks);

#endif
