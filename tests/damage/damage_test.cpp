// Recordings damaged as recorders damage them, played through the library:
// playback goes on with what decodes, the end is reported, Stop and Close
// work; kavinfo reports what it finds.
#include <gtest/gtest.h>

// Before Xlib, which defines False.
#include "stream/chunk_format.h"

#include "kavplay.h"
#include "playback_probes.h"
#include "recordings.h"
#include "xvfb.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using kavtest::TempDir;
using kavtest::TestWindow;
using kavtest::Xvfb;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 50; // 2 s at 25 frames a second, a key frame every 10

// One record of a recording as kavmux writes it.
struct Record {
    size_t pos;
    size_t size;
    char kind; // 'v' video, 'a' audio, 'm' key-frame marker
};

// The records of an undamaged recording, in file order.
std::vector<Record> Records(const Bytes& bytes) {
    std::vector<Record> records;
    for (size_t pos = 0; pos < bytes.size();) {
        const uint8_t* p = bytes.data() + pos;
        Record r{pos, 0, 0};
        if (std::memcmp(p + 2, "dcH264", 6) == 0)
            r = {pos, size_t(VideoChunkSize(p)), 'v'};
        else if (std::memcmp(p + 1, "3wb", 3) == 0)
            r = {pos, size_t(AudioChunkSize(p)), 'a'};
        else if (std::memcmp(p,
                             "\0\0\0\1"
                             "88dc",
                             8) == 0)
            r = {pos, size_t(kKeyMarkerSize), 'm'};
        if (r.size == 0)
            throw std::runtime_error("not a kavmux recording at offset " + std::to_string(pos));
        records.push_back(r);
        pos += r.size;
    }
    return records;
}

// The first video chunk that starts at or after `share` of the file.
const Record& VideoAfter(const std::vector<Record>& records, size_t nFileSize, double share) {
    for (const Record& r : records)
        if (r.kind == 'v' && double(r.pos) >= share * double(nFileSize))
            return r;
    throw std::runtime_error("no video chunk after that share of the file");
}

void AddToStamps(Bytes& bytes, const std::vector<Record>& records, size_t nFrom, int64_t llAdd) {
    for (const Record& r : records) {
        if (r.kind != 'v' || r.pos < nFrom)
            continue;
        uint8_t* p = bytes.data() + r.pos + kVideoTimeOffset;
        const int64_t t = ReadLE64(p) + llAdd;
        for (int i = 0; i < 8; ++i)
            p[i] = uint8_t(uint64_t(t) >> (8 * i));
    }
}

void SetVideoLength(Bytes& bytes, const Record& r, uint32_t nLength) {
    for (int i = 0; i < 4; ++i)
        bytes[r.pos + 8 + size_t(i)] = uint8_t(nLength >> (8 * i));
}

// One way of damaging a recording, the least number of pictures that must
// still be shown, and the line of kavinfo's report that shows the damage
// with the least value it must give.
struct Damage {
    const char* name;
    std::function<void(Bytes&, const std::vector<Record>&)> apply;
    int minPictures;
    const char* infoLine;
    long long minInfo;
};

const Damage kDamages[] = {
    {"CutAtARandomByte",
     [](Bytes& b, const std::vector<Record>& recs) {
         // A cut inside the body of a video chunk between 40 and 90 % of the file.
         std::mt19937 random(7);
         const Record& r = VideoAfter(recs, b.size(), 0.4 + 0.5 * (random() % 1000) / 1000.0);
         b.resize(r.pos + kVideoHeaderSize + random() % (r.size - kVideoHeaderSize));
     },
     kFrames * 4 / 10 - 5, "truncated end", kVideoHeaderSize},
    {"ZerosOverTheMiddle",
     [](Bytes& b, const std::vector<Record>&) {
         std::fill(b.begin() + long(b.size() / 2), b.begin() + long(b.size() / 2 + 8192), 0);
     },
     kFrames - 15, "unclaimed bytes", 1000},
    {"NothingDecodes",
     [](Bytes& b, const std::vector<Record>& recs) {
         // Every video chunk keeps its header, but no body holds anything the
         // decoder can take: the end still comes, with no picture before it.
         for (const Record& r : recs)
             if (r.kind == 'v')
                 std::fill(b.begin() + long(r.pos + kVideoHeaderSize),
                           b.begin() + long(r.pos + r.size), 0);
     },
     0, "video stream 0", kFrames},
    {"RandomBytesOverTheMiddle",
     [](Bytes& b, const std::vector<Record>&) {
         std::mt19937 random(11);
         for (size_t i = b.size() / 2; i < b.size() / 2 + 8192; ++i)
             b[i] = uint8_t(random());
     },
     kFrames - 15, "unclaimed bytes", 1000},
    {"VideoLengthBeyondTheLimit",
     [](Bytes& b, const std::vector<Record>& recs) {
         SetVideoLength(b, VideoAfter(recs, b.size(), 0.5), 0x7FFFFFF0);
     },
     kFrames - 5, "false tags", 1},
    {"VideoLengthTooShort",
     [](Bytes& b, const std::vector<Record>& recs) {
         const Record& r = VideoAfter(recs, b.size(), 0.5);
         SetVideoLength(b, r, uint32_t(r.size - kVideoHeaderSize) / 2);
     },
     kFrames - 5, "unclaimed bytes", 1},
    {"VideoLengthTooLong",
     [](Bytes& b, const std::vector<Record>& recs) {
         // Swallows 8000 bytes of the chunks behind it; the decoder finds the
         // frames among them and shows them one a tick.
         const Record& r = VideoAfter(recs, b.size(), 0.5);
         SetVideoLength(b, r, uint32_t(r.size - kVideoHeaderSize + 8000));
     },
     kFrames - 5, "largest chunk", 8000},
    {"StampsJumpBack",
     [](Bytes& b, const std::vector<Record>& recs) {
         AddToStamps(b, recs, VideoAfter(recs, b.size(), 0.5).pos, -1500000);
     },
     kFrames - 5, "backward stamps", 1},
    {"StampsJumpByHours",
     [](Bytes& b, const std::vector<Record>& recs) {
         AddToStamps(b, recs, VideoAfter(recs, b.size(), 0.5).pos, 3LL * 3600 * 1000000);
     },
     kFrames - 5, "jumps over 8 s", 1},
    {"AudioWithoutVideo",
     [](Bytes& b, const std::vector<Record>& recs) {
         // 3 s of sound with no picture in the middle.
         const Record& mid = VideoAfter(recs, b.size(), 0.5);
         for (const Record& r : recs) {
             if (r.kind != 'a')
                 continue;
             const Bytes chunk(b.begin() + long(r.pos), b.begin() + long(r.pos + r.size));
             for (int i = 0; i < 150; ++i)
                 b.insert(b.begin() + long(mid.pos), chunk.begin(), chunk.end());
             return;
         }
         throw std::runtime_error("the recording has no sound");
     },
     kFrames - 5, "audio", 250},
    {"StreamOneChunkAmongStreamZero",
     [](Bytes& b, const std::vector<Record>& recs) {
         b[VideoAfter(recs, b.size(), 0.5).pos + 1] = '1';
     },
     kFrames - 5, "video stream 1", 1},
};

// The number that follows the words of `line` in kavinfo's report; -1 when the
// line is missing.
long long InfoValue(const std::string& report, const std::string& line) {
    const size_t at = report.find("\n" + line);
    if (at == std::string::npos)
        return -1;
    const size_t digits = report.find_first_of("0123456789", at + 1 + line.size());
    return digits == std::string::npos ? -1 : std::atoll(report.c_str() + digits);
}

// Names the case in test output.
void PrintTo(const Damage& damage, std::ostream* os) {
    *os << damage.name;
}

// Where the pictures go: nowhere, or into a window by either drawing path.
enum class Output { Nowhere, Software, Glx };

class DamagedRecording : public ::testing::TestWithParam<std::tuple<Damage, Output>> {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // With DISPLAY on the test's X server, SDL's audio start would have
        // D-Bus look for a session bus through it, which leaks its buffers.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        s_pDir = new TempDir;
        kavtest::RecordingSpec spec;
        spec.width = 176;
        spec.height = 144;
        spec.seconds = 2;
        spec.keyint = 10;
        const std::string path = kavtest::MakeRecording(*s_pDir, spec);
        s_pRecording = new Bytes(kavtest::ReadFile(path));
    }
    static void TearDownTestSuite() {
        delete s_pRecording;
        delete s_pDir;
    }
    void SetUp() override { kavtest::ResetPictureCount(); }

    static TempDir* s_pDir;
    static Bytes* s_pRecording;
    Xvfb m_x{24, std::get<1>(GetParam()) == Output::Glx};
};

TempDir* DamagedRecording::s_pDir = nullptr;
Bytes* DamagedRecording::s_pRecording = nullptr;

} // namespace

TEST_P(DamagedRecording, PlaysWhatDecodesReportsTheEndAndStops) {
    const auto& [damage, output] = GetParam();
#if defined(__SANITIZE_THREAD__)
    // Mesa's software GL driver is not instrumented, and ThreadSanitizer takes
    // the locking among its own threads for races.
    if (output == Output::Glx)
        GTEST_SKIP() << "GL drawing is not run under ThreadSanitizer";
#endif
    ASSERT_TRUE(m_x.Running());
    Bytes bytes = *s_pRecording;
    damage.apply(bytes, Records(bytes));
    const std::string path = s_pDir->File(std::string(damage.name) + ".kav");
    kavtest::WriteFile(path, bytes);

    TestWindow win(176, 144);
    ASSERT_TRUE(win.Ok());
    KV_HANDLE h = KV_H264_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(KV_H264_SetFileEndMsg(h, win.Id(), kavtest::kEndMessage), 1);
    ASSERT_EQ(KV_H264_Play(h, output == Output::Nowhere ? 0 : win.Id()), 1);
    ASSERT_EQ(KV_H264_SetCallBackFrameYUVData(h, 0, kavtest::CountPicture), 1);
    KV_H264_OpenSound(h);
    // 2 s of recording; a jump or a stamp going back costs about 1 s more.
    EXPECT_TRUE(kavtest::WaitEndMessage(win, 20000));
    EXPECT_GE(kavtest::PicturesCounted(), damage.minPictures);

    const Clock::time_point before = Clock::now();
    EXPECT_EQ(KV_H264_Stop(h), 0);
    EXPECT_EQ(KV_H264_CloseFile(h), 1);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));

    std::string report;
    ASSERT_EQ(kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavinfo") + " " +
                                      kavtest::ShellQuote(path),
                                  &report),
              0);
    EXPECT_GE(InfoValue(report, damage.infoLine), damage.minInfo) << report;
}

namespace {

std::string CaseName(const ::testing::TestParamInfo<DamagedRecording::ParamType>& info) {
    static const char* const kOutputs[] = {"WithoutWindow", "Software", "Glx"};
    return std::string(std::get<0>(info.param).name) + kOutputs[int(std::get<1>(info.param))];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Recorders, DamagedRecording,
                         ::testing::Combine(::testing::ValuesIn(kDamages),
                                            ::testing::Values(Output::Nowhere, Output::Software,
                                                              Output::Glx)),
                         CaseName);
