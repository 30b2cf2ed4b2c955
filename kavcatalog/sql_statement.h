#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

// One prepared statement, finalized with its owner. Values are always bound,
// never written into the SQL text.
class CSqlStatement {
public:
    CSqlStatement(sqlite3* pDb, const std::string& sql);
    ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    bool Prepared() const { return m_pStmt != nullptr; }
    // Parameters count from 1.
    CSqlStatement& Bind(int nIndex, int64_t llValue);
    CSqlStatement& Bind(int nIndex, const std::string& text);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Runs a statement that answers no rows; true when it ran.
    bool Run();
    void Reset();

    int64_t Int(int nColumn) const;
    std::string Text(int nColumn) const;

private:
    sqlite3_stmt* m_pStmt = nullptr;
};
