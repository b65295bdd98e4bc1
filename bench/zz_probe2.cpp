// temporary probe, not committed
#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QTextCursor>
#include <chrono>
#include <cstdio>
using uhr = std::chrono::steady_clock;
static double ms(uhr::time_point t) { return std::chrono::duration<double, std::milli>(uhr::now() - t).count(); }
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // 65,536 characters; the 640 appends below make 41,943,040 of them, at two bytes each in a
    // QString.
    QString stueck(64 * 1024, QChar('a'));
    auto t = uhr::now();
    { QString s; for (int i = 0; i < 640; ++i) s.append(stueck); std::printf("QString append %.0f\n", ms(t)); std::fflush(stdout); }
    QString z; for (int i = 0; i < 4096; ++i) z += QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\n");
    QString k; for (int i = 0; i < 4096; ++i) k += QStringLiteral("a\n");
    // Both pieces hold 4096 lines, of 37 and 2 characters with the newline, so the two runs differ
    // in line length but not in the number of blocks.
    for (const QString* p : {&z, &k}) {
        QTextDocument d; d.setDocumentLayout(new QPlainTextDocumentLayout(&d)); d.setUndoRedoEnabled(false); QTextCursor c(&d);
        t = uhr::now();
        for (int i = 0; i < 256; ++i) { auto t1 = uhr::now(); c.insertText(*p); if (i % 64 == 0 || i == 255) std::printf("  stueck %d: %.2f ms\n", i, ms(t1)); }
        std::printf("doc %d zeilen %.0f ms\n", d.blockCount(), ms(t)); std::fflush(stdout);
    }
    // Skips destructors and exit handlers, and need not flush stdio, hence the fflush after each
    // summary.
    std::_Exit(0);
}
