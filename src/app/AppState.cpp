#include "app/AppState.h"

#include "common/Ui.h"

namespace vodra {

AppState& AppState::instance()
{
    static AppState state;
    return state;
}

void ShowAppError(const QString& text)
{
    Mesaj("Vodra", text, MsgError, BtnOk);
}

} // namespace vodra
