// Every writer of the program under real faults: a file system that takes no more bytes (a
// file-size limit in a child process), a target that is a folder, and a folder that does not
// exist; a read-only folder too where permissions are enforced (not as root). In each case the
// old file is intact, no temporary file is left, the person sees the reason, and the document
// is unchanged.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "document/ostreldoc.h"
#include "image/image.h"
#include "matrix/matrix.h"
#include "net/urldialog.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "ui/mainframe.h"
#include "ui/textr.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFileBytes;

// Short enough to stay below both size limits used here, so a shortened or partly replaced file
// cannot be mistaken for it.
constexpr const char* kOld = "old contents that must survive";

// One way of writing a file. The command is given the name without the suffix, so a test that
// prepares or checks the real target has to add the suffix itself.
struct Writer {
  const char* name;
  const char* suffix;  // what the command appends to the chosen name
  std::function<void(ScriptedHost&, COstrelDoc&, const std::string&)> run;
};

const Writer kWriters[] = {
    {"Save As BMP", ".bmp",
     [](ScriptedHost& host, COstrelDoc& doc, const std::string& target) {
       host.ChooseFile(target);
       doc.OnFileSaveAsBmp();
     }},
    {"export PNM", ".pnm",
     [](ScriptedHost& host, COstrelDoc& doc, const std::string& target) {
       host.ChooseFile(target);
       doc.OnSaveAsPnm();
     }},
    {"export TGA", ".tga",
     [](ScriptedHost& host, COstrelDoc& doc, const std::string& target) {
       host.ChooseFile(target);
       doc.OnSaveAsTga();
     }},
    {"download Save", "",
     [](ScriptedHost& host, COstrelDoc&, const std::string& target) {
       urldialog dialog;
       dialog.m_data = std::string(50'000, 'd');
       dialog.m_result = true;  // as after a whole download
       host.ChooseFile(target);
       dialog.OnSave(host);
     }},
    {"matrix text file", "",
     [](ScriptedHost& host, COstrelDoc&, const std::string& target) {
       CMatrix m(200, 50);
       // The command layer shows what the matrix code returns; its table has no text for a
       // missing folder.
       if (Result<void> written = m.WriteAsTextFile(target); !written && !written.message().empty())
         static_cast<Host&>(host).MessageBox(written.message());
     }},
    {"batch output", "",
     [](ScriptedHost& host, COstrelDoc& doc, const std::string& target) {
       // The batch run writes each result with Image::Save.
       if (!doc.GetImage()->Save(target, kFormatBmp))
         static_cast<Host&>(host).MessageBox(doc.GetImage()->GetLastError());
     }},
};

// Searches subfolders too. With the error code given, a folder that cannot be opened yields no
// entries and the result is true, so the caller must pass one that exists.
bool NoTempFilesIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
  return true;
}

// Puts all messages into one text, so a reason is found whichever message carries it; the same
// text is printed when a check fails.
std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

class WriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const Image image =
        testing::ByteImage(64, 64, 24, [](uint32_t i, uint32_t y) { return uint8_t(i * 7 + y); });
    source_ = dir_.File("source.bmp");
    ASSERT_TRUE(image.Save(source_, kFormatBmp));
  }
  std::unique_ptr<COstrelDoc> OpenDocument(ScriptedHost& host) {
    auto doc = std::make_unique<COstrelDoc>(host);
    EXPECT_TRUE(doc->LoadImageFile(source_));
    const Image* image = doc->GetImage();
    pixels_.assign(image->GetBits(0), image->GetBits(0) + image->GetBufferSize());
    return doc;
  }
  bool Unchanged(COstrelDoc& doc) {
    const Image* image = doc.GetImage();
    return image && doc.m_filepath == source_ &&
           std::vector<uint8_t>(image->GetBits(0), image->GetBits(0) + image->GetBufferSize()) ==
               pixels_;
  }

  TempDir dir_;
  std::string source_;
  std::vector<uint8_t> pixels_;
};

// The file system is full for this process: every write beyond 4 KiB fails with EFBIG.
TEST_F(WriteFaults, AFullFileSystemKeepsTheOldFile) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string base = dir_.File("full");
    const std::string written = base + w.suffix;
    WriteFileBytes(written, kOld);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {
        4096, 4096
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ScriptedHost host;
      auto doc = OpenDocument(host);
      w.run(host, *doc, base);
      std::string shown = Joined(host.MessageTexts());
      bool told = shown.find("File too large") != std::string::npos ||
                  shown.find("The destination disk is full") != std::string::npos;
      ::_exit(told && Unchanged(*doc) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFileBytes(written), kOld);
    EXPECT_TRUE(NoTempFilesIn(dir_.path().string()));
  }
}

TEST_F(WriteFaults, AFolderInTheWayOrMissingIsReported) {
  struct Fault {
    const char* name;
    // Sets up the obstacle and returns the name to hand to the command, which need not be the base
    // it was given.
    std::function<std::string(const std::string& base, const std::string& suffix)> prepare;
    const char* reason;
    const char* matrix_reason;  // the matrix writer shows its own short texts; "" shows nothing
  };
  std::vector<Fault> faults = {
      {"target is a folder",
       [](const std::string& base, const std::string& suffix) {
         // The folder must carry the suffix, because that is the path the command will really
         // write to; the returned name leaves it off.
         std::filesystem::create_directories(base + suffix);
         return base;
       },
       "Is a directory", "Invalid file or name"},
      {"folder does not exist",
       [this](const std::string&, const std::string&) { return dir_.File("missing/out"); },
       "No such file or directory", ""},
  };
  if (::geteuid() != 0) {  // as root, permission bits do not stop a write
    faults.push_back({"read-only folder",
                      [this](const std::string&, const std::string& suffix) {
                        std::filesystem::create_directories(dir_.File("locked"));
                        WriteFileBytes(dir_.File("locked/out") + suffix, kOld);
                        ::chmod(dir_.File("locked").c_str(), 0500);
                        return dir_.File("locked/out");
                      },
                      "Permission denied", "Access denied"});
  }
  int case_number = 0;
  for (const Fault& f : faults) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(f.name) + ", " + w.name);
      // A running number gives each pair its own name. The folders made for the first fault,
      // "case0" to "case5", therefore cannot get in the way of another writer.
      const std::string base = dir_.File("case" + std::to_string(case_number++));
      const std::string target = f.prepare(base, w.suffix);
      ScriptedHost host;
      auto doc = OpenDocument(host);
      w.run(host, *doc, target);
      const std::string shown = Joined(host.MessageTexts());
      const bool matrix = std::string(w.name) == "matrix text file";
      // An empty reason is a demand for silence, not a check to be skipped: the matrix writer must
      // then show no message at all.
      if (matrix && std::string(f.matrix_reason).empty()) {
        EXPECT_TRUE(host.MessageTexts().empty()) << shown;
      } else {
        EXPECT_NE(shown.find(matrix ? f.matrix_reason : f.reason), std::string::npos) << shown;
      }
      EXPECT_TRUE(Unchanged(*doc));
    }
  }
  ::chmod(dir_.File("locked").c_str(), 0700);
  // Scanned once after all cases, so a temporary file left by any of them fails the test.
  EXPECT_TRUE(NoTempFilesIn(dir_.path().string()));
}

// The text reader writes over the file it read: on a full file system that file stays.
TEST_F(WriteFaults, TheTextReaderKeepsItsFileOnAFullFileSystem) {
  const std::string path = dir_.File("note.txt");
  WriteFileBytes(path, kOld);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      1024, 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedHost host;
    host.ChooseFile(path).OnDialog<textr>([](textr& d) {
      d.m_text = std::string(10'000, 't');
      return kIdOk;
    });
    CMainFrame frame(host);
    frame.OnReadText();
    std::string shown = Joined(host.MessageTexts());
    ::_exit(shown.find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes(path), kOld);
  EXPECT_TRUE(NoTempFilesIn(dir_.path().string()));
}

}  // namespace
}  // namespace lorvessan
