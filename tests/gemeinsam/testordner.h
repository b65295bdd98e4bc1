#pragma once
// A fresh temporary folder for one test, removed again when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace lktest {

class TestOrdner {
public:
    TestOrdner();
    ~TestOrdner();
    TestOrdner(const TestOrdner&) = delete;
    TestOrdner& operator=(const TestOrdner&) = delete;

    const std::filesystem::path& pfad() const { return pfad_; }
    std::filesystem::path operator/(std::string_view name) const { return pfad_ / name; }

    // Writes a file (creating folders on the way) and returns its path.
    std::filesystem::path datei(std::string_view name, std::string_view inhalt = {}) const;
    std::filesystem::path ordner(std::string_view name) const;

private:
    std::filesystem::path pfad_;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string lesen(const std::filesystem::path& pfad);

// Everything a descriptor (a pipe from a child process) delivers until its end.
std::string bis_zum_ende(int fd);

// The private root folder of this test process (its HOME and XDG folders lie inside).
const std::filesystem::path& prozess_ordner();

}  // namespace lktest
