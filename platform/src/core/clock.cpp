// The platform clock.
#include "core/clock.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace folio {

namespace {

struct ClockState {
    std::mutex mutex;
    bool running = false; // between ClockStart and ClockStop
    int64_t anchor = 0;   // microseconds since 1970 UTC
    double rate = 1.0;
};

// Never destroyed: the clock may be read while the process exits.
ClockState &State() {
    static ClockState *state = new ClockState;
    return *state;
}

} // namespace

int64_t RealNowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void ClockStart(int64_t anchorMicros, double rate) {
    ClockState &state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.running = true;
    state.anchor = anchorMicros;
    state.rate = rate;
}

void ClockStop() {
    ClockState &state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.running = false;
    state.anchor = 0;
    state.rate = 1.0;
}

int64_t ClockNowMicros() {
    int64_t real = RealNowMicros();
    ClockState &state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (!state.running || state.rate == 1.0)
        return real;
    // Computed in long double and clamped, so that a distant anchor with a
    // large rate cannot overflow.
    long double now = state.anchor + static_cast<long double>(real - state.anchor) * state.rate;
    const long double limit = 9.2e18L;
    return static_cast<int64_t>(std::llround(std::fmax(-limit, std::fmin(limit, now))));
}

double ClockRate() {
    ClockState &state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    return state.rate;
}

} // namespace folio
