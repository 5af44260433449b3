// The texts of the host's two failure kinds that carry data: the runtime's
// refusal to start and a managed method that cannot be bound.
#include <gtest/gtest.h>

#include <string>

#include "host/host_environment.h"
#include "host/services.h"

namespace {

TEST(Messages, CoreClrInitExceptionText) {
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "AppDomainCompatSwitch"};
    const char* values[] = {"", "/a:/r", "UseLatestBehaviorWhenTFMNotSpecified"};
    struct Case {
        int code;
        const char* hex;
    } cases[] = {{-1, "ffffffff"},
                 {static_cast<int>(0x80004005u), "80004005"},
                 {0x1a, "1a"},
                 {1, "1"}};
    for (const Case& c : cases) {
        CoreClrInitException e(c.code, "/bin/host", "QuorinCLRHostDomain", 3, keys, values);
        EXPECT_EQ(std::string(e.what()),
                  std::string("coreclr_initialize failed (0x") + c.hex +
                      ") [<APP_DOMAIN_NAME>='QuorinCLRHostDomain',<HOST_EXE_PATH>='/bin/host'"
                      ",<TRUSTED_PLATFORM_ASSEMBLIES>=''"
                      ",<APP_PATHS>='/a:/r'"
                      ",<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']");
    }
    const std::exception& base = CoreClrInitException(2, "", "D", 0, keys, values);
    EXPECT_STREQ(base.what(), "coreclr_initialize failed (0x2) [<APP_DOMAIN_NAME>='D',<HOST_EXE_PATH>='']");
}

TEST(Messages, MissingMethodErrorText) {
    EXPECT_EQ(missing_method_error_message("WrpInterop.Quorin.OrmelPlexo",
                                           "Quorin.Shimlab.Interop.ObjectHost", "Dispose", 7),
              "While initializing the host for the 'Quorin.Shimlab.Interop.ObjectHost "
              "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method "
              "'Dispose' not found (error=7)");
    EXPECT_EQ(missing_method_error_message("A", "T", "M", -2146233069),
              "While initializing the host for the 'T (Assembly=A)' type, an error occurred - "
              "Method 'M' not found (error=-2146233069)");
}

TEST(Messages, ExportedTexts) {
    EXPECT_STREQ(QuorinDomainName, "QuorinCLRHostDomain");
    EXPECT_STREQ(HostNotReady, "CLR Host is not ready");
}

}  // namespace
