/*
 * Turns an exception derived from std::exception into a modal-style error message with an OK
 * button and a false result; anything else thrown passes through to the caller.
 */
#include "common/ui/RunAction.h"

#include "base/Error.h"
#include "common/Ui.h"

namespace vodra {

bool RunAction(const std::function<void()>& action, const QString& title)
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        ShowError(e, title);
        return false;
    }
}

void ShowError(const QString& text, const QString& title)
{
    Mesaj(title, text, MsgError, BtnOk);
}

void ShowError(const std::exception& e, const QString& title)
{
    ShowError(ErrorText(e), title);
}

} // namespace vodra
