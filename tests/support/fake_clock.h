#pragma once

#include "platform/clock.h"

#include <cstdint>

namespace kavtest {

// A monotonic clock that stands still until a test moves it on.
class FakeClock final : public IMonotonicClock {
public:
    explicit FakeClock(int64_t llStartUs = 1000000000) : m_llNow(llStartUs) {}

    int64_t NowUs() const override { return m_llNow; }
    void Advance(int64_t llUs) { m_llNow += llUs; }

private:
    int64_t m_llNow;
};

} // namespace kavtest
