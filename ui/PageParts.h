// What the window's pages are built from: controls named as their object
// names, bold captions, wrapping notes, rows of buttons, the scrolling frame
// every page sits in, and paths turned between Qt's text and the engine's.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <initializer_list>
#include <string>

class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QWidget;

template <typename T>
T* Make(QWidget* Parent, const char* Name) {
  auto* widget = new T(Parent);  // owned by its parent
  widget->setObjectName(Name);
  return widget;
}

// A bold caption; Buddy, when given, is the control its mnemonic focuses.
QLabel* Caption(QWidget* Parent, const char* Name, const QString& Text, QWidget* Buddy = nullptr);
// A line of text that wraps and can be selected (figures to copy).
QLabel* Note(QWidget* Parent, const char* Name);
// A button that Enter does not press by itself (the window decides what Enter does).
QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text);
QGroupBox* Group(QWidget* Parent, const char* Name, const QString& Title);
// The widgets side by side, with a stretch before the one at StretchAt
// (behind them all when StretchAt is past the last).
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets, int StretchAt = -1);

// Tab goes through the widgets in this order.
void TabOrder(std::initializer_list<QWidget*> Widgets);

// Fills Page (named Name) with a scroll area, so that every control stays
// reachable in a small window, and returns the widget the controls go in.
QWidget* ScrollingPage(QWidget* Page, const char* Name);

// The logo, scaled down with the page but never up, keeping its shape.
class TLogo : public QLabel {
 public:
  TLogo(QWidget* Parent, const QPixmap& Picture);
  QSize sizeHint() const override { return FPicture.size(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QPixmap FPicture;
};

// A path typed or shown in the window, as the engine takes it, and back.
std::string Native(const QString& Text);
QString FromNative(const std::string& Text);
// A path as the user reads it: with the system's own separators, since the
// folder chooser gives '/' and the engine joins with '\\' on Windows.
QString ShownPath(const QString& Path);
QString ShownPath(const std::string& Path);

QString MegaBytes(uint64_t Bytes);
