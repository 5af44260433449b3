// Importing sibling modules, functions and types; adding types to modules;
// the type-dictionary markers; the hook-folder list.
#pragma once
#include "interop/interop.h"

// The versions this module was built against.
extern const int RefVer_mirelle_C6067AD5[4];
extern const int RefVer_pinterra_09723943[4];
extern const int RefVer_holdrin_15FC0AB4[4];

// The imported module when its versions accept `ref`; NULL with an ImportError.
PyObject* PyShImport_ImportRefModule(PyObject* module_name, const int ref[4]);
// Imports quorin.mirelle, then quorin.pinterra, with their checks; 0 or -1.
int wrpPyj_mlof_FFFFFF_rslv_stll();
PyObject* PyShImport_ImportFunction(PyObject* module_name, PyObject* function_name);
PyObject* PyShImport_ImportType(PyObject* module_name, PyObject* type_name);
// path = {module name, type name, nested type names..., NULL}.
PyObject* PyShImport_ImportTypeEx(PyObject** path);

// 1, 0 or -1 as ref is above, equal to or below the version object; -2 with an
// error when `version` is not a version object.
int PyShVersionAttr_Compare(const int ref[4], PyObject* version);
// The version object's view (borrowed).
PyObject* PyShVersionAttr_GetView(PyObject* version);

// Readies `type` and adds it to `module` under `name`; 0, or -1 with an error.
int PyShModule_AddType(PyObject* module, PyTypeObject* type, const char* name);

bool fn_set_obj_type_host_markattr(PyTypeObject* type);
bool fn_set_stc_type_host_markattr(PyTypeObject* type);
int fn_set_fnlt_handle_markattr(PyTypeObject* type);
bool fn_is_refobj_has_host_markattr(PyObject* obj);
bool fn_is_instance_has_host_markattr(PyObject* obj, int* is_struct);

extern PyMethodDef get_pyinstaller_hook_dirs_def;
