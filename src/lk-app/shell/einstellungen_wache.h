#pragma once
// The folder watch that live applying of the settings file uses in the running program: inotify through the
// places' watcher, its events read on the main thread.
#include "lk-app/shell/controller.h"

namespace einstellungen_wache {

LKController::OrdnerWache echt();

}  // namespace einstellungen_wache
