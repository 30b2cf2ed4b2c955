#pragma once

#include "kavcatalog.h"

#include <cstdint>
#include <string>
#include <vector>

// A span of wall-clock time, microseconds since 1970.
struct STimeSpan {
    int64_t llFrom = 0;
    int64_t llTo = 0;
};

// One channel of a catalogued folder as the time line draws it.
struct STimeLineChannel {
    std::string name;
    std::vector<STimeSpan> recordings; // by their first stamp
};

// What part of the time line is in view, and how a pixel maps to a time.
// The view spans at least a minute and at most a week.
class CTimeLineScale {
public:
    static constexpr int64_t kMinSpan = 60 * 1000000LL;
    static constexpr int64_t kMaxSpan = 7 * 24 * 3600 * 1000000LL;

    void SetView(int64_t llFrom, int64_t llSpan, int nWidth);
    int64_t From() const { return m_llFrom; }
    int64_t Span() const { return m_llSpan; }
    int Width() const { return m_nWidth; }

    int64_t TimeAt(int nX) const;
    // The column of a time, which may lie outside [0, Width).
    double XOf(int64_t llTime) const;
    // Zooms by fFactor (below 1 zooms in) keeping the time under column nX in place.
    void Zoom(double dFactor, int nX);
    // Moves the view by nPixels columns (positive: later).
    void Pan(int nPixels);
    // The time of one column of activity: the view's span over its width
    // (at most kMaxColumns columns), in whole seconds, at least one, and
    // whole minutes or hours where it is longer.
    int64_t ColumnStep() const;
    static constexpr int kMaxColumns = 400;

private:
    int64_t m_llFrom = 0;
    int64_t m_llSpan = kMinSpan;
    int m_nWidth = 1;
};

// A channel's activity figures from llFrom by llStep (-1: nothing recorded).
struct STimeLineActivity {
    int64_t llFrom = -1;
    int64_t llStep = 0;
    std::vector<float> figures;
};

// The channels and recordings of a catalog, and the activity of a channel
// column by column, read once per view.
class CTimeLineModel {
public:
    // Reads the channels of the catalog's folders; false when it cannot.
    bool Load(KV_CATALOG* pCatalog);
    const std::vector<STimeLineChannel>& Channels() const { return m_Channels; }
    // The first and last stamp of all channels.
    STimeSpan Extent() const;
    // The channel's figures for the columns of the view, from whole steps
    // before its start on; read again only when the view's step or place
    // changed.
    const STimeLineActivity& Activity(size_t nChannel, const CTimeLineScale& scale);

private:
    KV_CATALOG* m_pCatalog = nullptr;
    std::vector<STimeLineChannel> m_Channels;
    std::vector<STimeLineActivity> m_Activity;
};
