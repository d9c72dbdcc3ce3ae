// The options' words on the command line; their checks are in publish_options.cpp.
#include "host/publish_cli.h"

namespace vellara::host {

// Registers the publishing options on a command and ties each to a variable that CLI11 fills while
// parsing. The variables are held by reference, so `raw` and `nadirSize` must outlive the parse.
CLI::Option* addPublishOptions(CLI::App& cmd, RawPublishArguments& raw, double& nadirSize) {
    // default_str sets the text shown in the help, not the value: the defaults themselves are the
    // initial values in RawPublishArguments, and the two must be changed together.
    cmd.add_option("--exposure", raw.exposure,
                   "match the cameras' exposure and colour where they overlap: auto (estimated "
                   "and followed through the clip), fixed (estimated once) or off; the CPU "
                   "renderer applies it")
        ->type_name("auto|fixed|off")
        ->default_str("auto");
    cmd.add_option("--marks", raw.marks,
                   "the library's marks to draw: logo (the logo grid), bands (the rows at 63-72 "
                   "degrees that its lookup leaves empty), logo,bands, all or none")
        ->type_name("MARKS")
        ->default_str("none");
    cmd.add_option("--nadir", raw.nadir,
                   "cover the bottom pole (the tripod) with this PNG or JPEG picture, as a disc "
                   "whose edge fades out over its last degree")
        ->type_name("IMAGE");
    return cmd.add_option("--nadir-size", nadirSize, "the nadir disc's width across (default 20)")
        ->type_name("DEGREES");
}

}  // namespace vellara::host
