/*
 * Checks a panel whose controls are bound to Python callables, and the dialog that holds such
 * panels as tab pages. PanelRig holds the interpreter lock for the whole test, defines Python
 * fixtures in __main__ and then builds the panel. A getter fills a control's value, an edit calls
 * its setter, and a flag or callable decides whether it is enabled. The Python side records its
 * calls in log and calls, which the tests read back as text. Teardown drops the panel, restores
 * the error stream and releases the lock, in that order.
 */
#include "scripting/pyhelpers.h"

#include "gui/dialogs/scriptabledlg.h"
#include "gui/dialogs/scriptablewidget.h"
#include "gui/propertybrowser/qttreepropertybrowser.h"
#include "gui/propertybrowser/qtvariantproperty.h"
#include "gui/propertybrowser/qregspinbox.h"
#include "scripting/cpython.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

QApplication &panelApp() {
    static int argc = 1;
    static char name[] = "test_dialogs";
    static char *argv[] = {name, nullptr};
    // A process can have one QApplication, so one made by another test is taken over. The static
    // makes this choice once.
    static QApplication *application = qApp ? nullptr : new QApplication(argc, argv);
    (void)application;
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

// Made once and never destroyed, as the application is.
CVistrelxPython &panelStarter() {
    static CVistrelxPython *host = new CVistrelxPython;
    return *host;
}

// An interpreter of this process, its errors gathered in a text stream, and
// small Python fixtures: a register type of the midlib module among them.
class PanelRig : public ::testing::Test {
  protected:
    void SetUp() override {
        panelApp();
        // Started as a host starts it, with the program's modules and its
        // streams: a console test after this one in the same process finds
        // its output where the console reads it, as after any host's start.
        // One that a host of an earlier test started, and that a camera
        // object's host keeps, is used under its lock like any other.
        if (!Py_IsInitialized())
            panelStarter().LoadInterpreter(L"VistrelX.exe");
        ASSERT_TRUE(Py_IsInitialized());
        // Taken once the interpreter is up and held until TearDown, so run, eval and text call the
        // Python API without locking for themselves. The optional is what lets the lock wait until
        // here.
        lock.emplace();
        // __main__ outlives a test, so log and the counter are set afresh each time. Calling a
        // Register logs 'read' with whatever arguments it got, even when it serves as a setter; a
        // Sink logs 'write'. GainRegister carries no midlib module name of its own and has it only
        // through its base class.
        run("import io, sys, types\n"
            "saved_stderr = sys.stderr\n"
            "sys.stderr = io.StringIO()\n"
            "log = []\n"
            "calls = {'get': 0}\n"
            "def get_gain():\n    calls['get'] += 1\n    return 26\n"
            "def set_gain(v):\n    log.append(v)\n"
            "class Register:\n"
            "    datatype = 'ufixed8'\n    mask = 0xFFFF\n    value = 1.5\n"
            "    def __call__(self, *args):\n        log.append(('read',) + args)\n        return self.value\n"
            "Register.__module__ = 'midlib'\n"
            "class GainRegister(Register):\n    pass\n"
            "class Sink:\n    def __init__(self, reg): self.reg = reg\n"
            "    def __call__(self, v): log.append(('write', v))\n");
        widget = std::make_unique<QscriptableWidget>();
    }
    void TearDown() override
    {
        // Dropped while the lock is still held, because its controls were given Python objects.
        widget.reset();
        // The process has one interpreter: a later test's host writes to
        // the error stream it finds.
        run("sys.stderr = saved_stderr\n");
        lock.reset();
    }

    // Runs statements. A failure is printed, which also clears it, and the assertion then ends
    // this function but not the calling test.
    static void run(const char *code) {
        // Both calls return borrowed references, so nothing is released here.
        PyObject *globals = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyRef result(PyRun_String(code, Py_file_input, globals, globals));
        if (!result)
            PyErr_Print();
        ASSERT_TRUE(result);
    }
    // Evaluates one expression. The new reference is kept in held for the rest of the process, so
    // callers pass the pointer on and never release it. It is null when the expression fails.
    static PyObject *eval(const char *code) {
        PyObject *globals = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyObject *result = PyRun_String(code, Py_eval_input, globals, globals);
        held.emplace_back(result);
        return result;
    }
    // Gives str() of the value, so log after one edit to 31 reads "[31]". The characters belong to
    // the str object and are copied into the result before repr lets it go.
    static std::string text(const char *expression) {
        PyObject *value = eval(expression);
        PyRef repr(value ? PyObject_Str(value) : nullptr);
        return repr ? PyUnicode_AsUTF8(repr.get()) : "<error>";
    }
    QtVariantProperty *control(const char *group, const char *label) { return widget->control(group, label); }
    void addSpin(const char *label, PyObject *getter, PyObject *setter, PyObject *enable = Py_True,
                 int refreshCount = 1, unsigned min = 0, unsigned max = 1000) {
        widget->addSpinBox("Sensor", label, 0, getter, setter, enable, refreshCount, min, max, 1, "");
    }

    // Plain pointers, so destroying the vector at exit makes no Python calls.
    static inline std::vector<PyObject *> held;
    std::optional<PyLock> lock;
    // Declared after the lock and therefore destroyed before it.
    std::unique_ptr<QscriptableWidget> widget;
};

TEST_F(PanelRig, SameLabelInSameGroupIgnoringCaseReplacesTheControl) {
    addSpin("Gain", eval("get_gain"), eval("set_gain"));
    // Same group and label but for the case. One group with one child must remain, now showing 7
    // from the new getter.
    widget->addSpinBox("SENSOR", "gain", 0, eval("lambda: 7"), eval("set_gain"), Py_True, 1, 0, 100, 1, "");
    QtTreePropertyBrowser *tree = widget->browser();
    ASSERT_EQ(tree->topLevelItems().size(), 1);
    ASSERT_EQ(tree->topLevelItems()[0]->children().size(), 1);
    EXPECT_EQ(control("sensor", "GAIN")->value().toInt(), 7);
    EXPECT_EQ(text("log"), "[]");
}

TEST_F(PanelRig, RefreshCountPicksThePasses) {
    for (int count : {0, 1, 2, 3}) {
        const std::string label = "c" + std::to_string(count);
        addSpin(label.c_str(), eval("get_gain"), eval("set_gain"), Py_True, count);
    }
    std::string seen;
    for (int pass = 1; pass <= 7; ++pass) {
        // Zeroed before each pass, which also discards the reads made while the controls were
        // added.
        run("calls['get'] = 0\n");
        widget->refresh();
        seen += text("calls['get']");
    }
    // Getter calls per pass: count 1 every pass, count 2 on passes 1, 3, 5,
    // 7 and count 3 on 1, 4, 7; count 0 never.
    EXPECT_EQ(seen, "3122213");
}

TEST_F(PanelRig, FullUnsignedRangeBecomesTheSignedRange) {
    addSpin("Wide", eval("get_gain"), eval("set_gain"), Py_True, 1, 0, 0xFFFFFFFFu);
    addSpin("Byte", eval("get_gain"), eval("set_gain"), Py_True, 1, 0, 255);
    // A range of 0 to 0xFFFFFFFF takes in every 32-bit pattern, so the control gets the whole
    // range of int, while 0 to 255 stays as given. The minimum is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(control("Sensor", "Wide")->attributeValue("minimum").toInt(), -2147483647 - 1);
    EXPECT_EQ(control("Sensor", "Wide")->attributeValue("maximum").toInt(), 2147483647);
    EXPECT_EQ(control("Sensor", "Byte")->attributeValue("minimum").toInt(), 0);
    EXPECT_EQ(control("Sensor", "Byte")->attributeValue("maximum").toInt(), 255);
}

TEST_F(PanelRig, EnumerationMatchesByPythonEqualityAndPassesTheEntryItself) {
    run("entry = object()\n");
    widget->addEnumerationList("Sensor", "Mode", eval("lambda: 1.0"), eval("set_gain"), eval("('Off', 'On', 'X')"),
                               eval("(0, 1, entry)"), Py_True, 1, "");
    QtVariantProperty *mode = control("Sensor", "Mode");
    // The control's value is the index of the entry. The getter's 1.0 equals the second entry, 1,
    // which gives index 1; setting index 2 must hand the setter that very object, hence the "is"
    // below.
    EXPECT_EQ(mode->value().toInt(), 1);
    mode->setValue(2);
    EXPECT_EQ(text("log[0] is entry"), "True");
}

TEST_F(PanelRig, NoneChangesNothingAndEnableRules) {
    addSpin("Gain", eval("lambda: None"), eval("set_gain"), eval("False"));
    QtVariantProperty *gain = control("Sensor", "Gain");
    EXPECT_EQ(gain->value().toInt(), 0);
    EXPECT_FALSE(gain->isEnabled());
    // Any number the callable returns is taken by its truth, so 2 enables the control. Text is not
    // accepted, as the EnableAnswersText case shows.
    addSpin("Two", eval("get_gain"), eval("set_gain"), eval("lambda: 2"));
    EXPECT_TRUE(control("Sensor", "Two")->isEnabled());
    EXPECT_EQ(text("sys.stderr.getvalue()"), "");
}

TEST_F(PanelRig, EditsReachTheSetterButTheAddingReadDoesNot) {
    addSpin("Gain", eval("get_gain"), eval("set_gain"));
    // Adding the control read 26 from the getter, yet that change of value must not be sent back
    // as an edit.
    EXPECT_EQ(text("log"), "[]");
    control("Sensor", "Gain")->setValue(31);
    EXPECT_EQ(text("log"), "[31]");
}

TEST_F(PanelRig, TextPassesAsUtf8BothWays) {
    widget->addStringEditBox("Sensor", "Unit", "", eval("lambda: 'µs'"), eval("set_gain"), Py_True, 1, "");
    QtVariantProperty *unit = control("Sensor", "Unit");
    EXPECT_EQ(unit->value().toString(), QString::fromUtf8("µs"));
    unit->setValue(QString::fromUtf8("é"));
    EXPECT_EQ(text("log[0] == 'é'"), "True");
}

// The getter, setter and enable fields are Python expressions, evaluated when the test runs;
// message is a piece of the expected error text.
struct FailureCase {
    const char *name;
    const char *getter;
    const char *setter;
    const char *enable;
    const char *message;
};

class PanelFailure : public PanelRig, public ::testing::WithParamInterface<FailureCase> {};

// Each failure is reported on the console stream and cleared, so the next
// control's good getter still runs and shows its value.
TEST_P(PanelFailure, IsReportedAndTheControlKeepsItsState) {
    const FailureCase &c = GetParam();
    // Adding calls the getter and the enable rule, so their failures are reported here; a setter's
    // failure needs the edit below.
    addSpin("Bad", eval(c.getter), eval(c.setter), eval(c.enable));
    QtVariantProperty *bad = control("Sensor", "Bad");
    const int before = bad->value().toInt();
    // One more than the present value, so that it is a real change whatever the getter left there.
    bad->setValue(before + 1);
    addSpin("Next", eval("get_gain"), eval("set_gain"));
    EXPECT_EQ(control("Sensor", "Next")->value().toInt(), 26);
    EXPECT_NE(text("sys.stderr.getvalue()").find(c.message), std::string::npos) << text("sys.stderr.getvalue()");
    EXPECT_TRUE(PyErr_Occurred() == nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, PanelFailure,
    ::testing::Values(FailureCase{"GetterNotCallable", "5", "set_gain", "True", "No callable getter callbacks"},
                      FailureCase{"GetterRaises", "lambda: 1/0", "set_gain", "True", "Error in getter callback:"},
                      FailureCase{"EnableRaises", "get_gain", "set_gain", "lambda: 1/0", "Error in enable callback:"},
                      FailureCase{"EnableAnswersText", "get_gain", "set_gain", "lambda: 'x'",
                                  "Error in enable callback:"},
                      FailureCase{"SetterNotCallable", "get_gain", "5", "True", "No callable setter callbacks"},
                      FailureCase{"SetterRaises", "get_gain", "lambda v: 1/0", "True", "Error in setter callbacks"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(PanelRig, RegisterBoundDoubleTakesTypeAndMaskAndWrites) {
    run("reg = GainRegister()\n");
    // The double control finds the register in its getter, while the setter is a Sink that carries
    // the same register as reg.
    widget->addDoubleSpinBox("Sensor", "Gain", 0.0, eval("reg"), eval("Sink(reg)"), Py_True, 1, 0.0, 255.0, 0.5, 3,
                             "");
    QtVariantProperty *gain = control("Sensor", "Gain");
    EXPECT_EQ(QtTreePropertyBrowser::itemLabel(gain), "Gain [ufixed8]");
    EXPECT_EQ(gain->attributeValue("registerMask").toUInt(), 0xFFFFu);
    EXPECT_EQ(gain->attributeValue("dataType").toInt(), 9);
    EXPECT_DOUBLE_EQ(gain->value().toDouble(), 1.5);
    // The first log entry is the read made on adding, with the three arguments a register getter
    // receives.
    EXPECT_EQ(text("log[0]"), "('read', None, 0, 1)");
    gain->setValue(2.0);
    EXPECT_EQ(text("log[-1]"), "('write', 2.0)");
}

// A 32-bit register with its top bit set shows the pattern as signed and is
// written back as the unsigned number.
TEST_F(PanelRig, TopBitRegisterRoundTrips) {
    run("reg = Register()\nreg.value = 0x80000001\n");
    // The register is both getter and setter, so the write is logged under 'read' with the number
    // as its sole argument.
    addSpin("Wide", eval("reg"), eval("reg"), Py_True, 1, 0, 0xFFFFFFFFu);
    QtVariantProperty *wide = control("Sensor", "Wide");
    EXPECT_EQ(static_cast<quint32>(wide->value().toInt()), 0x80000001u);
    // As an int this is -2147483646, and the setter must receive 2147483650, the same bits read as
    // unsigned.
    wide->setValue(static_cast<int>(0x80000002u));
    EXPECT_EQ(text("log[-1]"), "('read', 2147483650)");
}

TEST_F(PanelRig, DialogTabsIntervalVisibilityAndTeardown) {
    auto dlg = std::make_unique<QScriptableDlg>(nullptr);
    QTabWidget *tabs = dlg->ui().tabWidget;
    ASSERT_EQ(tabs->tabText(0), "Sample1");
    dlg->addSpinBox("Setup", "Sensor", "Gain", 0, eval("get_gain"), eval("set_gain"), Py_True, 1, 0, 100, 1, "");
    // Tab names are matched without regard to case: this control joins the page "Setup", which
    // took the place of "Sample1" and keeps its first spelling.
    dlg->addSpinBox("setup", "Sensor", "Level", 0, eval("get_gain"), eval("set_gain"), Py_True, 1, 0, 100, 1, "");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Setup");
    dlg->setRefreshInterval(250);
    // A new interval does not touch the running timer. It takes effect when the timer is switched
    // off and on again, as below.
    EXPECT_EQ(dlg->refreshTimer()->interval(), 1000);
    dlg->ui().toolButtonRefreshOn->click();
    EXPECT_FALSE(dlg->refreshTimer()->isActive());
    EXPECT_EQ(dlg->ui().toolButtonRefreshOn->toolTip(), "Start refresh timer");
    dlg->ui().toolButtonRefreshOn->click();
    EXPECT_EQ(dlg->refreshTimer()->interval(), 250);
    run("calls['get'] = 0\n");
    // The dialog has not been shown, so a refresh calls no getter, whereas refreshControl reads
    // its one control regardless.
    dlg->RefreshDialog();
    EXPECT_EQ(text("calls['get']"), "0");
    EXPECT_FALSE(dlg->refreshControl("Nothing", "Sensor", "Gain"));
    EXPECT_TRUE(dlg->refreshControl("SETUP", "sensor", "gain"));
    EXPECT_EQ(text("calls['get']"), "1");
    auto *page = qobject_cast<QscriptableWidget *>(tabs->widget(0));
    QtVariantProperty *gain = page->control("Sensor", "Gain");
    // From here neither an edit nor a refresh may reach Python: the counter stays at 1 and the log
    // stays empty.
    page->stopUpdates();
    gain->setValue(9);
    page->refresh();
    EXPECT_EQ(text("calls['get']"), "1");
    EXPECT_EQ(text("log"), "[]");
    // Destroyed with the lock still held, and without a last call to a getter.
    dlg.reset();
    EXPECT_EQ(text("calls['get']"), "1");
}

} // namespace

namespace {

// The main road through the row's own editor: hex typed into the tree's
// editor reaches the setter as its number, and the row then shows hex.
TEST_F(PanelRig, TypedHexInTheRowEditorReachesTheSetter) {
    // A refresh count of 0 keeps later passes from reading the getter's 10 over the typed value.
    widget->addSpinBox("Sensor", "Gain", 0, eval("lambda: 10"), eval("set_gain"), Py_True, 0, 0, 0xFFFF, 1, "");
    widget->show();
    QtTreePropertyBrowser *tree = widget->browser();
    // value(0) gives null for an empty list instead of failing, so the assertion below can report
    // it.
    QtBrowserItem *row = tree->items(control("Sensor", "Gain")).value(0);
    ASSERT_NE(row, nullptr);
    tree->editItem(row);
    auto *editor = tree->findChild<QRegSpinBox *>();
    ASSERT_NE(editor, nullptr);
    // Selects the old text so that the typed hex replaces it: 0x1A is 26.
    editor->selectAll();
    QTest::keyClicks(editor, "0x1A");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(text("log"), "[26]");
    auto *view = tree->findChild<QTreeWidget *>();
    EXPECT_EQ(view->topLevelItem(0)->child(0)->text(1), "0x001A");
}

} // namespace

namespace {

// With a count of 2 the control is read on passes 1 and 3. Showing the panel is pass 1, so the
// first refresh is skipped and the second one reads.
TEST_F(PanelRig, BeingShownCountsAsAPass) {
    addSpin("Gain", eval("get_gain"), eval("set_gain"), Py_True, 2);
    run("calls['get'] = 0\n");
    widget->show();
    EXPECT_EQ(text("calls['get']"), "1");
    widget->refresh();
    EXPECT_EQ(text("calls['get']"), "1");
    widget->refresh();
    EXPECT_EQ(text("calls['get']"), "2");
}

} // namespace

namespace {

struct PanelButton {
    const char *name;
    // A pointer to a member of the form, so the table can be built before any dialog exists; the
    // test applies it to its own dialog.
    QToolButton *Ui_QScriptableDlg::*button;
    const char *checkedFile;
    const char *uncheckedFile;
};

class PanelButtons : public PanelRig, public ::testing::WithParamInterface<PanelButton> {};

// Renders the icon for one state in a fixed pixel format, as the expected pictures are converted
// too; otherwise equal pixels could differ by format. The picture's size has to be 24 by 24 to
// match.
QImage picture(const QIcon &icon, QIcon::State state) {
    return icon.pixmap(QSize(24, 24), QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Each toggle shows one picture while checked and another while not.
TEST_P(PanelButtons, ShowTheirPictureForEachState) {
    const PanelButton &c = GetParam();
    QScriptableDlg dlg(nullptr);
    QToolButton *button = dlg.ui().*c.button;
    const QImage checked(c.checkedFile), unchecked(c.uncheckedFile);
    // A missing resource loads as a null image, so both files are checked before anything is
    // compared with them.
    ASSERT_FALSE(checked.isNull()) << c.checkedFile;
    ASSERT_FALSE(unchecked.isNull()) << c.uncheckedFile;
    // If both files held the same picture, the two checks below could not tell the states apart.
    EXPECT_NE(checked, unchecked);
    EXPECT_EQ(picture(button->icon(), QIcon::On), checked.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(picture(button->icon(), QIcon::Off), unchecked.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

// The picture for the checked state comes first, so an expanded panel shows the minus and a
// collapsed one the plus.
INSTANTIATE_TEST_SUITE_P(
    Toggles, PanelButtons,
    ::testing::Values(PanelButton{"Expand", &Ui_QScriptableDlg::toolButtonExpand, ":/Vistrel/images/navigate_minus.png",
                                  ":/Vistrel/images/navigate_plus.png"},
                      PanelButton{"Refresh", &Ui_QScriptableDlg::toolButtonRefreshOn,
                                  ":/Vistrel/images/nav_refresh_red.png", ":/Vistrel/images/nav_refresh_green.png"}),
    [](const auto &info) { return std::string(info.param.name); });
