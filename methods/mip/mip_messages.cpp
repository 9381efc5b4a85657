/*
 * Maps a numeric error code to a fixed text by searching a constant table of code ranges. Many
 * rows share one text, so a text alone does not tell which code was raised. The lookup changes no
 * state and hands out pointers into static storage, which callers may keep but must not free.
 */
#include "methods/mip/mip_messages.h"

namespace varno {

namespace {

// Shared by many rows, so an edit here changes the text of all their codes at once. Like the other
// texts in the table, it ends with its own newline.
const char kMemory[] = "Internal Solver Error: Memory allocation fault!\n";
const char kInfeasibleStart[] =
    "There are initial values for design variables which are not feasible!\n";
const char kBufferWrite[] = "Internal error: Error while writing iterate to buffer file!\n";
const char kLoop[] = "Solver termination: Solver runs into an infinite loop!\n";

// Both ends belong to the range: 4017 to 4022 covers six codes, and a single code has first equal
// to last.
struct CodeRange {
    int first;
    int last;
    const char* text;
};

// The texts are the solver's own and are kept exactly as they have always been written,
// misspellings included: applications compare them.
const CodeRange kMessages[] = {
    {4001, 4002, kMemory},
    {4003, 4003,
     "The provided number of type 1 design variables is\npositive, but the number of value "
     "sets is negative\nor equal to zero!\n"},
    {4004, 4004, kMemory},
    {4005, 4005,
     "The provided number of relaxable design variables exceeds\nthe total number of discrete "
     "design variables!\n"},
    {4006, 4006,
     "There are design variables with no corresponding value set\n(negative Id or Id exceeds "
     "the number of value sets minus one)!\n"},
    {4007, 4007,
     "There are value sets containing none or only one value (if one: the\ndesign variable "
     "can be fixed in the original problem)!\n"},
    {4008, 4008, kMemory},
    {4009, 4009, "There are value sets, whose values are not ordered increasingly!\n"},
    {4010, 4011, kInfeasibleStart},
    {4012, 4012,
     "There are discrete design variables which can only take one value.\nThese design "
     "variables can be fixed as constants in the origin problem!\n"},
    {4013, 4013, kInfeasibleStart},
    {4014, 4014,
     "The provided number of relaxable type 1 design variables\nexceeds the total number of "
     "type 1 design variables!\n"},
    {4015, 4015,
     "The provided number of relaxable type 2 design variables\nexceeds the total number of "
     "type 2 design variables\"!\n"},
    {4016, 4016,
     "The provided number of discrete design variables\nexceeds the total number of design "
     "variables!\n"},
    {4017, 4022, kMemory},
    {4023, 4023, kBufferWrite},
    {4024, 4024, kLoop},
    {4031, 4032, kMemory},
    {4033, 4033, kBufferWrite},
    {4034, 4034, kLoop},
    {4041, 4041, kMemory},
    {4051, 4052, kMemory},
    {4053, 4053, kBufferWrite},
    {4054, 4054, kLoop},
    {4061, 4061, kMemory},
    {4071, 4072, kMemory},
    {4073, 4073, kBufferWrite},
    {4074, 4074, kLoop},
    {4081, 4082, kMemory},
    {4083, 4083, kBufferWrite},
    {4084, 4084, kLoop},
    {4091, 4092, kMemory},
    {4093, 4093, kBufferWrite},
    {4094, 4094, kLoop},
    {4101, 4101, kMemory},
    {4111, 4111, kMemory},
    {4121, 4121, kMemory},
    {4131, 4131, kMemory},
    {4141, 4141, kMemory},
    {4151, 4151, kMemory},
    {4161, 4161, kMemory},
    {4171, 4171, kMemory},
    {4181, 4181, "Solving of nonlinear optimization problem failed!\n"},
    {4191, 4191, "Solving of nonlinear optimization problem failed!\n"},
    {4201, 4201, "Solving first nonlinear optimization problem failed!\n"},
    {5001, 5003, "No feasible initial values found!\n"},
    {5011, 5014, kMemory},
    {5100, 5100, kMemory},
    {5200, 5201, "Initial values are not feasible!\n"},
    {5202, 5202, kMemory},
    {5203, 5203, "Initial values are not feasible!\n"},
    {5204, 5204, kMemory},
    {5300, 5300, "No feasible initial values found!\n"},
    {6001, 6001, "Stepped Varaibles may not have an increment 0!\n"},
    {10000, 10000, "Object construction from dump-file failed!\n"},
};

}  // namespace

// Tries the rows from the top and returns the first that contains the code. The ranges do not
// overlap, so their order does not affect the result; a new row that overlapped an earlier one
// would be hidden for the shared codes. For example, 4020 lies within 4017 to 4022 and gives the
// memory text, while 4025 falls between 4024 and 4031 and matches no row.
const char* mipMessageFor(int code) {
    for (const CodeRange& entry : kMessages) {
        if (code >= entry.first && code <= entry.last) return entry.text;
    }
    // An unlisted code, 0 and negative ones included, gives an empty string and not null, so the
    // result can be printed unchecked; callers detect an unknown code by testing for empty text.
    return "";
}

}  // namespace varno
