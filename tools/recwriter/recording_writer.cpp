#include "recording_writer.h"

namespace recwriter {
namespace {

void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const char* text, int bytes) {
    out.insert(out.end(), text, text + bytes);
}

} // namespace

void AppendVideo(std::vector<uint8_t>& out, const uint8_t* body, uint32_t length, int64_t timeStamp,
                 int stream, uint16_t extra, char lead) {
    const uint32_t total = length;
    out.push_back(uint8_t(lead));
    out.push_back(uint8_t(stream == 0 ? '0' : '1'));
    PutText(out, "dcH264", 6);
    PutLE(out, total - extra, 4);
    PutLE(out, extra, 2);
    PutLE(out, 0, 2);
    PutLE(out, uint64_t(timeStamp), 8);
    if (length)
        out.insert(out.end(), body, body + length);
}

void AppendAudio(std::vector<uint8_t>& out, const uint8_t* body, uint16_t length, char lead,
                 uint16_t unread) {
    out.push_back(uint8_t(lead));
    PutText(out, "3wb", 3);
    PutLE(out, unread, 2);
    PutLE(out, length, 2);
    if (length)
        out.insert(out.end(), body, body + length);
}

void AppendKeyMarker(std::vector<uint8_t>& out, int64_t timeStamp, bool stream0) {
    PutLE(out, 0x01000000u, 4); // bytes 00 00 00 01
    PutText(out, "88dcH264", 8);
    PutText(out, stream0 ? "00dc" : "01dc", 4);
    PutLE(out, 0, 4);
    PutLE(out, uint64_t(timeStamp), 8);
}

bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

} // namespace recwriter
