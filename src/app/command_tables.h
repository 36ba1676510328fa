#pragma once
// The desktop's resource tables in one place: menus 128 and 129, accelerator table 128,
// toolbar 128 and the string table's prompts. The main window builds every menu, accelerator
// and toolbar button from these, each sending its command number into one routing function.

#include <QKeySequence>
#include <span>
#include <string>
#include <vector>

namespace lorvessan {

struct MenuItem {
  enum Kind { kCommand, kSeparator, kPopup };
  Kind kind = kCommand;
  std::string text;
  int command = 0;
  bool fixed_check = false;     // drawn with a check mark that never changes
  std::vector<MenuItem> items;  // kPopup only
};

/// Menu 128 (no image window active) and menu 129 (an image window active): the top-level
/// pop-ups in order.
const std::vector<MenuItem>& MainMenu128();
const std::vector<MenuItem>& DocumentMenu129();

struct Accelerator {
  QKeySequence key;
  int command;
};
std::span<const Accelerator> AcceleratorTable();

/// Toolbar 128: command numbers, 0 for a separator.
std::span<const int> ToolbarButtons();

/// The string-table row of a command: the status-bar prompt and, after "\n", the tool tip.
/// Empty strings when the table has no row for it.
std::string CommandPrompt(int command);
std::string CommandToolTip(int command);

/// How many files the recent-file list keeps.
constexpr int kRecentFileCount = 4;

}  // namespace lorvessan
