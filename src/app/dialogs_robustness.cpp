// The "Robustness Report" window: the table coloured by survival, the heat map, "Save HTML...".
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialog_registry.h"
#include "imageops/robustness_dialog.h"
#include "view/image_render.h"

namespace lorvessan {

namespace {

// Reads the whole report while it is built and fills the table, the picture and the notes from it.
// One heat map image serves both the cell colours and the picture below the table.
class RobustnessWidget : public DialogWidget {
 public:
  RobustnessWidget(robustness& m, QWidget* parent) : DialogWidget(m, parent) {
    const RobustnessReport& report = m.m_report;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        "Bit errors of the payload (LSB, DCT) or rise of the pair sums and verdict (patchwork), "
        "after each attack. Green: intact; red: gone; grey: not readable."));
    // One row for each mark, and one column more than there are attacks, because column 0 holds
    // the marked dB. Attack a therefore stands in column a + 1.
    auto* table = new QTableWidget(int(report.marks.size()), int(report.attacks.size()) + 1);
    table->setObjectName("table");
    QStringList columns{"marked dB"};
    for (const std::string& a : report.attacks) columns << QString::fromStdString(a);
    table->setHorizontalHeaderLabels(columns);
    // Rendered before the loop because each cell takes its background from this image.
    const Image map = RobustnessHeatMap(report);
    for (size_t r = 0; r < report.marks.size(); ++r) {
      const RobustnessMarkResult& mark = report.marks[r];
      table->setVerticalHeaderItem(int(r), new QTableWidgetItem(QString::fromStdString(mark.name)));
      // A mark that could not be made says why in its row ("capacity too low").
      auto* db = new QTableWidgetItem(
          mark.embedded ? (mark.psnr ? QString::number(*mark.psnr, 'f', 2) : QString("-"))
                        : QString::fromStdString(mark.error));
      // Column 0 has three cases: the PSNR with two decimals (38.456 shows as 38.46), "-" for an
      // embedded mark without a PSNR, and the error text for a mark that was not embedded.
      table->setItem(int(r), 0, db);
      for (size_t a = 0; a < report.attacks.size(); ++a) {
        const RobustnessCell& cell = report.At(r, a);
        auto* item = new QTableWidgetItem(QString::fromStdString(CellText(mark, cell)));
        item->setToolTip(QString::fromStdString(RobustnessAttackLabel(report.attacks[a])));
        // The heat map's colour of the same cell, so table and picture agree.
        const RGBQuad c = map.GetPixelColor(
            int32_t(2 + a * 26 + 12), int32_t(map.GetHeight() - 1 - (2 + r * 26 + 12)), false);
        // The sampled point follows the heat map's grid: a margin of 2, a pitch of 26 and 12 into
        // the cell. For r = 0, a = 1 that is x = 2 + 26 + 12 = 40 and 14 lines from the top,
        // turned over by GetHeight() - 1. If the grid of the heat map changes, these numbers must
        // change with it.
        item->setBackground(QColor(c.rgbRed, c.rgbGreen, c.rgbBlue));
        table->setItem(int(r), int(a) + 1, item);
      }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Has to come after the loop, since the widths are measured from the items already in the
    // table.
    table->resizeColumnsToContents();
    layout->addWidget(table, 1);
    auto* heat = new QLabel;
    heat->setObjectName("heatmap");
    const QRect whole(0, 0, int(map.GetWidth()), int(map.GetHeight()));
    // scaled() uses fast transformation by default, so each pixel becomes a plain 2 by 2 block and
    // the cell edges stay sharp; the pitch of 26 shows as 52.
    heat->setPixmap(QPixmap::fromImage(RenderImageRect(map, whole))
                        .scaled(whole.width() * 2, whole.height() * 2));
    layout->addWidget(heat);
    for (const RobustnessMarkResult& mark : report.marks) {
      // A mark that was not embedded, or one with a negative threshold, gets no note. The notes
      // share one object name, so findChildren is needed to get them all.
      if (mark.embedded && mark.threshold >= 0) {
        auto* note = new QLabel(QString::fromStdString(mark.name + ": " + DctThresholdNote(mark)));
        note->setObjectName("thresholdNote");
        layout->addWidget(note);
      }
    }
    // The handler keeps a reference to the model, so m has to live as long as the button can be
    // clicked.
    QPushButton* save = HandlerButton(Tr("Save HTML..."), [&m] { m.OnSaveHtml(host()); });
    save->setObjectName(QString::number(robustness::kSaveHtmlControl));
    layout->addWidget(save, 0, Qt::AlignRight);
    resize(900, 420);
  }
};

}  // namespace

LORVESSAN_REGISTER_DIALOG(robustness::kId, robustness, RobustnessWidget);

}  // namespace lorvessan
