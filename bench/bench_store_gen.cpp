// The data generator as an executable of its own (see GenData.h).
#include "GenData.h"

// Generates a data folder from the command line. The argument count includes the program name, so
// 4 means three values and 5 adds the word reports. Wrong usage exits with 2, a StoreError with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() != 4 && !(args.size() == 5 && args[4] == "reports")) {
        QTextStream(stderr) << "usage: " << args.value(0) << " FOLDER CONSUMERS MONTHS [reports]\n";
        return 2;
    }
    try {
        gen::Options options;
        options.reports = args.size() == 5;
        gen::generate(args[1], args[2].toInt(), args[3].toInt(), &out, options);
    } catch (const vodra::store::StoreError& e) {
        QTextStream(stderr) << e.message() << "\n";
        return 1;
    }
    return 0;
}
