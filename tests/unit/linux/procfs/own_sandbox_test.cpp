#include "linux/procfs/own_sandbox.h"

#include <gtest/gtest.h>

#include "linux/procfs/proc_fixture.h"

namespace sonarel::procfs {
namespace {

using testing::ProcFixture;

TEST(OwnSandboxTest, AFlatpakOrAPidNamespaceOfItsOwnIsASandbox) {
    struct Case {
        const char* name;
        const char* flatpakInfo;  // null: no /.flatpak-info
        const char* pidNamespace;
        std::optional<std::string> sandbox;
    };
    const Case cases[] = {
        {"the host", nullptr, "pid:[4026531836]", std::nullopt},
        {"a pid namespace", nullptr, "pid:[4026532201]", "a pid namespace of its own"},
        {"a Flatpak", "[Application]\nname=org.example.Meet\n", "pid:[4026532201]",
         "the Flatpak sandbox of org.example.Meet"},
        {"a Flatpak without a name", "[Runtime]\n", "pid:[4026531836]", "the Flatpak sandbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcFixture proc;  // serves as the root too
        proc.link("self", "ns/pid", c.pidNamespace);
        if (c.flatpakInfo) proc.write("", ".flatpak-info", c.flatpakInfo);
        EXPECT_EQ(ownSandbox(proc.root(), proc.root() + "/"), c.sandbox);
    }
}

}  // namespace
}  // namespace sonarel::procfs
