#include "document/ostreldoc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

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
  undo_.reset();
  return true;
}

bool COstrelDoc::LoadImageFile(const std::string& path) {
  m_filepath = path;
  SplitFileName(path, m_filename, m_filetitle);
  undo_ = std::make_unique<Image>();
  image_ = std::make_unique<Image>();
  m_sealed = false;
  // The result is not relied on: a file that cannot be decoded leaves an empty image.
  image_->Load(path, kFormatUnknown);
  CacheSizes();
  SnapshotForUndo();
  FinishImageCommand();
  return true;
}

void COstrelDoc::SnapshotForUndo() {
  if (!image_ || !undo_enabled_) return;
  if (!undo_) undo_ = std::make_unique<Image>();
  undo_->Copy(*image_, true, true, true);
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
  host_.ShowStatus("Saved to " + path);
  return true;
}

void COstrelDoc::OnFileSave() {
  if (!HasImage()) return;
  // Into the current folder, which need not be the folder of the opened file.
  SaveBitmap(m_filetitle + ".bmp");
}

void COstrelDoc::OnFileSaveAsBmp() {
  FileDialogOptions options;
  options.filter = "Bitmap (*.bmp)|*.bmp||";
  options.overwrite_prompt = true;
  std::optional<std::string> chosen = host_.ChooseSaveFile(options);
  if (!chosen) return;
  if (!HasImage()) return;
  // The extension is always appended: "x.bmp" is written as "x.bmp.bmp". The dialog asked
  // about the name as typed, not the one written, so a file under that name is asked about here.
  SaveBitmap(*chosen + ".bmp");
}

void COstrelDoc::OnEditUndo() {
  if (!image_ || !undo_ || !undo_->IsValid()) return;
  image_->Copy(*undo_, true, true, true);
  FinishImageCommand();
}

void COstrelDoc::OnImageInformation() {
  if (info_panel_) host_.CloseModeless(*info_panel_);
  info_panel_ = std::make_unique<ImInfo>();
  host_.ShowModeless(*info_panel_);
  RefreshImageInfo();
}

}  // namespace lorvessan
