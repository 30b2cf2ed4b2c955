#pragma once

#include <cstdint>
#include <string>

// The SHA-256 of a whole file and of its bytes from llBegin up to llEnd (-1:
// its end), in one pass, as lower-case hex. False with errno when the file
// cannot be read.
struct SFileHashes {
    int64_t llSize = 0;
    std::string whole;
    std::string range;
};
bool HashFile(const std::string& path, int64_t llBegin, int64_t llEnd, SFileHashes* pHashes);
