#include "pm/qt/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "core/driver.h"
#include "pm/qt/fontprogress.h"
#include "pm/qt/missingnotice.h"
#include "pm/qt/monoimage.h"
#include "pm/qt/tdialog.h"
#include "resources/resources.h"

ClientWidget::ClientWidget(MainWindow& mw) : QWidget(&mw), mw_(mw) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  mw_.painter = &p;
  mw_.dispatch(WM_PAINT);
  mw_.painter = nullptr;
}

void ClientWidget::keyPressEvent(QKeyEvent* ev) {
  if (ev->key() == Qt::Key_F1) {
    mw_.dispatch(WM_HELP);
    return;
  }
  KeyMessage km;
  if (keymessage(ev->key(), ev->text(), false, km)) mw_.dispatch(WM_CHAR, km.mp1, km.mp2);
}

void ClientWidget::keyReleaseEvent(QKeyEvent* ev) {
  KeyMessage km;
  if (keymessage(ev->key(), ev->text(), true, km)) mw_.dispatch(WM_CHAR, km.mp1, km.mp2);
}

bool keymessage(int qtkey, const QString& text, bool release, KeyMessage& km) {
  static constexpr struct {
    int qt;
    uint16_t vk;
  } vkeys[] = {
      {Qt::Key_Return, VK_NEWLINE}, {Qt::Key_Enter, VK_ENTER},       {Qt::Key_Escape, VK_ESC},
      {Qt::Key_PageUp, VK_PAGEUP},  {Qt::Key_PageDown, VK_PAGEDOWN}, {Qt::Key_End, VK_END},
      {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},         {Qt::Key_Up, VK_UP},
      {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},         {Qt::Key_Backspace, VK_BACKSPACE},
      {Qt::Key_Tab, VK_TAB},        {Qt::Key_Space, VK_SPACE},       {Qt::Key_Shift, VK_SHIFT},
      {Qt::Key_Control, VK_CTRL},   {Qt::Key_Alt, VK_ALT},           {Qt::Key_Insert, VK_INSERT},
      {Qt::Key_Delete, VK_DELETE},
  };
  if (qtkey == Qt::Key_F1) return false;
  uint16_t flags = release ? KC_KEYUP : 0;
  uint16_t vk = 0;
  uint16_t ch = 0;
  for (const auto& k : vkeys) {
    if (k.qt == qtkey) {
      vk = k.vk;
      flags |= KC_VIRTUALKEY;
    }
  }
  if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F) {
    ch = text[0].unicode();
    flags |= KC_CHAR;
  }
  km.mp1 = mp2short(flags, 1);
  km.mp2 = mp2short(ch, vk);
  return true;
}

MainWindow::MainWindow(Driver& d)
    : win_(d, *this), client_(new ClientWidget(*this)), notice_(new MissingNotice(*this)) {
  setCentralWidget(client_);
  setWindowIcon(QIcon(QPixmap::fromImage(iconimage())));
  setWindowTitle(QStringLiteral("tavrin"));

  auto* sizes = new QActionGroup(this);
  sizes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (const MenuItem& top : mainmenu()) {
    if (top.kind == MenuKind::Help) {
      // A second bar in the corner puts the help item at the right end.
      auto* helpbar = new QMenuBar(menuBar());
      QAction* a = helpbar->addAction(mnemonic(top.text));
      connect(a, &QAction::triggered, this, [this] { dispatch(WM_HELP); });
      menuBar()->setCornerWidget(helpbar, Qt::TopRightCorner);
      actions_[top.id] = a;
      continue;
    }
    QMenu* m = menuBar()->addMenu(mnemonic(top.text));
    for (const MenuItem& it : top.items) {
      if (it.kind == MenuKind::Separator) {
        QAction* sep = m->addSeparator();
        sep->setEnabled(!it.disabled);
        continue;
      }
      QAction* a = m->addAction(mnemonic(it.text));
      a->setEnabled(!it.disabled);
      const uint16_t id = static_cast<uint16_t>(it.id);
      if (id >= IDM_SIZE_FIRST && id <= IDM_SIZE_LAST) {
        a->setCheckable(true);
        sizes->addAction(a);
      }
      connect(a, &QAction::triggered, this, [this, id] { dispatch(WM_COMMAND, mp2short(id, 2), 0); });
      actions_[it.id] = a;
    }
  }

  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect avail = s->availableGeometry();
    resize(avail.width() * 4 / 5, avail.height() * 4 / 5);
  }
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::action(int16_t id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::dispatch(uint16_t msg, MPARAM mp1, MPARAM mp2) {
  if (failure_) return;
  try {
    clientproc(win_, msg, mp1, mp2);
    if (msg != WM_PAINT) shownotice();
  } catch (...) {
    failure_ = std::current_exception();
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void MainWindow::shownotice() {
  const std::vector<MissingFont>& missing = win_.d.fonts.missing;
  notice_->update(missing);
  setWindowTitle(QStringLiteral("tavrin") + QString::fromStdString(missingsuffix(missing.size())));
}

void MainWindow::rethrow() {
  if (failure_) {
    std::exception_ptr e = failure_;
    failure_ = nullptr;
    std::rethrow_exception(e);
  }
}

void MainWindow::closeEvent(QCloseEvent* ev) {
  ev->accept();
  emit closed();
}

DisplayCaps MainWindow::query_display() {
  DisplayCaps c;
  QScreen* s = QGuiApplication::primaryScreen();
  if (s == nullptr) return c;
  const double dpr = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
  c.width = static_cast<int32_t>(std::lround(s->size().width() * dpr));
  c.height = static_cast<int32_t>(std::lround(s->size().height() * dpr));
  // Device pels per inch; a screen that reports no size of its own gets the
  // logical resolution.
  auto ppm = [dpr](double dpi, double logical) {
    if (!(dpi > 1.0 && dpi < 10000.0)) dpi = logical;
    if (!(dpi > 1.0 && dpi < 10000.0)) dpi = 96.0;
    dpi = std::round(dpi * dpr);
    auto m = static_cast<int32_t>(std::lround(dpi / 0.0254));
    // Metres per inch times the pels per metre must give the dots per inch back.
    while (static_cast<int32_t>(m * 0.0254) < static_cast<int32_t>(dpi)) ++m;
    return m;
  };
  c.xres_ppm = ppm(s->physicalDotsPerInchX(), s->logicalDotsPerInchX());
  c.yres_ppm = ppm(s->physicalDotsPerInchY(), s->logicalDotsPerInchY());
  return c;
}

void MainWindow::set_check(uint16_t item, bool checked) {
  if (QAction* a = action(static_cast<int16_t>(item))) a->setChecked(checked);
}

void MainWindow::invalidate() { client_->update(); }

void MainWindow::message_box(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, qstr(title), qstr(text), QMessageBox::Ok, this);
  box.exec();
}

bool MainWindow::open_dialog(std::string& name) {
  OpenDialog od;
  TemplateDialog dlg(dlgtemplate(IDD_OPEN), this,
                     [&od](DialogHost& h, uint16_t m, MPARAM a, MPARAM b) { return openproc(od, h, m, a, b); });
  return dlg.run(reinterpret_cast<MPARAM>(&name)) == DLG_TRUE;
}

void MainWindow::about_dialog() {
  TemplateDialog dlg(dlgtemplate(IDD_ABOUT), this, aboutproc);
  dlg.run(0);
}

void MainWindow::erase() {
  if (painter) painter->fillRect(client_->rect(), Qt::white);
}

void MainWindow::create_bitmap(const BitmapHeader& hdr, const uint8_t* bits, const BitmapInfo&) {
  image_ = monoimage(hdr, bits, client_->devicePixelRatioF());
  haveimage_ = !image_.isNull();
}

void MainWindow::delete_bitmap() {
  image_ = QImage();
  haveimage_ = false;
}

void MainWindow::draw_bitmap() {
  if (!painter || !haveimage_) return;
  const qreal dpr = image_.devicePixelRatio();
  painter->drawImage(QPointF(0.0, client_->height() - image_.height() / dpr), image_);
}

void viewfile(Driver& d, const std::string& name) {
  // One application serves the whole run; viewfile makes one only when the
  // caller has none.
  std::unique_ptr<QApplication> app;
  int argc = 1;
  char arg0[] = "tavrin";
  char* argv[] = {arg0, nullptr};
  if (QApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);

  MainWindow mw(d);
  // Fonts made while a document is set up or re-magnified show their
  // progress over this window, for as long as it lives.
  d.fonts.makeprogress = progresswindow(&mw);
  struct Unhook {
    Driver& d;
    ~Unhook() { d.fonts.makeprogress = nullptr; }
  } unhook{d};
  mw.dispatch(WM_CREATE);
  auto destroy = [&] {
    try {
      clientproc(mw.state(), WM_DESTROY, 0, 0);
    } catch (...) {
    }
  };
  if (mw.failed()) {
    destroy();
    mw.rethrow();
  }
  try {
    startview(mw.state(), name);
  } catch (...) {
    destroy();
    throw;
  }
  mw.shownotice();
  QEventLoop loop;
  QObject::connect(&mw, &MainWindow::closed, &loop, &QEventLoop::quit);
  mw.show();
  mw.client()->setFocus();
  mw.activateWindow();
  loop.exec();
  mw.hide();
  destroy();
  mw.rethrow();
}
