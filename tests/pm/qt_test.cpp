// The Qt layer on the offscreen platform: real key events and menu triggers,
// the drawn pixels, the help box, the About box and the Open File dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "driver/run.h"
#include "fakeplatform.h"
#include "pm/qt/mainwindow.h"
#include "pm/qt/tdialog.h"
#include "qtapp.h"
#include "support/support.h"

namespace {

constexpr int32_t QUARTER_INCH = 1184072;

// Page k has a small rule k quarter inches from the left and `quarters`
// quarter inches down.
tt::Bytes marked_pages(int n, int quarters = 2) {
  std::vector<tt::Bytes> pages;
  for (int k = 1; k <= n; ++k) {
    tt::DviBuilder b;
    b.push().down(quarters * QUARTER_INCH).right(k * QUARTER_INCH).put_rule(262144, 131072).pop();
    pages.push_back(b.b);
  }
  return tt::dvi_document(pages);
}

// Runs f on the next turn of whichever event loop runs then (a modal dialog's).
void later(std::function<void()> f) { QTimer::singleShot(0, &tt::qtapp(), std::move(f)); }

// Waits until a modal widget of type T is up and returns it.
template <typename T>
T* modal() {
  T* w = nullptr;
  if (!QTest::qWaitFor([&] { return (w = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; }, 3000)) {
    ADD_FAILURE() << "no modal widget came up";
  }
  return w;
}

struct QtWindowTest : ::testing::Test {
  tt::TestDriver td;
  tt::TempDir dir;
  std::unique_ptr<MainWindow> mw;

  void SetUp() override {
    tt::qtapp();
    dir.cd();  // the Open dialog changes directory, and log files go there
  }
  void open(const tt::Bytes& doc) {
    fontorder(td.d);
    mw = std::make_unique<MainWindow>(td.d);
    mw->dispatch(WM_CREATE);
    startview(mw->state(), dir.write("doc.dvi", doc));
    mw->show();
    mw->client()->setFocus();
    mw->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mw.get()));
    settle();
  }
  void settle() {
    QApplication::processEvents();
    QTest::qWait(20);
  }
  void key(Qt::Key k, const QString& text = {}) {
    QTest::keyClick(mw->windowHandle(), k, Qt::NoModifier);
    (void)text;
    settle();
  }
  void key(char c) {
    QTest::keyClick(mw->windowHandle(), c);
    settle();
  }
  void TearDown() override {
    if (mw) {
      clientproc(mw->state(), WM_DESTROY, 0, 0);
      mw->close();
    }
  }
};

TEST_F(QtWindowTest, MenuBarFromTheResource) {
  open(marked_pages(1));
  const QList<QAction*> top = mw->menuBar()->actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->text(), "&File");
  EXPECT_EQ(top[1]->text(), "Font&size");
  const QList<QAction*> file = top[0]->menu()->actions();
  ASSERT_EQ(file.size(), 3);
  EXPECT_EQ(file[0]->text(), "&Open...");
  EXPECT_TRUE(file[1]->isSeparator());
  EXPECT_FALSE(file[1]->isEnabled());
  EXPECT_EQ(file[2]->text(), "&About...");
  QStringList sizes;
  for (QAction* a : top[1]->menu()->actions()) {
    EXPECT_TRUE(a->isCheckable());
    sizes << a->text() + (a->isChecked() ? "*" : "");
  }
  EXPECT_EQ(sizes.join(' '), "92 100 110* 121 132 145 174 208 250 300");
  auto* corner = qobject_cast<QMenuBar*>(mw->menuBar()->cornerWidget(Qt::TopRightCorner));
  ASSERT_NE(corner, nullptr);
  ASSERT_EQ(corner->actions().size(), 1);
  EXPECT_EQ(corner->actions()[0]->text(), "F1=Help");
}

TEST_F(QtWindowTest, KeysAndMenuReachTheWindow) {
  open(marked_pages(4));
  Window& w = mw->state();
  key(Qt::Key_PageDown);
  EXPECT_EQ(w.curpage, 1);
  key(Qt::Key_End);
  EXPECT_EQ(w.curpage, 3);
  key('2');
  EXPECT_TRUE(w.typing);
  key(Qt::Key_Return);
  EXPECT_EQ(w.curpage, 1);
  key(Qt::Key_Down);
  EXPECT_EQ(w.scrollrow, 96);
  key('B');  // shifted letter: the character decides
  EXPECT_EQ(td.d.params.viewmag, 660);
  key('b');
  EXPECT_EQ(td.d.params.viewmag, 723);
  mw->action(21)->trigger();
  settle();
  EXPECT_EQ(td.d.params.viewmag, 502);
  EXPECT_TRUE(mw->action(21)->isChecked());
  EXPECT_FALSE(mw->action(22)->isChecked());
  EXPECT_FALSE(w.newmag || w.newpage || w.newimage);
}

TEST_F(QtWindowTest, KeyEventsBecomeWmChar) {
  const struct {
    int key;
    const char* text;
    bool release;
    uint16_t flags;
    uint16_t ch;
    uint16_t vk;
  } cases[] = {
      {Qt::Key_PageDown, "", false, KC_VIRTUALKEY, 0, VK_PAGEDOWN},
      {Qt::Key_PageDown, "", true, KC_VIRTUALKEY | KC_KEYUP, 0, VK_PAGEDOWN},
      {Qt::Key_Return, "\r", false, KC_VIRTUALKEY, 0, VK_NEWLINE},
      {Qt::Key_Enter, "\r", false, KC_VIRTUALKEY, 0, VK_ENTER},
      {Qt::Key_Escape, "\x1b", false, KC_VIRTUALKEY, 0, VK_ESC},
      {Qt::Key_B, "B", false, KC_CHAR, 'B', 0},
      {Qt::Key_B, "b", true, KC_CHAR | KC_KEYUP, 'b', 0},
      {Qt::Key_7, "7", false, KC_CHAR, '7', 0},
      {Qt::Key_Space, " ", false, KC_VIRTUALKEY | KC_CHAR, ' ', VK_SPACE},
      {Qt::Key_F5, "", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    KeyMessage km;
    ASSERT_TRUE(keymessage(c.key, QString::fromLatin1(c.text), c.release, km)) << c.key;
    EXPECT_EQ(short1frommp(km.mp1), c.flags) << c.key;
    EXPECT_EQ(short1frommp(km.mp2), c.ch) << c.key;
    EXPECT_EQ(short2frommp(km.mp2), c.vk) << c.key;
  }
  KeyMessage km;
  EXPECT_FALSE(keymessage(Qt::Key_F1, "", false, km));
}

TEST_F(QtWindowTest, DrawnPixelsEqualTheImage) {
  open(marked_pages(2, 2));
  for (int round = 0; round < 2; ++round) {
    const QImage img = mw->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), td.d.page.bmwidth);
    EXPECT_EQ(img.height(), td.d.page.imgrows);
    const QImage shot = mw->client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(shot.height(), 0);
    int inked = 0, mismatches = 0;
    // The image hangs from the client's top edge: its first row is the
    // first row of the band.
    for (int y = 0; y < shot.height(); ++y) {
      const int iy = y;
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb want = (iy >= 0 && x < img.width()) ? img.pixel(x, iy) : qRgb(255, 255, 255);
        if (shot.pixel(x, y) != want) ++mismatches;
        if (qGray(want) == 0) ++inked;
      }
    }
    EXPECT_EQ(mismatches, 0);
    // Ink of the image row r = the page's ink: the rule shows.
    EXPECT_GT(inked, 0);
    key(Qt::Key_PageDown);
  }
}

TEST_F(QtWindowTest, HelpBoxFromF1AndFromTheMenu) {
  open(marked_pages(1));
  for (int round = 0; round < 2; ++round) {
    QString text, title;
    later([&] {
      if (auto* box = modal<QMessageBox>()) {
        text = box->text();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
      }
    });
    if (round == 0) {
      QTest::keyClick(mw->windowHandle(), Qt::Key_F1);
    } else {
      mw->action(IDM_HELP)->trigger();
    }
    settle();
    EXPECT_EQ(title, "TAVRIN Help");
    EXPECT_EQ(text, "    Sorry online help not yet implemented.\n  See file TAVRIN.DOC for documentation.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(QtWindowTest, AboutBoxClosesWithOkEnterAndEsc) {
  open(marked_pages(1));
  const std::function<void(TemplateDialog*)> closers[] = {
      [](TemplateDialog* dlg) { qobject_cast<QPushButton*>(dlg->control(DID_OK))->click(); },
      [](TemplateDialog* dlg) { QTest::keyClick(dlg->control(DID_OK), Qt::Key_Return); },
      [](TemplateDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); },
  };
  for (const auto& close : closers) {
    bool frameless = false;
    QStringList texts;
    later([&] {
      if (auto* dlg = modal<TemplateDialog>()) {
        frameless = dlg->windowFlags().testFlag(Qt::FramelessWindowHint);
        for (QLabel* l : dlg->findChildren<QLabel*>()) texts << l->text();
        close(dlg);
      }
    });
    mw->action(IDM_ABOUT)->trigger();
    settle();
    EXPECT_TRUE(frameless);
    EXPECT_TRUE(texts.contains("Version 1.0"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(QtWindowTest, OpenPicksASecondDocumentAtTheCurrentMagnification) {
  open(marked_pages(3));
  key('B');
  key(Qt::Key_PageDown);
  const std::string second = tt::fixture("docs/rules.dvi");
  later([&] {
    if (auto* dlg = modal<TemplateDialog>()) {
      qobject_cast<QLineEdit*>(dlg->control(IDC_FILENAME))->setText(QString::fromStdString(second));
      qobject_cast<QPushButton*>(dlg->control(DID_OK))->click();
    }
  });
  mw->action(IDM_OPEN)->trigger();
  settle();
  EXPECT_EQ(td.d.dvi.dvifname, second);
  EXPECT_EQ(mw->state().curpage, 0);
  EXPECT_EQ(td.d.params.viewmag, 660);
  // The same page drawn by the window logic alone, at the same display.
  tt::TestDriver ref;
  tt::RecordingPlatform plat;
  plat.caps = mw->query_display();
  ref.d.params.viewmag = 660;
  fontorder(ref.d);
  Window rw{ref.d, plat};
  clientproc(rw, WM_CREATE, 0, 0);
  startview(rw, second);
  clientproc(rw, WM_PAINT, 0, 0);
  const QImage img = mw->image();
  ASSERT_EQ(img.width(), plat.hdr.cx);
  ASSERT_EQ(img.height(), plat.hdr.cy);
  int differ = 0, inked = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const bool ink = img.pixelIndex(x, y) == 1;
      if (ink != plat.ink(x, y)) ++differ;
      inked += ink;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(inked, 0);
  clientproc(rw, WM_DESTROY, 0, 0);
}

// A fatal error while the window runs ends viewfile with it, after the window
// is gone.
TEST_F(QtWindowTest, FatalErrorLeavesTheEventLoop) {
  fontorder(td.d);
  tt::DviBuilder body;
  body.pop();
  const std::string path = dir.write("bad.dvi", tt::dvi_document({body.b}));
  const std::string msg = tt::fatal_message([&] { viewfile(td.d, path); });
  EXPECT_EQ(msg, "prtpage():  stack underflow");
  EXPECT_TRUE(td.d.page.pagebits.empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }));
}

}  // namespace
