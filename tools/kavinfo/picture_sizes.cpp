#include "picture_sizes.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

CPictureSizes::CPictureSizes(int nMaxWidth, int nMaxHeight)
    : m_nMaxWidth(nMaxWidth), m_nMaxHeight(nMaxHeight) {
    m_pParser = av_parser_init(AV_CODEC_ID_H264);
    m_pContext = avcodec_alloc_context3(nullptr);
    if (m_pParser)
        m_pParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

CPictureSizes::~CPictureSizes() {
    av_parser_close(m_pParser);
    avcodec_free_context(&m_pContext);
}

void CPictureSizes::Take(const uint8_t* pUnit, int nSize, int64_t llPos) {
    if (!m_pParser || !m_pContext || nSize <= 0)
        return;
    m_Padded.assign(pUnit, pUnit + nSize);
    m_Padded.resize(size_t(nSize) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* pOut = nullptr;
    int nOut = 0;
    av_parser_parse2(m_pParser, m_pContext, &pOut, &nOut, m_Padded.data(), nSize, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    const int width = m_pParser->width;
    const int height = m_pParser->height;
    if (width <= 0 || height <= 0)
        return;
    if (!m_nFirstWidth) {
        m_nFirstWidth = width;
        m_nFirstHeight = height;
    }
    if (int64_t(width) * height > int64_t(m_nLargestWidth) * m_nLargestHeight) {
        m_nLargestWidth = width;
        m_nLargestHeight = height;
    }
    if ((width > m_nMaxWidth || height > m_nMaxHeight) && m_nOverLimit++ == 0)
        m_nFirstOverPos = llPos;
}
