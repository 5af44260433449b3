// bindings/classes/class_binding.h: everything the generated code of a class
// type instantiates: the shape (class_shape.h), the calling conventions
// (class_calls.h) with the argument and result kinds (call_kinds.h), and the
// converters of the protocol and generic types the kinds refer to.
#pragma once
#include <string>

#include "bindings/classes/call_kinds.h"
#include "bindings/classes/class_calls.h"
#include "bindings/classes/class_shape.h"
#include "bindings/classes/generic_types.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/stream.h"
