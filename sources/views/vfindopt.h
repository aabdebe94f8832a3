// Options of a find by key (KVVFFindOptions): the platform's find flags
// word. A plain value.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVFINDOPT_H
#define KVVFINDOPT_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

// The flags of new options, and of a find without options.
constexpr uint16_t KVVFFINDFLAGS = 0x000B;
// Which match of equal ones a find answers: a value within 0x08C0.
enum KVVFCOMPARISON : uint16_t { KVVFCOMPARISON_FIRST_EQUAL = 0x0000, KVVFCOMPARISON_LAST_EQUAL = 0x0080 };

class KVVFFindOptions : public KVFolioClass {
public:
    KVVFFindOptions() = default;
    KVVFFindOptions(const KVVFFindOptions &other) = default;
    KVVFFindOptions &operator=(const KVVFFindOptions &other);
    ~KVVFFindOptions() override = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFFindOptions; }
    // KVERR_INVALID_PARAMETER (through KVReturnError) for bits outside 0x08C0.
    KVSTATUS SetComparison(uint16_t comparison);
    void SetFlag(uint16_t bits, int on);
    void SetMatchCase(int on) { SetFlag(0x0002, !on); }
    void SetMatchWholeWord(int on) { SetFlag(0x0001, !on); }
    uint16_t GetFlags() const { return flags_; }

private:
    uint16_t flags_ = KVVFFINDFLAGS;
};

#endif
