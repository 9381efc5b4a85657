#ifndef VARNO_MPI_DESIGN_LAYOUT_H
#define VARNO_MPI_DESIGN_LAYOUT_H

#include <vector>

// What a design is made of, as every rank was told: the kind of each variable in problem order
// and the number of responses (objective first, then one per constraint).
enum class VariableKind : char { Integer, Real, String };

struct DesignLayout {
    std::vector<VariableKind> kinds;
    int responses = 1;
    int variables() const { return static_cast<int>(kinds.size()); }
};

#endif
