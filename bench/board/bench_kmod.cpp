/*
 * Talks to the benchmark's kernel module through its debugfs files. A measurement writes its
 * parameters as space-separated numbers, then reads the same file back and parses the answer, so
 * the write has to come first. The step log has a file of its own and is read without a request,
 * and the peers command is written with no answer read. Text that does not parse ends in a
 * runtime_error quoting it.
 */
#include "bench_kmod.hpp"

#include <sstream>
#include <stdexcept>
#include <string>

#include "board_io.hpp"

namespace panel::bench {
namespace {

const std::string kDir = "/sys/kernel/debug/panel_bench/";

[[noreturn]] void bad_line(const std::string &file, const std::string &line)
{
    throw std::runtime_error("panel_bench: unexpected line in " + file + ": \"" + line + "\"");
}

} // namespace

double StepRun::seconds() const
{
    // Guards the division by rate below; callers get 0 for an empty run and must check before
    // dividing by it.
    if (!offered || !rate)
        return 0;
    // The edges of n steps span n - 1 periods, so one period is added: 200 steps at 200 a second
    // span 0.995 s and count as 1 s.
    return static_cast<double>(last_ns - first_ns) / 1e9 + 1.0 / rate;
}

StepRun run_steps(unsigned rate, unsigned count, unsigned encoders, bool spaced)
{
    write_text(kDir + "steps", std::to_string(rate) + " " + std::to_string(count) + " " +
                                   std::to_string(encoders) + " " + (spaced ? "1" : "0"));
    StepRun run;
    std::istringstream in(read_text(kDir + "steps"));
    std::string key;
    unsigned long long value = 0;
    // Keys may come in any order; one that is absent leaves its field at 0, and an unknown one
    // throws.
    while (in >> key >> value) {
        if (key == "rate")
            run.rate = static_cast<unsigned>(value);
        else if (key == "offered")
            run.offered = static_cast<unsigned>(value);
        else if (key == "skipped")
            run.skipped = value;
        else if (key == "first_ns")
            run.first_ns = value;
        else if (key == "last_ns")
            run.last_ns = value;
        else
            bad_line("steps", key);
    }
    return run;
}

std::vector<Step> step_log()
{
    std::vector<Step> steps;
    std::istringstream in(read_text(kDir + "step_log"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Step s;
        if (!(fields >> s.t_ns >> s.encoder))
            bad_line("step_log", line);
        steps.push_back(s);
    }
    return steps;
}

void peers(const std::string &command) { write_text(kDir + "peers", command); }

double time_udelay_100us(unsigned calls)
{
    write_text(kDir + "udelay", std::to_string(calls));
    const std::string text = read_text(kDir + "udelay");
    std::istringstream in(text);
    std::string calls_word, ns_word;
    unsigned got = 0;
    double ns = 0;
    // The count must come back as asked, since the total is divided by it: 9600000 ns over 96
    // calls gives 100000 ns each.
    if (!(in >> calls_word >> got >> ns_word >> ns) || calls_word != "calls" || ns_word != "ns" ||
        got != calls)
        bad_line("udelay", text);
    return ns / calls;
}

std::vector<BitDelayBatch> time_bit_delay(unsigned calls, unsigned batches)
{
    write_text(kDir + "bit_delay", std::to_string(calls) + " " + std::to_string(batches));
    std::istringstream in(read_text(kDir + "bit_delay"));
    std::string line;
    std::vector<BitDelayBatch> result;
    std::string calls_word, pad_word;
    unsigned got_calls = 0, pad_calls = 0;
    // The header line gives both divisors used below, hence the refusal of a zero pad call count.
    if (!std::getline(in, line) ||
        !(std::istringstream(line) >> calls_word >> got_calls >> pad_word >> pad_calls) ||
        calls_word != "calls" || pad_word != "pad_calls" || got_calls != calls || !pad_calls)
        bad_line("bit_delay", line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        BitDelayBatch b;
        if (!(fields >> b.bit_delay_ns >> b.pad_call_ns))
            bad_line("bit_delay", line);
        // The two totals of a batch cover different numbers of calls, so each has its own divisor.
        b.bit_delay_ns /= calls;
        b.pad_call_ns /= pad_calls;
        result.push_back(b);
    }
    return result;
}

} // namespace panel::bench
