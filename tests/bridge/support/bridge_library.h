#ifndef VARNO_TESTS_BRIDGE_SUPPORT_BRIDGE_LIBRARY_H
#define VARNO_TESTS_BRIDGE_SUPPORT_BRIDGE_LIBRARY_H

#include <string>
#include <vector>

#include "stand_in_kernel.h"

// The bridge as the host sees it: the shared library opened with dlopen and its two entry
// points looked up by name. Opened once per test program and never closed (its state is
// process-wide, as it is in the host).
struct BridgeLibrary {
    standin::EntryPoint oneExperiment = nullptr;  // hw_oneExperimentWrap
    standin::EntryPoint ego = nullptr;            // hw_EGOWrap
    std::string error;  // why the library or an entry point could not be found
};
const BridgeLibrary& bridgeLibrary();

// The names of the symbols a shared library file defines in its dynamic symbol table with
// global or weak binding, sorted.
std::vector<std::string> exportedSymbols(const std::string& path);
// The libraries a shared library file names as needed at load time.
std::vector<std::string> neededLibraries(const std::string& path);

#endif
