// The check of the whole text: at once for a short text, on a thread of its own for a long one, so that
// typing into a long text is drawn before its check is done.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>

#include <fmt/format.h>

#include "lk-app/dokumente/schema.h"
#include "lk-app/dokumente/yaml_baum.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/editor_teile.h"
#include "lk-app/editor/sprachen/text.h"

namespace editor {

namespace {

constexpr std::size_t SCHEMA_GRENZE = 524'288;

}  // namespace

sprache::Pruefung pruefen_mit(const sprache::Sprache& s, const schema::Schema* schema, std::string_view pfad,
                              std::string_view text) {
    auto p = s.pruefen(text, pfad);
    if (!p.in_ordnung || text.size() > SCHEMA_GRENZE || !schema) return p;
    const auto format = static_cast<yaml_baum::Format>(s.baum());
    std::string lesbar(text);
    if (format == yaml_baum::Format::Yaml)
        if (auto f = s.fuer_schema(text)) lesbar = std::move(*f);
    auto d = yaml_baum::Dokument::lesen_als(lesbar, format);
    if (!d) return p;
    auto befunde = schema->pruefen(*d);
    const yaml_baum::Pfad nur_schema{yaml_baum::Teil::schluessel("$schema")};
    std::erase_if(befunde, [&](const schema::Befund& b) { return b.pfad == nur_schema; });
    if (befunde.empty()) return sprache::Pruefung::gut(fmt::format("{}, passt zum Schema", p.text));
    const auto& b = befunde.front();
    return sprache::Pruefung::fehler(
        b.zeile, fmt::format("Zeile {}: {}{}", b.zeile, b.meldung,
                             befunde.size() > 1 ? fmt::format(" (und {} weitere)", befunde.size() - 1) : std::string()));
}

namespace {

// The lines of a long text's pieces as `sprachen::text::zeilen` counts them.
std::size_t stueck_zeilen(const Textlager::Abzug& a) {
    if (a.ganz) return sprachen::text::zeilen(*a.ganz);
    std::size_t umbrueche = 0;
    char letztes = '\n';
    for (const auto& [halter, t] : a.teile) {
        if (t.empty()) continue;
        umbrueche += static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
        letztes = t.back();
    }
    return letztes == '\n' ? umbrueche : umbrueche + 1;
}

}  // namespace

Pruefergebnis pruefen_auftrag(const Pruefauftrag& a) {
    if (a.utf8) return pruefen_auftrag(a, *a.utf8);
    if (a.abzug) {
        // A language that counts lines alone has them counted in the pieces as they lie: put together, they
        // would be a second text as large as the first.
        if (!a.schema || a.abzug->groesse > SCHEMA_GRENZE) {
            const std::size_t zeilen = stueck_zeilen(*a.abzug);
            auto p = a.sprache->pruefen_zeilen(zeilen);
            if (!p) p = a.sprache->pruefen_stuecke(a.abzug->sichten(), a.pfad);
            if (p) {
                std::string status = status_text(*a.sprache, *p, zeilen, a.gross);
                return {a.stand, std::move(*p), std::move(status)};
            }
        }
        return pruefen_auftrag(a, *a.abzug->zusammensetzen());
    }
    QString roh = a.roh;
    roh.replace(QChar(0x2029), QChar('\n'));
    return pruefen_auftrag(a, Editor::Teile::heraus(std::move(roh), a.cr, a.ps));
}

Pruefergebnis pruefen_auftrag(const Pruefauftrag& a, std::string_view text) {
    auto p = pruefen_mit(*a.sprache, a.schema.get(), a.pfad, text);
    std::string status = status_text(*a.sprache, p, text, a.gross);
    return {a.stand, std::move(p), std::move(status)};
}

Pruefer::Pruefer(std::function<void(Pruefergebnis)> fertig)
    : fertig_(std::move(fertig)), faden_([this] { laufen(); }) {}

Pruefer::~Pruefer() {
    {
        std::lock_guard l(m_);
        ende_ = true;
    }
    cv_.notify_one();
    faden_.join();
}

void Pruefer::auftrag(Pruefauftrag a) {
    {
        std::lock_guard l(m_);
        naechster_ = std::move(a);
    }
    cv_.notify_one();
}

void Pruefer::laufen() {
    pthread_setname_np(pthread_self(), "Editor-Pruefen");
    for (;;) {
        Pruefauftrag a;
        {
            std::unique_lock l(m_);
            cv_.wait(l, [this] { return ende_ || naechster_; });
            if (ende_) return;
            a = std::move(*naechster_);
            naechster_.reset();
        }
        fertig_(pruefen_auftrag(a));
    }
}

sprache::Pruefung Editor::pruefen_text(std::string_view text) const {
    return pruefen_mit(*sprache_, t_->schema.get(), pfad_, text);
}

// A long text's check waits for the colours' delay after a change: until then the one shown is of the text before.
bool Editor::pruefung_gezeigt() const { return t_->gezeigt == t_->stand && !t_->faerben_spaeter->isActive(); }

void Editor::pruefung_abwarten() {
    QElapsedTimer uhr;
    uhr.start();
    while (!pruefung_gezeigt() && uhr.elapsed() < 60'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!pruefung_gezeigt()) QThread::msleep(1);
    }
}

}  // namespace editor
