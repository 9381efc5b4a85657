#ifndef VARNO_TESTS_BRIDGE_SUPPORT_STAND_IN_KERNEL_H
#define VARNO_TESTS_BRIDGE_SUPPORT_STAND_IN_KERNEL_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the host computer-algebra kernel that loads the bridge: just enough of a host
// to call the bridge's entry points the way the real kernel does. It knows nothing of the
// bridge; it offers a table of services and a small object model.
//
// Layout choices (the kernel's own, the bridge may only rely on what is marked "agreed"):
// - Host objects are pointers to `standin::Object`, opaque to the bridge (agreed: one
//   pointer-sized handle per object).
// - The service table is kTableBytes bytes of function pointers; the services sit at the byte
//   offsets of `standin::offset` (agreed), every other entry is null. The services take only
//   their listed arguments, no kernel context, so they reach the kernel through one
//   process-wide pointer to the kernel that was created last and is still alive.
// - An argument sequence is an array of pointer-sized cells: cell 0 is the header (the number
//   of arguments), cell k holds args[k] (agreed: args[k] is the k-th cell after the header).
// - evalProc is a C variadic function: procedure, an `int` count, then that many objects.
// - The rtable settings record is `RtableSettings`; only its first 32-bit field, the element
//   data-type code, is agreed (6 = 64-bit floats). This kernel uses 4 for 64-bit integers.
// - A hardware-float argument slot is `HfArgument`, 24 bytes (agreed size): a tag, the
//   rtable's data type, its data pointer and its element count. The procedure works on the
//   rtable's own data. evalhfProc writes its double result into the first 8 bytes of the
//   result slot (agreed), which is a slot of the same size.
// - Nothing on the path of a raised error owns heap memory: the longjmp skips destructors.
// - raiseError records the message and longjmps back to the `call` that entered the bridge;
//   it never returns.
// - Procedures are C++ callables on the float rtables they are given. In both evaluation
//   modes they see the same data, so a procedure gives the same result in either mode.
namespace standin {

constexpr std::int32_t kFloat64 = 6;
constexpr std::int32_t kInt64 = 4;

namespace offset {
constexpr std::size_t kAssignName = 16;
constexpr std::size_t kRaiseError = 40;
constexpr std::size_t kEvalProc = 72;
constexpr std::size_t kIsInteger = 112;
constexpr std::size_t kIsProcedure = 192;
constexpr std::size_t kIsRtable = 200;
constexpr std::size_t kToFloat64 = 312;
constexpr std::size_t kToInteger32 = 336;
constexpr std::size_t kRtableData = 448;
constexpr std::size_t kRtableSettings = 464;
constexpr std::size_t kToHostInteger = 728;
constexpr std::size_t kToHostFloat = 744;
constexpr std::size_t kRtableToHfArgument = 1432;
constexpr std::size_t kEvalhfProc = 1448;
}  // namespace offset
constexpr std::size_t kTableBytes = 1536;

struct RtableSettings {
    std::int32_t dataType;
    std::int32_t numberOfDimensions;
    std::int64_t lowerBound;
    std::int64_t upperBound;
};

struct HfArgument {
    std::uint32_t tag;  // kHfRtableTag once prepared
    std::int32_t dataType;
    void* data;
    std::uint64_t count;
};
static_assert(sizeof(HfArgument) == 24, "hardware-float slots are 24 bytes");
constexpr std::uint32_t kHfRtableTag = 0x52544142;

// A float rtable as a procedure sees it.
struct Floats {
    double* data;
    std::size_t size;
    double& operator[](std::size_t i) const { return data[i]; }
};
// The arguments of one procedure call. A fixed array, not a vector: a procedure may raise a
// host error, and the longjmp skips every destructor between it and the host's `call`.
constexpr int kMaxArguments = 4;
struct Arguments {
    Floats items[kMaxArguments];
    int count = 0;
    const Floats& operator[](int k) const { return items[k]; }
};
using Body = std::function<double(const Arguments& args)>;

enum class Kind { kInteger, kFloat, kName, kProcedure, kRtable };

struct Object {
    Kind kind;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text;  // a name, or a procedure's label
    Body body;
    std::int32_t dataType = 0;
    std::vector<double> floats;
    std::vector<std::int64_t> integers;
    Object* value = nullptr;  // a name's assigned value
};

using EntryPoint = void* (*)(void* kernel, void* args);

class Kernel {
   public:
    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    void* table() { return serviceTable; }

    Object* integer(std::int64_t value);
    Object* real(double value);
    Object* name(const std::string& text);
    Object* procedure(const std::string& label, Body body);
    Object* floatRtable(const std::vector<double>& values);
    Object* integerRtable(const std::vector<std::int64_t>& values);

    // An argument sequence whose args[k] is args[k - 1] of the vector.
    void* sequence(const std::vector<Object*>& args);

    struct Outcome {
        bool raised = false;
        std::string error;         // the message of a raised error
        Object* result = nullptr;  // what the entry point returned
    };
    // Calls an entry point the way the host does; a raised error comes back as the outcome.
    Outcome call(EntryPoint entry, void* args);

    // Raises a host error from inside a procedure; does not return. Takes a C string so that
    // no temporary is left behind by the longjmp.
    [[noreturn]] void raise(const char* message);

    // Every procedure call, in order: the label and whether it ran in hardware-float mode.
    struct ProcedureCall {
        std::string label;
        bool hardwareFloat;
    };
    std::vector<ProcedureCall> calls;

    // Services, public for the table's trampolines.
    void assignName(Object* name, Object* value);
    Object* evalProc(Object* proc, Object* const* args, int count);
    void evalhfProc(HfArgument* result, Object* proc, int count, HfArgument* slots);
    void rtableToHfArgument(Object* rtable, HfArgument* slot);

   private:
    Object* make(Kind kind);
    Floats floatsOf(Object* rtable);

    alignas(8) unsigned char serviceTable[kTableBytes];
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<std::unique_ptr<std::vector<void*>>> sequences;
    std::jmp_buf* currentJump = nullptr;
    std::string lastError;
    Kernel* previous;
};

// The kernel the services act on.
Kernel& activeKernel();

}  // namespace standin

#endif
