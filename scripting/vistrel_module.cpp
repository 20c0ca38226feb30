#include "scripting/pymodules.h"

namespace {

PyModuleDef vistrelmodule = {
    PyModuleDef_HEAD_INIT, "vistrel", "Vistrel extensions", -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_vistrel()
{
    return PyModule_Create(&vistrelmodule);
}
