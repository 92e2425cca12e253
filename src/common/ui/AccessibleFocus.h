#pragma once

// Lists (drop-down lists, grids, list boxes) take the focus when the accessibility interface
// asks for it, as entry fields and date fields do: a screen reader or a test driving the
// windows through AT-SPI moves to a list the same way it moves to a field.  Qt's own
// descriptions of these controls offer no "SetFocus" action; the one installed here adds it
// and leaves everything else to Qt's.  Installed once, after the QApplication exists (the
// window layer of the program does it; calling it again does nothing).

namespace vodra {

void InstallAccessibleFocus();

} // namespace vodra
