#include "common/Ui.h"

#include "common/RecordingUi.h"

namespace vodra {

namespace {

Ui*& installed()
{
    static Ui* ui = nullptr;
    return ui;
}

// Without a window layer every question gets its default answer at once, so rules run in
// vodractl or in tests never wait for a person.
Ui& fallback()
{
    static RecordingUi* const ui = [] {
        static RecordingUi u;
        u.setCallLimit(10000); // it lives as long as the process
        return &u;
    }();
    return *ui;
}

} // namespace

Ui& Ui::instance()
{
    Ui* ui = installed();
    return ui ? *ui : fallback();
}

void Ui::setInstance(Ui* ui)
{
    installed() = ui;
}

} // namespace vodra
