// The Open File dialog: parsename against a real directory tree, openproc
// against a recording dialog and the dialog on Qt's offscreen platform.
#include "pm/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "pm/dirs.h"
#include "pm/qt/tdialog.h"
#include "qtapp.h"
#include "resources/resources.h"
#include "support/support.h"

namespace {

const std::string LONGNAME = "abcdefghijklmnopqrstuvwxyz0123456789.dvi";

// root/doc.dvi, root/proj/{a.dvi, sub/inner.dvi, my dir/a b.dvi, .hidden,
// .git/, Alpha/, b.dvi, C.txt}; tests start in root/proj.
struct Tree {
  tt::TempDir dir;
  std::string root, work;
  Tree() {
    root = dir.str();
    work = root + "/proj";
    dir.write("doc.dvi", "x");
    for (const char* f : {"proj/a.dvi", "proj/b.dvi", "proj/C.txt", "proj/.hidden", "proj/sub/inner.dvi",
                          "proj/my dir/a b.dvi", "proj/.git/config", "proj/Alpha/z.dvi"}) {
      dir.write(f, "x");
    }
    dir.write("proj/" + LONGNAME, "x");
    dir.cd();
    std::filesystem::current_path(work);
  }
};

TEST(Parsename, NamesAgainstARealTree) {
  Tree t;
  const std::string& w = t.work;
  const struct {
    std::string typed;
    int result;
    std::string name;  // the full name, when the result is 2
    std::string cwd;   // the current directory afterwards
  } cases[] = {
      {"", 1, "", w},
      {"sub", 1, "", w + "/sub"},
      {"sub/", 1, "", w + "/sub"},
      {"my dir", 1, "", w + "/my dir"},
      {"../doc.dvi", 2, t.root + "/doc.dvi", t.root},
      {"..", 1, "", t.root},
      {"/", 1, "", "/"},
      {"/x.dvi", 2, "/x.dvi", "/"},
      {w + "/sub/inner.dvi", 2, w + "/sub/inner.dvi", w + "/sub"},
      {w + "/sub/", 1, "", w + "/sub"},
      {w + "/sub", 1, "", w + "/sub"},  // a directory, typed without the closing slash
      {"../proj/sub", 1, "", w + "/sub"},
      {"sub/inner.dvi", 2, w + "/sub/inner.dvi", w + "/sub"},
      {"nosuch/x.dvi", 0, "", w},
      {"a.dvi", 2, w + "/a.dvi", w},
      {"new.dvi", 2, w + "/new.dvi", w},
      {"Sub", 2, w + "/Sub", w},  // names keep their case
      {LONGNAME, 2, w + "/" + LONGNAME, w},
      {"a b.dvi", 2, w + "/a b.dvi", w},
      {"my dir/a b.dvi", 2, w + "/my dir/a b.dvi", w + "/my dir"},
      {"C:", 0, "", w},  // no drives
      {"c:/x.dvi", 0, "", w},
  };
  for (const auto& c : cases) {
    std::filesystem::current_path(w);
    std::string r = "untouched";
    EXPECT_EQ(parsename(r, c.typed), c.result) << c.typed;
    if (c.result == 2) {
      EXPECT_EQ(r, c.name) << c.typed;
    }
    EXPECT_EQ(curdir(), c.cwd) << c.typed;
  }
}

// A dialog whose controls are plain values.
struct RecordingDialog : DialogHost {
  std::map<int, std::string> text;
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selection;
  int limit = 0;
  int alarms = 0;
  bool dismissed = false;
  uintptr_t result = 99;

  void set_text(uint16_t id, const std::string& s) override {
    text[id] = s.substr(0, id == IDC_FILENAME ? limit : s.size());
  }
  std::string query_text(uint16_t id) override { return text[id]; }
  void set_text_limit(uint16_t, int n) override { limit = n; }
  int text_limit(uint16_t) override { return limit; }
  void list_clear(uint16_t id) override {
    lists[id].clear();
    selection[id] = LIT_NONE;
  }
  void list_insert(uint16_t id, const std::string& s, bool sorted) override {
    auto& l = lists[id];
    l.insert(sorted ? std::upper_bound(l.begin(), l.end(), s) : l.end(), s);
  }
  int list_selection(uint16_t id) override { return selection.count(id) ? selection[id] : LIT_NONE; }
  std::string list_item(uint16_t id, int i) override { return lists[id].at(static_cast<size_t>(i)); }
  void alarm() override { ++alarms; }
  void message_box(const std::string& t, const std::string& title) override { boxes.push_back(title + "|" + t); }
  std::vector<std::string> boxes;
  void dismiss(uintptr_t r) override {
    dismissed = true;
    result = r;
  }
  void select(uint16_t id, const std::string& item) {
    auto& l = lists[id];
    selection[id] = static_cast<int>(std::find(l.begin(), l.end(), item) - l.begin());
  }
};

struct OpenProcTest : ::testing::Test {
  Tree t;
  RecordingDialog dlg;
  OpenDialog od;
  std::string name = "unset";
  void SetUp() override { openproc(od, dlg, WM_INITDLG, 0, reinterpret_cast<MPARAM>(&name)); }
  void command(uint16_t id) { openproc(od, dlg, WM_COMMAND, mp2short(id, 1), 0); }
  void notify(uint16_t id, uint16_t code) { openproc(od, dlg, WM_CONTROL, mp2short(id, code), 0); }
};

TEST_F(OpenProcTest, InitialLists) {
  EXPECT_EQ(dlg.text[IDC_CURDIR], t.work);
  EXPECT_EQ(od.curpath, t.work);
  EXPECT_EQ(dlg.limit, FILENAME_LIMIT);
  EXPECT_EQ(dlg.lists[IDC_DIRLIST], (std::vector<std::string>{"..", "Alpha", "my dir", "sub"}));
  EXPECT_EQ(dlg.lists[IDC_FILELIST], (std::vector<std::string>{"C.txt", "a.dvi", LONGNAME, "b.dvi"}));
}

TEST_F(OpenProcTest, OpenButton) {
  const struct {
    std::string typed;
    bool dismissed;
    int alarms;
    std::string field;  // afterwards
    std::string cwd;
  } cases[] = {
      {"nosuch/x.dvi", false, 1, "nosuch/x.dvi", t.work},
      {"sub", false, 0, "", t.work + "/sub"},
      {"", false, 0, "", t.work},
      {"a.dvi", true, 0, "a.dvi", t.work},
  };
  for (const auto& c : cases) {
    std::filesystem::current_path(t.work);
    dlg.alarms = 0;
    dlg.text[IDC_FILENAME] = c.typed;
    command(DID_OK);
    EXPECT_EQ(dlg.dismissed, c.dismissed) << c.typed;
    EXPECT_EQ(dlg.alarms, c.alarms) << c.typed;
    EXPECT_EQ(dlg.text[IDC_FILENAME], c.field) << c.typed;
    EXPECT_EQ(curdir(), c.cwd) << c.typed;
    EXPECT_EQ(dlg.text[IDC_CURDIR], c.cwd) << c.typed;
  }
  EXPECT_EQ(dlg.result, DLG_TRUE);
  EXPECT_EQ(name, t.work + "/a.dvi");
}

// A file the check refuses, from the button and from the list: its message
// in a box, the dialog goes on with the name in the field.
TEST_F(OpenProcTest, RefusedFileKeepsTheDialog) {
  od.check = [](const std::string& n) { return n.ends_with("C.txt") ? "not for " + n : std::string(); };
  dlg.text[IDC_FILENAME] = "C.txt";
  command(DID_OK);
  dlg.select(IDC_FILELIST, "C.txt");
  notify(IDC_FILELIST, LN_ENTER);
  EXPECT_EQ(dlg.boxes, (std::vector<std::string>(2, "Open File|not for " + t.work + "/C.txt")));
  EXPECT_FALSE(dlg.dismissed);
  EXPECT_EQ(name, "unset");
  EXPECT_EQ(dlg.text[IDC_FILENAME], "C.txt");
  dlg.text[IDC_FILENAME] = "a.dvi";
  command(DID_OK);
  EXPECT_TRUE(dlg.dismissed);
  EXPECT_EQ(name, t.work + "/a.dvi");
}

TEST_F(OpenProcTest, CancelEndsWithoutAName) {
  command(DID_CANCEL);
  EXPECT_TRUE(dlg.dismissed);
  EXPECT_EQ(dlg.result, DLG_FALSE);
  EXPECT_EQ(name, "unset");
}

TEST_F(OpenProcTest, ListNotifications) {
  dlg.select(IDC_DIRLIST, "sub");
  dlg.text[IDC_FILENAME] = "typed";
  notify(IDC_DIRLIST, LN_ENTER);
  EXPECT_EQ(curdir(), t.work + "/sub");
  EXPECT_EQ(dlg.text[IDC_FILENAME], "");
  EXPECT_EQ(dlg.lists[IDC_FILELIST], (std::vector<std::string>{"inner.dvi"}));
  dlg.select(IDC_DIRLIST, "..");
  notify(IDC_DIRLIST, LN_ENTER);
  EXPECT_EQ(curdir(), t.work);
  // A selected file fills the field, whole even when longer than its limit.
  dlg.select(IDC_FILELIST, LONGNAME);
  dlg.limit = 12;
  notify(IDC_FILELIST, LN_SELECT);
  EXPECT_EQ(dlg.text[IDC_FILENAME], LONGNAME);
  EXPECT_FALSE(dlg.dismissed);
  // Enter on the list with nothing selected does not end the dialog.
  dlg.selection[IDC_FILELIST] = LIT_NONE;
  notify(IDC_FILELIST, LN_ENTER);
  EXPECT_FALSE(dlg.dismissed);
  EXPECT_EQ(name, "unset");
  // A file that vanished meanwhile is still a file name.
  dlg.select(IDC_FILELIST, LONGNAME);
  notify(IDC_FILELIST, LN_ENTER);
  EXPECT_TRUE(dlg.dismissed);
  EXPECT_EQ(dlg.result, DLG_TRUE);
  EXPECT_EQ(name, t.work + "/" + LONGNAME);
}

TEST_F(OpenProcTest, FileListEnterOnANameThatIsNotAFile) {
  // A directory name on the Files list (it can appear there between a refresh
  // and the click) changes into it and keeps the dialog open.
  dlg.lists[IDC_FILELIST] = {"sub"};
  dlg.select(IDC_FILELIST, "sub");
  notify(IDC_FILELIST, LN_ENTER);
  EXPECT_FALSE(dlg.dismissed);
  EXPECT_EQ(curdir(), t.work + "/sub");
  EXPECT_EQ(name, "unset");
}

// --- The dialog on Qt.

struct QtOpenDialogTest : ::testing::Test {
  Tree t;
  std::string name = "unset";
  uintptr_t result = 99;

  // Runs the dialog; act plays the user once it is up.
  void run(const std::function<void(TemplateDialog&)>& act) {
    tt::qtapp();
    OpenDialog od;
    TemplateDialog dlg(dlgtemplate(IDD_OPEN), nullptr,
                       [&od](DialogHost& h, uint16_t m, MPARAM a, MPARAM b) { return openproc(od, h, m, a, b); });
    QTimer::singleShot(0, &dlg, [&] {
      if (QTest::qWaitForWindowExposed(&dlg)) act(dlg);
    });
    QTimer::singleShot(5000, &dlg, [&] { dlg.done(77); });  // a test that hangs fails instead
    result = dlg.run(reinterpret_cast<MPARAM>(&name));
  }
  static QListWidget* list(TemplateDialog& d, uint16_t id) { return qobject_cast<QListWidget*>(d.control(id)); }
  static QLineEdit* field(TemplateDialog& d) { return qobject_cast<QLineEdit*>(d.control(IDC_FILENAME)); }
  static QStringList items(TemplateDialog& d, uint16_t id) {
    QStringList s;
    for (int i = 0; i < list(d, id)->count(); ++i) s << list(d, id)->item(i)->text();
    return s;
  }
  static QPoint at(TemplateDialog& d, uint16_t id, const QString& item) {
    QListWidget* l = list(d, id);
    return l->visualItemRect(l->findItems(item, Qt::MatchExactly).value(0)).center();
  }
  static void click(TemplateDialog& d, uint16_t id, const QString& item) {
    QTest::mouseClick(list(d, id)->viewport(), Qt::LeftButton, {}, at(d, id, item));
  }
  static void dclick(TemplateDialog& d, uint16_t id, const QString& item) {
    click(d, id, item);
    QTest::mouseDClick(list(d, id)->viewport(), Qt::LeftButton, {}, at(d, id, item));
    QTest::qWait(20);
  }
};

TEST_F(QtOpenDialogTest, ListsClicksAndDoubleClicks) {
  QStringList dirs, files, dirs2, files2;
  QString curpath, fieldtext, fieldafter;
  run([&](TemplateDialog& d) {
    dirs = items(d, IDC_DIRLIST);
    files = items(d, IDC_FILELIST);
    curpath = qobject_cast<QLabel*>(d.control(IDC_CURDIR))->text();
    click(d, IDC_FILELIST, "b.dvi");
    fieldtext = field(d)->text();
    dclick(d, IDC_DIRLIST, "sub");
    fieldafter = field(d)->text();
    dirs2 = items(d, IDC_DIRLIST);
    files2 = items(d, IDC_FILELIST);
    dclick(d, IDC_FILELIST, "inner.dvi");
  });
  EXPECT_EQ(dirs.join('|').toStdString(), "..|Alpha|my dir|sub");
  EXPECT_EQ(files.join('|').toStdString(), "C.txt|a.dvi|" + LONGNAME + "|b.dvi");
  EXPECT_EQ(curpath.toStdString(), t.work);
  EXPECT_EQ(fieldtext, "b.dvi");
  EXPECT_EQ(fieldafter, "");
  EXPECT_EQ(dirs2.join('|'), "..");
  EXPECT_EQ(files2.join('|'), "inner.dvi");
  EXPECT_EQ(result, DLG_TRUE);
  EXPECT_EQ(name, t.work + "/sub/inner.dvi");
  // The directory chosen in the dialog stays current.
  EXPECT_EQ(curdir(), t.work + "/sub");
}

TEST_F(QtOpenDialogTest, TypedNameAndEnter) {
  QString kept;
  run([&](TemplateDialog& d) {
    field(d)->setFocus();
    QTest::keyClicks(field(d), "nosuch/x.dvi");
    QTest::keyClick(field(d), Qt::Key_Return);
    kept = field(d)->text();
    field(d)->clear();
    QTest::keyClicks(field(d), "../doc.dvi");
    QTest::keyClick(field(d), Qt::Key_Return);
  });
  EXPECT_EQ(kept, "nosuch/x.dvi");
  EXPECT_EQ(result, DLG_TRUE);
  EXPECT_EQ(name, t.root + "/doc.dvi");
}

TEST_F(QtOpenDialogTest, EscCancels) {
  run([&](TemplateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  EXPECT_EQ(result, DLG_FALSE);
  EXPECT_EQ(name, "unset");
  EXPECT_EQ(curdir(), t.work);
}

TEST(DialogTemplates, ControlsLieInsideTheirDialogs) {
  for (int16_t id : {IDD_ABOUT, IDD_OPEN}) {
    const DlgTemplate& t = dlgtemplate(id);
    for (const DlgControl& c : t.controls) {
      EXPECT_GE(c.x, 0);
      EXPECT_GE(c.y, 0);
      EXPECT_LE(c.x + c.cx, t.cx) << c.text;
      EXPECT_LE(c.y + c.cy, t.cy) << c.text;
    }
  }
  tt::qtapp();
  TemplateDialog dlg(dlgtemplate(IDD_OPEN), nullptr, defdlgproc);
  EXPECT_EQ(dlg.windowTitle(), "Open File");
  const QRect files = dlg.control(IDC_FILELIST)->geometry();
  const QRect dirs = dlg.control(IDC_DIRLIST)->geometry();
  const QRect open = dlg.control(DID_OK)->geometry();
  EXPECT_EQ(files.top(), dirs.top());
  EXPECT_LT(files.right(), dirs.left());
  EXPECT_GT(open.top(), files.bottom());  // y grows upward in the template
  EXPECT_TRUE(dlg.rect().contains(open));
}

}  // namespace
