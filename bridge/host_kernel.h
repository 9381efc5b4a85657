#ifndef VARNO_BRIDGE_HOST_KERNEL_H
#define VARNO_BRIDGE_HOST_KERNEL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The bridge's view of the host kernel's external-call interface. The kernel hands every entry
// point a table of service function pointers whose layout is the kernel's own; the bridge only
// depends on the entries at the byte offsets below, on the first field of the rtable settings
// record and on the size of a hardware-float argument slot. Host objects are opaque
// pointer-sized handles that only the kernel interprets.
namespace varno {

using HostObject = void*;

// Element data-type code of an rtable of 64-bit floats, the first field of the settings record.
constexpr std::int32_t kHostFloat64DataType = 6;

// The settings record is the kernel's; the bridge reads only its first 32-bit field. The rest
// is room for the kernel's other fields, more than a settings record needs.
struct HostRtableSettings {
    std::int32_t dataType;
    alignas(8) unsigned char kernelFields[504];
};

// One argument (or result) slot of a hardware-float call: a 24-byte record of the kernel's
// layout. A result slot receives the double result in its first eight bytes.
struct alignas(8) HostHfSlot {
    unsigned char bytes[24];
};
static_assert(sizeof(HostHfSlot) == 24, "hardware-float slots are 24 bytes");

// Byte offsets of the services in the kernel's table.
namespace host_service {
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
}  // namespace host_service

// Typed access to the kernel's services. Holds only the table pointer, so it is cheap to make
// wherever a service is needed.
class HostKernel {
   public:
    explicit HostKernel(const void* table) : table(static_cast<const unsigned char*>(table)) {}

    const void* getTable() const { return table; }

    void assignName(HostObject name, HostObject value) const {
        service<void (*)(HostObject, HostObject)>(host_service::kAssignName)(name, value);
    }
    // The kernel raises its error and does not come back. A kernel that does return would let
    // the bridge run on with arguments it has just rejected, so that is ended here.
    [[noreturn]] void raiseError(const char* message) const {
        service<void (*)(const char*)>(host_service::kRaiseError)(message);
        std::abort();
    }
    HostObject evalProc1(HostObject proc, HostObject a1) const {
        return service<EvalProcFn>(host_service::kEvalProc)(proc, 1, a1);
    }
    HostObject evalProc2(HostObject proc, HostObject a1, HostObject a2) const {
        return service<EvalProcFn>(host_service::kEvalProc)(proc, 2, a1, a2);
    }
    // Raises a message formatted by printf rules. The text is kept in static storage: the
    // frames that made it (and what they freed) are gone while the kernel handles the error.
    [[noreturn]] __attribute__((format(printf, 2, 3))) void raiseFormatted(const char* format,
                                                                           ...) const {
        static char message[kMessageCapacity];
        va_list list;
        va_start(list, format);
        std::vsnprintf(message, sizeof message, format, list);
        va_end(list);
        raiseError(message);
    }
    bool isInteger(HostObject o) const { return service<TestFn>(host_service::kIsInteger)(o) != 0; }
    bool isProcedure(HostObject o) const {
        return service<TestFn>(host_service::kIsProcedure)(o) != 0;
    }
    bool isRtable(HostObject o) const { return service<TestFn>(host_service::kIsRtable)(o) != 0; }
    double toFloat64(HostObject o) const {
        return service<double (*)(HostObject)>(host_service::kToFloat64)(o);
    }
    std::int32_t toInteger32(HostObject o) const {
        return service<std::int32_t (*)(HostObject)>(host_service::kToInteger32)(o);
    }
    void* rtableData(HostObject rtable) const {
        return service<void* (*)(HostObject)>(host_service::kRtableData)(rtable);
    }
    std::int32_t rtableDataType(HostObject rtable) const {
        HostRtableSettings settings;
        std::memset(&settings, 0, sizeof settings);
        service<void (*)(HostRtableSettings*, HostObject)>(host_service::kRtableSettings)(&settings,
                                                                                          rtable);
        return settings.dataType;
    }
    HostObject toHostInteger(std::int64_t value) const {
        return service<HostObject (*)(std::int64_t)>(host_service::kToHostInteger)(value);
    }
    HostObject toHostFloat(double value) const {
        return service<HostObject (*)(double)>(host_service::kToHostFloat)(value);
    }
    void rtableToHfArgument(HostObject rtable, HostHfSlot* slot) const {
        service<void (*)(HostObject, HostHfSlot*)>(host_service::kRtableToHfArgument)(rtable, slot);
    }
    // Calls `proc` on slots[1 .. count] (slot 0 stays empty) and returns its double result.
    double evalhfProc(HostObject proc, int count, HostHfSlot* slots) const {
        HostHfSlot result;
        std::memset(&result, 0, sizeof result);
        service<void (*)(HostHfSlot*, HostObject, int, HostHfSlot*)>(host_service::kEvalhfProc)(
            &result, proc, count, slots);
        double value;
        std::memcpy(&value, result.bytes, sizeof value);
        return value;
    }

   private:
    static constexpr std::size_t kMessageCapacity = 256;
    using EvalProcFn = HostObject (*)(HostObject, int, ...);
    using TestFn = int (*)(HostObject);

    template <typename Fn>
    Fn service(std::size_t offset) const {
        Fn fn;
        std::memcpy(&fn, table + offset, sizeof fn);
        return fn;
    }

    const unsigned char* table;
};

// Element k of a host argument sequence: the k-th pointer-sized cell after the sequence header.
inline HostObject hostArgument(HostObject sequence, int k) {
    return static_cast<HostObject*>(sequence)[k];
}

}  // namespace varno

#endif
