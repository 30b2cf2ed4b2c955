#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace kavtest {

// Watches the samples kavsound's devices have written (its counters) from
// construction until Stop: when each period was written, so that a device's
// time line (the file SDL's disk driver writes) can be put on the wall clock.
class DeviceWatch {
public:
    // Samples a device writes at once.
    static constexpr int kPeriod = 256;

    DeviceWatch();
    ~DeviceWatch() { Stop(); }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    void Stop();
    // After Stop: the seconds from `origin` at which the n-th sample written
    // since construction began to play are a + b * n, fitted over every
    // period seen.
    void Fit(std::chrono::steady_clock::time_point origin, double* pA, double* pB) const;

private:
    void Watch();

    const uint64_t m_ullFrom;
    std::atomic<bool> m_bStop{false};
    std::vector<std::pair<std::chrono::steady_clock::time_point, uint64_t>> m_Periods;
    std::thread m_Thread;
};

} // namespace kavtest
