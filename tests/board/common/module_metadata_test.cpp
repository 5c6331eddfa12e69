// The modules' metadata as the kernel reads it: author, description and
// license from the .modinfo section of the file the board loads, and the
// loaded module not tainting the kernel as proprietary.
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"

using namespace panel::vmtest;

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The .modinfo section of the ELF32 object @image: "key=value" strings, each
// ended by a NUL. Empty when the file is no such object.
std::string modinfo_section(const std::string &image)
{
    Elf32_Ehdr header{};
    if (image.size() < sizeof(header))
        return {};
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_shentsize != sizeof(Elf32_Shdr) ||
        header.e_shstrndx >= header.e_shnum ||
        header.e_shoff + std::size_t{header.e_shnum} * sizeof(Elf32_Shdr) > image.size())
        return {};
    auto section = [&](unsigned i) {
        Elf32_Shdr s{};
        std::memcpy(&s, image.data() + header.e_shoff + i * sizeof(Elf32_Shdr), sizeof(s));
        return s;
    };
    const Elf32_Shdr names = section(header.e_shstrndx);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr s = section(i);
        if (names.sh_offset + s.sh_name >= image.size() ||
            s.sh_offset + std::size_t{s.sh_size} > image.size())
            continue;
        if (std::strcmp(image.data() + names.sh_offset + s.sh_name, ".modinfo") == 0)
            return image.substr(s.sh_offset, s.sh_size);
    }
    return {};
}

// "author=...;description=...;license=...": the three fields, sorted.
std::string documented_fields(const std::string &modinfo)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < modinfo.size();) {
        const std::size_t end = std::min(modinfo.find('\0', at), modinfo.size());
        const std::string entry = modinfo.substr(at, end - at);
        for (const char *key : {"author=", "description=", "license="})
            if (entry.starts_with(key))
                fields.push_back(entry);
        at = end + 1;
    }
    std::sort(fields.begin(), fields.end());
    std::string joined;
    for (const auto &f : fields)
        joined += (joined.empty() ? "" : ";") + f;
    return joined;
}

} // namespace

PANEL_TEST(module, metadata_in_the_loaded_file_and_no_proprietary_taint)
{
    struct Case {
        const char *name;
        const char *file;
    };
    const Case cases[] = {{keypad::kModule, keypad::kModuleFile},
                          {shift595::kModule, shift595::kModuleFile}};
    for (const Case &c : cases) {
        const std::string path = std::string(kModuleDir) + "/" + c.file;
        CHECK_EQ(documented_fields(modinfo_section(read_file(path))),
                 std::string("author=Tormel;description=Tormel device driver;license=GPL"));
        REQUIRE_EQ(load_module(c.file), 0);
        // The kernel marks a module of another license 'P' (proprietary).
        const std::string taint = read_file(std::string("/sys/module/") + c.name + "/taint");
        CHECK_EQ(taint.find('P'), std::string::npos);
        CHECK_EQ(unload_module(c.name), 0);
    }
}
