#include "pm/dialog.h"

#include "pm/dirs.h"

MRESULT defdlgproc(DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM) {
  if (msg == WM_COMMAND) dlg.dismiss(short1frommp(mp1));
  return 0;
}

MRESULT aboutproc(DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && short1frommp(mp1) == DID_OK) {
    dlg.dismiss(DLG_TRUE);
    return 0;
  }
  return defdlgproc(dlg, msg, mp1, mp2);
}

namespace {

// Names that begin with "." are hidden; ".." is the way up and is listed.
bool hidden(const std::string& name) { return !name.empty() && name[0] == '.' && name != ".."; }

void refresh(OpenDialog& od, DialogHost& dlg) {
  listdirs(od, dlg);
  listfiles(dlg);
}

// The Filename field is limited for typing, but a longer name put into it
// must arrive whole.
void setfilename(DialogHost& dlg, const std::string& text) {
  const int len = static_cast<int>(text.size());
  if (len > dlg.text_limit(IDC_FILENAME)) dlg.set_text_limit(IDC_FILENAME, len);
  dlg.set_text(IDC_FILENAME, text);
}

std::string selected(DialogHost& dlg, uint16_t list) {
  const int i = dlg.list_selection(list);
  if (i == LIT_NONE) return {};
  return dlg.list_item(list, i);
}

// The result of parsename for a name taken from the Files list or the field.
MRESULT take(OpenDialog& od, DialogHost& dlg, const std::string& typed) {
  std::string r;
  switch (parsename(r, typed)) {
    case 0:
      dlg.alarm();
      refresh(od, dlg);
      break;
    case 1:
      refresh(od, dlg);
      dlg.set_text(IDC_FILENAME, "");
      break;
    default:
      if (od.check) {
        if (const std::string msg = od.check(r); !msg.empty()) {
          dlg.message_box(msg, OPEN_TITLE);
          refresh(od, dlg);
          break;
        }
      }
      if (od.name != nullptr) *od.name = r;
      dlg.dismiss(DLG_TRUE);
      break;
  }
  return 0;
}

}  // namespace

void listdirs(OpenDialog& od, DialogHost& dlg) {
  od.curpath = curdir();
  dlg.set_text(IDC_CURDIR, od.curpath);
  dlg.list_clear(IDC_DIRLIST);
  for (const DirEntry& e : listcurdir()) {
    if (e.directory && e.name != "." && !hidden(e.name)) dlg.list_insert(IDC_DIRLIST, e.name, true);
  }
}

void listfiles(DialogHost& dlg) {
  dlg.list_clear(IDC_FILELIST);
  for (const DirEntry& e : listcurdir()) {
    if (e.regular && !hidden(e.name)) dlg.list_insert(IDC_FILELIST, e.name, true);
  }
}

int parsename(std::string& r, const std::string& typed) {
  std::string t = typed;
  if (t.empty()) return 1;
  // A name of a directory, in any form, makes it current.
  if (changedir(t)) return 1;
  // There are no drives: a drive name cannot be selected.
  if (t.size() >= 2 && t[1] == ':') return 0;
  const size_t p = t.rfind('/');
  if (p == std::string::npos) {
    r = curdir();
    if (r.empty()) return 0;
    if (r.back() != '/') r += '/';
    r += t;
    return 2;
  }
  if (p == 0) {
    changedir("/");
    if (t.size() == 1) return 1;
    r = t;
    return 2;
  }
  const std::string dir = t.substr(0, p);
  const std::string file = t.substr(p + 1);
  if (!changedir(dir)) return 0;
  r = curdir();
  if (r.empty()) return 0;
  if (file.empty()) return 1;
  if (r.back() != '/') r += '/';
  r += file;
  return 2;
}

MRESULT openproc(OpenDialog& od, DialogHost& dlg, uint16_t msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      od.name = reinterpret_cast<std::string*>(mp2);
      refresh(od, dlg);
      dlg.set_text_limit(IDC_FILENAME, FILENAME_LIMIT);
      return 0;
    case WM_COMMAND:
      switch (short1frommp(mp1)) {
        case DID_OK:
          od.typedname = dlg.query_text(IDC_FILENAME);
          return take(od, dlg, od.typedname);
        case DID_CANCEL:
          dlg.dismiss(DLG_FALSE);
          return 0;
        default:
          return defdlgproc(dlg, msg, mp1, mp2);
      }
    case WM_CONTROL: {
      const uint16_t id = short1frommp(mp1);
      const uint16_t code = short2frommp(mp1);
      if (id != IDC_DIRLIST && id != IDC_FILELIST) return defdlgproc(dlg, msg, mp1, mp2);
      od.typedname = selected(dlg, id);
      if (id == IDC_DIRLIST && code == LN_ENTER) {
        changedir(od.typedname);
        refresh(od, dlg);
        dlg.set_text(IDC_FILENAME, "");
        return 0;
      }
      if (id == IDC_FILELIST && code == LN_SELECT) {
        setfilename(dlg, od.typedname);
        return 0;
      }
      if (id == IDC_FILELIST && code == LN_ENTER) return take(od, dlg, od.typedname);
      return defdlgproc(dlg, msg, mp1, mp2);
    }
    default:
      return defdlgproc(dlg, msg, mp1, mp2);
  }
}
