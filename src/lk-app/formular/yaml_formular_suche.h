#pragma once
// What the editor's search matches in the form view: per section of the tree its title, the schema's words
// about the section and its properties, and the members shown as rows (key, value, comment, schema words),
// one piece per line.
#include <string>
#include <string_view>

#include "lk-app/dokumente/yaml_baum.h"

namespace schema {
class Schema;
}

namespace yaml_formular {

std::string suchtext(const yaml_baum::Dokument& d, const schema::Schema* s, const yaml_baum::Pfad& pfad,
                     std::string_view titel);

}  // namespace yaml_formular
