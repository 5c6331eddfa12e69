// The keypad module on the virtual board, as its tests drive it: a freshly
// reset pad stand-in, the module loaded (and unloaded when the test ends),
// its node opened as user space opens it, and the encoders turned through
// the stand-in's pads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keypad_pads.hpp"
#include "kmsg.hpp"
#include "pad_call.hpp"

namespace panel::vmtest::keypad {

inline constexpr const char *kModule = "drv_ms_cus_tormel_keypad";
inline constexpr const char *kModuleFile = "drv_ms_cus_tormel_keypad.ko";
inline constexpr const char *kNode = "tormel_keypad";
inline constexpr const char *kClass = "tormel_char_class";
inline constexpr const char *kIrqName = "mdrv1_gpioirq";
inline constexpr int kEncoders = keypad_encoder_count;
inline constexpr int kButtonK = keypad_button_pad('K');
inline constexpr int kButtonA = keypad_button_pad('A');
inline constexpr int kButtonB = keypad_button_pad('B');

inline int phase_a_pad(int encoder) { return keypad_phase_a_pad(encoder); }
inline int phase_b_pad(int encoder) { return keypad_phase_b_pad(encoder); }
inline std::uint8_t encoder_code(int encoder) { return keypad_encoder_code(encoder); }
// What one decoded step reports for the levels read just after phase A changed.
inline std::uint8_t step_value(int a, int b) { return a == b ? 4 : 3; }

using PadLevels = std::vector<std::pair<int, int>>;

// How a Load finds the pad stand-in: reset to its defaults first, or as the
// test left it (faults injected, an interrupt claimed).
enum class Board { fresh, as_is };

// Presents @levels on the pad stand-in, then loads the module with the
// kernel log and the pad calls of the load captured. Unloads at the end of
// the test if still loaded.
class Load {
public:
    explicit Load(const PadLevels &levels = {}, Board board = Board::fresh);
    ~Load();
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

    int result() const { return result_; }
    // Records logged from just before the load to its return.
    const std::vector<KmsgRecord> &log() const { return log_; }
    // Pad calls the load made.
    const std::vector<PadCall> &pad_calls() const { return pad_calls_; }
    // Unloads now; 0 or -errno.
    int unload();

private:
    int result_ = 0;
    std::vector<KmsgRecord> log_;
    std::vector<PadCall> pad_calls_;
};

struct ReadResult {
    long result = 0;                 // what read() returned, or -errno
    std::vector<std::uint8_t> bytes; // the bytes it changed in the buffer
};

// The node opened as user space opens it.
class Node {
public:
    Node();
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // 0, or -errno of the open.
    int open_error() const { return open_error_; }
    int fd() const { return fd_; }
    ReadResult read(std::size_t count);
    // A read that must deliver one record; nullopt when it returned 0.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> read_record();
    // Every record until the first read that returns 0.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> drain();
    long write(const std::vector<std::uint8_t> &bytes);

private:
    int fd_ = -1;
    int open_error_ = 0;
};

// Moves phase B, then phase A of @encoder to the given levels; returns when
// any interrupt run this fired has finished.
void turn(int encoder, int a, int b);

// An address user space cannot touch, and one whose first @mapped bytes can
// be touched while the bytes after them cannot.
void *unmapped_address();
std::uint8_t *buffer_before_hole(std::size_t mapped);

// Rows of /proc/interrupts the module's encoder interrupts make.
int mdrv_interrupt_rows();
// No node, class, device file or encoder interrupt of the module left.
bool nothing_registered();

// Pad calls recorded since the last clear, without the clear.
std::vector<PadCall> take_pad_calls();

} // namespace panel::vmtest::keypad
