// JavaScript event scripts: one script text for each of 21 HTML events,
// carried by design elements as a copy-on-write value and stored as records:
// for each event with a script, in event order, an event record and the
// script's bytes with a terminating zero byte cut into blob parts of at
// most 20,000 bytes. The records are held either as rich-text objects of a
// container (event records of type 78, blob parts of type 79) or back to
// back from an even address in a buffer, which other records embed.
//
// Stored bytes are the platform character set (OMBCS), read back as such,
// so a script with characters beyond ASCII comes back unchanged.
//
// Thread rule: a value belongs to one session's thread.
#ifndef KVJSCRS_H
#define KVJSCRS_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// Event e stands for the platform's HTML event number e + 1.
enum KVJSEVENT : uint32_t {
    KVJSEVENT_FIRST = 0,
    KVJSEVENT_LAST = 20,
};
constexpr uint32_t KVJSEVENT_COUNT = 21;

class KVJavaScriptBody;
class KVRTContainer;

class KVJavaScript : public KVSmartPtr {
public:
    KVJavaScript() = default;
    KVJavaScript(const KVJavaScript &other) : KVSmartPtr(other) {}
    KVJavaScript &operator=(const KVJavaScript &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_JavaScript; }

    // Every script emptied (a value without a body keeps none).
    void Clear();
    // The event's script; empty without a body.
    KVString GetScript(KVJSEVENT event) const;
    KVSTATUS SetScript(const KVString &script, KVJSEVENT event);
    // Bytes the buffer form takes; 0 without scripts.
    uint32_t GetSize() const;
    // Reads the records in the buffer's first length bytes: a record cut
    // short ends the reading; KVERR_OBJECT_CORRUPTED for records that are
    // not what they must be.
    KVSTATUS ParseJavaScript(const char *buffer, uint32_t length);
    // Writes the records at buffer (an even address, GetSize() bytes);
    // *end receives the address after the last one.
    KVSTATUS Update(void *buffer, void **end) const;
    // Reads the records of the container's children from its first event
    // record on, up to the first child that is neither an event record nor
    // a blob part; a null or empty container changes nothing.
    // KVERR_OBJECT_CORRUPTED for records that are not what they must be,
    // an event record that is the last child among them, or a part whose
    // data is not all there.
    KVSTATUS Load(const KVRTContainer &container);
    // Makes *container a new free container holding the records, one
    // object each; KVERR_NULL_POINTER_PARAMETER for a null pointer.
    KVSTATUS Update(KVRTContainer *container) const;
    KVJavaScriptBody *GetJavaScriptBody() const;

private:
    KVJavaScriptBody *PrepareToModify();
};

// ==== Library internal (not for programs) ====

class KVJavaScriptBody : public KVBody {
public:
    KVJavaScriptBody() = default;
    KVJavaScriptBody(const KVJavaScriptBody &other) : KVBody() { CopyBody(other); }
    KVCLASSID GetClassID() const override { return KVCLASSID_JavaScriptBody; }

    void CopyBody(const KVJavaScriptBody &other);
    void Clear();
    int IsEmpty() const;
    // The event's script (empty for an event outside 0 to 20); a script
    // for such an event answers KVERR_PARAMETER_OUT_OF_RANGE.
    KVString GetScript(KVJSEVENT event) const;
    KVSTATUS SetScript(const KVString &script, KVJSEVENT event);
    uint32_t GetSize() const;
    KVSTATUS ParseJavaScript(const char *buffer, uint32_t length);
    KVSTATUS Update(void *buffer, void **end) const;
    KVSTATUS Load(const KVRTContainer &container);
    KVSTATUS Update(KVRTContainer *container) const;
    // Throw the bare status: KVERR_PARAMETER_OUT_OF_RANGE for an HTML event
    // outside 1 to 21, KVERR_INVALID_PARAMETER for an event outside 0 to 20.
    static KVJSEVENT MapHTMLEventToKVJSEvent(uint32_t htmlEvent);
    static uint32_t MapKVJSEventToHTMLEvent(KVJSEVENT event);

private:
    KVString scripts_[KVJSEVENT_COUNT];
};

#endif
