/*
 * Stores a table of designs column by column: one typed array per variable, plus a value array and
 * a status array per response. The variable's kind selects the element type, and forKind turns
 * that run-time kind into the matching column type for allocating, writing and freeing.
 * prepareStorage must run before values are written; it first rebinds to the problem's variables
 * if their revision has moved, then enlarges the arrays. Normalized coordinates are mapped into
 * the columns by the bound variables.
 */
#include "framework/OptMethodBatchImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "framework/OptBaseMethodImpl.h"

namespace {

// A new array of `newCapacity` elements holding the first `oldCapacity` of `old`; frees `old`.
template <typename T>
T* grow(T* old, int oldCapacity, int newCapacity) {
    // The parentheses zero the new elements, so those beyond the copied part start as 0 or null.
    // If this allocation throws, the old array is untouched and still belongs to its column.
    T* fresh = new T[newCapacity]();
    if (oldCapacity > 0) std::memcpy(fresh, old, sizeof(T) * oldCapacity);
    delete[] old;
    return fresh;
}

}  // namespace

// Capacity -1 means that no column was ever allocated, so even a first request for 0 designs
// passes the capacity test in prepareStorage and creates the arrays.
OptMethodBatchImpl::OptMethodBatchImpl(OptBaseMethodImpl* method,
                                       const int& numberOfVariables,
                                       const int& numberOfResponses)
    : method(method),
      numberOfVariables(numberOfVariables),
      numberOfResponses(numberOfResponses),
      numberOfDesigns(0),
      capacity(-1),
      columns(nullptr),
      responseValues(nullptr),
      responseStatuses(nullptr),
      variableKinds(nullptr),
      intVariables(nullptr),
      doubleVariables(nullptr),
      stringVariables(nullptr),
      lowHighVariables(nullptr),
      variablesRevision(0) {
    // A constructor that throws runs no destructor: what was allocated is freed here.
    try {
        // The pointer arrays start out null, which lets releaseArrays run after a failure at any
        // later step.
        columns = new void*[numberOfVariables]();
        responseValues = new double*[numberOfResponses]();
        responseStatuses = new char*[numberOfResponses]();
        variableKinds = new VariableKind[numberOfVariables]();
        intVariables = new OptMethodVarIntImpl*[numberOfVariables]();
        doubleVariables = new OptMethodVarDoubleImpl*[numberOfVariables]();
        stringVariables = new OptMethodVarStringImpl*[numberOfVariables]();
        lowHighVariables = new OptMethodVarDoubleLowHighImpl*[numberOfVariables]();
        // With the kinds recorded beforehand, bindVariables finds no kind change on this first
        // call.
        for (int i = 0; i < numberOfVariables; ++i)
            variableKinds[i] = variableKindFromCode(method->getVariableKind(i));
        bindVariables();
    } catch (...) {
        releaseArrays();
        throw;
    }
}

// Looks up the problem's variables again and adapts the columns. A column whose kind stays the
// same keeps its array; one whose kind changed gets a new zeroed array of the current capacity, so
// its old values are lost.
void OptMethodBatchImpl::bindVariables() {
    const OptOptimizationProblemImpl* problem = method->getProblem();
    variablesRevision = problem->getVariablesRevision();
    for (int i = 0; i < numberOfVariables; ++i) {
        OptMethodVarImpl* variable = problem->getVariable(i);
        const VariableKind kind = variableKindFromCode(method->getVariableKind(i));
        const bool kindChanged = kind != variableKinds[i];
        // This must precede the update of variableKinds, because freeColumn takes the element type
        // for delete[] from the recorded kind.
        if (kindChanged) freeColumn(i);
        variableKinds[i] = kind;
        intVariables[i] = nullptr;
        doubleVariables[i] = nullptr;
        stringVariables[i] = nullptr;
        lowHighVariables[i] = nullptr;
        forKind(kind, [&](auto column) {
            using Column = decltype(column);
            using Element = typename Column::Element;
            // Elements that point into a variable are cleared even when the kind is unchanged,
            // since they would otherwise still refer to the variable bound before.
            if (kindChanged && capacity > 0)
                columns[i] = new Element[capacity]();
            else if (Column::pointsIntoVariable && capacity > 0)
                std::fill_n(columnOf<Column>(i), capacity, Element());
            (this->*Column::variables)[i] = dynamic_cast<typename Column::Variable*>(variable);
        });
        // A non-null entry here is what lets setNormalizedRows take its direct path for this
        // variable.
        if (doubleVariables[i] != nullptr &&
            doubleVariables[i]->getDoubleKind() == DoubleKind::LowHigh)
            lowHighVariables[i] = dynamic_cast<OptMethodVarDoubleLowHighImpl*>(variable);
    }
}

void OptMethodBatchImpl::freeColumn(int i) {
    forKind(variableKinds[i], [&](auto column) { delete[] columnOf<decltype(column)>(i); });
    // The null makes a second release harmless and lets a later grow start from an empty column.
    columns[i] = nullptr;
}

OptMethodBatchImpl::~OptMethodBatchImpl() { releaseArrays(); }

void OptMethodBatchImpl::releaseArrays() {
    // Freeing a column needs its kind, so both arrays must exist; when the constructor failed
    // before that, no column had been allocated.
    if (columns != nullptr && variableKinds != nullptr)
        for (int i = 0; i < numberOfVariables; ++i) freeColumn(i);
    if (responseValues != nullptr && responseStatuses != nullptr) {
        for (int r = 0; r < numberOfResponses; ++r) {
            delete[] responseValues[r];
            delete[] responseStatuses[r];
        }
    }
    delete[] columns;
    delete[] responseValues;
    delete[] responseStatuses;
    delete[] variableKinds;
    delete[] intVariables;
    delete[] doubleVariables;
    delete[] stringVariables;
    delete[] lowHighVariables;
}

void OptMethodBatchImpl::prepareStorage(int count) {
    // The rebinding comes before the early return, so that replaced variables are noticed even
    // when the storage is already large enough.
    if (method->getProblem()->getVariablesRevision() != variablesRevision) bindVariables();
    if (count <= capacity) return;
    // Doubling, taken in 64 bits and capped at the int range the designs are counted in.
    const std::int64_t doubled = 2 * std::int64_t(capacity);
    // From capacity 10, a request for 11 designs gives 20 and one for 50 gives exactly 50. From
    // the initial -1, doubling gives -2 and the request itself is used.
    const int newCapacity =
        doubled > count
            ? static_cast<int>(std::min<std::int64_t>(doubled, std::numeric_limits<int>::max()))
            : count;
    for (int i = 0; i < numberOfVariables; ++i) {
        forKind(variableKinds[i], [&](auto column) {
            columns[i] = grow(columnOf<decltype(column)>(i), capacity, newCapacity);
        });
    }
    for (int r = 0; r < numberOfResponses; ++r) {
        responseValues[r] = grow(responseValues[r], capacity, newCapacity);
        responseStatuses[r] = grow(responseStatuses[r], capacity, newCapacity);
    }
    // Set only after every array has grown: if an allocation throws midway, the old capacity is
    // still true for the enlarged arrays as well as the others.
    capacity = newCapacity;
}

// Converts x with the variable bound to the column and stores the result in the column's element
// type. The design index is not checked, so the storage must already cover it.
void OptMethodBatchImpl::setMappedValue(int variable, int design, double x) {
    forKind(variableKinds[variable], [&](auto column) {
        using Column = decltype(column);
        columnOf<Column>(variable)[design] =
            Column::value(*(this->*Column::variables)[variable], x);
    });
}

// Marks the responses of the first count designs as valid; count must not exceed the capacity. The
// arrays are reused, so a failure status would otherwise stay from one evaluation to the next.
void OptMethodBatchImpl::clearStatuses(int count) {
    for (int r = 0; r < numberOfResponses; ++r)
        std::memset(responseStatuses[r], 0, static_cast<std::size_t>(count));
}

OptMethodBatchImpl* OptMethodBatchImpl::holdSingleDesign(const double* normalized) {
    // The resize comes first because the columns are null until storage has been prepared.
    resize(1);
    for (int i = 0; i < numberOfVariables; ++i) setNormalizedValue(i, 0, normalized[i]);
    return this;
}

// Writes design d from rows[d], one normalized coordinate per variable. Nothing is enlarged here,
// so the batch must already have room for count designs.
void OptMethodBatchImpl::setNormalizedRows(const double* const* rows, const int& count) {
    // The designs are rows, the batch is columns. Taking a cache line's worth of designs at a
    // time, every variable's column gets one whole line written while the few rows are read
    // front to back, which the processor prefetches; walking all rows once per variable would
    // read a population larger than the cache (5 n rows of n) from memory n times over.
    constexpr int kDesignsPerPass = 8;  // doubles per 64-byte cache line
    for (int first = 0; first < count; first += kDesignsPerPass) {
        // With 20 designs the passes cover 0 to 7, 8 to 15 and 16 to 19; the minimum cuts the last
        // one short.
        const int end = std::min(count, first + kDesignsPerPass);
        for (int j = 0; j < numberOfVariables; ++j) {
            if (lowHighVariables[j] == nullptr) {
                for (int d = first; d < end; ++d) setNormalizedValue(j, d, rows[d][j]);
                continue;
            }
            // The most frequent kind, with its kind looked up once per line of designs.
            const OptMethodVarDoubleLowHighImpl& mapping = *lowHighVariables[j];
            double* column = static_cast<double*>(columns[j]);
            for (int d = first; d < end; ++d) column[d] = mapping.mapContinuous(rows[d][j]);
        }
    }
}
