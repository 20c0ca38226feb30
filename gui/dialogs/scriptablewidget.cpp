/*
 * Turns Python callables into rows of a property tree: each control is a property in m_pManager
 * with its callbacks in m_controls, found by the property's address. Adding a control registers
 * both, reads the first value and hangs the row under its group. Later passes run updateItems,
 * which calls the getter and the enable callback; a user's edit travels the other way, from the
 * manager's valueChanged through changeValue to the setter. That connection is cut while the panel
 * itself stores a value, so that a read does not come back as a write.
 */
#include "scriptablewidget.h"

#include "camera/value_text.h"
#include "gui/propertybrowser/qttreepropertybrowser.h"
#include "gui/propertybrowser/qtvariantproperty.h"

#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Register and Bitfield objects of the midlib module (and their subtypes)
// are called with the module's read form and lend their data type and mask.
bool isRegisterBound(PyObject *object) {
    PyObject *mro = Py_TYPE(object)->tp_mro;
    for (Py_ssize_t i = 0; mro && i < PyTuple_Size(mro); ++i) {
        PyObject *type = PyTuple_GetItem(mro, i);
        PyRef module(PyObject_GetAttrString(type, "__module__"));
        PyRef name(PyObject_GetAttrString(type, "__name__"));
        PyErr_Clear();
        if (!module || !name || !PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get()))
            continue;
        if (PyUnicode_CompareWithASCIIString(module.get(), "midlib") == 0 &&
            (PyUnicode_CompareWithASCIIString(name.get(), "Register") == 0 ||
             PyUnicode_CompareWithASCIIString(name.get(), "Bitfield") == 0))
            return true;
    }
    return false;
}

// A failed callback's error is printed to the console stream and cleared
// here: left pending, it would make the next good call fail.
void fail(PyObject *type, const char *text) {
    // Replaces any error already pending, so a caller that wants the original shown has to print
    // it first, as changeValue does.
    PyErr_SetString(type, text);
    PrintPendingError();
}

PyObject *callReading(PyObject *callable, int asDouble) {
    // A register object gets three arguments, (None, 0, 1) for a double control and (None, 0, 0)
    // for other kinds; a plain callable gets none. The result is a new reference, or null with an
    // error pending.
    if (isRegisterBound(callable))
        return PyObject_CallFunction(callable, "(Oii)", Py_None, 0, asDouble);
    return PyObject_CallNoArgs(callable);
}

// A getter's int beyond 31 bits (an unsigned register with its top bit set)
// shows its 32-bit pattern read as signed.
QVariant fromPython(PyObject *result) {
    // bool is a subclass of int in Python, so it has to be tested first or True would arrive as
    // the number 1.
    if (PyBool_Check(result))
        return QVariant(result == Py_True);
    if (PyLong_Check(result)) {
        // The mask call wraps instead of raising an overflow: 0xFFFFFFFF becomes -1, 0x80000000
        // becomes -2147483648, and of a wider number just the low 32 bits remain.
        const unsigned long bits = PyLong_AsUnsignedLongMask(result);
        PyErr_Clear();
        return QVariant(static_cast<int>(static_cast<quint32>(bits)));
    }
    if (PyFloat_Check(result))
        return QVariant(PyFloat_AsDouble(result));
    if (PyUnicode_Check(result)) {
        const char *text = PyUnicode_AsUTF8(result);
        PyErr_Clear();
        return text ? QVariant(QString::fromUtf8(text)) : QVariant();
    }
    return QVariant();
}

// The setter's argument tuple for a control of the type; null when it
// cannot be built (an error may then be pending).
PyObject *setterArguments(int type, const QVariant &value, const PyCallbacks &calls, bool toRegister, bool *known) {
    if (type == QtVariantPropertyManager::enumTypeId()) {
        PyObject *entry = calls.getObject(value.toInt());
        return entry ? Py_BuildValue("(O)", entry) : nullptr;
    }
    if (type == QMetaType::Bool)
        return Py_BuildValue("(i)", value.toInt());
    // A register takes the unsigned number whose pattern the row shows.
    if (type == QMetaType::Int)
        return toRegister ? Py_BuildValue("(I)", static_cast<unsigned>(value.toInt()))
                          : Py_BuildValue("(i)", value.toInt());
    if (type == QMetaType::Double) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        return Py_BuildValue("(d)", ok ? number : value.toString().toDouble());
    }
    if (type == QMetaType::QString)
        return Py_BuildValue("(s)", value.toString().toUtf8().constData());
    *known = false;
    // Null with known cleared means that there is no form for this type; null with known still
    // true means that building the tuple failed.
    return nullptr;
}

// Case is ignored, so within one group a control labelled Gain replaces an earlier one labelled
// gain.
bool sameName(const QtProperty *property, const QString &name) {
    return property->propertyName().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

QscriptableWidget::QscriptableWidget(QWidget *parent) : QWidget(parent) {
    if (objectName().isEmpty())
        setObjectName("QscriptableWidget");
    setWindowTitle(tr("QscriptableWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setWidgetResizable(true);
    layout->addWidget(scrollArea);
    m_pManager = new QtVariantPropertyManager(this);
    m_pFactory = new QtVariantEditorFactory(this);
    m_pTree = new QtTreePropertyBrowser(this);
    m_pTree->setFactoryForManager(m_pManager, m_pFactory);
    m_pTree->setPropertiesWithoutValueMarked(true);
    m_pTree->setResizeMode(QtTreePropertyBrowser::Interactive);
    m_pTree->setHeaderVisible(true);
    m_pTree->setRootIsDecorated(true);
    scrollArea->setWidget(m_pTree);
    unblockChangeSignal();
    connect(this, &QscriptableWidget::itemsUpdated, this, &QscriptableWidget::updateItems, Qt::DirectConnection);
}

QscriptableWidget::~QscriptableWidget() {
    // Deleted by hand, these go while m_controls and the other members still exist; Qt's own child
    // cleanup would come after the members. A deleted child leaves its parent's list, so none is
    // deleted twice.
    delete m_pManager;
    delete m_pFactory;
    delete m_pTree;
}

// Null for group rows, which have no callbacks. The pointer leads into the map and is good until
// the control's entry is erased.
PyCallbacks *QscriptableWidget::callbacks(const QtProperty *property) {
    auto it = m_controls.find(property);
    return it == m_controls.end() ? nullptr : &it->second;
}

// The getter is preferred when both are registers; the setter serves controls whose getter is a
// plain function. The caller must not release the result.
PyObject *QscriptableWidget::registerSource(const QtProperty *property) {
    PyCallbacks *calls = callbacks(property);
    if (!calls)
        return nullptr;
    if (isRegisterBound(calls->getter()))
        return calls->getter();
    return isRegisterBound(calls->setter()) ? calls->setter() : nullptr;
}

void QscriptableWidget::blockChangeSignal() {
    // The null receiver drops every listener of valueChanged, and unblockChangeSignal brings back
    // changeValue alone. Blocks do not nest: one unblock ends the mute however often it was set.
    disconnect(m_pManager, &QtVariantPropertyManager::valueChanged, nullptr, nullptr);
}

void QscriptableWidget::unblockChangeSignal() {
    if (m_bStopped)
        return;
    // The unique connection keeps a repeated unblock from making one edit call the setter twice.
    connect(m_pManager, &QtVariantPropertyManager::valueChanged, this, &QscriptableWidget::changeValue,
            Qt::UniqueConnection);
}

QtVariantProperty *QscriptableWidget::createControl(int type, const QString &label, PyObject *getter,
                                                    PyObject *setter, PyObject *enable, int refreshCount) {
    QtVariantProperty *property = m_pManager->addProperty(type, label);
    PyLock lock;
    // try_emplace leaves an existing entry alone. A leftover under a reused address would keep its
    // old callbacks, so it is erased first.
    m_controls.erase(property);
    m_controls.try_emplace(property, getter, setter, enable, refreshCount);
    return property;
}

// The value read while the control is made is the panel's own: muted.
void QscriptableWidget::finishControl(QtVariantProperty *property, const QString &tooltip) {
    if (!tooltip.isEmpty())
        property->setToolTip(tooltip);
    updateItem(property);
    extendLabel(property);
    // updateValue ends the mute only when it has stored a value; if the getter is missing or fails
    // it returns early, and this call connects the setter path again.
    unblockChangeSignal();
}

void QscriptableWidget::placeControl(QtVariantProperty *property, const QString &group, const QString &label) {
    // The new property is not yet below the group when getTopItem searches it, so an older control
    // of the same label is the one found and deleted.
    getTopItem(group, label)->addSubProperty(property);
}

void QscriptableWidget::addCheckBox(const QString &group, const QString &label, bool, PyObject *getter,
                                    PyObject *setter, PyObject *enable, const QString &tooltip, int refreshCount) {
    m_pManager->blockSignals(true);
    QtVariantProperty *property = m_pManager->addProperty(QMetaType::Bool, label);
    m_pManager->blockSignals(false);
    {
        PyLock lock;
        m_controls.erase(property);
        m_controls.try_emplace(property, getter, setter, enable, refreshCount);
    }
    blockChangeSignal();
    finishControl(property, tooltip);
    placeControl(property, group, label);
}

void QscriptableWidget::addSpinBox(const QString &group, const QString &label, int, PyObject *getter,
                                   PyObject *setter, PyObject *enable, int refreshCount, unsigned min,
                                   unsigned max, unsigned step, const QString &tooltip) {
    QtVariantProperty *property = createControl(QMetaType::Int, label, getter, setter, enable, refreshCount);
    int low = static_cast<int>(min);
    int high = static_cast<int>(max);
    // Cast to int, the range 0 to 0xFFFFFFFF would run from 0 to -1. When max has the top bit set
    // and min does not, the full int range is used instead.
    if (max >= 0x80000000u && min < 0x80000000u) {
        low = -2147483647 - 1;
        high = 2147483647;
    }
    // The mute comes before the limits: a minimum of 10 moves the new row from 0 to 10, and that
    // change would call the setter.
    blockChangeSignal();
    property->setAttribute("minimum", low);
    property->setAttribute("maximum", high);
    property->setAttribute("singleStep", step);
    finishControl(property, tooltip);
    placeControl(property, group, label);
}

void QscriptableWidget::addDoubleSpinBox(const QString &group, const QString &label, double, PyObject *getter,
                                         PyObject *setter, PyObject *enable, int refreshCount, double min,
                                         double max, double step, int decimals, const QString &tooltip) {
    QtVariantProperty *property = createControl(QMetaType::Double, label, getter, setter, enable, refreshCount);
    // Here the row is placed first, so an older control of the same label is gone before the new
    // getter is read; the other add methods read first.
    placeControl(property, group, label);
    blockChangeSignal();
    property->setAttribute("minimum", min);
    property->setAttribute("maximum", max);
    property->setAttribute("singleStep", step);
    property->setAttribute("decimals", decimals);
    if (PyObject *source = registerSource(property)) {
        PyLock lock;
        PyRef mask(PyObject_GetAttrString(source, "mask"));
        PyErr_Clear();
        if (mask && PyLong_Check(mask.get())) {
            const auto bits = static_cast<uint>(PyLong_AsUnsignedLongMask(mask.get()));
            PyErr_Clear();
            property->setAttribute("registerMask", QVariant(bits));
        }
    }
    finishControl(property, tooltip);
}

void QscriptableWidget::addStringEditBox(const QString &group, const QString &label, const QString &,
                                         PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                         const QString &tooltip) {
    QtVariantProperty *property = createControl(QMetaType::QString, label, getter, setter, enable, refreshCount);
    blockChangeSignal();
    finishControl(property, tooltip);
    placeControl(property, group, label);
}

void QscriptableWidget::addEnumerationList(const QString &group, const QString &label, PyObject *getter,
                                           PyObject *setter, PyObject *names, PyObject *values, PyObject *enable,
                                           int refreshCount, const QString &tooltip) {
    QtVariantProperty *property =
        createControl(QtVariantPropertyManager::enumTypeId(), label, getter, setter, enable, refreshCount);
    QStringList entries;
    {
        PyLock lock;
        PyCallbacks *calls = callbacks(property);
        // Anything but a tuple counts as empty, so a list here gives a row without entries.
        const Py_ssize_t count = names && PyTuple_Check(names) ? PyTuple_Size(names) : 0;
        const Py_ssize_t valueCount = values && PyTuple_Check(values) ? PyTuple_Size(values) : 0;
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject *name = PyTuple_GetItem(names, i);
            const char *text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
            // The loop stops at the first name that is no text instead of skipping it, so that
            // name i and value i stay in step.
            if (!text) {
                if (PyErr_Occurred())
                    PrintPendingError();
                break;
            }
            entries << QString::fromUtf8(text);
            // Called for every name taken: with three names and two values the third gets null,
            // and the indices still agree.
            calls->appendValue(i < valueCount ? PyTuple_GetItem(values, i) : nullptr);
        }
    }
    blockChangeSignal();
    property->setAttribute("enumNames", entries);
    finishControl(property, tooltip);
    placeControl(property, group, label);
}

void QscriptableWidget::extendLabel(QtVariantProperty *property) {
    if (!property)
        return;
    QString text;
    if (PyObject *source = registerSource(property)) {
        PyLock lock;
        PyRef type(PyObject_GetAttrString(source, "datatype"));
        if (type && PyUnicode_Check(type.get())) {
            const char *utf8 = PyUnicode_AsUTF8(type.get());
            text = utf8 ? QString::fromUtf8(utf8) : QString();
        }
        PyErr_Clear();
    }
    property->setPropertyDataTypeString(text);
    const int type = text.isEmpty() ? -1 : FormatFromName(text.toUtf8().constData());
    // No enumerator stands for "no type": the property keeps its own then.
    if (type >= MI_HEX && type <= MI_FLOAT16)
        property->setPropertyDataType(static_cast<mi_data_types>(type));
    property->setAttribute("dataType", type);
}

void QscriptableWidget::updateValue(QtVariantProperty *property) {
    if (!property || !property->hasValue())
        return;
    PyCallbacks *calls = callbacks(property);
    PyLock lock;
    PyObject *getter = calls ? calls->getter() : Py_None;
    if (!PyCallable_Check(getter)) {
        fail(PyExc_RuntimeError, "No callable getter callbacks ");
        return;
    }
    PyRef result(callReading(getter, property->propertyType() == QMetaType::Double ? 1 : 0));
    if (!result) {
        PyErr_Clear();
        fail(PyExc_RuntimeError, "Error in getter callback:");
        return;
    }
    // The mute starts after the getter has returned. A getter that refreshes another control would
    // otherwise end it early, and storing the value would call the setter.
    blockChangeSignal();
    if (property->propertyType() == QtVariantPropertyManager::enumTypeId()) {
        // A negative index stands for no matching entry; the row then keeps its former choice.
        const int index = calls->getIndex(result.get());
        if (index >= 0)
            property->setValue(index);
    } else {
        property->setValue(fromPython(result.get()));
    }
    unblockChangeSignal();
}

void QscriptableWidget::enableItem(QtVariantProperty *property) {
    PyCallbacks *calls = property ? callbacks(property) : nullptr;
    if (!calls)
        return;
    PyLock lock;
    PyObject *enable = calls->enable();
    // A Python bool is the answer itself; anything else is called for it, again on each update. If
    // the call fails, the row keeps its enabled state.
    bool answer = enable == Py_True;
    if (!PyBool_Check(enable)) {
        PyRef result(callReading(enable, 0));
        if (!result || (!PyBool_Check(result.get()) && !PyLong_Check(result.get()))) {
            PyErr_Clear();
            fail(PyExc_RuntimeError, "Error in enable callback:");
            return;
        }
        // An int counts as true if its low 32 bits are not all zero: 2 enables the row,
        // 0x100000000 does not. The mask makes this hold where unsigned long has 64 bits.
        answer = PyBool_Check(result.get()) ? result.get() == Py_True
                                             : (PyLong_AsUnsignedLongMask(result.get()) & 0xFFFFFFFFul) != 0;
        PyErr_Clear();
    }
    property->setEnabled(answer);
}

void QscriptableWidget::updateItem(QtVariantProperty *property) {
    if (!property)
        return;
    updateValue(property);
    enableItem(property);
}

// The value is not read back after the setter, so the row shows what was entered until the next
// refresh, even if the setter failed.
void QscriptableWidget::changeValue(QtProperty *changed, const QVariant &value) {
    QtVariantProperty *property = m_pManager->variantProperty(changed);
    if (!property || !property->hasValue())
        return;
    PyCallbacks *calls = callbacks(property);
    PyLock lock;
    PyObject *setter = calls ? calls->setter() : Py_None;
    // With a setter of None the edit is dropped without a message. A property without callbacks
    // leaves here too, which is why calls can be dereferenced below.
    if (setter == Py_None)
        return;
    if (!PyCallable_Check(setter)) {
        fail(PyExc_TypeError, "No callable setter callbacks ");
        return;
    }
    bool known = true;
    PyRef args(setterArguments(property->propertyType(), value, *calls, isRegisterBound(setter), &known));
    if (!known) {
        fail(PyExc_RuntimeError, "Unknown propertytype");
        return;
    }
    if (!args) {
        if (PyErr_Occurred())
            PrintPendingError();
        fail(PyExc_RuntimeError, "Argument error, Error in setter callbacks ");
        return;
    }
    PyRef result(PyObject_CallObject(setter, args.get()));
    if (!result) {
        PrintPendingError();
        fail(PyExc_RuntimeError, "Error in setter callbacks");
    }
}

// A pass asked for from inside a callback of a running pass is skipped: the
// lock is not re-entrant and the running pass serves it.
void QscriptableWidget::updateItems(bool refreshLoop) {
    if (!m_lock.tryLockForWrite())
        return;
    // Works on a copy of the list: a control that a callback adds during the loop waits for the
    // next pass.
    const QList<QtProperty *> properties = m_pManager->properties();
    for (QtProperty *property : properties) {
        const QList<QtBrowserItem *> items = m_pTree->items(property);
        for (QtBrowserItem *item : items) {
            // A callback may have replaced or removed controls meanwhile.
            if (!m_pTree->items(property).contains(item) || !m_pTree->isItemVisible(item))
                continue;
            QtVariantProperty *control = m_pManager->variantProperty(property);
            PyCallbacks *calls = callbacks(property);
            // countPass is asked only in a loop pass, so a full refresh does not advance a
            // control's count. Group rows have no callbacks: a loop pass skips them, and
            // updateItem does nothing for them.
            if (!refreshLoop || (calls && calls->countPass()))
                updateItem(control);
        }
    }
    // Every path must get here: a return added inside the loop would leave the lock held, and
    // later passes would all be skipped.
    m_lock.unlock();
}

QtProperty *QscriptableWidget::groupRow(const QString &group) const {
    // A row without a value is a group, so a control that bears the group's name does not match.
    for (QtProperty *row : m_pManager->properties())
        if (!row->hasValue() && sameName(row, group))
            return row;
    return nullptr;
}

QtVariantProperty *QscriptableWidget::control(const QString &group, const QString &label) const {
    QtProperty *row = groupRow(group);
    for (QtProperty *sub : row ? row->subProperties() : QList<QtProperty *>())
        if (sameName(sub, label))
            return m_pManager->variantProperty(sub);
    return nullptr;
}

// Does not take m_lock, so it also works from a callback of a running pass, where updateItems
// would return at once.
bool QscriptableWidget::refreshControl(const QString &group, const QString &label) {
    QtVariantProperty *property = control(group, label);
    if (!property)
        return false;
    updateValue(property);
    return true;
}

void QscriptableWidget::deleteControl(QtProperty *property) {
    {
        PyLock lock;
        // The entry goes before the property: left behind, it would keep the callbacks under an
        // address that a later property may get.
        m_controls.erase(property);
    }
    delete property;
}

// More than a lookup: an existing control with this label in the group is deleted, so adding the
// same label again replaces the row. A missing group is created and put into the tree.
QtProperty *QscriptableWidget::getTopItem(const QString &group, const QString &label) {
    if (QtProperty *row = groupRow(group)) {
        if (QtVariantProperty *old = control(group, label)) {
            row->removeSubProperty(old);
            deleteControl(old);
        }
        return row;
    }
    QtProperty *row = m_pManager->addProperty(QtVariantPropertyManager::groupTypeId(), group);
    m_pTree->addProperty(row);
    return row;
}

bool QscriptableWidget::removeScriptControlGroup(const QString &group) {
    QtProperty *row = groupRow(group);
    if (!row)
        return false;
    // subProperties returns a copy, so deleting children does not disturb the loop. Deleting the
    // row alone would not delete them, and their callbacks would stay in m_controls.
    for (QtProperty *sub : row->subProperties())
        deleteControl(sub);
    delete row;
    return true;
}

bool QscriptableWidget::removeScriptControlByLabel(const QString &group, const QString &label) {
    QtVariantProperty *property = control(group, label);
    if (!property)
        return false;
    // The group row stays even when this was its last control, so a later control of the group
    // appears in the same place.
    deleteControl(property);
    return true;
}

void QscriptableWidget::stopUpdates() {
    QWriteLocker locker(&m_lock);
    // With the flag set unblockChangeSignal returns at once, so an update that comes after this
    // cannot connect the setter path again.
    m_bStopped = true;
    disconnect(this, &QscriptableWidget::itemsUpdated, nullptr, nullptr);
    blockChangeSignal();
}

void QscriptableWidget::setExpandAll(bool expand) {
    // The top-level items are the group rows, so this folds or unfolds whole groups.
    for (QtBrowserItem *item : m_pTree->topLevelItems())
        m_pTree->setExpanded(item, expand);
}

void QscriptableWidget::showEvent(QShowEvent *event) {
    // A tab that comes to the front gets a show event, so its values are refreshed then and not
    // only at the next timer tick.
    refresh();
    event->accept();
}
