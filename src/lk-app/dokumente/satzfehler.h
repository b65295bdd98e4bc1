#pragma once
// The error of a read of a YAML record file is the error of every YAML read: the line counted from 1
// (where the reader knows it) and the whole message, which names the path and " at line L column C".
#include "lk-app/dokumente/yaml.h"

namespace satzleser {

using Fehler = yaml::Fehler;

}  // namespace satzleser
