// kavmux's rewrite of a recording on arbitrary file contents: it always ends
// with a result, and what it writes is records back to back, each whole,
// with stamps that rise from frame to frame.
#include "media_muxer.h"
#include "recording_copy.h"
#include "recording_output.h"
#include "stream/chunk_format.h"
#include "stream/chunk_visitor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class CMemorySource : public CByteSource {
public:
    CMemorySource(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nLeft(nSize) {}
    size_t Read(uint8_t* pBuffer, size_t nSize) override {
        const size_t n = nSize < m_nLeft ? nSize : m_nLeft;
        std::memcpy(pBuffer, m_pData, n);
        m_pData += n;
        m_nLeft -= n;
        return n;
    }
    bool Failed() const override { return false; }

private:
    const uint8_t* m_pData;
    size_t m_nLeft;
};

// Checks what kavmux wrote: nothing but whole records, stamps rising.
class CWrittenCheck : public CChunkVisitor {
public:
    bool OnChunk(const uint8_t* pChunk, int, int64_t) override {
        if (!IsVideoTag(pChunk))
            return true;
        const int64_t time = VideoChunkTime(pChunk);
        if (m_bAny && time <= m_llLast)
            std::abort();
        m_bAny = true;
        m_llLast = time;
        return true;
    }
    void OnFalseTag(const uint8_t*, int, int64_t) override { std::abort(); }
    void OnUnclaimed(int64_t) override { std::abort(); }
    void OnTruncated(int64_t) override { std::abort(); }

private:
    bool m_bAny = false;
    int64_t m_llLast = 0;
};

char g_szDir[] = "/tmp/fuzz_kavmux.XXXXXX";

void RemoveOutput() {
    unlink((std::string(g_szDir) + "/out.kav").c_str());
    rmdir(g_szDir);
}

// The output in a folder of its own, gone when the fuzzer exits.
const std::string& OutputPath() {
    static const std::string path = [] {
        if (!mkdtemp(g_szDir))
            std::abort();
        std::atexit(RemoveOutput);
        return std::string(g_szDir) + "/out.kav";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    SMuxOptions options;
    options.input = "input";
    options.bTell = false;
    options.bStartTime = true;
    options.llStartTime = 1000000;
    std::string error;
    bool made = false;
    {
        CMemorySource source(pData, nSize);
        CRecordingOutput output(OutputPath(), true);
        made = output.Open() && CopyRecording(source, options, output, &error) && output.Commit();
    }
    if (!made && error.empty())
        std::abort();
    if (made) {
        std::FILE* file = std::fopen(OutputPath().c_str(), "rb");
        if (!file)
            std::abort();
        CFileSource written(file);
        CWrittenCheck check;
        if (WalkChunks(written, check) != WalkResult::Done)
            std::abort();
        std::fclose(file);
    }
    return 0;
}
