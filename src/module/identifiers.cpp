/*
 * Defines the identifier globals named by the two X-macro lists and fills them with interned
 * strings. The shared set is interned in one call and the module's own set in another. The second
 * call also builds, once, the NULL-ended import path {"quorin.pinterra", "Color", NULL} and
 * publishes it through PyWrpIdUcsbTpNamesGlobAreaSign.
 */
#include "module/identifiers.h"

#include <mutex>

#define QRN_DEFINE_IDENTIFIER(name, text) PyObject* name = nullptr;
QRN_SHARED_IDENTIFIERS(QRN_DEFINE_IDENTIFIER)
QRN_OWN_IDENTIFIERS(QRN_DEFINE_IDENTIFIER)
#undef QRN_DEFINE_IDENTIFIER

PyObject*** PyWrpIdUcsbTpNamesGlobAreaSign = nullptr;

namespace {
PyObject* foreign_type_path[3] = {nullptr, nullptr, nullptr};
PyObject** foreign_type_path_area = foreign_type_path;
std::once_flag foreign_type_path_once;
}  // namespace

// Earlier strings stay alive: code outside may still hold the old pointers.
#define QRN_INTERN_IDENTIFIER(name, text) name = PyUnicode_InternFromString(text);

void fn_intern_static_ucso() {
    QRN_SHARED_IDENTIFIERS(QRN_INTERN_IDENTIFIER)
}

void wrpPyj_mlof_FFFFFF_dynamic_ucso() {
    QRN_OWN_IDENTIFIERS(QRN_INTERN_IDENTIFIER)
    std::call_once(foreign_type_path_once, [] {
        foreign_type_path[0] = PyWrpIdUcsO_09723943;
        foreign_type_path[1] = PyWrpIdUcsO_18668428;
        Py_XINCREF(foreign_type_path[0]);
        Py_XINCREF(foreign_type_path[1]);
    });
    PyWrpIdUcsbTpNamesGlobAreaSign = &foreign_type_path_area;
}
#undef QRN_INTERN_IDENTIFIER
