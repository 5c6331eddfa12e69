// What the service tells the service manager that started it (systemd's
// notification socket, named by $NOTIFY_SOCKET). Without that variable, or
// in a build without libsystemd (the board's), each call does nothing, so
// the service runs alike under any init or none.
#pragma once

#include <string>

namespace paneld::service_manager {

// READY=1 with @status: the socket and the input device exist.
void ready(const std::string &status);
// RELOADING=1 (with the time, as newer managers want it): a re-read of
// the configuration began; ready() follows when it is done.
void reloading();
// STATUS=@status: what the service does now, for systemctl status.
void status(const std::string &status);
// STOPPING=1.
void stopping();

} // namespace paneld::service_manager
