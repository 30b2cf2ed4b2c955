#include "disk_queue.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

int DiskQueueDepth(const std::string& path, int nFallback) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return nFallback;
    const std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                               std::to_string(minor(st.st_dev));
    // A partition has no queue of its own: its disk's is one folder up.
    for (const char* pszQueue : {"/queue/nr_requests", "/../queue/nr_requests"}) {
        std::ifstream in(device + pszQueue);
        int nDepth = 0;
        if (in >> nDepth && nDepth > 0)
            return nDepth;
    }
    return nFallback;
}
