#pragma once
// The document of a long text, one the editor holds in its store (`editor::Textlager`): read on a thread of its
// own ("Formular-Lesen"), kept with the number of the text it was read from, and kept up with the value edits
// and the moves of members past their neighbours the form makes, in place, so that neither copies the whole
// text nor reads it again. The nodes of an edited value read as its new value, and members that traded places
// trade them in their mapping or list; everything else (positions, the document's own text) stays as it was
// read, and the edits made since tell where its ranges lie in the text now. Main thread only; the reading
// thread touches nothing of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/textlager.h"
#include "lk-app/formular/yaml_formular_baum.h"

namespace yaml_formular {

// Gives the pages the heap holds free back to the system. A long document's tree is millions of small
// allocations, and once they are freed (a document that went, a reading's scratch) the heap keeps their pages
// for the process. It goes through the whole heap: for the form's threads, not the window's.
void speicher_zurueckgeben();

class Lagerdokument {
public:
    // `gelesen` runs on the main thread whenever a reading has ended.
    explicit Lagerdokument(std::function<void()> gelesen);
    ~Lagerdokument();
    Lagerdokument(const Lagerdokument&) = delete;
    Lagerdokument& operator=(const Lagerdokument&) = delete;

    // The document of the text numbered `kennung`, its value edits undone or made again as the store's undo
    // and redo went; nothing when it is another text (one typed in the text view, say) or not read yet.
    std::shared_ptr<yaml_baum::Dokument> fuer(std::uint64_t kennung);
    // The tree rows of that document, made with it (for the sort mode they were made in), or set later.
    std::shared_ptr<const Baumliste> liste() const { return liste_; }
    void liste_setzen(std::shared_ptr<const Baumliste> l) { liste_ = std::move(l); }
    // Whether the document's own text is the text it stands for: no value edit made in place is in effect.
    bool wie_gelesen() const { return stuecke_.empty(); }

    // Reads the text numbered `kennung` on the thread, unless a reading runs (its end reads again when the text
    // is another by then). `sortierung` orders the tree rows made with it.
    void lesen(std::uint64_t kennung, editor::Textlager::Abzug text, yaml_baum::Format format, std::uint8_t sortierung);
    bool liest() const { return liest_; }
    // Why the text numbered `kennung` did not read, when it did not.
    const yaml::Fehler* fehler(std::uint64_t kennung) const;
    // A document read elsewhere (to check an edit the form made) for the text numbered `kennung`.
    void setzen(std::uint64_t kennung, std::shared_ptr<yaml_baum::Dokument> dok);
    void vergessen();

    // Where the document's character range [von, bis) lies in the text now, in bytes; nothing when it cuts into
    // a value edited in place (the range of that whole value is its new text's) or its parts lie apart now.
    std::optional<std::pair<std::size_t, std::size_t>> jetzt(std::size_t von, std::size_t bis) const;
    // Where the document's character `stelle` lies in the text now, in bytes: in the piece that holds it (an
    // edited value's from its start only), else at the end of the one it ends; nothing inside an edited value.
    std::optional<std::size_t> ort_jetzt(std::size_t stelle) const;
    // The other way: the document's character at byte `ort` of the text now; nothing in an edited value.
    std::optional<std::size_t> stelle_von(std::size_t ort) const;
    // A value edit that went into the store (its text was numbered `vor`, now `nach`): the document's byte range
    // [von, bis) now holds `neu_laenge` bytes, and `ziel` reads as `neu` (kind, text, style).
    void bearbeitet(std::uint64_t vor, std::uint64_t nach, yaml_baum::Knoten* ziel, const yaml_baum::Knoten& neu,
                    std::size_t von, std::size_t bis, std::size_t neu_laenge);

    // The text now as pieces of the document's text (bytes [von, bis)) in their order now; an edited value's
    // piece holds `laenge` other bytes. No pieces: the text as read.
    struct Stueck {
        std::size_t von = 0, bis = 0, laenge = 0;
        bool neu = false;
    };
    // The pieces once the bytes [a, b) of the text now have traded places with the bytes [c, d) behind them
    // (a < b < c < d); nothing when a border cuts into an edited value.
    std::optional<std::vector<Stueck>> getauscht_plan(std::size_t a, std::size_t b, std::size_t c, std::size_t d) const;
    // A move that went into the store (its text was numbered `vor`, now `nach`): entries or items `stelle` and
    // `stelle + 1` of `eltern` trade places, and the text now is made of the pieces `plan` (getauscht_plan).
    // `abschnitte`: either of them holds sections of the tree, whose rows change with it.
    void getauscht(std::uint64_t vor, std::uint64_t nach, yaml_baum::Knoten* eltern, std::size_t stelle,
                   std::vector<Stueck> plan, bool abschnitte);

    struct Ergebnis;

private:
    // A value of a node, as far as an edit in place changes it.
    struct Wert {
        yaml_baum::Knotentext text;
        yaml_baum::Art art = yaml_baum::Art::Skalar;
        yaml_baum::Stil stil = yaml_baum::Stil::Schlicht;
    };
    struct Schritt {
        std::uint64_t nach = 0;
        yaml_baum::Knoten* ziel = nullptr;  // a value edit's node
        Wert vorher, nachher;
        yaml_baum::Knoten* eltern = nullptr;  // a move's mapping or list
        std::size_t stelle = 0;
        bool abschnitte = false;
        std::vector<Stueck> stuecke_vorher, stuecke_nachher;
    };
    static Wert wert_von(const yaml_baum::Knoten& k) { return {k.text, k.art, k.stil}; }
    static void wert_setzen(yaml_baum::Knoten& k, const Wert& w);
    // A step's change of the tree, made or undone (a move undoes itself).
    void anwenden(const Schritt& s, bool vor);
    // Makes the step the next one, dropping the steps undone before it (its pieces before: the ones now).
    void tun(Schritt s);
    // The pieces, at least the one of the whole text as read.
    std::vector<Stueck> alle_stuecke() const;
    // Joins pieces that follow each other in the document's text as well; none for the text as read.
    void zusammenfassen(std::vector<Stueck>& st) const;
    std::uint64_t kennung_bei(std::size_t pos) const { return pos == 0 ? kennung_ : schritte_[pos - 1].nach; }
    void angekommen(Ergebnis e);

    std::function<void()> gelesen_;
    std::uint64_t kennung_ = 0;
    std::shared_ptr<yaml_baum::Dokument> dok_;
    std::shared_ptr<const Baumliste> liste_;
    std::vector<Schritt> schritte_;
    std::size_t pos_ = 0;
    std::vector<Stueck> stuecke_;
    std::optional<std::pair<std::uint64_t, yaml::Fehler>> fehler_;
    bool liest_ = false;
    // The reading's way back: the thread holds it and finds nobody once this object is gone.
    std::shared_ptr<Lagerdokument*> selbst_;
    // A text asked for while the reading ran: read once it has ended.
    struct Wunsch {
        std::uint64_t kennung;
        editor::Textlager::Abzug text;
        yaml_baum::Format format;
        std::uint8_t sortierung;
    };
    std::optional<Wunsch> danach_;
};

}  // namespace yaml_formular
