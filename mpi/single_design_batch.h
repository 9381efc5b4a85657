#ifndef VARNO_MPI_SINGLE_DESIGN_BATCH_H
#define VARNO_MPI_SINGLE_DESIGN_BATCH_H

#include <cassert>
#include <string>
#include <vector>

#include "framework/OptMethodBatch.h"
#include "mpi/design_layout.h"

// The batch a worker rank hands to evaluateDesign: the one design it was sent, addressed by
// that design's index in rank 0's batch, so that evaluateDesign reads the same as on rank 0.
// Any other design index is a misuse (asserted in debug builds).
class SingleDesignBatch : public OptMethodBatch {
   public:
    explicit SingleDesignBatch(const DesignLayout& layout);

    // Holds design `design` of a batch of `designs`: values 0, strings null, every response
    // value 0 and valid, as a fresh batch's design would be.
    void hold(int design, int designs);
    int heldDesign() const { return design; }
    // A string variable's value: a copy owned by the batch.
    void setString(int variable, const char* text, std::size_t length);

    int getNumberOfDesigns() override { return designs; }
    int* intValue(const int& variable, [[maybe_unused]] const int& d) override {
        assert(d == design);
        return &ints[variable];
    }
    double* doubleValue(const int& variable, [[maybe_unused]] const int& d) override {
        assert(d == design);
        return &doubles[variable];
    }
    char* stringValue(const int& variable, [[maybe_unused]] const int& d) override {
        assert(d == design);
        return hasString[variable] ? strings[variable].data() : nullptr;
    }
    double* responseValue(const int& response, [[maybe_unused]] const int& d) override {
        assert(d == design);
        return &values[response];
    }
    char* responseStatus(const int& response, [[maybe_unused]] const int& d) override {
        assert(d == design);
        return &statuses[response];
    }
    double* responseValue2(const int& response, [[maybe_unused]] const int& d) override {
        return responseValue(response, d);
    }
    char* responseStatus2(const int& response, [[maybe_unused]] const int& d) override {
        return responseStatus(response, d);
    }

   private:
    int design = 0;
    int designs = 0;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<char> hasString;
    std::vector<double> values;
    std::vector<char> statuses;
};

#endif
