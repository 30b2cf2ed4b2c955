#include "stream/step_prefetch.h"

#include <new>
#include <system_error>

void CStepPrefetch::Join() {
    if (m_Thread.joinable())
        m_Thread.join();
    m_bStop = false;
}

void CStepPrefetch::Cancel() {
    m_bStop = true;
    Join();
    m_bHolding = false;
    m_Cache.Clear();
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_Path.clear();
}

void CStepPrefetch::Start(const std::string& path, const SGroupLayout& group, int nWant) {
    m_bStop = true;
    Join();
    m_Cache.Clear();
    m_bHolding = false;
    if (m_Path != path || !m_pFile) {
        if (m_pFile)
            std::fclose(m_pFile);
        m_pFile = std::fopen(path.c_str(), "rb");
        m_Path = m_pFile ? path : std::string();
        if (!m_pFile)
            return;
    }
    m_nGroup = group.nStart;
    m_nWant = nWant;
    try {
        m_Layout = group;
        m_nFed = 0;
        m_nNeeded = 1;
        m_Decoder.SetControl(&m_bStop, &m_nFed, &m_nNeeded);
        m_Thread = std::thread(&CStepPrefetch::Decode, this);
    } catch (const std::bad_alloc&) {
        return;
    } catch (const std::system_error&) {
        return;
    }
    m_bHolding = true;
}

void CStepPrefetch::Decode() {
    m_Decoder.Decode(m_pFile, m_Layout, m_nWant, true, m_Cache);
    // Its frames go back while nothing is decoded ahead.
    m_Decoder.Release();
}

bool CStepPrefetch::Collect(long nGroup, CPrevFrameCache& cache, SGroupLayout* pLayout) {
    if (!m_bHolding || m_nGroup != nGroup)
        return false;
    if (2 * m_nFed < m_nNeeded) {
        m_bStop = true;
        Join();
        m_Cache.Clear();
        m_bHolding = false;
        return false;
    }
    Join();
    m_bHolding = false;
    m_Cache.MoveInto(cache);
    try {
        *pLayout = m_Layout;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
