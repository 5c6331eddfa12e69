// The kernel calls of the keypad module whose order the bench's registries
// do not keep: releases at unload and on a failed registration, and the
// colour a colour command passes on. Programs that link kernel_call_trace.cpp
// route these calls through it with the linker's --wrap (see
// tests/host/CMakeLists.txt); each call is recorded, then passed on.
#pragma once

#include <string>
#include <vector>

namespace panel::bench {

// The recorded calls and the kernel log records a reader sees, merged in the
// order they happened: calls as "free_irq(118, encoder 0)", log records as
// sim::format_log_record writes them ("<6>keypad_driver_exit!"). A record
// that is still open (no newline, nothing logged since) is not there yet.
std::vector<std::string> timeline();
// Forgets the recorded calls and the kernel log.
void clear_timeline();
// The result of the last __register_chrdev call (0 before any).
int registered_major();

} // namespace panel::bench
