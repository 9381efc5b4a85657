#ifndef VARNO_STORE_DESIGN_SUBSET_BATCH_H
#define VARNO_STORE_DESIGN_SUBSET_BATCH_H

#include <vector>

#include "framework/OptMethodBatch.h"

namespace varno::store {

// Some designs of another batch, seen as a batch of their own: design d of the subset is design
// designs[d] of the whole. Every accessor reaches the whole batch's storage, so the responses
// an evaluation writes land in the whole batch.
class DesignSubsetBatch : public OptMethodBatch {
   public:
    DesignSubsetBatch(OptMethodBatch* whole, const std::vector<int>& designs)
        : whole(whole), designs(designs) {}

    int getNumberOfDesigns() override { return static_cast<int>(designs.size()); }
    int* intValue(const int& variable, const int& design) override {
        return whole->intValue(variable, designs[design]);
    }
    double* doubleValue(const int& variable, const int& design) override {
        return whole->doubleValue(variable, designs[design]);
    }
    char* stringValue(const int& variable, const int& design) override {
        return whole->stringValue(variable, designs[design]);
    }
    double* responseValue(const int& response, const int& design) override {
        return whole->responseValue(response, designs[design]);
    }
    char* responseStatus(const int& response, const int& design) override {
        return whole->responseStatus(response, designs[design]);
    }
    double* responseValue2(const int& response, const int& design) override {
        return whole->responseValue2(response, designs[design]);
    }
    char* responseStatus2(const int& response, const int& design) override {
        return whole->responseStatus2(response, designs[design]);
    }

   private:
    OptMethodBatch* whole;
    const std::vector<int>& designs;
};

}  // namespace varno::store

#endif
