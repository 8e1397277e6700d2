// Powder CIF (pdCIF): patterns in the Crystallographic Information File syntax.
//
// The syntax as this reader takes it: "#" starts a comment outside values; "data_NAME" opens a
// block; "_tag value" is an item; "loop_" is followed by its tags and then their values, row by
// row; a value is a word, a quoted string ('...' or "...", closed by the quote before white
// space or the line's end) or a text field between two lines that begin with ";". Tags and the
// reserved words are read without regard to case; "save_" frames and "global_" are passed over.
//
// A block that holds a pattern is one scan. The pattern's loop is the one with the first
// intensity item of this list, which gives y (and e from the standard uncertainty in brackets,
// in units of the value's last digit):
//   _pd_meas_counts_total _pd_meas_intensity_total _pd_meas_intensity_net
//   _pd_proc_intensity_total _pd_proc_intensity_net _pd_calc_intensity_total _pd_calc_intensity_net
//       "5540(160)" -> 5540 ± 160      "0.424(7)" -> 0.424 ± 0.007      "." or "?" -> NaN
// x is, in this order: a position item in the same loop (_pd_meas_2theta_scan,
// _pd_meas_time_of_flight, _pd_proc_2theta_corrected, _pd_proc_recip_len_q, _pd_proc_d_spacing;
// measured positions first for measured intensities, processed ones first otherwise); a
// position item of another loop of the block that shares a point id with it
// (_pd_data_point_id, _pd_meas_point_id or _pd_proc_point_id), row for row by the id; or the
// block's range, _pd_meas_2theta_range_{min,max,inc} (or _pd_proc_2theta_range_*), over the
// loop's rows from min to max. The range's step is often rounded ("inc 0.01313" over 6092 rows
// that end at max 89.99342), so the positions run evenly from min to max and the step only
// has to agree with them within half a step.
//
// Metadata: the wavelength from _diffrn_radiation_wavelength (an item, or a loop whose second
// row is Kα2 and whose _wt gives the ratio), _diffrn_ambient_temperature, the start time, the
// step time and the anode; per scan the block's name and its _pd_ and _diffrn_ items under
// their names without the leading "_" (numbers as numbers). Text that is not UTF-8 is read as
// Latin-1.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/evenly_spaced.hpp"
#include "base/text.hpp"
#include "formats/kit/comment_meta.hpp"
#include "formats/kit/header_text.hpp"
#include "formats/kit/numbered_lines.hpp"
#include "formats/readers.hpp"

namespace difrak::scans {
namespace {

// CIF text is ASCII (UTF-8 since CIF 2); bytes beyond that come from old writers: Latin-1.
constexpr Legacy kEncoding = Legacy::latin1;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ScanError error_at(std::size_t line, std::string what) {
    return ScanError::at_line(Format::pdcif, line, std::move(what));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A CIF number: a decimal with an optional standard uncertainty in brackets, in units of the
// last digit written. "." and "?" (unknown, inapplicable) and text are NaN.
struct Number {
    double value = kNaN;
    std::optional<double> su;
};

Number cif_number(std::string_view text) {
    Number number;
    const std::size_t open = text.find('(');
    const std::string_view written = text.substr(0, open);
    const auto value = parse_number(written);
    if (!value) return number;
    if (open == std::string_view::npos) {
        number.value = *value;
        return number;
    }
    std::string_view digits = text.substr(open + 1);
    if (digits.size() < 2 || digits.back() != ')') return number;
    digits.remove_suffix(1);
    double su = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || digits.size() > 15) return number;
        su = su * 10 + (c - '0');
    }
    // The unit of the last digit: the decimals written, less the exponent.
    int exponent = 0;
    std::string_view mantissa = written;
    if (const std::size_t e = written.find_first_of("eE"); e != std::string_view::npos) {
        const auto power = parse_number(written.substr(e + 1));
        if (!power || std::abs(*power) > 400) return number;
        exponent = static_cast<int>(*power);
        mantissa = written.substr(0, e);
    }
    int decimals = 0;
    if (const std::size_t point = mantissa.find('.'); point != std::string_view::npos)
        decimals = static_cast<int>(mantissa.size() - point - 1);
    number.value = *value;
    number.su = su * std::pow(10.0, exponent - decimals);
    return number;
}

// ---- the syntax ---------------------------------------------------------------------------------

enum class TokenKind { end, data, loop, save, global, stop, tag, value };

struct Token {
    TokenKind kind = TokenKind::end;
    std::string_view text;  // the tag, the value, or the block's name; valid until the next token
    std::size_t line = 0;
};

bool starts_with_word(std::string_view word, std::string_view lower_prefix) {
    if (word.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

class Lexer {
public:
    explicit Lexer(ByteSource& source) : lines_(source, Format::pdcif) {}

    std::expected<Token, ScanError> next();
    std::size_t line() const { return lines_.number(); }

private:
    // The next line into rest_; false at the end of the input.
    std::expected<bool, ScanError> next_line();

    NumberedLines lines_;
    std::string_view rest_;
    std::string field_;  // the last text field's text
};

std::expected<bool, ScanError> Lexer::next_line() {
    auto line = lines_.next();
    if (!line) return std::unexpected(line.error());
    if (!*line) return false;
    rest_ = **line;
    return true;
}

std::expected<Token, ScanError> Lexer::next() {
    for (;;) {
        while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
        if (rest_.empty()) {
            auto more = next_line();
            if (!more) return std::unexpected(more.error());
            if (!*more) return Token{TokenKind::end, {}, lines_.number()};
            if (rest_.starts_with(';')) {
                // A text field runs to the next line that begins with ';'.
                const std::size_t opened = lines_.number();
                // The line break after an empty opening line is no part of the text.
                field_.assign(rest_.substr(1));
                bool started = !field_.empty();
                for (;;) {
                    auto another = next_line();
                    if (!another) return std::unexpected(another.error());
                    if (!*another)
                        return std::unexpected(error_at(
                            opened, "the text field opened here is not closed by a line "
                                    "beginning with ';'"));
                    if (rest_.starts_with(';')) break;
                    if (started) field_ += '\n';
                    field_ += rest_;
                    started = true;
                }
                rest_.remove_prefix(1);
                return Token{TokenKind::value, field_, opened};
            }
            continue;
        }
        const char c = rest_.front();
        if (c == '#') {
            rest_ = {};
            continue;
        }
        if (c == '\'' || c == '"') {
            // Closed by the same quote where white space or the line's end follows it.
            for (std::size_t i = 1; i < rest_.size(); ++i) {
                if (rest_[i] == c && (i + 1 == rest_.size() || is_space(rest_[i + 1]))) {
                    const Token token{TokenKind::value, rest_.substr(1, i - 1), lines_.number()};
                    rest_.remove_prefix(i + 1);
                    return token;
                }
            }
            return std::unexpected(error_at(lines_.number(), "a quoted value is not closed on its line"));
        }
        std::size_t end = 0;
        while (end < rest_.size() && !is_space(rest_[end])) ++end;
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        TokenKind kind = TokenKind::value;
        std::string_view text = word;
        if (word.front() == '_') {
            kind = TokenKind::tag;
        } else if (starts_with_word(word, "data_")) {
            kind = TokenKind::data;
            text = word.substr(5);
        } else if (starts_with_word(word, "loop_") && word.size() == 5) {
            kind = TokenKind::loop;
        } else if (starts_with_word(word, "save_")) {
            kind = TokenKind::save;
        } else if (starts_with_word(word, "global_") && word.size() == 7) {
            kind = TokenKind::global;
        } else if (starts_with_word(word, "stop_") && word.size() == 5) {
            kind = TokenKind::stop;
        }
        return Token{kind, text, lines_.number()};
    }
}

// ---- what the reader keeps of a block -----------------------------------------------------------

struct Column {
    std::string tag;  // lower case
    bool kept = false;
    std::vector<double> values;
    std::vector<double> sus;  // NaN where a value has none; empty while none has one
};

struct Loop {
    std::size_t line = 0;
    std::vector<Column> columns;
    std::size_t values = 0;

    std::size_t rows() const { return columns.empty() ? 0 : values / columns.size(); }
    const Column* find(std::string_view tag) const {
        for (const Column& column : columns)
            if (column.tag == tag) return &column;
        return nullptr;
    }
};

struct Item {
    std::string tag;  // lower case
    std::string text;
};

struct Block {
    std::string name;
    std::size_t line = 0;
    std::vector<Item> items;
    std::vector<Loop> loops;

    const std::string* item(std::string_view tag) const {
        for (const Item& item : items)
            if (item.tag == tag) return &item.text;
        return nullptr;
    }
};

// Loop columns whose values are kept: the pattern's and the wavelength's.
bool keeps(std::string_view tag) {
    return tag.starts_with("_pd_") || tag.starts_with("_diffrn_radiation_wavelength");
}

std::string lower(std::string_view text) { return ascii_lower(text); }

class Parser {
public:
    explicit Parser(ByteSource& source) : lexer_(source) {}
    std::expected<std::vector<Block>, ScanError> parse();

private:
    std::expected<void, ScanError> close_loop();

    Lexer lexer_;
    std::vector<Block> blocks_;
    Loop* loop_ = nullptr;  // the loop being read: the last of its block, or frame_loop_
    Loop frame_loop_;
    bool loop_has_values_ = false;
};

std::expected<void, ScanError> Parser::close_loop() {
    if (!loop_) return {};
    Loop& loop = *loop_;
    loop_ = nullptr;
    if (loop.columns.empty()) return std::unexpected(error_at(loop.line, "a loop_ without tags"));
    if (loop.values % loop.columns.size() != 0)
        return std::unexpected(error_at(
            loop.line, "the loop holds " + std::to_string(loop.values) + " values for " +
                           std::to_string(loop.columns.size()) + " tags"));
    return {};
}

std::expected<std::vector<Block>, ScanError> Parser::parse() {
    std::optional<std::string> pending;  // a tag waiting for its value
    std::size_t pending_line = 0;
    bool in_frame = false;               // inside a save_ frame, which holds no pattern
    for (;;) {
        auto token = lexer_.next();
        if (!token) return std::unexpected(token.error());
        const TokenKind kind = token->kind;
        if (kind == TokenKind::value) {
            if (pending) {
                if (!in_frame)
                    blocks_.back().items.push_back({std::move(*pending), header_text(token->text, kEncoding)});
                pending.reset();
                continue;
            }
            if (loop_) {
                if (loop_->columns.empty())
                    return std::unexpected(error_at(token->line, "a loop_ without tags"));
                loop_has_values_ = true;
                Column& column = loop_->columns[loop_->values % loop_->columns.size()];
                ++loop_->values;
                if (!column.kept) continue;
                const Number number = cif_number(token->text);
                column.values.push_back(number.value);
                if (number.su) {
                    if (column.sus.empty()) column.sus.assign(column.values.size() - 1, kNaN);
                    column.sus.push_back(*number.su);
                } else if (!column.sus.empty()) {
                    column.sus.push_back(kNaN);
                }
                continue;
            }
            return std::unexpected(error_at(token->line, "a value without a tag ('" +
                                                             header_text(token->text.substr(0, 40), kEncoding) +
                                                             "')"));
        }
        if (pending)
            return std::unexpected(error_at(pending_line, "the tag " + header_text(*pending, kEncoding) +
                                                              " has no value"));
        if (kind == TokenKind::tag) {
            if (blocks_.empty())
                return std::unexpected(error_at(token->line, "a tag before the first data_ block"));
            if (loop_ && !loop_has_values_) {
                if (!in_frame) {
                    Column column;
                    column.tag = lower(token->text);
                    column.kept = keeps(column.tag);
                    loop_->columns.push_back(std::move(column));
                } else {
                    loop_->columns.emplace_back();
                }
                continue;
            }
            if (auto closed = close_loop(); !closed) return std::unexpected(closed.error());
            pending = lower(token->text);
            pending_line = token->line;
            continue;
        }
        if (auto closed = close_loop(); !closed) return std::unexpected(closed.error());
        switch (kind) {
            case TokenKind::end: return std::move(blocks_);
            case TokenKind::data:
                blocks_.push_back({header_text(token->text, kEncoding), token->line, {}, {}});
                in_frame = false;
                break;
            case TokenKind::loop: {
                if (blocks_.empty())
                    return std::unexpected(
                        error_at(token->line, "a loop_ before the first data_ block"));
                // Loops in a frame are read for their shape and dropped.
                if (in_frame) {
                    frame_loop_ = Loop{token->line, {}, 0};
                    loop_ = &frame_loop_;
                } else {
                    blocks_.back().loops.push_back({token->line, {}, 0});
                    loop_ = &blocks_.back().loops.back();
                }
                loop_has_values_ = false;
                break;
            }
            case TokenKind::save: in_frame = token->text.size() > 5; break;
            default: break;  // global_, stop_
        }
    }
}

// ---- a block's pattern --------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kIntensities = {
    "_pd_meas_counts_total",    "_pd_meas_intensity_total", "_pd_meas_intensity_net",
    "_pd_proc_intensity_total", "_pd_proc_intensity_net",   "_pd_calc_intensity_total",
    "_pd_calc_intensity_net"};

struct Position {
    std::string_view tag;
    std::string_view axis;
    std::string_view unit;
};
constexpr std::array<Position, 5> kMeasuredFirst = {{
    {"_pd_meas_2theta_scan", "2Theta", "deg"},
    {"_pd_meas_time_of_flight", "TOF", "us"},
    {"_pd_proc_2theta_corrected", "2Theta", "deg"},
    {"_pd_proc_recip_len_q", "Q", "1/A"},
    {"_pd_proc_d_spacing", "d", "A"},
}};
constexpr std::array<Position, 5> kProcessedFirst = {{
    {"_pd_proc_2theta_corrected", "2Theta", "deg"},
    {"_pd_proc_recip_len_q", "Q", "1/A"},
    {"_pd_proc_d_spacing", "d", "A"},
    {"_pd_meas_2theta_scan", "2Theta", "deg"},
    {"_pd_meas_time_of_flight", "TOF", "us"},
}};
constexpr std::array<std::string_view, 3> kPointIds = {"_pd_data_point_id", "_pd_meas_point_id",
                                                       "_pd_proc_point_id"};

struct Found {
    const Loop* loop;
    const Column* y;
};

std::optional<Found> pattern_of(const Block& block) {
    for (const std::string_view tag : kIntensities)
        for (const Loop& loop : block.loops)
            if (const Column* y = loop.find(tag)) return Found{&loop, y};
    return std::nullopt;
}

std::optional<double> item_number(const Block& block, std::string_view tag) {
    const std::string* text = block.item(tag);
    if (!text) return std::nullopt;
    const double value = cif_number(*text).value;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// x for `rows` points: from a position column of the pattern's loop, of a loop joined to it by
// a point id, or from the block's range.
std::expected<void, ScanError> place(const Block& block, const Found& found, Scan& scan) {
    const Loop& loop = *found.loop;
    const std::size_t rows = loop.rows();
    const bool measured = found.y->tag.starts_with("_pd_meas_");
    const auto& positions = measured ? kMeasuredFirst : kProcessedFirst;
    for (const Position& position : positions) {
        if (const Column* x = loop.find(position.tag)) {
            scan.x = x->values;
            scan.axis = std::string(position.axis);
            scan.unit = std::string(position.unit);
            scan.meta.set("x_item", std::string(position.tag));
            return {};
        }
    }
    for (const std::string_view id_tag : kPointIds) {
        const Column* ids = loop.find(id_tag);
        if (!ids) continue;
        for (const Loop& other : block.loops) {
            if (&other == &loop) continue;
            const Column* other_ids = other.find(id_tag);
            if (!other_ids) continue;
            for (const Position& position : positions) {
                const Column* x = other.find(position.tag);
                if (!x) continue;
                std::unordered_map<double, std::size_t> row_of;
                row_of.reserve(other_ids->values.size());
                for (std::size_t i = 0; i < other_ids->values.size(); ++i)
                    row_of.emplace(other_ids->values[i], i);
                scan.x.resize(rows);
                for (std::size_t i = 0; i < rows; ++i) {
                    const auto at = row_of.find(ids->values[i]);
                    if (at == row_of.end())
                        return std::unexpected(error_at(
                            loop.line, "row " + std::to_string(i + 1) + " of the loop has " +
                                           std::string(id_tag) +
                                           " that the positions' loop (line " +
                                           std::to_string(other.line) + ") does not hold"));
                    scan.x[i] = x->values[at->second];
                }
                scan.axis = std::string(position.axis);
                scan.unit = std::string(position.unit);
                scan.meta.set("x_item", std::string(position.tag));
                scan.meta.set("joined_by", std::string(id_tag));
                return {};
            }
        }
    }
    const std::array<std::string_view, 2> ranges =
        measured ? std::array<std::string_view, 2>{"_pd_meas_2theta_range_", "_pd_proc_2theta_range_"}
                 : std::array<std::string_view, 2>{"_pd_proc_2theta_range_", "_pd_meas_2theta_range_"};
    for (const std::string_view range : ranges) {
        const std::string prefix(range);
        const auto min = item_number(block, prefix + "min");
        const auto max = item_number(block, prefix + "max");
        const auto inc = item_number(block, prefix + "inc");
        if (!min || !max || !inc) continue;
        const std::size_t line = block.line;
        if (*inc <= 0 || *max < *min)
            return std::unexpected(error_at(line, "block " + block.name + ": the range " +
                                                      prefix + "* runs backwards or has no step"));
        const double span = (rows > 0 ? static_cast<double>(rows - 1) : 0.0) * *inc;
        if (std::abs(*min + span - *max) > *inc / 2)
            return std::unexpected(error_at(
                line, "block " + block.name + ": the range " + prefix + "* (" +
                          shortest_text(*min) + " to " + shortest_text(*max) + " by " +
                          shortest_text(*inc) + ") does not fit the loop's " +
                          std::to_string(rows) + " rows"));
        scan.x = rows > 1 ? evenly_spaced_between(*min, *max, rows)
                          : std::vector<double>(rows, *min);
        scan.axis = "2Theta";
        scan.unit = "deg";
        scan.meta.set("x_item", prefix + "*");
        return {};
    }
    return std::unexpected(error_at(
        loop.line, "block " + block.name + ": the pattern has no positions (no 2θ, TOF, Q or d "
                                           "item, no point id shared with one, and no 2θ range)"));
}

// The wavelengths of a block: an item, or a loop of Kα1 and Kα2 (with their weights).
void take_wavelengths(const Block& block, Meta& meta) {
    if (const auto single = item_number(block, "_diffrn_radiation_wavelength")) {
        meta.set("wavelength", *single);
        return;
    }
    for (const Loop& loop : block.loops) {
        const Column* lambda = loop.find("_diffrn_radiation_wavelength");
        if (!lambda || lambda->values.empty() || !std::isfinite(lambda->values[0])) continue;
        meta.set("wavelength", lambda->values[0]);
        if (lambda->values.size() > 1 && std::isfinite(lambda->values[1]))
            meta.set("wavelength_ka2", lambda->values[1]);
        const Column* weight = loop.find("_diffrn_radiation_wavelength_wt");
        if (weight && weight->values.size() > 1 && weight->values[0] > 0 &&
            std::isfinite(weight->values[1]))
            meta.set("ka2_ka1_ratio", weight->values[1] / weight->values[0]);
        return;
    }
}

void take_items(const Block& block, Meta& meta) {
    for (const Item& item : block.items) {
        if (!item.tag.starts_with("_pd_") && !item.tag.starts_with("_diffrn_")) continue;
        const Number number = cif_number(item.text);
        std::string key = header_text(std::string_view(item.tag).substr(1), kEncoding);
        if (std::isfinite(number.value))
            meta.set(std::move(key), number.value);
        else if (item.text != "." && item.text != "?")
            meta.set(std::move(key), item.text);
    }
    take_wavelengths(block, meta);
    if (const auto kelvin = item_number(block, "_diffrn_ambient_temperature"))
        meta.set("temperature", *kelvin);
    if (const auto seconds = item_number(block, "_pd_meas_step_count_time"))
        meta.set("time_per_step", *seconds);
    if (const std::string* started = block.item("_pd_meas_datetime_initiated"))
        if (*started != "?" && *started != ".") meta.set("started", *started);
    if (const std::string* target = block.item("_diffrn_source_target"))
        if (*target != "?" && *target != ".") meta.set("anode", *target);
}

}  // namespace

ScanResult read_pdcif(ByteSource source) {
    Parser parser(source);
    auto blocks = parser.parse();
    if (!blocks) return std::unexpected(blocks.error());
    Measurement measurement;
    measurement.format = Format::pdcif;
    for (const Block& block : *blocks) {
        const auto found = pattern_of(block);
        if (!found) continue;
        Scan scan;
        scan.meta.set("block", block.name);
        scan.meta.set("y_item", found->y->tag);
        if (auto placed = place(block, *found, scan); !placed)
            return std::unexpected(placed.error());
        scan.y = found->y->values;
        if (!found->y->sus.empty()) scan.e = found->y->sus;
        if (found->y->tag == "_pd_meas_counts_total") scan.meta.set("y_unit", std::string("counts"));
        take_items(block, scan.meta);
        if (measurement.scans.empty()) {
            for (const std::string_view key :
                 {"wavelength", "wavelength_ka2", "ka2_ka1_ratio", "anode"})
                if (const MetaValue* value = scan.meta.find(key))
                    measurement.meta.set(std::string(key), *value);
        }
        measurement.scans.push_back(std::move(scan));
    }
    if (measurement.scans.empty())
        return std::unexpected(ScanError::format(
            Format::pdcif, "no data block holds a powder pattern (" +
                               std::to_string(blocks->size()) + " blocks, none with an intensity "
                               "loop such as _pd_meas_counts_total or _pd_proc_intensity_total)"));
    return measurement;
}

// A head whose first line other than comments opens a data block, and which holds a _pd_ tag;
// a CIF whose powder items come later is taken by its name.
Claim claims_pdcif(const Head& head) {
    bool opens_block = false;
    bool decided = false;
    bool powder = false;
    head.for_each_line([&](std::string_view line) {
        if (!decided) {
            if (line.empty() || line.front() == '#') return true;
            decided = true;
            opens_block = starts_with_word(line, "data_");
            if (!opens_block) return false;
        }
        if (line.starts_with("_pd_")) {
            powder = true;
            return false;
        }
        return true;
    });
    if (opens_block && powder) return Claim::yes;
    return head.named == Format::pdcif ? Claim::by_name : Claim::no;
}

}  // namespace difrak::scans
