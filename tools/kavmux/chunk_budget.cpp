#include "chunk_budget.h"

#include "av_owned.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Room for the parameter sets and SEI that go in front of a key frame.
constexpr int64_t kParameterSetRoom = 4096;
// A VBV buffer of three quarters of the safe size: libx264 keeps each frame
// within the buffer, with room to spare for its rare overshoots.
constexpr int64_t kVbvBytes = int64_t(kMaxSafeFrame) * 3 / 4;

} // namespace

int64_t LargestVideoPacket(const std::string& input, int nStream) {
    struct stat st;
    if (input.empty() || stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    AVFormatContext* pOpened = nullptr;
    if (avformat_open_input(&pOpened, input.c_str(), nullptr, nullptr) < 0)
        return -1;
    const AvInputPtr pFormat(pOpened);
    int64_t nLargest = -1;
    const AvPacketPtr pPacket(av_packet_alloc());
    if (pPacket && avformat_find_stream_info(pFormat.get(), nullptr) >= 0 &&
        nStream < int(pFormat->nb_streams)) {
        nLargest = 0;
        while (av_read_frame(pFormat.get(), pPacket.get()) >= 0) {
            if (pPacket->stream_index == nStream)
                nLargest = std::max<int64_t>(nLargest, pPacket->size);
            av_packet_unref(pPacket.get());
        }
    }
    return nLargest;
}

bool CopyWouldOverflow(int64_t nLargest) {
    return nLargest + kParameterSetRoom > int64_t(kMaxSafeFrame);
}

void CapEncoder(AVCodecContext* pEncoder, double dFrameRate) {
    const double rate = dFrameRate > 0 ? dFrameRate : 25;
    pEncoder->rc_buffer_size = int(kVbvBytes * 8);
    // Half a buffer a frame on average: a key frame may still take a full one.
    pEncoder->rc_max_rate = int64_t(double(kVbvBytes) * 8 * rate / 2);
}

std::string OversizedFrameError(size_t nSize, int64_t nFrame, bool bCopied) {
    return "frame " + std::to_string(nFrame) + " is " + std::to_string(nSize) +
           " bytes, more than the " + std::to_string(kMaxSafeFrame) +
           " bytes the player reads whole every time (its chunk limit is " +
           std::to_string(kMaxVideoChunk) + " bytes)" +
           (bCopied ? "; the input cannot be read twice to find that out first: give kavmux a "
                      "file, and it encodes the video anew with a bitrate cap"
                    : "; libx264 did not keep within its bitrate cap");
}
