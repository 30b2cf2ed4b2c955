#include "engine/snapshot_requests.h"

#include <chrono>
#include <cstring>

int CSnapshotRequests::RequestNext(const char* pszDir) {
    std::lock_guard<std::mutex> lock(m_csCapture);
    if (!pszDir) {
        m_bCapture = false;
        return 1;
    }
    const size_t len = std::strlen(pszDir);
    if (len > size_t(kMaxCaptureDir))
        return 0;
    std::memcpy(m_szCaptureDir, pszDir, len + 1);
    m_bCapture = true;
    return 1;
}

int CSnapshotRequests::CaptureShown(const char* pszDir, int nWaitMs) {
    if (!pszDir)
        return 0;
    const size_t len = std::strlen(pszDir);
    if (len > size_t(kMaxCaptureDir))
        return 0;
    std::unique_lock<std::mutex> lock(m_csCapture);
    std::memcpy(m_szCaptureDir, pszDir, len + 1);
    m_bCapture = false;
    m_bCaptureShown = true;
    m_Wake.Set();
    const bool served = m_cvCapture.wait_for(lock, std::chrono::milliseconds(nWaitMs),
                                             [this] { return !m_bCaptureShown || m_bClosed; });
    if (!served || m_bCaptureShown) {
        m_bCaptureShown = false;
        return 0;
    }
    return m_nCaptureResult;
}

void CSnapshotRequests::Open() {
    std::lock_guard<std::mutex> lock(m_csCapture);
    m_bClosed = false;
}

void CSnapshotRequests::Close() {
    {
        std::lock_guard<std::mutex> lock(m_csCapture);
        m_bClosed = true;
    }
    m_cvCapture.notify_all();
}

bool CSnapshotRequests::TakeNext(char (&dir)[kDirBytes]) {
    std::lock_guard<std::mutex> lock(m_csCapture);
    if (!m_bCapture)
        return false;
    m_bCapture = false;
    std::memcpy(dir, m_szCaptureDir, sizeof dir);
    return true;
}

bool CSnapshotRequests::TakeShown(char (&dir)[kDirBytes]) {
    std::lock_guard<std::mutex> lock(m_csCapture);
    if (!m_bCaptureShown)
        return false;
    std::memcpy(dir, m_szCaptureDir, sizeof dir);
    return true;
}

void CSnapshotRequests::AnswerShown(int nResult) {
    {
        std::lock_guard<std::mutex> lock(m_csCapture);
        m_bCaptureShown = false;
        m_nCaptureResult = nResult;
    }
    m_cvCapture.notify_all();
}
