#include "folder_time_line.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <vector>

CFolderTimeLine::CFolderTimeLine(QObject* pParent) : QObject(pParent) {
    connect(&m_Panel, &CTimeLinePanel::PlayAt, this, &CFolderTimeLine::OnPanelClick);
}

CFolderTimeLine::~CFolderTimeLine() {
    if (m_Reader.joinable())
        m_Reader.join();
}

bool CFolderTimeLine::Open(const QString& strFolder) {
    if (m_Reader.joinable())
        m_Reader.join();
    m_pCatalog.reset(KV_CATALOG_Open(nullptr));
    if (!m_pCatalog)
        return false;
    m_strFolder = strFolder;
    m_bReading = true;
    // The catalog is used by the reading thread alone until Finish.
    KV_CATALOG* pCatalog = m_pCatalog.get();
    const QByteArray folder = QFile::encodeName(strFolder);
    m_Reader = std::thread([this, pCatalog, folder] {
        const int nFound = KV_CATALOG_AddFolder(pCatalog, folder.constData());
        QMetaObject::invokeMethod(
            this, [this, nFound] { Finish(nFound); }, Qt::QueuedConnection);
    });
    return true;
}

void CFolderTimeLine::Finish(int nRecordings) {
    m_Reader.join();
    m_bReading = false;
    if (nRecordings <= 0 || !m_Panel.SetCatalog(m_pCatalog.get())) {
        emit Failed();
        return;
    }
    emit Read(nRecordings);
}

void CFolderTimeLine::OnPanelClick(const QString& strChannel, qint64 llTime) {
    KV_CATALOG_PLACE place;
    if (!FindTime(strChannel, llTime, &place))
        return;
    emit PlayFrom(QFile::decodeName(place.szPath), place.llOffset, place.llKeyTime,
                  place.bInGap != 0);
}

bool CFolderTimeLine::FindTime(const QString& strChannel, int64_t llTime,
                               KV_CATALOG_PLACE* pPlace) const {
    const QByteArray channel = strChannel.toUtf8();
    return IsOpen() && KV_CATALOG_FindTime(m_pCatalog.get(), channel.constData(), llTime, pPlace);
}

QStringList CFolderTimeLine::Channels() const {
    QStringList names;
    if (!IsOpen())
        return names;
    const int nChannels = KV_CATALOG_GetChannels(m_pCatalog.get(), nullptr, 0);
    std::vector<KV_CATALOG_CHANNEL> channels(static_cast<size_t>(std::max(0, nChannels)));
    const int nRead = KV_CATALOG_GetChannels(m_pCatalog.get(), channels.data(), nChannels);
    for (int n = 0; n < std::min(nRead, nChannels); ++n)
        names << QString::fromUtf8(channels[n].szName);
    return names;
}

QString CFolderTimeLine::NextAfter(const QString& strPath, bool* pGap, int64_t* pGapFrom,
                                   int64_t* pGapTo, int64_t* pStartOffset) const {
    *pGap = false;
    *pStartOffset = 0;
    if (!IsOpen())
        return QString();
    const QByteArray path = QFile::encodeName(strPath);
    const int nChannels = KV_CATALOG_GetChannels(m_pCatalog.get(), nullptr, 0);
    std::vector<KV_CATALOG_CHANNEL> channels(static_cast<size_t>(std::max(0, nChannels)));
    KV_CATALOG_GetChannels(m_pCatalog.get(), channels.data(), nChannels);
    std::vector<KV_CATALOG_RECORDING> recordings;
    for (const KV_CATALOG_CHANNEL& c : channels) {
        recordings.resize(static_cast<size_t>(std::max(0, c.nRecordings)));
        const int n = KV_CATALOG_GetRecordings(m_pCatalog.get(), c.szName, recordings.data(),
                                               int(recordings.size()));
        recordings.resize(static_cast<size_t>(std::clamp(n, 0, int(recordings.size()))));
        const auto it =
            std::find_if(recordings.begin(), recordings.end(),
                         [&](const KV_CATALOG_RECORDING& r) { return path == r.szPath; });
        if (it == recordings.end())
            continue;
        // Recordings by their first stamps: the first after this one that
        // still has footage past its end (the same minutes copied twice
        // play once).
        for (auto next = it + 1; next != recordings.end(); ++next) {
            if (next->llLastTime <= it->llLastTime)
                continue;
            int64_t llKeyTime = 0;
            if (next->llFirstTime <= it->llLastTime &&
                !KV_CATALOG_FindKeyFrame(m_pCatalog.get(), next->szPath, it->llLastTime,
                                         KV_CATALOG_AFTER, pStartOffset, &llKeyTime))
                continue;
            *pGap = next->llFirstTime - it->llLastTime > KV_CATALOG_GAP_US;
            *pGapFrom = it->llLastTime;
            *pGapTo = next->llFirstTime;
            return QFile::decodeName(next->szPath);
        }
        return QString();
    }
    return QString();
}
