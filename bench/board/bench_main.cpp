// The front-panel benchmark, run inside the virtual board (./run-bench.sh
// boots it). The board has loaded the stand-in pad driver; this program
// loads its own module, the keypad module and the shift-register module
// (so the start-up blink lands in the pad call record), measures, puts one
// encoder of the keypad beside the kernel's own rotary-encoder driver on the
// same pads, reloads both modules and measures the panel service
// (/bin/paneld) on them, and
// prints one table of ratios and the same figures as JSON:
//
//   == panel bench table
//   ...
//   == panel bench json
//   {...}
//   == panel bench end
//
//   panel_bench [--quick] [--seconds=N]
#include <fcntl.h>
#include <sys/utsname.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench.hpp"
#include "bench_kmod.hpp"
#include "board_io.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel/nodes/file_descriptor.hpp"
#include "panel/nodes/keypad_node.hpp"
#include "panel/nodes/shift_register_node.hpp"

namespace {

using namespace panel::bench;

constexpr const char *kKeypadModule = "drv_ms_cus_tormel_keypad.ko";

Options parse_options(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
        } else if (arg.rfind("--seconds=", 0) == 0) {
            options.seconds = std::stod(std::string(arg.substr(10)));
            if (!(options.seconds >= 10 && options.seconds <= 3600))
                throw std::invalid_argument("--seconds wants 10 to 3600");
        } else {
            throw std::invalid_argument("unknown argument " + std::string(arg));
        }
    }
    return options;
}

void load(const char *file)
{
    if (int rc = panel::vmtest::load_module(file); rc != 0)
        throw std::runtime_error(std::string("loading ") + file + " failed: errno " +
                                 std::to_string(-rc));
}

std::string kernel_release()
{
    utsname u{};
    return uname(&u) == 0 ? u.release : "unknown";
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Options options = parse_options(argc, argv);
        const std::uint64_t start = now_ns();
        Report report;
        report.kernel = kernel_release();
        report.mode = options.quick ? "quick" : "full";
        report.seconds_asked = options.quick ? 0 : options.seconds;

        panel::vmtest::padsim::clear_trace();
        load(kBenchModuleFile);
        load(kKeypadModule);
        {
            panel::nodes::KeypadNode keypad;
            bench_chain(options, report);
            panel::nodes::ShiftRegisterNode image;
            auto zero = panel::nodes::FileDescriptor::open("/dev/zero", O_RDONLY);
            const Nodes nodes{keypad, keypad.fd(), image.fd(), zero.get()};

            bench_node_calls(options, nodes, report);
            bench_bit_delay(options, report);
            bench_encoders(options, nodes, report);
        }
        // The peers need the encoder pads: the keypad module makes way.
        bench_peers(options, report);
        // The service opens both nodes itself, after a reload.
        bench_service(options, report);

        report.board_seconds = static_cast<double>(now_ns() - start) / 1e9;
        std::printf("== panel bench table\n%s== panel bench json\n%s== panel bench end\n",
                    format_table(report).c_str(), format_json(report).c_str());
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panel_bench: %s\n", error.what());
        return 1;
    }
}
