#include "cmdline.h"

#include "vistrelx.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VistrelX", text);
}

QString usage(const QString &program)
{
    return tr("Usage: %1 [-h | --help | --version]\n"
              "Starts the VistrelX workbench for CMOS image sensors.\n"
              "\n"
              "  -h, --help   show this help and exit\n"
              "  --version    show the version and exit\n"
              "\n"
              "The Qt options (-platform, -style, -reverse, ...) are taken as Qt takes them.\n"
              "MI_HOME names the data home: sensor descriptions, presets, board files, plug-ins.\n")
        .arg(program);
}

struct CommandLineAnswer {
    bool exit = false;
    int code = 0;
    QString out; // for the standard output
    QString err; // for the error stream
};

CommandLineAnswer answerCommandLine(const QString &program, const QStringList &words, bool complete)
{
    CommandLineAnswer answer;
    for (const QString &word : words) {
        if (word == "--help" || word == "-h") {
            answer = {true, 0, usage(program), {}};
            return answer;
        }
        if (word == "--version") {
            answer = {true, 0,
                      QString("VistrelX %1 (%2)\n").arg(VistrelX::productVersionString(), VistrelX::buildType()),
                      {}};
            return answer;
        }
    }
    if (complete && !words.isEmpty())
        answer = {true, 2, {}, tr("%1: unknown argument \"%2\"\n").arg(program, words.first()) + usage(program)};
    return answer;
}

} // namespace

bool commandLineEnds(int argc, char **argv, bool complete, int *code)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString("vistrelx");
    const CommandLineAnswer answer = answerCommandLine(program, words, complete);
    if (!answer.out.isEmpty())
        fputs(answer.out.toLocal8Bit().constData(), stdout);
    if (!answer.err.isEmpty())
        fputs(answer.err.toLocal8Bit().constData(), stderr);
    *code = answer.code;
    return answer.exit;
}
