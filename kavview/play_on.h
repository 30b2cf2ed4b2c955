#pragma once

#include "kavplay.h"

#include <QString>

#include <cstdint>

class CFolderTimeLine;

// A handle that plays on through a recorder's folder: the channel's next
// recording waits in the library (KV_H264_SetNextFile) and becomes the one
// played when the handle reaches it. The dialog's single view and each cell
// of the grid keep one.
class CPlayOn {
public:
    // Queues the folder's recording after strPath for the handle; with no
    // folder, or none after it, nothing waits.
    void Queue(KV_HANDLE hPlay, const CFolderTimeLine* pFolder, const QString& strPath);
    // Whether the handle now shows the recording queued (its played stamp
    // has reached the queued one's first); it is then Next(), and nothing
    // waits until the next Queue.
    bool WentOn(KV_HANDLE hPlay);

    const QString& Next() const { return m_strNext; }
    // A gap of the channel lay before Next(), from GapFrom() to GapTo()
    // (Next()'s first stamp, also where no gap lay).
    bool Gap() const { return m_bGap; }
    int64_t GapFrom() const { return m_llGapFrom; }
    int64_t GapTo() const { return m_llGapTo; }

private:
    QString m_strNext;
    bool m_bGap = false;
    int64_t m_llGapFrom = 0;
    int64_t m_llGapTo = 0;
    bool m_bWaiting = false;
};
