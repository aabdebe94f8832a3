// How the rich-text editing fuzzer and the edit round-trip tests write the
// objects of a tree as a shape: a table "T(" with its cells "C(", a section
// "S'title'(" ("=" for a formula title), a URL link "U'url'(", a text
// pop-up "P(", each closed by ")" after its children; a document link
// "D'document'", a database link "B'replica'", a button "K", a subform
// "F'name'".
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

// Bytes in hexadecimal.
inline std::string Hex(const void *bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = static_cast<const unsigned char *>(bytes)[i];
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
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
    case KVRTTYPE_DOCUMENT_LINK: {
        // With the document it leads to.
        const UNIVERSALNOTEID id = KVDocumentLink(object).GetLinkedDocumentUniversalID();
        return "D'" + Hex(&id, sizeof id) + "'";
    }
    case KVRTTYPE_DATABASE_LINK: {
        const TIMEDATE replica = KVDatabaseLink(object).GetLinkedDatabaseReplicaID();
        return "B'" + Hex(&replica, sizeof replica) + "'";
    }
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
