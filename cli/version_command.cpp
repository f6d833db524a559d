#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_output.h"
#include "tovalo_version.h"

namespace {

// What support needs to tell two builds of one version apart: the compiler and the build type.
std::string BuildText() { return std::string("GCC ") + __VERSION__ + ", Windows x64, " + TOVALO_BUILD_TYPE; }

}  // namespace

int RunVersionCommand(const CommandLine& line)
{
    if (line.Has(L"json"))
        WriteJson({{"program", "tovalo"}, {"version", TOVALO_VERSION_TEXT}, {"build", BuildText()}});
    else
        WriteOut(FromUtf8(std::string("tovalo ") + TOVALO_VERSION_TEXT + " (" + BuildText() + ")\n"));
    return EXIT_OK;
}
