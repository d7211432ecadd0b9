// The notice of fonts that have no file: a button in the status bar of the
// document window ("3 fonts missing") that lists them, with where they were
// looked for, and the same count at the end of the window title.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "fonts/fontrec.h"
#include "pm/window.h"

class QMainWindow;
class QPushButton;

class MissingNotice : public QObject {
  Q_OBJECT
 public:
  explicit MissingNotice(QMainWindow& mw);
  // Shows the button for these fonts, or hides it when there are none.
  void update(const std::vector<MissingFont>& missing);
  QPushButton* button() const { return button_; }
  // The text the button's message box shows.
  const QString& text() const { return text_; }

 private:
  QMainWindow& mw_;
  QPushButton* button_;
  QString text_;
  size_t count_ = 0;
};
