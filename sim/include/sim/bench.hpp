// The host bench's test interface in one include.
#pragma once

#include <sim/board.hpp>
#include <sim/clock.hpp>
#include <sim/devices.hpp>
#include <sim/faults.hpp>
#include <sim/irq.hpp>
#include <sim/klog.hpp>
#include <sim/kthreads.hpp>
#include <sim/leftovers.hpp>
#include <sim/memory.hpp>
#include <sim/reports.hpp>
#include <sim/user_buffer.hpp>
#include <sim/user_file.hpp>
#include <sim/mdrv_gpio.hpp>
