// A small library the loader tests load and look symbols up in.
extern "C" __attribute__((visibility("default"))) int qrn_probe_answer() { return 42; }
