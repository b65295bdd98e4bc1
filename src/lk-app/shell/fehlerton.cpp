/*
 * Plays the alert sound by asking libcanberra for a theme event, and beeps when that fails. A
 * settings name is first turned into an event, then a sound file of that event is looked for on
 * disk; the file only decides whether to try, as playing goes by event. The verdict per name and
 * the libcanberra context are kept per thread, so later calls skip the disk check.
 */
#include "lk-app/shell/fehlerton.h"

#include <QApplication>

#include <canberra.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "lk-app/einstellungen/protokoll.h"

namespace fehlerton {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> ABBILD{{
    {"Basso", "dialog-error"},
    {"Blow", "dialog-warning"},
    {"Bottle", "message"},
    {"Frog", "dialog-warning"},
    {"Funk", "dialog-warning"},
    {"Glass", "complete"},
    {"Hero", "complete"},
    {"Morse", "bell"},
    {"Ping", "message-new-instant"},
    {"Pop", "message"},
    {"Purr", "message"},
    {"Sosumi", "bell"},
    {"Submarine", "dialog-information"},
    {"Tink", "bell"},
}};

constexpr std::array<std::string_view, 2> ORDNER{"/usr/share/sounds/freedesktop/stereo", "/usr/local/share/sounds/freedesktop/stereo"};

bool ist_datei(const std::string& p) {
    struct ::stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Kontext {
    ca_context* ctx = nullptr;
    int fehler = 0;
    Kontext() { fehler = ca_context_create(&ctx); }
    ~Kontext() {
        if (ctx) ca_context_destroy(ctx);
    }
};

void piep() {
    if (qApp) QApplication::beep();
}

}  // namespace

std::optional<std::string> ereignis(std::string_view name) {
    // The name becomes part of a file path, so separators and a leading dot are refused before it
    // is used.
    if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') return std::nullopt;
    for (const auto& [mac, fd] : ABBILD)
        if (mac == name) return std::string(fd);
    return std::string(name);
}

std::optional<std::string> datei(std::string_view name) {
    auto e = ereignis(name);
    if (!e) return std::nullopt;
    // "Glass" becomes "complete" and is first looked for as complete.oga under /usr/share; the
    // second folder comes after all three endings.
    for (auto o : ORDNER)
        for (const char* endung : {".oga", ".ogg", ".wav"}) {
            std::string p = fmt::format("{}/{}{}", o, *e, endung);
            if (ist_datei(p)) return p;
        }
    return std::nullopt;
}

void spielen(std::string_view wert) {
    if (wert == "system") return piep();
    if (wert == "aus") return;
    // Per thread: a sound that failed once is not tried again.
    thread_local std::map<std::string, bool, std::less<>> toene;
    thread_local std::unique_ptr<Kontext> kontext;
    auto it = toene.find(wert);
    if (it == toene.end()) {
        bool geht = false;
        if (auto d = datei(wert)) {
            // Created once per thread, on the first name that has a file; a name without one is
            // marked false with no log entry.
            if (!kontext) kontext = std::make_unique<Kontext>();
            geht = kontext->ctx != nullptr;
            if (!geht) protokoll::schreiben(fmt::format("Fehlerton {} lässt sich nicht laden (Status {})", wert, kontext->fehler));
        }
        it = toene.emplace(std::string(wert), geht).first;
    }
    if (!it->second) return piep();
    // True in the map implies a file, hence an event and a live context, so neither is checked
    // again.
    auto e = ereignis(wert);
    int r = ca_context_play(kontext->ctx, 0, CA_PROP_EVENT_ID, e->c_str(), CA_PROP_EVENT_DESCRIPTION, "Fehler", nullptr);
    if (r != CA_SUCCESS) {
        protokoll::schreiben(fmt::format("Fehlerton {} lässt sich nicht laden (Status {})", wert, r));
        // Later calls for this name on this thread go straight to the beep.
        it->second = false;
        piep();
    }
}

}  // namespace fehlerton
