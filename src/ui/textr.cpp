#include "ui/textr.h"

#include <vector>

#include "base/file_io.h"

namespace lorvessan {

namespace {
// A text for the reader's window (a payload to pad, a note); a larger file is refused.
constexpr uint64_t kMaxTextReaderBytes = uint64_t{64} << 20;
}  // namespace

void textr::OnMakeX8() {
  while (m_text.size() % 8 != 0) m_text.push_back(' ');
  m_count = int32_t(m_text.size());
  m_status = "Size modified";
  Changed();
}

void ReadTextCommand(Host& host) {
  FileDialogOptions options;
  options.filter = kTextReaderFilter;
  std::optional<std::string> path = host.ChooseOpenFile(options);
  if (!path) return;

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(*path, bytes, error, kMaxTextReaderBytes)) {
    host.MessageBox(error, {}, MessageIcon::kExclamation);
    return;
  }
  textr reader;
  reader.m_text.assign(bytes.begin(), bytes.end());
  size_t slash = path->find_last_of('/');
  reader.m_file = slash == std::string::npos ? *path : path->substr(slash + 1);
  reader.m_count = int32_t(reader.m_text.size());
  if (host.RunModal(reader) != kIdOk) return;

  // The text as it now stands, every byte of it, over the same file.
  if (!WriteFileAtomic(*path, reader.m_text, error))
    host.MessageBox(error, {}, MessageIcon::kExclamation);
}

}  // namespace lorvessan
