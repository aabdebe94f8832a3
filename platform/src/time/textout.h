// Copying a finished text into a caller's buffer, shared by the date-time
// and number conversions.
#ifndef FOLIO_TIME_TEXTOUT_H
#define FOLIO_TIME_TEXTOUT_H

#include <cstring>
#include <string>

#include "folio/status.h"

namespace folio {

// With len, the text must fit in bufLen bytes and is terminated when a byte
// is left; without it, the text and its NUL must fit. A text that does not
// fit writes nothing but an empty text (when there is room) and answers
// ERR_BUFFER_TOO_SMALL.
inline STATUS WriteText(const std::string &text, char *buf, WORD bufLen, WORD *len) {
    if (buf == nullptr)
        return ERR_BAD_PARAMETER;
    size_t room = len != nullptr ? bufLen : (bufLen > 0 ? bufLen - 1u : 0u);
    if (text.size() > room || (len == nullptr && bufLen == 0)) {
        if (bufLen > 0)
            buf[0] = '\0';
        if (len != nullptr)
            *len = 0;
        return ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buf, text.data(), text.size());
    if (text.size() < bufLen)
        buf[text.size()] = '\0';
    if (len != nullptr)
        *len = static_cast<WORD>(text.size());
    return NOERROR;
}

} // namespace folio

#endif
