// How the rich-text editing fuzzer and the edit round-trip tests write the
// objects of a tree as a shape: a table "T(" with its cells "C(", a section
// "S'title'(" ("=" for a formula title), a URL link "U'url'(", a text
// pop-up "P(", each closed by ")" after its children; a document link "D",
// a database link "B", a button "K", a subform "F'name'".
#ifndef KV_RICHTEXT_SHAPE_H
#define KV_RICHTEXT_SHAPE_H

#include <string>

#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace rtshape {

inline std::string Str(const KVString &s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

// The object's token; opens is set when the token opens a container. An
// empty token for every other object (text runs, records).
inline std::string Token(const KVRTObject &object, bool *opens) {
    *opens = true;
    switch (object.GetType()) {
    case KVRTTYPE_TABLE:
        return "T(";
    case KVRTTYPE_TABLECELL:
        return "C(";
    case KVRTTYPE_SECTION: {
        KVSection section(object);
        return "S'" + (section.IsTitleFormula() ? std::string("=") : Str(section.GetTitleText())) + "'(";
    }
    case KVRTTYPE_URL_LINK:
        return "U'" + Str(KVURLLink(object).GetURL()) + "'(";
    case KVRTTYPE_TEXT_POPUP:
        return "P(";
    default:
        break;
    }
    *opens = false;
    switch (object.GetType()) {
    case KVRTTYPE_DOCUMENT_LINK:
        return "D";
    case KVRTTYPE_DATABASE_LINK:
        return "B";
    case KVRTTYPE_BUTTON:
        return "K";
    case KVRTTYPE_SUBFORM:
        return "F'" + Str(KVRTSubform(object).GetName()) + "'";
    default:
        return std::string();
    }
}

} // namespace rtshape

#endif
