/*
 * Copies the document's facts into the panel's fields; only the image setter redisplays, so
 * metadata set after it stays unseen until the next call.
 */
#include "imageops/iminfo.h"

namespace lorvessan {

void ImInfo::SetImageFacts(const std::string& file_path, int32_t width, int32_t height,
                           int32_t memory_size, int32_t bits_per_pixel,
                           const std::string& color_type) {
  m_filepath = file_path;
  m_width = width;
  m_height = height;
  m_size = memory_size;
  m_bpp = bits_per_pixel;
  m_colortype = color_type;
  // Comes last, so the redisplay finds all six values already stored.
  Changed();
}

void ImInfo::SetMetadataFacts(int orientation, const std::string& icc_profile,
                              const std::string& camera, const std::string& resolution) {
  m_orientation = orientation;
  m_iccprofile = icc_profile;
  m_camera = camera;
  m_resolution = resolution;
}

}  // namespace lorvessan
