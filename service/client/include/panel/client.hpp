// The client library of the front panel: the service and the nodes.
#pragma once

#include "panel/client/direct_panel.hpp"
#include "panel/client/file_descriptor.hpp"
#include "panel/client/key_record.hpp"
#include "panel/client/keypad_node.hpp"
#include "panel/client/node_open.hpp"
#include "panel/client/node_open_error.hpp"
#include "panel/client/panel.hpp"
#include "panel/client/service_connection.hpp"
#include "panel/client/service_error.hpp"
#include "panel/client/service_panel.hpp"
#include "panel/client/shift_register_node.hpp"
#include "panel/client/short_transfer.hpp"
#include "panel/client/status.hpp"
#include "panel/client/system_error.hpp"
