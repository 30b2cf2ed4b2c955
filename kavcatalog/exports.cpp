#include "kavcatalog.h"

#include "activity_figure.h"
#include "catalog_db.h"
#include "catalog_queries.h"
#include "folder_update.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

struct KV_CATALOG {
    std::unique_ptr<CCatalogDb> pDb;
    std::vector<SPathRange> folders;
    KV_CATALOG_ERROR eError = KV_CATALOG_OK;

    CCatalogQueries Queries() { return CCatalogQueries(*pDb, folders); }
    int Fail(KV_CATALOG_ERROR e, int nResult) {
        eError = e;
        return nResult;
    }
    // The recordings of a named channel; KV_CATALOG_OK or why not.
    KV_CATALOG_ERROR ChannelRows(const char* pszChannel, std::vector<SRecordingRow>* pRows) {
        if (!pszChannel || !*pszChannel)
            return KV_CATALOG_ERROR_ARGUMENT;
        return Queries().Recordings(pszChannel, pRows) ? KV_CATALOG_OK : KV_CATALOG_ERROR_DATABASE;
    }
};

namespace {

constexpr int64_t kSecond = 1000000;

void CopyText(char* pDest, size_t nSize, const std::string& text) {
    const size_t n = std::min(nSize - 1, text.size());
    std::memcpy(pDest, text.data(), n);
    pDest[n] = 0;
}

} // namespace

extern "C" {

KV_CATALOG* KV_CATALOG_Open(const char* pszDatabase) {
    const std::string path = pszDatabase ? std::string(pszDatabase) : DefaultCatalogPath();
    if (path.empty())
        return nullptr;
    auto* pCatalog = new (std::nothrow) KV_CATALOG;
    if (!pCatalog)
        return nullptr;
    pCatalog->pDb = CCatalogDb::Open(path);
    if (!pCatalog->pDb) {
        delete pCatalog;
        return nullptr;
    }
    return pCatalog;
}

void KV_CATALOG_Close(KV_CATALOG* pCatalog) {
    delete pCatalog;
}

int KV_CATALOG_AddFolder(KV_CATALOG* pCatalog, const char* pszFolder) {
    if (!pCatalog)
        return -1;
    if (!pszFolder || !*pszFolder)
        return pCatalog->Fail(KV_CATALOG_ERROR_ARGUMENT, -1);
    char* pszReal = realpath(pszFolder, nullptr);
    if (!pszReal)
        return pCatalog->Fail(KV_CATALOG_ERROR_FOLDER, -1);
    const std::string folder = pszReal;
    std::free(pszReal);
    const int nFound = UpdateFolder(*pCatalog->pDb, folder);
    if (nFound < 0)
        return pCatalog->Fail(KV_CATALOG_ERROR_FOLDER, -1);
    const SPathRange range = PathsOf(folder);
    if (std::none_of(pCatalog->folders.begin(), pCatalog->folders.end(),
                     [&](const SPathRange& r) { return r.first == range.first; }))
        pCatalog->folders.push_back(range);
    return pCatalog->Fail(KV_CATALOG_OK, nFound);
}

int KV_CATALOG_GetChannels(KV_CATALOG* pCatalog, KV_CATALOG_CHANNEL* pChannels, int nMax) {
    if (!pCatalog)
        return -1;
    std::vector<SRecordingRow> rows;
    if (!pCatalog->Queries().Recordings("", &rows))
        return pCatalog->Fail(KV_CATALOG_ERROR_DATABASE, -1);
    const std::vector<SChannelSpan> spans = ChannelSpans(rows, KV_CATALOG_GAP_US);
    for (int i = 0; pChannels && i < nMax && i < int(spans.size()); ++i) {
        KV_CATALOG_CHANNEL& c = pChannels[i];
        CopyText(c.szName, sizeof c.szName, spans[size_t(i)].channel);
        c.nRecordings = spans[size_t(i)].nRecordings;
        c.llFirstTime = spans[size_t(i)].llFirstTime;
        c.llLastTime = spans[size_t(i)].llLastTime;
        c.llRecordedTime = spans[size_t(i)].llRecordedTime;
        c.nGaps = spans[size_t(i)].nGaps;
    }
    return pCatalog->Fail(KV_CATALOG_OK, int(spans.size()));
}

int KV_CATALOG_GetRecordings(KV_CATALOG* pCatalog, const char* pszChannel,
                             KV_CATALOG_RECORDING* pRecordings, int nMax) {
    if (!pCatalog)
        return -1;
    std::vector<SRecordingRow> rows;
    if (const KV_CATALOG_ERROR e = pCatalog->ChannelRows(pszChannel, &rows); e != KV_CATALOG_OK)
        return pCatalog->Fail(e, -1);
    for (int i = 0; pRecordings && i < nMax && i < int(rows.size()); ++i) {
        const SRecordingRow& row = rows[size_t(i)];
        KV_CATALOG_RECORDING& r = pRecordings[i];
        CopyText(r.szPath, sizeof r.szPath, row.path);
        r.llSize = row.llSize;
        r.llFirstTime = row.llFirstTime;
        r.llLastTime = row.llLastTime;
        r.nWidth = row.nWidth;
        r.nHeight = row.nHeight;
        r.nKeyFrames = row.nKeyFrames;
        r.llReadTo = row.llReadTo;
    }
    return pCatalog->Fail(KV_CATALOG_OK, int(rows.size()));
}

int KV_CATALOG_GetGaps(KV_CATALOG* pCatalog, const char* pszChannel, KV_CATALOG_GAP* pGaps,
                       int nMax) {
    if (!pCatalog)
        return -1;
    std::vector<SRecordingRow> rows;
    if (const KV_CATALOG_ERROR e = pCatalog->ChannelRows(pszChannel, &rows); e != KV_CATALOG_OK)
        return pCatalog->Fail(e, -1);
    const std::vector<SGap> gaps = ChannelGaps(rows, KV_CATALOG_GAP_US);
    for (int i = 0; pGaps && i < nMax && i < int(gaps.size()); ++i)
        pGaps[i] = {gaps[size_t(i)].llFrom, gaps[size_t(i)].llTo};
    return pCatalog->Fail(KV_CATALOG_OK, int(gaps.size()));
}

int KV_CATALOG_FindTime(KV_CATALOG* pCatalog, const char* pszChannel, int64_t llTime,
                        KV_CATALOG_PLACE* pPlace) {
    if (!pCatalog)
        return 0;
    if (!pszChannel || !*pszChannel || !pPlace)
        return pCatalog->Fail(KV_CATALOG_ERROR_ARGUMENT, 0);
    const CCatalogQueries queries = pCatalog->Queries();
    SRecordingRow row;
    bool bInGap = false;
    if (!queries.RecordingAt(pszChannel, llTime, &row, &bInGap))
        return pCatalog->Fail(KV_CATALOG_ERROR_NOT_FOUND, 0);
    int64_t llOffset = 0;
    int64_t llKeyTime = row.llFirstTime;
    if (!queries.KeyFrameAt(row.llId, bInGap ? row.llFirstTime : llTime, &llOffset, &llKeyTime))
        llOffset = 0; // no marker: the recording plays from its start
    CopyText(pPlace->szPath, sizeof pPlace->szPath, row.path);
    pPlace->llOffset = llOffset;
    pPlace->llKeyTime = llKeyTime;
    pPlace->llFirstTime = row.llFirstTime;
    pPlace->llLastTime = row.llLastTime;
    pPlace->bInGap = bInGap ? 1 : 0;
    return pCatalog->Fail(KV_CATALOG_OK, 1);
}

int KV_CATALOG_FindKeyFrame(KV_CATALOG* pCatalog, const char* pszPath, int64_t llTime,
                            KV_CATALOG_KEY_SIDE eSide, int64_t* pOffset, int64_t* pStamp) {
    if (!pCatalog)
        return 0;
    if (!pszPath || !pOffset || !pStamp ||
        (eSide != KV_CATALOG_AT_OR_BEFORE && eSide != KV_CATALOG_AFTER))
        return pCatalog->Fail(KV_CATALOG_ERROR_ARGUMENT, 0);
    const CCatalogQueries queries = pCatalog->Queries();
    SRecordingRow row;
    const bool bFound =
        queries.RecordingOf(pszPath, &row) &&
        (eSide == KV_CATALOG_AFTER
             ? queries.KeyFrameAfter(row.llId, llTime, pOffset, pStamp)
             : queries.KeyFrameAt(row.llId, llTime, pOffset, pStamp) && *pStamp <= llTime);
    return bFound ? pCatalog->Fail(KV_CATALOG_OK, 1)
                  : pCatalog->Fail(KV_CATALOG_ERROR_NOT_FOUND, 0);
}

int KV_CATALOG_GetActivity(KV_CATALOG* pCatalog, const char* pszChannel, int64_t llFrom,
                           int64_t llStep, int nCount, float* pFigures) {
    if (!pCatalog)
        return -1;
    if (!pszChannel || !*pszChannel || llStep < kSecond || nCount < 0 || (nCount && !pFigures) ||
        nCount > INT_MAX / 2)
        return pCatalog->Fail(KV_CATALOG_ERROR_ARGUMENT, -1);
    const int64_t llFromSecond = SecondOf(llFrom);
    const int64_t llStepSeconds = llStep / kSecond;
    const int64_t llToSecond = llFromSecond + llStepSeconds * nCount;
    const int nSpan = ActivitySpanFor(llStepSeconds);
    std::vector<SActivityUnit> units;
    // The median before the first step is primed from the window before it
    // (with room for the gaps a window may hold).
    const int64_t llPrime = int64_t(std::max(24, kActivityWindow / nSpan)) * nSpan * 4;
    if (!pCatalog->Queries().ActivityUnits(pszChannel, nSpan, llFromSecond - llPrime, llToSecond,
                                           &units))
        return pCatalog->Fail(KV_CATALOG_ERROR_DATABASE, -1);
    const std::vector<float> figures =
        ActivityFigures(units, nSpan, llFromSecond, llStepSeconds, nCount);
    std::copy(figures.begin(), figures.end(), pFigures);
    return pCatalog->Fail(KV_CATALOG_OK, nCount);
}

KV_CATALOG_ERROR KV_CATALOG_LastError(const KV_CATALOG* pCatalog) {
    return pCatalog ? pCatalog->eError : KV_CATALOG_ERROR_ARGUMENT;
}

} // extern "C"
