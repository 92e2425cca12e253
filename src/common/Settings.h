#pragma once

// The two "Vodra.i" settings files (sections and keys): one in the data folder, shared by
// every workstation, and one in the local data folder.  Keys and sections match without
// regard to letter case; a missing file or key reads as ""; writing creates the file, the
// section and the key as needed and keeps every other line and its order.

#include "common/AppContext.h"

#include <QString>

namespace vodra {

QString settingsFilePath(const QString& folder); // folder + "/Vodra.i"

QString readIniValue(const QString& file, const QString& section, const QString& key);
void writeIniValue(const QString& file, const QString& section, const QString& key, const QString& value);

QString ReadSetting(const AppContext& ctx, const QString& section, const QString& key);
void WriteSetting(const AppContext& ctx, const QString& section, const QString& key, const QString& value);
QString ReadLocalSetting(const AppContext& ctx, const QString& section, const QString& key);
void WriteLocalSetting(const AppContext& ctx, const QString& section, const QString& key,
                       const QString& value);

// Counters of section "INDEX" in the shared file: a missing or non-numeric value counts as 1.
// TakeCounter returns the value and stores value + 1 under a lock file beside the settings
// file, so two workstations never receive the same value.
QString TakeCounter(const AppContext& ctx, const QString& name);
// Takes `count` consecutive values at once under the same lock: returns the first and stores
// first + count, so a long distribution rewrites the file once instead of once per invoice.
qint64 TakeCounters(const AppContext& ctx, const QString& name, qint64 count);
QString ReadCounter(const AppContext& ctx, const QString& name);
void WriteCounter(const AppContext& ctx, const QString& name, const QString& value);

} // namespace vodra
