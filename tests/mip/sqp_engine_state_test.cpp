/*
 * Checks how the state of the SQP engine survives between calls: the array sizes after a reset,
 * the exact bytes of the state file, and the refusal of files that do not fit. A sample state is
 * written, inspected as raw bytes and read back for comparison; damaged copies of the same bytes
 * then have to be rejected. The reader is told the dimensions it expects and compares them with
 * the file's header. The file tests run in a temporary directory because the state file has a
 * relative name.
 */
#include "methods/mip/sqp_engine_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "methods/mip/mip_files.h"
#include "mip_temp_dir.h"

namespace varno {
namespace {

using SqpStateFileTest = MipTempDirTest;

// A state with every value distinct, so that any shifted or swapped item shows up.
SqpEngineState sampleState(int n, int M, int E) {
    SqpEngineState s;
    // The reset must come first: it gives the arrays their sizes, and the loop below only fills
    // elements that exist.
    s.reset(n, M, E);
    double v = 0.5;
    // The counter runs on across the arrays. With M = 3 the constraint values are 1.5, 2.5 and
    // 3.5, and the Jacobian continues at 4.5. The numbers are exact in binary, so they can be
    // compared without a tolerance.
    for (auto* a :
         {&s.constraintValues, &s.jacobian, &s.hessian, &s.gradient, &s.work, &s.lambda,
          &s.lagrangianGradient, &s.penaltyWeights, &s.previousLagrangianGradient, &s.currentPoint})
        for (double& x : *a) x = (v += 1.0);
    s.objective = -7.25;
    // The three counters must stay within the ranges the reader accepts, or the round trip would
    // fail: an iteration of 0, a step count of 12 and a phase of 2 are all rejected.
    s.iteration = 4;
    s.lineSearchSteps = 3;
    s.phase = 1;
    s.descent = -0.125;
    s.meritAtPoint = 2.5;
    s.objectiveScaling = 1.001;
    return s;
}

// The comparison is exact on purpose: the file holds doubles in binary form, so nothing may be
// lost. Comparing the vectors covers their lengths too. A new item of the state has to be added
// here and in sampleState().
void expectSame(const SqpEngineState& a, const SqpEngineState& b) {
    EXPECT_EQ(a.constraintValues, b.constraintValues);
    EXPECT_EQ(a.jacobian, b.jacobian);
    EXPECT_EQ(a.hessian, b.hessian);
    EXPECT_EQ(a.gradient, b.gradient);
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(a.lambda, b.lambda);
    EXPECT_EQ(a.lagrangianGradient, b.lagrangianGradient);
    EXPECT_EQ(a.penaltyWeights, b.penaltyWeights);
    EXPECT_EQ(a.previousLagrangianGradient, b.previousLagrangianGradient);
    EXPECT_EQ(a.currentPoint, b.currentPoint);
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.iteration, b.iteration);
    EXPECT_EQ(a.lineSearchSteps, b.lineSearchSteps);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.descent, b.descent);
    EXPECT_EQ(a.meritAtPoint, b.meritAtPoint);
    EXPECT_EQ(a.objectiveScaling, b.objectiveScaling);
}

TEST(SqpStateLayout, ResetGivesZeroArraysAndAnIdentityBlock) {
    SqpEngineState s;
    s.reset(2, 3, 1);
    EXPECT_EQ(s.work.size(), 21u);  // max(M + 4 N1, 7 N1) with N1 = 3: max(15, 21)
    EXPECT_EQ(sqpWorkLength(2, 3), 21);
    // With many constraints the other term wins: N1 is 3 again, and max(20 + 12, 21) is 32.
    EXPECT_EQ(sqpWorkLength(2, 20), 32);
    // The matrix is 3 x 3 for n = 2. Only the leading 2 x 2 block is the identity; the extra row
    // and column, including their diagonal entry, stay zero.
    EXPECT_EQ(s.hessian, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(s.iteration, 1);
    EXPECT_EQ(s.objectiveScaling, 0.0);
}

TEST_F(SqpStateFileTest, RoundTripKeepsEveryItemAndTheExactByteLayout) {
    const int n = 2, M = 3, E = 1;
    const SqpEngineState written = sampleState(n, M, E);
    ASSERT_TRUE(writeSqpState(written, kSqpStateFile));
    const std::string bytes = readFile(kSqpStateFile);
    // 6 int32 and 3 + 9 + 9 + 3 + 21 + 3 + 2 + 3 + 2 + 2 + 4 doubles.
    ASSERT_EQ(bytes.size(), 6u * 4u + 61u * 8u);
    EXPECT_EQ(bytes.size(), sqpStateFileSize(n, M));
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(unpackInt32(raw), n);
    EXPECT_EQ(unpackInt32(raw + 4), M);
    EXPECT_EQ(unpackInt32(raw + 8), E);
    // The first double starts at byte 12, directly after the three header integers, without
    // padding to a multiple of 8.
    EXPECT_EQ(unpackDouble(raw + 12), written.constraintValues[0]);
    // The trailer: objective, three counters, then descent, merit and scaling.
    const std::size_t trailer = bytes.size() - (8 + 3 * 4 + 3 * 8);
    EXPECT_EQ(unpackDouble(raw + trailer), -7.25);
    EXPECT_EQ(unpackInt32(raw + trailer + 8), 4);
    EXPECT_EQ(unpackInt32(raw + trailer + 12), 3);
    EXPECT_EQ(unpackInt32(raw + trailer + 16), 1);
    EXPECT_EQ(unpackDouble(raw + trailer + 20), -0.125);
    EXPECT_EQ(unpackDouble(raw + bytes.size() - 8), 1.001);

    SqpEngineState read;
    ASSERT_TRUE(readSqpState(read, kSqpStateFile, n, M, E));
    expectSame(written, read);
    // Written through a new file renamed into place: nothing else is left behind.
    EXPECT_EQ(listing(), std::vector<std::string>{kSqpStateFile});
}

TEST_F(SqpStateFileTest, RejectsFilesThatDoNotBelongToTheCurrentProblem) {
    ASSERT_TRUE(writeSqpState(sampleState(2, 3, 1), kSqpStateFile));
    const std::string good = readFile(kSqpStateFile);

    // Each helper patches a fresh copy of the intact file, so a case has exactly one wrong item.
    // The length stays right, which means that the size check alone cannot reject it.
    auto withInt = [&](std::size_t offset, int value) {
        std::string bytes = good;
        packInt32(reinterpret_cast<unsigned char*>(&bytes[offset]), value);
        return bytes;
    };
    auto withDouble = [&](std::size_t offset, double value) {
        std::string bytes = good;
        packDouble(reinterpret_cast<unsigned char*>(&bytes[offset]), value);
        return bytes;
    };
    // Offset of the iteration counter, 512 - 36 = 476; the step count and the phase follow at 4
    // and 8 bytes further on.
    const std::size_t counters = good.size() - (3 * 8 + 3 * 4);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 6)},
        {"truncated body", good.substr(0, good.size() - 1)},
        {"one byte too many", good + '\0'},
        {"other n", withInt(0, 3)},
        {"other M", withInt(4, 2)},
        {"other E", withInt(8, 0)},
        {"negative iteration", withInt(counters, 0)},
        {"step count out of range", withInt(counters + 4, 12)},
        {"unknown phase", withInt(counters + 8, 2)},
        {"scaling not a number", withDouble(good.size() - 8, std::nan(""))},
        {"infinite matrix entry", withDouble(12 + 3 * 8, HUGE_VAL)},
    };
    for (const Case& c : cases) {
        writeFile(kSqpStateFile, c.bytes);
        SqpEngineState s;
        // Each rejection must also print a message. The capture has to be closed in every round,
        // because GoogleTest allows only one stderr capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readSqpState(s, kSqpStateFile, 2, 3, 1)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name;
    }
    std::string reason;
    // Takes the last entry of the table, the infinite matrix entry, and expects the reason that
    // belongs to it. New cases must be inserted before that entry.
    writeFile(kSqpStateFile, cases[sizeof cases / sizeof cases[0] - 1].bytes);
    SqpEngineState nonFinite;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readSqpState(nonFinite, kSqpStateFile, 2, 3, 1, &reason));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason, "it holds a value that is not a finite number");
    // The intact file passes, and a different expectation rejects it.
    writeFile(kSqpStateFile, good);
    SqpEngineState s;
    EXPECT_TRUE(readSqpState(s, kSqpStateFile, 2, 3, 1));
    testing::internal::CaptureStderr();
    // The same file and state object pass one line earlier; only the expected n differs, 3 instead
    // of 2.
    EXPECT_FALSE(readSqpState(s, kSqpStateFile, 3, 3, 1));
    testing::internal::GetCapturedStderr();
}

TEST_F(SqpStateFileTest, MissingOrUnwritableFileIsReported) {
    SqpEngineState s;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readSqpState(s, kSqpStateFile, 1, 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to open file .SQPSTAT to read SQP status\n");

    testing::internal::CaptureStderr();
    // The writer does not create the parent directory. The message names the requested file, even
    // though the data first goes to a new file that is renamed.
    EXPECT_FALSE(writeSqpState(sampleState(1, 0, 0), "missing-directory/.SQPSTAT"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to create file missing-directory/.SQPSTAT to write SQP status\n");
}

}  // namespace
}  // namespace varno
