#include "folder_ranges.h"

#include "wall_time.h"

#include <algorithm>

bool ChannelRanges(KV_CATALOG* pCatalog, const std::string& channel, int64_t llFrom, int64_t llTo,
                   std::vector<SSourceRange>* pRanges, std::string* pError) {
    pRanges->clear();
    const int nCount = KV_CATALOG_GetRecordings(pCatalog, channel.c_str(), nullptr, 0);
    std::vector<KV_CATALOG_RECORDING> recordings(size_t(std::max(0, nCount)));
    KV_CATALOG_GetRecordings(pCatalog, channel.c_str(), recordings.data(), nCount);
    int64_t llCovered = INT64_MIN; // the last stamp taken so far
    for (const KV_CATALOG_RECORDING& r : recordings) {
        if (r.llLastTime < llFrom || r.llLastTime <= llCovered)
            continue;
        if (r.llFirstTime > llTo)
            break;
        int64_t llBegin = 0, llStamp = 0;
        const bool bKey =
            pRanges->empty()
                ? KV_CATALOG_FindKeyFrame(pCatalog, r.szPath, llFrom, KV_CATALOG_AT_OR_BEFORE,
                                          &llBegin, &llStamp) ||
                      KV_CATALOG_FindKeyFrame(pCatalog, r.szPath, llFrom, KV_CATALOG_AFTER,
                                              &llBegin, &llStamp)
                : r.llFirstTime > llCovered ||
                      KV_CATALOG_FindKeyFrame(pCatalog, r.szPath, llCovered, KV_CATALOG_AFTER,
                                              &llBegin, &llStamp);
        if (!bKey)
            continue;
        if (r.llFirstTime > llCovered && !pRanges->empty())
            llBegin = 0;
        pRanges->push_back({r.szPath, llBegin, r.llReadTo});
        llCovered = r.llLastTime;
        if (llCovered >= llTo)
            break;
    }
    if (pRanges->empty()) {
        *pError = "channel " + channel + " has no recording from " + WallTimeText(llFrom) + " to " +
                  WallTimeText(llTo);
        return false;
    }
    return true;
}
