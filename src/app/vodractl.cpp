// vodractl: the command-line companion for support staff and scripts.

#include "app/CtlCommand.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    auto usage = [&err] {
        err << "usage: vodractl COMMAND ...\n";
        for (const auto& c : vodra::ctl::commands())
            err << "  vodractl " << c.usage << "\n";
    };
    if (args.isEmpty()) {
        usage();
        return 2;
    }
    const QString name = args.takeFirst();
    for (const auto& c : vodra::ctl::commands()) {
        if (name == QLatin1String(c.name))
            return c.run(args);
    }
    err << "vodractl: unknown command \"" << name << "\"\n";
    usage();
    return 2;
}
