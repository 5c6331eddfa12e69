// A build without libsystemd (PANEL_SYSTEMD_NOTIFY=OFF): nobody to tell.
#include "service_manager.hpp"

namespace paneld::service_manager {

void ready(const std::string &) {}
void reloading() {}
void status(const std::string &) {}
void stopping() {}

} // namespace paneld::service_manager
