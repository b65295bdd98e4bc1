#pragma once
// A long UTF-8 text on its way into the text view. The document stores CR and U+2029 as stand-ins (characters
// the text does not hold), so that they never become line breaks of its own. A thread cuts the
// text into pieces of whole characters and decodes them while the main thread puts the pieces it has into
// the document; the pieces come in order and together are the whole text.
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace editor {

// The text as the document holds it: decoded (a leading BOM kept), CR and U+2029 as the stand-ins.
QString dokumenttext(std::string_view utf8, char16_t cr, char16_t ps);
// Stand-ins for CR and U+2029 that the text does not hold, each the lowest free one: for CR one of U+FFF0…U+FFF8,
// which text layout draws as nothing and no wider (a CR is part of a line end, or a character without a look
// of its own), else of U+FDE0…U+FDEF; for U+2029 one of U+FDE0…U+FDEF, which is drawn as a box. Nothing when
// none is free for either.
std::optional<std::pair<char16_t, char16_t>> stellvertreter(std::string_view utf8);
// The length of valid UTF-8 in UTF-16 units.
std::size_t utf16_laenge(std::string_view utf8);
// A piece holds at most this many lines and bytes: small enough to go into the document in a few
// milliseconds, so that the window answers between pieces.
inline constexpr std::size_t STUECK_ZEILEN = 1024;
inline constexpr std::size_t STUECK_BYTES = 32 * 1024;
// Where the piece starting at `von` ends: behind its STUECK_ZEILEN-th line feed or STUECK_BYTES on,
// whichever comes first, moved back to the start of a character; at the text's end at the latest. Never at
// `von` itself while text is left.
std::size_t stueck_ende(std::string_view utf8, std::size_t von);

class Textstuecke {
public:
    // `halter` keeps the bytes alive as long as the thread reads them (empty when the caller outlives this
    // object). The text must be valid UTF-8.
    Textstuecke(std::string_view utf8, std::shared_ptr<const void> halter, char16_t cr, char16_t ps);
    ~Textstuecke();
    Textstuecke(const Textstuecke&) = delete;
    Textstuecke& operator=(const Textstuecke&) = delete;

    // The next piece, waiting for the thread when it is not decoded yet; nothing after the last.
    std::optional<QString> naechstes();
    // Bytes of the pieces handed out so far.
    std::size_t bytes() const { return bytes_; }

private:
    struct Stueck {
        QString text;
        std::size_t bytes;
    };
    void laufen();

    std::string_view utf8_;
    std::shared_ptr<const void> halter_;
    char16_t cr_, ps_;
    std::size_t bytes_ = 0;
    std::mutex m_;
    std::condition_variable da_, platz_;
    std::deque<Stueck> fertig_;
    bool ende_ = false;   // the thread has queued its last piece
    bool halt_ = false;   // the reader is gone
    std::thread faden_;
};

}  // namespace editor
