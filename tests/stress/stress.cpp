// Drives several handles at once with random sequences of every exported
// function, from one thread as a caller would, into windows of an Xvfb of its
// own, and checks every answer, and that no callback and no end message of a
// playback arrives once its Stop or Close has returned.
//
//   stress [--seconds N] [--handles N] [--seed N]
//
// Exits 0 when nothing went wrong, 1 on any wrong answer or late callback or
// message, and aborts when a call does not come back within a minute.
#include "kavplay.h"
#include "recordings.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxHandles = 8;
// A window id the server never handed out.
constexpr KV_WINDOW kNoSuchWindow = 0x3FFFFFF;

// What one slot's callbacks and messages may carry. A session is one
// playback, from a successful KV_H264_Play to its Stop or Close.
struct Slot {
    KV_HANDLE h = nullptr;
    bool bPlaying = false;
    int nSession = 0;
    // The session whose callbacks may arrive now; 0 after Stop or Close.
    std::atomic<int> nLive{0};
    // 0 callbacks do nothing, 1 they are slow.
    std::atomic<int> nMode{0};
    // End messages of sessions up to this one may no longer arrive.
    int nDeadUpTo = 0;
    unsigned long nWindow = 0;
};

Slot g_Slots[kMaxHandles];
std::atomic<long> g_nPictures{0};
std::atomic<long> g_nFrameTimes{0};
std::atomic<long> g_nFaults{0};
long g_nMessages = 0;

void Fault(const char* pszFormat, int a, int b) {
    std::fprintf(stderr, "stress: ");
    std::fprintf(stderr, pszFormat, a, b);
    std::fprintf(stderr, "\n");
    ++g_nFaults;
}

// The user value and the end message number of a slot's session.
int Tag(int nSlot, int nSession) {
    return (nSlot << 20) | (nSession & 0xFFFFF);
}

void Callback(int nSlot) {
    if (g_Slots[nSlot].nMode.load() == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// The picture callback gets no user value: each slot has its own.
template <int I> int KV_CALL OnPicture(int nPixels, unsigned char* pPicture) {
    ++g_nPictures;
    if (g_Slots[I].nLive.load() == 0)
        Fault("picture callback of slot %d after its playback ended (%d pixels)", I, nPixels);
    if (!pPicture || nPixels <= 0)
        Fault("picture callback of slot %d with no picture (%d pixels)", I, nPixels);
    Callback(I);
    return 0;
}

int KV_CALL OnFrameTime(int nUser, int) {
    ++g_nFrameTimes;
    const int nSlot = nUser >> 20, nSession = nUser & 0xFFFFF;
    if (nSlot < 0 || nSlot >= kMaxHandles || g_Slots[nSlot].nLive.load() != nSession)
        Fault("frame-time callback of slot %d, session %d, after its playback ended", nSlot,
              nSession);
    else
        Callback(nSlot);
    return 0;
}

template <int... I> constexpr FrameYUVDataCallback kPictureCallbacks[] = {OnPicture<I>...};
constexpr const FrameYUVDataCallback* PictureCallbacks() {
    return kPictureCallbacks<0, 1, 2, 3, 4, 5, 6, 7>;
}

// The receiving side of the end messages: one connection, one window a slot.
class Receiver {
public:
    explicit Receiver(int nHandles) {
        m_pDisplay = XOpenDisplay(nullptr);
        if (!m_pDisplay)
            return;
        m_nAtom = XInternAtom(m_pDisplay, KV_END_MESSAGE_ATOM, False);
        const int nScreen = DefaultScreen(m_pDisplay);
        for (int i = 0; i < nHandles; ++i) {
            const Window w =
                XCreateSimpleWindow(m_pDisplay, RootWindow(m_pDisplay, nScreen), (i % 4) * 320,
                                    (i / 4) * 300, 320, 280, 0, 0, BlackPixel(m_pDisplay, nScreen));
            XMapWindow(m_pDisplay, w);
            g_Slots[i].nWindow = w;
        }
        XSync(m_pDisplay, False);
    }
    ~Receiver() {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    bool Ok() const { return m_pDisplay != nullptr; }
    Display* Dpy() const { return m_pDisplay; }

    // Reads every message the server holds for us; bAllowed: those of ended
    // sessions may still come (they were sent before the end).
    void Drain(bool bAllowed) {
        XSync(m_pDisplay, False);
        while (XPending(m_pDisplay)) {
            XEvent ev;
            XNextEvent(m_pDisplay, &ev);
            if (ev.type != ClientMessage || ev.xclient.message_type != m_nAtom)
                continue;
            ++g_nMessages;
            const int nTag = int(ev.xclient.data.l[0]);
            const int nSlot = nTag >> 20, nSession = nTag & 0xFFFFF;
            if (nSlot < 0 || nSlot >= kMaxHandles)
                Fault("end message %d of no slot (%d)", nTag, nSlot);
            else if (!bAllowed && nSession <= g_Slots[nSlot].nDeadUpTo)
                Fault("end message of slot %d, session %d, after its playback ended", nSlot,
                      nSession);
        }
    }

private:
    Display* m_pDisplay = nullptr;
    Atom m_nAtom = None;
};

class Stress {
public:
    Stress(int nHandles, unsigned nSeed, const std::vector<std::string>& recordings,
           const std::string& shots, Receiver& receiver)
        : m_nHandles(nHandles), m_Random(nSeed), m_Recordings(recordings), m_Shots(shots),
          m_Receiver(receiver) {}

    void Step() {
        const int nSlot = Pick(0, m_nHandles - 1);
        Slot& s = g_Slots[nSlot];
        if (!s.h)
            Open(nSlot);
        else
            Operate(nSlot);
        if (Pick(0, 99) == 0)
            NullHandle();
        m_Receiver.Drain(false);
        if (++m_nSteps % 500 == 0) {
            // Render threads may be writing snapshots into the folder meanwhile:
            // what cannot go now goes next time.
            std::error_code ignored;
            std::filesystem::remove_all(m_Shots, ignored);
        }
        const int nPause = Pick(0, 3) == 0 ? Pick(0, 40) : Pick(0, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(nPause));
    }

    void CloseAll() {
        for (int i = 0; i < m_nHandles; ++i)
            if (g_Slots[i].h)
                Close(i, false);
        // Anything still on its way would arrive in this time.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        m_Receiver.Drain(false);
    }

    long Steps() const { return m_nSteps; }

    // The call in progress, for the report of a call that does not return.
    static std::atomic<const char*> s_pszCall;
    static std::atomic<int64_t> s_nCallStart;

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_Random); }

    void Expect(const char* pszCall, int nSlot, int nGot, int nWanted) {
        if (nGot != nWanted) {
            std::fprintf(stderr, "stress: slot %d: %s answered %d, not %d\n", nSlot, pszCall, nGot,
                         nWanted);
            ++g_nFaults;
        }
    }

    static void Enter(const char* pszCall) {
        s_nCallStart = Clock::now().time_since_epoch().count();
        s_pszCall = pszCall;
    }

    void Open(int nSlot) {
        Slot& s = g_Slots[nSlot];
        if (Pick(0, 9) == 0) {
            Enter("KV_H264_OpenFile (missing file)");
            Expect("KV_H264_OpenFile of a missing file", nSlot,
                   KV_H264_OpenFile((m_Shots + "/none.kav").c_str()) != nullptr, 0);
            return;
        }
        const std::string& path = m_Recordings[size_t(Pick(0, int(m_Recordings.size()) - 1))];
        Enter("KV_H264_OpenFile");
        s.h = KV_H264_OpenFile(path.c_str());
        Expect("KV_H264_OpenFile", nSlot, s.h != nullptr, 1);
        s.bPlaying = false;
    }

    // Ends the slot's session: from here on none of its callbacks or
    // messages may arrive.
    void Ended(int nSlot) {
        Slot& s = g_Slots[nSlot];
        s.nLive = 0;
        s.bPlaying = false;
        m_Receiver.Drain(true);
        s.nDeadUpTo = s.nSession;
    }

    void Close(int nSlot, bool bDecoder) {
        Slot& s = g_Slots[nSlot];
        if (bDecoder) {
            Enter("KV_H264_CloseDecoder");
            Expect("KV_H264_CloseDecoder", nSlot, KV_H264_CloseDecoder(s.h), 1);
        } else {
            Enter("KV_H264_CloseFile");
            Expect("KV_H264_CloseFile", nSlot, KV_H264_CloseFile(s.h), 1);
        }
        s.h = nullptr;
        Ended(nSlot);
    }

    void Play(int nSlot) {
        Slot& s = g_Slots[nSlot];
        const bool bWasPlaying = s.bPlaying;
        const int nWhere = Pick(0, 9);
        const KV_WINDOW window = nWhere < 7 ? s.nWindow : nWhere < 9 ? 0 : kNoSuchWindow;
        if (Pick(0, 1) == 0)
            KV_H264_Pause(s.h, Pick(0, 3) == 0);
        if (window == kNoSuchWindow) {
            // Refused, and nothing changes: a playback goes on.
            Enter("KV_H264_Play");
            Expect("KV_H264_Play into no window", nSlot, KV_H264_Play(s.h, window), 0);
            return;
        }
        const int nSession = ++s.nSession;
        KV_H264_SetFileEndMsg(s.h, s.nWindow, uint32_t(Tag(nSlot, nSession)));
        Enter("KV_H264_Play");
        const int nPlayed = KV_H264_Play(s.h, window);
        if (bWasPlaying) {
            // Play while playing ends the playback.
            Expect("KV_H264_Play while playing", nSlot, nPlayed, 0);
            Ended(nSlot);
            return;
        }
        Expect("KV_H264_Play", nSlot, nPlayed, 1);
        if (!nPlayed)
            return;
        s.bPlaying = true;
        s.nLive = nSession;
        RegisterCallbacks(nSlot);
    }

    void RegisterCallbacks(int nSlot) {
        Slot& s = g_Slots[nSlot];
        s.nMode = Pick(0, 3) == 0 ? 1 : 0;
        const int want = s.bPlaying ? 1 : 0;
        const int nUser = Tag(nSlot, s.nSession);
        Enter("KV_H264_SetCallBackFrameYUVData");
        if (Pick(0, 3) != 0)
            Expect("KV_H264_SetCallBackFrameYUVData", nSlot,
                   KV_H264_SetCallBackFrameYUVData(s.h, nUser, PictureCallbacks()[nSlot]), want);
        Enter("KV_H264_SetCallBackFrameInfo");
        if (Pick(0, 3) != 0)
            Expect("KV_H264_SetCallBackFrameInfo", nSlot,
                   KV_H264_SetCallBackFrameInfo(s.h, nUser, OnFrameTime), want);
    }

    std::string OsdText() {
        static const char* const kTexts[] = {
            "",
            "Camera 1",
            "ABCDEFGHIJKLMNOP",
            "ABCDEFGHIJKLMNOPQ",
            "\xB2\xE2\xCA\xD4 09:15",
            "AB\xB0",
            "\xFE\xFE\xA1\x20",
        };
        if (Pick(0, 3) != 0)
            return kTexts[Pick(0, int(std::size(kTexts)) - 1)];
        std::string text(size_t(Pick(0, 20)), ' ');
        for (char& c : text)
            c = char(Pick(1, 255));
        return text;
    }

    void Operate(int nSlot) {
        Slot& s = g_Slots[nSlot];
        const int playing = s.bPlaying ? 1 : 0;
        switch (Pick(0, 21)) {
        case 0:
        case 1:
            Play(nSlot);
            break;
        case 2:
            Enter("KV_H264_Stop");
            Expect("KV_H264_Stop", nSlot, KV_H264_Stop(s.h), 0);
            Ended(nSlot);
            break;
        case 3:
        case 4:
            // Mostly resuming: a paused handle feeds nothing.
            Enter("KV_H264_Pause");
            Expect("KV_H264_Pause", nSlot, KV_H264_Pause(s.h, Pick(0, 9) < 3), 1);
            break;
        case 5: {
            // Slow rates show few pictures: half the time a normal or fast one.
            const int rate = Pick(0, 1) ? Pick(0, 4) : Pick(-5, 5);
            Enter("KV_H264_SetPlayRate");
            Expect("KV_H264_SetPlayRate", nSlot, KV_H264_SetPlayRate(s.h, rate),
                   rate >= -4 && rate <= 4 ? 1 : 0);
            break;
        }
        case 6:
            Enter("KV_H264_OneByOne");
            Expect("KV_H264_OneByOne", nSlot, KV_H264_OneByOne(s.h, Pick(0, 1)), playing);
            break;
        case 7:
        case 18: {
            // Mostly back into the recording: Play goes on from where the
            // last playback stopped, often its end.
            const float percent = float(Pick(-100, 1100)) / 10.0f;
            Enter("KV_H264_SetPlayPos");
            Expect("KV_H264_SetPlayPos", nSlot, KV_H264_SetPlayPos(s.h, percent),
                   percent >= 0 && percent <= 100 ? 1 : 0);
            break;
        }
        case 8:
        case 9: {
            Enter("getters");
            const int pos = KV_H264_GetPlayPos(s.h);
            if (pos < 0)
                Fault("slot %d: KV_H264_GetPlayPos answered %d", nSlot, pos);
            const int total = KV_H264_GetFileTime(s.h), played = KV_H264_GetPlayedTime(s.h);
            if (total < 0 || played < 0 || played > total + 1)
                Fault("slot %d: the times make no sense (total %d)", nSlot, total);
            break;
        }
        case 10:
            Enter("KV_H264_SetFileEndMsg");
            Expect("KV_H264_SetFileEndMsg", nSlot,
                   KV_H264_SetFileEndMsg(s.h, Pick(0, 4) ? s.nWindow : 0,
                                         uint32_t(Tag(nSlot, s.nSession))),
                   1);
            break;
        case 11:
            RegisterCallbacks(nSlot);
            break;
        case 12: {
            const std::string text = OsdText();
            const bool bNull = Pick(0, 9) == 0;
            Enter("KV_H264_SetOsdInfo");
            Expect("KV_H264_SetOsdInfo", nSlot,
                   KV_H264_SetOsdInfo(s.h, Pick(0, 4) != 0, bNull ? nullptr : text.c_str(),
                                      Pick(-1, 4)),
                   playing);
            break;
        }
        case 13: {
            const int kind = Pick(0, 5);
            const std::string folder =
                kind == 0 ? std::string(120, 'x') : m_Shots + "/" + std::to_string(nSlot);
            Enter("KV_H264_CaptureImage");
            Expect("KV_H264_CaptureImage", nSlot,
                   KV_H264_CaptureImage(s.h, kind == 1 ? nullptr : folder.c_str()),
                   kind == 0 ? 0 : playing);
            break;
        }
        case 14: {
            Enter("KV_H264_OpenSound");
            const int opened = KV_H264_OpenSound(s.h);
            if (!playing)
                Expect("KV_H264_OpenSound", nSlot, opened, 0);
            break;
        }
        case 15: {
            Enter("KV_H264_CloseSound");
            const int closed = KV_H264_CloseSound(s.h);
            if (!playing)
                Expect("KV_H264_CloseSound", nSlot, closed, 0);
            break;
        }
        case 16:
            Enter("volume");
            Expect("KV_H264_SetVolume", nSlot, KV_H264_SetVolume(s.h, Pick(0, 100)), 0);
            if (!playing)
                Expect("KV_H264_GetVolume", nSlot, KV_H264_GetVolume(s.h), 0);
            else
                KV_H264_GetVolume(s.h);
            break;
        case 19: {
            // 0 also while playing, on the first picture or before any.
            Enter("KV_H264_PrevFrame");
            const int back = KV_H264_PrevFrame(s.h);
            if (!playing)
                Expect("KV_H264_PrevFrame", nSlot, back, 0);
            break;
        }
        case 17:
            // Mostly while playing: that is where closing has work to do.
            if (playing || Pick(0, 2) == 0)
                Close(nSlot, Pick(0, 3) == 0);
            break;
        default:
            // Let it play.
            std::this_thread::sleep_for(std::chrono::milliseconds(Pick(5, 60)));
            break;
        }
    }

    void NullHandle() {
        Enter("null handle");
        const int answers[] = {
            KV_H264_CloseFile(nullptr),
            KV_H264_CloseDecoder(nullptr),
            KV_H264_Play(nullptr, 0),
            KV_H264_Stop(nullptr),
            KV_H264_Pause(nullptr, 1),
            KV_H264_SetPlayRate(nullptr, 1),
            KV_H264_OneByOne(nullptr, 0),
            KV_H264_PrevFrame(nullptr),
            KV_H264_SetPlayPos(nullptr, 50),
            KV_H264_GetPlayPos(nullptr),
            KV_H264_SetFileEndMsg(nullptr, 0, 1),
            KV_H264_GetFileTime(nullptr),
            KV_H264_GetPlayedTime(nullptr),
            KV_H264_OpenSound(nullptr),
            KV_H264_CloseSound(nullptr),
            KV_H264_GetVolume(nullptr),
            KV_H264_SetVolume(nullptr, 1),
            KV_H264_SetOsdInfo(nullptr, 1, "x", 0),
            KV_H264_SetCallBackFrameInfo(nullptr, 1, OnFrameTime),
            KV_H264_SetCallBackFrameYUVData(nullptr, 1, PictureCallbacks()[0]),
            KV_H264_CaptureImage(nullptr, "x"),
        };
        for (size_t i = 0; i < std::size(answers); ++i)
            if (answers[i] != 0)
                Fault("function %d answered %d for a null handle", int(i), answers[i]);
    }

    const int m_nHandles;
    std::mt19937 m_Random;
    const std::vector<std::string>& m_Recordings;
    const std::string m_Shots;
    Receiver& m_Receiver;
    long m_nSteps = 0;
};

std::atomic<const char*> Stress::s_pszCall{"start"};
std::atomic<int64_t> Stress::s_nCallStart{0};

// Ends the process when a call has not come back for a minute: a deadlock.
void Watchdog(std::atomic<bool>& bDone) {
    while (!bDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const int64_t start = Stress::s_nCallStart;
        const auto since = Clock::now() - Clock::time_point(Clock::duration(start));
        if (start && since > std::chrono::seconds(60)) {
            std::fprintf(stderr, "stress: %s has not returned for a minute\n",
                         Stress::s_pszCall.load());
            std::abort();
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: stress [--seconds N] [--handles 1-%d] [--seed N]\n", kMaxHandles);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int nSeconds = 20, nHandles = 8;
    unsigned nSeed = unsigned(std::random_device()());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (!*value || *end || n < 0)
            return Usage();
        if (arg == "--seconds")
            nSeconds = int(n);
        else if (arg == "--handles" && n >= 1 && n <= kMaxHandles)
            nHandles = int(n);
        else if (arg == "--seed")
            nSeed = unsigned(n);
        else
            return Usage();
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::printf("stress: %d s, %d handles, seed %u\n", nSeconds, nHandles, nSeed);
    std::fflush(stdout);

    // Under ThreadSanitizer the server has no GLX: the long-lived GL threads
    // draw for every playback, and Mesa's GLX libraries take their own
    // locks across calls in orders that its deadlock detector holds against
    // ours (and, after some thirty windows, overflow its table of held
    // locks). The GL path's threads are held to it by the display tests.
#if defined(__SANITIZE_THREAD__)
    kavtest::Xvfb server(24, false);
#else
    kavtest::Xvfb server;
#endif
    kavtest::TempDir dir;
    std::vector<std::string> recordings;
    try {
        kavtest::RecordingSpec spec;
        spec.name = "cif.kav";
        spec.seconds = 4;
        spec.keyint = 5;
        recordings.push_back(kavtest::MakeRecording(dir, spec));
        spec.name = "d1.kav";
        spec.width = 704;
        spec.height = 288;
        spec.keyint = 10;
        recordings.push_back(kavtest::MakeRecording(dir, spec));
        spec.name = "qcif.kav";
        spec.width = 176;
        spec.height = 144;
        spec.seconds = 3;
        spec.audio = false;
        spec.timeOffset = 5000000;
        recordings.push_back(kavtest::MakeRecording(dir, spec));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stress: %s\n", e.what());
        return 1;
    }
    Receiver receiver(nHandles);
    if (!receiver.Ok()) {
        std::fprintf(stderr, "stress: no connection to the X server\n");
        return 1;
    }

    std::atomic<bool> bDone{false};
    std::thread watchdog(Watchdog, std::ref(bDone));
    Stress stress(nHandles, nSeed, recordings, dir.File("shots"), receiver);
    const auto end = Clock::now() + std::chrono::seconds(nSeconds);
    while (Clock::now() < end)
        stress.Step();
    stress.CloseAll();
    bDone = true;
    watchdog.join();

    std::printf("stress: %ld calls, %ld pictures, %ld frame times, %ld end messages, %ld faults\n",
                stress.Steps(), g_nPictures.load(), g_nFrameTimes.load(), g_nMessages,
                g_nFaults.load());
    std::fflush(stdout);
    if (g_nPictures == 0) {
        std::fprintf(stderr, "stress: no picture was ever shown\n");
        return 1;
    }
    return g_nFaults == 0 ? 0 : 1;
}
