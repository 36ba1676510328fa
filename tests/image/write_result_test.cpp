// Writing a picture reports by value: the error comes back, the picture and any old file stay.
#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(WriteTo, RefusalsComeBackAndTouchNeitherThePictureNorTheFile) {
  TempDir dir;
  const std::string old_file = dir.File("old.bmp");
  // Opening the file for writing would normally truncate it and lose this text, so the check in
  // the loop also catches a refusal that comes too late.
  WriteFileBytes(old_file, "precious");
  Image picture;
  ASSERT_TRUE(picture.Create(4, 4, 24));
  const Image empty;
  struct Case {
    const char* name;
    // A reference, so the rows share the two images above, which must outlive the table; the error
    // text checked in the loop belongs to those same objects and not to copies.
    const Image& image;
    std::string path;
    int format;
    ErrorKind kind;
    std::string message_part;
  } cases[] = {
      {"empty picture", empty, old_file, kFormatBmp, ErrorKind::kFormat, "The image is empty"},
      {"no such format", picture, old_file, 999, ErrorKind::kFormat, "Unsupported format 999"},
      {"missing folder", picture, dir.File("missing/x.bmp"), kFormatBmp, ErrorKind::kIo,
       "No such file or directory"},
      {"missing folder, encoded", picture, dir.File("missing/x.tga"), kFormatTga, ErrorKind::kIo,
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted so that a refusal which stored its error in the image would overwrite it; here the
    // error may come back only through the Result.
    c.image.SetLastError("from before");
    const Result<void> written = c.image.WriteTo(c.path, c.format);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.kind(), c.kind);
    EXPECT_NE(written.message().find(c.message_part), std::string::npos) << written.message();
    EXPECT_EQ(c.image.GetLastError(), "from before");
    EXPECT_EQ(ReadFileBytes(old_file), "precious");
  }
  // After the refusals the same picture must still encode, to bytes that decode again.
  const Result<std::vector<uint8_t>> encoded = picture.EncodeTo(kFormatTga);
  ASSERT_TRUE(encoded);
  Image back;
  ASSERT_TRUE(back.Decode(encoded->data(), encoded->size(), kFormatTga));
  EXPECT_EQ(back.GetWidth(), 4u);
}

}  // namespace
}  // namespace lorvessan
