#include "base/growing_buffer.h"

#include "base/alloc.h"

CGrowingBuffer::~CGrowingBuffer() {
    Free();
}

int CGrowingBuffer::Reserve(size_t nBytes) {
    if (nBytes <= m_nSize && m_pData)
        return 1;
    uint8_t* pData = AllocBuffer(nBytes);
    if (!pData)
        return 0;
    FreeBuffer(m_pData);
    m_pData = pData;
    m_nSize = nBytes;
    return 1;
}

void CGrowingBuffer::Free() {
    FreeBuffer(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}
