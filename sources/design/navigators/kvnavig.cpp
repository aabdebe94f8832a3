// The database's members that create navigators.
#include "kvapi/design/navigators/kvnavig.h"

#include "kvapi/database/kvdb.h"

// Makes navigators from a name or from an open source navigator; KVNavigatorBody's Create and Copy
// do the work and answer its status.
KVSTATUS KVDatabaseBody::CreateNavigator(const KVString &name, KVNavigator *navigator) {
    return KVNavigatorBody::Create<KVNavigatorBody>(this, name, navigator);
}

KVSTATUS KVDatabaseBody::CreateNavigator(KVNavigator &source, KVNavigator *navigator) {
    return KVNavigatorBody::Copy(this, source, navigator);
}
