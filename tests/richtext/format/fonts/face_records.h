// Stored font tables for the rich-text tests: a "$Fonts" value made of
// faces, and the face names a stored value holds by face ID.
#ifndef TESTS_RICHTEXT_FONTS_FACE_RECORDS_H
#define TESTS_RICHTEXT_FONTS_FACE_RECORDS_H

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "folio/cdfont.h"
#include "folio/vdb.h"

namespace facetest {

// A "$Fonts" value (after the type word) of the faces (ID, name; family 0x20).
inline std::string FontsValue(const std::vector<std::pair<uint8_t, std::string>> &faces) {
    CDFONTTABLE header{SIG_CD_FONTTABLE, static_cast<WORD>(6 + 34 * faces.size()),
                       static_cast<WORD>(faces.size())};
    std::string data(reinterpret_cast<const char *>(&header), sizeof header);
    for (const auto &f : faces) {
        CDFACE face{};
        face.Face = f.first;
        face.Family = 0x20;
        f.second.copy(face.Name, sizeof face.Name - 1);
        data.append(reinterpret_cast<const char *>(&face), sizeof face);
    }
    return data;
}

// Face ID to name of a stored "$Fonts" value.
inline std::map<int, std::string> FaceNames(const std::string &value) {
    std::map<int, std::string> names;
    for (size_t at = 6; at + 34 <= value.size(); at += 34)
        names[static_cast<uint8_t>(value[at])] = std::string(value.c_str() + at + 2);
    return names;
}

} // namespace facetest

#endif
