#include "device_watch.h"

#include "kavsound_counters.h"

namespace kavtest {

namespace {

uint64_t DeviceSamples() {
    KV_SOUND_COUNTERS counters{};
    KV_KavsoundGetCounters(&counters);
    return counters.ullDeviceSamples;
}

} // namespace

DeviceWatch::DeviceWatch() : m_ullFrom(DeviceSamples()), m_Thread([this] { Watch(); }) {}

void DeviceWatch::Stop() {
    m_bStop = true;
    if (m_Thread.joinable())
        m_Thread.join();
}

void DeviceWatch::Watch() {
    uint64_t last = m_ullFrom;
    while (!m_bStop) {
        const uint64_t now = DeviceSamples();
        if (now != last)
            m_Periods.push_back({std::chrono::steady_clock::now(), now});
        last = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A period is written when the counter moves on past it, and plays from then.
void DeviceWatch::Fit(std::chrono::steady_clock::time_point origin, double* pA, double* pB) const {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [at, samples] : m_Periods) {
        const double x = double(samples - m_ullFrom - kPeriod);
        const double y = std::chrono::duration<double>(at - origin).count();
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    *pB = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    *pA = (sy - *pB * sx) / n;
}

} // namespace kavtest
