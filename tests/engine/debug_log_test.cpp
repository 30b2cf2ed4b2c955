#include "base/debug_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unistd.h>

namespace {

// True when `line` is "<hh:mm:ss>" followed by `text` and CR LF.
bool IsLogLine(const std::string& line, const std::string& text) {
    if (line.size() != 10 + text.size() + 2 || line[0] != '<' || line[3] != ':' || line[6] != ':' ||
        line[9] != '>')
        return false;
    for (int i : {1, 2, 4, 5, 7, 8})
        if (!isdigit(static_cast<unsigned char>(line[size_t(i)])))
            return false;
    return line.compare(10, text.size(), text) == 0 && line.substr(line.size() - 2) == "\r\n";
}

std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += char(c);
    return s;
}

} // namespace

TEST(DebugLog, WritesTimeStampedLinesOnlyWhenAFileIsAttached) {
    CDebugLog log;
    log.WriteLog("nothing attached");
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Keep a second handle on the same file to read it after the log closes its own.
    std::FILE* reader = fdopen(dup(fileno(f)), "r");
    log.Attach(f);
    log.WriteLog("abc");
    log.WriteLog(std::string(600, 'x').c_str());
    log.Attach(nullptr);
    const std::string text = Contents(reader);
    std::fclose(reader);
    const size_t first = text.find('\n') + 1;
    EXPECT_TRUE(IsLogLine(text.substr(0, first), "abc")) << text;
    EXPECT_TRUE(IsLogLine(text.substr(first), std::string(499, 'x'))) << text;
}
