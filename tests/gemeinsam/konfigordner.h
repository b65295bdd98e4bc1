#pragma once
// Folders of the test's own for the program's configuration and state.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "gemeinsam/testordner.h"

namespace lktest {

// An XDG folder of the test's own: the variable points into a fresh temporary folder for the life of the
// object, and back to what it was afterwards.
class XdgOrdner {
public:
    explicit XdgOrdner(const char* variable) : variable_(variable) {
        if (const char* a = std::getenv(variable_)) alt_ = a;
        ::setenv(variable_, t_.pfad().c_str(), 1);
    }
    ~XdgOrdner() {
        if (alt_) ::setenv(variable_, alt_->c_str(), 1);
        else ::unsetenv(variable_);
    }
    XdgOrdner(const XdgOrdner&) = delete;
    XdgOrdner& operator=(const XdgOrdner&) = delete;

    const TestOrdner& ordner() const { return t_; }

private:
    const char* variable_;
    TestOrdner t_;
    std::optional<std::string> alt_;
};

// The configuration folder (XDG_CONFIG_HOME).
class KonfigOrdner {
public:
    KonfigOrdner() : x_("XDG_CONFIG_HOME") {}

    // The program's configuration folder inside it (not created yet).
    std::filesystem::path ordner() const { return x_.ordner().pfad() / "larkspan"; }
    std::filesystem::path operator/(std::string_view name) const { return ordner() / name; }
    // Writes a file into the configuration folder.
    std::filesystem::path datei(std::string_view name, std::string_view inhalt) const {
        return x_.ordner().datei(std::string("larkspan/") + std::string(name), inhalt);
    }

private:
    XdgOrdner x_;
};

}  // namespace lktest
