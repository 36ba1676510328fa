// The windows of the application shell: the About box, "Technical Details", the text reader,
// the Image Information panel, the quick-command window and "Pixel Info". Each control is
// named by its control number, so tests find it as findChild<QLineEdit*>("1002").

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "document/pixelcolor.h"
#include "imageops/iminfo.h"
#include "ui/aboutdlg.h"
#include "ui/quickmenu.h"
#include "ui/technical.h"
#include "ui/textr.h"

namespace lorvessan {

namespace {

// The program icon is drawn at 64 pixels and scaled down to 32 here. The label has no parent until
// the caller puts it in a layout.
QLabel* IconLabel() {
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  return icon;
}

// Stacks the heading, the licence, the feedback form and OK. The feedback handler receives the
// whole model and not the fields, so the name and comments reach it through the bindings made at
// the end, and its answer is shown through m_status.
class AboutWidget : public DialogWidget {
 public:
  AboutWidget(CAboutDlg& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(IconLabel());
    auto* title = new QVBoxLayout;
    title->addWidget(new QLabel(Tr("<b>Lorvessan</b>")));
    title->addWidget(new QLabel(Tr("Digital imaging and Watermarking")));
    title->addWidget(new QLabel(Tr("Version ") + QString(LORVESSAN_VERSION)));
    head->addLayout(title, 1);
    layout->addLayout(head);

    auto* licence = new QGroupBox(Tr("Licence"));
    auto* licence_text = new QLabel(
        "This program is free software under the GNU General Public License, version 3 or (at "
        "your option) any later version (GPL-3.0-or-later): you may share and change it under "
        "its terms. It comes without any warranty: keep copies of the images you mark.\n\n"
        "Built on Qt, FFTW, libcurl, libpng, libjpeg-turbo, giflib, libtiff, OpenJPEG, zlib, "
        "libdeflate, FreeType, fontconfig, libsodium, SQLite, PostgreSQL's libpq, xxHash, "
        "nlohmann/json and CLI11, each under its own licence.");
    licence_text->setObjectName("licence");
    // Without wrapping, each paragraph of the licence would be one long line and would set the
    // width of the whole window.
    licence_text->setWordWrap(true);
    (new QVBoxLayout(licence))->addWidget(licence_text);
    layout->addWidget(licence);

    auto* feedback = new QGroupBox(Tr("Feedback"));
    auto* form = new QVBoxLayout(feedback);
    form->addWidget(new QLabel(Tr("Say your opinion ...")));
    form->addWidget(new QLabel(Tr("Your name:")));
    auto* name = Named(new QLineEdit, CAboutDlg::kIdcName);
    form->addWidget(name);
    form->addWidget(new QLabel(Tr("Your comments:")));
    auto* comments = Named(new QPlainTextEdit, CAboutDlg::kIdcComments);
    comments->setMinimumHeight(80);
    form->addWidget(comments);
    auto* buttons = new QHBoxLayout;
    // "Send" belongs to the feedback sender; it stays disabled until one is registered.
    ButtonHandler send = FindButtonHandler(CAboutDlg::kId, CAboutDlg::kIdcSend);
    // The handler is looked up once, when the window is built, and copied into the click function.
    // One registered later is not seen until the window is built again. The test inside guards a
    // call on an empty handler.
    QPushButton* send_button = HandlerButton(Tr("Send"), [this, send, &m] {
      if (send) send(m, host());
    });
    send_button->setObjectName(QString::number(CAboutDlg::kIdcSend));
    send_button->setEnabled(send != nullptr);
    buttons->addWidget(send_button);
    auto* status = ReadOnlyEdit(CAboutDlg::kIdcStatus);
    // Wide enough for the longest status the sender writes, so it is never cut.
    int widest = 0;
    // Measures both texts in the field's own font, so the width follows the user's font size. A
    // new, longer status text has to be added to this list to be counted.
    for (const char* text : {"No comments or name..", "Feedback uploaded.."})
      widest = std::max(widest, status->fontMetrics().horizontalAdvance(QString::fromUtf8(text)));
    // Four average characters are added to the text width to leave room for the frame and margins
    // of the field.
    status->setMinimumWidth(widest + 4 * status->fontMetrics().averageCharWidth());
    status->setAccessibleName(Tr("Feedback status"));
    buttons->addWidget(status, 1);
    // Clear works on the model and touches no field directly; what the fields show depends on the
    // bindings below.
    QPushButton* clear = HandlerButton(Tr("Clear"), [&m] { m.OnClear(); });
    clear->setObjectName(QString::number(CAboutDlg::kIdcClear));
    buttons->addWidget(clear);
    form->addLayout(buttons);
    layout->addWidget(feedback);

    layout->addWidget(new QLabel(Tr("Written for people who mark their pictures.")));
    QPushButton* ok = CloseButton(Tr("OK"), kIdOk);
    ok->setObjectName("1");
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);

    Bind(name, m.m_name);
    Bind(comments, m.m_comments);
    Bind(status, m.m_status);
  }
};
LORVESSAN_REGISTER_DIALOG(CAboutDlg::kId, CAboutDlg, AboutWidget);

// Takes its words from the technical class and makes one wrapped label for each paragraph. The
// work lies in the heights: a wrapped label's height depends on its width, so the minimum heights
// are worked out last, from the smallest width the window may have.
class TechnicalWidget : public DialogWidget {
 public:
  TechnicalWidget(technical& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(technical::kGroup);
    auto* text = new QVBoxLayout(group);
    for (const char* paragraph : technical::Paragraphs()) {
      auto* label = new QLabel(QString::fromUtf8(paragraph));
      label->setWordWrap(true);
      text->addWidget(label);
    }
    layout->addWidget(group);
    // The list of libraries is longer than the box is wide.
    auto* footer = new QLabel(technical::kFooter);
    footer->setWordWrap(true);
    layout->addWidget(footer);
    QPushButton* ok = CloseButton(Tr("OK"), kIdOk);
    ok->setObjectName("1");
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    // The width is fixed and the height follows the wrapped paragraphs: a fixed height cut
    // them off mid-line.
    setMinimumWidth(DialogUnitsToSize(282, 0).width());
    // Keeps the window from being made smaller than the minimum size of its contents, which
    // includes the label heights set below.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Must run after the paragraphs are in the group, since only the group's children are
    // searched; the footer is not among them. The 40 pixels allow for margins. A wider window
    // needs no more lines than this narrowest width, so the minimum still suffices.
    for (QLabel* label : group->findChildren<QLabel*>())
      label->setMinimumHeight(label->heightForWidth(DialogUnitsToSize(282, 0).width() - 40));
  }
};
LORVESSAN_REGISTER_DIALOG(technical::kId, technical, TechnicalWidget);

// The text can be edited, while the file name, the count and the status are read-only. Changes
// reach the model through the bindings, and "Make x8" asks the model to do the work.
class TextReaderWidget : public DialogWidget {
 public:
  TextReaderWidget(textr& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(IconLabel());
    head->addWidget(new QLabel(Tr("Text Reader")), 1);
    layout->addLayout(head);
    // Enter starts a new line; line breaks are the file's own bytes.
    auto* text = Named(new QPlainTextEdit, textr::kIdcText);
    // Without wrapping, a line on the screen is a line of the text, and a long one is reached by
    // scrolling.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setMinimumSize(420, 260);
    layout->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Tr("File:")));
    auto* file = ReadOnlyEdit(textr::kIdcFile, true);
    row->addWidget(file, 1);
    row->addWidget(new QLabel(Tr("Characters")));
    auto* count = ReadOnlyEdit(textr::kIdcCount, true);
    // The count needs few digits, so it is kept narrow and the file name, with its stretch of 1,
    // gets the rest of the row.
    count->setMaximumWidth(90);
    row->addWidget(count);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    QPushButton* make_x8 = HandlerButton(Tr("Make x8"), [&m] { m.OnMakeX8(); });
    make_x8->setObjectName(QString::number(textr::kIdcMakeX8));
    buttons->addWidget(make_x8);
    auto* status = ReadOnlyEdit(textr::kIdcStatus);
    buttons->addWidget(status, 1);
    // Saving is not done in this widget: the button closes the window with kIdOk, and the edited
    // text is left in the model.
    QPushButton* save = CloseButton(Tr("Save"), kIdOk);
    save->setObjectName("1");
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // Qt's text document keeps lines as blocks and hands them back with a bare line feed, so
    // "a\r\nb" would shrink from 4 characters to 3. The extra argument asks the binding to keep
    // the file's own breaks.
    Bind(text, m.m_text, LineBreaks::kFileOwn);
    Bind(file, m.m_file);
    BindNumber(count, m.m_count);
    Bind(status, m.m_status);
  }
};
LORVESSAN_REGISTER_DIALOG(textr::kId, textr, TextReaderWidget);

// A panel meant to stay open beside the images: it has no buttons, and all its fields are
// read-only and follow the model through the bindings.
class ImageInfoWidget : public DialogWidget {
 public:
  ImageInfoWidget(ImInfo& m, QWidget* parent) : DialogWidget(m, parent) {
    // Showing the panel must not take the keyboard from the window the user is working in. The
    // quick-command window and "Pixel Info" set the same attribute.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The grid has five columns: labels in column 0 and values in 1 to 4. The path spans 4 columns
    // and the memory box all 5, so a further column would mean changing those spans too.
    auto* layout = new QGridLayout(this);
    auto* path = ReadOnlyEdit(ImInfo::kFilePathControl);
    auto* width = ReadOnlyEdit(ImInfo::kWidthControl, true);
    auto* height = ReadOnlyEdit(ImInfo::kHeightControl, true);
    auto* size = ReadOnlyEdit(ImInfo::kMemorySizeControl, true);
    auto* bpp = ReadOnlyEdit(ImInfo::kBitsPerPixelControl, true);
    auto* type = ReadOnlyEdit(ImInfo::kColorTypeControl);
    layout->addWidget(new QLabel(Tr("FilePath:")), 0, 0);
    layout->addWidget(path, 0, 1, 1, 4);
    layout->addWidget(new QLabel(Tr("Pixels:")), 1, 0);
    layout->addWidget(width, 1, 1);
    layout->addWidget(new QLabel(Tr("X")), 1, 2, Qt::AlignCenter);
    layout->addWidget(height, 1, 3);
    auto* memory = new QGroupBox(Tr("Memory Used"));
    auto* memory_row = new QHBoxLayout(memory);
    memory_row->addWidget(new QLabel(Tr("File Size:")));
    memory_row->addWidget(size, 1);
    memory_row->addWidget(new QLabel(Tr("Bytes")));
    layout->addWidget(memory, 2, 0, 1, 5);
    layout->addWidget(new QLabel(Tr("Compression:")), 3, 0);
    layout->addWidget(bpp, 3, 1);
    layout->addWidget(new QLabel(Tr("bits per pixel")), 3, 2, 1, 2);
    layout->addWidget(new QLabel(Tr("(bpp)")), 4, 1, Qt::AlignCenter);
    layout->addWidget(new QLabel(Tr("Color Type:")), 5, 0);
    layout->addWidget(type, 5, 1, 1, 4);
    // A fixed starting place, given in dialog units. "Pixel Info" starts at the same 500 across
    // but at 180 down, so it opens lower on the screen.
    move(DialogUnitsToPixels(500, 40));

    BindFileName(path, m.m_filepath);
    BindNumber(width, m.m_width);
    BindNumber(height, m.m_height);
    BindNumber(size, m.m_size);
    BindNumber(bpp, m.m_bpp);
    Bind(type, m.m_colortype);
  }
};
LORVESSAN_REGISTER_DIALOG(ImInfo::kId, ImInfo, ImageInfoWidget);

// Turns the flat list of quick buttons into nested boxes in one pass. A new box starts when the
// group or subgroup name changes, and the `buttons` pointer holds the row that takes the next
// button. The finished groups are then spread over rows.
class QuickMenuWidget : public DialogWidget {
 public:
  QuickMenuWidget(quickmenu& m, QWidget* parent) : DialogWidget(m, parent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    std::vector<QGroupBox*> groups;
    QGroupBox* group = nullptr;
    QGroupBox* subgroup = nullptr;
    QHBoxLayout* group_row = nullptr;
    QHBoxLayout* buttons = nullptr;
    QString group_name, subgroup_name;
    for (const QuickButton& b : quickmenu::Buttons()) {
      // Only the previous group name is compared, so entries of one group must stand next to each
      // other: the order A, B, A makes three boxes, not two.
      if (!group || group_name != b.group) {
        group_name = b.group;
        group = new QGroupBox(group_name);
        group_row = new QHBoxLayout(group);
        group_row->setContentsMargins(4, 2, 4, 4);
        group_row->setSpacing(4);
        groups.push_back(group);
        // Forgetting the subgroup here lets the next group open its own box even when its first
        // subgroup has the same name as the last one.
        subgroup = nullptr;
        subgroup_name.clear();
        // Buttons go straight into the group's row until an entry names a subgroup.
        buttons = group_row;
      }
      // An empty string means no subgroup; the pointer itself must not be null, as its first
      // character is read. The row stays on the last subgroup until the group changes, so entries
      // without a subgroup belong at the start of their group.
      if (*b.subgroup && (!subgroup || subgroup_name != b.subgroup)) {
        subgroup_name = b.subgroup;
        subgroup = new QGroupBox(subgroup_name);
        buttons = new QHBoxLayout(subgroup);
        buttons->setContentsMargins(4, 2, 4, 4);
        buttons->setSpacing(2);
        group_row->addWidget(subgroup);
      }
      // The buttons carry command numbers; a click is routed like the menu item.
      auto* button = new QPushButton(b.text);
      button->setObjectName(QString::number(b.command));
      // Push buttons in a dialog are auto-default in Qt, so Enter could otherwise set off
      // whichever command has the focus.
      button->setAutoDefault(false);
      // Small buttons, as on the original palette: just wider than their text.
      button->setFixedWidth(button->fontMetrics().horizontalAdvance(b.text) + 18);
      // The number is copied so that the click function does not depend on the list entry, which
      // is out of reach once the loop has moved on.
      const int command = b.command;
      connect(button, &QPushButton::clicked, this,
              [this, command] { SendPanelCommand(command, this); });
      buttons->addWidget(button);
    }
    // Called only when all buttons are in place, because the size hint of a group depends on them.
    LayOutInRows(groups);
    move(DialogUnitsToPixels(40, 330));
  }

 private:
  // The groups side by side while they fit the screen's width, else in as many rows as they
  // need (a large text scale made one row wider than the screen).
  void LayOutInRows(const std::vector<QGroupBox*>& groups) {
    constexpr int kMargin = 6, kSpacing = 6;
    // The window gets its layout only now. The groups had no parent until here and receive the
    // window as parent through the rows.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The usable width less both margins and a reserve of 16: a screen of 1920 leaves 1892. With
    // no screen, the value 1048576 stands for no limit, so everything goes into one row.
    const int room = (screen ? screen->availableGeometry().width() : 1 << 20) - 2 * kMargin - 16;
    QHBoxLayout* row = nullptr;
    int used = 0;
    for (QGroupBox* g : groups) {
      const int width = g->sizeHint().width();
      // With a room of 1892 and groups of 900, 900 and 300, the first two use 900 + 6 + 900 =
      // 1806. The third would make 2112, so it starts a new row. A group wider than the room still
      // gets a row to itself.
      if (!row || (used > 0 && used + kSpacing + width > room)) {
        row = new QHBoxLayout;
        row->setSpacing(kSpacing);
        layout->addLayout(row);
        used = 0;
      } else {
        // The gap is counted only between two groups, as the first in a row has none before it.
        used += kSpacing;
      }
      row->addWidget(g);
      used += width;
    }
    // The stretch holds the last row, often a short one, to the left so that its groups are not
    // pulled wide. The pointer is null when there were no groups at all.
    if (row) row->addStretch(1);
  }
};
LORVESSAN_REGISTER_DIALOG(quickmenu::kId, quickmenu, QuickMenuWidget);

// Five read-only numbers, each bound to its own member, so the panel can follow the model without
// being built again for each pixel.
class PixelInfoWidget : public DialogWidget {
 public:
  PixelInfoWidget(pixelcolor& m, QWidget* parent) : DialogWidget(m, parent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QHBoxLayout(this);
    auto* colours = new QGroupBox(Tr("Color Values:"));
    auto* colour_form = new QFormLayout(colours);
    auto* red = ReadOnlyEdit(pixelcolor::kRedControl, true);
    auto* green = ReadOnlyEdit(pixelcolor::kGreenControl, true);
    auto* blue = ReadOnlyEdit(pixelcolor::kBlueControl, true);
    colour_form->addRow("Red:", red);
    colour_form->addRow("Green:", green);
    colour_form->addRow("Blue:", blue);
    layout->addWidget(colours);
    auto* position = new QGroupBox(Tr("Position:"));
    auto* position_form = new QFormLayout(position);
    auto* x = ReadOnlyEdit(pixelcolor::kXControl, true);
    auto* y = ReadOnlyEdit(pixelcolor::kYControl, true);
    position_form->addRow("X:", x);
    position_form->addRow("Y:", y);
    layout->addWidget(position);
    // Moved before it is shown, so the panel appears at this place at once and does not jump.
    move(DialogUnitsToPixels(500, 180));

    BindNumber(red, m.m_red);
    BindNumber(green, m.m_green);
    BindNumber(blue, m.m_blue);
    BindNumber(x, m.m_x);
    BindNumber(y, m.m_y);
  }
};
LORVESSAN_REGISTER_DIALOG(pixelcolor::kId, pixelcolor, PixelInfoWidget);

}  // namespace

}  // namespace lorvessan
