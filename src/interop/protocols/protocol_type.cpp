// interop/protocols/protocol_type.cpp: the static type shape shared by the
// protocol types.
#include "interop/protocols/protocol_type.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// "quorin.ormelplexo._shimlab._interop." + short name, kept for the life of
// the process (the type holds the pointer).
const char* interop_name(const char* short_name) {
    static std::unordered_map<std::string, std::string> names;
    std::string& full = names[short_name];
    if (full.empty()) full = std::string("quorin.ormelplexo._shimlab._interop.") + short_name;
    return full.c_str();
}

}  // namespace

PyTypeObject protocol_type(const ProtocolTypeSpec& spec) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = spec.full_name ? spec.full_name : interop_name(spec.short_name);
    type.tp_basicsize = spec.basicsize;
    type.tp_itemsize = 0;
    type.tp_flags = kProtocolTypeFlags;
    type.tp_dealloc = wrapClrObject_tp_dealloc;
    type.tp_hash = wrapClrObject_tp_hash;
    type.tp_richcompare = wrapClrObject_tp_richcompare;
    type.tp_init = wrapClrObject_tp_init_fault;
    type.tp_new = spec.tp_new;
    type.tp_methods = spec.methods;
    type.tp_getset = spec.getset;
    type.tp_as_sequence = spec.as_sequence;
    type.tp_as_mapping = spec.as_mapping;
    type.tp_as_buffer = spec.as_buffer;
    type.tp_iter = spec.iter;
    type.tp_iternext = spec.iternext;
    return type;
}
