#include "varno/method_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/varno_status.h"

namespace {

// The regular ends each method lists (for the Python module) are the library's: every listed
// code is a regular end, the time limit is one for every method, and the failures are not.
TEST(MethodRegistry, RegularEndsAreTheLibrarys) {
    std::set<int> listed;
    for (const varno::cli::MethodSpec& method : varno::cli::methods()) {
        EXPECT_FALSE(method.normalEnds.empty()) << method.name;
        for (int code : method.normalEnds) {
            EXPECT_EQ(varnoStatusIsRegularEnd(code), 1) << method.name << " " << code;
            EXPECT_TRUE(method.isRegularEnd(code)) << method.name << " " << code;
            listed.insert(code);
        }
        EXPECT_TRUE(method.isRegularEnd(kStatusTimeLimit)) << method.name;
        EXPECT_FALSE(method.isRegularEnd(kStatusInterrupted)) << method.name;
    }
    // No regular end of the library is missing from the methods' lists.
    for (int code = 0; code < 100; ++code)
        if (code != kStatusTimeLimit && varnoStatusIsRegularEnd(code) == 1)
            EXPECT_EQ(listed.count(code), 1u) << code;
}

}  // namespace
