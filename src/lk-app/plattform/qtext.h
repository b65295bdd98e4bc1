#pragma once
// UTF-8 text into Qt's strings.
#include <QString>

#include <string>
#include <string_view>

#include "lk-vfs/lib.h"

namespace qtext {

// Text of the program's own making (valid UTF-8).
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Text from outside (names of files, mounts, servers): bytes that are no UTF-8 repaired as everywhere else.
inline QString qs_repariert(std::string_view s) { return QString::fromStdString(lk_vfs::utf8_reparieren(s)); }

// Text without the white space Qt counts at either end (also the Unicode spaces), as UTF-8.
inline std::string getrimmt(std::string_view s) { return qs(s).trimmed().toStdString(); }

}  // namespace qtext
