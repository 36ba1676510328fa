/*
 * Keeps two lookup tables, dialog number to widget factory and dialog plus control number to
 * button handler. Entries are added by registration objects during start-up and looked up later;
 * nothing removes them. In both tables the first registration of a key wins.
 */
#include "app/dialog_registry.h"

#include <map>
#include <string>
#include <utility>

#include "ui/debug.h"

namespace lorvessan {

namespace {

// Function-local tables: registration objects of other files run before main() in any order.
std::map<int, DialogFactory>& Factories() {
  static std::map<int, DialogFactory> table;
  return table;
}

std::map<std::pair<int, int>, ButtonHandler>& ButtonHandlers() {
  static std::map<std::pair<int, int>, ButtonHandler> table;
  return table;
}

}  // namespace

bool RegisterDialog(int id, DialogFactory factory) {
  // emplace leaves an existing entry untouched and reports that in second, so a repeated number
  // can't replace the earlier factory.
  if (!Factories().emplace(id, factory).second) {
    DebugOutput("RegisterDialog: dialog " + std::to_string(id) + " is already registered\n");
    return false;
  }
  return true;
}

DialogFactory FindDialogFactory(int id) {
  auto it = Factories().find(id);
  return it == Factories().end() ? nullptr : it->second;
}

bool RegisterButtonHandler(int dialog_id, int control_id, ButtonHandler handler) {
  if (!ButtonHandlers().emplace(std::make_pair(dialog_id, control_id), handler).second) {
    DebugOutput("RegisterButtonHandler: button " + std::to_string(control_id) + " of dialog " +
                std::to_string(dialog_id) + " is already registered\n");
    return false;
  }
  return true;
}

ButtonHandler FindButtonHandler(int dialog_id, int control_id) {
  auto it = ButtonHandlers().find({dialog_id, control_id});
  // A null result means that no handler exists for this button, so callers must test it before
  // calling.
  return it == ButtonHandlers().end() ? nullptr : it->second;
}

}  // namespace lorvessan
