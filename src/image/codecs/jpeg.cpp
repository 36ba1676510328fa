#include "image/codecs/jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/worker_pool.h"
#include "image/codec.h"
#include "image/metadata.h"

namespace lorvessan {

namespace {

// A progressive file can hold thousands of tiny scans that each cost a full pass over their
// blocks; real files have a few dozen at most. 500 is the scan limit libjpeg-turbo's own tools
// and fuzzers use; the blocks all scans visit together are bounded too, so that a large
// picture cannot spend seconds a scan.
constexpr int kMaxScans = 500;
constexpr uint64_t kMaxScanBlocks = uint64_t{1} << 27;

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool hit_end = false;  // the data ran out and libjpeg supplied an end marker itself
};

[[noreturn]] void Raise(j_common_ptr cinfo, const char* text) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  longjmp(err->jump, 1);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void OnOutputMessage(j_common_ptr) {}

// Warnings stay quiet, and a file that merely lacks its end marker reads: libjpeg supplies
// the marker when the data runs out. But a scan whose data stops short is an error (libjpeg
// would pad the rest of the picture with grey and report success): that is the decoder
// needing more bits after the data ended.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->hit_end = true;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER && err->hit_end)
    Raise(cinfo, "premature end of data");
}

// A progressive file cut between two scans decodes without a short scan, but leaves some
// coefficients short of their full precision (or never sent): when the data ran out, that is
// a cut file too.
bool ProgressionComplete(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode || !cinfo.coef_bits) return true;
  for (int c = 0; c < cinfo.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo.coef_bits[c][k] != 0) return false;
  return true;
}

constexpr char kExifId[] = "Exif\0";  // with the string's own terminator: "Exif\0\0"
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // and its terminator

bool Starts(const jpeg_saved_marker_ptr m, const char* id, size_t n) {
  return m->data_length >= n && std::memcmp(m->data, id, n) == 0;
}

// Camera data, profile, density and quality into the image's metadata.
void ReadMetadata(jpeg_decompress_struct& cinfo, ImageMetadata& meta) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 13) {
      meta.photoshop.emplace_back(m->data, m->data + m->data_length);
      continue;
    }
    if (m->marker == JPEG_COM) {
      meta.comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
      continue;
    }
    if (m->marker != JPEG_APP0 + 1) continue;
    if (Starts(m, kExifId, sizeof kExifId)) {
      std::vector<uint8_t>& block = meta.exif.empty() ? meta.exif : meta.more_exif.emplace_back();
      block.assign(m->data + sizeof kExifId, m->data + m->data_length);
    } else if (meta.xmp.empty() && Starts(m, kXmpId, sizeof kXmpId)) {
      meta.xmp.assign(reinterpret_cast<const char*>(m->data) + sizeof kXmpId,
                      m->data_length - sizeof kXmpId);
    }
  }
  JOCTET* icc = nullptr;
  unsigned int icc_length = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_length) && icc) {
    meta.icc.assign(icc, icc + icc_length);
    std::free(icc);
  }
  if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) &&
      cinfo.X_density > 0 && cinfo.Y_density > 0) {
    double per_inch = cinfo.density_unit == 2 ? 2.54 : 1.0;
    meta.dpi_x = cinfo.X_density * per_inch;
    meta.dpi_y = cinfo.Y_density * per_inch;
    meta.metric = cinfo.density_unit == 2;
  }
  const JQUANT_TBL* lum = cinfo.quant_tbl_ptrs[0];
  const JQUANT_TBL* chroma = cinfo.num_components >= 3 ? cinfo.quant_tbl_ptrs[1] : nullptr;
  if (lum)
    meta.jpeg_quality = EstimateJpegQuality(lum->quantval, chroma ? chroma->quantval : nullptr);
}

// The markers ReadMetadata looks at: EXIF and XMP, the profile, Photoshop blocks, comments.
void SaveMetadataMarkers(jpeg_decompress_struct& cinfo) {
  for (int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, int(JPEG_COM)})
    jpeg_save_markers(&cinfo, marker, 0xFFFF);
}

// libjpeg calls the monitor for every row of blocks it takes in: a new scan number is a new
// scan, whose blocks are counted once.
struct ScanWatch {
  jpeg_progress_mgr mgr;  // first: libjpeg hands it back as the monitor's progress
  int scan = 0;
  uint64_t blocks = 0;
};

void OnProgress(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* watch = reinterpret_cast<ScanWatch*>(cinfo->progress);
  if (cinfo->input_scan_number == watch->scan) return;
  watch->scan = cinfo->input_scan_number;
  if (watch->scan > kMaxScans) Raise(common, "too many scans");
  for (int i = 0; i < cinfo->comps_in_scan; ++i)
    watch->blocks += uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) *
                     cinfo->cur_comp_info[i]->height_in_blocks;
  if (watch->blocks > kMaxScanBlocks) Raise(common, "too many scans for the picture's size");
}

// "512 MiB", or "128 KiB" below a mebibyte.
std::string Bytes(uint64_t n) {
  return n >= (uint64_t{1} << 20) ? std::to_string(n >> 20) + " MiB"
                                  : std::to_string(n >> 10) + " KiB";
}

// What libjpeg holds for a file it must read whole before the first row (progressive, or one
// scan a component): every block's 64 coefficients of 2 bytes.
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const uint64_t h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
    total += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v) *
             DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

jpeg_error_mgr* InstallErrors(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnErrorExit;
  err.mgr.output_message = OnOutputMessage;
  err.mgr.emit_message = OnEmitMessage;
  err.message[0] = '\0';
  return &err.mgr;
}

// Scratch and results outside the frame that setjmp guards, so longjmp skips no destructor.
struct DecodeState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  ScanWatch progress;
  std::vector<uint8_t> row;
  bool size_refused = false;
};

// Huffman coding spends at least one bit on the DC difference of every 8 x 8 block; every
// component has at least a 1 / (horizontal x vertical maximum sampling) share of the picture's
// blocks. Data shorter than that cannot fill the picture, which libjpeg would make up in grey.
bool DataCanFill(const jpeg_decompress_struct& cinfo, size_t bytes) {
  if (cinfo.arith_code) return true;  // not judged
  const uint64_t blocks = (uint64_t(cinfo.image_width) + 7) / 8 *
                          ((uint64_t(cinfo.image_height) + 7) / 8) /
                          uint64_t(std::max(1, cinfo.max_h_samp_factor * cinfo.max_v_samp_factor));
  return blocks <= uint64_t(bytes) * 8;
}

bool DecodeInto(DecodeState& st, std::span<const uint8_t> data, Image& out, CodecError& error) {
  jpeg_decompress_struct& cinfo = st.cinfo;
  if (setjmp(st.err.jump)) return false;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  st.progress.mgr.progress_monitor = OnProgress;
  cinfo.progress = &st.progress.mgr;
  SaveMetadataMarkers(cinfo);
  jpeg_read_header(&cinfo, TRUE);
  if (!CheckImageSize(cinfo.image_width, cinfo.image_height, 24, error.why)) {
    st.size_refused = true;
    return false;
  }
  // Refused before libjpeg or we take the picture's memory.
  if (!DataCanFill(cinfo, data.size())) {
    st.size_refused = true;
    return Fail(error, "the image data is too short for its size");
  }
  // A progressive picture's coefficients are held whole beside its pixels: at most one byte
  // for each pixel the limit allows. libjpeg refuses a sequential file with one scan for each
  // component by the same bound, as it takes the buffer (it has no backing store).
  const uint64_t coefficient_limit = Image::MaxPixels();
  if (cinfo.progressive_mode && CoefficientBytes(cinfo) > coefficient_limit) {
    st.size_refused = true;
    return Fail(error, "the coefficients of a progressive picture of " +
                           std::to_string(cinfo.image_width) + " x " +
                           std::to_string(cinfo.image_height) + " pixels take " +
                           Bytes(CoefficientBytes(cinfo)) + ", more than the limit of " +
                           Bytes(coefficient_limit));
  }
  cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(
      coefficient_limit + uint64_t{cinfo.image_width} * 4 * 64 + (uint64_t{64} << 20), LONG_MAX));
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  uint32_t w = cinfo.output_width, h = cinfo.output_height;
  if (!out.Create(w, h, grey ? 8 : 24, kFormatJpg)) {
    st.size_refused = true;
    return Fail(error, out.GetLastError());
  }
  if (cmyk) st.row.resize(size_t{w} * 4);
  // Adobe writes CMYK inverted (0 is full ink); files without its marker use plain values.
  bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < h) {
    uint8_t* dst = out.GetBits(h - 1 - cinfo.output_scanline);  // rows are stored bottom-up
    JSAMPROW target = cmyk ? st.row.data() : dst;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (!cmyk) continue;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = st.row.data() + size_t{x} * 4;
      int c = s[0], m = s[1], yl = s[2], k = s[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yl = 255 - yl;
        k = 255 - k;
      }
      dst[3 * x] = uint8_t((yl * k + 127) / 255);
      dst[3 * x + 1] = uint8_t((m * k + 127) / 255);
      dst[3 * x + 2] = uint8_t((c * k + 127) / 255);
    }
  }
  // Only a file that ran out is judged so: a complete one may leave refinements out.
  if (st.err.hit_end && !ProgressionComplete(cinfo))
    Raise(reinterpret_cast<j_common_ptr>(&cinfo), "premature end of data");
  ReadMetadata(cinfo, out.GetMetadata());
  return true;
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row;
};

// Grey when every palette entry is a grey, so a grey picture is written with one component.
bool HasGreyPalette(const Image& img) {
  if (!img.IsIndexed()) return false;
  return std::all_of(img.GetPalette().begin(), img.GetPalette().end(), [](const RGBQuad& c) {
    return c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue;
  });
}

constexpr size_t kMaxJpegProfile = size_t{255} * 65519;

// One marker holds at most 65533 bytes after its length; a larger EXIF block or XMP packet
// (extended XMP) is left out rather than written broken.
void WriteMetadata(jpeg_compress_struct& cinfo, const ImageMetadata& meta,
                   std::vector<uint8_t>& scratch) {
  auto write = [&](const char* id, size_t id_size, const uint8_t* data, size_t size) {
    if (size == 0 || id_size + size > 65533) return;
    scratch.assign(id, id + id_size);
    scratch.insert(scratch.end(), data, data + size);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, scratch.data(), unsigned(scratch.size()));
  };
  write(kExifId, sizeof kExifId, meta.exif.data(), meta.exif.size());
  for (const std::vector<uint8_t>& more : meta.more_exif)
    write(kExifId, sizeof kExifId, more.data(), more.size());
  write(kXmpId, sizeof kXmpId, reinterpret_cast<const uint8_t*>(meta.xmp.data()), meta.xmp.size());
  // A profile goes in markers of 65519 bytes counted in one byte: one past 255 of them would
  // wrap the count, so a larger one is left out too.
  if (!meta.icc.empty() && meta.icc.size() <= kMaxJpegProfile)
    jpeg_write_icc_profile(&cinfo, meta.icc.data(), unsigned(meta.icc.size()));
  for (const std::vector<uint8_t>& block : meta.photoshop)
    if (!block.empty() && block.size() <= 65533)
      jpeg_write_marker(&cinfo, JPEG_APP0 + 13, block.data(), unsigned(block.size()));
  for (const std::string& comment : meta.comments)
    if (!comment.empty() && comment.size() <= 65533)
      jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                        unsigned(comment.size()));
  scratch.clear();
}

// Encodes the `rows` rows from top-down row `first` on as a picture of their own; the whole
// picture is rows 0 .. height - 1, with its metadata.
bool EncodeInto(EncodeState& st, const Image& img, uint32_t first, uint32_t rows,
                bool with_metadata) {
  jpeg_compress_struct& cinfo = st.cinfo;
  if (setjmp(st.err.jump)) return false;
  bool grey = HasGreyPalette(img);
  jpeg_mem_dest(&cinfo, &st.buffer, &st.size);
  cinfo.image_width = img.GetWidth();
  cinfo.image_height = rows;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  // The quality field holds 0..255; libjpeg takes 1..100 and treats 0 as 1.
  jpeg_set_quality(&cinfo, std::min<int>(img.GetJpegQuality(), 100), TRUE);
  // Huffman tables made for the picture instead of the standard ones: the same pixels in a
  // smaller file, for one more pass over the coefficients.
  cinfo.optimize_coding = TRUE;
  const ImageMetadata& meta = img.GetMetadata();
  if (meta.HasResolution()) {
    double per_unit = meta.metric ? 1 / 2.54 : 1.0;
    cinfo.density_unit = meta.metric ? 2 : 1;
    cinfo.X_density = uint16_t(std::clamp(std::lround(meta.dpi_x * per_unit), 1L, 65535L));
    cinfo.Y_density = uint16_t(std::clamp(std::lround(meta.dpi_y * per_unit), 1L, 65535L));
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (with_metadata) WriteMetadata(cinfo, meta, st.row);
  uint32_t w = img.GetWidth(), h = img.GetHeight();
  bool direct = img.GetBpp() == 24 || (grey && img.GetBpp() == 8 && img.IsGrayScale());
  if (!direct) st.row.resize(size_t{w} * (grey ? 1 : 3));
  while (cinfo.next_scanline < rows) {
    int32_t r = int32_t(h - 1 - (first + cinfo.next_scanline));
    JSAMPROW row;
    if (direct) {
      row = const_cast<uint8_t*>(img.GetBits(uint32_t(r)));
    } else {
      for (uint32_t x = 0; x < w; ++x) {
        RGBQuad c = img.GetPaletteColor(img.GetPixelIndex(int32_t(x), r));
        if (grey) {
          st.row[x] = c.rgbRed;
        } else {
          st.row[3 * x] = c.rgbBlue;
          st.row[3 * x + 1] = c.rgbGreen;
          st.row[3 * x + 2] = c.rgbRed;
        }
      }
      row = st.row.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// The strips of a round trip. libjpeg's defaults (which the encoder keeps) code colour as one
// MCU of 16 x 16 luma pixels, with 2 x 2 subsampled chroma, and grey as 8 x 8 blocks; no
// smoothing, no progression, the integer DCT on both sides. A strip that starts and ends on
// an MCU boundary counted from the top therefore gets the same quantised blocks as the whole
// picture (a strip at the bottom ends where the picture does and is padded the same way).
// Only the decoder looks past a block: its fancy upsampling blends each chroma row with the
// next one up or down, so a colour strip is coded with one MCU row of margin on each side,
// decoded, and its margin dropped.
constexpr uint32_t kColourMcuRows = 16;
constexpr uint32_t kGreyMcuRows = 8;
// A colour strip codes 32 rows of margin besides its own: below this the margins cost more
// than a few per cent.
constexpr uint32_t kMinStripRows = 512;

struct FreeJpegBuffer {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct EncodedStrip {
  std::unique_ptr<unsigned char, FreeJpegBuffer> data;
  unsigned long size = 0;
};

struct StripDecodeState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::vector<uint8_t> scratch;
};

// Decodes a strip coded from top-down row `first` on and writes its rows keep_first ..
// keep_end - 1 over the picture's own; the margin rows go to scratch. With `meta` the strip's
// metadata is read as a whole file's would be.
bool DecodeStripInto(StripDecodeState& st, const EncodedStrip& strip, Image& img, uint32_t first,
                     uint32_t keep_first, uint32_t keep_end, ImageMetadata* meta) {
  jpeg_decompress_struct& cinfo = st.cinfo;
  if (setjmp(st.err.jump)) return false;
  jpeg_mem_src(&cinfo, strip.data.get(), strip.size);
  if (meta) SaveMetadataMarkers(cinfo);
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = img.GetBpp() == 8;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const uint32_t h = img.GetHeight();
  const size_t row_bytes = size_t{img.GetWidth()} * (grey ? 1 : 3);
  st.scratch.resize(row_bytes);
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t top = first + cinfo.output_scanline;
    const bool kept = top >= keep_first && top < keep_end;
    uint8_t* dst = kept ? img.GetBits(h - 1 - top) : st.scratch.data();
    JSAMPROW target = dst;
    jpeg_read_scanlines(&cinfo, &target, 1);
    // A decoded picture's row padding is zero; a mark may have written into ours.
    if (kept) std::memset(dst + row_bytes, 0, img.GetEffWidth() - row_bytes);
  }
  if (meta) ReadMetadata(cinfo, *meta);
  return true;
}

bool WholeRoundTrip(Image& image) {
  std::vector<uint8_t> bytes;
  return image.Encode(bytes, kFormatJpg) && image.Decode(bytes.data(), bytes.size(), kFormatJpg);
}

}  // namespace

bool SniffJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool DecodeJpeg(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffJpeg(data)) return Fail(error, "not a JPEG file");
  DecodeState st{};
  st.cinfo.err = InstallErrors(st.err);
  jpeg_create_decompress(&st.cinfo);
  bool ok = DecodeInto(st, data, out, error);
  jpeg_destroy_decompress(&st.cinfo);
  if (ok || st.size_refused) return ok;
  // Whatever broke after the data ran out, the cause is the missing data.
  return Fail(error, st.err.hit_end ? "premature end of data" : st.err.message);
}

bool EncodeJpeg(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  EncodeState st{};
  st.cinfo.err = InstallErrors(st.err);
  jpeg_create_compress(&st.cinfo);
  bool ok = EncodeInto(st, img, 0, img.GetHeight(), true);
  jpeg_destroy_compress(&st.cinfo);
  if (ok) out.assign(st.buffer, st.buffer + st.size);
  std::free(st.buffer);
  if (!ok) error.why = st.err.message;
  return ok;
}

bool JpegRoundTripInStrips(Image& image, uint8_t quality, unsigned jobs, uint32_t strip_rows) {
  image.SetJpegQuality(quality);
  // Strips are written over the picture's own rows, so only pictures whose decoded form has
  // the same layout go in strips: 24-bit colour and 8-bit grey.
  const bool grey = image.IsValid() && image.GetBpp() == 8 && image.IsGrayScale();
  if (!grey && !(image.IsValid() && image.GetBpp() == 24)) return WholeRoundTrip(image);
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  // What the whole picture's encoder or decoder would refuse fails there, with its message.
  std::string why;
  if (w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION || !CheckImageSize(w, h, 24, why))
    return WholeRoundTrip(image);
  const uint32_t mcu = grey ? kGreyMcuRows : kColourMcuRows;
  const uint32_t margin = grey ? 0 : mcu;  // grey has no upsampling to look past a block
  if (jobs == 0) jobs = SharedPoolThreads();
  // One strip a thread: more would only add margins.
  uint32_t rows = strip_rows ? strip_rows : std::max(kMinStripRows, (h + jobs - 1) / jobs);
  rows = (rows + mcu - 1) / mcu * mcu;
  const size_t strips = (size_t{h} + rows - 1) / rows;
  if (strips < 2) return WholeRoundTrip(image);

  auto coded_from = [&](size_t i) {
    return uint32_t(std::max<int64_t>(0, int64_t(i * rows) - margin));
  };
  auto coded_to = [&](size_t i) {
    return uint32_t(std::min<uint64_t>(h, (i + 1) * rows + margin));
  };
  // Every strip is coded before any is written back: the margins are read from the rows of
  // the next strips, as they were.
  std::vector<EncodedStrip> encoded(strips);
  std::atomic<bool> failed{false};
  ParallelFor(strips, jobs, [&](size_t i) {
    EncodeState st{};
    st.cinfo.err = InstallErrors(st.err);
    jpeg_create_compress(&st.cinfo);
    const bool ok = EncodeInto(st, image, coded_from(i), coded_to(i) - coded_from(i), i == 0);
    jpeg_destroy_compress(&st.cinfo);
    encoded[i].data.reset(st.buffer);
    encoded[i].size = st.size;
    if (!ok) failed = true;
  });
  // Nothing is written yet: the whole picture's round trip fails with its own message.
  if (failed) return WholeRoundTrip(image);

  ImageMetadata meta;
  std::string fault;
  std::mutex fault_mutex;
  ParallelFor(strips, jobs, [&](size_t i) {
    StripDecodeState st{};
    st.cinfo.err = InstallErrors(st.err);
    jpeg_create_decompress(&st.cinfo);
    const uint32_t keep_from = uint32_t(i * rows),
                   keep_to = uint32_t(std::min<uint64_t>(h, (i + 1) * rows));
    const bool ok = DecodeStripInto(st, encoded[i], image, coded_from(i), keep_from, keep_to,
                                    i == 0 ? &meta : nullptr);
    jpeg_destroy_decompress(&st.cinfo);
    encoded[i] = EncodedStrip{};
    if (!ok) {
      std::lock_guard lock(fault_mutex);
      fault = st.err.message;
      failed = true;
    }
  });
  // Some rows may be new already: the picture is emptied, as a failed decode leaves it.
  if (failed) {
    image.Destroy();
    image.SetLastError("JPEG: " + fault);
    return false;
  }
  // What a freshly decoded picture has besides its pixels.
  image.AlphaDelete();
  if (grey) image.SetGrayPalette();
  image.SetMetadata(std::move(meta));
  image.SetType(kFormatJpg);
  image.SetLastError({});
  return true;
}

}  // namespace lorvessan
