#pragma once
// The content test of one file: reads it from its start through one buffer, tests what arrives as it arrives,
// and counts the matching lines into the hit. One reader per search thread (it keeps its buffer between files).
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "lk-app/suche/suche.h"

namespace suche {

class Inhaltsleser {
public:
    Inhaltsleser(const Vorbereitet& v, Pruefer& p, const std::atomic<bool>& abbruch, const Grenzen& g);
    // Reads the open regular file from its start into `f` (`treffer`, `zeile`); `f.groesse`, when not 0, is its
    // size, which spares a read at its end. False when the file gives no usable text by the rules (a read error
    // or a cancel in a UTF-16 file); a binary file is true, without hit.
    bool lesen(int fd, Fund& f);

private:
    // Suchen: the line need not be tested unless its text turns up; Getroffen: it is tested at its end;
    // Fenster: it is too long to be kept whole and is tested in windows as it arrives.
    enum class Zustand : std::uint8_t { Suchen, Getroffen, Fenster };

    bool utf16(std::size_t erst, bool le, Fund& f);
    void verarbeiten();
    void zeilenweise();
    void mit_filter();
    void zeile_fertig(std::uint64_t ende, bool ganz);
    void zeile_testen(std::string_view z, std::uint64_t nummer, bool ganz);
    bool darf(std::uint64_t nummer);
    std::uint64_t zeilen_bis(std::uint64_t stelle);
    void zu_lang();
    void fenster_beginnen();
    void volle_fenster(std::uint64_t bis);
    void fenster_testen(std::uint64_t von, std::uint64_t bis, bool letztes);
    bool fenster_trifft() const { return utf8_ ? fund_utf8_ : fund_latin1_; }
    std::string kopf_text(std::uint64_t laenge) const;
    ssize_t nachladen();  // what the read gave, -1 on an error
    std::string_view puffer(std::uint64_t von, std::uint64_t bis) const {
        return {puf_.data() + (von - basis_), static_cast<std::size_t>(bis - von)};
    }
    std::uint64_t voll() const { return basis_ + voll_; }

    const Vorbereitet& v_;
    Pruefer& p_;
    const std::atomic<bool>& abbruch_;
    Grenzen g_;
    std::string puf_;
    std::string nachlese_;
    // The windows over a long line: their size, how far they overlap, and how many bytes of that overlap come
    // before the place where a window's matches may begin (what a look-back sees).
    std::size_t fenster_groesse_ = 0, ueberlappung_ = 0, kontext_ = 0;

    // One file: offsets are file offsets; the buffer holds [basis_, basis_ + voll_).
    int fd_ = -1;
    Fund* f_ = nullptr;
    std::uint64_t groesse_ = 0;  // the file's size when it was opened (unknown: the largest number)
    std::uint64_t basis_ = 0;
    std::size_t voll_ = 0;
    std::uint64_t anfang_ = 0;   // start of the current, unfinished line
    std::uint64_t such_ab_ = 0;  // where the next search for the filter's text starts
    std::uint64_t nl_ab_ = 0;    // where the search for the current line's end goes on
    std::uint64_t kante_ = 0;    // the bytes before this were in the buffer before the last read
    Zustand zustand_ = Zustand::Suchen;
    // The current line's start has left the buffer (the line outgrew what is kept, or its text is no longer
    // needed); `kopf_` keeps its first bytes where they may still be shown.
    bool lang_ = false;
    std::string kopf_;
    // A line in windows: where the next window begins, whether its bytes so far are valid UTF-8, and whether a
    // window matched in either decoding (the whole line's validity picks the one that counts).
    std::uint64_t fenster_ = 0;
    bool utf8_ = true, fund_utf8_ = false, fund_latin1_ = false;
    std::uint64_t gezaehlt_bis_ = 0, zeilen_ = 0;  // line feeds in [0, gezaehlt_bis_)
    std::uint64_t naechste_pruefung_ = 0;
    bool halt_ = false;
};

}  // namespace suche
