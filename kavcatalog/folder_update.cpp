#include "folder_update.h"

#include "activity_figure.h"
#include "disk_queue.h"
#include "header_walk.h"
#include "recording_summary.h"
#include "sql_statement.h"
#include "stream/recording_file.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>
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
    int64_t llTailHash = 0;
    int64_t llScannedTo = 0;
    bool bRecording = false;
    bool bSeen = false;
};

// A file to read: new, or changed since the catalog saw it.
struct SFileJob {
    std::string path;
    struct stat st;
    const SKnownFile* pKnown; // null for a new file
};

// What reading a file found.
struct SFileRead {
    enum class Kind {
        Unreadable,   // passed over, looked at again next time
        NotRecording, // remembered, so that it is not read again unchanged
        Whole,        // a recording read from its start
        Growth,       // a known recording read on from where it was left
    } kind = Kind::Unreadable;
    int64_t llHash = 0;
    int64_t llTailHash = 0;
    int64_t llScannedTo = 0;
    SRecordingFacts facts;
};

// A file's start, and the bytes before where it was read to, to tell a
// grown file from one cut shorter or replaced by another, also one that
// begins with the same bytes.
constexpr int kHashBytes = 4096;
// Files read before their rows are written.
constexpr size_t kBatch = 256;

// Files read at once. A recording's walk is a chain of reads, each waiting
// for the one before, with a few reads ahead of it: the walks keep the
// disk's queue full when there are about as many of them as the queue holds
// reads, whatever the number of processors (they mostly wait).
size_t ReadersFor(const std::string& folder) {
    const int nReadsPerWalk = 1 + CGlanceGuess::kMostAhead;
    return size_t(std::clamp(DiskQueueDepth(folder, 64) / nReadsPerWalk, 8, 64));
}

// A hash of the kHashBytes bytes that end at llEnd (or of all before it).
int64_t BytesHash(int nFd, int64_t llEnd) {
    uint8_t bytes[kHashBytes];
    const int64_t llFrom = std::max<int64_t>(0, llEnd - kHashBytes);
    const ssize_t n = pread(nFd, bytes, size_t(llEnd - llFrom), off_t(llFrom));
    uint64_t h = 1469598103934665603ull;
    for (ssize_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return int64_t(h >> 1) | 1; // never 0, which marks no recording
}

// The first second of the unit of nSpan seconds that llSecond lies in.
int64_t UnitStart(int64_t llSecond, int nSpan) {
    return llSecond - ((llSecond % nSpan) + nSpan) % nSpan;
}

int64_t MtimeOf(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

SFileRead ReadJob(const SFileJob& job) {
    SFileRead read;
    const int nFd = open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0)
        return read;
    read.llHash = BytesHash(nFd, std::min<int64_t>(kHashBytes, job.st.st_size));
    const SKnownFile* pKnown = job.pKnown;
    const bool bGrowth = pKnown && pKnown->bRecording && pKnown->llHeadHash == read.llHash &&
                         job.st.st_size >= pKnown->llScannedTo &&
                         pKnown->llTailHash == BytesHash(nFd, pKnown->llScannedTo);
    if (!bGrowth) {
        CRecordingFile recording;
        if (recording.Open(job.path.c_str()) != ERecordingRefusal::None) {
            close(nFd);
            read.kind = SFileRead::Kind::NotRecording;
            return read;
        }
    }
    CHeaderWalk walk(nFd);
    CRecordingSummary summary(walk);
    read.llScannedTo = walk.Walk(bGrowth ? pKnown->llScannedTo : 0, job.st.st_size, summary);
    read.llTailHash = read.llScannedTo < 0 ? 0 : BytesHash(nFd, read.llScannedTo);
    close(nFd);
    // Unreadable, or changed while read (a recording without video now):
    // looked at again next time.
    if (read.llScannedTo < 0 || (!bGrowth && summary.Facts().nVideoChunks == 0))
        return read;
    read.kind = bGrowth ? SFileRead::Kind::Growth : SFileRead::Kind::Whole;
    read.facts = summary.TakeFacts();
    return read;
}

// Reads the jobs on up to nReaders threads; the results in the jobs' order.
std::vector<SFileRead> ReadJobs(const std::vector<SFileJob>& jobs, size_t nReaders) {
    std::vector<SFileRead> reads(jobs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();)
            reads[i] = ReadJob(jobs[i]);
    };
    std::vector<std::thread> threads;
    const size_t nThreads = std::min(nReaders, jobs.size());
    for (size_t t = 1; t < nThreads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return reads;
}

class CFolderUpdate {
public:
    CFolderUpdate(CCatalogDb& db, const std::string& folder)
        : m_Db(db), m_Range(PathsOf(folder)), m_nReaders(ReadersFor(folder)) {}

    int Run(const std::string& folder);

private:
    bool LoadKnown();
    // The file's count as a recording when unchanged (0 or 1); -1 when it
    // must be read, and is queued.
    int Look(const std::string& path, const struct stat& st);
    // Reads the queued files and writes what they hold; the recordings among
    // them, or -1 when the database failed.
    int Flush();
    bool Write(const SFileJob& job, SFileRead& read);
    bool WriteWhole(const SFileJob& job, const SFileRead& read);
    bool WriteGrowth(const SFileJob& job, const SFileRead& read);
    bool PutRows(int64_t llId, const SRecordingFacts& facts);
    bool RemoveGone();
    bool DeleteRows(int64_t llId);

    CCatalogDb& m_Db;
    SPathRange m_Range;
    size_t m_nReaders;
    std::unordered_map<std::string, SKnownFile> m_Known;
    std::vector<SFileJob> m_Jobs;
};

bool CFolderUpdate::LoadKnown() {
    CSqlStatement rows(m_Db.Handle(),
                       "SELECT path, id, size, mtime_ns, head_hash, tail_hash, scanned_to, channel"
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
        known.llTailHash = rows.Int(5);
        known.llScannedTo = rows.Int(6);
        known.bRecording = !rows.Text(7).empty();
    }
    return rc == SQLITE_DONE;
}

int CFolderUpdate::Run(const std::string& folder) {
    if (!LoadKnown())
        return -1;
    int nRecordings = 0;
    auto take = [&](const std::string& path, const struct stat& st) {
        const int nLook = Look(path, st);
        if (nLook >= 0) {
            nRecordings += nLook;
            return true;
        }
        if (m_Jobs.size() < kBatch)
            return true;
        const int nFlushed = Flush();
        nRecordings += std::max(0, nFlushed);
        return nFlushed >= 0;
    };
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (!take(folder, st))
            return -1;
    } else {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, error);
        if (error)
            return -1;
        for (const auto end = std::filesystem::recursive_directory_iterator(); it != end;
             it.increment(error)) {
            if (error)
                break;
            const std::string path = it->path().string();
            // Links are not followed: a link's target is catalogued where it lies.
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !take(path, st))
                return -1;
        }
    }
    const int nFlushed = Flush();
    if (nFlushed < 0 || !RemoveGone())
        return -1;
    return nRecordings + nFlushed;
}

int CFolderUpdate::Look(const std::string& path, const struct stat& st) {
    auto it = m_Known.find(path);
    if (it != m_Known.end()) {
        it->second.bSeen = true;
        if (it->second.llSize == st.st_size && it->second.llMtime == MtimeOf(st))
            return it->second.bRecording ? 1 : 0;
    }
    m_Jobs.push_back({path, st, it != m_Known.end() ? &it->second : nullptr});
    return -1;
}

int CFolderUpdate::Flush() {
    std::vector<SFileRead> reads = ReadJobs(m_Jobs, m_nReaders);
    int nRecordings = 0;
    for (size_t i = 0; i < m_Jobs.size(); ++i) {
        if (!Write(m_Jobs[i], reads[i]))
            return -1;
        nRecordings +=
            reads[i].kind == SFileRead::Kind::Whole || reads[i].kind == SFileRead::Kind::Growth;
    }
    m_Jobs.clear();
    return nRecordings;
}

bool CFolderUpdate::Write(const SFileJob& job, SFileRead& read) {
    switch (read.kind) {
    case SFileRead::Kind::Unreadable:
        return true;
    case SFileRead::Kind::Growth:
        return WriteGrowth(job, read);
    case SFileRead::Kind::NotRecording:
        read.llHash = 0;
        read.facts = SRecordingFacts();
        return WriteWhole(job, read);
    case SFileRead::Kind::Whole:
        return WriteWhole(job, read);
    }
    return true;
}

bool CFolderUpdate::DeleteRows(int64_t llId) {
    CSqlStatement keys(m_Db.Handle(), "DELETE FROM key_frame WHERE recording_id = ?");
    CSqlStatement seconds(m_Db.Handle(), "DELETE FROM activity WHERE recording_id = ?");
    CSqlStatement file(m_Db.Handle(), "DELETE FROM recording WHERE id = ?");
    return keys.Bind(1, llId).Run() && seconds.Bind(1, llId).Run() && file.Bind(1, llId).Run();
}

// The seconds are added to those already held (a recording read on may go
// on within its last second); the longer units they touch are then made
// again from the seconds, so that a second counts once and a unit's busiest
// second is a whole second.
bool CFolderUpdate::PutRows(int64_t llId, const SRecordingFacts& facts) {
    CSqlStatement key(m_Db.Handle(), "INSERT INTO key_frame (recording_id, file_offset, stamp_us)"
                                     " VALUES (?, ?, ?) ON CONFLICT (recording_id, file_offset)"
                                     " DO NOTHING");
    for (const SKeyFrame& k : facts.keyFrames)
        if (!key.Bind(1, llId).Bind(2, k.llOffset).Bind(3, k.llTime).Run())
            return false;
    if (facts.seconds.empty())
        return true;
    CSqlStatement second(
        m_Db.Handle(),
        "INSERT INTO activity (recording_id, span, start_second, video_bytes, seconds,"
        " peak_bytes) VALUES (?, 1, ?, ?, 1, ?)"
        " ON CONFLICT (recording_id, span, start_second) DO UPDATE SET"
        " video_bytes = activity.video_bytes + excluded.video_bytes,"
        " peak_bytes = activity.peak_bytes + excluded.peak_bytes");
    int64_t llFirst = facts.seconds.front().llSecond, llLast = llFirst;
    for (const SSecondBytes& s : facts.seconds) {
        if (!second.Bind(1, llId).Bind(2, s.llSecond).Bind(3, s.llBytes).Bind(4, s.llBytes).Run())
            return false;
        llFirst = std::min(llFirst, s.llSecond);
        llLast = std::max(llLast, s.llSecond);
    }
    CSqlStatement unit(
        m_Db.Handle(),
        "INSERT INTO activity (recording_id, span, start_second, video_bytes, seconds,"
        " peak_bytes)"
        " SELECT recording_id, ?, start_second - ((start_second % ?) + ?) % ? AS unit_start,"
        " SUM(video_bytes), COUNT(*), MAX(video_bytes) FROM activity"
        " WHERE recording_id = ? AND span = 1 AND start_second >= ? AND start_second < ?"
        " GROUP BY recording_id, unit_start"
        " ON CONFLICT (recording_id, span, start_second) DO UPDATE SET"
        " video_bytes = excluded.video_bytes, seconds = excluded.seconds,"
        " peak_bytes = excluded.peak_bytes");
    for (const int nSpan : kActivitySpans) {
        if (nSpan == 1)
            continue;
        const int64_t llSpan = nSpan;
        unit.Bind(1, llSpan).Bind(2, llSpan).Bind(3, llSpan).Bind(4, llSpan).Bind(5, llId);
        if (!unit.Bind(6, UnitStart(llFirst, nSpan))
                 .Bind(7, UnitStart(llLast, nSpan) + llSpan)
                 .Run())
            return false;
    }
    return true;
}

// The file's rows are written anew; a file that is no recording (hash 0)
// keeps a row of its own so that it is not read again unchanged.
bool CFolderUpdate::WriteWhole(const SFileJob& job, const SFileRead& read) {
    const bool bRecording = read.llHash != 0;
    const SRecordingFacts& facts = read.facts;
    if (!m_Db.Begin())
        return false;
    CSqlStatement old(m_Db.Handle(), "SELECT id FROM recording WHERE path = ?");
    old.Bind(1, job.path);
    const bool bReplace = old.Step() == SQLITE_ROW;
    const int64_t llOldId = bReplace ? old.Int(0) : 0;
    old.Reset();
    CSqlStatement add(
        m_Db.Handle(),
        "INSERT INTO recording (id, path, size, mtime_ns, head_hash, tail_hash, scanned_to,"
        " channel, first_us, last_us, width, height, key_frames)"
        " SELECT COALESCE(MAX(id), 0) + 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? FROM recording");
    add.Bind(1, job.path)
        .Bind(2, int64_t(job.st.st_size))
        .Bind(3, MtimeOf(job.st))
        .Bind(4, read.llHash)
        .Bind(5, read.llTailHash);
    add.Bind(6, read.llScannedTo)
        .Bind(7, bRecording ? std::string(1, facts.cChannel) : std::string());
    add.Bind(8, facts.llFirstTime).Bind(9, facts.llLastTime);
    add.Bind(10, int64_t(facts.nWidth)).Bind(11, int64_t(facts.nHeight));
    add.Bind(12, int64_t(facts.keyFrames.size()));
    bool bOk = (!bReplace || DeleteRows(llOldId)) && add.Run();
    old.Bind(1, job.path);
    bOk = bOk && old.Step() == SQLITE_ROW && PutRows(old.Int(0), facts);
    old.Reset();
    if (!bOk || !m_Db.Commit()) {
        m_Db.Rollback();
        return false;
    }
    return true;
}

// Another process that read the file on meanwhile makes this one's rows go
// unwritten: its scanned_to no longer matches.
bool CFolderUpdate::WriteGrowth(const SFileJob& job, const SFileRead& read) {
    const SKnownFile& known = *job.pKnown;
    const SRecordingFacts& facts = read.facts;
    if (!m_Db.Begin())
        return false;
    CSqlStatement grow(m_Db.Handle(), "UPDATE recording SET size = ?, mtime_ns = ?, scanned_to = ?,"
                                      " tail_hash = ?,"
                                      " last_us = CASE WHEN ? = 1 THEN ? ELSE last_us END,"
                                      " key_frames = key_frames + ?"
                                      " WHERE id = ? AND scanned_to = ? AND path = ?");
    grow.Bind(1, int64_t(job.st.st_size)).Bind(2, MtimeOf(job.st)).Bind(3, read.llScannedTo);
    grow.Bind(4, read.llTailHash);
    grow.Bind(5, int64_t(facts.nVideoChunks > 0 ? 1 : 0)).Bind(6, facts.llLastTime);
    grow.Bind(7, int64_t(facts.keyFrames.size()));
    grow.Bind(8, known.llId).Bind(9, known.llScannedTo).Bind(10, job.path);
    bool bOk = grow.Run();
    const bool bMine = bOk && sqlite3_changes(m_Db.Handle()) == 1;
    bOk = bOk && (!bMine || PutRows(known.llId, facts));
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
        if (!DeleteRows(llId)) {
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
