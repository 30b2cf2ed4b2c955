#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

// The catalog's database: one SQLite file, its tables made on first use.
// The SQL of the tables and of every query keeps to what PostgreSQL runs as
// well; only the connection's settings here are SQLite's own.
//
// recording   one row per file looked at; channel "" for a file that is
//             no recording (so that it is not read again while unchanged)
// key_frame   the stream-0 key-frame markers of each recording
// activity    bytes of stream-0 video of each recording per wall-clock second,
//             minute and hour (span 1, 60, 3600): the bytes, the seconds
//             recorded and the bytes of the busiest second, so that a time
//             line of weeks is drawn from few rows
class CCatalogDb {
public:
    // The version of the tables this code writes; a file of another version
    // is made anew.
    static constexpr int kSchemaVersion = 2;

    // Opens or makes the file; a file that is no catalog, is damaged or is of
    // another version is removed and made anew. Null when that fails.
    static std::unique_ptr<CCatalogDb> Open(const std::string& path);
    ~CCatalogDb();
    CCatalogDb(const CCatalogDb&) = delete;
    CCatalogDb& operator=(const CCatalogDb&) = delete;

    sqlite3* Handle() const { return m_pDb; }
    bool Exec(const char* pszSql);
    // A write transaction, its lock taken at once: a transaction that read
    // first could not take the lock after another process wrote meanwhile.
    // Another process's writer is waited for.
    bool Begin() { return Exec("BEGIN IMMEDIATE"); }
    bool Commit() { return Exec("COMMIT"); }
    void Rollback() { Exec("ROLLBACK"); }

private:
    explicit CCatalogDb(sqlite3* pDb) : m_pDb(pDb) {}
    // 1 ready, 0 to be made anew, -1 cannot be used at all.
    int Prepare();

    sqlite3* m_pDb;
};

// $XDG_CACHE_HOME/kavplay/catalog.db, or ~/.cache/kavplay/catalog.db; its
// folder is made when missing. Empty when neither can be found.
std::string DefaultCatalogPath();
