// A modal dialog built from a dialog template, run by a dialog procedure.
#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <map>

#include "pm/dialog.h"
#include "resources/resources.h"

class QListWidget;
class QLineEdit;
class QWidget;

using DlgProc = std::function<MRESULT(DialogHost&, uint16_t, MPARAM, MPARAM)>;

class TemplateDialog : public QDialog, public DialogHost {
  Q_OBJECT

 public:
  TemplateDialog(const DlgTemplate& t, QWidget* owner, DlgProc proc);
  // Sends WM_INITDLG with param in mp2, runs the dialog modally and returns the
  // result given to dismiss. An exception of the procedure ends the dialog and
  // is rethrown here.
  uintptr_t run(MPARAM param);
  QWidget* control(uint16_t id) const;

  void set_text(uint16_t id, const std::string& text) override;
  std::string query_text(uint16_t id) override;
  void set_text_limit(uint16_t id, int limit) override;
  int text_limit(uint16_t id) override;
  void list_clear(uint16_t id) override;
  void list_insert(uint16_t id, const std::string& item, bool sorted) override;
  int list_selection(uint16_t id) override;
  std::string list_item(uint16_t id, int index) override;
  void alarm() override;
  void message_box(const std::string& text, const std::string& title) override;
  void dismiss(uintptr_t result) override;

  void reject() override;

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void send(uint16_t msg, MPARAM mp1, MPARAM mp2);
  QListWidget* list(uint16_t id) const;
  QLineEdit* entry(uint16_t id) const;

  DlgProc proc_;
  std::map<int, QWidget*> controls_;
  uintptr_t result_ = 0;
  bool dismissed_ = false;
  std::exception_ptr failure_;
};

// Converts between Qt text and the 8-bit names of the file system.
QString qstr(const std::string& s);
std::string stdstr(const QString& s);
// Menu and control text: "~" marks the mnemonic.
QString mnemonic(const char* text);
QImage iconimage();
