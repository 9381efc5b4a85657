/*
 * Moves every test into its own new directory and back out again, and offers small helpers that
 * read, write and list files there. The helpers take names relative to the process's working
 * directory, so they depend on SetUp having run. A derived fixture that overrides SetUp must call
 * this one before it touches any file.
 */
#ifndef VARNO_TESTS_MIP_MIP_TEMP_DIR_H
#define VARNO_TESTS_MIP_MIP_TEMP_DIR_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Every test of this fixture runs in a fresh temporary working directory, because the
// mixed-integer solver writes its files into the working directory.
class MipTempDirTest : public ::testing::Test {
   protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "mip_test_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and dir_ can be set only afterwards.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it, so that the process never stands in a removed
        // one.
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static bool exists(const std::string& name) { return std::filesystem::exists(name); }
    // Names of the files in the working directory.
    static std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        return names;
    }

   private:
    std::filesystem::path previous_, dir_;
};

#endif
