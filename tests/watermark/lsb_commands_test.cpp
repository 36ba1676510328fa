// The four LSB commands as a person uses them: choose a file, type a key, read it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/xor_cipher.h"
#include "crypto/blowfish.h"
#include "crypto/password.h"
#include "document/ostreldoc.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/result.h"
#include "watermark/spatialtext.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::ScopedCurrentDir;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFileBytes;
using Messages = std::vector<std::string>;

// Eight characters, the length the XOR method insists on: ApplyAndReadWithoutDialogs sees a
// seven-letter key refused. The embed test also indexes kKey[0] to kKey[7] directly, so a shorter
// key here would read past its end.
constexpr const char* kKey = "lorvessa";

// Writes a bitmap with a fixed byte pattern and returns its path. The default of 24 bits per pixel
// is the depth the marks are embedded in; tests of the conversion pass 8 instead. The checks are
// EXPECT, not ASSERT, because a fatal gtest assertion needs a function that returns void.
std::string MakeImage(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h,
                      uint32_t bpp = 24) {
  const Image img =
      testing::ByteImage(w, h, bpp, [](uint32_t i, uint32_t y) { return uint8_t(i * 13 + y * 7); });
  EXPECT_TRUE(img.IsValid());
  std::string path = dir.File(name);
  EXPECT_TRUE(img.Save(path, kFormatBmp));
  return path;
}

// Copies the whole pixel buffer, so a snapshot taken before a command stays as it was while the
// document's image is edited in place. The two pointers select the vector's range constructor, not
// a two-element list.
std::vector<uint8_t> Pixels(const Image& img) {
  return {img.GetBits(0), img.GetBits(0) + img.GetBufferSize()};
}

// Queues an answer to the key dialog. The lambda takes key and method by value because it runs
// later, when the command opens the dialog and these arguments are gone. Returns the host so that
// calls can be chained.
ScriptedHost& TypeEncryptionKey(ScriptedHost& host, const std::string& key, CipherMethod method) {
  return host.OnDialog<password>([key, method](password& d) {
    d.TypeKey(key);
    d.TypeReenteredKey(key);
    if (method == CipherMethod::kXor) d.OnXor();
    if (method == CipherMethod::kBlowfish) d.OnBlowfish();
    return kIdOk;
  });
}

// The counterpart for reading, where the key is typed once. Nothing here or in the command tells a
// mistyped key from a right one; WrongKeyMethodOrSlotGivesOtherBytesWithoutAMessage pins that
// down.
ScriptedHost& TypeDecryptionKey(ScriptedHost& host, const std::string& key, CipherMethod method) {
  return host.OnDialog<dpassword>([key, method](dpassword& d) {
    d.TypeKey(key);
    if (method == CipherMethod::kXor) d.OnXor();
    if (method == CipherMethod::kBlowfish) d.OnBlowfish();
    return kIdOk;
  });
}

// What "Watermark Details" showed.
struct Details {
  std::string file;
  uint64_t size = 0;
  std::string key;
  // Tells a dialog that never opened from one that showed empty values: an empty file under XOR
  // gives size 0 with shown true, a refused file leaves shown false.
  bool shown = false;
};

// Holds `seen` by reference, so the Details must outlive the command that opens the dialog.
// Closing the box with kIdCancel does not take the embedding back: the tests find the payload in
// the pixels afterwards.
ScriptedHost& ExpectDetails(ScriptedHost& host, Details& seen) {
  // Lowercase `result` is the dialog class; the template Result used further down is the return
  // type of the calls that need no dialog.
  return host.OnDialog<result>([&seen](result& d) {
    // The braces fill Details by position, so the values must follow the order of its fields.
    seen = {d.m_file, d.m_size, d.m_key, true};
    return kIdCancel;  // the close box
  });
}

// Reads with the key and saves the .dat under `save_as`; returns the dialog's text.
std::string ReadAndSave(COstrelDoc& doc, ScriptedHost& host, uint32_t offset,
                        const std::string& key, CipherMethod method, const std::string& save_as) {
  // Stays empty if the text dialog never opens.
  std::string shown;
  // The answers are queued in the order in which the read command asks: the key, the text dialog,
  // then the name to save under.
  TypeDecryptionKey(host, key, method);
  host.OnDialog<spatialtext>([&shown](spatialtext& d) {
    shown = d.m_message;
    // Pressing Save is what leads on to the file dialog answered below; any name given there gets
    // ".dat" appended by the command.
    return spatialtext::kIdSave;
  });
  host.ChooseFile(save_as);
  // The offset chooses the command, so one helper serves both slots. A value other than
  // kLsbKey1Offset reads key 2.
  if (offset == kLsbKey1Offset) {
    doc.OnLsbKey1Read();
  } else {
    doc.OnLsbKey2Read();
  }
  return shown;
}

// gtest builds a new fixture for each test, so each starts with its own folder and an empty
// script. Tests that loop over embed cases make a local host per case instead, since messages pile
// up in a host.
class LsbCommands : public ::testing::Test {
 protected:
  // Puts the bytes into a file in the test's folder and returns its path. Loops reuse a name, so a
  // later case replaces the earlier file.
  std::string Payload(const std::string& name, const std::string& bytes) {
    std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  TempDir dir_;
  ScriptedHost host_;
};

// Follows a five-byte file through the whole key 1 command: padding to 8, encryption, the details
// box, and the bits that end up in the pixels.
TEST_F(LsbCommands, EmbedPadsToEightAndShowsTheDetails) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 100, 100));
  const std::string file = Payload("note.txt", "hello");
  Details seen;
  host_.ChooseFile(file);
  TypeEncryptionKey(host_, kKey, CipherMethod::kXor);
  ExpectDetails(host_, seen);
  doc.OnLsbKey1Embed();
  EXPECT_TRUE(host_.ScriptDone());
  EXPECT_TRUE(host_.MessageTexts().empty());
  EXPECT_EQ(host_.FileDialogs().at(0).filter, kLsbEmbedFilter);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.file, file);
  // The dialog gives the padded length, 8, and not the 5 bytes of "hello".
  EXPECT_EQ(seen.size, 8u);
  EXPECT_EQ(seen.key, kKey);

  // The pixels carry "hello" and three padding bytes drawn from the key and the data, XORed
  // with the key. Zero padding would put the key's last three bytes into the pixels as they are.
  std::vector<uint8_t> expected = {
      'h', 'e', 'l', 'l', 'o', kLsbPaddingByte, kLsbPaddingByte, kLsbPaddingByte};
  // Must come before the XOR, because the padding is drawn from the plain data and the key. It
  // starts at index 5, replacing the three placeholder bytes.
  FillXorPadding(expected, 5, kKey);
  for (size_t j = 0; j < 8; ++j) expected[j] ^= uint8_t(kKey[j]);
  std::vector<uint8_t> extracted = PackBits(ExtractLsbBits(Pixels(*doc.GetImage()), 0));
  // 100 x 100 at 24 bits is 30000 bytes, which yields 1426 bits. PackBits keeps whole groups of 64
  // bits: 22 groups of 8 bytes make 176.
  ASSERT_EQ(extracted.size(), 176u);
  EXPECT_EQ(std::vector<uint8_t>(extracted.begin(), extracted.begin() + 8), expected);
  // Since 0 XOR k is k, zero padding would leave "ssa", the end of kKey, readable here.
  EXPECT_NE(std::string(extracted.begin() + 5, extracted.begin() + 8),
            std::string(kKey).substr(5, 3));
}

// Each edge follows from rounding up to 8 bytes and from where the last bit lands. 177 bytes round
// to 184, over the 176 that 30000 bytes can take. For 8 bytes the 64th bit sits at byte 1386 for
// key 1 and 1398 for key 2: 16x28 has 1344 bytes, 1x349 has 1396, 1x350 has 1400 (rows of 3 bytes
// are stored in 4).
TEST_F(LsbCommands, CapacityRefusalsLeaveThePixelsAlone) {
  struct Case {
    const char* name;
    uint32_t width, height;
    size_t file_length;
    bool key2;
    bool fits;
  } cases[] = {
      {"100x100 takes 176", 100, 100, 176, false, true},
      {"100x100 refuses 177", 100, 100, 177, false, false},
      {"100x100 key 2 refuses 177", 100, 100, 177, true, false},
      {"16x28 refuses 8", 16, 28, 8, false, false},
      {"1x349 key 2 refuses 8", 1, 349, 8, true, false},
      {"1x350 key 2 takes 8", 1, 350, 8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A host of its own per case, so that MessageTexts holds this case's message alone.
    ScriptedHost host;
    COstrelDoc doc(host);
    doc.LoadImageFile(MakeImage(dir_, "cap.bmp", c.width, c.height));
    const std::vector<uint8_t> before = Pixels(*doc.GetImage());
    Details seen;
    host.ChooseFile(Payload("cap.bin", std::string(c.file_length, 'x')));
    // A refusal is expected straight after the file is chosen, before the key is asked for, so the
    // key and details answers are queued for the fitting case only.
    if (c.fits) {
      TypeEncryptionKey(host, kKey, CipherMethod::kXor);
      ExpectDetails(host, seen);
    }
    c.key2 ? doc.OnLsbKey2Embed() : doc.OnLsbKey1Embed();
    EXPECT_TRUE(host.ScriptDone());
    EXPECT_EQ(seen.shown, c.fits);
    if (!c.fits) {
      EXPECT_EQ(host.MessageTexts(), Messages{"File is too big for this image"});
      EXPECT_EQ(Pixels(*doc.GetImage()), before);
    }
  }
}

// An 8-bit image is converted to 24 bits before embedding. One undo must take back the embedding
// and the conversion together, along with the cached row width.
TEST_F(LsbCommands, PaletteImageIsConvertedAndUndoBringsItBack) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "grey.bmp", 100, 100, 8));
  ASSERT_EQ(doc.GetImage()->GetBpp(), 8u);
  host_.ChooseFile(Payload("a.txt", "abc"));
  TypeEncryptionKey(host_, kKey, CipherMethod::kBlowfish);
  Details seen;
  ExpectDetails(host_, seen);
  doc.OnLsbKey1Embed();
  EXPECT_EQ(doc.GetImage()->GetBpp(), 24u);
  // 100 pixels of 3 bytes each; after the undo it is back to 1 byte per pixel, 100.
  EXPECT_EQ(doc.m_effwidth, 300u);
  doc.OnEditUndo();
  EXPECT_EQ(doc.GetImage()->GetBpp(), 8u);
  EXPECT_EQ(doc.m_effwidth, 100u);
}

// Conversion comes before both the capacity check and the key dialog, and neither outcome rolls it
// back. Converted, 40x40 has 4800 bytes: too few for a payload of 4000, enough for one of 8, so
// the second pass gets as far as the key dialog and is cancelled there.
TEST_F(LsbCommands, ConversionStaysWhenRefusedOrCancelled) {
  for (bool cancel : {false, true}) {
    ScriptedHost host;
    COstrelDoc doc(host);
    doc.LoadImageFile(MakeImage(dir_, "grey.bmp", 40, 40, 8));
    host.ChooseFile(Payload("p.bin", std::string(cancel ? 8 : 4000, 'p')));
    if (cancel) host.PressOnNextDialog(kIdCancel);
    doc.OnLsbKey2Embed();
    EXPECT_EQ(doc.GetImage()->GetBpp(), 24u);
    // A cancel is the person's own choice and brings no message; a refusal does.
    EXPECT_EQ(host.MessageTexts(),
              cancel ? Messages{} : Messages{"File is too big for this image"});
    EXPECT_TRUE(host.ScriptDone());
  }
}

// The file is read before the image is touched, so an unreadable one leaves even the bit depth at
// 8. This is the opposite of a capacity refusal, which comes after the conversion.
TEST_F(LsbCommands, UnreadableFileStopsBeforeAnything) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "grey.bmp", 100, 100, 8));
  const std::vector<uint8_t> before = Pixels(*doc.GetImage());
  host_.ChooseFile(dir_.File("missing.txt"));
  doc.OnLsbKey1Embed();
  ASSERT_EQ(host_.MessageTexts().size(), 1u);
  EXPECT_EQ(host_.MessageTexts()[0],
            "Cannot open '" + dir_.File("missing.txt") + "': No such file or directory");
  EXPECT_EQ(doc.GetImage()->GetBpp(), 8u);
  EXPECT_EQ(Pixels(*doc.GetImage()), before);

  host_.ChooseFile(dir_.path().string());  // a folder
  doc.OnLsbKey1Embed();
  // Messages accumulate in the host, so the folder's message is the second one.
  EXPECT_EQ(host_.MessageTexts().size(), 2u);
  EXPECT_TRUE(host_.ScriptDone());
}

// Backing out of the file dialog ends the command: nothing is embedded and nothing is said.
TEST_F(LsbCommands, CancelledFileDialogEmbedsNothing) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 50, 50));
  const std::vector<uint8_t> before = Pixels(*doc.GetImage());
  host_.CancelFile();
  doc.OnLsbKey1Embed();
  EXPECT_EQ(Pixels(*doc.GetImage()), before);
  EXPECT_TRUE(host_.MessageTexts().empty());
}

// An empty file stays at length 0, since there is nothing to pad. Blowfish refuses that length and
// the key dialog opens again, so two key answers are queued: the first meets the refusal, the
// second goes through with XOR.
TEST_F(LsbCommands, EmptyFileWithXorEmbedsNothingAndBlowfishAsksAgain) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 50, 50));
  const std::vector<uint8_t> before = Pixels(*doc.GetImage());
  host_.ChooseFile(Payload("empty.txt", ""));
  TypeEncryptionKey(host_, kKey, CipherMethod::kBlowfish);
  TypeEncryptionKey(host_, kKey, CipherMethod::kXor);
  Details seen;
  ExpectDetails(host_, seen);
  doc.OnLsbKey1Embed();
  EXPECT_EQ(host_.MessageTexts(),
            Messages{"Incorrect file buffer length\nMust be a multiple number of 8"});
  EXPECT_TRUE(seen.shown);
  // The details box still opens for an embedding of no bytes, and the pixels below stay as they
  // were.
  EXPECT_EQ(seen.size, 0u);
  EXPECT_EQ(Pixels(*doc.GetImage()), before);
}

// Embeds two files in one image, saves it, and reads both back from disk through a second
// document, so the test covers the saved file and not just the buffer in memory.
TEST_F(LsbCommands, KeyOneAndKeyTwoCoexistAfterSaveAndReload) {
  // OnFileSave writes into the current folder. Without this switch both.bmp would land wherever
  // the tests were started, and the reload would find the unmarked original.
  ScopedCurrentDir cwd(dir_.path());
  const std::string a = "File A hidden with key 1 and XOR.";
  const std::string b = "Another file, B, under key 2 with Blowfish!";
  {
    COstrelDoc doc(host_);
    doc.LoadImageFile(MakeImage(dir_, "both.bmp", 100, 100));
    Details seen;
    host_.ChooseFile(Payload("a.txt", a));
    TypeEncryptionKey(host_, "aaaaaaaa", CipherMethod::kXor);
    ExpectDetails(host_, seen);
    doc.OnLsbKey1Embed();
    host_.ChooseFile(Payload("b.txt", b));
    // Seven characters, which Blowfish accepts and XOR would refuse.
    TypeEncryptionKey(host_, "key two", CipherMethod::kBlowfish);
    ExpectDetails(host_, seen);
    doc.OnLsbKey2Embed();
    doc.OnFileSave();  // writes both.bmp into the current folder
  }
  COstrelDoc doc(host_);
  doc.LoadImageFile(dir_.File("both.bmp"));
  // Under XOR the text is followed by padding that is not zero and by further bytes, so just its
  // start is compared: rfind(a, 0) gives 0 when the text begins with `a`.
  EXPECT_EQ(
      ReadAndSave(doc, host_, kLsbKey1Offset, "aaaaaaaa", CipherMethod::kXor, dir_.File("one"))
          .rfind(a, 0),
      0u);
  // Under Blowfish the padding is zeros and the displayed text ends there, so it equals `b`
  // exactly.
  EXPECT_EQ(
      ReadAndSave(doc, host_, kLsbKey2Offset, "key two", CipherMethod::kBlowfish, dir_.File("two")),
      b);
  EXPECT_TRUE(host_.ScriptDone());
  EXPECT_TRUE(host_.MessageTexts().empty());

  // Each .dat holds the whole extracted capacity: the file, its padding (from key and data under
  // XOR, zeros under Blowfish), then the rest.
  const std::string one = ReadFileBytes(dir_.File("one.dat"));
  const std::string two = ReadFileBytes(dir_.File("two.dat"));
  ASSERT_EQ(one.size(), 176u);
  ASSERT_EQ(two.size(), 176u);
  std::vector<uint8_t> padded(a.begin(), a.end());
  // `a` has 33 bytes, so it pads to 40; FillXorPadding then replaces the seven zeros from index 33
  // on.
  padded.resize(40);
  FillXorPadding(padded, a.size(), "aaaaaaaa");
  EXPECT_EQ(one.substr(0, 40), std::string(padded.begin(), padded.end()));
  // `b` has 43 bytes and pads to 48, leaving five zeros.
  EXPECT_EQ(two.substr(0, 48), b + std::string(48 - b.size(), '\0'));
  // The last file dialog was the one for saving key 2's .dat, with its own filter and suggested
  // name.
  EXPECT_EQ(host_.FileDialogs().back().filter, kDatFilter);
  EXPECT_EQ(host_.FileDialogs().back().initial_name, "watermark");
}

// Reading has no means of noticing a wrong key, method or slot: it returns a full-size result with
// other bytes in it, and that is what the test holds fixed.
TEST_F(LsbCommands, WrongKeyMethodOrSlotGivesOtherBytesWithoutAMessage) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 100, 100));
  const std::string secret = "the quick brown fox";
  Details seen;
  host_.ChooseFile(Payload("s.txt", secret));
  TypeEncryptionKey(host_, kKey, CipherMethod::kXor);
  ExpectDetails(host_, seen);
  doc.OnLsbKey1Embed();

  // The first key differs from kKey in its last letter alone, which is enough: byte 7 of the
  // secret, 'c', comes back as '`' (0x63 XOR 'a' XOR 'b' = 0x60). The third attempt uses the right
  // key on slots in which nothing was embedded.
  struct Attempt {
    uint32_t offset;
    const char* key;
    CipherMethod method;
  } attempts[] = {
      {kLsbKey1Offset, "lorvessb", CipherMethod::kXor},
      {kLsbKey1Offset, kKey, CipherMethod::kBlowfish},
      {kLsbKey2Offset, kKey, CipherMethod::kXor},
  };
  for (const Attempt& t : attempts) {
    ReadAndSave(doc, host_, t.offset, t.key, t.method, dir_.File("wrong"));
    const std::string dat = ReadFileBytes(dir_.File("wrong.dat"));
    // The length depends on the image size and not on the key, so it is 176 even for a wrong one.
    EXPECT_EQ(dat.size(), 176u);
    EXPECT_NE(dat.substr(0, secret.size()), secret);
  }
  EXPECT_TRUE(host_.MessageTexts().empty());
  EXPECT_TRUE(host_.ScriptDone());
}

// At 1396 bytes key 1 yields 63 bits, one short of the 64 that make a group, so there are no bytes
// to decrypt. The read command still runs to its end and saves an empty file.
TEST_F(LsbCommands, SmallImageGivesAnEmptyDat) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "small.bmp", 1, 349));  // 1396 bytes
  EXPECT_EQ(ReadAndSave(doc, host_, kLsbKey1Offset, kKey, CipherMethod::kXor, dir_.File("x")), "");
  EXPECT_TRUE(host_.MessageTexts().empty());
  // With Blowfish the cipher's buffer-length message comes first.
  ReadAndSave(doc, host_, kLsbKey1Offset, kKey, CipherMethod::kBlowfish, dir_.File("y"));
  // This one message is from the Blowfish read; the list was empty after the XOR read. Zero length
  // is refused by the cipher, yet the text dialog and the save still follow, as y.dat shows.
  EXPECT_EQ(host_.MessageTexts(),
            Messages{"Incorrect file buffer length\nMust be a multiple number of 8"});
  EXPECT_TRUE(host_.ScriptDone());
  EXPECT_EQ(ReadFileBytes(dir_.File("x.dat")), "");
  EXPECT_EQ(ReadFileBytes(dir_.File("y.dat")), "");
}

// The extension is added whatever the chosen name ends with, so "x.dat" becomes "x.dat.dat". Tests
// therefore pass names without it and open name + ".dat".
TEST_F(LsbCommands, DatExtensionIsAlwaysAppended) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 40, 40));
  ReadAndSave(doc, host_, kLsbKey2Offset, kKey, CipherMethod::kXor, dir_.File("x.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("x.dat.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x.dat")));
}

// Leaves the read command at three points: in the text dialog, in the save dialog after pressing
// Save, and in the key dialog. None may write a file or alter the pixels.
TEST_F(LsbCommands, ClosingTheWatermarkDialogOrCancellingSavesNothing) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 40, 40));
  const std::vector<uint8_t> before = Pixels(*doc.GetImage());
  TypeDecryptionKey(host_, kKey, CipherMethod::kXor);
  host_.PressOnNextDialog(kIdCancel);  // "Watermark" closed with its close box
  doc.OnLsbKey1Read();
  TypeDecryptionKey(host_, kKey, CipherMethod::kXor);
  host_.PressOnNextDialog(spatialtext::kIdSave);
  host_.CancelFile();
  doc.OnLsbKey1Read();
  host_.PressOnNextDialog(kIdCancel);  // the key dialog
  doc.OnLsbKey2Read();
  EXPECT_TRUE(host_.ScriptDone());
  // Only the image itself is in the folder.
  auto files = std::distance(std::filesystem::directory_iterator(dir_.path()),
                             std::filesystem::directory_iterator());
  // Counting the folder's entries would catch a .dat saved under whatever name.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(Pixels(*doc.GetImage()), before);
}

// The target folder does not exist, so opening the output fails. The message must name the full
// path with ".dat" appended, not the name as it was chosen.
TEST_F(LsbCommands, DatThatCannotBeWrittenIsReported) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(MakeImage(dir_, "img.bmp", 40, 40));
  ReadAndSave(doc, host_, kLsbKey1Offset, kKey, CipherMethod::kXor,
              dir_.File("no-such-folder/out"));
  ASSERT_EQ(host_.MessageTexts().size(), 1u);
  EXPECT_NE(host_.MessageTexts()[0].find("no-such-folder/out.dat"), std::string::npos);
}

// With no image loaded both commands return before asking for anything, so the script stays empty
// and no dialog of either sort is recorded.
TEST_F(LsbCommands, DocumentWithoutImageRefusesQuietly) {
  COstrelDoc doc(host_);
  doc.OnNewDocument();
  doc.OnLsbKey1Embed();
  doc.OnLsbKey2Read();
  EXPECT_TRUE(host_.FileDialogs().empty());
  EXPECT_TRUE(host_.DialogsShown().empty());
}

// The flow without a person: the parameters go in, the embedded payload comes back out, and
// each refusal leaves the pixels as they were.
TEST_F(LsbCommands, ApplyAndReadWithoutDialogs) {
  struct Case {
    const char* name;
    uint32_t offset;
    CipherMethod method;
    const char* key;
    // Used in the rows that embed successfully; a refused row leaves the loop body before the
    // read.
    const char* read_key;
    const char* error;  // nullptr: embedded and read back
  } cases[] = {
      {"key 1, XOR", kLsbKey1Offset, CipherMethod::kXor, kKey, kKey, nullptr},
      {"key 2, Blowfish", kLsbKey2Offset, CipherMethod::kBlowfish, "k2", "k2", nullptr},
      {"XOR key of 7", kLsbKey1Offset, CipherMethod::kXor, "lorvess", kKey,
       "Key must be 8 characters. [64 bit encryption]"},
      {"no method", kLsbKey2Offset, CipherMethod::kNone, kKey, kKey,
       "Please choose an ecnryption method"},
      {"empty Blowfish key", kLsbKey1Offset, CipherMethod::kBlowfish, "", "",
       "Incorrect key length"},
  };
  const std::string secret = "a payload of 21 bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_TRUE(image.Load(MakeImage(dir_, "img.bmp", 60, 60), kFormatUnknown));
    const std::vector<uint8_t> before = Pixels(image);
    Result<LsbPayload> payload = LoadLsbPayload(image, c.offset, Payload("s.txt", secret));
    ASSERT_TRUE(payload);
    // LoadLsbPayload already pads: the 21 bytes become 24, before any method or key is chosen.
    EXPECT_EQ(payload->bytes.size(), 24u);
    LsbEmbedParams params;
    params.offset = c.offset;
    // Hands the bytes over to params; `payload` is not read after this.
    params.payload = payload.release_value();
    params.method = c.method;
    params.key = c.key;
    const Result<uint64_t> embedded = ApplyLsbEmbed(image, params);
    if (c.error) {
      ASSERT_FALSE(embedded);
      EXPECT_EQ(embedded.message(), c.error);
      // A missing method is reported as a key error too, in the same class as a wrong key length.
      EXPECT_EQ(embedded.kind(), ErrorKind::kKey);
      // The key is checked before the first bit is written, so a refusal cannot leave a
      // half-marked image.
      EXPECT_EQ(Pixels(image), before);
      continue;
    }
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded.value(), 24u);
    LsbReadParams read;
    read.offset = c.offset;
    read.method = c.method;
    read.key = c.read_key;
    Result<LsbReading> reading = ReadLsb(image, read);
    ASSERT_TRUE(reading);
    // The comparison stops at the secret's 21 characters because padding and the rest of the
    // extracted bytes may follow in the text.
    EXPECT_EQ(PayloadText(reading->data).substr(0, secret.size()), secret);
    EXPECT_TRUE(reading->notice.empty());
  }
}

// Checks the wording and the ErrorKind of each refusal, and that trying to load a payload leaves
// the image alone. At 20x20 the buffer has 1200 bytes, too few even for an 8-byte payload, so 200
// bytes are well over.
TEST_F(LsbCommands, PayloadRefusalsNameTheFault) {
  struct Case {
    const char* name;
    std::string path;
    const char* error;
    ErrorKind kind;
  } cases[] = {
      {"missing", dir_.File("none.txt"), "Cannot open '%s': No such file or directory",
       ErrorKind::kIo},
      {"a folder", dir_.path().string(), "Cannot read '%s': not a regular file", ErrorKind::kIo},
      {"too big", Payload("big.bin", std::string(200, 'x')), kMsgFileTooBig, ErrorKind::kCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_TRUE(image.Load(MakeImage(dir_, "img.bmp", 20, 20), kFormatUnknown));
    const std::vector<uint8_t> before = Pixels(image);
    const Result<LsbPayload> payload = LoadLsbPayload(image, kLsbKey1Offset, c.path);
    ASSERT_FALSE(payload);
    std::string expected = c.error;
    // Puts the path into messages that have a place for it. A message without "%s" makes find
    // return npos and is compared as it stands.
    if (const size_t at = expected.find("%s"); at != std::string::npos)
      expected.replace(at, 2, c.path);
    EXPECT_EQ(payload.message(), expected);
    EXPECT_EQ(payload.kind(), c.kind);
    EXPECT_EQ(Pixels(image), before);
  }
}

}  // namespace
}  // namespace lorvessan
