/*
 * libquorin.embed.coreclrwrap: a thin layer over the CoreCLR hosting interface of
 * libcoreclr.so. It loads the runtime library, starts one runtime per process,
 * turns (assembly, type, method) names into native entry points and stops the
 * runtime again. Five entries are exported; everything else is hidden.
 *
 * Test instruments (environment variables, read at every call; unset or empty
 * means normal behaviour):
 *   QRN_WRAP_LOG=<file>            one tab-separated line per entry call, ending
 *                                  with the result, appended with one write()
 *   QRN_WRAP_FORCE_LOAD=<int>      coreclr_wrap_load answers <int>, loads nothing
 *   QRN_WRAP_FORCE_INIT=<int>      coreclr_wrap_initialize answers <int>, starts nothing
 *   QRN_WRAP_FORCE_DOMAIN=<int>    coreclr_wrap_is_domain_initialized answers <int>
 *   QRN_WRAP_FORCE_DELEGATE=<Type>:<Method>:<code>[;...]
 *                                  coreclr_wrap_create_delegate answers <code> for
 *                                  that type and method without binding
 *
 * Build switches: QRN_WRAP_WITHOUT_<ENTRY> (LOAD, INITIALIZE,
 * IS_DOMAIN_INITIALIZED, CREATE_DELEGATE, SHUTDOWN) leaves that entry out, for
 * the builds that test a host against a library lacking one entry.
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define WRAP_API __attribute__((visibility("default")))
#define WRAP_MAYBE_UNUSED __attribute__((unused))

/* The CoreCLR hosting functions (see the .NET native hosting documentation). */
typedef int (*coreclr_initialize_fn)(const char* exe_path, const char* app_domain_friendly_name,
                                     int property_count, const char** property_keys,
                                     const char** property_values, void** host_handle,
                                     unsigned int* domain_id);
typedef int (*coreclr_create_delegate_fn)(void* host_handle, unsigned int domain_id,
                                          const char* assembly_name, const char* type_name,
                                          const char* method_name, void** delegate);
typedef int (*coreclr_shutdown_2_fn)(void* host_handle, unsigned int domain_id,
                                     int* latched_exit_code);

/* Result codes of our own, in the runtime's HRESULT family. */
#define WRAP_E_POINTER ((int)0x80004003u)                 /* null out pointer */
#define WRAP_E_INVALIDARG ((int)0x80070057u)              /* null name or bad property arrays */
#define WRAP_HOST_E_INVALIDOPERATION ((int)0x80131022u)   /* runtime already started or stopped */
#define WRAP_HOST_E_CLRNOTAVAILABLE ((int)0x80131023u)    /* runtime library not loaded / not running */

#define TPA_KEY "TRUSTED_PLATFORM_ASSEMBLIES"
#define APP_PATHS_KEY "APP_PATHS"

enum runtime_state {
    RUNTIME_ABSENT,   /* no runtime library loaded */
    RUNTIME_LOADED,   /* library and hosting functions held, not started */
    RUNTIME_RUNNING,  /* coreclr_initialize succeeded */
    RUNTIME_STOPPED   /* coreclr_shutdown_2 called; the runtime cannot start again */
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct {
    enum runtime_state state;
    void* library;
    char* library_path;  /* as the caller gave it */
    char* runtime_dir;   /* canonical folder of library_path */
    coreclr_initialize_fn initialize;
    coreclr_create_delegate_fn create_delegate;
    coreclr_shutdown_2_fn shutdown;
    void* host_handle;
    unsigned int domain_id;
} g_rt;

/* ---- text buffer ---------------------------------------------------------- */

typedef struct {
    char* data;
    size_t len;
    size_t cap;
    int failed;
} textbuf;

static WRAP_MAYBE_UNUSED void tb_append_n(textbuf* b, const char* s, size_t n) {
    if (b->failed) return;
    if (b->len + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 256;
        while (b->len + n + 1 > cap) cap *= 2;
        char* p = (char*)realloc(b->data, cap);
        if (!p) {
            b->failed = 1;
            return;
        }
        b->data = p;
        b->cap = cap;
    }
    memcpy(b->data + b->len, s, n);
    b->len += n;
    b->data[b->len] = '\0';
}

static WRAP_MAYBE_UNUSED void tb_append(textbuf* b, const char* s) {
    if (!s) s = "(null)";
    tb_append_n(b, s, strlen(s));
}

static WRAP_MAYBE_UNUSED void tb_append_int(textbuf* b, long long v) {
    char num[32];
    int n = snprintf(num, sizeof num, "%lld", v);
    tb_append_n(b, num, (size_t)n);
}

static WRAP_MAYBE_UNUSED void tb_free(textbuf* b) {
    free(b->data);
    b->data = NULL;
    b->len = b->cap = 0;
}

/* ---- environment ------------------------------------------------------------ */

/* Parses a whole decimal or 0x-hexadecimal integer (optionally signed) and wraps it
 * to 32 bits, so a result code may be written either as -2146233054 or 0x80131022.
 * Returns 0 when the text is not such a number. */
static WRAP_MAYBE_UNUSED int parse_int32(const char* s, const char* end, int* out) {
    char tmp[64];
    size_t n = (size_t)(end - s);
    if (n == 0 || n >= sizeof tmp) return 0;
    memcpy(tmp, s, n);
    tmp[n] = '\0';
    const char* p = tmp;
    int neg = 0;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!(base == 16 ? isxdigit((unsigned char)*p) : isdigit((unsigned char)*p))) return 0;
    errno = 0;
    char* stop = NULL;
    unsigned long long v = strtoull(p, &stop, base);
    if (errno || *stop != '\0' || v > 0xffffffffull) return 0;
    uint32_t u = (uint32_t)v;
    if (neg) u = (uint32_t)(0u - u);
    *out = (int)u;
    return 1;
}

/* 1 and *out when the variable is set to a number; 0 when unset, empty or not a number. */
static WRAP_MAYBE_UNUSED int env_forced(const char* name, int* out) {
    const char* v = getenv(name);
    if (!v || !*v) return 0;
    return parse_int32(v, v + strlen(v), out);
}

/* ---- call log --------------------------------------------------------------- */

static WRAP_MAYBE_UNUSED void log_line(textbuf* line, int rc) {
    const char* path = getenv("QRN_WRAP_LOG");
    if (!path || !*path) return;
    tb_append(line, "\t");
    tb_append_int(line, rc);
    tb_append(line, "\n");
    if (line->failed) return;
    int saved = errno;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        while (done < line->len) {
            ssize_t w = write(fd, line->data + done, line->len - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += (size_t)w;
        }
        close(fd);
    }
    errno = saved;
}

static WRAP_MAYBE_UNUSED int log_enabled(void) {
    const char* path = getenv("QRN_WRAP_LOG");
    return path && *path;
}

/* ---- helpers for start-up ---------------------------------------------------- */

static WRAP_MAYBE_UNUSED int same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/* The canonical folder of a file path ("." when the path names no folder). */
static WRAP_MAYBE_UNUSED char* folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    char* dir;
    if (!slash) {
        dir = strdup(".");
    } else if (slash == path) {
        dir = strdup("/");
    } else {
        dir = strndup(path, (size_t)(slash - path));
    }
    if (!dir) return NULL;
    char* canonical = realpath(dir, NULL);
    if (canonical) {
        free(dir);
        return canonical;
    }
    return dir;
}

/* Whether one entry of a ':'-separated folder list is the folder `dir` (canonical). */
static WRAP_MAYBE_UNUSED int list_holds_folder(const char* list, const char* dir) {
    if (!list || !dir) return 0;
    const char* p = list;
    while (*p) {
        const char* end = strchr(p, ':');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n > 0) {
            char* entry = strndup(p, n);
            if (entry) {
                char* canonical = realpath(entry, NULL);
                int match = canonical && strcmp(canonical, dir) == 0;
                free(canonical);
                free(entry);
                if (match) return 1;
            }
        }
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

static WRAP_MAYBE_UNUSED int compare_names(const void* a, const void* b) {
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* Every *.dll of `dir` (files, or links to files), as full paths joined with ':'
 * in name order. NULL when the folder cannot be listed or holds none. */
static WRAP_MAYBE_UNUSED char* build_tpa(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return NULL;
    char** names = NULL;
    size_t count = 0, cap = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        size_t n = strlen(e->d_name);
        if (n <= 4 || strcmp(e->d_name + n - 4, ".dll") != 0) continue;
        textbuf full = {0};
        tb_append(&full, dir);
        tb_append(&full, "/");
        tb_append(&full, e->d_name);
        struct stat st;
        int is_file = !full.failed && stat(full.data, &st) == 0 && S_ISREG(st.st_mode);
        tb_free(&full);
        if (!is_file) continue;
        if (count == cap) {
            size_t ncap = cap ? cap * 2 : 256;
            char** p = (char**)realloc(names, ncap * sizeof *names);
            if (!p) break;
            names = p;
            cap = ncap;
        }
        names[count] = strdup(e->d_name);
        if (names[count]) count++;
    }
    closedir(d);
    textbuf tpa = {0};
    if (count) {
        qsort(names, count, sizeof *names, compare_names);
        for (size_t i = 0; i < count; i++) {
            if (i) tb_append(&tpa, ":");
            tb_append(&tpa, dir);
            tb_append(&tpa, "/");
            tb_append(&tpa, names[i]);
        }
    }
    for (size_t i = 0; i < count; i++) free(names[i]);
    free(names);
    if (tpa.failed || !tpa.data) {
        tb_free(&tpa);
        return NULL;
    }
    return tpa.data;
}

/* ---- exported entries ---------------------------------------------------------- */

#ifndef QRN_WRAP_WITHOUT_LOAD
/* Loads the runtime library and its hosting functions. Non-zero when they are held
 * (also when the same library was already loaded); 0 on failure, or when a
 * different runtime library is already held. */
WRAP_API int coreclr_wrap_load(const char* runtime_library_path) {
    int rc = 0;
    if (!env_forced("QRN_WRAP_FORCE_LOAD", &rc) && runtime_library_path && *runtime_library_path) {
        pthread_mutex_lock(&g_lock);
        if (g_rt.library) {
            rc = same_file(runtime_library_path, g_rt.library_path) ? 1 : 0;
        } else {
            void* lib = dlopen(runtime_library_path, RTLD_NOW | RTLD_GLOBAL);
            if (lib) {
                coreclr_initialize_fn init = (coreclr_initialize_fn)dlsym(lib, "coreclr_initialize");
                coreclr_create_delegate_fn create =
                    (coreclr_create_delegate_fn)dlsym(lib, "coreclr_create_delegate");
                coreclr_shutdown_2_fn stop = (coreclr_shutdown_2_fn)dlsym(lib, "coreclr_shutdown_2");
                char* path = strdup(runtime_library_path);
                char* dir = folder_of(runtime_library_path);
                if (init && create && stop && path && dir) {
                    g_rt.library = lib;
                    g_rt.library_path = path;
                    g_rt.runtime_dir = dir;
                    g_rt.initialize = init;
                    g_rt.create_delegate = create;
                    g_rt.shutdown = stop;
                    g_rt.state = RUNTIME_LOADED;
                    rc = 1;
                } else {
                    free(path);
                    free(dir);
                    dlclose(lib);
                }
            }
        }
        pthread_mutex_unlock(&g_lock);
    }
    if (log_enabled()) {
        textbuf line = {0};
        tb_append(&line, "load\t");
        tb_append(&line, runtime_library_path);
        log_line(&line, rc);
        tb_free(&line);
    }
    return rc;
}
#endif

#ifndef QRN_WRAP_WITHOUT_INITIALIZE
/* Starts the runtime with the caller's properties. When the trusted-assembly list
 * is empty (or absent) and the runtime folder is not among APP_PATHS, the runtime
 * could not resolve its own framework assemblies, so the list is filled with every
 * *.dll of the runtime folder; otherwise the properties go through unchanged. */
static int start_runtime(const char* exe, const char* domain, int count, const char** keys,
                         const char** values) {
    if (!exe || !domain || count < 0 || (count > 0 && (!keys || !values))) return WRAP_E_INVALIDARG;
    pthread_mutex_lock(&g_lock);
    int rc;
    if (g_rt.state == RUNTIME_ABSENT) {
        rc = WRAP_HOST_E_CLRNOTAVAILABLE;
    } else if (g_rt.state != RUNTIME_LOADED) {
        rc = WRAP_HOST_E_INVALIDOPERATION;
    } else {
        const char** k = (const char**)calloc((size_t)count + 1, sizeof *k);
        const char** v = (const char**)calloc((size_t)count + 1, sizeof *v);
        char* tpa = NULL;
        if (!k || !v) {
            rc = WRAP_E_INVALIDARG;
        } else {
            int tpa_index = -1;
            const char* app_paths = NULL;
            for (int i = 0; i < count; i++) {
                k[i] = keys[i];
                v[i] = values[i];
                if (keys[i] && strcmp(keys[i], TPA_KEY) == 0) tpa_index = i;
                if (keys[i] && strcmp(keys[i], APP_PATHS_KEY) == 0) app_paths = values[i];
            }
            int n = count;
            int tpa_empty = tpa_index < 0 || !values[tpa_index] || !*values[tpa_index];
            if (tpa_empty && !list_holds_folder(app_paths, g_rt.runtime_dir)) {
                tpa = build_tpa(g_rt.runtime_dir);
                if (tpa) {
                    if (tpa_index >= 0) {
                        v[tpa_index] = tpa;
                    } else {
                        k[n] = TPA_KEY;
                        v[n] = tpa;
                        n++;
                    }
                }
            }
            void* handle = NULL;
            unsigned int domain_id = 0;
            rc = g_rt.initialize(exe, domain, n, k, v, &handle, &domain_id);
            if (rc == 0) {
                g_rt.host_handle = handle;
                g_rt.domain_id = domain_id;
                g_rt.state = RUNTIME_RUNNING;
            }
        }
        free(tpa);
        free(k);
        free(v);
    }
    pthread_mutex_unlock(&g_lock);
    return rc;
}

/* 0 when the runtime runs now; otherwise the runtime's failure code, or one of ours
 * (not loaded: HOST_E_CLRNOTAVAILABLE; started or stopped before:
 * HOST_E_INVALIDOPERATION; null text or bad property arrays: E_INVALIDARG). */
WRAP_API int coreclr_wrap_initialize(const char* host_exe_path, const char* app_domain_name,
                                     int property_count, const char** keys, const char** values) {
    int rc;
    if (!env_forced("QRN_WRAP_FORCE_INIT", &rc))
        rc = start_runtime(host_exe_path, app_domain_name, property_count, keys, values);
    if (log_enabled()) {
        textbuf line = {0};
        tb_append(&line, "initialize\t");
        tb_append(&line, host_exe_path);
        tb_append(&line, "\t");
        tb_append(&line, app_domain_name);
        tb_append(&line, "\t");
        tb_append_int(&line, property_count);
        for (int i = 0; i < property_count && keys && values; i++) {
            tb_append(&line, "\t");
            tb_append(&line, keys[i]);
            tb_append(&line, "=");
            tb_append(&line, values[i]);
        }
        log_line(&line, rc);
        tb_free(&line);
    }
    return rc;
}
#endif

#ifndef QRN_WRAP_WITHOUT_IS_DOMAIN_INITIALIZED
/* 1 while a runtime started through this library runs; 0 before, and after shutdown. */
WRAP_API int coreclr_wrap_is_domain_initialized(void) {
    int rc;
    if (!env_forced("QRN_WRAP_FORCE_DOMAIN", &rc)) {
        pthread_mutex_lock(&g_lock);
        rc = g_rt.state == RUNTIME_RUNNING ? 1 : 0;
        pthread_mutex_unlock(&g_lock);
    }
    if (log_enabled()) {
        textbuf line = {0};
        tb_append(&line, "is_domain_initialized");
        log_line(&line, rc);
        tb_free(&line);
    }
    return rc;
}
#endif

#ifndef QRN_WRAP_WITHOUT_CREATE_DELEGATE
/* The forced code for (type, method) from QRN_WRAP_FORCE_DELEGATE. Items are
 * <Type>:<Method>:<code> separated by ';'; an item splits at its last two ':'. */
static int forced_delegate_code(const char* type, const char* method, int* out) {
    const char* spec = getenv("QRN_WRAP_FORCE_DELEGATE");
    if (!spec || !*spec || !type || !method) return 0;
    const char* item = spec;
    while (*item) {
        const char* end = strchr(item, ';');
        if (!end) end = item + strlen(item);
        const char* code_sep = NULL;
        const char* method_sep = NULL;
        for (const char* p = end; p > item; p--) {
            if (p[-1] != ':') continue;
            if (!code_sep) {
                code_sep = p - 1;
            } else {
                method_sep = p - 1;
                break;
            }
        }
        if (method_sep) {
            size_t type_len = (size_t)(method_sep - item);
            size_t method_len = (size_t)(code_sep - method_sep - 1);
            int code;
            if (strlen(type) == type_len && strncmp(type, item, type_len) == 0 &&
                strlen(method) == method_len && strncmp(method, method_sep + 1, method_len) == 0 &&
                parse_int32(code_sep + 1, end, &code)) {
                *out = code;
                return 1;
            }
        }
        if (!*end) break;
        item = end + 1;
    }
    return 0;
}

/* 0 with *out a callable native pointer to the static method; otherwise the
 * runtime's error code, or one of ours (runtime not running:
 * HOST_E_CLRNOTAVAILABLE; null out: E_POINTER; null name: E_INVALIDARG). */
WRAP_API int coreclr_wrap_create_delegate(const char* assembly, const char* type,
                                          const char* method, void** out) {
    int rc;
    if (forced_delegate_code(type, method, &rc)) {
        if (out) *out = NULL;
    } else if (!out) {
        rc = WRAP_E_POINTER;
    } else if (!assembly || !type || !method) {
        *out = NULL;
        rc = WRAP_E_INVALIDARG;
    } else {
        pthread_mutex_lock(&g_lock);
        int running = g_rt.state == RUNTIME_RUNNING;
        coreclr_create_delegate_fn create = g_rt.create_delegate;
        void* handle = g_rt.host_handle;
        unsigned int domain_id = g_rt.domain_id;
        pthread_mutex_unlock(&g_lock);
        if (running) {
            /* Outside the lock: binding may run managed code that binds in turn. */
            rc = create(handle, domain_id, assembly, type, method, out);
        } else {
            *out = NULL;
            rc = WRAP_HOST_E_CLRNOTAVAILABLE;
        }
    }
    if (log_enabled()) {
        textbuf line = {0};
        tb_append(&line, "create_delegate\t");
        tb_append(&line, assembly);
        tb_append(&line, "\t");
        tb_append(&line, type);
        tb_append(&line, "\t");
        tb_append(&line, method);
        log_line(&line, rc);
        tb_free(&line);
    }
    return rc;
}
#endif

#ifndef QRN_WRAP_WITHOUT_SHUTDOWN
/* Stops the runtime (also safe from a process-exit static destructor). The
 * runtime's result; HOST_E_CLRNOTAVAILABLE when none runs. A stopped runtime
 * cannot be started again in this process. */
WRAP_API int coreclr_wrap_shutdown(void) {
    int rc;
    pthread_mutex_lock(&g_lock);
    if (g_rt.state == RUNTIME_RUNNING) {
        int latched_exit_code = 0;
        rc = g_rt.shutdown(g_rt.host_handle, g_rt.domain_id, &latched_exit_code);
        /* Whatever the result, the runtime must not be entered again. */
        g_rt.state = RUNTIME_STOPPED;
        g_rt.host_handle = NULL;
    } else {
        rc = WRAP_HOST_E_CLRNOTAVAILABLE;
    }
    pthread_mutex_unlock(&g_lock);
    if (log_enabled()) {
        textbuf line = {0};
        tb_append(&line, "shutdown");
        log_line(&line, rc);
        tb_free(&line);
    }
    return rc;
}
#endif
