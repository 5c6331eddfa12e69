/*
 * Runs a child program with its standard streams on files in memory and returns its output and
 * exit status. run_program fills the input file before the fork, and reads the two captures only
 * after waitpid has reaped the child. panelctl puts the program's path before its arguments and
 * goes through the same steps.
 */
#include "program.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace panel::vmtest::tools {
namespace {

// A file in memory for one stream of the child: no pipe to drain meanwhile.
int capture_file(const char *name)
{
    // Close-on-exec drops this descriptor in the new program; the dup2 copies lack the flag and
    // stay open.
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    return fd;
}

std::string contents(int fd)
{
    std::string text;
    char chunk[4096];
    // The child's writes moved the offset shared with this descriptor, so reading without the
    // rewind would start at the end.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, chunk, sizeof(chunk))) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

} // namespace

ProgramRun run_program(const std::vector<std::string> &argv, const std::string &input)
{
    int out = capture_file("out"), err = capture_file("err");
    int in = capture_file("in");
    if (::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in, 0, SEEK_SET) < 0)
        throw std::runtime_error(std::string("stdin of ") + argv[0] + ": " + std::strerror(errno));
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    ::close(in);
    ProgramRun run;
    // A child killed by SIGTERM (15) gives 143.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = contents(out);
    run.err = contents(err);
    return run;
}

ProgramRun panelctl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/bin/panelctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

} // namespace panel::vmtest::tools
