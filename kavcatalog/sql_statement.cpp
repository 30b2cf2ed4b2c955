#include "sql_statement.h"

CSqlStatement::CSqlStatement(sqlite3* pDb, const std::string& sql) {
    if (sqlite3_prepare_v2(pDb, sql.c_str(), int(sql.size()), &m_pStmt, nullptr) != SQLITE_OK)
        m_pStmt = nullptr;
}

CSqlStatement::~CSqlStatement() {
    sqlite3_finalize(m_pStmt);
}

CSqlStatement& CSqlStatement::Bind(int nIndex, int64_t llValue) {
    sqlite3_bind_int64(m_pStmt, nIndex, llValue);
    return *this;
}

CSqlStatement& CSqlStatement::Bind(int nIndex, const std::string& text) {
    sqlite3_bind_text(m_pStmt, nIndex, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

int CSqlStatement::Step() {
    return m_pStmt ? sqlite3_step(m_pStmt) : SQLITE_MISUSE;
}

bool CSqlStatement::Run() {
    const int rc = Step();
    Reset();
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

void CSqlStatement::Reset() {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
}

int64_t CSqlStatement::Int(int nColumn) const {
    return sqlite3_column_int64(m_pStmt, nColumn);
}

std::string CSqlStatement::Text(int nColumn) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_pStmt, nColumn));
    return p ? std::string(p, size_t(sqlite3_column_bytes(m_pStmt, nColumn))) : std::string();
}
