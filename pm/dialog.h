// Dialog procedures and what they ask of the dialog window.
#pragma once

#include <cstdint>
#include <string>

#include "pm/platform.h"
#include "pm/pmdefs.h"

// The controls of a running dialog, addressed by id.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void set_text(uint16_t id, const std::string& text) = 0;
  virtual std::string query_text(uint16_t id) = 0;
  virtual void set_text_limit(uint16_t id, int limit) = 0;
  virtual int text_limit(uint16_t id) = 0;
  virtual void list_clear(uint16_t id) = 0;
  // Appends an item, or inserts it in ascending order when sorted.
  virtual void list_insert(uint16_t id, const std::string& item, bool sorted) = 0;
  // Index of the selected item, or LIT_NONE.
  virtual int list_selection(uint16_t id) = 0;
  virtual std::string list_item(uint16_t id, int index) = 0;
  // The error alarm.
  virtual void alarm() = 0;
  // A modal message box over the dialog, with an OK button.
  virtual void message_box(const std::string& text, const std::string& title) = 0;
  // Ends the dialog with the given result.
  virtual void dismiss(uintptr_t result) = 0;
};

// Default handling: a command ends the dialog with the command's id as the
// result (Esc arrives as the command DID_CANCEL).
MRESULT defdlgproc(DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM mp2);

// The About box.
MRESULT aboutproc(DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM mp2);

// The Open File dialog. name receives the chosen file's full name.
struct OpenDialog {
  std::string curpath;
  std::string typedname;
  std::string* name = nullptr;
  // Asked about a file before the dialog ends with it; a file refused stays
  // unchosen, its message is shown and the dialog goes on.
  OpenCheck check;
};

inline constexpr const char* OPEN_TITLE = "Open File";

// The text limit of the Filename field.
inline constexpr int FILENAME_LIMIT = 80;

// WM_INITDLG carries the caller's std::string* in mp2.
MRESULT openproc(OpenDialog& od, DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM mp2);
void listdirs(OpenDialog& od, DialogHost& dlg);
void listfiles(DialogHost& dlg);
// 0: a bad name; 1: the directory changed, or nothing to open; 2: r holds the
// full name of a file to open.
int parsename(std::string& r, const std::string& t);
