// Script errors of the launcher page shown to its author, when the
// settings file asks for it ("SHOWSCRIPTERROR").

#include "base/Text.h"
#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnPageScriptError(const std::string& message, const std::string& source,
                                     int line) {
  if (!m_strScriptErrorBox.empty()) return;  // one box at a time: the trace has the rest
  m_strScriptErrorBox =
      Format("A script error occurred on the launcher page.\n\n%s\n\nLine: %d\nSource: %s",
             message.c_str(), line, source.c_str());
  // Shown from the loop, not from inside the browser's notification.
  PostTask([this] { ShowScriptError(); });
}

void CVantexorDlg::ShowScriptError() {
  if (m_strScriptErrorBox.empty()) return;
  m_window->ShowMessage(m_strScriptErrorBox);
  m_strScriptErrorBox.clear();
}
