// twscan: a command-line TWAIN application on top of any Source Manager.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/twscan/capabilities.h"
#include "host/twscan/info.h"
#include "host/twscan/scan.h"
#include "host/twscan/source_manager.h"

namespace {

const char usage[] =
    "usage: twscan [options]         scan every page the source has and save each as a BMP file\n"
    "       twscan --list            list the data sources the Source Manager knows\n"
    "       twscan --caps [options]  negotiate, then print every capability with its container\n"
    "                                and the values of MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT\n"
    "       twscan --info [options]  negotiate, then enable the source without its user interface\n"
    "                                and print the image information and layout it reports\n"
    "       twscan --help            this text\n";

// The usage text in full: the commands, then the options of the negotiation and the scan.
void print_usage(FILE* to) {
    // Each text ends with its own line break, so the parts join into one page.
    std::fputs(usage, to);
    std::fputs(negotiation_usage, to);
    std::fputs(scan_usage, to);
}

// Walks the Source Manager's list without opening a source. The status is 0 when at least one was
// listed and the list ended normally, otherwise 1.
int list_sources() {
    SourceManager dsm;
    std::string error;
    if (!open_source_manager(dsm, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 1;
    }
    TW_IDENTITY source{};
    // The null destination addresses the Source Manager itself rather than a source. MSG_GETFIRST
    // starts the walk that MSG_GETNEXT continues, each filling the same structure.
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
    // The loop ends on anything but success, and TWRC_ENDOFLIST is the normal end. The condition
    // code has to be read before the manager is closed below.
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

// The order of the tests decides between commands. Help wins wherever it stands; --list counts
// only as the sole argument. --info comes before --caps because info_command can also print the
// capabilities, whereas the negotiation's parser does not know --info. Whatever remains is a scan.
int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") != 0 && std::strcmp(argv[k], "-h") != 0) continue;
        print_usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_sources();
    if (is_info_command(argc, argv)) return info_command(argc, argv);
    if (is_negotiation_command(argc, argv)) return negotiation_command(argc, argv);
    return scan_command(argc, argv);
}
