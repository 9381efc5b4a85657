/*
 * Packs designs and results into flat byte vectors and unpacks them again, field by field in a
 * fixed order that both sides must share. Values are copied as raw memory without conversion, so
 * sender and receiver need the same number formats. A design message has variable length because
 * of its strings, and decodeDesign checks it while reading; a result has a fixed size for a given
 * layout, so readResultHeader checks the whole length once and storeResult relies on that.
 * failDesign marks a design that has no usable result.
 */
#include "mpi/design_messages.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kDesignHeaderFields = 5;
// Three 4-byte integers and an 8-byte double make 20 bytes. The fields are appended one by one, so
// no struct padding is counted or sent.
constexpr std::size_t kResultHeaderBytes = 3 * sizeof(std::int32_t) + sizeof(double);
// A string's length field that stands for a null string pointer.
constexpr std::int32_t kNoString = -1;

// Adds to the end of the message without clearing it. memcpy is needed because a value after a
// string or a status can start at an unaligned position.
template <typename T>
void append(std::vector<char>& message, const T& value) {
    const std::size_t at = message.size();
    message.resize(at + sizeof value);
    std::memcpy(message.data() + at, &value, sizeof value);
}

// Reads values in order and remembers whether the message ever ran short.
class Reader {
   public:
    // Keeps a reference, so the message must outlive the reader and stay unchanged while pointers
    // from take are in use.
    explicit Reader(const std::vector<char>& message) : message(message) {}
    template <typename T>
    T next() {
        T value{};
        // at never passes the message's size, so the unsigned subtraction cannot wrap. A short
        // read returns zero and leaves at where it was; failed stays set, so callers may read
        // several fields and test once.
        if (message.size() - at < sizeof value) {
            failed = true;
            return value;
        }
        std::memcpy(&value, message.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    const char* take(std::size_t count) {
        if (message.size() - at < count) {
            failed = true;
            return nullptr;
        }
        const char* bytes = message.data() + at;
        at += count;
        return bytes;
    }
    // Every byte read and none missing.
    bool complete() const { return !failed && at == message.size(); }
    // Unlike complete, this allows unread bytes, which suits a test made halfway through a
    // message.
    bool ok() const { return !failed; }

   private:
    const std::vector<char>& message;
    std::size_t at = 0;
    bool failed = false;
};

// Each response adds 9 bytes, a double and a one-byte status: 3 responses give 20 + 27 = 47.
std::size_t resultSize(const DesignLayout& layout) {
    return kResultHeaderBytes +
           static_cast<std::size_t>(layout.responses) * (sizeof(double) + sizeof(char));
}

}  // namespace

// Appends to message, so the caller passes an empty one. The variable and response counts travel
// along to let the receiver detect a layout that differs from its own.
void encodeDesign(const DesignLayout& layout,
                  OptMethodBatch* batch,
                  int design,
                  int serial,
                  std::vector<char>& message) {
    append<std::int32_t>(message, serial);
    append<std::int32_t>(message, design);
    append<std::int32_t>(message, batch->getNumberOfDesigns());
    append<std::int32_t>(message, layout.variables());
    append<std::int32_t>(message, layout.responses);
    for (int variable = 0; variable < layout.variables(); ++variable) {
        switch (layout.kinds[variable]) {
            case VariableKind::Integer:
                append<std::int32_t>(message, *batch->intValue(variable, design));
                break;
            case VariableKind::Real:
                append<double>(message, *batch->doubleValue(variable, design));
                break;
            case VariableKind::String: {
                const char* text = batch->stringValue(variable, design);
                const std::size_t length = text != nullptr ? std::strlen(text) : 0;
                // A string longer than a length field can say does not travel.
                if (text == nullptr || length > std::numeric_limits<std::int32_t>::max()) {
                    append<std::int32_t>(message, kNoString);
                    break;
                }
                // The text follows its length without a terminating zero: "abc" takes 4 + 3 bytes,
                // and an empty string just 4, which keeps it distinct from a null one.
                append<std::int32_t>(message, static_cast<std::int32_t>(length));
                message.insert(message.end(), text, text + length);
                break;
            }
        }
    }
}

// On false the batch may already hold some of the values, so the caller must not evaluate it.
bool decodeDesign(const DesignLayout& layout,
                  const std::vector<char>& message,
                  DesignHeader& header,
                  SingleDesignBatch& batch) {
    Reader reader(message);
    header.serial = reader.next<std::int32_t>();
    header.design = reader.next<std::int32_t>();
    header.designs = reader.next<std::int32_t>();
    const std::int32_t variables = reader.next<std::int32_t>();
    const std::int32_t responses = reader.next<std::int32_t>();
    static_assert(kDesignHeaderFields == 5, "the header read above");
    // Tested before hold and before any value is stored. The two design conditions together also
    // reject a batch size of zero or less.
    if (!reader.ok() || variables != layout.variables() || responses != layout.responses ||
        header.design < 0 || header.design >= header.designs)
        return false;
    batch.hold(header.design, header.designs);
    for (int variable = 0; variable < layout.variables(); ++variable) {
        switch (layout.kinds[variable]) {
            case VariableKind::Integer:
                *batch.intValue(variable, header.design) = reader.next<std::int32_t>();
                break;
            case VariableKind::Real:
                *batch.doubleValue(variable, header.design) = reader.next<double>();
                break;
            case VariableKind::String: {
                const std::int32_t length = reader.next<std::int32_t>();
                // Nothing is stored for a null string; the variable stays as hold left it.
                if (length == kNoString) break;
                // Any other negative length is malformed, and the cast below would turn it into a
                // huge count.
                if (length < 0) return false;
                const char* text = reader.take(static_cast<std::size_t>(length));
                if (text == nullptr) return false;
                batch.setString(variable, text, static_cast<std::size_t>(length));
                break;
            }
        }
    }
    // Catches numeric values that ran short in the loop, where they are not tested one by one, as
    // well as surplus bytes at the end.
    return reader.complete();
}

void encodeResult(const DesignLayout& layout,
                  OptMethodBatch* batch,
                  int design,
                  const ResultHeader& header,
                  std::vector<char>& message) {
    append<std::int32_t>(message, header.serial);
    append<std::int32_t>(message, header.design);
    append<std::int32_t>(message, header.stop);
    append<double>(message, header.seconds);
    // All values come first, then all statuses; storeResult reads them back in this order. A
    // status travels as one char, so it must fit one to arrive unchanged.
    for (int response = 0; response < layout.responses; ++response)
        append<double>(message, *batch->responseValue(response, design));
    for (int response = 0; response < layout.responses; ++response)
        append<char>(message, *batch->responseStatus(response, design));
}

bool readResultHeader(const DesignLayout& layout,
                      const std::vector<char>& message,
                      ResultHeader& header) {
    // The exact size is what lets storeResult read without checks. The serial and design numbers
    // are not judged here; the dispatcher compares them with its own records.
    if (message.size() != resultSize(layout)) return false;
    Reader reader(message);
    header.serial = reader.next<std::int32_t>();
    header.design = reader.next<std::int32_t>();
    header.stop = reader.next<std::int32_t>();
    header.seconds = reader.next<double>();
    return reader.ok();
}

// Call only after readResultHeader has accepted the same message and design has been checked
// against the batch.
void storeResult(const DesignLayout& layout,
                 const std::vector<char>& message,
                 int design,
                 OptMethodBatch* batch) {
    Reader reader(message);
    reader.take(kResultHeaderBytes);
    for (int response = 0; response < layout.responses; ++response)
        *batch->responseValue(response, design) = reader.next<double>();
    for (int response = 0; response < layout.responses; ++response)
        *batch->responseStatus(response, design) = reader.next<char>();
}

// Sets the statuses only; the response values keep whatever they held.
void failDesign(const DesignLayout& layout, OptMethodBatch* batch, int design) {
    for (int response = 0; response < layout.responses; ++response)
        *batch->responseStatus(response, design) = 1;
}
