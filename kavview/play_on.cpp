#include "play_on.h"

#include "folder_time_line.h"

#include <QFile>

void CPlayOn::Queue(KV_HANDLE hPlay, const CFolderTimeLine* pFolder, const QString& strPath) {
    m_bWaiting = false;
    m_strNext.clear();
    if (!pFolder || !hPlay)
        return;
    int64_t llStartOffset = 0;
    m_strNext = pFolder->NextAfter(strPath, &m_bGap, &m_llGapFrom, &m_llGapTo, &llStartOffset);
    m_bWaiting =
        !m_strNext.isEmpty() &&
        KV_H264_SetNextFile(hPlay, QFile::encodeName(m_strNext).constData(), llStartOffset);
}

bool CPlayOn::WentOn(KV_HANDLE hPlay) {
    char szPath[4096];
    if (!m_bWaiting || KV_H264_GetFileName(hPlay, szPath, sizeof szPath) <= 0 ||
        QFile::decodeName(szPath) != m_strNext)
        return false;
    // The library reads on into the next recording before the last pictures
    // of this one (and a gap's second) have shown: the next one's name,
    // length and gap are for when its pictures show.
    int64_t llStamp = 0;
    if (KV_H264_GetPlayedStamp(hPlay, &llStamp) && llStamp < m_llGapTo)
        return false;
    m_bWaiting = false;
    return true;
}
