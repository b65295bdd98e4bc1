#pragma once
// A companion with scripted answers that records every question, note and progress report of a job.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lk-ops/auftraege/lib.h"
#include "lk-vfs/sftp_paket.h"

namespace lktest {

struct Skript : lk_ops::Begleiter {
    std::deque<lk_ops::Konflikt> konflikte;
    std::deque<lk_ops::BeiFehler> antworten;
    std::vector<std::string> fragen;  // "konflikt <ziel>" / "fehler <pfad>: <text>"
    std::vector<lk_ops::Fortschritt> staende;
    std::vector<std::string> hinweise;
    std::vector<std::string> zeilen;
    std::string ablage;
    std::function<void()> bei_frage;  // runs before each answer (to cancel while a question is open)
    std::function<void(const lk_ops::Fortschritt&)> bei_fortschritt;  // runs at each progress report
    std::deque<bool> neu_versuchen;     // answers to a lost connection (none left: give up)
    std::vector<std::string> verluste;  // "server: fehler" of each lost-connection question

    lk_ops::Konflikt konflikt(std::string_view neu, std::string_view ziel) override {
        (void)neu;
        fragen.push_back("konflikt " + std::string(ziel));
        if (bei_frage) bei_frage();
        if (konflikte.empty()) {
            ADD_FAILURE() << "unerwartete Konfliktfrage zu " << ziel;
            return lk_ops::Konflikt::Abbrechen;
        }
        auto k = konflikte.front();
        konflikte.pop_front();
        return k;
    }
    lk_ops::Konflikt konflikt_server(std::string_view neu, std::string_view ziel,
                                     const lk_vfs::sftp::Attribute&) override {
        return konflikt(neu, ziel);
    }
    lk_ops::BeiFehler fehler(std::string_view pfad, const lk_vfs::IoFehler& f) override {
        fragen.push_back("fehler " + std::string(pfad) + ": " + f.text);
        if (bei_frage) bei_frage();
        if (antworten.empty()) {
            ADD_FAILURE() << "unerwartete Fehlerfrage: " << pfad << ": " << f.text;
            return lk_ops::BeiFehler::Abbrechen;
        }
        auto a = antworten.front();
        antworten.pop_front();
        return a;
    }
    void fortschritt(const lk_ops::Fortschritt& s) override {
        staende.push_back(s);
        if (bei_fortschritt) bei_fortschritt(s);
    }
    void hinweis(std::string_view pfad, std::string_view text) override {
        hinweise.push_back(std::string(pfad) + ": " + std::string(text));
    }
    void protokoll(std::string_view text) override { zeilen.emplace_back(text); }
    std::string zwischen() override { return ablage; }
    bool verbindung_verloren(std::string_view server, std::string_view fehler) override {
        verluste.push_back(std::string(server) + ": " + std::string(fehler));
        if (neu_versuchen.empty()) return false;
        const bool n = neu_versuchen.front();
        neu_versuchen.pop_front();
        return n;
    }
};

}  // namespace lktest
