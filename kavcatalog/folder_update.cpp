#include "folder_update.h"

#include "header_walk.h"
#include "recording_summary.h"
#include "sql_statement.h"
#include "stream/recording_file.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// What the catalog holds of a file.
struct SKnownFile {
    int64_t llId = 0;
    int64_t llSize = 0;
    int64_t llMtime = 0;
    int64_t llHeadHash = 0;
    int64_t llScannedTo = 0;
    bool bRecording = false;
    bool bSeen = false;
};

// A file's start, to tell a grown file from one replaced by another.
constexpr int kHeadBytes = 4096;

int64_t HeadHash(int nFd) {
    uint8_t head[kHeadBytes];
    const ssize_t n = pread(nFd, head, sizeof head, 0);
    uint64_t h = 1469598103934665603ull;
    for (ssize_t i = 0; i < n; ++i)
        h = (h ^ head[i]) * 1099511628211ull;
    return int64_t(h >> 1);
}

int64_t MtimeOf(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class CFolderUpdate {
public:
    CFolderUpdate(CCatalogDb& db, const std::string& folder) : m_Db(db), m_Range(PathsOf(folder)) {}

    int Run(const std::string& folder);

private:
    bool LoadKnown();
    // One file: 1 a recording, 0 not one, -1 the database failed.
    int Update(const std::string& path, const struct stat& st);
    bool WriteWhole(const std::string& path, const struct stat& st, int64_t llHash);
    bool WriteGrowth(const std::string& path, const SKnownFile& known, const struct stat& st,
                     int nFd);
    bool PutRows(int64_t llId, const CRecordingSummary& summary);
    bool RemoveGone();
    bool DeleteRows(int64_t llId, bool bWithRecording);

    CCatalogDb& m_Db;
    SPathRange m_Range;
    std::unordered_map<std::string, SKnownFile> m_Known;
};

bool CFolderUpdate::LoadKnown() {
    CSqlStatement rows(m_Db.Handle(),
                       "SELECT path, id, size, mtime_ns, head_hash, scanned_to, channel"
                       " FROM recording WHERE path >= ? AND path < ?");
    if (!rows.Prepared())
        return false;
    rows.Bind(1, m_Range.first).Bind(2, m_Range.last);
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        SKnownFile& known = m_Known[rows.Text(0)];
        known.llId = rows.Int(1);
        known.llSize = rows.Int(2);
        known.llMtime = rows.Int(3);
        known.llHeadHash = rows.Int(4);
        known.llScannedTo = rows.Int(5);
        known.bRecording = !rows.Text(6).empty();
    }
    return rc == SQLITE_DONE;
}

int CFolderUpdate::Run(const std::string& folder) {
    if (!LoadKnown())
        return -1;
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int nResult = Update(folder, st);
        return nResult >= 0 && RemoveGone() ? nResult : -1;
    }
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return -1;
    int nRecordings = 0;
    for (const auto end = std::filesystem::recursive_directory_iterator(); it != end;
         it.increment(error)) {
        if (error)
            break;
        const std::string path = it->path().string();
        struct stat st;
        // Links are not followed: a link's target is catalogued where it lies.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int nResult = Update(path, st);
        if (nResult < 0)
            return -1;
        nRecordings += nResult;
    }
    return RemoveGone() ? nRecordings : -1;
}

int CFolderUpdate::Update(const std::string& path, const struct stat& st) {
    auto it = m_Known.find(path);
    if (it != m_Known.end()) {
        it->second.bSeen = true;
        if (it->second.llSize == st.st_size && it->second.llMtime == MtimeOf(st))
            return it->second.bRecording ? 1 : 0;
    }
    const int nFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0)
        return 0; // unreadable: passed over, and looked at again next time
    const int64_t llHash = HeadHash(nFd);
    bool bOk;
    bool bRecording = true;
    if (it != m_Known.end() && it->second.bRecording && it->second.llHeadHash == llHash &&
        st.st_size >= it->second.llScannedTo) {
        bOk = WriteGrowth(path, it->second, st, nFd);
    } else {
        close(nFd);
        CRecordingFile recording;
        bRecording = recording.Open(path.c_str()) == ERecordingRefusal::None;
        bOk = WriteWhole(path, st, bRecording ? llHash : 0);
        return bOk ? (bRecording ? 1 : 0) : -1;
    }
    close(nFd);
    return bOk ? 1 : -1;
}

bool CFolderUpdate::DeleteRows(int64_t llId, bool bWithRecording) {
    CSqlStatement keys(m_Db.Handle(), "DELETE FROM key_frame WHERE recording_id = ?");
    CSqlStatement seconds(m_Db.Handle(), "DELETE FROM activity WHERE recording_id = ?");
    CSqlStatement file(m_Db.Handle(), "DELETE FROM recording WHERE id = ?");
    return keys.Bind(1, llId).Run() && seconds.Bind(1, llId).Run() &&
           (!bWithRecording || file.Bind(1, llId).Run());
}

bool CFolderUpdate::PutRows(int64_t llId, const CRecordingSummary& summary) {
    CSqlStatement key(m_Db.Handle(), "INSERT INTO key_frame (recording_id, file_offset, stamp_us)"
                                     " VALUES (?, ?, ?) ON CONFLICT (recording_id, file_offset)"
                                     " DO NOTHING");
    for (const SKeyFrame& k : summary.KeyFrames())
        if (!key.Bind(1, llId).Bind(2, k.llOffset).Bind(3, k.llTime).Run())
            return false;
    CSqlStatement second(
        m_Db.Handle(), "INSERT INTO activity (recording_id, second, video_bytes) VALUES (?, ?, ?)"
                       " ON CONFLICT (recording_id, second)"
                       " DO UPDATE SET video_bytes = activity.video_bytes + excluded.video_bytes");
    for (const SSecondBytes& s : summary.Seconds())
        if (!second.Bind(1, llId).Bind(2, s.llSecond).Bind(3, s.llBytes).Run())
            return false;
    return true;
}

// The file is read whole and its rows written anew; a file that is no
// recording keeps a row of its own so that it is not read again unchanged.
bool CFolderUpdate::WriteWhole(const std::string& path, const struct stat& st, int64_t llHash) {
    const bool bRecording = llHash != 0;
    const int nFd = bRecording ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
    if (bRecording && nFd < 0)
        return true;
    CHeaderWalk walk(nFd);
    CRecordingSummary summary(walk);
    int64_t llScannedTo = 0;
    if (bRecording) {
        llScannedTo = walk.Walk(0, st.st_size, summary);
        close(nFd);
        if (llScannedTo < 0 || !summary.HasVideo())
            return true; // unreadable or changed while read: looked at next time
    }
    if (!m_Db.Begin())
        return false;
    CSqlStatement old(m_Db.Handle(), "SELECT id FROM recording WHERE path = ?");
    old.Bind(1, path);
    const bool bReplace = old.Step() == SQLITE_ROW;
    const int64_t llOldId = bReplace ? old.Int(0) : 0;
    old.Reset();
    CSqlStatement add(
        m_Db.Handle(),
        "INSERT INTO recording (id, path, size, mtime_ns, head_hash, scanned_to,"
        " channel, first_us, last_us, width, height)"
        " SELECT COALESCE(MAX(id), 0) + 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? FROM recording");
    add.Bind(1, path).Bind(2, int64_t(st.st_size)).Bind(3, MtimeOf(st)).Bind(4, llHash);
    add.Bind(5, llScannedTo)
        .Bind(6, bRecording ? std::string(1, summary.Channel()) : std::string());
    add.Bind(7, summary.FirstTime()).Bind(8, summary.LastTime());
    add.Bind(9, int64_t(summary.Width())).Bind(10, int64_t(summary.Height()));
    bool bOk = (!bReplace || DeleteRows(llOldId, true)) && add.Run();
    old.Bind(1, path);
    bOk = bOk && old.Step() == SQLITE_ROW && PutRows(old.Int(0), summary);
    old.Reset();
    if (!bOk || !m_Db.Commit()) {
        m_Db.Rollback();
        return false;
    }
    return true;
}

// A grown recording is read on from where the last walk stopped; another
// process that read it on meanwhile makes this one's rows go unwritten.
bool CFolderUpdate::WriteGrowth(const std::string& path, const SKnownFile& known,
                                const struct stat& st, int nFd) {
    CHeaderWalk walk(nFd);
    CRecordingSummary summary(walk);
    const int64_t llScannedTo = walk.Walk(known.llScannedTo, st.st_size, summary);
    if (llScannedTo < 0)
        return true;
    if (!m_Db.Begin())
        return false;
    CSqlStatement grow(m_Db.Handle(), "UPDATE recording SET size = ?, mtime_ns = ?, scanned_to = ?,"
                                      " last_us = CASE WHEN ? = 1 THEN ? ELSE last_us END"
                                      " WHERE id = ? AND scanned_to = ? AND path = ?");
    grow.Bind(1, int64_t(st.st_size)).Bind(2, MtimeOf(st)).Bind(3, llScannedTo);
    grow.Bind(4, int64_t(summary.HasVideo() ? 1 : 0)).Bind(5, summary.LastTime());
    grow.Bind(6, known.llId).Bind(7, known.llScannedTo).Bind(8, path);
    bool bOk = grow.Run();
    const bool bMine = bOk && sqlite3_changes(m_Db.Handle()) == 1;
    bOk = bOk && (!bMine || PutRows(known.llId, summary));
    if (!bOk || !m_Db.Commit()) {
        m_Db.Rollback();
        return false;
    }
    return true;
}

bool CFolderUpdate::RemoveGone() {
    std::vector<int64_t> gone;
    for (const auto& [path, known] : m_Known)
        if (!known.bSeen)
            gone.push_back(known.llId);
    if (gone.empty())
        return true;
    if (!m_Db.Begin())
        return false;
    for (const int64_t llId : gone) {
        if (!DeleteRows(llId, true)) {
            m_Db.Rollback();
            return false;
        }
    }
    return m_Db.Commit();
}

} // namespace

SPathRange PathsOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return {path, path + '\x01'}; // the path itself and nothing longer
    // Every path below "a/b" begins "a/b/", and all of them sort before "a/b0".
    const std::string base = path == "/" ? std::string() : path;
    return {base + "/", base + "0"};
}

int UpdateFolder(CCatalogDb& db, const std::string& folder) {
    return CFolderUpdate(db, folder).Run(folder);
}
