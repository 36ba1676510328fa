// The windows of the visible marks, the attacks and PSNR: "Text Watermark", "Image Mixer",
// "Gamma", "Image Rotation", "Uniform Noise" and "PSNR". Each control is named by its control
// number (findChild<QLineEdit*>("1002")).
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "app/icons.h"
#include "imageops/attack_dialogs.h"
#include "imageops/psnr.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan {

namespace {

// The two standard buttons of a modal dialog, OK the default.
QHBoxLayout* OkCancel(QPushButton* ok, QPushButton* cancel) {
  // The buttons arrive with their closing behaviour, and any check, already attached by
  // CloseButton; here they get the default mark, their ids and a shared row.
  ok->setDefault(true);
  return ButtonRow({WithId(ok, kIdOk), WithId(cancel, kIdCancel)});
}

// One button of a group: the control number it is named by, its caption, and the value it stands
// for in the bound field. Control numbers need to be unique within one dialog only: 1024 is
// "Corner" in the text dialog and "Add" in the mixer.
struct RadioDef {
  int control;
  const char* label;
  int value;
};

// A group of radio buttons bound to one field; none is checked while the field holds a value
// that no button stands for (the centre, or no type).
template <class Widget>
QGroupBox* RadioGroup(Widget& widget, const char* title, int& field,
                      std::initializer_list<RadioDef> radios, int columns) {
  auto* group = new QGroupBox(title);
  auto* grid = new QGridLayout(group);
  int i = 0;
  for (const RadioDef& r : radios) {
    auto* radio = Named(new QRadioButton(r.label), r.control);
    radio->setAutoExclusive(false);  // lets "nothing chosen" be shown
    // With Qt's own exclusivity off, this handler provides it: the button that goes on switches
    // its siblings off. Each of those emits toggled(false), which returns at once, so the handlers
    // do not call each other in circles.
    QObject::connect(radio, &QRadioButton::toggled, &widget, [group, radio](bool on) {
      if (!on) return;
      // The siblings are looked up at the moment of the toggle, so buttons that the loop adds
      // after this one are found too.
      for (QRadioButton* other : group->findChildren<QRadioButton*>())
        if (other != radio) other->setChecked(false);
    });
    // This is a free function, so it reaches the dialog's binding through a public
    // BindRadioButton, which every Widget passed in has to provide.
    widget.BindRadioButton(radio, field, r.value);
    // Fills row by row: with two columns the fifth button (i = 4) lands in row 2, column 0.
    grid->addWidget(radio, i / columns, i % columns);
    ++i;
  }
  return group;
}

// Text, colour and position of the stamped text. The fields are bound straight to the model, so
// the model has to outlive the window.
class TextWidget : public DialogWidget {
 public:
  TextWidget(text& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* entry = new QHBoxLayout;
    entry->addWidget(new QLabel(Tr("Enter text:")));
    auto* words = Named(new QLineEdit, 1002);
    entry->addWidget(words, 1);
    QPushButton* copyright =
        WithId(HandlerButton(QString(QChar(0xA9)), [&m] { m.OnCopyright(); }), text::kIdCopyright);
    entry->addWidget(copyright);
    layout->addLayout(entry);

    auto* colour = new QHBoxLayout;
    colour->addWidget(new QLabel(Tr("Choose Color:")));
    colour->addWidget(WithId(HandlerButton(Tr("Color Table"), [&m] { m.OnColorTable(host()); }),
                             text::kIdColorTable));
    // The two arrays run in parallel: entry i of the controls shows entry i of the fields, so a
    // change of order in one needs the same change in the other.
    const std::pair<int, const char*> channels[] = {{1003, "Red"}, {1004, "Green"}, {1005, "Blue"}};
    uint8_t* fields[] = {&m.m_red, &m.m_green, &m.m_blue};
    for (int i = 0; i < 3; ++i) {
      colour->addWidget(new QLabel(channels[i].second));
      // Read-only, so a channel cannot be typed; the person picks the colour through "Color
      // Table".
      auto* value = ReadOnlyEdit(channels[i].first);
      value->setAlignment(Qt::AlignCenter);
      value->setMaximumWidth(DialogUnitsToPixels(24, 0).x());
      colour->addWidget(value);
      BindNumber(value, *fields[i]);
    }
    layout->addLayout(colour);
    layout->addWidget(new QLabel(
        Tr("If the text color matches the image's background, the text color will be changed")));

    QGroupBox* position = RadioGroup(*this, "Position", m.m_position,
                                     {{1012, "UpLeft", kPositionUpLeft},
                                      {1013, "UpRight", kPositionUpRight},
                                      {1014, "DownLeft", kPositionDownLeft},
                                      {1015, "DownRight", kPositionDownRight},
                                      {1024, "Corner ( _| )", kPositionCorner}},
                                     2);
    // The cast holds because RadioGroup gives its box a QGridLayout. Five buttons in two columns
    // take rows 0 to 2, so the note goes into row 3 across both columns; two more buttons would
    // need that row.
    static_cast<QGridLayout*>(position->layout())
        ->addWidget(new QLabel(Tr("Default: Image Center")), 3, 0, 1, 2);
    layout->addWidget(position);
    // An empty text would stamp nothing: OK asks for one and keeps the dialog open.
    layout->addLayout(OkCancel(
        CloseButton(Tr("OK"), kIdOk,
                    [&m, words] {
                      // The test reads the model and not the line edit, so it counts on the typed
                      // text having been moved into m_text before this function runs.
                      if (!m.m_text.empty()) return true;
                      host().MessageBox(Tr("Please enter the text to stamp.").toStdString(), {},
                                        MessageIcon::kExclamation);
                      words->setFocus();
                      return false;
                    }),
        CloseButton(Tr("Cancel"), kIdCancel)));
    Bind(words, m.m_text);
  }
  // Public so that RadioGroup, which stands outside the class, can bind its buttons.
  void BindRadioButton(QRadioButton* radio, int& field, int value) {
    BindRadio(radio, field, value);
  }
};
LORVESSAN_REGISTER_DIALOG(text::kId, text, TextWidget);

// Position, blend type and alpha of the mixer. Both radio groups are bound to separate fields, and
// each handler searches its own box only, so a choice in one leaves the other alone.
class MixerWidget : public DialogWidget {
 public:
  MixerWidget(Mixer& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(RadioGroup(*this, "Position", m.m_position,
                                 {{1012, "UpLeft", kPositionUpLeft},
                                  {1013, "UpRight", kPositionUpRight},
                                  {1014, "DownLeft", kPositionDownLeft},
                                  {1015, "DownRight", kPositionDownRight}},
                                 1));
    groups->addWidget(RadioGroup(*this, "Type", m.m_type,
                                 {{1024, "Add", kMixerAdd},
                                  {1038, "And", kMixerAnd},
                                  {1039, "OR", kMixerOr},
                                  {1040, "Xor", kMixerXor},
                                  {1042, "Sub", kMixerSub},
                                  {1043, "Screen", kMixerScreen}},
                                 2));
    layout->addLayout(groups);
    auto* alpha_box = new QGroupBox(Tr("Alpha Channel"));
    auto* alpha_layout = new QVBoxLayout(alpha_box);
    alpha_layout->addWidget(new QLabel(Tr("[255 - 0]")), 0, Qt::AlignCenter);
    auto* alpha = DigitsEdit(1002, this);
    alpha_layout->addWidget(alpha);
    alpha_layout->addWidget(new QLabel(Tr("Pixel Importance")), 0, Qt::AlignCenter);
    layout->addWidget(alpha_box);
    layout->addLayout(OkCancel(CloseButton(Tr("OK"), kIdOk), CloseButton(Tr("Cancel"), kIdCancel)));
    BindNumber(alpha, m.m_alpha);
  }
  void BindRadioButton(QRadioButton* radio, int& field, int value) {
    BindRadio(radio, field, value);
  }
};
LORVESSAN_REGISTER_DIALOG(Mixer::kId, Mixer, MixerWidget);

// The slider counts in hundredths of the gamma value: position 100 is 1.00 and 500 is 5.00. Slider
// and text field drive each other; the slider leads, and the text is taken from the model after
// the slider has moved.
class LumianceWidget : public DialogWidget {
 public:
  LumianceWidget(lumiance& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QHBoxLayout(this);
    auto* slider = Named(new QSlider(Qt::Vertical), 1058);
    slider->setRange(lumiance::kSliderMin, lumiance::kSliderMax);
    slider->setInvertedAppearance(true);  // 0 at the top, 500 at the bottom
    // Keys and wheel follow the flipped scale: Page Up goes towards the minimum, which is now at
    // the top.
    slider->setInvertedControls(true);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setMinimumHeight(DialogUnitsToPixels(0, 120).y());
    auto* marks = new QVBoxLayout;
    marks->addWidget(new QLabel(Tr("0 -")));
    // The stretches of 1 and 4 put the "1" mark about a fifth of the way down, where position 100
    // of 500 lies.
    marks->addStretch(1);
    marks->addWidget(new QLabel(Tr("1 -")));
    marks->addStretch(4);
    marks->addWidget(new QLabel(Tr("5 -")));
    layout->addLayout(marks);
    layout->addWidget(slider);
    auto* side = new QVBoxLayout;
    // The value may also be typed: a number from 0 to 5 moves the slider there.
    auto* gamma = Named(new QLineEdit, 1002);
    gamma->setAlignment(Qt::AlignCenter);
    gamma->setValidator(new QDoubleValidator(0.0, 5.0, 2, gamma));
    gamma->setAccessibleName(Tr("Gamma"));
    side->addWidget(gamma);
    side->addStretch(1);
    QPushButton* set = WithId(CloseButton(Tr("Set"), kIdOk), kIdOk);
    set->setDefault(true);
    side->addWidget(set);
    layout->addLayout(side);
    Bind(slider, m.m_slider);
    // The field is not bound to the model, so it gets its first text here and later ones from the
    // handlers below.
    gamma->setText(QString::fromStdString(m.GammaText()));
    connect(slider, &QSlider::valueChanged, this, [this, &m, gamma](int position) {
      // The model has to take the new position first, because the text on the next line is read
      // from it.
      RunHandler([&m, position] { m.OnSliderMoved(position); });
      // While the person types, the field is left alone. Otherwise the "2" of "2.5" would move the
      // slider to 200 and the text would be rewritten under the cursor.
      if (!gamma->hasFocus()) gamma->setText(QString::fromStdString(m.GammaText()));
    });
    // textEdited reports typing but not setText, so the text written by the slider handler does
    // not come back here.
    connect(gamma, &QLineEdit::textEdited, this, [slider](const QString& text) {
      bool ok = false;
      const double value = text.toDouble(&ok);
      // The validator lets unfinished input stand, so number and range are tested again; an empty
      // field leaves the slider where it is. Rounding matters: 2.3 * 100.0 comes out just below
      // 230, and a plain cast would give 229.
      if (ok && value >= 0.0 && value <= 5.0) slider->setValue(int(std::lround(value * 100.0)));
    });
    // Once editing ends, the typed text is replaced by the model's own form of the value, which
    // the slider handler skipped while the field had the focus.
    connect(gamma, &QLineEdit::editingFinished, this,
            [&m, gamma] { gamma->setText(QString::fromStdString(m.GammaText())); });
  }
};
LORVESSAN_REGISTER_DIALOG(lumiance::kId, lumiance, LumianceWidget);

// The angle is not bound: it is written into the field once, and read back when OK is pressed.
class RotateWidget : public DialogWidget {
 public:
  RotateWidget(rotate& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Tr("Enter rotation angle"));
    auto* inside = new QVBoxLayout(group);
    auto* angle = Named(new QLineEdit, 1002);
    angle->setAlignment(Qt::AlignCenter);
    // Six significant digits without trailing zeros: 45 shows as "45", not "45.000000".
    angle->setText(QString::number(double(m.m_angle), 'g', 6));
    inside->addWidget(angle);
    layout->addWidget(group);
    // The field keeps the dialog open until it holds a number.
    auto accept = [this, &m, angle] {
      // The text is handed to the model here, and the result decides whether the dialog may close.
      if (m.SetAngleText(angle->text().toStdString())) return true;
      host().MessageBox("Please enter a number.", windowTitle().toStdString(),
                        MessageIcon::kExclamation);
      return false;
    };
    // Cancel gets no check, so it closes with whatever the field holds and the text is dropped.
    layout->addLayout(
        OkCancel(CloseButton(Tr("OK"), kIdOk, accept), CloseButton(Tr("Cancel"), kIdCancel)));
  }
};
LORVESSAN_REGISTER_DIALOG(rotate::kId, rotate, RotateWidget);

// One bound number; the binding does the range check, so OK needs no function of its own as in the
// rotation dialog.
class NoiseWidget : public DialogWidget {
 public:
  NoiseWidget(noise& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(Tr("Enter level:"));
    auto* inside = new QVBoxLayout(group);
    auto* level = DigitsEdit(1002, this);
    inside->addWidget(level);
    inside->addWidget(new QLabel(Tr("0: No noise")));
    inside->addWidget(new QLabel(Tr("255: Lot of noise")));
    layout->addWidget(group);
    layout->addLayout(OkCancel(CloseButton(Tr("OK"), kIdOk), CloseButton(Tr("Cancel"), kIdCancel)));
    BindNumber(level, m.m_level);  // above 255 is refused and the dialog stays open
  }
};
LORVESSAN_REGISTER_DIALOG(noise::kId, noise, NoiseWidget);

// Shows results only. Nothing is bound and the texts are set once, so the model must hold both
// names and the PSNR value before the window is built.
class PsnrWidget : public DialogWidget {
 public:
  PsnrWidget(psnr& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    heading->addWidget(icon);
    heading->addWidget(new QLabel(Tr("Peak Signal to Noise Ratio")), 1);
    layout->addLayout(heading);
    auto* names = new QGridLayout;
    auto* current = ReadOnlyEdit(1002);
    auto* original = ReadOnlyEdit(1003);
    names->addWidget(new QLabel(Tr("Current image:")), 0, 0);
    names->addWidget(current, 0, 1);
    names->addWidget(new QLabel(Tr("Original image:")), 1, 0);
    names->addWidget(original, 1, 1);
    layout->addLayout(names);
    auto* result = new QGroupBox(Tr("Result"));
    auto* row = new QHBoxLayout(result);
    row->addWidget(new QLabel(Tr("PSNR value:")));
    auto* value = ReadOnlyEdit(1004);
    value->setAlignment(Qt::AlignRight);
    row->addWidget(value, 1);
    row->addWidget(new QLabel(Tr("dBs")));
    layout->addWidget(result);
    // File names come from the file system: shown in its encoding. Only the close box ends it.
    current->setText(QFile::decodeName(QByteArray::fromStdString(m.m_current)));
    original->setText(QFile::decodeName(QByteArray::fromStdString(m.m_original)));
    value->setText(QString::fromStdString(m.PsnrText()));
  }
};
LORVESSAN_REGISTER_DIALOG(psnr::kId, psnr, PsnrWidget);

}  // namespace

}  // namespace lorvessan
