#include "kavsound.h"
#include "kavsound_clock.h"
#include "kavsound_counters.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr int kSampleRate = 8000;
// Samples per device period: 32 ms, short enough for a prompt clear.
constexpr int kPeriodSamples = 256;
// The queue and the period the device holds together stay within the bound.
constexpr int kQueueSamples = kSampleRate * KV_SOUND_MAX_DELAY_MS / 1000 - kPeriodSamples;
constexpr int64_t kSampleUs = 1000000 / kSampleRate;
// A device that has taken nothing for this many periods is not running.
constexpr int64_t kStalledPeriods = 4;
constexpr double kMaxRateError = 0.05;

int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The device's rate against the queue's, from KV_SOUND_RATE_ERROR_ENV.
double DeviceStep() {
    const char* text = std::getenv(KV_SOUND_RATE_ERROR_ENV);
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    const double e = std::strtod(text, &end);
    return *end == 0 && e >= -kMaxRateError && e <= kMaxRateError ? 1.0 + e : 1.0;
}

using CodeTable = std::array<int16_t, 256>;

constexpr CodeTable MakeAlawTable() {
    CodeTable table{};
    for (int code = 0; code < 256; ++code) {
        const int a = code ^ 0x55;
        const int exponent = (a >> 4) & 7;
        const int mantissa = a & 15;
        int magnitude = (mantissa << 4) + 8;
        if (exponent > 0)
            magnitude = (magnitude + 0x100) << (exponent - 1);
        table[code] = int16_t((a & 0x80) ? magnitude : -magnitude);
    }
    return table;
}

constexpr CodeTable MakeMulawTable() {
    constexpr int kBias = 0x84;
    CodeTable table{};
    for (int code = 0; code < 256; ++code) {
        const int u = ~code & 0xFF;
        const int magnitude = ((((u & 15) << 3) + kBias) << ((u >> 4) & 7)) - kBias;
        table[code] = int16_t((u & 0x80) ? -magnitude : magnitude);
    }
    return table;
}

constexpr CodeTable g_aAlaw = MakeAlawTable();
constexpr CodeTable g_aMulaw = MakeMulawTable();

void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

// SDL's audio subsystem is started by the first open output and stopped after
// the last one closes; opening and closing devices is serialised here too.
std::mutex g_csAudio;
int g_nAudioUsers = 0;

// SDL keeps storage (its error text) for each thread it did not create until
// that thread asks it to let go; the callers' threads may be short-lived.
struct CReleaseThreadStorage {
    ~CReleaseThreadStorage() { SDL_TLSCleanup(); }
};

// What every output of the process has dropped, missed and played.
struct SSoundCounters {
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> played{0};
    std::atomic<uint64_t> device{0};
};
SSoundCounters g_Counters;

// One open output: a fixed ring of decoded samples that the device's callback
// drains on SDL's audio thread.
class CSoundOutput {
public:
    virtual ~CSoundOutput() = default;

    bool Open() {
        std::lock_guard<std::mutex> lock(g_csAudio);
        CReleaseThreadStorage release;
        if (g_nAudioUsers == 0) {
            // The library prints nothing: neither SDL's log lines nor what
            // ALSA says when it finds no card.
            SDL_LogSetOutputFunction(&CSoundOutput::DiscardLog, nullptr);
            snd_lib_error_set_handler(&DiscardAlsaError);
            // SIGINT and SIGTERM belong to the host program: SDL would
            // otherwise turn them into quit events nobody reads.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
        }
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kPeriodSamples;
        want.callback = &CSoundOutput::Fill;
        want.userdata = this;
        // No changes allowed: SDL converts to whatever the hardware takes.
        m_nDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (m_nDevice == 0) {
            if (g_nAudioUsers == 0)
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        ++g_nAudioUsers;
        SDL_PauseAudioDevice(m_nDevice, 0);
        return true;
    }

    // Waits until the callback has returned for the last time.
    void Close() {
        std::lock_guard<std::mutex> lock(g_csAudio);
        CReleaseThreadStorage release;
        SDL_CloseAudioDevice(m_nDevice);
        if (--g_nAudioUsers == 0)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Queue(const unsigned char* pCodes, int nCodes, const CodeTable& table) {
        std::lock_guard<std::mutex> lock(m_csRing);
        PushLocked(pCodes, nCodes, table);
    }

    // The chunk starts at llAtUs on the output clock: silence up to there,
    // or the queued sound from there on dropped.
    void QueueAt(const unsigned char* pCodes, int nCodes, const CodeTable& table, int64_t llAtUs) {
        std::lock_guard<std::mutex> lock(m_csRing);
        const int64_t at = llAtUs / kSampleUs;
        const int64_t end = m_llTaken + m_nCount;
        if (at > end) {
            PushSilenceLocked(at - end);
        } else {
            m_nCount = int(std::max<int64_t>(0, at - m_llTaken));
        }
        PushLocked(pCodes, nCodes, table);
    }

    int Clock(int64_t* pllNowUs, int64_t* pllEndUs) {
        const int64_t now = SteadyMicros();
        std::lock_guard<std::mutex> lock(m_csRing);
        const int64_t periodUs = m_nLastPeriod * kSampleUs;
        if (m_nLastPeriod == 0 || now - m_llLastFillUs > kStalledPeriods * periodUs)
            return 0;
        // The period taken last plays from when it was taken.
        const int64_t into = std::min(periodUs, int64_t(double(now - m_llLastFillUs) * m_dStep));
        m_llClockUs = std::max(m_llClockUs, (m_llTaken - m_nLastPeriod) * kSampleUs + into);
        *pllNowUs = m_llClockUs;
        *pllEndUs = (m_llTaken + m_nCount) * kSampleUs;
        return 1;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_csRing);
        m_nCount = 0;
        m_bFlowing = false;
    }

    int Level() const { return m_nLevel.load(std::memory_order_relaxed); }

private:
    static void SDLCALL DiscardLog(void*, int, SDL_LogPriority, const char*) {}

    static void SDLCALL Fill(void* pUser, Uint8* pStream, int nBytes) {
        static_cast<CSoundOutput*>(pUser)->Drain(reinterpret_cast<int16_t*>(pStream),
                                                 nBytes / int(sizeof(int16_t)));
    }

    // Appends decoded codes, dropping the oldest queued sound when full.
    void PushLocked(const unsigned char* pCodes, int nCodes, const CodeTable& table) {
        const int nSkipped = nCodes > kQueueSamples ? nCodes - kQueueSamples : 0;
        g_Counters.dropped += uint64_t(nSkipped);
        m_bFlowing = true;
        AppendLocked(nCodes - nSkipped, [&](int i) { return table[pCodes[nSkipped + i]]; });
    }

    void PushSilenceLocked(int64_t llSamples) {
        AppendLocked(int(std::min<int64_t>(llSamples, kQueueSamples)),
                     [](int) { return int16_t(0); });
    }

    // Appends n samples, sample(i) the i-th.
    template <class Sample> void AppendLocked(int n, Sample sample) {
        int nWrite = MakeRoomLocked(n);
        for (int i = 0; i < n; ++i) {
            m_aRing[nWrite] = sample(i);
            if (++nWrite == kQueueSamples)
                nWrite = 0;
        }
        m_nCount += n;
    }

    // Drops the oldest samples that n more would not leave room for: where
    // the next sample goes.
    int MakeRoomLocked(int n) {
        const int nDrop = m_nCount + n - kQueueSamples;
        if (nDrop > 0) {
            g_Counters.dropped += uint64_t(nDrop);
            m_nRead = (m_nRead + nDrop) % kQueueSamples;
            m_nCount -= nDrop;
        }
        return (m_nRead + m_nCount) % kQueueSamples;
    }

    // The device takes m_dStep queue samples for each sample it plays; it
    // moves on through the queue, and its clock with it, also while dry.
    void Drain(int16_t* pOut, int nSamples) {
        int nPeak = 0;
        int nPlayed = 0;
        {
            std::lock_guard<std::mutex> lock(m_csRing);
            int64_t nAdvanced = 0;
            uint64_t nTaken = 0;
            for (; nPlayed < nSamples && m_nCount > 0; ++nPlayed) {
                const int16_t sample = m_aRing[m_nRead];
                pOut[nPlayed] = sample;
                nPeak = std::max(nPeak, sample < 0 ? -int(sample) : int(sample));
                m_dCarry += m_dStep;
                const int units = int(m_dCarry);
                m_dCarry -= units;
                const int step = std::min(units, m_nCount);
                m_nRead = (m_nRead + step) % kQueueSamples;
                m_nCount -= step;
                nAdvanced += units;
                nTaken += uint64_t(step);
            }
            // A dry device still runs at its rate.
            const double dry = double(nSamples - nPlayed) * m_dStep + m_dCarry;
            const int64_t dryUnits = int64_t(dry);
            m_dCarry = dry - double(dryUnits);
            nAdvanced += dryUnits;
            m_llTaken += nAdvanced;
            m_nLastPeriod = int(nAdvanced);
            m_llLastFillUs = SteadyMicros();
            g_Counters.played += nTaken;
            g_Counters.device += uint64_t(nSamples);
            if (nPlayed < nSamples && m_bFlowing) {
                ++g_Counters.underruns;
                // Counted once per dry spell: the next chunk starts a new one.
                m_bFlowing = false;
            }
        }
        std::fill(pOut + nPlayed, pOut + nSamples, int16_t(0));
        m_nLevel.store(std::min(100, (nPeak * 100 + 16383) / 32767), std::memory_order_relaxed);
    }

    SDL_AudioDeviceID m_nDevice = 0;
    std::mutex m_csRing;
    std::array<int16_t, kQueueSamples> m_aRing{};
    int m_nRead = 0;
    int m_nCount = 0;
    bool m_bFlowing = false; // fed since opened or cleared
    const double m_dStep = DeviceStep();
    double m_dCarry = 0;        // the part of a queue sample taken already
    int64_t m_llTaken = 0;      // queue samples the device has moved past since opened
    int m_nLastPeriod = 0;      // how far its latest period moved it
    int64_t m_llLastFillUs = 0; // when that was, on the steady clock
    int64_t m_llClockUs = 0;    // the output clock as last read
    std::atomic<int> m_nLevel{0};
};

// Handles are (generation << kSlotBits) | slot. A caller reaches an output
// only under its slot's lock and only while the slot still holds that exact
// handle, so a close on one thread never frees what another thread is using,
// and a stale handle finds nothing.
constexpr int kSlotBits = 6;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kGenerations = 1u << (32 - kSlotBits);

struct SSlot {
    std::mutex mutex;
    KV_SOUND_HANDLE hSound = 0;
    uint32_t nGeneration = 0;
    CSoundOutput* pOutput = nullptr;
};

SSlot g_aSlots[kSlots];

template <class Action> int WithOutput(KV_SOUND_HANDLE hSound, Action action) {
    if (hSound == 0)
        return 0;
    SSlot& slot = g_aSlots[hSound & (kSlots - 1)];
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.hSound != hSound)
        return 0;
    action(*slot.pOutput);
    return 1;
}

KV_SOUND_HANDLE Publish(CSoundOutput* pOutput) {
    for (uint32_t i = 0; i < kSlots; ++i) {
        SSlot& slot = g_aSlots[i];
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.hSound != 0)
            continue;
        slot.nGeneration = slot.nGeneration + 1 == kGenerations ? 1 : slot.nGeneration + 1;
        slot.hSound = (slot.nGeneration << kSlotBits) | i;
        slot.pOutput = pOutput;
        return slot.hSound;
    }
    return 0;
}

// The code table a chunk's header asks for, or null when the chunk is malformed.
const CodeTable* CheckChunk(const unsigned char* pData, int nLen) {
    if (!pData || nLen < 8)
        return nullptr;
    // Its own tag test: an outside library cannot use the player's headers.
    if (pData[0] < 0x30 || pData[0] > 0x40 || std::memcmp(pData + 1, "3wb", 3) != 0)
        return nullptr;
    if (pData[6] + (pData[7] << 8) + 8 != nLen)
        return nullptr;
    switch (pData[4] + (pData[5] << 8)) {
    case KV_SOUND_ALAW:
        return &g_aAlaw;
    case KV_SOUND_MULAW:
        return &g_aMulaw;
    default:
        return nullptr;
    }
}

} // namespace

KV_SOUND_HANDLE KV_SOUND_CALL KV_OpenKavsound(void) {
    CSoundOutput* pOutput = new (std::nothrow) CSoundOutput;
    if (!pOutput)
        return 0;
    if (!pOutput->Open()) {
        delete pOutput;
        return 0;
    }
    const KV_SOUND_HANDLE hSound = Publish(pOutput);
    if (hSound == 0) {
        pOutput->Close();
        delete pOutput;
    }
    return hSound;
}

int KV_SOUND_CALL KV_InputAudioBuffer(KV_SOUND_HANDLE hSound, const unsigned char* pData,
                                      int nLen) {
    const CodeTable* pTable = CheckChunk(pData, nLen);
    if (!pTable)
        return 0;
    return WithOutput(hSound,
                      [&](CSoundOutput& output) { output.Queue(pData + 8, nLen - 8, *pTable); });
}

int KV_SOUND_CALL KV_InputAudioBufferAt(KV_SOUND_HANDLE hSound, const unsigned char* pData,
                                        int nLen, int64_t llAtUs) {
    const CodeTable* pTable = CheckChunk(pData, nLen);
    if (!pTable)
        return 0;
    return WithOutput(hSound, [&](CSoundOutput& output) {
        output.QueueAt(pData + 8, nLen - 8, *pTable, llAtUs);
    });
}

int64_t KV_SOUND_CALL KV_KavsoundChunkUs(const unsigned char* pData, int nLen) {
    return CheckChunk(pData, nLen) ? int64_t(nLen - 8) * kSampleUs : 0;
}

int KV_SOUND_CALL KV_KavsoundGetClock(KV_SOUND_HANDLE hSound, int64_t* pllNowUs,
                                      int64_t* pllEndUs) {
    int answered = 0;
    WithOutput(hSound, [&](CSoundOutput& output) { answered = output.Clock(pllNowUs, pllEndUs); });
    return answered;
}

int KV_SOUND_CALL KV_KavsoundClear(KV_SOUND_HANDLE hSound) {
    return WithOutput(hSound, [](CSoundOutput& output) { output.Clear(); });
}

int KV_SOUND_CALL KV_KavsoundGetVolume(KV_SOUND_HANDLE hSound) {
    int nLevel = 0;
    WithOutput(hSound, [&](CSoundOutput& output) { nLevel = output.Level(); });
    return nLevel;
}

int KV_SOUND_CALL KV_CloseKavsound(KV_SOUND_HANDLE hSound) {
    CSoundOutput* pOutput = nullptr;
    if (hSound != 0) {
        SSlot& slot = g_aSlots[hSound & (kSlots - 1)];
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.hSound == hSound) {
            pOutput = slot.pOutput;
            slot.hSound = 0;
            slot.pOutput = nullptr;
        }
    }
    if (!pOutput)
        return 0;
    // Outside the slot's lock: closing waits for SDL's audio thread.
    pOutput->Close();
    delete pOutput;
    return 1;
}

int KV_SOUND_CALL KV_KavsoundGetCounters(KV_SOUND_COUNTERS* pCounters) {
    if (!pCounters)
        return 0;
    pCounters->ullDroppedSamples = g_Counters.dropped.load();
    pCounters->ullUnderruns = g_Counters.underruns.load();
    pCounters->ullPlayedSamples = g_Counters.played.load();
    pCounters->ullDeviceSamples = g_Counters.device.load();
    return 1;
}
