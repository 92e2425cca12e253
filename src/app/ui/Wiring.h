#pragma once

namespace vodra {

class TForm1;
class TForm3;

// Connects the start-up steps and the main window's buttons to the subsystems that own them.
void WireStartup(TForm1& startup);
void WireMainWindow(TForm3& main);

} // namespace vodra
