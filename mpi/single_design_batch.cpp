/*
 * Stores one design in arrays sized once from the layout, so the same batch can be refilled for
 * design after design through hold and setString.
 */
#include "mpi/single_design_batch.h"

#include <algorithm>

SingleDesignBatch::SingleDesignBatch(const DesignLayout& layout)
    : ints(layout.kinds.size()),
      doubles(layout.kinds.size()),
      strings(layout.kinds.size()),
      hasString(layout.kinds.size()),
      values(layout.responses),
      statuses(layout.responses) {}

void SingleDesignBatch::hold(int held, int count) {
    design = held;
    designs = count;
    std::fill(ints.begin(), ints.end(), 0);
    std::fill(doubles.begin(), doubles.end(), 0.0);
    std::fill(hasString.begin(), hasString.end(), 0);
    std::fill(values.begin(), values.end(), 0.0);
    std::fill(statuses.begin(), statuses.end(), 0);
}

// The flag keeps a string of length 0 distinct from no string, which hold restores by clearing the
// flags alone.
void SingleDesignBatch::setString(int variable, const char* text, std::size_t length) {
    strings[variable].assign(text, length);
    hasString[variable] = 1;
}
