#pragma once

// How a window runs what the operator asked for and shows its failure, the same in every
// window:
//
//   void TMyWindow::SaveClick()
//   {
//       RunAction([&] { SaveRows(m_db, m_ctx, rows()); });
//   }
//
// An exception ends the action; its text (ErrorText, base/Error.h) is shown in an error
// message through the operator service.  Code that must tidy up after a failure tests the
// result:  if (!RunAction(...)) { CloseLists(); return false; }

#include <QString>
#include <exception>
#include <functional>

namespace vodra {

// The caption of the error messages of actions that name no title of their own.
inline const QString ActionErrorTitle = QStringLiteral("Vodra");

// Runs action; true when it ran to its end, false when it failed and the failure was shown.
bool RunAction(const std::function<void()>& action, const QString& title = ActionErrorTitle);

// Shows a failure caught elsewhere (for example one kept until a window has appeared) the
// way RunAction shows it.
void ShowError(const QString& text, const QString& title = ActionErrorTitle);
void ShowError(const std::exception& e, const QString& title = ActionErrorTitle);

} // namespace vodra
