#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes the three record kinds of a recording. Used by kavmux and by the
// tests, which also build damaged files from the same pieces.
namespace recwriter {

// Appends a video chunk. `lead` is tag character 0 ('0' to '@'), `stream` 0 or 1.
// `extra` bytes of the body are counted in the extra-length field instead of
// the length field (only the sum matters to readers).
void AppendVideo(std::vector<uint8_t>& out, const uint8_t* body, uint32_t length, int64_t timeStamp,
                 int stream = 0, uint16_t extra = 0, char lead = '0');

// Appends an audio chunk with a body of at most 65535 bytes.
void AppendAudio(std::vector<uint8_t>& out, const uint8_t* body, uint16_t length, char lead = '0',
                 uint16_t unread = 0);

// Appends a 28-byte key-frame marker; stream0 false writes "01dc" at bytes 12..15.
void AppendKeyMarker(std::vector<uint8_t>& out, int64_t timeStamp, bool stream0 = true);

// Writes bytes to a file; false on any error.
bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes);

} // namespace recwriter
