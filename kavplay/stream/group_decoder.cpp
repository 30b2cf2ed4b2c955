#include "stream/group_decoder.h"

#include "base/alloc.h"
#include "stream/chunk_format.h"
#include "stream/chunk_walker.h"
#include "stream/h264_clean_start.h"
#include "stream/key_marker_before.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The scan window holds the largest chunk and one read block behind it.
constexpr int kScanBlock = 65536;
constexpr int kScanBufSize = kMaxVideoChunk + kScanBlock;
// How far back the group before a recovery point is looked for.
constexpr long kLeadInReach = 64L << 20;
// Pictures a decoder holds back at most: those a stream reorders and those
// under way on frame threads.
constexpr int kMaxPicturesHeld = 32;

} // namespace

CGroupDecoder::~CGroupDecoder() {
    Release();
}

void CGroupDecoder::Release() {
    delete m_pDecoder;
    m_pDecoder = nullptr;
    FreeBuffer(m_pScanBuf);
    m_pScanBuf = nullptr;
    FreeBuffer(m_pChunkBuf);
    m_pChunkBuf = nullptr;
    m_nScannedStart = -1;
    m_Chunks.clear();
    m_Chunks.shrink_to_fit();
    m_LeadIn.clear();
    m_LeadIn.shrink_to_fit();
    m_LeadInStamps.clear();
    m_LeadInStamps.shrink_to_fit();
    m_Key.clear();
    m_Key.shrink_to_fit();
    m_KeyStamp.clear();
    m_KeyStamp.shrink_to_fit();
}

int CGroupDecoder::Prepare() {
    if (!m_pScanBuf)
        m_pScanBuf = AllocBuffer(kScanBufSize);
    if (!m_pChunkBuf)
        m_pChunkBuf = AllocBuffer(kMaxVideoChunk);
    if (!m_pDecoder) {
        m_pDecoder = new (std::nothrow) CH264Decoder;
        // A group is decoded to be kept: frame threads make it come sooner.
        if (m_pDecoder && !m_pDecoder->DecoderInit(true)) {
            delete m_pDecoder;
            m_pDecoder = nullptr;
        }
    }
    return m_pScanBuf && m_pChunkBuf && m_pDecoder ? 1 : 0;
}

int CGroupDecoder::Scan(std::FILE* pFile, long nStart, SGroupLayout* pLayout) {
    m_nScannedStart = -1;
    std::vector<int64_t> stamps;
    const long end = Walk(pFile, nStart, &m_Chunks, &stamps);
    if (end < 0)
        return 0;
    const int64_t key = stamps.front();
    std::sort(stamps.begin(), stamps.end());
    pLayout->nStart = nStart;
    pLayout->llKeyStamp = key;
    pLayout->order.clear();
    pLayout->bNeedsLeadIn = false;
    pLayout->nEnd = end;
    pLayout->stamps.swap(stamps);
    m_nScannedStart = nStart;
    return 1;
}

// The chunks of the group at nStart and their stamps in file order: where
// the group ends, or -1 when it holds no video chunk or memory runs out.
long CGroupDecoder::Walk(std::FILE* pFile, long nStart, std::vector<SChunk>* pChunks,
                         std::vector<int64_t>* pStamps, int nMaxChunks) {
    pChunks->clear();
    pStamps->clear();
    if (!Prepare() || std::fseek(pFile, nStart, SEEK_SET) != 0)
        return -1;
    long end = -1;
    long base = nStart; // file offset of the window's first byte
    int len = 0;
    bool bEof = false;
    // From the group's first video chunk on, a stream-0 key marker between
    // chunks starts the next group.
    CChunkWalker walker(MarkerSearch::None);
    try {
        while (end < 0 && int(pChunks->size()) < nMaxChunks) {
            const SWalkItem item = walker.Next(m_pScanBuf, len, bEof);
            if (item.kind == WalkKind::KeyMarker) {
                end = base + item.nOffset;
            } else if (item.kind == WalkKind::NeedBytes) {
                if (bEof) {
                    end = base + len;
                    break;
                }
                std::memmove(m_pScanBuf, m_pScanBuf + item.nOffset, size_t(len - item.nOffset));
                base += item.nOffset;
                len -= item.nOffset;
                walker.Restart(0);
                const int got = int(std::fread(m_pScanBuf + len, 1, size_t(kScanBlock), pFile));
                len += got;
                bEof = got < kScanBlock;
            } else if (item.kind == WalkKind::Chunk && IsVideoTag(m_pScanBuf + item.nOffset)) {
                pChunks->push_back({base + item.nOffset, item.nSize});
                pStamps->push_back(VideoChunkTime(m_pScanBuf + item.nOffset));
                walker.SetMarkers(MarkerSearch::Stream0);
            }
        }
    } catch (const std::bad_alloc&) {
        pChunks->clear();
        return -1;
    }
    if (pChunks->empty())
        return -1;
    return end >= 0 ? end : pChunks->back().nOffset + pChunks->back().nSize;
}

bool CGroupDecoder::StartsAtRecoveryPoint(std::FILE* pFile, long nStart, int* pnRecoveryFrames) {
    if (Walk(pFile, nStart, &m_Key, &m_KeyStamp, 1) < 0 || !ReadChunk(pFile, m_Key.front()))
        return false;
    const uint8_t* coded = m_pChunkBuf + kVideoHeaderSize;
    const int size = m_Key.front().nSize - kVideoHeaderSize;
    if (StartsAtIdr(coded, size))
        return false;
    if (pnRecoveryFrames)
        *pnRecoveryFrames = RecoveryFrameCount(coded, size);
    return true;
}

// The place of the picture a decode looks for, where the stamps tell it.
int CGroupDecoder::WantedPlace(const SGroupLayout& layout, const SWant& want) {
    if (!want.bByStamp)
        return want.nPlace;
    return int(std::lower_bound(layout.stamps.begin(), layout.stamps.end(), want.llStamp) -
               layout.stamps.begin());
}

int CGroupDecoder::ReadChunk(std::FILE* pFile, const SChunk& chunk) {
    return std::fseek(pFile, chunk.nOffset, SEEK_SET) == 0 &&
                   std::fread(m_pChunkBuf, 1, size_t(chunk.nSize), pFile) == size_t(chunk.nSize)
               ? 1
               : 0;
}

int CGroupDecoder::Decode(std::FILE* pFile, SGroupLayout& layout, int nWant, bool bBackward,
                          CPrevFrameCache& cache) {
    if (nWant < 0 || size_t(nWant) >= layout.stamps.size())
        return 0;
    Run(pFile, layout, {nWant, bBackward, false, 0}, cache);
    return cache.Find(layout.nStart, nWant) ? 1 : 0;
}

int CGroupDecoder::DecodeTo(std::FILE* pFile, SGroupLayout& layout, int64_t llStamp,
                            CPrevFrameCache& cache) {
    return Run(pFile, layout, {0, true, true, llStamp}, cache);
}

// Returns the place of the picture carrying want.llStamp, or -1.
int CGroupDecoder::Run(std::FILE* pFile, SGroupLayout& layout, SWant want, CPrevFrameCache& cache) {
    if (m_nScannedStart != layout.nStart) {
        SGroupLayout again;
        if (!Scan(pFile, layout.nStart, &again))
            return -1;
    }
    try {
        // Noting the order below then never allocates.
        layout.order.reserve(layout.stamps.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!Prepare())
        return -1;
    int recoveryFrames = -1;
    if (!StartsAtRecoveryPoint(pFile, layout.nStart, &recoveryFrames))
        return Pass(pFile, layout, want, EPass::Counting, cache);
    // The pictures from the recovery point's count of frames on decode right
    // from the group's own start; the others need the group before.
    if (recoveryFrames >= 0 && !layout.bNeedsLeadIn &&
        WantedPlace(layout, want) >= recoveryFrames) {
        const int found = Pass(pFile, layout, want, EPass::Alone, cache);
        if (found != kRetry)
            return found;
        layout.bNeedsLeadIn = true;
    }
    const long before = FindKeyMarkerBefore(pFile, layout.nStart, kLeadInReach);
    if (before < 0 || Walk(pFile, before, &m_LeadIn, &m_LeadInStamps) != layout.nStart)
        m_LeadIn.clear();
    return Pass(pFile, layout, want, EPass::LeadIn, cache);
}

int CGroupDecoder::Pass(std::FILE* pFile, SGroupLayout& layout, SWant want, EPass ePass,
                        CPrevFrameCache& cache) {
    CH264Decoder& decoder = *m_pDecoder;
    const int count = int(layout.stamps.size());
    const int wanted = WantedPlace(layout, want);
    int index = 0, first = 0, last = count - 1, found = -1, lowest = 0;
    bool sized = false, retry = false;
    // Counting, each picture of the group that comes out takes the next
    // place; the pictures of a lead-in carry stamps of the group before.
    // Alone, the pictures come out from the first whole one on, each at the
    // place of its stamp; stamps that do not rise (decode times of
    // reordered pictures) cannot place them, and the pass is made again
    // with the lead-in, as it is when the picture wanted lies before the
    // first whole one. Those in the range that the cache can hold go into it.
    auto take = [&] {
        int64_t carried;
        const bool timed = decoder.GetPictureTime(&carried) != 0;
        const auto at = std::lower_bound(layout.stamps.begin(), layout.stamps.end(), carried);
        const bool ours = timed && at != layout.stamps.end() && *at == carried;
        if (ePass == EPass::LeadIn && timed && !ours)
            return;
        if (ePass == EPass::Alone) {
            const int place = int(at - layout.stamps.begin());
            if (!ours || place < index || (!sized && place > wanted)) {
                retry = true;
                return;
            }
            index = place;
        }
        if (!sized)
            lowest = index;
        if (m_pKeep && want.bBackward && !want.bByStamp) {
            first = std::max(lowest, want.nPlace - m_pKeep->load() + 1);
            last = want.nPlace;
        } else if (!sized && !want.bByStamp) {
            const int fit = cache.Capacity(decoder.GetWidth(), decoder.GetHeight());
            first = want.bBackward ? std::max(index, want.nPlace - fit + 1) : want.nPlace;
            last = want.bBackward ? want.nPlace : want.nPlace + fit - 1;
        }
        sized = true;
        if (timed && size_t(index) == layout.order.size() && index < count)
            layout.order.push_back(carried);
        if (want.bByStamp && timed && carried == want.llStamp) {
            // Looked for: the pictures before it are kept, as many as fit,
            // since the cache drops the oldest first.
            found = index;
            last = index - 1;
        } else if (index >= first && index <= last && index < count) {
            cache.Store(layout.nStart, index, layout.stamps[size_t(index)], decoder.GetPlanes());
        }
        ++index;
    };
    auto feed = [&](const SChunk& chunk) {
        if ((m_pStop && *m_pStop) || !ReadChunk(pFile, chunk))
            return false;
        for (int got = decoder.Decode(m_pChunkBuf, chunk.nSize, VideoChunkTime(m_pChunkBuf));
             got && !retry; got = decoder.DecodeMore())
            take();
        return !retry;
    };
    if (ePass == EPass::LeadIn)
        for (const SChunk& chunk : m_LeadIn)
            if (!feed(chunk))
                break;
    // Alone, a picture that has not come out once this many frames more
    // than its place went in never comes: it lies before the first whole one.
    int fed = 0;
    for (const SChunk& chunk : m_Chunks) {
        if (ePass == EPass::Alone && !sized && fed > wanted + kMaxPicturesHeld)
            break;
        if (index > last || !feed(chunk))
            break;
        ++fed;
    }
    // The pictures still held come out now, so that the next pass starts
    // on an empty decoder.
    while (decoder.Drain())
        if (index <= last && !retry)
            take();
    // None came out in time: those wanted need the group before.
    if (ePass == EPass::Alone && !sized)
        retry = true;
    return retry ? kRetry : found;
}

int PlaceOf(const SGroupLayout& group, int64_t llStamp) {
    if (llStamp == group.llKeyStamp)
        return 0;
    const auto at = std::find(group.order.begin(), group.order.end(), llStamp);
    return at == group.order.end() ? -1 : int(at - group.order.begin());
}
