#include "language_switch.h"

#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct SwitchCase {
    const char* pszName;
    std::string strBefore;
    std::string strAfter;
    SwitchResult result;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.pszName;
}

class LanguageSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(LanguageSwitch, RewritesLiterally) {
    const SwitchCase& c = GetParam();
    kavtest::TempDir dir;
    const std::string path = dir.File("sysopn");
    kavtest::WriteFile(path, Bytes(c.strBefore));
    EXPECT_EQ(SwitchDefaultLanguage(path.c_str()), c.result);
    const std::vector<uint8_t> after = kavtest::ReadFile(path);
    EXPECT_EQ(std::string(after.begin(), after.end()), c.strAfter);
    EXPECT_EQ(after.size(), c.strBefore.size());
}

const std::string kLf = "[sysbase]\ndefaultLanguage=1\n\n[language_list]\nlanguage1=A(a)\n";
const std::string kCrLf =
    "[sysbase]\r\ndefaultLanguage=2\r\n\r\n[language_list]\r\nlanguage2=B(b)\r\n";
// A setting that straddles the first 64 KiB of the file.
const std::string kPadding = std::string(65530, ';');

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageSwitch,
    testing::Values(
        SwitchCase{"OneToTwoLf", kLf,
                   "[sysbase]\ndefaultLanguage=2\n\n[language_list]\nlanguage1=A(a)\n",
                   SwitchResult::Switched},
        SwitchCase{"TwoToOneCrLf", kCrLf,
                   "[sysbase]\r\ndefaultLanguage=1\r\n\r\n[language_list]\r\nlanguage2=B(b)\r\n",
                   SwitchResult::Switched},
        SwitchCase{"TwentyBecomesTen", "defaultLanguage=20\r\n", "defaultLanguage=10\r\n",
                   SwitchResult::Switched},
        SwitchCase{"AnyTwoTurnsEveryTwo",
                   "defaultLanguage=1\ndefaultLanguage=2\n[x]\ndefaultLanguage=2\n",
                   "defaultLanguage=1\ndefaultLanguage=1\n[x]\ndefaultLanguage=1\n",
                   SwitchResult::Switched},
        SwitchCase{"BlanksNotRecognised", "defaultLanguage = 2\ndefaultLanguage=1\n",
                   "defaultLanguage = 2\ndefaultLanguage=2\n", SwitchResult::Switched},
        SwitchCase{"CaseSensitive", "DefaultLanguage=1\n", "DefaultLanguage=1\n",
                   SwitchResult::NoSetting},
        SwitchCase{"NoSetting", "[sysbase]\r\n", "[sysbase]\r\n", SwitchResult::NoSetting},
        SwitchCase{"EmptyFile", "", "", SwitchResult::NoSetting},
        SwitchCase{"AcrossReadBlocks", kPadding + "\ndefaultLanguage=1\n" + kPadding,
                   kPadding + "\ndefaultLanguage=2\n" + kPadding, SwitchResult::Switched},
        SwitchCase{"BytesAfterNulKept", std::string("x\0defaultLanguage=2\0y", 21),
                   std::string("x\0defaultLanguage=1\0y", 21), SwitchResult::Switched}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.pszName; });

TEST(LanguageSwitch, TwoPressesRestoreTheFile) {
    kavtest::TempDir dir;
    const std::string path = dir.File("sysopn");
    kavtest::WriteFile(path, Bytes(kCrLf));
    ASSERT_EQ(SwitchDefaultLanguage(path.c_str()), SwitchResult::Switched);
    ASSERT_EQ(SwitchDefaultLanguage(path.c_str()), SwitchResult::Switched);
    EXPECT_EQ(kavtest::ReadFile(path), Bytes(kCrLf));
}

TEST(LanguageSwitch, MissingFileIsNotCreated) {
    kavtest::TempDir dir;
    const std::string path = dir.File("data/sysopn");
    std::string message;
    EXPECT_EQ(SwitchDefaultLanguage(path.c_str(), &message), SwitchResult::Missing);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir.File("data")));
}

TEST(LanguageSwitch, FolderInsteadOfFileFails) {
    kavtest::TempDir dir;
    std::string message;
    EXPECT_EQ(SwitchDefaultLanguage(dir.Path().c_str(), &message), SwitchResult::Failed);
    EXPECT_FALSE(message.empty());
}

// Runs fn as an unprivileged user, so that file permissions apply also when
// the tests run as root; fn's result is the child's exit status.
int RunUnprivileged(int (*fn)(const char*), const char* pszPath) {
    if (geteuid() != 0)
        return fn(pszPath);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        _exit(fn(pszPath));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(LanguageSwitch, ReadOnlyFileIsLeftAlone) {
    kavtest::TempDir dir;
    const std::string path = dir.File("sysopn");
    kavtest::WriteFile(path, Bytes(kLf));
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int result = RunUnprivileged(
        [](const char* pszPath) {
            std::string message;
            const SwitchResult r = SwitchDefaultLanguage(pszPath, &message);
            return r == SwitchResult::ReadOnly && message.find(pszPath) != std::string::npos
                       ? 0
                       : 1 + static_cast<int>(r);
        },
        path.c_str());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kavtest::ReadFile(path), Bytes(kLf));
}

} // namespace
