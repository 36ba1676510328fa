// The sealed-file commands as a person uses them: choose a file, type the key twice, read back.
#include <gtest/gtest.h>

#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "watermark/sealed.h"
#include "watermark/sealed_commands.h"

namespace lorvessan {
namespace {

using testing::ScriptedHost;
using testing::TempDir;
using Messages = std::vector<std::string>;

// Runs the embed and read commands against a scripted host that answers their dialogs and records
// their messages. The same cheap key cost goes to both commands, because a key derived at another
// cost would not open the seal.
const SealLimits kFast = SealLimits::Cheapest();

// The strings are captured by value because the host runs the answer later, when the dialog opens.
// Reading passes an empty repeat, which is accepted there.
std::function<int(sealkey&)> Type(std::string key, std::string again) {
  return [key, again](sealkey& d) {
    d.m_key = key;
    d.m_rekey = again;
    return kIdOk;
  };
}

TEST(SealedCommands, HideThenFindAndSaveUnderItsOwnName) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("plan.txt"), "meet at noon");
  Image picture;
  ASSERT_TRUE(picture.Load(testing::DataFile("imageops/rose.bmp")));

  ScriptedHost embed;
  // The file is scripted once but the key twice: a mismatch returns to the key dialog, not to the
  // file choice.
  embed.ChooseFile(dir.File("plan.txt"))
      .OnDialog<sealkey>(Type("Key", "key"))  // differs in case: asked again
      .OnDialog<sealkey>(Type("Key", "Key"));
  ASSERT_TRUE(EmbedSealedCommand(embed, picture, kFast));
  ASSERT_EQ(embed.MessageTexts().size(), 2u);
  EXPECT_EQ(embed.MessageTexts()[0], "passwords aren't the same");
  // rfind at position 0 is a starts-with test, so text after this sentence may change freely.
  EXPECT_EQ(embed.MessageTexts()[1].rfind("\"plan.txt\" (12 bytes) is hidden.", 0), 0u);

  ScriptedHost wrong;
  wrong.OnDialog<sealkey>(Type("key", ""));
  ReadSealedCommand(wrong, picture, kFast);
  EXPECT_EQ(wrong.MessageTexts(), Messages{"No hidden file found with this key"});

  ScriptedHost read;
  std::string shown;
  read.OnDialog<sealkey>(Type("Key", ""))
      .OnDialog<sealedfile>([&shown](sealedfile& d) {
        shown = d.m_name + " " + std::to_string(d.m_size);
        return sealedfile::kIdSave;
      })
      .ChooseFile(dir.File("found.txt"));
  ReadSealedCommand(read, picture, kFast);
  EXPECT_EQ(shown, "plan.txt 12");
  EXPECT_TRUE(read.MessageTexts().empty());
  // The suggested name comes out of the hidden payload; the user then saves under another one.
  EXPECT_EQ(read.FileDialogs().back().initial_name, "plan.txt");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("found.txt")), "meet at noon");
}

TEST(SealedCommands, AFileTooBigIsRefusedBeforeTheKeyIsAsked) {
  TempDir dir;
  Image picture;
  ASSERT_TRUE(picture.Load(testing::DataFile("imageops/rose.bmp")));
  const Image before = picture;
  testing::WriteFileBytes(dir.File("big.bin"), std::string(SealedCapacity(picture), 'x'));
  ScriptedHost host;
  host.ChooseFile(dir.File("big.bin"));
  EXPECT_FALSE(EmbedSealedCommand(host, picture, kFast));
  EXPECT_EQ(host.MessageTexts(), Messages{"File is too big for this image"});
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_TRUE(
      std::equal(picture.GetBits(), picture.GetBits() + picture.GetBufferSize(), before.GetBits()));
}

}  // namespace
}  // namespace lorvessan
