// Links in the Qt window, with Qt's offscreen platform and real mouse
// events, on the hyperref document of the fixtures: hovering shows the
// target in the status bar with a pointing hand, a click follows the link,
// a drag still scrolls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <chrono>

#include "driver/run.h"
#include "linksupport.h"
#include "pm/qt/mainwindow.h"
#include "qtapp.h"
#include "searchsupport.h"
#include "support/support.h"

namespace {

struct LinksQtTest : tt::OpenWindowTest {
  LinksQtTest() : OpenWindowTest("docs/hyperlinks.dvi") {}
  static void settle() { tt::settle(); }
  Window& w() { return mw->state(); }
  QWidget* client() { return mw->client(); }
  // Where the client shows the page's point (h, v), in DVI units, in the
  // client's logical pels.
  QPoint client_at(double h, double v) {
    const PageMap map{w().d.dvi.conv, w().d.dvi.xoffpix, w().d.dvi.yoffpix};
    const PageBox c = page_to_client(w(), PageBox{w().curpage, map.xpix(h), map.ypix(v), 0, 0});
    const double dpr = client()->devicePixelRatioF();
    return {static_cast<int>(c.x / dpr), static_cast<int>(c.y / dpr)};
  }
  QPoint centre(const LinkArea& l) {
    return client_at((l.left + static_cast<double>(l.right)) / 2, (l.top + static_cast<double>(l.bottom)) / 2);
  }
  void move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent ev(QEvent::MouseMove, QPointF(at), client()->mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
                   Qt::NoModifier);
    QApplication::sendEvent(client(), &ev);
    settle();
  }
  // The links, collected by a first move over the page.
  const LinkArea& link(size_t i) {
    if (!w().links) move(QPoint(2, 2));
    return w().links->links.at(i);
  }
  QString status() { return mw->statusBar()->currentMessage(); }
  Qt::CursorShape cursor() { return client()->cursor().shape(); }
};

TEST_F(LinksQtTest, HoverShowsTheTargetWithAPointingHand) {
  const QPoint url = centre(link(3));
  move(url);
  EXPECT_EQ(status(), QStringLiteral("https://example.org/a?b=c&d=e%20f"));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  move(centre(link(0)));
  EXPECT_EQ(status(), QStringLiteral("section.1, page 1"));
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);
  move(QPoint(2, 2));
  EXPECT_EQ(status(), QString());
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
  // Leaving the client clears what a link showed.
  move(url);
  EXPECT_FALSE(status().isEmpty());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(client(), &leave);
  settle();
  EXPECT_EQ(status(), QString());
  EXPECT_EQ(cursor(), Qt::ArrowCursor);
}

TEST_F(LinksQtTest, ClickOnAUriOpensItAndADragOverItScrolls) {
  tt::StandInOpener opener;
  const QPoint url = centre(link(3));
  QTest::mouseClick(client(), Qt::LeftButton, Qt::NoModifier, url);
  settle();
  EXPECT_EQ(opener.take(), std::vector<std::string>{"arg https://example.org/a?b=c&d=e%20f"});
  // Back to the pointing hand after the click.
  EXPECT_EQ(cursor(), Qt::PointingHandCursor);

  // A drag that starts on the link scrolls the page and opens nothing.
  const int16_t before = w().scrollrow;
  QTest::mousePress(client(), Qt::LeftButton, Qt::NoModifier, url);
  move(url - QPoint(0, 20), Qt::LeftButton);
  move(url - QPoint(0, 40), Qt::LeftButton);
  QTest::mouseRelease(client(), Qt::LeftButton, Qt::NoModifier, url - QPoint(0, 40));
  settle();
  EXPECT_EQ(w().scrollrow, before + 40 * client()->devicePixelRatioF());
  EXPECT_TRUE(opener.take(std::chrono::milliseconds(300)).empty());
  // Shift and Ctrl clicks are no link clicks.
  QTest::mouseClick(client(), Qt::LeftButton, Qt::ShiftModifier, centre(link(4)));
  settle();
  EXPECT_TRUE(opener.take(std::chrono::milliseconds(300)).empty());
  EXPECT_EQ(tt::children_left(), 0);
}

TEST_F(LinksQtTest, ClickOnAContentsEntryShowsItsSection) {
  // A window short enough that the contents show and the second section
  // does not.
  const LinkArea second = link(1);
  ASSERT_EQ(second.target, "section.2");
  const LinkDest sect = *w().links->dest("section.2");
  mw->resize(900, centre(second).y() + 30 + mw->height() - client()->height());
  settle();
  ASSERT_LT(centre(second).y(), client()->height());
  ASSERT_GE(client_at(sect.h, sect.v).y(), client()->height());
  EXPECT_EQ(w().scrollrow, 0);
  QTest::mouseClick(client(), Qt::LeftButton, Qt::NoModifier, centre(second));
  settle();
  EXPECT_EQ(w().curpage, 0);
  EXPECT_GT(w().scrollrow, 0);
  const int row = client_at(sect.h, sect.v).y();
  EXPECT_GE(row, 0);
  EXPECT_LT(row, client()->height());
}

}  // namespace
