#ifndef VARNO_MPI_DESIGN_MESSAGES_H
#define VARNO_MPI_DESIGN_MESSAGES_H

#include <cstdint>
#include <vector>

#include "framework/OptMethodBatch.h"
#include "mpi/design_layout.h"
#include "mpi/single_design_batch.h"

// The three messages between rank 0 and a worker, each a byte buffer in the ranks' common
// native byte order (the ranks of one job run the same program on machines of one byte order).
//
// design (rank 0 -> worker): serial, design, designs, variables, responses (five int32), then
//   per variable in problem order: an int32 for an integer, a double for a real, and for a
//   string an int32 length (-1: no string) and that many bytes.
// result (worker -> rank 0): serial, design, stop (three int32), the seconds the evaluation
//   took (double), then the responses' values (doubles) and their statuses (one byte each).
// stop (rank 0 -> worker): empty.
//
// `serial` numbers the batches of one rank 0, so that a result can only land in the batch it
// was computed for.
constexpr int kTagDesign = 1;
constexpr int kTagResult = 2;
constexpr int kTagStop = 3;

struct DesignHeader {
    std::int32_t serial = 0;
    std::int32_t design = 0;
    std::int32_t designs = 0;
};

struct ResultHeader {
    std::int32_t serial = 0;
    std::int32_t design = 0;
    std::int32_t stop = 0;
    double seconds = 0;
};

// Appends design `design` of `batch` to an empty `message`.
void encodeDesign(const DesignLayout& layout,
                  OptMethodBatch* batch,
                  int design,
                  int serial,
                  std::vector<char>& message);
// Reads a design message into `batch`. False when the message does not hold a design of this
// layout, byte for byte; `batch` is then unspecified.
bool decodeDesign(const DesignLayout& layout,
                  const std::vector<char>& message,
                  DesignHeader& header,
                  SingleDesignBatch& batch);

// Appends the responses of design `design` of `batch` to an empty `message`.
void encodeResult(const DesignLayout& layout,
                  OptMethodBatch* batch,
                  int design,
                  const ResultHeader& header,
                  std::vector<char>& message);
// True when `message` is a result of this layout, exactly; fills `header`.
bool readResultHeader(const DesignLayout& layout,
                      const std::vector<char>& message,
                      ResultHeader& header);
// Writes the responses of a message that readResultHeader accepted into design `design` of
// `batch`.
void storeResult(const DesignLayout& layout,
                 const std::vector<char>& message,
                 int design,
                 OptMethodBatch* batch);

// Marks every response of design `design` of `batch` failed.
void failDesign(const DesignLayout& layout, OptMethodBatch* batch, int design);

#endif
