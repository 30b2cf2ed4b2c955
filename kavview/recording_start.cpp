#include "recording_start.h"

#include "h264_sps.h"
#include "stream/byte_source.h"
#include "stream/chunk_format.h"
#include "stream/chunk_reader.h"

#include <QFile>

#include <cstdio>
#include <memory>

namespace {

// Recorders write a parameter set with the first key frame: a few chunks in.
constexpr int64_t kLookLimit = 8 * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

} // namespace

SRecordingStart ReadRecordingStart(const QString& strPath) {
    SRecordingStart start;
    std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(QFile::encodeName(strPath).constData(), "rb"));
    if (!file)
        return start;
    CFileSource source(file.get());
    CChunkReader reader(source);
    const uint8_t* pChunk = nullptr;
    int nSize = 0;
    int64_t llOffset = 0;
    while (start.picture.isEmpty() && reader.Next(&pChunk, &nSize, &llOffset) &&
           llOffset < kLookLimit) {
        if (!IsStream0Video(pChunk) || nSize <= kVideoHeaderSize)
            continue;
        if (!start.bHasStamp) {
            start.bHasStamp = true;
            start.llFirstStamp = VideoChunkTime(pChunk);
        }
        SH264Sps sps;
        if (FindH264Sps(pChunk + kVideoHeaderSize, size_t(nSize - kVideoHeaderSize), &sps) &&
            sps.nWidth > 0 && sps.nHeight > 0)
            start.picture = QSize(sps.nWidth, sps.nHeight);
    }
    return start;
}
