#include "stream/play_rate.h"

bool CPlayRate::Set(int nRate) {
    if (nRate < kMinRate || nRate > kMaxRate)
        return false;
    std::lock_guard<std::mutex> lock(m_csRate);
    Store(nRate);
    return true;
}

void CPlayRate::Store(int nRate) {
    m_nRate = nRate;
    if (nRate >= 0)
        m_nExtraFrames = nRate;
}

double CPlayRate::Factor() const {
    const int rate = m_nRate;
    if (rate > 0)
        return 2.0 * rate;
    if (rate < 0)
        return 1.0 / (-2.0 * rate);
    return 1.0;
}

EStepMode CPlayRate::StepMode() const {
    std::lock_guard<std::mutex> lock(m_csRate);
    return m_eStepMode;
}

void CPlayRate::SetStepMode(EStepMode eMode) {
    std::lock_guard<std::mutex> lock(m_csRate);
    m_eStepMode = eMode;
}

bool CPlayRate::EndStepMode() {
    // The mode and the rate change together: a rate set meanwhile comes
    // wholly before or wholly after.
    std::lock_guard<std::mutex> lock(m_csRate);
    if (m_eStepMode == EStepMode::None)
        return false;
    m_eStepMode = EStepMode::None;
    Store(0);
    return true;
}
