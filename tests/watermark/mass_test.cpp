/*
 * Drives the batch dialog through a scripted host: a test queues the answers, starts a run, then
 * checks the rows, the messages and the files on disk. A run first asks for its parameters (a
 * text, an image, a hidden file and key, or a seed), then for the targets, and adds a row per file
 * it has handled; answers must be queued in that order. Text marks replace the target itself,
 * while key and patchwork marks go to a new file named target + ".bmp". The patchwork tests also
 * share one random generator, whose state carries over from file to file.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "crypto/password.h"
#include "image/ops.h"
#include "image/random.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/mass.h"
#include "watermark/mixer.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"
#include "watermark/text.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::ScriptedHost;
using testing::TempDir;
namespace fs = std::filesystem;

// A photo-like image with enough distinct bytes for every mark.
std::string MakeTarget(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h,
                       int format = kFormatBmp) {
  // The moduli keep the channels within 20 to 219, so no sum wraps in its uint8_t. The format is a
  // separate argument and is not derived from the name: a caller asking for "c.png" must pass
  // kFormatPng as well.
  Image img = testing::PatternedImage(w, h, [](uint32_t x, uint32_t y) {
    return MakeRgb(uint8_t(20 + (x * 7 + y) % 200), uint8_t(30 + (x + y * 3) % 190),
                   uint8_t(40 + (x * y) % 180));
  });
  std::string path = dir.File(name);
  EXPECT_TRUE(img.Save(path, format)) << img.GetLastError();
  return path;
}

// The lambda keeps the pointer and not a copy, so the key must still exist when the dialog opens;
// the callers pass literals. XOR needs exactly eight characters.
void TypeXorKey(ScriptedHost& host, const char* key) {
  host.OnDialog<password>([key](password& d) {
    d.TypeKey(key);
    d.TypeReenteredKey(key);
    d.OnXor();
    return kIdOk;
  });
}

// Collects the status column in row order, so that a whole run can be compared at once.
std::vector<std::string> Statuses(const mass& dialog) {
  std::vector<std::string> s;
  for (const MassRow& row : dialog.m_rows) s.push_back(row.status);
  return s;
}

TEST(Batch, TypeRadiosSetTheirMessages) {
  mass dialog;
  EXPECT_EQ(dialog.m_message, "No active watermarks");
  struct Case {
    // A pointer to the handler of one radio button, called below on the dialog. Each handler must
    // set both the type and its message.
    void (mass::*radio)();
    int type;
    const char* message;
  } cases[] = {
      {&mass::OnTypeText, kMassText, "Text over an image"},
      {&mass::OnTypeImage, kMassImage, "Blends an image"},
      {&mass::OnTypeKey1, kMassKey1, "[Key 1]: Symmetric Private Key. (Key 2 can coexist)"},
      {&mass::OnTypeKey2, kMassKey2, "[Key 2]: Symmetric Private Key. (Key 1 can coexist)"},
      {&mass::OnTypePatchwork, kMassPatchwork, "Embed a Gaussian distribution"},
  };
  for (const Case& c : cases) {
    (dialog.*c.radio)();
    EXPECT_EQ(dialog.m_type, c.type);
    EXPECT_EQ(dialog.m_message, c.message);
  }
}

// Starting with no type chosen opens nothing and adds nothing. The second start shows that the
// first left no state behind that would let a run begin.
TEST(Batch, StartWithoutATypeTwiceAddsNoRows) {
  ScriptedHost host;
  mass dialog;
  for (int i = 0; i < 2; ++i) {
    dialog.OnStart(host);
    EXPECT_EQ(dialog.m_message, "Please choose a watermark type");
  }
  EXPECT_TRUE(dialog.m_rows.empty());
  EXPECT_TRUE(host.DialogsShown().empty());
}

// Sixteen bytes are 128 bits and end at byte 2730 for key 1. a.bmp has 12288 bytes and c.png 7680
// once decoded, but b.bmp has 1344, so the middle target is skipped and the run goes on to the
// third.
TEST(Batch, Key1OnThreeTargetsSkipsTheOneTooSmall) {
  TempDir dir;
  std::string hidden = dir.File("secret.txt");
  testing::WriteFileBytes(hidden, "sixteen bytes!!!");
  std::vector<std::string> targets = {MakeTarget(dir, "a.bmp", 64, 64),
                                      MakeTarget(dir, "b.bmp", 16, 28),
                                      MakeTarget(dir, "c.png", 64, 40, kFormatPng)};
  std::vector<std::string> originals;
  for (const std::string& t : targets) originals.push_back(ReadFileBytes(t));

  ScriptedHost host;
  host.ChooseFile(hidden);
  TypeXorKey(host, "abcdefgh");
  host.ChooseFiles(targets);
  mass dialog;
  dialog.OnTypeKey1();
  dialog.OnStart(host);

  ASSERT_EQ(dialog.m_rows.size(), 3u);
  EXPECT_EQ(Statuses(dialog),
            (std::vector<std::string>{"Success", "Failed (Doesn't fit)", "Success"}));
  EXPECT_EQ(dialog.m_rows[0].type_label, "Invisible-LSB based");
  EXPECT_EQ(dialog.m_rows[1].path, targets[1]);
  EXPECT_EQ(dialog.m_message, "Watermark inserted via Key 1");
  // The output name is the full target name plus ".bmp", giving "a.bmp.bmp" and "c.png.bmp"; a
  // target that did not fit gets no file.
  EXPECT_TRUE(fs::exists(targets[0] + ".bmp"));
  EXPECT_FALSE(fs::exists(targets[1] + ".bmp"));
  EXPECT_TRUE(fs::exists(targets[2] + ".bmp"));
  // Hidden marks leave the targets themselves byte for byte as they were.
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(ReadFileBytes(targets[i]), originals[i]);
  // The first dialog chose the file to hide, the second the targets.
  ASSERT_EQ(host.FileDialogs().size(), 2u);
  EXPECT_EQ(host.FileDialogs()[1].initial_name, "Select the images to be watermarked");
  EXPECT_TRUE(host.FileDialogs()[1].multiple);

  // The written file reads back with the same key through the single-image reader.
  Image marked;
  ASSERT_TRUE(marked.Load(targets[2] + ".bmp"));
  // Queued before the call, because ReadLsbPayload opens the key dialog itself.
  host.OnDialog<dpassword>([](dpassword& d) {
    d.TypeKey("abcdefgh");
    d.OnXor();
    return kIdOk;
  });
  std::optional<std::vector<uint8_t>> data = ReadLsbPayload(host, marked, kLsbKey1Offset);
  ASSERT_TRUE(data);
  // The reader returns all that the image can hold, here 40 bytes from 7680, so the payload is
  // just the beginning. It has no padding, being a multiple of 8 already.
  ASSERT_GE(data->size(), 16u);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 16), "sixteen bytes!!!");
}

TEST(Batch, TextRunReplacesAJpegByAJpegAndLaterRunsGoOnTop) {
  TempDir dir;
  std::string jpeg = MakeTarget(dir, "photo.jpg", 120, 80, kFormatJpg);
  std::string bmp = MakeTarget(dir, "plain.bmp", 120, 80);
  std::string jpeg_before = ReadFileBytes(jpeg);
  ScriptedHost host;
  mass dialog;
  dialog.OnTypeText();
  // Shared by both runs, since each start opens the text dialog again and needs an answer of its
  // own.
  auto type_text = [](text& d) {
    d.m_text = "(c) Lorvessan";
    d.m_position = kPositionDownRight;
    return kIdOk;
  };
  host.OnDialog<text>(type_text).ChooseFiles({jpeg});
  dialog.OnStart(host);
  host.OnDialog<text>(type_text).ChooseFiles({bmp});
  dialog.OnStart(host);

  EXPECT_EQ(dialog.m_message, "Text Watermarking completed");
  ASSERT_EQ(dialog.m_rows.size(), 2u);
  EXPECT_EQ(dialog.m_rows[0].path, bmp);  // the second run's row sits above the first's
  EXPECT_EQ(dialog.m_rows[1].path, jpeg);
  EXPECT_EQ(dialog.m_rows[1].type_label, "Visible-Text");
  Image replaced;
  ASSERT_TRUE(replaced.Load(jpeg));
  // The file is written back in the format it had, under its own name, and so no extra .bmp
  // appears beside it.
  EXPECT_EQ(replaced.GetType(), kFormatJpg);
  EXPECT_NE(ReadFileBytes(jpeg), jpeg_before);
  EXPECT_FALSE(fs::exists(jpeg + ".bmp"));
}

TEST(Batch, CornerOnANonSquareImageKeepsItsOrientation) {
  TempDir dir;
  std::string target = MakeTarget(dir, "wide.bmp", 160, 90);
  // Loaded before the run, because a text mark overwrites the target. The bitmap is lossless, so
  // any later difference comes from the mark.
  Image before;
  before.Load(target);
  ScriptedHost host;
  host.OnDialog<text>([](text& d) {
    d.m_text = "Mark";
    d.m_position = kPositionCorner;
    return kIdOk;
  });
  host.ChooseFiles({target});
  mass dialog;
  dialog.OnTypeText();
  dialog.OnStart(host);
  Image after;
  ASSERT_TRUE(after.Load(target));
  // An image left turned by a quarter would be 90x160 here.
  EXPECT_EQ(after.GetWidth(), 160u);
  EXPECT_EQ(after.GetHeight(), 90u);
  // The two copies make the corner "_|": one runs down the right edge, one lies flat along
  // the bottom (library rows count from the bottom).
  auto changed_in = [&](int x0, int x1, int y0, int y1) {
    // Scans a half-open rectangle and returns at the first pixel that differs.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (after.GetPixelColor(x, y, false) != before.GetPixelColor(x, y, false)) return true;
    return false;
  };
  // Rows count from the bottom, so y from 40 to 90 is the upper part of the right edge, and the
  // next check covers the lowest 15 rows. The last one makes sure that the upper left is
  // untouched.
  EXPECT_TRUE(changed_in(130, 160, 40, 90));
  EXPECT_TRUE(changed_in(60, 150, 0, 15));
  EXPECT_FALSE(changed_in(0, 50, 20, 90));
}

// Cancelling the parameter dialog ends the run before the targets are asked for, and the message
// set by the radio button stays.
TEST(Batch, CancelInTheMixerEndsTheRun) {
  ScriptedHost host;
  host.OnDialog<Mixer>([](Mixer&) { return kIdCancel; });
  mass dialog;
  dialog.OnTypeImage();
  dialog.OnStart(host);
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_TRUE(host.FileDialogs().empty());
  EXPECT_EQ(dialog.m_message, "Blends an image");
}

// The image to insert is loaded before the targets are chosen, so no target dialog is scripted.
// The run still closes with its usual message; m_rows, not m_message, tells whether a target was
// marked.
TEST(Batch, AnInsertedImageThatDoesNotLoadTouchesNoTarget) {
  TempDir dir;
  std::string target = MakeTarget(dir, "t.bmp", 40, 40);
  std::string before = ReadFileBytes(target);
  testing::WriteFileBytes(dir.File("logo.png"), "not a picture");
  ScriptedHost host;
  host.OnDialog<Mixer>([](Mixer&) { return kIdOk; }).ChooseFile(dir.File("logo.png"));
  mass dialog;
  dialog.OnTypeImage();
  dialog.OnStart(host);
  EXPECT_EQ(host.Messages().size(), 1u);
  EXPECT_TRUE(dialog.m_rows.empty());
  EXPECT_EQ(ReadFileBytes(target), before);
  EXPECT_EQ(dialog.m_message, "Blending completed");
}

// The seed is set once for the whole run, and the second file continues the random sequence where
// the first left off. Its marks therefore depend on the files before it, and changing the order of
// the targets changes the output.
TEST(Batch, PatchworkSeedsOnceAndTheSequenceRunsOn) {
  TempDir dir;
  std::string a = MakeTarget(dir, "a.bmp", 128, 96), b = MakeTarget(dir, "b.bmp", 128, 96);
  ScriptedHost host;
  host.OnDialog<seed>([](seed& d) {
    d.m_seed = 77;
    return kIdOk;
  });
  host.ChooseFiles({a, b});
  mass dialog;
  dialog.OnTypePatchwork();
  dialog.OnStart(host);
  EXPECT_EQ(Statuses(dialog), (std::vector<std::string>{"Success", "Success"}));
  EXPECT_EQ(dialog.m_message, "Distribution embedded");

  // A single-image embedding with seed 77 gives A's file, but not B's.
  auto single = [](const std::string& path) {
    Image img;
    img.Load(path);
    // The generator is shared with the batch code, so each call seeds it afresh; otherwise the
    // positions would depend on whatever ran before. Seeding, selecting and applying must stay in
    // this order.
    SharedRandom().Srand(77);
    std::vector<int32_t> positions(kPatchworkPositionCount);
    SelectPatchworkPositions(img.GetBits(0), img.GetBufferSize(), positions);
    ApplyPatchwork(img.GetBits(0), positions);
    std::vector<uint8_t> out;
    // Encoding in memory gives bytes that can be compared directly with the file the batch wrote.
    img.Encode(out, kFormatBmp);
    return std::string(out.begin(), out.end());
  };
  EXPECT_EQ(ReadFileBytes(a + ".bmp"), single(a));
  // Here B starts from seed 77 itself, while in the run it came after A's draws.
  EXPECT_NE(ReadFileBytes(b + ".bmp"), single(b));

  // A later run cancelled in its seed dialog keeps the message.
  host.OnDialog<seed>([](seed&) { return kIdCancel; });
  dialog.OnStart(host);
  EXPECT_EQ(dialog.m_message, "Distribution embedded");
  EXPECT_EQ(dialog.m_rows.size(), 2u);
}

// Two targets fail for different reasons: one cannot be decoded, the other loads but offers no
// usable pixels. Each gets its own status, no output is written, and the success message is
// withheld.
TEST(Batch, TargetsThatCannotBeMarkedSaySo) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("junk.jpg"), "no image here");
  std::string flat = dir.File("flat.bmp");
  Image img;
  img.Create(200, 200, 24);  // all bytes 0: nothing a patchwork can use
  img.Save(flat, kFormatBmp);
  ScriptedHost host;
  // Accepts the seed dialog with the values it opened with.
  host.PressOnNextDialog(kIdOk).ChooseFiles({dir.File("junk.jpg"), flat});
  mass dialog;
  dialog.OnTypePatchwork();
  dialog.OnStart(host);
  EXPECT_EQ(Statuses(dialog),
            (std::vector<std::string>{"Failed (Cannot load)", "Failed (Not enough pixels)"}));
  EXPECT_FALSE(fs::exists(flat + ".bmp"));
  EXPECT_NE(dialog.m_message, "Distribution embedded");
}

TEST(Batch, ASaveFailureIsToldAndTheRunGoesOn) {
  TempDir dir;
  std::string a = MakeTarget(dir, "a.bmp", 64, 64), b = MakeTarget(dir, "b.bmp", 64, 64);
  // A folder in the place of the output makes the write fail without touching permissions.
  fs::create_directory(a + ".bmp");  // the output name is taken by a folder
  testing::WriteFileBytes(dir.File("p.txt"), "payload!");
  ScriptedHost host;
  host.ChooseFile(dir.File("p.txt"));
  TypeXorKey(host, "abcdefgh");
  host.ChooseFiles({a, b});
  mass dialog;
  dialog.OnTypeKey2();
  dialog.OnStart(host);
  ASSERT_EQ(host.Messages().size(), 1u);
  // The message begins with the target's path followed directly by "Cannot write"; rfind from
  // position 0 tests for that prefix.
  EXPECT_EQ(host.Messages()[0].text.rfind(a + "Cannot write", 0), 0u) << host.Messages()[0].text;
  // The failed save marks its own row and does not stop the run: the second target is still
  // written.
  EXPECT_EQ(Statuses(dialog), (std::vector<std::string>{"Failed (Cannot save)", "Success"}));
  EXPECT_TRUE(fs::exists(b + ".bmp"));
}

// An overwritten original survives a save that fails half-way (a real file-size limit).
TEST(Batch, AVisibleRunThatCannotSaveLeavesTheOriginal) {
  TempDir dir;
  std::string target = MakeTarget(dir, "big.bmp", 200, 200);
  std::string before = ReadFileBytes(target);
  // The file-size limit holds for a whole process, so it is set in a child and the test runner
  // keeps its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit. Ignored, it lets the write return
    // an error that the saving code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // The target takes 200 x 200 x 3 = 120000 bytes of pixels, so at 20000 the save breaks off
    // part of the way through.
    struct rlimit limit {
      20000, 20000
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedHost host;
    host.OnDialog<text>([](text& d) {
      d.m_text = "X";
      return kIdOk;
    });
    host.ChooseFiles({target});
    mass dialog;
    dialog.OnTypeText();
    dialog.OnStart(host);
    // A gtest failure in the child would not reach the parent, so the outcome travels in the exit
    // code. Leaving by _exit skips destructors and exit handlers, which belong to the parent's
    // copy of the test.
    bool told = host.Messages().size() == 1 && dialog.m_rows.size() == 1 &&
                dialog.m_rows[0].status == kMassStatusCannotSave;
    ::_exit(told ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WIFEXITED comes first, so a child killed by a signal counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes(target), before);
}

// Runs one type with the given workers over fresh copies of the same targets.
struct ParallelRun {
  // What must not depend on the number of workers: the rows in their order, and the bytes written
  // for each target.
  std::vector<MassRow> rows;
  std::vector<std::string> outputs;
};

// Builds twelve targets of different sizes, every third a PNG, in a new folder, and runs one type
// over them. The images depend on the index alone, so two calls start from identical files.
ParallelRun RunType(int type, int jobs) {
  TempDir dir;
  std::vector<std::string> targets;
  for (int i = 0; i < 12; ++i) {
    int format = i % 3 == 0 ? kFormatPng : kFormatBmp;
    targets.push_back(MakeTarget(dir,
                                 "t" + std::to_string(i) + (format == kFormatPng ? ".png" : ".bmp"),
                                 uint32_t(140 + i * 3), uint32_t(100 + i), format));
  }
  ScriptedHost host;
  if (type == kMassText) {
    host.OnDialog<text>([](text& d) {
      d.m_text = "Lorvessan";
      d.m_position = kPositionUpLeft;
      d.m_red = 20 + 7;  // a colour the photo holds, so the check steps
      return kIdOk;
    });
  } else if (type == kMassPatchwork) {
    host.OnDialog<seed>([](seed& d) {
      d.m_seed = 5;
      return kIdOk;
    });
  } else {
    // The key types hide 40 bytes under Blowfish, whose key may be longer than the eight
    // characters XOR asks for.
    testing::WriteFileBytes(dir.File("p.bin"), std::string(40, '\x5A'));
    host.ChooseFile(dir.File("p.bin"));
    host.OnDialog<password>([](password& d) {
      d.TypeKey("a longer blowfish key");
      d.TypeReenteredKey("a longer blowfish key");
      d.OnBlowfish();
      return kIdOk;
    });
  }
  host.ChooseFiles(targets);
  mass dialog;
  // Sets the type directly, without the radio handler, as it arrives here as a number; m_jobs is
  // the number of workers.
  dialog.m_type = type;
  dialog.m_jobs = jobs;
  dialog.OnStart(host);
  ParallelRun run;
  for (MassRow row : dialog.m_rows) {
    // Each call has its own folder, so the rows of two runs can be equal only with the folder cut
    // off.
    row.path = fs::path(row.path).filename().string();
    run.rows.push_back(row);
  }
  for (const std::string& t : targets) {
    std::string out = type == kMassText ? t : t + ".bmp";
    // A missing output becomes an empty string, which the caller rejects; otherwise two runs that
    // both wrote nothing would count as equal.
    run.outputs.push_back(fs::exists(out) ? ReadFileBytes(out) : "");
  }
  return run;
}

// Patchwork is the strictest of the three types: its random sequence runs on from file to file, so
// equal bytes with 1 and 8 workers mean that the draws still follow the order of the targets. The
// rows must come out in the same order as well.
TEST(Batch, ParallelRunsGiveTheSameRowsAndBytes) {
  for (int type : {kMassText, kMassKey1, kMassPatchwork}) {
    ParallelRun one = RunType(type, 1), eight = RunType(type, 8);
    EXPECT_EQ(one.rows, eight.rows) << "type " << type;
    ASSERT_EQ(one.outputs.size(), eight.outputs.size());
    for (size_t i = 0; i < one.outputs.size(); ++i) {
      EXPECT_FALSE(one.outputs[i].empty());
      // Compared inside EXPECT_TRUE, so a mismatch does not print two whole image files.
      EXPECT_TRUE(one.outputs[i] == eight.outputs[i]) << "type " << type << " file " << i;
    }
  }
}

// Cancel during a run: the files not begun are left alone and the note says how many; the
// failures of a run are counted beside its closing message.
TEST(Batch, CancelLeavesTheRestAndTheNoteCountsFailures) {
  TempDir dir;
  std::vector<std::string> targets = {MakeTarget(dir, "a.bmp", 128, 96), dir.File("broken.bmp"),
                                      MakeTarget(dir, "c.bmp", 128, 96),
                                      MakeTarget(dir, "d.bmp", 128, 96)};
  testing::WriteFileBytes(targets[1], "BM not a bitmap");
  ScriptedHost host;
  host.OnDialog<seed>([](seed& d) {
    d.m_seed = 5;
    return kIdOk;
  });
  host.ChooseFiles(targets);
  mass dialog;
  dialog.OnTypePatchwork();
  // The person presses Cancel once the second row is in.
  dialog.SetChangedHook([&dialog] {
    // Runs inside OnStart, from the dialog's own change notice. By then a.bmp is done and
    // broken.bmp has failed, so two of the four targets are left.
    if (dialog.m_rows.size() == 2) dialog.OnCancelRun();
  });
  dialog.OnStart(host);
  EXPECT_EQ(Statuses(dialog), (std::vector<std::string>{"Success", "Failed (Cannot load)"}));
  EXPECT_EQ(dialog.m_message, "Distribution embedded");
  // The failures are counted against the 2 files handled, not the 4 chosen, and the cancelled
  // remainder is reported after them.
  EXPECT_EQ(dialog.m_note, "1 of 2 files failed; Cancelled: 2 files left as they were");
  EXPECT_FALSE(fs::exists(targets[2] + ".bmp"));

  // The next run starts afresh.
  dialog.SetChangedHook({});
  host.OnDialog<seed>([](seed& d) {
    d.m_seed = 5;
    return kIdOk;
  });
  host.ChooseFiles({targets[2]});
  dialog.OnStart(host);
  // The note belongs to a single run, so a run without failures or a cancel leaves it empty; the
  // file passed over before is now marked.
  EXPECT_EQ(dialog.m_note, "");
  EXPECT_TRUE(fs::exists(targets[2] + ".bmp"));
}

}  // namespace
}  // namespace lorvessan
