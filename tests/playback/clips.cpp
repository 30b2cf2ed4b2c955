#include "clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace kavtest {

uint64_t PictureHash(const uint8_t* picture, size_t bytes) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ picture[i]) * 1099511628211ull;
    return h;
}

namespace {

// The UYVY rule of the player: chroma row r / 2 serves output row r.
std::vector<uint8_t> ToUyvy(const uint8_t* yuv, int w, int h) {
    const uint8_t* ys = yuv;
    const uint8_t* us = yuv + size_t(w) * size_t(h);
    const uint8_t* vs = us + size_t(w / 2) * size_t(h / 2);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 2);
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w / 2; ++i) {
            uint8_t* p = &out[size_t(r) * size_t(2 * w) + size_t(4 * i)];
            p[0] = us[size_t(r / 2) * size_t(w / 2) + size_t(i)];
            p[1] = ys[size_t(r) * size_t(w) + size_t(2 * i)];
            p[2] = vs[size_t(r / 2) * size_t(w / 2) + size_t(i)];
            p[3] = ys[size_t(r) * size_t(w) + size_t(2 * i + 1)];
        }
    return out;
}

// A constant bitrate: x264 pads every second with filler data up to it.
std::string BitrateOptions(int kbps) {
    if (kbps <= 0)
        return "";
    const std::string k = std::to_string(kbps) + "k";
    return " -b:v " + k + " -minrate " + k + " -maxrate " + k + " -bufsize " +
           std::to_string(kbps / 2) + "k -x264-params nal-hrd=cbr";
}

void Run(const std::string& command) {
    std::string output;
    if (RunCommand(command + " 2>&1", &output) != 0)
        throw std::runtime_error("failed: " + command + "\n" + output);
}

} // namespace

ClipSpec CameraClip(double fps, int kbps, int seconds) {
    return {.width = 704,
            .height = 576,
            .frames = int(std::lround(fps * seconds)),
            .fps = fps,
            .keyint = int(std::lround(fps)),
            .audio = true,
            .kbps = kbps,
            .pictures = false};
}

Clip MakeClip(const TempDir& dir, const ClipSpec& spec, const std::string& name) {
    Clip clip;
    clip.width = spec.width;
    clip.height = spec.height;
    clip.frames = spec.frames;
    clip.path = dir.File(name + ".kav");
    const std::string mp4 = dir.File(name + ".mp4"), yuv = dir.File(name + ".yuv");
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    const char* joiner = spec.source.find('=') == std::string::npos ? "=" : ":";
    std::string sources = "-f lavfi -i " + spec.source + joiner + "size=" + size +
                          ":rate=" + std::to_string(spec.fps);
    if (spec.audio)
        sources += " -f lavfi -i sine=frequency=1000:sample_rate=8000";
    Run("ffmpeg -nostdin -y -loglevel error " + sources + " -frames:v " +
        std::to_string(spec.frames) + (spec.audio ? " -shortest" : "") +
        " -c:v libx264 -preset veryfast" +
        (spec.bframes ? " -profile:v main -bf " + std::to_string(spec.bframes)
                      : std::string(" -profile:v baseline -bf 0")) +
        " -g " + std::to_string(spec.keyint) +
        (spec.qp >= 0 ? " -qp " + std::to_string(spec.qp) : "") + BitrateOptions(spec.kbps) +
        (spec.x264Params.empty() ? "" : " -x264-params " + spec.x264Params) + " -pix_fmt yuv420p " +
        (spec.audio ? "-c:a aac " : "") + ShellQuote(mp4));
    Run(ShellQuote(BinDir() + "/kavmux") + (spec.audio ? "" : " --no-audio") +
        " -y --start-time @0 --time-offset " + std::to_string(spec.timeOffset) + " " +
        ShellQuote(mp4) + " " + ShellQuote(clip.path));
    if (!spec.pictures)
        return clip;
    Run("ffmpeg -nostdin -y -loglevel error -i " + ShellQuote(mp4) +
        " -f rawvideo -pix_fmt yuv420p " + ShellQuote(yuv));
    const std::vector<uint8_t> raw = ReadFile(yuv);
    const size_t frameBytes = size_t(spec.width) * size_t(spec.height) * 3 / 2;
    // Only half-height field pictures are shown at twice their height.
    const bool doubled = spec.width >= 500 && spec.height * 2 <= spec.width;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        std::vector<uint8_t> uyvy = ToUyvy(raw.data() + at, spec.width, spec.height);
        if (doubled) {
            std::vector<uint8_t> twice(uyvy.size() * 2);
            const size_t row = size_t(spec.width) * 2;
            for (int r = 0; r < spec.height; ++r)
                for (int k = 0; k < 2; ++k)
                    std::copy(uyvy.begin() + long(r * row), uyvy.begin() + long((r + 1) * row),
                              twice.begin() + long((2 * r + k) * row));
            uyvy.swap(twice);
        }
        clip.pictures.push_back(PictureHash(uyvy.data(), uyvy.size()));
    }
    return clip;
}

} // namespace kavtest
