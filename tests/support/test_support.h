#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavtest {

// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// Folder of the built programs and libraries (kavmux, kavinfo, libkavplay.so).
std::string BinDir();

// Runs a shell command line; its exit status (or -1 when it could not run).
// Standard output goes to *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Runs f with standard output and error sent to a pipe; returns what arrived
// (up to the pipe's capacity, 64 KiB).
std::string CapturedOutput(const std::function<void()>& f);

// Quotes text for a shell command line.
std::string ShellQuote(const std::string& text);

} // namespace kavtest
