#pragma once

// Subcommands of vodractl register themselves from their own ctl_*.cpp file:
//   VODRA_CTL_COMMAND(sql, "sql DATAFOLDER \"SQL\" [PARAM...]", runSql)
// Output goes to stdout, errors to stderr with a non-zero exit status.

#include <QList>
#include <QStringList>

namespace vodra::ctl {

using CommandFn = int (*)(const QStringList& args);

struct Command
{
    const char* name;
    const char* usage;
    CommandFn run;
};

inline QList<Command>& commands()
{
    static QList<Command> list;
    return list;
}

inline bool registerCommand(const Command& c)
{
    commands().append(c);
    return true;
}

} // namespace vodra::ctl

#define VODRA_CTL_COMMAND(NAME, USAGE, FN)                                                                   \
    [[maybe_unused]] static const bool vodraCtlRegistered_##NAME =                                           \
        vodra::ctl::registerCommand({#NAME, USAGE, FN});
