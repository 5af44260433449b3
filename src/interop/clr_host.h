// The runtime host's face to the module.
#pragma once
#include <string>

// Starts (or joins) the runtime, binds ExchangeHost, hands it the callback
// tables, starts the managed services and binds ObjectHost. 0 on success; -1
// with a Python error pending. No C++ exception leaves it.
int initialize_clr_host(std::string unused, const char* assembly, bool debug, std::string vendor,
                        std::string product);
