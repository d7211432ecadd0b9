#include "pm/qt/fontprogress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FontProgress::~FontProgress() = default;

bool FontProgress::update(const MakeStatus& st) {
  if (st.finished) {
    dialog_.reset();
    cancel_ = nullptr;
    cancelled_ = false;
    return true;
  }
  if (!dialog_) {
    dialog_ = std::make_unique<QDialog>(parent_);
    dialog_->setWindowTitle(QStringLiteral("Making fonts"));
    // The document window waits until its fonts are made; everything else
    // (moving, repainting) goes on.
    dialog_->setWindowModality(Qt::ApplicationModal);
    auto* box = new QVBoxLayout(dialog_.get());
    auto* what = new QLabel(QStringLiteral("The TeX installation's mktexpk is making the fonts of this document."));
    fonts_ = new QLabel;
    bar_ = new QProgressBar;
    bar_->setFormat(QStringLiteral("%v of %m fonts"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    box->addWidget(what);
    box->addWidget(fonts_);
    box->addWidget(bar_);
    box->addWidget(cancel_, 0, Qt::AlignRight);
    QObject::connect(cancel_, &QPushButton::clicked, dialog_.get(), [this] {
      cancelled_ = true;
      if (cancel_) cancel_->setEnabled(false);
    });
    // Closing the window cancels too.
    QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), [this] { cancelled_ = true; });
    dialog_->show();
  }
  QString making;
  if (!st.running.empty()) {
    making = QStringLiteral("Making ") + QString::fromStdString(st.running.front());
    if (st.running.size() > 1) making += QStringLiteral(" and %1 more").arg(st.running.size() - 1);
  }
  fonts_->setText(making);
  bar_->setMaximum(st.total);
  bar_->setValue(st.done);
  QApplication::processEvents(QEventLoop::AllEvents, 20);
  return !cancelled_;
}

MakeProgress progresswindow(QWidget* parent) {
  auto p = std::make_shared<FontProgress>(parent);
  return [p](const MakeStatus& st) { return p->update(st); };
}
