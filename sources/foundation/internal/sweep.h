// The state of the library heap's final sweep, for the bodies it closes or
// deletes. Library internal.
#ifndef KVSWEEP_H
#define KVSWEEP_H

// 1 while the final sweep runs. Nothing may be allocated then, so a body it
// closes or deletes lets go of what it holds without making anything new.
int KVIsSweepRunning();

#endif
