"""Imports quorin.ormelplexo on the stand-ins with host tracing on, and shows
what the module publishes."""
import os
import sys

os.environ.setdefault("COREHOST_TRACE", "1")  # read by the host when the import starts it

import quorin.ormelplexo as ormelplexo  # noqa: E402  (starts the .NET runtime)

print()
print("quorin.ormelplexo on Python %d.%d" % sys.version_info[:2])
print("  VERSION                           ", ormelplexo.VERSION)
print("  _BACKWARD_COMPATIBILITY_THRESHOLD ", ormelplexo._BACKWARD_COMPATIBILITY_THRESHOLD)
print("  submodules                        ", ", ".join(sorted(
    name for name in sys.modules if name.startswith("quorin.ormelplexo."))))
print("  PyInstaller hook folders:")
for folder in ormelplexo.get_pyinstaller_hook_dirs():
    print("    " + folder)
sys.stdout.flush()
