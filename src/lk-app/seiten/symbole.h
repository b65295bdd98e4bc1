#pragma once
// The small image before a name: the system's icons for the file ("finder" style) or plain symbols chosen from
// kind, name and extension ("einfach" style). Symbol names are chosen without Qt so they can be tested.
#include <optional>
#include <string>
#include <string_view>

#include "lk-vfs/lib.h"

class QColor;
class QIcon;
namespace laufwerke {
struct Info;
}

namespace symbole {

// The symbol of an entry in the "einfach" style; `heim` is $HOME (nothing when unset). Entries on another
// device (mount points) are not decided here: their caller asks the volume first.
std::string_view name_fuer(const std::string& ordner, const lk_vfs::Eintrag& e, const std::optional<std::string>& heim);
// The symbol of an extension (lower case, without dot): "doc" when it is not listed.
std::string_view fuer_endung(std::string_view endung);

// Icons, from the desktop's theme with our own small set as fallback. Main thread only.
QIcon fuer_eintrag(bool einfach, const std::string& ordner, const lk_vfs::Eintrag& e);
QIcon sf(std::string_view name);
// The same symbol in one colour (16 and 32 pixels).
QIcon getoent(std::string_view name, const QColor& farbe);

// The symbol of a volume's kind: "internaldrive" without information, else by kind (internal, external,
// removable; network share "server.rack"; WebDAV and cloud storage "cloud").
std::string_view laufwerk_symbol(const std::optional<laufwerke::Info>& info);
// A volume's image: plain symbols tinted grey (local) or blue (network, cloud); the desktop's icon of the
// mount point otherwise. Without information the internal-drive symbol in both styles.
QIcon fuer_laufwerk(bool einfach, const std::optional<laufwerke::Info>& info);

}  // namespace symbole
