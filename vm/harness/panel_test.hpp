// A small test harness for programs that run inside the virtual board and
// print TAP on stdout.
//
//   PANEL_TEST(keypad, reads_two_byte_records) {
//       REQUIRE_EQ(load_module("drv.ko"), 0);
//       CHECK_EQ(record.size(), 2u);
//   }
//
// Every test runs in a forked child, so a crash fails that test only. The
// output is: "1..N", then for each test "# start suite.name", what the test
// printed, and "ok K - suite.name (1.234 s)" or "not ok K - suite.name
// (1.234 s)" with the test's wall-clock time; finally "N passed, N failed".
// Arguments are glob filters on "suite.name": GLOB selects the tests it
// matches, !GLOB leaves them out (of those selected, or of all).
//
// CHECK_* record a failure and go on; REQUIRE_* end the test. Both print
// what they compared, with file:line, pass or fail. SKIP(reason) ends the
// test as "ok K - suite.name (0.002 s) # SKIP reason". PANEL_FINAL_TEST
// declares a test that checks the whole run (see FinalRegistrar).
#pragma once

#include <concepts>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace panel::vmtest {

using TestFn = void (*)();

struct Registrar {
    Registrar(const char *suite, const char *name, TestFn fn);
};

// A final test runs after every other test of the run, and in every run that
// runs any other test, whether or not a filter names it: a check of what the
// whole run left behind. Its setup runs in the runner's own process before
// the first test (a setup that throws fails the final test unrun).
struct FinalRegistrar {
    FinalRegistrar(const char *suite, const char *name, TestFn setup, TestFn fn);
};

// A test of this run that has ended: its process (where its system calls
// ran) and its CLOCK_MONOTONIC start and end. A final test sees them all.
struct TestRun {
    std::string full_name;
    int pid = 0;
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;
};
const std::vector<TestRun> &tests_run();

// Thrown by REQUIRE_* and SKIP; the runner catches them. Tests need not.
struct RequireFailed {};
struct Skipped {
    std::string reason;
};

// Runs the registered tests selected by the arguments (see the top of this
// file); the harness's main() calls it. Returns the process exit status.
int run_tests(int argc, char **argv);

// Prints one diagnostic line ("# " + text) to stdout, flushed.
void note(std::string_view text);

// Records a check: prints it, and on failure marks the test failed.
void report_check(bool passed, const char *file, int line, const std::string &what);

namespace detail {

// Integers std::cmp_* accepts: not bool, not the character types.
template <typename T>
concept PlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

template <typename T>
concept Streamable = requires(std::ostream &os, const T &v)
{
    os << v;
};

template <typename T>
concept Range = requires(const T &v)
{
    std::begin(v);
    std::end(v);
};

// Text of a compared value: numbers as numbers (also 8-bit ones), strings
// quoted, enums by value, ranges and optionals element by element.
template <typename T> std::string show(const T &v)
{
    std::ostringstream os;
    if constexpr (std::is_same_v<T, bool>) {
        os << (v ? "true" : "false");
    } else if constexpr (std::is_same_v<T, char>) {
        os << '\'' << v << "' (" << static_cast<int>(v) << ')';
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        os << static_cast<int>(v);
    } else if constexpr (std::is_enum_v<T>) {
        os << static_cast<long long>(v);
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        os << '"' << std::string_view(v) << '"';
    } else if constexpr (std::is_pointer_v<T>) {
        os << static_cast<const void *>(v);
    } else if constexpr (Streamable<T>) {
        os << v;
    } else if constexpr (Range<T>) {
        os << '{';
        bool first = true;
        for (const auto &e : v) {
            os << (first ? "" : ", ") << show(e);
            first = false;
        }
        os << '}';
    } else if constexpr (requires {
                             v.has_value();
                             *v;
                         }) {
        if (v.has_value())
            os << show(*v);
        else
            os << "nullopt";
    } else {
        os << "<" << sizeof(T) << "-byte value>";
    }
    return os.str();
}

template <typename A, typename B> bool compare(const char *op, const A &a, const B &b,
                                               const char *file, int line, const char *macro,
                                               const char *ta, const char *tb)
{
    bool ok;
    std::string_view o(op);
    if constexpr (PlainInteger<A> && PlainInteger<B>) {
        // Mixed-sign integer comparisons compare values, not bit patterns.
        if (o == "==")
            ok = std::cmp_equal(a, b);
        else if (o == "!=")
            ok = std::cmp_not_equal(a, b);
        else if (o == "<")
            ok = std::cmp_less(a, b);
        else if (o == "<=")
            ok = std::cmp_less_equal(a, b);
        else if (o == ">")
            ok = std::cmp_greater(a, b);
        else
            ok = std::cmp_greater_equal(a, b);
    } else {
        if (o == "==")
            ok = a == b;
        else if (o == "!=")
            ok = a != b;
        else if (o == "<")
            ok = a < b;
        else if (o == "<=")
            ok = a <= b;
        else if (o == ">")
            ok = a > b;
        else
            ok = a >= b;
    }
    std::string what =
        std::string(macro) + "(" + ta + ", " + tb + "): " + show(a) + " " + op + " " + show(b);
    report_check(ok, file, line, what);
    return ok;
}

bool check_true(bool cond, const char *file, int line, const char *macro, const char *text);

} // namespace detail
} // namespace panel::vmtest

#define PANEL_TEST(suite, name)                                                                    \
    static void panel_test_##suite##_##name();                                                     \
    static const ::panel::vmtest::Registrar panel_registrar_##suite##_##name(                      \
        #suite, #name, &panel_test_##suite##_##name);                                              \
    static void panel_test_##suite##_##name()

// PANEL_FINAL_TEST(suite, name, setup) { ... }: see FinalRegistrar.
#define PANEL_FINAL_TEST(suite, name, setup)                                                       \
    static void panel_test_##suite##_##name();                                                     \
    static const ::panel::vmtest::FinalRegistrar panel_registrar_##suite##_##name(                 \
        #suite, #name, (setup), &panel_test_##suite##_##name);                                     \
    static void panel_test_##suite##_##name()

// The operand texts are taken here, before any macro in them is expanded.
#define PANEL_CMP_(macro, op, a, b, ta, tb)                                                        \
    ::panel::vmtest::detail::compare(#op, (a), (b), __FILE__, __LINE__, macro, ta, tb)

#define CHECK(cond) ::panel::vmtest::detail::check_true((cond), __FILE__, __LINE__, "CHECK", #cond)
#define CHECK_EQ(a, b) PANEL_CMP_("CHECK_EQ", ==, a, b, #a, #b)
#define CHECK_NE(a, b) PANEL_CMP_("CHECK_NE", !=, a, b, #a, #b)
#define CHECK_LT(a, b) PANEL_CMP_("CHECK_LT", <, a, b, #a, #b)
#define CHECK_LE(a, b) PANEL_CMP_("CHECK_LE", <=, a, b, #a, #b)
#define CHECK_GT(a, b) PANEL_CMP_("CHECK_GT", >, a, b, #a, #b)
#define CHECK_GE(a, b) PANEL_CMP_("CHECK_GE", >=, a, b, #a, #b)

#define PANEL_REQUIRE_(expr)                                                                       \
    do {                                                                                           \
        if (!(expr))                                                                               \
            throw ::panel::vmtest::RequireFailed{};                                                \
    } while (0)

#define REQUIRE(cond)                                                                              \
    PANEL_REQUIRE_(                                                                                \
        ::panel::vmtest::detail::check_true((cond), __FILE__, __LINE__, "REQUIRE", #cond))
#define REQUIRE_EQ(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_EQ", ==, a, b, #a, #b))
#define REQUIRE_NE(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_NE", !=, a, b, #a, #b))
#define REQUIRE_LT(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_LT", <, a, b, #a, #b))
#define REQUIRE_LE(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_LE", <=, a, b, #a, #b))
#define REQUIRE_GT(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_GT", >, a, b, #a, #b))
#define REQUIRE_GE(a, b) PANEL_REQUIRE_(PANEL_CMP_("REQUIRE_GE", >=, a, b, #a, #b))

#define SKIP(reason)                                                                               \
    throw ::panel::vmtest::Skipped { (reason) }
