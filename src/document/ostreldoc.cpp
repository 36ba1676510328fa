#include "document/ostreldoc.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "image/codec.h"
#include "image/metadata.h"

namespace lorvessan {

std::string ColorTypeName(const Image& image) {
  switch (image.GetColorType()) {
    case kColorTypePalette:
      return image.IsGrayScale() ? "GrayScale" : "Indexed";
    case kColorTypeColor:
      return "RGB";
    case kColorTypeAlpha:
      return "RGBA";
    default:
      return "";
  }
}

COstrelDoc::COstrelDoc(Host& host)
    : host_(host),
      info_panel_(std::make_unique<ImInfo>()),
      quick_menu_(std::make_unique<quickmenu>()) {
  host_.ShowModeless(*info_panel_);
  host_.ShowModeless(*quick_menu_);
}

COstrelDoc::~COstrelDoc() {
  if (info_panel_) host_.CloseModeless(*info_panel_);
  if (quick_menu_) host_.CloseModeless(*quick_menu_);
}

bool COstrelDoc::OnNewDocument() {
  m_filepath.clear();
  m_filename.clear();
  m_filetitle.clear();
  m_width = m_effwidth = m_height = 0;
  m_imageflag = false;
  image_.reset();
  history_.clear();
  redo_.clear();
  version_ = saved_version_ = 0;
  return true;
}

bool COstrelDoc::LoadImageFile(const std::string& path) {
  m_filepath = path;
  SplitFileName(path, m_filename, m_filetitle);
  image_ = std::make_unique<Image>();
  history_.clear();
  redo_.clear();
  SetMarks({});
  // The result is not relied on: a file that cannot be decoded leaves an empty image.
  image_->Load(path, kFormatUnknown);
  CacheSizes();
  SnapshotForUndo();
  FinishImageCommand();
  version_ = saved_version_ = 0;
  return true;
}

namespace {

// Same pixels, depth, palette and alpha: a command that leaves these as they were changed
// nothing a person could undo.
bool SamePicture(const Image& a, const Image& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp() ||
      a.GetBufferSize() != b.GetBufferSize() || a.AlphaIsValid() != b.AlphaIsValid() ||
      a.GetPalette().size() != b.GetPalette().size())
    return false;
  if (a.GetBufferSize() && std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) != 0)
    return false;
  for (size_t i = 0; i < a.GetPalette().size(); ++i) {
    const RGBQuad p = a.GetPalette()[i], q = b.GetPalette()[i];
    if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
  }
  if (a.AlphaIsValid()) {
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
      for (uint32_t x = 0; x < a.GetWidth(); ++x)
        if (a.AlphaGet(int32_t(x), int32_t(y)) != b.AlphaGet(int32_t(x), int32_t(y))) return false;
  }
  return true;
}

uint64_t StepBytes(const Image& image) {
  return image.GetBufferSize() +
         (image.AlphaIsValid() ? uint64_t{image.GetWidth()} * image.GetHeight() : 0);
}

}  // namespace

COstrelDoc::Step COstrelDoc::TakeStep() const {
  Step step;
  step.image = std::make_unique<Image>();
  step.image->Copy(*image_);
  step.marks = CurrentMarks();
  step.version = version_;
  return step;
}

COstrelDoc::Step COstrelDoc::CopyStep(const Step& step) {
  Step copy;
  copy.image = std::make_unique<Image>();
  copy.image->Copy(*step.image);
  copy.marks = step.marks;
  copy.version = step.version;
  return copy;
}

void COstrelDoc::Restore(Step step) {
  // Into the same image object: views and panels may hold it.
  image_->Copy(*step.image);
  SetMarks(step.marks);
  version_ = step.version;
}

void COstrelDoc::TrimHistory() {
  uint64_t bytes = 0;
  size_t keep = 0;
  // Newest first: the newest step stays whatever its size.
  for (size_t i = history_.size(); i-- > 0;) {
    bytes += StepBytes(*history_[i].image);
    if (keep > 0 && (keep >= kMaxUndoSteps || bytes > kUndoBudget)) break;
    ++keep;
  }
  history_.erase(history_.begin(), history_.end() - ptrdiff_t(keep));
}

void COstrelDoc::SnapshotForUndo() {
  if (!image_ || !undo_enabled_) return;
  marks_before_ = CurrentMarks();
  snapshot_pending_ = true;
  // A snapshot of the picture the newest step already holds (the first command after opening,
  // or one after a command that changed nothing) adds no step.
  if (!history_.empty() && SamePicture(*history_.back().image, *image_)) return;
  history_.push_back(TakeStep());
  TrimHistory();
}

Image* COstrelDoc::GetUndoImage() {
  return history_.empty() ? nullptr : history_.back().image.get();
}

bool COstrelDoc::CanUndo() const {
  return image_ && !history_.empty() && history_.back().image->IsValid();
}

void COstrelDoc::RefreshImageInfo() {
  CacheSizes();
  if (!image_) return;
  if (info_panel_) {
    const ImageMetadata& meta = image_->GetMetadata();
    MetadataFacts facts = DescribeMetadata(meta);
    std::string camera = facts.camera_make;
    if (!camera.empty() && !facts.camera_model.empty()) camera += " ";
    camera += facts.camera_model;
    std::string resolution;
    if (meta.HasResolution())
      resolution = std::to_string(std::lround(meta.dpi_x)) + " x " +
                   std::to_string(std::lround(meta.dpi_y)) + " dpi";
    info_panel_->SetMetadataFacts(facts.orientation, facts.icc_profile, camera, resolution);
    info_panel_->SetImageFacts(m_filepath, int32_t(m_width), int32_t(m_height),
                               int32_t(image_->GetSize()), int32_t(image_->GetBpp()),
                               ColorTypeName(*image_));
  }
}

void COstrelDoc::UpdateAllViews() {
  for (DocumentView* view : views_) view->OnUpdate();
}

void COstrelDoc::FinishImageCommand() {
  if (snapshot_pending_ && image_ && !history_.empty()) {
    snapshot_pending_ = false;
    if (!SamePicture(*history_.back().image, *image_)) {
      // A new state: what could be redone is gone, and the marks of this session are taken to
      // be destroyed unless the command says it made one (NoteMarkMade).
      redo_.clear();
      version_ = next_version_++;
      SetMarks({});
    }
  }
  RefreshImageInfo();
  m_imageflag = true;
  UpdateAllViews();
}

void COstrelDoc::AddView(DocumentView* view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void COstrelDoc::RemoveView(DocumentView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

bool COstrelDoc::SaveBitmap(const std::string& name) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::absolute(name, error);
  if (error) target = name;
  const std::string path = target.lexically_normal().string();
  // A file of that name that this document did not write (its own earlier save, or the file it
  // was opened from) may be another picture altogether: it is replaced only on a yes.
  const bool own = path == last_saved_ || path == m_filepath;
  if (!own && std::filesystem::is_regular_file(target, error)) {
    if (host_.MessageBox(
            "'" + path + "' already exists and is not this image's own file.\nReplace it?", {},
            MessageIcon::kQuestion, MessageButtons::kYesNo) != kIdYes)
      return false;
  }
  if (!image_->Save(path, kFormatBmp)) {
    host_.MessageBox(image_->GetLastError());
    return false;
  }
  last_saved_ = path;
  saved_version_ = version_;
  host_.ShowStatus("Saved to " + path);
  return true;
}

void COstrelDoc::OnFileSave() {
  if (!HasImage()) return;
  // Into the current folder, which need not be the folder of the opened file.
  SaveBitmap(m_filetitle + ".bmp");
}

bool COstrelDoc::SaveBeforeClosing() { return HasImage() && SaveBitmap(m_filetitle + ".bmp"); }

bool COstrelDoc::AskToSaveBeforeClosing() {
  if (!HasImage() || !IsModified()) return true;
  const std::string name = m_filename.empty() ? std::string("Untitled") : m_filename;
  switch (host_.MessageBox(
      "'" + name + "' has changed.\nSave it as '" + m_filetitle + ".bmp' before closing?", {},
      MessageIcon::kQuestion, MessageButtons::kYesNoCancel)) {
    case kIdYes:
      return SaveBeforeClosing();
    case kIdNo:
      return true;
    default:
      return false;
  }
}

void COstrelDoc::OnFileSaveAsBmp() {
  FileDialogOptions options;
  options.filter = "Bitmap (*.bmp)|*.bmp||";
  options.overwrite_prompt = true;
  std::optional<std::string> chosen = host_.ChooseSaveFile(options);
  if (!chosen) return;
  if (!HasImage()) return;
  // The extension is added only to a name without it. The dialog asked about the name as typed,
  // not the one written, so a file under that name is asked about here.
  const bool has_bmp = FindCodecForPath(*chosen) == FindCodec(kFormatBmp);
  SaveBitmap(has_bmp ? *chosen : *chosen + ".bmp");
}

void COstrelDoc::OnEditUndo() {
  if (!CanUndo()) return;
  Step current = TakeStep();
  if (history_.size() > 1) {
    Restore(std::move(history_.back()));
    history_.pop_back();
  } else {
    // The oldest step stays, so that Undo there gives the same picture every time.
    Restore(CopyStep(history_.back()));
  }
  if (!SamePicture(*current.image, *image_)) redo_.push_back(std::move(current));
  snapshot_pending_ = false;
  CacheSizes();
  FinishImageCommand();
}

void COstrelDoc::OnEditRedo() {
  if (!image_ || redo_.empty()) return;
  if (history_.empty() || !SamePicture(*history_.back().image, *image_)) {
    history_.push_back(TakeStep());
    TrimHistory();
  }
  Restore(std::move(redo_.back()));
  redo_.pop_back();
  snapshot_pending_ = false;
  CacheSizes();
  FinishImageCommand();
}

void COstrelDoc::OnImageInformation() {
  if (info_panel_) host_.CloseModeless(*info_panel_);
  info_panel_ = std::make_unique<ImInfo>();
  host_.ShowModeless(*info_panel_);
  RefreshImageInfo();
}

}  // namespace lorvessan
