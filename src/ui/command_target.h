#pragma once
// What an image command works on: the host, the image and its undo copy, the cached sizes and
// names, and the steps every command ends with. The document implements it; the commands of
// the marks, the operations and the network tools take this, never the document itself.

#include <cstdint>
#include <functional>
#include <string>

#include "image/image.h"
#include "ui/host.h"

namespace lorvessan {

/// A mark made in this session that a lossy or reducing save would take away.
enum class SessionMark { kSealed, kLsbKey1, kLsbKey2 };

class ImageCommandTarget {
 public:
  virtual ~ImageCommandTarget() = default;

  virtual Host& host() = 0;
  virtual Image* GetImage() = 0;
  virtual const Image* GetImage() const = 0;
  virtual Image* GetUndoImage() = 0;

  /// True when there is a valid image to work on; commands without one stop quietly.
  bool HasImage() const {
    const Image* image = GetImage();
    return image && image->IsValid();
  }
  /// The undo copy becomes a full copy of the image.
  virtual void SnapshotForUndo() = 0;
  /// Re-caches the sizes and hands the image facts to the info panel.
  virtual void RefreshImageInfo() = 0;
  /// The last step of every image command: refresh, set the image flag, redraw all views.
  virtual void FinishImageCommand() = 0;

  /// The protocol of a simple image command: refuse quietly without an image, snapshot, work,
  /// finish. Commands with dialogs and early stops use the three steps themselves.
  void RunImageCommand(const std::function<void(Image&)>& work);
  /// The full path of the file the image came from ("" for a new image).
  virtual std::string SourcePath() const { return m_filename; }
  /// Copies the image's sizes into the cached ones (all zero without an image), as a command
  /// must after it changed them (IncreaseBpp, Rotate) and before it reads them again.
  void CacheSizes();

  // Cached values and names, as the commands read them.
  uint32_t m_width = 0;
  std::string m_filetitle;
  std::string m_filename;
  uint32_t m_height = 0;
  uint32_t m_effwidth = 0;
  /// The image took a sealed file since it was opened: saves that lose pixels are refused.
  bool m_sealed = false;
  /// The image took a key-1 or key-2 mark in this session: saves that lose the low bits ask.
  bool m_lsb_key1 = false;
  bool m_lsb_key2 = false;

  /// Said by a mark command once it has finished: the picture now holds this mark, beside the
  /// marks it held before the command (which the finish forgot, as most changes destroy them).
  void NoteMarkMade(SessionMark mark);

 protected:
  /// The marks the picture held when the last snapshot was taken.
  struct Marks {
    bool sealed = false;
    bool lsb_key1 = false;
    bool lsb_key2 = false;
  };
  Marks CurrentMarks() const { return {m_sealed, m_lsb_key1, m_lsb_key2}; }
  void SetMarks(const Marks& marks);
  Marks marks_before_;
};

/// Splits a path into its file name (with extension) and title (without), as documents keep them.
void SplitFileName(const std::string& path, std::string& name, std::string& title);

}  // namespace lorvessan
