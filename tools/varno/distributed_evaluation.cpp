#include "varno/distributed_evaluation.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace varno::cli {

namespace {

// The folder of the running executable: the plugin is looked up relative to it, beside it in
// a build tree, in the library folder of an installation.
std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

}  // namespace

std::unique_ptr<DistributedEvaluation> startDistributedEvaluation(std::string& error) {
    const std::string folder = executableFolder();
    const std::vector<std::string> candidates = {
        folder + "/" VARNO_MPI_PLUGIN,
        folder + "/" VARNO_MPI_PLUGIN_FROM_BINARIES "/" VARNO_MPI_PLUGIN,
    };
    error.clear();
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), F_OK) != 0) continue;
        // Never closed: MPI stays loaded until the process ends.
        void* plugin = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (plugin == nullptr) {
            error = std::string("cannot load ") + candidate + ": " + dlerror();
            return nullptr;
        }
        auto start = reinterpret_cast<StartDistributedEvaluation>(
            dlsym(plugin, kDistributedEvaluationEntry));
        if (start == nullptr) {
            error = candidate + " is not the runner's MPI plugin";
            return nullptr;
        }
        std::unique_ptr<DistributedEvaluation> evaluation(start());
        if (!evaluation) error = "MPI could not be initialised";
        return evaluation;
    }
    error = "this varno was built without MPI (no " VARNO_MPI_PLUGIN " beside it or in " + folder +
            "/" VARNO_MPI_PLUGIN_FROM_BINARIES ")";
    return nullptr;
}

}  // namespace varno::cli
