#pragma once
// The Image Information panel's model: the facts the document hands over after every change.

#include <cstdint>
#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class ImInfo : public Dialog {
 public:
  static constexpr int kId = 130;
  static constexpr int kFilePathControl = 1002;
  static constexpr int kWidthControl = 1003;
  static constexpr int kHeightControl = 1004;
  static constexpr int kMemorySizeControl = 1005;
  static constexpr int kBitsPerPixelControl = 1006;
  static constexpr int kColorTypeControl = 1018;
  ImInfo() : Dialog(kId, "Image Information") {}

  /// Stores the six facts in this order and redisplays the panel.
  void SetImageFacts(const std::string& file_path, int32_t width, int32_t height,
                     int32_t memory_size, int32_t bits_per_pixel, const std::string& color_type);

  /// The facts of the file's metadata, shown with the next SetImageFacts: the EXIF
  /// orientation (1 when upright or not given), the colour profile's name, the camera's make
  /// and model, the resolution ("300 x 300 dpi"); empty texts where the file says nothing.
  void SetMetadataFacts(int orientation, const std::string& icc_profile, const std::string& camera,
                        const std::string& resolution);

  std::string m_filepath = "New File";
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_size = 0;
  int32_t m_bpp = 0;
  std::string m_colortype = "No colors found";
  int m_orientation = 1;
  std::string m_iccprofile;
  std::string m_camera;
  std::string m_resolution;
};

}  // namespace lorvessan
