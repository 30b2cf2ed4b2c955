// The tools' shared command line: long options with "=" or a separate value,
// "--" ending the options, and the messages and statuses of a bad one.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum { kFlag, kNum, kRatio, kTime, kWord };

const SCommandLine kLine = {
    "prog",
    "usage: prog [options] FILE\n",
    {
        {kFlag, "flag", 'f', OptionValue::None, ""},
        {kNum, "num", 0, OptionValue::Integer, "a number from 1 to 10", 1, 10},
        // Another name for --num, so that "--nu" names two options.
        {kNum, "number", 0, OptionValue::Integer, "a number from 1 to 10", 1, 10},
        {kRatio, "ratio", 0, OptionValue::Number, "a share from 0 to 1", 0, 1},
        {kTime, "time", 0, OptionValue::Time, "a time"},
        {kWord, "word", 0, OptionValue::Text, "yes"},
    },
};

struct SParse {
    int nStatus;
    std::vector<std::string> operands;
    std::string taken; // what the handler was given, in order
    std::string err;
    std::string out;
};

SParse Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    SParse result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.nStatus = ParseCommandLine(
        int(args.size()), argv.data(), kLine,
        [&result](int nId, const SOptionArg& arg) {
            switch (nId) {
            case kFlag:
                result.taken += "flag;";
                break;
            case kNum:
                result.taken += "num=" + std::to_string(arg.llInteger) + ";";
                break;
            case kRatio:
                result.taken += "ratio=" + std::to_string(arg.dNumber) + ";";
                break;
            case kTime:
                result.taken += "time=" + std::to_string(arg.llMicros) + ";";
                break;
            case kWord:
                result.taken += "word=" + arg.text + ";";
                return arg.text == "yes";
            }
            return true;
        },
        &result.operands);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

struct SGood {
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::string taken;
};

TEST(CommandLine, TakesValuesInBothFormsAndNamesAfterTheOptionsEnd) {
    const SGood cases[] = {
        {{"--num=5", "a"}, {"a"}, "num=5;"},
        {{"--num", "5", "a"}, {"a"}, "num=5;"},
        {{"a", "--flag", "b"}, {"a", "b"}, "flag;"},
        {{"-f", "-"}, {"-"}, "flag;"},
        {{"--", "--flag", "-x"}, {"--flag", "-x"}, ""},
        {{"a", "--", "-"}, {"a", "-"}, ""},
        {{"--ratio=0.5", "--time", "1:02.5"}, {}, "ratio=0.500000;time=62500000;"},
        {{"--time=12.5"}, {}, "time=12500000;"},
        {{"--word", "yes", "--num=1", "--num=10"}, {}, "word=yes;num=1;num=10;"},
    };
    for (const SGood& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const SParse parse = Parse(c.args);
        EXPECT_EQ(parse.nStatus, -1) << parse.err;
        EXPECT_EQ(parse.operands, c.operands);
        EXPECT_EQ(parse.taken, c.taken);
        EXPECT_EQ(parse.err, "");
    }
}

struct SBad {
    std::vector<std::string> args;
    std::string message;
};

TEST(CommandLine, SaysWhatIsWrongAndExitsWithTheUsageStatus) {
    const SBad cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"a", "--frob=1"}, "unknown option --frob"},
        {{"-q"}, "unknown option -q"},
        {{"--nu=3"}, "ambiguous option --nu (--num, --number)"},
        {{"--num"}, "--num needs a number from 1 to 10"},
        {{"--num", "x"}, "--num needs a number from 1 to 10, not 'x'"},
        {{"--num=11"}, "--num needs a number from 1 to 10, not '11'"},
        {{"--num= 5"}, "--num needs a number from 1 to 10, not ' 5'"},
        {{"--num=2.5"}, "--num needs a number from 1 to 10, not '2.5'"},
        {{"--ratio=abc"}, "--ratio needs a share from 0 to 1, not 'abc'"},
        {{"--ratio", "nan"}, "--ratio needs a share from 0 to 1, not 'nan'"},
        {{"--time", "-3"}, "--time needs a time, not '-3'"},
        {{"--time=1:75"}, "--time needs a time, not '1:75'"},
        {{"--flag=1"}, "--flag takes no value"},
        {{"--help=1"}, "--help takes no value"},
        {{"--word", "no"}, "--word needs yes, not 'no'"},
    };
    for (const SBad& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const SParse parse = Parse(c.args);
        EXPECT_EQ(parse.nStatus, kUsageStatus);
        EXPECT_EQ(parse.err, "prog: " + c.message + "\n(prog --help shows the options)\n");
        EXPECT_EQ(parse.out, "");
    }
}

TEST(CommandLine, AnswersHelpAndVersionOnStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const SParse parse = Parse({"--num=3", help, "--frobnicate"});
        EXPECT_EQ(parse.nStatus, 0);
        EXPECT_EQ(parse.out, kLine.pszUsage);
        EXPECT_EQ(parse.err, "");
    }
    const SParse parse = Parse({"--version"});
    EXPECT_EQ(parse.nStatus, 0);
    EXPECT_EQ(parse.out.rfind("prog 1.", 0), 0u) << parse.out;
}

} // namespace
