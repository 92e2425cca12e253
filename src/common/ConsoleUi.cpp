/*
 * Prints messages and answers at once, preferring OK to cancel.
 */
#include "common/ConsoleUi.h"

#include <QTextStream>

namespace vodra {

int ConsoleUi::mesaj(const QString& title, const QString& text, int kind, int buttons, int)
{
    QString t = text;
    // Pairs go first, or each would become two line feeds.
    t.replace("\r\n", "\n").replace('\r', '\n');
    QTextStream s(kind == MsgError || kind == MsgWarning ? stderr : stdout);
    s << title << ": " << t.trimmed() << "\n";
    return (buttons & BtnOk) ? int(ResOk) : int(ResCancel);
}

} // namespace vodra
