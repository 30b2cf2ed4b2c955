#include "language_switch.h"

#include "test_support.h"

#include <cerrno>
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
    int nError = 0;
    EXPECT_EQ(SwitchDefaultLanguage(path.c_str(), &nError), SwitchResult::Missing);
    EXPECT_EQ(nError, ENOENT);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir.File("data")));
}

TEST(LanguageSwitch, FolderInsteadOfFileFails) {
    kavtest::TempDir dir;
    int nError = 0;
    EXPECT_EQ(SwitchDefaultLanguage(dir.Path().c_str(), &nError), SwitchResult::Failed);
    EXPECT_NE(nError, 0);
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
            int nError = 0;
            const SwitchResult r = SwitchDefaultLanguage(pszPath, &nError);
            return r == SwitchResult::ReadOnly && nError == EACCES ? 0 : 1 + static_cast<int>(r);
        },
        path.c_str());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(kavtest::ReadFile(path), Bytes(kLf));
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = kavtest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The shipped file and the user's own, as installed: the shipped one only
// read, the user's below a configuration folder that does not exist yet.
class UserSwitch : public testing::Test {
protected:
    void SetUp() override {
        kavtest::WriteFile(m_Shipped, Bytes(kShipped));
        fs::permissions(m_Shipped,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    int Switch(SwitchResult expected) {
        int nError = 0;
        EXPECT_EQ(SwitchUserLanguage(m_Shipped.c_str(), m_User.c_str(), &nError), expected);
        return nError;
    }
    const std::string kShipped = "[sysbase]\r\ndefaultLanguage=1\r\n[language_list]\r\n"
                                 "language1=A(a)\r\nlanguage2=B(b)\r\n";
    kavtest::TempDir m_Dir;
    const std::string m_Shipped = m_Dir.File("sysopn");
    const std::string m_User = m_Dir.File("home/.config/kavview/sysopn");
};

TEST_F(UserSwitch, MakesTheUsersFileAndFlipsThere) {
    Switch(SwitchResult::Switched);
    EXPECT_EQ(Text(m_User), "[sysbase]\ndefaultLanguage=2\n");
    EXPECT_EQ(fs::status(m_Dir.File("home/.config")).permissions() & fs::perms::all,
              fs::perms::owner_all);
    Switch(SwitchResult::Switched);
    EXPECT_EQ(Text(m_User), "[sysbase]\ndefaultLanguage=1\n");
    EXPECT_EQ(Text(m_Shipped), kShipped);
}

TEST_F(UserSwitch, UsersFileWithoutASettingGetsOne) {
    fs::create_directories(m_Dir.File("home/.config/kavview"));
    kavtest::WriteFile(m_User, Bytes("[language_list]\nlanguage3=C(c)"));
    Switch(SwitchResult::Switched);
    EXPECT_EQ(Text(m_User), "[language_list]\nlanguage3=C(c)\n[sysbase]\ndefaultLanguage=2\n");
    EXPECT_EQ(Text(m_Shipped), kShipped);
}

TEST_F(UserSwitch, UsersOwnSettingIsFlippedAsItStands) {
    fs::create_directories(m_Dir.File("home/.config/kavview"));
    kavtest::WriteFile(m_User, Bytes("[sysbase]\r\ndefaultLanguage=2\r\n"));
    Switch(SwitchResult::Switched);
    EXPECT_EQ(Text(m_User), "[sysbase]\r\ndefaultLanguage=1\r\n");
}

TEST_F(UserSwitch, NothingToFlipLeavesNoFile) {
    fs::permissions(m_Shipped, fs::perms::owner_all);
    kavtest::WriteFile(m_Shipped, Bytes("[sysbase]\ndefaultLanguage=3\n"));
    Switch(SwitchResult::NoSetting);
    EXPECT_FALSE(fs::exists(m_User));
}

TEST_F(UserSwitch, NoPlaceForTheUsersFile) {
    kavtest::WriteFile(m_Dir.File("home"), Bytes("a file, not a folder"));
    EXPECT_EQ(Switch(SwitchResult::Missing), ENOTDIR);
    EXPECT_EQ(Switch(SwitchResult::Missing), ENOTDIR);
    int nError = 0;
    EXPECT_EQ(SwitchUserLanguage(m_Shipped.c_str(), "", &nError), SwitchResult::Missing);
    EXPECT_EQ(Text(m_Shipped), kShipped);
}

} // namespace
