#include "methods/mip/sqp_engine_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "methods/mip/mip_files.h"

namespace varno {

namespace {

constexpr std::size_t kIntBytes = 4;
constexpr std::size_t kDoubleBytes = 8;
constexpr int kHeaderInts = 3;    // n, M, E
constexpr int kTrailerInts = 3;   // iteration, lineSearchSteps, phase
constexpr int kScalarDoubles = 4; // objective, descent, meritAtPoint, objectiveScaling
// The line search ends once its step counter reaches this value, which is then stored.
constexpr int kMaximumStoredSteps = 11;

std::size_t arrayDoubles(int n, int M) {
    const std::size_t n1 = static_cast<std::size_t>(sqpColumns(n));
    const std::size_t m = static_cast<std::size_t>(M);
    return m + n1 * m + n1 * n1 + n1 + static_cast<std::size_t>(sqpWorkLength(n, M)) + m +
           static_cast<std::size_t>(n) + m + 2 * static_cast<std::size_t>(n);
}

// Serialises in file order; the reader walks the same order with Unpacker.
class Packer {
public:
    explicit Packer(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void put(int value) {
        bytes_.resize(bytes_.size() + kIntBytes);
        packInt32(&bytes_[bytes_.size() - kIntBytes], value);
    }
    void put(double value) {
        bytes_.resize(bytes_.size() + kDoubleBytes);
        packDouble(&bytes_[bytes_.size() - kDoubleBytes], value);
    }
    void put(const std::vector<double>& values) {
        for (double v : values) put(v);
    }

private:
    std::vector<unsigned char>& bytes_;
};

class Unpacker {
public:
    explicit Unpacker(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void get(int& value) {
        value = unpackInt32(&bytes_[offset_]);
        offset_ += kIntBytes;
    }
    void get(double& value) {
        value = unpackDouble(&bytes_[offset_]);
        offset_ += kDoubleBytes;
    }
    void get(std::vector<double>& values) {
        for (double& v : values) get(v);
    }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t offset_ = 0;
};

void serialise(const SqpEngineState& s, std::vector<unsigned char>& bytes) {
    bytes.reserve(sqpStateFileSize(s.n, s.M));
    Packer out(bytes);
    out.put(s.n);
    out.put(s.M);
    out.put(s.E);
    out.put(s.constraintValues);
    out.put(s.jacobian);
    out.put(s.hessian);
    out.put(s.gradient);
    out.put(s.work);
    out.put(s.lambda);
    out.put(s.lagrangianGradient);
    out.put(s.penaltyWeights);
    out.put(s.previousLagrangianGradient);
    out.put(s.currentPoint);
    out.put(s.objective);
    out.put(s.iteration);
    out.put(s.lineSearchSteps);
    out.put(s.phase);
    out.put(s.descent);
    out.put(s.meritAtPoint);
    out.put(s.objectiveScaling);
}

void reportWriteFailure(const char* fileName) {
    std::fprintf(stderr, "Unable to create file %s to write SQP status\n", fileName);
}

bool reportReadFailure(const char* fileName) {
    std::fprintf(stderr, "Unable to open file %s to read SQP status\n", fileName);
    return false;
}

bool reportForeignState(const char* fileName) {
    std::fprintf(stderr, "File %s does not hold the state of the current SQP problem\n",
                 fileName);
    return false;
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

bool writeSqpState(const SqpEngineState& state, const char* fileName) {
    std::vector<unsigned char> bytes;
    try {
        serialise(state, bytes);
    } catch (...) {
        reportWriteFailure(fileName);
        return false;
    }
    // A fresh file with an unpredictable name beside the target, renamed over it once complete:
    // a crashed writer leaves the previous state in place, and nobody can plant the file in
    // advance. There is no fsync (the engine writes at every call): what a system crash might
    // leave behind is rejected by the reader's length and dimension checks.
    std::string temporary = std::string(fileName) + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        reportWriteFailure(fileName);
        return false;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        reportWriteFailure(fileName);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), fileName) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        reportWriteFailure(fileName);
    }
    return ok;
}

bool readSqpState(SqpEngineState& state, const char* fileName, int n, int M, int E) {
    if (n < 0 || M < 0 || E < 0 || E > M) return reportForeignState(fileName);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return reportReadFailure(fileName);
    const std::size_t expected = sqpStateFileSize(n, M);
    std::vector<unsigned char> bytes;
    bool ok = true;
    try {
        // One byte more than expected, so that an over-long file is recognised as well.
        bytes.resize(expected + 1);
    } catch (...) {
        ok = false;
    }
    const std::size_t got = ok ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    std::fclose(file);
    if (!ok) return reportReadFailure(fileName);
    if (got != expected) return reportForeignState(fileName);

    int fileN = 0, fileM = 0, fileE = 0;
    Unpacker in(bytes);
    in.get(fileN);
    in.get(fileM);
    in.get(fileE);
    if (fileN != n || fileM != M || fileE != E) return reportForeignState(fileName);
    try {
        state.reset(n, M, E);
    } catch (...) {
        return reportReadFailure(fileName);
    }
    in.get(state.constraintValues);
    in.get(state.jacobian);
    in.get(state.hessian);
    in.get(state.gradient);
    in.get(state.work);
    in.get(state.lambda);
    in.get(state.lagrangianGradient);
    in.get(state.penaltyWeights);
    in.get(state.previousLagrangianGradient);
    in.get(state.currentPoint);
    in.get(state.objective);
    in.get(state.iteration);
    in.get(state.lineSearchSteps);
    in.get(state.phase);
    in.get(state.descent);
    in.get(state.meritAtPoint);
    in.get(state.objectiveScaling);
    const bool countersValid = state.iteration >= 1 && state.lineSearchSteps >= 0 &&
                               state.lineSearchSteps <= kMaximumStoredSteps &&
                               (state.phase == 0 || state.phase == 1);
    if (!countersValid) return reportForeignState(fileName);
    return true;
}

}  // namespace varno
