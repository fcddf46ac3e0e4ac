/*
 * Shows a recovery as it runs, without writing any files itself. Begin empties the page and sets
 * the progress bar for the number of files to come, Add puts in one row per file and moves the bar
 * on, and Finish turns the counts into a summary. The calls have to come in that order, because
 * Add keeps the tallies of failed and damaged files that Finish subtracts and reports. Between
 * Begin and Finish the Stop button is the one enabled; afterwards it gives way to the other three.
 */
#include "SavingFilesPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "PageParts.h"
#include "ReportList.h"
#include "RowText.h"

TSavingFilesPage::TSavingFilesPage(QWidget* Parent) : QWidget(Parent) {
  QWidget* content = ScrollingPage(this, "tsSaveFiles");
  auto* page = new QVBoxLayout(content);
  gbRecovering = Group(content, "gbRecovering", "Recovering Please Wait..");
  page->addWidget(gbRecovering);
  auto* column = new QVBoxLayout(gbRecovering);
  column->addWidget(Caption(gbRecovering, "Label5", "Progress"));
  pbRecoverProgress = Make<QProgressBar>(gbRecovering, "pbRecoverProgress");
  column->addWidget(pbRecoverProgress);
  lblRecoverSummary = Note(gbRecovering, "lblRecoverSummary");
  lblRecoverSummary->hide();
  column->addWidget(lblRecoverSummary);
  column->addWidget(Caption(gbRecovering, "Label6", "Recovered Info"));
  lvRecovering = MakeReportList(gbRecovering, "lvRecovering", {{"File #", 50}, {"File Name", 400}, {"SHA-256", 160}});
  column->addWidget(lvRecovering, 1);
  btnStopRecovery = Button(gbRecovering, "btnStopRecovery", "&Stop");
  btnStopRecovery->setToolTip("Stop after the file being written (Esc)");
  btnStopRecovery->setEnabled(false);
  btnOpenFolder = Button(gbRecovering, "btnOpenFolder", "&Open Folder");
  btnOpenFolder->setEnabled(false);
  btnBackToFiles = Button(gbRecovering, "btnBackToFiles", "&Back to Files");
  btnBackToFiles->setEnabled(false);
  btnMainMenu = Button(gbRecovering, "btnMainMenu", "&Main Menu");
  btnMainMenu->setEnabled(false);
  column->addLayout(Row({btnStopRecovery, btnOpenFolder, btnBackToFiles, btnMainMenu}, 2));
  TabOrder({lvRecovering, btnStopRecovery, btnOpenFolder, btnBackToFiles, btnMainMenu});
}

void TSavingFilesPage::Clear() {
  lvRecovering->clear();
  // The tallies go with the rows: left over from an earlier run, they would make Finish report too
  // few files written.
  FFailed = FDamaged = 0;
}

void TSavingFilesPage::Begin(uint64_t Count) {
  Clear();
  gbRecovering->setTitle("Recovering Please Wait..");
  lblRecoverSummary->hide();
  for (QPushButton* button : {btnMainMenu, btnBackToFiles, btnOpenFolder}) button->setEnabled(false);
  btnStopRecovery->setEnabled(true);
  pbRecoverProgress->setMinimum(0);
  pbRecoverProgress->setValue(0);
  // The bar counts in int, so a larger Count is capped at INT32_MAX instead of turning negative in
  // the cast.
  pbRecoverProgress->setMaximum(static_cast<int>(std::min<uint64_t>(Count, INT32_MAX)));
  // Focus comes after the button is enabled, since a disabled widget does not accept it.
  btnStopRecovery->setFocus();
}

void TSavingFilesPage::Add(const TRecoveredItem& Item) {
  auto* row = new QTreeWidgetItem(lvRecovering);
  row->setText(0, QString::number(Item.Number));
  QString name = ShownPath(Item.Path);
  // A file counts as failed or as damaged, not both. Finish relies on this when it calls the
  // damaged files a part of those written.
  if (!Item.Result.Written) {
    name += "  (not written: " + QString::fromLocal8Bit(Item.Result.Error.c_str()) + ")";
    ++FFailed;
  } else if (Item.Damaged()) {
    name += "  (" + QString::fromStdString(DamageText(Item.Result.DamagedSectors)) + ", written as zeros)";
    ++FDamaged;
  }
  row->setText(1, name);
  row->setToolTip(1, name);  // the reason in full, however narrow the column
  row->setText(2, QString::fromStdString(Item.Result.Sha256));
  row->setToolTip(2, row->text(2));
  lvRecovering->scrollToItem(row);
  pbRecoverProgress->setValue(pbRecoverProgress->value() + 1);
}

void TSavingFilesPage::Finish(uint64_t Attempted, uint64_t Chosen, bool Stopped, const QString& Folder,
                              const QString& ReportLine) {
  // With 10 files chosen, 6 attempted, 1 failed and 2 damaged, 5 count as written; a stopped run
  // then adds that 10 - 6 = 4 were not begun.
  const uint64_t written = Attempted - FFailed;
  QString summary = QString("%1 of %2 files written into %3").arg(written).arg(Chosen).arg(ShownPath(Folder));
  if (FDamaged > 0) summary += QString(", %1 of them damaged").arg(FDamaged);
  summary += FFailed > 0 ? QString("; %1 could not be written.").arg(FFailed) : QString(".");
  if (Stopped) summary += QString(" Stopped: %1 not begun.").arg(Chosen - Attempted);
  // ReportLine is joined on as it is, so it has to bring its own leading space or line break.
  lblRecoverSummary->setText(summary + ReportLine);
  lblRecoverSummary->show();
  gbRecovering->setTitle(Stopped ? "Recovery Stopped" : "Recovery Finished");
  btnStopRecovery->setEnabled(false);
  for (QPushButton* button : {btnMainMenu, btnBackToFiles, btnOpenFolder}) button->setEnabled(true);
  // Fitted once, when the rows are all in, rather than measured again for each file.
  FitColumns(lvRecovering, 600);
  btnMainMenu->setFocus();
}
