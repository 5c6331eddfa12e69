// panel_events: the board's event reader. Prints the events of an input
// device one line each, in evtest's format, until interrupted:
//
//   panel_events [DEVICE]    (default: the service's input device)
//
// The board has no evtest; this shows what evtest would.
#include <cstdio>
#include <exception>
#include <string>

#include "input_reader.hpp"
#include "panel/client/service_panel.hpp"

int main(int argc, char **argv)
try {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs("usage: panel_events [DEVICE]\n"
                   "prints input events as evtest does; the default DEVICE is the panel "
                   "service's input device\n",
                   argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    std::string path = argc == 2 ? argv[1] : "";
    if (path.empty())
        path = panel::client::ServicePanel().status().input_device;
    panel::board::InputReader input(path);
    std::printf("Input device name: \"%s\" (%s)\n", input.name().c_str(), path.c_str());
    std::fflush(stdout);
    for (;;) {
        if (auto line = input.next(std::chrono::hours(1))) {
            std::printf("%s\n", line->c_str());
            std::fflush(stdout);
        }
    }
} catch (const std::exception &e) {
    std::fprintf(stderr, "panel_events: %s\n", e.what());
    return 1;
}
