// The progress window shown while the fonts of a document are made: which
// fonts are being made, how many of how many are done, and a Cancel button
// that stops making them (the page is then shown with the fonts there are).
#pragma once

#include <QDialog>
#include <memory>

#include "fonts/fontrec.h"

class QLabel;
class QProgressBar;
class QPushButton;

class FontProgress {
 public:
  explicit FontProgress(QWidget* parent) : parent_(parent) {}
  ~FontProgress();
  FontProgress(const FontProgress&) = delete;
  FontProgress& operator=(const FontProgress&) = delete;

  // The maker's callback: shows the window on the first report, keeps the
  // application's events flowing, closes the window on the last report.
  // False once Cancel was pressed.
  bool update(const MakeStatus& st);

  // The window while it is shown, else nullptr.
  QDialog* window() const { return dialog_.get(); }
  QPushButton* cancelbutton() const { return cancel_; }

 private:
  QWidget* parent_;
  std::unique_ptr<QDialog> dialog_;
  QLabel* fonts_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool cancelled_ = false;
};

// A callback for Driver::fonts.makeprogress that shows a FontProgress window
// over parent.
MakeProgress progresswindow(QWidget* parent);
