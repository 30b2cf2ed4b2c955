#include "language.h"

#include "profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Captions of the dialog templates, standing in for strings the language file
// lacks. Where a template has no text for a string (messages, the file filter,
// the rights notice, the menu item) it stays empty here: the dialog shows the
// program's own text for it, in the language chosen.
const char* const kTemplateCaptions[kLanguageStrings] = {
    "+File",
    "Pause",
    "Stop",
    "Slow",
    "Quick",
    "Next frame",
    "前一帧",
    "Snap ",
    // The time texts' templates show sample times after their labels; the
    // labels alone stand for them, so that no time is shown that is none.
    "all time",
    "rate",
    "current time",
    "",
    "",
    "",
    "",
    "",
    "关于 kavview",
    "Simple player",
    "版本：",
    "",
    "确定",
    "",
    "",
    "switch",
};

// The configured entry used when the configuration file names none: the
// GB2312 bytes of 简体中文 and the code chnsm.
const char kDefaultEntry[] = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4(chnsm)";

// Each value is read into a buffer of this size, so at most 1023 bytes of it
// are kept.
constexpr size_t kValueBuffer = 1024;

// No file asks for more strings than this; a larger language_count is taken
// as this many, so that a damaged file cannot exhaust memory.
constexpr int kMaxStrings = 1024;

char* CopyString(const char* pszText) {
    const size_t nLength = std::strlen(pszText);
    char* pszCopy = new char[nLength + 1];
    std::memcpy(pszCopy, pszText, nLength + 1);
    return pszCopy;
}

// The folder of the executable with a trailing slash; empty when the path has
// no slash. Backslashes are ordinary file name bytes here, not separators.
void GetAppDir(const char* pszExePath, char* pszDir, size_t nSize) {
    const char* pszSlash = std::strrchr(pszExePath, '/');
    const size_t nLength = pszSlash ? static_cast<size_t>(pszSlash - pszExePath) + 1 : 0;
    if (nLength >= nSize) {
        pszDir[0] = '\0';
        return;
    }
    std::memcpy(pszDir, pszExePath, nLength);
    pszDir[nLength] = '\0';
}

// The folder of the configuration and language files, with a trailing slash:
// share/kavview as installed (KAVVIEW_DATA_FROM_BIN leads there from the
// program's folder) when that folder exists, else the program's own folder
// (the build tree).
std::string DataDirFor(const char* pszAppDir) {
    const std::string strInstalled = std::string(pszAppDir) + KAVVIEW_DATA_FROM_BIN;
    struct stat st {};
    if (pszAppDir[0] != '\0' && stat(strInstalled.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return strInstalled;
    return pszAppDir;
}

std::string OwnExecutablePath() {
    char szPath[PATH_MAX];
    const ssize_t nLength = readlink("/proc/self/exe", szPath, sizeof szPath);
    if (nLength <= 0 || static_cast<size_t>(nLength) >= sizeof szPath)
        return std::string();
    return std::string(szPath, static_cast<size_t>(nLength));
}

// The user's configuration folder of the XDG base directory rules: an
// absolute $XDG_CONFIG_HOME, else ~/.config; empty when neither is known.
std::string UserConfigDir() {
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    if (pszConfig && pszConfig[0] == '/')
        return pszConfig;
    const char* pszHome = std::getenv("HOME");
    if (pszHome && pszHome[0] == '/')
        return std::string(pszHome) + "/.config";
    return std::string();
}

} // namespace

CLanguage::CLanguage() : CLanguage(OwnExecutablePath().c_str()) {}

CLanguage::CLanguage(const char* pszExePath) {
    GetAppDir(pszExePath, m_szAppDir, sizeof m_szAppDir);
    const std::string strData = DataDirFor(m_szAppDir);
    std::snprintf(m_szDataDir, sizeof m_szDataDir, "%sdata/", strData.c_str());
    std::snprintf(m_szLangDir, sizeof m_szLangDir, "%sLang/kavlite/", strData.c_str());
    std::snprintf(m_szConfigFile, sizeof m_szConfigFile, "%ssysopn", m_szDataDir);
    const std::string strUserDir = UserConfigDir();
    if (strUserDir.empty() || strUserDir.size() >= PATH_MAX)
        m_szUserConfigFile[0] = '\0';
    else
        std::snprintf(m_szUserConfigFile, sizeof m_szUserConfigFile, "%s/kavview/sysopn",
                      strUserDir.c_str());

    char** ppStrings = new char*[kLanguageStrings];
    for (int i = 0; i < kLanguageStrings; ++i)
        ppStrings[i] = CopyString(kTemplateCaptions[i]);
    SetStrings(ppStrings, kLanguageStrings);
}

CLanguage::~CLanguage() {
    SetStrings(nullptr, 0);
}

void CLanguage::SetStrings(char** ppStrings, int nStrings) {
    for (int i = 0; i < m_nStrings; ++i)
        delete[] m_ppStrings[i];
    delete[] m_ppStrings;
    m_ppStrings = ppStrings;
    m_nStrings = nStrings;
}

bool CLanguage::LoadLanguage() {
    // The shipped file's value is the default of the user's.
    const int nLanguage = GetPrivateProfileIntA(
        "sysbase", "defaultLanguage",
        GetPrivateProfileIntA("sysbase", "defaultLanguage", 1, m_szConfigFile), m_szUserConfigFile);
    char szKey[32];
    std::snprintf(szKey, sizeof szKey, "language%d", nLanguage);
    char szShipped[kValueBuffer];
    GetPrivateProfileStringA("language_list", szKey, kDefaultEntry, szShipped, sizeof szShipped,
                             m_szConfigFile);
    char szEntry[kValueBuffer];
    GetPrivateProfileStringA("language_list", szKey, szShipped, szEntry, sizeof szEntry,
                             m_szUserConfigFile);

    // The code runs from after the first "(" to before the last ")"; with no
    // "(" it starts at the beginning of the entry.
    const std::string strEntry(szEntry);
    const size_t nOpen = strEntry.find('(');
    const size_t nClose = strEntry.rfind(')');
    const size_t nStart = nOpen == std::string::npos ? 0 : nOpen + 1;
    if (nClose == std::string::npos || nStart >= nClose)
        return false;
    const std::string strCode = strEntry.substr(nStart, nClose - nStart);
    std::snprintf(m_szCode, sizeof m_szCode, "%s", strCode.c_str());
    return LoadStrings((m_szLangDir + strCode).c_str());
}

bool CLanguage::LoadStrings(const char* pszPath) {
    m_nCount = GetPrivateProfileIntA("language_string", "language_count", -1, pszPath);
    const int nFromFile = std::clamp(m_nCount, 0, kMaxStrings);
    const int nStrings = std::max(nFromFile, kLanguageStrings);

    // A string the file lacks, or one beyond its count, is the template's
    // caption rather than an empty text, so that no control goes blank.
    char** ppStrings = new char*[nStrings];
    char szValue[kValueBuffer];
    for (int i = 0; i < nStrings; ++i) {
        char szKey[16];
        std::snprintf(szKey, sizeof szKey, "s%d", i);
        const bool bFound = i < nFromFile && ReadProfileEntry(pszPath, "language_string", szKey,
                                                              szValue, sizeof szValue);
        ppStrings[i] = CopyString(bFound                 ? szValue
                                  : i < kLanguageStrings ? kTemplateCaptions[i]
                                                         : "");
    }
    SetStrings(ppStrings, nStrings);
    return true;
}
