#include "kavutil.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

bool MakeFolder(const std::string& path) {
    if (path.empty())
        return true; // the root of an absolute path
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int ku_CreatePath(const char* pszPath, int nMode) {
    if (!pszPath)
        return 0;
    const std::string path(pszPath);
    const std::string::size_type end = nMode ? path.size() : path.rfind('/');
    if (end == std::string::npos)
        return 1; // a bare file name needs no folder
    for (std::string::size_type i = 0; i <= end && i <= path.size(); ++i) {
        if (i == end || path[i] == '/') {
            // "a//b" and a trailing '/' give empty or repeated prefixes: skip them.
            if (i > 0 && path[i - 1] == '/')
                continue;
            if (!MakeFolder(path.substr(0, i)))
                return 0;
        }
    }
    return 1;
}
