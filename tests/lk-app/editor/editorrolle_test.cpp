#include "lk-app/editor/editorrolle.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gemeinsam/fragen.h"
#include "gemeinsam/testordner.h"
#include "gemeinsam/texte.h"
#include "gemeinsam/warten.h"
#include "lk-app/editor/editor.h"
#include "lk-app/editor/grossansicht.h"
#include "lk-app/einstellungen/tasten.h"
#include "lk-app/formular/formular.h"
#include "lk-app/formular/yaml_formular.h"

namespace {

using yaml_baum::Teil;

std::optional<editorrolle::Aufruf> lesen(std::vector<std::string> a) {
    a.insert(a.begin(), "larkspan");
    return editorrolle::aufruf_lesen(a);
}

TEST(Editorrolle, Aufruf) {
    EXPECT_FALSE(lesen({}));
    EXPECT_FALSE(lesen({"--editor"}));
    EXPECT_FALSE(lesen({"--nur-lesen", "--editor", "a"}));  // --editor second does not start
    auto a = lesen({"--editor", "--nur-lesen"});  // that is the path
    ASSERT_TRUE(a);
    EXPECT_EQ(a->pfad, "--nur-lesen");
    EXPECT_FALSE(a->nur_lesen);
    auto b = lesen({"--editor", "/x y", "--abschnitt", "a", "--nur-lesen", "--abschnitt", "b/#2", "--wiederherstellen", "/s.text"});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->nur_lesen);
    EXPECT_EQ(b->abschnitt, (yaml_baum::Pfad{Teil::schluessel("b"), Teil::index(2)}));
    EXPECT_EQ(b->wiederherstellen, "/s.text");
    auto c = lesen({"--editor", "p", "--abschnitt", "a", "--abschnitt"});  // a last option without value
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->abschnitt);
}

TEST(Editorrolle, InfoDatei) {
    struct Fall {
        const char* text;
        std::int32_t pid;
        std::optional<std::string> pfad;
    };
    const Fall faelle[] = {
        {"12\n\"/a b/Ä.txt\"\n", 12, "/a b/Ä.txt"},
        {"abc\n\"/x\"\n", 0, "/x"},
        {" -5 \n\"/x\"\n", -5, "/x"},
        {"0\n\"/x\"\n", 0, "/x"},
        {"7\n/ohne/anfuehrung\n", 7, std::nullopt},  // not a JSON string: never offered
        {"7\n\"/x\\q\"\n", 7, std::nullopt},
        {"7\n", 7, std::nullopt},
    };
    for (const auto& f : faelle) {
        const auto [pid, pfad] = editorrolle::info_lesen(f.text);
        EXPECT_EQ(pid, f.pid) << f.text;
        EXPECT_EQ(pfad, f.pfad) << f.text;
    }
    // Quotes, backslashes, line feeds and bytes that are not UTF-8 survive the round trip.
    const std::string schwer = "/a\"b\\c\nd\xff\xfe/ü";
    const auto [pid, pfad] = editorrolle::info_lesen(editorrolle::info_text(99, schwer));
    EXPECT_EQ(pid, 99);
    EXPECT_EQ(pfad, schwer);
    const std::string info = editorrolle::info_text(99, schwer);
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 2);
}

TEST(Editorrolle, SchnappschussRechteUndGrenze) {
    editorrolle::schnappschuss_weg("t-1");
    ASSERT_TRUE(editorrolle::schnappschuss_schreiben("t-1", "/pfad/a.txt", "text"));
    struct stat st{};
    ASSERT_EQ(::lstat(editorrolle::ordner().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(editorrolle::text_datei("t-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei("t-1")), "text");
    EXPECT_EQ(editorrolle::info_lesen(lktest::lesen(editorrolle::info_datei("t-1"))).second, "/pfad/a.txt");
    // Above the limit nothing is written and the older snapshot stays.
    const std::string zu_gross(editorrolle::SCHNAPPSCHUSS_GRENZE + 1, 'x');
    EXPECT_FALSE(editorrolle::schnappschuss_schreiben("t-1", "/pfad/a.txt", zu_gross));
    EXPECT_EQ(lktest::lesen(editorrolle::text_datei("t-1")), "text");
    // A link planted under the temporary name is not followed.
    const auto ziel = editorrolle::ordner() / "fremd";
    std::filesystem::create_symlink(ziel, editorrolle::text_datei("t-2").string() + ".tmp");
    EXPECT_TRUE(editorrolle::schnappschuss_schreiben("t-2", "/b", "neu"));
    EXPECT_FALSE(std::filesystem::exists(ziel));
    editorrolle::schnappschuss_weg("t-1");
    editorrolle::schnappschuss_weg("t-2");
    EXPECT_FALSE(std::filesystem::exists(editorrolle::text_datei("t-1")));
}

// --- Large files ------------------------------------------------------------------------------------

using lktest::warten_bis;

TEST(EditorLesen, GanzeDateiZeilenUndFehler) {
    lktest::TestOrdner o;
    {
        editorrolle::Lesen l;
        editorrolle::lesen(o.datei("a.txt", "eins\nzwei\ndrei").string(), 14, l);
        ASSERT_TRUE(l.ergebnis && *l.ergebnis);
        EXPECT_EQ(**l.ergebnis, "eins\nzwei\ndrei");
        EXPECT_EQ(l.zeilen.load(), 2u);
        EXPECT_EQ(l.bytes.load(), 14u);
    }
    // A character split by the 1 MiB chunk boundary is still text: the check covers the whole file.
    std::string geteilt(1 << 20, 'a');
    geteilt[(1 << 20) - 1] = '\xC3';
    geteilt += "\xA4 ende";
    struct Fall {
        std::string name, inhalt;
        std::optional<std::string> fehler;
    };
    std::string kaputt(3 << 20, 'b');
    kaputt[2 << 20] = '\xFF';
    const Fall faelle[] = {
        {"geteilt.txt", geteilt, std::nullopt},
        {"kaputt.txt", kaputt, "kein UTF-8-Text"},
    };
    for (const auto& f : faelle) {
        editorrolle::Lesen l;
        editorrolle::lesen(o.datei(f.name, f.inhalt).string(), f.inhalt.size(), l);
        ASSERT_TRUE(l.ergebnis) << f.name;
        if (f.fehler) {
            ASSERT_FALSE(*l.ergebnis) << f.name;
            EXPECT_EQ(l.ergebnis->error(), *f.fehler);
        } else {
            ASSERT_TRUE(*l.ergebnis) << f.name;
            EXPECT_EQ(**l.ergebnis, f.inhalt);
        }
        // The line starts come with the text, and only with it.
        EXPECT_EQ(l.anfaenge, f.fehler ? std::vector<std::uint32_t>{} : editor::zeilen_index(f.inhalt)) << f.name;
        EXPECT_EQ(l.bytes.load(), f.inhalt.size()) << f.name;
    }
    // A folder opens but does not read: the error, nothing of a text.
    editorrolle::Lesen l;
    editorrolle::lesen(o.pfad().string(), 0, l);
    ASSERT_TRUE(l.ergebnis);
    EXPECT_FALSE(*l.ergebnis);
}

// A text beyond the snapshot limit with unsaved changes gets no snapshot: the file manager hears so (a crash
// then is no crash "without unsaved changes"), and the window says it once. A save ends it.
TEST(Editorrolle, ZuLangFuerEineSicherungskopie) {
    lktest::TestOrdner o;
    const std::string zeile = "Zeile mit Text " + std::string(1'000, '.') + "\n";
    std::string inhalt;
    inhalt.reserve(editorrolle::SCHNAPPSCHUSS_GRENZE + 2 * zeile.size());
    while (inhalt.size() <= editorrolle::SCHNAPPSCHUSS_GRENZE) inhalt += zeile;
    const auto pfad = o.datei("lang.txt", inhalt);
    const auto zeit = editor::datei_zeit(pfad.string());
    ASSERT_TRUE(zeit);
    editor::Editor e;  // at its default size
    e.show();
    bool offen = false;
    e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(std::move(inhalt)), zeit,
                   [&] { offen = true; });
    ASSERT_TRUE(warten_bis([&] { return offen; }));
    ASSERT_NE(e.lagerfeld(), nullptr);
    int paar[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar), 0);
    ::fcntl(paar[1], F_SETFL, O_NONBLOCK);
    editorrolle::naht::setzen(&e, "lang-1", paar[0]);
    auto gehoert = [&] {
        std::string s(256, '\0');
        const ssize_t n = ::read(paar[1], s.data(), s.size());
        return n > 0 ? s.substr(0, static_cast<std::size_t>(n)) : std::string();
    };
    editorrolle::wiederherstellung_takt();  // nothing unsaved
    EXPECT_EQ(gehoert(), "");
    QTest::keyClick(e.lagerfeld(), Qt::Key_X);
    ASSERT_TRUE(e.geaendert());
    editorrolle::wiederherstellung_takt();
    EXPECT_FALSE(std::filesystem::exists(editorrolle::text_datei("lang-1")));
    EXPECT_EQ(gehoert(), "ungerettet ja\n");
    // The notice fits the status line at the window's first size; the tooltip says the whole of it.
    EXPECT_EQ(e.status(), "Keine Sicherungskopie: Text länger als 100 MiB");
    auto* status = e.findChild<QLabel*>("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->toolTip().toStdString(), "Keine Sicherungskopie: Der Text ist länger als 100 MiB. Ungesicherte "
                                               "Änderungen gehen verloren, wenn der Editor abstürzt; Sichern (Strg+S) "
                                               "bewahrt sie.");
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->contentsRect().width())
        << "Platz " << status->contentsRect().width() << " bei einem Fenster von " << e.width();
    // Once: further changes and ticks say nothing more.
    e.melden_status("");
    QTest::keyClick(e.lagerfeld(), Qt::Key_Y);
    editorrolle::wiederherstellung_takt();
    EXPECT_EQ(gehoert(), "");
    EXPECT_EQ(e.status(), "");
    // Saved: the file manager hears that nothing unsaved is left without a copy.
    ASSERT_TRUE(e.sichern());
    EXPECT_EQ(gehoert(), "ungerettet nein\ngesichert " + pfad.string() + "\n");
    editorrolle::naht::setzen(nullptr, "", -1);
    ::close(paar[0]);
    ::close(paar[1]);
}

// The file manager's "abschnitt" opens the form at the section. A section the text lacks opens too, as far as
// the form can show it (its nearest section the text has), with the caret on that section's line.
TEST(Editorrolle, AbschnittOeffnetDasFormular) {
    lktest::TestOrdner o;
    yaml_formular::zustand_setzen("formular", "nein");
    const std::string text = "a: 1\nsprungleiste:\n  titel: oben\n  eintraege:\n    - x\n";
    const auto s = [](const char* k) { return Teil::schluessel(k); };
    struct Fall {
        const char* zeile;
        yaml_baum::Pfad gezeigt;
        int caret;  // the caret's line in the text view
    };
    const std::vector<Fall> faelle = {
        {"abschnitt sprungleiste/eintraege", {s("sprungleiste"), s("eintraege")}, 3},
        {"abschnitt sprungleiste/fehlt", {s("sprungleiste")}, 1},
        {"abschnitt sprungleiste/eintraege/#7", {s("sprungleiste"), s("eintraege")}, 3},
        {"abschnitt fehlt/tiefer", {}, 0},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeile);
        editor::Editor e;
        ASSERT_TRUE(e.oeffnen(o.datei("e.yaml", text).string(), true));
        e.show();
        ASSERT_FALSE(e.formular_an());
        editorrolle::naht::setzen(&e, "abschnitt-1", -1);
        editorrolle::befehl(f.zeile);
        editorrolle::naht::setzen(nullptr, "", -1);
        EXPECT_TRUE(warten_bis([&] { return e.formular_an(); }, std::chrono::seconds(10))) << "Ansicht bleibt der Text; Status: " << e.status();
        EXPECT_EQ(e.formular().auswahl(), f.gezeigt);
        EXPECT_EQ(e.textfeld()->textCursor().blockNumber(), f.caret);
    }
    yaml_formular::zustand_setzen("formular", "ja");
}

// The role's window with a text typed into, and a seam that holds the snapshot writer once a snapshot's bytes are
// in its temporary file, until the test lets it go.
struct Sicherungskopie : ::testing::Test {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    std::unique_ptr<editor::Editor> fenster;
    const std::string id = "kopie-1";
    const std::thread::id haupt = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;
    bool halten = false, gehalten = false;
    int laeufe = 0;
    std::vector<std::thread::id> faeden;

    void SetUp() override {
        editorrolle::naht::beim_schreiben([this] {
            std::unique_lock g(m);
            faeden.push_back(std::this_thread::get_id());
            ++laeufe;
            gehalten = true;
            cv.notify_all();
            cv.wait(g, [this] { return !halten; });
            gehalten = false;
        });
    }
    void TearDown() override {
        loslassen();
        editorrolle::naht::schreiber_abwarten();
        editorrolle::naht::beim_schreiben({});
        editorrolle::naht::setzen(nullptr, "", -1);
        fenster.reset();
    }
    void loslassen() {
        {
            std::lock_guard g(m);
            halten = false;
        }
        cv.notify_all();
    }
    // Waits (with the event loop) until the writer holds at the seam for the `n`-th time.
    bool haelt(int n) {
        return lktest::warten_bis([&] {
            std::lock_guard g(m);
            return gehalten && laeufe == n;
        });
    }
    // A new window of the role with a text in it, unlocked: a long text in the store and its light view, as a large
    // file goes there, a short one in the text view. Gives the widget that takes the keys.
    QWidget* oeffnen(const std::string& inhalt) {
        editorrolle::naht::schreiber_abwarten();
        editorrolle::naht::setzen(nullptr, "", -1);
        fenster = std::make_unique<editor::Editor>();
        editor::Editor& e = *fenster;
        editorrolle::menue_bauen(e, tasten::Belegung{});
        e.resize(900, 700);
        e.show();
        e.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&e, 60'000));
        std::filesystem::remove_all(editorrolle::ordner());
        laeufe = 0;
        faeden.clear();
        const auto pfad = o.datei("datei.txt", inhalt);
        if (inhalt.size() > editorrolle::GROSS) {
            bool offen = false;
            e.oeffnen_lang(pfad.string(), false, std::make_shared<const std::string>(inhalt), editor::datei_zeit(pfad.string()),
                           [&] { offen = true; });
            EXPECT_TRUE(lktest::warten_bis([&] { return offen; }));
        } else {
            EXPECT_TRUE(e.oeffnen(pfad.string(), false));
        }
        editorrolle::naht::setzen(&e, id, -1);
        QWidget* feld = e.lagerfeld() ? static_cast<QWidget*>(e.lagerfeld()) : static_cast<QWidget*>(e.textfeld());
        feld->setFocus();
        return feld;
    }
    std::filesystem::path tmp() const { return editorrolle::text_datei(id).string() + ".tmp"; }
    // The names in the snapshot folder.
    std::set<std::string> namen() const {
        std::set<std::string> n;
        std::error_code ec;
        for (const auto& d : std::filesystem::directory_iterator(editorrolle::ordner(), ec)) n.insert(d.path().filename().string());
        return n;
    }
};

std::string lange_zeilen(std::size_t bytes) {
    std::string s;
    s.reserve(bytes + 64);
    for (std::size_t i = 0; s.size() < bytes; ++i) s += fmt::format("Zeile {} mit etwas Text und ein paar Zahlen 12345\n", i);
    return s;
}

// The snapshot is written beside the window: the step hands the text over and returns, the window takes keys while
// the writer is still at it, and the file takes its real name only once complete, with the text of the step's
// moment byte for byte (a CR LF text keeps its CRs). A newer step while it writes waits and then follows.
TEST_F(Sicherungskopie, WirdNebenDemFensterGeschrieben) {
    struct Fall {
        const char* name;
        std::string inhalt;
    };
    const Fall faelle[] = {
        {"lang", lange_zeilen(12'000'000)},
        {"kurz", "eins\r\nzwei\r\n"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        QWidget* feld = oeffnen(f.inhalt);
        editor::Editor& e = *fenster;
        QTest::keyClick(feld, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(feld, "ende");
        QTest::keyClick(feld, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(feld, "anfang ");
        ASSERT_TRUE(e.geaendert());
        halten = true;
        editorrolle::wiederherstellung_takt();
        // The step is back while the writer has not even given the file its name.
        EXPECT_FALSE(std::filesystem::exists(editorrolle::text_datei(id))) << "written before the step returned";
        ASSERT_TRUE(haelt(1));
        EXPECT_NE(faeden.at(0), haupt) << "the window's thread wrote the snapshot";
        EXPECT_FALSE(std::filesystem::exists(editorrolle::text_datei(id)));
        // The window goes on while the writer holds.
        QTest::keyClicks(feld, "mehr ");
        editorrolle::wiederherstellung_takt();
        EXPECT_EQ(laeufe, 1);
        loslassen();
        ASSERT_TRUE(lktest::warten_bis([&] { return std::filesystem::exists(editorrolle::text_datei(id)); }));
        editorrolle::naht::schreiber_abwarten();
        EXPECT_EQ(laeufe, 2);
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(editorrolle::text_datei(id)), "anfang mehr " + f.inhalt + "ende"));
        EXPECT_EQ(editorrolle::info_lesen(lktest::lesen(editorrolle::info_datei(id))),
                  std::pair(static_cast<std::int32_t>(::getpid()), std::optional<std::string>((o / "datei.txt").string())));
        EXPECT_EQ(namen(), (std::set<std::string>{id + ".info", id + ".text"}));
        // Written once, written for good: a step without a change writes nothing.
        editorrolle::wiederherstellung_takt();
        editorrolle::naht::schreiber_abwarten();
        EXPECT_EQ(laeufe, 2);
        ASSERT_TRUE(e.sichern());
        EXPECT_TRUE(namen().empty());
    }
}

// A save or a discard while a snapshot is being written leaves no snapshot behind: the write in progress never
// takes its real name, and what it had written under the temporary one is gone at once (the process may end right
// after). The next change is kept again.
TEST_F(Sicherungskopie, SichernOderVerwerfenWaehrendDesSchreibens) {
    struct Fall {
        const char* name;
        std::function<void(QWidget*)> tun;
        bool offen;
    };
    const Fall faelle[] = {
        {"Strg+S", [](QWidget* feld) { QTest::keyClick(feld, Qt::Key_S, Qt::ControlModifier); }, true},
        {"Strg+W, Nicht sichern", [this](QWidget* feld) {
             fragen.antworten = {1};
             QTest::keyClick(feld, Qt::Key_W, Qt::ControlModifier);
         }, false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        const std::string inhalt = lange_zeilen(8'000'000);
        QWidget* feld = oeffnen(inhalt);
        editor::Editor& e = *fenster;
        QTest::keyClicks(feld, "neu ");
        halten = true;
        editorrolle::wiederherstellung_takt();
        ASSERT_TRUE(haelt(1));
        ASSERT_TRUE(std::filesystem::exists(tmp()));
        f.tun(feld);
        EXPECT_FALSE(e.geaendert());
        EXPECT_EQ(e.isVisible(), f.offen);
        EXPECT_TRUE(namen().empty()) << fmt::format("{}", fmt::join(namen(), ", "));
        loslassen();
        editorrolle::naht::schreiber_abwarten();
        EXPECT_TRUE(namen().empty()) << fmt::format("{}", fmt::join(namen(), ", "));
        if (!f.offen) continue;
        EXPECT_EQ(lktest::lesen(o / "datei.txt"), "neu " + inhalt);
        QTest::keyClicks(feld, "x");
        editorrolle::wiederherstellung_takt();
        editorrolle::naht::schreiber_abwarten();
        EXPECT_TRUE(lktest::gleiche_texte(lktest::lesen(editorrolle::text_datei(id)), "neu x" + inhalt));
    }
}

// Runs once, when the watched widget is hidden.
struct BeimVerstecken : QObject {
    explicit BeimVerstecken(std::function<void()> f) : f_(std::move(f)) {}
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Hide && f_) std::exchange(f_, nullptr)();
        return false;
    }
    std::function<void()> f_;
};

struct GrossOeffnen : ::testing::Test {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    editor::Editor e;
    std::optional<std::optional<std::string>> fertig;
    bool abgebrochen = false;

    void oeffnen(const std::filesystem::path& p, std::uint64_t groesse) {
        editorrolle::Aufruf a;
        a.pfad = p.string();
        editorrolle::gross_oeffnen(e, a, groesse, [this](std::optional<std::string> f) { fertig = std::move(f); },
                                   [this] { abgebrochen = true; });
    }
    QWidget* karte() const { return e.findChild<QWidget*>("Lesekarte"); }
    QStringList texte() const {
        QStringList l;
        if (karte())
            for (auto* t : karte()->findChildren<QLabel*>()) l << t->text();
        return l;
    }
};

// At the window's limit (its places are 32 bits) a file is refused before a byte of it is read, the message
// names the real limit, and the reading card is gone when the message comes. Sparse files of that size.
TEST_F(GrossOeffnen, AnDerGrenzeAbgelehntUndKarteVorDerMeldungWeg) {
    for (const std::uint64_t soll : {std::uint64_t{4'294'967'295}, std::uint64_t{4'294'967'296}}) {
        SCOPED_TRACE(soll);
        const auto p = o.datei(fmt::format("riesig-{}.txt", soll), "");
        std::filesystem::resize_file(p, soll);
        struct ::stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        ASSERT_EQ(static_cast<std::uint64_t>(st.st_size), soll);
        fertig.reset();
        std::optional<bool> karte_weg;
        editorrolle::Aufruf a;
        a.pfad = p.string();
        editorrolle::gross_oeffnen(
            e, a, static_cast<std::uint64_t>(st.st_size),
            [&](std::optional<std::string> f) {
                karte_weg = !karte() || karte()->isHidden();
                fertig = std::move(f);
            },
            [this] { abgebrochen = true; });
        ASSERT_NE(karte(), nullptr);
        ASSERT_TRUE(warten_bis([&] { return fertig.has_value(); }));
        EXPECT_EQ(*fertig, p.string() + ": zu groß für den Editor (höchstens 4.294.967.294 Byte)");
        EXPECT_EQ(karte_weg, std::optional<bool>(true));
        EXPECT_EQ(e.text_jetzt(), "");
    }
    // The reading thread itself, at the limit: nothing read.
    editorrolle::Lesen l;
    editorrolle::lesen((o / "riesig-4294967295.txt").string(), UINT32_MAX, l);
    ASSERT_TRUE(l.ergebnis && !l.ergebnis->has_value());
    EXPECT_EQ(l.bytes, 0u);
    EXPECT_FALSE(abgebrochen);
}

TEST_F(GrossOeffnen, KarteBisDerTextDaIst) {
    // Long lines: the size is what counts here, and a few thousand lines load far quicker than 280,000.
    const std::string zeile = "Zeile mit Text " + std::string(1'000, '.') + "\n";
    std::string inhalt;
    while (inhalt.size() < editorrolle::GROSS) inhalt += zeile;
    inhalt.resize(editorrolle::GROSS + 1);
    const auto p = o.datei("gross.txt", inhalt);
    oeffnen(p, inhalt.size());
    // The card covers the locked, empty window; the text comes only with the timer.
    ASSERT_NE(karte(), nullptr);
    EXPECT_TRUE(texte().contains("gross.txt wird gelesen …"));
    EXPECT_TRUE(texte().contains("im Editor"));
    auto* knopf = karte()->findChild<QPushButton*>();
    ASSERT_NE(knopf, nullptr);
    EXPECT_EQ(knopf->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(e.nur_lesen());
    e.bearbeiten_an();  // beeps while reading
    EXPECT_TRUE(e.nur_lesen());
    EXPECT_FALSE(e.sichern());
    EXPECT_EQ(e.text_jetzt(), "");
    // Once read, the card goes and the whole text shows at once in the light view that edits a long text.
    std::optional<std::pair<bool, bool>> bei_karte_weg;
    BeimVerstecken wache([&] {
        auto* g = e.lagerfeld();
        bei_karte_weg = {g && g->isVisible() && g->block_text(0).startsWith("Zeile mit Text"),
                         e.text_jetzt() == inhalt};
    });
    karte()->installEventFilter(&wache);

    ASSERT_TRUE(warten_bis([&] { return fertig.has_value(); }));
    EXPECT_EQ(bei_karte_weg, std::pair(true, true));
    ASSERT_NE(e.lagerfeld(), nullptr);
    EXPECT_TRUE(e.lagerfeld()->bearbeitbar());
    EXPECT_EQ(*fertig, std::nullopt);
    EXPECT_EQ(e.text_jetzt(), inhalt);
    EXPECT_FALSE(e.geaendert());
    EXPECT_FALSE(e.nur_lesen());
    EXPECT_TRUE(warten_bis([&] { return karte() == nullptr; }));
    EXPECT_FALSE(abgebrochen);
}

TEST_F(GrossOeffnen, KeinTextEndetMitMeldungUndAbbruchGehtSofort) {
    std::string inhalt(editorrolle::GROSS + 1, 'x');
    inhalt[inhalt.size() - 1] = '\x80';
    const auto p = o.datei("binaer.dat", inhalt);
    oeffnen(p, inhalt.size());
    ASSERT_NE(karte(), nullptr);
    karte()->findChild<QPushButton*>()->click();
    EXPECT_TRUE(abgebrochen);
    ASSERT_TRUE(warten_bis([&] { return fertig.has_value(); }));
    EXPECT_EQ(*fertig, p.string() + ": kein UTF-8-Text");
    EXPECT_EQ(e.text_jetzt(), "");  // nothing half-read is ever shown
    EXPECT_TRUE(e.nur_lesen());
}

// --- Menu bar ---------------------------------------------------------------------------------------

QAction* punkt(QMenuBar* leiste, const QString& menue, const QString& titel) {
    for (QAction* m : leiste->actions())
        if (m->text() == menue && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == titel) return a;
    return nullptr;
}

TEST(EditorMenue, TastenFolgenDerBelegungUndEintraegeWerdenGeprueft) {
    lktest::TestOrdner o;
    lktest::Fragen fragen;
    const auto p = o.datei("a.txt", "eins\n");
    editor::Editor e;
    ASSERT_TRUE(e.oeffnen(p.string(), true));
    tasten::Belegung b;
    b.karte[{4, tasten::Zusatz::Keiner}] = Befehl::bearbeiten;
    b.karte[{4, tasten::Zusatz::Umschalt}] = Befehl::bearbeiten;
    b.karte[{3, tasten::Zusatz::Keiner}] = Befehl::ansicht;
    editorrolle::menue_bauen(e, b);
    e.show();
    e.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e, 60'000));

    QStringList menues;
    for (QAction* m : e.menuBar()->actions()) menues << m->text();
    EXPECT_EQ(menues, (QStringList{"Larkspan Editor", "Ablage", "Bearbeiten", "Befehle"}));
    // One item per command, every bound key on it.
    QAction* freigeben = punkt(e.menuBar(), "Befehle", "Bearbeiten");
    ASSERT_NE(freigeben, nullptr);
    EXPECT_EQ(freigeben->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F4), QKeySequence(Qt::SHIFT | Qt::Key_F4)}));
    ASSERT_NE(punkt(e.menuBar(), "Befehle", "Leseansicht schließen"), nullptr);

    // Locked: "Sichern" is disabled while its menu is open, its key stays live afterwards (and beeps).
    QAction* sichern = punkt(e.menuBar(), "Ablage", "Sichern");
    ASSERT_NE(sichern, nullptr);
    auto* ablage = qobject_cast<QMenu*>(sichern->parent());
    ASSERT_NE(ablage, nullptr);
    emit ablage->aboutToShow();
    EXPECT_FALSE(sichern->isEnabled());
    emit ablage->aboutToHide();
    EXPECT_TRUE(sichern->isEnabled());

    // The second key of the binding unlocks.
    QTest::keyClick(e.textfeld(), Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_FALSE(e.nur_lesen());
    QTest::keyClicks(e.textfeld(), "x");
    EXPECT_EQ(e.text_jetzt(), "xeins\n");

    QAction* widerrufen = punkt(e.menuBar(), "Bearbeiten", "Widerrufen");
    QAction* wiederholen = punkt(e.menuBar(), "Bearbeiten", "Wiederholen");
    QAction* kopieren = punkt(e.menuBar(), "Bearbeiten", "Kopieren");
    QAction* alles = punkt(e.menuBar(), "Bearbeiten", "Alles auswählen");
    ASSERT_TRUE(widerrufen && wiederholen && kopieren && alles);
    auto* bearb = qobject_cast<QMenu*>(widerrufen->parent());
    ASSERT_NE(bearb, nullptr);
    emit bearb->aboutToShow();
    EXPECT_TRUE(widerrufen->isEnabled());
    EXPECT_FALSE(wiederholen->isEnabled());
    EXPECT_FALSE(kopieren->isEnabled());  // nothing selected
    EXPECT_TRUE(alles->isEnabled());
    emit bearb->aboutToHide();
    EXPECT_TRUE(wiederholen->isEnabled());
    widerrufen->trigger();
    EXPECT_EQ(e.text_jetzt(), "eins\n");
    wiederholen->trigger();
    EXPECT_EQ(e.text_jetzt(), "xeins\n");
    wiederholen->trigger();  // nothing to redo: a beep, no change
    EXPECT_EQ(e.text_jetzt(), "xeins\n");

    // Strg+S saves, Alt+Strg+L hides the line numbers.
    QTest::keyClick(e.textfeld(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(lktest::lesen(p), "xeins\n");
    const int mit_nummern = e.textfeld()->viewport()->x();
    QTest::keyClick(e.textfeld(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_LT(e.textfeld()->viewport()->x(), mit_nummern);
    QTest::keyClick(e.textfeld(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e.textfeld()->viewport()->x(), mit_nummern);

    // Strg+F goes to the search field; the editing items then act on that field, not on the text.
    QTest::keyClick(e.textfeld(), Qt::Key_F, Qt::ControlModifier);
    auto* feld = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(feld, nullptr);
    QTest::keyClicks(feld, "ein");
    alles->trigger();
    EXPECT_EQ(feld->selectedText(), "ein");
    EXPECT_FALSE(e.textfeld()->textCursor().hasSelection());
    EXPECT_TRUE(fragen.gestellt.empty());
}

}  // namespace
