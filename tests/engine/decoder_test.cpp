#include "engine/h264_decoder.h"
#include "recording_writer.h"
#include "test_support.h"
#include "video/uyvy_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
    std::vector<Bytes> units;  // access units as the h264 demuxer splits them
    std::vector<Bytes> frames; // ffmpeg's own decode, yuv420p, in display order
};

// Encodes a test pattern with libx264, splits it into access units and
// decodes it with ffmpeg for reference.
Stream MakeStream(const kavtest::TempDir& dir, int w, int h, const std::string& x264Options,
                  int nFrames = 12) {
    const std::string name = dir.File(std::to_string(w) + "x" + std::to_string(h) + ".h264");
    const std::string raw = name + ".yuv";
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                               ":rate=25 -frames:v " + std::to_string(nFrames) +
                               " -c:v libx264 -pix_fmt yuv420p " + x264Options + " -f h264 " +
                               kavtest::ShellQuote(name);
    EXPECT_EQ(kavtest::RunCommand(encode), 0) << encode;
    EXPECT_EQ(kavtest::RunCommand("ffmpeg -nostdin -v error -y -i " + kavtest::ShellQuote(name) +
                                  " -pix_fmt yuv420p -f rawvideo " + kavtest::ShellQuote(raw)),
              0);
    Stream s;
    AVFormatContext* pFormat = nullptr;
    if (avformat_open_input(&pFormat, name.c_str(), av_find_input_format("h264"), nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << name;
        return s;
    }
    AVPacket* pPacket = av_packet_alloc();
    while (av_read_frame(pFormat, pPacket) >= 0) {
        s.units.emplace_back(pPacket->data, pPacket->data + pPacket->size);
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    avformat_close_input(&pFormat);
    const Bytes all = kavtest::ReadFile(raw);
    const size_t nFrame = size_t(w) * h * 3 / 2;
    for (size_t at = 0; at + nFrame <= all.size(); at += nFrame)
        s.frames.emplace_back(all.begin() + long(at), all.begin() + long(at + nFrame));
    EXPECT_EQ(s.frames.size(), size_t(nFrames));
    return s;
}

Bytes Chunk(const Bytes& body, int64_t timeStamp = 0) {
    Bytes out;
    recwriter::AppendVideo(out, body.data(), uint32_t(body.size()), timeStamp);
    return out;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// UYVY by the byte rule: in row r, pair i is U[r/2][i] Y[r][2i] V[r/2][i] Y[r][2i+1].
Bytes ReferenceUyvy(const uint8_t* y, const uint8_t* u, const uint8_t* v, int w, int h,
                    int lumaPitch, int chromaPitch) {
    Bytes out(size_t(2) * w * h);
    for (int r = 0; r < h; ++r)
        for (int b = 0; b < 2 * w; ++b) {
            const int i = b / 4;
            const uint8_t* chroma = (b % 4 == 0 ? u : v) + (r / 2) * chromaPitch;
            out[size_t(r) * 2 * w + b] =
                b % 2 == 1 ? y[r * lumaPitch + 2 * i + b % 4 / 2] : chroma[i];
        }
    return out;
}

Bytes ReferenceUyvy(const Bytes& frame, int w, int h) {
    const uint8_t* y = frame.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    return ReferenceUyvy(y, u, v, w, h, w, w / 2);
}

Bytes Picture(CH264Decoder& decoder) {
    const uint8_t* p = decoder.GetYUV422();
    return Bytes(p, p + size_t(2) * decoder.GetWidth() * decoder.GetHeight());
}

// Every picture the decoder gives for the units, then for the end of input.
std::vector<Bytes> DecodeAll(CH264Decoder& decoder, const std::vector<Bytes>& units,
                             int* pImmediate) {
    std::vector<Bytes> pictures;
    *pImmediate = 0;
    for (const Bytes& unit : units) {
        const Bytes chunk = Chunk(unit);
        if (decoder.Decode(chunk.data(), int(chunk.size()), 0)) {
            ++*pImmediate;
            pictures.push_back(Picture(decoder));
        }
        while (decoder.DecodeMore())
            pictures.push_back(Picture(decoder));
    }
    const uint8_t none = 0;
    if (decoder.Decode(&none, 0, 0))
        pictures.push_back(Picture(decoder));
    while (decoder.DecodeMore())
        pictures.push_back(Picture(decoder));
    return pictures;
}

struct StreamCase {
    int nWidth;
    int nHeight;
    const char* pszName;
    const char* pszOptions;
    bool bReorders;
    int nFrames = 12;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.nWidth << "x" << c.nHeight << " " << c.pszOptions;
}

class DecodeMatchesFfmpeg : public testing::TestWithParam<StreamCase> {};

TEST_P(DecodeMatchesFfmpeg, EveryPictureByteForByte) {
    const StreamCase& c = GetParam();
    kavtest::TempDir dir;
    const Stream s = MakeStream(dir, c.nWidth, c.nHeight, c.pszOptions, c.nFrames);
    ASSERT_FALSE(s.units.empty());
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    int nImmediate = 0;
    const std::vector<Bytes> pictures = DecodeAll(decoder, s.units, &nImmediate);
    ASSERT_EQ(pictures.size(), s.frames.size());
    // Without reordering every frame shows its own picture at once.
    if (!c.bReorders) {
        EXPECT_EQ(nImmediate, int(s.units.size()));
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        ASSERT_TRUE(pictures[i] == ReferenceUyvy(s.frames[i], c.nWidth, c.nHeight))
            << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    X264, DecodeMatchesFfmpeg,
    testing::Values(StreamCase{352, 288, "baseline", "-profile:v baseline", false},
                    StreamCase{704, 288, "main", "-profile:v main -bf 0", false},
                    StreamCase{704, 576, "baseline", "-profile:v baseline", false},
                    StreamCase{704, 576, "main", "-profile:v main -bf 0", false},
                    StreamCase{360, 200, "baseline", "-profile:v baseline", false},
                    StreamCase{360, 200, "main", "-profile:v main -bf 0", false},
                    StreamCase{720, 576, "main_bframes", "-profile:v main -bf 2", true},
                    // HD: cropped 1088 rows, B-frames, and slices that go to
                    // the decoder's slice threads above 1920 x 1080.
                    StreamCase{1280, 720, "high", "-preset ultrafast -profile:v high", false, 8},
                    StreamCase{1920, 1080, "high_bframes", "-preset veryfast -bf 2", true, 6},
                    StreamCase{4096, 2304, "slices", "-preset ultrafast -slices 4", false, 3}),
    [](const testing::TestParamInfo<StreamCase>& info) {
        return std::to_string(info.param.nWidth) + "x" + std::to_string(info.param.nHeight) + "_" +
               info.param.pszName;
    });

TEST(H264Decoder, PicturesBeyondTheMaximumAreNotShown) {
    kavtest::TempDir dir;
    for (const auto& [w, h] : {std::pair{4112, 2304}, std::pair{4096, 2320}}) {
        const Stream s = MakeStream(dir, w, h, "-profile:v baseline -preset ultrafast", 2);
        CH264Decoder decoder;
        ASSERT_EQ(decoder.DecoderInit(), 1);
        for (const Bytes& unit : s.units) {
            const Bytes chunk = Chunk(unit);
            EXPECT_EQ(decoder.Decode(chunk.data(), int(chunk.size()), 0), 0) << w << "x" << h;
            EXPECT_EQ(decoder.GetLastResult(), HI264DEC_NO_PICTURE);
        }
    }
}

int ThreadsOfProcess() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(H264Decoder, ThePictureBufferGrowsToTheLargestPictureAndStays) {
    kavtest::TempDir dir;
    const Stream d1 = MakeStream(dir, 704, 576, "-preset ultrafast", 1);
    const Stream uhd = MakeStream(dir, 4096, 2304, "-preset ultrafast", 1);
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    EXPECT_EQ(decoder.GetYUV422Size(), size_t(CH264Decoder::kYUV422Size));
    auto show = [&](const Stream& s, int nRows) {
        const Bytes chunk = Chunk(s.units[0]);
        EXPECT_EQ(decoder.Decode(chunk.data(), int(chunk.size()), 0), 1);
        const uint8_t* p = decoder.GetYUV422(nRows);
        EXPECT_NE(p, nullptr);
        return p ? Bytes(p, p + size_t(2) * decoder.GetWidth() * decoder.GetHeight()) : Bytes();
    };
    show(d1, 1152);
    EXPECT_EQ(decoder.GetYUV422Size(), size_t(CH264Decoder::kYUV422Size));
    EXPECT_EQ(show(uhd, 0), ReferenceUyvy(uhd.frames[0], 4096, 2304));
    EXPECT_EQ(decoder.GetYUV422Size(), size_t(4096) * 2304 * 2);
    const uint8_t* large = decoder.GetYUV422Buffer();
    // A smaller picture keeps the buffer; room beyond the largest is refused.
    EXPECT_EQ(show(d1, 0), ReferenceUyvy(d1.frames[0], 704, 576));
    EXPECT_EQ(decoder.GetYUV422Buffer(), large);
    EXPECT_EQ(decoder.GetYUV422Size(), size_t(4096) * 2304 * 2);
    EXPECT_EQ(decoder.GetYUV422(CH264Decoder::kMaxYUV422Size / (2 * 704) + 1), nullptr);
}

TEST(H264Decoder, OnlyPicturesAbove1080pTakeSliceThreads) {
    kavtest::TempDir dir;
    const Stream d1 = MakeStream(dir, 704, 576, "-preset ultrafast -slices 4", 2);
    const Stream hd = MakeStream(dir, 1920, 1080, "-preset ultrafast -slices 4", 2);
    const Stream uhd = MakeStream(dir, 4096, 2304, "-preset ultrafast -slices 4", 2);
    const int before = ThreadsOfProcess();
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    auto decodeAll = [&](const Stream& s) {
        for (const Bytes& unit : s.units) {
            const Bytes chunk = Chunk(unit);
            EXPECT_EQ(decoder.Decode(chunk.data(), int(chunk.size()), 0), 1);
        }
    };
    // D1 and 1080p: the caller's thread alone, however many slices.
    decodeAll(d1);
    decodeAll(hd);
    EXPECT_EQ(ThreadsOfProcess(), before);
    decodeAll(uhd);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) > 1) {
        EXPECT_GT(ThreadsOfProcess(), before);
    }
    // Back to D1 at its key frame: the threads go with the decoder they served.
    decodeAll(d1);
    EXPECT_EQ(ThreadsOfProcess(), before);
}

class DecoderSequence : public testing::Test {
protected:
    void SetUp() override {
        m_Stream = MakeStream(m_Dir, 352, 288, "-profile:v baseline -x264-params keyint=6", 12);
        ASSERT_EQ(m_Stream.units.size(), 12u);
        ASSERT_EQ(m_Decoder.DecoderInit(), 1);
    }

    int Feed(const Bytes& body) {
        const Bytes chunk = Chunk(body);
        return m_Decoder.Decode(chunk.data(), int(chunk.size()), 0);
    }

    // The first unit is SPS, PPS, SEI and the IDR slice: all before the slice.
    Bytes ParameterSets() const {
        const Bytes& unit = m_Stream.units[0];
        for (size_t i = 0; i + 3 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 5)
                return Bytes(unit.begin(), unit.begin() + long(i));
        return {};
    }

    bool Shows(size_t frame) {
        return Picture(m_Decoder) == ReferenceUyvy(m_Stream.frames[frame], 352, 288);
    }

    kavtest::TempDir m_Dir;
    Stream m_Stream;
    CH264Decoder m_Decoder;
};

TEST_F(DecoderSequence, TwoPicturesInOneChunkComeOneByOne) {
    EXPECT_EQ(Feed(Concat(m_Stream.units[0], m_Stream.units[1])), 1);
    EXPECT_TRUE(Shows(0));
    EXPECT_EQ(m_Decoder.DecodeMore(), 1);
    EXPECT_TRUE(Shows(1));
    EXPECT_EQ(m_Decoder.DecodeMore(), 0);
    EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_NEED_DATA);
    EXPECT_EQ(m_Decoder.DecodeMore(), 0);
    EXPECT_EQ(Feed(m_Stream.units[2]), 1);
    EXPECT_TRUE(Shows(2));
}

TEST_F(DecoderSequence, ParameterSetsAloneNeedMoreInput) {
    const Bytes& unit = m_Stream.units[0];
    EXPECT_EQ(Feed(ParameterSets()), 0);
    EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_NEED_DATA);
    EXPECT_EQ(m_Decoder.DecodeMore(), 0);
    EXPECT_EQ(Feed(Bytes(unit.begin() + long(ParameterSets().size()), unit.end())), 1);
    EXPECT_TRUE(Shows(0));
}

TEST(H264Decoder, ReorderedPicturesOfOneChunkComeInOrder) {
    kavtest::TempDir dir;
    const Stream s = MakeStream(dir, 352, 288, "-profile:v main -bf 2");
    Bytes all;
    for (const Bytes& unit : s.units)
        all.insert(all.end(), unit.begin(), unit.end());
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    int nImmediate = 0;
    const std::vector<Bytes> pictures = DecodeAll(decoder, {all}, &nImmediate);
    // The first units give no picture while the decoder fills its reorder
    // window; it asks to be called again and the first picture still comes.
    EXPECT_EQ(nImmediate, 1);
    ASSERT_EQ(pictures.size(), s.frames.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(pictures[i] == ReferenceUyvy(s.frames[i], 352, 288)) << i;
}

TEST(H264Decoder, PicturesCarryTheStampsTheirChunksWereGivenThroughReordering) {
    kavtest::TempDir dir;
    const Stream s = MakeStream(dir, 352, 288, "-profile:v main -bf 2", 8);
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    // The chunk headers say 0; the stamps given use both 32-bit halves.
    const int64_t base = (int64_t(5) << 32) + 3000000;
    std::vector<int64_t> given, carried;
    const auto take = [&] {
        int64_t stamp = 0;
        ASSERT_EQ(decoder.GetPictureTime(&stamp), 1);
        carried.push_back(stamp);
    };
    for (size_t i = 0; i < s.units.size(); ++i) {
        const Bytes chunk = Chunk(s.units[i]);
        given.push_back(base + int64_t(i) * 40000);
        for (int got = decoder.Decode(chunk.data(), int(chunk.size()), given.back()); got;
             got = decoder.DecodeMore())
            take();
    }
    while (decoder.Drain())
        take();
    ASSERT_EQ(carried.size(), given.size());
    // The key picture comes out first; the B pictures come out of the order
    // their chunks went in, each with its own chunk's stamp.
    EXPECT_EQ(carried.front(), given.front());
    EXPECT_NE(carried, given);
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, given);
}

TEST(H264Decoder, NoPictureAfterCallAgainEndsTheStep) {
    kavtest::TempDir dir;
    const Stream reordered = MakeStream(dir, 352, 288, "-profile:v main -bf 2", 4);
    // An IDR slice naming picture parameter set 200, which no stream has.
    const Bytes badSlice = {0, 0, 0, 1, 0x65, 0x88, 0x01, 0x93, 0x80, 0x40, 0x20, 0x10};
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    const Bytes chunk = Chunk(Concat(reordered.units[0], badSlice));
    EXPECT_EQ(decoder.Decode(chunk.data(), int(chunk.size()), 0), 0);
    EXPECT_EQ(decoder.GetLastResult(), HI264DEC_NO_PICTURE);
}

TEST_F(DecoderSequence, EndlessCallAgainIsBoundedAndLosesNoInput) {
    // Predicted frames before any key frame give no picture; a chunk of more
    // of them than the frame step follows keeps the decoder asking.
    Bytes predicted = ParameterSets();
    ASSERT_FALSE(predicted.empty());
    for (int n = 0; n < CH264Decoder::kMaxCallAgain / 5 + 4; ++n)
        for (size_t i = 1; i < 6; ++i)
            predicted.insert(predicted.end(), m_Stream.units[i].begin(), m_Stream.units[i].end());
    EXPECT_EQ(Feed(predicted), 0);
    EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_CALL_AGAIN);
    EXPECT_EQ(m_Decoder.DecodeMore(), 0);
    EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_CALL_AGAIN);
    // What still waits is decoded before the key frame, which then shows.
    EXPECT_EQ(Feed(m_Stream.units[0]), 1);
    EXPECT_TRUE(Shows(0));
}

TEST_F(DecoderSequence, DamagedFramesGiveNoPictureAndDecodingRecovers) {
    ASSERT_EQ(Feed(m_Stream.units[0]), 1);
    const Bytes good = Chunk(m_Stream.units[1]);
    std::mt19937 random(7);
    std::vector<Bytes> damaged;
    damaged.push_back(Bytes(good.begin(), good.end() - 100));  // truncated chunk
    damaged.push_back(Bytes(good.begin(), good.begin() + 24)); // header, no body
    Bytes noStartCode(2000);
    for (uint8_t& b : noStartCode)
        b = uint8_t(random() % 255 + 1);
    damaged.push_back(Chunk(noStartCode));
    Bytes hugeLength = good;
    hugeLength[11] = 0x7f;
    damaged.push_back(hugeLength);
    for (const Bytes& chunk : damaged) {
        EXPECT_EQ(m_Decoder.Decode(chunk.data(), int(chunk.size()), 0), 0);
        EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_NO_PICTURE);
    }
    // The picture on screen is still the one handed out last: its planes
    // outlive the calls that gave none.
    ASSERT_TRUE(m_Decoder.HasPicture());
    const uint8_t* held = m_Decoder.GetYUV422();
    EXPECT_EQ(Bytes(held, held + 2 * 352 * 288), ReferenceUyvy(m_Stream.frames[0], 352, 288));
    // Frames longer than the input buffer are refused without a copy.
    EXPECT_EQ(m_Decoder.Decode(good.data(), CH264Decoder::kInStreamSize + 1, 0), 0);
    EXPECT_EQ(m_Decoder.Decode(good.data(), -1, 0), 0);
    // Flipped bytes and frames cut short, the last one right before the key
    // frame: no picture, nothing breaks.
    for (size_t i = 1; i < 6; ++i) {
        Bytes flipped = m_Stream.units[i];
        for (int n = 0; n < 20; ++n)
            flipped[8 + random() % (flipped.size() - 8)] ^= uint8_t(1 + random() % 255);
        EXPECT_EQ(Feed(flipped), 0) << i;
        EXPECT_EQ(m_Decoder.DecodeMore(), 0);
        const Bytes& unit = m_Stream.units[i];
        EXPECT_EQ(Feed(Bytes(unit.begin(), unit.begin() + long(unit.size() / 2))), 0) << i;
        EXPECT_EQ(m_Decoder.GetLastResult(), HI264DEC_NO_PICTURE) << i;
    }
    // Random NAL units of every kind: whatever comes out, nothing breaks.
    for (int n = 0; n < 200; ++n) {
        Bytes noise;
        for (int k = 1 + int(random() % 4); k > 0; --k) {
            noise.insert(noise.end(), {0, 0, 1, uint8_t(random())});
            for (int b = int(random() % 300); b > 0; --b)
                noise.push_back(uint8_t(random()));
        }
        Feed(noise);
        for (int k = 0; k < 4 && m_Decoder.DecodeMore(); ++k) {
        }
    }
    // The next key frame brings the exact pictures back.
    for (size_t i = 6; i < 12; ++i) {
        ASSERT_EQ(Feed(m_Stream.units[i]), 1) << i;
        EXPECT_TRUE(Shows(i)) << i;
    }
}

// A host's own FFmpeg log callback: what it got, with the level it came at.
std::vector<std::pair<int, std::string>> g_HostLog;

void HostLogCallback(void* /*pContext*/, int nLevel, const char* pszFormat, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, pszFormat, args);
    g_HostLog.push_back({nLevel, line});
}

// Flipped bytes in every predicted frame after the key frame: libavcodec
// complains about each of them.
void FeedDamage(CH264Decoder& decoder, const Stream& stream) {
    std::mt19937 random(11);
    for (size_t i = 1; i < 6; ++i) {
        Bytes flipped = stream.units[i];
        for (int n = 0; n < 20; ++n)
            flipped[8 + random() % (flipped.size() - 8)] ^= uint8_t(1 + random() % 255);
        const Bytes chunk = Chunk(flipped);
        decoder.Decode(chunk.data(), int(chunk.size()), 0);
    }
}

TEST_F(DecoderSequence, TheHostsFfmpegLogStaysTheHostsAndDamageLogsNothing) {
    ASSERT_EQ(Feed(m_Stream.units[0]), 1);
    const int hostLevel = av_log_get_level();
    g_HostLog.clear();
    av_log_set_callback(HostLogCallback);
    av_log(nullptr, AV_LOG_ERROR, "host before\n");
    FeedDamage(m_Decoder, m_Stream);
    av_log(nullptr, AV_LOG_ERROR, "host after\n");
    const std::vector<std::pair<int, std::string>> got = g_HostLog;
    // The host's callback is still the one it set, before and after decoding.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), std::make_pair(int(AV_LOG_ERROR), std::string("host before\n")));
    EXPECT_EQ(got.back(), std::make_pair(int(AV_LOG_ERROR), std::string("host after\n")));
    // The decoder's complaints did come, below every level a host can set.
    EXPECT_GT(got.size(), 2u);
    for (size_t i = 1; i + 1 < got.size(); ++i)
        EXPECT_GT(got[i].first, AV_LOG_TRACE) << got[i].second;

    // FFmpeg's own callback at its most verbose prints none of them.
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(AV_LOG_TRACE);
    ASSERT_EQ(Feed(m_Stream.units[6]), 1);
    const std::string printed = kavtest::CapturedOutput([&] { FeedDamage(m_Decoder, m_Stream); });
    av_log_set_level(hostLevel);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(av_log_get_level(), hostLevel);
}

int ProcessorsGiven() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

// A run of frames decoded on frame threads, as after a seek to a recovery
// point, and back: the converted picture stays for the screen, the new
// instance decodes ffmpeg's pictures from the next key frame on, no more
// threads than asked for work on it, and without them a picture comes out
// with its own frame again.
TEST(H264Decoder, FrameThreadsAndBackKeepTheConvertedPictureAndDecodeFfmpegsPictures) {
    kavtest::TempDir dir;
    const Stream s = MakeStream(dir, 352, 288, "-bf 0 -x264-params keyint=4:scenecut=0", 8);
    ASSERT_EQ(s.units.size(), 8u);
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    auto decode = [&](size_t unit) {
        const Bytes chunk = Chunk(s.units[unit]);
        return decoder.Decode(chunk.data(), int(chunk.size()), 0);
    };
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(decode(i), 1) << i;
    const Bytes shown = Picture(decoder);
    ASSERT_EQ(shown, ReferenceUyvy(s.frames[2], 352, 288));

    const int before = ThreadsOfProcess();
    ASSERT_EQ(decoder.SetFrameThreads(2), 1);
    EXPECT_FALSE(decoder.HasPicture());
    ASSERT_NE(decoder.GetYUV422Buffer(), nullptr);
    EXPECT_EQ(Bytes(decoder.GetYUV422Buffer(), decoder.GetYUV422Buffer() + shown.size()), shown);
    std::vector<Bytes> pictures;
    int immediate = 0;
    for (size_t i = 4; i < 8; ++i) {
        if (decode(i)) {
            ++immediate;
            pictures.push_back(Picture(decoder));
        }
        EXPECT_LE(ThreadsOfProcess(), before + 2) << i;
    }
    while (decoder.Drain())
        pictures.push_back(Picture(decoder));
    ASSERT_EQ(pictures.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(pictures[i], ReferenceUyvy(s.frames[4 + i], 352, 288)) << 4 + i;
    if (ProcessorsGiven() > 1) {
        // Two frames under way: each picture comes with the frame after it.
        EXPECT_EQ(immediate, 3);
    }

    ASSERT_EQ(decoder.SetFrameThreads(0), 1);
    EXPECT_EQ(ThreadsOfProcess(), before);
    EXPECT_EQ(decode(4), 1);
    EXPECT_EQ(Picture(decoder), ReferenceUyvy(s.frames[4], 352, 288));
}

TEST(H264Decoder, NothingDecodesWithoutInit) {
    CH264Decoder decoder;
    const Bytes chunk = Chunk({0, 0, 0, 1, 9, 0xf0});
    EXPECT_EQ(decoder.Decode(chunk.data(), int(chunk.size()), 0), 0);
    EXPECT_EQ(decoder.DecodeMore(), 0);
    EXPECT_EQ(decoder.GetYUV422(), nullptr);
}

TEST(H264Decoder, DecoderInitAgainStartsAfresh) {
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    ASSERT_EQ(decoder.DecoderInit(), 1);
    EXPECT_EQ(decoder.GetWidth(), 0);
    EXPECT_NE(decoder.GetYUV422(), nullptr);
}

TEST(Hi264Dec, UnusableAttributesMakeNoDecoder) {
    auto attr = [](uint32_t format, uint32_t w, uint32_t h) {
        Hi264DecAttr a = {};
        a.uPictureFormat = format;
        a.uMaxWidthMb = w;
        a.uMaxHeightMb = h;
        return a;
    };
    for (const Hi264DecAttr& a :
         {attr(1, 45, 36), attr(0, 0, 36), attr(0, 45, 0), attr(0, 513, 36)})
        EXPECT_EQ(Hi264DecCreate(&a), nullptr);
    EXPECT_EQ(Hi264DecCreate(nullptr), nullptr);
    Hi264DecPicture picture;
    EXPECT_EQ(Hi264DecFrame(nullptr, nullptr, 0, 0, &picture, 0), HI264DEC_NO_PICTURE);
    EXPECT_EQ(Hi264DecDestroy(nullptr), -1);
}

TEST(Hi264Dec, PlainAnnexBGivesPlanesWithHalfChromaPitch) {
    kavtest::TempDir dir;
    const Stream s = MakeStream(dir, 360, 200, "-profile:v baseline", 1);
    ASSERT_EQ(s.units.size(), 1u);
    Hi264DecAttr attr = {};
    attr.uMaxWidthMb = 45;
    attr.uMaxHeightMb = 36;
    HI264DEC_HANDLE h = Hi264DecCreate(&attr);
    ASSERT_NE(h, nullptr);
    Hi264DecPicture picture = {};
    ASSERT_EQ(Hi264DecFrame(h, s.units[0].data(), uint32_t(s.units[0].size()), 0, &picture, 0),
              HI264DEC_PICTURE);
    EXPECT_EQ(picture.uWidth, 360u);
    EXPECT_EQ(picture.uHeight, 200u);
    EXPECT_GE(picture.uLumaPitch, 360u);
    EXPECT_EQ(picture.uChromaPitch * 2, picture.uLumaPitch);
    const uint8_t* y = s.frames[0].data();
    const uint8_t* u = y + 360 * 200;
    const uint8_t* v = u + 180 * 100;
    for (int r = 0; r < 200; ++r)
        ASSERT_EQ(std::memcmp(picture.pY + r * picture.uLumaPitch, y + r * 360, 360), 0) << r;
    for (int r = 0; r < 100; ++r) {
        ASSERT_EQ(std::memcmp(picture.pU + r * picture.uChromaPitch, u + r * 180, 180), 0) << r;
        ASSERT_EQ(std::memcmp(picture.pV + r * picture.uChromaPitch, v + r * 180, 180), 0) << r;
    }
    EXPECT_EQ(Hi264DecFrame(h, nullptr, 0, 0, &picture, 0), HI264DEC_NEED_DATA);
    EXPECT_EQ(Hi264DecDestroy(h), 0);
}

TEST(UyvyConvert, EveryLevelMatchesTheByteRuleWithoutStrayWrites) {
    constexpr size_t kGuard = 64;
    constexpr uint8_t kFill = 0xa5;
    std::mt19937 random(3);
    int nLevels = 0;
    for (int level : {UYVY_SCALAR, UYVY_SSE2, UYVY_AVX2}) {
        if (!UyvyLevelSupported(level))
            continue;
        ++nLevels;
        for (int w = 2; w <= 150; ++w)
            for (int h : {1, 2, 3, 4, 7, 16}) {
                // Planes of exactly their size, so that reading past one is caught.
                const int lumaPitch = w + (w & 1);
                const int chromaPitch = lumaPitch / 2;
                Bytes y(size_t(lumaPitch) * h), u(size_t(chromaPitch) * ((h + 1) / 2)), v(u.size());
                for (Bytes* plane : {&y, &u, &v})
                    for (uint8_t& b : *plane)
                        b = uint8_t(random());
                Bytes out(2 * kGuard + size_t(2) * w * h, kFill);
                const SPlanarPicture picture{y.data(), u.data(),  v.data(),   w,
                                             h,        lumaPitch, chromaPitch};
                ConvertToUyvyAt(level, picture, out.data() + kGuard);
                const Bytes expected =
                    ReferenceUyvy(y.data(), u.data(), v.data(), w, h, lumaPitch, chromaPitch);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + kGuard))
                    << "level " << level << " " << w << "x" << h;
                for (size_t i = 0; i < kGuard; ++i) {
                    ASSERT_EQ(out[i], kFill) << "level " << level << " " << w << "x" << h;
                    ASSERT_EQ(out[out.size() - 1 - i], kFill)
                        << "level " << level << " " << w << "x" << h;
                }
            }
    }
    EXPECT_EQ(nLevels, UyvyBestLevel() + 1);
}

// Pictures too large to stay in the cache are written past it where their
// rows allow: the same bytes, whether the rows start on 32-byte boundaries
// (streamed) or not.
TEST(UyvyConvert, LargePicturesMatchTheByteRuleWhereverTheyLie) {
    constexpr uint8_t kFill = 0xa5;
    constexpr size_t kGuard = 64;
    struct Case {
        int w, h;
        size_t offset; // of the output from a 64-byte boundary
    };
    // Just above the streaming size; 2160p; rows of 2 x 1928 bytes, which
    // start 16 bytes off a boundary every other row; an output 16 bytes off.
    const int nJustAbove = int(kUyvyStreamFromBytes / (2 * 1024)) + 2;
    const Case cases[] = {
        {1024, nJustAbove, 0}, {3840, 2160, 0}, {1928, 1088, 0}, {3840, 2160, 16}, {1026, 1026, 0}};
    std::mt19937 random(5);
    for (const Case& c : cases) {
        ASSERT_GT(2L * c.w * c.h, kUyvyStreamFromBytes);
        const int lumaPitch = c.w + 32, chromaPitch = lumaPitch / 2;
        Bytes y(size_t(lumaPitch) * c.h), u(size_t(chromaPitch) * (c.h / 2)), v(u.size());
        for (Bytes* plane : {&y, &u, &v})
            for (uint8_t& b : *plane)
                b = uint8_t(random());
        Bytes out(2 * kGuard + 64 + size_t(2) * c.w * c.h, kFill);
        uint8_t* const base = out.data() + kGuard;
        uint8_t* const pOut = base + (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64 + c.offset;
        const SPlanarPicture picture{y.data(), u.data(),  v.data(),   c.w,
                                     c.h,      lumaPitch, chromaPitch};
        ConvertToUyvy(picture, pOut);
        const Bytes expected =
            ReferenceUyvy(y.data(), u.data(), v.data(), c.w, c.h, lumaPitch, chromaPitch);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pOut))
            << c.w << "x" << c.h << " at +" << c.offset;
        EXPECT_TRUE(std::all_of(out.data(), pOut, [](uint8_t b) { return b == kFill; }))
            << c.w << "x" << c.h;
        EXPECT_TRUE(std::all_of(pOut + expected.size(), out.data() + out.size(),
                                [](uint8_t b) { return b == kFill; }))
            << c.w << "x" << c.h;
    }
}

} // namespace
