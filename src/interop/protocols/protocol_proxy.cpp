// interop/protocols/protocol_proxy.cpp: what every protocol proxy asks once,
// at its construction.
#include "interop/protocols/protocol_proxy.h"

const char* protocol_assembly() noexcept { return ExchangeHost::get_instance()->get_assembly_name(); }

const HostEnvironment* protocol_host(std::string* error) noexcept { return started_host_or_null(error); }
