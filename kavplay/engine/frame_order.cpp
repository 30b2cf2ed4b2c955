#include "engine/frame_order.h"

SPictureOrder CFrameOrder::Take(const uint8_t* pFrame, int nLen) {
    SPictureOrder order;
    if (nLen <= 0 || m_Reader.Take(pFrame, size_t(nLen)) != PictureOrderResult::Picture)
        return order;
    order.bKnown = true;
    order.llCount = m_Reader.Count();
    order.bIdr = m_Reader.Idr();
    order.nReorderDepth = m_Reader.ReorderDepth();
    return order;
}
