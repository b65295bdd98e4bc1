#pragma once
// The per-file column values of the pages ("Art", "Tags", "Einträge", "Öffnen mit", …) are looked up on a
// thread of their own, so that a slow disk or a large folder never holds up the window. The pages ask for the
// cells they show; the newest questions are answered first, and questions about a listing the page has left
// are dropped unanswered.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lk-app/seiten/spalten.h"
#include "lk-vfs/lib.h"

namespace wertabfrage {

struct Frage {
    int seite = 0;
    std::uint64_t liste = 0;  // the page's listing number when it asked
    Spalte spalte = Spalte::name;
    std::string pfad;         // the entry's local path
    lk_vfs::Eintrag eintrag;
};

struct Antwort {
    int seite = 0;
    std::uint64_t liste = 0;
    Spalte spalte = Spalte::name;
    std::string name;  // the entry's name, as the page's value cache keys it
    std::string text;
};

// Called on the lookup thread with each batch of answers (it posts them to the main thread).
using Abnehmer = std::function<void(std::vector<Antwort>)>;
// The lookup itself; by default the per-file value of the column.
using Sucher = std::function<std::string(const Frage&)>;

class Wertabfrage {
public:
    explicit Wertabfrage(Abnehmer abnehmer, Sucher sucher = {});
    // Stops the thread; a lookup that is still running ends on its own and its answer is dropped.
    ~Wertabfrage();
    Wertabfrage(const Wertabfrage&) = delete;
    Wertabfrage& operator=(const Wertabfrage&) = delete;

    void fragen(Frage f);
    // The page now shows listing `liste`: waiting questions about its earlier listings are dropped.
    void liste_gewechselt(int seite, std::uint64_t liste);

private:
    struct Zustand;
    static void arbeiten(const std::shared_ptr<Zustand>& z);
    std::shared_ptr<Zustand> z_;
};

}  // namespace wertabfrage
