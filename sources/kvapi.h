// libkvapi: the one header a program includes. It brings in every header
// the library installs: the status codes and their tests, the root classes,
// object lists and the session, and every area's classes after them.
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
#include "kvapi/admin/kvreg.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/mail/kvprofil.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/database/kvrepfst.h"
#include "kvapi/database/kvrepsta.h"
#include "kvapi/database/kvrepopt.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvoleobj.h"
#include "kvapi/views/vformat.h"
#include "kvapi/views/vcolbarr.h"
#include "kvapi/views/vcolbody.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/viewpos.h"
#include "kvapi/views/vfindkey.h"
#include "kvapi/views/vfindopt.h"
#include "kvapi/views/ventbody.h"
#include "kvapi/views/ventry.h"
#include "kvapi/richtext/model/kvrttype.h"
#include "kvapi/richtext/model/kvrtobj.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
// OLE objects in rich text and their pictures
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/model/kvrtchar.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttlst.h"
#include "kvapi/views/vfcache.h"
#include "kvapi/views/vnavbody.h"
#include "kvapi/views/viewnav.h"
// Colours, borders, font styles and the font table.
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/format/bordinfo.h"
#include "kvapi/richtext/format/font.h"
// Paragraph records and styles of rich text.
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
// Links tables of notes and named design elements.
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/objects/kvnamed.h"
// Attachments shown in rich text and the hotspot end record.
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/objects/kvrthots.h"
// Design flags, the design-note body and the records of forms.
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/notebody/desnoteb.h"
#include "kvapi/design/forms/kvformb.h"
// Access control lists, their entries and roles.
#include "kvapi/admin/kvacl.h"

// Simple actions: the typed kinds, field values and fields in form.
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/agents/simpleactions/kvsfield.h"
// Tables, table cells, sections and horizontal rules of rich text.
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "kvapi/richtext/objects/kvhrule.h"
// Links, anchors and text pop-ups in rich text.
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
// Subforms placed in rich text; image and applet resources.
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/resources/kvapplt.h"

// Administration requests, mail messages and calendars.
#include "kvapi/admin/kvadminp.h"
#include "kvapi/mail/kvcalend.h"
// Forms, pages and subforms.
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"

// Shared fields and formula pop-ups.
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"


// Agents, their search criteria and the action hotspots of rich text.
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/search/kvsearch.h"
#include "kvapi/agents/hotspot/kvacthot.h"
// The fields of a form's rich text; framesets, navigators, outlines and
// script libraries.
#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/design/navigators/kvnavig.h"
#include "kvapi/design/navigators/kvoutln.h"
#include "kvapi/design/scripts/kvscrlb.h"
// Buttons, link hotspots and URL links in rich text.
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
// Bitmaps and metafiles of graphics; active objects and Java applets.
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvactobj.h"
#include "kvapi/richtext/objects/kvrtjava.h"
// Rich text imported from and exported to files.
#include "kvapi/richtext/item/kvrtfilt.h"

#endif
