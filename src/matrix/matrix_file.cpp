// The text-file and archive forms of CMatrix.
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/file_io.h"
#include "matrix/matrix.h"

namespace lorvessan {

namespace {

constexpr uint32_t kArchiveTag1 = 0x434D6174;
constexpr uint32_t kArchiveTag2 = 0x72697843;
constexpr int32_t kArchiveVersion = 1;
// A text or archive file may name any size; this bounds what it can make us allocate (1 GiB).
constexpr uint64_t kMaxLoadedElements = uint64_t{1} << 27;
constexpr uint64_t kMaxTextFileBytes = uint64_t{1} << 30;
// The most elements a text file may give per byte it holds: eight times a full matrix's density.
constexpr uint64_t kElementsPerTextByte = 16;

// The file helpers report the system's reason as text ending in strerror(); recover its number.
int ErrorNumberOf(const std::string& error) {
  static const int kKnown[] = {ENOENT,  ENAMETOOLONG, ENOTDIR, ELOOP,  EMFILE, ENFILE, EACCES,
                               EPERM,   EROFS,        EINVAL,  EISDIR, EMLINK, ESPIPE, EIO,
                               ETXTBSY, EAGAIN,       ENOLCK,  ENOSPC, EDQUOT, EFBIG};
  for (int e : kKnown) {
    std::string reason = std::strerror(e);
    if (error.size() >= reason.size() &&
        error.compare(error.size() - reason.size(), reason.size(), reason) == 0)
      return e;
  }
  return 0;
}

Error FileError(const std::string& error) {
  return Error{ErrorKind::kIo, MatrixFileErrorMessage(ErrorNumberOf(error))};
}

double ParseField(std::string_view field) {
  size_t start = field.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0.0;
  field.remove_prefix(start);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0.0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;  // a field that is not a number reads as 0.0
}

// Splits at ",", runs of separators counting as one.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = line.find_first_not_of(',', pos);
    if (start == std::string_view::npos) break;
    size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    pos = end;
  }
  return fields;
}

// Lines end at "\n" or "\r"; the second character of a "\r\n" or "\n\r" pair goes with it.
// Collection stops at the first empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end == pos) break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) {
      char first = text[pos++];
      if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n') && text[pos] != first)
        ++pos;
    }
  }
  return lines;
}

}  // namespace

std::string MatrixFileErrorMessage(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "";
    case ENAMETOOLONG:
    case ENOTDIR:
    case ELOOP:
      return "Bad file path";
    case EMFILE:
    case ENFILE:
      return "Too many files are open";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Access denied";
    case EINVAL:
    case EISDIR:
      return "Invalid file or name";
    case EMLINK:
      return "The destination directory is full";
    case ESPIPE:
      return "Bad seek on file";
    case EIO:
      return "Hardware IO error";
    case ETXTBSY:
      return "File sharing violation";
    case EAGAIN:
    case ENOLCK:
      return "File locking violation";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "The destination disk is full";
    default:
      return "Generic (unknown error)";
  }
}

std::string CMatrix::GetRowAsText(int32_t row) const {
  assert(row >= 0 && row < rows_);
  std::string text;
  for (int32_t i = 0; i < columns_; ++i) {
    if (i) text += ',';
    // Locale-independent "%e": six digits after the point, exponent of at least two digits.
    char field[40];
    auto [end, ec] =
        std::to_chars(field, field + sizeof field, GetAt(i, row), std::chars_format::scientific, 6);
    text.append(field, ec == std::errc() ? end : field);
  }
  return text;
}

Result<void> CMatrix::WriteAsTextFile(const std::string& path) const {
  std::string text;
  for (int32_t j = 0; j < rows_; ++j) text += GetRowAsText(j) + "\r\n";
  std::string error;
  if (WriteFileAtomic(path, text, error)) return {};
  return FileError(error);
}

Result<CMatrix> CMatrix::ReadFromTextFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error, kMaxTextFileBytes)) {
    // A missing file is not an error: it reads as the 1 x 1 matrix.
    if (ErrorNumberOf(error) == ENOENT) return CMatrix();
    return FileError(error);
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) return CMatrix();
  size_t columns = SplitFields(lines.front()).size();
  if (columns == 0) return CMatrix();
  // Missing fields read as 0, so a wide first line and many short ones could claim far more
  // elements than the text holds; a full row takes at least two bytes per element.
  const uint64_t elements = uint64_t(columns) * lines.size();
  if (elements > kMaxLoadedElements || elements > kElementsPerTextByte * bytes.size() ||
      columns > INT32_MAX || lines.size() > INT32_MAX)
    return Error{ErrorKind::kFormat, MatrixFileErrorMessage(EINVAL)};
  CMatrix result(int32_t(columns), int32_t(lines.size()));
  for (size_t j = 0; j < lines.size(); ++j) {
    std::vector<std::string_view> fields = SplitFields(lines[j]);
    for (size_t i = 0; i < fields.size() && i < columns; ++i)
      result.SetAt(int32_t(i), int32_t(j), ParseField(fields[i]));
  }
  return result;
}

void CMatrix::Serialize(std::vector<uint8_t>& out) const {
  PutU32LE(out, kArchiveTag1);
  PutU32LE(out, kArchiveTag2);
  PutU32LE(out, uint32_t(kArchiveVersion));
  PutU32LE(out, uint32_t(columns_));
  PutU32LE(out, uint32_t(rows_));
  for (int32_t i = 0; i < columns_; ++i)
    for (int32_t j = 0; j < rows_; ++j) {
      uint64_t bits;
      double value = GetAt(i, j);
      std::memcpy(&bits, &value, sizeof bits);
      PutU32LE(out, uint32_t(bits));
      PutU32LE(out, uint32_t(bits >> 32));
    }
}

bool CMatrix::Deserialize(ByteReader& in, std::string& error) {
  uint32_t tag1 = 0, tag2 = 0;
  int32_t version = 0, columns = 0, rows = 0;
  if (!in.U32LE(tag1) || !in.U32LE(tag2)) {
    error = "CMatrix archive: truncated header";
    return false;
  }
  if (tag1 != kArchiveTag1 || tag2 != kArchiveTag2) {
    error = "CMatrix archive: the archive holds an object of another class";
    return false;
  }
  if (!in.I32LE(version) || !in.I32LE(columns) || !in.I32LE(rows)) {
    error = "CMatrix archive: truncated header";
    return false;
  }
  uint64_t count = uint64_t(uint32_t(columns)) * uint64_t(uint32_t(rows));
  if (columns <= 0 || rows <= 0 || count > kMaxLoadedElements) {
    error = "CMatrix archive: invalid size";
    return false;
  }
  if (in.Remaining() < count * 8) {
    error = "CMatrix archive: truncated elements";
    return false;
  }
  CMatrix loaded(columns, rows);
  for (int32_t i = 0; i < columns; ++i)
    for (int32_t j = 0; j < rows; ++j) {
      uint32_t low = 0, high = 0;
      in.U32LE(low);
      in.U32LE(high);
      uint64_t bits = (uint64_t{high} << 32) | low;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      loaded.SetAt(i, j, value);
    }
  *this = loaded;
  return true;
}

}  // namespace lorvessan
