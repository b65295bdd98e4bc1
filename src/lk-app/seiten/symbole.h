#pragma once
// The small image before a name: the system's icons for the file ("finder" style) or plain symbols chosen from
// kind, name and extension ("einfach" style). Symbol names are chosen without Qt so they can be tested.
#include <optional>
#include <string>
#include <string_view>

#include "lk-vfs/lib.h"

class QIcon;

namespace symbole {

// The symbol of an entry in the "einfach" style; `heim` is $HOME (nothing when unset). Entries on another
// device (mount points) are not decided here: their caller asks the volume first.
std::string_view name_fuer(const std::string& ordner, const lk_vfs::Eintrag& e, const std::optional<std::string>& heim);
// The symbol of an extension (lower case, without dot): "doc" when it is not listed.
std::string_view fuer_endung(std::string_view endung);

// Icons, from the desktop's theme with our own small set as fallback. Main thread only.
QIcon fuer_eintrag(bool einfach, const std::string& ordner, const lk_vfs::Eintrag& e);
QIcon sf(std::string_view name);

}  // namespace symbole
