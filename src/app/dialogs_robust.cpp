// The windows of the robust mark: "Robust [Blind] Watermark" (identifier, key twice, target
// PSNR), "Robust [Blind] Key" and the result box. Each control is named by its control number
// (findChild<QLineEdit*>("1300")). The key fields are masked and keep the key as typed.

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "watermark/robust_dialogs.h"

namespace lorvessan {

namespace {

// Password echo hides only what is drawn: text() still returns the characters typed, so whatever
// reads the field gets the real key.
QLineEdit* MaskedKeyEdit(int control) {
  auto* edit = Named(new QLineEdit, control);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// OK and Cancel, OK the default button.
class OkCancelWidget : public DialogWidget {
 protected:
  using DialogWidget::DialogWidget;
  // The row is returned without a place in the window; the caller has to add it to its own layout,
  // after the form, so that the buttons stand below the fields.
  QHBoxLayout* OkCancel() {
    QPushButton* ok = WithId(CloseButton("OK", kIdOk), kIdOk);
    // As the default button, OK is pressed by Enter while the cursor is in one of the line edits.
    ok->setDefault(true);
    return ButtonRow({ok, WithId(CloseButton("Cancel", kIdCancel), kIdCancel)});
  }
};

// Lays out the form first and binds the main fields to the model's members at the end. The
// catalogue rows exist only when the model offers a record, so code that looks for those controls
// must allow for their absence.
class RobustEmbedWidget : public OkCancelWidget {
 public:
  RobustEmbedWidget(robustembed& m, QWidget* parent) : OkCancelWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* id = Named(new QLineEdit, robustembed::kIdcId);
    // Sixteen characters fit the longer of the two forms, the hexadecimal one. The limit alone
    // does not tell the forms apart: a text of 9 to 15 characters can still be typed.
    id->setMaxLength(16);
    id->setPlaceholderText("16 hexadecimal digits or 8 characters");
    auto* key = MaskedKeyEdit(robustembed::kIdcKey);
    auto* rekey = MaskedKeyEdit(robustembed::kIdcReenteredKey);
    auto* psnr = Named(new QLineEdit, robustembed::kIdcPsnr);
    form->addRow("Identifier:", id);
    form->addRow("Key:", key);
    form->addRow("Re-enter key:", rekey);
    form->addRow("Target PSNR (30 to 50 dB):", psnr);
    // Decided once, while the window is built: changing m_offer_record afterwards neither adds nor
    // removes rows.
    if (m.m_offer_record) {
      // Replaces the placeholder set above, so "auto" is suggested only where the catalogue rows
      // are shown.
      id->setPlaceholderText("auto, 16 hexadecimal digits or 8 characters");
      auto* owner = Named(new QLineEdit, robustembed::kIdcOwner);
      auto* rights = Named(new QLineEdit, robustembed::kIdcRights);
      auto* note = Named(new QLineEdit, robustembed::kIdcNote);
      auto* record = Named(new QCheckBox(Tr("Record in the catalogue")), robustembed::kIdcRecord);
      form->addRow("Owner:", owner);
      form->addRow("Rights:", rights);
      form->addRow("Note:", note);
      form->addRow(record);
      // These bindings stand inside the block because the pointers live only here. Without the
      // rows, the four members are bound to nothing in this window.
      Bind(owner, m.m_owner);
      Bind(rights, m.m_rights);
      Bind(note, m.m_note);
      Bind(record, m.m_record);
    }
    layout->addLayout(form);
    layout->addLayout(OkCancel());
    // Only the width is set, so 0 is passed for the height and the x part alone is read; the
    // layout finds the height from the rows.
    setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    Bind(id, m.m_id);
    // The two entries go to separate members, so both texts are kept apart for a comparison; this
    // widget makes none itself.
    Bind(key, m.m_key);
    Bind(rekey, m.m_rekey);
    Bind(psnr, m.m_psnr);
  }
};
// The widget class lies in the unnamed namespace and cannot be named from another source file, so
// its registration has to stand here, after the class.
LORVESSAN_REGISTER_DIALOG(robustembed::kId, robustembed, RobustEmbedWidget);

// Asks for the key once, where the embedding window asks twice, so there is a single member to
// bind.
class RobustKeyWidget : public OkCancelWidget {
 public:
  RobustKeyWidget(robustkey& m, QWidget* parent) : OkCancelWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* key = MaskedKeyEdit(robustkey::kIdcKey);
    form->addRow("Key:", key);
    layout->addLayout(form);
    layout->addLayout(OkCancel());
    setMinimumWidth(DialogUnitsToPixels(180, 0).x());
    Bind(key, m.m_key);
  }
};
LORVESSAN_REGISTER_DIALOG(robustkey::kId, robustkey, RobustKeyWidget);

// Needs no choice from the user, so it derives from DialogWidget directly and has one button. The
// values stand in read-only fields.
class RobustResultWidget : public DialogWidget {
 public:
  RobustResultWidget(robustresult& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* identifier = ReadOnlyEdit(robustresult::kIdcIdentifier, true);
    auto* score = ReadOnlyEdit(robustresult::kIdcScore);
    auto* angle = ReadOnlyEdit(robustresult::kIdcAngle);
    auto* scale = ReadOnlyEdit(robustresult::kIdcScale);
    form->addRow("Identifier:", identifier);
    form->addRow("Score:", score);
    form->addRow("Angle (degrees):", angle);
    form->addRow("Scale:", scale);
    if (m.m_catalogued) {
      // Each pair holds the address of a model member, not a copy. The array ends with the block,
      // but the strings belong to m, so the bindings are made to the members themselves.
      const std::pair<int, std::string*> fields[] = {{robustresult::kIdcOwner, &m.m_owner},
                                                     {robustresult::kIdcRights, &m.m_rights},
                                                     {robustresult::kIdcCreated, &m.m_created},
                                                     {robustresult::kIdcSource, &m.m_source},
                                                     {robustresult::kIdcCatalogue, &m.m_catalogue}};
      // Matched to the array above by index: i = 2 puts "Marked:" before m_created. A new row
      // needs an entry at the same place in both arrays, as the loop counts only the first.
      const char* labels[] = {"Owner:", "Rights:", "Marked:", "Source:", "Catalogue:"};
      for (size_t i = 0; i < std::size(fields); ++i) {
        auto* edit = ReadOnlyEdit(fields[i].first);
        form->addRow(labels[i], edit);
        Bind(edit, *fields[i].second);
      }
    }
    layout->addLayout(form);
    // The one button carries the cancel number, so a caller must not take that number here for a
    // refusal.
    QPushButton* close = WithId(CloseButton("Close", kIdCancel), kIdCancel);
    close->setDefault(true);
    layout->addLayout(ButtonRow({close}));
    setMinimumWidth(DialogUnitsToPixels(200, 0).x());
    Bind(identifier, m.m_identifier);
    Bind(score, m.m_score);
    Bind(angle, m.m_angle);
    Bind(scale, m.m_scale);
  }
};
LORVESSAN_REGISTER_DIALOG(robustresult::kId, robustresult, RobustResultWidget);

}  // namespace

}  // namespace lorvessan
