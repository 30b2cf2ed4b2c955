#pragma once

#include <string>

// A file written under a hidden temporary name in its final folder, which
// takes its final name only when complete, so that no reader ever sees it
// half-written under that name. The temporary file is removed when the object
// goes without a Commit, and by the handler of InstallCleanupOnSignal when the
// process is ended by SIGINT, SIGTERM or SIGHUP.
class CTempOutput {
public:
    explicit CTempOutput(std::string path) : m_Path(std::move(path)) {}
    CTempOutput(const CTempOutput&) = delete;
    CTempOutput& operator=(const CTempOutput&) = delete;
    ~CTempOutput();

    // Creates the temporary file with the permissions a new file gets and
    // returns its descriptor, which the caller writes, syncs and closes before
    // Commit; -1 with the reason in Error(). Refuses a final name that is a
    // folder or anything else that is not a regular file.
    int Create();
    // Gives the temporary file its final name. With bReplace false an existing
    // file of that name, also one that appeared while the output was written,
    // is kept and the commit fails.
    bool Commit(bool bReplace);

    const std::string& Path() const { return m_Path; }
    const std::string& TempPath() const { return m_TempPath; }
    const std::string& Error() const { return m_Error; }

private:
    bool Fail(const std::string& error);

    std::string m_Path;
    std::string m_TempPath;
    bool m_bCommitted = false;
    std::string m_Error;
};

// Whether the name is taken: by a file, a folder, or a link, also a link to
// nothing, which the commit would replace.
bool NameTaken(const std::string& path);

// From then on SIGINT, SIGTERM and SIGHUP remove the temporary file being
// written, call pfnBefore (which must be async-signal-safe) and print
// pszMessage on standard error, when given, before the process ends as the
// signal ends it.
void InstallCleanupOnSignal(const char* pszMessage = nullptr, void (*pfnBefore)() = nullptr);
