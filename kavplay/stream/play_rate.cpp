#include "stream/play_rate.h"

#include "engine/play_engine.h"

bool CPlayRate::Set(int nRate) {
    if (nRate < kMinRate || nRate > kMaxRate)
        return false;
    m_nRate = nRate;
    if (nRate >= 0)
        g_nExtraFrames = nRate;
    return true;
}

double CPlayRate::Factor() const {
    const int rate = m_nRate;
    if (rate > 0)
        return 2.0 * rate;
    if (rate < 0)
        return 1.0 / (-2.0 * rate);
    return 1.0;
}

bool CPlayRate::EndStepMode() {
    if (m_eStepMode == EStepMode::None)
        return false;
    m_eStepMode = EStepMode::None;
    Set(0);
    return true;
}
