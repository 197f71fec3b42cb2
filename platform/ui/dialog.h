#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Dialog;

// Moves data between a dialog's controls and its members in DoDataExchange.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  // True when data goes from the controls to the members.
  bool Saving() const { return saving_; }
  // Binds a member control object to the template's control with this id (once; the member takes
  // the control's place, style, text and font, and its OnCreated runs).
  void Control(int id, Window& member);
  // Copies a control's text to the member (saving) or the member to the control.
  void Text(int id, std::string& member);

 private:
  Dialog& dialog_;
  bool saving_;
};

// A dialog window made from a template, run modally (DoModal) or modeless (Create). The controls of
// the template are made as standard controls; DoDataExchange binds member objects in their place.
// Keyboard rules: Escape sends command 2, Enter the command of the focused push button or else of
// the default push button (else command 1), Tab and Shift+Tab move the focus through the controls
// with style::TabStop; space on a focused button clicks it (the button's own handling).
class Dialog : public Window {
 public:
  Dialog(const DialogTemplate& tmpl, Window* parent) : template_(tmpl), parentWindow_(parent) {}
  ~Dialog() override;

  // Creates, initialises and runs the dialog until EndDialog; returns EndDialog's value, or -1
  // when there is no desktop. The owner is disabled meanwhile.
  int DoModal();
  // Creates and initialises the dialog without running a loop.
  bool Create();
  // Ends the modal run with a result (or destroys a modeless dialog when it returns).
  void EndDialog(int result);
  bool Ended() const { return ended_; }

  // Transfers data: save = true from controls to members, false from members to controls.
  bool UpdateData(bool save = true);
  // The control with this id, or null.
  Window* GetDlgItem(int id) const { return ChildById(id); }
  // The next (or previous) control of the same group as ctl, wrapping inside the group.
  Window* GetNextDlgGroupItem(Window* ctl, bool previous = false) const;
  // Moves the focus to the next (or previous) control with style::TabStop.
  void NextDlgCtrl(bool previous = false);
  // Centres the window over its owner, or over the work area when it has none.
  void CenterWindow();

  intptr_t WindowProc(Message& m) override;
  bool PreTranslateMessage(Message& m) override;

 protected:
  // Runs after the controls exist; true lets the dialog focus the first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx) { (void)dx; }
  // Command 1: saves data and ends with 1.
  virtual void OnOK();
  // Command 2: ends with 2.
  virtual void OnCancel();
  // A command not handled by a subclass; true when handled.
  virtual bool OnCommand(int id, int code, Window* control);
  Brush BackgroundBrush() const override;

 private:
  friend class DataExchange;
  bool CreateFromTemplate(Desktop& desktop);
  int DefaultCommandId() const;

  DialogTemplate template_;
  Window* parentWindow_ = nullptr;
  std::vector<std::unique_ptr<Window>> ownedControls_;
  bool ended_ = false;
  int result_ = 0;
  bool modal_ = false;
};

}  // namespace platform::ui
