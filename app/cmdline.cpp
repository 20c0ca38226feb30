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

// Qt's own options (the GUI and widget applications' and the X11 platform
// plug-in's) and whether each takes the next word as its value. Qt reads
// them with one dash or two, and some as "-name=value".
struct QtOption {
    const char *name;
    bool value;
};

const QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"reverse", false},
    {"testability", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"qmljsdebugger", false},
};

// How many words from `at` Qt takes as one of its options; 0 when the word
// is none of them, -1 when it is one that takes a value and none follows.
int qtWords(const QStringList &words, int at)
{
    QString word = words[at];
    if (!word.startsWith('-'))
        return 0;
    word.remove(0, word.startsWith("--") ? 2 : 1);
    const qsizetype equals = word.indexOf('=');
    const QString name = equals < 0 ? word : word.left(equals);
    for (const QtOption &option : kQtOptions) {
        if (name != QLatin1String(option.name))
            continue;
        if (!option.value || equals >= 0)
            return 1;
        return at + 1 < words.size() ? 2 : -1;
    }
    return 0;
}

// The first word that is no option of Qt's nor the value of one, or Qt's
// option left without its value (*valueMissing); null when there is none.
QString firstNotQt(const QStringList &words, bool *valueMissing)
{
    for (int at = 0; at < words.size();) {
        const int taken = qtWords(words, at);
        *valueMissing = taken < 0;
        if (taken <= 0)
            return words[at];
        at += taken;
    }
    return {};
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
    // Before Qt has taken its options they are passed over, so that a word
    // the program does not take is refused before a screen is asked for.
    // Qt passes over its option when the value is missing and starts on its
    // default platform, which aborts where there is no screen for it.
    bool valueMissing = false;
    const QString unknown = complete ? (words.isEmpty() ? QString() : words.first()) : firstNotQt(words, &valueMissing);
    if (unknown.isNull())
        return answer;
    const QString why = valueMissing ? tr("%1: option \"%2\" needs a value\n") : tr("%1: unknown argument \"%2\"\n");
    answer = {true, 2, {}, why.arg(program, unknown) + usage(program)};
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
