#include "file_hash.h"

#include "hex_text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace {

struct SShaFree {
    void operator()(AVSHA* p) const { av_free(p); }
};
using ShaPtr = std::unique_ptr<AVSHA, SShaFree>;

std::string Hex(AVSHA* pSha) {
    uint8_t digest[32];
    av_sha_final(pSha, digest);
    return HexText(digest, sizeof digest);
}

} // namespace

bool HashFile(const std::string& path, int64_t llBegin, int64_t llEnd, SFileHashes* pHashes) {
    ShaPtr pWhole(av_sha_alloc()), pRange(av_sha_alloc());
    if (!pWhole || !pRange) {
        errno = ENOMEM;
        return false;
    }
    av_sha_init(pWhole.get(), 256);
    av_sha_init(pRange.get(), 256);
    // Only a file's bytes are hashed: a device or a pipe may never end, and
    // opening a pipe must not wait for its writer.
    const int nFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nFd < 0)
        return false;
    struct stat st;
    if (fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(nFd);
        errno = EINVAL;
        return false;
    }
    std::vector<uint8_t> buffer(1 << 20);
    int64_t llPos = 0;
    for (;;) {
        const ssize_t n = read(nFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(nFd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        av_sha_update(pWhole.get(), buffer.data(), unsigned(n));
        const int64_t llFrom = std::max(llPos, llBegin);
        const int64_t llTo = llEnd < 0 ? llPos + n : std::min(llPos + n, llEnd);
        if (llTo > llFrom)
            av_sha_update(pRange.get(), buffer.data() + (llFrom - llPos), unsigned(llTo - llFrom));
        llPos += n;
    }
    close(nFd);
    pHashes->llSize = llPos;
    pHashes->whole = Hex(pWhole.get());
    pHashes->range = Hex(pRange.get());
    return true;
}
