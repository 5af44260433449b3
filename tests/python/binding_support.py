"""Compiling generated bindings in tests: the C++ side against the templates,
the C# side into the managed stand-in with the .NET SDK the build was
configured with."""
import os
import shutil
import subprocess
import sys
import sysconfig

import support

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def cache_entry(name):
    """A value of the build's CMake cache, None when absent."""
    try:
        with open(os.path.join(support.BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep and key.split(":")[0] == name:
                    return value
    except OSError:
        pass
    return None


def cxx_or_skip(testcase):
    """The C++ compiler; skips `testcase` without one."""
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not compiler:
        testcase.skipTest("no C++ compiler")
    return compiler


def python_include():
    return sysconfig.get_paths()["include"]


def check_cpp_compiles(testcase, cpp_dir, warnings=("-Wall",)):
    """The generated C++ in `cpp_dir` compiles cleanly against the templates;
    skips `testcase` without a C++ compiler."""
    compiler = cxx_or_skip(testcase)
    sources = sorted(f for f in os.listdir(cpp_dir)
                     if f.endswith(".gen.cpp") and f not in ("boundary_record.gen.cpp", "callback_tables.gen.cpp"))
    for source in sources:
        with testcase.subTest(source=source):
            done = subprocess.run(
                [compiler, "-std=c++17", "-fsyntax-only"] + list(warnings) + ["-Werror",
                 "-I", os.path.join(ROOT, "src"), "-I", cpp_dir,
                 "-I", python_include(), os.path.join(cpp_dir, source)],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
            testcase.assertEqual(done.returncode, 0, done.stderr)


def dotnet_build(testcase, dotnet, project, work_dir, *properties):
    """`dotnet build` of `project` in Release, quiet, with no build server left
    behind; `properties` are further -p: settings. Fails `testcase` with the
    build's output when it does not build."""
    env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1",
               DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1", DOTNET_CLI_USE_MSBUILD_SERVER="0",
               MSBUILDDISABLENODEREUSE="1", UseSharedCompilation="false")
    done = subprocess.run(
        [dotnet, "build", project, "-c", "Release", "-nologo", "-v:minimal", "-nodeReuse:false",
         "-p:UseSharedCompilation=false", "--disable-build-servers"] + ["-p:" + p for p in properties],
        cwd=work_dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    testcase.assertEqual(done.returncode, 0, done.stdout)


def dotnet_or_skip(testcase):
    """(dotnet, target framework) of the configured build. One dotnet build per
    test run: skips `testcase` without the .NET SDK and under any interpreter
    but the build's default."""
    dotnet, tfm = cache_entry("QRN_DOTNET"), cache_entry("QRN_NETCORE_TFM")
    default = os.path.join(support.BUILD, "default-python")
    if not dotnet or not os.path.exists(default):
        testcase.skipTest("no configured build with the .NET SDK")
    with open(default) as f:
        if f.read().strip() != "%d%d" % sys.version_info[:2]:
            testcase.skipTest("compiled under the build's default interpreter only")
    return dotnet, tfm


def check_cs_builds(testcase, dotnet, tfm, work_dir, generated_dir):
    """The managed stand-in builds in `work_dir` with the generated C# (and any
    library sources) of `generated_dir`; the stand-in's own generated parts
    of the boundary (the real catalogue's callback accessors and service cast
    shims) replace the fixture's, since the stand-in is built on them."""
    if os.path.join(ROOT, "tools", "bindgen") not in sys.path:
        sys.path.insert(0, os.path.join(ROOT, "tools", "bindgen"))
    import bindgen
    real = bindgen.generate()
    for name in ("Callbacks.gen.cs", "Services.gen.cs"):
        with open(os.path.join(generated_dir, name), "w", encoding="utf-8") as f:
            f.write(real[("cs", name)])
    dotnet_build(testcase, dotnet, os.path.join(ROOT, "standins", "managed", "WrpInterop.Quorin.OrmelPlexo.csproj"),
                 work_dir, "TargetFramework=" + (tfm or "net10.0"), "BaseIntermediateOutputPath=%s/obj/" % work_dir,
                 "OutputPath=%s/bin/" % work_dir, "QrnGenerated=" + generated_dir)
