/*
 * Gives a test a uniquely named folder below the process's root and deletes it with its contents
 * when the object dies; two helpers read a descriptor or a file whole. The root must be set before
 * the first TestOrdner is made, so none may be created before main has done that.
 */
#include "gemeinsam/testordner.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace lktest {

namespace fs = std::filesystem;

TestOrdner::TestOrdner() {
    std::string vorlage = (prozess_ordner() / "t-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place.
    if (!::mkdtemp(vorlage.data())) throw std::runtime_error("mkdtemp failed");
    pfad_ = vorlage;
}

TestOrdner::~TestOrdner() {
    std::error_code ec;
    // Make read-only test folders removable again.
    for (auto it = fs::recursive_directory_iterator(pfad_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left out because permissions would follow them and change their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The loop visits only what lies inside, not pfad_ itself.
    fs::permissions(pfad_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(pfad_, ec);
}

fs::path TestOrdner::datei(std::string_view name, std::string_view inhalt) const {
    fs::path p = pfad_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream aus(p, std::ios::binary | std::ios::trunc);
    aus.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
    return p;
}

fs::path TestOrdner::ordner(std::string_view name) const {
    fs::path p = pfad_ / name;
    fs::create_directories(p);
    return p;
}

std::string bis_zum_ende(int fd) {
    std::string text;
    char puffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like end of file, keeping what came before.
        if (n <= 0) return text;
        text.append(puffer, static_cast<std::size_t>(n));
    }
}

std::string lesen(const fs::path& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein) return {};
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

}  // namespace lktest
