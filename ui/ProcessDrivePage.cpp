/*
 * Shows a running scan: bar, line of figures and list of found files. The constructor builds the
 * widgets and wraps the bar and list in views for the scanner to write to. Each position set on
 * the bar view comes back through OnPosition to ShowProgressLine, which draws figures only between
 * Begin and End.
 */
#include "ProcessDrivePage.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiskBuffer.h"
#include "PageParts.h"
#include "ProgressText.h"
#include "ReportList.h"

namespace {
// How often the line of figures under the bar is refreshed.
constexpr qint64 ProgressLineEveryMs = 250;
}  // namespace

TProcessDrivePage::TProcessDrivePage(QWidget* Parent) : QWidget(Parent) {
  QWidget* content = ScrollingPage(this, "tsInProgress");
  auto* page = new QVBoxLayout(content);
  gbScan = Group(content, "gbScan", "Scan In  Progress, Please Wait...");
  page->addWidget(gbScan);
  auto* column = new QVBoxLayout(gbScan);
  column->addWidget(Caption(gbScan, "Label1", "Progress"));
  pbProgress = Make<QProgressBar>(gbScan, "pbProgress");
  pbProgress->setTextVisible(false);
  column->addWidget(pbProgress);
  lblProgress = Note(gbScan, "lblProgress");
  column->addWidget(lblProgress);
  column->addWidget(Caption(gbScan, "Label2", "Found Files"));
  lvFoundFiles = MakeReportList(gbScan, "lvFoundFiles",
                                {{"File Number", 75}, {"File Type", 200}, {"File Size (kb)", 100}, {"Start Byte", 90}});
  column->addWidget(lvFoundFiles, 1);
  btnStop = Button(gbScan, "btnStop", "&Stop");
  btnStop->setToolTip("Stop the scan and show the files found so far (Esc)");
  column->addLayout(Row({btnStop}, 0));
  TabOrder({lvFoundFiles, btnStop});

  // The views hold references to the widgets, so they are made after them.
  FProgressView = std::make_unique<TQtProgressBar>(*pbProgress);
  FProgressView->OnPosition = [this](int64_t Sector) { ShowProgressLine(Sector); };
  // Rejoining counts go straight to the label, without the time limit that ShowProgressLine
  // applies.
  FProgressView->OnRejoining = [this](uint64_t Done, uint64_t Total) {
    lblProgress->setText(QString::fromStdString(RejoinText(Done, Total)));
  };
  FFoundView = std::make_unique<TQtFoundList>(*lvFoundFiles);
}

void TProcessDrivePage::Begin(const TDiskBuffer* Buffer) {
  lvFoundFiles->clear();
  // The row count feeds the figures, so it must go back to zero together with the cleared list.
  FFoundView->Reset();
  lblProgress->clear();
  FBuffer = Buffer;
  if (FBuffer == nullptr) return;
  btnStop->setEnabled(true);
  FClock.start();
  // -1 means no line drawn yet, which lets the first one through at once.
  FLastLineMs = -1;
  ShowProgressLine(1);
}

void TProcessDrivePage::End() {
  FFoundView->Flush();  // the last row found, in view
  // From here a late position report is ignored instead of reading a buffer that the page does not
  // own.
  FBuffer = nullptr;
  btnStop->setEnabled(false);
}

void TProcessDrivePage::ShowProgressLine(int64_t Sector) {
  if (FBuffer == nullptr) return;
  const qint64 now = FClock.elapsed();
  const bool last = Sector >= FProgressView->Max();
  // After a line at 1000 ms, a report at 1200 ms is dropped and one at 1250 ms is drawn. A
  // position at or past the maximum is always drawn, so the final figures are not lost.
  if (!last && FLastLineMs >= 0 && now - FLastLineMs < ProgressLineEveryMs) return;
  FLastLineMs = now;
  const TScanProgress progress{Sector, FBuffer->TotalSectors(), FBuffer->SectorSize(),
                               static_cast<double>(now) / 1000, static_cast<uint64_t>(FFoundView->Rows())};
  lblProgress->setText(QString::fromStdString(ProgressText(progress)));
}
