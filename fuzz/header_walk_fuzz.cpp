// The catalog's header walk on arbitrary file contents, with windows of any
// size: it finds exactly the chunks and markers that the playback scanner's
// reader finds in the same bytes, stops after the last whole one, and a walk
// stopped at any length and gone on from where it stopped (a file that grew
// meanwhile) finds the same items and the same facts as one walk of the whole.
// Input: two bytes choosing the window, two choosing the length of the first
// walk, then the file.
#include "fuzz_input.h"
#include "header_walk.h"
#include "recording_summary.h"
#include "stream/byte_source.h"
#include "stream/chunk_reader.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

using Item = std::tuple<bool, int64_t, int>; // marker, offset, size

// Logs the items and hands them on to a summary.
class CItemLog : public CHeaderSink {
public:
    explicit CItemLog(CRecordingSummary& summary) : m_Summary(summary) {}
    void OnChunk(const uint8_t* p, int nAvail, int nSize, int64_t llOffset) override {
        if (nAvail < 8 || nAvail > nSize)
            std::abort();
        items.emplace_back(false, llOffset, nSize);
        m_Summary.OnChunk(p, nAvail, nSize, llOffset);
    }
    void OnKeyMarker(const uint8_t* p, int64_t llOffset) override {
        items.emplace_back(true, llOffset, 28);
        m_Summary.OnKeyMarker(p, llOffset);
    }
    std::vector<Item> items;

private:
    CRecordingSummary& m_Summary;
};

kavfuzz::CInputFile* g_pFile;

bool SameFacts(const SRecordingFacts& a, const SRecordingFacts& b) {
    auto keys = [](const SRecordingFacts& f) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const SKeyFrame& k : f.keyFrames)
            out.emplace_back(k.llOffset, k.llTime);
        return out;
    };
    auto seconds = [](const SRecordingFacts& f) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const SSecondBytes& s : f.seconds)
            out.emplace_back(s.llSecond, s.llBytes);
        return out;
    };
    return a.nVideoChunks == b.nVideoChunks && a.cChannel == b.cChannel &&
           a.llFirstTime == b.llFirstTime && a.llLastTime == b.llLastTime && a.nWidth == b.nWidth &&
           a.nHeight == b.nHeight && keys(a) == keys(b) && seconds(a) == seconds(b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_pFile = new kavfuzz::CInputFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 4)
        return 0;
    const int nChoice = pData[0] | pData[1] << 8;
    const int nWindow = nChoice % 4 == 0 ? CHeaderWalk::kWindow : 64 + nChoice % 4096;
    const uint8_t* pFile = pData + 4;
    const int64_t llEnd = int64_t(nSize - 4);
    const int64_t llSplit = llEnd == 0 ? 0 : (pData[2] | pData[3] << 8) % (llEnd + 1);
    if (!g_pFile->Write(pFile, size_t(llEnd)))
        std::abort();

    std::vector<Item> expected;
    int64_t llExpectedEnd = 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(pFile), size_t(llEnd), "rb");
    if (llEnd > 0) {
        if (!file)
            std::abort();
        CFileSource source(file);
        CChunkReader reader(source);
        SChunkItem item;
        while (reader.NextItem(&item)) {
            if (item.kind != WalkKind::FalseTag)
                expected.emplace_back(item.kind == WalkKind::KeyMarker, item.llOffset, item.nSize);
            llExpectedEnd = item.llOffset + item.nSize;
        }
        std::fclose(file);
    }

    std::FILE* walked = std::fopen(g_pFile->Path().c_str(), "rb");
    if (!walked)
        std::abort();
    const int nFd = fileno(walked);
    CHeaderWalk whole(nFd, nWindow);
    CRecordingSummary wholeSummary(whole);
    CItemLog wholeLog(wholeSummary);
    if (whole.Walk(0, llEnd, wholeLog) != llExpectedEnd || wholeLog.items != expected)
        std::abort();

    CHeaderWalk parts(nFd, nWindow);
    CRecordingSummary partSummary(parts);
    CItemLog partLog(partSummary);
    const int64_t llStop = parts.Walk(0, llSplit, partLog);
    if (llStop < 0 || llStop > llSplit || parts.Walk(llStop, llEnd, partLog) != llExpectedEnd ||
        partLog.items != expected || !SameFacts(partSummary.Facts(), wholeSummary.Facts()))
        std::abort();
    std::fclose(walked);
    return 0;
}
