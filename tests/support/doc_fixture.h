#pragma once
// A document opened from a real bitmap written into a fresh folder, with a view and the
// scripted Host, so a test reads like a session.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "document/ostreldoc.h"
#include "document/ostrelview.h"
#include "image/image.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan::testing {

inline bool SamePixels(const Image& a, const Image& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         a.GetBpp() == b.GetBpp() && a.GetBufferSize() == b.GetBufferSize() &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) == 0;
}

class DocumentSession : public ::testing::Test {
 protected:
  // Commands that keep data of the user's (the catalogue of marks) keep it in the test's folder.
  void SetUp() override { setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1); }

  /// Writes the image as name in the temporary folder and opens it as the document.
  void Open(const Image& image, const std::string& name = "picture.bmp") {
    const std::string path = dir.File(name);
    ASSERT_TRUE(image.Save(path, kFormatBmp)) << image.GetLastError();
    view.reset();  // a view goes before its document
    doc = std::make_unique<COstrelDoc>(host);
    doc->LoadImageFile(path);
    ASSERT_TRUE(doc->HasImage());
    view = std::make_unique<COstrelView>(*doc);
    view->SetRepaintHook([this] { ++repaints; });
  }
  /// Saves an image as another file in the folder and returns its full path.
  std::string Write(const Image& image, const std::string& name) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(image.Save(path, kFormatBmp)) << image.GetLastError();
    return path;
  }
  Image& Current() { return *doc->GetImage(); }

  TempDir dir;
  ScriptedHost host;
  std::unique_ptr<COstrelDoc> doc;
  std::unique_ptr<COstrelView> view;
  int repaints = 0;

  void TearDown() override { EXPECT_TRUE(host.ScriptDone()); }
};

}  // namespace lorvessan::testing
