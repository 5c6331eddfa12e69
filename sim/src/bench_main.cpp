// Test main of every bench program. Each test needs a process of its own
// (the module's static data is the process's), so a second test in one
// process stops the run; ctest runs each test separately. A test fails when
// it leaves a kernel report behind, and a failed test prints the kernel log.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <sim/klog.hpp>
#include <sim/reports.hpp>

namespace {

class BenchListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &info) override
    {
        if (++started_ > 1) {
            std::fprintf(stderr,
                         "bench: %s.%s would run in a process another test already used; run "
                         "bench tests one per process (ctest, or --gtest_filter=<one test>)\n",
                         info.test_suite_name(), info.name());
            std::fflush(stdout);
            std::_Exit(2);
        }
    }

    void OnTestEnd(const testing::TestInfo &info) override
    {
        for (const auto &report : panel::sim::reports())
            ADD_FAILURE() << "kernel report: " << report;
        if (!info.result()->Failed())
            return;
        std::printf("---- kernel log ----\n");
        for (const auto &record : panel::sim::kernel_log())
            std::printf("%s\n", panel::sim::format_log_record(record).c_str());
        std::printf("---- end of kernel log ----\n");
    }

private:
    int started_ = 0;
};

} // namespace

// Sanitizer defaults, so a report fails the test however the program is run.
extern "C" const char *__asan_default_options()
{
    return "abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1";
}
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new BenchListener);
    return RUN_ALL_TESTS();
}
