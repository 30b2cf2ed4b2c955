#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The command line of every tool: a table of options, read with getopt_long,
// and what happens when it is wrong. Options take "--name value" and
// "--name=value", and may stand before, between or after the names; "--"
// ends them, so that a file name may start with "-". As getopt_long does, a
// long option may be shortened to any prefix that names only it.

// The exit status of a bad command line, and of an output that exists and
// may not be replaced.
constexpr int kUsageStatus = 2;

enum class OptionValue {
    None,    // a switch
    Text,    // any text, judged by the tool
    Integer, // a whole number within [dLow, dHigh]
    Number,  // a number with a fraction within [dLow, dHigh]
    Time,    // a time from a recording's start (ParseClockTime)
};

// What a Time option's value must be, for messages: the grammar of
// ParseClockTime.
constexpr const char* kTimeNeeds =
    "a time from the recording's start: seconds (12.5) or a clock time (1:02:03.5)";

struct SOption {
    int nId;              // what the tool's handler is told
    const char* pszName;  // the long name, without the dashes
    char cShort;          // a letter for "-x", or 0
    OptionValue value;    // what it takes
    const char* pszNeeds; // what the value must be, for messages: "a number from 1 to 10"
    double dLow = 0;      // the least and the largest value of an Integer or a Number
    double dHigh = 0;
};

// An option's value as the table's kind reads it.
struct SOptionArg {
    std::string text;
    long long llInteger = 0;
    double dNumber = 0;
    int64_t llMicros = 0; // of a Time
};

struct SCommandLine {
    const char* pszProgram;
    const char* pszUsage; // what --help prints
    std::vector<SOption> options;
};

// Called for each option in the order given; false refuses a Text value,
// which the parser then reports with the option's pszNeeds.
using OptionHandler = std::function<bool(int nId, const SOptionArg& arg)>;

// A number with a fraction within [dLow, dHigh], read by the options' rule
// (no blanks, nothing after it): true with *pValue, else false.
bool ParseNumber(const char* pszText, double dLow, double dHigh, double* pValue);

// Reads argv by the table, answering --help (-h) and --version itself.
// Returns -1 when the tool goes on, with the names that are not options in
// *pOperands; otherwise the exit status: 0 after --help or --version,
// kUsageStatus after saying on standard error what is wrong.
int ParseCommandLine(int argc, char** argv, const SCommandLine& line, const OptionHandler& handler,
                     std::vector<std::string>* pOperands);

// Says on standard error what is wrong with the command line and where the
// options are told; returns kUsageStatus.
int BadCommandLine(const char* pszProgram, const std::string& message);

// Says that `output` exists and that pszForce replaces it; returns
// kUsageStatus.
int RefuseExistingOutput(const char* pszProgram, const std::string& output, const char* pszForce);
