// libkvapi: the one header a program includes. It brings in the status
// codes and their tests, the root classes, object lists and the session.
// A program makes one KVFolioSession per thread, calls Init (InitThread on
// further threads), works with the objects the session hands out, and ends
// with Term (TermThread).
#ifndef KVAPI_H
#define KVAPI_H

#include "kvcommon.h"
#include "kvsession.h"
#include "objlist.h"
#include "kvstring.h"
#include "unid.h"
#include "kvarray.h"
#include "kvbuffer.h"
#include "kvmblock.h"
#include "kvfile.h"
#include "kvitem.h"
#include "kvtext.h"
#include "kvnum.h"
#include "number.h"
#include "kvinter.h"
#include "kvdtime.h"
#include "kvdts.h"
#include "formula.h"
#include "kvidtab.h"
#include "kvsaddin.h"
#include "kvmq.h"
#include "logentry.h"
#include "kvdb.h"
#include "kvcrdbopt.h"
#include "kvsrch.h"
#include "kvnote.h"
#include "kvitema.h"
#include "kvnotea.h"
#include "kvdoc.h"

#endif
