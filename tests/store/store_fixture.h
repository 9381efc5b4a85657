/*
 * Gives the store tests a temporary folder and an in-memory batch. The folder is made before each
 * test and deleted after it, so store files never carry over from one test to the next. The batch
 * hands out pointers into its own vectors, so tests fill the columns directly and the code under
 * test reads the same memory.
 */
#ifndef VARNO_TESTS_STORE_STORE_FIXTURE_H
#define VARNO_TESTS_STORE_STORE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/OptMethodBatch.h"
#include "store/EvaluationStore.h"

namespace varno::store::testing {

// A fresh folder per test, removed with everything in it.
class ScratchFolder : public ::testing::Test {
   protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // created.
        char pattern[] = "/tmp/varno_store_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

// A batch over plain vectors, one column per variable of the given kinds.
class TableBatch : public OptMethodBatch {
   public:
    // Every variable gets a column of each type, whatever its kind; only the number of kinds
    // matters here. Inside the initialisers `designs` is the parameter, so the member being
    // declared last does no harm.
    TableBatch(const std::vector<StoreVariableKind>& kinds, int responses, int designs)
        : integers(kinds.size(), std::vector<int>(designs)),
          reals(kinds.size(), std::vector<double>(designs)),
          strings(kinds.size(), std::vector<std::string>(designs)),
          values(responses, std::vector<double>(designs)),
          statuses(responses, std::vector<char>(designs)),
          designs(designs) {}

    int getNumberOfDesigns() override { return designs; }
    int* intValue(const int& v, const int& d) override { return &integers[v][d]; }
    double* doubleValue(const int& v, const int& d) override { return &reals[v][d]; }
    // For an empty string this points at its terminator. Assigning to the string can invalidate
    // the pointer.
    char* stringValue(const int& v, const int& d) override { return &strings[v][d][0]; }
    double* responseValue(const int& r, const int& d) override { return &values[r][d]; }
    char* responseStatus(const int& r, const int& d) override { return &statuses[r][d]; }
    // The second set of responses shares the storage of the first, so a write through either is
    // seen through both.
    double* responseValue2(const int& r, const int& d) override { return responseValue(r, d); }
    char* responseStatus2(const int& r, const int& d) override { return responseStatus(r, d); }

    std::vector<std::vector<int>> integers;
    std::vector<std::vector<double>> reals;
    std::vector<std::vector<std::string>> strings;
    std::vector<std::vector<double>> values;
    std::vector<std::vector<char>> statuses;
    int designs;
};

}  // namespace varno::store::testing

#endif
