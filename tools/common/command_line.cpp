#include "command_line.h"

#include "clock_time.h"
#include "kav_version.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
// getopt_long is the C library's own (glibc): one standard reading of
// options for every tool, and no library to depend on.
#include <getopt.h>

namespace {

// getopt_long returns a long option's table index above every letter, so
// that the index also comes back in optopt when its value is wrong.
constexpr int kLongBase = 256;
constexpr int kHelpId = -1;
constexpr int kVersionId = -2;

std::string Dashed(const SOption& option) {
    return std::string("--") + option.pszName;
}

// strtoll and strtod take leading blanks; a value on the command line has none.
bool ReadNumber(const char* text, bool bInteger, double dLow, double dHigh, SOptionArg* pArg) {
    if (!*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    if (bInteger) {
        pArg->llInteger = std::strtoll(text, &end, 10);
        pArg->dNumber = double(pArg->llInteger);
    } else {
        pArg->dNumber = std::strtod(text, &end);
    }
    return errno == 0 && *end == '\0' && pArg->dNumber >= dLow && pArg->dNumber <= dHigh;
}

bool ReadValue(const SOption& option, const char* text, SOptionArg* pArg) {
    pArg->text = text ? text : "";
    switch (option.value) {
    case OptionValue::Integer:
    case OptionValue::Number:
        return ReadNumber(text, option.value == OptionValue::Integer, option.dLow, option.dHigh,
                          pArg);
    case OptionValue::Time:
        return ParseClockTime(pArg->text, &pArg->llMicros);
    case OptionValue::None:
    case OptionValue::Text:
        break;
    }
    return true;
}

} // namespace

bool ParseNumber(const char* pszText, double dLow, double dHigh, double* pValue) {
    SOptionArg arg;
    if (!ReadNumber(pszText, false, dLow, dHigh, &arg))
        return false;
    *pValue = arg.dNumber;
    return true;
}

int ParseCommandLine(int argc, char** argv, const SCommandLine& line, const OptionHandler& handler,
                     std::vector<std::string>* pOperands) {
    std::vector<SOption> table = line.options;
    table.push_back({kHelpId, "help", 'h', OptionValue::None, ""});
    table.push_back({kVersionId, "version", 0, OptionValue::None, ""});
    // ':' first: a missing value comes back as ':', not as an unknown option.
    std::string shorts = ":";
    std::vector<option> longs;
    for (size_t i = 0; i < table.size(); ++i) {
        const bool bValue = table[i].value != OptionValue::None;
        longs.push_back({table[i].pszName, bValue ? required_argument : no_argument, nullptr,
                         kLongBase + int(i)});
        if (table[i].cShort) {
            shorts += table[i].cShort;
            if (bValue)
                shorts += ':';
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    auto find = [&table](int code) -> const SOption& {
        if (code >= kLongBase)
            return table[size_t(code - kLongBase)];
        for (const SOption& o : table)
            if (o.cShort == code)
                return o;
        return table.front(); // getopt returns no letter that is not in `shorts`
    };
    auto bad = [&line](const std::string& message) {
        return BadCommandLine(line.pszProgram, message);
    };

    optind = 0; // 0 starts glibc's getopt afresh, for a second command line in one process
    opterr = 0; // our own messages, in the tools' words
    int code;
    while ((code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr)) != -1) {
        if (code == '?') {
            if (optopt >= kLongBase)
                return bad(Dashed(find(optopt)) + " takes no value");
            if (optopt)
                return bad(std::string("unknown option -") + char(optopt));
            const std::string given = argv[optind - 1];
            const std::string name = given.substr(0, given.find('='));
            // getopt_long takes a unique prefix of a long name; a prefix of
            // several comes back as unknown.
            std::string names;
            for (const SOption& o : table)
                if (name.size() > 2 && std::string(o.pszName).rfind(name.substr(2), 0) == 0)
                    names += (names.empty() ? "" : ", ") + Dashed(o);
            if (names.find(',') != std::string::npos)
                return bad("ambiguous option " + name + " (" + names + ")");
            return bad("unknown option " + name);
        }
        if (code == ':') {
            const SOption& o = find(optopt);
            return bad(Dashed(o) + " needs " + o.pszNeeds);
        }
        const SOption& o = find(code);
        if (o.nId == kHelpId) {
            std::fputs(line.pszUsage, stdout);
            return 0;
        }
        if (o.nId == kVersionId) {
            std::printf("%s %s\n", line.pszProgram, KAV_VERSION);
            return 0;
        }
        SOptionArg arg;
        if (!ReadValue(o, optarg, &arg) || !handler(o.nId, arg))
            return bad(Dashed(o) + " needs " + o.pszNeeds + ", not '" + arg.text + "'");
    }
    pOperands->assign(argv + optind, argv + argc);
    return -1;
}

int BadCommandLine(const char* pszProgram, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n(%s --help shows the options)\n", pszProgram, message.c_str(),
                 pszProgram);
    return kUsageStatus;
}

int RefuseExistingOutput(const char* pszProgram, const std::string& output, const char* pszForce) {
    std::fprintf(stderr, "%s: %s exists; %s replaces it\n", pszProgram, output.c_str(), pszForce);
    return kUsageStatus;
}
