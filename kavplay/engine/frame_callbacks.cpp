#include "engine/frame_callbacks.h"

#include "base/stamp_math.h"

int CFrameCallbacks::SetFrameInfo(int nUser, FrameInfoCallback pfn) {
    m_nUser = nUser;
    m_pfnFrameInfo = pfn;
    return 1;
}

int CFrameCallbacks::SetFrameYUVData(int nUser, FrameYUVDataCallback pfn) {
    m_nUser = nUser;
    m_pfnFrameYUVData = pfn;
    return 1;
}

void CFrameCallbacks::FrameTaken(int64_t llTime) const {
    if (FrameInfoCallback pfn = m_pfnFrameInfo)
        pfn(m_nUser, SecondsBetween(llTime, 0));
}

void CFrameCallbacks::PictureShown(int nPixels, uint8_t* pPicture) const {
    if (FrameYUVDataCallback pfn = m_pfnFrameYUVData)
        pfn(nPixels, pPicture);
}
