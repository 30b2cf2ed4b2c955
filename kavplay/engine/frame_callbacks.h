#pragma once

#include "kavplay.h"

#include <atomic>
#include <cstdint>

// The caller's two callbacks and the user value they share: set on the
// caller's thread, called on the render thread. Both setters write the one
// user value, so the frame-time callback gets whichever was set last.
class CFrameCallbacks {
public:
    CFrameCallbacks() = default;
    CFrameCallbacks(const CFrameCallbacks&) = delete;
    CFrameCallbacks& operator=(const CFrameCallbacks&) = delete;
    virtual ~CFrameCallbacks() = default;

    // Caller's thread. Stores the frame-time callback (null: none) and the
    // user value: 1.
    int SetFrameInfo(int nUser, FrameInfoCallback pfn);
    // Caller's thread. Stores the decoded-picture callback (null: none) and
    // the user value: 1.
    int SetFrameYUVData(int nUser, FrameYUVDataCallback pfn);

    // Render thread. Calls the frame-time callback, when set, with the user
    // value and the frame's stamp in whole seconds.
    void FrameTaken(int64_t llTime) const;
    // Render thread. Calls the decoded-picture callback, when set, with the
    // picture's pixel count and its UYVY rows.
    void PictureShown(int nPixels, uint8_t* pPicture) const;
    // Any thread. A decoded-picture callback is set.
    bool WantsPictures() const { return m_pfnFrameYUVData != nullptr; }

private:
    std::atomic<FrameInfoCallback> m_pfnFrameInfo{nullptr};
    std::atomic<FrameYUVDataCallback> m_pfnFrameYUVData{nullptr};
    std::atomic<int> m_nUser{0};
};
