// Reading side of playback: the chunk scanner against memcpy, opening a large
// recording against a small one, and the frame buffer's put/take pairs.
#include "frame_buffer_sink.h"
#include "kavplay.h"
#include "recording_writer.h"
#include "stream/chunk_format.h"
#include "stream/stream_demux.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A recording as kavmux writes it: 25 video frames of ~5 KB (one key frame of
// 40 KB a second) and 50 audio chunks per second, until `bytes` are reached.
std::vector<uint8_t> Recording(size_t bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes + 65536);
    std::vector<uint8_t> body(40000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 131 + 7);
    const std::vector<uint8_t> audio(160, 0xD5);
    for (int64_t frame = 0; out.size() < bytes; ++frame) {
        const int64_t t = frame * 40000;
        if (frame % 25 == 0)
            recwriter::AppendKeyMarker(out, t);
        recwriter::AppendVideo(out, body.data(), frame % 25 == 0 ? 40000 : 5000, t);
        recwriter::AppendAudio(out, audio.data(), 160);
        recwriter::AppendAudio(out, audio.data(), 160);
    }
    return out;
}

void BenchScanner() {
    const std::vector<uint8_t> rec = Recording(200u << 20);
    const int block = kReadBlockSize;
    std::vector<uint8_t> sink(block);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (size_t pos = 0; pos + block <= rec.size(); pos += block) {
            std::memcpy(sink.data(), rec.data() + pos, block);
            asm volatile("" : : "r"(sink.data()) : "memory");
        }
        best = std::min(best, Seconds(start));
    }
    const double copy = best;
    CFrameBufferSink frames;
    CStreamDemux demux(frames, CFrameBuffer::kNodeCount);
    demux.AllocChunkBuf();
    best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (size_t pos = 0; pos + block <= rec.size(); pos += block) {
            demux.AppendAndScan(rec.data() + pos, block);
            // The render thread takes frames as fast as they come: keep the
            // buffer from filling so that every chunk is really stored.
            if (frames.WaitingFrames() > 20)
                frames.Frames().Reset();
        }
        best = std::min(best, Seconds(start));
    }
    const double mb = double(rec.size()) / (1 << 20);
    std::printf("scanner, 200 MB in 10240-byte blocks: %.0f MB/s; memcpy of the same blocks: "
                "%.0f MB/s\n",
                mb / best, mb / copy);
    std::printf("scanner speed: %.2f x memcpy (goal: 0.50 or more)\n", copy / best);
}

// A file of `size` bytes with real chunks in its first and last 4 MB and a
// hole between, which the index must never need to read.
std::string SparseRecording(const std::string& path, off_t size) {
    const std::vector<uint8_t> rec = Recording(4u << 20);
    FILE* f = std::fopen(path.c_str(), "wb");
    recwriter::WriteAll(f, rec);
    std::fseek(f, long(size - off_t(rec.size())), SEEK_SET);
    recwriter::WriteAll(f, rec);
    std::fclose(f);
    return path;
}

double OpenCloseSeconds(const std::string& path) {
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        KV_HANDLE h = KV_H264_OpenFile(path.c_str());
        KV_H264_CloseFile(h);
        best = std::min(best, Seconds(start));
    }
    return best;
}

void BenchOpen() {
    char dir[] = "/tmp/kavbench-XXXXXX";
    if (!mkdtemp(dir))
        return;
    const std::string big = SparseRecording(std::string(dir) + "/big", off_t(1) << 30);
    const std::string small = SparseRecording(std::string(dir) + "/small", 10 << 20);
    const double tBig = OpenCloseSeconds(big), tSmall = OpenCloseSeconds(small);
    std::printf("KV_H264_OpenFile: 1 GiB recording %.3f ms, 10 MB recording %.3f ms\n", tBig * 1e3,
                tSmall * 1e3);
    std::printf("open time: %.2f x (1 GiB / 10 MB; goal: 1.00)\n", tBig / tSmall);
    unlink(big.c_str());
    unlink(small.c_str());
    rmdir(dir);
}

void BenchFrameBuffer() {
    CFrameBuffer fb;
    fb.Alloc(4194304);
    std::vector<uint8_t> frame(5000, 0x42), dst(1 << 20);
    std::memcpy(frame.data(), "00dc", 4);
    const int pairs = 2000000;
    int len;
    uint32_t tag;
    int64_t t, next;
    const auto start = Clock::now();
    for (int i = 0; i < pairs; ++i) {
        fb.PutFrame(frame.data(), 5000, frame.data(), uint32_t(i), 0);
        fb.GetFrame(dst.data(), int(dst.size()), &len, &tag, &t, &next);
    }
    const double s = Seconds(start);
    std::printf("frame buffer: %.2f million PutFrame/GetFrame pairs per second of 5 KB frames "
                "(%.1f GB/s copied)\n",
                pairs / s / 1e6, 2.0 * pairs * 5000 / s / 1e9);
}

} // namespace

int main() {
    BenchScanner();
    BenchOpen();
    BenchFrameBuffer();
    return 0;
}
