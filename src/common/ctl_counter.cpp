// vodractl counter: the identifier counters of a data folder's settings file, for support
// staff and for tests that take counters from several processes at once.

#include "app/CtlCommand.h"
#include "common/Settings.h"
#include "store/StoreError.h"

#include <QTextStream>

namespace {

// Returns 0 on success, 1 when the store reports an error and 2 for wrong usage, so a calling
// script can tell a bad command from a failed one.
int runCounter(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString verb = args.value(0);
    if (args.size() < 3 || (verb != "take" && verb != "read" && verb != "write")) {
        err << "usage: vodractl counter take DATAFOLDER NAME [COUNT] | read DATAFOLDER NAME"
               " | write DATAFOLDER NAME VALUE\n";
        return 2;
    }
    vodra::AppContext ctx;
    ctx.dataFolder = args.at(1);
    ctx.localDataFolder = args.at(1);
    const QString name = args.at(2);
    try {
        if (verb == "read") {
            out << vodra::ReadCounter(ctx, name) << "\n";
        } else if (verb == "write") {
            if (args.size() < 4) {
                err << "vodractl counter write: VALUE missing\n";
                return 2;
            }
            vodra::WriteCounter(ctx, name, args.at(3));
        } else {
            bool ok = true;
            // Without COUNT, toInt never runs, so ok keeps its initial true and one value is
            // taken.
            const int count = args.size() > 3 ? args.at(3).toInt(&ok) : 1;
            if (!ok || count < 1) {
                err << "vodractl counter take: COUNT must be a whole number above 0\n";
                return 2;
            }
            // Each value is taken under its own lock, so another process may get numbers in
            // between. With 7 stored, no other taker and COUNT 3, this prints 7, 8 and 9 and
            // leaves 10.
            for (int i = 0; i < count; ++i)
                out << vodra::TakeCounter(ctx, name) << "\n";
        }
    } catch (const vodra::store::StoreError& e) {
        // Values taken before the failure are already used up in the file; flushing puts them out
        // ahead of the error.
        out.flush();
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

VODRA_CTL_COMMAND(counter,
                  "counter take DATAFOLDER NAME [COUNT] | read DATAFOLDER NAME | write DATAFOLDER NAME VALUE",
                  runCounter)
