#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavbench {

inline double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A fresh folder for generated streams, removed when the object goes.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/kavbench-XXXXXX";
        if (mkdtemp(pattern))
            m_Path = pattern;
    }
    ~ScratchDir() {
        if (!m_Path.empty())
            std::system(("rm -rf '" + m_Path + "'").c_str());
    }
    bool Ok() const { return !m_Path.empty(); }
    std::string File(const char* name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// Encodes nFrames of ffmpeg's testsrc2 with libx264 (baseline profile, so
// every frame decodes at once) into path; false when ffmpeg fails.
inline bool MakeStream(const std::string& path, int w, int h, int nFrames) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
        std::to_string(h) + ":rate=25 -frames:v " + std::to_string(nFrames) +
        " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -f h264 '" + path + "'";
    return std::system(command.c_str()) == 0;
}

// The access units of a raw H.264 file, as libavformat's h264 demuxer splits them.
inline std::vector<std::vector<uint8_t>> ReadAccessUnits(const std::string& path) {
    std::vector<std::vector<uint8_t>> units;
    AVFormatContext* pFormat = nullptr;
    if (avformat_open_input(&pFormat, path.c_str(), av_find_input_format("h264"), nullptr) < 0)
        return units;
    AVPacket* pPacket = av_packet_alloc();
    while (pPacket && av_read_frame(pFormat, pPacket) >= 0) {
        units.emplace_back(pPacket->data, pPacket->data + pPacket->size);
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    avformat_close_input(&pFormat);
    return units;
}

} // namespace kavbench
