// Loading a local folder into a page (listing, hidden entries dropped, sorted by name with folders first)
// beside a plain C program's reading of the same folder: readdir, fstatat per entry, qsort by strcmp.
//
//   bench_seite_laden                    both, side by side, for 100,000 and 1,000,000 entries (folders are made
//                                        in the temp folder and removed at the end); medians of several runs
//   bench_seite_laden ANZAHL …           the same for other sizes
//   bench_seite_laden --ordner DIR       the same for an existing folder
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lk-app/seiten/panel.h"
#include "testnamen.h"

namespace {

// --- the C program --------------------------------------------------------------------------------------

struct CEintrag {
    char* name;
    struct stat st;
};

int c_vergleich(const void* a, const void* b) {
    return std::strcmp(static_cast<const CEintrag*>(a)->name, static_cast<const CEintrag*>(b)->name);
}

// Everything it allocated is freed before it returns, inside the timing, as the page's list is freed inside
// its timing too. Returns a checksum of the names, so that nothing can be left out.
std::size_t c_lesen(const char* ordner) {
    DIR* d = opendir(ordner);
    if (!d) std::abort();
    const int fd = dirfd(d);
    std::size_t n = 0, platz = 1024;
    auto* liste = static_cast<CEintrag*>(std::malloc(platz * sizeof(CEintrag)));
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
        if (n == platz) {
            platz *= 2;
            liste = static_cast<CEintrag*>(std::realloc(liste, platz * sizeof(CEintrag)));
        }
        liste[n].name = strdup(e->d_name);
        if (fstatat(fd, e->d_name, &liste[n].st, AT_SYMLINK_NOFOLLOW) != 0) std::memset(&liste[n].st, 0, sizeof(struct stat));
        ++n;
    }
    closedir(d);
    std::qsort(liste, n, sizeof(CEintrag), c_vergleich);
    std::size_t pruef = n;
    for (std::size_t i = 0; i < n; ++i) {
        pruef += static_cast<unsigned char>(liste[i].name[0]);
        std::free(liste[i].name);
    }
    std::free(liste);
    return pruef;
}

// --- the page's road --------------------------------------------------------------------------------------

std::size_t seite_laden(const std::string& ordner) {
    auto liste = seite::lokal_lesen(ordner, false, Spalte::name, false);
    if (!liste) std::abort();
    return liste->size();
}

// --- folders ----------------------------------------------------------------------------------------------

std::string ordner_anlegen(std::size_t anzahl) {
    std::string pfad = (std::filesystem::temp_directory_path() / "lk-bench-seite-XXXXXX").string();
    if (!::mkdtemp(pfad.data())) std::abort();
    const int fd = ::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t i = 0;
    for (const auto& n : testnamen::erzeugen(anzahl)) {
        // one in fifty a folder, one in a hundred hidden
        const std::string name = i % 100 == 7 ? "." + n : n;
        if (i % 50 == 3) {
            ::mkdirat(fd, name.c_str(), 0755);
        } else {
            const int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (f >= 0) ::close(f);
        }
        ++i;
    }
    ::close(fd);
    return pfad;
}

template <class F>
double millisekunden(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void vergleichen(const std::string& ordner, const std::string& titel) {
    // both once to warm the caches, then alternating, so that neither side gets the quieter moments
    c_lesen(ordner.c_str());
    const std::size_t n = seite_laden(ordner);
    const int laeufe = n > 500'000 ? 5 : 9;
    std::vector<double> c, s;
    for (int i = 0; i < laeufe; ++i) {
        c.push_back(millisekunden([&] { c_lesen(ordner.c_str()); }));
        s.push_back(millisekunden([&] { seite_laden(ordner); }));
    }
    const double mc = median(c), ms = median(s);
    std::printf("%-22s %10zu %14.1f %14.1f %8.2f×\n", titel.c_str(), n, mc, ms, ms / mc);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-22s %10s %14s %14s %9s\n", "Ordner", "Einträge", "C (ms, Median)", "Seite (ms)", "Seite/C");
    if (argc == 3 && std::strcmp(argv[1], "--ordner") == 0) {
        vergleichen(argv[2], argv[2]);
        return 0;
    }
    std::vector<std::size_t> groessen;
    for (int i = 1; i < argc; ++i) groessen.push_back(std::strtoull(argv[i], nullptr, 10));
    if (groessen.empty()) groessen = {100'000, 1'000'000};
    for (std::size_t anzahl : groessen) {
        const std::string ordner = ordner_anlegen(anzahl);
        vergleichen(ordner, fmt::format("angelegt, {}", anzahl));
        std::error_code ec;
        std::filesystem::remove_all(ordner, ec);
    }
    return 0;
}
