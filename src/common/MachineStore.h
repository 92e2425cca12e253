#pragma once

// The machine-wide settings store: values that companion programs and every user of this
// computer share (the program folder, the version, the administrator password in one-way
// form, the automatic backup folder).  On this platform it is an INI file,
// $XDG_CONFIG_HOME/Norvexa/Vodra.ini (default ~/.config), one section per product number.

#include <QString>

namespace vodra {

class MachineStore
{
public:
    static constexpr int ProductNumber = 37;

    // Path of the store's file.
    static QString filePath();
    // Values of a product's key ("Software\Norvexa\" + product); "" when missing.
    static QString read(const QString& name, int product = ProductNumber);
    static void write(const QString& name, const QString& value, int product = ProductNumber);
    static void remove(const QString& name, int product = ProductNumber);
};

} // namespace vodra
