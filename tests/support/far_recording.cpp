#include "far_recording.h"

#include "test_support.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace kavtest {

namespace {

void WriteAt(int fd, const std::vector<uint8_t>& bytes, int64_t llOffset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(llOffset + int64_t(done)));
        if (n <= 0)
            throw std::runtime_error("cannot write the spliced recording");
        done += size_t(n);
    }
}

} // namespace

void SpliceFar(const std::string& nearPart, const std::string& farPart, const std::string& out) {
    const std::vector<uint8_t> nearBytes = ReadFile(nearPart), farBytes = ReadFile(farPart);
    if (nearBytes.empty() || farBytes.empty() || int64_t(nearBytes.size()) >= kFarOffset)
        throw std::runtime_error("no parts to splice");
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot make " + out);
    WriteAt(fd, nearBytes, 0);
    WriteAt(fd, farBytes, kFarOffset);
    close(fd);
}

} // namespace kavtest
