// Built against the installed library: connects to a service socket that
// is not there and prints the error the library gives.
#include <cstdio>
#include <system_error>

#include <panel/client.hpp>

int main(int argc, char **argv)
{
    try {
        panel::client::ServicePanel panel(argc > 1 ? argv[1] : "/nonexistent/panel.sock");
        std::printf("image 0x%016llx\n", static_cast<unsigned long long>(panel.read_image()));
        return 0;
    } catch (const std::system_error &error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
