// PID 1 of the virtual board.
//
// Mounts the pseudo filesystems, loads the modules named by panel.preload=,
// runs the program named by panel.run= with its stdout and stderr on the
// results channel (/dev/hvc0, else /dev/console), writes
//   panel-init: exit status N
// there, and powers the board off. With panel.shell=1 an interactive shell
// runs on the serial console before the power-off. With panel.agent=1 the
// panel page's agent starts once the program has run; the board then stays
// up until the shell exits (which stops the agent) or, without a shell,
// until the agent exits.
//
// Kernel command line:
//   panel.preload=a.ko,b.ko   modules in /lib/modules/panel, loaded in order;
//                             a failure ends the run with status 1
//   panel.run=/bin/prog       the program (none: status 0)
//   panel.args=x,y            its arguments, split on commas
//   panel.shell=1             start /bin/busybox sh afterwards
//   panel.agent=1             start /bin/panel_agent afterwards
//   panel.service=1           start the panel service (/bin/paneld) once the
//                             modules are loaded, before the program, and
//                             stop it before the power-off (the demo boot;
//                             test boots start their own)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kModuleDir = "/lib/modules/panel/";
constexpr const char *kShell = "/bin/busybox";
constexpr const char *kAgent = "/bin/panel_agent";
constexpr int kPreloadFailed = 1;

int g_console = -1; // the kernel console, for a human reading the serial log
int g_results = -1; // where the program's output and the verdict line go

void write_all(int fd, std::string_view text)
{
    while (fd >= 0 && !text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// A line for the serial log; with to_results also for the results channel.
void say(const std::string &msg, bool to_results = false)
{
    std::string line = "panel-init: " + msg + "\n";
    write_all(g_console, line);
    if (to_results && g_results != g_console)
        write_all(g_results, line);
}

std::string errno_text(int err) { return std::strerror(err); }

void mount_one(const char *source, const char *target, const char *type)
{
    mkdir(target, 0755);
    if (mount(source, target, type, 0, nullptr) != 0 && errno != EBUSY)
        say(std::string("mount ") + type + " on " + target + ": " + errno_text(errno));
}

void mount_filesystems()
{
    mount_one("devtmpfs", "/dev", "devtmpfs");
    mount_one("proc", "/proc", "proc");
    mount_one("sysfs", "/sys", "sysfs");
    mount_one("debugfs", "/sys/kernel/debug", "debugfs");
    mount_one("tracefs", "/sys/kernel/tracing", "tracefs");
    mount_one("tmpfs", "/tmp", "tmpfs");
}

// The virtio port behind hvc0 is added from a work queue after the driver
// probes: until then the node is missing (ENOENT) or has no port behind it
// (ENODEV). Give it a few seconds to come up.
int open_results_port()
{
    constexpr int kTries = 200;
    constexpr useconds_t kPause = 50 * 1000;
    int err = 0;
    for (int i = 0; i < kTries; ++i) {
        int fd = open("/dev/hvc0", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        err = errno;
        if (err != ENOENT && err != ENODEV && err != ENXIO && err != EIO)
            break;
        usleep(kPause);
    }
    say("no results channel on /dev/hvc0 (" + errno_text(err) + "), using the console");
    return -1;
}

void open_channels()
{
    g_console = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    g_results = open_results_port();
    if (g_results < 0) {
        g_results = g_console;
        return;
    }
    // The results log is read by a program: keep '\n' as it was written.
    termios tio{};
    if (tcgetattr(g_results, &tio) == 0) {
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(g_results, TCSANOW, &tio);
    }
}

std::vector<std::string> split(std::string_view text, char sep)
{
    std::vector<std::string> parts;
    while (!text.empty()) {
        size_t end = text.find(sep);
        std::string_view part = text.substr(0, end);
        if (!part.empty())
            parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

struct Options {
    std::vector<std::string> preload;
    std::string run;
    std::vector<std::string> args;
    bool shell = false;
    bool agent = false;
    bool service = false;
};

Options read_options()
{
    std::ifstream in("/proc/cmdline");
    std::stringstream text;
    text << in.rdbuf();
    Options opt;
    std::string word;
    while (text >> word) {
        auto value_of = [&word](std::string_view key) -> const char * {
            if (word.compare(0, key.size(), key) != 0)
                return nullptr;
            return word.c_str() + key.size();
        };
        if (const char *v = value_of("panel.preload="))
            opt.preload = split(v, ',');
        else if (const char *v = value_of("panel.run="))
            opt.run = v;
        else if (const char *v = value_of("panel.args="))
            opt.args = split(v, ',');
        else if (const char *v = value_of("panel.shell="))
            opt.shell = std::string_view(v) == "1";
        else if (const char *v = value_of("panel.agent="))
            opt.agent = std::string_view(v) == "1";
        else if (const char *v = value_of("panel.service="))
            opt.service = std::string_view(v) == "1";
    }
    return opt;
}

bool load_modules(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::string path = kModuleDir + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say("cannot open " + path + ": " + errno_text(errno), true);
            return false;
        }
        long rc = syscall(SYS_finit_module, fd, "", 0);
        int err = errno;
        close(fd);
        if (rc != 0) {
            say("loading " + name + " failed: " + errno_text(err), true);
            return false;
        }
        say("loaded " + name);
    }
    return true;
}

// Waits for pid, reaping any orphan that exits meanwhile; 128+sig for a
// program killed by a signal, as a shell would report it.
int wait_for(pid_t pid)
{
    for (;;) {
        int st = 0;
        pid_t got = waitpid(-1, &st, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 127;
        if (got != pid)
            continue;
        if (WIFEXITED(st))
            return WEXITSTATUS(st);
        if (WIFSIGNALED(st))
            return 128 + WTERMSIG(st);
    }
}

char **make_argv(std::vector<std::string> &args)
{
    static std::vector<char *> argv;
    argv.clear();
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv.data();
}

char *const kEnv[] = {
    const_cast<char *>("PATH=/bin:/sbin"),
    const_cast<char *>("HOME=/"),
    const_cast<char *>("TERM=linux"),
    nullptr,
};

// In interactive mode the program's output is copied to the console too, so
// the person at the terminal sees it; otherwise it only goes to the results
// channel and the kernel log stays free of test output.
void copy_output(int from)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(from, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string_view chunk(buf, static_cast<size_t>(n));
        write_all(g_results, chunk);
        if (g_results != g_console)
            write_all(g_console, chunk);
    }
    close(from);
}

int run_program(const Options &opt)
{
    std::vector<std::string> args{opt.run};
    args.insert(args.end(), opt.args.begin(), opt.args.end());

    int out = g_results;
    int pipe_fds[2] = {-1, -1};
    if (opt.shell && pipe2(pipe_fds, O_CLOEXEC) == 0)
        out = pipe_fds[1];

    pid_t pid = fork();
    if (pid < 0) {
        say("fork: " + errno_text(errno), true);
        return 127;
    }
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(args[0].c_str(), make_argv(args), kEnv);
        std::string msg = "panel-init: cannot run " + args[0] + ": " + errno_text(errno) + "\n";
        write_all(2, msg);
        _exit(127);
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[1]);
        copy_output(pipe_fds[0]);
    }
    return wait_for(pid);
}

void run_shell()
{
    if (access(kShell, X_OK) != 0) {
        say(std::string("no shell at ") + kShell);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int tty = open("/dev/ttyAMA0", O_RDWR);
        if (tty < 0)
            tty = open("/dev/console", O_RDWR);
        if (tty >= 0) {
            ioctl(tty, TIOCSCTTY, 1);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
        }
        std::vector<std::string> install{kShell, "--install", "-s", "/bin"};
        pid_t inst = fork();
        if (inst == 0) {
            execve(kShell, make_argv(install), kEnv);
            _exit(127);
        }
        if (inst > 0)
            waitpid(inst, nullptr, 0);
        std::vector<std::string> sh{kShell, "sh"};
        execve(kShell, make_argv(sh), kEnv);
        _exit(127);
    }
    if (pid > 0) {
        say("shell started; exit it to power off");
        wait_for(pid);
    }
}

// The agent's messages go to the serial log; it reads nothing from init.
pid_t start_agent()
{
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        dup2(g_console, 1);
        dup2(g_console, 2);
        std::vector<std::string> args{kAgent};
        execve(kAgent, make_argv(args), kEnv);
        _exit(127);
    }
    if (pid < 0)
        say("fork: " + errno_text(errno));
    return pid;
}

// ---- the panel service, in the demo boot
constexpr const char *kService = "/bin/paneld";
constexpr const char *kServiceSocket = "/run/panel/panel.sock";

bool service_accepts()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kServiceSocket, sizeof(address.sun_path) - 1);
    bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// Starts paneld in the foreground of a child of ours, its log on the serial
// console, and waits until its socket takes connections. Its pid, or -1
// when it ended first.
pid_t start_service()
{
    mount_one("tmpfs", "/run", "tmpfs");
    pid_t pid = fork();
    if (pid < 0) {
        say("fork: " + errno_text(errno), true);
        return -1;
    }
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        if (g_console >= 0)
            dup2(g_console, 2);
        std::vector<std::string> argv{kService, "--foreground"};
        execve(kService, make_argv(argv), kEnv);
        std::string msg =
            "panel-init: cannot run " + std::string(kService) + ": " + errno_text(errno) + "\n";
        write_all(2, msg);
        _exit(127);
    }
    constexpr int kTries = 400;
    constexpr useconds_t kPause = 25 * 1000;
    for (int i = 0; i < kTries; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            say("paneld ended before it was ready (exit status " +
                    std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)) +
                    "); its log is on the serial console",
                true);
            return -1;
        }
        if (service_accepts()) {
            say("paneld ready on " + std::string(kServiceSocket));
            return pid;
        }
        usleep(kPause);
    }
    say("paneld not ready after 10 s", true);
    return pid;
}

// SIGTERM, then a few seconds for the clean stop (socket removed, input
// device destroyed, nodes closed), then SIGKILL.
void stop_service(pid_t pid)
{
    if (pid <= 0 || kill(pid, SIGTERM) != 0)
        return;
    for (int i = 0; i < 200; ++i) {
        int st = 0;
        pid_t got = waitpid(pid, &st, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return;
        usleep(25 * 1000);
    }
    say("paneld did not stop on SIGTERM; killing it");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

[[noreturn]] void power_off()
{
    if (g_results >= 0)
        tcdrain(g_results);
    sync();
    reboot(RB_POWER_OFF);
    // PID 1 must not return, or the kernel panics and hides why.
    say("power-off failed: " + errno_text(errno));
    for (;;)
        pause();
}

} // namespace

int main()
{
    mount_filesystems();
    open_channels();
    Options opt = read_options();

    int status = 0;
    pid_t service = -1;
    if (!load_modules(opt.preload)) {
        status = kPreloadFailed;
    } else {
        if (opt.service)
            service = start_service();
        if (!opt.run.empty())
            status = run_program(opt);
        else
            say("nothing to run");
    }

    say("exit status " + std::to_string(status), true);
    pid_t agent = opt.agent ? start_agent() : -1;
    if (opt.shell) {
        run_shell();
        if (agent > 0)
            kill(agent, SIGTERM);
    } else if (agent > 0) {
        say("agent started; the board stays up until it exits");
        wait_for(agent);
    }
    stop_service(service);
    power_off();
}
