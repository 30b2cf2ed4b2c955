#include "process_usage.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

double CpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double ProcessCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

namespace {

// CPU seconds in a /proc stat file (of a thread or a whole process) whose
// name starts with pszPrefix; 0 for any other.
double StatCpu(const std::string& path, const char* pszPrefix) {
    std::ifstream file(path);
    std::string stat;
    std::getline(file, stat);
    // "tid (name) state ...": utime and stime are the 12th and 13th
    // fields after the name.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        stat.compare(open + 1, std::strlen(pszPrefix), pszPrefix) != 0)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::atof(field.c_str());
        if (i == 13)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of the living threads of a /proc process folder, but the
// thread numbered skip.
long TaskSwitches(const std::string& process, const std::string& skip) {
    DIR* tasks = opendir((process + "/task").c_str());
    if (!tasks)
        return 0;
    long switches = 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.' || skip == task->d_name)
            continue;
        std::ifstream status(process + "/task/" + task->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(tasks);
    return switches;
}

} // namespace

double ThreadsCpu(const char* pszPrefix) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    double seconds = 0;
    while (const dirent* task = readdir(tasks))
        if (task->d_name[0] != '.')
            seconds += StatCpu(std::string("/proc/self/task/") + task->d_name + "/stat", pszPrefix);
    closedir(tasks);
    return seconds;
}

long OtherThreadsSwitches() {
    return TaskSwitches("/proc/self", std::to_string(gettid()));
}

SProcessUsage RunningProcessUsage(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    SProcessUsage usage;
    usage.cpu = StatCpu(process + "/stat", "");
    usage.switches = TaskSwitches(process, "");
    return usage;
}

long VmRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
