/*
 * Builds the small parts that pages are put together from, and converts paths and sizes for
 * display. The control builders go through Make, which gives each widget its parent as owner and
 * its object name. ScrollingPage supplies the frame, and the widget it returns is the parent for a
 * page's controls.
 */
#include "PageParts.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

QLabel* Caption(QWidget* Parent, const char* Name, const QString& Text, QWidget* Buddy) {
  QLabel* label = Make<QLabel>(Parent, Name);
  label->setText(Text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  if (Buddy != nullptr) label->setBuddy(Buddy);
  return label;
}

QLabel* Note(QWidget* Parent, const char* Name) {
  QLabel* label = Make<QLabel>(Parent, Name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
  QPushButton* button = Make<QPushButton>(Parent, Name);
  button->setText(Text);
  // In a dialog an auto-default button would be pressed by Enter while it has the focus.
  button->setAutoDefault(false);
  return button;
}

QGroupBox* Group(QWidget* Parent, const char* Name, const QString& Title) {
  QGroupBox* group = Make<QGroupBox>(Parent, Name);
  group->setTitle(Title);
  return group;
}

// With the default of -1 no stretch is added. Row({a, b}, 1) puts the space between the two, and
// Row({a, b}, 2) puts it after b, through the check behind the loop.
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets, int StretchAt) {
  auto* row = new QHBoxLayout();
  int index = 0;
  for (QWidget* widget : Widgets) {
    if (index++ == StretchAt) row->addStretch(1);
    row->addWidget(widget);
  }
  if (StretchAt >= index) row->addStretch(1);
  return row;
}

void TabOrder(std::initializer_list<QWidget*> Widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : Widgets) {
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// Name needs at least two characters: its prefix of two is swapped, so "tsInProgress" gives
// "saInProgress" for the scroll area and "cnInProgress" for the content.
QWidget* ScrollingPage(QWidget* Page, const char* Name) {
  Page->setObjectName(Name);
  auto* layout = new QVBoxLayout(Page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(Page);
  scroll->setObjectName(QString("sa") + (Name + 2));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroll);
  auto* content = new QWidget();
  content->setObjectName(QString("cn") + (Name + 2));
  scroll->setWidget(content);
  return content;
}

TLogo::TLogo(QWidget* Parent, const QPixmap& Picture) : QLabel(Parent), FPicture(Picture) {
  setMinimumSize(120, 47);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAlignment(Qt::AlignCenter);
}

// A picture of 400 by 100 gets height 50 at width 200, and stays at 100 from width 400 upwards.
// The max guards the division against a zero width.
int TLogo::heightForWidth(int Width) const {
  if (FPicture.isNull()) return 0;
  return std::min(FPicture.height(), Width * FPicture.height() / std::max(1, FPicture.width()));
}

// Scales from the kept original each time, so repeated resizing does not blur the logo further.
// The size hint also comes from the original, so a shrunken pixmap does not shrink the layout's
// wish.
void TLogo::resizeEvent(QResizeEvent* Event) {
  QLabel::resizeEvent(Event);
  if (!FPicture.isNull())
    setPixmap(FPicture.width() <= width() ? FPicture : FPicture.scaledToWidth(width(), Qt::SmoothTransformation));
}

std::string Native(const QString& Text) {
#ifdef _WIN32
  return Text.toUtf8().toStdString();  // the program's paths are UTF-8
#else
  return QFile::encodeName(Text).toStdString();
#endif
}

QString FromNative(const std::string& Text) {
#ifdef _WIN32
  return QString::fromUtf8(Text.c_str());
#else
  return QFile::decodeName(Text.c_str());
#endif
}

QString ShownPath(const QString& Path) { return QDir::toNativeSeparators(Path); }
QString ShownPath(const std::string& Path) { return ShownPath(FromNative(Path)); }

// Decimal megabytes: 1,550,000 bytes are 1.55 million and are shown with one decimal place.
QString MegaBytes(uint64_t Bytes) { return QString::number(static_cast<double>(Bytes) / 1e6, 'f', 1) + " MB"; }
