// vodractl: the command-line companion for support staff and scripts.

#include "app/CtlCommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const vodra::ctl::Command* findCommand(const char* name)
{
    for (const auto& c : vodra::ctl::commands()) {
        if (std::strcmp(name, c.name) == 0)
            return &c;
    }
    return nullptr;
}

#ifdef VODRACTL_HANDS_ON
// Runs the program that holds every command, from this program's folder, in this process's
// place (the same arguments, standard streams and exit status).  Returns only on failure.
int handOn(char** argv)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
    path = path.substr(0, path.rfind('/') + 1) + VODRACTL_HANDS_ON;
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "vodractl: %s nu poate fi pornit: %s\n", path.c_str(), std::strerror(errno));
    return 2;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef VODRACTL_HANDS_ON
    // The usage lists every command: the other program gives it too.
    if (argc < 2 || !findCommand(argv[1]))
        return handOn(argv);
#endif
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
    if (const vodra::ctl::Command* c = findCommand(name.toLocal8Bit().constData()))
        return c->run(args);
    err << "vodractl: unknown command \"" << name << "\"\n";
    usage();
    return 2;
}
