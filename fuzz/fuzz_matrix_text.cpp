// CMatrix text-file and archive reading: the input is written to a scratch file once per run
// and read back as a matrix text file, and the same bytes are read as a matrix archive.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/byte_reader.h"
#include "matrix/matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // In memory: a file on disk makes each run wait for the disk.
    char name[] = "/dev/shm/fuzz_matrix_text_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  lorvessan::CMatrix m = lorvessan::CMatrix::ReadFromTextFile(path).value_or(lorvessan::CMatrix());
  if (m.GetNumColumns() <= 0 || m.GetNumRows() <= 0) __builtin_trap();
  volatile double sum = 0;
  for (int32_t j = 0; j < m.GetNumRows(); ++j) sum = sum + m.SumRow(j);
  std::string row = m.GetRowAsText(0);
  (void)row;

  lorvessan::ByteReader reader(data, size);
  lorvessan::CMatrix archived;
  std::string error;
  if (!archived.Deserialize(reader, error) && error.empty()) __builtin_trap();
  return 0;
}
