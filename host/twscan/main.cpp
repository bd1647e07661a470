// twscan: a command-line TWAIN application on top of any Source Manager.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/twscan/capabilities.h"
#include "host/twscan/info.h"
#include "host/twscan/source_manager.h"

namespace {

const char usage[] =
    "usage: twscan --list\n"
    "  --list   list the data sources the Source Manager knows\n";

// The usage text in full: the listing, then the negotiation options.
void print_usage(FILE* to) {
    std::fputs(usage, to);
    std::fputs(negotiation_usage, to);
    std::fputs(info_usage, to);
}

int list_sources() {
    SourceManager dsm;
    std::string error;
    if (!open_source_manager(dsm, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 1;
    }
    TW_IDENTITY source{};
    TW_UINT16 result = dsm.entry(&dsm.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
    int listed = 0;
    while (result == TWRC_SUCCESS) {
        std::printf("%s\t(%s, %s, version %u.%u, protocol %u.%u)\n", source.ProductName, source.Manufacturer,
                    source.ProductFamily, source.Version.MajorNum, source.Version.MinorNum, source.ProtocolMajor,
                    source.ProtocolMinor);
        ++listed;
        result = dsm.entry(&dsm.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
    }
    int status = 0;
    if (result != TWRC_ENDOFLIST) {
        std::fprintf(stderr, "twscan: listing sources failed: %s\n", condition_text(condition_code(dsm, nullptr)));
        status = 1;
    } else if (listed == 0) {
        std::fprintf(stderr, "twscan: no data source found\n");
        status = 1;
    }
    close_source_manager(dsm);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_sources();
    if (is_info_command(argc, argv)) return info_command(argc, argv);
    if (is_negotiation_command(argc, argv)) return negotiation_command(argc, argv);
    print_usage(argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
