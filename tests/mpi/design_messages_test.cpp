// The messages between rank 0 and a worker: what goes in comes out, and anything that is not
// exactly a message of the layout is refused.
#include "mpi/design_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The kinds cover an integer, a real and two strings, so that one string can carry text while the
// other stays null. The byte offset used in the refusal test relies on the integer and the real
// coming first.
DesignLayout mixedLayout() {
    DesignLayout layout;
    layout.kinds = {VariableKind::Integer, VariableKind::Real, VariableKind::String,
                    VariableKind::String};
    layout.responses = 3;
    return layout;
}

// A design of the mixed layout held as a worker would hold it: design 4 of 9.
void fill(SingleDesignBatch& batch, const char* text) {
    // The design keeps its index in the full batch, so every accessor below takes 4 and not 0.
    batch.hold(4, 9);
    *batch.intValue(0, 4) = -17;
    *batch.doubleValue(1, 4) = 0.1 + 0.2;  // not a short decimal: bits must survive
    batch.setString(2, text, std::strlen(text));
    // Variable 3 holds no string.
}

TEST(DesignMessages, ADesignAndItsResultTravelUnchanged) {
    const DesignLayout layout = mixedLayout();
    SingleDesignBatch sent(layout), received(layout);
    fill(sent, "stainless steel");
    std::vector<char> message;
    encodeDesign(layout, &sent, 4, 12, message);

    DesignHeader header;
    // Nothing was held in `received` beforehand: decoding alone must give it design 4 of 9, as the
    // checks below show.
    ASSERT_TRUE(decodeDesign(layout, message, header, received));
    EXPECT_EQ(header.serial, 12);
    EXPECT_EQ(header.design, 4);
    EXPECT_EQ(received.getNumberOfDesigns(), 9);
    EXPECT_EQ(*received.intValue(0, 4), -17);
    EXPECT_EQ(*received.doubleValue(1, 4), 0.1 + 0.2);
    EXPECT_STREQ(received.stringValue(2, 4), "stainless steel");
    // A missing string must arrive as null, not as an empty string.
    EXPECT_EQ(received.stringValue(3, 4), nullptr);

    *received.responseValue(0, 4) = -0.0;
    *received.responseValue(1, 4) = 1e308;
    *received.responseValue(2, 4) = 5.5;
    *received.responseStatus(2, 4) = 1;
    std::vector<char> result;
    encodeResult(layout, &received, 4, ResultHeader{12, 4, 1, 0.25}, result);
    ResultHeader answer;
    ASSERT_TRUE(readResultHeader(layout, result, answer));
    EXPECT_EQ(answer.serial, 12);
    EXPECT_EQ(answer.design, 4);
    EXPECT_EQ(answer.stop, 1);
    EXPECT_EQ(answer.seconds, 0.25);
    SingleDesignBatch stored(layout);
    // The batch must hold design 4 before storeResult writes to that index.
    stored.hold(4, 9);
    storeResult(layout, result, 4, &stored);
    // -0.0 == 0.0 is true, so comparing values would not notice a lost sign; the sign bit does.
    EXPECT_TRUE(std::signbit(*stored.responseValue(0, 4)));
    EXPECT_EQ(*stored.responseValue(1, 4), 1e308);
    EXPECT_EQ(*stored.responseValue(2, 4), 5.5);
    EXPECT_EQ(*stored.responseStatus(0, 4), 0);
    EXPECT_EQ(*stored.responseStatus(2, 4), 1);
}

TEST(DesignMessages, AnythingButAnExactMessageOfTheLayoutIsRefused) {
    const DesignLayout layout = mixedLayout();
    SingleDesignBatch batch(layout);
    fill(batch, "abc");
    std::vector<char> design;
    encodeDesign(layout, &batch, 4, 1, design);
    std::vector<char> result;
    encodeResult(layout, &batch, 4, ResultHeader{1, 4, 0}, result);

    DesignLayout fewerResponses = layout;
    fewerResponses.responses = 2;
    DesignLayout otherKinds = layout;
    otherKinds.kinds[1] = VariableKind::Integer;
    // Offset of the length of variable 2's string: 20 + 4 + 8 = 32 bytes into the message.
    const int lengthOfFirstString = 5 * 4 + 4 + 8;  // header, the integer, the real

    struct Case {
        const char* name;
        std::vector<char> message;
        const DesignLayout* layout;
    };
    // The entries at indices 2, 5 and 6 are still intact copies here and are altered by index
    // below, so a case inserted before them must shift those indices too.
    std::vector<Case> designs = {
        {"empty", {}, &layout},
        {"cut short", std::vector<char>(design.begin(), design.end() - 1), &layout},
        {"a byte too many", design, &layout},
        {"other response count", design, &fewerResponses},
        {"other variable kinds", design, &otherKinds},
        {"a string longer than the message", design, &layout},
        {"a negative string length", design, &layout},
    };
    designs[2].message.push_back('x');
    // The string sent is "abc", so a length of 1000 reaches far past the end of the message.
    const int tooLong = 1000, negative = -2;
    // memcpy writes the int into the char buffer without relying on its alignment.
    std::memcpy(designs[5].message.data() + lengthOfFirstString, &tooLong, sizeof tooLong);
    std::memcpy(designs[6].message.data() + lengthOfFirstString, &negative, sizeof negative);
    for (const Case& c : designs) {
        DesignHeader header;
        SingleDesignBatch into(layout);
        EXPECT_FALSE(decodeDesign(*c.layout, c.message, header, into)) << c.name;
    }
    // A design index outside its own batch.
    std::vector<char> outside = design;
    // Valid indices in a batch of 9 run from 0 to 8, so 9 is the first one outside. The index is
    // the header's second int, at byte 4.
    const int index = 9;
    std::memcpy(outside.data() + 4, &index, sizeof index);
    DesignHeader header;
    EXPECT_FALSE(decodeDesign(layout, outside, header, batch));

    ResultHeader answer;
    EXPECT_FALSE(readResultHeader(layout, {}, answer));
    EXPECT_FALSE(
        readResultHeader(layout, std::vector<char>(result.begin(), result.end() - 1), answer));
    EXPECT_FALSE(readResultHeader(fewerResponses, result, answer));
    // The unaltered bytes are accepted under their own layout, so the refusals above come from the
    // change made in each case.
    EXPECT_TRUE(readResultHeader(layout, result, answer));
}

}  // namespace
