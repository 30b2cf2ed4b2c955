#include "catalog_db.h"

#include "sql_statement.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kBusyWaitMs = 10000;

const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS catalog_meta ("
    " name VARCHAR(64) PRIMARY KEY, value VARCHAR(256) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS recording ("
    " id BIGINT PRIMARY KEY, path VARCHAR(4096) NOT NULL UNIQUE,"
    " size BIGINT NOT NULL, mtime_ns BIGINT NOT NULL, head_hash BIGINT NOT NULL,"
    " tail_hash BIGINT NOT NULL,"
    " scanned_to BIGINT NOT NULL, channel VARCHAR(4) NOT NULL,"
    " first_us BIGINT NOT NULL, last_us BIGINT NOT NULL,"
    " width INTEGER NOT NULL, height INTEGER NOT NULL, key_frames INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS recording_channel ON recording (channel, first_us)",
    "CREATE TABLE IF NOT EXISTS key_frame ("
    " recording_id BIGINT NOT NULL, file_offset BIGINT NOT NULL, stamp_us BIGINT NOT NULL,"
    " PRIMARY KEY (recording_id, file_offset))",
    "CREATE INDEX IF NOT EXISTS key_frame_stamp ON key_frame (recording_id, stamp_us)",
    "CREATE TABLE IF NOT EXISTS activity ("
    " recording_id BIGINT NOT NULL, span INTEGER NOT NULL, start_second BIGINT NOT NULL,"
    " video_bytes BIGINT NOT NULL, seconds INTEGER NOT NULL, peak_bytes BIGINT NOT NULL,"
    " PRIMARY KEY (recording_id, span, start_second))",
};

void RemoveDatabase(const std::string& path) {
    for (const char* pszSuffix : {"", "-wal", "-shm", "-journal"})
        std::remove((path + pszSuffix).c_str());
}

sqlite3* OpenFile(const std::string& path) {
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(path.c_str(), &pDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return nullptr;
    }
    sqlite3_busy_timeout(pDb, kBusyWaitMs);
    return pDb;
}

} // namespace

std::unique_ptr<CCatalogDb> CCatalogDb::Open(const std::string& path) {
    for (int nTry = 0; nTry < 2; ++nTry) {
        sqlite3* pDb = OpenFile(path);
        if (!pDb)
            return nullptr;
        std::unique_ptr<CCatalogDb> pCatalog(new CCatalogDb(pDb));
        const int nReady = pCatalog->Prepare();
        if (nReady > 0)
            return pCatalog;
        if (nReady < 0)
            return nullptr;
        pCatalog.reset();
        RemoveDatabase(path);
    }
    return nullptr;
}

CCatalogDb::~CCatalogDb() {
    sqlite3_close(m_pDb);
}

bool CCatalogDb::Exec(const char* pszSql) {
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int CCatalogDb::Prepare() {
    // Readers and one writer of several processes at once. Another process
    // making the same file may hold it meanwhile and set the mode itself.
    if (!Exec("PRAGMA journal_mode=WAL")) {
        const int rc = sqlite3_errcode(m_pDb);
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
            return 0;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            return -1;
    }
    Exec("PRAGMA synchronous=NORMAL");
    {
        CSqlStatement version(m_pDb, "SELECT value FROM catalog_meta WHERE name = 'schema'");
        if (version.Prepared()) {
            const int rc = version.Step();
            if (rc == SQLITE_ROW)
                return version.Text(0) == std::to_string(kSchemaVersion) ? 1 : 0;
            if (rc != SQLITE_DONE)
                return 0;
        } else {
            const int rc = sqlite3_errcode(m_pDb);
            if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
                return 0;
        }
    }
    if (!Begin())
        return -1;
    for (const char* pszSql : kTables) {
        if (!Exec(pszSql)) {
            Rollback();
            return 0;
        }
    }
    CSqlStatement put(m_pDb, "INSERT INTO catalog_meta (name, value) VALUES ('schema', ?)"
                             " ON CONFLICT (name) DO NOTHING");
    if (!put.Bind(1, std::to_string(kSchemaVersion)).Run() || !Commit()) {
        Rollback();
        return 0;
    }
    return 1;
}

std::string DefaultCatalogPath() {
    std::filesystem::path folder;
    if (const char* pszCache = std::getenv("XDG_CACHE_HOME"); pszCache && *pszCache == '/')
        folder = pszCache;
    else if (const char* pszHome = std::getenv("HOME"); pszHome && *pszHome)
        folder = std::filesystem::path(pszHome) / ".cache";
    else
        return {};
    folder /= "kavplay";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return (folder / "catalog.db").string();
}
