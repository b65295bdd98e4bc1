#pragma once
// Switches the process's messages to German for one test, as a Qt program does under a German desktop: the
// C library then translates its error texts, which the program's texts must not depend on. Tests skip when
// the German locale is not installed (scripts/abhaengigkeiten.sh makes it).
#include <clocale>
#include <string>

namespace lktest {

class DeutscheMeldungen {
public:
    DeutscheMeldungen() : alt_(std::setlocale(LC_MESSAGES, nullptr)) {
        gesetzt_ = std::setlocale(LC_MESSAGES, "de_DE.UTF-8") != nullptr;
    }
    ~DeutscheMeldungen() { std::setlocale(LC_MESSAGES, alt_.c_str()); }
    DeutscheMeldungen(const DeutscheMeldungen&) = delete;
    DeutscheMeldungen& operator=(const DeutscheMeldungen&) = delete;
    bool gesetzt() const { return gesetzt_; }

private:
    std::string alt_;
    bool gesetzt_ = false;
};

}  // namespace lktest
