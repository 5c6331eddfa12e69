// Precompiled for every test source of the bench: GoogleTest and the
// standard headers most tests include. Each test still includes what it
// uses; this only spares the compiler parsing them again.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
