/*
 * Pins down the bytes and text of the files used by a MIP run. The packing tests fix the byte
 * order of single numbers; the others append reports, history pages or cache records and compare
 * the file's text, its size or what DoubleRecordReader returns. The tests that touch files run in
 * the fixture's folder, so each relative name refers to a file of that test.
 */
#include "methods/mip/mip_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "mip_temp_dir.h"

namespace varno {
namespace {

using MipFilesTest = MipTempDirTest;

TEST(MipBinaryPacking, WritesLittleEndianWhateverTheHost) {
    unsigned char bytes[8];
    packInt32(bytes, -2);
    // -2 is 0xfffffffe in two's complement, and its lowest byte 0xfe comes first.
    const unsigned char minusTwo[4] = {0xfe, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(bytes, minusTwo, 4), 0);
    EXPECT_EQ(unpackInt32(bytes), -2);
    packDouble(bytes, 1.0);  // 0x3ff0000000000000
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};
    EXPECT_EQ(std::memcmp(bytes, one, 8), 0);
    for (double v : {0.0, -0.0, 1e100, -3.25, 5e-324}) {
        packDouble(bytes, v);
        const double back = unpackDouble(bytes);
        // Compares bytes because -0.0 == 0.0 would hide a lost sign; 5e-324 is the smallest
        // subnormal and would vanish if flushed to zero.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
    }
}

TEST_F(MipFilesTest, IterateReportAppendsOneBlockPerPoint) {
    const double point[] = {1.0, 2.5};
    const double responses[] = {-1.0, 1e-7};
    appendIterateReport(kIterateReportFile, 2, point, 3.0, 2, responses);
    // With a count of 0 the response pointer may be null; the brackets are still written.
    appendIterateReport(kIterateReportFile, 2, point, 3.0, 0, nullptr);
    EXPECT_EQ(readFile(kIterateReportFile),
              "1 , 2.5 ,  F= 3 G=( -1 1e-07  )\n\n"
              "1 , 2.5 ,  F= 3 G=(  )\n\n");
}

TEST_F(MipFilesTest, SqpReportLineLayout) {
    // No blank separates these values from each other or from the held one, so 0.5, -2 and 3
    // appear as 0.5-23.
    const double c[] = {0.5, -2.0};
    const double held[] = {3.0};
    const double free[] = {1.25, 7.0};
    appendSqpReportLine(kSqpReportFile, -1.5, 2, c, 1, held, 2, free);
    appendSqpReportEnd(kSqpReportFile);
    // Objective right-aligned in 14 characters, constraint values back to back.
    EXPECT_EQ(readFile(kSqpReportFile),
              "          -1.5 0.5-23 1.25 7 \n--------NEXT-NLP---------\n");
}

TEST_F(MipFilesTest, ReportsGrowAcrossWritesAndSkipUnwritableFiles) {
    appendSqpReportEnd(kSqpReportFile);
    appendSqpReportEnd(kSqpReportFile);
    EXPECT_EQ(readFile(kSqpReportFile), "--------NEXT-NLP---------\n--------NEXT-NLP---------\n");
    // A directory in the file's place cannot be opened: the write is skipped silently.
    std::filesystem::create_directory(kIterateReportFile);
    const double x = 1.0;
    appendIterateReport(kIterateReportFile, 1, &x, 1.0, 0, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(kIterateReportFile));
}

TEST_F(MipFilesTest, HistoryPagesReadBackRowByRowInFileOrder) {
    constexpr int kDiscrete = 3;
    std::vector<double> page(kHistoryPageRows * kDiscrete);
    for (int p = 0; p < 2; ++p) {
        // Each value encodes its page and place: page 1, row 2, column 0 holds 1000 + 2 * 3 =
        // 1006, so swapped pages or rows are noticed.
        for (std::size_t i = 0; i < page.size(); ++i) page[i] = 1000.0 * p + i;
        ASSERT_TRUE(appendHistoryPage(kHistoryFile, kDiscrete, page.data()));
    }
    EXPECT_EQ(readFile(kHistoryFile).size(), 2u * kHistoryPageRows * kDiscrete * 8);

    DoubleRecordReader reader;
    ASSERT_TRUE(reader.open(kHistoryFile, kDiscrete));
    double row[kDiscrete];
    int rows = 0;
    while (reader.next(row)) {
        const int p = rows / kHistoryPageRows, r = rows % kHistoryPageRows;
        for (int i = 0; i < kDiscrete; ++i) ASSERT_EQ(row[i], 1000.0 * p + r * kDiscrete + i);
        ++rows;
    }
    // Without this count, a reader that stopped early would pass the loop above.
    EXPECT_EQ(rows, 2 * kHistoryPageRows);
}

TEST_F(MipFilesTest, ReaderNeverReturnsAnIncompleteRecord) {
    const double values[] = {1, 2, 3, 4, 5};
    // Five doubles make one record of three and two left over, so the second read must fail
    // instead of returning a partly filled record.
    ASSERT_TRUE(appendDoubles(kFixedCacheFile, values, 5));
    DoubleRecordReader reader;
    ASSERT_TRUE(reader.open(kFixedCacheFile, fixedRecordLength(2)));  // 3 doubles
    double record[3];
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record[2], 3.0);
    EXPECT_FALSE(reader.next(record));
    DoubleRecordReader missing;
    EXPECT_FALSE(missing.open(kRelaxedCacheFile, 3));
    // A reader whose open failed can still be asked for a record and answers false.
    EXPECT_FALSE(missing.next(record));
}

TEST_F(MipFilesTest, RelaxedRecordLayoutPacksThePartsInOrder) {
    // n = 5, m = 2, k = 2 held values, nf = 3.
    const RelaxedRecordLayout layout = relaxedRecordLayout(5, 2, 2);
    // Each part starts where the previous one ends: 2 key values, 3 for the solution, 1 objective,
    // 2 constraints, 3 for the gradient, 2 * 3 for the Jacobian and 2 multipliers give the starts
    // 0, 2, 5, 6, 8, 11 and 17, and the length 19.
    EXPECT_EQ(layout.key, 0);
    EXPECT_EQ(layout.solution, 2);
    EXPECT_EQ(layout.objective, 5);
    EXPECT_EQ(layout.constraints, 6);
    EXPECT_EQ(layout.gradient, 8);
    EXPECT_EQ(layout.jacobian, 11);
    EXPECT_EQ(layout.multipliers, 17);
    EXPECT_EQ(layout.length, 5 + 1 + 2 + 3 + 2 * 3 + 2);
    EXPECT_EQ(relaxedRecordLength(5, 2, 2), layout.length);

    std::vector<double> record(layout.length);
    for (int i = 0; i < layout.length; ++i) record[i] = i;
    ASSERT_TRUE(appendRelaxedCacheRecord(5, 2, 2, record.data()));
    ASSERT_TRUE(appendRelaxedCacheRecord(5, 2, 2, record.data()));
    EXPECT_EQ(readFile(kRelaxedCacheFile).size(), 2u * layout.length * 8);
}

TEST_F(MipFilesTest, RemovalTakesTheCachesAndTheRestoreFileOnly) {
    // All seven files are created first, so that a file found missing later was really removed and
    // one still present was really spared.
    for (const char* name : {kFixedCacheFile, kRelaxedCacheFile, kSqpRestoreFile,
                             kIterateReportFile, kSqpReportFile, kHistoryFile, kSqpStateFile})
        writeFile(name, "x");
    removeSubproblemFiles();
    EXPECT_FALSE(exists(kFixedCacheFile));
    EXPECT_FALSE(exists(kRelaxedCacheFile));
    EXPECT_FALSE(exists(kSqpRestoreFile));
    for (const char* name : {kIterateReportFile, kSqpReportFile, kHistoryFile, kSqpStateFile})
        EXPECT_TRUE(exists(name)) << name;
    removeSubproblemFiles();  // missing files are no error
}

}  // namespace
}  // namespace varno
