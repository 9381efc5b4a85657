/*
 * Checks that two designs get the same key exactly when all their values are equal. Each case
 * fills a two-design table batch column by column, builds a key for design 0 and one for design 1,
 * and compares whether they match with what the case expects.
 */
#include "store/design_key.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace {

using varno::store::designKey;
using varno::store::StoreVariableKind;
using varno::store::testing::TableBatch;

// Designs 0 and 1 of a batch of two: whether they get the same key.
struct KeyCase {
    const char* name;
    std::vector<StoreVariableKind> kinds;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*fill)(TableBatch&);
    bool same;
};

TEST(DesignKey, EqualExactlyWhenEveryValueIsEqual) {
    const KeyCase cases[] = {
        {"equal reals, integers and strings",
         {StoreVariableKind::Real, StoreVariableKind::Integer, StoreVariableKind::String},
         [](TableBatch& b) {
             b.reals[0] = {0.1 + 0.2, 0.1 + 0.2};
             b.integers[1] = {-7, -7};
             b.strings[2] = {"steel", "steel"};
         },
         true},
        {"negative zero equals zero",
         {StoreVariableKind::Real},
         [](TableBatch& b) {
             // The two zeros compare equal but differ in their sign bit, so a key made from the
             // raw bytes would fail here.
             b.reals[0] = {0.0, -0.0};
         },
         true},
        {"reals one unit in the last place apart",
         {StoreVariableKind::Real},
         [](TableBatch& b) {
             // 0.1 + 0.2 is the double just above 0.3, so a key with rounded decimals would merge
             // them.
             b.reals[0] = {0.3, 0.1 + 0.2};
         },
         false},
        {"integers differing in the sign",
         {StoreVariableKind::Integer},
         [](TableBatch& b) {
             b.integers[0] = {1, -1};
         },
         false},
        {"strings split at another place",
         {StoreVariableKind::String, StoreVariableKind::String},
         [](TableBatch& b) {
             // Both designs join to "abc"; the key has to keep the boundary between the strings.
             b.strings[0] = {"a", "ab"};
             b.strings[1] = {"bc", "c"};
         },
         false},
    };
    for (const KeyCase& c : cases) {
        TableBatch batch(c.kinds, 1, 2);
        c.fill(batch);
        std::string first, second;
        designKey(&batch, 0, c.kinds, first);
        designKey(&batch, 1, c.kinds, second);
        EXPECT_EQ(first == second, c.same) << c.name;
    }
}

}  // namespace
