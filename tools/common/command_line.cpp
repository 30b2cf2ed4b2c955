#include "command_line.h"

#include "kav_version.h"

#include <cstdio>

bool AnswerHelpOrVersion(const std::string& arg, const char* pszProgram, const char* pszUsage) {
    if (arg == "--help" || arg == "-h")
        std::fputs(pszUsage, stdout);
    else if (arg == "--version")
        std::printf("%s %s\n", pszProgram, KAV_VERSION);
    else
        return false;
    return true;
}

int BadCommandLine(const char* pszProgram, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n(%s --help shows the options)\n", pszProgram, message.c_str(),
                 pszProgram);
    return 2;
}
