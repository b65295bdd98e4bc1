#pragma once
// The controller's rename commands: rename one entry, duplicate one, the multi-rename panel and its run on a
// thread of its own, and the undo of the last multi-rename. Main thread only.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "lk-app/umbenennen/umbenennen.h"

class LKController;

namespace umbenennen_befehle {

void cmd_umbenennen(LKController& c);
void cmd_duplizieren(LKController& c);
void cmd_mehrfach_umbenennen(LKController& c);
void cmd_umbenennen_rueckgaengig(LKController& c);

// Whether a multi-rename or its undo is on its thread.
bool laeuft();
// Starts a run in the folder (a local path or "/sftp:…"); the result reaches `fertig` on the main thread.
void umbenennen_laufen(LKController& c, const std::string& ordner, std::vector<umbenennen::Paar> paare,
                       bool rueckgaengig);
void umbenennen_fertig(LKController& c, const std::string& ordner, const std::vector<umbenennen::Paar>& paare,
                       const std::expected<std::size_t, std::string>& ergebnis, bool rueckgaengig);

// The proposed name of a copy: "bericht Kopie.pdf", "Ordner Kopie".
std::string kopie_name(const std::string& name, bool ordner);
// The lines of the undo question: at most eight pairs new → old, then "… und {} weitere".
std::string rueckgaengig_zeilen(const std::vector<umbenennen::Paar>& paare);

}  // namespace umbenennen_befehle
