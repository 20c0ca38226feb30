// Preset sections on the main window's camera and the rows of the user
// control panel. A row is bound either to a getter and a setter or to one
// midlib Register or Bitfield that serves as both.
#include "scripting/vistrel_functions.h"

#include "scripting/apbase_functions.h"
#include "scripting/midlib_objects.h"
#include "scripting/vistrel_bridge.h"

#include "camera/reg_helpers.h"
#include "devicelib/mi_home.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// The largest 32-bit int. Negated it gives -2147483647, one above the smallest int, so the default
// range is symmetric.
constexpr int kSpinLimit = 2147483647;
// Serves as the default limit and also as the mark for "not given" that registerFloatLimit
// compares with. A double holds this number exactly, so the comparison is reliable.
constexpr double kFloatLimit = 2147483647.0;

// What one row was given, whichever form named it. Texts are UTF-8 and
// borrowed from the arguments.
struct RowArgs {
    const char *tab = nullptr;
    const char *group = nullptr;
    const char *label = nullptr;
    // In the register form chooseForm puts the register object itself here and in setter.
    PyObject *getter = nullptr;
    PyObject *setter = nullptr;
    // Null means the script left it out; checkCallbacks then puts Py_True here.
    PyObject *enable = nullptr;
    PyObject *combo = nullptr;
    // Stays null in the callback form, which is how the register helpers below know to leave such
    // a row alone.
    PyObject *source = nullptr; // the register form's Register or Bitfield
    ScriptIntSlot refreshCount{&kScriptCount, 0};
    // Null when left out or passed as None. It may later point into a std::string of the calling
    // function, which must then outlive the row's use.
    const char *tooltip = nullptr;
    ScriptIntSlot min{&kScriptLimit, -kSpinLimit};
    // Its given flag tells registerSpinRange whether the script chose the upper end itself.
    ScriptIntSlot max{&kScriptLimit, kSpinLimit};
    ScriptIntSlot step{&kScriptStep, 1};
    double fmin = -kFloatLimit;
    double fmax = kFloatLimit;
    double fstep = 0.1;
    ScriptIntSlot decimals{&kScriptCount, 3};
};

using KeywordList = const char *const[];
using RowParser = int (*)(PyObject *args, PyObject *kwds, RowArgs &row, bool registerForm);

char **keywords(KeywordList list)
{
    // The parser takes the names as char ** in many Python versions though it only reads them, so
    // casting the const away does no harm.
    return const_cast<char **>(list);
}

int parseCheckBox(PyObject *args, PyObject *kwds, RowArgs &r, bool registerForm)
{
    // The list needs one name for each converted value, in the order of the format. O& takes two
    // pointers but only one name: sssOO|OO&z makes eight values, hence eight names before the
    // closing null.
    static KeywordList byCallbacks = {"tab", "group", "label", "getter", "setter", "enable", "refreshCount",
                                      "tooltip", nullptr};
    static KeywordList byRegister = {"tab", "group", "label", "register", "enable", "refreshCount", "tooltip",
                                     nullptr};
    // The register replaces getter and setter, so four arguments are required instead of five, and
    // the later ones move up a place when given by position.
    if (registerForm)
        return PyArg_ParseTupleAndKeywords(args, kwds, "sssO|OO&z", keywords(byRegister), &r.tab, &r.group,
                                           &r.label, &r.source, &r.enable, ScriptIntArgument, &r.refreshCount,
                                           &r.tooltip);
    return PyArg_ParseTupleAndKeywords(args, kwds, "sssOO|OO&z", keywords(byCallbacks), &r.tab, &r.group, &r.label,
                                       &r.getter, &r.setter, &r.enable, ScriptIntArgument, &r.refreshCount,
                                       &r.tooltip);
}

// Works as parseCheckBox, with the range between refreshCount and tooltip. Adding an option means
// changing the name list, the format and the pointers together, in both forms.
int parseSpinBox(PyObject *args, PyObject *kwds, RowArgs &r, bool registerForm)
{
    static KeywordList byCallbacks = {"tab", "group", "label", "getter", "setter", "enable", "refreshCount",
                                      "min", "max", "step", "tooltip", nullptr};
    static KeywordList byRegister = {"tab", "group", "label", "register", "enable", "refreshCount", "min", "max",
                                     "step", "tooltip", nullptr};
    if (registerForm)
        return PyArg_ParseTupleAndKeywords(args, kwds, "sssO|OO&O&O&O&z", keywords(byRegister), &r.tab, &r.group,
                                           &r.label, &r.source, &r.enable, ScriptIntArgument, &r.refreshCount,
                                           ScriptIntArgument, &r.min, ScriptIntArgument, &r.max, ScriptIntArgument,
                                           &r.step, &r.tooltip);
    return PyArg_ParseTupleAndKeywords(args, kwds, "sssOO|OO&O&O&O&z", keywords(byCallbacks), &r.tab, &r.group,
                                       &r.label, &r.getter, &r.setter, &r.enable, ScriptIntArgument, &r.refreshCount,
                                       ScriptIntArgument, &r.min, ScriptIntArgument, &r.max, ScriptIntArgument,
                                       &r.step, &r.tooltip);
}

// The limits and the step go straight into doubles, which carry no given flag; whether a limit was
// passed is later judged by its value.
int parseFloatSpinBox(PyObject *args, PyObject *kwds, RowArgs &r, bool registerForm)
{
    static KeywordList byCallbacks = {"tab", "group", "label", "getter", "setter", "enable", "refreshCount",
                                      "min", "max", "step", "decimals", "tooltip", nullptr};
    static KeywordList byRegister = {"tab", "group", "label", "register", "enable", "refreshCount", "min", "max",
                                     "step", "decimals", "tooltip", nullptr};
    if (registerForm)
        return PyArg_ParseTupleAndKeywords(args, kwds, "sssO|OO&O&O&O&O&z", keywords(byRegister), &r.tab, &r.group,
                                           &r.label, &r.source, &r.enable, ScriptIntArgument, &r.refreshCount,
                                           FiniteArgument, &r.fmin, FiniteArgument, &r.fmax, FiniteArgument,
                                           &r.fstep, ScriptIntArgument, &r.decimals, &r.tooltip);
    return PyArg_ParseTupleAndKeywords(args, kwds, "sssOO|OO&O&O&O&O&z", keywords(byCallbacks), &r.tab, &r.group,
                                       &r.label, &r.getter, &r.setter, &r.enable, ScriptIntArgument, &r.refreshCount,
                                       FiniteArgument, &r.fmin, FiniteArgument, &r.fmax, FiniteArgument, &r.fstep,
                                       ScriptIntArgument, &r.decimals, &r.tooltip);
}

// The entries are required here and stand before enable, so by position they come sixth in the
// callback form and fifth in the register form.
int parseListBox(PyObject *args, PyObject *kwds, RowArgs &r, bool registerForm)
{
    static KeywordList byCallbacks = {"tab", "group", "label", "getter", "setter", "combo", "enable",
                                      "refreshCount", "tooltip", nullptr};
    static KeywordList byRegister = {"tab", "group", "label", "register", "combo", "enable", "refreshCount",
                                     "tooltip", nullptr};
    if (registerForm)
        return PyArg_ParseTupleAndKeywords(args, kwds, "sssOO|OO&z", keywords(byRegister), &r.tab, &r.group,
                                           &r.label, &r.source, &r.combo, &r.enable, ScriptIntArgument,
                                           &r.refreshCount, &r.tooltip);
    return PyArg_ParseTupleAndKeywords(args, kwds, "sssOOO|OO&z", keywords(byCallbacks), &r.tab, &r.group,
                                       &r.label, &r.getter, &r.setter, &r.combo, &r.enable, ScriptIntArgument,
                                       &r.refreshCount, &r.tooltip);
}

bool isRegisterObject(PyObject *object)
{
    // A type pointer may be null, in which case it matches nothing. Objects of derived Python
    // classes are accepted too.
    const MidlibTypes &t = g_midlibTypes;
    return object && ((t.Register && PyObject_TypeCheck(object, t.Register)) ||
                      (t.Bitfield && PyObject_TypeCheck(object, t.Bitfield)));
}

// Picks the form the arguments name: callables first, then a register.
// Only the parser's TypeError is passed over; false with the error set.
bool chooseForm(PyObject *args, PyObject *kwds, RowParser parse, bool withCombo, RowArgs &row)
{
    // Each attempt fills its own RowArgs, because a parse that fails halfway may already have
    // written some fields.
    RowArgs byCallbacks;
    if (parse(args, kwds, byCallbacks, false)) {
        // Parsing alone does not settle the form. A check box call with (tab, group, label, reg,
        // True) also fits the callback format, with True as the setter; as True is not callable,
        // the call goes on to the register form.
        if (PyCallable_Check(byCallbacks.getter) && PyCallable_Check(byCallbacks.setter) &&
            (!withCombo || PyList_Check(byCallbacks.combo))) {
            row = byCallbacks;
            return true;
        }
    } else if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
        // An error of another type, raised while a value was converted, goes to the script
        // unchanged.
        return false;
    }
    PyErr_Clear();
    RowArgs byRegister;
    // Here every failure, whatever its type, is replaced by the same short TypeError, since
    // neither form fitted.
    if (!parse(args, kwds, byRegister, true) || !isRegisterObject(byRegister.source)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Parameter errors");
        return false;
    }
    // source stays set beside these two, so the later steps can still read the register's
    // attributes.
    byRegister.getter = byRegister.source;
    byRegister.setter = byRegister.source;
    row = byRegister;
    return true;
}

// gap: the blanks before "for", which differ between the row kinds.
bool checkCallbacks(RowArgs &row, const char *gap)
{
    // In the callback form chooseForm has already tested this. For a register row it is the first
    // test that the object can be called.
    if (!PyCallable_Check(row.getter)) {
        PyErr_Format(PyExc_TypeError, "No callable getter callbacks%sfor %s", gap, row.label);
        return false;
    }
    if (row.setter != Py_None && !PyCallable_Check(row.setter)) {
        PyErr_Format(PyExc_TypeError, "No callable setter callbacks%sfor %s", gap, row.label);
        return false;
    }
    // A borrowed reference like the others in the row, so none is counted.
    if (!row.enable)
        row.enable = Py_True;
    return true;
}

// The register's attribute, or null: a missing one is passed over (no error
// left), any other failure leaves its error set.
PyObject *sourceAttribute(const RowArgs &row, const char *name)
{
    // The result is a new reference that the caller must drop. On null the caller asks
    // PyErr_Occurred() to tell a missing attribute from a failure.
    PyObject *value = PyObject_GetAttrString(row.source, name);
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError))
        PyErr_Clear();
    return value;
}

// Without a tooltip a register row shows the register's long description;
// the text lives in `text`. False with the error set.
bool registerTooltip(RowArgs &row, std::string &text)
{
    // A tooltip from the script wins. One passed as None arrives as null and so still gives way to
    // the description.
    if (!row.source || row.tooltip)
        return true;
    PyRef desc(sourceAttribute(row, "long_desc"));
    if (!desc)
        return !PyErr_Occurred();
    // A description that is not text is ignored and the row goes without a tooltip.
    if (!PyUnicode_Check(desc.get()))
        return true;
    // Fails for text that has no UTF-8 form, such as a lone surrogate.
    const char *utf8 = PyUnicode_AsUTF8(desc.get());
    if (!utf8)
        return false;
    // The UTF-8 bytes belong to the Python string, which may go away with desc at the end of this
    // function, so they are copied out.
    text = utf8;
    row.tooltip = text.c_str();
    return true;
}

// A row that takes its range from a register; false with the error set.
bool registerSpinRange(RowArgs &row)
{
    // A max from the script switches the whole lookup off and leaves min as it is too.
    if (!row.source || row.max.given)
        return true;
    // Set before the lookup, so a register without a bitmask gets the range from 0 to kSpinLimit.
    row.min.value = 0;
    PyRef mask(sourceAttribute(row, "bitmask"));
    if (!mask)
        return !PyErr_Occurred();
    if (PyLong_Check(mask.get())) {
        // Takes the low bits instead of raising an overflow error: a mask of 0x1FFFFFFFF comes out
        // as 0xFFFFFFFF.
        const auto bits = static_cast<unsigned>(PyLong_AsUnsignedLongMask(mask.get()));
        if (PyErr_Occurred())
            return false;
        // A field of 32 bits goes beyond what the window's spin box holds.
        row.max.value = std::min<long long>(BitMaskAdjust(bits, bits, false), kSpinLimit);
    }
    return true;
}

// One end of a float row's range from the register, when the script left it.
bool registerFloatLimit(const RowArgs &row, const char *name, double &limit, double unset)
{
    // The comparison is exact, so a script that passes the default value itself is treated as
    // having left the limit out.
    if (!row.source || limit != unset)
        return true;
    PyRef value(sourceAttribute(row, name));
    if (!value)
        return !PyErr_Occurred();
    // Only a Python float is taken over; an attribute of another type, an int included, leaves the
    // limit as it was.
    if (PyFloat_Check(value.get()))
        limit = PyFloat_AsDouble(value.get());
    return true;
}

bool enumerationError(const char *label)
{
    // Returns false so that enumeration can set the error and leave in one statement.
    PyErr_Format(PyExc_TypeError,
                 "Error for label %s, The enumeration definition must be list of tuples. "
                 "[('itemstring', value), ('itemstring', value)]",
                 label);
    return false;
}

// The entries' texts and values as two tuples of the list's length.
bool enumeration(PyObject *combo, const char *label, PyObject **texts, PyObject **values)
{
    // Needed for the register form, as chooseForm checks for a list only in the callback form.
    if (!PyList_Check(combo))
        return enumerationError(label);
    const Py_ssize_t count = PyList_Size(combo);
    // The holders free both tuples if a later entry turns out wrong; a tuple whose slots are only
    // partly filled may be dropped.
    PyRef names(PyTuple_New(count));
    PyRef objects(PyTuple_New(count));
    if (!names || !objects)
        return false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *item = PyList_GetItem(combo, i);
        // The order matters: the first item is read only once the entry is known to be a tuple of
        // two. Values may be of any type, only the text is checked.
        if (!PyTuple_Check(item) || PyTuple_Size(item) != 2 || !PyUnicode_Check(PyTuple_GetItem(item, 0)))
            return enumerationError(label);
        PyObject *name = PyTuple_GetItem(item, 0);
        PyObject *value = PyTuple_GetItem(item, 1);
        // The items are borrowed from the entry while PyTuple_SetItem takes over a reference, so
        // one is added for each. [("Off", 0), ("On", 1)] becomes ("Off", "On") and (0, 1).
        Py_INCREF(name);
        Py_INCREF(value);
        PyTuple_SetItem(names.get(), i, name);
        PyTuple_SetItem(objects.get(), i, value);
    }
    *texts = names.release();
    *values = objects.release();
    // The outputs are written only on success, and the caller then owns both tuples. An empty list
    // gives two empty tuples.
    return true;
}

// A row in one of the four forms, its callbacks checked and its register's
// tooltip filled in. False with the error set.
bool prepareRow(PyObject *args, PyObject *kwds, RowParser parse, bool withCombo, const char *gap, RowArgs &row,
                std::string &tooltip)
{
    // The steps build on each other: the callback check needs the chosen form and its label, the
    // tooltip needs the source. The first failure stops the chain with its error set.
    return chooseForm(args, kwds, parse, withCombo, row) && checkCallbacks(row, gap) &&
           registerTooltip(row, tooltip);
}

// Where an additional presets window would look for the file: as written,
// beside the running preset file, then in the data home's apps_data folder.
std::string resolveIniFile(const std::string &name)
{
    // With an error code passed in, a path that cannot be examined counts as not found instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error))
        return name;
    const std::string running = RunningIniFile();
    // Either kind of slash ends the folder part. With sets/a.ini running, b.ini is looked for as
    // sets/b.ini; without a slash the name is tried unchanged.
    const size_t slash = running.find_last_of("/\\");
    const std::string beside = (slash == std::string::npos ? std::string() : running.substr(0, slash + 1)) + name;
    if (std::filesystem::is_regular_file(beside, error))
        return beside;
    // The last place is returned without a look whether the file exists.
    return std::string(mi_Home()) + "\\apps_data\\" + name;
}

} // namespace

PyObject *VistrelLoadPreset(PyObject *, PyObject *args)
{
    std::string file;
    std::string section;
    if (!PresetArguments(args, file, section))
        return nullptr;
    // Starts at 0, so a bridge that does not answer can never pass for a loaded preset.
    long result = 0;
    const long answer = g_vistrelBridge.com_LoadPreset
                            ? g_vistrelBridge.com_LoadPreset(file.c_str(), section.c_str(), 0, &result)
                            : kBridgeFailed;
    // Two things must agree: the call itself went through, and it reported exactly 1. Any other
    // outcome is False for the script, not an exception.
    return PyBool_FromLong(answer == 0 && result == 1);
}

PyObject *VistrelOpenIniFile(PyObject *, PyObject *args)
{
    // Stays null when the argument is left out or None; the script gets None back in these cases
    // as well.
    const char *name = nullptr;
    if (!PyArg_ParseTuple(args, "|z", &name))
        return nullptr;
    // The name is resolved as a presets window would; none is opened.
    if (name && *name)
        resolveIniFile(name);
    Py_RETURN_NONE;
}

PyObject *VistrelAddCheckBox(PyObject *, PyObject *args, PyObject *kwds)
{
    RowArgs row;
    // Declared beside the row because row.tooltip may point into it until the bridge call is over.
    std::string tooltip;
    if (!prepareRow(args, kwds, parseCheckBox, false, "  ", row, tooltip))
        return nullptr;
    // The arguments are checked even when there is no panel to add to, and the script then still
    // gets None. The row only borrows its objects, so whoever keeps a callback beyond this call
    // needs a reference of its own.
    if (g_vistrelBridge.com_addCheckBox)
        g_vistrelBridge.com_addCheckBox(row.tab, row.group, row.label, true, row.getter, row.setter, row.enable,
                                        row.tooltip, static_cast<int>(row.refreshCount.value));
    Py_RETURN_NONE;
}

PyObject *VistrelAddSpinBox(PyObject *, PyObject *args, PyObject *kwds)
{
    RowArgs row;
    std::string tooltip;
    // The range comes last, since it depends on the source and on the max that prepareRow has
    // parsed.
    if (!prepareRow(args, kwds, parseSpinBox, false, " ", row, tooltip) || !registerSpinRange(row))
        return nullptr;
    // The limits travel as unsigned with their bit pattern kept: a min of -1 is passed as
    // 4294967295.
    if (g_vistrelBridge.com_addSpinBox)
        g_vistrelBridge.com_addSpinBox(row.tab, row.group, row.label, 0, row.getter, row.setter, row.enable,
                                       static_cast<int>(row.refreshCount.value), static_cast<unsigned>(row.min.value),
                                       static_cast<unsigned>(row.max.value), static_cast<int>(row.step.value),
                                       row.tooltip);
    Py_RETURN_NONE;
}

PyObject *VistrelAddFloatSpinBox(PyObject *, PyObject *args, PyObject *kwds)
{
    RowArgs row;
    std::string tooltip;
    // Unlike the integer row, each end is looked up on its own, so a script may give one limit and
    // take the other from the register.
    if (!prepareRow(args, kwds, parseFloatSpinBox, false, "  ", row, tooltip) ||
        !registerFloatLimit(row, "minimum", row.fmin, -kFloatLimit) ||
        !registerFloatLimit(row, "maximum", row.fmax, kFloatLimit))
        return nullptr;
    // Tested whether or not there is a bridge entry, so a wrong step is reported in either case.
    if (row.fstep <= 0) {
        PyErr_SetString(PyExc_ValueError, "add_float_spin_box() needs a step above 0");
        return nullptr;
    }
    if (g_vistrelBridge.com_addDoubleSpinBox)
        g_vistrelBridge.com_addDoubleSpinBox(row.tab, row.group, row.label, 0.0, row.getter, row.setter,
                                             row.enable, static_cast<int>(row.refreshCount.value), row.fmin,
                                             row.fmax, row.fstep, static_cast<int>(row.decimals.value), row.tooltip);
    Py_RETURN_NONE;
}

PyObject *VistrelAddListBox(PyObject *, PyObject *args, PyObject *kwds)
{
    RowArgs row;
    std::string tooltip;
    if (!prepareRow(args, kwds, parseListBox, true, "  ", row, tooltip))
        return nullptr;
    PyObject *texts = nullptr;
    PyObject *values = nullptr;
    if (!enumeration(row.combo, row.label, &texts, &values))
        return nullptr;
    // The two tuples are owned here, unlike the row's other objects, and are dropped once the
    // bridge call has returned.
    PyRef heldTexts(texts);
    PyRef heldValues(values);
    if (g_vistrelBridge.com_addEnumerationList)
        g_vistrelBridge.com_addEnumerationList(row.tab, row.group, row.label, row.getter, row.setter, texts, values,
                                               row.enable, static_cast<int>(row.refreshCount.value), row.tooltip);
    Py_RETURN_NONE;
}

PyObject *VistrelAddEditBox(PyObject *, PyObject *args, PyObject *kwds)
{
    // This row kind has the callback form only. It does not go through prepareRow, so getter and
    // setter are handed on without a callable check.
    static KeywordList names = {"tab", "group", "label", "getter", "setter", "enable", "refreshCount", "tooltip",
                                nullptr};
    RowArgs row;
    // Set before parsing, so it replaces the usual default of 0 while a count from the script
    // still wins.
    row.refreshCount.value = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "sssOO|OO&z", keywords(names), &row.tab, &row.group, &row.label,
                                     &row.getter, &row.setter, &row.enable, ScriptIntArgument, &row.refreshCount,
                                     &row.tooltip)) {
        // Any parsing error, whatever its type, is replaced by the same text that chooseForm uses.
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Parameter errors");
        return nullptr;
    }
    if (g_vistrelBridge.com_addStringEditBox)
        g_vistrelBridge.com_addStringEditBox(row.tab, row.group, row.label, "", row.getter, row.setter,
                                             row.enable ? row.enable : Py_True,
                                             static_cast<int>(row.refreshCount.value), row.tooltip);
    Py_RETURN_NONE;
}

PyObject *VistrelRefreshControl(PyObject *, PyObject *args)
{
    const char *tab = nullptr;
    const char *group = nullptr;
    const char *label = nullptr;
    if (!PyArg_ParseTuple(args, "sss", &tab, &group, &label))
        return nullptr;
    // The three texts name the row as they did when it was added. The bridge's answer is not
    // looked at, so the script is not told whether a row was found.
    if (g_vistrelBridge.com_refreshControl)
        g_vistrelBridge.com_refreshControl(tab, group, label);
    Py_RETURN_NONE;
}

PyObject *VistrelSetRefreshInterval(PyObject *, PyObject *args)
{
    ScriptIntSlot ms{&kScriptCount};
    if (!PyArg_ParseTuple(args, "O&", ScriptIntArgument, &ms))
        return nullptr;
    if (g_vistrelBridge.com_refreshInterval)
        g_vistrelBridge.com_refreshInterval(static_cast<int>(ms.value));
    Py_RETURN_NONE;
}

// Arguments are accepted and ignored, because the method table lists it with METH_VARARGS and
// nothing here parses them.
PyObject *VistrelGetRefreshInterval(PyObject *, PyObject *)
{
    int ms = 0;
    // Reset to 0 on failure, as the call may have written something before it failed. A script
    // sees 0 rather than an exception when the interval cannot be had.
    if (!g_vistrelBridge.com_getRefreshInterval || g_vistrelBridge.com_getRefreshInterval(&ms) != 0)
        ms = 0;
    return PyLong_FromLong(ms);
}
