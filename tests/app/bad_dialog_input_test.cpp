// Values outside a field's range, typed into the real dialog windows: each is refused with a
// message, the window stays open and the model keeps its value.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/qt_host.h"
#include "imageops/attack_dialogs.h"
#include "imageops/jpegquality.h"
#include "watermark/mixer.h"
#include "watermark/seed.h"
#include "watermark/text.h"
#include "watermark/thresh.h"

namespace lorvessan {
namespace {

// Feeds one bad text per case through a real dialog window and checks that the refusal leaves
// everything as it was. Each case pairs a factory for a fresh model with a control id, the text
// and a predicate on the model. The test runs the model under a host whose modal driver fills the
// field and clicks OK, then looks at the window, the message count and the predicate.
struct BadField {
  const char* name;
  std::function<std::unique_ptr<Dialog>()> make;
  int control;
  const char* typed;
  std::function<bool(const Dialog&)> unchanged;
};

// Returns a factory rather than a dialog, so building the static table constructs no model and
// each test gets its own.
template <class D>
std::function<std::unique_ptr<Dialog>()> Make() {
  return [] { return std::make_unique<D>(); };
}

// Each predicate downcasts with static_cast, so its type must be the one given to Make in the same
// row. The values compared are those the model holds before the window opens.
const BadField kCases[] = {
    {"noise above 255", Make<noise>(), 1002, "256",
     [](const Dialog& d) { return static_cast<const noise&>(d).m_level == 0; }},
    {"noise negative", Make<noise>(), 1002, "-1",
     [](const Dialog& d) { return static_cast<const noise&>(d).m_level == 0; }},
    {"noise not a number", Make<noise>(), 1002, "lots",
     [](const Dialog& d) { return static_cast<const noise&>(d).m_level == 0; }},
    {"quality above 255", Make<jpegquality>(), 1002, "256",
     [](const Dialog& d) { return static_cast<const jpegquality&>(d).m_quality == 75; }},
    {"quality empty", Make<jpegquality>(), 1002, "",
     [](const Dialog& d) { return static_cast<const jpegquality&>(d).m_quality == 75; }},
    {"angle not a number", Make<rotate>(), 1002, "ninety",
     [](const Dialog& d) { return static_cast<const rotate&>(d).m_angle == 0.0f; }},
    {"angle empty", Make<rotate>(), 1002, "",
     [](const Dialog& d) { return static_cast<const rotate&>(d).m_angle == 0.0f; }},
    {"seed too large", Make<seed>(), seed::kSeedControl, "99999999999",
     [](const Dialog& d) { return static_cast<const seed&>(d).m_seed == seed::kDefaultSeed; }},
    {"threshold not a number", Make<thresh>(), 1002, "high",
     [](const Dialog& d) {
       return static_cast<const thresh&>(d).m_threshold == thresh::kDefaultThreshold;
     }},
    {"mixer alpha too large", Make<Mixer>(), 1002, "99999999999",
     [](const Dialog& d) { return static_cast<const Mixer&>(d).m_alpha == 255; }},
    // A character without a Windows-1252 byte would be stamped as "?".
    {"stamp text outside windows-1252", Make<text>(), 1002, "\u65e5\u672c",
     [](const Dialog& d) { return static_cast<const text&>(d).m_text.empty(); }},
};

class BadDialogInput : public ::testing::TestWithParam<BadField> {};

TEST_P(BadDialogInput, IsRefusedAndTheDialogStaysOpen) {
  const BadField& c = GetParam();
  QtHost host;
  int messages = 0;
  host.SetMessageAnswerForTesting([&messages](const QtHost::MessageRecord&) {
    ++messages;
    return int(kIdOk);
  });
  std::unique_ptr<Dialog> model = c.make();
  bool stayed_open = false;
  host.SetModalDriverForTesting([&](DialogWidget& w) {
    // Controls are found by object name, which is the control id in decimal.
    auto* field = w.findChild<QLineEdit*>(QString::number(c.control));
    auto* ok = w.findChild<QPushButton*>(QString::number(kIdOk));
    EXPECT_NE(field, nullptr) << c.name;
    EXPECT_NE(ok, nullptr) << c.name;
    // Leaves before a null pointer is used; ASSERT macros cannot serve in a lambda that returns
    // int.
    if (!field || !ok) return int(kIdCancel);
    // setText does not consult a validator, so even text that typing would block reaches the
    // field.
    field->setText(c.typed);
    // Some fields refuse through the platform's own message box: close it when it shows.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&messages] {
      if (QWidget* box = QApplication::activeModalWidget();
          box && !qobject_cast<DialogWidget*>(box)) {
        ++messages;
        box->close();
      }
    });
    // Must run before the click: a modal message box would hold click() in its own event loop,
    // where only the timer can close it.
    dismiss.start(10);
    ok->click();
    // A result of 0 also means rejected in Qt, so visibility is needed to show that the window is
    // still open.
    stayed_open = w.isVisible() && w.result() == 0;
    return int(kIdCancel);
  });
  EXPECT_EQ(host.RunModal(*model), kIdCancel);
  EXPECT_TRUE(stayed_open) << c.name;
  EXPECT_GE(messages, 1) << c.name;
  EXPECT_TRUE(c.unchanged(*model)) << c.name;
}

// Test names may not hold spaces or hyphens: "noise above 255" becomes noise_above_255. Names must
// stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Fields, BadDialogInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadField>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace lorvessan
