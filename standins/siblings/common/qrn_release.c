/* Giving managed handles back to the runtime the main module started. */
#include "qrn_sibling.h"

#include <dlfcn.h>

#define QRN_WRAPPER_CREATE_DELEGATE "coreclr_wrap_create_delegate"
#define QRN_INTEROP_ASSEMBLY "WrpInterop.Quorin.OrmelPlexo"
#define QRN_EXCHANGE_HOST "Quorin.Shimlab.Interop.ExchangeHost"
#define QRN_FREE_INSTANCE "FreeInstance"

typedef int (*qrn_create_delegate_fn)(const char* assembly, const char* type,
                                      const char* method, void** out);
typedef void (*qrn_free_instance_fn)(void* handle);

/* Everything here runs under the interpreter lock, which serialises it. A
 * failed binding is not remembered: the runtime may not be started yet (the
 * siblings are imported before the main module starts it), so the next
 * release tries again. A successful one holds for the process. */
static qrn_free_instance_fn s_free_instance;
static unsigned long long s_bind_attempts;
static unsigned long long s_given_back;
static unsigned long long s_leaked;

void* qrn_managed_entry(const char* type, const char* method)
{
    void* symbol = dlsym(RTLD_DEFAULT, QRN_WRAPPER_CREATE_DELEGATE);
    if (!symbol)
        return NULL;
    qrn_create_delegate_fn create_delegate;
    *(void**)&create_delegate = symbol;
    void* entry = NULL;
    if (create_delegate(QRN_INTEROP_ASSEMBLY, type, method, &entry) != 0)
        return NULL;
    return entry;
}

static qrn_free_instance_fn bind_free_instance(void)
{
    if (s_free_instance)
        return s_free_instance;
    ++s_bind_attempts;
    void* entry = qrn_managed_entry(QRN_EXCHANGE_HOST, QRN_FREE_INSTANCE);
    if (!entry)
        return NULL;
    *(void**)&s_free_instance = entry;
    return s_free_instance;
}

void qrn_release_handle(void* handle)
{
    if (!handle)
        return;
    qrn_free_instance_fn free_instance = bind_free_instance();
    if (free_instance) {
        free_instance(handle);
        ++s_given_back;
    } else {
        ++s_leaked;
    }
}

static int put_counter(PyObject* dict, const char* name, unsigned long long value)
{
    PyObject* number = PyLong_FromUnsignedLongLong(value);
    if (!number)
        return -1;
    int rc = PyDict_SetItemString(dict, name, number);
    Py_DECREF(number);
    return rc;
}

PyObject* qrn_release_stats(PyObject* module, PyObject* unused)
{
    PyObject* dict = PyDict_New();
    if (!dict)
        return NULL;
    if (put_counter(dict, "bind_attempts", s_bind_attempts) < 0
        || put_counter(dict, "given_back", s_given_back) < 0
        || put_counter(dict, "leaked", s_leaked) < 0) {
        Py_DECREF(dict);
        return NULL;
    }
    return dict;
}
