#include "catalog_queries.h"

#include "sql_statement.h"

#include <algorithm>

std::string CCatalogQueries::FolderFilter(const char* pszPathColumn) const {
    std::string filter = "(";
    for (size_t i = 0; i < m_Folders.size(); ++i) {
        if (i)
            filter += " OR ";
        filter += std::string("(") + pszPathColumn + " >= ? AND " + pszPathColumn + " < ?)";
    }
    return filter + ")";
}

int CCatalogQueries::BindFolders(CSqlStatement& statement, int nFirst) const {
    for (const SPathRange& range : m_Folders) {
        statement.Bind(nFirst++, range.first);
        statement.Bind(nFirst++, range.last);
    }
    return nFirst;
}

namespace {

const char kRowColumns[] =
    "SELECT r.id, r.path, r.size, r.channel, r.first_us, r.last_us, r.width, r.height,"
    " r.key_frames, r.scanned_to FROM recording r ";

SRecordingRow RowOf(const CSqlStatement& s) {
    SRecordingRow row;
    row.llId = s.Int(0);
    row.path = s.Text(1);
    row.llSize = s.Int(2);
    row.channel = s.Text(3);
    row.llFirstTime = s.Int(4);
    row.llLastTime = s.Int(5);
    row.nWidth = int(s.Int(6));
    row.nHeight = int(s.Int(7));
    row.nKeyFrames = int(s.Int(8));
    row.llReadTo = s.Int(9);
    return row;
}

} // namespace

bool CCatalogQueries::Recordings(const std::string& channel,
                                 std::vector<SRecordingRow>* pRows) const {
    pRows->clear();
    if (m_Folders.empty())
        return true;
    CSqlStatement s(m_Db.Handle(), std::string(kRowColumns) +
                                       "WHERE r.channel <> '' AND (? = '' OR r.channel = ?) AND " +
                                       FolderFilter("r.path") +
                                       " ORDER BY r.channel, r.first_us, r.path");
    if (!s.Prepared())
        return false;
    s.Bind(1, channel).Bind(2, channel);
    BindFolders(s, 3);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        pRows->push_back(RowOf(s));
    return rc == SQLITE_DONE;
}

bool CCatalogQueries::RecordingAt(const std::string& channel, int64_t llTime, SRecordingRow* pRow,
                                  bool* pInGap) const {
    if (m_Folders.empty() || channel.empty())
        return false;
    const std::string where = "WHERE r.channel = ? AND " + FolderFilter("r.path");
    CSqlStatement at(m_Db.Handle(), std::string(kRowColumns) + where +
                                        " AND r.first_us <= ? AND r.last_us >= ?"
                                        " ORDER BY r.first_us, r.path LIMIT 1");
    CSqlStatement next(m_Db.Handle(),
                       std::string(kRowColumns) + where +
                           " AND r.first_us > ? ORDER BY r.first_us, r.path LIMIT 1");
    for (CSqlStatement* s : {&at, &next}) {
        if (!s->Prepared())
            return false;
        s->Bind(1, channel);
        const int n = BindFolders(*s, 2);
        s->Bind(n, llTime);
        if (s == &at)
            s->Bind(n + 1, llTime);
        if (s->Step() == SQLITE_ROW) {
            *pRow = RowOf(*s);
            *pInGap = s == &next;
            return true;
        }
    }
    return false;
}

namespace {

// The offset and stamp of the first key frame a statement answers.
bool FirstKeyFrame(CSqlStatement& s, int64_t* pOffset, int64_t* pStamp) {
    if (s.Step() != SQLITE_ROW)
        return false;
    *pOffset = s.Int(0);
    *pStamp = s.Int(1);
    return true;
}

} // namespace

bool CCatalogQueries::KeyFrameAt(int64_t llId, int64_t llTime, int64_t* pOffset,
                                 int64_t* pStamp) const {
    CSqlStatement before(m_Db.Handle(), "SELECT file_offset, stamp_us FROM key_frame"
                                        " WHERE recording_id = ? AND stamp_us <= ?"
                                        " ORDER BY stamp_us DESC, file_offset DESC LIMIT 1");
    CSqlStatement first(m_Db.Handle(), "SELECT file_offset, stamp_us FROM key_frame"
                                       " WHERE recording_id = ? ORDER BY file_offset LIMIT 1");
    before.Bind(1, llId).Bind(2, llTime);
    first.Bind(1, llId);
    return FirstKeyFrame(before, pOffset, pStamp) || FirstKeyFrame(first, pOffset, pStamp);
}

bool CCatalogQueries::KeyFrameAfter(int64_t llId, int64_t llTime, int64_t* pOffset,
                                    int64_t* pStamp) const {
    CSqlStatement after(m_Db.Handle(), "SELECT file_offset, stamp_us FROM key_frame"
                                       " WHERE recording_id = ? AND stamp_us > ?"
                                       " ORDER BY stamp_us, file_offset LIMIT 1");
    after.Bind(1, llId).Bind(2, llTime);
    return FirstKeyFrame(after, pOffset, pStamp);
}

bool CCatalogQueries::RecordingOf(const std::string& path, SRecordingRow* pRow) const {
    if (m_Folders.empty())
        return false;
    CSqlStatement s(m_Db.Handle(), std::string(kRowColumns) +
                                       "WHERE r.channel <> '' AND r.path = ? AND " +
                                       FolderFilter("r.path"));
    if (!s.Prepared())
        return false;
    s.Bind(1, path);
    BindFolders(s, 2);
    if (s.Step() != SQLITE_ROW)
        return false;
    *pRow = RowOf(s);
    return true;
}

bool CCatalogQueries::ActivityUnits(const std::string& channel, int nSpan, int64_t llFrom,
                                    int64_t llTo, std::vector<SActivityUnit>* pUnits) const {
    pUnits->clear();
    if (m_Folders.empty())
        return true;
    CSqlStatement s(
        m_Db.Handle(),
        "SELECT a.start_second, MAX(a.video_bytes), MAX(a.seconds), MAX(a.peak_bytes)"
        " FROM activity a JOIN recording r ON r.id = a.recording_id"
        " WHERE r.channel = ? AND a.span = ? AND a.start_second >= ? AND a.start_second < ? AND " +
            FolderFilter("r.path") + " GROUP BY a.start_second ORDER BY a.start_second");
    if (!s.Prepared())
        return false;
    s.Bind(1, channel).Bind(2, int64_t(nSpan)).Bind(3, llFrom).Bind(4, llTo);
    BindFolders(s, 5);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        pUnits->push_back({s.Int(0), s.Int(1), s.Int(2), s.Int(3)});
    return rc == SQLITE_DONE;
}

std::vector<SGap> ChannelGaps(const std::vector<SRecordingRow>& rows, int64_t llGap) {
    std::vector<SGap> gaps;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].channel == rows[i - 1].channel) {
            int64_t& llCovered = gaps.back().llFrom;
            if (rows[i].llFirstTime - llCovered > llGap) {
                gaps.back().llTo = rows[i].llFirstTime;
                gaps.push_back({rows[i].channel, rows[i].llLastTime, 0});
            } else {
                llCovered = std::max(llCovered, rows[i].llLastTime);
            }
        } else {
            if (!gaps.empty())
                gaps.pop_back();
            gaps.push_back({rows[i].channel, rows[i].llLastTime, 0});
        }
    }
    if (!gaps.empty())
        gaps.pop_back();
    return gaps;
}

std::vector<SChannelSpan> ChannelSpans(const std::vector<SRecordingRow>& rows, int64_t llGap) {
    std::vector<SChannelSpan> spans;
    int64_t llCoveredTo = 0;
    for (const SRecordingRow& row : rows) {
        if (spans.empty() || spans.back().channel != row.channel) {
            spans.push_back({row.channel, 0, row.llFirstTime, row.llLastTime, 0, 0});
            llCoveredTo = row.llFirstTime;
        }
        SChannelSpan& span = spans.back();
        ++span.nRecordings;
        const int64_t llStart = std::max(row.llFirstTime, llCoveredTo);
        if (row.llLastTime > llStart)
            span.llRecordedTime += row.llLastTime - llStart;
        llCoveredTo = std::max(llCoveredTo, row.llLastTime);
        span.llLastTime = std::max(span.llLastTime, row.llLastTime);
    }
    for (const SGap& gap : ChannelGaps(rows, llGap))
        for (SChannelSpan& span : spans)
            span.nGaps += span.channel == gap.channel;
    return spans;
}
