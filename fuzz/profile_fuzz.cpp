// The profile reader and the language table on arbitrary configuration and
// language files. The input is [2-byte length n][n bytes of configuration
// file][language file]; the language file is written under both codes the
// shipped configuration names, inside a program folder of the target's own.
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

std::string* g_pAppDir;

void WriteOrDie(const std::string& strPath, const uint8_t* pData, size_t nSize) {
    std::FILE* file = std::fopen(strPath.c_str(), "wb");
    if (!file || std::fwrite(pData, 1, nSize, file) != nSize || std::fclose(file) != 0)
        std::abort();
}

void MakeDir(const std::string& strPath) {
    if (mkdir(strPath.c_str(), 0700) != 0)
        std::abort();
}

// Looks entries up with buffers from 1 byte on and checks what comes back.
void ReadEntries(const char* pszFile) {
    static const char* const kLookups[][2] = {
        {"sysbase", "defaultLanguage"},        {"language_list", "language1"},
        {"SYSBASE", "DEFAULTLANGUAGE"},        {"language_string", "s0"},
        {"language_string", "language_count"}, {"", ""}};
    for (const auto& lookup : kLookups) {
        for (uint32_t nSize : {1u, 2u, 7u, 1024u}) {
            char szValue[1024];
            const uint32_t nCopied =
                GetPrivateProfileStringA(lookup[0], lookup[1], "dflt", szValue, nSize, pszFile);
            if (nCopied >= nSize || std::strlen(szValue) != nCopied)
                std::abort();
            if (ReadProfileEntry(pszFile, lookup[0], lookup[1], szValue, nSize) &&
                std::strlen(szValue) >= nSize)
                std::abort();
        }
        GetPrivateProfileIntA(lookup[0], lookup[1], -7, pszFile);
    }
}

// The program folder goes when the run ends.
void RemoveAppDir() {
    for (const char* pszPath : {"/data/sysopn", "/Lang/kavlite/chnsm", "/Lang/kavlite/engl",
                                "/Lang/kavlite", "/Lang", "/data", ""})
        remove((*g_pAppDir + pszPath).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char szTemplate[] = "/dev/shm/kavfuzz-profile-XXXXXX";
    if (!mkdtemp(szTemplate))
        std::abort();
    g_pAppDir = new std::string(szTemplate);
    MakeDir(*g_pAppDir + "/data");
    MakeDir(*g_pAppDir + "/Lang");
    MakeDir(*g_pAppDir + "/Lang/kavlite");
    std::atexit(RemoveAppDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 2)
        return 0;
    const size_t nConfig = std::min(nSize - 2, size_t(pData[0] | pData[1] << 8));
    const uint8_t* pConfig = pData + 2;
    const uint8_t* pLanguage = pConfig + nConfig;
    const size_t nLanguage = nSize - 2 - nConfig;
    const std::string strConfig = *g_pAppDir + "/data/sysopn";
    WriteOrDie(strConfig, pConfig, nConfig);
    WriteOrDie(*g_pAppDir + "/Lang/kavlite/chnsm", pLanguage, nLanguage);
    WriteOrDie(*g_pAppDir + "/Lang/kavlite/engl", pLanguage, nLanguage);

    ReadEntries(strConfig.c_str());
    CLanguage language((*g_pAppDir + "/kavview").c_str());
    language.LoadLanguage();
    if (!language.Strings() || language.StringCount() < kLanguageStrings)
        std::abort();
    for (int i = 0; i < language.StringCount(); ++i)
        if (!language.String(i))
            std::abort();
    return 0;
}
