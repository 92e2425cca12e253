// vodra_tplc: compiles the text source of a built-in spreadsheet template into an .xls file.
//
//   vodra_tplc SOURCE.xlst OUTPUT.xls
//
// Exit status 0 when the workbook was written, 1 on a mistake in the source or a write
// failure (the message names the source line), 2 on wrong arguments.

#include "TemplateCompiler.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vodra_tplc SOURCE.xlst OUTPUT.xls\n");
        return 2;
    }
    const QString source = args.at(1);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(source), qPrintable(in.errorString()));
        return 1;
    }
    const QString text = QString::fromUtf8(in.readAll());
    try {
        const vodra::xls::Workbook book = vodra::tplc::CompileTemplate(text, source);
        book.save(args.at(2));
    } catch (const vodra::tplc::CompileError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    } catch (const vodra::xls::XlsError& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(2)), qPrintable(e.message()));
        return 1;
    }
    return 0;
}
