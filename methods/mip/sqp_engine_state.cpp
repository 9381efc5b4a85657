#include "methods/mip/sqp_engine_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "methods/mip/mip_files.h"

namespace varno {

namespace {

constexpr std::size_t kIntBytes = 4;
constexpr std::size_t kDoubleBytes = 8;
constexpr int kHeaderInts = 3;     // n, M, E
constexpr int kTrailerInts = 3;    // iteration, lineSearchSteps, phase
constexpr int kScalarDoubles = 4;  // objective, descent, meritAtPoint, objectiveScaling
// The line search ends once its step counter reaches this value, which is then stored.
constexpr int kMaximumStoredSteps = 11;

std::size_t arrayDoubles(int n, int M) {
    const std::size_t n1 = static_cast<std::size_t>(sqpColumns(n));
    const std::size_t m = static_cast<std::size_t>(M);
    return m + n1 * m + n1 * n1 + n1 + static_cast<std::size_t>(sqpWorkLength(n, M)) + m +
           static_cast<std::size_t>(n) + m + 2 * static_cast<std::size_t>(n);
}

// Appends items to the file image.
class Packer {
   public:
    explicit Packer(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void operator()(int value) {
        bytes_.resize(bytes_.size() + kIntBytes);
        packInt32(&bytes_[bytes_.size() - kIntBytes], value);
    }
    void operator()(double value) {
        bytes_.resize(bytes_.size() + kDoubleBytes);
        packDouble(&bytes_[bytes_.size() - kDoubleBytes], value);
    }
    void operator()(const std::vector<double>& values) {
        for (double v : values) (*this)(v);
    }

   private:
    std::vector<unsigned char>& bytes_;
};

// Reads items back from a file image whose length has already been checked.
class Unpacker {
   public:
    explicit Unpacker(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void operator()(int& value) {
        value = unpackInt32(&bytes_[offset_]);
        offset_ += kIntBytes;
    }
    void operator()(double& value) {
        value = unpackDouble(&bytes_[offset_]);
        offset_ += kDoubleBytes;
    }
    void operator()(std::vector<double>& values) {
        for (double& v : values) (*this)(v);
    }

   private:
    const std::vector<unsigned char>& bytes_;
    std::size_t offset_ = 0;
};

// The items after the dimensions, in file order; the one list drives writing and reading, so
// the two cannot drift apart.
template <typename State, typename Visitor>
void visitBody(State& s, Visitor& v) {
    v(s.constraintValues);
    v(s.jacobian);
    v(s.hessian);
    v(s.gradient);
    v(s.work);
    v(s.lambda);
    v(s.lagrangianGradient);
    v(s.penaltyWeights);
    v(s.previousLagrangianGradient);
    v(s.currentPoint);
    v(s.objective);
    v(s.iteration);
    v(s.lineSearchSteps);
    v(s.phase);
    v(s.descent);
    v(s.meritAtPoint);
    v(s.objectiveScaling);
}

void serialise(const SqpEngineState& s, std::vector<unsigned char>& bytes) {
    bytes.reserve(sqpStateFileSize(s.n, s.M));
    Packer out(bytes);
    out(s.n);
    out(s.M);
    out(s.E);
    visitBody(s, out);
}

constexpr const char* kForeignStateReason = "it does not hold the state of the current SQP problem";
constexpr const char* kNonFiniteStateReason = "it holds a value that is not a finite number";

void setReason(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
}

// A failed write must not leave the previous call's state behind: it has the same dimensions
// and length, and the next call would take it for its own and repeat itself for ever.
bool reportWriteFailure(const char* fileName, int error, std::string* reason) {
    std::fprintf(stderr, "Unable to create file %s to write SQP status\n", fileName);
    std::remove(fileName);
    setReason(reason, std::strerror(error != 0 ? error : EIO));
    return false;
}

bool reportReadFailure(const char* fileName, int error, std::string* reason) {
    std::fprintf(stderr, "Unable to open file %s to read SQP status\n", fileName);
    setReason(reason, std::strerror(error != 0 ? error : EIO));
    return false;
}

bool reportForeignState(const char* fileName, std::string* reason, const char* why) {
    std::fprintf(stderr, "File %s does not hold the state of the current SQP problem\n", fileName);
    setReason(reason, why);
    return false;
}

// The engine only ever stores finite numbers: its inputs are judged before they reach it.
template <typename State>
bool holdsOnlyFiniteNumbers(State& s) {
    bool finite = true;
    auto check = [&finite](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, double>) {
            finite = finite && std::isfinite(item);
        } else if constexpr (std::is_same_v<Item, std::vector<double>>) {
            for (double v : item) finite = finite && std::isfinite(v);
        }
    };
    visitBody(s, check);
    return finite;
}

}  // namespace

void SqpEngineState::reset(int variables, int constraints, int equalities) {
    n = variables;
    M = constraints;
    E = equalities;
    const std::size_t n1 = static_cast<std::size_t>(sqpColumns(n));
    const std::size_t m = static_cast<std::size_t>(M);
    constraintValues.assign(m, 0.0);
    jacobian.assign(n1 * m, 0.0);
    hessian.assign(n1 * n1, 0.0);
    for (int i = 0; i < n; ++i) hessian[static_cast<std::size_t>(i) * (n1 + 1)] = 1.0;
    gradient.assign(n1, 0.0);
    work.assign(static_cast<std::size_t>(sqpWorkLength(n, M)), 0.0);
    lambda.assign(m, 0.0);
    lagrangianGradient.assign(static_cast<std::size_t>(n), 0.0);
    penaltyWeights.assign(m, 0.0);
    previousLagrangianGradient.assign(static_cast<std::size_t>(n), 0.0);
    currentPoint.assign(static_cast<std::size_t>(n), 0.0);
    objective = 0.0;
    iteration = 1;
    lineSearchSteps = 0;
    phase = 0;
    descent = 0.0;
    meritAtPoint = 0.0;
    objectiveScaling = 0.0;
}

std::size_t sqpStateFileSize(int n, int M) {
    return (kHeaderInts + kTrailerInts) * kIntBytes +
           (arrayDoubles(n, M) + kScalarDoubles) * kDoubleBytes;
}

bool writeSqpState(const SqpEngineState& state, const char* fileName, std::string* reason) {
    std::vector<unsigned char> bytes;
    serialise(state, bytes);
    // A fresh file with an unpredictable name beside the target, renamed over it once complete:
    // a crashed writer leaves the previous state in place, and nobody can plant the file in
    // advance. There is no fsync (the engine writes at every call): what a system crash might
    // leave behind is rejected by the reader's length and dimension checks.
    std::string temporary = std::string(fileName) + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) return reportWriteFailure(fileName, errno, reason);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return reportWriteFailure(fileName, error, reason);
    }
    errno = 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    int error = errno;
    ok = std::fclose(file) == 0 && ok;
    if (error == 0) error = errno;
    if (ok) {
        ok = std::rename(temporary.c_str(), fileName) == 0;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return reportWriteFailure(fileName, error, reason);
    }
    return true;
}

bool readSqpState(
    SqpEngineState& state, const char* fileName, int n, int M, int E, std::string* reason) {
    if (n < 0 || M < 0 || E < 0 || E > M)
        return reportForeignState(fileName, reason, kForeignStateReason);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return reportReadFailure(fileName, errno, reason);
    const std::size_t expected = sqpStateFileSize(n, M);
    std::vector<unsigned char> bytes;
    try {
        // One byte more than expected, so that an over-long file is recognised as well.
        bytes.resize(expected + 1);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != expected) return reportForeignState(fileName, reason, kForeignStateReason);

    int fileN = 0, fileM = 0, fileE = 0;
    Unpacker in(bytes);
    in(fileN);
    in(fileM);
    in(fileE);
    if (fileN != n || fileM != M || fileE != E)
        return reportForeignState(fileName, reason, kForeignStateReason);
    state.reset(n, M, E);
    visitBody(state, in);
    const bool countersValid = state.iteration >= 1 && state.lineSearchSteps >= 0 &&
                               state.lineSearchSteps <= kMaximumStoredSteps &&
                               (state.phase == 0 || state.phase == 1);
    if (!countersValid) return reportForeignState(fileName, reason, kForeignStateReason);
    if (!holdsOnlyFiniteNumbers(state))
        return reportForeignState(fileName, reason, kNonFiniteStateReason);
    return true;
}

}  // namespace varno
