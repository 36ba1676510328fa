#pragma once
// One image per window: the image, its undo and redo steps, the cached sizes, the two panels,
// and every document command. The commands themselves are free functions of their subsystem
// (watermark/, imageops/, ...) on an ImageCommandTarget; doc_commands.cpp forwards each handler
// to its function, and the routing table in command_table.cpp lists the handlers that exist.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "imageops/iminfo.h"
#include "ui/command_target.h"
#include "ui/host.h"
#include "ui/quickmenu.h"

namespace lorvessan {

/// Anything that shows a document and must repaint when it changes.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  virtual void OnUpdate() = 0;
};

class COstrelDoc : public ImageCommandTarget {
 public:
  /// Creates the document and shows its two panels through the host.
  explicit COstrelDoc(Host& host);
  ~COstrelDoc();
  COstrelDoc(const COstrelDoc&) = delete;
  COstrelDoc& operator=(const COstrelDoc&) = delete;

  Host& host() override { return host_; }

  /// New: an empty document without an image.
  bool OnNewDocument();
  /// Open: stores the names, decodes the file (a file that cannot be decoded still gives a
  /// document, with an invalid image) and takes the first snapshot.
  bool LoadImageFile(const std::string& path);

  /// Keeps a copy of the image as the newest undo step (a command is about to change it) and
  /// forgets what could be redone.
  void SnapshotForUndo() override;
  /// A document that nobody can undo in (a command-line run of one command that never restores
  /// its snapshot) skips the copies: snapshots then do nothing. Set before loading.
  void DisableUndo() { undo_enabled_ = false; }
  void RefreshImageInfo() override;
  void UpdateAllViews();
  void FinishImageCommand() override;

  Image* GetImage() override { return image_.get(); }
  const Image* GetImage() const override { return image_.get(); }
  /// The newest undo step, the picture as it was before the last command.
  Image* GetUndoImage() override;
  bool CanUndo() const;
  bool CanRedo() const { return !redo_.empty(); }
  /// True when the picture changed since it was opened or last saved (undo back to that state
  /// makes it unchanged again).
  bool IsModified() const { return version_ != saved_version_; }
  /// A number that changes whenever the picture does (a command, Undo, Redo).
  uint64_t Version() const { return version_; }
  ImInfo* GetInfoPanel() { return info_panel_.get(); }
  quickmenu* GetQuickMenu() { return quick_menu_.get(); }

  void AddView(DocumentView* view);
  void RemoveView(DocumentView* view);
  const std::vector<DocumentView*>& Views() const { return views_; }

  // Beside the cached sizes and names of the target: the full path and the image flag.
  std::string m_filepath;
  std::string SourcePath() const override { return m_filepath; }
  bool m_imageflag = false;

  // Document commands. Each follows the image-command protocol unless it says otherwise.
  void OnFileSave();
  /// Save, for a window about to close: true when the picture was written.
  bool SaveBeforeClosing();
  /// Asks whether to save a changed picture before its last window closes; true when the
  /// window may close (saved, or the person chose not to), false on Cancel or a failed save.
  bool AskToSaveBeforeClosing();
  void OnFileSaveAsBmp();
  /// Back one step; at the oldest step the picture becomes that step again, as often as asked.
  void OnEditUndo();
  void OnEditRedo();
  void OnImageInformation();
  void OnTechnicalDetails();

  void OnLsbKey1Embed();
  void OnLsbKey1Read();
  void OnLsbKey2Embed();
  void OnLsbKey2Read();
  void OnPatchworkEmbed();
  void OnPatchworkRead();
  void OnDctEmbed();
  void OnDctRead();

  void OnNegative();
  void OnGamma();
  void OnThumbnail();
  void OnRotate();
  void OnTrueColor();
  void OnGrayScale();
  void OnUniformNoise();
  void OnPsnr();
  /// Every mark against every attack on the image, shown in the "Robustness Report" window.
  void OnRobustnessReport();
  /// A file sealed under a key, hidden in or found in the colour samples.
  void OnSealedEmbed();
  void OnSealedRead();
  /// The robust blind mark: an identifier under a key, embedded or looked for.
  void OnRobustEmbed();
  void OnRobustRead();
  /// Chi-square, RS and sample-pair analysis of the image, in the "Steganalysis" window.
  void OnSteganalysis();

  void OnMakeIcon();
  void OnSaveAsGif();
  void OnSaveAsTiff();
  void OnSaveAsJpeg();
  void OnSaveAsPng();
  void OnSaveAsPnm();
  void OnSaveAsTga();
  void OnSaveAsPcx();
  void OnSaveAsWbmp();
  void OnSaveAsWmf();
  void OnSaveAsRas();
  void OnSaveAsJpeg2000();

 private:
  /// Writes the image as a bitmap to name (relative names in the current folder), asking before
  /// it replaces a file that is not this document's own, and tells where it wrote. False when
  /// nothing was written.
  bool SaveBitmap(const std::string& name);

  Host& host_;
  std::unique_ptr<ImInfo> info_panel_;
  std::unique_ptr<quickmenu> quick_menu_;
  // One state of the picture: its pixels, the marks of this session it holds, and the version
  // it had (which tells whether it is the saved one).
  struct Step {
    std::unique_ptr<Image> image;
    Marks marks;
    uint64_t version = 0;
  };
  Step TakeStep() const;
  static Step CopyStep(const Step& step);
  void Restore(Step step);
  // Undo steps, oldest first; the newest is the picture before the last command. Bounded by
  // kMaxUndoSteps and kUndoBudget bytes, always keeping the newest.
  static constexpr size_t kMaxUndoSteps = 32;
  static constexpr uint64_t kUndoBudget = uint64_t{1} << 30;
  void TrimHistory();

  std::unique_ptr<Image> image_;
  std::vector<Step> history_;
  std::vector<Step> redo_;
  bool undo_enabled_ = true;
  bool snapshot_pending_ = false;
  uint64_t version_ = 0;
  uint64_t next_version_ = 1;
  uint64_t saved_version_ = 0;
  // The file the last Save wrote: Save replaces it without asking, any other file only when
  // the person agrees.
  std::string last_saved_;
  std::vector<DocumentView*> views_;
};

/// The colour-type name the information panel shows: "GrayScale", "Indexed", "RGB", "RGBA" or "".
std::string ColorTypeName(const Image& image);

}  // namespace lorvessan
