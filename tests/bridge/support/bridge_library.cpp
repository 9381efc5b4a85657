/*
 * Gives the tests two views of a shared library: loaded, with its entry points ready to call, and
 * as a file whose ELF tables are read without loading it. The loaded bridge is one object made on
 * first use and shared by later callers, with failures reported in its error text. The two listing
 * functions read the whole file into an ElfFile, search its section headers for the table they
 * need and follow that section's link to its strings. A file that cannot be read as 64-bit ELF
 * gives an empty list.
 */
#include "bridge_library.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

const BridgeLibrary& bridgeLibrary() {
    // Initialised once, on the first call, even if several threads arrive together. The handle is
    // not kept, since the library stays open and the entry points must remain valid.
    static const BridgeLibrary library = [] {
        BridgeLibrary l;
        // Bound at once, as a host that wants missing symbols reported at load time does.
        void* handle = dlopen(VARNO_BRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
        // The text is copied at once because a later dl call may replace it. Both entry points
        // stay null.
        if (!handle) {
            l.error = dlerror();
            return l;
        }
        l.oneExperiment =
            reinterpret_cast<standin::EntryPoint>(dlsym(handle, "hw_oneExperimentWrap"));
        l.ego = reinterpret_cast<standin::EntryPoint>(dlsym(handle, "hw_EGOWrap"));
        // One entry point may still be set here, so check error before using either.
        if (!l.oneExperiment || !l.ego) l.error = "entry point missing";
        return l;
    }();
    return library;
}

namespace {

// A shared library file's section headers and a reader of its bytes.
class ElfFile {
   public:
    // A file that cannot be opened yields no bytes and fails the size test, so the header is
    // copied only when it is all there.
    explicit ElfFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        valid = bytes.size() >= sizeof header;
        if (valid) std::memcpy(&header, bytes.data(), sizeof header);
        valid = valid && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                header.e_ident[EI_CLASS] == ELFCLASS64;
    }
    // Zero for an invalid file keeps the loops below from reading any section.
    int numberOfSections() const { return valid ? header.e_shnum : 0; }
    Elf64_Shdr section(std::size_t index) const {
        return read<Elf64_Shdr>(header.e_shoff + index * header.e_shentsize);
    }
    // Copies the bytes out because an offset in the buffer need not be aligned for T.
    template <typename T>
    T read(std::size_t at) const {
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    }
    // The pointer leads into bytes and lives only as long as this object; the callers copy it into
    // a std::string.
    const char* string(const Elf64_Shdr& table, std::size_t at) const {
        return bytes.data() + table.sh_offset + at;
    }

   private:
    std::vector<char> bytes;
    Elf64_Ehdr header{};
    bool valid = false;
};

}  // namespace

std::vector<std::string> exportedSymbols(const std::string& path) {
    const ElfFile file(path);
    std::vector<std::string> names;
    for (int i = 0; i < file.numberOfSections(); ++i) {
        const Elf64_Shdr symbols = file.section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = file.section(symbols.sh_link);
        for (std::size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            const auto symbol = file.read<Elf64_Sym>(symbols.sh_offset + k * sizeof(Elf64_Sym));
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports, and the reserved first entry is undefined too, so
            // both drop out here.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.emplace_back(file.string(strings, symbol.st_name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> neededLibraries(const std::string& path) {
    const ElfFile file(path);
    std::vector<std::string> names;
    for (int i = 0; i < file.numberOfSections(); ++i) {
        const Elf64_Shdr dynamic = file.section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = file.section(dynamic.sh_link);
        // Walks the full section; the null entries that end the table do not match DT_NEEDED.
        // Names keep their file order.
        for (std::size_t k = 0; k < dynamic.sh_size / sizeof(Elf64_Dyn); ++k) {
            const auto entry = file.read<Elf64_Dyn>(dynamic.sh_offset + k * sizeof(Elf64_Dyn));
            if (entry.d_tag == DT_NEEDED)
                names.emplace_back(file.string(strings, entry.d_un.d_val));
        }
    }
    return names;
}
