#include "bridge_library.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

const BridgeLibrary& bridgeLibrary() {
    static const BridgeLibrary library = [] {
        BridgeLibrary l;
        // Bound at once, as a host that wants missing symbols reported at load time does.
        void* handle = dlopen(VARNO_BRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            l.error = dlerror();
            return l;
        }
        l.oneExperiment =
            reinterpret_cast<standin::EntryPoint>(dlsym(handle, "hw_oneExperimentWrap"));
        l.ego = reinterpret_cast<standin::EntryPoint>(dlsym(handle, "hw_EGOWrap"));
        if (!l.oneExperiment || !l.ego) l.error = "entry point missing";
        return l;
    }();
    return library;
}

std::vector<std::string> exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;

    auto section = [&](int index) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + std::size_t(index) * header.e_shentsize,
                    sizeof s);
        return s;
    };
    for (int i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = section(static_cast<int>(symbols.sh_link));
        for (std::size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + symbols.sh_offset + k * sizeof symbol,
                        sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.emplace_back(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}
