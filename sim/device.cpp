/*
 * Plays the scanner at the level of its command blocks. receive checks a block and has execute
 * carry it out, which may leave an answer in reply_ for reply to hand out in pieces. A scan needs
 * accepted parameters, then an announcement of the matching size, then data reads;
 * parameters_valid_, scanning_ and data_sent_ hold that progress. Image lines are drawn when a
 * read reaches them, so one finished line is kept rather than a whole page. The settings given to
 * configure decide which faults are played on the way.
 */
#include "sim/device.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

const uint8_t known_paper_codes[] = {2, 3, 4, 5, 11, 12, 13, 17, paper_code_custom};

// Halftone thresholds of the photo mode, indexed [line mod 4][pixel mod 4].
const uint8_t bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The sum is formed as int so that it can leave 0..255 before it is clamped: 250 + 16 gives 255,
// not 10.
uint8_t with_level(uint8_t value, int delta) {
    const int v = value + delta;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The weights add up to 1000 and the 500 rounds to nearest, so equal channels keep their value.
uint8_t luminance(Rgb p) { return static_cast<uint8_t>((299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000); }

}  // namespace

uint32_t sim_line_bytes(uint8_t colour_code, uint32_t line_pixels) {
    switch (colour_code) {
    case COLOUR_CODE_COLOUR: return 3 * line_pixels;
    case COLOUR_CODE_GRAY: return line_pixels;
    default: return line_pixels / 8 + (line_pixels % 8 != 0 ? 1 : 0);
    }
}

// set_parameters refuses a code that gives 0, which keeps make_line from dividing by 0.
int32_t sim_resolution_dpi(uint8_t resolution_code) {
    switch (resolution_code) {
    case RESOLUTION_CODE_150: return 150;
    case RESOLUTION_CODE_300: return 300;
    case RESOLUTION_CODE_600: return 600;
    case RESOLUTION_CODE_PRESCAN: return 50;
    default: return 0;
    }
}

ScanGeometry sim_geometry(const ScanParameters& parameters, uint32_t line_multiple) {
    const uint32_t dpi = static_cast<uint32_t>(sim_resolution_dpi(parameters.resolution_code));
    ScanGeometry geometry;
    geometry.image_width = static_cast<uint16_t>(parameters.width * dpi / 600);
    geometry.image_length = static_cast<uint16_t>(parameters.length * dpi / 600);
    if (line_multiple == 0) line_multiple = 1;
    // An area 5102 wide at 300 dpi is 2551 pixels; 2551 % 16 is 7, so 9 are added to reach 2560.
    // The outer modulo turns a surplus of 16 into 0 when the width already fits.
    const uint32_t surplus = (line_multiple - geometry.image_width % line_multiple) % line_multiple;
    geometry.line_pixels = static_cast<uint16_t>(geometry.image_width + surplus);
    geometry.line_count = geometry.image_length;
    return geometry;
}

void SimDevice::configure(const SimConfig& config, uint16_t product_id) {
    config_ = config;
    product_id_ = product_id;
    // Compared with the count last put in, not with the pages left: giving the same settings again
    // must not bring back pages already scanned.
    if (config.adf_pages != filled_adf_) {
        filled_adf_ = config.adf_pages;
        pages_left_ = config.adf_pages;
        pages_fed_ = 0;
    }
    // A new image is looked at at once so that an unreadable one shows in the status;
    // a running scan keeps its document.
    if (config.image != document_path_ && !scanning_) load_document();
}

DeviceDescriptor SimDevice::descriptor() const { return {config_.vid, product_id_, 0x0100, 0x0409}; }

bool SimDevice::load_document() {
    // The path is noted even if loading fails, so configure does not try the same bad file at
    // every call; start_scan does try again.
    document_path_ = config_.image;
    document_.is_bmp = !document_path_.empty();
    document_.bmp = BmpImage();
    document_ok_ = !document_.is_bmp || load_bmp(document_path_, &document_.bmp);
    return document_ok_;
}

uint8_t SimDevice::status_byte() const {
    // A status latched during the scan outranks an unreadable document, and that outranks the
    // configured status.
    if (fault_status_ >= 0) return static_cast<uint8_t>(fault_status_);
    if (!document_ok_) return STATUS_MACHINE_ERROR;
    return static_cast<uint8_t>(config_.status);
}

SimDevice::WriteOutcome SimDevice::receive(const uint8_t* data, uint32_t count) {
    const uint8_t opcode = count >= 2 ? data[1] : 0;
    const uint32_t command_bit = sim_command_bit(opcode);
    // Returns before any state is touched: the command is not carried out and an earlier reply
    // stays readable.
    if (config_.write_fail & command_bit) return {true, 0, nullptr, false};

    // A new block drops whatever of the last reply was not read.
    reply_.clear();
    reply_offset_ = 0;
    reply_pending_ = false;
    // Kept for reply, which picks the rate limit and the failing calls by the command being
    // answered.
    reply_opcode_ = opcode;

    const char* refusal = nullptr;
    bool pulled = false;
    if (count != command_block_size) {
        refusal = "not a 64-byte block";
    } else {
        CommandBlock block;
        std::memcpy(block.bytes, data, command_block_size);
        refusal = execute(block, &pulled);
    }
    // The command has already run here. An unanswered one keeps its effects, such as an ended scan
    // or an advanced data position, and loses only its reply.
    if (refusal || pulled || (config_.no_answer & command_bit)) reply_.clear();
    reply_pending_ = !reply_.empty();
    // A short reply may come down to an empty packet: still an answer, of 0 bytes.
    if (config_.short_reply & command_bit && reply_pending_) reply_.pop_back();
    return {!(config_.call_fails & command_bit), count, refusal, pulled};
}

const char* SimDevice::execute(const CommandBlock& block, bool* pulled) {
    const uint8_t* b = block.bytes;
    if (b[0] != command_block_marker) return "byte 0 is not 3";
    const int length = command_length_byte(b[1]);
    if (length < 0) return "unknown opcode";
    if (b[2] != length) return "wrong length byte";
    if (b[3] || b[4] || b[5]) return "bytes 3-5 not 0";
    for (uint32_t k = command_parameters_offset + command_parameter_bytes(b[1]); k < command_block_size; ++k)
        if (b[k]) return "unused bytes not 0";

    switch (b[1]) {
    case CMD_GET_STATUS:
        reply_.assign(1, status_byte());
        return nullptr;
    case CMD_GET_EXT_STATUS:
        reply_.assign(ext_status_size, 0);
        // The last page leaves the feeder when its scan is announced, so the loaded flag is
        // already off while that page is read.
        reply_[ext_status_flags_byte] = static_cast<uint8_t>((config_.ext_jam ? EXT_JAM : 0) |
                                                             (pages_left_ > 0 ? EXT_DOCUMENT_LOADED : 0));
        return nullptr;
    case CMD_SET_PARAMETERS:
        return set_parameters(block);
    case CMD_GET_GEOMETRY:
        if (!parameters_valid_) return "no parameters";
        reply_.assign(scan_geometry_size, 0);
        encode_scan_geometry(geometry_, reply_.data());
        return nullptr;
    case CMD_ANNOUNCE_SIZE:
        return start_scan(block);
    case CMD_END_SCAN:
        // The parameters stay valid, so another scan can be announced without sending them again.
        scanning_ = false;
        fault_status_ = -1;
        return nullptr;
    case CMD_READ_DATA:
        return read_data(block, pulled);
    default:
        return "unknown opcode";
    }
}

const char* SimDevice::set_parameters(const CommandBlock& block) {
    // New parameters end any scan; until they are accepted there are none.
    scanning_ = false;
    fault_status_ = -1;
    parameters_valid_ = false;
    const ScanParameters p = parse_scan_parameters(block.bytes + command_parameters_offset);
    if (sim_resolution_dpi(p.resolution_code) == 0) return "unknown resolution code";
    if (p.colour_code > COLOUR_CODE_COLOUR) return "unknown colour code";
    if (p.level < 1 || p.level > 9) return "level outside 1..9";
    if (std::find(std::begin(known_paper_codes), std::end(known_paper_codes), p.paper_code) ==
        std::end(known_paper_codes))
        return "unknown paper code";
    if (p.reserved) return "reserved byte not 0";
    if (p.left + p.width > sim_bed_width || p.top + p.length > sim_bed_length) return "area beyond the bed";
    parameters_ = p;
    // Fixed when the block is accepted: a later change of the padding or geometry settings waits
    // for the next parameter block.
    geometry_ = config_.fixed_geometry ? config_.geometry : sim_geometry(p, config_.line_multiple);
    parameters_valid_ = true;
    return nullptr;
}

const char* SimDevice::start_scan(const CommandBlock& block) {
    if (!parameters_valid_) return "no parameters";
    if (block.bytes[announce_marker_byte] != 1) return "byte 10 is not 1";
    line_bytes_ = sim_line_bytes(parameters_.colour_code, geometry_.line_pixels);
    // Widened before multiplying, since a configured geometry of 65535 colour pixels by 65535
    // lines comes to about 12.9 billion bytes.
    const uint64_t total = static_cast<uint64_t>(line_bytes_) * geometry_.line_count;
    if (command_count(block) != total) return "announced size differs";
    // The document is read afresh for every scan, so a changed file shows.
    if (!load_document()) return "image unreadable";
    page_ = 0;
    if (pages_left_ > 0) {
        // A page is taken only after the checks above, so a refused announcement costs none. With
        // two pages loaded, successive scans get page 1, page 2 and then 0, the glass.
        --pages_left_;
        page_ = ++pages_fed_;
    }
    scanning_ = true;
    data_total_ = total;
    data_sent_ = 0;
    data_reads_ = 0;
    fault_status_ = -1;
    // Forces the first line to be drawn: line_ may still hold a line of the previous scan, made
    // with other parameters.
    line_made_ = -1;
    rate_clock_ = std::chrono::steady_clock::now();
    return nullptr;
}

const char* SimDevice::read_data(const CommandBlock& block, bool* pulled) {
    const uint32_t count = command_count(block);
    if (count == 0 || count > read_data_max) return "read count outside 1..65535";
    if (!scanning_) return "no scan announced";
    if (data_sent_ >= data_total_) return "no data left";
    // Refused reads are not counted. Numbers start at 1, so a setting of 0 matches no read.
    const uint32_t number = ++data_reads_;
    if (number == config_.unplug_read) {
        *pulled = true;
        return nullptr;
    }
    if (number == config_.read_status) fault_status_ = config_.read_status_value;
    // data_sent_ has not moved, so the next read gets the bytes this one would have had.
    if (number == config_.read_fail) return nullptr;  // taken, but the data never come
    queue_data(static_cast<uint32_t>(std::min<uint64_t>(count, data_total_ - data_sent_)));
    return nullptr;
}

void SimDevice::queue_data(uint32_t count) {
    // Appended piece by piece: the reply is not cleared to zeros first.
    reply_.clear();
    reply_.reserve(count);
    uint32_t filled = 0;
    while (filled < count) {
        const uint32_t line = static_cast<uint32_t>(data_sent_ / line_bytes_);
        const uint32_t offset = static_cast<uint32_t>(data_sent_ % line_bytes_);
        make_line(line);
        const uint32_t take = std::min(line_bytes_ - offset, count - filled);
        reply_.insert(reply_.end(), line_.begin() + offset, line_.begin() + offset + take);
        filled += take;
        // The position advances when data are queued, not when they are read, so a reply dropped
        // by the next block is lost to the scan.
        data_sent_ += take;
    }
}

void SimDevice::make_line(uint32_t line) {
    if (line_made_ == line) return;
    // Padding pixels are sampled like the others, from the part of the document just right of the
    // area.
    const uint32_t pixels = geometry_.line_pixels;
    const int32_t dpi = sim_resolution_dpi(parameters_.resolution_code);
    const int32_t y = parameters_.top + static_cast<int32_t>(static_cast<int64_t>(line) * 600 / dpi);
    // The document's rows repeat (bands, the rows of a glyph dot): a line that samples
    // what the one before sampled is that line again, except in the halftone, whose
    // thresholds change from line to line. The chart tells a repeated row by its key
    // before drawing it; a BMP's line is sampled and compared.
    const bool may_repeat = line_made_ >= 0 && parameters_.colour_code != COLOUR_CODE_PHOTO &&
                            samples_.size() == pixels;
    bool repeated = false;
    if (!document_.is_bmp) {
        // Position, resolution and width do not change within a scan, so an equal key is enough to
        // reuse the line.
        const uint64_t key = chart_row_key(y, page_);
        repeated = may_repeat && key == row_key_;
        row_key_ = key;
        if (!repeated) {
            samples_.resize(pixels);
            sample_line(document_, page_, parameters_.left, y, dpi, pixels, samples_.data());
        }
    } else {
        next_samples_.resize(pixels);
        sample_line(document_, page_, parameters_.left, y, dpi, pixels, next_samples_.data());
        repeated = may_repeat && std::memcmp(samples_.data(), next_samples_.data(), pixels * sizeof(Rgb)) == 0;
        // samples_ must hold the newest line for the next comparison; swapping also keeps both
        // buffers for reuse.
        samples_.swap(next_samples_);
    }
    line_made_ = line;
    if (repeated) return;

    // The level moves every channel alike: one table for all of them.
    const int delta = (parameters_.level - level_neutral) * 16;
    uint8_t level[256];
    for (int v = 0; v < 256; ++v) level[v] = with_level(static_cast<uint8_t>(v), delta);
    auto levelled = [&level](Rgb p) { return Rgb{level[p.r], level[p.g], level[p.b]}; };

    // The one-bit modes only set bits, so they rely on these zeros, also for the unused bits of a
    // last, partly filled byte.
    line_.assign(line_bytes_, 0);
    uint8_t* out = line_.data();
    const Rgb* samples = samples_.data();
    switch (parameters_.colour_code) {
    case COLOUR_CODE_COLOUR:
        for (uint32_t i = 0; i < pixels; ++i) {
            // The planes follow one another: with 2560 pixels, pixel 10 has its red at 10, green
            // at 2570 and blue at 5130.
            out[i] = level[samples[i].r];
            out[pixels + i] = level[samples[i].g];
            out[2 * pixels + i] = level[samples[i].b];
        }
        break;
    case COLOUR_CODE_GRAY:
        for (uint32_t i = 0; i < pixels; ++i) out[i] = luminance(levelled(samples[i]));
        break;
    default:
        // One bit a pixel, 1 = black, the first pixel in the most significant bit.
        for (uint32_t i = 0; i < pixels; ++i) {
            // The halftone thresholds run from 8 to 248, so full black always prints and full
            // white never does.
            const int threshold =
                parameters_.colour_code == COLOUR_CODE_PHOTO ? 16 * bayer4[line % 4][i % 4] + 8 : 128;
            if (luminance(levelled(samples[i])) < threshold) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        break;
    }
}

bool SimDevice::reply(uint8_t* out, uint32_t asked, uint32_t* delivered) {
    *delivered = 0;
    if (!reply_pending_) return false;
    const uint32_t take = static_cast<uint32_t>(std::min<size_t>(asked, reply_.size() - reply_offset_));
    if (take) std::memcpy(out, reply_.data() + reply_offset_, take);
    reply_offset_ += take;
    // An empty reply ends with the first read that asks for at least one byte; a read of 0 bytes
    // leaves it pending.
    if (reply_offset_ >= reply_.size() && (take || asked)) {
        reply_.clear();
        reply_offset_ = 0;
        reply_pending_ = false;
    }
    if (reply_opcode_ == CMD_READ_DATA && config_.rate > 0) {
        // The data leave no faster than the configured rate, averaged over the scan.
        const auto now = std::chrono::steady_clock::now();
        // Idle time earns no credit: a clock that has fallen behind is moved up to the present.
        if (rate_clock_ < now) rate_clock_ = now;
        // At 1000000 bytes per second, 65535 bytes move the clock on by 65.5 ms.
        rate_clock_ += std::chrono::nanoseconds(static_cast<int64_t>(take * 1000000000ull / config_.rate));
        std::this_thread::sleep_until(rate_clock_);
    }
    *delivered = take;
    return !(config_.call_fails & sim_command_bit(reply_opcode_));
}
