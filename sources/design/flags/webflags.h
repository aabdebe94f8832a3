// KVWebFlags: the "$WebFlags" letters of a form or view, which say how the
// design element behaves for web browsers. A value class kept inside the
// design body that owns it: the owner loads it when it reads the design
// note and saves it from its own save when it is modified.
//
// Known letters (B, H, V, F, J) become bits of the web-flag word; every
// other byte of the item is preserved and written back after them.
//
// Thread rule: belongs to the owning body's session thread.
#ifndef KVWEBFLAGS_H
#define KVWEBFLAGS_H

#include <cstdint>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"

class KVNoteBody;

// Bits of the web-flag word, one per known letter.
constexpr uint16_t KVWEBFLAG_USE_APPLET_IN_BROWSER = 0x01; // "B"
constexpr uint16_t KVWEBFLAG_TREAT_AS_HTML = 0x02;         // "H"
constexpr uint16_t KVWEBFLAG_V = 0x04;                     // "V"
constexpr uint16_t KVWEBFLAG_GENERATE_HTML_FIELDS = 0x08;  // "F"
constexpr uint16_t KVWEBFLAG_J = 0x10;                     // "J"

class KVWebFlags {
public:
    KVWebFlags() = default;
    ~KVWebFlags() = default;

    // The web-flag word to 0; the other word and the preserved characters
    // stay.
    void Init() { webFlags_ = 0; }
    // The other's web-flag word and preserved characters; this object's
    // other word (modified mark included) stays.
    void Copy(const KVWebFlags &other);
    // Reads "$WebFlags" of the note: KVWARN_NOT_FOUND (flags unchanged)
    // when the item is missing or not text.
    KVSTATUS Load(KVNoteBody *note);
    // Writes "$WebFlags" (or deletes it when nothing is set); a success
    // clears the modified mark, a failure keeps it.
    KVSTATUS Save(KVNoteBody *note);

    void SetWebFlag(uint16_t flags, int on);
    void SetOtherFlag(uint16_t flags, int on);
    int IsModified() const { return (otherFlags_ & kModified) != 0; }

    int GetUseAppletInBrowser() const { return (webFlags_ & KVWEBFLAG_USE_APPLET_IN_BROWSER) != 0; }
    int GetTreatContentsAsHTML() const { return (webFlags_ & KVWEBFLAG_TREAT_AS_HTML) != 0; }
    int GetGenerateHTMLForAllFields() const { return (webFlags_ & KVWEBFLAG_GENERATE_HTML_FIELDS) != 0; }
    void SetUseAppletInBrowser(int on) { SetWebFlag(KVWEBFLAG_USE_APPLET_IN_BROWSER, on); }
    void SetTreatContentsAsHTML(int on) { SetWebFlag(KVWEBFLAG_TREAT_AS_HTML, on); }
    void SetGenerateHTMLForAllFields(int on) { SetWebFlag(KVWEBFLAG_GENERATE_HTML_FIELDS, on); }

private:
    static constexpr uint16_t kModified = 0x8000;

    uint16_t webFlags_ = 0;
    uint16_t otherFlags_ = 0; // bit 0x8000: modified
    KVString preserved_;      // bytes of the item that are not known letters, in order
};

#endif
