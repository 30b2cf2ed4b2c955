#include "activity_figure.h"

#include <algorithm>
#include <deque>
#include <set>

namespace {

// The median of the last nWindow values added.
class CRunningMedian {
public:
    explicit CRunningMedian(size_t nWindow) : m_nWindow(nWindow) {}
    void Add(int64_t llValue) {
        m_Order.push_back(llValue);
        Insert(llValue);
        if (m_Order.size() > m_nWindow) {
            Erase(m_Order.front());
            m_Order.pop_front();
        }
    }
    int64_t Median() const { return *m_Low.rbegin(); }

private:
    void Insert(int64_t llValue) {
        if (m_Low.empty() || llValue <= *m_Low.rbegin())
            m_Low.insert(llValue);
        else
            m_High.insert(llValue);
        Balance();
    }
    void Erase(int64_t llValue) {
        if (auto it = m_Low.find(llValue); it != m_Low.end() && llValue <= *m_Low.rbegin())
            m_Low.erase(it);
        else
            m_High.erase(m_High.find(llValue));
        Balance();
    }
    // The lower half holds the median: as many values as the upper, or one more.
    void Balance() {
        if (m_Low.size() > m_High.size() + 1) {
            m_High.insert(*m_Low.rbegin());
            m_Low.erase(std::prev(m_Low.end()));
        } else if (m_High.size() > m_Low.size()) {
            m_Low.insert(*m_High.begin());
            m_High.erase(m_High.begin());
        }
    }

    size_t m_nWindow;
    std::deque<int64_t> m_Order;
    std::multiset<int64_t> m_Low;
    std::multiset<int64_t> m_High;
};

} // namespace

int ActivitySpanFor(int64_t llStep) {
    int nSpan = kActivitySpans[0];
    for (const int n : kActivitySpans)
        if (llStep >= n && llStep % n == 0)
            nSpan = n;
    return nSpan;
}

std::vector<float> ActivityFigures(const std::vector<SActivityUnit>& units, int nSpan,
                                   int64_t llFrom, int64_t llStep, int nCount) {
    std::vector<float> figures(size_t(std::max(0, nCount)), -1.0f);
    if (llStep <= 0 || nSpan <= 0)
        return figures;
    CRunningMedian median(size_t(std::max(24, kActivityWindow / nSpan)));
    for (const SActivityUnit& unit : units) {
        if (unit.llSeconds <= 0)
            continue;
        median.Add(unit.llBytes / unit.llSeconds);
        if (unit.llStart < llFrom)
            continue;
        const int64_t llIndex = (unit.llStart - llFrom) / llStep;
        if (llIndex >= nCount)
            break;
        const float fFigure =
            float(double(unit.llPeak) / double(std::max<int64_t>(1, median.Median())));
        figures[size_t(llIndex)] = std::max(figures[size_t(llIndex)], fFigure);
    }
    return figures;
}
