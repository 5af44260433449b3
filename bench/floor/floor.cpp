// quorin._qrn_benchfloor: the floors the benchmarks measure against, built for
// the default interpreter next to the module and never part of it.
//
//   Floor().noop()   a method of a C extension type that does nothing: the
//                    cheapest call Python can make into native code
//
// and, for figures that can only be taken through ctypes today, exported
// functions that do nothing, in the call shapes of the module's functions:
//
//   int qrn_bench_noop_converter(PyObject*, void*)        -> 1
//   PyObject* qrn_bench_noop_builder(const void*)         -> None
//   PyObject* qrn_bench_noop_sized_builder(const void*, int32_t) -> None
#include <Python.h>

#include <cstdint>

#define QRN_BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

PyObject* floor_noop(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef floor_methods[] = {
    {"noop", floor_noop, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject Floor_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorin._qrn_benchfloor", nullptr, -1, nullptr};

}  // namespace

QRN_BENCH_EXPORT int qrn_bench_noop_converter(PyObject*, void*) { return 1; }

QRN_BENCH_EXPORT PyObject* qrn_bench_noop_builder(const void*) { Py_RETURN_NONE; }

QRN_BENCH_EXPORT PyObject* qrn_bench_noop_sized_builder(const void*, int32_t) { Py_RETURN_NONE; }

QRN_BENCH_EXPORT PyObject* PyInit__qrn_benchfloor(void) {
    Floor_Type.tp_name = "quorin._qrn_benchfloor.Floor";
    Floor_Type.tp_basicsize = sizeof(PyObject);
    Floor_Type.tp_flags = Py_TPFLAGS_DEFAULT;
    Floor_Type.tp_new = PyType_GenericNew;
    Floor_Type.tp_methods = floor_methods;
    if (PyType_Ready(&Floor_Type) < 0) return nullptr;
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    Py_INCREF(&Floor_Type);
    if (PyModule_AddObject(module, "Floor", reinterpret_cast<PyObject*>(&Floor_Type)) < 0) {
        Py_DECREF(&Floor_Type);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
