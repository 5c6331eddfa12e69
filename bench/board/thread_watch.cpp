#include "thread_watch.hpp"

#include <dirent.h>

#include <stdexcept>

#include "board_io.hpp"

namespace panel::bench {
namespace {

char task_state(int pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto paren = stat.rfind(')');
    return paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

} // namespace

// The kernel keeps 15 characters of a task's name (of a kernel thread's too,
// before 5.17): on 4.9 the refresh thread shows as "update_led_thre".
int find_thread(const std::string &name)
{
    const std::string shown = name.substr(0, 15) + "\n";
    DIR *proc = opendir("/proc");
    if (!proc)
        throw std::runtime_error("cannot list /proc");
    int found = -1;
    while (dirent *entry = readdir(proc)) {
        std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        try {
            const std::string comm = read_text("/proc/" + pid + "/comm");
            if (comm == name + "\n" || comm == shown) {
                found = std::stoi(pid);
                break;
            }
        } catch (const std::exception &) {
            // The task ended while we looked.
        }
    }
    closedir(proc);
    if (found < 0)
        throw std::runtime_error("no thread named " + name);
    return found;
}

// The thread's time taken while it sleeps, so no frame is cut in two.
Snapshot idle_snapshot(int pid)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (task_state(pid) != 'R') {
            Snapshot s{now_ns(), runtime_ms(pid)};
            if (task_state(pid) != 'R')
                return s;
        }
        sleep_seconds(0.003);
    }
    throw std::runtime_error("task " + std::to_string(pid) + " never seemed to sleep");
}

} // namespace panel::bench
