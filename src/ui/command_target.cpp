/*
 * Runs a simple image command between its snapshot and its finish step, and keeps the cached sizes
 * and the session marks in line with the image.
 */
#include "ui/command_target.h"

namespace lorvessan {

void ImageCommandTarget::RunImageCommand(const std::function<void(Image&)>& work) {
  if (!HasImage()) return;
  SnapshotForUndo();
  work(*GetImage());
  FinishImageCommand();
}

void ImageCommandTarget::CacheSizes() {
  const Image* image = GetImage();
  if (!image) {
    m_width = m_effwidth = m_height = 0;
    return;
  }
  m_width = image->GetWidth();
  m_effwidth = image->GetEffWidth();
  m_height = image->GetHeight();
}

void ImageCommandTarget::NoteMarkMade(SessionMark mark) {
  // Restoring the saved set before raising one flag keeps earlier marks: sealed before and
  // kLsbKey1 now leaves both set.
  SetMarks(marks_before_);
  switch (mark) {
    case SessionMark::kSealed:
      m_sealed = true;
      break;
    case SessionMark::kLsbKey1:
      m_lsb_key1 = true;
      break;
    case SessionMark::kLsbKey2:
      m_lsb_key2 = true;
      break;
  }
}

void ImageCommandTarget::SetMarks(const Marks& marks) {
  m_sealed = marks.sealed;
  m_lsb_key1 = marks.lsb_key1;
  m_lsb_key2 = marks.lsb_key2;
}

void SplitFileName(const std::string& path, std::string& name, std::string& title) {
  size_t slash = path.find_last_of('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A dot at position 0 starts no extension: "/a/.bmp" gives ".bmp" twice, "/a/x.tar.gz" the title
  // "x.tar".
  size_t dot = name.find_last_of('.');
  title = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

}  // namespace lorvessan
