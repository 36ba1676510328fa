#pragma once
// The core side of the main window: the main-frame commands, which work with or without an open
// image and never touch a document. The desktop's main window owns one CMainFrame and routes a
// command here after the active view and document (FindFrameHandler); a handler that opens a
// modeless tool window ("Open URL", "FTP access") hands its model to ShowOwnedModeless, which
// keeps it until the person closes the window or the program ends.
//
// Each handler forwards to a free function of its subsystem (document/frame_commands.cpp);
// frame_command_table.cpp lists those that exist, one row each.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/host.h"

namespace lorvessan {

class CMainFrame {
 public:
  explicit CMainFrame(Host& host) : host_(host) {}
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  Host& host() { return host_; }

  // Main-frame commands.
  void OnReadText();           // 32805, text reader
  void OnTechnicalDetails();   // 32826
  void OnBatchWatermarking();  // 32794
  void OnOpenUrl();            // 32852
  void OnFtpUpload();          // 32855
  void OnCatalogue();          // 32940, the catalogue of marks

  /// Shows the model modeless and keeps it alive until ReleaseModeless or the frame's end.
  Dialog& ShowOwnedModeless(std::unique_ptr<Dialog> dialog);
  /// The person closed the window of an owned model: closes it and frees the model. Models the
  /// frame does not own (a document's panels) are left alone; false then.
  bool ReleaseModeless(Dialog& dialog);
  size_t OwnedModelessCount() const { return modeless_.size(); }

  /// Set by the front end: opens a file as a new image window, as File > Open does.
  std::function<void(const std::string& path)> open_document;

 private:
  Host& host_;
  std::vector<std::unique_ptr<Dialog>> modeless_;
};

using FrameHandler = void (CMainFrame::*)();
/// The main-frame handler of a command, or nullptr.
FrameHandler FindFrameHandler(int command);

}  // namespace lorvessan
