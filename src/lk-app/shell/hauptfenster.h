#pragma once
// The handles of the main window's views, made once at start-up.
#include <array>

class Auftragsleiste;
class QMainWindow;
class QPushButton;
class QSplitter;
class QWidget;
class SeitenWidget;

struct Oberflaeche {
    QMainWindow* fenster = nullptr;
    QWidget* inhalt = nullptr;
    QSplitter* teiler = nullptr;
    QWidget* fleiste = nullptr;
    Auftragsleiste* auftragsleiste = nullptr;
    QWidget* sprungleiste = nullptr;
    std::array<QPushButton*, 12> knoepfe{};  // F1 … F12
    std::array<SeitenWidget*, 2> seiten{};
    bool sprungleiste_an = false;
};
