#include "time_line_model.h"

#include <algorithm>
#include <cmath>

void CTimeLineScale::SetView(int64_t llFrom, int64_t llSpan, int nWidth) {
    m_nWidth = std::max(1, nWidth);
    m_llSpan = std::clamp(llSpan, kMinSpan, kMaxSpan);
    m_llFrom = llFrom;
}

int64_t CTimeLineScale::TimeAt(int nX) const {
    return m_llFrom + int64_t(double(m_llSpan) * double(nX) / double(m_nWidth));
}

double CTimeLineScale::XOf(int64_t llTime) const {
    return double(llTime - m_llFrom) * double(m_nWidth) / double(m_llSpan);
}

void CTimeLineScale::Zoom(double dFactor, int nX) {
    const int64_t llAnchor = TimeAt(nX);
    const int64_t llSpan = std::clamp(int64_t(double(m_llSpan) * dFactor), kMinSpan, kMaxSpan);
    m_llFrom = llAnchor - int64_t(double(llSpan) * double(nX) / double(m_nWidth));
    m_llSpan = llSpan;
}

void CTimeLineScale::Pan(int nPixels) {
    m_llFrom += int64_t(double(m_llSpan) * double(nPixels) / double(m_nWidth));
}

int64_t CTimeLineScale::ColumnStep() const {
    const int64_t llSeconds =
        std::max<int64_t>(1, m_llSpan / std::min(m_nWidth, kMaxColumns) / 1000000);
    // Whole hours and minutes read the catalog's longer units, and so few
    // rows; a step of 20 minutes and more is drawn by the hour.
    if (llSeconds >= 1200)
        return std::max<int64_t>(1, (llSeconds + 1800) / 3600) * 3600 * 1000000;
    if (llSeconds >= 60)
        return llSeconds / 60 * 60 * 1000000;
    return llSeconds * 1000000;
}

bool CTimeLineModel::Load(KV_CATALOG* pCatalog) {
    m_pCatalog = pCatalog;
    m_Channels.clear();
    m_Activity.clear();
    const int nChannels = KV_CATALOG_GetChannels(pCatalog, nullptr, 0);
    if (nChannels < 0)
        return false;
    std::vector<KV_CATALOG_CHANNEL> channels(static_cast<size_t>(nChannels));
    KV_CATALOG_GetChannels(pCatalog, channels.data(), nChannels);
    std::vector<KV_CATALOG_RECORDING> recordings;
    for (const KV_CATALOG_CHANNEL& c : channels) {
        STimeLineChannel channel{c.szName, {}};
        recordings.resize(size_t(std::max(0, c.nRecordings)));
        const int n =
            KV_CATALOG_GetRecordings(pCatalog, c.szName, recordings.data(), c.nRecordings);
        for (int i = 0; i < std::min(n, c.nRecordings); ++i)
            channel.recordings.push_back(
                {recordings[size_t(i)].llFirstTime, recordings[size_t(i)].llLastTime});
        m_Channels.push_back(std::move(channel));
    }
    m_Activity.resize(m_Channels.size());
    return true;
}

STimeSpan CTimeLineModel::Extent() const {
    STimeSpan extent{INT64_MAX, INT64_MIN};
    for (const STimeLineChannel& c : m_Channels)
        for (const STimeSpan& r : c.recordings) {
            extent.llFrom = std::min(extent.llFrom, r.llFrom);
            extent.llTo = std::max(extent.llTo, r.llTo);
        }
    return extent.llFrom <= extent.llTo ? extent : STimeSpan{};
}

const STimeLineActivity& CTimeLineModel::Activity(size_t nChannel, const CTimeLineScale& scale) {
    STimeLineActivity& read = m_Activity[nChannel];
    const int64_t llStep = scale.ColumnStep();
    // Columns start on whole steps, so that a pan reads the same columns.
    const int64_t llFrom = scale.From() - ((scale.From() % llStep) + llStep) % llStep;
    const int nCount = int(scale.Span() / llStep) + 2;
    if (read.llFrom != llFrom || read.llStep != llStep || int(read.figures.size()) != nCount) {
        read.figures.assign(size_t(nCount), -1.0f);
        if (KV_CATALOG_GetActivity(m_pCatalog, m_Channels[nChannel].name.c_str(), llFrom, llStep,
                                   nCount, read.figures.data()) != nCount)
            std::fill(read.figures.begin(), read.figures.end(), -1.0f);
        read.llFrom = llFrom;
        read.llStep = llStep;
    }
    return read;
}
