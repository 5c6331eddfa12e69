// The kernel's trace events through tracefs, for one traced window of the
// benchmark: finds (or mounts) tracefs, records a few events with the
// monotonic trace clock (the clock the stand-in stamps pad calls with), and
// puts back the buffer size, clock, enabled events, filters and on/off
// switch it found when the window ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace panel::bench {

class TraceWindow {
public:
    struct Event {
        std::string path;   // "sched/sched_switch"
        std::string filter; // empty for none
    };

    // Finds tracefs and remembers its state; throws std::runtime_error when
    // neither /sys/kernel/tracing nor /sys/kernel/debug/tracing can be had.
    TraceWindow();
    ~TraceWindow();
    TraceWindow(const TraceWindow &) = delete;
    TraceWindow &operator=(const TraceWindow &) = delete;

    const std::string &dir() const { return dir_; }
    // Whether the kernel has this event ("irq/irq_handler_entry").
    bool has_event(const std::string &path) const;

    // Empties the buffer, enables @events (and no other) and starts recording.
    void start(const std::vector<Event> &events, unsigned buffer_kb_per_cpu);
    // Stops recording; returns the buffer's text and how many events the
    // buffer had to overwrite or drop (0 when it held them all).
    std::pair<std::string, unsigned long long> stop();

private:
    void restore() noexcept;

    std::string dir_;
    std::string saved_clock_;
    std::string saved_buffer_kb_;
    std::string saved_tracing_on_;
    std::string saved_events_; // set_event's list
    std::vector<std::pair<std::string, std::string>> saved_filters_;
    bool changed_ = false;
};

} // namespace panel::bench
