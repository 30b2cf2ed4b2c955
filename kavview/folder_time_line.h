#pragma once

#include "kavcatalog.h"
#include "time_line_panel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// A recorder's folder opened as a time line: the user's catalog of it, read
// on a thread of its own (a first look at a large folder takes seconds), and
// the panel that draws it. A click on the panel says which recording to play
// from where; while a recording plays, the folder tells which one comes
// next and whether a gap lies between them.
class CFolderTimeLine : public QObject {
    Q_OBJECT
public:
    explicit CFolderTimeLine(QObject* pParent = nullptr);
    ~CFolderTimeLine() override;

    // Starts reading the folder; Read or Failed follows on this object's
    // thread. A folder read meanwhile is dropped. False when the catalog
    // cannot be opened.
    bool Open(const QString& strFolder);
    bool IsOpen() const { return m_pCatalog != nullptr && !m_bReading; }
    const QString& Folder() const { return m_strFolder; }
    CTimeLinePanel& Panel() { return m_Panel; }

    // Where playing goes on after the recording at strPath: the channel's
    // next recording that has footage past its end, from *pStartOffset (0:
    // its start; where it overlaps this one, its first key frame after this
    // one's end, so that the same minutes play once); empty when none.
    // *pGap tells whether a gap lies between them, from *pGapFrom to *pGapTo.
    QString NextAfter(const QString& strPath, bool* pGap, int64_t* pGapFrom, int64_t* pGapTo,
                      int64_t* pStartOffset) const;

    // The folder's channels, in name order; none while it is being read.
    QStringList Channels() const;
    // Where the channel's footage at llTime lies (see KV_CATALOG_FindTime);
    // false when no recording of it ends at or after that time.
    bool FindTime(const QString& strChannel, int64_t llTime, KV_CATALOG_PLACE* pPlace) const;

signals:
    void Read(int nRecordings);
    void Failed();
    // The recording to play, from its key frame at llOffset (stamped
    // llKeyTime) on; bInGap when the time clicked lies in a gap before it.
    void PlayFrom(QString strPath, qint64 llOffset, qint64 llKeyTime, bool bInGap);

private:
    void OnPanelClick(const QString& strChannel, qint64 llTime);
    void Finish(int nRecordings);

    std::unique_ptr<KV_CATALOG, decltype(&KV_CATALOG_Close)> m_pCatalog{nullptr, KV_CATALOG_Close};
    CTimeLinePanel m_Panel;
    QString m_strFolder;
    std::thread m_Reader;
    std::atomic<bool> m_bReading{false};
};
