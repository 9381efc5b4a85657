// The stand-in for a simulation in the MPI benchmark (mpi_efficiency.py): reads a design as the
// runner sends it, sleeps 20 ms and prints the sum of the squares of its numbers as "f".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The evaluation time the benchmark is about.
constexpr std::chrono::milliseconds kEvaluationTime(20);

}  // namespace

int main() {
    const std::string design((std::istreambuf_iterator<char>(std::cin)),
                             std::istreambuf_iterator<char>());
    double sum = 0;
    for (std::size_t colon = design.find(':'); colon != std::string::npos;
         colon = design.find(':', colon + 1)) {
        const double value = std::strtod(design.c_str() + colon + 1, nullptr);
        sum += value * value;
    }
    std::this_thread::sleep_for(kEvaluationTime);
    std::printf("{\"f\": %.17g}\n", sum);
    return 0;
}
