#pragma once

#include <cstdint>
#include <string>

namespace kavtest {

// Where the second part of a spliced recording starts: past 4 GiB, so that
// neither a signed nor an unsigned 32-bit offset reaches it.
constexpr int64_t kFarOffset = (int64_t(1) << 32) + (int64_t(1) << 20);

// Writes the recording `nearPart` at the start of `out` and `farPart` at
// kFarOffset, zero bytes between them as a hole (the file takes the room of
// the two parts only): a recording of more than 4 GiB, whose middle the
// scanner passes over as bytes no chunk claims. Throws when a part cannot be
// read or the file cannot be written.
void SpliceFar(const std::string& nearPart, const std::string& farPart, const std::string& out);

} // namespace kavtest
