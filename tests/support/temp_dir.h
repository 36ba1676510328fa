#pragma once
// A fresh folder per test, removed afterwards, and the paths of committed fixtures.

#include <filesystem>
#include <string>

namespace lorvessan::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// Runs the rest of the scope in another current folder and goes back at its end.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();

 private:
  std::filesystem::path previous_;
};

/// tests/data/<relative>.
std::string DataFile(const std::string& relative);
/// The folder of the built programs (build/bin).
std::string BinDir();

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace lorvessan::testing
