#pragma once

#include "engine/frame_interval.h"
#include "picture_order.h"

#include <cstdint>

// Reads where each frame of a stream stands in presentation order, in file
// order, keeping the parameter sets and order counts from frame to frame.
class CFrameOrder {
public:
    CFrameOrder() = default;
    CFrameOrder(const CFrameOrder&) = delete;
    CFrameOrder& operator=(const CFrameOrder&) = delete;
    virtual ~CFrameOrder() = default;

    // The frame's H.264 access unit (Annex B); not known for one whose
    // slice header or parameter sets do not read.
    SPictureOrder Take(const uint8_t* pFrame, int nLen);

private:
    CPictureOrder m_Reader;
};
