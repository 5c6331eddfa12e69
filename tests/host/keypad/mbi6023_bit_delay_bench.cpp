// Prints how long the link's bit delay spin takes on this host, per call
// and per bit (two spins a bit), and the frame time the spins alone give.
// The spin is a counted loop with no time base, so these figures are for
// this processor only; the module's objects here are built at -O2 as the
// kernel builds them.
//
//   mbi6023_bit_delay_bench [CALLS]      (default 2000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>

// The link's bit delay, reached through mbi6023_bit_delay_access.c.
extern "C" void mbi6023_bench_bit_delay(void);

int main(int argc, char **argv)
{
    const long calls = argc > 1 ? std::atol(argv[1]) : 2'000'000;
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [CALLS]\n", argv[0]);
        return 1;
    }
    using clock = std::chrono::steady_clock;
    for (long i = 0; i < calls / 10; ++i) // warm up
        mbi6023_bench_bit_delay();
    const auto start = clock::now();
    for (long i = 0; i < calls; ++i)
        mbi6023_bench_bit_delay();
    const double ns = std::chrono::duration<double, std::nano>(clock::now() - start).count();
    const double per_call = ns / static_cast<double>(calls);
    std::printf("bit delay: %ld calls, %.1f ns per call, %.1f ns of spin per bit\n", calls,
                per_call, 2 * per_call);
    std::printf("eight-chip frame (1584 bits): %.1f us of spin, before GPIO calls and pause\n",
                1584 * 2 * per_call / 1000.0);
    return 0;
}
