#pragma once

#include <string>

// Answers --help (-h) with pszUsage on standard output and --version with the
// program's name and the project's version; true when `arg` was one of them.
bool AnswerHelpOrVersion(const std::string& arg, const char* pszProgram, const char* pszUsage);
// Says on standard error what is wrong with the command line and where the
// options are told; returns the exit status of a bad command line, 2.
int BadCommandLine(const char* pszProgram, const std::string& message);
