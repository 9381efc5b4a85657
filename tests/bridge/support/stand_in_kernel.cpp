/*
 * Plays the host for code that calls back through a table of services. Constructing a `Kernel`
 * fills its table with the free functions below and makes it the active kernel; `call` then hands
 * that table and an argument sequence to an entry point. A service turns its handles into `Object`
 * pointers and either answers from the object or forwards to the active kernel. A failed check
 * ends in `raise`, which jumps back to the innermost running `call`. Objects and sequences belong
 * to the kernel and live as long as it does.
 */
#include "stand_in_kernel.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace standin {

namespace {

Kernel* active = nullptr;

Object* object(void* handle) { return static_cast<Object*>(handle); }

bool isFloatRtable(const Object* o) { return o->kind == Kind::kRtable && o->dataType == kFloat64; }

// The services as the table holds them: plain functions of the listed arguments only.
void assignNameService(void* name, void* value) {
    activeKernel().assignName(object(name), object(value));
}

void raiseErrorService(const char* message) { activeKernel().raise(message ? message : ""); }

void* evalProcService(void* proc, int count, ...) {
    // Checked before the array is filled, since it has room for kMaxArguments pointers: a count of
    // 4 fits, 5 raises. The jump also happens before `va_start`, so it leaves no open `va_list`
    // behind.
    if (count < 0 || count > kMaxArguments) activeKernel().raise("too many procedure arguments");
    Object* args[kMaxArguments];
    va_list list;
    va_start(list, count);
    for (int k = 0; k < count; ++k) args[k] = object(va_arg(list, void*));
    va_end(list);
    return activeKernel().evalProc(object(proc), args, count);
}

int isIntegerService(void* o) { return object(o)->kind == Kind::kInteger; }
int isProcedureService(void* o) { return object(o)->kind == Kind::kProcedure; }
int isRtableService(void* o) { return object(o)->kind == Kind::kRtable; }

double toFloat64Service(void* handle) {
    const Object* o = object(handle);
    if (o->kind == Kind::kFloat) return o->real;
    if (o->kind == Kind::kInteger) return static_cast<double>(o->integer);
    activeKernel().raise("cannot convert to a float");
}

std::int32_t toInteger32Service(void* handle) {
    const Object* o = object(handle);
    // The kind is tested first, then both ends, which are themselves allowed: 2147483647 passes
    // and 2147483648 raises. The cast below therefore keeps the value.
    if (o->kind != Kind::kInteger || o->integer < std::numeric_limits<std::int32_t>::min() ||
        o->integer > std::numeric_limits<std::int32_t>::max())
        activeKernel().raise("integer of 32 bits expected");
    return static_cast<std::int32_t>(o->integer);
}

void* rtableDataService(void* handle) {
    Object* o = object(handle);
    if (o->kind != Kind::kRtable) activeKernel().raise("rtable expected");
    // Hands out the vector's own storage, so writes through the pointer change the rtable. The
    // caller has to read the elements as the type that `dataType` gives.
    if (o->dataType == kFloat64) return o->floats.data();
    return o->integers.data();
}

void rtableSettingsService(RtableSettings* settings, void* handle) {
    const Object* o = object(handle);
    if (o->kind != Kind::kRtable) activeKernel().raise("rtable expected");
    settings->dataType = o->dataType;
    settings->numberOfDimensions = 1;
    settings->lowerBound = 1;
    // With the lower bound at 1, the upper bound equals the element count: three elements give
    // 1..3, an empty rtable 1..0.
    settings->upperBound =
        static_cast<std::int64_t>(o->dataType == kFloat64 ? o->floats.size() : o->integers.size());
}

void* toHostIntegerService(std::int64_t value) { return activeKernel().integer(value); }
void* toHostFloatService(double value) { return activeKernel().real(value); }

void rtableToHfArgumentService(void* rtable, HfArgument* slot) {
    activeKernel().rtableToHfArgument(object(rtable), slot);
}

void evalhfProcService(HfArgument* result, void* proc, int count, HfArgument* slots) {
    activeKernel().evalhfProc(result, object(proc), count, slots);
}

template <typename Fn>
void install(unsigned char* table, std::size_t at, Fn fn) {
    static_assert(sizeof fn == sizeof(void*), "table entries are pointer-sized");
    // Copying the bytes avoids a cast from function pointer to object pointer. The caller must
    // keep `at + sizeof fn` within the table.
    std::memcpy(table + at, &fn, sizeof fn);
}

}  // namespace

Kernel& activeKernel() {
    // Raising is no option here, because a raise needs an active kernel itself.
    if (!active) std::abort();
    return *active;
}

Kernel::Kernel() : previous(active) {
    // Has to come before the installs, which it would otherwise erase.
    std::memset(serviceTable, 0, sizeof serviceTable);
    install(serviceTable, offset::kAssignName, &assignNameService);
    install(serviceTable, offset::kRaiseError, &raiseErrorService);
    install(serviceTable, offset::kEvalProc, &evalProcService);
    install(serviceTable, offset::kIsInteger, &isIntegerService);
    install(serviceTable, offset::kIsProcedure, &isProcedureService);
    install(serviceTable, offset::kIsRtable, &isRtableService);
    install(serviceTable, offset::kToFloat64, &toFloat64Service);
    install(serviceTable, offset::kToInteger32, &toInteger32Service);
    install(serviceTable, offset::kRtableData, &rtableDataService);
    install(serviceTable, offset::kRtableSettings, &rtableSettingsService);
    install(serviceTable, offset::kToHostInteger, &toHostIntegerService);
    install(serviceTable, offset::kToHostFloat, &toHostFloatService);
    install(serviceTable, offset::kRtableToHfArgument, &rtableToHfArgumentService);
    install(serviceTable, offset::kEvalhfProc, &evalhfProcService);
    active = this;
}

// Puts back the kernel that was active before this one, so nested kernels must be destroyed in
// reverse order of creation.
Kernel::~Kernel() { active = previous; }

Object* Kernel::make(Kind kind) {
    // Each object has its own allocation, so handles already given out stay valid when the vector
    // grows.
    objects.push_back(std::make_unique<Object>());
    objects.back()->kind = kind;
    return objects.back().get();
}

Object* Kernel::integer(std::int64_t value) {
    Object* o = make(Kind::kInteger);
    o->integer = value;
    return o;
}

Object* Kernel::real(double value) {
    Object* o = make(Kind::kFloat);
    o->real = value;
    return o;
}

Object* Kernel::name(const std::string& text) {
    Object* o = make(Kind::kName);
    o->text = text;
    return o;
}

Object* Kernel::procedure(const std::string& label, Body body) {
    Object* o = make(Kind::kProcedure);
    o->text = label;
    o->body = std::move(body);
    return o;
}

Object* Kernel::floatRtable(const std::vector<double>& values) {
    Object* o = make(Kind::kRtable);
    o->dataType = kFloat64;
    o->floats = values;
    return o;
}

Object* Kernel::integerRtable(const std::vector<std::int64_t>& values) {
    Object* o = make(Kind::kRtable);
    o->dataType = kInt64;
    o->integers = values;
    return o;
}

void* Kernel::sequence(const std::vector<Object*>& args) {
    auto cells = std::make_unique<std::vector<void*>>();
    // The count is stored as a pointer-sized integer, not as an address: two objects a and b give
    // the cells 2, a, b.
    cells->push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(args.size())));
    for (Object* o : args) cells->push_back(o);
    sequences.push_back(std::move(cells));
    return sequences.back()->data();
}

Kernel::Outcome Kernel::call(EntryPoint entry, void* args) {
    Outcome outcome;
    // Kept so that calls can nest: an inner `call` catches its own errors, then gives the outer
    // one its jump target back.
    std::jmp_buf* const enclosing = currentJump;
    std::jmp_buf here;
    currentJump = &here;
    // `setjmp` returns 0 on the direct path and 1 when `raise` jumps here.
    if (setjmp(here) == 0) {
        outcome.result = object(entry(serviceTable, args));
    } else {
        outcome.raised = true;
        outcome.error = lastError;
    }
    // Needed on both paths: `here` dies with this frame, and a later raise must not jump into it.
    currentJump = enclosing;
    return outcome;
}

void Kernel::raise(const char* message) {
    // Copied before the jump, as `message` may point into a frame that the jump discards.
    lastError = message;
    if (!currentJump) std::abort();
    std::longjmp(*currentJump, 1);
}

void Kernel::assignName(Object* name, Object* value) {
    if (name->kind != Kind::kName) raise("cannot assign to a non-name");
    name->value = value;
}

Floats Kernel::floatsOf(Object* rtable) {
    if (!isFloatRtable(rtable)) raise("procedure argument must be an rtable of 64-bit floats");
    // A view, not a copy: a procedure that writes to it changes the rtable.
    return Floats{rtable->floats.data(), rtable->floats.size()};
}

Object* Kernel::evalProc(Object* proc, Object* const* args, int count) {
    if (proc->kind != Kind::kProcedure) raise("procedure expected");
    Arguments views;
    // `count` is not checked here; callers must keep it within 0..kMaxArguments, as
    // `evalProcService` does.
    for (int k = 0; k < count; ++k) views.items[views.count++] = floatsOf(args[k]);
    // Recorded before the body runs, so a procedure that raises is still listed.
    calls.push_back({proc->text, false});
    return real(proc->body(views));
}

void Kernel::rtableToHfArgument(Object* rtable, HfArgument* slot) {
    // Taken first, so that an unsuitable rtable raises before the slot is touched.
    const Floats view = floatsOf(rtable);
    slot->tag = kHfRtableTag;
    slot->dataType = rtable->dataType;
    slot->data = view.data;
    slot->count = view.size;
}

void Kernel::evalhfProc(HfArgument* result, Object* proc, int count, HfArgument* slots) {
    if (proc->kind != Kind::kProcedure) raise("procedure expected");
    if (count < 0 || count > kMaxArguments) raise("too many procedure arguments");
    Arguments views;
    // Slot 0 is never an argument.
    for (int k = 1; k <= count; ++k) {
        const HfArgument& slot = slots[k];
        if (slot.tag != kHfRtableTag || slot.dataType != kFloat64)
            raise("hardware-float argument not prepared");
        // Slots shift down by one: with a count of 2, slots[1] and slots[2] become arguments 0 and
        // 1, so the caller needs count + 1 slots.
        views.items[views.count++] =
            Floats{static_cast<double*>(slot.data), static_cast<std::size_t>(slot.count)};
    }
    calls.push_back({proc->text, true});
    const double value = proc->body(views);
    std::memcpy(result, &value, sizeof value);
}

}  // namespace standin
