// The find bar and the selection of the page's text in the Qt window, with
// Qt's offscreen platform and real key and mouse events, on the LaTeX
// article of the fixtures (two pages, the bundled fonts).
#include "pm/qt/findbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "driver/run.h"
#include "pm/qt/mainwindow.h"
#include "qtapp.h"
#include "support/support.h"

namespace {

struct FindBarTest : tt::OpenWindowTest {
  FindBarTest() : OpenWindowTest("docs/article.dvi") {}
  static void settle() { tt::settle(); }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : mw.get(), k, mods);
    settle();
  }
  void type(const char* text) {
    QTest::keyClicks(bar()->field(), QString::fromUtf8(text));
    settle();
  }
  FindBar* bar() { return mw->findbar(); }
  // The client area as drawn: the page and the marks over it.
  QImage grab() { return mw->client()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Pixels neither white nor black: the marks.
  int marked(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y);
        if (c != qRgb(255, 255, 255) && c != qRgb(0, 0, 0) && qRed(c) != qGreen(c)) ++n;
      }
    }
    return n;
  }
};

TEST_F(FindBarTest, CtrlFFindsAWordOfALaterPage) {
  EXPECT_TRUE(bar()->isHidden());
  key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar()->isVisible());
  EXPECT_TRUE(bar()->field()->hasFocus());
  type("zanzibar");
  // Incremental: the match on page 2 is shown as the word is typed.
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->note(), "");
  EXPECT_EQ(bar()->marks(1).size(), 8u);  // one box a glyph of the word
  EXPECT_GT(marked(grab()), 0);
  // Enter: the only match again, found by wrapping round.
  key(Qt::Key_Return);
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->note(), "Wrapped to the first page");
  // The bar has grown to show the note whole, beside the field.
  for (QLabel* l : bar()->findChildren<QLabel*>()) {
    if (l->text() != bar()->note()) continue;
    EXPECT_GE(l->geometry().left(), bar()->field()->geometry().right());
    EXPECT_GE(l->width(), l->sizeHint().width());
    EXPECT_LE(bar()->geometry().right(), mw->client()->width());
  }
  // Esc closes the bar, its marks go, and the keys reach the page again.
  key(Qt::Key_Escape);
  EXPECT_TRUE(bar()->isHidden());
  EXPECT_EQ(marked(grab()), 0);
  key(Qt::Key_Home);
  EXPECT_EQ(mw->state().curpage, 0);
}

TEST_F(FindBarTest, NextAndPreviousAcrossPagesWithSmartCase) {
  key(Qt::Key_F, Qt::ControlModifier);
  type("the");  // lower case: finds "The" as well
  EXPECT_EQ(mw->state().curpage, 0);
  const size_t onfirst = bar()->marks(0).size() / 3;
  EXPECT_EQ(bar()->marks(0, true).size(), 3u);  // the current match alone
  EXPECT_GE(onfirst, 8u);
  EXPECT_EQ(bar()->marks(1).size() / 3, 1u);  // "The second page"
  // F3 through every match of page 1 reaches page 2, then wraps to page 1.
  for (size_t i = 1; i < onfirst; ++i) key(Qt::Key_F3);
  EXPECT_EQ(mw->state().curpage, 0);
  key(Qt::Key_F3);
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->note(), "");
  key(Qt::Key_F3);
  EXPECT_EQ(mw->state().curpage, 0);
  EXPECT_EQ(bar()->note(), "Wrapped to the first page");
  // Shift+F3 goes back round the start to the last match of the document.
  key(Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->note(), "Wrapped to the last page");
  // Return and Shift+Return in the field do the same.
  key(Qt::Key_Return);
  EXPECT_EQ(mw->state().curpage, 0);
  EXPECT_EQ(bar()->note(), "Wrapped to the first page");
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->note(), "Wrapped to the last page");
  // A capital makes the search case-sensitive: "The" only.
  bar()->field()->clear();
  type("The");
  EXPECT_EQ(bar()->marks(0).size() / 3, 2u);  // "The first", "The second sentence"
  bar()->field()->clear();
  type("no such words");
  EXPECT_EQ(bar()->note(), "Not found");
  EXPECT_TRUE(bar()->marks(mw->state().curpage).empty());
  // A new search starts on the page shown.
  key(Qt::Key_Escape);
  key(Qt::Key_PageDown);
  ASSERT_EQ(mw->state().curpage, 1);
  key(Qt::Key_F, Qt::ControlModifier);
  type("the");  // replaces the text, which Ctrl+F selected
  EXPECT_EQ(bar()->field()->text(), "the");
  EXPECT_EQ(mw->state().curpage, 1);
  EXPECT_EQ(bar()->marks(1, true).size(), 3u);
  EXPECT_EQ(bar()->note(), "");
  // Shift+F3 from there: the last match of page 1.
  key(Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(mw->state().curpage, 0);
  EXPECT_EQ(bar()->note(), "");
}

TEST_F(FindBarTest, ShiftDragSelectsAndCtrlCCopies) {
  // The heading "1 Introduction": find it to learn where it is.
  key(Qt::Key_F, Qt::ControlModifier);
  type("Introduction");
  const std::vector<TextBox> word = bar()->marks(0);
  ASSERT_EQ(word.size(), 12u);
  key(Qt::Key_Escape);
  const double dpr = mw->client()->devicePixelRatioF();
  const int16_t scroll = mw->state().scrollrow;
  auto at = [&](const TextBox& b) {
    return QPoint(static_cast<int>((b.x0 + b.x1) / 2 / dpr), static_cast<int>(((b.y0 + b.y1) / 2 - 1 - scroll) / dpr));
  };
  QWidget* c = mw->client();
  QTest::mousePress(c, Qt::LeftButton, Qt::ShiftModifier, at(word.front()));
  QMouseEvent move(QEvent::MouseMove, QPointF(at(word[4])), c->mapToGlobal(QPointF(at(word[4]))), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(c, &move);
  QTest::mouseRelease(c, Qt::LeftButton, Qt::ShiftModifier, at(word[4]));
  settle();
  EXPECT_EQ(bar()->selected(), "Intro");
  EXPECT_GT(marked(grab()), 0);
  QApplication::clipboard()->clear();
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Intro");
  // A plain click selects nothing new.
  QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, at(word[6]));
  settle();
  EXPECT_EQ(bar()->selected(), "Intro");
}

}  // namespace
