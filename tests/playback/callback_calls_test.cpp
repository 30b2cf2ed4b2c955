// Every call made from inside the frame callbacks of a real playback: the
// calls that would wait for the render thread (or the reader) answer their
// failure value at once and change nothing, the others work as on the
// caller's thread, and the handle plays on and stops and closes afterwards.
// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"
#include "xvfb.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using kavtest::TempDir;
using kavtest::WaitUntil;

namespace {

// While playing, the callback makes its call on this invocation, so that
// playback is under way, past its first picture.
constexpr int kCallAt = 5;
// Pictures that must come after the call for playback to have gone on.
constexpr int kPicturesAfter = 10;

// What the calls made inside a callback need.
struct Context {
    KV_HANDLE h = nullptr;
    KV_WINDOW window = 0;
    std::string recording;
    std::string shots;
    int fileTime = 0;
    int fileSize = 0;
};

Context g_ctx;

// A call made once from inside a callback; returns its result.
using MakeCall = int (*)(const Context&);
// Whether a result is the right answer.
using IsRight = bool (*)(int result);

struct CallCase {
    const char* name;
    MakeCall call;
    IsRight right;
    // The call pauses: the caller's Pause(h, 0) resumes before playback is
    // expected to go on.
    bool pauses = false;
    // The call asks for a snapshot, which a picture presented after it fulfils.
    bool captures = false;
};

std::atomic<int> g_nPictures{0};
std::atomic<int> g_nTriggers{0};
// The invocation that makes the call.
std::atomic<int> g_nCallOn{kCallAt};
std::atomic<const CallCase*> g_pCase{nullptr};
std::atomic<bool> g_bCalled{false};
std::atomic<int> g_nResult{-12345};
std::atomic<int> g_nPicturesAtCall{0};

void TriggerOnce() {
    if (++g_nTriggers != g_nCallOn)
        return;
    const CallCase* c = g_pCase;
    g_nPicturesAtCall = g_nPictures.load();
    g_nResult = c->call(g_ctx);
    g_bCalled = true;
}

int KV_CALL CountPicture(int, unsigned char*) {
    ++g_nPictures;
    return 0;
}

int KV_CALL PictureTrigger(int, unsigned char*) {
    ++g_nPictures;
    TriggerOnce();
    return 0;
}

int KV_CALL FrameTrigger(int, int) {
    TriggerOnce();
    return 0;
}

void KV_CALL IgnoreLog(void*, int, const char*) {}

bool Is0(int r) {
    return r == 0;
}
bool Is1(int r) {
    return r == 1;
}

// The picture callback registered for the kind of callback under test.
KV_FrameYUVDataCallback g_pfnPicture = nullptr;
KV_FrameInfoCallback g_pfnFrame = nullptr;

const CallCase kCases[] = {
    // Another handle is open, played, stopped and closed from the callback.
    {"OpenFileOfAnother",
     [](const Context& c) {
         KV_HANDLE other = KV_H264_OpenFile(c.recording.c_str());
         if (!other)
             return 0;
         const int played = KV_H264_Play(other, 0);
         KV_H264_Stop(other);
         return played + KV_H264_CloseFile(other);
     },
     [](int r) { return r == 2; }},
    {"CloseFile", [](const Context& c) { return KV_H264_CloseFile(c.h); }, Is0},
    {"CloseDecoder", [](const Context& c) { return KV_H264_CloseDecoder(c.h); }, Is0},
    {"Play", [](const Context& c) { return KV_H264_Play(c.h, c.window); }, Is0},
    {"Stop", [](const Context& c) { return KV_H264_Stop(c.h); }, Is0},
    {"Pause", [](const Context& c) { return KV_H264_Pause(c.h, 1); }, Is1, true},
    {"Resume", [](const Context& c) { return KV_H264_Pause(c.h, 0); }, Is1},
    {"SetPlayRate", [](const Context& c) { return KV_H264_SetPlayRate(c.h, 2); }, Is1},
    {"SetPlayRateOutOfRange", [](const Context& c) { return KV_H264_SetPlayRate(c.h, 5); }, Is0},
    {"OneByOneForward", [](const Context& c) { return KV_H264_OneByOne(c.h, 0); }, Is0},
    {"OneByOneBackward", [](const Context& c) { return KV_H264_OneByOne(c.h, 1); }, Is0},
    {"PrevFrame", [](const Context& c) { return KV_H264_PrevFrame(c.h); }, Is0},
    {"SetPlayPos", [](const Context& c) { return KV_H264_SetPlayPos(c.h, 50.0f); }, Is0},
    // A step back to the first key-frame group reads on from the file's start.
    {"GetPlayPos",
     [](const Context& c) {
         const int pos = KV_H264_GetPlayPos(c.h);
         return pos >= 0 && pos <= c.fileSize ? 1 : 0;
     },
     Is1},
    {"SetFileEndMsg",
     [](const Context& c) { return KV_H264_SetFileEndMsg(c.h, c.window, kavtest::kEndMessage); },
     Is1},
    {"GetFileTime", [](const Context& c) { return KV_H264_GetFileTime(c.h) == c.fileTime ? 1 : 0; },
     Is1},
    {"GetPlayedTime",
     [](const Context& c) {
         const int played = KV_H264_GetPlayedTime(c.h);
         return played >= 0 && played <= c.fileTime ? 1 : 0;
     },
     Is1},
    // The dummy audio driver opens; a second open finds it open.
    {"OpenSound",
     [](const Context& c) { return KV_H264_OpenSound(c.h) * 10 + KV_H264_OpenSound(c.h); },
     [](int r) { return r == 10; }},
    {"CloseSound",
     [](const Context& c) {
         const int none = KV_H264_CloseSound(c.h);
         KV_H264_OpenSound(c.h);
         return none * 10 + KV_H264_CloseSound(c.h);
     },
     [](int r) { return r == 1; }},
    {"GetVolume", [](const Context& c) { return KV_H264_GetVolume(c.h); },
     [](int r) { return r >= 0 && r <= 100; }},
    {"SetVolume", [](const Context& c) { return KV_H264_SetVolume(c.h, 50); }, Is0},
    {"SetOsdInfo", [](const Context& c) { return KV_H264_SetOsdInfo(c.h, 1, "kavplay", 0); }, Is1},
    {"SetCallBackFrameInfo",
     [](const Context& c) { return KV_H264_SetCallBackFrameInfo(c.h, 3, g_pfnFrame); }, Is1},
    {"SetCallBackFrameYUVData",
     [](const Context& c) { return KV_H264_SetCallBackFrameYUVData(c.h, 3, g_pfnPicture); }, Is1},
    {"CaptureImage", [](const Context& c) { return KV_H264_CaptureImage(c.h, c.shots.c_str()); },
     Is1, false, true},
    // Paused, the call cannot wait for the render thread to save the picture
    // on screen: it is a request that the picture under way fulfils.
    {"CaptureImageWhilePaused",
     [](const Context& c) {
         KV_H264_Pause(c.h, 1);
         return KV_H264_CaptureImage(c.h, c.shots.c_str());
     },
     Is1, true, true},
    {"GetVersion",
     [](const Context&) { return KV_H264_GetVersion() == KAVPLAY_VERSION_INT ? 1 : 0; }, Is1},
    {"SetLogCallback",
     [](const Context&) { return KV_H264_SetLogCallback(IgnoreLog, KV_LOG_DEBUG, nullptr); }, Is1},
};

enum class ECallback { FrameInfo, Picture };

// When the callback makes its call: while the recording plays, or while the
// caller's thread steps back exactly, which waits for the render thread to
// present the picture (and call the callbacks) while it holds the player.
enum class EWhen { Playing, InStepBack };

struct Param {
    ECallback kind;
    EWhen when;
    const CallCase* c;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << (p.kind == ECallback::Picture ? "picture" : "frame-time") << " callback calls "
        << p.c->name << (p.when == EWhen::InStepBack ? " in a step back" : "");
}

// Waits until a paused playback has shown what it held.
void WaitStill() {
    int before;
    do {
        before = g_nPictures;
        kavtest::SleepMs(300);
    } while (g_nPictures != before);
}

class FromCallback : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // With DISPLAY on the test's X server, SDL's audio start would have
        // D-Bus look for a session bus through it, which leaks its buffers.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        s_x = new kavtest::Xvfb;
        s_win = new kavtest::TestWindow(352, 288);
        s_dir = new TempDir;
        kavtest::RecordingSpec spec;
        spec.seconds = 4;
        s_recording = new std::string(kavtest::MakeRecording(*s_dir, spec));
    }
    static void TearDownTestSuite() {
        delete s_recording;
        delete s_dir;
        delete s_win;
        delete s_x;
    }

    static kavtest::Xvfb* s_x;
    static kavtest::TestWindow* s_win;
    static TempDir* s_dir;
    static std::string* s_recording;
    TempDir m_out;
};

kavtest::Xvfb* FromCallback::s_x = nullptr;
kavtest::TestWindow* FromCallback::s_win = nullptr;
TempDir* FromCallback::s_dir = nullptr;
std::string* FromCallback::s_recording = nullptr;

} // namespace

TEST_P(FromCallback, AnswersAtOnceAndPlaybackGoesOnAndCloses) {
    const Param p = GetParam();
    ASSERT_TRUE(s_win->Ok());
    g_pfnPicture = p.kind == ECallback::Picture ? PictureTrigger : CountPicture;
    g_pfnFrame = p.kind == ECallback::FrameInfo ? FrameTrigger : nullptr;
    // Each case starts from nothing, also when all run in one process.
    g_nPictures = 0;
    g_nTriggers = 0;
    g_bCalled = false;
    g_nResult = -12345;
    g_nPicturesAtCall = 0;
    g_nCallOn = p.when == EWhen::InStepBack ? -1 : kCallAt;
    g_pCase = p.c;
    KV_HANDLE h = KV_H264_OpenFile(s_recording->c_str());
    ASSERT_NE(h, nullptr);
    g_ctx = {h,
             s_win->Id(),
             *s_recording,
             m_out.File("shots"),
             KV_H264_GetFileTime(h),
             int(std::filesystem::file_size(*s_recording))};
    ASSERT_GT(g_ctx.fileTime, 0);
    ASSERT_EQ(KV_H264_Play(h, s_win->Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 1, g_pfnPicture), 1);
    if (g_pfnFrame) {
        ASSERT_EQ(KV_H264_SetCallBackFrameInfo(h, 1, g_pfnFrame), 1);
    }

    if (p.when == EWhen::InStepBack) {
        ASSERT_TRUE(WaitUntil([] { return g_nPictures >= kCallAt; }, 20000));
        ASSERT_EQ(KV_H264_Pause(h, 1), 1);
        WaitStill();
        g_nCallOn = g_nTriggers + 1;
        EXPECT_EQ(KV_H264_PrevFrame(h), 1);
    }
    ASSERT_TRUE(WaitUntil([] { return g_bCalled.load(); }, 20000)) << "no callback made the call";
    EXPECT_TRUE(p.c->right(g_nResult)) << "answer " << g_nResult;
    if (p.c->pauses || p.when == EWhen::InStepBack) {
        EXPECT_EQ(KV_H264_Pause(h, 0), 1);
    }
    const int after = g_nPicturesAtCall + kPicturesAfter;
    EXPECT_TRUE(WaitUntil([after] { return g_nPictures >= after; }, 20000))
        << "playback did not go on: " << g_nPictures << " pictures";
    if (p.c->captures) {
        EXPECT_TRUE(WaitUntil(
            [this] { return kavtest::CountFiles(m_out.File("shots"), ".bmp") == 1; }, 20000));
    }

    EXPECT_EQ(KV_H264_Stop(h), 0);
    const int stoppedAt = g_nPictures;
    kavtest::SleepMs(100);
    EXPECT_EQ(g_nPictures, stoppedAt) << "a picture came after Stop";
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    KV_H264_SetLogCallback(nullptr, KV_LOG_ERROR, nullptr);
}

namespace {

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (EWhen when : {EWhen::Playing, EWhen::InStepBack})
        for (ECallback kind : {ECallback::FrameInfo, ECallback::Picture})
            for (const CallCase& c : kCases)
                params.push_back({kind, when, &c});
    return params;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    EveryCall, FromCallback, ::testing::ValuesIn(AllParams()), [](const auto& info) {
        return std::string(info.param.when == EWhen::InStepBack ? "InStepBack_" : "") +
               (info.param.kind == ECallback::Picture ? "Picture" : "FrameInfo") + "_" +
               info.param.c->name;
    });
