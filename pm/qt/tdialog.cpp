#include "pm/qt/tdialog.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

QString qstr(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

std::string stdstr(const QString& s) {
  const QByteArray b = s.toLocal8Bit();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString mnemonic(const char* text) {
  QString out;
  for (const char* p = text; *p; ++p) {
    if (*p == '~') {
      out += '&';
    } else if (*p == '&') {
      out += "&&";
    } else {
      out += QChar::fromLatin1(*p);
    }
  }
  return out;
}

QImage iconimage() {
  const Icon& ic = appicon();
  QImage img(ICON_SIZE, ICON_SIZE, QImage::Format_ARGB32);
  for (int r = 0; r < ICON_SIZE; ++r) {
    for (int c = 0; c < ICON_SIZE; ++c) {
      const uint32_t bit = uint32_t{0x80000000u} >> c;
      const size_t i = static_cast<size_t>(r);
      QRgb px = qRgba(0, 0, 0, 0);
      if (ic.mask[i] & bit) px = (ic.image[i] & bit) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      img.setPixel(c, r, px);
    }
  }
  return img;
}

TemplateDialog::TemplateDialog(const DlgTemplate& t, QWidget* owner, DlgProc proc)
    : QDialog(owner), proc_(std::move(proc)) {
  setModal(true);
  if (t.title != nullptr) {
    setWindowTitle(QString::fromLatin1(t.title));
  } else {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Panel | QFrame::Raised);
    border->setLineWidth(2);
    border->lower();
    border->setObjectName("border");
  }
  // Dialog units: a quarter of the average character width across, an eighth
  // of the character height up.
  const QFontMetricsF fm(font());
  const double xu = fm.averageCharWidth() / 4.0;
  const double yu = fm.height() / 8.0;
  auto rect = [&](int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return QRect(static_cast<int>(x * xu + 0.5), static_cast<int>((t.cy - y - cy) * yu + 0.5),
                 static_cast<int>(cx * xu + 0.5), static_cast<int>(cy * yu + 0.5));
  };
  setFixedSize(static_cast<int>(t.cx * xu + 0.5), static_cast<int>(t.cy * yu + 0.5));
  if (auto* border = findChild<QFrame*>("border")) border->setGeometry(0, 0, width(), height());

  bool havedefault = false;
  for (const DlgControl& c : t.controls) {
    QWidget* w = nullptr;
    QRect r = rect(c.x, c.y, c.cx, c.cy);
    switch (c.cls) {
      case CtlClass::Static: {
        auto* l = new QLabel(QString::fromLatin1(c.text), this);
        l->setAlignment(((c.style & CS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        w = l;
        break;
      }
      case CtlClass::Icon: {
        auto* l = new QLabel(this);
        l->setPixmap(QPixmap::fromImage(iconimage()));
        l->setAlignment(Qt::AlignCenter);
        r.setSize(r.size().expandedTo(QSize(ICON_SIZE, ICON_SIZE)));
        w = l;
        break;
      }
      case CtlClass::Button: {
        auto* b = new QPushButton(mnemonic(c.text), this);
        // Only one button can be the default: the first that asks.
        if ((c.style & CS_DEFAULT) && !havedefault) {
          b->setDefault(true);
          havedefault = true;
        }
        const uint16_t id = static_cast<uint16_t>(c.id);
        connect(b, &QPushButton::clicked, this, [this, id] { send(WM_COMMAND, mp2short(id, 1), 0); });
        w = b;
        break;
      }
      case CtlClass::EntryField: {
        auto* e = new QLineEdit(this);
        // The field's frame and margin lie around the text line of the template.
        const int h = std::max(r.height(), e->sizeHint().height());
        r.adjust(0, -(h - r.height()) / 2, 0, (h - r.height() + 1) / 2);
        w = e;
        break;
      }
      case CtlClass::ListBox: {
        auto* l = new QListWidget(this);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        const uint16_t id = static_cast<uint16_t>(c.id);
        connect(l, &QListWidget::itemSelectionChanged, this,
                [this, id] { send(WM_CONTROL, mp2short(id, LN_SELECT), 0); });
        // Queued, so that the procedure may refill the list.
        connect(l, &QListWidget::itemDoubleClicked, this, [this, id](QListWidgetItem*) {
          QTimer::singleShot(0, this, [this, id] { send(WM_CONTROL, mp2short(id, LN_ENTER), 0); });
        });
        l->installEventFilter(this);
        l->setProperty("ctlid", static_cast<int>(id));
        w = l;
        break;
      }
    }
    w->setGeometry(r);
    w->setFocusPolicy((c.style & CS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    if (c.id != -1) controls_[c.id] = w;
  }
}

bool TemplateDialog::eventFilter(QObject* obj, QEvent* ev) {
  if (ev->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(ev);
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      const uint16_t id = static_cast<uint16_t>(obj->property("ctlid").toInt());
      QTimer::singleShot(0, this, [this, id] { send(WM_CONTROL, mp2short(id, LN_ENTER), 0); });
      return true;
    }
  }
  return QDialog::eventFilter(obj, ev);
}

void TemplateDialog::send(uint16_t msg, MPARAM mp1, MPARAM mp2) {
  if (failure_ || dismissed_) return;
  try {
    proc_(*this, msg, mp1, mp2);
  } catch (...) {
    failure_ = std::current_exception();
    dismiss(DLG_FALSE);
  }
}

uintptr_t TemplateDialog::run(MPARAM param) {
  send(WM_INITDLG, 0, param);
  if (!dismissed_) exec();
  if (failure_) std::rethrow_exception(failure_);
  return result_;
}

void TemplateDialog::reject() { send(WM_COMMAND, mp2short(DID_CANCEL, 1), 0); }

void TemplateDialog::dismiss(uintptr_t result) {
  result_ = result;
  dismissed_ = true;
  done(static_cast<int>(result));
}

QWidget* TemplateDialog::control(uint16_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QListWidget* TemplateDialog::list(uint16_t id) const { return qobject_cast<QListWidget*>(control(id)); }
QLineEdit* TemplateDialog::entry(uint16_t id) const { return qobject_cast<QLineEdit*>(control(id)); }

void TemplateDialog::set_text(uint16_t id, const std::string& text) {
  QWidget* w = control(id);
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(qstr(text));
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(qstr(text));
}

std::string TemplateDialog::query_text(uint16_t id) {
  QWidget* w = control(id);
  if (auto* l = qobject_cast<QLabel*>(w)) return stdstr(l->text());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return stdstr(e->text());
  return {};
}

void TemplateDialog::set_text_limit(uint16_t id, int limit) {
  if (QLineEdit* e = entry(id)) e->setMaxLength(limit);
}

int TemplateDialog::text_limit(uint16_t id) {
  QLineEdit* e = entry(id);
  return e ? e->maxLength() : 0;
}

void TemplateDialog::list_clear(uint16_t id) {
  if (QListWidget* l = list(id)) {
    const QSignalBlocker quiet(l);
    l->clear();
  }
}

void TemplateDialog::list_insert(uint16_t id, const std::string& item, bool sorted) {
  QListWidget* l = list(id);
  if (!l) return;
  const QSignalBlocker quiet(l);
  int at = l->count();
  if (sorted) {
    // Ascending by the bytes of the name.
    int lo = 0, hi = l->count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (stdstr(l->item(mid)->text()) <= item) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    at = lo;
  }
  l->insertItem(at, qstr(item));
}

int TemplateDialog::list_selection(uint16_t id) {
  QListWidget* l = list(id);
  if (!l) return LIT_NONE;
  const auto sel = l->selectedItems();
  if (sel.isEmpty()) return LIT_NONE;
  return l->row(sel.first());
}

std::string TemplateDialog::list_item(uint16_t id, int index) {
  QListWidget* l = list(id);
  if (!l || index < 0 || index >= l->count()) return {};
  return stdstr(l->item(index)->text());
}

void TemplateDialog::alarm() { QApplication::beep(); }

void TemplateDialog::message_box(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, qstr(title), qstr(text), QMessageBox::Ok, this);
  box.exec();
}
