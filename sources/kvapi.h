// libkvapi: the one header a program includes. It brings in the status
// codes and their tests, the root classes, object lists and the session.
// A program makes one KVFolioSession per thread, calls Init (InitThread on
// further threads), works with the objects the session hands out, and ends
// with Term (TermThread).
#ifndef KVAPI_H
#define KVAPI_H

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/objlist.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/unid.h"
#include "kvapi/foundation/kvarray.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvmblock.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/number.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/foundation/kvsaddin.h"
#include "kvapi/foundation/kvmq.h"
#include "kvapi/foundation/logentry.h"
#include "kvapi/database/dbarray.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/database/kvcrdbopt.h"
#include "kvapi/database/kvsrch.h"
#include "kvapi/database/kvft.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvstoele.h"
#include "kvapi/mail/kvprofil.h"
#include "kvapi/database/kvrepfst.h"
#include "kvapi/database/kvrepsta.h"
#include "kvapi/database/kvrepopt.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvoleobj.h"
#include "kvapi/richtext/kvrttype.h"
#include "kvapi/richtext/kvrtobj.h"
#include "kvapi/richtext/kvrtelem.h"
#include "kvapi/richtext/kvrtinit.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvcdrec.h"

#endif
