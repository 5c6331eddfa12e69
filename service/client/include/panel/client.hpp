// The client library of the front panel: the service's socket protocol.
#pragma once

#include "panel/client/key_record.hpp"
#include "panel/client/panel.hpp"
#include "panel/client/service_connection.hpp"
#include "panel/client/service_error.hpp"
#include "panel/client/service_panel.hpp"
#include "panel/client/status.hpp"
