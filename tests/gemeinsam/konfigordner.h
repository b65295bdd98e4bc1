#pragma once
// A configuration folder of the test's own: XDG_CONFIG_HOME points into a fresh temporary folder for the
// life of the object, and back to what it was afterwards.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gemeinsam/testordner.h"

namespace lktest {

class KonfigOrdner {
public:
    KonfigOrdner() {
        if (const char* a = std::getenv("XDG_CONFIG_HOME")) alt_ = a;
        ::setenv("XDG_CONFIG_HOME", t_.pfad().c_str(), 1);
    }
    ~KonfigOrdner() {
        if (alt_) ::setenv("XDG_CONFIG_HOME", alt_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    KonfigOrdner(const KonfigOrdner&) = delete;
    KonfigOrdner& operator=(const KonfigOrdner&) = delete;

    // The program's configuration folder inside it (not created yet).
    std::filesystem::path ordner() const { return t_.pfad() / "larkspan"; }
    std::filesystem::path operator/(std::string_view name) const { return ordner() / name; }
    // Writes a file into the configuration folder.
    std::filesystem::path datei(std::string_view name, std::string_view inhalt) const {
        return t_.datei(std::string("larkspan/") + std::string(name), inhalt);
    }

private:
    TestOrdner t_;
    std::optional<std::string> alt_;
};

}  // namespace lktest
