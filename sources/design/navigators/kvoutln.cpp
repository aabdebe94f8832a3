// The database's members that create outlines.
#include "kvapi/design/navigators/kvoutln.h"

#include "kvapi/database/kvdb.h"

// Makes outlines from a name or from an open source outline, handing both jobs to KVOutlineBody's
// Create and Copy.
KVSTATUS KVDatabaseBody::CreateOutline(const KVString &name, KVOutline *outline) {
    return KVOutlineBody::Create<KVOutlineBody>(this, name, outline);
}

KVSTATUS KVDatabaseBody::CreateOutline(KVOutline &source, KVOutline *outline) {
    return KVOutlineBody::Copy(this, source, outline);
}
