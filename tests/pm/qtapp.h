// The one QApplication of the test program, and a main window opened on a
// document as the tests drive it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "pm/qt/mainwindow.h"
#include "support/support.h"

struct Driver;

namespace tt {
QApplication& qtapp();

// Lets the events in flight be handled.
void settle();

// Makes mw on d, opens path in it, shows it (at size when given), gives the
// client the focus and waits until the window is exposed. before_create sees
// the window before it is created, to set what creation reads.
void open_window(std::unique_ptr<MainWindow>& mw, Driver& d, const std::string& path, QSize size = {},
                 const std::function<void(MainWindow&)>& before_create = {});
// Destroys the client and closes mw, when there is one.
void close_window(std::unique_ptr<MainWindow>& mw);

// A fixture: a main window of 900 x 700 on a fixture document (a path under
// the fixtures), in a temporary working folder.
struct OpenWindowTest : ::testing::Test {
  explicit OpenWindowTest(std::string document) : document_(std::move(document)) {}
  tt::TestDriver td;
  tt::TempDir dir;
  std::unique_ptr<MainWindow> mw;

  void SetUp() override {
    qtapp();
    dir.cd();
    open_window(mw, td.d, tt::fixture(document_), QSize(900, 700));
  }
  void TearDown() override { close_window(mw); }

 private:
  std::string document_;
};
}  // namespace tt
