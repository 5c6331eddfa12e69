// The service refused a request, or said something a client cannot read;
// what() is the service's own error message.
#pragma once

#include <stdexcept>
#include <string>

namespace panel::client {

class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace panel::client
